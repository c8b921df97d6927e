#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo::core {

inline constexpr std::string_view CRASH_HEADER = "CRASH at ";
inline constexpr std::string_view STARTUP_CRASH_HEADER = "STARTUP CRASH at ";

// crash.log in the data folder; creates the folder (throws when it cannot).
std::filesystem::path get_crash_log_path();

// One record: a line break, 60 "=", the header with the local time, 60 "=", the
// trace (which ends with a line break) and one more line break; every line break CR LF.
std::string format_crash_record(std::string_view header, std::time_t when, std::string_view trace);

// Appends a record; a file that cannot be opened or written is ignored.
void append_crash_record(const std::filesystem::path& log, std::string_view header,
                         std::string_view trace);

// The six lines of the error boxes: first line, empty, "Type: message", empty,
// where the log was saved, the log's path.
std::string crash_box_text(std::string_view first_line, std::string_view type_name,
                           std::string_view message, const std::filesystem::path& log);

inline constexpr std::string_view CRASH_BOX_TITLE = "Tarvelo Pro - Error";
inline constexpr std::string_view CRASH_BOX_FIRST_LINE = "Ocurrió un error inesperado:";
inline constexpr std::string_view STARTUP_BOX_FIRST_LINE = "Error al iniciar la aplicación:";

}  // namespace tarvelo::core
