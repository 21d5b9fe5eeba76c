/*
 * Computes the values that the particle vertex and model draws read: fade rates, blended colours
 * and sizes, texture corners and camera data. Particle layouts differ by kind, so fields are
 * reached by byte offset through load and store instead of named members. Most moving values have
 * a previous and a current slot, and a draw blends between them with a float t or an integer
 * factor where 256 stands for 1. The copy and init methods fill those records, and the lerp and
 * fill methods only read them.
 */
#include "engine/effect/particle_draw_data.h"

#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/frame_counter.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/draw_context.h"

namespace {

// previous + (((current - previous) x factor) >> 8), per 8-bit channel.
uint32_t lerpColor(uint32_t previous, uint32_t current, uint32_t factor) {
    // Channels are widened to signed so that a falling one works: 200 to 100 at factor 128 adds
    // -12800 >> 8 = -50 and gives 150. Factor 0 returns the previous colour and 256 exactly the
    // current one.
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((previous >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((current >> shift) & 0xFF);
        const int32_t v = a + (((b - a) * static_cast<int32_t>(factor)) >> 8);
        out |= (static_cast<uint32_t>(v) & 0xFF) << shift;
    }
    return out;
}

template <class T>
T load(const void* record, uint32_t offset) {
    // Copying bytes avoids the alignment and aliasing rules that a cast pointer into the record
    // would have to meet.
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return v;
}

template <class T>
void store(void* record, uint32_t offset, const T& v) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof(T));
}

uint8_t scaleAlpha(uint8_t alpha, int32_t factor) {
    return static_cast<uint8_t>((static_cast<int32_t>(alpha) * factor) >> 8);
}

}  // namespace

// Type 1 rises until end, type 2 rises until start and falls to 0 at end, type 3 rises from start
// to end, and type 4 rises until start and then holds. With start 4, end 10 and frame 7, type 2
// gives 3 / 6 = 0.5. Results stay within 0 to 1 while start <= end and frame <= end.
float calcFadeRate(uint32_t type, uint32_t start, uint32_t end, uint32_t frame) {
    if (frame == 0 || type == 0) return 0.0f;
    switch (type) {
        case 1:
            return frame < end ? static_cast<float>(frame) / static_cast<float>(end) : 1.0f;
        case 2:
            // Has to precede the frame == end test: with start and end both 5, frame 5 gives 1,
            // not 0, and the falling ramp never divides by a zero length.
            if (end == start && frame >= start) return 1.0f;
            if (frame == end) return 0.0f;
            if (frame < start) return static_cast<float>(frame) / static_cast<float>(start);
            if (frame > start) return static_cast<float>(end - frame) / static_cast<float>(end - start);
            return 1.0f;
        case 3:
            if (frame <= start) return 0.0f;
            if (end == start) return 1.0f;
            return static_cast<float>(frame - start) / static_cast<float>(end - start);
        case 4:
            return frame < start ? static_cast<float>(frame) / static_cast<float>(start) : 1.0f;
        default:
            return 1.0f;
    }
}

namespace {

// The ramps of calcFadeRate256 before the bounds, in 64 bits so that no int32 input overflows.
// They stay within 0..256 only while start <= end and frame <= end: a prim model's rows may run
// past its grid and its fade start past the last row.
int64_t rawFadeRate256(uint32_t type, int64_t start, int64_t end, int64_t frame) {
    switch (type) {
        case 1:
            return frame < end ? (frame * 256) / end : 256;
        case 2:
            if (end == start && frame >= start) return 256;
            if (frame == end) return 0;
            if (frame < start) return (frame * 256) / start;
            if (frame > start) return ((end - frame) * 256) / (end - start);
            return 256;
        case 3:
            if (frame <= start) return 0;
            if (end == start) return 256;
            return ((frame - start) * 256) / (end - start);
        case 4:
            return frame < start ? (frame * 256) / start : 256;
        default:
            return 256;
    }
}

}  // namespace

int32_t calcFadeRate256(uint32_t type, int32_t start, int32_t end, int32_t frame) {
    // Frame 0 gives 0 for every type, even those that otherwise hold 256. The bounds then catch
    // rows past the end: type 3 with start 4, end 10 and frame 13 computes 384 and returns 256.
    if (frame == 0 || type == 0) return 0;
    const int64_t rate = rawFadeRate256(type, start, end, frame);
    return rate < 0 ? 0 : rate > 256 ? 256 : int32_t(rate);
}

// The rectangle is left, top, width, height, and each output holds the left corner in x, y and the
// right one in z, w. {16, 32, 8, 4} gives top {16, 32, 24, 32} and bottom {16, 36, 24, 36}.
void makePatternUvCorners(JxVector4* top, JxVector4* bottom, const uint16_t rect[4]) {
    const float u = rect[0], v = rect[1], du = rect[2], dv = rect[3];
    *top = {u, v, u + du, v};
    *bottom = {u, v + dv, u + du, v + dv};
}

// Writes the two edges of rows `row` and `row + 1` into four 64-byte records. The segment holds
// two start points followed by two end points, four floats each; row 1 with step 0.25 places its
// rows at 0.25 and 0.5.
void fillStretchRows(uint8_t* out, const float* segment, const int32_t fade[4], uint32_t row, float step) {
    for (uint32_t k = 0; k < 2; ++k) {
        const float f = static_cast<float>(row + k) * step;
        const int32_t r = static_cast<int32_t>(f * 256.0f);
        for (uint32_t edge = 0; edge < 2; ++edge) {
            uint8_t* rec = out + (2 * k + edge) * 64;
            const float* a = segment + edge * 4;
            const float* b = segment + 8 + edge * 4;
            for (uint32_t i = 0; i < 3; ++i) store(rec, 4 * i, a[i] + (b[i] - a[i]) * f);
            const int32_t f0 = fade[edge], f1 = fade[2 + edge];
            // Scales the alpha already in the record, so it must be set beforehand and a second
            // call would fade it again. A fade from 256 to 0 at r = 64 gives 192, and alpha 255
            // becomes 191.
            rec[15] = scaleAlpha(rec[15], f0 + (((f1 - f0) * r) >> 8));
        }
    }
}

// Without a context or matrix the output is all zeros, not an identity matrix.
void copyCameraMatrix(float* out, const cDraw* context) {
    const JxMatrix44* m = context ? context->getCameraMatrix() : nullptr;
    if (m)
        std::memcpy(out, m->m, 64);
    else
        std::memset(out, 0, 64);
}

void copyCameraMatrixPosition(float* out, const cDraw* context) {
    const JxMatrix44* m = context ? context->getCameraMatrix() : nullptr;
    if (m)
        std::memcpy(out, m->m[3], 16);
    else
        std::memset(out, 0, 16);
}

// w is always 0 here, whereas copyCameraMatrixPosition copies the matrix's fourth value as well.
void copyEyePosition(JxVector3* out, const cDraw* context) {
    const float* e = context ? context->getEyePosition() : nullptr;
    *out = e ? JxVector3{e[0], e[1], e[2], 0.0f} : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
}

// Line layouts: colour pairs at 0x60 + 8 x slot; primitive-model layout: uniform scale slots at
// 0x40, size slots at 0x50, scale vectors at 0xC0, instance parameters at 0xE0, colour pairs at
// 0x100, the rate at 0x130, the pattern counter at 0xB0 and its frame slots at 0x110.

void Particle::lerpLineColor0(uint32_t* out, uint32_t factor) const {
    *out = lerpColor(load<uint32_t>(this, 0x60 + 8 * previousSlot()), load<uint32_t>(this, 0x60 + 8 * currentSlot()),
                     factor);
}

void Particle::lerpLineColor1(uint32_t* out, uint32_t factor) const {
    *out = lerpColor(load<uint32_t>(this, 0x64 + 8 * previousSlot()), load<uint32_t>(this, 0x64 + 8 * currentSlot()),
                     factor);
}

// The word at 0x7C is replaced completely, while 0x9C keeps its bits from 12 up. The low three
// nibbles of w are split: 0x321 puts 1 at bit 24 and 3 at bit 28 of the first word, and 2 at bit 8
// of the second.
void Particle::copyLineSettings(const uint8_t* block) {
    const uint32_t w = load<uint32_t>(block, 0x174);
    uint32_t a = load<uint32_t>(this, 0x7C);
    a = (a & 0xFF000000u) | block[0x170] | (uint32_t{block[0x171]} << 8) | (uint32_t{block[0x172]} << 16);
    a = (a & 0x00FFFFFFu) | ((w & 0xF) << 24) | (((w >> 8) & 0xF) << 28);
    store(this, 0x7C, a);
    uint32_t b = load<uint32_t>(this, 0x9C);
    b = (b & ~0xFFu) | block[0x173];
    b = (b & ~0xF00u) | (((w >> 4) & 0xF) << 8);
    store(this, 0x9C, b);
}

void Particle::initModelScaleVector(const JxVector3& value, const JxVector3& rate) {
    const bool mirrored = (spawnFlags & 0x4000) != 0;
    const bool keyed = (spawnFlags & 0x800000) != 0;
    const JxVector3 v = {mirrored ? -value.x : value.x, value.y, value.z, 0.0f};
    // Mirroring flips the rate's x along with the value's, so their relative sign is kept; with
    // the 0x800000 flag the rate keeps its own sign.
    const JxVector3 r = {mirrored && !keyed ? -rate.x : rate.x, rate.y, rate.z, 0.0f};
    store(this, 0xC0, v);
    // Both slots get the same value, so a blend before the first update returns it for any t.
    store(this, 0xD0, v);
    store(this, 0x130, r);
}

// Each slot's vector is scaled before the blend. With x going from 1 to 3 and the scale from 1 to
// 2, t = 0.5 blends 1 and 6 to 3.5; blending the two separately would give 3.
void Particle::lerpScaledSize(JxVector3* out, float t) const {
    JxVector3 s[2];
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const JxVector3 v = load<JxVector3>(this, 0xC0 + 16 * slot);
        const float k = load<float>(this, 0x40 + 4 * slot);
        s[slot] = {v.x * k, v.y * k, v.z * k, 0.0f};
    }
    const JxVector3& a = s[previousSlot()];
    const JxVector3& b = s[currentSlot()];
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// `t` blends the floats and `factor` the integers, so both have to describe the same moment, such
// as 0.5 and 128.
bool Particle::fillModelParam(ModelInstanceParam* out, float t, uint32_t factor, uint32_t fade) const {
    const uint32_t prev = previousSlot(), cur = currentSlot();
    uint32_t c0 = lerpColor(load<uint32_t>(this, 0x100 + 8 * prev), load<uint32_t>(this, 0x100 + 8 * cur), factor);
    uint32_t c1 = lerpColor(load<uint32_t>(this, 0x104 + 8 * prev), load<uint32_t>(this, 0x104 + 8 * cur), factor);
    const uint32_t a0 = ((c0 >> 24) * fade) >> 8;
    const uint32_t a1 = ((c1 >> 24) * fade) >> 8;
    c0 = (c0 & 0x00FFFFFFu) | ((a0 & 0xFF) << 24);
    c1 = (c1 & 0x00FFFFFFu) | ((a1 & 0xFF) << 24);
    out->color0 = c0;
    out->color1 = c1;
    // When both alphas have faded to 0 there is nothing to show; the colours are written by then,
    // but size and params are not.
    if ((a0 & 0xFF) == 0 && (a1 & 0xFF) == 0) return false;
    const int32_t s0 = load<int32_t>(this, 0x50 + 4 * prev);
    const int32_t s1 = load<int32_t>(this, 0x50 + 4 * cur);
    out->size = s0 + (((s1 - s0) * static_cast<int32_t>(factor)) >> 8);
    const JxVector4 p0 = load<JxVector4>(this, 0xE0 + 16 * prev);
    const JxVector4 p1 = load<JxVector4>(this, 0xE0 + 16 * cur);
    out->params[0] = p0.x + (p1.x - p0.x) * t;
    out->params[1] = p0.y + (p1.y - p0.y) * t;
    out->params[2] = p0.z + (p1.z - p0.z) * t;
    out->params[3] = p0.w + (p1.w - p0.w) * t;
    return true;
}

// Returns null without an animation resource. The factor is turned back into a fraction for the
// frame choice, 64 becoming 0.25.
const uint8_t* Particle::getModelPatternRecord(const rEffectAnim* anim, uint32_t factor) const {
    if (!anim) return nullptr;
    const cFrameCounter counter = load<cFrameCounter>(this, 0xB0);
    const float previous = load<float>(this, 0x110 + 4 * previousSlot());
    const float current = load<float>(this, 0x110 + 4 * currentSlot());
    const uint32_t frame = calcPatternFrame(counter, previous, current, static_cast<float>(factor) / 256.0f);
    return reinterpret_cast<const uint8_t*>(anim->getPattern(counter.mEntry, frame));
}
