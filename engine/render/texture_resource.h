// rTexture: the resource that loads a texture file ("tex") and holds the nDraw::Texture made
// from it.
//
// File (little-endian): a 16-byte header (magic "TEX\0"; version, size shift and kind; level
// count and stored width and height; image count, format and stored depth), for cube textures a
// 108-byte extra block, an offset table of image count x level count file offsets, then the
// pixel data image by image, level by level from the largest, in rows of
// nDraw::Texture::calcPitch. The expected version depends on the renderer's sRGB output.
//
// A load may leave out the largest levels (texture detail against the resource's quality) and
// the smallest ones (mip limit). Every size, count and offset is checked against the file
// before use; a malformed file fails the load and makes no texture.
//
// Threads: loads run on the resource manager's loader thread; the texture pointer is set once,
// at the end of a load.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"
#include "engine/render/texture.h"

class rTexture : public cResource {
    JX_DECLARE_CLASS(rTexture)
public:
    static constexpr uint32_t kMagic = 0x00584554;  // "TEX\0"
    static constexpr uint32_t kVersionSrgb = 0x209a;
    static constexpr uint32_t kVersionLinear = 0xa09a;
    static constexpr uint32_t kExtraWords = 27;
    static constexpr uint32_t kKindCube = 6;
    static constexpr uint32_t kKindVolume = 3;

    // Where the loader takes the texture detail setting and the mip limit for a path; the
    // defaults answer 0 and 1.
    struct DetailSource {
        uint32_t (*getTextureDetail)(const char* path);
        uint32_t (*getTextureMipLimit)(const char* path);
    };
    // Null restores the defaults. Set at start-up, before loads run.
    static void setDetailSource(const DetailSource* source);

    rTexture();
    ~rTexture() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "tex"; }
    bool load(JxStream* stream) override;
    bool save(JxStream*) override { return false; }
    void unload() override;

    // Stores a texture without releasing a previous one (derived resources that build their
    // own texture).
    void setTexture(nDraw::Texture* texture) { mpTexture = texture; }

    nDraw::Texture* getTexture() const { return mpTexture; }
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    uint32_t getDepth() const { return mDepth; }
    float getInvWidth() const { return mInvWidth; }
    float getInvHeight() const { return mInvHeight; }
    uint32_t getSizeShift() const { return mSizeShift; }
    const uint32_t* getExtra() const { return mExtra; }

    // The version a file must carry under the current sRGB output (0 without a renderer).
    static uint32_t expectedVersion();

protected:
    // Logical size and the inverse width and height.
    void setLogicalSize(uint32_t width, uint32_t height, uint32_t depth);

    uint32_t mExtra[kExtraWords] = {};
    nDraw::Texture* mpTexture = nullptr;
    float mInvWidth = 0.0f;
    float mInvHeight = 0.0f;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mDepth = 0;
    uint32_t mSizeShift = 0;
};
