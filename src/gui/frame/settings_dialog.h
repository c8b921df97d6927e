#pragma once

#include <string>

namespace tarvelo::gui {

// Makes the folder the user chose for downloads, with its parents (an existing folder is
// fine). Throws std::runtime_error with a sentence for the user when the text is empty, is
// no full path, or names a folder that cannot be made.
void prepare_download_folder(const std::string& text);

}  // namespace tarvelo::gui
