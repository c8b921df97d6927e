#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toy_model.h"

namespace tarvelo::speech::testing {

// One case that reference.py wrote: its metadata and its float arrays.
struct Golden {
    nlohmann::json meta;

    static Golden load(const std::string& name) {
        std::ifstream in(script("golden/" + name + ".json"));
        return {nlohmann::json::parse(in)};
    }

    std::vector<float> array(const std::string& key, const std::string& case_name) const {
        std::ifstream in(script("golden/" + case_name + "." + key + ".f32"), std::ios::binary);
        std::vector<float> values;
        float value;
        while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
            values.push_back(value);
        }
        return values;
    }
};

// The golden case names with this prefix.
inline std::vector<std::string> golden_names(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(script("golden"))) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(prefix) && entry.path().extension() == ".json") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ‖a − b‖ / ‖b‖. A norm rather than the worst element: with a width of 16, one
// activation that int8 rounds the other way moves a single output by far more than it
// would in a real model, and the two sides differ in the last bits of f32 vs f64.
inline double relative_error(const std::vector<float>& a, const std::vector<float>& b) {
    double error = 0, scale = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        scale += double(b[i]) * b[i];
    }
    return a.size() == b.size() ? std::sqrt(error / scale) : INFINITY;
}

// The test signals of reference.py, as 16-bit samples over 32768.
inline std::vector<float> test_signal(const std::string& kind, std::size_t count) {
    std::vector<float> samples(count);
    const double pi = 3.14159265358979323846;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / 16000;
        double x = 0;
        if (kind == "sine") {
            x = 0.49 * std::sin(2 * pi * 1000 * t);
        } else if (kind == "chirp") {
            x = 0.49 * std::sin(2 * pi * (100 * t + 3950.0 / 95 * t * t));
        } else if (kind == "clicks") {
            x = n % 4000 == 0 ? 0.9 : 0.0;
        }
        samples[n] = static_cast<float>(std::nearbyint(x * 32767) / 32768);
    }
    return samples;
}

}  // namespace tarvelo::speech::testing
