// What the billboard kinds' CPU builders share (plain, size, lite and strip billboards): value
// helpers, the texel rectangle of a particle's frame and its corners by the draw key's mirror and
// swap bits, and the alpha factor of the faded formats.
//
// Pure functions and a per-draw value; any thread that may read the generator.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator.h"

namespace billboard_draw {

// Float to integer, truncating toward zero; out-of-range and NaN values saturate (NaN gives 0).
inline int32_t truncInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// a + (((b - a) x t256) >> 8) per 8-bit channel.
inline uint32_t lerpColour(uint32_t a, uint32_t b, uint32_t t256) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        const int32_t c = ca + (((cb - ca) * int32_t(t256)) >> 8);
        out |= (uint32_t(c) & 0xFF) << shift;
    }
    return out;
}

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The seed of a colour curve from a random word: its low byte, or its bit 8 when that is 0.
inline uint16_t colourSeed(uint32_t word) {
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : (word >> 8) & 1);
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

// The alpha factor of one draw: the owner's alpha, or in the faded formats that alpha scaled by
// the draw-parameter record's fades, once for the generator (from its joint and emission
// direction) or, with the record's per-particle flag, for each particle (from its place and its
// own emission direction, or the generator's without direction records).
class AlphaFade {
public:
    AlphaFade(const cParticleGenerator& g, cDraw* context, const ParticleDrawParam* fade, uint32_t alpha, float t)
        : mGenerator(g), mFade(fade), mAlpha(alpha), mShared(alpha), mT(t) {
        if (!fade) return;
        copyEyePosition(&mEye, context);
        mPerParticle = (fade->flags & kFadePerParticle) != 0;
        if (!mPerParticle) {
            const float* joint = g.mpJoint->mMatrix.m[3];
            const JxVector3 toEye = {mEye.x - joint[0], mEye.y - joint[1], mEye.z - joint[2], 0.0f};
            JxVector3 emit;
            g.getEmitDirection(&emit, t);
            mShared = scaleAlphaByFade(*fade, lengthOf(toEye), normalised(toEye), emit, alpha);
        }
    }
    // Nothing of the generator is drawn: its shared factor is 0.
    bool hidesAll() const { return mFade && !mPerParticle && mShared == 0; }
    // The factor of particle p drawn at `at`.
    uint32_t factorOf(const Particle* p, const JxVector3& at) const {
        if (!mPerParticle) return mShared;
        const JxVector3 toEye = {mEye.x - at.x, mEye.y - at.y, mEye.z - at.z, 0.0f};
        JxVector3 emit;
        if (const EmitDirection* own = mGenerator.getParticleEmitDirection(p)) {
            const JxVector3& a = own->world[p->previousSlot()];
            const JxVector3& c = own->world[p->currentSlot()];
            emit = {lerp(a.x, c.x, mT), lerp(a.y, c.y, mT), lerp(a.z, c.z, mT), 0.0f};
        } else {
            // No records of their own: the particles fade by the generator's direction.
            mGenerator.getEmitDirection(&emit, mT);
        }
        return scaleAlphaByFade(*mFade, lengthOf(toEye), normalised(toEye), emit, mAlpha);
    }

private:
    // Draw-parameter record flag: the fade is computed per particle.
    static constexpr uint32_t kFadePerParticle = 0x4;

    const cParticleGenerator& mGenerator;
    const ParticleDrawParam* mFade;
    uint32_t mAlpha;
    uint32_t mShared;
    float mT;
    bool mPerParticle = false;
    JxVector3 mEye{};
};

}  // namespace billboard_draw
