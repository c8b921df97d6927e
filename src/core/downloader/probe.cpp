#include "core/downloader/probe.h"

#include <nlohmann/json.hpp>

#include "core/downloader/download_task.h"
#include "core/downloader/ytdlp_command.h"
#include "core/tools/tool_lookup.h"
#include "support/utf8.h"

namespace tarvelo::core {
namespace {

constexpr std::size_t DESCRIPTION_CHARACTERS = 200;

std::string text_or(const nlohmann::json& object, const char* key, std::string fallback) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

template <typename Number>
Number number_or_zero(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<Number>() : Number{};
}

}  // namespace

std::optional<VideoInfo> parse_video_info(std::string_view output) {
    if (!support::is_valid_utf8(output)) {
        return std::nullopt;
    }
    const auto first = output.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    output.remove_prefix(first);
    const auto object = nlohmann::json::parse(output.substr(0, output.find('\n')), nullptr,
                                              /*allow_exceptions=*/false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    return VideoInfo{
        .title = text_or(object, "title", "Unknown"),
        .duration = number_or_zero<double>(object, "duration"),
        .thumbnail = text_or(object, "thumbnail", ""),
        .uploader = text_or(object, "uploader", ""),
        .view_count = number_or_zero<std::int64_t>(object, "view_count"),
        .description = std::string(
            support::first_characters(text_or(object, "description", ""), DESCRIPTION_CHARACTERS)),
    };
}

std::optional<VideoInfo> DownloadTask::get_info() {
    try {
        std::string out;
        bool bad_bytes = false;
        jobs::ChildJobSpec spec = ytdlp_job(build_probe_command(get_ytdlp_path(), _url));
        spec.time_limit = _options.limits.probe;
        spec.kill_grace = std::chrono::milliseconds(0);  // a probe past its time is killed
        spec.on_line = [&](const jobs::JobLine& line) {
            if (line.from == support::Stream::out) {
                bad_bytes = bad_bytes || line.had_bad_bytes;
                out.append(line.text).push_back('\n');
            }
        };
        const jobs::JobOutcome outcome = jobs::run_child_job(spec, _control);
        if (!outcome.done() || bad_bytes || cancelled()) {
            return std::nullopt;
        }
        auto info = parse_video_info(out);
        if (info) {
            std::lock_guard lock(_result_mutex);
            _info = info;
        }
        return info;
    } catch (...) {
        // Every failure means "no information"; the download goes on without it.
        return std::nullopt;
    }
}

}  // namespace tarvelo::core
