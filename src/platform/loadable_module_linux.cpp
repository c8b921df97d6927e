#include "platform/loadable_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace tarvelo::platform {

namespace {

std::string loader_error() {
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

}  // namespace

LoadableModule LoadableModule::open(const std::filesystem::path& file) {
    // Its symbols stay its own, so they never stand in for the program's.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        throw std::runtime_error(loader_error());
    }
    return LoadableModule(handle);
}

void* LoadableModule::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(_handle, name);
    if (!address) {
        throw std::runtime_error(loader_error());
    }
    return address;
}

}  // namespace tarvelo::platform
