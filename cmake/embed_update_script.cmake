# Writes a C++ source holding the updater script INPUT as a string, so the program
# writes out exactly the script it was built with.
file(READ ${INPUT} content)
if(content MATCHES "\r")
  message(FATAL_ERROR "${INPUT} must have LF line ends")
endif()
set(body "// Generated from src/core/updater/qlx_apply_update.sh; do not edit.\n#include \"core/updater/update_script.h\"\n\nnamespace tarvelo::core {\n\nstd::string_view update_script_text() {\n    return R\"tarvelo_sh(${content})tarvelo_sh\";\n}\n\n}  // namespace tarvelo::core\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
