// Per-particle parameters of the screen-filter and light kinds: the filter colour of each filter
// type (a colour normalised to its brightest channel, the brightness kept as an intensity, both
// faded toward a neutral value by the particle's fade), the growing size pair, and the light
// settings a light particle starts with.
#include <cstring>

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_filter.h"

using effect_io::readF32;
using effect_io::readU32;

namespace {

// About 1/255, so a byte of 255 maps to about 1.
constexpr float kByteToUnit = 0.003921569f;

JxVector3 filterColourAt(const uint8_t* block, uint32_t at) {
    return {readF32(block, at), readF32(block, at + 4), readF32(block, at + 8), readF32(block, at + 12)};
}

// The search starts from 1, so the result is never below 1: (2, 1, 0.5) gives 2, (0.2, 0.3, 0.1)
// gives 1. Dark colours are therefore not stretched to full brightness, and the fourth channel
// takes no part.
float filterBrightest(const JxVector3& c) {
    float m = 1.0f;
    if (c.x > m) m = c.x;
    if (c.y > m) m = c.y;
    if (c.z > m) m = c.z;
    return m;
}

// u's three channels divided by m when m exceeds 1; the fourth passes.
JxVector3 filterNormalised(const JxVector3& u, float m) {
    if (!(m > 1.0f)) return u;
    return {u.x / m, u.y / m, u.z / m, u.w};
}

// The value of filter type `type` at fade x.
JxVector3 filterValue(const Particle& p, const uint8_t* block, uint32_t type, float x) {
    JxVector3 out;
    switch (type) {
    case 0: p.calcFilterColor(&out, block, x); break;
    case 1: p.calcFilterBlendColor(&out, block, x); break;
    default: {
        JxVector3 u;
        p.resolveFilterColor4(&u, filterColourAt(block, type == 2 ? FILTER_COLOUR_2 : FILTER_FLAGS));
        const float m = filterBrightest(u);
        u = filterNormalised(u, m);
        // Fades the normalised colour toward 0 and its intensity toward 1 in one factor. For (2,
        // 1, 0, 1) at x = 0.5, m is 2 and k = 0.5 x 1.5 = 0.75, giving (0.75, 0.375, 0, 0.5); at x
        // = 1, k equals m and the colour comes back unchanged.
        const float k = x * ((m - 1.0f) * x + 1.0f);
        out = {u.x * k, u.y * k, u.z * k, u.w * x};
        break;
    }
    }
    return out;
}

float filterThird(const uint8_t* block, uint32_t type, float x) {
    // The type test must come first: types 1 and 3 keep their colour at FILTER_FLAGS, so its bits
    // are no flags there.
    if (type != 0) return 0.0f;
    const float c = readF32(block, FILTER_THIRD);
    return (readU32(block, FILTER_FLAGS) & FILTER_FADE_THIRD) ? c * x : c;
}

void initFilter(Particle& p, const uint8_t* block, uint32_t type, float x) {
    FilterParticleFields& f = filterFieldsOf(p);
    const JxVector3 size = {readF32(block, FILTER_SIZE), readF32(block, FILTER_SIZE + 4), filterThird(block, type, x), 0.0f};
    // Both slots are filled so that the first update finds a valid previous size, and so that
    // sizes which neither grow nor fade need no later writes. A particle with its own colour or
    // intensity must have those fields set before this runs, because filterValue reads them.
    f.size[0] = f.size[1] = size;
    f.fade[0] = f.fade[1] = x;
    f.value[0] = f.value[1] = filterValue(p, block, type, x);
}

JxVector3 updateFilter(Particle& p, const uint8_t* block, uint32_t type, float x) {
    FilterParticleFields& f = filterFieldsOf(p);
    const uint32_t cur = p.currentSlot();
    // Growth builds on the other slot, so the current slot has to be switched between updates;
    // otherwise the same previous size is grown again.
    const uint32_t prev = cur ^ 1;
    if (readU32(block, FILTER_WORD) & FILTER_GROWS) {
        const float a = f.size[prev].x + readF32(block, FILTER_GROWTH);
        f.size[cur].x = a > 0.0f ? a : 0.0f;
        const float b = f.size[prev].y + readF32(block, FILTER_GROWTH + 4);
        // The second size never drops below the first. From (1, 1.5) with growth (0.5, -0.25) the
        // first becomes 1.5, and the second, at 1.25, is raised to 1.5.
        f.size[cur].y = b > f.size[cur].x ? b : f.size[cur].x;
    }
    f.fade[cur] = x;
    if (type == 0 && (readU32(block, FILTER_FLAGS) & FILTER_FADE_THIRD)) f.size[cur].z = readF32(block, FILTER_THIRD) * x;
    f.value[cur] = filterValue(p, block, type, x);
    return f.value[cur];
}

}  // namespace

JxVector3* Particle::resolveFilterColor4(JxVector3* out, const JxVector3& colour) const {
    const uint32_t bits = spawnFlags & (FILTER_SPAWN_OWN_COLOUR | FILTER_SPAWN_OWN_INTENSITY);
    if (bits == 0) {
        *out = colour;
        return out;
    }
    const FilterParticleFields& f = filterFieldsOf(*this);
    const float m = filterBrightest(colour);
    // Colour and intensity are replaced independently, and whichever the particle lacks comes from
    // the block. A block colour (2, 1, 0) with an own intensity of 3 becomes (1, 0.5, 0) x 3 = (3,
    // 1.5, 0). The fourth channel is not scaled.
    const float scale = (bits & FILTER_SPAWN_OWN_INTENSITY) ? f.intensity : m;
    JxVector3 c;
    if (bits & FILTER_SPAWN_OWN_COLOUR)
        c = {f.colour[0] * kByteToUnit, f.colour[1] * kByteToUnit, f.colour[2] * kByteToUnit, f.colour[3] * kByteToUnit};
    else
        c = filterNormalised(colour, m);
    *out = {c.x * scale, c.y * scale, c.z * scale, c.w};
    return out;
}

JxVector3* Particle::resolveFilterColor3(JxVector3* out, const JxVector3& colour) const {
    resolveFilterColor4(out, colour);
    out->w = 0.0f;
    return out;
}

JxVector3* Particle::calcFilterColor(JxVector3* out, const uint8_t* block, float x) const {
    JxVector3 u;
    resolveFilterColor4(&u, filterColourAt(block, FILTER_COLOUR));
    float m = filterBrightest(u);
    u = filterNormalised(u, m);
    const uint32_t flags = readU32(block, FILTER_FLAGS);
    if (flags & FILTER_FADE_COLOUR) {
        // A zero low byte fades toward white, any other value toward black: a channel of 0.2 at x
        // = 0.5 becomes 0.6 or 0.1.
        if ((flags & 0xFF) == 0)
            u = {1.0f - (1.0f - u.x) * x, 1.0f - (1.0f - u.y) * x, 1.0f - (1.0f - u.z) * x, u.w};
        else
            u = {u.x * x, u.y * x, u.z * x, u.w};
        // The intensity fades toward 1, not 0, so at x = 0 the product below is exactly the
        // neutral colour.
        m = (m - 1.0f) * x + 1.0f;
    }
    *out = {u.x * m, u.y * m, u.z * m, (flags & FILTER_FADE_FOURTH) ? u.w * x : u.w};
    return out;
}

JxVector3* Particle::calcFilterBlendColor(JxVector3* out, const uint8_t* block, float x) const {
    // Type 1 keeps its blend mode where type 0 has its colour; its own colour is at FILTER_FLAGS.
    // Mode 0 ignores both the colour and the fade.
    const uint32_t mode = block[FILTER_COLOUR];
    if (mode == 0) {
        *out = {0.5f, 0.5f, 0.5f, 0.0f};
        return out;
    }
    JxVector3 u;
    resolveFilterColor3(&u, filterColourAt(block, FILTER_FLAGS));
    float m = filterBrightest(u);
    u = filterNormalised(u, m);
    // The neutral value each mode fades to as x goes to 0. With neutral 0.5, a normalised channel
    // of 1, intensity 2 and x = 0.5, the result is 0.75 x 1.5 = 1.125.
    const float neutral = (mode >= 2 && mode <= 5) ? 0.5f : (mode == 8 || mode == 9) ? 1.0f : 0.0f;
    u = {neutral + (u.x - neutral) * x, neutral + (u.y - neutral) * x, neutral + (u.z - neutral) * x, 0.0f};
    m = (m - 1.0f) * x + 1.0f;
    *out = {u.x * m, u.y * m, u.z * m, 0.0f};
    return out;
}

// The caller picks the type by the method it calls; the type byte in FILTER_WORD is not checked
// here.
void Particle::initFilterType0(const uint8_t* block, float x) { initFilter(*this, block, 0, x); }
void Particle::initFilterType1(const uint8_t* block, float x) { initFilter(*this, block, 1, x); }
void Particle::initFilterType2(const uint8_t* block, float x) { initFilter(*this, block, 2, x); }
void Particle::initFilterType3(const uint8_t* block, float x) { initFilter(*this, block, 3, x); }

JxVector3 Particle::updateFilterType0(const uint8_t* block, float x) { return updateFilter(*this, block, 0, x); }
JxVector3 Particle::updateFilterType1(const uint8_t* block, float x) { return updateFilter(*this, block, 1, x); }
JxVector3 Particle::updateFilterType2(const uint8_t* block, float x) { return updateFilter(*this, block, 2, x); }
JxVector3 Particle::updateFilterType3(const uint8_t* block, float x) { return updateFilter(*this, block, 3, x); }

void Particle::initLightType(const uint8_t* block) {
    // These fields share their bytes with FilterParticleFields, the first ones lying over its
    // intensity, so a particle can carry one set or the other, not both.
    LightParticleFields& l = lightFieldsOf(*this);
    const uint32_t word = readU32(block, FILTER_WORD);
    l.lightType = static_cast<uint8_t>((readU32(block, FILTER_LIGHT_WORD) >> 8) & 0xF);
    // LIGHT_ALWAYS wins over LIGHT_ALTERNATE_CODE: with both bits set the code is still 72.
    if (word & LIGHT_ALWAYS) {
        l.lightFlag = 1;
        l.lightCode = 72;
        l.lightLevel = 1.0f;
    } else {
        l.lightFlag = 0;
        l.lightLevel = 0.0f;
        l.lightCode = (word & LIGHT_ALTERNATE_CODE) ? 66 : 72;
    }
}
