/*
 * Asks ffprobe about one file and turns its JSON into a MediaInfo, then into short texts for
 * display. start_probe() gathers the child's standard output in a shared string and parses it once
 * the job has ended well. An unreadable duration refuses the whole document, while an unreadable
 * size or stream entry is only noted in the info. info_line() acts on those notes later, when it
 * knows which parts its caller wants.
 */
#include "core/media/media_probe.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/tools/tool_lookup.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Counts the three dots of a shortened name too.
constexpr std::size_t SHOWN_NAME_CHARACTERS = 60;

// Takes a JSON number or a string holding one, such as "12.5". The whole stripped text must be
// used up, so "12.5s" gives nullopt.
std::optional<double> seconds_of(const json& value) {
    double seconds = 0;
    if (value.is_number()) {
        seconds = value.get<double>();
    } else if (value.is_string()) {
        const std::string_view text = support::stripped(value.get_ref<const std::string&>());
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // from_chars also reads "inf", "nan" and a minus sign, so the range is checked here for both
    // forms.
    if (!std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

// A float is cut to whole bytes (10.9 gives 10) and a string must be digits throughout. A negative
// integer fits none of the branches and gives nullopt.
std::optional<std::uint64_t> bytes_of(const json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_float() && std::isfinite(value.get<double>()) && value.get<double>() >= 0) {
        return static_cast<std::uint64_t>(value.get<double>());
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string_view text = support::stripped(value.get_ref<const std::string&>());
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return bytes;
}

// A string is returned as it is, because dump() would put quotes around it; a number such as 1280
// goes through dump().
std::string dimension(const json& stream, const char* key) {
    const auto found = stream.find(key);
    if (found == stream.end() || found->is_null()) {
        return "?";
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

// A relative path is resolved against the current directory, and "." and ".." are folded in the
// text alone: "/v/./a.mp4" gives "file:/v/a.mp4".
std::string file_argument(const fs::path& path) {
    return "file:" + fs::absolute(path).lexically_normal().string();
}

std::vector<std::string> probe_command(const std::string& ffprobe, const fs::path& file) {
    return {ffprobe,         "-v",   "quiet",        "-protocol_whitelist", LOCAL_PROTOCOLS,
            "-print_format", "json", "-show_format", "-show_streams",       file_argument(file)};
}

std::optional<MediaInfo> parse_probe_output(std::string_view text) {
    // With exceptions off, broken JSON gives a discarded value, which the object test below
    // refuses.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    // A missing key falls back to an empty object or array and is accepted; a key that is present
    // with null or another type is refused.
    const json format = document.value("format", json::object());
    const json streams = document.value("streams", json::array());
    if (!format.is_object() || !streams.is_array()) {
        return std::nullopt;
    }
    MediaInfo info;
    if (const auto duration = format.find("duration"); duration != format.end()) {
        const auto seconds = seconds_of(*duration);
        if (!seconds) {
            return std::nullopt;
        }
        info.duration = *seconds;
    }
    if (const auto size = format.find("size"); size != format.end()) {
        info.size = bytes_of(*size);
    }
    for (const json& stream : streams) {
        // One bad entry also drops a picture found before it, so the loop goes on after the first
        // video stream to check the rest.
        if (!stream.is_object()) {
            info.streams_readable = false;
            info.picture.reset();
            break;
        }
        if (!info.picture && stream.value("codec_type", json()) == "video") {
            info.picture = PictureSize{dimension(stream, "width"), dimension(stream, "height")};
        }
    }
    return info;
}

std::shared_ptr<jobs::ChildJob> start_probe(
    const fs::path& file, std::function<void(const std::optional<MediaInfo>& info)> on_result,
    ProbeOptions options) {
    // Shared by both callbacks below, which run after this function has returned.
    auto out = std::make_shared<std::string>();
    jobs::ChildJobSpec spec;
    spec.name = "ffprobe";
    try {
        spec.argv = probe_command(get_ffprobe_path(), file);
    } catch (const std::exception&) {
        spec.argv.clear();  // no tools folder: the job fails to start, as without ffprobe
    }
    spec.time_limit = options.time_limit;
    spec.kill_grace = std::chrono::milliseconds(0);
    spec.tail_lines = 0;
    // Only the document matters; -v quiet keeps the error stream empty anyway.
    spec.on_line = [out](const jobs::JobLine& line) {
        if (line.from == support::Stream::out) {
            out->append(line.text).push_back('\n');
        }
    };
    return jobs::ChildJob::start(
        std::move(spec), [out, on_result = std::move(on_result)](const jobs::JobOutcome& outcome) {
            on_result(outcome.done() ? parse_probe_output(*out) : std::nullopt);
        });
}

std::string minutes_seconds(double seconds) {
    // 187.9 is cut to 187, giving "3:07"; 3661 gives "61:01".
    const auto whole = static_cast<long long>(std::floor(seconds));
    const long long rest = whole % 60;
    return std::to_string(whole / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::optional<std::string> info_line(const MediaInfo& info, std::string_view duration_word,
                                     std::optional<std::string_view> size_word) {
    // The size matters only when a word for it was passed. A size of 0 is still shown, as "0.0
    // MB"; just nullopt refuses the line.
    if (!info.streams_readable || (size_word && !info.size)) {
        return std::nullopt;
    }
    std::string line = std::string(duration_word) + ": " + minutes_seconds(info.duration);
    if (size_word) {
        line += "  |  " + std::string(*size_word) + ": " +
                support::one_decimal(static_cast<double>(*info.size) / 1048576.0) + " MB";
    }
    if (info.picture) {
        line += "  |  " + info.picture->width + "x" + info.picture->height;
    }
    return line;
}

std::string shown_file_name(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string valid = support::decode_utf8_lossy(name);
    // Equal byte lengths mean that nothing was cut off. Invalid UTF-8 is replaced first, so the
    // cut falls between whole characters: 60 characters stay, 61 become 57 and the dots.
    if (support::first_characters(valid, SHOWN_NAME_CHARACTERS).size() == valid.size()) {
        return valid;
    }
    return std::string(support::first_characters(valid, SHOWN_NAME_CHARACTERS - 3)) + "...";
}

std::string base_name(const fs::path& path) {
    // A name whose only dot is the first character, such as ".mov", has no extension for stem()
    // and stays whole.
    return path.filename().stem().string();
}

}  // namespace tarvelo::core::media
