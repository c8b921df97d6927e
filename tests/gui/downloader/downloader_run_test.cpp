/*
 * Drives the downloader section through its widgets against a fake engine and checks the slot, its
 * queue card, the status message and the history together. A start goes through a probe and then a
 * download. Flags such as "hold_probe" stop the engine at one of these steps, so a test can look
 * at the state in between, and removing the flag lets it go on. Workers hand their results to the
 * window as posts, which take effect once the test pumps or drains them. An empty current_task
 * marks the end of a download.
 */
#include "gui/downloader/downloader_fixture.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

using RunTest = DownloaderTest;

const std::string LINK_A = "https://www.youtube.com/watch?v=aaa";
const std::string LINK_B = "https://vimeo.com/222";

struct Refusal {
    const char* name;
    std::string entry;   // what the link entry holds
    std::string status;  // expected status text, level error
};

TEST_F(RunTest, RefusedStartsChangeNothing) {
    // The first two rows are refused because the entry holds no link at all, the last two because
    // its text names no supported site. The last row is a well-formed link, so a valid form alone
    // is not enough.
    const Refusal refusals[] = {
        {"blanks", "   ", "Por favor ingresa una URL v\u00E1lida."},
        {"placeholder", "Pega el enlace del video aqu\u00ED...",
         "Por favor ingresa una URL v\u00E1lida."},
        {"no site", "hello", "Plataforma no soportada."},
        {"unknown site", "https://example.com/video", "Plataforma no soportada."},
    };
    // All rows share one slot with no reset between them. This works because a refusal must leave
    // the slot idle and the queue empty, which is the state the next row starts from.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        type_link(refusal.entry);
        click(slot().download_btn->path());
        EXPECT_EQ(status, (std::pair<std::string, std::string>{refusal.status, "error"}));
        EXPECT_TRUE(screen->queue()._dl_queue_entries().empty());
        EXPECT_FALSE(slot().current_task);
        EXPECT_FALSE(mapped(slot().progress_frame));
        EXPECT_FALSE(slot().download_btn->disabled());
        // The text stays exactly as entered, blanks included.
        EXPECT_EQ(entry_text(), refusal.entry);
    }
}

TEST_F(RunTest, ReturnStartsADownloadButNotOnABusySlot) {
    // The held probe keeps the first download running while the second link is tried. Without it
    // the slot could be idle again by then, and the second start would be accepted.
    fake_flag("hold_probe");
    type_link(LINK_A);
    key(slot().url_entry, "<Return>");
    ASSERT_TRUE(slot().current_task);
    const auto running = slot().current_task;
    // Cleared so that the empty status checked below speaks only for the two later attempts, by
    // key and by button.
    status = {};
    type_link(LINK_B);
    key(slot().url_entry, "<Return>");
    click(slot().download_btn->path());
    // Comparing the pointers shows that the task is still the same object, not a new one for the
    // same link.
    EXPECT_EQ(slot().current_task, running);
    EXPECT_EQ(running->url(), LINK_A);
    EXPECT_EQ(screen->queue()._dl_queue_entries().size(), 1u);
    EXPECT_EQ(status.first, "");
    // Lets the first download run to its end, so that no worker is still held when the test
    // finishes.
    fake_unflag("hold_probe");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
}

TEST_F(RunTest, ASuccessShowsProgressThenTheResultHistoryAndCard) {
    fake_flag("probe.json",
              R"({"title": "Mi v\u00eddeo de prueba", "thumbnail": "http://127.0.0.1:1/t.jpg"})");
    // Two holds give two places to look: before the title is known, and after the download's first
    // progress line.
    fake_flag("hold_probe");
    fake_flag("hold_download");
    // The blanks and the newline around the link must be gone from the card title and from the
    // history entry's url below.
    type_link("  " + LINK_A + "\n");
    click(slot().download_btn->path());

    EXPECT_TRUE(mapped(slot().progress_frame));
    EXPECT_TRUE(slot().download_btn->disabled());
    EXPECT_EQ(progress_text(), "Obteniendo informaci\u00F3n...");
    EXPECT_EQ(card_title(0), LINK_A);
    EXPECT_EQ(slot()._queue_idx, 0);
    fake_unflag("hold_probe");

    // Held after its first progress line: the probed title and the report show.
    ASSERT_TRUE(pump_until([&] { return card_status(0) == "Descargando 12%"; }));
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Mi v\u00EDdeo de prueba", "info"}));
    EXPECT_EQ(card_title(0), "Mi v\u00EDdeo de prueba");
    EXPECT_EQ(cget(card(0).speed_lbl, "-text"), "2.10MiB/s");
    // The same report reads differently in the two places: 12.5 percent keeps its decimal in the
    // slot, while the card shows 12.
    EXPECT_EQ(progress_text(), "12.5% - 2.10MiB/s - ETA 00:04");
    EXPECT_DOUBLE_EQ(interp.call_double({slot().progress_bar, "cget", "-value"}), 12.5);

    fake_unflag("hold_download");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
    // The finished file holds five bytes, which gives the "5.0 B" in the result, the card and the
    // history.
    const auto file = downloads() / "clip.mp4";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(slot().last_file, file);
    EXPECT_TRUE(mapped(slot().result_frame));
    EXPECT_FALSE(mapped(slot().progress_frame));
    EXPECT_FALSE(slot().download_btn->disabled());
    EXPECT_EQ(cget(slot().result_title, "-text"), "Mi v\u00EDdeo de prueba");
    EXPECT_EQ(cget(slot().result_meta, "-text"), "5.0 B - MP4 1080p Full HD");
    EXPECT_EQ(card_status(0), "Completado \u2713  5.0 B - MP4 1080p Full HD");
    EXPECT_EQ(cget(card(0).num_badge, "-bg"), COLORS.success);
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Descarga completada.", "success"}));

    ASSERT_EQ(history.download_history.size(), 1u);
    const core::HistoryEntry& entry = history.download_history[0];
    EXPECT_EQ(entry.title, "Mi v\u00EDdeo de prueba");
    EXPECT_EQ(entry.file, file.string());
    EXPECT_EQ(entry.format, "MP4 1080p Full HD");
    EXPECT_EQ(entry.size, "5.0 B");
    EXPECT_EQ(entry.url, LINK_A);
    EXPECT_EQ(entry.platform, "youtube");
    EXPECT_EQ(entry.thumbnail, "http://127.0.0.1:1/t.jpg");
    // The checks above read the entry in memory. The flush has to come before the file is read, so
    // that the entry is on disk by then.
    history.flush();
    // The search is for the accented letter itself, so it also fails if the file stores the title
    // with an escape.
    EXPECT_NE(testkit::read_file(home / "data" / "TarveloPro" / "history.json")
                  .find("Mi v\u00EDdeo de prueba"),
              std::string::npos);
}

TEST_F(RunTest, AFailureShowsTheEnginesMessageAndARedCard) {
    // A failed probe does not end the download: the engine is still started, and it is the
    // engine's own message that gets reported.
    fake_flag("probe_fail");
    // The engine's "ERROR: " prefix and the final newline are dropped, and the rest follows the
    // translated "No se pudo descargar: ".
    fake_flag("download_fail", "ERROR: the server is on fire\n");
    type_link(LINK_B);
    click(slot().download_btn->path());
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
    EXPECT_EQ(status, (std::pair<std::string, std::string>{
                          "Error: No se pudo descargar: the server is on fire", "error"}));
    EXPECT_EQ(card_status(0), "Error \u2717");
    EXPECT_EQ(cget(card(0).num_badge, "-bg"), COLORS.error);
    EXPECT_EQ(card_title(0), LINK_B);  // no probe answer: the link stays the title
    EXPECT_FALSE(mapped(slot().result_frame));
    EXPECT_FALSE(mapped(slot().progress_frame));
    EXPECT_FALSE(slot().download_btn->disabled());
    EXPECT_TRUE(history.download_history.empty());
    EXPECT_FALSE(slot().last_file);
}

TEST_F(RunTest, CancelDuringTheProbeStartsNoDownload) {
    fake_flag("hold_probe");
    type_link(LINK_A);
    click(slot().download_btn->path());
    // The cancel must hit a probe that is really running, so the test first waits for its line in
    // the log.
    ASSERT_TRUE(testkit::wait_until([&] { return fake_logged("probe " + LINK_A); }));
    // Once the probe worker has let go of its task, it can start nothing more.
    const std::weak_ptr<core::DownloadTask> task = slot().current_task;
    // The cancel empties current_task, so the task had to be noted before this click. A weak
    // pointer is needed because a shared one would itself keep the task alive, and the wait for
    // expired() below would never end.
    click(slot().cancel_btn->path());

    EXPECT_FALSE(slot().current_task);
    EXPECT_FALSE(mapped(slot().progress_frame));
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Download cancelled", "info"}));
    EXPECT_EQ(card_status(0), "Cancelado");
    EXPECT_EQ(cget(card(0).status_lbl, "-fg"), COLORS.warning);
    EXPECT_EQ(cget(card(0).num_badge, "-bg"), COLORS.warning);
    EXPECT_FALSE(mapped(card(0).progress));
    EXPECT_FALSE(mapped(card(0).cancel_btn));

    // The cancel ends the held probe: nobody waits for its answer.
    ASSERT_TRUE(testkit::wait_until([&] { return task.expired(); }));
    // Runs whatever the worker posted before it ended. The status is then checked a second time,
    // because a late post could have replaced the cancel message.
    drain_posts();
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Download cancelled", "info"}));
    // The missing end line tells a probe that was stopped from one that ran on and had its answer
    // ignored.
    EXPECT_FALSE(fake_logged("probe-end " + LINK_A));
    for (const std::string& line : fake_log()) {
        EXPECT_FALSE(line.starts_with("download ")) << line;
    }
}

TEST_F(RunTest, ReportsOfACancelledDownloadNeverReachTheNextOne) {
    fake_flag("hold_download");
    type_link(LINK_A);
    // Called directly, like the cancel and the second start below, so that the test moves from one
    // to the next without running the waiting posts.
    screen->_start_download(slot());
    // Without pumping: the probe's title and label posts, and the engine's first reports,
    // are all still waiting when the download is cancelled and another one starts.
    ASSERT_TRUE(testkit::wait_until([&] { return fake_logged("download " + LINK_A); }));
    screen->_cancel_download(slot());
    // Set only now, when the first download is already past its probe, so it holds the second one
    // alone. The second can then report no progress of its own, and any change seen after the
    // drain would come from the first.
    fake_flag("hold_probe");
    type_link(LINK_B);
    screen->_start_download(slot());
    // The first download's posts run here, when the slot already belongs to the second. They must
    // change neither the slot nor either card: card 0 even keeps its link as title, although its
    // probe had answered.
    drain_posts();

    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Download cancelled", "info"}));
    EXPECT_EQ(card_status(0), "Cancelado");
    EXPECT_EQ(card_title(0), LINK_A);
    EXPECT_EQ(card_status(1), "Descargando...");
    EXPECT_EQ(card_title(1), LINK_B);
    EXPECT_EQ(progress_text(), "Obteniendo informaci\u00F3n...");
    EXPECT_DOUBLE_EQ(interp.call_double({slot().progress_bar, "cget", "-value"}), 0);
    ASSERT_TRUE(slot().current_task);
    EXPECT_EQ(slot().current_task->url(), LINK_B);
    // The cancelled card keeps place 0 in the queue, so the new download gets index 1.
    EXPECT_EQ(slot()._queue_idx, 1);

    // Both flags have to go, since the second download still has the probe and the download ahead
    // of it.
    fake_unflag("hold_download");
    fake_unflag("hold_probe");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
    EXPECT_EQ(card_status(1), "Completado \u2713  5.0 B - MP4 1080p Full HD");
    EXPECT_EQ(card_status(0), "Cancelado");
    ASSERT_EQ(history.download_history.size(), 1u);
    EXPECT_EQ(history.download_history[0].url, LINK_B);
}

struct Report {
    core::jobs::Progress progress;
    const char* label_es;  // the slot's progress text
    const char* label_en;
    const char* card;  // the card's status
    const char* speed;
};

TEST_F(RunTest, EachReportMovesTheSlotAndItsCardInEitherLanguage) {
    using core::jobs::Progress;
    using std::chrono::seconds;
    // The held probe keeps the download from sending reports of its own between those the test
    // passes in.
    fake_flag("hold_probe");
    type_link(LINK_A);
    click(slot().download_btn->path());
    // A speed of 1.5 * 1024 bytes a second reads "1.50KiB/s" and an eta of 12 seconds "00:12". A
    // missing speed or eta is left out together with its separator, so 3.1 percent alone gives
    // just "3.1%". The card cuts the percentage instead of rounding it: 99.9 shows as 99.
    const Report reports[] = {
        {Progress{.stage = "starting_download", .percent = 0}, "Iniciando descarga...",
         "Starting download...", "Descargando 0%", ""},
        {Progress{.stage = "downloading", .percent = 45.3, .speed = 1.5 * 1024, .eta = seconds(12)},
         "45.3% - 1.50KiB/s - ETA 00:12", "45.3% - 1.50KiB/s - ETA 00:12", "Descargando 45%",
         "1.50KiB/s"},
        {Progress{.stage = "downloading", .percent = 99.9, .speed = 3.5 * 1024 * 1024},
         "99.9% - 3.50MiB/s", "99.9% - 3.50MiB/s", "Descargando 99%", "3.50MiB/s"},
        {Progress{.stage = "downloading", .percent = 3.1}, "3.1%", "3.1%", "Descargando 3%", ""},
        {Progress{.stage = "retry_updating_ytdlp", .percent = 0},
         "La plataforma cambio algo: actualizando yt-dlp y reintentando la descarga...",
         "The platform changed something: updating yt-dlp and retrying the download...",
         "Descargando 0%", ""},
        {Progress{.stage = "completed", .percent = 100}, "Completado", "Completed",
         "Descargando 100%", ""},
    };
    // The slot's text follows the language, while the card's expected text is the same Spanish one
    // in both rounds.
    for (const char* lang : {"es", "en"}) {
        translator.set_lang(lang);
        for (const Report& report : reports) {
            SCOPED_TRACE(std::string(lang) + " " + report.label_es);
            screen->_update_progress(report.progress, slot(), 0);
            // The std::string makes this a comparison of text; two plain const char pointers would
            // be compared by address.
            EXPECT_EQ(progress_text(),
                      lang == std::string("es") ? report.label_es : report.label_en);
            EXPECT_DOUBLE_EQ(interp.call_double({slot().progress_bar, "cget", "-value"}),
                             report.progress.percent.value_or(0));
            EXPECT_EQ(card_status(0), report.card);
            EXPECT_EQ(cget(card(0).status_lbl, "-fg"), COLORS.accent);
            EXPECT_EQ(cget(card(0).speed_lbl, "-text"), report.speed);
        }
    }
    translator.set_lang("es");
    fake_unflag("hold_probe");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
}

TEST_F(RunTest, TheOutputFolderIsTheSettingAtTheStart) {
    const auto chosen = home / "chosen";
    std::filesystem::create_directories(chosen);
    settings.set("download_folder", chosen.string());
    fake_flag("hold_probe");
    type_link(LINK_A);
    click(slot().download_btn->path());
    // The setting changes while the probe is held, before the download itself begins. The file
    // must still land in the folder that was set at the click.
    settings.set("download_folder", (home / "elsewhere").string());
    fake_unflag("hold_probe");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
    EXPECT_EQ(slot().last_file, chosen / "clip.mp4");
    EXPECT_TRUE(std::filesystem::exists(chosen / "clip.mp4"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
