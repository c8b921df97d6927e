# Writes a C++ source holding every language file of INPUT_DIR as a string,
# so the texts are part of the program and nothing is read at run time.
file(GLOB files ${INPUT_DIR}/*.json)
list(SORT files)
set(body "// Generated from src/i18n/lang; do not edit.\n#include \"i18n/language_data.h\"\n\nnamespace tarvelo::i18n {\n\nconst std::vector<EmbeddedLanguage>& embedded_languages() {\n    static const std::vector<EmbeddedLanguage> files = {\n")
foreach(file ${files})
  get_filename_component(code ${file} NAME_WE)
  file(READ ${file} content)
  string(APPEND body "        {\"${code}\", R\"tarvelo_json(${content})tarvelo_json\"},\n")
endforeach()
string(APPEND body "    };\n    return files;\n}\n\n}  // namespace tarvelo::i18n\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
