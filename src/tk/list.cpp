/*
 * Converts between strings and Tcl list text through Tcl values, so that {"a b", "c"} becomes "{a
 * b} c" and back.
 */
#include "tk/list.h"

#include "tk/detail.h"
#include "tk/obj.h"

namespace tarvelo::tk {

std::string make_list(const std::vector<std::string>& items) {
    return Word(items).str();
}

std::vector<std::string> split_list(std::string_view list) {
    return Obj(detail::new_text(list)).elements();
}

}  // namespace tarvelo::tk
