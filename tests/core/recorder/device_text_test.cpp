/*
 * Checks the steps that turn a device listing into CaptureDevice entries, with literals in place
 * of a running program. Console bytes first become UTF-8 in decode_console_bytes, then
 * parse_ffmpeg_sources takes label, format and input from the lines; pactl's JSON goes straight to
 * parse_pactl_sources. ffmpeg_sources_listed judges separately whether a listing worked, since an
 * empty device list alone cannot tell.
 */
#include "core/recorder/device_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvelo::core {
namespace {

using Devices = std::vector<CaptureDevice>;

TEST(DeviceTextTest, BytesDecodeAsUtf8ElseAsWindows1252) {
    // The literals break off after \xb3 and \xf3 because a hex escape swallows every hex digit
    // behind it, and the f of "fono" is one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Micr\xc3\xb3"
         "fono",
         "Micr\xc3\xb3"
         "fono"},  // UTF-8 stays
        {"Micr\xf3"
         "fono",
         "Micr\xc3\xb3"
         "fono"},                                                                    // Latin-1 ó
        {"Webcam \x80 \x93x\x94", "Webcam \xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d"},  // € “ ”
        {"bad \x81 byte", "bad \xef\xbf\xbd byte"},  // no character: U+FFFD
        {"\xc3", "\xc3\x83"},                        // cut UTF-8 is 1252
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(decode_console_bytes(bytes), text);
    }
}

TEST(DeviceTextTest, FfmpegSourceListsGiveLabelAndInput) {
    struct Case {
        const char* name;
        std::string text;
        const char* format;
        Devices devices;
    };
    // A device line needs a marker column and a blank before the input, so "*nospace" and
    // "[x11grab] blah" yield nothing. The label runs to the last closing bracket, which keeps "USB
    // [HD] Cam" whole, and empty brackets make the input its own label. Repeated devices stay, in
    // listing order.
    const Case cases[] = {
        {"pulse with a server",
         "Auto-detected sources for pulse:\n"
         "* testsink.monitor [Monitor of Null Output] (none)\n"
         "  alsa_input.usb-Blue [Yeti Stereo Microphone] (audio)\n",
         "pulse",
         {{"Monitor of Null Output", "pulse", "testsink.monitor"},
          {"Yeti Stereo Microphone", "pulse", "alsa_input.usb-Blue"}}},
        {"pulse without a server",
         "Auto-detected sources for pulse:\nCannot list sources: Generic error in an external "
         "library\n",
         "pulse",
         {}},
        {"v4l2 with CR LF, brackets in a name and no description",
         "Auto-detected sources for video4linux2,v4l2:\r\n"
         "* /dev/video0 [Integrated Camera: Integrated C] (none)\r\n"
         "  /dev/video2 [USB [HD] Cam] (video)\r\n"
         "  /dev/video4 [] (none)\r\n",
         "v4l2",
         {{"Integrated Camera: Integrated C", "v4l2", "/dev/video0"},
          {"USB [HD] Cam", "v4l2", "/dev/video2"},
          {"/dev/video4", "v4l2", "/dev/video4"}}},
        {"no media types, twice the same device",
         "* hw:1,0 [Mic]\n* hw:1,0 [Mic]\n",
         "alsa",
         {{"Mic", "alsa", "hw:1,0"}, {"Mic", "alsa", "hw:1,0"}}},
        {"noise", "ffmpeg version 5.1\n[x11grab] blah [x] (y)\n*nospace [a] (none)\n", "pulse", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ffmpeg_sources(decode_console_bytes(c.text), c.format), c.devices);
    }
    // A single \xf3 makes the text invalid as UTF-8, so it is read as Windows-1252 and the label
    // comes out with \xc3\xb3.
    EXPECT_EQ(parse_ffmpeg_sources(decode_console_bytes("* alsa_in [Micr\xf3"
                                                        "fono USB] (none)\n"),
                                   "pulse"),
              (Devices{{"Micr\xc3\xb3"
                        "fono USB",
                        "pulse", "alsa_in"}}));
}

TEST(DeviceTextTest, AMegabyteLineIsNoDeviceAndStopsNothing) {
    // Apart from its 1,048,576 letters the line is well formed, so only its length can rule it
    // out; the short line behind it must still be parsed.
    const std::string line = "* hw:9,0 [" + std::string(1 << 20, 'm') + "] (none)\n";
    EXPECT_EQ(parse_ffmpeg_sources(line + "* hw:1,0 [Mic]\n", "alsa"),
              (Devices{{"Mic", "alsa", "hw:1,0"}}));
}

TEST(DeviceTextTest, ListingRanOnlyWhenFfmpegNamedItsSourcesWithoutFailing) {
    // The header line alone counts as a listing that ran, even with no device below it. "Cannot
    // list sources" in either argument overrules the header.
    EXPECT_TRUE(ffmpeg_sources_listed("Auto-detected sources for video4linux2,v4l2:\n", ""));
    EXPECT_FALSE(ffmpeg_sources_listed("Auto-detected sources for pulse:\n",
                                       "Cannot list sources: Generic error\n"));
    EXPECT_FALSE(
        ffmpeg_sources_listed("Auto-detected sources for pulse:\nCannot list sources: "
                              "Not implemented\n",
                              ""));
    EXPECT_FALSE(ffmpeg_sources_listed("", "Unknown input format: 'pulse'\n"));
}

TEST(DeviceTextTest, PactlSourcesGiveDescriptionAndName) {
    // An empty description falls back to the name, while an entry without a name is dropped, as
    // there would be no input to open.
    const std::string json = R"([
        {"index":0,"name":"testsink.monitor","description":"Monitor of Null Output"},
        {"index":1,"name":"alsa_input.pci","description":""},
        {"index":2,"description":"nameless"},
        {"index":3,"name":"mic.ü","description":"Micrófono"}
    ])";
    EXPECT_EQ(parse_pactl_sources(json),
              (Devices{{"Monitor of Null Output", "pulse", "testsink.monitor"},
                       {"alsa_input.pci", "pulse", "alsa_input.pci"},
                       {"Micrófono", "pulse", "mic.ü"}}));
    // An empty array is a valid answer with no devices. Text that is not JSON, or JSON that is not
    // an array, throws, so a caller can tell failure from "none".
    EXPECT_EQ(parse_pactl_sources("[]"), Devices{});
    EXPECT_THROW(parse_pactl_sources("Connection failure: Connection refused"), std::runtime_error);
    EXPECT_THROW(parse_pactl_sources(R"({"name":"x"})"), std::runtime_error);
}

TEST(DeviceTextTest, ListFormQuotesEachItemAndDoublesBackslashes) {
    EXPECT_EQ(list_form({}), "[]");
    EXPECT_EQ(list_form({"ffmpeg", "-sources", "C:\\dev\\x", "it's"}),
              "['ffmpeg', '-sources', 'C:\\\\dev\\\\x', 'it's']");
}

}  // namespace
}  // namespace tarvelo::core
