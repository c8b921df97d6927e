#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarvelo::support {

enum class LogLevel { error, warn, info, debug };

// Receives each finished line, without its line end. Called under the logger's lock,
// on whatever thread logged: it must be quick and must not log.
using LogSink = std::function<void(std::string_view line)>;

// Takes a message and returns it with the secrets it recognises replaced.
using LogRedactor = std::function<std::string(std::string text)>;

// The default sink writes to stderr. The program points the log at its file at start;
// tests capture lines with a sink of their own. Passing an empty sink restores stderr.
void set_log_sink(LogSink sink);

// A sink that appends each line to `path` (made when missing). A file that has grown
// past `max_bytes` is first moved aside to "<path>.old" (replacing an older one), so
// the log never holds much more than twice that. Throws std::runtime_error when the
// file cannot be opened; a write that fails later is dropped.
LogSink file_log_sink(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Lines above this level are dropped. The default is info.
void set_log_level(LogLevel most_detailed);

// Redactors run on every message, in the order added, before it reaches the sink.
// A module that holds a secret adds one for it. Bot tokens ("bot<digits>:<secret>",
// "<digits>:<secret>") and passwords in addresses ("//user:pass@") are always hidden.
void add_log_redactor(LogRedactor redactor);

// A job's identity in the log: 0 means "no job".
using JobId = std::uint64_t;

// The log of one module. Lines read "2026-12-17 16:51:03.120 WARN downloader#12: text":
// local time, level, module, the job when there is one, and the message with any line
// ends in it shown as "\n" so one event stays one line.
class Logger {
  public:
    explicit Logger(std::string_view module) : _module(module) {}

    void error(std::string_view text, JobId job = 0) const { write(LogLevel::error, text, job); }
    void warn(std::string_view text, JobId job = 0) const { write(LogLevel::warn, text, job); }
    void info(std::string_view text, JobId job = 0) const { write(LogLevel::info, text, job); }
    void debug(std::string_view text, JobId job = 0) const { write(LogLevel::debug, text, job); }

    void write(LogLevel level, std::string_view text, JobId job = 0) const;

  private:
    std::string _module;
};

// The built-in redaction, applied to every message (exposed for tests and for texts
// that leave the program another way, such as an error shown in a window).
std::string redact_secrets(std::string text);

}  // namespace tarvelo::support
