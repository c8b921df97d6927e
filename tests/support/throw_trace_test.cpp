#include "support/throw_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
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

[[gnu::noinline]] void throw_elsewhere() {
    throw std::runtime_error("elsewhere");
}

std::exception_ptr caught_from_thrower();

using Function = void (*)();

// Whether a frame of `trace` lies in `function`: within a short way after its start,
// with no other function of this file starting in between (they lie close together).
bool shows(const std::string& trace, Function function) {
    const auto start = reinterpret_cast<std::uintptr_t>(function);
    const std::uintptr_t neighbours[] = {
        reinterpret_cast<std::uintptr_t>(&throw_from_deep_inside),
        reinterpret_cast<std::uintptr_t>(&throw_elsewhere),
        reinterpret_cast<std::uintptr_t>(&caught_from_thrower),
    };
    for (const std::uintptr_t address : frame_addresses(trace)) {
        const bool after_start = address > start && address < start + 256;
        const bool past_another =
            std::any_of(std::begin(neighbours), std::end(neighbours),
                        [&](std::uintptr_t other) { return other > start && other < address; });
        if (after_start && !past_another) {
            return true;
        }
    }
    return false;
}

bool shows_the_thrower(const std::string& trace) {
    return shows(trace, &throw_from_deep_inside);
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

TEST(ThrowTrace, AnEarlierThrowWhoseObjectHadTheSameAddressIsNotTaken) {
    // A freed exception's memory goes to the next one of its size, so the notes hold
    // earlier throws at the same address: the newest is the one that counts. Twice, a
    // step apart, so the fresh throw is once not in the last slot of the notes.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 32 + round; ++i) {
            try {
                throw_elsewhere();
            } catch (...) {
            }
        }
        const std::string trace = throw_backtrace(caught_from_thrower());
        EXPECT_TRUE(shows_the_thrower(trace)) << round;
        EXPECT_FALSE(shows(trace, &throw_elsewhere)) << round;
    }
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
