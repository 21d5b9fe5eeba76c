// What the sprite tests of the sampled-rows paths share: a small random source and the device
// states of a sprite draw (linear filtering, the addressing, the alpha test, and the store or
// source-over blend the game's sprites use, with the target's alpha either blended or set to one).
#pragma once

#include <cstdint>

#include "os/gpu/gpu_device.h"

namespace gpu::test {

struct SpriteRandom {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
    float unit() { return float(next() & 0xFFFF) / 65536.0f; }
};

enum class SpriteWrite { Store, Over, OverAlphaOne };

inline void setSpriteStates(Device& d, TextureAddress address, bool alphaTest, Compare alphaFunc, uint32_t alphaRef,
                            SpriteWrite write) {
    for (auto type : {SamplerStateType::MagFilter, SamplerStateType::MinFilter})
        d.setSamplerState(0, type, uint32_t(TextureFilter::Linear));
    for (auto type : {SamplerStateType::AddressU, SamplerStateType::AddressV})
        d.setSamplerState(0, type, uint32_t(address));
    d.setRenderState(RenderState::AlphaTestEnable, alphaTest ? 1 : 0);
    d.setRenderState(RenderState::AlphaFunc, uint32_t(alphaFunc));
    d.setRenderState(RenderState::AlphaRef, alphaRef);
    d.setRenderState(RenderState::AlphaBlendEnable, write != SpriteWrite::Store ? 1 : 0);
    d.setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d.setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d.setRenderState(RenderState::SrcBlendAlpha,
                     uint32_t(write == SpriteWrite::OverAlphaOne ? Blend::One : Blend::SrcAlpha));
    d.setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
}

}  // namespace gpu::test
