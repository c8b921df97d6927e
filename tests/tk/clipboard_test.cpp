/*
 * Writes text with clipboard_set and reads it back with clipboard_get: odd text must survive
 * unchanged, a second write replaces the first, and a clipboard cleared by Tcl's own command gives
 * nullopt rather than an empty string.
 */
#include "tk/clipboard.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tarvelo::tk::testing {
namespace {

TEST_F(TkTest, HostileTextRoundTripsThroughTheClipboard) {
    for (const std::string& text : HOSTILE_TEXTS) {
        if (text.empty()) {
            continue;  // an empty clipboard reads as nothing; see below
        }
        SCOPED_TRACE(text);
        clipboard_set(interp, text);
        EXPECT_EQ(clipboard_get(interp), text);
    }
}

TEST_F(TkTest, SettingReplacesTheWholeClipboard) {
    clipboard_set(interp, "first");
    clipboard_set(interp, "second");
    EXPECT_EQ(clipboard_get(interp), "second");
}

TEST_F(TkTest, EmptyClipboardReadsAsNothing) {
    clipboard_set(interp, "something");
    interp.call({"clipboard", "clear"});
    EXPECT_EQ(clipboard_get(interp), std::nullopt);
}

}  // namespace
}  // namespace tarvelo::tk::testing
