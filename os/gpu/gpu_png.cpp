/*
 * Converts between RGBA8 pixels in memory and PNG files through libpng's simplified API. A surface
 * is first read back into a packed array, then goes through the same pixel writer as raw memory.
 * Writing ends in a rename within one directory; reading decodes straight into the caller's
 * vector.
 */
#include "os/gpu/gpu_png.h"

#include "os/gpu/gpu_surface.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gpu {

bool writePng(const std::string& path, uint32_t width, uint32_t height, const Rgba8* pixels, uint32_t pitchPixels,
              std::string* error) {
    if (width == 0 || height == 0 || !pixels || pitchPixels < width) {
        if (error) *error = "empty image";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // Written beside the file and renamed onto it, so the file is whole whenever it exists.
    const std::string part = path + ".part" + std::to_string(::getpid());
    // The stride counts 8-bit components, not pixels: a pitch of 640 passes 2560. Positive means
    // the top row comes first.
    if (!png_image_write_to_file(&image, part.c_str(), 0, pixels, png_int_32(pitchPixels * 4), nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        std::remove(part.c_str());
        return false;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        // The message is built before the remove, which may change errno.
        if (error) *error = path + ": " + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const Surface& surface, std::string* error) {
    std::vector<Rgba8> pixels;
    if (!surface.readRgba8(pixels)) {
        if (error) *error = std::string("format ") + formatInfo(surface.format())->name + " has no colour";
        return false;
    }
    return writePng(path, surface.width(), surface.height(), pixels.data(), surface.width(), error);
}

bool readPng(const std::string& path, std::vector<Rgba8>& pixels, uint32_t* width, uint32_t* height,
             std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = path + ": " + image.message;
        return false;
    }
    // Set between the two calls: begin_read stores the file's own format here, and finish_read
    // converts to whatever it finds.
    image.format = PNG_FORMAT_RGBA;
    // Widened first, since 65536 x 65536 would wrap to 0 in 32 bits.
    pixels.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        // Drops partly decoded rows; a failed begin_read leaves pixels untouched.
        pixels.clear();
        return false;
    }
    if (width) *width = image.width;
    if (height) *height = image.height;
    return true;
}

}  // namespace gpu
