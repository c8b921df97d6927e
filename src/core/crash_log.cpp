/*
 * Builds the text of crash records and error boxes and appends the records to a log file. A record
 * is put together with plain LF breaks and converted once at the end by with_crlf, so the header
 * and the trace get the same line ends.
 */
#include "core/crash_log.h"

#include <fstream>

#include "core/folders.h"

namespace tarvelo::core {
namespace {

// Turns LF, CR and CR LF alike into CR LF, without doubling a pair that is already there:
// "a\nb\r\nc" becomes "a\r\nb\r\nc".
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;  // the LF below writes the pair
        }
        if (text[i] == '\n' || text[i] == '\r') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::filesystem::path get_crash_log_path() {
    return get_data_dir() / "crash.log";
}

std::string format_crash_record(std::string_view header, std::time_t when, std::string_view trace) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string rule(60, '=');
    std::string record = "\n" + rule + "\n" + std::string(header) + stamp + "\n" + rule + "\n";
    record += trace;
    // The rules come first, so the record is not empty here and back() is valid. An empty trace
    // gets no extra break, since the closing rule already ends with one.
    if (record.back() != '\n') {
        record += '\n';
    }
    record += '\n';
    return with_crlf(record);
}

void append_crash_record(const std::filesystem::path& log, std::string_view header,
                         std::string_view trace) {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << format_crash_record(header, std::time(nullptr), trace);
}

std::string crash_box_text(std::string_view first_line, std::string_view type_name,
                           std::string_view message, const std::filesystem::path& log) {
    std::string text(first_line);
    text += "\n\n";
    text += type_name;
    text += ": ";
    text += message;
    text += "\n\nEl registro de errores se guardó en:\n";
    text += log.string();
    return text;
}

}  // namespace tarvelo::core
