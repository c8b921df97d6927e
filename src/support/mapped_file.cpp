/*
 * Maps a file in the constructor through a descriptor that is closed again when the constructor
 * ends, since a mapping outlives the descriptor it was made from. The pointer and size set there
 * are what the destructor unmaps. A null pointer means nothing is mapped, and both the destructor
 * and release_pages then leave memory alone.
 */
#include "support/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/unique_fd.h"

namespace tarvelo::support {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error("Could not " + what + " " + path.string() + ": " +
                             std::strerror(errno));
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        fail("open", path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail("read", path);
    }
    _size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file stays unmapped and bytes() gives an empty span.
    if (_size == 0) {
        return;
    }
    void* data = ::mmap(nullptr, _size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) {
        _size = 0;
        fail("map", path);
    }
    _data = static_cast<const std::byte*>(data);
}

MappedFile::~MappedFile() {
    if (_data != nullptr) {
        ::munmap(const_cast<std::byte*>(_data), _size);
    }
}

void MappedFile::release_pages(std::span<const std::byte> part) const noexcept {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down, so pages shared with bytes outside the part are
    // kept. With 4096-byte pages, offsets 5000 to 13000 from a page boundary become 8192 to 12288,
    // one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(part.data()) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(part.data() + part.size())) / page * page;
    if (_data != nullptr && end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }
}

}  // namespace tarvelo::support
