/*
 * Lists a playlist link on a detached worker and draws the videos found as rows of canvas items.
 * The result comes back as a post to _pl_fetch_done(), which clears the old rows and starts
 * build_rows_slice(); that draws for a few milliseconds and schedules itself again until _next_row
 * reaches the number of videos. _rows_bottom passes the lower edge of one row to the next. A row's
 * index links its video, tick variable, status item and card, and also forms the tag by which
 * toggle_at() finds the row under a click.
 */
#include <algorithm>
#include <thread>

#include "gui/kit/colors.h"
#include "gui/playlist/playlist_screen.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;

// How long one slice of row drawing may hold the event loop.
constexpr auto SLICE = 8ms;

// The layout of a row, in pixels: cards 8 apart and 10 in from the sides, then the
// box, the number badge and the texts from the left.
constexpr int ROW_GAP = 8;
constexpr int CARD_X = 10;
constexpr int BOX_X = 22;
constexpr int BOX_SIZE = 16;
constexpr int BADGE_X = 48;
constexpr int BADGE_W = 36;
constexpr int TEXT_X = 96;
constexpr int TITLE_WRAP = 500;
constexpr std::string_view CHECK_MARK = "\u2713";

// The row index of a tag "row<N>".
std::optional<std::size_t> row_of_tag(const std::string& tag) {
    // The bare word "row" has no digits to read. "row12" gives 12; text that is no number, or one
    // too large, makes stoul throw and gives nullopt.
    if (!tag.starts_with("row") || tag.size() == 3) {
        return std::nullopt;
    }
    try {
        return static_cast<std::size_t>(std::stoul(tag.substr(3)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void PlaylistScreen::_pl_fetch_playlist() {
    if (_pl_fetching || _pl_downloading || _pl_building_rows()) {
        return;
    }
    const auto link = core::accepted_link(_pl_url_var->get());
    if (!link) {
        _pl_status_var->set(_host.t("pl_invalid_url"));
        return;
    }
    _pl_fetching = true;
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "disabled"});
    _pl_status_var->set(_host.t("pl_fetching"));
    auto control = std::make_shared<core::jobs::JobControl>();
    // The reporter compares this pointer with its own control, so only the listing now under way
    // can deliver its result.
    _listing = control;
    const JobReporter reporter(_interp, _alive.watch(),
                               [this, control] { return _listing == control; });
    std::thread([this, reporter, control, link = *link, limits = _limits] {
        core::ListingResult result;
        // An exception that left the thread's function would end the program, so it becomes the
        // result's error text and takes the same way back as any other failure.
        try {
            result = core::list_playlist(link, limits, *control);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        reporter.post([this, link, result = std::move(result)]() mutable {
            _listing.reset();
            if (result.error) {
                _pl_fetch_done(std::nullopt, std::move(result.error));
                return;
            }
            // The link changes only together with the rows. After an empty result the old rows
            // stay on the canvas, and so must the link they came from.
            if (!result.videos.empty()) {
                _listed_link = link;
            }
            _pl_fetch_done(std::move(result.videos), std::nullopt);
        });
    }).detach();
}

void PlaylistScreen::_pl_fetch_done(std::optional<std::vector<core::PlaylistVideo>> videos,
                                    std::optional<std::string> error) {
    _pl_fetching = false;
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "normal"});
    // An error with an empty text is shown as no videos found. In each of these cases the previous
    // list stays as it was and can still be downloaded.
    if ((error && !error->empty()) || !videos || videos->empty()) {
        _pl_status_var->set(_host.t(error && !error->empty() ? "pl_fetch_error" : "pl_no_videos"));
        return;
    }
    _pl_videos = std::move(*videos);
    _pl_status_var->set(
        _host.t("pl_videos_found", {{"count", static_cast<long long>(_pl_videos.size())}}));

    // The stored item ids mean nothing once the canvas is emptied, so the row containers and both
    // counters start over with it. _next_row at 0 is also what makes _pl_building_rows() true for
    // the new videos.
    _interp.call({_pl_canvas, "delete", "all"});
    _pl_checkboxes.clear();
    _pl_row_status.clear();
    _row_cards.clear();
    _rows_bottom = 0;
    _next_row = 0;
    _interp.call({"pack", _pl_list_buttons, "-fill", "x", "-pady", tk::Word{0, 4}, "-before",
                  _pl_canvas_frame});
    // Rows are drawn a slice at a time; listing and downloading wait until all are there.
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "disabled"});
    build_rows_slice();
}

void PlaylistScreen::build_rows_slice() {
    const auto start = std::chrono::steady_clock::now();
    // The clock is read between rows, so a slice overruns its 8 ms by at most the row it is
    // drawing.
    while (_pl_building_rows() && std::chrono::steady_clock::now() - start < SLICE) {
        build_row(_next_row++);
    }
    // The scroll region grows with each slice, so the rows drawn so far can already be scrolled
    // to.
    show_whole_width();
    if (_pl_building_rows()) {
        // A timer instead of a longer loop lets clicks and redraws in between two slices. The
        // screen can be destroyed in that gap, hence the check.
        _interp.after(1ms, [this, alive = _alive.watch()] {
            if (alive.alive()) {
                build_rows_slice();
            }
        });
        return;
    }
    _interp.call({_pl_fetch_btn->path(), "configure", "-state", "normal"});
}

void PlaylistScreen::build_row(std::size_t i) {
    const core::PlaylistVideo& video = _pl_videos[i];
    const std::string row_tag = "row" + std::to_string(i);
    const int top = _rows_bottom + ROW_GAP;
    // Each item gets its row's tag; the box and its mark also get "check", which is what
    // toggle_at() looks for.
    const auto create = [&](std::initializer_list<tk::Word> words, bool check = false) {
        std::vector<tk::Word> call = {_pl_canvas, "create"};
        call.insert(call.end(), words);
        call.insert(call.end(), {"-tags", check ? tk::Word{row_tag, "check"} : tk::Word{row_tag}});
        return _interp.call(call);
    };
    // The card is created first so that it lies beneath the other items. Its height of 40 is
    // provisional and is corrected once the texts have been measured.
    const std::string card = create({"rectangle", CARD_X, top, card_right(), top + 40, "-fill",
                                     COLORS.bg_card, "-outline", COLORS.border});
    // The box: a square and a mark that follows the row's tick variable.
    const int box_top = top + 12;
    const std::string box =
        create({"rectangle", BOX_X, box_top, BOX_X + BOX_SIZE, box_top + BOX_SIZE, "-fill",
                COLORS.bg_input, "-outline", COLORS.text_secondary},
               true);
    const std::string mark =
        create({"text", BOX_X + BOX_SIZE / 2, box_top + BOX_SIZE / 2, "-text", CHECK_MARK, "-fill",
                COLORS.accent, "-font", _host.font(10, {"bold"})},
               true);
    const std::string badge =
        create({"rectangle", BADGE_X, box_top - 2, BADGE_X + BADGE_W, box_top + BOX_SIZE + 2,
                "-fill", COLORS.accent, "-outline", ""});
    const std::string number =
        create({"text", BADGE_X + BADGE_W / 2, box_top + BOX_SIZE / 2, "-text", video.index,
                "-fill", "white", "-font", _host.font(9, {"bold"})});
    // A long number widens its badge to the right; the texts beside it make room.
    int badge_right = BADGE_X + BADGE_W;
    if (const auto edges = _interp.call_list({_pl_canvas, "bbox", number}); edges.size() == 4) {
        const int left = std::stoi(edges[0]);
        const int right = std::stoi(edges[2]);
        // The number needs 4 pixels free on each side, so up to 28 fit the badge of 36. A number
        // 40 wide moves to start at 52, and the badge then runs from 48 to 96.
        if (right - left + 8 > BADGE_W) {
            _interp.call({_pl_canvas, "move", number, BADGE_X + 4 - left, 0});
            badge_right = BADGE_X + 8 + right - left;
            _interp.call({_pl_canvas, "coords", badge, BADGE_X, box_top - 2, badge_right,
                          box_top + BOX_SIZE + 2});
        }
    }
    // The texts keep 12 pixels from the badge: they start at 96 beside a normal badge, which ends
    // at 84, and at 108 beside one that ends at 96.
    const int text_x = badge_right + TEXT_X - BADGE_X - BADGE_W;
    const std::string title =
        create({"text", text_x, top + 10, "-anchor", "nw", "-text", video.title, "-width",
                TITLE_WRAP, "-fill", COLORS.text, "-font", _host.font(10, {"bold"})});
    // A long title wraps at TITLE_WRAP, so the line beneath it can be placed only after Tk has
    // measured the drawn title.
    const int meta_top = bottom_of(title) + 3;
    int status_x = text_x;
    // Without a known duration the status moves to the left edge of the texts.
    if (video.duration > 0) {
        const std::string duration = create({"text", text_x, meta_top, "-anchor", "nw", "-text",
                                             core::format_entry_duration(video.duration), "-fill",
                                             COLORS.text_muted, "-font", _host.font(9)});
        status_x = right_of(duration) + 10;
    }
    const std::string status =
        create({"text", status_x, meta_top, "-anchor", "nw", "-text", core::ROW_PENDING, "-fill",
                COLORS.text_muted, "-font", _host.font(8, {"bold"})});
    _rows_bottom = bottom_of(status) + 10;
    _interp.call({_pl_canvas, "coords", card, CARD_X, top, card_right(), _rows_bottom});

    // A row starts out ticked, in step with the mark already drawn above.
    auto ticked = std::make_unique<tk::Var>(_interp, 1);
    // The callback keeps a plain pointer to the variable. It stays valid when the vector grows,
    // because only the unique_ptr moves and not the variable it owns.
    ticked->on_write([this, mark, var = ticked.get()] {
        _interp.call({_pl_canvas, "itemconfigure", mark, "-text",
                      var->get() == "0" ? "" : std::string(CHECK_MARK)});
    });
    _pl_row_status[i] = status;
    _pl_checkboxes.emplace_back(std::move(ticked), box);
    _row_cards.push_back(card);
}

void PlaylistScreen::fit_rows_to_width(int width) {
    if (width == _list_width) {
        return;  // only the height changed (the progress bar came or went)
    }
    // Stored before the loop, since card_right() works from it. The cards keep their top and
    // bottom; only the right edge follows the width.
    _list_width = width;
    for (const std::string& card : _row_cards) {
        auto coords = _interp.call_list({_pl_canvas, "coords", card});
        if (coords.size() == 4) {
            _interp.call({_pl_canvas, "coords", card, CARD_X, coords[1], card_right(), coords[3]});
        }
    }
    show_whole_width();
}

// The lower limit is 10 + 96 + 500 = 606, which also holds in a list narrower than that. A list
// 800 wide gives 790.
int PlaylistScreen::card_right() const noexcept {
    // Before the list has its size the cards take a width of their own.
    return std::max(_list_width - CARD_X, CARD_X + TEXT_X + TITLE_WRAP);
}

void PlaylistScreen::show_whole_width() {
    _interp.call({_pl_canvas, "configure", "-scrollregion",
                  tk::Word{0, 0, card_right() + CARD_X, _rows_bottom + ROW_GAP}});
    _interp.call({_pl_canvas, "xview", "moveto", 0});
}

void PlaylistScreen::toggle_at(int x, int y) {
    // The click is given relative to the widget. Once the list is scrolled that differs from
    // canvas coordinates, and the wrong row would be found.
    const double cx = _interp.call_double({_pl_canvas, "canvasx", x});
    const double cy = _interp.call_double({_pl_canvas, "canvasy", y});
    for (const std::string& item :
         _interp.call_list({_pl_canvas, "find", "overlapping", cx, cy, cx, cy})) {
        const auto tags = _interp.call_list({_pl_canvas, "gettags", item});
        if (std::find(tags.begin(), tags.end(), "check") == tags.end()) {
            continue;
        }
        for (const std::string& tag : tags) {
            if (const auto row = row_of_tag(tag); row && *row < _pl_checkboxes.size()) {
                tk::Var& ticked = *_pl_checkboxes[*row].first;
                ticked.set(ticked.get() == "0" ? 1 : 0);
                // The box and its mark overlap and both carry "check", so going on to the second
                // would undo the tick just made.
                return;
            }
        }
    }
}

int PlaylistScreen::bottom_of(const std::string& item) {
    const auto box = _interp.call_list({_pl_canvas, "bbox", item});
    // Tk returns an empty box when there is nothing to measure; the bottom of the previous row
    // then stands in.
    return box.size() == 4 ? std::stoi(box[3]) : _rows_bottom;
}

int PlaylistScreen::right_of(const std::string& item) {
    const auto box = _interp.call_list({_pl_canvas, "bbox", item});
    return box.size() == 4 ? std::stoi(box[2]) : TEXT_X;
}

void PlaylistScreen::_pl_toggle_all(bool state) {
    for (const auto& [ticked, check] : _pl_checkboxes) {
        // Each write runs the variable's callback, which redraws the mark of that row.
        ticked->set(state ? 1 : 0);
    }
}

}  // namespace tarvelo::gui
