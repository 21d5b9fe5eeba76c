/*
 * Lays the points of the line that joins each particle to its anchor, and keeps stored positions
 * in place when the generator is moved. Once per frame updateChainPoints reads the line mode from
 * the particle block and walks the active particles; each one's table entry is filled as a
 * straight line, an arc, a jittered arc or a simulated tether between the interpolated particle
 * position and the anchor. Straight lines and arcs are rebuilt from nothing each time, while
 * tethers keep velocities and jittered arcs keep offsets in a second array behind the points.
 * setupPointTables must have placed the entries in the work buffer first. The shift methods move
 * absolute positions by a displacement, and fillBoundShape reports the generator's or the effect's
 * bounds.
 */
#include "engine/effect/particle_point_chain.h"

#include <cmath>
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_strand.h"

using effect_file::readU16;
using effect_file::readU32;

namespace {

// A segment shorter than this is not pulled back to its rest length.
constexpr float kTetherMinSegment = 1e-8f;

JxVector3 chainLerp(const JxVector3& a, const JxVector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// previous + (current - previous) x t of a slot pair.
JxVector3 lerpPair(const JxVector3 pair[2], uint32_t slot, float t) { return chainLerp(pair[slot ^ 1], pair[slot], t); }
float lerpPair(const float pair[2], uint32_t slot, float t) {
    return pair[slot ^ 1] + (pair[slot] - pair[slot ^ 1]) * t;
}

JxVector3 chainPoint(const JxVector3& v) { return {v.x, v.y, v.z, 0.0f}; }

// v turned by the unit quaternion q.
JxVector3 rotateByQuat(const JxVector4& q, const JxVector3& v) {
    // Uses v + 2w(u x v) + 2u x (u x v), which holds for a unit q only. With a zero vector part
    // both cross products vanish and v comes back unchanged, whatever w is.
    const JxVector3 u = {q.x, q.y, q.z, 0.0f};
    const JxVector3 a = vecScale(vecCross(u, v), 2.0f);
    return vecAdd(vecAdd(v, vecScale(a, q.w)), vecCross(u, a));
}

// The rotation taking +Z onto the unit (or too short to normalise) direction d; the half turn
// about +Y when d points almost exactly along -Z.
JxVector4 rotationFromZ(const JxVector3& d) {
    // Near -Z the divisor m below goes to 0 and the turn axis is undefined, so a fixed half turn
    // is returned. Elsewhere m is twice the cosine of half the angle: d = (1, 0, 0) gives m =
    // 1.414 and the quaternion (0, 0.707, 0, 0.707), a quarter turn about +Y. A zero d yields no
    // vector part, which rotateByQuat treats as no turn.
    if (d.z < -0.999f) return {0.0f, 1.0f, 0.0f, 0.0f};
    const float m = std::sqrt(2.0f * (1.0f + d.z));
    // +Z x d = (-d.y, d.x, 0).
    return {-d.y / m, d.x / m, 0.0f, m * 0.5f};
}

}  // namespace

// A point takes 16 bytes. Tethers and jittered arcs need a second array of the same length, for
// velocities or offsets: 8 points take 256 bytes there and 128 for a plain arc. Any other mode has
// no storage.
uint32_t calcPointBufferBytes(uint32_t lineMode, uint32_t n) {
    switch (lineMode) {
        case CHAIN_TETHER:
        case CHAIN_JITTER_ARC: return 32 * n;
        case CHAIN_ARC:
        case CHAIN_STRAIGHT: return 16 * n;
        default: return 0;
    }
}

// The entry borrows its storage and leaves the contents untouched, so the points mean nothing
// until a lay method has run. The count is kept in a byte, so n must not exceed 255.
void PointTableEntry::init(void* storage, uint32_t lineMode, uint32_t n) {
    points = static_cast<JxVector3*>(storage);
    type = static_cast<uint8_t>(lineMode);
    count = static_cast<uint8_t>(n);
}

// Only the positions move. The second array holds velocities or offsets, which a displacement does
// not change.
void PointTableEntry::shiftPoints(const JxVector3& d) {
    for (uint32_t k = 0; k < count; ++k) {
        points[k].x += d.x;
        points[k].y += d.y;
        points[k].z += d.z;
    }
}

// [SECTION] Straight line and arcs

void PointTableEntry::layStraightLine(const ChainStraight*, const JxVector3& P, const JxVector3& W, float,
                                      uint32_t, float) {
    const uint32_t n = count;
    if (n == 0) return;
    JxVector3* X = points;
    const JxVector3 span = vecSub(W, P);
    // With 5 points the interior ones lie at 0.25, 0.5 and 0.75 of the span. With a single point
    // the loop does not run, so the division by n - 1 = 0 is never reached.
    for (uint32_t k = 1; k + 1 < n; ++k) X[k] = vecAdd(P, vecScale(span, float(k) / float(n - 1)));
    X[0] = chainPoint(P);
    // The ends are copied, not computed, so the line meets the particle and the anchor without
    // rounding error. A single point ends up at W, the later write.
    X[n - 1] = chainPoint(W);
}

void PointTableEntry::layArc(const uint8_t* shapeRecord, const ChainArc* chain, const JxVector3& P,
                             const JxVector3& W, float s, uint32_t slot, float t) {
    const uint32_t n = count;
    if (n == 0) return;
    JxVector3* X = points;
    const JxVector3 e = lerpPair(chain->bend, slot, t);
    const uint16_t flags = readU16(shapeRecord + 0x52);
    const JxVector3 span = vecSub(W, P);
    // With the flag set the height is a share of the span, so an arc of height 0.5 over a span of
    // 4 rises by 2 and grows as the ends part. Without it the height is a length of its own,
    // scaled by s.
    const float h = (flags & 0x1) ? vecLength(span) * chain->arcHeight : chain->arcHeight * s;
    const JxVector3 lift = vecScale(e, h);
    // The Hermite halves meet at the peak A with tangent T, half the span.
    const JxVector3 A = vecAdd(vecScale(vecAdd(P, W), 0.5f), lift);
    const JxVector3 T = vecScale(span, 0.5f);
    for (uint32_t k = 1; k + 1 < n; ++k) {
        const float u = float(k) / float(n - 1);
        if (chain->arcShape != 0) {
            // The simpler shape: the straight line plus the lift weighted by the sine table at u.
            // It uses neither the peak A nor the tangents.
            const float bulge = gJxSinTable[jxSinTableIndex(u * 2048.0f)];
            X[k] = vecAdd(vecAdd(P, vecScale(span, u)), vecScale(lift, bulge));
            continue;
        }
        // Each half runs its own parameter from 0 to 1, so u = 0.75 gives f = 0.5 in the second
        // half. u = 0.5 belongs to the second half with f = 0 and lands exactly on A, which
        // happens only for an odd number of points.
        const float f = u < 0.5f ? 2.0f * u : 2.0f * u - 1.0f;
        const float f2 = f * f, f3 = f2 * f;
        const float h00 = 2.0f * f3 - 3.0f * f2 + 1.0f;
        const float h10 = f3 - 2.0f * f2 + f;
        const float h01 = 3.0f * f2 - 2.0f * f3;
        const float h11 = f3 - f2;
        const JxVector3& from = u < 0.5f ? P : A;
        const JxVector3& to = u < 0.5f ? A : W;
        // At the outer ends the tangent is the chord to or from the peak, so the line leaves P
        // heading for A. Both halves use the same T at A, which keeps the curve free of a kink
        // there.
        const JxVector3 leave = u < 0.5f ? vecSub(A, P) : T;
        const JxVector3 arrive = u < 0.5f ? T : vecSub(W, A);
        X[k] = vecAdd(vecAdd(vecScale(from, h00), vecScale(leave, h10)),
                      vecAdd(vecScale(to, h01), vecScale(arrive, h11)));
    }
    X[0] = chainPoint(P);
    X[n - 1] = chainPoint(W);
}

void PointTableEntry::layJitterArc(const uint8_t* shapeRecord, ChainArc* chain, const JxVector3& P,
                                   const JxVector3& W, float s, uint32_t slot, float t) {
    // The plain arc comes first, because the length limit and the direction of the line are
    // measured on its points before any offset is added.
    layArc(shapeRecord, chain, P, W, s, slot, t);
    const uint32_t n = count;
    JxVector3* X = points;
    JxVector3* J = second();
    // New offsets are made only when asked for; otherwise those in the second array are added to
    // the new arc, so the jitter holds its shape while the line moves. A particle's first lay
    // therefore needs the flag set, or the offsets would be whatever its storage held.
    if ((chain->jitterFlags & ChainArc::kRenewJitter) && n >= 3) {
        for (uint32_t k = 1; k + 1 < n; ++k) {
            // The particle's own counter advances by three for each interior point, so a line of 8
            // points uses 18 values and the next renewal goes on after them.
            J[k].x = particleRandomFloat(++chain->randomCounter) - 0.5f;
            J[k].y = particleRandomFloat(++chain->randomCounter) - 0.5f;
            J[k].z = particleRandomFloat(++chain->randomCounter) - 0.5f;
            J[k].w = 0.0f;
        }
        const uint16_t flags = readU16(shapeRecord + 0x52);
        const JxVector3 d = lerpPair(chain->amplitude, slot, t);
        JxVector3 a = {chain->coefficients.x * d.x * s, chain->coefficients.y * d.y * s,
                       chain->coefficients.z * d.z * s, 0.0f};
        // Limits the amplitude vector to the mean segment length of the arc, so the jitter stays
        // in proportion to the point spacing: a length of 3 over a mean of 1.5 is halved. Its
        // direction is kept.
        if (flags & 0x200) {
            float sum = 0.0f;
            for (uint32_t k = 0; k + 1 < n; ++k) sum += vecLength(vecSub(X[k], X[k + 1]));
            const float mean = sum / float(n - 1);
            const float len = vecLength(a);
            if (len > mean) a = vecScale(a, mean / len);
        }
        const JxEaseCurve ease = {effect_io::readF32(shapeRecord, 0x60), effect_io::readF32(shapeRecord, 0x64)};
        const float half = float(n - 1) * 0.5f;
        for (uint32_t k = 1; k + 1 < n; ++k) {
            float wk = 1.0f;
            if (flags & 0x100) {
                const float fk = float(k);
                // The weight's input rises from the ends to the middle: 5 points have half = 2,
                // and points 1, 2 and 3 get u = 0.5, 1 and 0.5. The ease curve then shapes that
                // ramp.
                const float u = fk < half ? fk / half : 1.0f - (fk - half) / half;
                wk = ease.getValue(u);
            }
            J[k] = {J[k].x * a.x * wk, J[k].y * a.y * wk, J[k].z * a.z * wk, 0.0f};
        }
        // The offsets were scaled in a frame whose Z runs along the line. This turn brings them
        // into world space, so the z coefficient moves points along the line and x and y move them
        // across it.
        const JxVector4 q = rotationFromZ(vecNormalize(vecSub(X[n - 1], X[0])));
        for (uint32_t k = 1; k + 1 < n; ++k) J[k] = rotateByQuat(q, J[k]);
    }
    // Cleared even when the line has too few points to renew, so a request is used up by the lay
    // that sees it. The offsets then stay until the flag is set again.
    chain->jitterFlags &= static_cast<uint16_t>(~ChainArc::kRenewJitter);
    // The end points get no offset and stay on the particle and the anchor.
    for (uint32_t k = 1; k + 1 < n; ++k) X[k] = vecAdd(X[k], J[k]);
}

// [SECTION] Tether

void PointTableEntry::layTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                uint32_t slot, float t) {
    const uint32_t n = count;
    if (n == 0) return;
    JxVector3* X = points;
    JxVector3* V = second();
    const float g = chain->gravity;
    const float length = lerpPair(chain->length, slot, t) * s;
    const JxVector3 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint16_t flags = chain->tetherFlags;
    auto interiorVelocities = [&](const JxVector3& G) {
        for (uint32_t k = 1; k + 1 < n; ++k) V[k] = G;
    };
    // The anchor flag is tested first, so a chain with neither end pinned also hangs from the
    // particle.
    if (!(flags & ChainTether::kAnchorPinned)) {
        // Hangs from the particle: the free end lies one chain length along gravity A.
        X[0] = chainPoint(P);
        V[0] = zero;
        const JxVector3 G = vecScale(lerpPair(chain->gravityA, slot, t), g);
        X[n - 1] = vecAdd(P, vecScale(vecNormalize(G), length));
        V[n - 1] = G;
        // The free points start with one gravity step as their velocity instead of at rest, so the
        // first simulated step already carries them the way they hang.
        interiorVelocities(G);
    } else if (!(flags & ChainTether::kParticlePinned)) {
        X[n - 1] = chainPoint(W);
        V[n - 1] = zero;
        // The mirrored case: the chain hangs from the anchor, and gravity B sets the direction of
        // the end at the particle's side.
        const JxVector3 G = vecScale(lerpPair(chain->gravityB, slot, t), g);
        X[0] = vecAdd(W, vecScale(vecNormalize(G), length));
        V[0] = G;
        interiorVelocities(G);
    } else {
        X[0] = chainPoint(P);
        X[n - 1] = chainPoint(W);
        V[0] = V[n - 1] = zero;
        const JxVector3 GA = vecScale(lerpPair(chain->gravityA, slot, t), g);
        const JxVector3 GB = vecScale(lerpPair(chain->gravityB, slot, t), g);
        // With both ends held each interior point starts with a blend of the two gravities,
        // weighted by its place: of 5 points, point 1 takes three quarters of A and one quarter of
        // B.
        for (uint32_t k = 1; k + 1 < n; ++k) V[k] = chainLerp(GA, GB, float(k) / float(n - 1));
    }
    const JxVector3 first = X[0];
    const JxVector3 span = vecSub(X[n - 1], first);
    // The interior starts evenly spaced on the straight line between the ends; any slack in the
    // length shows only once the steps below have run.
    for (uint32_t k = 1; k + 1 < n; ++k) X[k] = vecAdd(first, vecScale(span, float(k) / float(n - 1)));
}

// One simulation step on the points and velocities left by the previous one, so layTether must
// have run before. Each point is relaxed against a neighbour already moved in the same pass, and
// the rest length is thus passed on outward from a held end.
void PointTableEntry::stepTetherWith(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                     uint32_t slot, float t, float delta, const JxVector3* F) {
    const uint32_t n = count;
    if (n == 0) return;
    JxVector3* X = points;
    JxVector3* V = second();
    for (uint32_t k = 0; k < n; ++k) V[k] = vecScale(V[k], chain->damping);
    // One point has no segment: its rest length is never used.
    const float L = n > 1 ? lerpPair(chain->length, slot, t) * s / float(n - 1) : 0.0f;
    const float g = chain->gravity * delta;
    const JxVector3 GA = lerpPair(chain->gravityA, slot, t);
    const JxVector3 GB = lerpPair(chain->gravityB, slot, t);
    const JxVector3 push = F ? vecScale(*F, chain->force) : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    // Point k relaxed against its neighbour j, pulled by gravity G; w: the force's weight here.
    auto relax = [&](uint32_t k, uint32_t j, const JxVector3& G, float w) {
        V[k] = vecAdd(V[k], vecScale(G, g));
        JxVector3 d = vecSub(X[j], X[k]);
        float l = vecLength(d);
        // Only a stretched segment pulls on the velocity. With L = 1, l = 1.5 and stiffness 0.5,
        // the point gains 0.25 toward its neighbour.
        if (l > L) V[k] = vecAdd(V[k], vecScale(d, (l - L) / l * chain->stiffness));
        X[k] = vecAdd(X[k], V[k]);
        if (F) X[k] = vecAdd(X[k], vecScale(push, w));
        d = vecSub(X[j], X[k]);
        l = vecLength(d);
        if (l > kTetherMinSegment) {
            // Unlike the velocity pull this works both ways and puts the point exactly L from its
            // neighbour: with L = 1 a segment of 2 is halved and one of 0.5 is pushed out to 1.
            // The velocity takes a share of the same correction, so the next step does not undo
            // it.
            const JxVector3 c = vecScale(d, (l - L) / l);
            X[k] = vecAdd(X[k], c);
            V[k] = vecAdd(V[k], vecScale(c, chain->stiffness));
        }
    };
    const float falloff = chain->forceFalloff;
    auto forward = [&](uint32_t from, uint32_t to) {
        // The force weighs 1 at the last point and loses one falloff per point toward the first:
        // with 5 points and falloff 0.2, point 4 gets 1 and point 1 gets 0.4.
        for (uint32_t k = from; k <= to && k < n; ++k) relax(k, k - 1, GA, 1.0f - falloff * float(n - 1 - k));
    };
    auto backward = [&](int32_t from, int32_t to) {
        // Here the full weight is at point 0. The index is signed because the loop ends by
        // stepping below 0.
        for (int32_t k = from; k >= to; --k)
            relax(uint32_t(k), uint32_t(k) + 1, GB, 1.0f - falloff * float(k));
    };
    const uint16_t flags = chain->tetherFlags;
    if (!(flags & ChainTether::kAnchorPinned)) {
        X[0] = chainPoint(P);
        if (n > 1) forward(1, n - 1);
    } else if (!(flags & ChainTether::kParticlePinned)) {
        X[n - 1] = chainPoint(W);
        backward(int32_t(n) - 2, 0);
    } else {
        X[0] = chainPoint(P);
        X[n - 1] = chainPoint(W);
        // Two passes, so each interior point is relaxed twice per step, first under gravity B and
        // then under gravity A. The forward pass has the last word: the segments from the particle
        // on get their rest length, and what is left over falls to the one next to the anchor.
        backward(int32_t(n) - 2, 1);
        if (n > 2) forward(1, n - 2);
    }
}

void PointTableEntry::stepTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                 uint32_t slot, float t, float delta) {
    stepTetherWith(chain, P, W, s, slot, t, delta, nullptr);
}

void PointTableEntry::stepTetherForced(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                       uint32_t slot, float t, float delta, const JxVector3& F) {
    stepTetherWith(chain, P, W, s, slot, t, delta, &F);
}

void PointTableEntry::startTether(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                  uint32_t slot, float t) {
    layTether(chain, P, W, s, slot, t);
    // Runs the simulation ahead with a full time step while both ends stand still, so the chain
    // has settled into its hang before it is first shown.
    for (uint32_t i = 0; i < chain->startupSteps; ++i) stepTether(chain, P, W, s, slot, t, 1.0f);
}

void PointTableEntry::startTetherForced(const ChainTether* chain, const JxVector3& P, const JxVector3& W, float s,
                                        uint32_t slot, float t, const JxVector3& F) {
    layTether(chain, P, W, s, slot, t);
    for (uint32_t i = 0; i < chain->startupSteps; ++i) stepTetherForced(chain, P, W, s, slot, t, 1.0f, F);
}

// [SECTION] The generator's point tables and per-frame dispatch

uint32_t cParticleGenerator::getPointTableBytes(uint32_t lineMode, uint32_t n) const {
    const uint32_t storage = calcPointBufferBytes(lineMode, n);
    if (storage == 0) return 0;
    // Each particle needs a 16-byte entry besides its points: 10 tethers of 8 points take 10 x
    // (256 + 16) = 2720 bytes.
    return (uint32_t{mParticleMax} * (storage + 16) + 15) & ~15u;
}

void cParticleGenerator::setupPointTables(uint32_t lineMode, uint32_t n, bool enabled, uint32_t offset) {
    // A null table is how the chain is switched off; the per-frame update and the lookup both test
    // for it. The mode and count given here must match those the buffer was sized with.
    mpPointTables = enabled && mpWorkBuffer ? mpWorkBuffer + offset : nullptr;
    if (!mpPointTables) return;
    const uint32_t storage = calcPointBufferBytes(lineMode, n);
    auto* entries = reinterpret_cast<PointTableEntry*>(mpPointTables);
    // All entries come first, then the point storage in particle order. With 10 particles and 256
    // bytes each, the points of particle 3 start at 160 + 768 = 928. The slot follows the
    // particle's index, not its place in the active list.
    uint8_t* first = mpPointTables + 16 * size_t{mParticleMax};
    for (uint32_t i = 0; i < mParticleMax; ++i) entries[i].init(first + size_t{i} * storage, lineMode, n);
}

PointTableEntry* cParticleGenerator::getPointTableEntry(const Particle* p) const {
    return mpPointTables ? reinterpret_cast<PointTableEntry*>(mpPointTables) + p->index : nullptr;
}

JxVector3 cParticleGenerator::getChainAnchor(const Particle* p) const {
    // The kind area must begin with the anchor, whatever the line mode. It is stored in the
    // joint's space and transformed on every call, so it follows the joint; without a joint it is
    // taken as it stands.
    const auto* anchor = reinterpret_cast<const JxVector3*>(getKindArea(p));
    const JxMatrix44 m = mpJoint ? mpJoint->mSecondMatrix : JxMatrix44::identity();
    return transformPoint3(m, *anchor);
}

template <class Lay>
void cParticleGenerator::forEachChain(Lay lay) {
    for (Particle* p = mpActiveHead; p; p = p->next()) {
        PointTableEntry* e = getPointTableEntry(p);
        // The lookup is null only when there is no table at all, so the first miss ends the walk
        // for every particle.
        if (!e) return;
        JxVector3 P = p->lerpPosition(mLerpT);
        P.w = 0.0f;
        lay(p, e, P, getChainAnchor(p));
    }
}

void cParticleGenerator::updateLinePoints0(const uint8_t* shapeRecord) {
    const bool forced = shapeRecord && (shapeRecord[0] & 0x10);
    const float delta = mpOwner ? mpOwner->mDeltaTimeRate : 1.0f;
    // The simulation adds the force straight to the positions, so it is scaled to a displacement
    // for this frame here.
    const JxVector3 F = vecScale(mForce, delta);
    forEachChain([&](Particle* p, PointTableEntry* e, const JxVector3& P, const JxVector3& W) {
        const auto* chain = reinterpret_cast<const ChainTether*>(getKindArea(p));
        const uint32_t slot = p->currentSlot();
        // The chain is laid at the first update after birth, when both ends are known, and the
        // flag is cleared so that later frames only step it. The normal step still follows in the
        // same frame.
        if (p->spawnFlags & kSpawnChainStart) {
            if (forced)
                e->startTetherForced(chain, P, W, mScale, slot, mLerpT, F);
            else
                e->startTether(chain, P, W, mScale, slot, mLerpT);
            p->spawnFlags &= ~kSpawnChainStart;
        }
        if (forced)
            e->stepTetherForced(chain, P, W, mScale, slot, mLerpT, delta, F);
        else
            e->stepTether(chain, P, W, mScale, slot, mLerpT, delta);
    });
}

void cParticleGenerator::updateLinePoints1(const uint8_t* shapeRecord) {
    forEachChain([&](Particle* p, PointTableEntry* e, const JxVector3& P, const JxVector3& W) {
        e->layArc(shapeRecord, reinterpret_cast<const ChainArc*>(getKindArea(p)), P, W, mScale, p->currentSlot(),
                  mLerpT);
    });
}

void cParticleGenerator::updateLinePoints2(const uint8_t* shapeRecord) {
    forEachChain([&](Particle* p, PointTableEntry* e, const JxVector3& P, const JxVector3& W) {
        // The chain record is passed writable here, because the lay advances its random counter
        // and clears its renew flag.
        e->layJitterArc(shapeRecord, reinterpret_cast<ChainArc*>(getKindArea(p)), P, W, mScale, p->currentSlot(),
                        mLerpT);
    });
}

void cParticleGenerator::updateLinePoints3() {
    forEachChain([&](Particle* p, PointTableEntry* e, const JxVector3& P, const JxVector3& W) {
        e->layStraightLine(reinterpret_cast<const ChainStraight*>(getKindArea(p)), P, W, mScale, p->currentSlot(),
                           mLerpT);
    });
}

bool cParticleGenerator::getChainLayout(ChainLayout* out) const {
    const uint8_t* b = mpParticleBlock;
    if (!b) return false;
    uint32_t at = 0, record = 0, lineMode = 0;
    // The line mode sits in the top four bits of a word for two kinds and in bits 8 to 11 of
    // another word for the third: 0x30000000 gives 3 for kind 14, and 0x200 gives 2 for kind 12.
    // Other kinds have no chain, and out is then left untouched.
    switch (getKindNo()) {
        case 14: at = 0x50; record = 0x60; lineMode = readU32(b + 0x50) >> 28; break;
        case 13: at = 0x170; record = 0x180; lineMode = readU32(b + 0x170) >> 28; break;
        case 12: at = 0x170; record = 0x1B0; lineMode = (readU32(b + 0x174) >> 8) & 0xF; break;
        default: return false;
    }
    out->shapeKind = b[at];
    out->points = b[at + 1];
    out->lineMode = lineMode;
    out->shapeRecord = b + record;
    return true;
}

void cParticleGenerator::updateChainPoints() {
    ChainLayout c;
    // The order counts: the layout is read only once the cheaper tests have passed, and its point
    // count is valid only after getChainLayout has answered true.
    if (!mpActiveHead || !(mStateFlags & kStateRunning) || !mpPointTables || !getChainLayout(&c) ||
        c.points == 0)
        return;
    switch (c.lineMode) {
        case CHAIN_TETHER: updateLinePoints0(c.shapeRecord); break;
        case CHAIN_ARC: updateLinePoints1(c.shapeRecord); break;
        case CHAIN_JITTER_ARC: updateLinePoints2(c.shapeRecord); break;
        case CHAIN_STRAIGHT: updateLinePoints3(); break;
        default: break;
    }
}

// [SECTION] Keeping stored points attached

namespace {

void shiftPoint(JxVector3& v, const JxVector3& d) {
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
}

}  // namespace

void cParticleGenerator::shiftParticlePositions(const JxVector3& d) {
    for (Particle* p = mpActiveHead; p; p = p->next()) {
        // Both slots move, so interpolation sees no jump. With positions 10 and 12 and a shift of
        // 100, moving only the current one would draw the particle at 61 halfway through the
        // frame.
        shiftPoint(p->pos[0], d);
        shiftPoint(p->pos[1], d);
    }
}

void cParticleGenerator::shiftLinePoints(const JxVector3& d) {
    if (!mpActiveHead) return;
    // Kind and point count are taken from the first particle and used for all, which requires
    // every active particle of the generator to have the same shape word.
    const uint32_t kind = getShapeKind(mpActiveHead->shapeWord);
    const uint32_t n = getShapePointCount(mpActiveHead->shapeWord);
    for (Particle* p = mpActiveHead; p; p = p->next()) {
        // The particle's own positions are moved here too, so calling shiftParticlePositions for
        // the same displacement as well would move them twice.
        shiftPoint(p->pos[0], d);
        shiftPoint(p->pos[1], d);
        uint8_t* area = getKindArea(p);
        switch (kind) {
            case SHAPE_TRAIL:
            case SHAPE_ROOTED_TRAIL: {
                auto* absolute = reinterpret_cast<JxVector3*>(area + shapeHistoryOffset(n));
                for (uint32_t k = 0; k < n; ++k) shiftPoint(absolute[k], d);
                break;
            }
            case SHAPE_ROPE:
                // Only the rope's anchor is shifted, and a rope without points is skipped.
                if (n != 0) shiftPoint(reinterpret_cast<Strand*>(area + shapeStateOffset(SHAPE_ROPE, n))->anchor, d);
                break;
            case SHAPE_CHAIN:
                // A tether's points carry over from frame to frame, so without this shift they
                // would trail behind the moved ends and be pulled after them.
                if (PointTableEntry* e = getPointTableEntry(p)) e->shiftPoints(d);
                break;
            default: break;
        }
    }
}

void cParticleGenerator::shiftExtraPoints(const JxVector3& d) {
    // The size test makes sure the motion record is long enough before anchorOf reaches into it.
    if (getBaseMoveType() != 8 || mMotionSize < 160) return;
    for (Particle* p = mpActiveHead; p; p = p->next()) shiftPoint(anchorOf(*getMotionWork(p)), d);
}

void cParticleGenerator::rotateParticleOffsets() {
    if (!mpJoint) return;
    for (Particle* p = mpActiveHead; p; p = p->next()) {
        EmitDirection* e = getParticleEmitDirection(p);
        // A missing record on one particle is taken to mean that none has one, so the walk ends.
        if (!e) return;
        // Starts from the local direction each time, so repeated turns add up no error. The
        // previous slot is left alone, and draws turn smoothly from the old direction to the new.
        e->world[p->currentSlot()] = transformDir3(mpJoint->mMatrix, e->local);
    }
}

// [SECTION] Bound shapes

bool cParticleGenerator::fillBoundShape(BoundShape* out) const {
    if (!mpOwner) return false;
    const uint32_t state = mpOwner->getStateWord();
    // Without the boundary state the generator's own bounds are used, placed at the joint; with
    // it, the effect's boundary record is used at the effect's position. In both, bit 0 selects
    // the sphere, bit 1 the segment and bit 2 the point. Valid marks are set but never cleared, so
    // the caller must pass a shape with them at 0.
    if (!(state & uBaseEffect::kStateBoundaryTests)) {
        const uint32_t shapes = getCullShape();
        if (shapes == 0 || !mpJoint) return false;
        const JxVector3 at = mpJoint->getPosition();
        const float scale = mpJoint->mMaxScale;
        if (shapes & 1) {
            out->centre = at;
            out->radius = scale * mBoundRadius;
            out->sphereValid = 1;
        }
        if (shapes & 2) {
            // The corners are scaled about the joint's position but not turned with it: with scale
            // 2, a minimum of -1 lies 2 below the joint.
            out->segmentStart = vecAdd(at, vecScale(mBoundMin, scale));
            out->segmentEnd = vecAdd(at, vecScale(mBoundMax, scale));
            out->segmentValid = 1;
        }
        if (shapes & 4) {
            out->centre = at;
            out->pointValue = mBoundDistSq;
            out->pointValid = 1;
        }
    } else {
        const uint8_t* record = mpOwner->getExtraRecord();
        const float* shape = record ? mpOwner->getBoundaryShape() : nullptr;
        // The selection is bits 20 to 22 of the word at +4: 0x00500000 gives 5, the sphere and the
        // point. A missing record counts as no selection.
        const uint32_t bits = record ? (readU32(record + 4) >> 20) & 7 : 0;
        if (!shape || bits == 0) return false;
        const JxVector3 at = chainPoint(mpOwner->mPos);
        if (bits & 1) {
            out->centre = at;
            out->radius = shape[8];
            out->sphereValid = 1;
        }
        if (bits & 2) {
            // The two corners are stored as groups of four floats, so elements 3 and 7 are passed
            // over.
            out->segmentStart = vecAdd(at, vec3(shape[0], shape[1], shape[2]));
            out->segmentEnd = vecAdd(at, vec3(shape[4], shape[5], shape[6]));
            out->segmentValid = 1;
        }
        if (bits & 4) {
            out->centre = at;
            out->pointValue = shape[9];
            out->pointValid = 1;
        }
    }
    out->group = static_cast<uint8_t>(mpOwner->getBoundaryType());
    return true;
}
