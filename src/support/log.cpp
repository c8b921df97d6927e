#include "support/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tarvelo::support {
namespace {

struct LogState {
    std::mutex mutex;
    LogSink sink;
    LogLevel level = LogLevel::info;
    std::vector<LogRedactor> redactors;
};

LogState& state() {
    // Never destroyed: workers may still log while the program exits.
    static auto* shared = new LogState;
    return *shared;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return "ERROR";
        case LogLevel::warn:
            return "WARN";
        case LogLevel::info:
            return "INFO";
        case LogLevel::debug:
            return "DEBUG";
    }
    return "?";
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_token_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// "<digits>:<secret>" with at least 5 digits and 20 secret characters: the shape of a
// bot token, with or without the "bot" before it in an address.
std::string hide_bot_tokens(std::string text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i]) || (i > 0 && is_digit(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t colon = i;
        while (colon < text.size() && is_digit(text[colon]))
            ++colon;
        std::size_t end = colon + 1;
        while (end < text.size() && is_token_char(text[end]))
            ++end;
        if (colon - i >= 5 && colon < text.size() && text[colon] == ':' && end - colon - 1 >= 20) {
            text.replace(i, end - i, "<token>");
            i += 7;
        } else {
            i = colon;
        }
    }
    return text;
}

// "scheme://user:password@host": the password goes.
std::string hide_url_passwords(std::string text) {
    std::size_t from = 0;
    while ((from = text.find("://", from)) != std::string::npos) {
        const std::size_t start = from + 3;
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && text[end] != '@' && text[end] != ' ' &&
               text[end] != '\n') {
            ++end;
        }
        if (end < text.size() && text[end] == '@') {
            const std::size_t colon = text.find(':', start);
            if (colon != std::string::npos && colon < end) {
                text.replace(colon + 1, end - colon - 1, "<hidden>");
                end = colon + 1 + 8;
            }
        }
        from = end;
    }
    return text;
}

std::string one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

}  // namespace

std::string redact_secrets(std::string text) {
    return hide_url_passwords(hide_bot_tokens(std::move(text)));
}

void set_log_sink(LogSink sink) {
    const std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

void set_log_level(LogLevel most_detailed) {
    const std::lock_guard lock(state().mutex);
    state().level = most_detailed;
}

void add_log_redactor(LogRedactor redactor) {
    const std::lock_guard lock(state().mutex);
    state().redactors.push_back(std::move(redactor));
}

LogSink file_log_sink(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) > max_bytes && !error) {
        std::filesystem::rename(path, path.string() + ".old", error);
    }
    auto out = std::make_shared<std::ofstream>(path, std::ios::binary | std::ios::app);
    if (!*out) {
        throw std::runtime_error("Could not open the log file " + path.string());
    }
    return [out](std::string_view line) {
        out->write(line.data(), static_cast<std::streamsize>(line.size()));
        out->put('\n');
        out->flush();
        out->clear();  // a failed write costs that line only
    };
}

void Logger::write(LogLevel level, std::string_view text, JobId job) const {
    LogState& shared = state();
    const std::lock_guard lock(shared.mutex);
    if (level > shared.level)
        return;
    std::string message = redact_secrets(std::string(text));
    for (const auto& redactor : shared.redactors) {
        message = redactor(std::move(message));
    }
    std::string line = timestamp() + " " + level_name(level) + " " + _module;
    if (job != 0)
        line += "#" + std::to_string(job);
    line += ": " + one_line(message);
    if (shared.sink) {
        shared.sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace tarvelo::support
