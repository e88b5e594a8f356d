/*
 * Puts the Picture type in front of the plain PNG routines and gives pictures a hash that covers
 * their size and colours but not their alpha.
 */
#include "tests/support/png_file.h"

#include <utility>

#include "tests/support/png.h"

namespace quarvel::testing {

bool write_png_file(std::string const& path, Picture const& picture, std::string* error) {
    // The sign tests come first so that a negative size never reaches the casts. A 2 x 3 picture
    // must hold exactly 6 pixels.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        if (error) *error = "picture size does not match its pixels";
        return false;
    }
    return write_png(path, picture.width, picture.height, picture.pixels.data(), error);
}

bool read_png_file(std::string const& path, Picture& picture, std::string* error) {
    // Read into a local picture first, so `picture` keeps its old contents when reading fails.
    Picture read;
    if (!read_png(path, read.width, read.height, read.pixels, error)) return false;
    // Pictures here are opaque: the alpha byte carries nothing.
    for (std::uint32_t& p : read.pixels) p |= 0xFF000000u;
    picture = std::move(read);
    return true;
}

std::uint64_t picture_hash(Picture const& picture) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    // The size goes in before the pixels, so a 2 x 3 and a 3 x 2 picture with the same colours in
    // sequence are fed differently. A width of 320 goes in as 0, 0, 1, 0x40.
    for (int shift = 24; shift >= 0; shift -= 8)
        feed(static_cast<std::uint8_t>(picture.width >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        feed(static_cast<std::uint8_t>(picture.height >> shift));
    for (std::uint32_t const p : picture.pixels) {
        feed(static_cast<std::uint8_t>(p >> 16));
        feed(static_cast<std::uint8_t>(p >> 8));
        feed(static_cast<std::uint8_t>(p));
    }
    return hash;
}

}  // namespace quarvel::testing
