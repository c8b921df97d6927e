/*
 * Parses a mapped model file from front to back, keeping each variable as a name, type, shape and
 * a view of its bytes. One Reader checks bounds on each read; the variables come first, then the
 * aliases, which may name only variables already read. Lookups and conversions work from those
 * maps later and rely on the size check made while parsing. The data views point into the mapping,
 * so they must not be used after it is gone.
 */
#include "speech/model_file.h"

#include <cstring>
#include <limits>

#include "speech/errors.h"
#include "speech/half.h"

namespace tarvelo::speech {
namespace {

constexpr std::uint32_t MAX_VERSION = 6;
constexpr std::uint32_t MAX_REVISION = 3;
constexpr std::size_t MAX_RANK = 8;

std::size_t dtype_size(DType dtype) {
    switch (dtype) {
        case DType::f32:
        case DType::i32:
            return 4;
        case DType::i8:
            return 1;
        case DType::i16:
        case DType::f16:
        case DType::bf16:
            return 2;
    }
    return 0;
}

// Reads the little-endian fields in order; running past the end is a ModelError.
class Reader {
  public:
    explicit Reader(std::span<const std::byte> bytes) : _bytes(bytes) {}

    template <typename T>
    T number() {
        // memcpy works at any offset, as the fields follow one another without alignment. The
        // bytes are taken as they lie, so the host must be little-endian too.
        T value;
        std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
        return value;
    }

    std::string text() {
        // The stored length counts the closing zero byte: a length of 4 yields a name of 3
        // characters. Length 0 is tested first, so bytes[length - 1] cannot reach before the
        // start.
        const auto length = number<std::uint16_t>();
        const auto bytes = take(length);
        if (length == 0 || bytes[length - 1] != std::byte{0}) {
            fail("a name is not terminated");
        }
        return std::string(reinterpret_cast<const char*>(bytes.data()), length - 1);
    }

    std::span<const std::byte> take(std::size_t count) {
        // Compares with what is left instead of adding count to _offset, which could wrap around.
        // _offset never passes the size, so the subtraction cannot go below zero.
        if (count > _bytes.size() - _offset) {
            fail("it ends too early");
        }
        const auto part = _bytes.subspan(_offset, count);
        _offset += count;
        return part;
    }

    bool at_end() const { return _offset == _bytes.size(); }

    [[noreturn]] static void fail(const std::string& why) {
        throw ModelError("The speech model file is damaged: " + why + ".");
    }

  private:
    std::span<const std::byte> _bytes;
    std::size_t _offset = 0;
};

}  // namespace

// An empty shape gives 1, so a scalar counts as one value; a zero dimension gives 0.
std::size_t Variable::count() const {
    std::size_t total = 1;
    for (const auto dim : shape) {
        total *= dim;
    }
    return total;
}

// Cuts by bytes: with f32 values of shape [4, 3] a row is 48 / 4 = 12 bytes, so first 1 and count
// 2 give bytes 12 to 35. The first dimension must not be 0 and the rows must lie inside the
// variable. The name stays that of the whole variable, so floats() on an int8 slice finds the
// whole variable's scale and accepts it only if its length equals count.
Variable row_slice(const Variable& variable, std::size_t first, std::size_t count) {
    Variable part = variable;
    const std::size_t row_bytes = variable.data.size() / variable.shape.at(0);
    part.shape[0] = count;
    part.data = variable.data.subspan(first * row_bytes, count * row_bytes);
    return part;
}

// The value is the upper half of a float's bits: 0x3F80 becomes 0x3F800000, which is 1.0.
float bfloat_to_float(std::uint16_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value) << 16;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

ModelFile::ModelFile(const std::filesystem::path& path) try : _map(path) {
    Reader in(_map.bytes());
    const auto version = in.number<std::uint32_t>();
    if (version > MAX_VERSION || version < 4) {
        throw ModelError("The speech model file has format version " + std::to_string(version) +
                         ", which this program cannot read.");
    }
    _version = static_cast<int>(version);
    const std::string model_kind = in.text();
    const auto revision = in.number<std::uint32_t>();
    if (model_kind != "WhisperSpec") {
        throw ModelError("The speech model file holds a \"" + model_kind +
                         "\" model, not a Whisper model.");
    }
    if (revision > MAX_REVISION) {
        throw ModelError("The speech model file has Whisper revision " + std::to_string(revision) +
                         ", which this program cannot read.");
    }
    const auto variables = in.number<std::uint32_t>();
    for (std::uint32_t i = 0; i < variables; ++i) {
        Variable variable;
        variable.name = in.text();
        const auto rank = in.number<std::uint8_t>();
        if (rank > MAX_RANK) {
            Reader::fail(variable.name + " has too many dimensions");
        }
        std::size_t count = 1;
        for (std::uint8_t d = 0; d < rank; ++d) {
            const std::size_t dim = in.number<std::uint32_t>();
            // Keeps count within an eighth of the size_t range, so multiplying by an element size
            // of at most 4 below cannot overflow. The test for 0 comes first because the limit is
            // divided by dim.
            if (dim != 0 && count > std::numeric_limits<std::size_t>::max() / 8 / dim) {
                Reader::fail(variable.name + " is impossibly large");
            }
            count *= dim;
            variable.shape.push_back(dim);
        }
        const auto dtype = in.number<std::uint8_t>();
        if (dtype > static_cast<std::uint8_t>(DType::bf16)) {
            Reader::fail(variable.name + " has an unknown type");
        }
        variable.dtype = static_cast<DType>(dtype);
        const std::size_t bytes = in.number<std::uint32_t>();
        // Ties shape and data together, so floats() and integer() can copy by count or type
        // without checking the length again.
        if (bytes != count * dtype_size(variable.dtype)) {
            Reader::fail(variable.name + " does not hold as many bytes as its shape needs");
        }
        variable.data = in.take(bytes);
        const std::string name = variable.name;
        if (!_variables.emplace(name, std::move(variable)).second) {
            Reader::fail(name + " appears twice");
        }
    }
    const auto aliases = in.number<std::uint32_t>();
    for (std::uint32_t i = 0; i < aliases; ++i) {
        std::string alias = in.text();
        std::string target = in.text();
        // Searches only _variables: an alias of an alias is rejected, and find() needs just one
        // step.
        if (!_variables.contains(target)) {
            Reader::fail("the alias " + alias + " names nothing");
        }
        _aliases.emplace(std::move(alias), std::move(target));
    }
    if (!in.at_end()) {
        Reader::fail("it has bytes after its end");
    }
} catch (const std::runtime_error& error) {
    // A ModelError keeps its own message; another runtime_error, also one thrown while mapping the
    // file, is wrapped below.
    if (dynamic_cast<const ModelError*>(&error) != nullptr) {
        throw;
    }
    throw ModelError("Could not read the speech model: " + std::string(error.what()));
}

const Variable* ModelFile::find(std::string_view name) const {
    // An alias wins over a variable of the same name.
    if (const auto alias = _aliases.find(name); alias != _aliases.end()) {
        name = alias->second;
    }
    const auto found = _variables.find(name);
    return found == _variables.end() ? nullptr : &found->second;
}

const Variable& ModelFile::get(std::string_view name) const {
    const Variable* variable = find(name);
    if (variable == nullptr) {
        throw ModelError("The speech model file lacks " + std::string(name) + ".");
    }
    return *variable;
}

std::vector<float> ModelFile::floats(const Variable& variable) const {
    const std::size_t count = variable.count();
    std::vector<float> values(count);
    const std::byte* data = variable.data.data();
    switch (variable.dtype) {
        case DType::f32:
            std::memcpy(values.data(), data, count * sizeof(float));
            break;
        case DType::f16:
        case DType::bf16:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t raw;
                std::memcpy(&raw, data + 2 * i, 2);
                values[i] =
                    variable.dtype == DType::f16 ? half_to_float(raw) : bfloat_to_float(raw);
            }
            break;
        case DType::i8: {
            const auto scale = floats(get(variable.name + "_scale"));
            if (variable.shape.empty() || scale.size() != variable.shape[0]) {
                Reader::fail(variable.name + "_scale does not fit its weight");
            }
            // Each row has one scale. With shape [2, 3] a row is 6 / 2 = 3 values, so value 4 uses
            // scale[4 / 3] = scale[1]; a stored 64 with scale 128 becomes 0.5.
            const std::size_t row = count / variable.shape[0];
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = static_cast<float>(static_cast<std::int8_t>(data[i])) / scale[i / row];
            }
            break;
        }
        default:
            Reader::fail(variable.name + " is not a floating-point variable");
    }
    return values;
}

std::optional<std::int64_t> ModelFile::integer(std::string_view name) const {
    const Variable* variable = find(name);
    if (variable == nullptr) {
        return std::nullopt;
    }
    if (!variable->shape.empty()) {
        Reader::fail(std::string(name) + " is not a scalar");
    }
    // A scalar has a count of 1, so the constructor's size check guarantees the bytes read below.
    const std::byte* data = variable->data.data();
    switch (variable->dtype) {
        case DType::i8:
            return static_cast<std::int8_t>(data[0]);
        case DType::i16: {
            std::int16_t value;
            std::memcpy(&value, data, 2);
            return value;
        }
        case DType::i32: {
            std::int32_t value;
            std::memcpy(&value, data, 4);
            return value;
        }
        default:
            Reader::fail(std::string(name) + " is not an integer");
    }
}

}  // namespace tarvelo::speech
