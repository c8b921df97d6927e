#include "gui/webcam/webcam_camera.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <cstdio>
#include <fstream>

#include "support/exception_text.h"

namespace tarvelo::gui {

namespace {

class OpenCvCamera : public Camera {
  public:
    explicit OpenCvCamera(std::unique_ptr<cv::VideoCapture> capture)
        : _capture(std::move(capture)) {}
    ~OpenCvCamera() override {
        try {
            _capture->release();
        } catch (const cv::Exception&) {
            // The device is gone already.
        }
    }

    bool read(cv::Mat& frame) override {
        try {
            return _capture->read(frame) && !frame.empty();
        } catch (const cv::Exception&) {
            return false;
        }
    }

  private:
    std::unique_ptr<cv::VideoCapture> _capture;
};

struct BackEnd {
    const char* label;
    int api;
    bool always_tried;
};

// Some cameras open only through one back end, so the generic one comes second.
constexpr BackEnd BACK_ENDS[] = {
    {"CAP_V4L2", cv::CAP_V4L2, false},
    {"default (CAP_ANY)", cv::CAP_ANY, true},
};

std::unique_ptr<Camera> try_back_end(const BackEnd& back_end, const std::string& node,
                                     std::string& outcome) {
    if (!back_end.always_tried &&
        !cv::videoio_registry::hasBackend(static_cast<cv::VideoCaptureAPIs>(back_end.api))) {
        outcome = "not available in this cv2 build, skipped";
        return nullptr;
    }
    auto capture = std::make_unique<cv::VideoCapture>();
    try {
        // No size, rate or format is asked for: the camera runs in its own mode.
        if (!capture->open(node, back_end.api)) {
            outcome = "isOpened() is False";
            capture->release();
            return nullptr;
        }
        cv::Mat frame;
        if (!capture->read(frame) || frame.empty()) {
            outcome = "opened but read() returned no frame - discarded";
            capture->release();
            return nullptr;
        }
    } catch (...) {
        const auto error = support::describe_exception(std::current_exception());
        outcome = "exception - " + error.type_name + ": " + error.message;
        capture->release();
        return nullptr;
    }
    outcome = "opened and delivered a frame - using this backend";
    return std::make_unique<OpenCvCamera>(std::move(capture));
}

}  // namespace

CameraOpener opencv_cameras() {
    return [](const core::CaptureDevice& device,
              std::vector<std::string>& log) -> std::unique_ptr<Camera> {
        for (const BackEnd& back_end : BACK_ENDS) {
            std::string outcome;
            auto camera = try_back_end(back_end, device.input, outcome);
            log.push_back(std::string(back_end.label) + ": " + outcome);
            if (camera) {
                return camera;
            }
        }
        log.emplace_back("RESULT: could not open this camera with any backend");
        return nullptr;
    };
}

std::vector<std::string> camera_log_head(const core::CaptureDevice& device) {
    const std::string version = cv::getVersionString();
    return {"device: " + quoted_literal(device.label) + "  node: " + device.input,
            "cv2 version: " + (version.empty() ? std::string("unknown") : version)};
}

std::string quoted_literal(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;  // accented letters stay as they are
        }
    }
    out += quote;
    return out;
}

void log_webcam_preview_attempt(const std::filesystem::path& dir,
                                const std::vector<std::string>& lines) {
    try {
        std::filesystem::create_directories(dir);
        std::ofstream file(dir / "webcam_preview_debug.log", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            file << line << '\n';
        }
    } catch (const std::exception&) {
        // Without its log the preview still works.
    }
}

}  // namespace tarvelo::gui
