// What the billboard kinds' CPU builders share (plain, size, lite and strip billboards): value
// helpers, the texel rectangle of a particle's frame with its corners by the draw key's mirror
// and swap bits, and the quad draw of the plain and size kinds.
//
// Pure functions and per-draw values; any thread that may read the generator.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_value_math.h"

class cDraw;
class cParticleGenerator;
class cPrim;
struct Particle;

namespace billboard_draw {

// Draw-parameter record flag: the fade is computed per particle.
inline constexpr uint32_t kFadePerParticle = 0x4;

using particle_math::lerp;
using particle_math::lerpColour;
using particle_math::truncInt;

// The seed of a colour curve (the weight between a key's two colours, out of 256) from a random
// word: its low byte, or its bit 8 (0 or 256) when that is 0.
inline uint16_t colourSeed(uint32_t word) {
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : word & 0x100);
}

inline float lengthOf(const JxVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Unit vector; one shorter than 2^-23 stays as it is.
inline JxVector3 normalised(const JxVector3& v) {
    const float length = lengthOf(v);
    if (length < 1.1920929e-7f) return v;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// The texel rectangle (x, y, width, height) of frame `frame` of pattern entry `entry`; without a
// pattern resource, the whole texture. False when the frame has no record or, without a
// resource, the texture has no area.
inline bool frameRect(const rEffectAnim* anim, uint32_t entry, uint32_t frame, int32_t wholeWidth, int32_t wholeHeight,
                      int32_t rect[4]) {
    if (anim) {
        const rEffectAnim::PatternRecord* record = anim->getPattern(entry, frame);
        if (!record) return false;
        rect[0] = record->x;
        rect[1] = record->y;
        rect[2] = record->w;
        rect[3] = record->h;
        return true;
    }
    rect[0] = rect[1] = 0;
    rect[2] = wholeWidth;
    rect[3] = wholeHeight;
    return wholeWidth > 0 && wholeHeight > 0;
}

// The texel coordinates of a rectangle's corners (top left, top right, bottom left, bottom
// right) by the mirror U, mirror V and swap bits of a draw key's blend word.
inline void cornerTexels(uint32_t blendWord, const int32_t rect[4], int32_t uv[4][2]) {
    const int32_t uo = rect[0], vo = rect[1], du = rect[2], dv = rect[3];
    int32_t au = uo, bu = uo + du, av = vo, bv = vo + dv;
    if (blendWord & ParticleDrawKey::kMirrorU) {
        au = uo + du - 1;
        bu = uo - 1;
    }
    if (blendWord & ParticleDrawKey::kMirrorV) {
        av = vo + dv - 1;
        bv = vo - 1;
    }
    if (blendWord & ParticleDrawKey::kSwapUV) {
        const int32_t turned[4][2] = {{bu - 1, av}, {bu, bv}, {au, av}, {au + 1, bv}};
        for (uint32_t i = 0; i < 4; ++i) uv[i][0] = turned[i][0], uv[i][1] = turned[i][1];
        return;
    }
    const int32_t plain[4][2] = {{au, av}, {bu, av}, {au, bv}, {bu, bv}};
    for (uint32_t i = 0; i < 4; ++i) uv[i][0] = plain[i][0], uv[i][1] = plain[i][1];
}

// The CPU quad draw of the plain and size billboards, one per draw: the batch, the camera and
// the fade shared by its particles. A command's draw word is the particle's with `setWord` set
// and `clearWord` cleared.
struct QuadDraw {
    cPrim* batch = nullptr;
    const JxMatrix44* viewProj = nullptr;
    int32_t batchPriority = 0;
    uint32_t lod = 0;
    const rEffectAnim* anim = nullptr;
    int32_t wholeWidth = 0, wholeHeight = 0;
    Particle* first = nullptr;
    const ParticleDrawParam* fade = nullptr;
    JxVector3 eye{};
    bool perParticle = false;
    uint32_t sharedFactor = 0;
    ParticleDrawParam occlusion{};
    uint32_t setWord = 0, clearWord = 0;

    uint32_t commandWord(uint32_t word1) const { return (word1 | setWord) & ~clearWord; }
    // The set-up with the generator's material on the batch; false when nothing is drawn this
    // frame (no batch, particle block or camera, a negative priority, the draw-parameter block
    // its commands need not in command memory, everything faded away).
    bool begin(cParticleGenerator& g, cDraw* context, uint32_t alpha,
               const ParticleDrawParam* fadeRecord);
    // A particle's fade factor at its position `at`.
    uint32_t factorAt(const cParticleGenerator& g, const Particle* p, const JxVector3& at,
                      uint32_t alpha) const;
    // The sort priority of a quad at `at`, at most 0x7FFE; negative when the camera's depth range
    // or the batch leaves it out.
    int32_t priorityAt(const JxVector3& at) const;
    // With the occlusion-tested record, its occlusion record at `at` attached to the batch.
    void attachOcclusion(const JxVector3& at);
    // The particle's quad command for the four vertices at `vertices`; false when its
    // draw-parameter block cannot be had, which ends the draw.
    bool appendCommand(const Particle* p, int32_t priority, const uint8_t* vertices) const;
};

}  // namespace billboard_draw
