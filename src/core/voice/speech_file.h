#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice/voice_client.h"

namespace tarvelo::core::voice {

// How long a job of `chunks` chunks may take in all: 90 s a chunk, at least 120 s
// with the default limits.
std::chrono::milliseconds job_time_limit(const VoiceLimits& limits, std::size_t chunks);

// The message of a job that ran out of time, naming its limit in whole minutes
// (rounded up).
std::string tts_timeout_message(std::chrono::milliseconds limit);

// The first of folder/STEM.EXT, folder/STEM_1.EXT, folder/STEM_2.EXT, ... that does
// not exist yet, so a job never overwrites the file of an earlier one.
std::filesystem::path first_free_output_path(const std::filesystem::path& folder,
                                             std::string_view stem, std::string_view extension);

// Speaks the chunks one after another into one MP3 at `target`, within `time_limit`
// for all of them. The audio goes as it arrives into a file created new beside the
// target, which becomes the target (replacing a file of that name) only once every
// chunk has ended and the file holds audio; on any failure, time-out or cancel it
// is removed and nothing appears at the target. Runs on the caller's thread; throws
// what VoiceClient::speak throws, and VoiceError when the file cannot be made.
void speak_chunks_to_file(VoiceClient& client, const std::vector<std::string>& chunks,
                          const VoiceChoice& choice, const std::filesystem::path& target,
                          std::chrono::milliseconds time_limit);

}  // namespace tarvelo::core::voice
