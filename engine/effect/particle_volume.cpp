// Emission volumes: the local start point of a new particle in a box, on a cylinder, a sphere
// or a dome, spread by emission index and division count or at random.
//
// Every kind draws its random floats first, then reads each extent component as base + range x
// factor (from the volume's ValueRange3 or its vec3 key curve) and multiplies it by the kind's
// one or two shape terms, in that order.
#include "engine/core/jx_math.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_random_tables.h"

namespace {

// One sampled shape: the random factors of the extents and the two terms of each axis.
struct VolumeShape {
    float factor[3] = {0.0f, 0.0f, 0.0f};
    float term1[3] = {1.0f, 1.0f, 1.0f};
    float term2[3] = {1.0f, 1.0f, 1.0f};
    bool box = false;
    bool empty = true;
};

bool isBox(uint32_t kind) { return kind >= VOLUME_BOX_X && kind <= VOLUME_BOX_Z; }

float quarterSin(float r) { return tableSin(r * kJxPi / 2.0f); }

// The draws and terms of `kind` at spread parameter g. `domeAsSphere`: the dome's radius factor
// is 1 - s(r2 pi / 2) as the sphere's (the curve form) instead of s(r2 pi / 2).
template <typename Draw>
VolumeShape drawVolumeShape(uint32_t kind, float g, bool domeAsSphere, Draw draw) {
    VolumeShape v;
    if (isBox(kind)) {
        const float r1 = draw();
        const float r2 = draw();
        const uint32_t axis = kind - VOLUME_BOX_X;
        const float other[2] = {2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f};
        for (uint32_t i = 0, k = 0; i < 3; ++i) v.term1[i] = i == axis ? 2.0f * g - 1.0f : other[k++];
        v.box = true;
        v.empty = false;
    } else if (kind >= VOLUME_CYLINDER_X && kind <= VOLUME_CYLINDER_Z) {
        const float u = 1.0f - quarterSin(draw());
        const float r2 = draw();
        const float t = 2.0f * kJxPi * g;
        const uint32_t axis = kind - VOLUME_CYLINDER_X;
        // Around x: (y, z) = (c, s); around y: (z, x) = (c, s); around z: (x, y) = (c, s).
        const uint32_t cosAxis = (axis + 1) % 3;
        const uint32_t sinAxis = (axis + 2) % 3;
        v.factor[axis] = r2;
        v.factor[cosAxis] = v.factor[sinAxis] = u;
        v.term1[cosAxis] = fastCos(t);
        v.term1[sinAxis] = tableSin(t);
        v.empty = false;
    } else if (kind == VOLUME_SPHERE || kind == VOLUME_DOME) {
        const float b = 2.0f * kJxPi * draw();
        const float r2 = draw();
        const float r3 = draw();
        const bool sphereFactor = kind == VOLUME_SPHERE || domeAsSphere;
        const float u = sphereFactor ? 1.0f - quarterSin(r2) : quarterSin(r2);
        const float p = kind == VOLUME_SPHERE ? kJxPi * g : kJxPi * g / 2.0f;
        v.factor[0] = v.factor[2] = u;
        v.factor[1] = r3;
        v.term1[0] = tableSin(b);
        v.term2[0] = tableSin(p);
        v.term1[1] = fastCos(p);
        v.term1[2] = fastCos(b);
        v.term2[2] = tableSin(p);
        v.empty = false;
    }
    return v;
}

// The point of a shape whose extent component i is extent[i] (w 0), scaled per axis.
JxVector3 shapePoint(const VolumeShape& v, const float extent[3], const JxVector3& scale) {
    float p[3] = {0.0f, 0.0f, 0.0f};
    if (!v.empty)
        for (uint32_t i = 0; i < 3; ++i) p[i] = extent[i] * v.term1[i] * v.term2[i];
    return {p[0] * scale.x, p[1] * scale.y, p[2] * scale.z, 0.0f};
}

}  // namespace

float cParticleGenerator::randomFloatFrom(uEffect* source) {
    if (source) return particleRandomFloat(++source->mRandomCounter);
    return randomFloatA();
}

float cParticleGenerator::drawVolumeSpread(uint32_t e, uint32_t kind, uint32_t n, uEffect* source) {
    if (n == 0) return randomFloatFrom(source);
    return float(e % (isBox(kind) ? n + 1 : n)) / float(n);
}

JxVector3* cParticleGenerator::sampleEmitVolume(JxVector3* out, uint32_t e, uint32_t kind, uint32_t n,
                                                const ValueRange3& x, uEffect* source) {
    const float g = drawVolumeSpread(e, kind, n, source);
    const VolumeShape v = drawVolumeShape(kind, g, false, [this, source]() { return randomFloatFrom(source); });
    const float base[3] = {x.x, x.y, x.z};
    const float range[3] = {x.xRange, x.yRange, x.zRange};
    float extent[3];
    for (uint32_t i = 0; i < 3; ++i) extent[i] = v.box ? base[i] : base[i] + range[i] * v.factor[i];
    *out = shapePoint(v, extent, mRandomAxisScale);
    return out;
}

JxVector3* cParticleGenerator::sampleEmitVolumeCurve(JxVector3* out, uint32_t e, uEffect* source) {
    const float g = drawVolumeSpread(e, mBirthKind, mBirthParam, source);
    const VolumeShape v =
        drawVolumeShape(mBirthKind, g, true, [this, source]() { return randomFloatFrom(source); });
    JxVector3 ext{0.0f, 0.0f, 0.0f, 0.0f};
    const uint8_t* curve = getVolumeCurve();
    if (curve && !v.empty) {
        const KeyCurve* keys = reinterpret_cast<const KeyCurve*>(curve);
        evalKeyRangeVec3(&ext, keys, getGeneratorCurveTime(keys), v.factor);
    }
    const float extent[3] = {ext.x, ext.y, ext.z};
    *out = shapePoint(v, extent, mRandomAxisScale);
    return out;
}
