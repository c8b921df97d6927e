#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tarvelo::speech {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int HOP = 160;
inline constexpr int N_FFT = 400;
inline constexpr int WINDOW_FRAMES = 3000;  // 30 s
inline constexpr std::size_t PADDING_SAMPLES = 480000;

// The log-mel spectrogram of a whole file, frame by frame.
struct LogMel {
    int n_mels = 80;
    std::size_t content_frames = 0;  // the frames of the sound itself: ⌊samples/160⌋
    std::vector<float> values;       // [frames][n_mels]; the silence padding follows

    std::size_t frames() const { return values.size() / n_mels; }
    // The encoder's input: [n_mels][3000] from frame `seek` on (zeros past the end).
    std::vector<float> window(std::size_t seek) const;
};

// The mel filter bank [n_mels][201], Slaney style over 0–8000 Hz.
std::vector<double> mel_filters(int n_mels);

// Builds the log-mel while samples stream in, keeping only a few hundred of them.
// The end is padded with 30 s of zero samples before the STFT, as openai's front end
// does, so a short last window ends in the log-mel of silence: that is the behaviour
// the published models were run with.
class LogMelBuilder {
  public:
    explicit LogMelBuilder(int n_mels);
    LogMelBuilder(const LogMelBuilder&) = delete;
    LogMelBuilder& operator=(const LogMelBuilder&) = delete;
    ~LogMelBuilder();

    // Samples at 16 kHz in [-1, 1).
    void push(std::span<const float> samples);
    std::size_t samples() const { return _samples; }
    // Pads, computes the remaining frames, clamps and scales. Call once.
    LogMel finish();

  private:
    struct Filter {
        int first_bin;
        std::vector<double> weights;
    };
    void compute_frames(bool at_end);
    double sample(std::size_t padded_index) const;

    int _n_mels;
    std::vector<Filter> _filters;
    std::vector<double> _hann;
    std::vector<float> _head;     // the first 201 samples, for the reflection at the start
    std::vector<float> _pending;  // samples from _pending_start on
    std::size_t _pending_start = 0;
    std::size_t _samples = 0;  // real samples pushed
    std::size_t _total = 0;    // with the padding once finishing
    std::size_t _next_frame = 0;
    std::vector<float> _log;  // [frames][n_mels], log10 before the clamp
    double* _in = nullptr;    // FFTW buffers
    void* _out = nullptr;
};

}  // namespace tarvelo::speech
