/*
 * Computes a particle's drawing matrix from Euler angles, a scale and one of three last factors: a
 * turn onto the joint span, a turn onto the particle's direction, or the generator matrix. The
 * cParticleGenerator methods pack generator and joint state into a frame and pass the form they
 * stand for. buildParticleMatrixFrom does the work from that frame alone and keeps no state
 * between calls.
 */
#include "engine/effect/particle_matrix.h"

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_generator.h"

namespace {

JxMatrix44 diagonal(const JxVector3& s) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = s.x;
    m.m[1][1] = s.y;
    m.m[2][2] = s.z;
    return m;
}

JxVector3 axisOf(uint32_t type) {
    JxVector4 a;
    getAxisVector(a, type);
    return {a.x, a.y, a.z, 0.0f};
}

JxVector3 translation(const JxMatrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// diag(s) x R, or R x diag(s) when the scale comes after the rotation.
JxMatrix44 scaledRotation(const JxMatrix44& r, const JxVector3& s, uint32_t genFlags) {
    return (genFlags & kGenScaleAfterRotation) ? multiply(r, diagonal(s))
                                               : multiply(diagonal(s), r);
}

}  // namespace

JxMatrix44 shortestArcMatrix(const JxVector3& a, const JxVector3& d) {
    return quaternionToMatrix(shortestArc(a, d), {0.0f, 0.0f, 0.0f, 0.0f});
}

JxMatrix44& buildParticleMatrixFrom(JxMatrix44& out, const ParticleMatrixFrame& frame,
                                    ParticleMatrixForm form, uint32_t drawFlags,
                                    const JxVector3& angles, const JxVector3& direction,
                                    const JxVector3& scale) {
    JxMatrix44 r;
    makeEulerRotationMatrix(r, angles, frame.rotationOrder);
    const JxVector3 axis = axisOf(frame.axisType);
    const bool spanAligned = (frame.matrixMode & kMatrixModeJointSpan) != 0;
    JxVector3 span{};
    float spanLength = 0.0f;
    if (spanAligned) {
        span = vecSub(translation(*frame.jointSecond), translation(*frame.jointWorld));
        // The turn needs a unit vector, while spanLength keeps the true distance for the stretch:
        // a span of (0, 0, 5) becomes (0, 0, 1) with length 5. If both matrices sit at the same
        // place, the division is skipped and the zero span turns nothing.
        spanLength = vecLength(span);
        if (spanLength >= kJxEpsilon) span = vecScale(span, 1.0f / spanLength);
    }

    JxMatrix44 m;
    // Just scale.x counts here. An equal scale on the three axes commutes with rotation, so
    // kGenScaleAfterRotation has no effect on this form.
    if (form == ParticleMatrixForm::UNIFORM) {
        m = multiply(diagonal({scale.x, scale.x, scale.x, 0.0f}), r);
    } else if (form == ParticleMatrixForm::MODEL && spanAligned) {
        JxMatrix44 stretch = JxMatrix44::identity();
        if (frame.matrixMode & kMatrixModeSpanStretch) {
            const int k = frame.axisType <= 1 ? 0 : (frame.axisType <= 3 ? 1 : 2);
            // Stretches along the axis being aligned, before scale and rotation: a span of 200 and
            // a modelFactor of 0.01 give 2. A zero span gives 0 and flattens the model along that
            // axis.
            stretch.m[k][k] = spanLength * frame.modelFactor;
        }
        m = multiply(stretch, scaledRotation(r, scale, frame.genFlags));
    } else {
        m = scaledRotation(r, scale, frame.genFlags);
    }

    // The joint span wins over the direction, whatever kGenUnitAxes says, and this branch uses
    // neither the generator matrix nor scale3.
    if (spanAligned) {
        m = multiply(m, shortestArcMatrix(axis, span));
    } else if (!(frame.genFlags & kGenUnitAxes) && frame.axisType != kParticleAxisNone &&
               (drawFlags & kParticleDirectionValid)) {
        const JxVector3 d = (drawFlags & kParticleDirectionWorld)
                                ? direction
                                : transformDir3(*frame.jointWorld, direction);
        // The generator matrix, which carries the generator scale, is left out here, so scale3 is
        // applied separately, after the turn and thus along world axes.
        m = multiply(multiply(m, shortestArcMatrix(axis, d)), diagonal(frame.scale3));
    } else {
        m = multiply(m, *frame.generator);
    }
    // Drops the joint position brought in by the generator matrix, as well as the w of 1.
    for (int c = 0; c < 4; ++c) m.m[3][c] = 0.0f;
    // Written last, so out may be one of the matrices the frame points to.
    out = m;
    return out;
}

namespace {

constexpr JxMatrix44 kIdentity = JxMatrix44::identity();

// Order and axis are four-bit fields of mLodWord: 0x04010000 gives order 1 and axis type 4.
// Without a joint both matrices are the identity, so the span is zero and directions pass
// unchanged. The frame points into the generator and its joint and must not outlive them.
ParticleMatrixFrame frameOf(const cParticleGenerator& g) {
    const uEffectJoint* j = g.mpJoint;
    return ParticleMatrixFrame{(g.mLodWord >> 16) & 0xf,
                               (g.mLodWord >> 24) & 0xf,
                               g.mGenFlags,
                               g.getMatrixMode(),
                               g.mModelFactor,
                               g.mScale3,
                               &g.mMatrix,
                               j ? &j->mMatrix : &kIdentity,
                               j ? &j->mSecondMatrix : &kIdentity};
}

}  // namespace

JxMatrix44& cParticleGenerator::buildParticleMatrix(JxMatrix44& out, uint32_t drawFlags,
                                                    const JxVector3& angles,
                                                    const JxVector3& direction, float scale) const {
    return buildParticleMatrixFrom(out, frameOf(*this), ParticleMatrixForm::UNIFORM, drawFlags,
                                   angles, direction, {scale, scale, scale, 0.0f});
}

JxMatrix44& cParticleGenerator::buildParticleMatrixScaled(JxMatrix44& out, uint32_t drawFlags,
                                                          const JxVector3& angles,
                                                          const JxVector3& direction,
                                                          const JxVector3& scale) const {
    return buildParticleMatrixFrom(out, frameOf(*this), ParticleMatrixForm::SCALED, drawFlags,
                                   angles, direction, scale);
}

JxMatrix44& cParticleGenerator::buildParticleMatrixModel(JxMatrix44& out, uint32_t drawFlags,
                                                         const JxVector3& angles,
                                                         const JxVector3& direction,
                                                         const JxVector3& scale) const {
    return buildParticleMatrixFrom(out, frameOf(*this), ParticleMatrixForm::MODEL, drawFlags,
                                   angles, direction, scale);
}
