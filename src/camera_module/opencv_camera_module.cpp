// The camera module: OpenCV's video back ends, kept out of the program until a camera
// is first opened. It links none of our libraries, so it names exceptions itself.

#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "gui/webcam/camera.h"

namespace {

using tarvelo::gui::Camera;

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

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

std::string exception_outcome(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return "exception - " + type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "exception - unknown";
    }
}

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
        outcome = exception_outcome(std::current_exception());
        capture->release();
        return nullptr;
    }
    outcome = "opened and delivered a frame - using this backend";
    return std::make_unique<OpenCvCamera>(std::move(capture));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Camera* tarvelo_open_camera(
    const std::string& node, std::vector<std::string>& log) {
    for (const BackEnd& back_end : BACK_ENDS) {
        std::string outcome;
        auto camera = try_back_end(back_end, node, outcome);
        log.push_back(std::string(back_end.label) + ": " + outcome);
        if (camera) {
            return camera.release();
        }
    }
    log.emplace_back("RESULT: could not open this camera with any backend");
    return nullptr;
}
