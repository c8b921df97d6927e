#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::tk {

// Text of a Tcl list holding `items`, quoted by Tcl itself. Tk thread only.
std::string make_list(const std::vector<std::string>& items);

// The items of a Tcl list written as text; throws Error when the text is no valid list.
std::vector<std::string> split_list(std::string_view list);

}  // namespace tarvelo::tk
