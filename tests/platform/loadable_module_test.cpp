/*
 * Loads a real shared library, calls a function found in it, and checks that a missing file or
 * symbol ends in a std::runtime_error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/folders.h"
#include "platform/loadable_module.h"

namespace tarvelo::platform {
namespace {

TEST(LoadableModuleTest, FindsAnExportedFunction) {
    const auto module = LoadableModule::open("libm.so.6");
    // The cast has to match the C signature of cos exactly, since nothing checks the type of a
    // looked-up symbol.
    const auto cosine = reinterpret_cast<double (*)(double)>(module.symbol("cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(LoadableModuleTest, AMissingFileOrSymbolIsAnErrorWithTheLoadersReason) {
    try {
        LoadableModule::open(executable_dir() / "libno-such-module.so");
        FAIL() << "a missing file loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libno-such-module.so"), std::string::npos)
            << error.what();
    }
    const auto module = LoadableModule::open("libm.so.6");
    EXPECT_THROW(module.symbol("no_such_symbol_here"), std::runtime_error);
}

}  // namespace
}  // namespace tarvelo::platform
