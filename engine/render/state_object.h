// Render state objects: immutable blend, depth-stencil, rasterizer and sampler states.
//
// Each turns a device-independent description into the packed words that command playback
// sets on the device (the apply functions below), and keys itself with the descriptor CRC of
// those words, so equal states have equal keys. acquire() answers an existing object with the
// same packed words (one more reference) or makes a new one; such shared objects leave their
// table when their last reference goes.
//
// Engine values outside the documented ranges map to the device default of the field (blend
// factor zero, blend operation add, comparison always, stencil operation keep, address wrap,
// solid fill, no culling).
#pragma once

#include <cstdint>

#include "engine/render/draw_resource.h"

namespace gpu {
class Device;
}

namespace nDraw {

struct BlendStateDesc {
    uint32_t mode;          // bit 1 enable, bits 9-16 source, 17-24 destination, 25-31 operation
    uint8_t srcAlpha;       // alpha source factor
    uint8_t destAlpha;      // alpha destination factor
    uint16_t blendOpAlpha;  // bits 0-6 alpha operation
    uint8_t writeMask[4];   // colour write masks of targets 0-3 (4 bits each)
    uint32_t reserved;      // kept, not packed
};
static_assert(sizeof(BlendStateDesc) == 16);

struct DepthStencilStateDesc {
    // bit 0 depth test, bit 1 depth write, bits 2-5 depth comparison, bit 6 stencil enable,
    // bits 7-14 read mask, 15-22 write mask, 23-26 front fail op, 27-30 front depth-fail op
    uint32_t word0;
    // bits 0-3 front pass op, 4-7 front comparison, 8-11 back fail op, 12-15 back depth-fail op,
    // 16-19 back pass op, 20-23 back comparison
    uint32_t word1;
};
static_assert(sizeof(DepthStencilStateDesc) == 8);

struct RasterizerStateDesc {
    // bits 0-2 fill (0 wireframe, 1 solid), 3-5 cull (0 none, 1 front, 2 back), bit 6 front
    // faces counter-clockwise, bits 7-10 clipping, scissor test, multisample, antialiased lines
    uint32_t mode;
    int32_t depthBias;  // in units of 2^-24
    uint32_t reserved;  // kept, not packed
    float slopeScaledDepthBias;
};
static_assert(sizeof(RasterizerStateDesc) == 16);

struct SamplerStateDesc {
    // bits 0-7 filter 0-17, 8-10 / 11-13 / 14-16 address U / V / W, 17-21 maximum anisotropy
    uint32_t mode;
    uint32_t mipLodBias;  // passed on unchanged (float bits)
    float maxMipLevel;    // truncated to an integer
    uint32_t reserved;    // kept, not packed
    float borderColor[4]; // red, green, blue, alpha in 0-1
};
static_assert(sizeof(SamplerStateDesc) == 32);

// Direct3D values of the engine enumerations.
uint32_t blendFactorValue(uint32_t engine);
uint32_t blendOpValue(uint32_t engine);
uint32_t compareValue(uint32_t engine);
uint32_t stencilOpValue(uint32_t engine);
uint32_t textureAddressValue(uint32_t engine);

class BlendState : public Resource {
    JX_DECLARE_CLASS(BlendState)
public:
    static constexpr uint32_t kWordCount = 2;
    explicit BlendState(const BlendStateDesc& desc);
    ~BlendState() override;
    // An existing state with the same packed words (one more reference), else a new one.
    static BlendState* acquire(const BlendStateDesc& desc);
    void release() override;

    const BlendStateDesc& getDesc() const { return mDesc; }
    const uint32_t* getWords() const { return mWords; }

private:
    BlendStateDesc mDesc;
    uint32_t mWords[kWordCount] = {};
};

class DepthStencilState : public Resource {
    JX_DECLARE_CLASS(DepthStencilState)
public:
    static constexpr uint32_t kWordCount = 2;
    explicit DepthStencilState(const DepthStencilStateDesc& desc);
    ~DepthStencilState() override;
    static DepthStencilState* acquire(const DepthStencilStateDesc& desc);
    void release() override;

    const DepthStencilStateDesc& getDesc() const { return mDesc; }
    const uint32_t* getWords() const { return mWords; }

private:
    DepthStencilStateDesc mDesc;
    uint32_t mWords[kWordCount] = {};
};

class RasterizerState : public Resource {
    JX_DECLARE_CLASS(RasterizerState)
public:
    static constexpr uint32_t kWordCount = 3;
    explicit RasterizerState(const RasterizerStateDesc& desc);
    ~RasterizerState() override;
    static RasterizerState* acquire(const RasterizerStateDesc& desc);
    void release() override;

    const RasterizerStateDesc& getDesc() const { return mDesc; }
    // Copy 0 follows the description's winding; copy 1 has the cull mode flipped.
    const uint32_t* getWords(uint32_t copy = 0) const { return mWords[copy & 1]; }

private:
    RasterizerStateDesc mDesc;
    uint32_t mWords[2][kWordCount] = {};
};

class SamplerState : public Resource {
    JX_DECLARE_CLASS(SamplerState)
public:
    static constexpr uint32_t kWordCount = 3;
    explicit SamplerState(const SamplerStateDesc& desc);
    ~SamplerState() override;
    static SamplerState* acquire(const SamplerStateDesc& desc);
    void release() override;

    const SamplerStateDesc& getDesc() const { return mDesc; }
    const uint32_t* getWords() const { return mWords; }

private:
    SamplerStateDesc mDesc;
    uint32_t mWords[kWordCount] = {};
};

// Sets the device states of packed words: every state when `previous` is null, else only the
// states whose field differs from `previous`. Answers the number of states set.
uint32_t applyBlendState(gpu::Device& device, const uint32_t* words, const uint32_t* previous);
uint32_t applyDepthStencilState(gpu::Device& device, const uint32_t* words, const uint32_t* previous);
uint32_t applyRasterizerState(gpu::Device& device, const uint32_t* words, const uint32_t* previous);
uint32_t applySamplerState(gpu::Device& device, uint32_t sampler, const uint32_t* words,
                           const uint32_t* previous);

}  // namespace nDraw
