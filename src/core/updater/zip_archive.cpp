/*
 * Extracts a ZIP in two passes with libarchive. The first reads the headers and refuses links,
 * special files and excess before anything is written; the second opens the archive again, since a
 * reader only moves forward, and writes the members while counting their real bytes. The end
 * record is parsed by hand to tell whether the file is a ZIP and whether it has members. An error
 * in the second pass leaves the members already written for the caller to remove.
 */
#include "core/updater/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/updater/member_path.h"
#include "core/updater/options.h"
#include "support/file_writer.h"

namespace tarvelo::core {
namespace {

// The fixed part of the end record, and the longest comment after it.
constexpr std::uint64_t END_RECORD_SIZE = 22;
constexpr std::uint64_t MAX_COMMENT = 65535;

struct ReaderDeleter {
    void operator()(archive* reader) const noexcept { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// libarchive may return null for a name, from which a std::string must not be built.
std::string name_of(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name ? name : "";
}

// The reason belongs to the reader, so it is copied into the exception while the reader still
// exists.
[[noreturn]] void fail_reading(archive* reader, const std::string& member = {}) {
    const char* reason = archive_error_string(reader);
    const std::string text = reason ? reason : "unknown error";
    throw UpdateError(member.empty() ? "The update archive cannot be read: " + text
                                     : member + ": " + text);
}

// The central directory is read first, so members come in its order.
Reader open_zip(const std::filesystem::path& path) {
    Reader reader(archive_read_new());
    if (!reader) {
        throw UpdateError("The update archive cannot be read: out of memory");
    }
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), 65536) != ARCHIVE_OK) {
        fail_reading(reader.get());
    }
    return reader;
}

// The next member, or null at the end.
archive_entry* next_member(archive* reader) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) {
        return nullptr;
    }
    // A warning still delivers a usable member; only the statuses below it, failed and fatal, stop
    // the reading.
    if (status < ARCHIVE_WARN) {
        fail_reading(reader);
    }
    return entry;
}

// A trailing slash makes a folder even when the stored type says regular file.
bool is_folder(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFDIR || name_of(entry).ends_with('/');
}

// A hard link can carry the type of a regular file, so the type alone would let it pass.
bool is_plain(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return (type == AE_IFREG || type == AE_IFDIR) && archive_entry_hardlink(entry) == nullptr &&
           archive_entry_symlink(entry) == nullptr;
}

[[noreturn]] void fail_limits() {
    throw UpdateError(
        "La actualización tiene más archivos o más datos de los que puede tener un programa.");
}

// The number of members, once every one has been found acceptable.
std::size_t survey(const std::filesystem::path& path, const ZipLimits& limits) {
    const Reader reader = open_zip(path);
    std::size_t members = 0;
    std::uint64_t bytes = 0;
    while (archive_entry* entry = next_member(reader.get())) {
        if (!is_plain(entry)) {
            throw UpdateError("La actualización contiene un enlace o un archivo especial: " +
                              name_of(entry));
        }
        // A member may come without a size and then adds nothing here; its data is counted while
        // it is written. A negative size counts as 0, since the cast would turn it into a huge
        // number.
        if (archive_entry_size_is_set(entry)) {
            bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        }
        // Both limits are inclusive: with 100000 allowed, the 100001st member fails.
        if (++members > limits.max_members || bytes > limits.max_total_bytes) {
            fail_limits();
        }
    }
    return members;
}

// The mask removes write access for group and others and any set-user-ID bit: 0777 becomes 0755
// and 0666 becomes 0644. The owner's execute bit survives, which the hand-over needs to find the
// program. A stored 0 is taken as no permissions given.
unsigned file_mode(archive_entry* entry) {
    const unsigned stored = static_cast<unsigned>(archive_entry_perm(entry));
    return stored == 0 ? 0644 : stored & 0755;
}

// The stored sizes are not trusted: the bytes written count against the limit.
void write_member(archive* reader, archive_entry* entry, const std::filesystem::path& target,
                  std::uint64_t& bytes, const ZipLimits& limits) {
    const std::string name = name_of(entry);
    support::FileWriter out(target, file_mode(entry), support::FileWriter::Create::replace);
    std::array<char, 65536> block{};
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
        if (got < 0) {
            fail_reading(reader, name);
        }
        if (got == 0) {
            break;
        }
        // `bytes` is the caller's running total over all members, checked before the block is
        // written, so the data on disk never exceeds the limit.
        bytes += static_cast<std::uint64_t>(got);
        if (bytes > limits.max_total_bytes) {
            fail_limits();
        }
        out.write_all(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    out.close();
}

// The end-of-central-directory record, from its signature on; nullopt when there is none.
std::optional<std::string> end_record(const std::filesystem::path& archive) {
    // Opening at the end makes the position the file's size. A file that cannot be opened gives
    // -1, which becomes 0 and ends as no record.
    std::ifstream in(archive, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (!in || size < END_RECORD_SIZE) {
        return std::nullopt;
    }
    // The record can start at most 22 + 65535 = 65557 bytes before the end, so no more is read; a
    // smaller file is read whole.
    const std::uint64_t tail_size = std::min(size, END_RECORD_SIZE + MAX_COMMENT);
    std::string tail(tail_size, '\0');
    in.seekg(static_cast<std::streamoff>(size - tail_size));
    in.read(tail.data(), static_cast<std::streamsize>(tail_size));
    // The search runs from the back, so the last signature counts. One with fewer than 22 bytes
    // after its start is no full record; this also guarantees that bytes 10 and 11 exist for
    // has_no_members.
    const auto at = tail.rfind(std::string("PK\x05\x06", 4));
    if (!in || at == std::string::npos || tail_size - at < END_RECORD_SIZE) {
        return std::nullopt;
    }
    return tail.substr(at);
}

// The record's count of members (bytes 10 and 11, little-endian). libarchive takes an
// archive without members for no ZIP at all.
bool has_no_members(const std::filesystem::path& archive) {
    const auto record = end_record(archive);
    return record && (*record)[10] == '\0' && (*record)[11] == '\0';
}

}  // namespace

bool has_zip_directory(const std::filesystem::path& archive) {
    return end_record(archive).has_value();
}

void extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 const ZipLimits& limits, const MemberDone& on_member) {
    // An archive without members succeeds with nothing created and no callback.
    if (has_no_members(archive)) {
        return;
    }
    const std::size_t total = survey(archive, limits);
    const Reader reader = open_zip(archive);
    std::size_t number = 0;
    std::uint64_t bytes = 0;
    while (archive_entry* entry = next_member(reader.get())) {
        // The stored name reaches the disk only through member_target, which keeps it below
        // `folder`.
        const std::filesystem::path target = folder / member_target(name_of(entry));
        if (is_folder(entry)) {
            std::filesystem::create_directories(target);
        } else {
            // An archive need not list its folders, or may list them after their files, so each
            // file's parent is made here; an existing one is no error.
            std::filesystem::create_directories(target.parent_path());
            write_member(reader.get(), entry, target, bytes, limits);
        }
        // Folders count too, as they do in the survey, so `number` ends equal to `total`.
        ++number;
        if (on_member) {
            on_member(number, total);
        }
    }
}

}  // namespace tarvelo::core
