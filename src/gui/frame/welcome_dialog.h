#pragma once

#include <utility>

#include <nlohmann/json.hpp>

namespace tarvelo::gui {

// Whether a stored setting counts as switched on: true, a number other than zero, or a
// text, list or object that is not empty.
bool is_truthy(const nlohmann::ordered_json& value);

// The top-left corner that centres a w x h dialog over a window at (x, y) of the given
// size, kept off negative coordinates (a window partly left of or above the screen).
std::pair<int, int> centred_over(int x, int y, int width, int height, int w, int h);

}  // namespace tarvelo::gui
