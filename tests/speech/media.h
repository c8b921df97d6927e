/*
 * Makes sound and media files for tests: a WAV writer for given samples, a generated tone to feed
 * it, and a wrapper that has ffmpeg synthesise a clip. The first two need no outside program; the
 * clip maker runs ffmpeg as a child and turns a failed run into an exception carrying its error
 * output.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child.h"
#include "testkit/files.h"

namespace tarvelo::speech::testing {

// A 16 kHz mono 16-bit WAV file of these samples (values over 32768).
inline void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& pcm) {
    std::string bytes;
    // Writes the low bytes of a value, least significant first, as WAV requires whatever the
    // host's byte order: 16000 in 4 bytes becomes 80 3E 00 00.
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    bytes += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(16000, 4), put(32000, 4), put(2, 2), put(16, 2);
    bytes += "data";
    put(data, 4);
    for (const auto sample : pcm) {
        put(static_cast<std::uint16_t>(sample), 2);
    }
    testkit::write_file(path, bytes);
}

// The driver cases' sound (reference.py's wav_samples): a quiet 440 Hz tone.
inline std::vector<std::int16_t> tone(double seconds) {
    const auto count = static_cast<std::size_t>(seconds * 16000);
    std::vector<std::int16_t> pcm(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / 16000;
        pcm[n] = static_cast<std::int16_t>(
            std::nearbyint(0.3 * std::sin(2 * 3.14159265358979323846 * 440 * t) * 32767));
    }
    return pcm;
}

// Makes a clip with ffmpeg's lavfi sources: `inputs` are its -f lavfi -i arguments.
inline void make_clip(const std::filesystem::path& path, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& output_options = {}) {
    support::ChildOptions options;
    options.argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    for (const auto& input : inputs) {
        options.argv.insert(options.argv.end(), {"-f", "lavfi", "-i", input});
    }
    // ffmpeg applies options to the file named after them, so these must follow the inputs and
    // precede the output path.
    options.argv.insert(options.argv.end(), output_options.begin(), output_options.end());
    options.argv.push_back(path.string());
    const auto result = support::run(options);
    if (!result.exit.succeeded()) {
        throw std::runtime_error("ffmpeg could not make a clip: " + result.err);
    }
}

}  // namespace tarvelo::speech::testing
