#pragma once

#include "gui/kit/fonts.h"
#include "tk/interp.h"

namespace tarvelo::gui {

// The program's ttk theme, styles and drop-down list options, set once on `interp`
// before any widget is made. The window and the test fixtures that build screens
// without it call this one function.
void apply_styles(tk::Interp& interp, const Fonts& fonts);

}  // namespace tarvelo::gui
