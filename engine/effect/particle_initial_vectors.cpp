// Initial vectors of a newborn particle (a rotation, a scale vector, a bend) and their per-frame
// deltas, drawn from ranges or a vec3 curve; the alignment of the generator's axis onto the
// particle's travel direction; Euler angles of a quaternion.
//
// Every draw comes from counter B in a fixed order, so one seed replays the same particles.
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_shape_support.h"

namespace {

// mEmitFlags bit 27: a Lite generator, whose vectors ignore curves.
constexpr uint32_t kEmitLiteGenerator = 1u << 27;
// mGenFlags bit 11: start values get the alignment angles added.
constexpr uint32_t kGenAlign = 1u << 11;

}  // namespace

namespace shape_detail {

// The shared steps of initParticleVectorRanged and initParticleRotation; `useCurve` says whether
// a non-zero curve offset is followed.
void initVector(cParticleGenerator& g, Particle* p, JxVector3* value, JxVector3* delta, const ValueRange3& v,
                const ValueRange3& d, uint32_t curveOffset, bool useCurve) {
    const KeyCurve* curve = useCurve ? g.getParticleCurve(curveOffset) : nullptr;
    JxVector3 out;
    JxVector3 change = {0.0f, 0.0f, 0.0f, 0.0f};
    bool deltaRule = true;
    if (curve) {
        const float r0 = g.randomFloatB();
        const float r1 = g.randomFloatB();
        const float r2 = g.randomFloatB();
        const float factors[3] = {r2, r1, r0};
        evalKeyRangeVec3(&out, curve, g.getCurveTime(curve, p), factors);
        if (!curve->isTakenAtBirth()) {
            change = {r2, r1, r0, 0.0f};
            p->spawnFlags |= kSpawnShapeVectorKeyed;
            deltaRule = false;
        }
    } else {
        const float x = v.x + v.xRange * g.randomFloatB();
        const float y = v.y + v.yRange * g.randomFloatB();
        const float z = v.z + v.zRange * g.randomFloatB();
        out = {x, y, z, 0.0f};
    }
    if (deltaRule && (g.mSeed & kSeedDelta)) {
        float sign = 1.0f;
        if ((g.mSeed & kSeedDeltaSign) && (g.randomWordB() & 1)) sign = -1.0f;
        const float x = (d.x + d.xRange * g.randomFloatB()) * sign;
        const float y = (d.y + d.yRange * g.randomFloatB()) * sign;
        const float z = (d.z + d.zRange * g.randomFloatB()) * sign;
        change = {x, y, z, 0.0f};
        p->spawnFlags |= kSpawnShapeVectorRate;
    }
    if (g.mGenFlags & kGenAlign) {
        JxVector3 a;
        g.calcAlignEuler(&a, p);
        out = vecAdd(out, a);
    }
    if (g.mSpawnStamp & kSpawnMirrored) {
        out.y = -out.y;
        out.z = -out.z;
        if (p->spawnFlags & kSpawnShapeVectorRate) {
            change.y = -change.y;
            change.z = -change.z;
        }
    }
    out.w = 0.0f;
    change.w = 0.0f;
    *value = out;
    *delta = change;
}

}  // namespace shape_detail

void cParticleGenerator::initParticleVectorRanged(Particle* p, JxVector3* value, JxVector3* delta,
                                                  const ValueRange3& ranges, const ValueRange3& deltaRanges,
                                                  uint32_t curveOffset) {
    shape_detail::initVector(*this, p, value, delta, ranges, deltaRanges, curveOffset,
                             curveOffset != 0 && !(mEmitFlags & kEmitLiteGenerator));
}

void cParticleGenerator::initParticleRotation(Particle* p, const ValueRange3& ranges, const ValueRange3& deltaRanges,
                                              uint32_t curveOffset) {
    JxVector3 value, delta;
    shape_detail::initVector(*this, p, &value, &delta, ranges, deltaRanges, curveOffset, curveOffset != 0);
    p->mRotation[0] = p->mRotation[1] = value;
    p->mRotationDelta = delta;
}

JxVector3* cParticleGenerator::calcAlignEuler(JxVector3* out, const Particle* p) const {
    const uint32_t axisType = (mLodWord >> 24) & 0xF;
    JxVector4 q;
    if (axisType != 6 && (p->flags & Particle::kHasDirection)) {
        const JxVector3& t = getMotionWork(p)->mTravel;
        JxVector3 d = {t.x, t.y, t.z, 0.0f};
        const float len = vecLength(d);
        if (len >= shape_detail::kShortVector) d = vecScale(d, 1.0f / len);
        if (!(p->flags & Particle::kWorldDirection) && mpJoint) d = transformDir3(mpJoint->mMatrix, d);
        JxVector4 a4;
        getAxisVector(a4, axisType);
        q = shortestArc({a4.x, a4.y, a4.z, 0.0f}, d);
    } else {
        q = mpJoint ? matrixToQuaternion(mpJoint->mMatrix) : JxVector4{0.0f, 0.0f, 0.0f, 1.0f};
    }
    return getEulerFromQuat(out, q, (mLodWord >> 16) & 0xF);
}

JxVector3* getEulerFromQuat(JxVector3* out, const JxVector4& q, uint32_t order) {
    *out = quaternionToEuler(q, order);
    return out;
}
