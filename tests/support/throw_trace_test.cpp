#include "support/throw_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/exception_text.h"

namespace tarvelo::support {
namespace {

// Addresses of the frames: backtrace_symbols ends each line with "[0x...]".
std::vector<std::uintptr_t> frame_addresses(const std::string& trace) {
    std::vector<std::uintptr_t> addresses;
    for (auto open = trace.find("[0x"); open != std::string::npos;
         open = trace.find("[0x", open + 1)) {
        addresses.push_back(std::stoull(trace.substr(open + 1), nullptr, 16));
    }
    return addresses;
}

[[gnu::noinline]] void throw_from_deep_inside() {
    throw std::runtime_error("deep");
}

// Whether a frame of `trace` lies in throw_from_deep_inside (its call of the throw
// returns within a short way of its start).
bool shows_the_thrower(const std::string& trace) {
    const auto start = reinterpret_cast<std::uintptr_t>(&throw_from_deep_inside);
    for (const std::uintptr_t address : frame_addresses(trace)) {
        if (address > start && address < start + 256) {
            return true;
        }
    }
    return false;
}

std::exception_ptr caught_from_thrower() {
    try {
        throw_from_deep_inside();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(ThrowTrace, TheChainOfCallsIsTheOneAtTheThrow) {
    const std::exception_ptr error = caught_from_thrower();
    EXPECT_TRUE(shows_the_thrower(throw_backtrace(error)));
    // Where it is caught, the thrower's frame is long gone.
    EXPECT_FALSE(shows_the_thrower(current_backtrace()));
}

TEST(ThrowTrace, AnExceptionCarriedFromAnotherThreadKeepsItsPlace) {
    std::exception_ptr error;
    std::thread([&] { error = caught_from_thrower(); }).join();
    for (int i = 0; i < 5; ++i) {
        try {
            throw std::logic_error("later ones on this thread");
        } catch (...) {
        }
    }
    EXPECT_TRUE(shows_the_thrower(throw_backtrace(error)));
}

TEST(ThrowTrace, NoExceptionOrAForgottenOneGivesNothing) {
    EXPECT_EQ(throw_backtrace(nullptr), "");
    const std::exception_ptr error = caught_from_thrower();
    for (int i = 0; i < 100; ++i) {
        try {
            throw std::logic_error("many later ones");
        } catch (...) {
        }
    }
    EXPECT_EQ(throw_backtrace(error), "");
}

}  // namespace
}  // namespace tarvelo::support
