/*
 * Checks how a listing of ALSA PCM devices becomes capture entries of card number, device number
 * and name. Two tests hand text to parse_alsa_pcm, and the last reads it from a file through
 * list_alsa_captures.
 */
#include "platform/alsa_devices.h"

#include <gtest/gtest.h>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::platform {
namespace {

TEST(AlsaDevicesTest, OnlyDevicesThatCaptureAreListed) {
    // The name may itself hold the separator: in the "03-00" line the id before it and the
    // playback and capture parts after it are cut off, leaving "Name : with : colons".
    const std::string pcm =
        "00-00: ALC887-VC Analog : ALC887-VC Analog : playback 1 : capture 1\n"
        "00-01: ALC887-VC Digital : ALC887-VC Digital : playback 1\n"
        "01-00: USB Audio : USB Audio : capture 1\n"
        "02-03: HDMI 0 : HDMI 0 : playback 1\n"
        "03-00: id : Name : with : colons : playback 1 : capture 2\n"
        "garbage line\n";
    EXPECT_EQ(parse_alsa_pcm(pcm), (std::vector<AlsaCapture>{{0, 0, "ALC887-VC Analog"},
                                                             {1, 0, "USB Audio"},
                                                             {3, 0, "Name : with : colons"}}));
    EXPECT_TRUE(parse_alsa_pcm("").empty());
}

TEST(AlsaDevicesTest, AMegabyteLineIsNoCardAndStopsNothing) {
    // The first line has 1,048,576 letters and a capture part, yet it is dropped and the next line
    // still parsed.
    const std::string pcm = "00-00: x : " + std::string(1 << 20, 'n') +
                            " : capture 1\n01-00: USB Audio : USB Audio : capture 1\n";
    EXPECT_EQ(parse_alsa_pcm(pcm), (std::vector<AlsaCapture>{{1, 0, "USB Audio"}}));
}

TEST(AlsaDevicesTest, AMissingListingIsAFailureNotAnEmptyList) {
    testkit::TempDir dir;
    EXPECT_THROW(list_alsa_captures(dir / "pcm"), AlsaListError);
    testkit::write_file(dir / "pcm", "01-00: USB Audio : USB Audio : capture 1\n");
    EXPECT_EQ(list_alsa_captures(dir / "pcm"), (std::vector<AlsaCapture>{{1, 0, "USB Audio"}}));
}

}  // namespace
}  // namespace tarvelo::platform
