// sRender::PlaybackState: the device state cache of one command playback.
//
// Private to the playback (render_playback.cpp) and its tests. The state lives for one
// sRender::playRecordedCommands and starts zeroed: every frame sets each device state it uses.
// It also holds the half being played: its command memory, entry area and object table, through
// which every recorded reference is resolved with a bounds check (words, entries, object).
#pragma once

#include <cstdint>

#include "engine/render/draw_context.h"
#include "engine/render/render_system.h"

namespace nDraw {
class BlendState;
class DepthStencilState;
class RasterizerState;
class SamplerState;
class Texture;
class RenderTargetView;
class DepthStencilView;
}  // namespace nDraw

struct sRender::PlaybackState {
    static constexpr uint32_t kMaxBranchDepth = 256;
    static constexpr uint32_t kSamplers = 16;

    struct Range {
        uint32_t name;  // object reference of the tag name (0 at the top level)
        const cDraw::CommandEntry* next;
        const cDraw::CommandEntry* end;
    };

    // Alpha test as set on the device: bit 25 enabled, bits 9-16 comparison, bits 1-8 reference.
    uint32_t alphaTest = 0;
    gpu::Device* device = nullptr;

    // References of the current blocks and their words.
    uint32_t core = 0, renderState = 0, binding = 0, stream = 0;
    const uint32_t* renderStateWords = nullptr;
    const uint32_t* bindingWords = nullptr;
    const uint32_t* streamWords = nullptr;
    const cDraw::Program* program = nullptr;

    const nDraw::BlendState* blend = nullptr;
    const nDraw::RasterizerState* rasterizer = nullptr;
    const nDraw::DepthStencilState* depthStencil = nullptr;

    const gpu::VertexShader* vertexShader = nullptr;
    const gpu::PixelShader* pixelShader = nullptr;
    const gpu::VertexDeclaration* declaration = nullptr;
    const gpu::IndexBuffer* indices = nullptr;
    const gpu::VertexBuffer* streamBuffers[4] = {};
    uint32_t strides[4] = {};
    uint32_t offsets[4] = {};

    int32_t viewport[4] = {};
    int32_t scissor[4] = {};
    bool viewportKnown = false;  // the device holds `viewport`
    bool scissorKnown = false;
    bool viewportEmpty = false;  // nothing is drawn or cleared while set

    const nDraw::RenderTargetView* colourTargets[4] = {};
    const nDraw::DepthStencilView* depthTarget = nullptr;

    const nDraw::SamplerState* vertexSamplers[kSamplers] = {};
    const nDraw::SamplerState* pixelSamplers[kSamplers] = {};
    const nDraw::Texture* vertexTextures[kSamplers] = {};
    const nDraw::Texture* pixelTextures[kSamplers] = {};
    uint32_t srgbMask = 0;
    uint32_t srgbKnown = 0;  // pixel samplers whose sRGB state was set in this playback

    Range ranges[kMaxBranchDepth] = {};
    uint32_t level = 0;

    uint32_t streamVertexCount = 0;

    // The half being played.
    uint32_t half = 0;
    const uint8_t* memory = nullptr;  // reference base of the half's command memory
    uint32_t memoryEnd = 0;           // references end here
    const cDraw::CommandEntry* area = nullptr;
    const void* const* objects = nullptr;
    uint32_t objectCount = 0;

    PlaybackStats stats;

    // `count` words at a command-memory reference, or null when any of them lies outside the
    // half (or the reference is 0 or not word-aligned).
    const uint32_t* words(uint32_t ref, uint32_t count) const {
        if (!memory || ref < kCommandBaseOffset || (ref & 3)) return nullptr;
        if (uint64_t(ref) + uint64_t(count) * 4 > memoryEnd) return nullptr;
        return reinterpret_cast<const uint32_t*>(memory + ref);
    }
    // The object behind a reference of the half's object table, or null.
    template <class T>
    const T* object(uint32_t ref) const {
        return ref && ref <= objectCount ? static_cast<const T*>(objects[ref - 1]) : nullptr;
    }
    // `count` entries from index `first` of the half's entry area, or null when they do not fit.
    const cDraw::CommandEntry* entries(uint32_t first, uint32_t count) const {
        if (!area || uint64_t(first) + count > kEntryAreaEntries) return nullptr;
        return area + first;
    }
};
