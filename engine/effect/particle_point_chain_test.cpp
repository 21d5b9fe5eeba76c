// Point chains: point tables, the four line modes (straight, arc, jittered arc, tether), the
// per-frame dispatch, the translate helpers, the emission re-aim and the bound shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_chain_test_support.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_strand.h"

namespace point_chain_test {

using chaintest::ChainTestGenerator;
using chaintest::v3;

// Compares x, y and z only, so w needs a check of its own where it matters. With tol 0 the values
// must be equal. The checks are non-fatal, so one bad point doesn't hide the ones after it.
void expectPoint(const JxVector3& a, const JxVector3& b, float tol, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// At t = 1, a + (b - a) x t can miss b by a rounding error, so comparisons against an inner or
// last point use a small tolerance.
JxVector3 lerpPoint(const JxVector3& a, const JxVector3& b, float t) {
    return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

float distance3(const JxVector3& a, const JxVector3& b) { return vecLength(vecSub(a, b)); }

// A point table entry over storage of its own (positions, then velocities or offsets).
struct Chain {
    // Room for 32 positions and 32 second values, so n must not exceed 32. The zero fill makes
    // every chain start from known positions and velocities until a test or a lay-out writes them.
    alignas(16) JxVector3 storage[2 * 32] = {};
    PointTableEntry e{};
    // The entry points into this object's own storage, so a copied Chain would still refer to the
    // points of the one it was copied from.
    explicit Chain(uint32_t n, uint32_t mode = CHAIN_STRAIGHT) { e.init(storage, mode, n); }
    JxVector3* X() { return e.points; }
    JxVector3* V() { return e.second(); }
};

// A chain record (an arc record's flag word at +0x52, the ease curve at +0x60).
struct ShapeRecord {
    // All zero means no flag is set. The 4-byte alignment lets the code under test read the floats
    // in place.
    alignas(4) uint8_t bytes[0xC0] = {};
    // Replaces the whole flag word, so a later call drops the bits of an earlier one. It returns
    // the record so that ease() can follow in the same statement.
    ShapeRecord& flags(uint16_t f) {
        std::memcpy(bytes + 0x52, &f, 2);
        return *this;
    }
    ShapeRecord& ease(float a, float b) {
        std::memcpy(bytes + 0x60, &a, 4);
        std::memcpy(bytes + 0x64, &b, 4);
        return *this;
    }
};

// ---- point tables -----------------------------------------------------------------------------

TEST(PointTables, StorageSizesAndTheTableLayout) {
    struct Case {
        // tables is 3 entries of 16 bytes plus 3 storages. For the tether with 5 points that is 48
        // + 3 x 160 = 528.
        uint32_t mode, n, storage, tables;  // tables for a budget of 3
    };
    // The last two cases, an unknown line mode and a point count of 0, need no storage, so no
    // table may be made for them.
    const Case cases[] = {
        {CHAIN_TETHER, 5, 160, 528},  {CHAIN_ARC, 5, 80, 288},      {CHAIN_JITTER_ARC, 1, 32, 144},
        {CHAIN_STRAIGHT, 3, 48, 192}, {4, 5, 0, 0},                 {CHAIN_TETHER, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calcPointBufferBytes(c.mode, c.n), c.storage) << c.mode << " " << c.n;
        ChainTestGenerator gen;
        ASSERT_TRUE(gen.layout(3, 16));
        EXPECT_EQ(gen.getPointTableBytes(c.mode, c.n), c.tables) << c.mode << " " << c.n;
        ASSERT_TRUE(gen.addPointTables(c.mode, c.n));
        // Without tables the lookup must answer null even for a live particle, which is how
        // callers can tell that it has no chain.
        if (c.tables == 0) {
            EXPECT_EQ(gen.mpPointTables, nullptr) << "no chain, no tables";
            EXPECT_EQ(gen.getPointTableEntry(gen.add()), nullptr);
            continue;
        }
        ASSERT_NE(gen.mpPointTables, nullptr);
        for (uint32_t i = 0; i < 3; ++i) {
            Particle* p = gen.add();
            const PointTableEntry* e = gen.getPointTableEntry(p);
            // The entry is looked up by the particle's record index and not by the order of
            // adding, so the expected address uses p->index instead of i.
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(e), gen.mpPointTables + 16 * p->index);
            // The storages start after the three 16-byte entries, hence 48. For the arc with 5
            // points, record 2 has its points at 48 + 2 x 80 = 208.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(e->points), gen.mpPointTables + 48 + p->index * c.storage);
            EXPECT_EQ(e->type, c.mode);
            EXPECT_EQ(e->count, c.n);
        }
        // The last storage ends inside the work buffer.
        EXPECT_LE(gen.mpPointTables + 48 + 3 * c.storage, gen.mpWorkBuffer + gen.mWorkSize);
    }
}

// ---- straight line and arcs ---------------------------------------------------------------------

TEST(StraightLine, PointsLieEvenlyFromTheParticleToTheAnchor) {
    const JxVector3 P = v3(1, 2, 3), W = v3(5, -2, 7);
    // With n = 1 there is no segment and k / (n - 1) would divide by zero, so that count is
    // checked apart.
    for (uint32_t n : {1u, 2u, 5u}) {
        Chain c(n);
        // The chain state is null here, so the straight line must be laid from P and W alone.
        c.e.layStraightLine(nullptr, P, W, 2.0f, 0, 0.5f);
        if (n == 1) {
            expectPoint(c.X()[0], W, 0.0f, "one point ends at the anchor");
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
            // With n = 5 the step is a quarter of the way: point 1 is (2, 1, 4) and point 4 is W.
            expectPoint(c.X()[k], lerpPoint(P, W, float(k) / float(n - 1)), 1e-6f, std::to_string(k));
            EXPECT_EQ(c.X()[k].w, 0.0f);
        }
    }
}

struct ArcCase : ::testing::Test {
    ChainArc arc{};
    ShapeRecord record;
    void SetUp() override {
        // Bend: previous slot (1) +Y, current slot (0) +Z; halfway at t = 0.5.
        arc.bend[1] = v3(0, 2, 0);
        // Slot argument 0 makes bend[0] the current one. At t = 0.5 the mix is (0, 1, 1), which is
        // used at its own length and is not normalised.
        arc.bend[0] = v3(0, 0, 2);
        arc.arcHeight = 0.5f;
    }
};

TEST_F(ArcCase, SineBulgeAlongTheInterpolatedBend) {
    // arcShape 1 selects the sine bulge; the Hermite test sets 0.
    arc.arcShape = 1;
    const JxVector3 P = v3(0, 0, 0), W = v3(8, 0, 0);
    const uint32_t n = 9;
    struct Case {
        uint16_t flags;
        float height;  // h: arc height x scale 3, or x the span 8
    };
    // Flag bit 0 picks what the arc height is multiplied by: 0.5 x 3 = 1.5 with it clear, 0.5 x 8
    // = 4 with it set. In the second case the scale plays no part.
    for (const Case& hc : {Case{0, 1.5f}, Case{1, 4.0f}}) {
        record.flags(hc.flags);
        Chain c(n, CHAIN_ARC);
        c.e.layArc(record.bytes, &arc, P, W, 3.0f, 0, 0.5f);
        const JxVector3 e = v3(0, 1, 1);
        for (uint32_t k = 0; k < n; ++k) {
            const float u = float(k) / float(n - 1);
            // The ends are forced to 0 because sin(pi) in floating point is not exactly 0, and the
            // ends have to lie on P and W.
            const float s = (k == 0 || k == n - 1) ? 0.0f : float(std::sin(kJxPi * u));
            // The middle point, k = 4, has u = 0.5 and a sine of 1, so with flags 0 it is (4, 1.5,
            // 1.5). The tolerance leaves room for a sine that differs slightly from std::sin.
            expectPoint(c.X()[k], vecAdd(lerpPoint(P, W, u), vecScale(e, hc.height * s)), 2e-3f,
                       "flags " + std::to_string(hc.flags) + " point " + std::to_string(k));
        }
    }
}

TEST_F(ArcCase, HermiteHalvesPeakAtTheMiddleAndMirrorEachOther) {
    arc.arcShape = 0;
    // The ends are placed symmetrically about x = 0, so a mirrored pair of points must have
    // opposite x and equal z.
    const JxVector3 P = v3(-4, 1, 0), W = v3(4, 1, 0);
    const uint32_t n = 9;
    Chain c(n, CHAIN_ARC);
    // With t = 1 only the current bend (0, 0, 2) counts, and the previous +Y bend must leave no
    // trace. That is why y stays at 1 for every point below.
    c.e.layArc(record.bytes, &arc, P, W, 2.0f, 0, 1.0f);
    // Current bend +Z x 2, h = 0.5 x 2: the peak (0, 1, 2).
    expectPoint(c.X()[4], v3(0, 1, 2), 1e-5f, "peak");
    for (uint32_t k = 0; k < n; ++k) {
        const JxVector3 a = c.X()[k], b = c.X()[n - 1 - k];
        EXPECT_NEAR(a.x, -b.x, 1e-5f) << k;
        EXPECT_NEAR(a.z, b.z, 1e-5f) << k;
        EXPECT_NEAR(a.y, 1.0f, 1e-6f) << k;
    }
    // The mirror check alone would also pass for a curve that dips on both sides, so the first
    // half must climb at each step.
    for (uint32_t k = 1; k <= 4; ++k) EXPECT_GT(c.X()[k].z, c.X()[k - 1].z) << "rising to the peak, " << k;
    // The first half's Hermite at f = 0.5: h00 P + h10 (A - P) + h01 A + h11 T.
    const JxVector3 A = v3(0, 1, 2), T = v3(4, 0, 0);
    // Worked out: (-2, 0.5, 0) + (0.5, 0, 0.25) + (0, 0.5, 1) + (-0.5, 0, 0) = (-2, 1, 1.25). The
    // tangent T at the peak lies along the chain, which lets the two halves meet without a kink.
    const JxVector3 quarter = vecAdd(vecAdd(vecScale(P, 0.5f), vecScale(vecSub(A, P), 0.125f)),
                                     vecAdd(vecScale(A, 0.5f), vecScale(T, -0.125f)));
    expectPoint(c.X()[2], quarter, 1e-5f, "quarter point");
}

TEST_F(ArcCase, SpanProportionalHeightWithCoincidentEndsLeavesEveryPointThere) {
    for (uint8_t shape : {0, 1}) {
        arc.arcShape = shape;
        // Bit 0 ties the height to the span, which is 0 here, so the bulge vanishes for both
        // shapes. A division by the zero length would give NaN, and EXPECT_NEAR fails on NaN.
        record.flags(0x1);
        const JxVector3 P = v3(3, 3, 3);
        Chain c(6, CHAIN_ARC);
        c.e.layArc(record.bytes, &arc, P, P, 1.0f, 0, 0.5f);
        for (uint32_t k = 0; k < 6; ++k) expectPoint(c.X()[k], P, 1e-6f, std::to_string(k));
    }
}

TEST_F(ArcCase, OnePointEndsAtTheAnchor) {
    Chain c(1, CHAIN_ARC);
    // As with the straight line, n = 1 has no segment to divide by, and the single point must land
    // exactly on the anchor.
    c.e.layArc(record.bytes, &arc, v3(0, 0, 0), v3(1, 2, 3), 1.0f, 0, 0.5f);
    expectPoint(c.X()[0], v3(1, 2, 3), 0.0f);
}

// ---- jittered arc -------------------------------------------------------------------------------

struct JitterCase : ::testing::Test {
    ChainArc arc{};
    ShapeRecord record;
    void SetUp() override {
        arc.arcShape = 1;
        arc.arcHeight = 0.0f;  // a straight arc: the offsets alone move the points
        // Both slots hold the same amplitude, so neither the slot nor t affects the offsets. Times
        // the coefficients (1, 1, 0.5) it becomes (1, 2, 2), the factors that drawn() uses.
        arc.amplitude[0] = arc.amplitude[1] = v3(1, 2, 4);
        arc.coefficients = v3(1, 1, 0.5f);
        arc.randomCounter = 100;
        // Offsets are drawn only while this request is set, and a pass clears it, so a test that
        // wants a second draw has to set it again.
        arc.jitterFlags = ChainArc::kRenewJitter;
    }
    // Offset k as drawn: random - 0.5 per axis times amplitude (coefficient x amplitude x s).
    JxVector3 drawn(uint32_t k, float s, uint32_t start = 100) const {
        const uint32_t at = start + 3 * (k - 1);
        return v3((particleRandomFloat(at + 1) - 0.5f) * 1.0f * s, (particleRandomFloat(at + 2) - 0.5f) * 2.0f * s,
                  (particleRandomFloat(at + 3) - 0.5f) * 2.0f * s);
    }
};

TEST_F(JitterCase, OffsetsAreDrawnAlongTheChainAndHeldUntilTheNextRenewal) {
    const uint32_t n = 6;
    Chain c(n, CHAIN_JITTER_ARC);
    // Along +Z: no turn.
    const JxVector3 P = v3(0, 0, 0), W = v3(0, 0, 10);
    c.e.layJitterArc(record.bytes, &arc, P, W, 1.5f, 0, 0.5f);
    // Six points have four inner ones, so the counter moves by 12 to 112.
    EXPECT_EQ(arc.randomCounter, 100u + 3 * (n - 2));
    EXPECT_EQ(arc.jitterFlags & ChainArc::kRenewJitter, 0);
    expectPoint(c.X()[0], P, 0.0f, "ends keep still");
    expectPoint(c.X()[n - 1], W, 0.0f, "ends keep still");
    for (uint32_t k = 1; k + 1 < n; ++k)
        expectPoint(c.X()[k], vecAdd(lerpPoint(P, W, float(k) / float(n - 1)), drawn(k, 1.5f)), 1e-5f, std::to_string(k));
    // The next pass lays a new arc under the same offsets and draws nothing.
    const JxVector3 P2 = v3(1, 1, 0), W2 = v3(1, 1, 5);
    // The chain still runs along +Z, so the stored offsets need no turn and the same drawn(k)
    // values fit around the new line.
    c.e.layJitterArc(record.bytes, &arc, P2, W2, 1.5f, 0, 0.5f);
    // An unchanged counter shows that no random numbers were used up. If it moved, later renewals
    // would pick other offsets than expected.
    EXPECT_EQ(arc.randomCounter, 100u + 3 * (n - 2));
    for (uint32_t k = 1; k + 1 < n; ++k)
        expectPoint(c.X()[k], vecAdd(lerpPoint(P2, W2, float(k) / float(n - 1)), drawn(k, 1.5f)), 1e-5f, std::to_string(k));
}

TEST_F(JitterCase, RenewalWithTwoPointsOrFewerOnlyClearsTheRequest) {
    for (uint32_t n : {1u, 2u}) {
        // Bit 0x10 stands for any other flag in the word and must survive when the request is
        // cleared.
        arc.jitterFlags = ChainArc::kRenewJitter | 0x10;
        arc.randomCounter = 7;
        Chain c(n, CHAIN_JITTER_ARC);
        c.e.layJitterArc(record.bytes, &arc, v3(0, 0, 0), v3(0, 0, 1), 1.0f, 0, 0.5f);
        EXPECT_EQ(arc.jitterFlags, 0x10) << n;
        // There is no inner point to draw for. An unsigned 3 x (n - 2) would wrap around for n =
        // 1, so the counter must stay at 7.
        EXPECT_EQ(arc.randomCounter, 7u) << n;
        expectPoint(c.X()[n - 1], v3(0, 0, 1), 0.0f);
    }
}

TEST_F(JitterCase, OffsetsTurnWithTheChainDirection) {
    const uint32_t n = 4;
    struct Case {
        JxVector3 W;
        // Where a +Z-frame offset (x, y, z) goes.
        JxVector3 (*turn)(const JxVector3&);
    };
    // The first direction is nearly opposite to +Z, where the cross product that would give the
    // turn axis almost vanishes, so a fixed axis has to be used. The second is an ordinary turn.
    const Case cases[] = {
        // Almost exactly -Z: the half turn about +Y.
        {v3(0.001f, 0, -10), [](const JxVector3& v) { return v3(-v.x, v.y, -v.z); }},
        // +X: the quarter turn about +Y takes +Z to +X and +X to -Z.
        {v3(10, 0, 0), [](const JxVector3& v) { return v3(v.z, v.y, -v.x); }},
    };
    for (const Case& tc : cases) {
        // The pass of the previous case cleared the request and moved the counter. Resetting both
        // makes drawn() with its default start valid again.
        arc.jitterFlags = ChainArc::kRenewJitter;
        arc.randomCounter = 100;
        Chain c(n, CHAIN_JITTER_ARC);
        c.e.layJitterArc(record.bytes, &arc, v3(0, 0, 0), tc.W, 1.0f, 0, 0.5f);
        for (uint32_t k = 1; k + 1 < n; ++k) {
            const JxVector3 base = lerpPoint(v3(0, 0, 0), tc.W, float(k) / float(n - 1));
            // The arc height is 0, so subtracting the straight line leaves just the turned offset.
            expectPoint(vecSub(c.X()[k], base), tc.turn(drawn(k, 1.0f)), 1e-3f, std::to_string(k));
            // The turned offsets are kept in the second half of the storage and must have w = 0
            // like every other point.
            EXPECT_EQ(c.V()[k].w, 0.0f);
        }
    }
}

TEST_F(JitterCase, AmplitudeLimitAndEasingAlongTheChain) {
    const uint32_t n = 5;
    const JxVector3 P = v3(0, 0, 0), W = v3(0, 0, 4);  // segments of 1
    // Limit: |a| = |(1, 2, 2)| x 10 = 30 is cut to the mean segment length 1.
    {
        // Bit 0x200 turns the limit on. The scaled amplitude is (10, 20, 20) with length 30, and
        // the chain of length 4 has four segments of 1, so the offsets shrink to 1/30.
        record.flags(0x200);
        Chain c(n, CHAIN_JITTER_ARC);
        c.e.layJitterArc(record.bytes, &arc, P, W, 10.0f, 0, 0.5f);
        for (uint32_t k = 1; k + 1 < n; ++k) {
            const JxVector3 expected = vecScale(drawn(k, 10.0f), 1.0f / 30.0f);
            // The stored offsets are read instead of the positions. The chain runs along +Z, so
            // they are not turned and can be compared with drawn() directly.
            expectPoint(c.V()[k], expected, 1e-5f, "limited " + std::to_string(k));
        }
    }
    // Easing with a = 1/3, b = 2/3 is the identity: weights u = 0.5, 1, 0.5 for k = 1, 2, 3.
    {
        // The block above used up the request and advanced the counter, so both go back to their
        // starting values.
        arc.jitterFlags = ChainArc::kRenewJitter;
        arc.randomCounter = 100;
        // Bit 0x100 turns the easing on. Writing the whole word also switches the limit of the
        // first block off, so the weights are seen alone.
        record.flags(0x100).ease(1.0f / 3.0f, 2.0f / 3.0f);
        Chain c(n, CHAIN_JITTER_ARC);
        c.e.layJitterArc(record.bytes, &arc, P, W, 1.0f, 0, 0.5f);
        // Indexed by k; entry 0 only fills the place of the end point, which is never looked up.
        // The weight rises from the ends to 1 at the middle.
        const float weights[] = {0, 0.5f, 1.0f, 0.5f};
        for (uint32_t k = 1; k + 1 < n; ++k)
            expectPoint(c.V()[k], vecScale(drawn(k, 1.0f), weights[k]), 1e-5f, "eased " + std::to_string(k));
    }
}

// ---- tether -----------------------------------------------------------------------------------

struct TetherCase : ::testing::Test {
    ChainTether tether{};
    void SetUp() override {
        // Length and both gravity directions are the same in both slots, so slot and t don't
        // change the result and the tests can pass fixed values for them.
        tether.length[0] = tether.length[1] = 4.0f;
        tether.gravityA[0] = tether.gravityA[1] = v3(0, -1, 0);
        tether.gravityB[0] = tether.gravityB[1] = v3(1, 0, 0);
        // This multiplies the gravity direction, so one step of gravity A adds (0, -0.5, 0) to a
        // velocity.
        tether.gravity = 0.5f;
        tether.damping = 0.9f;
        tether.stiffness = 0.2f;
    }
};

TEST_F(TetherCase, LayOutByThePinnedEnds) {
    const JxVector3 P = v3(0, 0, 0), W = v3(6, 0, 0);
    const uint32_t n = 5;
    {
        // A length of 4 over four segments puts the points 1 apart. The pinned point starts at
        // rest and the others start with one step of gravity as velocity.
        tether.tetherFlags = 0;  // hangs from the particle along gravity A
        Chain c(n, CHAIN_TETHER);
        c.e.layTether(&tether, P, W, 1.0f, 0, 0.5f);
        for (uint32_t k = 0; k < n; ++k) expectPoint(c.X()[k], v3(0, -float(k), 0), 1e-6f, std::to_string(k));
        expectPoint(c.V()[0], v3(0, 0, 0), 0.0f);
        for (uint32_t k = 1; k < n; ++k) expectPoint(c.V()[k], v3(0, -0.5f, 0), 1e-6f);
    }
    {
        tether.tetherFlags = ChainTether::kAnchorPinned;  // hangs from the anchor along gravity B
        Chain c(n, CHAIN_TETHER);
        // Scale 0.5 halves the rope to 2, with segments of 0.5. The velocity stays (0.5, 0, 0), so
        // the scale acts on the length but not on gravity.
        c.e.layTether(&tether, P, W, 0.5f, 0, 0.5f);
        expectPoint(c.X()[n - 1], W, 0.0f);
        expectPoint(c.X()[0], v3(8, 0, 0), 1e-6f);  // W + (1, 0, 0) x 4 x 0.5
        expectPoint(c.X()[2], v3(7, 0, 0), 1e-6f);
        expectPoint(c.V()[n - 1], v3(0, 0, 0), 0.0f);
        for (uint32_t k = 0; k + 1 < n; ++k) expectPoint(c.V()[k], v3(0.5f, 0, 0), 1e-6f);
    }
    {
        // With both ends pinned the points are spread evenly over the span of 6, which is 1.5
        // apart, although the rest length of a segment is 1.
        tether.tetherFlags = ChainTether::kAnchorPinned | ChainTether::kParticlePinned;
        Chain c(n, CHAIN_TETHER);
        c.e.layTether(&tether, P, W, 1.0f, 0, 0.5f);
        for (uint32_t k = 0; k < n; ++k) expectPoint(c.X()[k], v3(1.5f * k, 0, 0), 1e-6f);
        expectPoint(c.V()[0], v3(0, 0, 0), 0.0f);
        expectPoint(c.V()[n - 1], v3(0, 0, 0), 0.0f);
        // From gravity A' (0, -0.5, 0) to B' (0.5, 0, 0) along the chain.
        expectPoint(c.V()[2], v3(0.25f, -0.25f, 0), 1e-6f);
    }
}

TEST_F(TetherCase, EverySegmentKeepsItsRestLengthAfterAStep) {
    const JxVector3 P = v3(0, 0, 0), W = v3(3, -3, 0);
    // Each run pins one end: the particle with flags 0, the anchor with the flag set. The length
    // correction has to start from the pinned end, so the two runs work through the chain in
    // opposite directions.
    for (uint16_t flags : {uint16_t(0), ChainTether::kAnchorPinned}) {
        tether.tetherFlags = flags;
        const uint32_t n = 8;
        Chain c(n, CHAIN_TETHER);
        c.e.layTether(&tether, P, W, 1.0f, 0, 0.5f);
        // Stir the chain up.
        for (uint32_t k = 0; k < n; ++k) c.V()[k] = v3(0.3f * std::sin(float(k)), 0.2f * k, -0.1f * k);
        // The rest length is 4 x 1.5 / 7, about 0.857, while the lay-out above used scale 1 and
        // segments of about 0.571. The first step must therefore bring the chain to the new length
        // at once.
        const float L = 4.0f * 1.5f / float(n - 1);
        for (int step = 0; step < 20; ++step) {
            c.e.stepTether(&tether, P, W, 1.5f, 0, 0.5f, 1.0f);
            for (uint32_t k = 1; k < n; ++k)
                EXPECT_NEAR(distance3(c.X()[k], c.X()[k - 1]), L, L * 1e-5f) << "flags " << flags << " segment " << k;
        }
        // Any non-zero flags value in this loop means that the anchor is pinned, so the last point
        // must sit on W; otherwise the first must sit on P.
        expectPoint(flags ? c.X()[n - 1] : c.X()[0], flags ? W : P, 0.0f, "pinned end");
    }
}

TEST_F(TetherCase, UnderGravityAloneARopeSettlesStraightDown) {
    tether.tetherFlags = 0;
    tether.gravityA[0] = tether.gravityA[1] = v3(0, -1, 0);
    const uint32_t n = 10;
    Chain c(n, CHAIN_TETHER);
    const JxVector3 P = v3(2, 5, 1);
    // P is passed for the anchor as well. The anchor isn't pinned, so the rope hangs from the
    // particle alone.
    c.e.layTether(&tether, P, P, 1.0f, 0, 0.5f);
    // Swing it out sideways first.
    for (uint32_t k = 1; k < n; ++k) c.X()[k] = vecAdd(P, v3(0.4f * k, -0.1f * k, 0.2f * k));
    // Velocities are damped to 0.9 in each step, so 600 steps give the swing ample time to die
    // out.
    for (int step = 0; step < 600; ++step) c.e.stepTether(&tether, P, P, 1.0f, 0, 0.5f, 1.0f);
    const float L = 4.0f / float(n - 1);
    // Ten points make nine segments of 4 / 9. The last point ends 4 below P, at (2, 1, 1).
    for (uint32_t k = 0; k < n; ++k) expectPoint(c.X()[k], vecAdd(P, v3(0, -L * k, 0)), 1e-3f, std::to_string(k));
}

TEST_F(TetherCase, TwoPinnedPointsOnlyDampTheirVelocities) {
    tether.tetherFlags = ChainTether::kAnchorPinned | ChainTether::kParticlePinned;
    Chain c(2, CHAIN_TETHER);
    // The chain isn't laid out: positions start as zeros and the step must put them on P and W.
    // Both points are pinned, so gravity must not enter the velocities, which are only multiplied
    // by 0.9.
    c.V()[0] = v3(1, 2, 3);
    c.V()[1] = v3(-4, 0, 2);
    const JxVector3 P = v3(0, 1, 0), W = v3(5, 1, 0);
    c.e.stepTether(&tether, P, W, 1.0f, 0, 0.5f, 1.0f);
    expectPoint(c.X()[0], P, 0.0f);
    expectPoint(c.X()[1], W, 0.0f);
    expectPoint(c.V()[0], v3(0.9f, 1.8f, 2.7f), 1e-6f);
    expectPoint(c.V()[1], v3(-3.6f, 0, 1.8f), 1e-6f);
}

TEST_F(TetherCase, OnePointHangingFromTheParticleStaysOnIt) {
    tether.tetherFlags = 0;
    Chain c(1, CHAIN_TETHER);
    const JxVector3 P = v3(1, 2, 3);
    // The distant anchor (9, 9, 9) would show at once in the position if the step used the wrong
    // end.
    c.e.startTether(&tether, P, v3(9, 9, 9), 1.0f, 0, 0.5f);
    for (int step = 0; step < 3; ++step) {
        c.e.stepTether(&tether, P, v3(9, 9, 9), 1.0f, 0, 0.5f, 1.0f);
        expectPoint(c.X()[0], P, 0.0f);
        // The position is pinned and would hide a division by n - 1 = 0, but the velocity would
        // carry it on as infinity or NaN.
        EXPECT_TRUE(std::isfinite(c.V()[0].x) && std::isfinite(c.V()[0].y));
    }
}

TEST_F(TetherCase, TheForceMovesPointsByTheirWeightWithoutEnteringTheVelocity) {
    // Hanging from the anchor, straight down in segments of 1: one backward pass ends on point
    // 0, so point 1 gets weight 1 - falloff and point 0 the full force.
    tether.tetherFlags = ChainTether::kAnchorPinned;
    // A length of 2 over two segments gives the segments of 1 used below. Gravity and stiffness at
    // 0 and damping at 1 leave the force as the only thing that moves the chain.
    tether.length[0] = tether.length[1] = 2.0f;
    tether.gravity = 0.0f;
    tether.stiffness = 0.0f;
    tether.damping = 1.0f;
    tether.force = 1.0f;
    const JxVector3 W = v3(0, 0, 0), F = v3(0.1f, 0, 0);
    // Falloff 0 gives point 1 the full push of 0.1, falloff 0.5 gives it 0.05.
    for (float falloff : {0.0f, 0.5f}) {
        tether.forceFalloff = falloff;
        Chain c(3, CHAIN_TETHER);
        c.X()[0] = v3(0, -2, 0);
        c.X()[1] = v3(0, -1, 0);
        c.X()[2] = W;
        c.e.stepTetherForced(&tether, v3(0, 0, 0), W, 1.0f, 0, 0.5f, 1.0f, F);
        // Point 1 pushed sideways by 0.1 x (1 - falloff), then pulled back to length 1.
        const float side = 0.1f * (1.0f - falloff);
        // For falloff 0 the pushed point (0.1, -1, 0) is shortened to length 1, about (0.0995,
        // -0.995, 0).
        expectPoint(c.X()[1], vecScale(v3(side, -1, 0), 1.0f / std::sqrt(1.0f + side * side)), 1e-6f,
                   "falloff " + std::to_string(falloff));
        // The push changes positions only. If it were stored as velocity, a chain under constant
        // force would speed up from frame to frame.
        for (uint32_t k = 0; k < 3; ++k) expectPoint(c.V()[k], v3(0, 0, 0), 0.0f, "no velocity");
        // Where point 0 ends depends on the corrected place of point 1, so only its distance to
        // that point is checked.
        EXPECT_NEAR(distance3(c.X()[0], c.X()[1]), 1.0f, 1e-5f);
    }
}

TEST_F(TetherCase, StartUpLaysOutAndRunsTheStartUpSteps) {
    tether.tetherFlags = 0;
    tether.startupSteps = 5;
    tether.force = 0.5f;
    const JxVector3 P = v3(0, 0, 0), W = v3(1, 1, 1), F = v3(0, 0, 0.3f);
    for (bool forced : {false, true}) {
        // One chain goes through the start-up call, the other through the same steps by hand. The
        // first is filled with old values and the second is zero, so any point or velocity that
        // the lay-out failed to write would differ.
        Chain started(6, CHAIN_TETHER), manual(6, CHAIN_TETHER);
        // Left-over content of another particle's chain.
        for (uint32_t k = 0; k < 12; ++k) started.storage[k] = v3(50, 50, 50);
        if (forced)
            started.e.startTetherForced(&tether, P, W, 1.0f, 0, 0.5f, F);
        else
            started.e.startTether(&tether, P, W, 1.0f, 0, 0.5f);
        manual.e.layTether(&tether, P, W, 1.0f, 0, 0.5f);
        for (int i = 0; i < 5; ++i) {
            if (forced)
                manual.e.stepTetherForced(&tether, P, W, 1.0f, 0, 0.5f, 1.0f, F);
            else
                manual.e.stepTether(&tether, P, W, 1.0f, 0, 0.5f, 1.0f);
        }
        // The tolerance is 0 because both chains must run the same operations in the same order.
        // The 12 entries cover six positions and six velocities.
        for (uint32_t k = 0; k < 12; ++k) expectPoint(started.storage[k], manual.storage[k], 0.0f, std::to_string(k));
    }
}

// ---- per-frame dispatch --------------------------------------------------------------------------

struct DispatchFixture : ::testing::Test {
    uEffectJoint joint{};
    particletest::QuadTestOwner owner;
    ChainTestGenerator gen;
    ShapeRecord record;
    void SetUp() override {
        joint.mMatrix = JxMatrix44::identity();
        joint.mSecondMatrix = JxMatrix44::identity();
        // The second matrix turns a quarter about Z and moves by (10, 0, 0).
        joint.mSecondMatrix.m[0][0] = 0;
        // Vectors are rows here, so (x, y) goes to (10 - y, x): the anchor (1, 0, 0) lands on (10,
        // 1, 0).
        joint.mSecondMatrix.m[0][1] = 1;
        joint.mSecondMatrix.m[1][0] = -1;
        joint.mSecondMatrix.m[1][1] = 0;
        joint.mSecondMatrix.m[3][0] = 10;
        joint.mMaxScale = 1.0f;
        gen.mpJoint = &joint;
        gen.mpOwner = &owner;
        gen.mScale = 1.0f;
        // Halfway between the slots, so P is the mean of the previous and current position.
        gen.mLerpT = 0.5f;
    }
    // The positions are written through the particle's own slot numbers, so the helper works
    // whichever slot is current. The shape word packs the kind in the low byte, the count from bit
    // 8 and the mode from bit 28: a straight chain of 4 gives 0x30000405.
    Particle* chainParticle(uint32_t mode, uint32_t n, const JxVector3& previous, const JxVector3& current) {
        Particle* p = gen.add();
        p->pos[p->previousSlot()] = previous;
        p->pos[p->currentSlot()] = current;
        p->shapeWord = SHAPE_CHAIN | n << 8 | mode << 28;
        return p;
    }
};

TEST_F(DispatchFixture, ChainsRunFromTheInterpolatedParticleToTheCarriedAnchor) {
    ASSERT_TRUE(gen.layout(2, calcExtraBufferSize(4, SHAPE_CHAIN, CHAIN_STRAIGHT)));
    ASSERT_TRUE(gen.addPointTables(CHAIN_STRAIGHT, 4));
    // Two particles with different positions and anchors show that each chain is built from its
    // own record. Here P is (1, 1, 0), and (0, 4, 1) for the second.
    Particle* a = chainParticle(CHAIN_STRAIGHT, 4, v3(0, 0, 0), v3(2, 2, 0));
    Particle* b = chainParticle(CHAIN_STRAIGHT, 4, v3(0, 4, 0), v3(0, 4, 2));
    reinterpret_cast<ChainStraight*>(gen.getKindArea(a))->anchor = v3(1, 0, 0);  // carried to (10, 1, 0)
    reinterpret_cast<ChainStraight*>(gen.getKindArea(b))->anchor = v3(0, 3, 0);  // carried to (7, 0, 0)
    gen.updateLinePoints3();
    const PointTableEntry* ea = gen.getPointTableEntry(a);
    const PointTableEntry* eb = gen.getPointTableEntry(b);
    expectPoint(ea->points[0], v3(1, 1, 0), 1e-6f);
    expectPoint(ea->points[3], v3(10, 1, 0), 1e-6f);
    expectPoint(eb->points[0], v3(0, 4, 1), 1e-6f);
    expectPoint(eb->points[3], v3(7, 0, 0), 1e-6f);
    expectPoint(eb->points[1], lerpPoint(v3(0, 4, 1), v3(7, 0, 0), 1.0f / 3.0f), 1e-5f);
}

TEST_F(DispatchFixture, ATetherStartsExactlyOnceAfterItsEmission) {
    ASSERT_TRUE(gen.layout(1, calcExtraBufferSize(5, SHAPE_CHAIN, CHAIN_TETHER)));
    ASSERT_TRUE(gen.addPointTables(CHAIN_TETHER, 5));
    Particle* p = chainParticle(CHAIN_TETHER, 5, v3(0, 0, 0), v3(0, 0, 0));
    // 0x4000 is an unrelated spawn flag that must still be set after the start request is cleared.
    p->spawnFlags |= kSpawnChainStart | 0x4000;
    auto* tether = reinterpret_cast<ChainTether*>(gen.getKindArea(p));
    tether->length[0] = tether->length[1] = 2.0f;
    tether->gravityA[0] = tether->gravityA[1] = v3(0, -1, 0);
    tether->gravity = 0.1f;
    tether->damping = 0.95f;
    tether->stiffness = 0.1f;
    tether->startupSteps = 3;
    // The frame step uses this rate as its delta, while the start-up steps always use 1. A value
    // other than 1 shows which of the two was used.
    owner.mDeltaTimeRate = 0.5f;
    PointTableEntry* e = gen.getPointTableEntry(p);
    for (uint32_t k = 0; k < 10; ++k) e->points[k] = v3(77, 77, 77);  // another particle's chain

    Chain expected(5, CHAIN_TETHER);
    const JxVector3 P = v3(0, 0, 0), W = v3(10, 0, 0);
    // The first pass does the start-up and then also the ordinary step of that frame. The anchor
    // is the zero vector, which the joint carries to (10, 0, 0).
    expected.e.startTether(tether, P, W, 1.0f, 0, 0.5f);
    expected.e.stepTether(tether, P, W, 1.0f, 0, 0.5f, 0.5f);
    gen.updateLinePoints0(record.bytes);
    EXPECT_EQ(p->spawnFlags, 0x4000u) << "the start request is cleared, nothing else";
    // Ten entries cover positions and velocities. The velocities matter as much, since the next
    // frame continues from them.
    for (uint32_t k = 0; k < 10; ++k) expectPoint(e->points[k], expected.storage[k], 0.0f, "first " + std::to_string(k));
    // Later frames step on from the stored chain.
    expected.e.stepTether(tether, P, W, 1.0f, 0, 0.5f, 0.5f);
    gen.updateLinePoints0(record.bytes);
    for (uint32_t k = 0; k < 10; ++k) expectPoint(e->points[k], expected.storage[k], 0.0f, "second " + std::to_string(k));
}

TEST_F(DispatchFixture, TheRecordsForceFlagPushesTheTetherByTheScaledForceVector) {
    ASSERT_TRUE(gen.layout(1, calcExtraBufferSize(3, SHAPE_CHAIN, CHAIN_TETHER)));
    ASSERT_TRUE(gen.addPointTables(CHAIN_TETHER, 3));
    Particle* p = chainParticle(CHAIN_TETHER, 3, v3(0, 0, 0), v3(0, 0, 0));
    auto* tether = reinterpret_cast<ChainTether*>(gen.getKindArea(p));
    tether->length[0] = tether->length[1] = 2.0f;
    tether->damping = 1.0f;
    tether->force = 1.0f;
    // The force is scaled by the owner's rate before it reaches the step: 0.4 x 0.5 = 0.2, the F
    // expected below.
    gen.mForce = v3(0, 0, 0.4f);
    owner.mDeltaTimeRate = 0.5f;
    PointTableEntry* e = gen.getPointTableEntry(p);
    for (bool flagged : {false, true}) {
        // Bit 0x10 in the first byte of the shape record chooses between the forced and the plain
        // step.
        record.bytes[0] = flagged ? 0x10 : 0;
        e->points[0] = v3(0, 0, 0);
        e->points[1] = v3(0, -1, 0);
        e->points[2] = v3(0, -2, 0);
        // The first round changed positions and velocities, so both are restored to give the two
        // rounds the same start.
        for (uint32_t k = 3; k < 6; ++k) e->points[k] = v3(0, 0, 0);
        gen.updateLinePoints0(record.bytes);
        Chain expected(3, CHAIN_TETHER);
        expected.X()[1] = v3(0, -1, 0);
        expected.X()[2] = v3(0, -2, 0);
        if (flagged)
            expected.e.stepTetherForced(tether, v3(0, 0, 0), v3(10, 0, 0), 1.0f, 0, 0.5f, 0.5f, v3(0, 0, 0.2f));
        else
            expected.e.stepTether(tether, v3(0, 0, 0), v3(10, 0, 0), 1.0f, 0, 0.5f, 0.5f);
        for (uint32_t k = 0; k < 6; ++k) expectPoint(e->points[k], expected.storage[k], 1e-7f, std::to_string(k));
        // Gravity is 0 and the chain starts in the plane z = 0, so only the force can give the
        // last point a z.
        EXPECT_EQ(e->points[2].z != 0.0f, flagged);
    }
}

TEST_F(DispatchFixture, TheChainKindsSkipTheUpdateWithoutAChain) {
    // Line kind (14): shape kind at +0x50, point count at +0x51, line mode in bits 28-31 of the
    // word at +0x50.
    particletest::ParticleBlock block(0x200);
    struct Case {
        uint32_t mode, n;
        bool runs;
    };
    // One valid chain, one unknown line mode and one chain without points. The last two get no
    // tables, and the update must return without touching any.
    const Case cases[] = {{CHAIN_STRAIGHT, 3, true}, {4, 3, false}, {CHAIN_STRAIGHT, 0, false}};
    for (const Case& c : cases) {
        ChainTestGenerator g;
        g.mpJoint = &joint;
        g.mpOwner = &owner;
        ASSERT_TRUE(g.layout(1, 16, 14));
        block.u32(0x50, SHAPE_CHAIN | c.n << 8 | c.mode << 28);
        g.mpParticleBlock = block.data();
        ASSERT_TRUE(g.addPointTables(c.mode, c.n));
        Particle* p = g.add(v3(1, 1, 1));
        reinterpret_cast<ChainStraight*>(g.getKindArea(p))->anchor = v3(0, 0, 0);
        // The update does nothing unless this flag is set, so it is needed even for the cases that
        // are expected to do nothing; otherwise they would pass for the wrong reason.
        g.mStateFlags |= cParticleManager::kStateRunning;
        g.updateChainPoints();
        if (c.runs) {
            EXPECT_EQ(g.mpPointTables != nullptr, true);
            // The zero anchor is carried to (10, 0, 0), and the last of the three points has to
            // sit there.
            expectPoint(g.getPointTableEntry(p)->points[2], v3(10, 0, 0), 1e-6f);
            // Not running: no pass.
            g.getPointTableEntry(p)->points[2] = v3(0, 0, 0);
            g.mStateFlags &= ~cParticleManager::kStateRunning;
            g.updateChainPoints();
            // The point was overwritten with zeros, so finding them still there proves that the
            // second call did not lay the chain again.
            expectPoint(g.getPointTableEntry(p)->points[2], v3(0, 0, 0), 0.0f);
        } else {
            EXPECT_EQ(g.mpPointTables, nullptr);
        }
    }
}

TEST(ChainLayout, WhereTheThreeChainKindsKeepTheirChain) {
    particletest::ParticleBlock block(0x200);
    block.u32(0x50, 5 | 7 << 8 | 2u << 28);
    block.u32(0x170, 5 | 9 << 8 | 1u << 28);
    // Puts 3 into the byte at 0x175. Only kind 12 takes its line mode from there.
    block.u32(0x174, 3 << 8);
    struct Case {
        uint32_t kind;
        bool found;
        uint32_t points, mode, record;
    };
    // Kinds 13 and 12 share the count of 9 at 0x171, but kind 13 reads mode 1 from the top bits of
    // that word and kind 12 reads 3 from the byte at 0x175. Kind 4 has no chain.
    const Case cases[] = {{14, true, 7, 2, 0x60}, {13, true, 9, 1, 0x180}, {12, true, 9, 3, 0x1B0}, {4, false, 0, 0, 0}};
    for (const Case& c : cases) {
        ChainTestGenerator g;
        ASSERT_TRUE(g.layout(1, 16, c.kind));
        g.mpParticleBlock = block.data();
        cParticleGenerator::ChainLayout l{};
        EXPECT_EQ(g.getChainLayout(&l), c.found) << c.kind;
        if (!c.found) continue;
        EXPECT_EQ(l.shapeKind, 5u);
        EXPECT_EQ(l.points, c.points) << c.kind;
        EXPECT_EQ(l.lineMode, c.mode) << c.kind;
        EXPECT_EQ(l.shapeRecord, block.data() + c.record) << c.kind;
    }
}

// ---- translate helpers --------------------------------------------------------------------------

TEST(LineTranslate, AbsolutePointsMoveAndRelativeOnesStay) {
    const JxVector3 d = v3(1, 2, 3);
    const uint32_t n = 3;
    for (uint32_t shape : {SHAPE_TRAIL, SHAPE_ROOTED_TRAIL, SHAPE_ROPE, SHAPE_SEGMENT}) {
        ChainTestGenerator gen;
        ASSERT_TRUE(gen.layout(2, calcExtraBufferSize(n, shape, 0)));
        Particle* ps[2] = {gen.add(v3(5, 5, 5)), gen.add(v3(-1, 0, 0))};
        for (Particle* p : ps) {
            p->shapeWord = shape | n << 8;
            auto* area = reinterpret_cast<JxVector3*>(gen.getKindArea(p));
            // Each point gets its own index as x, so a point that moved, or moved by mistake, can
            // be told from its neighbours.
            for (uint32_t k = 0; k < calcExtraBufferSize(n, shape, 0) / 16; ++k) area[k] = v3(float(k), 0, 0);
        }
        gen.shiftLinePoints(d);
        for (Particle* p : ps) {
            const JxVector3 start = p == ps[0] ? v3(5, 5, 5) : v3(-1, 0, 0);
            // Both slots must move by the same amount. If only one did, the interpolated position
            // would slide across the shift for a frame.
            expectPoint(p->pos[0], vecAdd(start, d), 0.0f, "slot 0");
            expectPoint(p->pos[1], vecAdd(start, d), 0.0f, "slot 1");
            auto* area = reinterpret_cast<JxVector3*>(gen.getKindArea(p));
            for (uint32_t k = 0; k < calcExtraBufferSize(n, shape, 0) / 16; ++k) {
                bool absolute = false;
                // Of the trail's groups of n points, only the third holds world positions. With n
                // = 3 these are points 6 to 8; the others are relative and must not move.
                if (shape == SHAPE_TRAIL || shape == SHAPE_ROOTED_TRAIL) absolute = k >= 2 * n && k < 3 * n;
                // A rope has a single absolute point, the strand's anchor, which follows 32 n
                // bytes of point data. The segment shape has none, so its area stays as it was.
                if (shape == SHAPE_ROPE) absolute = k * 16 == 32 * n + offsetof(Strand, anchor);
                const JxVector3 expected = absolute ? vecAdd(v3(float(k), 0, 0), d) : v3(float(k), 0, 0);
                expectPoint(area[k], expected, 0.0f, "shape " + std::to_string(shape) + " point " + std::to_string(k));
            }
        }
    }
}

TEST(LineTranslate, ChainPointTablesMoveAndNothingMovesWithoutParticles) {
    ChainTestGenerator gen;
    ASSERT_TRUE(gen.layout(2, 16));
    ASSERT_TRUE(gen.addPointTables(CHAIN_ARC, 4));
    // No live particle: nothing changes.
    auto* storage = reinterpret_cast<JxVector3*>(gen.mpPointTables + 32);
    // The storages begin after two 16-byte entries, and the eight points are the four of each of
    // the two records.
    for (uint32_t k = 0; k < 8; ++k) storage[k] = v3(float(k), 0, 0);
    gen.shiftLinePoints(v3(1, 1, 1));
    gen.shiftParticlePositions(v3(1, 1, 1));
    for (uint32_t k = 0; k < 8; ++k) expectPoint(storage[k], v3(float(k), 0, 0), 0.0f);
    Particle* p = gen.add(v3(0, 0, 0));
    p->shapeWord = SHAPE_CHAIN | 4 << 8 | CHAIN_ARC << 28;
    gen.shiftLinePoints(v3(1, 1, 1));
    const PointTableEntry* e = gen.getPointTableEntry(p);
    // The first particle added gets record 0, whose points were numbered from 0, so each x is now
    // k + 1. The earlier shifts without a live particle left no trace.
    for (uint32_t k = 0; k < 4; ++k) expectPoint(e->points[k], v3(float(k) + 1, 1, 1), 0.0f);
    expectPoint(p->pos[0], v3(1, 1, 1), 0.0f);
    // This helper moves the particle positions alone; the second slot goes from (1, 1, 1) to (1,
    // 1, 0).
    gen.shiftParticlePositions(v3(0, 0, -1));
    expectPoint(p->pos[1], v3(1, 1, 0), 0.0f);
}

TEST(LineTranslate, OrbitAnchorsFollowTheGeneratorThroughItsTranslate) {
    for (uint32_t base : {uint32_t(MOVE_ORBIT), uint32_t(MOVE_ACCEL)}) {
        ChainTestGenerator gen;
        ASSERT_TRUE(gen.layout(2, 0, 14, base));
        Particle* p = gen.add();
        anchorOf(*gen.getMotionWork(p)) = v3(1, 1, 1);
        gen.translate(v3(2, 0, -1));
        // Only orbit motion keeps an anchor in its work area. For any other motion the same bytes
        // have another use and must not be shifted, so (1, 1, 1) has to remain.
        const JxVector3 expected = base == MOVE_ORBIT ? v3(3, 1, 0) : v3(1, 1, 1);
        expectPoint(anchorOf(*gen.getMotionWork(p)), expected, 0.0f, std::to_string(base));
    }
}

TEST(EmitDirections, ParticleDirectionsTurnWithTheJoint) {
    particletest::ParticleBlock block(0x200);
    block.u16(0x02, 0x84);  // per-particle emission directions
    ChainTestGenerator gen;
    gen.mpParticleBlock = block.data();
    ASSERT_TRUE(gen.layout(2, 0, 0));
    uEffectJoint joint{};
    joint.mMatrix = JxMatrix44::identity();
    // A quarter turn about Y: +X goes to -Z; the translation is not applied.
    joint.mMatrix.m[0][0] = 0;
    joint.mMatrix.m[0][2] = -1;
    joint.mMatrix.m[2][0] = 1;
    joint.mMatrix.m[2][2] = 0;
    // A direction must be turned but never moved, and an applied translation would show as 50 in
    // x.
    joint.mMatrix.m[3][0] = 50;
    gen.mpJoint = &joint;
    Particle* p = gen.add();
    Particle* q = gen.add();
    // Swaps the slots of the second particle, so the current slot is tested both as 0 and as 1.
    q->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;
    for (Particle* x : {p, q}) {
        EmitDirection* e = gen.getParticleEmitDirection(x);
        ASSERT_NE(e, nullptr);
        e->local = v3(1, 0, 0);
        // The value (7, 7, 7) marks both slots, so a slot that wasn't written can be recognised
        // afterwards.
        e->world[0] = e->world[1] = v3(7, 7, 7);
    }
    gen.rotateParticleOffsets();
    for (Particle* x : {p, q}) {
        const EmitDirection* e = gen.getParticleEmitDirection(x);
        expectPoint(e->world[x->currentSlot()], v3(0, 0, -1), 1e-6f, "current slot");
        EXPECT_EQ(e->world[x->currentSlot()].w, 0.0f);
        // The previous slot holds the last frame's direction for interpolation, so overwriting it
        // would lose the smooth turn.
        expectPoint(e->world[x->previousSlot()], v3(7, 7, 7), 0.0f, "previous slot kept");
    }
}

// ---- bound shapes -------------------------------------------------------------------------------

struct BoundFixture : ::testing::Test {
    uEffectJoint joint{};
    particletest::QuadTestOwner owner;
    ChainTestGenerator gen;
    BoundShape shape{};
    void SetUp() override {
        joint.mMatrix = JxMatrix44::identity();
        joint.mMatrix.m[3][0] = 1;
        joint.mMatrix.m[3][1] = 2;
        joint.mMatrix.m[3][2] = 3;
        // The joint's scale applies to the radius and to both ends of the segment, but not to the
        // squared distance of the point shape.
        joint.mMaxScale = 2.0f;
        gen.mpJoint = &joint;
        gen.mpOwner = &owner;
        gen.mBoundMin = v3(-1, 0, 0);
        gen.mBoundMax = v3(0, 0, 4);
        gen.mBoundRadius = 1.5f;
        gen.mBoundDistSq = 9.0f;
        // The group in the filled shape is read from this state field of the owner.
        owner.setStateNibble(20, 5);
        // Filling with 0xEE makes every byte that the call leaves alone visible. It also means
        // that a valid byte which isn't selected keeps 0xEE, so callers must clear the shape first
        // if they want to read 0 there.
        std::memset(&shape, 0xEE, sizeof(shape));
    }
    // Selects the shapes by bits 24 to 27: 1 the sphere, 2 the segment, 4 the point. The rest of
    // the seed is kept; bits must stay below 16 or they spill into the bits above.
    void setShapes(uint32_t bits) { gen.mSeed = (gen.mSeed & ~0x0F000000u) | bits << 24; }
};

TEST_F(BoundFixture, TheGeneratorsShapesFollowItsJoint) {
    setShapes(0);
    const BoundShape before = shape;
    EXPECT_FALSE(gen.fillBoundShape(&shape));
    EXPECT_EQ(std::memcmp(&shape, &before, sizeof(shape)), 0) << "left untouched";

    setShapes(1 | 2);
    ASSERT_TRUE(gen.fillBoundShape(&shape));
    expectPoint(shape.centre, v3(1, 2, 3), 0.0f);
    // 1.5 x the joint scale 2.
    EXPECT_EQ(shape.radius, 3.0f);
    EXPECT_EQ(shape.sphereValid, 1);
    expectPoint(shape.segmentStart, v3(-1, 2, 3), 0.0f);
    // The joint's position plus the scaled bound: z is 3 + 4 x 2 = 11. The start has x = 1 - 1 x 2
    // = -1.
    expectPoint(shape.segmentEnd, v3(1, 2, 11), 0.0f);
    EXPECT_EQ(shape.segmentValid, 1);
    EXPECT_EQ(shape.pointValid, 0xEE) << "not selected: as it was";
    EXPECT_EQ(shape.group, 5);

    std::memset(&shape, 0xEE, sizeof(shape));
    setShapes(4);
    ASSERT_TRUE(gen.fillBoundShape(&shape));
    // The point shape uses the same centre as the sphere, so the centre is written although the
    // sphere itself stays unselected.
    expectPoint(shape.centre, v3(1, 2, 3), 0.0f);
    EXPECT_EQ(shape.pointValue, 9.0f);
    EXPECT_EQ(shape.pointValid, 1);
    EXPECT_EQ(shape.sphereValid, 0xEE);
}

TEST_F(BoundFixture, TheOwnersRecordGivesTheShapesWhenItsBoundaryTestsAreOn) {
    struct Case {
        uint32_t bits;  // bits 20-22 of the extra record's view word
        bool filled;
    };
    for (const Case& c : {Case{0, false}, Case{7, true}}) {
        EffectListBuilder b(1, 1);
        b.setJoint(0);
        b.setEntry(0, b.addMainBlock(), 0, b.addBlock(0x80), 22);
        const uint32_t extra = b.addExtraRecord(0, c.bits << 20);
        const uint32_t floats = b.addBlock(40);
        // Two corners with a fourth filler value each, then the sphere radius 2.5 and the point
        // value 100.
        const float values[10] = {-1, -2, -3, 0, 4, 5, 6, 0, 2.5f, 100};
        for (uint32_t i = 0; i < 10; ++i) b.setF32(floats + 4 * i, values[i]);
        // The record finds its floats by a 16-bit offset counted from the record itself, not from
        // the start of the list.
        b.setU16(extra + 8, static_cast<uint16_t>(floats - extra));
        rEffectList* list = effecttest::loadList(b.build());
        ASSERT_NE(list, nullptr);
        owner.mpEffectList = list;
        owner.setStateBit(uBaseEffect::kStateBoundaryTests, true);
        // The owner's shapes are placed by its own position. The joint's (1, 2, 3) and scale 2
        // must not enter: the radius stays 2.5 and the segment starts at 10 - 1 = 9.
        owner.mPos = v3(10, 0, 0);
        setShapes(1);  // ignored: the owner's record decides
        std::memset(&shape, 0xEE, sizeof(shape));
        EXPECT_EQ(gen.fillBoundShape(&shape), c.filled) << c.bits;
        if (c.filled) {
            expectPoint(shape.centre, v3(10, 0, 0), 0.0f);
            EXPECT_EQ(shape.radius, 2.5f);
            expectPoint(shape.segmentStart, v3(9, -2, -3), 0.0f);
            expectPoint(shape.segmentEnd, v3(14, 5, 6), 0.0f);
            EXPECT_EQ(shape.pointValue, 100.0f);
            EXPECT_EQ(shape.sphereValid + shape.segmentValid + shape.pointValid, 3);
            EXPECT_EQ(shape.group, 5);
        } else {
            // With no shape bits in the record the call must not fall back on the generator's own
            // sphere, though setShapes(1) selected it.
            EXPECT_EQ(shape.sphereValid, 0xEE);
        }
        // The owner outlives the list, so its pointer is cleared before the list is released and
        // the next round loads another.
        owner.mpEffectList = nullptr;
        list->release();
    }
}

}  // namespace point_chain_test
