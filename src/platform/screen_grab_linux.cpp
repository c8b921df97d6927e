/*
 * Copies a rectangle of the root window into a plain pixel buffer. grab() opens the connection
 * when needed, clips the box to the current screen size, tries the shared-memory image first and
 * falls back to XGetImage; to_pixels() then converts either kind of image to one layout. X errors
 * arrive through a process-wide handler, so each connection is registered in a map guarded by a
 * mutex, and failed() reads its flag after a sync.
 */
#include "platform/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace tarvelo::platform {

namespace {

// Xlib has one error handler per process, whose default ends the program. Errors on a
// grabber's connection (a shared-memory attach the server refuses) are noted here;
// every other error goes to the handler that was there before, such as Tk's.
std::mutex trap_mutex;
// A display is listed from just after it opens until just after it closes; being listed is what
// makes its errors ours.
std::map<Display*, bool> trapped;  // connection -> an error was seen
XErrorHandler previous_handler = nullptr;

// The inner block releases the lock before the previous handler is called, since that handler may
// do anything, including end the program.
int trap_errors(Display* display, XErrorEvent* event) {
    {
        const std::lock_guard lock(trap_mutex);
        if (const auto found = trapped.find(display); found != trapped.end()) {
            found->second = true;
            return 0;
        }
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

// A second installation would store trap_errors as its own previous handler, and an error on
// another connection would then recurse without end.
void install_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = XSetErrorHandler(trap_errors); });
}

// Bytes of the channel `mask` selects, scaled to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // Without this test the shift would be the full width of the type, which is undefined, and max
    // could not serve as a divisor.
    if (mask == 0) {
        return 0;
    }
    // For a 16-bit red mask of 0xf800 the shift is 11 and max is 31, so a field value of 16
    // becomes 16 * 255 / 31 = 131.
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

ScreenPixels to_pixels(XImage* image) {
    ScreenPixels pixels{image->width, image->height, {}};
    const auto row_bytes = static_cast<std::size_t>(image->width) * 4;
    pixels.bgrx.resize(row_bytes * static_cast<std::size_t>(image->height));
    // In this layout the bytes in memory already run blue, green, red, unused, so whole rows can
    // be copied. The fourth byte is then whatever the server put there, while the slower path
    // writes 255.
    const bool native = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                        image->blue_mask == 0xff;
    for (int y = 0; y < image->height; ++y) {
        std::uint8_t* out = pixels.bgrx.data() + row_bytes * static_cast<std::size_t>(y);
        if (native) {
            // Source rows may be padded, so they advance by bytes_per_line, while the output rows
            // are packed at width * 4.
            std::memcpy(out, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                        row_bytes);
            continue;
        }
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out[4 * x] = channel(pixel, image->blue_mask);
            out[4 * x + 1] = channel(pixel, image->green_mask);
            out[4 * x + 2] = channel(pixel, image->red_mask);
            out[4 * x + 3] = 255;
        }
    }
    return pixels;
}

}  // namespace

// Owns the display and at most one attached segment. A null display means opening failed, and then
// none of the methods may be called. Once shm_usable turns false it stays so for the life of the
// connection.
struct ScreenGrabber::Connection {
    Display* display = nullptr;
    bool shm_usable = false;
    XImage* shm_image = nullptr;  // the last size asked for, reused while it stays
    XShmSegmentInfo shm_info{};

    explicit Connection(const std::string& name) {
        // The handler goes in before the display opens, and the display is listed before the
        // extension query, so that errors from the requests that follow are trapped.
        install_handler_once();
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display != nullptr) {
            const std::lock_guard lock(trap_mutex);
            trapped[display] = false;
        }
        shm_usable = display != nullptr && XShmQueryExtension(display) == True;
    }

    ~Connection() {
        if (display == nullptr) {
            return;
        }
        // Detaching needs the open display, so it comes before the close. The map entry goes last,
        // which keeps errors raised while closing away from the previous handler.
        release_shm();
        XCloseDisplay(display);
        const std::lock_guard lock(trap_mutex);
        trapped.erase(display);
    }

    // True when a request since the last check failed.
    bool failed() {
        // Requests are queued, so the sync makes their errors arrive before the flag is read. It
        // must come before the lock: the handler takes the same mutex and would deadlock. Reading
        // also clears the flag for the next check.
        XSync(display, False);
        const std::lock_guard lock(trap_mutex);
        return std::exchange(trapped[display], false);
    }

    void release_shm() {
        if (shm_image == nullptr) {
            return;
        }
        // The sync makes sure the server has handled the detach before the memory is unmapped on
        // this side.
        XShmDetach(display, &shm_info);
        XSync(display, False);
        XDestroyImage(shm_image);  // the shared-memory form frees only the header
        shmdt(shm_info.shmaddr);
        shm_image = nullptr;
    }

    // A shared-memory image of w x h, or null when the server will not share memory;
    // then the plain requests serve from here on.
    XImage* shm_sized(int w, int h) {
        if (shm_image != nullptr && shm_image->width == w && shm_image->height == h) {
            return shm_image;
        }
        // shm_info describes a single segment, so the old one must be let go before its fields are
        // overwritten.
        release_shm();
        const int screen = DefaultScreen(display);
        XImage* image =
            XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                            ZPixmap, nullptr, &shm_info, w, h);
        if (image == nullptr) {
            shm_usable = false;
            return nullptr;
        }
        shm_info.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                   IPC_CREAT | 0600);
        void* address =
            shm_info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shm_info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            // A System V segment outlives the process unless it is removed, so one that could not
            // be mapped is removed here.
            if (shm_info.shmid >= 0) {
                shmctl(shm_info.shmid, IPC_RMID, nullptr);
            }
            XDestroyImage(image);
            shm_usable = false;
            return nullptr;
        }
        shm_info.shmaddr = image->data = static_cast<char*>(address);
        shm_info.readOnly = False;
        // XShmAttach only queues the request, and a refusal comes back later as an X error, so
        // failed() has to be asked too. Its sync also lets the server attach before the segment is
        // marked for removal.
        const bool attached = XShmAttach(display, &shm_info) != 0 && !failed();
        // The segment goes once both sides have let go of it, also if we end abruptly.
        shmctl(shm_info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            XDestroyImage(image);
            shmdt(address);
            shm_usable = false;
            return nullptr;
        }
        shm_image = image;
        return shm_image;
    }
};

ScreenGrabber::ScreenGrabber(std::string_view display) : _display_name(display) {}

// Defined here, where Connection is a complete type, because unique_ptr needs that to delete it.
ScreenGrabber::~ScreenGrabber() = default;

std::optional<ScreenPixels> ScreenGrabber::grab(const std::optional<WindowRect>& box) {
    // A connection that failed to open is tried again at the next grab, so a display that appears
    // later is still found.
    if (!_connection || _connection->display == nullptr) {
        _connection = std::make_unique<Connection>(_display_name);
        if (_connection->display == nullptr) {
            return std::nullopt;
        }
    }
    Display* display = _connection->display;
    const Window root = DefaultRootWindow(display);
    // The size now: the screen may have been resized since the last grab.
    Window ignored_root = 0;
    int ignored = 0;
    unsigned int screen_w = 0;
    unsigned int screen_h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, root, &ignored_root, &ignored, &ignored, &screen_w, &screen_h,
                     &border, &depth) == 0) {
        return std::nullopt;
    }
    long left = 0;
    long top = 0;
    long right = screen_w;
    long bottom = screen_h;
    if (box) {
        left = std::max<long>(box->x, 0);
        top = std::max<long>(box->y, 0);
        // The sum is made in long so that a large x plus w does not overflow int. On a screen 1920
        // wide, x = -50 with w = 200 gives left 0 and right 150, a picture 150 wide.
        right = std::min<long>(static_cast<long>(box->x) + box->w, screen_w);
        bottom = std::min<long>(static_cast<long>(box->y) + box->h, screen_h);
    }
    // This also catches boxes whose width or height is zero or negative.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    const int w = static_cast<int>(right - left);
    const int h = static_cast<int>(bottom - top);
    if (_connection->shm_usable) {
        if (XImage* image = _connection->shm_sized(w, h)) {
            // A failure here falls through to the plain request below for this grab. The shared
            // image stays cached and belongs to the connection, so it is not destroyed after a
            // success either.
            if (XShmGetImage(display, root, image, static_cast<int>(left), static_cast<int>(top),
                             AllPlanes) != 0 &&
                !_connection->failed()) {
                return to_pixels(image);
            }
        }
    }
    // This image is newly allocated for each call, so both ways out below have to destroy it.
    XImage* image =
        XGetImage(display, root, static_cast<int>(left), static_cast<int>(top),
                  static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr || _connection->failed()) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return std::nullopt;
    }
    ScreenPixels pixels = to_pixels(image);
    XDestroyImage(image);
    return pixels;
}

}  // namespace tarvelo::platform
