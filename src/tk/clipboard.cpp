#include "tk/clipboard.h"

namespace tarvelo::tk {

std::optional<std::string> clipboard_get(Interp& interp) {
    try {
        return interp.call({"clipboard", "get"});
    } catch (const Error&) {
        // Tk reports an empty clipboard, or one without text, as an error.
        return std::nullopt;
    }
}

void clipboard_set(Interp& interp, std::string_view text) {
    interp.call({"clipboard", "clear"});
    // "--" ends the options: a text starting with "-" stays text.
    interp.call({"clipboard", "append", "--", text});
}

}  // namespace tarvelo::tk
