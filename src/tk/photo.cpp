/*
 * Keeps a Tk photo image under a generated name and moves RGBA pixels in and out of it. A Photo
 * holds the name and a link to the interpreter, not Tk's handle, so each access finds out anew
 * whether both still exist. Writing sets the image's size and replaces its pixels; reading packs
 * Tk's own layout into four bytes per pixel.
 */
#include "tk/photo.h"

#include <tcl.h>
#include <tk.h>

#include <stdexcept>

#include "tk/detail.h"

namespace tarvelo::tk {
namespace {

void check_size(int width, int height, std::span<const std::uint8_t> rgba) {
    // Negative sizes are ruled out before the casts, which would turn them into huge values.
    // Multiplying as size_t keeps large images from overflowing int. A 2x3 image needs exactly 24
    // bytes.
    if (width < 0 || height < 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw std::invalid_argument("RGBA pixels do not match a " + std::to_string(width) + "x" +
                                    std::to_string(height) + " image.");
    }
}

// For operations that cannot go on without Tk; the destructor asks the link itself, because there
// a missing interpreter is no error.
Interp& live(const InterpRef& ref) {
    Interp* interp = ref.get();
    if (interp == nullptr) {
        throw Error("The Tk interpreter is gone.");
    }
    return *interp;
}

}  // namespace

std::shared_ptr<Photo> Photo::create(Interp& interp, int width, int height,
                                     std::span<const std::uint8_t> rgba) {
    // Checked before anything is made, so a mismatch leaves no image behind in Tk.
    check_size(width, height, rgba);
    std::string name = interp.unique_name("tarvelo_img");
    interp.call({"image", "create", "photo", name});
    // From here the Photo owns the image: if put throws, destroying the Photo deletes it again.
    std::shared_ptr<Photo> photo(new Photo(interp.ref(), std::move(name)));
    photo->put(width, height, rgba);
    return photo;
}

Photo::~Photo() {
    Interp* interp = _interp.get();
    // The image went with its interpreter, so there is nothing to delete.
    if (interp == nullptr) {
        return;
    }
    try {
        interp->call({"image", "delete", _name});
    } catch (const Error&) {
        // Already deleted by a script: nothing is left to release.
    }
}

void* Photo::handle() const {
    Interp& interp = live(_interp);
    // Looked up on every use, because a script can delete the image while the Photo lives on.
    const Tk_PhotoHandle handle = Tk_FindPhoto(interp.raw(), _name.c_str());
    if (handle == nullptr) {
        throw Error("The photo image \"" + _name + "\" no longer exists.");
    }
    return handle;
}

int Photo::width() const {
    int width = 0;
    int height = 0;
    Tk_PhotoGetSize(handle(), &width, &height);
    return width;
}

int Photo::height() const {
    int width = 0;
    int height = 0;
    Tk_PhotoGetSize(handle(), &width, &height);
    return height;
}

void Photo::put(int width, int height, std::span<const std::uint8_t> rgba) {
    check_size(width, height, rgba);
    Interp& owner = live(_interp);
    if (width == 0 || height == 0) {
        // Tk_PhotoSetSize ignores a zero size; making the image anew under its name empties
        // it and keeps the widgets that show it.
        owner.call({"image", "create", "photo", _name});
        return;
    }
    Tcl_Interp* interp = owner.raw();
    const Tk_PhotoHandle photo = handle();
    // Tk_PhotoPutBlock grows an image but never shrinks it: set the size first.
    if (Tk_PhotoSetSize(interp, photo, width, height) != TCL_OK) {
        detail::throw_result(interp, TCL_ERROR);
    }
    // RGBA rows spanning the image with alpha supplied: Tk copies them in one move.
    Tk_PhotoImageBlock block{};
    // The cast only satisfies the field's type: Tk reads from this block and does not write to it.
    block.pixelPtr = const_cast<unsigned char*>(rgba.data());
    block.width = width;
    block.height = height;
    // Bytes from one row to the next: a width of 3 gives 12, with no padding.
    block.pitch = width * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    // The SET rule overwrites what was there; blending would let old pixels show through
    // transparent ones.
    if (Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) !=
        TCL_OK) {
        detail::throw_result(interp, TCL_ERROR);
    }
}

std::vector<std::uint8_t> Photo::read() const {
    Tk_PhotoImageBlock block{};
    // The block points at Tk's own pixels, so they are copied out before anything can change the
    // image.
    Tk_PhotoGetImage(handle(), &block);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(block.width) *
                                   static_cast<std::size_t>(block.height) * 4);
    std::uint8_t* out = rgba.data();
    for (int y = 0; y < block.height; ++y) {
        // Steps by Tk's pitch and pixel size instead of assuming packed rows: with pitch 12 and
        // pixel size 4, the pixel at x 2, y 1 starts at byte 12 + 8 = 20.
        const unsigned char* row = block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch;
        for (int x = 0; x < block.width; ++x) {
            const unsigned char* pixel = row + static_cast<std::ptrdiff_t>(x) * block.pixelSize;
            // The offsets say where red, green, blue and alpha lie within a pixel, so the output
            // has that order whatever Tk's is.
            for (int channel = 0; channel < 4; ++channel) {
                *out++ = pixel[block.offset[channel]];
            }
        }
    }
    return rgba;
}

}  // namespace tarvelo::tk
