#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::core {

// One listing attempt: the native enumeration, or one ffmpeg child.
struct ScanRun {
    std::string cmd;  // the argument list in list form, or the native listing's fixed text
    std::optional<int> returncode;
    std::string out;  // decoded standard output, or the native listing's result
    std::string err;  // decoded standard error
    std::optional<std::string> exception;  // "Kind: message" of the failure that ended it
};

// What one scan leaves in device_scan_debug.log: why an earlier way failed, when it
// did, and then each attempt of the way that ran last.
struct ScanRecord {
    std::string note;
    std::vector<ScanRun> runs;
};

// The log's bytes:
//   note: NOTE            (only with a note)
//   cmd: CMD
//   returncode: N | None
//   exception: KIND: MSG  (only with a failure)
//   --- stdout ---
//   OUT
//   --- stderr ---
//   ERR
// with the block from "cmd:" repeated for every run.
std::string format_scan_record(const ScanRecord& record);

// Replaces device_scan_debug.log in the folder that `log_dir` gives. Any failure,
// the folder lookup's included, is dropped: a scan never fails for its log.
void log_device_scan(const std::function<std::filesystem::path()>& log_dir,
                     const ScanRecord& record) noexcept;

}  // namespace tarvelo::core
