/*
 * Pulls chosen files out of a tar.xz archive through libarchive in a single forward pass.
 * extract_members reads header after header, matches the base name, and lets copy_member stream
 * the data of a match into a temporary file. The reader and the map of TempPath objects own what
 * was opened and made, so an exception from any step releases both on its way out.
 */
#include "core/tools/archive_members.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "support/output_file.h"

namespace tarvelo::core {
namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const noexcept { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// The error text belongs to the reader, so it is copied into the exception before unwinding frees
// the reader. libarchive may have no text to give, hence the fallback.
[[noreturn]] void fail_reading(archive* reader) {
    const char* reason = archive_error_string(reader);
    throw std::runtime_error(std::string("The archive cannot be read: ") +
                             (reason ? reason : "unknown error"));
}

Reader open_reader(const std::filesystem::path& path) {
    Reader reader(archive_read_new());
    if (!reader) {
        throw std::runtime_error("The archive cannot be read: out of memory");
    }
    // Only xz and tar are registered, so libarchive recognises no other compression or archive
    // format here.
    archive_read_support_filter_xz(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 65536) != ARCHIVE_OK) {
        fail_reading(reader.get());
    }
    return reader;
}

// "build/bin/ffmpeg" gives "ffmpeg"; a name ending in a separator, or a null one, gives an empty
// string.
std::string base_name(const char* member) {
    const std::string name = member ? member : "";
    const auto separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Whole mebibytes are shortened, anything else is given exactly: 1073741824 becomes "1024 MiB",
// 1500 becomes "1500 bytes".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MIB = 1024 * 1024;
    return bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB"
                            : std::to_string(bytes) + " bytes";
}

[[noreturn]] void fail_size(const std::string& name, std::uint64_t cap) {
    throw std::runtime_error("The archive's " + name + " is larger than " + size_text(cap) +
                             ", more than any real build");
}

// Streams the current member into `path`, never holding it whole.
void copy_member(archive* reader, const std::filesystem::path& path, const std::string& name,
                 std::uint64_t size_cap) {
    support::OutputFile out(path, support::OutputFile::Mode::create_new);
    std::array<char, 65536> block{};
    std::uint64_t total = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
        if (got < 0) {
            fail_reading(reader);
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        // Counts what was really read, since a header may state no size. The test comes before the
        // write, so no more than size_cap bytes reach the file; a member of exactly size_cap bytes
        // passes.
        if (total > size_cap) {
            fail_size(name, size_cap);
        }
        out.write_all(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    out.close();
}

// A tar hard link can be reported with the type of a regular file, so the link target has to be
// checked as well.
bool is_plain_file(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

}  // namespace

std::map<std::string, TempPath> extract_members(const std::filesystem::path& archive,
                                                const std::filesystem::path& folder,
                                                const std::vector<std::string>& names,
                                                std::uint64_t size_cap) {
    const Reader reader = open_reader(archive);
    std::map<std::string, TempPath> found;
    // The reader owns this entry and reuses it for the next header, so it is not freed here and
    // the name is copied out of it.
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return found;
        }
        // libarchive's status codes are negative and fall with severity: a mere warning still
        // gives a usable entry, anything below it ends the extraction.
        if (status < ARCHIVE_WARN) {
            fail_reading(reader.get());
        }
        const std::string name = base_name(archive_entry_pathname(entry));
        if (!is_plain_file(entry) || std::find(names.begin(), names.end(), name) == names.end()) {
            continue;  // the next header skips this member's data
        }
        // Refuses a member by its stated size before any file is made for it; copy_member covers
        // those without one.
        if (archive_entry_size_is_set(entry) &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > size_cap) {
            fail_size(name, size_cap);
        }
        // emplace leaves an existing key alone, so without this erase a later member of the same
        // name would be copied and then dropped.
        found.erase(name);
        TempPath file(folder / name);
        copy_member(reader.get(), file.path(), name, size_cap);
        found.emplace(name, std::move(file));
    }
}

}  // namespace tarvelo::core
