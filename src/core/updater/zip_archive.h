#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tarvelo::core {

// True when the file ends with a ZIP end-of-central-directory record (within the
// largest comment a ZIP may carry).
bool has_zip_directory(const std::filesystem::path& archive);

struct ZipLimits {
    std::uint64_t max_members;
    std::uint64_t max_total_bytes;  // of all members, extracted
};

// Called after each extracted member with its number, from 1, and the number of members.
using MemberDone = std::function<void(std::size_t number, std::size_t total)>;

// Looks at every member in the order of the central directory, and refuses the archive
// before anything is written when one is a link or it is over the limits. (The ZIP
// reader gives no other kind of member: a device or fifo entry comes as a plain file.) Then
// extracts each member, in the same order, to member_target() in `folder`: a folder entry only
// makes its folder; a file is written whole, replacing one of the same path, into a file we open
// ourselves (never through a link) with its stored mode masked by 0755, or 0644 when it has none.
// Throws UpdateError with the reason; the members already written then stay.
void extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 const ZipLimits& limits, const MemberDone& on_member);

}  // namespace tarvelo::core
