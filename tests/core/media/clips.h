/*
 * Makes small media files with ffmpeg and reads finished files back with ffprobe, so tests can
 * judge a conversion by a tool other than the code under test. A ClipSpec goes into make_clip(),
 * and probe_facts() turns the JSON that ffprobe prints into a MediaFacts, which streams_of() then
 * filters by type. Failures of either tool are reported as test failures with the tool's own error
 * text.
 */
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"

// Media files the tests make with the real ffmpeg, and what the real ffprobe says of a
// file the program wrote.
namespace tarvelo::testing {

// The defaults give one second of 160x120 picture at 10 frames per second with a tone. Callers
// name the fields they set, and C++ requires those names in the order declared here.
struct ClipSpec {
    double seconds = 1;
    int width = 160;
    int height = 120;
    int fps = 10;
    bool audio = true;
};

// A clip of the lavfi test picture and, with audio, a sine tone; its container follows
// the name's extension.
inline void make_clip(const std::filesystem::path& path, const ClipSpec& spec = {}) {
    // Written with six decimals, so 1 becomes "1.000000". Picture and tone use the same text and
    // so have the same length.
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> argv{"ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=" + std::to_string(spec.width) + "x" +
                                      std::to_string(spec.height) +
                                      ":rate=" + std::to_string(spec.fps) + ":duration=" + seconds};
    if (spec.audio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds});
    }
    // This pixel format stores colour at half the width and height, so encoders such as libx264
    // need even sizes. The "file:" prefix keeps a name with a colon or a leading dash from being
    // taken for a protocol or an option.
    argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "file:" + path.string()});
    support::ChildOptions options;
    options.argv = argv;
    const auto result = support::run(options);
    // A fatal check, which is why the function returns void. It leaves just this function, and the
    // calling test goes on.
    ASSERT_TRUE(result.exit.succeeded()) << result.err;
}

struct StreamFacts {
    std::string codec_type;
    std::string codec_name;
    int width = 0;
    int height = 0;
    long long frames = 0;  // counted by decoding
};

struct MediaFacts {
    std::string format_name;  // "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", ...
    double duration = 0;
    std::vector<StreamFacts> streams;
};

inline MediaFacts probe_facts(const std::filesystem::path& path) {
    support::ChildOptions options;
    // Counting frames makes ffprobe decode every stream, which is what fills in nb_read_frames.
    options.argv = {
        "ffprobe", "-v",           "error",         "-count_frames",        "-print_format",
        "json",    "-show_format", "-show_streams", "file:" + path.string()};
    const auto result = support::run(options);
    EXPECT_TRUE(result.exit.succeeded()) << result.err;
    // With exceptions turned off, broken output gives a discarded value. That is not an object, so
    // the caller gets empty facts.
    const auto document = nlohmann::json::parse(result.out, nullptr, false);
    MediaFacts facts;
    if (!document.is_object()) {
        return facts;
    }
    const auto format = document.value("format", nlohmann::json::object());
    facts.format_name = format.value("format_name", "");
    // ffprobe writes the duration and the frame count as strings, so they are read as text and
    // then converted. The default "0" keeps the conversion valid when the field is missing.
    facts.duration = std::stod(format.value("duration", "0"));
    for (const auto& stream : document.value("streams", nlohmann::json::array())) {
        // Audio streams have no width or height in the output and keep 0 for both.
        facts.streams.push_back({
            .codec_type = stream.value("codec_type", ""),
            .codec_name = stream.value("codec_name", ""),
            .width = stream.value("width", 0),
            .height = stream.value("height", 0),
            .frames = std::stoll(stream.value("nb_read_frames", "0")),
        });
    }
    return facts;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The streams of one type, in order.
inline std::vector<StreamFacts> streams_of(const MediaFacts& facts, const std::string& type) {
    std::vector<StreamFacts> found;
    for (const auto& stream : facts.streams) {
        if (stream.codec_type == type) {
            found.push_back(stream);
        }
    }
    return found;
}

}  // namespace tarvelo::testing
