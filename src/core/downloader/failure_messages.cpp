#include "core/downloader/failure_messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/folders.h"
#include "support/atomic_file.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tarvelo::core {

const std::array<std::string_view, 6> STALE_YTDLP_PATTERNS = {
    "requested format is not available",     "unable to extract",
    "failed to extract any player response", "nsig extraction failed",
    "sign in to confirm you're not a bot",   "unable to download webpage",
};

const std::array<ErrorClassification, 31> ERROR_CLASSIFICATIONS = {{
    {"private video", "Este video es privado. Solo el propietario puede verlo."},
    {"video is private", "Este video es privado. Solo el propietario puede verlo."},
    {"video unavailable", "El video no está disponible. Puede haber sido eliminado por el autor."},
    {"this video has been removed", "El video fue eliminado por el autor o por YouTube."},
    {"this video is no longer available", "El video ya no está disponible en la plataforma."},
    {"video has been removed by the uploader", "El video fue eliminado por quien lo subió."},
    {"sign in to confirm you're not a bot",
     "YouTube detectó actividad inusual. Pulsa \"Actualizar yt-dlp\" en Configuración y "
     "reintenta. Si persiste, inicia sesión en YouTube en tu navegador."},
    {"sign in to confirm your age",
     "Este video requiere verificación de edad. Inicia sesión en YouTube en tu navegador e "
     "intenta de nuevo."},
    {"age-restricted",
     "Este video tiene restricción de edad. Inicia sesión en YouTube en tu navegador e intenta "
     "de nuevo."},
    {"login required", "Este video requiere inicio de sesión para descargarse."},
    {"copyright", "El video fue bloqueado por reclamo de derechos de autor."},
    {"blocked it on copyright grounds", "El video fue bloqueado por reclamo de derechos de autor."},
    {"is not available in your country",
     "Este video no está disponible en tu país (restricción geográfica)."},
    {"geo restricted", "Este video no está disponible en tu país (restricción geográfica)."},
    {"blocked it in your country", "Este video está bloqueado en tu país."},
    {"is a live event",
     "Este es un evento en vivo que aún no ha terminado. Intenta después de que finalice."},
    {"live stream", "No se pueden descargar transmisiones en vivo mientras están al aire."},
    {"this video requires payment",
     "Este video es de pago (YouTube Premium o alquiler). No se puede descargar sin compra."},
    {"members-only", "Este video es exclusivo para miembros del canal."},
    {"unable to open for writing",
     "No se pudo guardar el archivo. El nombre o la ruta es demasiado larga. Intenta usar una "
     "carpeta de destino con una ruta más corta."},
    {"unable to download webpage",
     "No se pudo conectar al servidor. Verifica tu conexión a internet."},
    {"urlopen error", "Error de conexión a internet. Verifica que estés conectado."},
    {"timed out",
     "La conexión tardó demasiado (timeout). Verifica tu internet e intenta de nuevo."},
    {"connection reset", "La conexión fue interrumpida. Intenta de nuevo en unos segundos."},
    {"no internet", "No hay conexión a internet. Verifica tu conexión e intenta de nuevo."},
    {"[errno 11001]", "No se pudo resolver el servidor. Verifica tu conexión a internet."},
    {"[errno -2]", "No se pudo resolver el servidor. Verifica tu conexión a internet."},
    {"is not a valid url",
     "La URL ingresada no es válida. Verifica que copiaste el enlace correctamente."},
    {"unsupported url", "Esta URL no es compatible. Verifica que sea de una plataforma soportada."},
    {"http error 429",
     "YouTube limitó las solicitudes temporalmente. Espera unos minutos e intenta de nuevo."},
    {"too many requests", "Demasiadas solicitudes. Espera unos minutos e intenta de nuevo."},
}};

namespace {

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

bool is_error_line(std::string_view line) {
    return starts_with_no_case(support::stripped(line), "ERROR");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The error lines joined and lower-cased. Sites write "you’re" with a typographic
// apostrophe where the fragments have a plain one.
std::string error_text(const std::vector<std::string>& output_lines) {
    std::string text;
    for (const auto& line : output_lines) {
        if (is_error_line(line)) {
            text += line;
            text += '\n';
        }
    }
    text = support::lower_case(std::move(text));
    replace_all(text, "\xE2\x80\x99", "'");
    return text;
}

// "scheme://user:secret@host" keeps the host and loses the rest of the user part.
std::string hide_credentials(std::string_view text) {
    std::string result(text);
    for (auto at = result.find("://"); at != std::string::npos; at = result.find("://", at + 3)) {
        const auto start = at + 3;
        const auto end = result.find_first_of("/?# \t\n\"'", start);
        const auto sign = result.rfind('@', end == std::string::npos ? end : end - 1);
        if (sign != std::string::npos && sign >= start &&
            (end == std::string::npos || sign < end)) {
            result.replace(start, sign - start, "***");
        }
    }
    return result;
}

std::string hex_escape(unsigned char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
    return buffer;
}

// Text that is not UTF-8 keeps its ASCII and shows every other byte as \xNN.
std::string as_utf8(std::string_view text) {
    if (support::is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        result += byte < 0x80 ? std::string(1, c) : hex_escape(byte);
    }
    return result;
}

// One argument in single quotes with backslashes doubled; one that holds a single
// quote and no double quote goes in double quotes instead; control characters are
// escaped so the record keeps its lines.
std::string quote_argument(std::string_view argument) {
    const bool has_single = argument.find('\'') != std::string_view::npos;
    const bool has_double = argument.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    const std::string text = hide_credentials(argument);
    const bool utf8 = support::is_valid_utf8(text);
    std::string result(1, quote);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !utf8)) {
            result += hex_escape(byte);
        } else {
            result += c;
        }
    }
    return result + quote;
}

std::string list_form(const std::vector<std::string>& cmd) {
    std::string result = "[";
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        result += (i == 0 ? "" : ", ") + quote_argument(cmd[i]);
    }
    return result + "]";
}

}  // namespace

bool looks_like_outdated_ytdlp(const std::vector<std::string>& output_lines) {
    const std::string text = error_text(output_lines);
    return std::any_of(
        STALE_YTDLP_PATTERNS.begin(), STALE_YTDLP_PATTERNS.end(),
        [&](std::string_view fragment) { return text.find(fragment) != std::string::npos; });
}

std::optional<std::string> classify_error(const std::vector<std::string>& output_lines) {
    const std::string text = error_text(output_lines);
    for (const auto& row : ERROR_CLASSIFICATIONS) {
        if (text.find(row.fragment) != std::string::npos) {
            return std::string(row.message);
        }
    }
    return std::nullopt;
}

std::optional<std::string> extract_error_reason(const std::vector<std::string>& output_lines) {
    const auto last = std::find_if(output_lines.rbegin(), output_lines.rend(),
                                   [](const std::string& line) { return is_error_line(line); });
    if (last == output_lines.rend()) {
        return std::nullopt;
    }
    std::string_view reason = support::stripped(*last);
    if (starts_with_no_case(reason, "ERROR:")) {
        reason = support::stripped(reason.substr(6));
    }
    return std::string(reason);
}

std::string format_download_debug(const std::vector<std::string>& cmd, std::string_view url,
                                  std::optional<int> returncode, std::string_view output_tail,
                                  const std::optional<RunFailure>& exception) {
    std::string record = "url: " + as_utf8(hide_credentials(url)) + "\n";
    record += "cmd: " + list_form(cmd) + "\n";
    record += "returncode: " + (returncode ? std::to_string(*returncode) : "None") + "\n";
    if (exception) {
        record += "exception: " + exception->kind_name + ": " + as_utf8(exception->message) + "\n";
    }
    record += "--- output (last lines) ---\n";
    record += as_utf8(hide_credentials(output_tail)) + "\n";
    replace_all(record, "\n", "\r\n");
    return record;
}

void log_download_debug(const std::vector<std::string>& cmd, std::string_view url,
                        std::optional<int> returncode, std::string_view output_tail,
                        const std::optional<RunFailure>& exception) noexcept {
    try {
        support::write_file_atomically(
            get_data_dir() / "download_debug.log",
            format_download_debug(cmd, url, returncode, output_tail, exception));
    } catch (...) {
        // The log only helps diagnosis; the download's own report goes on without it.
    }
}

}  // namespace tarvelo::core
