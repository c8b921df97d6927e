/*
 * Reaches the camera code through a module loaded from the program's own directory, so the program
 * can start without it and say why it is missing. The opener and the availability check share one
 * cached load result; the opener turns a failed load into a log line and a null camera. The
 * remaining functions build the text of the debug report and write it to disk.
 */
#include "gui/webcam/webcam_camera.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <fstream>

#include "platform/folders.h"
#include "platform/loadable_module.h"

namespace tarvelo::gui {

namespace {

struct CameraModule {
    OpenCameraEntry open = nullptr;
    std::string problem;
};

// The function-local static makes the first caller load the module while callers on other threads
// wait for it. A failure is cached too, so later attempts report the same problem without trying
// again.
const CameraModule& camera_module() {
    static const CameraModule module = [] {
        CameraModule loaded;
        try {
            const auto library =
                platform::LoadableModule::open(platform::executable_dir() / CAMERA_MODULE_FILE);
            loaded.open = reinterpret_cast<OpenCameraEntry>(library.symbol(CAMERA_MODULE_ENTRY));
        } catch (const std::exception& error) {
            loaded.problem = error.what();
        }
        return loaded;
    }();
    return module;
}

}  // namespace

std::string camera_library_problem() {
    return camera_module().problem;
}

CameraOpener opencv_cameras() {
    return [](const core::CaptureDevice& device,
              std::vector<std::string>& log) -> std::unique_ptr<Camera> {
        const CameraModule& module = camera_module();
        if (!module.open) {
            log.push_back("RESULT: the camera module did not load: " + module.problem);
            return nullptr;
        }
        // The entry returns a raw pointer that the caller takes over here; a null one becomes an
        // empty camera.
        return std::unique_ptr<Camera>(module.open(device.input, log));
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
    // With it's the result is "it's" in double quotes; text holding both kinds stays in single
    // quotes and its single ones are escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        // Where char is signed, the bytes of accented letters are negative and would pass the test
        // below 0x20, so the comparison uses the unsigned value.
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
            // Backslash, x, two hex digits and the terminating null: byte 0x1b becomes \x1b.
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
        // A stream that cannot open the file does not throw by default; the writes then do
        // nothing. The catch serves the directory creation and the path handling.
        std::ofstream file(dir / "webcam_preview_debug.log", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            file << line << '\n';
        }
    } catch (const std::exception&) {
        // Without its log the preview still works.
    }
}

}  // namespace tarvelo::gui
