/*
 * Tests how C++ callables become Tcl commands and event bindings, and how long they live. Many
 * tests run one pattern: register a callable, trigger it or destroy its widget through Tcl, then
 * check what it received and whether its command still exists. A command tied to a widget goes
 * with that widget, while one without an owner stays until it is deleted. The tests share the
 * fixture's interpreter, and several need a shown toplevel before they generate events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "fixture.h"
#include "tk/interp.h"

namespace tarvelo::tk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sets a flag when the callable holding it is destroyed.
struct DestroyProbe {
    explicit DestroyProbe(bool& destroyed) : destroyed(destroyed) {}
    ~DestroyProbe() { destroyed = true; }
    bool& destroyed;
};

TEST_F(TkTest, CommandReceivesItsArgumentsAsText) {
    std::vector<std::string> got;
    const std::string name = interp.command([&](const auto& args) { got = args; });
    // Evaluated as a script, these words would run a command, read a variable or split in two.
    // Arriving unchanged shows that each is passed as one plain argument.
    interp.call({name, "[exit 1]", "$x", "a b", "🎙"});
    EXPECT_THAT(got, ElementsAre("[exit 1]", "$x", "a b", "🎙"));
}

TEST_F(TkTest, ButtonCommandRunsOnInvoke) {
    int presses = 0;
    interp.call({"button", ".b"});
    // The button is created first because a command cannot be tied to a widget that does not
    // exist.
    interp.call({".b", "configure", "-command", interp.command([&](auto&) { ++presses; }, ".b")});
    interp.call({".b", "invoke"});
    interp.call({".b", "invoke"});
    EXPECT_EQ(presses, 2);
}

TEST_F(TkTest, CommandIsDeletedWithItsWidget) {
    interp.call({"frame", ".f"});
    interp.call({"button", ".f.b"});
    const std::string own = interp.command([](auto&) {}, ".f.b");
    const std::string parents = interp.command([](auto&) {}, ".f");
    const std::string free = interp.command([](auto&) {});
    // Destroying .f takes its child .f.b along, so the commands of both go; the one registered
    // without a widget has no part in that.
    interp.call({"destroy", ".f"});
    EXPECT_FALSE(command_exists(own));
    EXPECT_FALSE(command_exists(parents));
    EXPECT_TRUE(command_exists(free));
}

// The command belongs to the button inside the dialog, so destroying the dialog deletes the
// command while its callable is still running. The callable must be kept until it returns, or its
// captures would dangle in the lines after the destroy.
TEST_F(TkTest, CallbackThatDestroysItsOwnWidgetStaysAliveUntilItReturns) {
    bool destroyed = false;
    bool alive_after_destroy = false;
    interp.call({"toplevel", ".dlg"});
    interp.call({"button", ".dlg.close"});
    auto probe = std::make_shared<DestroyProbe>(destroyed);
    const std::string name = interp.command(
        [&, probe](auto&) {
            interp.call({"destroy", ".dlg"});
            // The command is gone now; the callable and what it holds must not be.
            alive_after_destroy = !destroyed && probe->destroyed == false;
        },
        ".dlg.close");
    // Drops the test's own reference, leaving the callable as the only holder. From here on,
    // destroyed turns true exactly when the last copy of the callable is freed.
    probe.reset();
    interp.call({".dlg.close", "configure", "-command", name});
    interp.call({".dlg.close", "invoke"});
    EXPECT_TRUE(alive_after_destroy);
    // Being kept during the call must not become a leak: once invoke has returned, the callable is
    // gone.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(command_exists(name));
}

TEST_F(TkTest, DeleteCommandRemovesItAndFreesTheCallable) {
    bool destroyed = false;
    auto probe = std::make_shared<DestroyProbe>(destroyed);
    const std::string name = interp.command([probe](auto&) {});
    // Without this the test's own pointer would keep the probe alive, and destroyed could not show
    // that the callable was freed.
    probe.reset();
    interp.delete_command(name);
    EXPECT_FALSE(command_exists(name));
    EXPECT_TRUE(destroyed);
    interp.delete_command(name);  // a second time does nothing
}

TEST_F(TkTest, CommandForAMissingWidgetIsRefused) {
    EXPECT_THROW(interp.command([](auto&) {}, ".nowhere"), Error);
}

TEST_F(TkTest, BindingReceivesTheEventFields) {
    shown_toplevel();
    interp.call({"frame", ".t.f", "-width", "100", "-height", "80"});
    interp.call({"pack", ".t.f"});
    // Lets the layout settle before <Configure> is bound, so that packing the frame does not add
    // events of its own.
    pump_idle(interp);
    std::vector<Event> events;
    for (const char* sequence : {"<Button-1>", "<MouseWheel>", "<Configure>"}) {
        interp.bind(".t.f", sequence, [&](const Event& e) { events.push_back(e); });
    }
    // Starts from an empty list, because the checks below go by position: 0 is the click, 1 the
    // wheel, 2 the resize.
    events.clear();
    // Without -when, event generate handles the event before it returns, so no pumping is needed
    // before the checks.
    interp.call({"event", "generate", ".t.f", "<Button-1>", "-x", 5, "-y", 7});
    interp.call({"event", "generate", ".t.f", "<MouseWheel>", "-delta", -120});
    interp.call({"event", "generate", ".t.f", "<Configure>", "-width", 90, "-height", 30});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].widget, ".t.f");
    EXPECT_EQ(events[0].x, 5);
    EXPECT_EQ(events[0].y, 7);
    EXPECT_EQ(events[0].button, 1);
    // A field that does not apply to the event comes out empty: a click has no keysym.
    EXPECT_EQ(events[0].keysym, "");
    EXPECT_EQ(events[1].delta, -120);
    EXPECT_EQ(events[2].width, 90);
    EXPECT_EQ(events[2].height, 30);
}

TEST_F(TkTest, KeyBindingReceivesKeysymAndCharacter) {
    shown_toplevel();
    interp.call({"entry", ".t.e"});
    interp.call({"pack", ".t.e"});
    interp.call({"focus", "-force", ".t.e"});
    // Key events go to the focus, which the X server grants in its own time.
    ASSERT_TRUE(pump_until(
        interp, [&] { return interp.call({"focus"}) == ".t.e"; }, DEADLINE));
    std::vector<Event> keys;
    // Bound only once the entry has the focus; before that, generated keys could go elsewhere.
    interp.bind(".t.e", "<KeyPress>", [&](const Event& e) { keys.push_back(e); });
    interp.call({"event", "generate", ".t.e", "<KeyPress>", "-keysym", "bracketleft"});
    interp.call({"event", "generate", ".t.e", "<KeyPress>", "-keysym", "Return"});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].keysym, "bracketleft");
    // The keysym names the key and the text is what it types, so "bracketleft" comes with "[". A
    // bracket is also special in Tcl, so it must get through the binding script unevaluated.
    EXPECT_EQ(keys[0].text, "[");
    EXPECT_EQ(keys[1].keysym, "Return");
}

TEST_F(TkTest, BindingAgainReplacesAndDeletesTheOldCommand) {
    shown_toplevel();
    interp.call({"frame", ".t.f"});
    interp.call({"pack", ".t.f"});
    pump_idle(interp);
    std::vector<std::string> calls;
    // Both calls use the same widget and sequence, so the second takes the place of the first. The
    // first command can then no longer be reached, and keeping it would leak its callable.
    const std::string first = interp.bind(".t.f", "<<Ping>>", [&](auto&) { calls.push_back("1"); });
    const std::string second =
        interp.bind(".t.f", "<<Ping>>", [&](auto&) { calls.push_back("2"); });
    interp.call({"event", "generate", ".t.f", "<<Ping>>"});
    EXPECT_THAT(calls, ElementsAre("2"));
    EXPECT_FALSE(command_exists(first));
    EXPECT_TRUE(command_exists(second));
}

TEST_F(TkTest, BindAddKeepsTheBindingsBefore) {
    shown_toplevel();
    interp.call({"frame", ".t.f"});
    interp.call({"pack", ".t.f"});
    pump_idle(interp);
    std::vector<std::string> calls;
    interp.bind(".t.f", "<<Ping>>", [&](auto&) { calls.push_back("first"); });
    // Unlike a second bind, this appends: both callables run for one event, in the order they were
    // added.
    interp.bind_add(".t.f", "<<Ping>>", [&](auto&) { calls.push_back("added"); });
    interp.call({"event", "generate", ".t.f", "<<Ping>>"});
    EXPECT_THAT(calls, ElementsAre("first", "added"));
}

TEST_F(TkTest, WidgetBindingDiesWithTheWidgetClassBindingDoesNot) {
    interp.call({"frame", ".f", "-class", "Probe"});
    const std::string widget = interp.bind(".f", "<<Ping>>", [](auto&) {});
    // "Probe" is a class and not a widget path, so this binding serves every widget of that class
    // and must outlast the single frame destroyed below.
    const std::string klass = interp.bind("Probe", "<<Ping>>", [](auto&) {});
    interp.call({"destroy", ".f"});
    EXPECT_FALSE(command_exists(widget));
    EXPECT_TRUE(command_exists(klass));
}

// A toplevel's bindings also see events of the widgets inside it, and Tk destroys children first,
// hence ".t.f" before ".t". The command must therefore outlive the child's event and still answer
// the toplevel's own, going only after that.
TEST_F(TkTest, DestroyBindingOfAWidgetRunsForItAndItsChildrenThenGoes) {
    // Tk's own error dialog would wait for a click; a failing binding must not reach it.
    interp.call({"proc", "bgerror", "message", "lappend ::errors $message"});
    interp.call({"toplevel", ".t"});
    interp.call({"frame", ".t.f"});
    std::vector<std::string> seen;
    const std::string name =
        interp.bind(".t", "<Destroy>", [&](const Event& event) { seen.push_back(event.widget); });
    interp.call({"destroy", ".t"});
    // Tcl reports background errors from an idle handler, so a failed binding would show up only
    // after this.
    pump_idle(interp);
    EXPECT_THAT(seen, ElementsAre(".t.f", ".t"));
    EXPECT_FALSE(command_exists(name));
    // lappend creates the variable on its first use, so its absence means that bgerror never ran.
    EXPECT_FALSE(interp.call_bool({"info", "exists", "::errors"}));
}

TEST_F(TkTest, ItemBindingScriptRunsTheCallable) {
    shown_toplevel();
    interp.call({"canvas", ".t.c", "-width", "100", "-height", "100"});
    interp.call({"pack", ".t.c"});
    // The id is used only in the failure message; the binding below goes by the tag "box".
    const std::string item =
        interp.call({".t.c", "create", "rectangle", 0, 0, 50, 50, "-fill", "red", "-tags", "box"});
    std::vector<Event> clicks;
    interp.call({".t.c", "bind", "box", "<Button-1>",
                 interp.event_script([&](const Event& e) { clicks.push_back(e); }, ".t.c")});
    pump_idle(interp);
    // A canvas gives button events to the item under the pointer, which it works out from pointer
    // movement. Without this motion the click might find no current item. The point (10, 10) lies
    // inside the filled square from 0 to 50.
    interp.call({"event", "generate", ".t.c", "<Motion>", "-x", 10, "-y", 10});
    interp.call({"event", "generate", ".t.c", "<Button-1>", "-x", 10, "-y", 12});
    ASSERT_EQ(clicks.size(), 1u) << "item " << item;
    // The click is at y 12 and the motion at y 10, so this value can come only from the click.
    EXPECT_EQ(clicks[0].y, 12);
}

TEST_F(TkTest, BindToAMissingWidgetThrowsAndLeavesNoCommand) {
    // Lists the commands whose names start with the callback prefix, to compare with after the two
    // refused binds.
    const auto before = interp.call_list({"info", "commands", "::tarvelo_cb*"});
    EXPECT_THROW(interp.bind(".nowhere", "<Button-1>", [](auto&) {}), Error);
    // "all" is a valid tag without any widget, so here it is the event sequence that is refused.
    // Both ways of failing must take back the command made for the callable.
    EXPECT_THROW(interp.bind("all", "<NotAnEvent>", [](auto&) {}), Error);
    EXPECT_EQ(interp.call_list({"info", "commands", "::tarvelo_cb*"}), before);
}

}  // namespace
}  // namespace tarvelo::tk::testing
