#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tk/interp.h"

namespace tarvelo::tk {

// The clipboard's text; nothing when it is empty or holds no text.
std::optional<std::string> clipboard_get(Interp& interp);

// Replaces the clipboard's content with `text`.
void clipboard_set(Interp& interp, std::string_view text);

}  // namespace tarvelo::tk
