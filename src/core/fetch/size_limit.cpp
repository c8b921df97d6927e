/*
 * Carries the body's size limit to a child's options, and recognises afterwards that it ended the
 * child.
 */
#include <string>

#include "core/fetch/channels.h"

namespace tarvelo::core {

BodyTooLarge::BodyTooLarge(std::uint64_t max_bytes)
    : std::runtime_error("The file is larger than " + std::to_string(max_bytes) + " bytes") {}

void limit_child_files(const ChannelCall& call, support::ChildOptions& options) {
    options.max_file_bytes = call.options.max_bytes;
}

// True only when a limit is set, so the caller may then read max_bytes.
bool stopped_by_size_limit(const ChannelCall& call, const support::ChildExit& exit) {
    return call.options.max_bytes && exit.passed_file_size_limit();
}

}  // namespace tarvelo::core
