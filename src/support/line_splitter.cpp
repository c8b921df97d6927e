#include "support/line_splitter.h"

namespace tarvelo::support {

void LineSplitter::feed(std::string_view bytes, const Handler& on_line) {
    if (_after_cr && !bytes.empty()) {
        if (bytes.front() == '\n') {
            bytes.remove_prefix(1);
        }
        _after_cr = false;
    }
    std::string joined;
    while (!bytes.empty()) {
        const auto end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            _pending.append(bytes);
            return;
        }
        std::string_view line = bytes.substr(0, end);
        if (!_pending.empty()) {
            // The state is settled before the handler runs, so one that throws
            // leaves no half-taken line behind.
            joined = std::move(_pending);
            _pending.clear();
            joined.append(line);
            line = joined;
        }
        const bool cr = bytes[end] == '\r';
        bytes.remove_prefix(end + 1);
        if (cr) {
            if (bytes.empty()) {
                _after_cr = true;
            } else if (bytes.front() == '\n') {
                bytes.remove_prefix(1);
            }
        }
        on_line(line);
    }
}

void LineSplitter::finish(const Handler& on_line) {
    _after_cr = false;
    if (!_pending.empty()) {
        const std::string line = std::move(_pending);
        _pending.clear();
        on_line(line);
    }
}

}  // namespace tarvelo::support
