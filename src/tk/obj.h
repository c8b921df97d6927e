#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Obj;

namespace tarvelo::tk {

// Owns one reference to a Tcl value. Tcl values belong to the Tk thread: make, use and drop
// them there only.
class Obj {
  public:
    Obj() = default;
    // Takes a reference of its own to `obj`, which may be a fresh value (count zero) or a
    // borrowed one (a list element, the interpreter's result).
    explicit Obj(Tcl_Obj* obj) noexcept;
    ~Obj();

    Obj(Obj&& other) noexcept;
    Obj& operator=(Obj&& other) noexcept;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    // Another reference to the same value. Shared values are read-only in Tcl.
    [[nodiscard]] Obj share() const noexcept { return Obj(_obj); }

    Tcl_Obj* get() const noexcept { return _obj; }
    explicit operator bool() const noexcept { return _obj != nullptr; }

    std::string str() const;
    // The value read as a Tcl list; throws Error when it is not one.
    std::vector<std::string> elements() const;

  private:
    Tcl_Obj* _obj = nullptr;
};

// One word of a Tcl command: text, a number or a nested list. A word is never parsed as
// script: "[exit]" or "$x" stay text. Words are made on the Tk thread.
class Word {
  public:
    Word(const char* text);
    Word(std::string_view text);
    Word(const std::string& text);
    template <std::integral T>
    Word(T number) : _obj(integer(static_cast<long long>(number))) {}
    Word(double number);
    // A nested list: Word{"Noto Sans", 10, "bold"}.
    Word(std::initializer_list<Word> list);
    Word(const std::vector<std::string>& list);
    Word(const std::vector<Word>& list);
    Word(Obj obj) noexcept : _obj(std::move(obj)) {}

    Word(const Word& other) noexcept : _obj(other._obj.share()) {}
    Word& operator=(const Word& other) noexcept;
    Word(Word&&) noexcept = default;
    Word& operator=(Word&&) noexcept = default;

    const Obj& obj() const noexcept { return _obj; }
    std::string str() const { return _obj.str(); }

  private:
    static Obj integer(long long number);
    Obj _obj;
};

}  // namespace tarvelo::tk
