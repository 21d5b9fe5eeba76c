// PNG images of RGBA8 pixels (screenshots and test read-backs), through libpng.
#pragma once

#include "os/gpu/gpu_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gpu {

class Surface;

// Writes width x height pixels (rows pitchPixels apart) as an 8-bit RGBA PNG: the file appears
// whole or not at all (an earlier file of the name stays until the new one replaces it). On
// failure returns false and, when error is given, a message.
bool writePng(const std::string& path, uint32_t width, uint32_t height, const Rgba8* pixels, uint32_t pitchPixels,
              std::string* error = nullptr);
// Writes a colour or block-format surface (read back as RGBA8).
bool writePng(const std::string& path, const Surface& surface, std::string* error = nullptr);
// Reads a PNG as RGBA8 rows (golden images of tests). On failure returns false and, when error
// is given, a message.
bool readPng(const std::string& path, std::vector<Rgba8>& pixels, uint32_t* width, uint32_t* height,
             std::string* error = nullptr);

}  // namespace gpu
