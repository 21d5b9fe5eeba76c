// Decoding of the block-compressed formats DXT1, DXT3 and DXT5 to RGBA8.
//
// A block covers 4x4 pixels, stored row by row from the top left. Colour endpoints are R5G6B5,
// widened to 8 bits by bit replication; in-between colours and alphas are interpolated on the
// widened values and rounded to nearest. DXT1 blocks whose first endpoint is not above the second
// hold three colours and transparent black; the colour part of DXT3 and DXT5 blocks always holds
// four colours. DXT3 alpha is 4 bits per pixel; DXT5 alpha is two endpoints with 3-bit indexes,
// eight interpolated values when the first endpoint is above the second, else six plus 0 and 255.
// Pure functions, any thread.
#pragma once

#include "os/gpu/gpu_format.h"

#include <cstdint>

namespace gpu {

// Decode one block into 16 pixels, row by row.
void decodeDxt1Block(const uint8_t* block, Rgba8* out);
void decodeDxt3Block(const uint8_t* block, Rgba8* out);
void decodeDxt5Block(const uint8_t* block, Rgba8* out);

// Decodes the pixels [x0, x1) x [y0, y1) of an image of the given size stored as rows of blocks
// (srcPitch bytes apart) into dst, whose rows are dstPitch pixels apart and which holds the
// whole image. Pixels beyond the image edge in partial blocks are dropped. False when the format
// is not a block format or the region is not inside the image.
bool decodeDxtRegion(Format format, const uint8_t* src, uint32_t srcPitch, uint32_t width,
                     uint32_t height, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                     Rgba8* dst, uint32_t dstPitch);

}  // namespace gpu
