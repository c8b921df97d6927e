/*
 * Carries text between C++ strings in standard UTF-8 and Tcl objects, whose internal encoding
 * differs from it, for instance in storing NUL as two bytes. new_text() goes in and text_of()
 * comes out; both copy plain ASCII directly and convert the rest through a DString.
 */
#include <tcl.h>

#include <algorithm>

#include "tk/detail.h"

namespace tarvelo::tk::detail {
namespace {

// Plain ASCII without NUL is the same in UTF-8 and in Tcl's internal encoding.
bool plain_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the < 0x80 test
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte < 0x80;
    });
}

// Tcl_GetEncoding takes a reference that Tcl_FreeEncoding must give back.
class Utf8 {
  public:
    Utf8() : _encoding(Tcl_GetEncoding(nullptr, "utf-8")) {}
    ~Utf8() { Tcl_FreeEncoding(_encoding); }
    Utf8(const Utf8&) = delete;
    Utf8& operator=(const Utf8&) = delete;
    Tcl_Encoding get() const { return _encoding; }

  private:
    Tcl_Encoding _encoding;
};

// Short text lies inside the Tcl_DString itself, so a bytewise copy would point into the old
// object; longer text is on the heap until the destructor frees it.
class DString {
  public:
    DString() { Tcl_DStringInit(&_string); }
    ~DString() { Tcl_DStringFree(&_string); }
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
    Tcl_DString* get() { return &_string; }

  private:
    Tcl_DString _string;
};

}  // namespace

Tcl_Obj* new_text(std::string_view text) {
    const int length = static_cast<int>(text.size());
    if (plain_ascii(text)) {
        return Tcl_NewStringObj(text.data(), length);
    }
    const Utf8 utf8;
    DString internal;
    Tcl_ExternalToUtfDString(utf8.get(), text.data(), length, internal.get());
    // Tcl copies the bytes, so internal may go. The new object has no references yet.
    return Tcl_NewStringObj(Tcl_DStringValue(internal.get()), Tcl_DStringLength(internal.get()));
}

std::string text_of(Tcl_Obj* obj) {
    int length = 0;
    const char* bytes = Tcl_GetStringFromObj(obj, &length);
    const std::string_view text(bytes, static_cast<std::size_t>(length));
    if (plain_ascii(text)) {
        return std::string(text);
    }
    const Utf8 utf8;
    DString external;
    Tcl_UtfToExternalDString(utf8.get(), bytes, length, external.get());
    return std::string(Tcl_DStringValue(external.get()),
                       static_cast<std::size_t>(Tcl_DStringLength(external.get())));
}

}  // namespace tarvelo::tk::detail
