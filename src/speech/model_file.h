#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/mapped_file.h"

namespace tarvelo::speech {

enum class DType : std::uint8_t { f32 = 0, i8 = 1, i16 = 2, i32 = 3, f16 = 4, bf16 = 5 };

// One stored variable: its bytes stay in the mapped file.
struct Variable {
    std::string name;
    DType dtype = DType::f32;
    std::vector<std::size_t> shape;  // empty for a scalar
    std::span<const std::byte> data;

    std::size_t count() const;
};

// A CTranslate2 model.bin (binary version up to 6, Whisper revision up to 3), mapped
// and read as untrusted input: every length, rank, dimension product and byte count is
// checked against the file before anything is used. Throws ModelError.
class ModelFile {
  public:
    explicit ModelFile(const std::filesystem::path& path);

    // The variable of that name, following aliases; nullptr when absent.
    const Variable* find(std::string_view name) const;
    // The same, but a missing variable is a ModelError.
    const Variable& get(std::string_view name) const;

    // The values of a floating-point variable as f32; an int8 one is divided by its
    // `<name>_scale` row by row.
    std::vector<float> floats(const Variable& variable) const;
    // A scalar integer, nullopt when absent.
    std::optional<std::int64_t> integer(std::string_view name) const;

    int binary_version() const { return _version; }

    // Lets the system drop a variable's pages once it has been converted, so loading
    // never holds the whole file in memory beside its converted copy.
    void release(const Variable& variable) const { _map.release_pages(variable.data); }

  private:
    support::MappedFile _map;
    int _version = 0;
    std::map<std::string, Variable, std::less<>> _variables;
    std::map<std::string, std::string, std::less<>> _aliases;
};

// Rows [first, first + count) of a variable of rank 1 or more, as a variable of its own
// (to convert a large tensor a piece at a time).
Variable row_slice(const Variable& variable, std::size_t first, std::size_t count);

// bfloat16 to float.
float bfloat_to_float(std::uint16_t value);

}  // namespace tarvelo::speech
