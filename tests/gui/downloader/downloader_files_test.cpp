/*
 * Exercises the buttons of a finished download (delete, open file, open folder) and the link to
 * the diagnostic log. The fixture first completes a download with the fake yt-dlp, so each
 * FilesTest starts with a result shown and clip.mp4 on disk. Tests then press a button and compare
 * what was asked, what the status line says, which files remain and what the fake openers
 * recorded.
 */
#include "gui/downloader/downloader_fixture.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

// A slot whose download of clip.mp4 has completed.
class FilesTest : public DownloaderTest {
  protected:
    // Uses EXPECT because a fatal ASSERT returns from its function, which a constructor does not
    // allow. An empty current_task marks the end of the download.
    FilesTest() {
        type_link("https://www.youtube.com/watch?v=aaa");
        click(slot().download_btn->path());
        EXPECT_TRUE(pump_until([&] { return !slot().current_task; }));
        file = downloads() / "clip.mp4";
    }

    // The one opener call, once the fake opener has recorded it.
    std::string single_open() {
        // Waits without pumping Tk, since the opener is a separate process that reports through
        // files. Records stay for the whole test, so this serves one opening per test; with more
        // than one it returns "" and the comparison fails.
        EXPECT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
        const auto calls = opened_calls();
        return calls.size() == 1 ? calls[0] : "";
    }

    std::filesystem::path file;
};

TEST_F(FilesTest, DeleteAnsweredNoKeepsEverything) {
    dialogs.answer_yes_no(false);
    click(slot().delete_file_btn->path());
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro");
    // The question names the file it is about.
    EXPECT_NE(dialogs.calls()[0].message.find("clip.mp4"), std::string::npos);
    EXPECT_NE(dialogs.calls()[0].message.find("\u00BFEst\u00E1s seguro de eliminar este archivo?"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(mapped(slot().result_frame));
    // The message of the finished download still stands, so declining reports nothing new.
    EXPECT_EQ(status.first, "Descarga completada.");
}

TEST_F(FilesTest, DeleteAnsweredYesRemovesTheFileOnly) {
    dialogs.answer_yes_no(true);
    click(slot().delete_file_btn->path());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(mapped(slot().result_frame));
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Archivo eliminado correctamente.", "success"}));
    // Only the file and its result panel go: the slot keeps the path and the history keeps its
    // entry.
    EXPECT_EQ(slot().last_file, file);
    EXPECT_EQ(history.download_history.size(), 1u);

    // Gone now: a second press asks nothing.
    click(slot().delete_file_btn->path());
    EXPECT_EQ(dialogs.calls().size(), 1u);
}

// Tries a file outside the folder, a link inside it that leads outside, and a directory with a
// video's name. Each must be refused before the question is put, so no dialog answer is scripted.
TEST_F(FilesTest, DeleteRefusesAnythingButAFileInTheDownloadFolder) {
    const auto outside = home / "precious.txt";
    testkit::write_file(outside, "keep me");
    const auto link = downloads() / "link.mp4";
    // By its own location the link belongs to the download folder; only looking at what it is or
    // where it leads gives it away.
    std::filesystem::create_symlink(outside, link);
    const auto folder = downloads() / "folder.mp4";
    std::filesystem::create_directories(folder);
    for (const auto& target : {outside, link, folder}) {
        SCOPED_TRACE(target.string());
        slot().last_file = target;
        // Cleared so that the error left by the previous target cannot satisfy the checks for this
        // one.
        status = {};
        click(slot().delete_file_btn->path());
        EXPECT_TRUE(dialogs.calls().empty());
        EXPECT_TRUE(std::filesystem::exists(target));
        EXPECT_EQ(status.second, "error");
        EXPECT_TRUE(status.first.starts_with("Error: ")) << status.first;
    }
    EXPECT_EQ(testkit::read_file(outside), "keep me");
}

// When yt-dlp names no file the newest of its type is taken, which may be the user's
// own: the history keeps it, but Delete is not offered.
TEST_F(DownloaderTest, AGuessedFileIsNotOfferedForDeletion) {
    // The guessed round comes first, so the named round also proves that a hidden delete button
    // returns with the next download.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "guessed");
        if (named) {
            fake_unflag("unnamed");
        } else {
            fake_flag("unnamed");
        }
        type_link("https://www.youtube.com/watch?v=aaa");
        click(slot().download_btn->path());
        ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
        EXPECT_TRUE(mapped(slot().result_frame));
        EXPECT_EQ(mapped(slot().delete_file_btn->path()), named);
    }
    EXPECT_EQ(history.download_history.size(), 2u);
}

TEST_F(FilesTest, AFileRemovedMeanwhileIsLeftAlone) {
    std::filesystem::remove(file);
    // Drops the completion message, so that an empty status afterwards shows that both presses
    // stayed silent.
    status = {};
    click(slot().delete_file_btn->path());
    click(slot().open_file_btn->path());
    EXPECT_TRUE(dialogs.calls().empty());
    EXPECT_EQ(status.first, "");
    // The folder still opens.
    click(slot().open_folder_btn->path());
    EXPECT_EQ(single_open(), "xdg-open " + downloads().string());
}

TEST_F(FilesTest, OpenFileHandsThePathToTheDesktop) {
    click(slot().open_file_btn->path());
    EXPECT_EQ(single_open(), "xdg-open " + file.string());
}

TEST_F(FilesTest, OpenFolderWithoutAFileOpensTheDownloadFolderSetting) {
    const auto chosen = home / "chosen folder";
    std::filesystem::create_directories(chosen);
    // Changed after the screen was built, so the folder has to be read from the settings at the
    // moment of the click.
    settings.set("download_folder", chosen.string());
    slot().last_file.reset();
    click(slot().open_folder_btn->path());
    EXPECT_EQ(single_open(), "xdg-open " + chosen.string());
}

TEST_F(FilesTest, TheLogLinkOpensTheDiagnosticLogOnceThereIsOne) {
    const auto log = home / "data" / "TarveloPro" / "download_debug.log";
    // The fixture's download may already have written a log. Removing a path that does not exist
    // is no error.
    std::filesystem::remove(log);
    screen->_open_download_log();
    EXPECT_EQ(status, (std::pair<std::string, std::string>{
                          "A\u00FAn no hay un registro de diagn\u00F3stico de descargas. Intenta "
                          "descargar un video primero.",
                          "warning"}));
    EXPECT_TRUE(opened_calls().empty());
    testkit::write_file(log, "record");
    screen->_open_download_log();
    EXPECT_EQ(single_open(), "xdg-open " + log.string());
}

}  // namespace
}  // namespace tarvelo::gui::testing
