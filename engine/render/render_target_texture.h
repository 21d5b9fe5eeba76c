// rRenderTargetTexture: a texture resource whose file ("rtex") holds no pixels, only the
// description of a render target: kind, size (texels, or 1/4096 parts of the back buffer),
// level count and format. Loading it creates an empty render-target texture that effects,
// filters and scenes draw into and sample; save writes the description back.
//
// File (16 bytes, little-endian): magic "RTX\0"; version 155 and kind (1 2D, 2 2D named by its
// file, 6 cube); level count, width, height; array count, format, depth, relative-size bit and
// the render-target bit (must be set).
//
// Threads: loads run on the resource manager's loader thread and read the back-buffer size
// without a lock; a later reset that changes the back buffer is handled by the texture.
#pragma once

#include <cstdint>

#include "engine/render/texture_resource.h"

class rRenderTargetTexture : public rTexture {
    JX_DECLARE_CLASS(rRenderTargetTexture)
public:
    static constexpr uint32_t kMagic = 0x00585452;  // "RTX\0"
    static constexpr uint32_t kVersion = 155;
    static constexpr uint32_t kRelativeBit = 1u << 29;
    static constexpr uint32_t kRenderTargetBit = 1u << 30;
    static constexpr uint32_t kKind2D = 1;
    static constexpr uint32_t kKindNamed = 2;
    static constexpr uint32_t kKindCube = 6;

    rRenderTargetTexture();
    ~rRenderTargetTexture() override;

    const char* getExtension() override { return "rtex"; }
    bool load(JxStream* stream) override;
    // Writes the 16-byte description; false without a texture.
    bool save(JxStream* stream) override;

    // Makes the target texture and stores it; true when one was made. Descriptions the device
    // cannot render to (format, size, level count) make none.
    bool createTarget(uint32_t kind, uint32_t width, uint32_t height, uint32_t levelCount,
                      uint32_t format, bool relative);

    // True when the file name (without folder and extension), split into words at '_', '-' and
    // digits, holds the word "NM", "PM" or "DM" (letter case ignored).
    static bool isEncodedName(const char* path);
};
