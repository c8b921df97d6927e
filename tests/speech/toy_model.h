#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child.h"

namespace tarvelo::speech::testing {

// NumPy comes from Debian's python3-numpy, which only the system interpreter sees.
inline constexpr const char* PYTHON = "/usr/bin/python3";

inline std::string script(const std::string& name) {
    return std::string(TARVELO_TEST_SOURCE_DIR) + "/speech/" + name;
}

// Runs tests/speech/make_model.py: a toy model in `folder` (see its --help).
inline void make_toy_model(const std::filesystem::path& folder,
                           const std::vector<std::string>& options = {}) {
    support::ChildOptions child;
    child.argv = {PYTHON, script("make_model.py"), folder.string()};
    child.argv.insert(child.argv.end(), options.begin(), options.end());
    const auto result = support::run(child);
    if (!result.exit.succeeded()) {
        throw std::runtime_error("make_model.py failed: " + result.err);
    }
}

}  // namespace tarvelo::speech::testing
