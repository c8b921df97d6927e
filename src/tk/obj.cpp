/*
 * Ties Tcl's reference counts to the lifetime of C++ objects and builds the values that serve as
 * command words. An Obj adds one reference when made and drops it when destroyed; a move hands it
 * over without touching the count. Words copy by sharing the value, not by duplicating it.
 */
#include "tk/obj.h"

#include <tcl.h>

#include "tk/detail.h"
#include "tk/error.h"

namespace tarvelo::tk {

Obj::Obj(Tcl_Obj* obj) noexcept : _obj(obj) {
    if (_obj != nullptr) {
        Tcl_IncrRefCount(_obj);
    }
}

Obj::~Obj() {
    if (_obj != nullptr) {
        Tcl_DecrRefCount(_obj);
    }
}

Obj::Obj(Obj&& other) noexcept : _obj(other._obj) {
    other._obj = nullptr;
}

Obj& Obj::operator=(Obj&& other) noexcept {
    if (this != &other) {
        // Holds the old reference until the end of this block, so it is dropped only after `_obj`
        // has its new value.
        Obj old(std::move(*this));
        _obj = other._obj;
        other._obj = nullptr;
    }
    return *this;
}

std::string Obj::str() const {
    return _obj != nullptr ? detail::text_of(_obj) : std::string();
}

std::vector<std::string> Obj::elements() const {
    if (_obj == nullptr) {
        return {};
    }
    int count = 0;
    Tcl_Obj** items = nullptr;
    // Without an interpreter Tcl leaves no message, so the text is our own.
    if (Tcl_ListObjGetElements(nullptr, _obj, &count, &items) != TCL_OK) {
        throw Error("The value \"" + str() + "\" is not a valid Tcl list.");
    }
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(detail::text_of(items[i]));
    }
    return result;
}

Word::Word(const char* text) : Word(std::string_view(text)) {}

Word::Word(std::string_view text) : _obj(detail::new_text(text)) {}

Word::Word(const std::string& text) : Word(std::string_view(text)) {}

Word::Word(double number) : _obj(Tcl_NewDoubleObj(number)) {}

Word::Word(std::initializer_list<Word> list) : _obj(Tcl_NewListObj(0, nullptr)) {
    for (const Word& item : list) {
        // Appending needs an unshared list, and here `_obj` holds its only reference. The list
        // adds its own reference to the element, so the source Word may go afterwards.
        Tcl_ListObjAppendElement(nullptr, _obj.get(), item.obj().get());
    }
}

Word::Word(const std::vector<std::string>& list) : _obj(Tcl_NewListObj(0, nullptr)) {
    for (const std::string& item : list) {
        // The new text starts at count zero and the list's reference becomes its only one, so
        // nothing is left to release.
        Tcl_ListObjAppendElement(nullptr, _obj.get(), detail::new_text(item));
    }
}

Word::Word(const std::vector<Word>& list) : _obj(Tcl_NewListObj(0, nullptr)) {
    for (const Word& item : list) {
        Tcl_ListObjAppendElement(nullptr, _obj.get(), item.obj().get());
    }
}

Word& Word::operator=(const Word& other) noexcept {
    if (this != &other) {
        _obj = other._obj.share();
    }
    return *this;
}

// Defined here so that the integer constructor template in the header needs no tcl.h.
Obj Word::integer(long long number) {
    return Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(number)));
}

}  // namespace tarvelo::tk
