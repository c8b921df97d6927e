#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "gui/kit/widget_kit_raster.h"

namespace tarvelo::gui {
namespace {

constexpr double LANCZOS_A = 3.0;

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) {
    return -LANCZOS_A <= x && x < LANCZOS_A ? sinc(x) * sinc(x / LANCZOS_A) : 0.0;
}

// The source span and normalised weights behind one output pixel.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// One set of taps per output pixel along an axis of `in_size` pixels shrunk or grown to
// `out_size`. Shrinking by s stretches the kernel by s, so its support grows to 3s.
std::vector<Taps> make_taps(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(scale, 1.0);
    const double support = LANCZOS_A * stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(out_size));
    for (int out = 0; out < out_size; ++out) {
        const double centre = (out + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(centre - support + 0.5));
        const int last = std::min(in_size, static_cast<int>(centre + support + 0.5));
        Taps& tap = taps[static_cast<std::size_t>(out)];
        tap.first = first;
        double total = 0.0;
        std::vector<double> raw;
        for (int in = first; in < last; ++in) {
            raw.push_back(lanczos((in - centre + 0.5) / stretch));
            total += raw.back();
        }
        for (const double weight : raw) {
            tap.weights.push_back(static_cast<float>(total != 0.0 ? weight / total : 0.0));
        }
    }
    return taps;
}

// Straight 8-bit RGBA to premultiplied float RGBA, one row.
void premultiply_row(const cv::Vec4b* in, int count, float* out) {
    for (int x = 0; x < count; ++x) {
        const float alpha = in[x][3] / 255.0f;
        *out++ = in[x][0] * alpha;
        *out++ = in[x][1] * alpha;
        *out++ = in[x][2] * alpha;
        *out++ = static_cast<float>(in[x][3]);
    }
}

// The rows resampled across, and for each source row the first row equal to it. Drawn
// shapes repeat one row many times, and a repeated row is copied rather than filtered
// again. Plain float loops over the four interleaved channels, which the compiler
// vectorises.
struct ResampledRows {
    cv::Mat rows;
    std::vector<int> same_as;
};

ResampledRows resample_rows(const cv::Mat& rgba, const std::vector<Taps>& taps) {
    ResampledRows result{cv::Mat(rgba.rows, static_cast<int>(taps.size()), CV_32FC4),
                         std::vector<int>(static_cast<std::size_t>(rgba.rows))};
    std::vector<float> src(static_cast<std::size_t>(rgba.cols) * 4);
    const std::size_t row_bytes = static_cast<std::size_t>(rgba.cols) * 4;
    for (int y = 0; y < rgba.rows; ++y) {
        float* dst = result.rows.ptr<float>(y);
        if (y > 0 && std::equal(rgba.ptr(y), rgba.ptr(y) + row_bytes, rgba.ptr(y - 1))) {
            result.same_as[static_cast<std::size_t>(y)] =
                result.same_as[static_cast<std::size_t>(y - 1)];
            std::copy_n(result.rows.ptr<float>(y - 1), taps.size() * 4, dst);
            continue;
        }
        result.same_as[static_cast<std::size_t>(y)] = y;
        premultiply_row(rgba.ptr<cv::Vec4b>(y), rgba.cols, src.data());
        for (const Taps& tap : taps) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            const float* pixel = src.data() + static_cast<std::ptrdiff_t>(tap.first) * 4;
            for (const float weight : tap.weights) {
                for (int c = 0; c < 4; ++c) {
                    sum[c] += pixel[c] * weight;
                }
                pixel += 4;
            }
            for (int c = 0; c < 4; ++c) {
                *dst++ = sum[c];
            }
        }
    }
    return result;
}

// An output row whose taps read the same rows as the one before, with the same weights,
// is that row again.
bool same_sources(const ResampledRows& in, const Taps& a, const Taps& b) {
    if (a.weights != b.weights) {
        return false;
    }
    for (std::size_t i = 0; i < a.weights.size(); ++i) {
        if (in.same_as[static_cast<std::size_t>(a.first) + i] !=
            in.same_as[static_cast<std::size_t>(b.first) + i]) {
            return false;
        }
    }
    return true;
}

cv::Mat resample_columns(const ResampledRows& in, const std::vector<Taps>& taps) {
    cv::Mat out(static_cast<int>(taps.size()), in.rows.cols, CV_32FC4, cv::Scalar::all(0));
    const int values = in.rows.cols * 4;
    for (std::size_t y = 0; y < taps.size(); ++y) {
        float* dst = out.ptr<float>(static_cast<int>(y));
        const Taps& tap = taps[y];
        if (y > 0 && same_sources(in, tap, taps[y - 1])) {
            std::copy_n(out.ptr<float>(static_cast<int>(y) - 1), values, dst);
            continue;
        }
        for (std::size_t i = 0; i < tap.weights.size(); ++i) {
            const float* src = in.rows.ptr<float>(tap.first + static_cast<int>(i));
            const float weight = tap.weights[i];
            for (int x = 0; x < values; ++x) {
                dst[x] += src[x] * weight;
            }
        }
    }
    return out;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Back to straight alpha. The lobes of the filter can overshoot: alpha is clamped, and a
// colour is never allowed past its alpha, so no channel wraps or tints the edge.
cv::Mat straight(const cv::Mat& premultiplied) {
    cv::Mat out(premultiplied.size(), CV_8UC4);
    for (int y = 0; y < premultiplied.rows; ++y) {
        const auto* in = premultiplied.ptr<cv::Vec4f>(y);
        auto* row = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < premultiplied.cols; ++x) {
            const std::uint8_t alpha = to_byte(in[x][3]);
            if (alpha == 0) {
                row[x] = cv::Vec4b::all(0);
                continue;
            }
            const float a = in[x][3] / 255.0f;
            cv::Vec4b& pixel = row[x];
            for (int c = 0; c < 3; ++c) {
                pixel[c] = to_byte(std::clamp(in[x][c], 0.0f, in[x][3]) / a);
            }
            pixel[3] = alpha;
        }
    }
    return out;
}

}  // namespace

cv::Mat resize_lanczos(const cv::Mat& rgba, int width, int height) {
    if (rgba.type() != CV_8UC4 || rgba.empty() || width < 1 || height < 1) {
        throw std::invalid_argument("Lanczos resampling needs a non-empty RGBA image and a size.");
    }
    const ResampledRows rows = resample_rows(rgba, make_taps(rgba.cols, width));
    return straight(resample_columns(rows, make_taps(rgba.rows, height)));
}

}  // namespace tarvelo::gui
