/*
 * Compares the attention kernels with a plain computation in doubles, on every instruction set the
 * machine supports. Random queries, keys and values go through arrange_audio and cross_attention,
 * or through BeamCache and self_attention; attend then works out each row and head separately from
 * the same unpacked floats. The cases vary head width, row count and storage as floats or halves,
 * since these choose different paths in the kernels.
 */
#include "speech/attention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/kernels.h"
#include "supported_isas.h"

namespace tarvelo::speech {
namespace {

// The generator is passed by reference and moves on with each call, so the data depends on the
// seed and on the order of the calls.
std::vector<float> random_values(std::size_t count, std::mt19937& generator) {
    std::normal_distribution<float> normal(0, 1);
    std::vector<float> values(count);
    for (auto& v : values) {
        v = normal(generator);
    }
    return values;
}

// softmax(q·kᵀ/√width)·V of one row and head in doubles; keys and values [t][stride].
std::vector<double> attend(const float* q, const float* keys, const float* values, int count,
                           int stride, int width) {
    std::vector<double> scores(count);
    double peak = -1e300;
    for (int t = 0; t < count; ++t) {
        double dot = 0;
        for (int i = 0; i < width; ++i) {
            // stride is the distance from one time step to the next, which may hold other heads or
            // the values as well. The cast comes before the product so that it is not computed in
            // int.
            dot += double(q[i]) * keys[std::size_t(t) * stride + i];
        }
        scores[t] = dot / std::sqrt(double(width));
        peak = std::max(peak, scores[t]);
    }
    double total = 0;
    for (auto& s : scores) {
        // Subtracting the peak leaves the ratios unchanged and makes the largest term exp(0) = 1,
        // so nothing overflows and total is at least 1. Scores of 1000 and 999 become 1 and about
        // 0.368.
        s = std::exp(s - peak);
        total += s;
    }
    std::vector<double> out(width, 0.0);
    for (int t = 0; t < count; ++t) {
        for (int j = 0; j < width; ++j) {
            out[j] += scores[t] / total * values[std::size_t(t) * stride + j];
        }
    }
    return out;
}

// The margin is absolute near zero and grows with the value: at an expected 3 and a tolerance of
// 1e-5 it is 4e-5.
void expect_near(const float* got, const std::vector<double>& expected, double tolerance) {
    for (std::size_t j = 0; j < expected.size(); ++j) {
        EXPECT_NEAR(got[j], expected[j], tolerance * (1 + std::abs(expected[j]))) << "at " << j;
    }
}

// d is the width of all heads together and must be a multiple of heads. The self-attention test
// leaves rows at 0 and counts its rows from beams and steps.
struct Shape {
    int d, heads, rows;
    bool halves;
};

// Head widths of whole vectors and of less than one; row counts across the groups that
// one pass over the audio takes; keys and values kept as floats and as halves (whose
// rounding, up to 2⁻¹² of each value, the weighted averages mostly cancel).
const Shape SHAPES[] = {{128, 2, 5, false},  {16, 2, 1, false}, {64, 1, 7, false},
                        {384, 6, 11, false}, {128, 2, 5, true}, {16, 2, 3, true}};

TEST(AttentionTest, CrossAttentionIsTheSoftmaxOfTheWholeAudio) {
    std::mt19937 generator(3);
    set_compute_threads(3);
    for (const Shape& shape : SHAPES) {
        SCOPED_TRACE(::testing::Message() << shape.d << "/" << shape.heads << " x" << shape.rows
                                          << (shape.halves ? " halves" : ""));
        const int width = shape.d / shape.heads;
        // Each time step holds d key floats followed by d value floats. That is why the values
        // start at shape.d below and the stride is 2 * shape.d.
        const auto kv = random_values(std::size_t(AUDIO_CONTEXT) * 2 * shape.d, generator);
        const auto q = random_values(std::size_t(shape.rows) * shape.d, generator);
        // Arranged once and then used for every instruction set, so the layout may not depend on
        // the one that reads it.
        const AudioAttention audio = arrange_audio(kv.data(), shape.d, shape.heads, shape.halves);
        for (const Isa isa : testing::supported_isas()) {
            SCOPED_TRACE(static_cast<int>(isa));
            // A new buffer for each instruction set, so that output one path fails to write is not
            // hidden by the previous path's results.
            std::vector<float> out(q.size());
            cross_attention(audio, q.data(), shape.rows, out.data(), isa);
            for (int r = 0; r < shape.rows; ++r) {
                for (int h = 0; h < shape.heads; ++h) {
                    // Heads lie side by side within a row: with d = 128 and 2 heads, row 1 and
                    // head 1 start at 128 + 64 = 192.
                    const std::size_t at = std::size_t(r) * shape.d + h * width;
                    expect_near(&out[at],
                                attend(&q[at], &kv[h * width], &kv[shape.d + h * width],
                                       AUDIO_CONTEXT, 2 * shape.d, width),
                                shape.halves ? 1e-3 : 1e-5);
                }
            }
        }
    }
}

// Heads of 64 and of another width; caches of floats and of halves; every path.
TEST(AttentionTest, SelfAttentionSeesItsOwnBeamUpToItself) {
    std::mt19937 generator(4);
    set_compute_threads(3);
    // Each beam has 5 earlier steps and 2 new ones. The caches are filled with all 7 before the
    // call, so self_attention itself has to hide the later step from the earlier row.
    const int beams = 3, count = 2, start = 5, length = start + count;
    for (const Shape& shape : {Shape{128, 2, 0, false}, Shape{128, 2, 0, true},
                               Shape{16, 2, 0, false}, Shape{16, 2, 0, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << shape.d << "/" << shape.heads << (shape.halves ? " halves" : ""));
        const int d = shape.d, heads = shape.heads, width = d / heads;
        std::vector<std::vector<float>> key_rows, value_rows;
        std::vector<BeamCache> keys(beams), values(beams);
        for (int b = 0; b < beams; ++b) {
            key_rows.push_back(random_values(std::size_t(length) * d, generator));
            value_rows.push_back(random_values(std::size_t(length) * d, generator));
            for (int t = 0; t < length; ++t) {
                keys[b].append(&key_rows[b][std::size_t(t) * d], d, shape.halves);
                values[b].append(&value_rows[b][std::size_t(t) * d], d, shape.halves);
            }
            // Checks that the wanted storage was really used; otherwise the rows for halves could
            // pass while testing floats.
            ASSERT_EQ(shape.halves ? keys[b].halves.size() : keys[b].floats.size(),
                      std::size_t(length) * d);
        }
        const auto q = random_values(std::size_t(beams) * count * d, generator);
        for (const Isa isa : testing::supported_isas()) {
            SCOPED_TRACE(static_cast<int>(isa));
            std::vector<float> out(q.size());
            self_attention(q.data(), d, count, start, keys, values, d, heads, out.data(), isa);
            for (int r = 0; r < beams * count; ++r) {
                for (int h = 0; h < heads; ++h) {
                    const std::size_t at = std::size_t(r) * d + h * width;
                    // Rows are grouped by beam. Row 3 is beam 3 / 2 = 1 at its second new step and
                    // sees 5 + 1 + 1 = 7 steps; row 2 is the same beam and sees 6.
                    const int beam = r / count;
                    expect_near(
                        &out[at],
                        attend(&q[at], &key_rows[beam][h * width], &value_rows[beam][h * width],
                               start + r % count + 1, d, width),
                        shape.halves ? 1e-3 : 1e-5);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvelo::speech
