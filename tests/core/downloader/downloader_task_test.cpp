/*
 * Runs whole downloads against a fake yt-dlp and checks what the engine passes to it, reports,
 * logs and leaves on disk. A test first writes the fake's behaviour with given() or
 * succeed_with(), then creates a task whose callbacks feed a Recorder, starts it and joins it. The
 * join matters: the work runs on another thread, and results are complete only after it. Files
 * named with a number steer that run alone, which is how a first try and its retry get different
 * answers. The cancel tests stop the task at a chosen moment and check that no callback, log or
 * process follows.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>

#include "core/constants.h"
#include "core/downloader/download_task.h"
#include "core/downloader/downloader_fixture.h"
#include "core/downloader/platform_detect.h"
#include "testkit/processes.h"
#include "testkit/wait.h"

namespace tarvelo::core::testing {
namespace {

using Progress = Recorder::Progress;
using Strings = std::vector<std::string>;

// These texts are compared letter for letter with what the user sees, so a change of wording in
// the engine has to be made here too.
const std::string UNEXPECTED =
    "Ocurrió un error inesperado. Revisa el registro de diagnóstico para más información.";
const std::string NO_FILE =
    "La descarga terminó sin crear ningún archivo. Revisa el registro de diagnóstico para más "
    "detalle.";
const std::string NOT_DOWNLOADED =
    "No se pudo descargar el video. Revisa el registro de diagnóstico para más detalle.";

// The last field is the label, which the finished result carries as its format. Specs without one
// fall back to the format name, as "MP3" does in the audio test below.
const FormatSpec MP4_720{"video", "mp4", "720", "MP4 720p HD"};

// yt-dlp tries the alternatives between slashes from left to right. MP4 video with M4A audio comes
// first, then looser pairs, then a single file within the height. The final "best" has no height
// limit, so a video offered only in larger sizes still downloads.
std::string selector(const std::string& q) {
    return "bestvideo[height<=" + q + "][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=" + q +
           "][ext=mp4]+bestaudio/bestvideo[height<=" + q +
           "]+bestaudio[ext=m4a]/bestvideo[height<=" + q + "]+bestaudio/best[height<=" + q +
           "]/best";
}

// The container is MP4 whatever the spec asked for. The picture is copied unchanged and the sound
// is turned into AAC.
Strings video_items(const std::string& q) {
    return {"-f",
            selector(q),
            "--merge-output-format",
            "mp4",
            "--remux-video",
            "mp4",
            "--postprocessor-args",
            "ffmpeg:-c:v copy -c:a aac"};
}

DownloadTaskOptions refreshing_with(std::function<bool()> refresh) {
    DownloadTaskOptions options;
    options.refresh_ytdlp = std::move(refresh);
    return options;
}

// Adds a fake ffmpeg to the fixture and the helpers that run a task and build its expected
// command. The helpers read the output folder when called, so a test that changes it must do so
// first.
class DownloadTaskTest : public DownloaderFixture {
  protected:
    void SetUp() override {
        install_fake();
        install_fake(tools_dir() / "ffmpeg");  // never run; only its folder is passed on
    }

    // Runs one task to its end and returns the recorder.
    std::shared_ptr<DownloadTask> run(Recorder& recorder, const std::string& url,
                                      std::optional<FormatSpec> spec = MP4_720,
                                      DownloadTaskOptions options = {}) {
        // The recorder is borrowed and must outlive the task's callbacks. Joining before returning
        // ensures that, and lets callers look at results without waiting.
        auto task = DownloadTask::create(recorder.request(url, std::move(spec), out), settings,
                                         std::move(options));
        task->start();
        task->join();
        return task;
    }

    // yt-dlp names `name` in the output folder as its destination and writes it.
    void succeed_with(const std::string& name, const std::string& run = "") {
        // Without a run number both files apply to every run; with "2" they become create.2 and
        // stdout.2 and leave the first run alone.
        const std::string suffix = run.empty() ? "" : "." + run;
        given("create" + suffix, (out / name).string() + "\n");
        given("stdout" + suffix, "[download] Destination: " + (out / name).string() + "\n");
    }

    // The part of the command that stands before the format arguments, in exact order. ffmpeg is
    // passed as its folder, not as the program's path. The output template cuts the title to 100
    // characters.
    Strings head() const {
        return {(tools_dir() / "yt-dlp").string(),
                "--no-playlist",
                "--no-warnings",
                "--newline",
                "--progress",
                "--socket-timeout",
                "30",
                "--extractor-retries",
                "5",
                "--retries",
                "5",
                "--fragment-retries",
                "10",
                "--retry-sleep",
                "linear=1::2",
                "--file-access-retries",
                "3",
                "--trim-filenames",
                "100",
                "--windows-filenames",
                "--ffmpeg-location",
                tools_dir().string(),
                "-o",
                (out / "%(title).100s.%(ext)s").string()};
    }
};

// Compares the full command for each format, including order. Arguments come as a fixed head, the
// format's own items, the pauses between requests, then "--" and the link.
TEST_F(DownloadTaskTest, ArgvForEveryFormatTheScreensBuild) {
    struct Case {
        const char* name;
        FormatSpec spec;
        Strings format_items;
    };
    const Strings audio_192 = {"-x",   "--audio-format", "mp3", "--audio-quality",
                               "192K", "--keep-video"};
    // The first row writes the selector out in full, because the other video rows are built with
    // selector() and would not notice a mistake in it. WAV gets quality 0 even when 192 is asked
    // for, an empty quality leaves the option out for M4A, and an unknown type adds no arguments.
    std::vector<Case> cases = {
        {"video 720, spelled out",
         MP4_720,
         {"-f",
          "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=720][ext=mp4]+"
          "bestaudio/bestvideo[height<=720]+bestaudio[ext=m4a]/bestvideo[height<=720]+bestaudio/"
          "best[height<=720]/best",
          "--merge-output-format", "mp4", "--remux-video", "mp4", "--postprocessor-args",
          "ffmpeg:-c:v copy -c:a aac"}},
        {"download screen WAV",
         {"audio", "wav", "0", "WAV"},
         {"-x", "--audio-format", "wav", "--audio-quality", "0", "--keep-video"}},
        {"WAV ignores its quality",
         {"audio", "wav", "192", std::nullopt},
         {"-x", "--audio-format", "wav", "--audio-quality", "0", "--keep-video"}},
        {"other audio format",
         {"audio", "m4a", "", std::nullopt},
         {"-x", "--audio-format", "m4a", "--keep-video"}},
        {"scheduler webm is still an MP4 video",
         {"video", "webm", "1080", std::nullopt},
         video_items("1080")},
        {"scheduler mkv is still an MP4 video",
         {"video", "mkv", "480", std::nullopt},
         video_items("480")},
        {"another type adds nothing", {"subtitles", "srt", "", std::nullopt}, {}},
        {"scheduler MP3", {"audio", "mp3", "192", std::nullopt}, audio_192},
    };
    for (const auto& resolution : VIDEO_RESOLUTIONS()) {  // download screen, six rows
        // The name is a borrowed pointer into the label, so the label has to live until the loop
        // that runs the cases is done.
        cases.push_back({resolution.label.c_str(),
                         {"video", "mp4", resolution.height, "MP4 " + resolution.label},
                         video_items(resolution.height)});
    }
    for (const auto& bitrate : AUDIO_BITRATES()) {  // download screen, five MP3 rows
        cases.push_back({bitrate.label.c_str(),
                         {"audio", "mp3", bitrate.bitrate, "MP3 " + bitrate.label},
                         {"-x", "--audio-format", "mp3", "--audio-quality", bitrate.bitrate + "K",
                          "--keep-video"}});
    }
    for (const char* q : {"1080", "720", "480", "360"}) {  // playlist rows, no label
        cases.push_back({q, {"video", "mp4", q, std::nullopt}, video_items(q)});
    }
    for (const char* q : {"320", "192", "128"}) {
        cases.push_back({q,
                         {"audio", "mp3", q, std::nullopt},
                         {"-x", "--audio-format", "mp3", "--audio-quality", std::string(q) + "K",
                          "--keep-video"}});
    }
    // A file that yt-dlp names counts whatever its extension, so one clip.bin serves the audio and
    // the video cases alike.
    succeed_with("clip.bin");
    const Strings tail = {
        "--sleep-requests",   "1", "--sleep-interval", "1", "--max-sleep-interval", "3", "--",
        "https://vimeo.com/1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        run(recorder, "https://vimeo.com/1", c.spec);
        Strings expected = head();
        expected.insert(expected.end(), c.format_items.begin(), c.format_items.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        // The run count goes on across the loop, so runs() is the number of the run that has just
        // ended.
        EXPECT_EQ(argv_of(runs()), expected);
        EXPECT_EQ(recorder.results().size(), 1u);
    }
}

TEST_F(DownloadTaskTest, YoutubeLinksGetTheExtractorArguments) {
    succeed_with("clip.mp4");
    // The third link holds youtube.com only in its query. It must be treated as another site and
    // end with the pauses instead of the extractor arguments.
    for (const char* url : {"https://www.youtube.com/watch?v=1", "https://youtu.be/1",
                            "https://example.com/?v=https://youtube.com/x"}) {
        SCOPED_TRACE(url);
        Recorder recorder;
        run(recorder, url);
        const Strings argv = argv_of(runs());
        const Strings last(argv.end() - 4, argv.end());
        // The expectation follows detect_platform(), so this checks that the engine agrees with
        // it, not that the detection itself is right. That is tested on its own.
        if (detect_platform(url)) {
            EXPECT_EQ(last, (Strings{"--extractor-args",
                                     "youtube:player_client=default,android,ios", "--", url}));
        } else {
            EXPECT_EQ(last, (Strings{"--max-sleep-interval", "3", "--", url}));
        }
    }
}

TEST_F(DownloadTaskTest, LinksReachYtdlpWholeAfterTheMarkerAndNoShellSeesThem) {
    // Four of the links would create this file if a shell read them. Its absence at the end
    // therefore shows that the arguments went straight to the program.
    const std::string trap = (home / "pwned").string();
    // detect_platform() turns down links of this kind, but the task does not filter: it hands on
    // whatever it was given as one argument.
    const Strings links = {"-o /tmp/elsewhere",     "--exec touch " + trap, "https://a b/'c' \"d\"",
                           "$(touch " + trap + ")", "x; touch " + trap,     "`touch " + trap + "`"};
    succeed_with("clip.mp4");
    for (const auto& link : links) {
        SCOPED_TRACE(link);
        Recorder recorder;
        run(recorder, link);
        const Strings argv = argv_of(runs());
        EXPECT_EQ(Strings(argv.end() - 2, argv.end()), (Strings{"--", link}));
        EXPECT_EQ(recorder.results().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(trap));
}

TEST_F(DownloadTaskTest, WithoutFfmpegNoLocationIsPassed) {
    fs::remove(tools_dir() / "ffmpeg");
    testkit::TempDir empty;
    // ffmpeg is looked up on PATH too, so the machine's own copy has to be hidden. yt-dlp is still
    // found, as it stays in the tools folder.
    testkit::ScopedEnv path("PATH", empty.path().string());
    succeed_with("clip.mp4");
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    const Strings argv = argv_of(1);
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--ffmpeg-location"), argv.end());
    EXPECT_EQ(recorder.results().size(), 1u);
}

TEST_F(DownloadTaskTest, ProgressTextsComeFromDownloadLinesOnly) {
    // The percent sign is deliberate. The destination line starts with [download] and contains
    // "50%", yet it must not be taken for progress.
    const fs::path file = out / "50% off.mp4";
    given("create", file.string() + "\n");
    // Lines end here in a bare carriage return, a bare newline or both, and blank ones are
    // skipped. An unknown speed or time left is dropped from the text, so the 3.1% line gives just
    // "3.1%". The 12% line has another tag and is ignored.
    given("stdout",
          "[generic] Extracting URL: https://vimeo.com/1\n"
          "[download] Destination: " +
              file.string() +
              "\r\n"
              "[download]   3.1% of   31.78KiB at  Unknown B/s ETA Unknown\r"
              "[download]  45.3% of   10.00MiB at    2.10MiB/s ETA 00:12\n"
              "\n   \n"
              "[youtube] 12% of nothing\n"
              "[download] 100% of   31.78KiB in 00:00:00 at 1.87MiB/s\n"
              "[VideoRemuxer] Not remuxing media file \"" +
              file.string() + "\"; already is in target format mp4\n");
    Recorder recorder;
    auto task = run(recorder, "https://vimeo.com/1");
    EXPECT_EQ(recorder.progress(), (std::vector<Progress>{
                                       {0, "starting_download"},
                                       {3.1, "3.1%"},
                                       {45.3, "45.3% - 2.10MiB/s - ETA 00:12"},
                                       {100, "100.0% - 1.87MiB/s"},
                                       {100, "completed"},
                                   }));
    ASSERT_EQ(recorder.results().size(), 1u);
    // No probe ran, so the title is the file's name and there is no thumbnail. The size is read
    // from the file the fake wrote, five bytes.
    EXPECT_EQ(recorder.results()[0], (DownloadResult{
                                         .file = file,
                                         .size = 5,
                                         .size_human = "5.0 B",
                                         .format = "MP4 720p HD",
                                         .title = "50% off.mp4",
                                         .thumbnail = "",
                                         .url = "https://vimeo.com/1",
                                         .platform = "vimeo",
                                     }));
    EXPECT_EQ(task->output_file(), file);
    EXPECT_EQ(testkit::read_file(fake / "pythonutf8.1"), "1");  // yt-dlp asked for UTF-8
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_FALSE(fs::exists(debug_log()));
}

TEST_F(DownloadTaskTest, FailedRunsGiveTheirMessage) {
    struct Case {
        const char* name;
        std::string output;
        std::string message;
    };
    // A known error is swapped for a friendly sentence, and an unknown one is quoted after "No se
    // pudo descargar: ". The patterns are looked for in the error line and not in the whole
    // output, since a file title may contain the same words. Without an error text the general
    // message is used.
    const Case cases[] = {
        {"known pattern",
         "[youtube] abc: Downloading webpage\nERROR: [youtube] abc: Private video. Sign in if "
         "you've been granted access\n",
         "Este video es privado. Solo el propietario puede verlo."},
        {"a title holds a pattern, the error line decides",
         "[download] Destination: /x/copyright free song.mp4\nERROR: unable to write data: "
         "disk full\n",
         "No se pudo descargar: unable to write data: disk full"},
        {"nothing printed", "", NOT_DOWNLOADED},
        {"no error line", "Traceback (most recent call last):\n  File \"x\"\n", NOT_DOWNLOADED},
        {"an empty error line", "ERROR:   \n", NOT_DOWNLOADED},
    };
    given("exit", "1");
    int refreshes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        given("stdout", c.output);
        Recorder recorder;
        // The refresh would report success if asked. It must not be: none of these errors points
        // to an outdated yt-dlp, so the count stays at 0.
        run(recorder, "https://vimeo.com/1", MP4_720,
            refreshing_with([&] { return ++refreshes > 0; }));
        EXPECT_EQ(recorder.errors(), Strings{c.message});
        EXPECT_TRUE(recorder.results().empty());
        EXPECT_EQ(recorder.progress(), (std::vector<Progress>{{0, "starting_download"}}));
    }
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DownloadTaskTest, DebugLogHoldsTheCommandAndTheLast60Lines) {
    std::string output;
    for (int i = 1; i <= 60; ++i) {
        output += "line " + std::to_string(i) + "\n\n";
    }
    given("stdout", output + "ERROR: final word\n");
    given("exit", "2");
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    EXPECT_EQ(recorder.errors(), Strings{"No se pudo descargar: final word"});

    // The log ends its lines with CR LF and shows the command as a quoted list, such as ['a',
    // 'b']. Comparing the whole file also proves that nothing else is written to it.
    std::string expected = "url: https://vimeo.com/1\r\ncmd: [";
    const Strings argv = argv_of(1);
    for (std::size_t i = 0; i < argv.size(); ++i) {
        expected += (i == 0 ? "'" : ", '") + argv[i] + "'";
    }
    expected += "]\r\nreturncode: 2\r\n--- output (last lines) ---\r\n";
    for (int i = 2; i <= 60; ++i) {
        expected += "line " + std::to_string(i) + "\r\n";
    }
    expected += "ERROR: final word\r\n";
    EXPECT_EQ(testkit::read_file(debug_log()), expected);
}

TEST_F(DownloadTaskTest, AnOutdatedYtdlpIsRefreshedFoundAgainAndTriedOnce) {
    // First only a copy on PATH; the refresh brings the tools folder's copy, which the
    // retry must use.
    fs::remove(tools_dir() / "yt-dlp");
    const fs::path on_path = install_fake(home / "bin/yt-dlp");
    testkit::ScopedEnv path("PATH", (home / "bin").string() + ":/usr/bin:/bin");
    given("stdout.1", "ERROR: [youtube] x: Unable to extract uploader id; please report\n");
    given("exit.1", "1");
    succeed_with("clip.mp4", "2");
    int refreshes = 0;
    Recorder recorder;
    // The callback stands in for an update: it puts a yt-dlp into the tools folder and returns
    // true, which permits the retry.
    run(recorder, "https://www.youtube.com/watch?v=x", MP4_720, refreshing_with([&] {
            ++refreshes;
            install_fake();
            return true;
        }));
    EXPECT_EQ(refreshes, 1);
    // The retry announces itself and then starts again from 0, so a screen sees
    // "starting_download" twice. The first error must not be reported, as the second run may still
    // succeed.
    EXPECT_EQ(recorder.progress(), (std::vector<Progress>{{0, "starting_download"},
                                                          {0, "retry_updating_ytdlp"},
                                                          {0, "starting_download"},
                                                          {100, "completed"}}));
    ASSERT_EQ(runs(), 2);
    Strings first = argv_of(1);
    Strings second = argv_of(2);
    // The program has to be looked up again for the second run. Keeping the first path would run
    // the outdated copy again. Apart from the program, both commands must be equal, which is why
    // the first items are removed before comparing.
    EXPECT_EQ(first[0], on_path.string());
    EXPECT_EQ(second[0], (tools_dir() / "yt-dlp").string());
    first.erase(first.begin());
    second.erase(second.begin());
    EXPECT_EQ(first, second);
    ASSERT_EQ(recorder.results().size(), 1u);
    EXPECT_EQ(recorder.results()[0].file, out / "clip.mp4");
}

TEST_F(DownloadTaskTest, ThereIsNeverASecondRetry) {
    // Without a run number the same outdated error comes from both runs. The refresh succeeds
    // once, and the second failure goes to the user and into the log instead of starting a third
    // run.
    given("stdout", "ERROR: [youtube] x: Unable to extract uploader id\n");
    given("exit", "1");
    int refreshes = 0;
    Recorder recorder;
    run(recorder, "https://youtu.be/x", MP4_720, refreshing_with([&] { return ++refreshes > 0; }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(recorder.errors(),
              Strings{"No se pudo descargar: [youtube] x: Unable to extract uploader id"});
    EXPECT_TRUE(fs::exists(debug_log()));
}

TEST_F(DownloadTaskTest, AYtdlpThatCannotStartGivesItsMessageWithoutRetry) {
    // arrange breaks the installation just before the run, message is what the user reads, and
    // kind is the exception name expected in the log.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
        std::string kind;
    };
    testkit::TempDir empty;
    const Case cases[] = {
        {"missing everywhere",
         [&] {
             fs::remove(tools_dir() / "yt-dlp");
             ::setenv("PATH", empty.path().c_str(), 1);
         },
         "No se encontró yt-dlp. Reinstala el programa o pulsa 'Actualizar yt-dlp' en "
         "Configuración.",
         "ProgramNotFound"},
        {"not executable",
         [&] { fs::permissions(install_fake(), fs::perms::owner_read | fs::perms::owner_write); },
         "Permiso denegado al ejecutar yt-dlp. Cierra otras instancias del programa e intenta de "
         "nuevo.",
         "PermissionDenied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets PATH to the value it already has. The purpose is the restore at the end of the
        // round, which undoes the setenv in the first case.
        testkit::ScopedEnv path("PATH", std::getenv("PATH"));
        c.arrange();
        int refreshes = 0;
        Recorder recorder;
        run(recorder, "https://vimeo.com/1", MP4_720,
            refreshing_with([&] { return ++refreshes > 0; }));
        EXPECT_EQ(recorder.errors(), Strings{c.message});
        EXPECT_EQ(refreshes, 0);
        const std::string log = testkit::read_file(debug_log());
        // No process ever ran, so there is no exit code and the log says None. The kind of
        // exception tells the two cases apart.
        EXPECT_NE(log.find("\r\nreturncode: None\r\nexception: " + c.kind + ": "),
                  std::string::npos)
            << log;
    }
}

TEST_F(DownloadTaskTest, ABadFormatIsRejectedWithoutChildOrLog) {
    // No spec, an empty one, one without a type and one without a format. The check comes before
    // the first progress report, so the error is the only callback.
    const std::optional<FormatSpec> specs[] = {
        std::nullopt,
        FormatSpec{},
        FormatSpec{"", "mp4", "720", std::nullopt},
        FormatSpec{"video", "", "720", std::nullopt},
    };
    for (const auto& spec : specs) {
        Recorder recorder;
        run(recorder, "https://vimeo.com/1", spec);
        EXPECT_EQ(recorder.errors(), Strings{"Invalid format"});
        EXPECT_TRUE(recorder.progress().empty());
    }
    EXPECT_EQ(runs(), 0);
    EXPECT_FALSE(fs::exists(debug_log()));
}

TEST_F(DownloadTaskTest, AVideoFormatWithoutQualityFailsAsUnexpected) {
    Recorder recorder;
    // Type and format are present, so this passes the check for a bad format and fails later,
    // while the command is being built. That is why the log shows an empty command and the user
    // gets the unexpected error.
    run(recorder, "https://vimeo.com/1", FormatSpec{"video", "mp4", "", std::nullopt});
    EXPECT_EQ(recorder.errors(), Strings{UNEXPECTED});
    EXPECT_EQ(runs(), 0);
    EXPECT_NE(testkit::read_file(debug_log()).find("cmd: []\r\nreturncode: None\r\nexception: "),
              std::string::npos);
}

TEST_F(DownloadTaskTest, AFailingCompletionCallbackIsFollowedByTheGenericError) {
    succeed_with("clip.mp4");
    std::vector<std::string> errors;
    // Built by hand because the completion callback has to throw. Only two callbacks are set, so
    // the engine must also cope with empty ones when it reports progress.
    DownloadRequest request;
    request.url = "https://vimeo.com/1";
    request.format_spec = MP4_720;
    request.output_dir = out;
    request.on_complete = [](const DownloadResult&) { throw std::runtime_error("screen broke"); };
    request.on_error = [&](const std::string& message) { errors.push_back(message); };
    auto task = DownloadTask::create(std::move(request), settings);
    task->start();
    task->join();
    EXPECT_EQ(errors, Strings{UNEXPECTED});
    // The exception comes after yt-dlp has ended well, so the entry describes the exception alone:
    // no command, no exit code and no output.
    EXPECT_NE(testkit::read_file(debug_log())
                  .find("cmd: []\r\nreturncode: None\r\nexception: std::runtime_error: screen "
                        "broke\r\n--- output (last lines) ---\r\n\r\n"),
              std::string::npos);
}

TEST_F(DownloadTaskTest, ExitWithoutTheNamedFileIsAnError) {
    struct Case {
        const char* name;
        std::string output;
    };
    // An older MP4 in the folder must not pass for the download.
    testkit::write_file((fs::create_directories(out), out / "older.mp4"), "old");
    const Case cases[] = {
        {"nothing printed", ""},
        {"named file missing", "[download] Destination: " + (out / "gone.mp4").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        given("stdout", c.output);
        if (c.output.empty()) {
            fs::remove(out / "older.mp4");
        }
        Recorder recorder;
        run(recorder, "https://vimeo.com/1");
        EXPECT_EQ(recorder.errors(), Strings{NO_FILE});
        EXPECT_TRUE(recorder.results().empty());
        // yt-dlp itself reported success. The failure is still logged, with its exit code of 0,
        // since a missing file is the engine's own finding.
        EXPECT_NE(testkit::read_file(debug_log()).find("\r\nreturncode: 0\r\n"), std::string::npos);
    }
}

TEST_F(DownloadTaskTest, WithoutANamedFileTheNewestOfTheExtensionIsTaken) {
    fs::create_directories(out);
    const auto now = fs::file_time_type::clock::now();
    // Ages are in minutes. d.MP4 is the newest but its extension is in capitals, and c.mp3 has the
    // wrong one. Of the two that match, b.mp4 is younger than a.mp4 and wins.
    const std::pair<const char*, int> files[] = {
        {"a.mp4", 30}, {"b.mp4", 20}, {"c.mp3", 10}, {"d.MP4", 5}};
    for (const auto& [name, age] : files) {
        testkit::write_file(out / name, name);
        fs::last_write_time(out / name, now - std::chrono::minutes(age));
    }
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    ASSERT_EQ(recorder.results().size(), 1u);
    EXPECT_EQ(recorder.results()[0].file, out / "b.mp4");
    // Each file contains its own name, so the size of "b.mp4" is 5.
    EXPECT_EQ(recorder.results()[0].size, 5u);
    // It may be the user's own file: marked so that nothing offers to delete it.
    EXPECT_TRUE(recorder.results()[0].guessed);

    succeed_with("named.mp4");
    Recorder named;
    run(named, "https://vimeo.com/2");
    ASSERT_EQ(named.results().size(), 1u);
    EXPECT_FALSE(named.results()[0].guessed);
}

// yt-dlp's output is outside text: a "Destination" it names is removed as a leftover
// only when it is new and right inside the output folder.
TEST_F(DownloadTaskTest, OnlyNewFilesInsideTheOutputFolderAreRemovedAsLeftovers) {
    struct Case {
        const char* name;
        fs::path named;  // what yt-dlp calls a fresh download
        bool removed;
    };
    fs::create_directories(out);
    fs::create_directories(home / "elsewhere");
    // A file counts as a leftover only if it passes both tests, place and age. The path with ".."
    // begins with the output folder's name but leads out of it, so comparing the beginnings of
    // paths would not be enough.
    const Case cases[] = {
        {"a file in another folder", home / "elsewhere" / "keep.txt", false},
        {"a way out of the folder", out / ".." / "elsewhere" / "keep.webm", false},
        {"a file in a subfolder", out / "sub" / "keep.webm", false},
        {"the user's file that was there before", out / "mine.webm", false},
        {"a link inside the folder to a file elsewhere", out / "link.webm", false},
        {"this run's own source", out / "new.webm", true},
    };
    const FormatSpec mp3{"audio", "mp3", "192", std::nullopt};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case needs new.webm to be absent before its run. A copy left by an earlier
        // round would count as the user's file and be kept.
        fs::remove(out / "new.webm");
        fs::create_directories(out / "sub");
        for (const auto& kept : {home / "elsewhere" / "keep.txt", home / "elsewhere" / "keep.webm",
                                 out / "sub" / "keep.webm", out / "mine.webm"}) {
            // Written again in each round, so that a file wrongly removed in one case does not
            // disturb the next.
            testkit::write_file(kept, "kept");
        }
        // create_symlink fails if the name is taken, so the link from the round before has to go
        // first.
        fs::remove(out / "link.webm");
        fs::create_symlink(home / "elsewhere" / "keep.webm", out / "link.webm");
        given("create", (out / "new.webm").string() + "\n" + (out / "new.mp3").string() + "\n");
        // The engine learns of the source from the [download] line and of the audio made from it
        // from the [ExtractAudio] line. The latter is the result, the former the candidate for
        // removal.
        given("stdout", "[download] Destination: " + c.named.string() +
                            "\n[ExtractAudio] Destination: " + (out / "new.mp3").string() + "\n");
        Recorder recorder;
        run(recorder, "https://vimeo.com/1", mp3);
        ASSERT_EQ(recorder.results().size(), 1u);
        // symlink_status looks at the link itself. A plain exists() would follow it and report on
        // the target instead.
        EXPECT_EQ(fs::exists(fs::symlink_status(c.named)), !c.removed);
        EXPECT_EQ(testkit::read_file(home / "elsewhere" / "keep.webm"), "kept");
        EXPECT_TRUE(fs::exists(out / "new.mp3"));
    }
}

TEST_F(DownloadTaskTest, AudioKeepsFilesThatWereThereAndDropsItsOwnSource) {
    fs::create_directories(out);
    testkit::write_file(out / "song.mp4", "the user's earlier video");
    // The first run finds its video already in the folder and only extracts the audio, so the
    // video belongs to the user and stays. The second run downloads its own source, which has no
    // use once the MP3 exists.
    given("create.1", (out / "song.mp3").string() + "\n");
    given("create.2", (out / "new.webm").string() + "\n" + (out / "new.mp3").string() + "\n");
    given("stdout.1", "[download] " + (out / "song.mp4").string() +
                          " has already been downloaded\n[ExtractAudio] Destination: " +
                          (out / "song.mp3").string() + "\n");
    given("stdout.2", "[download] Destination: " + (out / "new.webm").string() +
                          "\n[ExtractAudio] Destination: " + (out / "new.mp3").string() + "\n");
    const FormatSpec mp3{"audio", "mp3", "192", std::nullopt};
    Recorder first;
    run(first, "https://vimeo.com/1", mp3);
    Recorder second;
    run(second, "https://vimeo.com/2", mp3);
    ASSERT_EQ(first.results().size(), 1u);
    ASSERT_EQ(second.results().size(), 1u);
    EXPECT_EQ(first.results()[0].file, out / "song.mp3");
    EXPECT_EQ(first.results()[0].format, "MP3");
    EXPECT_EQ(second.results()[0].file, out / "new.mp3");
    EXPECT_EQ(testkit::read_file(out / "song.mp4"), "the user's earlier video");
    EXPECT_FALSE(fs::exists(out / "new.webm"));
    EXPECT_TRUE(fs::exists(out / "new.mp3"));
}

TEST_F(DownloadTaskTest, OutputFolderComesFromTheRequestTheSettingOrTheDefault) {
    // The task is created but not started, because the folder is settled at creation. The lambda
    // returns a copy of the path, so it stays valid after the task and the recorder are gone.
    const auto folder_of = [&](const fs::path& requested) {
        Recorder recorder;
        return DownloadTask::create(recorder.request("u", MP4_720, requested), settings)
            ->output_dir();
    };
    EXPECT_EQ(folder_of(home / "given"), home / "given");
    // An empty request falls back to the setting, and without a setting to a folder under the home
    // directory. The last check shows that a requested folder wins even when the setting is
    // filled.
    EXPECT_EQ(folder_of({}), home / "Downloads/TarveloPro");
    settings.set("download_folder", (home / "chosen").string());
    EXPECT_EQ(folder_of({}), home / "chosen");
    EXPECT_EQ(folder_of(home / "given"), home / "given");

    // A folder that does not exist yet is made, with its parents, before yt-dlp runs.
    out = home / "deep/er/folder";
    succeed_with("clip.mp4");
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    EXPECT_EQ(recorder.results().size(), 1u);
}

// A folder that cannot be made is named in the message, and yt-dlp never starts.
TEST_F(DownloadTaskTest, AFolderThatCannotBeMadeIsNamedInTheMessage) {
    // A plain file stands where a parent folder would be needed, so creating the path has to fail.
    testkit::write_file(home / "a file", "");
    out = home / "a file" / "downloads";
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    EXPECT_EQ(recorder.errors(), Strings{"No se pudo crear la carpeta de descargas " +
                                         out.string() + ". Elige otra carpeta en Configuración."});
    EXPECT_EQ(runs(), 0);
}

// Holds the recorder as a member, so it lives for the whole test while the task's thread may still
// call it.
class CancelTest : public DownloadTaskTest {
  protected:
    // Starts a download whose yt-dlp prints one progress line and then hangs with a
    // grandchild, and cancels it once the line has arrived.
    void cancel_a_hanging_run(DownloadTaskOptions options) {
        given("stdout", "[download]  45.3% of 10.00MiB at 2.10MiB/s ETA 00:12\n");
        given("hang", "");
        auto task = DownloadTask::create(recorder.request("https://vimeo.com/1", MP4_720, out),
                                         settings, std::move(options));
        task->start();
        // The progress line proves that yt-dlp is running and its output is being read, so the
        // cancel falls in the middle of a download.
        ASSERT_TRUE(recorder.wait_for_progress("45.3% - 2.10MiB/s - ETA 00:12"));
        // Read before the cancel, which could end the fake between making the file and
        // writing the number.
        const pid_t grandchild = pid_in("grandchild.1");
        // The count is compared after the join. A cancelled task must stay silent: no error, no
        // completion and no further progress.
        const auto calls_before = recorder.calls();
        task->cancel();
        task->join();
        EXPECT_TRUE(task->cancelled());
        EXPECT_EQ(recorder.calls(), calls_before);
        EXPECT_EQ(testkit::process_state(pid_in("pid.1")), std::nullopt);  // ended and reaped
        EXPECT_TRUE(testkit::zombie_children_of(::getpid()).empty());
        // The grandchild belongs to the process group but is not a child of the test, so its end
        // may show a moment later and is waited for.
        EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(grandchild); }));
        EXPECT_FALSE(fs::exists(debug_log()));
        // A cancel may arrive after the task has ended, for instance from a late click, and has to
        // be harmless.
        EXPECT_NO_THROW(task->cancel());
    }

    Recorder recorder;
};

TEST_F(CancelTest, DuringARunEndsTheWholeGroupSilently) {
    cancel_a_hanging_run({});
}

TEST_F(CancelTest, AGroupThatIgnoresSigtermIsKilledAfterTheGrace) {
    given("ignore_term", "");
    DownloadTaskOptions options;
    // A short grace keeps the test quick. SIGTERM has no effect on this fake, so the helper's
    // checks can pass only if the group is killed once the grace is over.
    options.limits.kill_grace = std::chrono::milliseconds(200);
    cancel_a_hanging_run(std::move(options));
}

TEST_F(CancelTest, DuringTheRefreshStopsBeforeTheSecondRun) {
    given("stdout", "ERROR: [youtube] x: Unable to extract uploader id\n");
    given("exit", "1");
    std::mutex mutex;
    std::condition_variable changed;
    bool in_refresh = false;
    bool release = false;
    auto task = DownloadTask::create(recorder.request("https://youtu.be/x", MP4_720, out), settings,
                                     refreshing_with([&] {
                                         std::unique_lock lock(mutex);
                                         in_refresh = true;
                                         changed.notify_all();
                                         changed.wait(lock, [&] { return release; });
                                         return true;
                                     }));
    task->start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_refresh; }));
    }
    // The cancel has to come while the refresh is still blocked. Released first, the task could
    // start its second run before the cancel reached it.
    task->cancel();
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    task->join();
    // The refresh returned true, yet the retry must not start. The task has to look at the cancel
    // again after the refresh.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(recorder.progress(),
              (std::vector<Progress>{{0, "starting_download"}, {0, "retry_updating_ytdlp"}}));
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_FALSE(fs::exists(debug_log()));
}

// A missing format would normally give "Invalid format". The cancel is looked at first, so not
// even that error is reported.
TEST_F(CancelTest, BeforeStartNothingRunsEvenWithABadFormat) {
    auto task =
        DownloadTask::create(recorder.request("https://vimeo.com/1", std::nullopt, out), settings);
    task->cancel();
    task->start();
    task->join();
    EXPECT_EQ(recorder.calls(), 0u);
    EXPECT_EQ(runs(), 0);
}

TEST_F(CancelTest, ATaskDroppedByItsOwnerStillEndsCleanly) {
    given("stdout", "[download]  45.3% of 10.00MiB\n");
    given("hang", "");
    // Watches the task without keeping it alive. After the block no owner is left in the test, and
    // there is no join, so the running work has to keep the object alive by itself. Once the
    // pointer has expired the work is over, and the child must already be reaped.
    std::weak_ptr<DownloadTask> weak;
    {
        auto task =
            DownloadTask::create(recorder.request("https://vimeo.com/1", MP4_720, out), settings);
        weak = task;
        task->start();
        // The line has neither speed nor time left, so the progress text is the bare percentage.
        ASSERT_TRUE(recorder.wait_for_progress("45.3%"));
        task->cancel();
    }
    EXPECT_TRUE(testkit::wait_until([&] { return weak.expired(); }));
    EXPECT_EQ(testkit::process_state(pid_in("pid.1")), std::nullopt);
}

// With on_info the engine probes first and hands the answer on before the download's
// first report; a probe that gives nothing still lets the download go on.
TEST_F(DownloadTaskTest, WithOnInfoTheProbeAnswersBeforeTheDownload) {
    for (const bool probe_answers : {true, false}) {
        SCOPED_TRACE(probe_answers ? "answer" : "no answer");
        // Starts the count of runs again, so that in the second round too the probe is run 1 and
        // the download run 2, matching the numbered files below.
        fs::remove(fake / "runs");
        given("stdout.1", probe_answers ? "{\"title\": \"A clip\"}\n" : "not json\n");
        succeed_with("clip.mp4", "2");
        Recorder recorder;
        std::vector<std::optional<VideoInfo>> infos;
        // A starting value other than 0, so the check below can pass only if the callback really
        // set it.
        std::size_t calls_before_info = 99;
        auto request = recorder.request("https://vimeo.com/1", MP4_720, out);
        request.on_info = [&](const std::optional<VideoInfo>& info) {
            calls_before_info = recorder.calls();
            infos.push_back(info);
        };
        auto task = DownloadTask::create(std::move(request), settings);
        task->start();
        task->join();
        ASSERT_EQ(infos.size(), 1u);
        // The callback comes once in both rounds. A probe that fails hands over an empty optional
        // instead of staying silent.
        EXPECT_EQ(infos[0].has_value(), probe_answers);
        EXPECT_EQ(calls_before_info, 0u);
        EXPECT_EQ(runs(), 2);
        EXPECT_NE(std::find(argv_of(1).begin(), argv_of(1).end(), "--dump-json"), argv_of(1).end());
        ASSERT_EQ(recorder.results().size(), 1u);
        // The probe's title takes precedence; without one the file's name is used.
        EXPECT_EQ(recorder.results()[0].title, probe_answers ? "A clip" : "clip.mp4");
    }
}

TEST_F(CancelTest, DuringTheProbeNothingIsDownloaded) {
    // Only the first run, the probe, would hang. A download started by mistake would be counted as
    // a second run.
    given("hang.1", "");
    auto request = recorder.request("https://vimeo.com/1", MP4_720, out);
    bool informed = false;
    request.on_info = [&](const std::optional<VideoInfo>&) { informed = true; };
    auto task = DownloadTask::create(std::move(request), settings);
    task->start();
    const pid_t grandchild = pid_in("grandchild.1");  // whole, before the cancel
    task->cancel();
    task->join();
    EXPECT_EQ(runs(), 1);
    // An empty answer would mean that the probe failed. After a cancel on_info is not called at
    // all.
    EXPECT_FALSE(informed);
    EXPECT_EQ(recorder.calls(), 0u);
    EXPECT_TRUE(testkit::wait_until([&] { return testkit::process_gone(grandchild); }));
}

// Site text on a progress line may carry bytes that are not UTF-8; the download is
// still good.
TEST_F(DownloadTaskTest, OutputThatIsNotUtf8IsReadWithReplacementsAndTheDownloadSucceeds) {
    given("create", (out / "clip.mp4").string() + "\n");
    // The bad bytes stand before and after the destination line, so one undecodable line must not
    // stop the reading of the next. The space after \xe9 ends the escape; a letter from a to f
    // there would become part of it.
    given("stdout", "[download] caf\xe9 au lait\n[download] Destination: " +
                        (out / "clip.mp4").string() + "\n[download] \xff\xfe 100%\n");
    Recorder recorder;
    run(recorder, "https://vimeo.com/1");
    EXPECT_EQ(recorder.errors(), Strings{});
    ASSERT_EQ(recorder.results().size(), 1u);
    EXPECT_EQ(recorder.results()[0].file, out / "clip.mp4");
}

}  // namespace
}  // namespace tarvelo::core::testing
