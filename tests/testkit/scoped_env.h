#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvelo::testkit {

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : _name(std::move(name)) {
        if (const char* old = std::getenv(_name.c_str())) {
            _old = old;
        }
        apply(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { apply(_old); }

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(_name.c_str());
        }
    }

    std::string _name;
    std::optional<std::string> _old;
};

}  // namespace tarvelo::testkit
