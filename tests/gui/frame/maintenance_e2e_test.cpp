// The update road from end to end against a local HTTPS update server (test authority,
// test signing key): the banner, the confirmation, the update window over the real
// staging, and the hand-over to the real updater script on a stand-in install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/updater/staging_fixture.h"
#include "gui/frame/maintenance_fixture.h"
#include "platform/processes.h"
#include "support/child.h"

namespace tarvelo::gui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A stand-in program that notes its start and confirms it to the updater.
std::string stub_program(const fs::path& record, const std::string& label) {
    return "#!/bin/sh\nprintf '%s\\n' '" + label + "' >> '" + record.string() +
           "'\n: > \"$TARVELO_UPDATE_CONFIRM\"\n";
}

class UpdateRoadTest : public core::test::WithUpdateServer<MaintenanceTest> {
  protected:
    UpdateRoadTest() {
        fs::create_directories(base / "tmp");
        fs::create_directories(install);
        testkit::write_file(install / "TarveloPro", stub_program(record, "old"));
        fs::permissions(install / "TarveloPro", fs::perms::owner_all);
    }

    // Publishes a ZIP of the new program and a signed feed naming it at `route` (a path
    // on the server that serves the ZIP).
    void publish(const std::string& route = "/pro/TarveloPro.zip") {
        const std::string sum =
            core::test::make_zip(server.file("pro/TarveloPro.zip"),
                                 {{"TarveloPro-9.0/TarveloPro", stub_program(record, "new"), 0755},
                                  {"TarveloPro-9.0/data/a.txt", "a", 0644},
                                  {"TarveloPro-9.0/data/b.txt", "b", 0644}});
        const nlohmann::json feed = {
            {"version", "9.0"}, {"url", server.url(route)}, {"sha256", sum}, {"notes", "Arreglos"}};
        server.publish_feed(feed.dump(), key);
    }

    // The real engine over the server, replacing the stand-in install.
    void use_real_engine(bool self_update, core::ArchiveDownloadLimits archive_limits = {}) {
        core::UpdaterOptions real = options;
        real.archive_limits = archive_limits;
        real.self_update = self_update;
        if (self_update) {
            real.executable = install / "TarveloPro";
            real.program = ended_process();
            real.script = {.wait_checks = 3,
                           .check_interval = 20ms,
                           .kill_pause = 0ms,
                           .copy_pause = 0ms,
                           .launch_pause = 0ms,
                           .confirm_limit = 10s};
        }
        updates = self_update_engine(real);
        updates->download_and_stage_update = [this, stage = updates->download_and_stage_update](
                                                 const core::UpdateInfo& info,
                                                 const core::StageProgressFn& on_progress) {
            return stage(info, [&](const std::string& text) {
                {
                    const std::lock_guard lock(texts_mutex);
                    sent.push_back(text);
                }
                on_progress(text);
            });
        };
    }

    static platform::InstanceId ended_process() {
        support::ChildOptions sleeper;
        sleeper.argv = {"true"};
        auto child = support::Child::spawn(sleeper);
        const platform::InstanceId id{child.pid(), *platform::process_start_time(child.pid())};
        child.read_lines([](std::string_view, support::Stream) {});
        return id;
    }

    // Shows the banner by the silent check.
    void check_silently() {
        maintenance->_auto_check_updates();
        EXPECT_TRUE(pump_until([&] { return app->update_banner.has_value(); }));
        tk::pump_idle(interp);
    }

    // Answers the banner's question with yes and waits for the update window's end;
    // returns each state of its percentage label and bar, as drawn.
    std::vector<std::string> update_from_banner() {
        dialogs.answer_yes_no(true);
        interp.call({maintenance->banner()->_update_banner_btn(), "invoke"});
        std::vector<std::string> drawn;
        if (UpdateWindow* window = maintenance->update_window()) {
            const std::string pct = window->pct_label();
            const std::string bar = window->bar();
            interp.call({"trace", "add", "execution", pct, "leave",
                         interp.command(
                             [&, pct, bar](const auto&) {
                                 drawn.push_back(cget(pct, "-text") + " " + cget(bar, "-mode") +
                                                 " " + cget(bar, "-maximum"));
                             },
                             pct)});
        }
        EXPECT_TRUE(pump_until([&] { return !maintenance->update_in_progress(); }));
        return drawn;
    }

    // The staging's texts as the real engine sent them, in order.
    std::vector<std::string> texts() {
        const std::lock_guard lock(texts_mutex);
        return sent;
    }

    std::mutex texts_mutex;
    std::vector<std::string> sent;
    testkit::TempDir base{"update-road"};
    testkit::ScopedEnv tmp_env{"TMPDIR", (base / "tmp").string()};
    fs::path install = base / "prefix" / "Tarvelo Pro";
    fs::path record = base / "starts.txt";
};

TEST_F(UpdateRoadTest, TamperedArchiveFailsThenTheBannerStartsAFreshDownloadAndHandsOver) {
    publish();
    const fs::path archive = server.file("pro/TarveloPro.zip");
    const std::string good = testkit::read_file(archive);
    std::string bad = good;
    bad[bad.size() / 2] ^= 1;
    testkit::write_file(archive, bad);
    use_real_engine(true);
    make_maintained_app();
    check_silently();

    update_from_banner();
    ASSERT_FALSE(dialogs.calls().empty());
    EXPECT_EQ(dialogs.calls().back().kind, tk::DialogKind::error);
    EXPECT_THAT(dialogs.calls().back().message,
                StartsWith("No se pudo completar la actualización: "));
    EXPECT_TRUE(mapped(*app->update_banner));
    EXPECT_TRUE(exits.empty());

    testkit::write_file(archive, good);
    {
        const std::lock_guard lock(texts_mutex);
        sent.clear();
    }
    const std::vector<std::string> drawn = update_from_banner();
    ASSERT_EQ(exits, std::vector<int>{0}) << dialogs.calls().back().message;
    // The bar showed the download's percentage; the staging then counted the members,
    // which the window reads as its extraction mode.
    ASSERT_FALSE(drawn.empty());
    EXPECT_THAT(drawn.front(), HasSubstr("% determinate 100"));
    const std::vector<std::string> sent_texts = texts();
    ASSERT_FALSE(sent_texts.empty());
    EXPECT_EQ(sent_texts.front(), "Descargando actualización... 0%");
    EXPECT_EQ(sent_texts.back(), "Instalando actualización... (3/3 archivos)");
    UpdateProgressView view;
    for (const std::string& text : sent_texts) {
        view = read_update_progress(text, view);
    }
    EXPECT_EQ(view, (UpdateProgressView{BarMode::extract, 3, 3, "100%"}));
    EXPECT_TRUE(root_gone());
    // The updater swaps the new build in and starts it.
    EXPECT_TRUE(testkit::wait_until(
        [&] { return fs::exists(record) && testkit::read_file(record) == "new\n"; }, 30s));
    EXPECT_EQ(testkit::read_file(install / "data" / "a.txt"), "a");
}

// The update window has no cancel: a server that only trickles the archive ends it at the
// speed floor with the failure's box, keeps the banner and leaves no partial archive.
TEST_F(UpdateRoadTest, ATricklingServerEndsTheUpdateWindowWithItsMessage) {
    publish("/slow/pro/TarveloPro.zip?bps=300");
    use_real_engine(true, {.speed_floor = {.bytes_per_second = 1024, .window = 1s}});
    make_maintained_app();
    check_silently();

    update_from_banner();
    ASSERT_FALSE(dialogs.calls().empty());
    EXPECT_EQ(dialogs.calls().back().kind, tk::DialogKind::error);
    EXPECT_THAT(dialogs.calls().back().message,
                StartsWith("No se pudo completar la actualización: No se pudo descargar el "
                           "archivo (3 intentos):\ncurl: Less than 1024 bytes a second arrived "
                           "for 1 s\n"));
    EXPECT_TRUE(mapped(*app->update_banner));
    EXPECT_TRUE(exits.empty());
    EXPECT_THAT(core::test::tree_of(core::get_data_dir() / "update"), ::testing::IsEmpty());
}

TEST_F(UpdateRoadTest, BuildTreeGivesTheDevModeWarning) {
    publish();
    use_real_engine(false);
    make_maintained_app();
    check_silently();
    update_from_banner();
    ASSERT_FALSE(dialogs.calls().empty());
    EXPECT_EQ(dialogs.calls().back().kind, tk::DialogKind::warning);
    EXPECT_THAT(dialogs.calls().back().message,
                HasSubstr("\n\n[Diagnóstico]\nTARVELO_SELF_UPDATE = OFF\nexecutable = "));
    EXPECT_THAT(dialogs.calls().back().message, HasSubstr("\nplatform = linux"));
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace tarvelo::gui::testing
