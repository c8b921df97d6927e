#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace tarvelo::support {

// A whole file mapped read-only into memory, unmapped when the object goes. The pages
// are read on first touch, so a large file costs address space, not memory. Throws
// std::runtime_error when the file cannot be opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> bytes() const { return {_data, _size}; }

    // Tells the system that the whole pages inside `part` (a piece of bytes()) may be
    // dropped from memory; they are read again if touched.
    void release_pages(std::span<const std::byte> part) const noexcept;

  private:
    const std::byte* _data = nullptr;
    std::size_t _size = 0;
};

}  // namespace tarvelo::support
