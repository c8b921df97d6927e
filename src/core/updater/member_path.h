#pragma once

#include <filesystem>
#include <string_view>

namespace tarvelo::core {

// Where an archive member stored as `stored` goes, relative to the staging folder:
// '/' and '\' both separate parts; a leading drive ("C:") or network share
// ("\\server\share") is dropped, and so are empty parts, "." and ".."; in each part
// the characters : < > | " ? * become '_' and trailing dots go, and a part left empty
// is dropped. The result never leaves the folder; it is empty when nothing is left.
std::filesystem::path member_target(std::string_view stored);

}  // namespace tarvelo::core
