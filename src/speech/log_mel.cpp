/*
 * Turns audio samples into normalised log-mel frames, as they arrive. `push` stores samples and
 * computes each frame whose span is complete; `finish` adds the zero padding, computes the
 * remaining frames and scales them all by the overall peak, which is known only then. It moves the
 * frames out of the builder, so it is the last call. `LogMel::window` then cuts windows of fixed
 * length from the result.
 */
#include "speech/log_mel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace tarvelo::speech {
namespace {

constexpr int BINS = N_FFT / 2 + 1;
constexpr int REFLECT = N_FFT / 2;

// Linear below 1000 Hz and logarithmic above, meeting at 15: 500 Hz gives 7.5 and 6400 Hz gives 15
// + 27 = 42. `mel_to_hz` is its inverse and must change with it.
double hz_to_mel(double hz) {
    return hz < 1000 ? hz / (200.0 / 3) : 15 + 27 * std::log(hz / 1000) / std::log(6.4);
}

double mel_to_hz(double mel) {
    return mel < 15 ? mel * (200.0 / 3) : 1000 * std::exp(std::log(6.4) / 27 * (mel - 15));
}

// FFTW's planner is not thread-safe; one plan serves every builder, each with its own
// buffers through the new-array execute call.
fftw_plan shared_plan() {
    static std::mutex lock;
    static fftw_plan plan = nullptr;
    std::lock_guard guard(lock);
    if (plan == nullptr) {
        double* in = fftw_alloc_real(N_FFT);
        fftw_complex* out = fftw_alloc_complex(BINS);
        // The plan outlives the arrays it was made with, since each execution names its own. Those
        // must be aligned like these, which is why the builder also allocates with FFTW.
        plan = fftw_plan_dft_r2c_1d(N_FFT, in, out, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
    }
    return plan;
}

}  // namespace

std::vector<double> mel_filters(int n_mels) {
    std::vector<double> points(n_mels + 2);
    const double top = hz_to_mel(8000);
    for (int i = 0; i < n_mels + 2; ++i) {
        // Filter m rises from point m to m + 1 and falls to m + 2, hence two points more than
        // filters.
        points[i] = mel_to_hz(top * i / (n_mels + 1));
    }
    std::vector<double> bank(std::size_t(n_mels) * BINS, 0.0);
    for (int m = 0; m < n_mels; ++m) {
        const double norm = 2.0 / (points[m + 2] - points[m]);
        for (int k = 0; k < BINS; ++k) {
            const double f = k * double(SAMPLE_RATE) / N_FFT;
            const double lower = (f - points[m]) / (points[m + 1] - points[m]);
            const double upper = (points[m + 2] - f) / (points[m + 2] - points[m + 1]);
            // Outside the triangle one of the slopes is negative, which the max turns into 0. The
            // norm makes the area of each triangle 1 over its width in Hz.
            bank[std::size_t(m) * BINS + k] = std::max(0.0, std::min(lower, upper)) * norm;
        }
    }
    return bank;
}

std::vector<float> LogMel::window(std::size_t seek) const {
    std::vector<float> out(std::size_t(n_mels) * WINDOW_FRAMES, 0.0f);
    // A seek at or past the end gives a window of zeros. With 3500 frames and seek 3000, 500 are
    // copied and the other 2500 stay zero.
    const std::size_t available =
        frames() > seek ? std::min<std::size_t>(WINDOW_FRAMES, frames() - seek) : 0;
    for (std::size_t t = 0; t < available; ++t) {
        const float* frame = values.data() + (seek + t) * n_mels;
        for (int m = 0; m < n_mels; ++m) {
            out[std::size_t(m) * WINDOW_FRAMES + t] = frame[m];
        }
    }
    return out;
}

LogMelBuilder::LogMelBuilder(int n_mels) : _n_mels(n_mels), _hann(N_FFT) {
    const auto bank = mel_filters(n_mels);
    for (int m = 0; m < n_mels; ++m) {
        const double* row = bank.data() + std::size_t(m) * BINS;
        int first = 0;
        // Only the span of nonzero weights is kept, so the sum per frame skips the rest. A filter
        // without any ends up with an empty span.
        while (first < BINS && row[first] == 0) {
            ++first;
        }
        int last = BINS;
        while (last > first && row[last - 1] == 0) {
            --last;
        }
        _filters.push_back({first, std::vector<double>(row + first, row + last)});
    }
    for (int n = 0; n < N_FFT; ++n) {
        _hann[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / N_FFT);
    }
    _in = fftw_alloc_real(N_FFT);
    _out = fftw_alloc_complex(BINS);
}

LogMelBuilder::~LogMelBuilder() {
    fftw_free(_in);
    fftw_free(_out);
}

void LogMelBuilder::push(std::span<const float> samples) {
    // Keeps the first REFLECT + 1 samples apart, as the reflection needs them and `_pending` may
    // drop its beginning.
    for (std::size_t i = 0; i < samples.size() && _head.size() <= REFLECT; ++i) {
        _head.push_back(samples[i]);
    }
    _pending.insert(_pending.end(), samples.begin(), samples.end());
    _samples += samples.size();
    _total += samples.size();
    compute_frames(false);
}

// The padded signal at `index` (which counts the 200 reflected samples at the start).
double LogMelBuilder::sample(std::size_t index) const {
    if (index < REFLECT) {
        // Mirrors around sample 0 without repeating it: index 0 reads sample 200 and index 199
        // reads sample 1.
        return _head[REFLECT - index];
    }
    const std::size_t real = index - REFLECT;
    if (real >= _samples) {
        // The zero padding, and past it the reflection, which lands in the padding too.
        return 0.0;
    }
    return _pending[real - _pending_start];
}

void LogMelBuilder::compute_frames(bool at_end) {
    const fftw_plan plan = shared_plan();
    auto* spectrum = static_cast<fftw_complex*>(_out);
    const std::size_t frames = at_end ? _total / HOP : 0;
    while (true) {
        const std::size_t start = _next_frame * HOP;  // in padded indices
        // While audio still arrives, a frame waits until its whole span is there: frame 0 needs
        // 201 samples, the last of them for the reflection. At the end the count is fixed by the
        // padded length instead.
        if (at_end ? _next_frame >= frames
                   : (_total <= REFLECT || start + N_FFT > _total + REFLECT)) {
            break;
        }
        for (int n = 0; n < N_FFT; ++n) {
            _in[n] = _hann[n] * sample(start + n);
        }
        fftw_execute_dft_r2c(plan, _in, spectrum);
        for (const auto& filter : _filters) {
            double energy = 0;
            for (std::size_t k = 0; k < filter.weights.size(); ++k) {
                const auto& bin = spectrum[filter.first_bin + k];
                energy += filter.weights[k] * (bin[0] * bin[0] + bin[1] * bin[1]);
            }
            // The floor keeps silence finite, at -10.
            _log.push_back(static_cast<float>(std::log10(std::max(energy, 1e-10))));
        }
        ++_next_frame;
    }
    // Keep what the next frame still reads.
    std::size_t keep_from = _next_frame * HOP > REFLECT ? _next_frame * HOP - REFLECT : 0;
    // `_pending_start` is the sample number of _pending[0]. The limit keeps the erase below within
    // what is stored.
    keep_from = std::min(keep_from, _pending_start + _pending.size());
    // Erasing shifts all that remains, so it waits until more than 65536 samples are stale.
    if (keep_from > _pending_start + 65536) {
        _pending.erase(_pending.begin(), _pending.begin() + (keep_from - _pending_start));
        _pending_start = keep_from;
    }
}

LogMel LogMelBuilder::finish() {
    // The zero padding is not stored: sample() reads zeros past the real end.
    _total = _samples + PADDING_SAMPLES;
    // Audio of 200 samples or fewer is filled up with zeros, so that the reflection has values to
    // read.
    while (_head.size() <= REFLECT) {
        _head.push_back(0.0f);
    }
    compute_frames(true);
    LogMel mel;
    mel.n_mels = _n_mels;
    mel.content_frames = _samples / HOP;
    float peak = -std::numeric_limits<float>::infinity();
    for (const float value : _log) {
        peak = std::max(peak, value);
    }
    mel.values = std::move(_log);
    for (float& value : mel.values) {
        // Values more than 8 below the peak are raised to that floor, then rescaled: with a peak
        // of 0, the range -8 to 0 becomes -1 to 1.
        value = (std::max(value, peak - 8.0f) + 4.0f) / 4.0f;
    }
    return mel;
}

}  // namespace tarvelo::speech
