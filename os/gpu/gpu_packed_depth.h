// Packed-depth forms of surface programs: what a surface writes into a readable depth texture
// (an 8-bit colour target that stores depth in its red, green and blue bytes, gpu_light_programs.h
// packDepth). PackedDepthOf<S> shades as S does, then replaces the colour's red, green and blue
// with the packed depth z / w of the pixel's clip position (VaryingClipPosition, which the device
// fills whatever the vertex program); alpha and the pixels S discards stay S's, so the device's
// alpha test keeps or drops the same pixels in the depth texture as in the surface's colour pass.
#pragma once

#include <cmath>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"

namespace gpu {

// The depth of a clip position, z / w clamped to 0..1; 1 (the far plane) for w near 0.
inline float clipDepth(const float clip[4]) {
    if (!(std::fabs(clip[3]) >= 1.1920929e-7f)) return 1.0f;
    const float d = clip[2] / clip[3];
    return d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
}

template <typename Surface>
class PackedDepthOf final : public PixelProgram {
public:
    uint32_t inputMask() const override {
        return surface_.inputMask() | varyingBit(VaryingClipPosition);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        surface_.shade(ctx, span, colours, killed);
        const float(*clip)[4] = span.values[VaryingClipPosition];
        for (uint32_t i = 0; i < span.count; ++i) {
            const float alpha = colours[i][3];
            packDepth(clipDepth(clip[i]), colours[i]);
            colours[i][3] = alpha;
        }
    }
    bool mayDiscard() const override { return surface_.mayDiscard(); }
    uint32_t samplersRead() const override { return surface_.samplersRead(); }
    uint32_t floatConstantsRead() const override { return surface_.floatConstantsRead(); }
    bool readsPosition() const override { return surface_.readsPosition(); }

private:
    Surface surface_;
};

}  // namespace gpu
