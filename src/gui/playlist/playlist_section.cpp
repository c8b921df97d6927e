/*
 * Builds the widgets of the playlist section, connects them to the screen's methods and ends the
 * screen's work when it goes. _build_playlist_section() has to run before a listing or a download,
 * because both use the variables, buttons and widget paths it stores. The button row, the stop
 * button and the progress bar are created here but not packed; the listing and the run show them
 * when they are needed. Callbacks tied to the window or the wheel can outlast the section, so they
 * check _alive first.
 */
#include "core/folders.h"
#include "core/playlist/playlist_command.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "gui/playlist/playlist_screen.h"

namespace tarvelo::gui {
namespace {

const FontSpec BOLD_10{std::string(UI_FAMILY), 10, {"bold"}};

}  // namespace

PlaylistScreen::PlaylistScreen(ScreenHost& host, core::PlaylistLimits limits)
    : _host(host), _interp(host.interp), _kit(host.kit), _limits(limits) {}

PlaylistScreen::~PlaylistScreen() {
    // The watch ends first, so a post already queued by a worker finds the screen gone. The
    // workers are then told to stop but not waited for, which is possible because they own or
    // share what they use. Destroying the section's frame takes its child widgets along.
    _alive.end();
    stop();
    tk::destroy_if_exists(_interp, _section);
}

std::optional<std::string> PlaylistScreen::busy() const {
    // A cancelled run no longer counts as busy, even though _pl_downloading stays true until its
    // summary has been handled.
    if (_pl_downloading && _run && !_run->cancelled()) {
        return "playlist download";
    }
    return std::nullopt;
}

void PlaylistScreen::stop() {
    // Either control may be empty. Both are kept after the cancel, so the closing posts of a
    // listing or run still match and can bring the buttons back.
    for (const auto& control : {_listing, _run}) {
        if (control) {
            control->cancel();
        }
    }
}

std::string PlaylistScreen::_build_playlist_section(const std::string& parent) {
    _section = _kit.child_path(parent, "playlist");
    // The widgets below are named under this path, so the destructor can remove them all by
    // destroying this one frame.
    _interp.call({"frame", _section, "-bg", COLORS.bg});
    const std::string body = _section + ".body";
    _interp.call({"frame", body, "-bg", COLORS.bg});
    _interp.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});

    const std::string title_frame = body + ".title";
    _interp.call({"frame", title_frame, "-bg", COLORS.bg});
    _interp.call({"pack", title_frame, "-fill", "x", "-pady", tk::Word{0, 12}});
    // Without an icon the title simply stands alone at the left.
    if (const PhotoPtr icon = _kit._icon("playlist", "white", 22)) {
        const std::string circle = title_frame + ".icon";
        _interp.call(
            {"label", circle, "-image", icon->name(), "-bg", COLORS.brand, "-padx", 8, "-pady", 6});
        _interp.call({"pack", circle, "-side", "left", "-padx", tk::Word{0, 10}});
    }
    _interp.call({"label", title_frame + ".text", "-text", _host.t("pl_title"), "-font",
                  _host.font(16, {"bold"}), "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", title_frame + ".text", "-side", "left"});

    const std::string card = body + ".card";
    _interp.call({"frame", card, "-bg", COLORS.bg_card, "-relief", "flat", "-highlightbackground",
                  COLORS.border, "-highlightthickness", 1});
    _interp.call({"pack", card, "-fill", "x", "-ipady", 12, "-ipadx", 15});
    const std::string inner = card + ".inner";
    _interp.call({"frame", inner, "-bg", COLORS.bg_card});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 15, "-pady", tk::Word{15, 10}});

    _interp.call({"label", inner + ".caption", "-text", "URL:", "-font", _host.font(10), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", inner + ".caption", "-anchor", "w", "-pady", tk::Word{0, 4}});
    const std::string url_row = inner + ".url";
    _interp.call({"frame", url_row, "-bg", COLORS.bg_card});
    _interp.call({"pack", url_row, "-fill", "x", "-pady", tk::Word{0, 10}});
    // The variable comes before the entry because the entry is given its name.
    // _pl_fetch_playlist() reads the typed link from the variable, not from the widget.
    _pl_url_var = std::make_unique<tk::Var>(_interp);
    _pl_url_entry = url_row + ".entry";
    _interp.call({"entry",
                  _pl_url_entry,
                  "-textvariable",
                  _pl_url_var->name(),
                  "-font",
                  _host.font(11),
                  "-bg",
                  COLORS.bg_input,
                  "-fg",
                  COLORS.text,
                  "-insertbackground",
                  COLORS.text,
                  "-relief",
                  "solid",
                  "-borderwidth",
                  1,
                  "-highlightbackground",
                  COLORS.border,
                  "-highlightcolor",
                  COLORS.accent,
                  "-highlightthickness",
                  1});
    _pl_fetch_btn = _kit._make_btn(
        url_row, _host.t("pl_fetch"), [this] { _pl_fetch_playlist(); }, std::string(COLORS.primary),
        {.hover_bg = std::string(COLORS.primary_hover), .font = BOLD_10, .pady = 9});
    // Packed before the entry, since pack hands out space in order: in a narrow window the entry
    // shrinks and the button keeps its size.
    _interp.call({"pack", _pl_fetch_btn->path(), "-side", "right"});
    _interp.call({"pack", _pl_url_entry, "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 9,
                  "-padx", tk::Word{0, 5}});

    const std::string opts_row = inner + ".opts";
    _interp.call({"frame", opts_row, "-bg", COLORS.bg_card});
    _interp.call({"pack", opts_row, "-fill", "x", "-pady", tk::Word{0, 10}});
    const std::string fmt_frame = opts_row + ".fmt";
    _interp.call({"frame", fmt_frame, "-bg", COLORS.bg_card});
    _interp.call({"pack", fmt_frame, "-side", "left"});
    _interp.call({"label", fmt_frame + ".caption", "-text", _host.t("pl_format") + ":", "-font",
                  _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", fmt_frame + ".caption", "-anchor", "w"});
    std::vector<std::string> labels;
    // The labels keep the order of PLAYLIST_FORMATS(), because the download passes the chosen
    // index, not the label, to core::playlist_format(). Sorting or filtering them here would
    // select another format.
    for (const auto& format : core::PLAYLIST_FORMATS()) {
        labels.push_back(format.label);
    }
    // front() needs at least one format in the list.
    _pl_format_var = std::make_unique<tk::Var>(_interp, labels.front());
    _pl_format_combo =
        _kit._rounded_combo(fmt_frame, labels, {.textvariable = _pl_format_var.get()});
    // Index 0 belongs to the label the variable starts with, so the text shown and the index read
    // later agree from the beginning.
    _interp.call({_pl_format_combo->field(), "current", 0});
    _interp.call({"pack", _pl_format_combo->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});

    const std::string out_frame = opts_row + ".out";
    _interp.call({"frame", out_frame, "-bg", COLORS.bg_card});
    _interp.call(
        {"pack", out_frame, "-side", "left", "-padx", tk::Word{20, 0}, "-fill", "x", "-expand", 1});
    _interp.call({"label", out_frame + ".caption", "-text", _host.t("pl_output_folder") + ":",
                  "-font", _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", out_frame + ".caption", "-anchor", "w"});
    const std::string out_sel = out_frame + ".sel";
    _interp.call({"frame", out_sel, "-bg", COLORS.bg_card});
    _interp.call({"pack", out_sel, "-fill", "x", "-pady", tk::Word{2, 0}});
    _pl_out_dir = std::make_unique<tk::Var>(_interp, core::default_download_dir_or_empty());
    const std::string folder_field = out_sel + ".field";
    // Read-only for typing: the text follows _pl_out_dir, which starts with the default folder and
    // changes when _pl_browse() sets another.
    _interp.call({"entry",
                  folder_field,
                  "-textvariable",
                  _pl_out_dir->name(),
                  "-font",
                  _host.font(9),
                  "-bg",
                  COLORS.bg_input,
                  "-fg",
                  COLORS.text_secondary,
                  "-relief",
                  "solid",
                  "-borderwidth",
                  1,
                  "-highlightbackground",
                  COLORS.border,
                  "-highlightthickness",
                  1,
                  "-state",
                  "readonly",
                  "-readonlybackground",
                  COLORS.bg_input});
    // Creates a button without placing it, so each caller packs its own. The action is copied into
    // the Tk command and therefore outlives this local helper; the arguments Tk passes are
    // ignored.
    const auto flat_button = [this](const std::string& path, const std::string& text,
                                    std::function<void()> action) {
        _interp.call({"button",
                      path,
                      "-text",
                      text,
                      "-font",
                      _host.font(9),
                      "-bg",
                      COLORS.bg_secondary,
                      "-fg",
                      COLORS.text,
                      "-activebackground",
                      COLORS.border,
                      "-relief",
                      "flat",
                      "-padx",
                      12,
                      "-pady",
                      4,
                      "-cursor",
                      "hand2"});
        _interp.call(
            {path, "configure", "-command",
             _interp.command([action](const std::vector<std::string>&) { action(); }, path)});
    };
    _pl_browse_btn = out_sel + ".browse";
    flat_button(_pl_browse_btn, _host.t("browse"), [this] { _pl_browse(); });
    _interp.call({"pack", _pl_browse_btn, "-side", "right"});
    _interp.call({"pack", folder_field, "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 4,
                  "-padx", tk::Word{0, 5}});

    // Listing, download and stop all write their messages to this one variable, so the latest
    // message replaces the one before.
    _pl_status_var = std::make_unique<tk::Var>(_interp);
    _interp.call({"label", inner + ".status", "-textvariable", _pl_status_var->name(), "-font",
                  _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary, "-anchor",
                  "w"});
    _interp.call({"pack", inner + ".status", "-fill", "x", "-pady", tk::Word{0, 4}});
    // Left unpacked until a run starts. _pl_download_selected() then sets its maximum to the
    // number of ticked entries, and _pl_download_done() takes it away again.
    _pl_progress = inner + ".progress";
    _interp.call({"ttk::progressbar", _pl_progress, "-mode", "determinate", "-length", 400,
                  "-style", "Custom.Horizontal.TProgressbar"});

    const std::string list_frame = body + ".list";
    _interp.call({"frame", list_frame, "-bg", COLORS.bg});
    _interp.call({"pack", list_frame, "-fill", "both", "-expand", 1, "-pady", tk::Word{10, 0}});
    // Stays hidden until the first listing that finds videos. _pl_fetch_done() then packs it
    // before the canvas frame, so it appears above the list.
    _pl_list_buttons = list_frame + ".buttons";
    _interp.call({"frame", _pl_list_buttons, "-bg", COLORS.bg});
    _pl_select_all_btn = _pl_list_buttons + ".all";
    flat_button(_pl_select_all_btn, _host.t("pl_select_all"), [this] { _pl_toggle_all(true); });
    _interp.call({"pack", _pl_select_all_btn, "-side", "left", "-padx", tk::Word{0, 6}});
    _pl_deselect_btn = _pl_list_buttons + ".none";
    flat_button(_pl_deselect_btn, _host.t("pl_deselect_all"), [this] { _pl_toggle_all(false); });
    _interp.call({"pack", _pl_deselect_btn, "-side", "left", "-padx", tk::Word{0, 6}});
    _pl_download_btn = _kit._make_btn(
        _pl_list_buttons, _host.t("pl_download_selected"), [this] { _pl_download_selected(); },
        std::string(COLORS.primary),
        {.hover_bg = std::string(COLORS.primary_hover), .font = BOLD_10, .padx = 16});
    _interp.call({"pack", _pl_download_btn->path(), "-side", "right"});
    // Not packed here: during a run it takes the download button's place at the right of the row,
    // and the two change back when the run is done.
    _pl_stop_btn = _kit._make_btn(
        _pl_list_buttons, _host.t("pl_stop"), [this] { _pl_stop_download(); },
        std::string(COLORS.error),
        {.hover_bg = "#b91c1c", .font = {std::string(UI_FAMILY), 9, {}}, .padx = 14, .pady = 6});

    _pl_canvas_frame = list_frame + ".box";
    _interp.call({"frame", _pl_canvas_frame, "-bg", COLORS.bg_card, "-relief", "flat",
                  "-highlightbackground", COLORS.border, "-highlightthickness", 1});
    _interp.call(
        {"pack", _pl_canvas_frame, "-fill", "both", "-expand", 1, "-pady", tk::Word{4, 0}});
    _pl_canvas = _pl_canvas_frame + ".canvas";
    const std::string scrollbar = _pl_canvas_frame + ".scroll";
    _interp.call({"canvas", _pl_canvas, "-bg", COLORS.bg_card, "-highlightthickness", 0});
    // The two are joined in both directions: the scrollbar moves the canvas's view, and the canvas
    // reports its view back so that the slider follows the wheel as well. Each command is a list
    // of two words to which Tk adds its own arguments.
    _interp.call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
                  tk::Word{_pl_canvas, "yview"}});
    _interp.call({_pl_canvas, "configure", "-yscrollcommand", tk::Word{scrollbar, "set"}});
    // This also fires when the canvas first gets its size, which is how _list_width leaves 0 and
    // cards drawn with the minimum width are stretched.
    _interp.bind(_pl_canvas, "<Configure>",
                 [this](const tk::Event& event) { fit_rows_to_width(event.width); });
    // The rows are canvas items without widgets of their own, so a single binding serves them all
    // and toggle_at() works out which row was meant.
    _interp.bind(_pl_canvas, "<Button-1>",
                 [this](const tk::Event& event) { toggle_at(event.x, event.y); });
    _interp.call({"pack", _pl_canvas, "-side", "left", "-fill", "both", "-expand", 1});
    _interp.call({"pack", scrollbar, "-side", "right", "-fill", "y"});
    // Row changes wait for idle time while the window is minimised (its <Unmap>).
    const std::string toplevel = _interp.call({"winfo", "toplevel", _section});
    for (const auto& [sequence, minimised] : {std::pair{"<Unmap>", true}, {"<Map>", false}}) {
        // Added to the bindings of the surrounding window, which remains when the section is
        // destroyed; the watch keeps the handler from using a dead screen.
        _interp.bind_add(
            toplevel, sequence,
            [this, alive = _alive.watch(), toplevel, minimised](const tk::Event& event) {
                // Tk also delivers the events of child widgets to bindings on their toplevel.
                // Without this comparison, hiding the stop button or the progress bar would mark
                // the whole window as minimised.
                if (alive.alive() && event.widget == toplevel) {
                    _minimised = minimised;
                }
            });
    }
    // Every turn of the wheel scrolls the list, wherever the pointer is in the program.
    _host.wheel.add([alive = _alive.watch()] { return alive.alive(); },
                    [&interp = _interp, canvas = _pl_canvas](int units) {
                        // This works on the interpreter and a copy of the canvas's path, so it
                        // needs nothing from the screen object itself.
                        interp.call({canvas, "yview", "scroll", units, "units"});
                    });
    return _section;
}

void PlaylistScreen::_pl_browse() {
    const auto folder = _host.dialogs.choose_directory(_host.t("pl_output_folder"), "");
    // A cancelled dialog or an empty answer keeps the folder chosen before.
    if (folder && !folder->empty()) {
        _pl_out_dir->set(*folder);
    }
}

void PlaylistScreen::_refresh_playlist_canvas() {
    try {
        // The path is empty before the section is built, and the widget may already be destroyed
        // afterwards; neither case has a canvas to measure.
        if (_pl_canvas.empty() || !_interp.call_bool({"winfo", "exists", _pl_canvas})) {
            return;
        }
        // Pending idle work runs first, so the bounding box is taken from a settled canvas.
        _interp.call({"update", "idletasks"});
        // This region hugs the drawn items. The margins of show_whole_width() return with the next
        // slice of rows or the next change of width.
        _interp.call(
            {_pl_canvas, "configure", "-scrollregion", _interp.call({_pl_canvas, "bbox", "all"})});
    } catch (const tk::Error&) {
        // A list being torn down has nothing to redraw.
    }
}

}  // namespace tarvelo::gui
