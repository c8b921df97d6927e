/*
 * Runs ffmpeg as a child process and turns the raw 16-bit samples on its stdout into floats for
 * the caller's sink. Both of the child's streams arrive through one callback: stderr collects in a
 * bounded tail, stdout is converted at once, so the whole sound is never held here. The exit
 * status is judged only after reading ends, so a sink may already have received samples when
 * MediaError is thrown.
 */
#include "speech/audio.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "speech/errors.h"
#include "support/child.h"
#include "support/log.h"

namespace tarvelo::speech {
namespace {

constexpr std::size_t STDERR_KEPT = 4096;

// The last non-empty line of ffmpeg's complaints.
std::string last_line(const std::string& text) {
    // For "a\nb\r\n", end is 2 and start is 1, which gives "b"; text of nothing but line breaks
    // gives "".
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

void decode_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& media,
                  const SampleSink& sink, std::stop_token cancel) {
    const std::string name = media.filename().string();
    std::error_code error;
    const auto absolute = std::filesystem::absolute(media, error);
    if (error || !std::filesystem::is_regular_file(absolute, error)) {
        throw MediaError("The file " + media.string() + " does not exist.");
    }
    support::ChildOptions options;
    options.argv = {ffmpeg.string(),
                    "-nostdin",
                    "-hide_banner",
                    "-loglevel",
                    "error",
                    "-i",
                    "file:" + absolute.string(),
                    "-vn",
                    "-sn",
                    "-dn",
                    "-ac",
                    "1",
                    "-ar",
                    "16000",
                    "-f",
                    "s16le",
                    "-"};
    // The lambda lets child be initialised directly while a SpawnError still becomes a MediaError.
    support::Child child = [&] {
        try {
            return support::Child::spawn(options);
        } catch (const support::SpawnError& failure) {
            throw MediaError(std::string("Could not start ffmpeg: ") + failure.what());
        }
    }();
    std::string complaints;
    std::vector<float> block;
    char odd_byte = 0;
    bool has_odd_byte = false;
    const auto exit = child.read_bytes([&](std::string_view bytes, support::Stream from) {
        throw_if_cancelled(cancel);
        if (from == support::Stream::err) {
            complaints += bytes;
            // Drops the oldest bytes, since the reason is taken from the last line: 4000 held plus
            // 200 new loses the first 104.
            if (complaints.size() > STDERR_KEPT) {
                complaints.erase(0, complaints.size() - STDERR_KEPT);
            }
            return;
        }
        // Declared outside the if because bytes may view it until the conversion below is done.
        std::string joined;
        if (has_odd_byte) {
            joined.assign(1, odd_byte);
            joined += bytes;
            bytes = joined;
        }
        // Chunks can split a sample: 5 bytes give two samples and a held byte, which the next
        // chunk gets in front.
        const std::size_t count = bytes.size() / 2;
        has_odd_byte = bytes.size() % 2 != 0;
        if (has_odd_byte) {
            odd_byte = bytes.back();
        }
        block.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // memcpy because the bytes may be unaligned for int16_t.
            std::int16_t value;
            std::memcpy(&value, bytes.data() + 2 * i, 2);
            block[i] = static_cast<float>(value) / 32768.0f;
        }
        // The block's storage is reused, so the span holds these samples only during the call.
        sink(block);
    });
    if (!exit.succeeded()) {
        support::Logger("speech").warn("ffmpeg could not read " + name + ": " + complaints);
        const std::string reason = last_line(complaints);
        if (reason.find("does not contain any stream") != std::string::npos) {
            throw MediaError(name + " has no sound to transcribe.");
        }
        throw MediaError("Could not read the sound of " + name +
                         (reason.empty() ? "." : ": " + reason));
    }
}

}  // namespace tarvelo::speech
