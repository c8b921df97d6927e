/*
 * Lays out the text-to-speech form in Tk and reads its fields back as catalogue values.
 * _build_ai_tts makes the frame, calls the row builders from top to bottom and creates a progress
 * bar that stays hidden until a job starts. Picking a country refills the voice list and points
 * _tts_voice_map at that country's voices, which _ai_tts_get_voice_id then indexes. List positions
 * stand for entries, so a list must be filled in the order of the vector it is read back from.
 */
#include "core/folders.h"
#include "core/voice/text_chunks.h"
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace voice = core::voice;

namespace {

FontSpec ui(int size) {
    return FontSpec{std::string(UI_FAMILY), size, {}};
}

// Keeps the catalogue's order: _ai_tts_on_country_change takes the position in this list as its
// index into TTS_VOICE_CATALOG, so sorting or filtering here alone would bring up another
// country's voices.
std::vector<std::string> country_labels() {
    std::vector<std::string> labels;
    for (const voice::TtsCountry& country : voice::TTS_VOICE_CATALOG()) {
        labels.push_back(country.label);
    }
    return labels;
}

// Keeps the order of `voices` for the same reason: _ai_tts_get_voice_id turns the list position
// straight into an index.
std::vector<std::string> voice_labels(const std::vector<voice::TtsVoice>& voices) {
    std::vector<std::string> labels;
    for (const voice::TtsVoice& v : voices) {
        labels.push_back(v.label);
    }
    return labels;
}

// Every voice label of the catalogue: the voice field is sized once for the longest,
// so its width stays when the country changes.
std::vector<std::string> all_voice_labels() {
    std::vector<std::string> labels;
    for (const voice::TtsCountry& country : voice::TTS_VOICE_CATALOG()) {
        // The loop keeps the temporary vector alive until it ends, so the strings can be moved out
        // of it instead of copied.
        for (std::string& label : voice_labels(country.voices)) {
            labels.push_back(std::move(label));
        }
    }
    return labels;
}

}  // namespace

std::string TtsScreen::_build_ai_tts(const std::string& parent) {
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, "tts");
    _frame = layout.frame;
    const std::string& inner = layout.inner;
    make_sub_tool_title(_host, inner, _host.t("ai_tts_title"));
    build_text_box(inner);
    build_voice_row(inner);
    build_output_block(inner);
    build_button_row(inner);
    // Created but not packed: _ai_tts_start packs the bar and sets it going, and end_job stops it
    // and takes it out of the layout again.
    _ai_tts_bar = inner + ".bar";
    _interp.call({"ttk::progressbar", _ai_tts_bar, "-mode", "indeterminate", "-length", 200,
                  "-style", "Accent.Horizontal.TProgressbar"});
    _ai_tts_busy = false;
    return _frame;
}

void TtsScreen::build_text_box(const std::string& inner) {
    const std::string caption = inner + ".text_caption";
    _interp.call({"label", caption, "-text", _host.t("ai_tts_text") + ":", "-font", _host.font(10),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    _ai_tts_text_widget = inner + ".text";
    _interp.call({"text",
                  _ai_tts_text_widget,
                  "-height",
                  6,
                  "-font",
                  _host.font(10),
                  "-bg",
                  COLORS.bg_input,
                  "-fg",
                  COLORS.text,
                  "-insertbackground",
                  COLORS.text,
                  "-relief",
                  "solid",
                  "-bd",
                  1,
                  "-highlightthickness",
                  1,
                  "-highlightbackground",
                  COLORS.border,
                  "-wrap",
                  "word"});
    _interp.call({"pack", _ai_tts_text_widget, "-fill", "x", "-pady", tk::Word{0, 10}});
    _placeholder = _host.t("ai_tts_text_placeholder");
    // The placeholder is real text in the box, so whoever reads the box has to rule it out with
    // is_placeholder, as _ai_tts_start does before it accepts the text.
    _interp.call({_ai_tts_text_widget, "insert", "1.0", _placeholder});
    _interp.bind(_ai_tts_text_widget, "<FocusIn>",
                 [this](const tk::Event&) { _ai_tts_on_text_focus(); });
}

// Packs a captioned column from the left and returns its path, so that the caller can put a field
// under the caption. Columns stand in the order of the calls; gap_right is the space before the
// next one, 15 after country and voice and 0 after the speed.
std::string TtsScreen::build_column(const std::string& row, const std::string& caption_key,
                                    int gap_right) {
    const std::string column = _kit.child_path(row, "column");
    _interp.call({"frame", column, "-bg", COLORS.bg_card});
    _interp.call({"pack", column, "-side", "left", "-padx", tk::Word{0, gap_right}});
    const std::string caption = column + ".caption";
    _interp.call({"label", caption, "-text", _host.t(caption_key) + ":", "-font",
                  _host.font(9, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", caption, "-anchor", "w"});
    return column;
}

// The order of steps matters: _ai_tts_on_country_change reads the country field and writes the
// voice field and its variable, so all of them must exist before it is called here.
void TtsScreen::build_voice_row(const std::string& inner) {
    const std::string row = inner + ".voice_row";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 10}});
    // The canvas is what gets packed, but the path returned is that of the field, which takes the
    // later `current` and `configure` calls.
    auto place = [this](const std::shared_ptr<RoundedField>& field) {
        _interp.call({"pack", field->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
        return field->field();
    };

    const std::string country_column = build_column(row, "ai_tts_lang", 15);
    // Needs a catalogue with at least one country; front() of an empty one is undefined.
    _ai_tts_country = std::make_unique<tk::Var>(_interp, voice::TTS_VOICE_CATALOG().front().label);
    _ai_tts_country_combo = place(_kit._rounded_combo(
        country_column, country_labels(), {.textvariable = _ai_tts_country.get(), .font = ui(10)}));
    _interp.bind(_ai_tts_country_combo, "<<ComboboxSelected>>",
                 [this](const tk::Event&) { _ai_tts_on_country_change(); });

    const std::string voice_column = build_column(row, "ai_tts_voice", 15);
    // The id is only a starting value. _ai_tts_on_country_change below replaces it with the label
    // of the first voice once the country field reports a valid position.
    _ai_tts_voice = std::make_unique<tk::Var>(_interp, std::string(voice::DEFAULT_TTS_VOICE_ID));
    const auto voice_field = _kit._rounded_combo(
        voice_column, {},
        {.textvariable = _ai_tts_voice.get(), .font = ui(10), .size_values = all_voice_labels()});
    _ai_tts_voice_canvas = voice_field->canvas();
    _ai_tts_voice_combo = place(voice_field);
    // The voice list was created empty; this fills it for the country selected at the start, as no
    // selection event has come yet.
    _ai_tts_on_country_change();

    const std::string rate_column = build_column(row, "ai_tts_rate", 0);
    _ai_tts_rate = std::make_unique<tk::Var>(_interp, std::string(voice::DEFAULT_TTS_SPEED));
    _ai_tts_rate_combo = place(_kit._rounded_combo(
        rate_column, voice::TTS_SPEEDS(), {.textvariable = _ai_tts_rate.get(), .font = ui(10)}));
}

void TtsScreen::build_output_block(const std::string& inner) {
    const std::string block = inner + ".output";
    _interp.call({"frame", block, "-bg", COLORS.bg_card});
    _interp.call({"pack", block, "-fill", "x", "-pady", tk::Word{0, 10}});
    const std::string caption = block + ".caption";
    _interp.call({"label", caption, "-text", _host.t("ai_tts_output") + ":", "-font", _host.font(9),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", caption, "-anchor", "w"});
    // May be empty when there is no default folder; _ai_tts_start then refuses the job until one
    // has been chosen.
    _ai_tts_out_dir = std::make_unique<tk::Var>(_interp, core::default_download_dir_or_empty());
    const std::string row = block + ".row";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{2, 0}});
    _ai_tts_out_entry = row + ".folder";
    // Read-only, so the folder cannot be typed; the entry follows the variable that the browse
    // button hands to the section.
    _interp.call({"entry",
                  _ai_tts_out_entry,
                  "-textvariable",
                  _ai_tts_out_dir->name(),
                  "-state",
                  "readonly",
                  "-font",
                  _host.font(9),
                  "-fg",
                  COLORS.text_secondary,
                  "-bg",
                  COLORS.bg_input,
                  "-readonlybackground",
                  COLORS.bg_input,
                  "-relief",
                  "solid",
                  "-bd",
                  1,
                  "-highlightthickness",
                  1,
                  "-highlightbackground",
                  COLORS.border});
    const std::string browse = row + ".browse";
    _interp.call({"button", browse, "-text", _host.t("browse"), "-font", _host.font(9), "-fg",
                  COLORS.text, "-bg", COLORS.bg_secondary, "-relief", "flat", "-padx", 12, "-pady",
                  4, "-cursor", "hand2"});
    _interp.call({browse, "configure", "-command",
                  _interp.command(
                      [this](const std::vector<std::string>&) {
                          _section._ai_browse_folder(*_ai_tts_out_dir);
                      },
                      browse)});
    // Packed before the entry because Tk gives out space in packing order: in a narrow row the
    // entry shrinks and the button keeps its size.
    _interp.call({"pack", browse, "-side", "right"});
    _interp.call({"pack", _ai_tts_out_entry, "-side", "left", "-fill", "x", "-expand", 1, "-padx",
                  tk::Word{0, 5}, "-ipady", 4});
}

void TtsScreen::build_button_row(const std::string& inner) {
    const std::string row = inner + ".buttons";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{4, 0}});
    _ai_tts_btn = _kit._make_btn(row, _host.t("ai_tts_generate"), [this] { _ai_tts_start(); },
                                 std::string(COLORS.primary),
                                 {.hover_bg = std::string(COLORS.primary_hover),
                                  .font = {std::string(UI_FAMILY), 11, {"bold"}},
                                  .padx = 28,
                                  .pady = 9});
    _interp.call({"pack", _ai_tts_btn->path(), "-side", "left"});
    _ai_tts_progress = std::make_unique<tk::Var>(_interp, "");
    _ai_tts_status_label = row + ".status";
    _interp.call({"label", _ai_tts_status_label, "-textvariable", _ai_tts_progress->name(), "-font",
                  _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary, "-anchor",
                  "w", "-justify", "left"});
    _interp.call({"pack", _ai_tts_status_label, "-side", "left", "-fill", "x", "-expand", 1,
                  "-padx", tk::Word{16, 0}});
    // A failure's message is longer than the room beside the button: it wraps there
    // instead of being clipped at both ends.
    _interp.bind(_ai_tts_status_label, "<Configure>", [this](const tk::Event& event) {
        // Both values are in screen pixels, so a label 300 wide wraps at 300. The label is packed
        // to fill the row, which makes its width follow the window.
        _interp.call({_ai_tts_status_label, "configure", "-wraplength", event.width});
    });
}

// Expects text already stripped by typed_text. It compares with the placeholder inserted at build
// time and with the current language's, so either one counts as no text.
bool TtsScreen::is_placeholder(const std::string& stripped) const {
    return stripped == _placeholder || stripped == _host.t("ai_tts_text_placeholder");
}

std::string TtsScreen::typed_text() const {
    // Tk's "end" takes in the newline that the text widget keeps after its last character.
    // Stripping removes it, so an untouched empty box gives an empty string.
    return voice::strip_white_space(_interp.call({_ai_tts_text_widget, "get", "1.0", "end"}));
}

void TtsScreen::_ai_tts_on_text_focus() {
    // Only an exact match is deleted, so coming back to the box later leaves the user's own text
    // alone.
    if (is_placeholder(typed_text())) {
        _interp.call({_ai_tts_text_widget, "delete", "1.0", "end"});
    }
}

void TtsScreen::_ai_tts_on_country_change() {
    // `current` gives -1 when the field's text matches no entry in its list.
    const long long index = _interp.call_int({_ai_tts_country_combo, "current"});
    const auto& catalog = voice::TTS_VOICE_CATALOG();
    // The sign is tested before the cast below, where -1 would become a huge index.
    if (index < 0 || index >= static_cast<long long>(catalog.size())) {
        return;
    }
    const voice::TtsCountry& country = catalog[static_cast<std::size_t>(index)];
    // The new values go in before `current 0`, which selects from the list as it stands; the other
    // way round it would pick the old country's first voice. Each country needs at least one
    // voice, as front() is taken below.
    _interp.call({_ai_tts_voice_combo, "configure", "-values", voice_labels(country.voices)});
    _interp.call({_ai_tts_voice_combo, "current", 0});
    _ai_tts_voice->set(country.voices.front().label);
    // Points into the catalogue instead of copying, so the catalogue must stay in place and
    // unchanged while the screen lives.
    _tts_voice_map = &country.voices;
}

// Goes by position first: position 1 gives the id of the second voice of the country applied last.
// Without a map or a valid position, the lookup falls back to the text of the field.
std::string TtsScreen::_ai_tts_get_voice_id() const {
    const long long index = _interp.call_int({_ai_tts_voice_combo, "current"});
    if (_tts_voice_map && index >= 0 && index < static_cast<long long>(_tts_voice_map->size())) {
        return (*_tts_voice_map)[static_cast<std::size_t>(index)].id;
    }
    return voice::tts_voice_id(_ai_tts_voice->get(), _tts_voice_map);
}

// Returns the string from TTS_SPEEDS itself when the position is valid, and the field's text only
// when it is not.
std::string TtsScreen::chosen_rate() const {
    const long long index = _interp.call_int({_ai_tts_rate_combo, "current"});
    const auto& speeds = voice::TTS_SPEEDS();
    if (index >= 0 && index < static_cast<long long>(speeds.size())) {
        return speeds[static_cast<std::size_t>(index)];
    }
    return _ai_tts_rate->get();
}

}  // namespace tarvelo::gui
