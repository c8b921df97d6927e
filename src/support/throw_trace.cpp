#include "support/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "support/exception_text.h"

namespace tarvelo::support {
namespace {

constexpr int MAX_FRAMES = 64;

struct ThrowSite {
    const void* object = nullptr;  // the thrown object: what an exception_ptr holds
    std::array<void*, MAX_FRAMES> frames{};
    int count = 0;
};

// The last throws of all threads: one that reached the top of a thread has seldom
// been followed by many others before its crash record is written.
struct ThrowSites {
    std::mutex mutex;
    std::array<ThrowSite, 32> sites;
    std::size_t next = 0;
};

ThrowSites& throw_sites() {
    static ThrowSites* sites = new ThrowSites;  // never destroyed: throws come until the end
    return *sites;
}

void note_throw(const void* object) noexcept {
    ThrowSite site;
    site.object = object;
    site.count = ::backtrace(site.frames.data(), MAX_FRAMES);
    ThrowSites& all = throw_sites();
    const std::lock_guard lock(all.mutex);
    all.sites[all.next++ % all.sites.size()] = site;
}

// libstdc++'s exception_ptr is one pointer: the thrown object, as __cxa_throw got it.
const void* object_of(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &error, sizeof object);
    return object;
}

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

}  // namespace

std::string throw_backtrace(const std::exception_ptr& error) {
    const void* object = object_of(error);
    if (object == nullptr) {
        return {};
    }
    ThrowSite site;
    {
        ThrowSites& all = throw_sites();
        const std::lock_guard lock(all.mutex);
        // Newest first: a freed exception's memory serves the next one of its size, so
        // older notes may hold the same address.
        const std::size_t size = all.sites.size();
        for (std::size_t back = 1; back <= size; ++back) {
            const ThrowSite& candidate = all.sites[(all.next - back) % size];
            if (candidate.object == object) {
                site = candidate;
                break;
            }
        }
    }
    return site.count == 0 ? std::string() : format_backtrace(site.frames.data(), site.count);
}

}  // namespace tarvelo::support

// Every throw of the program passes here first; the C++ runtime's own one then
// throws as always.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type,
                                         void (*destroy)(void*)) {
    tarvelo::support::note_throw(object);
    static const auto runtime_throw =
        reinterpret_cast<tarvelo::support::CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    runtime_throw(object, type, destroy);
    __builtin_unreachable();
}
