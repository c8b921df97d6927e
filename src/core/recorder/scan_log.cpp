/*
 * Builds a scan's log text in memory and hands it over in a single write, dropping whatever fails
 * on the way.
 */
#include "core/recorder/scan_log.h"

#include "support/atomic_file.h"

namespace tarvelo::core {

std::string format_scan_record(const ScanRecord& record) {
    std::string text;
    if (!record.note.empty()) {
        text += "note: " + record.note + "\n";
    }
    for (const ScanRun& run : record.runs) {
        text += "cmd: " + run.cmd + "\n";
        // The test is on the optional, not its number: an exit code of 0 is written as "0", an
        // absent one as "None".
        text += "returncode: " + (run.returncode ? std::to_string(*run.returncode) : "None") + "\n";
        if (run.exception) {
            text += "exception: " + *run.exception + "\n";
        }
        text += "--- stdout ---\n" + run.out + "\n";
        text += "--- stderr ---\n" + run.err + "\n";
    }
    return text;
}

void log_device_scan(const std::function<std::filesystem::path()>& log_dir,
                     const ScanRecord& record) noexcept {
    try {
        // Both calls in the arguments run inside the try; an exception leaving this noexcept
        // function would end the program.
        support::write_file_atomically(log_dir() / "device_scan_debug.log",
                                       format_scan_record(record));
    } catch (...) {
        // The log only explains a scan; the scan's result stands without it.
    }
}

}  // namespace tarvelo::core
