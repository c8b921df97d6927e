#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>

namespace tarvelo::speech {

// Receives the decoded sound, 16 kHz mono in [-1, 1), block by block.
using SampleSink = std::function<void(std::span<const float> samples)>;

// Decodes the sound of a media file with ffmpeg (`ffmpeg` is its path or bare name),
// streaming it into `sink`. The path always names a file: however it reads ("-x.wav",
// "concat:a|b"), ffmpeg sees it as "file:" and the absolute path. Throws MediaError
// with ffmpeg's reason, or Cancelled; the child is ended and reaped either way.
void decode_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& media,
                  const SampleSink& sink, std::stop_token cancel);

}  // namespace tarvelo::speech
