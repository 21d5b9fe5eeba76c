// The strand solver, its layouts and cloth anchors, and the generator's strand set-up and step.
#include "engine/effect/particle_strand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"

namespace {

constexpr float kShortVector = 1.1920929e-7f;
// Below this distance two points count as coincident: there is no direction to move along, and
// dividing by the distance would blow up.
constexpr float kConstraintEpsilon = 1e-8f;

JxVector3 vec(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 add(const JxVector3& a, const JxVector3& b) { return vec(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 sub(const JxVector3& a, const JxVector3& b) { return vec(a.x - b.x, a.y - b.y, a.z - b.z); }
JxVector3 mul(const JxVector3& a, float s) { return vec(a.x * s, a.y * s, a.z * s); }
JxVector3 mulEach(const JxVector3& a, const JxVector3& b) { return vec(a.x * b.x, a.y * b.y, a.z * b.z); }
float dot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JxVector3 cross(const JxVector3& a, const JxVector3& b) {
    return vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float length(const JxVector3& a) { return std::sqrt(dot(a, a)); }
// Unit vector of a; a vector shorter than 2^-23 is answered as it is.
JxVector3 normalised(const JxVector3& a) {
    const float l = length(a);
    // Returning a short vector unscaled avoids a division by zero. A zero direction therefore
    // stays zero, and a strand laid out along it starts with its points stacked on the root.
    return l < kShortVector ? vec(a.x, a.y, a.z) : mul(a, 1.0f / l);
}

// Blend weights of point t = i / (pointCount - 1): direction 1 rules at the root, direction 2
// grows toward the tip.
void blendWeights(float bias, float t, float& w1, float& w2) {
    // The weights sum to 1. At t = 0.5 a bias of 0.25 gives w2 = 0.25 and a bias of 0.75 gives w2
    // = 0.5 + 0.5 x 0.5 = 0.75. Bias 0 leaves direction 2 out at every point; bias 1 gives it full
    // weight everywhere, the root included.
    if (bias < 0.5f) {
        w2 = 2.0f * bias * t;
    } else if (bias > 0.5f) {
        w2 = t + (2.0f * bias - 1.0f) * (1.0f - t);
    } else {
        w2 = t;
    }
    w1 = 1.0f - w2;
}

// The shortest turn that takes unit axis a onto d, applied to v (row-vector rotation matrix).
JxVector3 turnLikeAxis(const JxVector3& v, const JxVector3& a, const JxVector3& dIn) {
    // Builds the quaternion from the cross product and the half angle. With a = z and d = x, c is
    // 0, s is 1.414 and the quaternion is (0, 0.707, 0, 0.707), which turns z into x. A zero dIn
    // gives a zero cross product and so returns v unchanged.
    const JxVector3 d = normalised(dIn);
    const float c = dot(a, d);
    float qx, qy, qz, qw;
    if (c >= -0.999f) {
        const float s = std::sqrt(2.0f * (c + 1.0f));
        const JxVector3 axis = mul(cross(a, d), 1.0f / s);
        qx = axis.x, qy = axis.y, qz = axis.z, qw = s * 0.5f;
    } else {
        // Nearly opposite axes make s approach 0, so a half turn about some axis perpendicular to
        // a is used instead. The helper h is a coordinate axis that a does not lie along, which
        // keeps the cross product from vanishing. The result is -a and not exactly d, at most
        // about 2.6 degrees off.
        const JxVector3 h = std::fabs(a.x) < 0.01f ? vec(1, 0, 0) : std::fabs(a.y) < 0.01f ? vec(0, 1, 0) : vec(0, 0, 1);
        const JxVector3 n = normalised(cross(a, h));
        qx = n.x, qy = n.y, qz = n.z, qw = 0.0f;
    }
    const JxVector3 r0 = vec(1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qw * qz), 2 * (qx * qz - qw * qy));
    const JxVector3 r1 = vec(2 * (qx * qy - qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qw * qx));
    const JxVector3 r2 = vec(2 * (qx * qz + qw * qy), 2 * (qy * qz - qw * qx), 1 - 2 * (qx * qx + qy * qy));
    return add(add(mul(r0, v.x), mul(r1, v.y)), mul(r2, v.z));
}

// One solver step over a strand or cloth column. Blended: the two accelerations blended by the
// point's weights; Force: the force vector scaled by forceScale and the point falloff; Cloth:
// plain retention (no root ramp) and the column's sag term while the cloth flags are set.
template <bool Blended, bool Force, bool Cloth>
void solve(Strand& s, JxVector3* p, JxVector3* v, const JxVector3& accel1, const JxVector3& accel2, float segment,
           const JxVector3& force, uint32_t column) {
    // Leaves before n - 1 is used as a divisor or as an index limit.
    const uint32_t n = s.getPointCount();
    if (n < 2) {
        s.totalLength = 0.0f;
        return;
    }
    const uint32_t ramp = s.getRootRamp();
    const float last = float(n - 1);
    JxVector3 sag = vec(0, 0, 0);
    bool sagOn = false;
    if constexpr (Cloth) {
        if (s.cloth.clothFlags != 0) {
            // Edge columns have a sine of 0 and take the whole force; middle columns take less.
            // With five columns the step is 0.25, so column 2 has a sine of 1 and a sagAmount of
            // 0.4 leaves it a factor of 0.6.
            const float f = 1.0f - s.cloth.sagAmount *
                                       tableSin(std::numbers::pi_v<float> * float(column) * s.cloth.columnStep);
            sag = mul(force, f);
            sagOn = true;
        }
    }
    float total = 0.0f;
    // Runs from root to tip and never moves point 0, which the caller places. Each point is
    // measured against its predecessor's new position, so one pass carries a root movement down to
    // the tip.
    for (uint32_t i = 1; i < n; ++i) {
        float r = s.retention;
        if constexpr (!Cloth) {
            if (i < ramp) {
                // Near the root, retention rises toward 1, so those points lose less speed. With
                // ramp 4 and retention 0.9, point 1 has c = 1/16 and keeps 0.99375, point 2 keeps
                // 0.975, and point 4 onward uses 0.9.
                const float c = float(i * i) / float(ramp * ramp);
                r = s.retention * c + (1.0f - c);
            }
        }
        JxVector3 a = accel1;
        if constexpr (Blended) {
            float w1, w2;
            blendWeights(s.bias, float(i) / last, w1, w2);
            a = add(mul(accel1, w1), mul(accel2, w2));
        }
        JxVector3 vi = add(a, mul(v[i], r));
        JxVector3 d = sub(p[i - 1], p[i]);
        const float l = length(d);
        // A spring pull toward the previous point, applied just when stretched. At distance 3,
        // segment 2 and stiffness 0.5 it adds 0.5 to the velocity. With a segment of 0 or more, l
        // is above 0 here.
        if (l > segment) vi = add(vi, mul(d, s.stiffness * (l - segment) / l));
        JxVector3 pi = add(p[i], vi);
        if constexpr (Force) {
            // The tip gets the full force and points nearer the root get less. Five points with a
            // stored falloff of 0.2 give point 1 a factor of 0.4 and point 4 a factor of 1. The
            // force shifts the position, not the velocity, so it does not build up directly from
            // step to step.
            const float g = 1.0f - s.forceFalloff * float(n - 1 - i);
            pi = add(pi, mul(force, s.forceScale * g));
        }
        if (sagOn) pi = add(pi, sag);
        d = sub(p[i - 1], pi);
        const float dl = length(d);
        if (dl > kConstraintEpsilon) {
            // Restores the segment length exactly, whether too long or too short: for segment 2,
            // distance 3 gives k = 1/3 and moves the point 1 closer, while distance 1 gives k = -1
            // and pushes it 1 away. The velocity takes the same correction scaled by stiffness.
            const float k = (dl - segment) / dl;
            pi = add(pi, mul(d, k));
            vi = add(vi, mul(d, k * s.stiffness));
            total += std::fabs(segment);
        } else {
            total += dl;
        }
        p[i] = pi;
        v[i] = vi;
    }
    // Cloth columns share this one field, so after a cloth step it holds the length of the column
    // solved last.
    s.totalLength = total;
}

// Points i x segment x unit along a line from the root, velocities 0.
void layLine(JxVector3* p, JxVector3* v, uint32_t n, float segment, const JxVector3& unit) {
    // Positions are offsets from the root, so point 0 is at the origin here and the anchor holds
    // the place in the world.
    for (uint32_t i = 0; i < n; ++i) {
        p[i] = mul(unit, float(i) * segment);
        v[i] = vec(0, 0, 0);
    }
}

void layBlended(JxVector3* p, JxVector3* v, uint32_t n, float segment, float bias, const JxVector3& unit1,
                const JxVector3& unit2) {
    if (n == 0) return;
    p[0] = vec(0, 0, 0);
    v[0] = vec(0, 0, 0);
    // Kept at 1 or more so that the weights never divide by zero.
    const float last = float(n > 1 ? n - 1 : 1);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        float w1, w2;
        blendWeights(bias, float(i) / last, w1, w2);
        // Segment i takes the weights of its upper point, so with a bias up to 0.5 the first
        // segment follows unit1 alone. The blend is not renormalised: two perpendicular units at
        // half weight give 0.707 of a segment, which a solver step then stretches to full length.
        p[i + 1] = add(p[i], mul(add(mul(unit1, w1), mul(unit2, w2)), segment));
        v[i + 1] = vec(0, 0, 0);
    }
}

}  // namespace

// ---- Strand ---------------------------------------------------------------------------------

void Strand::setUpCloth(uint32_t columns, float sagAmount, uint32_t scallopCount, float scallopLength,
                        uint8_t clothFlags) {
    // The point count has to be set in the strand already, because the column stride is worked out
    // from it.
    const uint32_t n = getPointCount();
    cloth.columns = static_cast<uint8_t>(columns);
    // Spreads the columns over 0 to 1 with the last one at 1; a single column stays at 0 and
    // avoids a division by zero.
    cloth.columnStep = columns > 1 ? 1.0f / float(columns - 1) : 0.0f;
    cloth.sagAmount = sagAmount;
    // The scallop sine returns to 0 every scallopCount + 1 columns. A count of 3 gives a step of
    // pi / 4: columns 0, 4 and 8 get no scallop and column 2 gets the most.
    cloth.scallopStep = scallopCount >= 1 ? std::numbers::pi_v<float> / float(scallopCount + 1) : 0.0f;
    cloth.clothFlags = clothFlags;
    // Room for n positions and n velocities of 16 bytes each, plus one 16-byte anchor: 336 bytes
    // for ten points.
    cloth.columnStride = static_cast<uint16_t>(32 * n + 16);
    scallopAmount() = scallopLength;
}

void Strand::layOutStraight(const StrandParams* params, uint32_t slot, float segment, const JxVector3& dir1,
                            const JxVector3& force) {
    const uint32_t n = getPointCount();
    JxVector3* p = positions(slot);
    JxVector3* v = velocities();
    // The line uses the unit direction, while the acceleration below keeps the length of dir1, so
    // a scaled direction accelerates harder without stretching the layout.
    layLine(p, v, n, segment, normalised(dir1));
    const JxVector3 a1 = mul(dir1, accel);
    // Runs the solver at set-up so the strand starts out settled; with 0 steps it stays a straight
    // line. The solver reads accel, retention, stiffness and the force fields from the strand, so
    // they must be set before any layout call.
    for (uint32_t k = 0; k < params->warmUpSteps; ++k) {
        if (params->flags & StrandParams::kForce) stepStraightForce(p, v, a1, segment, force);
        else stepStraight(p, v, a1, segment);
    }
}

void Strand::layOutBlended(const StrandParams* params, uint32_t slot, float segment, const JxVector3& dir1,
                           const JxVector3& dir2, const JxVector3& force) {
    const uint32_t n = getPointCount();
    JxVector3* p = positions(slot);
    JxVector3* v = velocities();
    // Uses the strand's current bias, so the bias must be chosen before this layout.
    layBlended(p, v, n, segment, bias, normalised(dir1), normalised(dir2));
    const JxVector3 a1 = mul(dir1, accel), a2 = mul(dir2, accel);
    for (uint32_t k = 0; k < params->warmUpSteps; ++k) {
        if (params->flags & StrandParams::kForce) stepBlendedForce(p, v, a1, a2, segment, force);
        else stepBlended(p, v, a1, a2, segment);
    }
}

void Strand::layOutClothStraight(const StrandParams* params, float segment, const JxVector3& dir1,
                                 const JxVector3& force) {
    const uint32_t n = getPointCount();
    const JxVector3 unit = normalised(dir1);
    for (uint32_t j = 0; j < cloth.columns; ++j) layLine(columnPositions(j), columnVelocities(j), n, segment, unit);
    const JxVector3 a1 = mul(dir1, accel);
    // Columns do not read each other's points in the solver, so each one settles as a separate
    // strand, and the column index matters just for the sag.
    for (uint32_t k = 0; k < params->warmUpSteps; ++k)
        for (uint32_t j = 0; j < cloth.columns; ++j) {
            if (params->flags & StrandParams::kForce)
                stepClothColumnStraightForce(columnPositions(j), columnVelocities(j), a1, segment, force, j);
            else
                stepClothColumnStraight(columnPositions(j), columnVelocities(j), a1, segment, force, j);
        }
}

void Strand::layOutClothBlended(const StrandParams* params, float segment, const JxVector3& dir1,
                                const JxVector3& dir2, const JxVector3& force) {
    const uint32_t n = getPointCount();
    const JxVector3 u1 = normalised(dir1), u2 = normalised(dir2);
    for (uint32_t j = 0; j < cloth.columns; ++j)
        layBlended(columnPositions(j), columnVelocities(j), n, segment, bias, u1, u2);
    const JxVector3 a1 = mul(dir1, accel), a2 = mul(dir2, accel);
    for (uint32_t k = 0; k < params->warmUpSteps; ++k)
        for (uint32_t j = 0; j < cloth.columns; ++j) {
            if (params->flags & StrandParams::kForce)
                stepClothColumnBlendedForce(columnPositions(j), columnVelocities(j), a1, a2, segment, force, j);
            else
                stepClothColumnBlended(columnPositions(j), columnVelocities(j), a1, a2, segment, force, j);
        }
}

void Strand::stepStraight(JxVector3* p, JxVector3* v, const JxVector3& a1, float segment) {
    // The second acceleration is ignored when the solver is not blended, so a1 simply fills the
    // slot.
    solve<false, false, false>(*this, p, v, a1, a1, segment, vec(0, 0, 0), 0);
}
void Strand::stepStraightForce(JxVector3* p, JxVector3* v, const JxVector3& a1, float segment, const JxVector3& f) {
    solve<false, true, false>(*this, p, v, a1, a1, segment, f, 0);
}
void Strand::stepBlended(JxVector3* p, JxVector3* v, const JxVector3& a1, const JxVector3& a2, float segment) {
    solve<true, false, false>(*this, p, v, a1, a2, segment, vec(0, 0, 0), 0);
}
void Strand::stepBlendedForce(JxVector3* p, JxVector3* v, const JxVector3& a1, const JxVector3& a2, float segment,
                              const JxVector3& f) {
    solve<true, true, false>(*this, p, v, a1, a2, segment, f, 0);
}
void Strand::stepClothColumnStraight(JxVector3* p, JxVector3* v, const JxVector3& a1, float segment,
                                     const JxVector3& f, uint32_t column) {
    // The force is passed even though the Force switch is off, because the cloth sag is taken from
    // it while the cloth flags are set.
    solve<false, false, true>(*this, p, v, a1, a1, segment, f, column);
}
void Strand::stepClothColumnStraightForce(JxVector3* p, JxVector3* v, const JxVector3& a1, float segment,
                                          const JxVector3& f, uint32_t column) {
    // With the cloth flags set, a point receives both the scaled, falling-off force and the
    // column's sag term.
    solve<false, true, true>(*this, p, v, a1, a1, segment, f, column);
}
void Strand::stepClothColumnBlended(JxVector3* p, JxVector3* v, const JxVector3& a1, const JxVector3& a2,
                                    float segment, const JxVector3& f, uint32_t column) {
    solve<true, false, true>(*this, p, v, a1, a2, segment, f, column);
}
void Strand::stepClothColumnBlendedForce(JxVector3* p, JxVector3* v, const JxVector3& a1, const JxVector3& a2,
                                         float segment, const JxVector3& f, uint32_t column) {
    solve<true, true, true>(*this, p, v, a1, a2, segment, f, column);
}

namespace {

JxVector3 clothAnchorPlace(const Strand& s, const JxVector3& particlePos, const ClothAnchorLine& line, uint32_t j) {
    // Column 0 lies at line.start and the last column at line.end. With five columns, column 1 is
    // a quarter of the way along. The absolute sine makes every scallop bulge to the same side.
    const float f = float(j) * s.cloth.columnStep;
    const float sn = std::fabs(tableSin(float(j) * s.cloth.scallopStep));
    return add(add(add(particlePos, mul(line.start, 1.0f - f)), mul(line.end, f)), mul(line.scallop, sn));
}

}  // namespace

void Strand::placeClothAnchors(const JxVector3& particlePos, const ClothAnchorLine& line) {
    // Changes the anchors alone. The points are offsets from them, so the cloth moves along
    // rigidly without the solver seeing any movement.
    for (uint32_t j = 0; j < cloth.columns; ++j) columnAnchor(j) = clothAnchorPlace(*this, particlePos, line, j);
}

void Strand::moveClothAnchors(const JxVector3& particlePos, const ClothAnchorLine& line, bool replace) {
    // Placing the anchors first makes the difference below zero, so a replaced cloth gets no jerk
    // from its old place.
    if (replace) placeClothAnchors(particlePos, line);
    const uint32_t n = getPointCount();
    for (uint32_t j = 0; j < cloth.columns; ++j) {
        const JxVector3 place = clothAnchorPlace(*this, particlePos, line, j);
        // The root takes the anchor's travel while the other points still count from the old
        // anchor, which is how the solver feels the movement. It has to be computed before the
        // anchor is overwritten. stepStrand does not move cloth roots, so this must run before it.
        if (n > 0) columnPositions(j)[0] = sub(place, columnAnchor(j));
        columnAnchor(j) = place;
    }
}

void Strand::rebase(uint32_t slot) {
    const uint32_t n = getPointCount();
    if (n == 0) return;
    auto one = [n](JxVector3* p) {
        // Copied by value because the loop's first pass sets p[0] to zero; a reference would leave
        // the remaining points unshifted.
        const JxVector3 root = p[0];
        for (uint32_t i = 0; i < n; ++i) p[i] = sub(p[i], root);
    };
    // If the anchor moved 1 along x, the root is at x = 1 and a point at x = 3 becomes 2 from the
    // new anchor: the same place in the world. Velocities are differences and need no shift. Cloth
    // keeps one set of points and ignores the slot.
    if (isCloth())
        for (uint32_t j = 0; j < cloth.columns; ++j) one(columnPositions(j));
    else
        one(positions(slot));
}

// ---- the generator's strand operations ----------------------------------------------------------

namespace {

// The frame a strand is set up and stepped in: rotation rows and their scale, the block the
// parameters' curves count from, the length scale, the point slot and the random counter.
struct StrandFrame {
    JxVector3 rows[3];
    JxVector3 jointScale;
    // Curve offsets in the parameters count from here: the motion block for the generator strand,
    // the particle block for ropes and cloth.
    const uint8_t* block;
    float scale;
    uint32_t slot;
    // The generator strand draws from counter A and the others from counter B, so neither shifts
    // the other's random sequence.
    bool counterA;

    JxVector3 transform(const JxVector3& v) const {
        return add(add(mul(rows[0], v.x), mul(rows[1], v.y)), mul(rows[2], v.z));
    }
};

// Holds references for the duration of one set-up or step. Its draws advance the generator's
// counter, so adding, removing or reordering calls changes the random values that follow.
struct StrandWork {
    cParticleGenerator& g;
    Strand& s;
    const StrandParams& prm;
    StrandFrame frame;

    float draw() { return frame.counterA ? g.randomFloatA() : g.randomFloatB(); }
    // Draws even when the range is 0, so the number of draws does not depend on the data in the
    // pair. Base 2 and range 1 with a draw of 0.5 give 2.5.
    float pair(float base, float range) { return base + range * draw(); }
    // Euler angle j of direction k's random pairs.
    float anglePair(bool second, uint32_t j) {
        return second ? pair(prm.dir2Angles[j][0], prm.dir2Angles[j][1]) : pair(prm.dir1Angles[j][0], prm.dir1Angles[j][1]);
    }
    const KeyCurve* curve(uint32_t offset) const {
        // Offset 0 means no curve. Other offsets are followed without a bounds check;
        // checkStrandParams does that test.
        return offset ? reinterpret_cast<const KeyCurve*>(frame.block + offset) : nullptr;
    }

    // Direction k (1 or 2) in world space; `init` draws and stores what the set-up keeps.
    JxVector3 direction(uint32_t k, const JxVector3& particleDir, uint32_t drawFlags, bool init) {
        const bool second = k == 2;
        const uint16_t localFlag = second ? StrandParams::kDir2Local : StrandParams::kDir1Local;
        const uint16_t fromParticle = second ? StrandParams::kDir2FromParticle : StrandParams::kDir1FromParticle;
        const uint32_t curveFlag = second ? Strand::kDir2Curve : Strand::kDir1Curve;
        const KeyCurve* c = curve(second ? prm.dir2Curve : prm.dir1Curve);
        float* random = second ? s.dir2Random : s.dir1Random;
        const uint32_t time = second ? s.dir2Time : s.dir1Time;
        JxVector3& local = second ? s.localDir2 : s.localDir1;
        const uint32_t axis = second ? prm.getAxis2() : prm.getAxis1();
        const uint32_t order = second ? prm.getOrder2() : prm.getOrder1();
        const bool isLocal = (prm.flags & localFlag) != 0;

        // Follows the particle's direction and uses no random draws. Bit 0x100 skips the rotation
        // whatever the local flag says, and also skips storing the vector.
        if ((drawFlags & 0x80) && (prm.flags & fromParticle)) {
            if (drawFlags & 0x100) return mulEach(particleDir, frame.jointScale);
            if (init) local = vec(particleDir.x, particleDir.y, particleDir.z);
            return isLocal ? mulEach(particleDir, frame.jointScale) : frame.transform(particleDir);
        }
        bool turn = true;
        JxVector3 a = vec(0, 0, 0);
        if (init) {
            if ((s.flags & curveFlag) && c) {
                // Drawn in z, y, x order, unlike the angle pairs below. The factors are stored so
                // that later steps read the curve at new times with the same factors.
                random[2] = draw();
                random[1] = draw();
                random[0] = draw();
                evalKeyRangeVec3(&a, c, time, random);
                // A curve read once at birth is retired here; later steps then find the flag clear
                // and keep the stored direction.
                if (c->isTakenAtBirth()) s.flags &= ~curveFlag;
            } else {
                a.x = anglePair(second, 0);
                a.y = anglePair(second, 1);
                a.z = anglePair(second, 2);
            }
        } else if ((s.flags & curveFlag) && c) {
            evalKeyRangeVec3(&a, c, time, random);
        } else {
            // No live curve during a step: the direction stored at set-up is used again, but
            // scaled or transformed anew, so it still follows the joint or generator.
            turn = false;
        }
        if (turn) {
            a.w = 0.0f;
            JxVector4 out;
            // The angles turn a chosen base axis; the turned axis itself is kept, before any frame
            // is applied.
            rotateAxisByEuler(out, a, order, axis);
            local = vec(out.x, out.y, out.z);
        }
        // With the local flag the direction takes the joint's scale but not the frame's rotation.
        return isLocal ? mulEach(local, frame.jointScale) : frame.transform(local);
    }

    // Direction 2, turned with direction 1 when the params ask for it.
    JxVector3 direction2(const JxVector3& particleDir, uint32_t drawFlags, bool init) {
        JxVector3 d2 = direction(2, particleDir, drawFlags, init);
        if (prm.flags & StrandParams::kDir2Relative) {
            JxVector4 a4;
            getAxisVector(a4, prm.getAxis1());
            // Applies the turn that carries axis 1 onto worldDir1, so the angle between the two
            // directions is kept as direction 1 swings. worldDir1 must already hold this call's
            // value, hence direction 1 comes first in both callers.
            d2 = turnLikeAxis(d2, vec(a4.x, a4.y, a4.z), s.worldDir1);
        }
        return d2;
    }

    float segmentOf(float len) const {
        const uint32_t n = s.getPointCount();
        // Five points over a length of 2 at scale 1.5 give 2 / 4 x 1.5 = 0.75. The stored length
        // stays unscaled.
        return n < 2 ? 0.0f : len / float(n - 1) * frame.scale;
    }
};

StrandFrame strandFrame(const cParticleGenerator& g, const Strand& s) {
    StrandFrame f{};
    // Local and world-space directions take the owner joint's scale vector, also for ropes and
    // cloth, whose rows are the generator's (already carrying its own scale vector).
    f.jointScale = g.mpJoint ? vec(g.mpJoint->mScale.x, g.mpJoint->mScale.y, g.mpJoint->mScale.z)
                             : vec(1, 1, 1);
    if (s.getType() == STRAND_GENERATOR) {
        const JxMatrix44 m = g.mpJoint ? g.mpJoint->getScaledMatrix() : JxMatrix44::identity();
        for (uint32_t r = 0; r < 3; ++r) f.rows[r] = vec(m.m[r][0], m.m[r][1], m.m[r][2]);
        f.block = g.mpMotionBlock;
        // An extra scale factor read from the motion data, copied out by memcpy; it stays 1 when
        // there is no motion data.
        float m4 = 1.0f;
        if (g.mpMotionData) std::memcpy(&m4, g.mpMotionData + 28, 4);
        f.scale = g.mScale * m4;
        // The generator strand keeps two position slots, the current and the previous frame's; the
        // other kinds use slot 0.
        f.slot = g.currentSlotBit();
        f.counterA = true;
    } else {
        for (uint32_t r = 0; r < 3; ++r)
            f.rows[r] = vec(g.mMatrix.m[r][0], g.mMatrix.m[r][1], g.mMatrix.m[r][2]);
        f.block = g.mpParticleBlock;
        f.scale = g.mScale;
        f.slot = 0;
        f.counterA = false;
    }
    return f;
}

void copySlot(Strand& s, uint32_t from, uint32_t to) {
    const uint32_t n = s.getPointCount();
    const JxVector3* a = s.positions(from);
    JxVector3* b = s.positions(to);
    // Copies positions only; the velocities exist once and are shared by both slots.
    for (uint32_t i = 0; i < n; ++i) b[i] = vec(a[i].x, a[i].y, a[i].z);
}

}  // namespace

void cParticleGenerator::initStrand(Strand* strand, const StrandParams* params, const JxVector3& anchorPos,
                                    const JxVector3& particleDir, uint32_t drawFlags) {
    Strand& s = *strand;
    // The caller must have set the type, counts, curve flags and curve times already. Curve flags
    // are cleared here but not set.
    StrandWork w{*this, s, *params, strandFrame(*this, s)};
    const uint32_t n = s.getPointCount();
    // A strand can be set up again, and the old growth or elastic mode must not survive into the
    // new one.
    s.flags &= ~(Strand::kGrowth | Strand::kElasticMode);

    // 1. Length and its rate.
    bool drawRate = true;
    if ((s.flags & Strand::kLengthCurve) && w.curve(params->lengthCurve)) {
        const KeyCurve* c = w.curve(params->lengthCurve);
        const float r = w.draw();
        s.length = std::max(0.0f, evalKeyRangeFloat(c, s.lengthTime, r));
        if (!c->isTakenAtBirth()) {
            // For a living curve this field holds the curve's random factor, not a speed, so no
            // growth or elastic rate may be drawn over it.
            s.lengthRate = r;
            drawRate = false;
        } else {
            s.flags &= ~Strand::kLengthCurve;
        }
    } else {
        s.flags &= ~Strand::kLengthCurve;
        s.length = std::max(0.0f, w.pair(params->length[0], params->length[1]));
    }
    if (drawRate) {
        if (!(params->flags & StrandParams::kElastic)) {
            s.lengthRate = w.pair(params->growth[0], params->growth[1]);
            // A rate of exactly 0 leaves the flag off, and the length then stays fixed.
            if (s.lengthRate != 0.0f) s.flags |= Strand::kGrowth;
        } else {
            s.flags |= Strand::kElasticMode;
            s.lengthRate = 0.0f;
        }
    }
    // 2-5. Solver constants, segment and force.
    s.accel = w.pair(params->accel[0], params->accel[1]);
    s.retention = w.pair(params->retention[0], params->retention[1]);
    s.stiffness = w.pair(params->stiffness[0], params->stiffness[1]);
    const float segment = w.segmentOf(s.length);
    if (params->flags & StrandParams::kForce) {
        s.forceScale = w.pair(params->forceScale[0], params->forceScale[1]);
        const float falloff = w.pair(params->forceFalloff[0], params->forceFalloff[1]);
        // Spread over the segments, so the solver can multiply by a point's distance from the tip:
        // 0.8 over five points is stored as 0.2.
        s.forceFalloff = n > 1 ? falloff / float(n - 1) : 0.0f;
    } else {
        s.forceScale = s.forceFalloff = 0.0f;
    }
    // The rest length for the elastic mode, which springs back to it and limits stretching by a
    // multiple of it.
    s.initialLength = s.length;
    s.totalLength = n > 1 ? float(n - 1) * segment : 0.0f;
    // 6. Bias.
    if ((s.flags & Strand::kBiasCurve) && w.curve(params->biasCurve)) {
        const KeyCurve* c = w.curve(params->biasCurve);
        const float r = w.draw();
        s.bias = evalKeyRangeFloat(c, s.biasTime, r);
        // A living curve keeps its factor for later steps; one taken at birth leaves a fixed bias.
        if (!c->isTakenAtBirth()) s.biasRandom = r;
        else s.flags &= ~Strand::kBiasCurve;
    } else {
        s.flags &= ~Strand::kBiasCurve;
        s.bias = w.pair(params->bias[0], params->bias[1]);
    }
    // 7. Direction 1.
    s.worldDir1 = w.direction(1, particleDir, drawFlags, true);
    // 8. Anchor.
    if (!s.isCloth()) s.anchor = vec(anchorPos.x, anchorPos.y, anchorPos.z);
    // 9. Layout.
    const uint32_t slot = w.frame.slot;
    // With bias 0 direction 2 has no weight, so it is neither drawn nor solved. A live bias curve
    // may start at 0 and rise later, so its flag alone is enough to set up direction 2 now.
    if (s.bias == 0.0f && !(s.flags & Strand::kBiasCurve)) {
        if (s.isCloth()) s.layOutClothStraight(params, segment, s.worldDir1, mForce);
        else s.layOutStraight(params, slot, segment, s.worldDir1, mForce);
    } else {
        const JxVector3 d2 = w.direction2(particleDir, drawFlags, true);
        if (s.isCloth()) s.layOutClothBlended(params, segment, s.worldDir1, d2, mForce);
        else s.layOutBlended(params, slot, segment, s.worldDir1, d2, mForce);
    }
    // 10. Both slots of the generator strand start equal.
    if (s.getType() == STRAND_GENERATOR) copySlot(s, slot, slot ^ 1);
}

void cParticleGenerator::stepStrand(Strand* strand, const StrandParams* params, const JxVector3& anchorPos,
                                    const JxVector3& particleDir, uint32_t drawFlags) {
    Strand& s = *strand;
    // Sets the strand up afresh and then goes on to step it in the same call.
    if (mpOwner && (mpOwner->getControl() & uBaseEffect::kChainResetFlag))
        initStrand(strand, params, anchorPos, particleDir, drawFlags);
    StrandWork w{*this, s, *params, strandFrame(*this, s)};
    const uint32_t n = s.getPointCount();
    const uint32_t slot = w.frame.slot;
    const bool generator = s.getType() == STRAND_GENERATOR;
    // The solver works in place, so last frame's points are first copied into the current slot.
    // The other slot keeps them unchanged as the previous state; without the copy the step would
    // continue from points two frames old.
    if (generator) copySlot(s, slot ^ 1, slot);
    // A strand of fewer than two points has no segment to keep: it follows its anchor only.
    if (n < 2) {
        if (!s.isCloth()) {
            if (n == 1) s.positions(slot)[0] = vec(0, 0, 0);
            s.anchor = vec(anchorPos.x, anchorPos.y, anchorPos.z);
        }
        s.totalLength = 0.0f;
        return;
    }
    float travel = 0.0f;
    if (!s.isCloth()) {
        JxVector3& root = s.positions(slot)[0];
        // Puts the root at the anchor's travel since the last step, with the other points still
        // counted from the old anchor. Taken before the anchor is overwritten, or the movement
        // would be lost.
        root = sub(anchorPos, s.anchor);
        s.anchor = vec(anchorPos.x, anchorPos.y, anchorPos.z);
        travel = length(root);
    }
    // Length by mode.
    if ((s.flags & Strand::kLengthCurve) && w.curve(params->lengthCurve)) {
        // lengthRate is the random factor saved at set-up.
        s.length = std::max(0.0f, evalKeyRangeFloat(w.curve(params->lengthCurve), s.lengthTime, s.lengthRate));
    } else if (s.flags & Strand::kGrowth) {
        // With length 2, rate 0.5 and decay 0.8 the length goes to 2.5, then 2.9. A negative rate
        // shrinks the strand down to 0 at the least.
        s.length += s.lengthRate;
        s.lengthRate *= params->growthDecay;
        if (s.length < 0.0f) s.length = 0.0f;
    } else if (s.flags & Strand::kElasticMode) {
        // Anchor travel stretches the strand and the return term pulls it back. With initial
        // length 2, return rate 0.1 and a travel of 0.5, v is 0.3 and the length 2.3; standing
        // still next gives v = 0.1 and 2.4, then v = -0.1 and 2.3.
        float v = s.lengthRate + travel - params->elasticReturnRate * s.initialLength;
        s.length += v;
        const float top = params->elasticMaxFactor * s.initialLength;
        // Hitting either limit also clears the speed, so it does not pile up there. A strand at
        // rest meets the lower limit on each step if the return rate is positive.
        if (s.length < s.initialLength) {
            s.length = s.initialLength;
            v = 0.0f;
        } else if (s.length > top) {
            s.length = top;
            v = 0.0f;
        }
        s.lengthRate = v;
    }
    const float segment = w.segmentOf(s.length);
    if ((s.flags & Strand::kBiasCurve) && w.curve(params->biasCurve))
        s.bias = evalKeyRangeFloat(w.curve(params->biasCurve), s.biasTime, s.biasRandom);
    // Refreshed before the bias test because a relative direction 2 is turned by it.
    s.worldDir1 = w.direction(1, particleDir, drawFlags, false);
    const JxVector3 a1 = mul(s.worldDir1, s.accel);
    const bool force = (params->flags & StrandParams::kForce) != 0;
    // The same test as in the set-up, so direction 2 is needed only where it was set up.
    if (s.bias == 0.0f && !(s.flags & Strand::kBiasCurve)) {
        if (s.isCloth()) {
            for (uint32_t j = 0; j < s.cloth.columns; ++j) {
                if (force) s.stepClothColumnStraightForce(s.columnPositions(j), s.columnVelocities(j), a1, segment, mForce, j);
                else s.stepClothColumnStraight(s.columnPositions(j), s.columnVelocities(j), a1, segment, mForce, j);
            }
        } else if (force) {
            s.stepStraightForce(s.positions(slot), s.velocities(), a1, segment, mForce);
        } else {
            s.stepStraight(s.positions(slot), s.velocities(), a1, segment);
        }
    } else {
        const JxVector3 a2 = mul(w.direction2(particleDir, drawFlags, false), s.accel);
        if (s.isCloth()) {
            for (uint32_t j = 0; j < s.cloth.columns; ++j) {
                if (force)
                    s.stepClothColumnBlendedForce(s.columnPositions(j), s.columnVelocities(j), a1, a2, segment, mForce, j);
                else
                    s.stepClothColumnBlended(s.columnPositions(j), s.columnVelocities(j), a1, a2, segment, mForce, j);
            }
        } else if (force) {
            s.stepBlendedForce(s.positions(slot), s.velocities(), a1, a2, segment, mForce);
        } else {
            s.stepBlended(s.positions(slot), s.velocities(), a1, a2, segment);
        }
    }
    // Makes the points count from the new anchor again. Without it the travel in the root would be
    // lost at the next step, when the root is overwritten.
    s.rebase(slot);
}

Strand* cParticleGenerator::getGeneratorStrand() const {
    // The strand lives inside the motion data, 32 bytes in, and exists only for base move type 4;
    // the other types get null.
    return mpMotionData && getBaseMoveType() == 4 ? reinterpret_cast<Strand*>(mpMotionData + 32) : nullptr;
}

namespace {

const StrandParams* generatorStrandParams(const cParticleGenerator& g) {
    return g.mpMotionBlock ? reinterpret_cast<const StrandParams*>(g.mpMotionBlock + 0x80) : nullptr;
}

// Sets each present curve's flag (set-up) and read time.
void refreshCurveTimes(cParticleGenerator& g, Strand& s, const StrandParams& prm, bool setFlags) {
    const uint8_t* b = g.mpMotionBlock;
    auto time = [&](uint32_t offset) {
        // Times are stored as 16 bits, so a longer generator time wraps.
        return uint16_t(g.getGeneratorCurveTime(reinterpret_cast<const KeyCurve*>(b + offset)));
    };
    // Ties each curve offset to its flag and the field its read time goes to, so the four curves
    // share one loop.
    struct Item {
        uint32_t offset;
        uint32_t flag;
        uint16_t* time;
    } items[4] = {{prm.lengthCurve, Strand::kLengthCurve, &s.lengthTime},
                  {prm.dir1Curve, Strand::kDir1Curve, &s.dir1Time},
                  {prm.dir2Curve, Strand::kDir2Curve, &s.dir2Time},
                  {prm.biasCurve, Strand::kBiasCurve, &s.biasTime}};
    for (const Item& it : items) {
        if (!it.offset) continue;
        // Set just at set-up. Doing it on each step would bring back curves that were retired at
        // birth.
        if (setFlags) s.flags |= it.flag;
        if (s.flags & it.flag) *it.time = time(it.offset);
    }
}

}  // namespace

void cParticleGenerator::initGeneratorStrand() {
    Strand* s = getGeneratorStrand();
    const StrandParams* prm = generatorStrandParams(*this);
    if (!s || !prm) return;
    // Replaces the whole flag word, so the curve flags must be added after it and before
    // initStrand reads them.
    s->flags = Strand::makeFlags(STRAND_GENERATOR, mpMotionBlock[0x78], prm->getRootRamp());
    refreshCurveTimes(*this, *s, *prm, true);
    const JxVector3 at = mpJoint ? mpJoint->getPosition() : vec(0, 0, 0);
    // With drawFlags 0 the particle branch is not entered, so the direction passed here has no
    // effect.
    initStrand(s, prm, at, vec(0, 0, 1), 0);
}

void cParticleGenerator::stepGeneratorStrand() {
    Strand* s = getGeneratorStrand();
    const StrandParams* prm = generatorStrandParams(*this);
    if (!s || !prm) return;
    // The times must be current before the step evaluates the curves.
    refreshCurveTimes(*this, *s, *prm, false);
    const JxVector3 at = mpJoint ? mpJoint->getPosition() : vec(0, 0, 0);
    stepStrand(s, prm, at, vec(0, 0, 1), 0);
}

bool checkStrandParams(const uint8_t* block, size_t available, uint32_t at) {
    // The position is compared first, because available - at would wrap to a huge number if at
    // were larger.
    if (!block || at > available || available - at < sizeof(StrandParams)) return false;
    const auto* prm = reinterpret_cast<const StrandParams*>(block + at);
    auto fits = [&](uint32_t offset, uint32_t keySize) {
        // Curve offsets count from the block's start, not from the parameters. An offset of 0
        // passes as absent, and one equal to the size is refused.
        return offset == 0 || (offset < available && checkKeyCurve(block + offset, available - offset, keySize));
    };
    // Length and bias curves hold single floats and direction curves hold three-part keys, so each
    // is measured with its own key size.
    return fits(prm->lengthCurve, KEY_SIZE_FLOAT) && fits(prm->biasCurve, KEY_SIZE_FLOAT) &&
           fits(prm->dir1Curve, KEY_SIZE_VEC3) && fits(prm->dir2Curve, KEY_SIZE_VEC3);
}
