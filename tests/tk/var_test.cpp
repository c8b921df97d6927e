/*
 * Checks that a Var and the Tcl variable it names stay in step whichever side writes. Most tests
 * hand var.name() to a script or widget through the fixture's interp, write from one side and read
 * from the other. The last test owns its interpreter, because it has to destroy it while the Var
 * is still alive.
 */
#include "tk/var.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tarvelo::tk::testing {
namespace {

TEST_F(TkTest, HostileTextRoundTripsThroughAVariable) {
    Var var(interp);
    interp.call({"entry", ".e", "-textvariable", var.name()});
    for (const std::string& text : HOSTILE_TEXTS) {
        SCOPED_TRACE(text);
        var.set(text);
        EXPECT_EQ(var.get(), text);
        EXPECT_EQ(interp.call({"set", var.name()}), text);
        EXPECT_EQ(interp.call({".e", "get"}), text);
        // Writing by script means get() must read the interpreter's current value; a copy kept
        // from set() would lack the "!".
        interp.call({"set", var.name(), text + "!"});
        EXPECT_EQ(var.get(), text + "!");
    }
}

TEST_F(TkTest, VariableStartsWithItsValueAndReadsAsNumbers) {
    Var count(interp, 12);
    EXPECT_EQ(count.get(), "12");
    EXPECT_EQ(count.get_int(), 12);
    count.set(2.5);
    EXPECT_DOUBLE_EQ(count.get_double(), 2.5);
    Var flag(interp, true);
    EXPECT_TRUE(flag.get_bool());
    flag.set("no");
    EXPECT_FALSE(flag.get_bool());
    // "no" is a valid Tcl boolean but not an integer.
    EXPECT_THROW(flag.get_int(), Error);
    EXPECT_NE(count.name(), flag.name());
}

TEST_F(TkTest, WriteTraceSeesWritesFromCodeScriptsAndWidgets) {
    Var var(interp, "start");
    std::vector<std::string> seen;
    var.on_write([&] { seen.push_back(var.get()); });
    var.set("from C++");
    interp.call({"set", var.name(), "from a script"});
    // Linking the entry adds nothing to seen: it takes on the existing text, and only the insert
    // writes.
    interp.call({"ttk::entry", ".e", "-textvariable", var.name()});
    interp.call({".e", "insert", "end", "!"});
    interp.call({"ttk::checkbutton", ".c", "-variable", var.name(), "-onvalue", "on"});
    // The variable holds "from a script!", not the on value, so invoking selects the button and
    // writes "on".
    interp.call({".c", "invoke"});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"from C++", "from a script", "from a script!", "on"}));
}

TEST_F(TkTest, EveryWriterRunsEvenWhenOneThrows) {
    Var var(interp);
    int second = 0;
    var.on_write([] { throw std::runtime_error("first writer failed"); });
    var.on_write([&] { ++second; });
    ::testing::internal::CaptureStderr();
    var.set("x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "std::runtime_error: first writer failed\n");
    EXPECT_EQ(second, 1);
    EXPECT_EQ(var.get(), "x");
}

TEST_F(TkTest, VariableAndTraceGoWithTheVar) {
    std::string name;
    int writes = 0;
    {
        Var var(interp, "x");
        var.on_write([&] { ++writes; });
        name = var.name();
        EXPECT_TRUE(interp.call_bool({"info", "exists", name}));
    }
    EXPECT_FALSE(interp.call_bool({"info", "exists", name}));
    // This makes a plain variable under the old name; a trace left behind would raise writes to 1.
    interp.call({"set", name, "again"});
    EXPECT_EQ(writes, 0);
}

TEST(VarLifetime, VarOutlivingTheInterpIsSafe) {
    auto interp = std::make_unique<Interp>();
    Var var(*interp, "x");
    var.on_write([] {});
    // Reverses the usual order of destruction, so var's destructor also runs with the interpreter
    // gone.
    interp.reset();
    EXPECT_THROW(var.get(), Error);
    EXPECT_THROW(var.set("y"), Error);
}

}  // namespace
}  // namespace tarvelo::tk::testing
