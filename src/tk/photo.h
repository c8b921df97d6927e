#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::tk {

// A Tk photo image holding RGBA pixels: 4 bytes a pixel, rows top to bottom, alpha kept.
// Shared by its users; the image is deleted when the last shared_ptr drops it. Tk thread
// only. Safe to drop after the Interp is gone (the Interp has deleted the image then).
class Photo {
  public:
    // Throws std::invalid_argument when rgba does not hold width*height pixels.
    static std::shared_ptr<Photo> create(Interp& interp, int width, int height,
                                         std::span<const std::uint8_t> rgba);
    ~Photo();
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;

    // The image name for -image options.
    const std::string& name() const noexcept { return _name; }
    int width() const;
    int height() const;

    // Replaces every pixel and the size; widgets showing the image follow.
    void put(int width, int height, std::span<const std::uint8_t> rgba);
    // The pixels as RGBA rows.
    std::vector<std::uint8_t> read() const;

  private:
    Photo(InterpRef interp, std::string name) : _interp(interp), _name(std::move(name)) {}
    void* handle() const;

    InterpRef _interp;
    std::string _name;
};

}  // namespace tarvelo::tk
