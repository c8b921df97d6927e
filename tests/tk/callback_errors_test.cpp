/*
 * Checks that an exception leaving a callback is reported on stderr and does not stop the event
 * loop. Each table row arms a failing callable by another route into the loop, and one
 * parameterized test runs the same scenario for all rows. A separate test covers a thrown value
 * that is no std::exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "fixture.h"
#include "tk/interp.h"
#include "tk/var.h"

namespace tarvelo::tk::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Installs `fail` where one kind of callback runs inside the event loop.
using Arm = std::function<void(Interp& interp, std::function<void()> fail)>;

struct Row {
    const char* name;
    Arm arm;
};

// An arm only prepares the failure: the callable must run later, inside main_loop, and not while
// it is being armed. Row names become part of the test names, so they must be unique and hold just
// letters, digits and underscores.
const Row ROWS[] = {
    {"command",
     [](Interp& interp, std::function<void()> fail) {
         interp.call({"button", ".b"});
         interp.call(
             {".b", "configure", "-command", interp.command([fail](auto&) { fail(); }, ".b")});
         // Invoking from a timer puts the button's command inside the loop; a direct invoke would
         // throw during arming.
         interp.after(0ms, [&interp] { interp.call({".b", "invoke"}); });
     }},
    {"binding",
     [](Interp& interp, std::function<void()> fail) {
         interp.call({"toplevel", ".t"});
         // The new toplevel is mapped only when the loop handles events, so the binding is in
         // place by then.
         interp.bind(".t", "<Map>", [fail](const Event&) { fail(); });
     }},
    {"after", [](Interp& interp, std::function<void()> fail) { interp.after(0ms, fail); }},
    {"after_idle", [](Interp& interp, std::function<void()> fail) { interp.after_idle(fail); }},
    {"trace",
     [](Interp& interp, std::function<void()> fail) {
         auto var = std::make_shared<Var>(interp);
         var->on_write(fail);
         // The timer's copy of var keeps the variable and its write trace alive after the arm
         // returns.
         interp.after(0ms, [&interp, var] { interp.call({"set", var->name(), "new"}); });
     }},
    {"post",
     [](Interp& interp, std::function<void()> fail) {
         // Posts from another thread, joined at once, so the call is already queued when the loop
         // starts.
         std::thread([poster = interp.poster(), fail] { poster.post(fail); }).join();
     }},
};

// Found by GoogleTest through its name, so failures show the row's name instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class CallbackErrors : public ::testing::TestWithParam<Row> {};

// A callback throws; the loop must go on to run what the callback scheduled before throwing,
// and stderr must name the exception.
TEST_P(CallbackErrors, ExceptionIsReportedAndTheLoopGoesOn) {
    Interp interp;
    interp.call({"wm", "withdraw", "."});
    bool went_on = false;
    const std::string message = std::string("boom from ") + GetParam().name;
    GetParam().arm(interp, [&] {
        // Scheduled before the throw: if the exception ended the loop, this timer would never run
        // and went_on would stay false.
        interp.after(0ms, [&] {
            went_on = true;
            interp.call({"destroy", "."});
        });
        throw std::runtime_error(message);
    });
    // Ends the loop if the callback or its follow-up never runs, so the test fails instead of
    // hanging.
    interp.after(DEADLINE, [&] { interp.call({"destroy", "."}); });
    ::testing::internal::CaptureStderr();
    interp.main_loop();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(went_on);
    EXPECT_THAT(errors, HasSubstr("std::runtime_error: " + message + "\n"));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CallbackErrors, ::testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// An int has no what(), so the report gives the type name and a fixed text. The exception must
// also not pass through call().
TEST(CallbackErrorsOther, ExceptionOfAnyTypeIsReportedByItsTypeName) {
    Interp interp;
    const std::string name = interp.command([](auto&) { throw 42; });
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(interp.call({name}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "int: (no message)\n");
}

}  // namespace
}  // namespace tarvelo::tk::testing
