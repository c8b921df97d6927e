#pragma once

#include <filesystem>
#include <string>

namespace tarvelo::platform {

// A shared library opened while the program runs. It stays loaded until the process
// ends: objects made by its code may live that long.
class LoadableModule {
  public:
    // Throws std::runtime_error with the loader's reason when the file cannot be loaded.
    static LoadableModule open(const std::filesystem::path& file);

    // The address of an exported symbol; throws std::runtime_error when it is missing.
    void* symbol(const char* name) const;

  private:
    explicit LoadableModule(void* handle) : _handle(handle) {}
    void* _handle;
};

}  // namespace tarvelo::platform
