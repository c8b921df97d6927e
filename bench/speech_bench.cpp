// Speech engine benchmark: on random models of the real tiny and base shapes, prints
// each measure as a ratio against a baseline measured in the same run:
//   int8 GEMM ops/s on the model's shapes ÷ a register-only multiply-add loop's peak
//   decoder-step weight bytes/s ÷ a sequential read
//   one window's encoder, int8 and f32 ÷ a plain fp32 OpenBLAS encoder
//   peak RSS of loading plus 60 s of audio (in a child process) ÷ the computed working set
// With TARVELO_WHISPER_MODEL_DIR naming a real model it also prints the real-time factor.

#include <cblas.h>
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "speech/forward.h"
#include "speech/kernels.h"
#include "speech/log_mel.h"
#include "speech/model_loader.h"
#include "speech/packed_product.h"
#include "speech/whisper_model.h"
#include "support/child.h"
#include "testkit/temp_dir.h"

namespace speech = tarvelo::speech;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the mean seconds of one call. The work runs repeats + 1 times, because the first call is
// not timed, so whatever it adds to sink is added that often too.
double seconds_of(const std::function<void()>& work, int repeats = 1) {
    work();  // warm caches and thread pools
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        work();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

// ---- baselines

std::atomic<long long> sink;

// Twelve independent accumulators in named registers: enough chains to cover the
// instruction's latency on two ports.
#define TARVELO_ACCUMULATE(step)                                                              \
    a0 = step(a0), a1 = step(a1), a2 = step(a2), a3 = step(a3), a4 = step(a4), a5 = step(a5), \
    a6 = step(a6), a7 = step(a7), a8 = step(a8), a9 = step(a9), a10 = step(a10), a11 = step(a11)

// Returns how many int8 operations it did; the caller does the timing. The target attribute
// compiles this one function for AVX-512 whatever the build flags are, so it may run only on a CPU
// that has those instructions. int8_peak asks the CPU before choosing it.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) double vnni_loop(long iterations) {
    const __m512i x = _mm512_set1_epi8(3), y = _mm512_set1_epi8(5);
    // Different starting values, so the compiler cannot fold chains together.
    __m512i a0 = _mm512_set1_epi32(0), a1 = _mm512_set1_epi32(1), a2 = _mm512_set1_epi32(2),
            a3 = _mm512_set1_epi32(3), a4 = _mm512_set1_epi32(4), a5 = _mm512_set1_epi32(5),
            a6 = _mm512_set1_epi32(6), a7 = _mm512_set1_epi32(7), a8 = _mm512_set1_epi32(8),
            a9 = _mm512_set1_epi32(9), a10 = _mm512_set1_epi32(10), a11 = _mm512_set1_epi32(11);
    for (long i = 0; i < iterations; ++i) {
// Each step adds four products of 3 × 5 to a 32-bit lane, 60 in all. The 20,000,000 iterations
// that int8_peak asks for reach 1.2 billion, which still fits a signed lane.
#define TARVELO_DP(a) _mm512_dpbusd_epi32(a, x, y)
        TARVELO_ACCUMULATE(TARVELO_DP);
#undef TARVELO_DP
    }
    // One lane of each accumulator goes to the atomic sink. Without a visible use of the results
    // the compiler could drop the whole loop.
    for (const __m512i a : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}) {
        alignas(64) int lanes[16];
        _mm512_store_si512(lanes, a);
        sink += lanes[0];
    }
    return double(iterations) * 12 * 64 * 2;  // 64 u8×s8 products and their sums each
}

// The fallback for CPUs without VNNI, with the same contract as vnni_loop: the operations done are
// returned and the caller times them.
__attribute__((target("avx2"))) double avx2_loop(long iterations) {
    const __m256i x = _mm256_set1_epi8(3), y = _mm256_set1_epi8(5);
    __m256i a0 = x, a1 = y, a2 = x, a3 = y, a4 = x, a5 = y, a6 = x, a7 = y, a8 = x, a9 = y, a10 = x,
            a11 = y;
    for (long i = 0; i < iterations; ++i) {
// maddubs adds two products of 3 × 5 into each 16-bit lane, so a lane grows by 30 a step and wraps
// after about 2,200 steps. The wrap does no harm, since the sums serve only to keep the loop
// alive.
#define TARVELO_MADD(a) _mm256_add_epi16(a, _mm256_maddubs_epi16(x, y))
        TARVELO_ACCUMULATE(TARVELO_MADD);
#undef TARVELO_MADD
    }
    for (const __m256i a : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}) {
        sink += _mm256_extract_epi16(a, 0);
    }
    // 12 registers of 32 products, each counted as a multiply and an add: 768 operations an
    // iteration, against 1,536 in vnni_loop.
    return double(iterations) * 12 * 32 * 2;
}

// int8 multiply-adds a second with every thread busy in registers only.
double int8_peak(int threads) {
    const bool vnni = __builtin_cpu_supports("avx512vnni");
    std::vector<std::thread> pool;
    std::atomic<double> ops{0};
    // The clock starts before the threads do and is read after the joins, so their start-up counts
    // as well. The 20,000,000 iterations a thread keep that share small.
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            const double done = vnni ? vnni_loop(20000000) : avx2_loop(20000000);
            double old = ops.load();
            // When another thread got in first, the exchange fails and loads the current sum into
            // old, so the retry adds to the newest value and no thread's count is lost.
            while (!ops.compare_exchange_weak(old, old + done)) {
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    return ops / std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes a second that `threads` threads read from a large buffer.
double sequential_read(int threads) {
    // 64 × 2^20 elements of 8 bytes. Filling them with ones writes to the pages, so the timed
    // passes read memory that is already in place.
    std::vector<std::uint64_t> buffer(std::size_t(64) << 20, 1);  // 512 MB
    const double time = seconds_of(
        [&] {
            std::uint64_t total = 0;
#pragma omp parallel for reduction(+ : total) num_threads(threads)
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                total += buffer[i];
            }
            // The reduction gives each thread its own partial total and joins them at the end;
            // storing the result keeps the reads from being optimised away.
            sink += static_cast<long long>(total);
        },
        3);
    return double(buffer.size() * sizeof(std::uint64_t)) / time;
}

// ---- a plain fp32 encoder: OpenBLAS products and straightforward loops, no threads of
// our own; the baseline the engine's encoder must beat.

void plain_linear(const speech::Linear& l, const std::vector<float>& x, int rows,
                  std::vector<float>& y) {
    // The output is resized and cleared before the input is read, so x and y must be different
    // vectors.
    y.assign(std::size_t(rows) * l.out, 0);
    // The weights lie as out rows of in values, hence the transposed second operand with a row
    // length of l.in. The result has one row of l.out values for each input row.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, l.out, l.in, 1, x.data(), l.in,
                l.weight.data(), l.in, 0, y.data(), l.out);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < l.out; ++c) {
            y[std::size_t(r) * l.out + c] += l.bias[c];
        }
    }
}

// Layer normalisation in place, row by row: each row of width values is brought to mean 0 and
// variance 1, then scaled by gamma and shifted by beta.
void plain_norm(const speech::Norm& n, std::vector<float>& x, int width) {
    for (std::size_t r = 0; r < x.size() / width; ++r) {
        float* row = &x[r * width];
        float mean = 0, var = 0;
        for (int i = 0; i < width; ++i)
            mean += row[i] / width;
        for (int i = 0; i < width; ++i)
            var += (row[i] - mean) * (row[i] - mean) / width;
        // The 1e-5 keeps the division finite for a constant row. Its variance is 0, every
        // difference is 0, and the row becomes beta.
        for (int i = 0; i < width; ++i)
            row[i] = (row[i] - mean) / std::sqrt(var + 1e-5f) * n.gamma[i] + n.beta[i];
    }
}

void plain_gelu(std::vector<float>& x) {
    for (auto& v : x)
        v = 0.5f * v * (1 + std::erf(v / std::sqrt(2.0f)));
}

// A convolution of kernel size 3 with one frame of zero padding on each side, done as a single
// matrix product. The input is laid out channel by channel, but the result frame by frame, so a
// caller must transpose between two convolutions.
std::vector<float> plain_conv(const std::vector<float>& in, int channels, int frames, int stride,
                              const std::vector<float>& w, const std::vector<float>& b, int out) {
    const int n = frames / stride;
    std::vector<float> cols(std::size_t(n) * channels * 3, 0), y(std::size_t(n) * out);
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < 3; ++k) {
                // The input frame under kernel position k. With stride 2, output frame 0 looks at
                // frames -1, 0 and 1, and output frame 1 at 1, 2 and 3. Frames outside the input
                // are skipped and keep the zero that cols was filled with, which is the padding.
                const int s = t * stride + k - 1;
                if (s >= 0 && s < frames)
                    cols[(std::size_t(t) * channels + c) * 3 + k] = in[std::size_t(c) * frames + s];
            }
    // Each row of cols holds the three neighbours of each channel side by side, the same order as
    // a row of w, so one product of n × (channels · 3) by the transposed weights gives all output
    // frames.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, out, channels * 3, 1, cols.data(),
                channels * 3, w.data(), channels * 3, 0, y.data(), out);
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < out; ++c)
            y[std::size_t(t) * out + c] += b[c];
    return y;
}

// Takes n_mels × 3000 log-mel values and returns 1500 rows of width d. It reads the float weights
// directly, so it needs a model loaded as f32. hw is the width of one attention head: 384 wide
// with 6 heads gives 64.
std::vector<float> plain_encoder(const speech::Weights& w, const std::vector<float>& mel) {
    const int d = w.width, T = 1500, hw = d / w.heads;
    auto a = plain_conv(mel, w.n_mels, 3000, 1, w.conv1_weight, w.conv1_bias, d);
    plain_gelu(a);
    // plain_conv returned frames first but reads channels first, so the result is transposed
    // before the second convolution, whose stride of 2 halves 3000 frames to 1500.
    std::vector<float> channels_first(a.size());
    for (int t = 0; t < 3000; ++t)
        for (int c = 0; c < d; ++c)
            channels_first[std::size_t(c) * 3000 + t] = a[std::size_t(t) * d + c];
    auto x = plain_conv(channels_first, d, 3000, 2, w.conv2_weight, w.conv2_bias, d);
    plain_gelu(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += w.encoder_positions[i];
    // Scratch buffers kept across layers, so that allocation weighs little on the baseline. s
    // holds the 1500 × 1500 attention scores of one head at a time.
    std::vector<float> h, qkv, out(x.size()), s(std::size_t(T) * T), y;
    for (const auto& layer : w.encoder) {
        // Normalisation works on a copy, because x itself must stay unchanged for the residual
        // addition after the attention.
        h = x;
        plain_norm(layer.attention_norm, h, d);
        plain_linear(layer.qkv, h, T, qkv);
        for (int head = 0; head < w.heads; ++head) {
            // A row of qkv is 3 · d long: queries from 0, keys from d, values from 2 · d, each
            // split into heads of hw values. The row stride of 3 · d lets BLAS pick one head's
            // part without copying it out.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, T, T, hw,
                        1.0f / std::sqrt(float(hw)), &qkv[head * hw], 3 * d, &qkv[d + head * hw],
                        3 * d, 0, s.data(), T);
            for (int r = 0; r < T; ++r) {
                float* row = &s[std::size_t(r) * T];
                // Softmax over one row. Subtracting the largest score first makes the largest
                // exponential exactly 1, so exp cannot overflow and the sum is at least 1.
                float top = row[0], sum = 0;
                for (int c = 0; c < T; ++c)
                    top = std::max(top, row[c]);
                for (int c = 0; c < T; ++c)
                    sum += row[c] = std::exp(row[c] - top);
                for (int c = 0; c < T; ++c)
                    row[c] /= sum;
            }
            // Each head writes its own hw columns of out, with a row stride of d. After the last
            // head the columns lie side by side, ready for attention_out.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, T, hw, T, 1, s.data(), T,
                        &qkv[2 * d + head * hw], 3 * d, 0, &out[head * hw], d);
        }
        plain_linear(layer.attention_out, out, T, y);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
        h = x;
        plain_norm(layer.ffn_norm, h, d);
        plain_linear(layer.fc1, h, T, y);
        plain_gelu(y);
        // y is the input here and h the output: the normalised copy in h is no longer needed once
        // fc1 has read it.
        plain_linear(layer.fc2, y, T, h);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += h[i];
    }
    plain_norm(w.encoder_norm, x, d);
    return x;
}

// ---- measures

std::vector<float> random_values(std::size_t count, float scale) {
    // The fixed seed gives the same values on each run and for each call with the same count and
    // scale.
    std::mt19937 generator(11);
    std::normal_distribution<float> normal(0, scale);
    std::vector<float> values(count);
    for (auto& v : values)
        v = normal(generator);
    return values;
}

// A 440 Hz sine at 16,000 samples a second; 60 s gives 960,000 samples.
std::vector<float> tone(double seconds) {
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = 0.3f * std::sin(2 * 3.14159265f * 440 * float(n) / 16000);
    return samples;
}

// Measures the linear layers of the first encoder layer at a full window of 1500 rows, then the
// output projection at five rows, one for each beam.
void gemm_ratio(const speech::Weights& w, double peak) {
    const int d = w.width;
    for (const auto* layer :
         {&w.encoder[0].qkv, &w.encoder[0].attention_out, &w.encoder[0].fc1, &w.encoder[0].fc2}) {
        const auto x = random_values(std::size_t(1500) * layer->in, 1);
        std::vector<float> y(std::size_t(1500) * layer->out);
        const double time =
            seconds_of([&] { speech::linear(*layer, x.data(), 1500, y.data()); }, 5);
        // A multiply and an add count as two, just as in the peak loops; otherwise the ratio would
        // be off by a factor of two. For 384 inputs and 1152 outputs this is about 1.33 billion a
        // call.
        const double ops = 2.0 * 1500 * layer->in * layer->out;
        std::printf("  int8 GEMM 1500x%dx%d: %.1f Gop/s, %.2f of peak (target >= 0.5)\n", layer->in,
                    layer->out, ops / time / 1e9, ops / time / peak);
    }
    const auto x = random_values(std::size_t(5) * d, 1);
    std::vector<float> y(std::size_t(5) * w.vocabulary);
    const double time = seconds_of([&] { speech::linear(w.embedding, x.data(), 5, y.data()); }, 20);
    const double ops = 2.0 * 5 * d * w.vocabulary;
    std::printf("  int8 GEMM 5x%dx%d (logits): %.2f of peak (untargeted)\n", d, w.vocabulary,
                ops / time / peak);
}

// Bytes a linear layer holds in whichever forms are present: quantized values at one byte, the
// packed copy if there is one, and floats at four bytes. An empty vector adds nothing.
std::size_t linear_bytes(const speech::Linear& l) {
    return l.quantized.size() + (l.packed ? speech::packed_size(*l.packed) : 0) +
           l.weight.size() * 4 + (l.scale.size() + l.bias.size() + l.compensation.size()) * 4;
}

// Divides the weight bytes of one decoder step by its time and compares that with the sequential
// read rate. As an example, 30 MB in 3 ms is 10 GB/s, half of a 20 GB/s read.
void decoder_ratio(const speech::Weights& w, double read_rate) {
    const speech::Decoder decoder(w);
    const auto audio = random_values(std::size_t(1500) * w.width, 1);
    std::size_t bytes = linear_bytes(w.embedding);
    for (const auto& l : w.decoder) {
        // cross_kv is not in this sum, though measure_memory counts it: the audio is handed over
        // once in start, before the timed steps.
        for (const auto* p : {&l.self_qkv, &l.self_out, &l.cross_q, &l.cross_out, &l.fc1, &l.fc2}) {
            bytes += linear_bytes(*p);
        }
    }
    // Three tokens go in as one beam, the reorder turns that beam into five, and forty
    // single-token steps follow, which makes the 43 tokens of text. None of this is timed.
    auto state = decoder.start(audio);
    decoder.forward(state, {50258, 50259, 50359}, 3);
    decoder.reorder(state, {0, 0, 0, 0, 0});
    for (int i = 0; i < 40; ++i) {
        decoder.forward(state, {300, 301, 302, 303, 304}, 1);
    }
    // Steps as the search takes them: the beams regrouped (one dropped, one continued
    // twice), one token each, the logits; twenty in a row from a 43-token text.
    double time = 0;
    std::vector<float> logits;  // kept from step to step, as the search keeps it
    for (int i = 0; i <= 20; ++i) {
        const auto start = Clock::now();
        // Entry i names the old beam that new beam i continues: beam 0 goes on twice and beam 4 is
        // dropped.
        decoder.reorder(state, {0, 0, 1, 2, 3});
        const auto hidden = decoder.forward(state, {400, 401, 402, 403, 404}, 1);
        decoder.logits(hidden.data(), 5, logits);
        sink += static_cast<long long>(logits[0]);
        if (i > 0) {  // the first warms caches and threads
            time += std::chrono::duration<double>(Clock::now() - start).count() / 20;
        }
    }
    std::printf(
        "  decoder step (5 beams): %.2f ms, weights %.1f MB/s, %.2f of a sequential read "
        "(target >= 0.5)\n",
        time * 1e3, bytes / time / 1e6, bytes / time / read_rate);
}

// Times three encoders on the same input. The plain one reads the f32 model, whose float weights
// it needs. Each runs twice with the second run timed, and a ratio below 1 means faster than the
// plain encoder.
void encoder_ratio(const speech::LoadedModel& int8, const speech::LoadedModel& f32) {
    const auto mel = random_values(std::size_t(int8.weights.n_mels) * 3000, 0.5);
    const double plain = seconds_of([&] { sink += long(plain_encoder(f32.weights, mel)[0]); });
    const double quantized =
        seconds_of([&] { sink += long(speech::encode(int8.weights, mel.data())[0]); });
    const double full =
        seconds_of([&] { sink += long(speech::encode(f32.weights, mel.data())[0]); });
    std::printf(
        "  encoder window: plain fp32 %.2f s; int8 %.2f of it (target <= 0.75); "
        "f32 %.2f of it (target <= 1.1)\n",
        plain, quantized / plain, full / plain);
}

// VmHWM, not getrusage: ru_maxrss carries the parent's peak across fork and exec.
long peak_rss_kb() {
    // Stays 0 when the status file cannot be opened or has no such line.
    long peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            // Lines with another label fail at the literal text and leave peak untouched.
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
                break;
            }
        }
        std::fclose(f);
    }
    return peak;
}

// The second field of statm is the resident size in pages. With 4096-byte pages, 10,000 pages are
// 40,000 kB. The result is 0 when the file cannot be read.
long current_rss_kb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Load plus 60 s of audio (log-mel, both windows encoded, 20 five-beam decoder steps
// each), run by a child of its own (this program again, so no thread pool crosses a
// fork); prints peak RSS ÷ what the work needs.
int measure_memory(const std::filesystem::path& folder, int threads) {
    speech::set_compute_threads(threads);
    // Taken before the model is loaded, so that what the process already occupies goes into the
    // divisor and does not count as the engine's use.
    const long before = current_rss_kb();
    const auto model = speech::load_model_folder(folder, speech::Compute::int8);
    const auto& w = model.weights;
    speech::LogMelBuilder builder(w.n_mels);
    builder.push(tone(60));
    const auto mel = builder.finish();
    const speech::Decoder decoder(w);
    // Windows are 3000 frames, or 30 s, so the 60 s tone is taken at seek 0 and 3000.
    for (std::size_t seek = 0; seek < mel.content_frames; seek += 3000) {
        const auto window = mel.window(seek);
        const auto audio = speech::encode(w, window.data());
        auto state = decoder.start(audio);
        decoder.forward(state, {50258, 50259, 50359}, 3);
        decoder.reorder(state, {0, 0, 0, 0, 0});
        for (int i = 0; i < 20; ++i) {
            const auto hidden = decoder.forward(state, {300, 301, 302, 303, 304}, 1);
            sink += long(decoder.logits(hidden.data(), 5)[0]);
        }
    }
    // The weights, the log-mel, and the largest encoder step (convolution columns,
    // attention scores, activations) with the audio keys and the logits.
    std::size_t weights = w.conv1_weight.size() * 4 + w.conv2_weight.size() * 4 +
                          w.encoder_positions.size() * 4 + w.decoder_positions.size() * 4 +
                          linear_bytes(w.embedding);
    for (const auto& l : w.encoder)
        for (const auto* p : {&l.qkv, &l.attention_out, &l.fc1, &l.fc2})
            weights += linear_bytes(*p);
    for (const auto& l : w.decoder)
        for (const auto* p :
             {&l.self_qkv, &l.self_out, &l.cross_q, &l.cross_kv, &l.cross_out, &l.fc1, &l.fc2})
            weights += linear_bytes(*p);
    const std::size_t d = w.width;
    // Floats count four bytes each. The attention scores are 1500 × 1500 × 4, or 9 MB; the audio
    // keys and values of four decoder layers at width 384 are about 18.4 MB.
    const std::size_t working = weights + mel.values.size() * 4 + 80 * 3000 * 4 * 2 +
                                3000 * d * 4 * 3 + 1500 * 1500 * 4 + 1500 * d * 4 * 12 +
                                w.decoder.size() * 1500 * d * 4 * 2 + 5 * w.vocabulary * 4 * 2;
    // Both sides are in kB, hence the division of working by 1024. memory_ratio keeps just the
    // first line of this child's output, so nothing else may be printed to stdout before it.
    std::printf("%.3f\n", double(peak_rss_kb()) / (before + working / 1024.0));
    return 0;
}

// The four arguments must match the --memory case at the top of main, which leads to
// measure_memory. A failed child is printed as "(failed)" and does not stop the benchmark.
void memory_ratio(const char* self, const std::filesystem::path& folder, int threads) {
    tarvelo::support::ChildOptions child;
    child.argv = {self, "--memory", folder.string(), std::to_string(threads)};
    const auto result = tarvelo::support::run(child);
    std::printf(
        "  peak RSS of load + 60 s: %s of the working set (target <= 1.5)\n",
        result.exit.succeeded() ? result.out.substr(0, result.out.find('\n')).c_str() : "(failed)");
}

void real_time_factor(const char* folder) {
    tarvelo::testkit::TempDir dir;
    const auto sound = dir / "speech.wav";
    tarvelo::support::ChildOptions say;
    say.argv = {"espeak-ng",
                "-v",
                "en",
                "-w",
                sound.string(),
                "The weather is nice today. We walk to the park and read a book under a tree. "
                "Later we cook dinner together and talk about the week."};
    // Without a successful espeak-ng run there is no sound to transcribe, and the measure is left
    // out silently.
    if (!tarvelo::support::run(say).exit.succeeded())
        return;
    const auto model = speech::WhisperModel::load(folder);
    speech::TranscriptionInfo info;
    // The clock starts after loading, so the factor covers transcription alone. For example, 10 s
    // of speech in 2 s gives 0.2, and a value below 1 is faster than real time.
    const auto start = Clock::now();
    info = model.transcribe(sound, {}, [](const speech::Segment&) {});
    const double time = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("real model %s: %.1f s of speech in %.1f s, real-time factor %.3f (untargeted)\n",
                folder, info.duration, time, time / info.duration);
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before anything is printed or measured: the child's first output line must be its
    // ratio, and the baselines would raise its peak memory.
    if (argc == 4 && std::string(argv[1]) == "--memory") {
        return measure_memory(argv[2], std::stoi(argv[3]));
    }
    // Line buffering shows each result as soon as it is ready, even when the output goes to a pipe
    // or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = speech::default_threads();
    speech::set_compute_threads(threads);
    std::printf("speech engine benchmark, %d threads\n", threads);
    const double peak = int8_peak(threads);
    const double read_rate = sequential_read(threads);
    std::printf("baselines: int8 register peak %.1f Gop/s, sequential read %.1f GB/s\n", peak / 1e9,
                read_rate / 1e9);
    // "--shape base" measures one shape only.
    std::vector<std::string> shapes{"tiny", "base"};
    // Other argument patterns are ignored and both shapes run. The name is not checked here but
    // passed on to make_model.py.
    if (argc == 3 && std::string(argv[1]) == "--shape") {
        shapes = {argv[2]};
    }
    for (const std::string& shape : shapes) {
        tarvelo::testkit::TempDir dir;
        tarvelo::support::ChildOptions make;
        make.argv = {"/usr/bin/python3",
                     std::string(TARVELO_TEST_SOURCE_DIR) + "/speech/make_model.py",
                     dir.path().string(), "--shape", shape};
        if (!tarvelo::support::run(make).exit.succeeded()) {
            std::printf("%s: could not make the model\n", shape.c_str());
            return 1;
        }
        std::printf("%s shape:\n", shape.c_str());
        // The child runs before this process loads its own two models, so they do not take up
        // memory beside it.
        memory_ratio(argv[0], dir.path(), threads);
        const auto int8 = speech::load_model_folder(dir.path(), speech::Compute::int8);
        const auto f32 = speech::load_model_folder(dir.path(), speech::Compute::f32);
        gemm_ratio(int8.weights, peak);
        decoder_ratio(int8.weights, read_rate);
        encoder_ratio(int8, f32);
    }
    if (const char* folder = std::getenv("TARVELO_WHISPER_MODEL_DIR")) {
        real_time_factor(folder);
    }
    // The targets are printed but not enforced: a missed ratio still ends with 0, while a model
    // that could not be made ends with 1.
    return 0;
}
