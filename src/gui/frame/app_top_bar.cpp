/*
 * Builds the header with the logo or the app's name on the left and the language choice on the
 * right, and handles a change of language. The logo is optional: a missing or unusable file leads
 * to the name in text. The language list is built once and copied into the selection callback,
 * where the position in the combo box leads back to a language code. _change_language applies the
 * code first and then tries to save it.
 */
#include <stdexcept>

#include "core/settings_keys.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit_raster.h"
#include "i18n/languages.h"

namespace tarvelo::gui {
namespace {

constexpr int LOGO_HEIGHT = 40;

// Scales the picture to LOGO_HEIGHT and keeps its proportions. Throws when the file yields no
// picture, which _build_top_bar catches to show the name instead.
cv::Mat load_logo(const std::filesystem::path& file) {
    const cv::Mat image = read_rgba(file);
    if (image.empty()) {
        throw std::runtime_error("The logo is no image: " + file.string());
    }
    // The factor is computed in floating point, as an integer 40 / rows would be 0 for any taller
    // logo. A 200 x 80 picture gives 200 * 0.5 = 100 pixels of width.
    const int width =
        static_cast<int>(image.cols * (static_cast<double>(LOGO_HEIGHT) / image.rows));
    return resize_lanczos(image, width, LOGO_HEIGHT);
}

}  // namespace

void TarveloApp::_build_top_bar(const std::string& parent) {
    // Tk's root path is a lone dot, so appending to it would give "..header"; for the root the
    // prefix is left empty.
    const std::string header = (parent == root ? std::string() : parent) + ".header";
    _interp.call({"frame", header, "-bg", COLORS.bg});
    _interp.call({"pack", header, "-fill", "x", "-padx", 20, "-pady", tk::Word{12, 0}});

    const auto show_name = [&] {
        const std::string name = header + ".name";
        _interp.call({"label", name, "-text", app_name, "-font", _font(18, {"bold"}), "-bg",
                      COLORS.bg, "-fg", COLORS.text});
        _interp.call({"pack", name, "-side", "left"});
    };
    // One catch covers the file check, the decoding and the Tk calls, so a bad logo cannot stop
    // the window from opening.
    try {
        const auto file = _options.base_dir / "assets" / "logo.png";
        if (std::filesystem::exists(file)) {
            // Held in a member because the label refers to the photo by name only and the picture
            // has to outlast this method.
            _logo_photo = _kit.make_photo(load_logo(file));
            const std::string logo = header + ".logo";
            _interp.call({"label", logo, "-image", _logo_photo->name(), "-bg", COLORS.bg});
            _interp.call({"pack", logo, "-side", "left"});
        } else {
            show_name();
        }
    } catch (const std::exception&) {
        // The photo may already exist when a later step throws, so it is dropped before the name
        // takes its place.
        _logo_photo.reset();
        show_name();
    }

    const std::string lang_frame = header + ".lang";
    _interp.call({"frame", lang_frame, "-bg", COLORS.bg});
    _interp.call({"pack", lang_frame, "-side", "right", "-padx", 10});

    // Kept as a member since the combo box goes on using the variable after this method returns.
    lang_var = std::make_unique<tk::Var>(_interp, translator.lang());
    std::vector<LangOption> lang_options;
    std::vector<std::string> texts;
    for (const i18n::Language& language : i18n::LANGUAGES()) {
        lang_options.push_back({language.code, language.flag + " " + language.name});
        // texts and lang_options are filled in step, so a position in the combo box is also a
        // position in lang_options.
        texts.push_back(lang_options.back().text);
    }
    const auto combo = _kit._rounded_combo(lang_frame, texts,
                                           ComboOptions{.textvariable = lang_var.get(),
                                                        .state = "readonly",
                                                        .font = {std::string(UI_FAMILY), 10, {}},
                                                        .radius = 9});
    _lang_combo = combo->field();
    // Selects by position, for the same reason that _change_language reads by position. If no code
    // matches, the selection is left alone.
    for (std::size_t i = 0; i < lang_options.size(); ++i) {
        if (lang_options[i].code == translator.lang()) {
            _interp.call({_lang_combo, "current", i});
            break;
        }
    }
    _interp.call({"pack", combo->canvas()});
    _interp.bind(_lang_combo, "<<ComboboxSelected>>",
                 [this, lang_options](const tk::Event&) { _change_language(lang_options); });
}

void TarveloApp::_change_language(const std::vector<LangOption>& lang_options) {
    // By position: flag characters may not survive Tk's text intact, so texts are not compared.
    const long long current = _interp.call_int({_lang_combo, "current"});
    // Tk reports -1 when the field's text is not one of the values; that, or a position past the
    // end, falls back to the first language.
    const std::size_t index =
        current >= 0 && static_cast<std::size_t>(current) < lang_options.size() ? current : 0;
    const std::string& code = lang_options[index].code;
    // Takes effect before the save, so texts looked up from now on use the new language even when
    // saving fails.
    translator.set_lang(code);
    if (!settings.set(core::keys::LANGUAGE, code)) {
        // A restart would bring the old language back: the note would mislead.
        _report_unsaved_settings("The new language is used only until the program closes.");
        return;
    }
    _dialogs.show_info(app_name, "Language changed. Restart the app for full effect.");
}

}  // namespace tarvelo::gui
