#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_motion_test_support.h"
#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/particle_strand.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

using motiontest::Rig;

constexpr float kHalfPi = 1.57079632679f;

JxVector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

void expectNear3(const JxVector3& got, double x, double y, double z, double tol, const char* what = "") {
    EXPECT_NEAR(got.x, x, tol) << what;
    EXPECT_NEAR(got.y, y, tol) << what;
    EXPECT_NEAR(got.z, z, tol) << what;
}

// A path strip resource of parts of the given points (normals +Y, no triangles).
void fillStrip(rEffectStrip& strip, const std::vector<std::vector<JxVector3>>& parts) {
    std::vector<uint8_t> b(parts.size() * 4);
    auto put = [&b](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint32_t offset = static_cast<uint32_t>(b.size());
        std::memcpy(b.data() + 4 * i, &offset, 4);
        const uint32_t counts[2] = {static_cast<uint32_t>(parts[i].size()), 0};
        put(counts, sizeof(counts));
        for (const JxVector3& p : parts[i]) {
            rEffectStrip::VertexRecord v{};
            v.pos[0] = p.x;
            v.pos[1] = p.y;
            v.pos[2] = p.z;
            v.normal[1] = 1.0f;
            put(&v, sizeof(v));
        }
    }
    ASSERT_TRUE(strip.allocParamBuffer(static_cast<uint32_t>(b.size()), nullptr));
    std::memcpy(strip.getParamBuff(), b.data(), b.size());
    strip.mPartsNum = static_cast<uint32_t>(parts.size());
}

// A path generator of one move type on a motion block, with a work buffer of its own: the
// random vector (x, y, z factors and the scale in float 7), then the strip length table or the
// strand.
class PathRig {
public:
    PathRig(uint32_t moveType, const ParticleBlockWriter& motion, uint32_t budget = 8)
        : rig(moveType, 0, motion, makeColorBlock(), budget) {
        mWork.assign(4096 / 4 + 4, 0.0f);
        uint8_t* at = reinterpret_cast<uint8_t*>(mWork.data());
        at += (16 - (reinterpret_cast<uintptr_t>(at) & 15)) & 15;
        rig.gen.mpWorkBuffer = at;
        rig.gen.mpMotionData = at;
        rig.gen.mWorkSize = 4096;
        area()[0] = area()[1] = area()[2] = area()[7] = 1.0f;
        mSet.moveStrip = &strip;
        rig.gen.mpTextureSet = &mSet;
    }
    ~PathRig() {
        rig.gen.mpWorkBuffer = nullptr;
        rig.gen.mpMotionData = nullptr;
        rig.gen.mpTextureSet = nullptr;
    }
    float* area() { return reinterpret_cast<float*>(rig.gen.mpMotionData); }
    void table(const std::vector<float>& entries) {
        std::memcpy(area() + 8, entries.data(), entries.size() * sizeof(float));
    }
    Strand* strand() { return reinterpret_cast<Strand*>(rig.gen.mpMotionData + 32); }
    MotionWork* work(Particle* p) { return rig.work(p); }

    Rig rig;
    rEffectStrip strip;

private:
    std::vector<float> mWork;
    rEffectList::TextureSet mSet{};
};

// Motion block of a strip path: strip descriptor (interpolation, closed, strip number) and
// entries per point.
ParticleBlockWriter stripBlock(uint32_t interpolation, bool closed, uint32_t strip = 0, uint32_t perPoint = 1) {
    ParticleBlockWriter b = makeMotionBlock();
    b.u32(MOTION_STRIP_DESCRIPTOR, interpolation | (closed ? 1u << 11 : 0u) | strip << 16);
    b.u32(MOTION_STRIP_SAMPLES, perPoint);
    return b;
}

// A particle at path parameter `a` in both slots.
Particle* pathParticle(PathRig& r, float a) {
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    m->mParam[0] = m->mParam[1] = a;
    return p;
}

// [SECTION] Strip paths

const std::vector<JxVector3> kBent = {v3(0, 0, 0), v3(3, 0, 0), v3(3, 4, 0)};
const std::vector<JxVector3> kRectangle = {v3(0, 0, 0), v3(3, 0, 0), v3(3, 2, 0), v3(0, 2, 0)};

TEST(StripPath, OpenStripEndsAndBeginnings) {
    PathRig r(MOVE_STRIP, stripBlock(1, false));
    fillStrip(r.strip, {kBent});
    r.table({3, 7});
    struct Case {
        float param;
        JxVector3 at;
        uint32_t bits;
        float hint;
        float paramAfter;
    };
    const Case cases[] = {
        {9.0f, v3(3, 4, 0), PATH_END_REACHED, 2.0f, 9.0f},  // past the end: the last point, hint n
        {7.0f, v3(3, 4, 0), PATH_END_REACHED, 2.0f, 7.0f},  // the total itself is the end
        {-2.0f, v3(0, 0, 0), 0, 0.0f, -2.0f},              // before the start: the first point
        {5.0f, v3(3, 2, 0), 0, 1.5f, 5.0f},                 // between: the travelled distance
        {1.5f, v3(1.5f, 0, 0), 0, 0.5f, 1.5f},
    };
    for (const Case& c : cases) {
        Particle* p = pathParticle(r, c.param);
        MotionWork* m = r.work(p);
        JxVector3 out = v3(-99, -99, -99);
        EXPECT_EQ(r.rig.gen.evalStripPath(m, &out, 0), c.bits) << c.param;
        expectNear3(out, c.at.x, c.at.y, c.at.z, 1e-5, "position");
        EXPECT_EQ(pathOf(*m).mParamHint[0], c.hint) << c.param;
        EXPECT_EQ(m->mParam[0], c.paramAfter) << c.param;
    }
}

TEST(StripPath, ClosedStripWrapsAndRestartsTheHint) {
    PathRig r(MOVE_STRIP, stripBlock(1, true));
    fillStrip(r.strip, {kRectangle});
    r.table({3, 5, 8, 10});
    struct Case {
        float param;
        float wrapped;
        JxVector3 at;
    };
    const Case cases[] = {
        {23.0f, 3.0f, v3(3, 0, 0)},
        {-3.0f, 7.0f, v3(1, 2, 0)},
        {-10.0f, 10.0f, v3(0, 2, 0)},  // the total itself: the table's end
        {4.0f, 4.0f, v3(3, 1, 0)},
    };
    for (const Case& c : cases) {
        Particle* p = pathParticle(r, c.param);
        MotionWork* m = r.work(p);
        // A hint from the last lap: a wrap searches from the start again.
        pathOf(*m).mParamHint[0] = c.param == 4.0f ? 0.0f : 3.0f;
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalStripPath(m, &out, 0), 0u) << c.param;
        EXPECT_FLOAT_EQ(m->mParam[0], c.wrapped) << c.param;
        expectNear3(out, c.at.x, c.at.y, c.at.z, 1e-5, "position");
    }
}

TEST(StripPath, ZeroLengthTableGivesTheFirstPoint) {
    PathRig r(MOVE_STRIP, stripBlock(1, false));
    fillStrip(r.strip, {kBent});
    r.table({0, 0});
    for (float a : {0.0f, 2.5f, 100.0f, -4.0f}) {
        Particle* p = pathParticle(r, a);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u) << a;
        expectNear3(out, 0, 0, 0, 0, "first point");
    }
}

TEST(StripPath, CubicSegmentsOfAFourPointOpenStrip) {
    // Points on y = x^3: the cubic through them is the curve itself, whichever gap holds the
    // point, when each segment takes the right four points and segment position.
    PathRig r(MOVE_STRIP, stripBlock(3, false));
    fillStrip(r.strip, {{v3(0, 0, 0), v3(1, 1, 0), v3(2, 8, 0), v3(3, 27, 0)}});
    r.table({1, 2, 3});
    for (float x : {0.25f, 0.5f, 1.5f, 2.0f, 2.5f, 2.75f}) {
        Particle* p = pathParticle(r, x);
        JxVector3 out;
        r.rig.gen.evalStripPath(r.work(p), &out, 0);
        expectNear3(out, x, x * x * x, 0, 2e-4, "on the cubic");
    }
}

TEST(StripPath, QuadraticSegmentsAndTheOpenStripsLastSegment) {
    // Four points along x with a bump at point 2: the smooth curve through three points passes
    // through them; the last open segment is straight.
    const std::vector<JxVector3> pts = {v3(0, 0, 0), v3(1, 0, 0), v3(2, 1, 0), v3(3, 1, 0)};
    PathRig r(MOVE_STRIP, stripBlock(2, false));
    fillStrip(r.strip, {pts});
    r.table({1, 2, 3});
    Particle* p = pathParticle(r, 2.5f);
    JxVector3 out;
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectNear3(out, 2.5, 1.0, 0, 1e-5, "last segment straight");
    p = pathParticle(r, 1.0f);
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectNear3(out, 1.0, 0.0, 0, 1e-5, "through point 1");
    // Inside segment 1 the curve leaves the chord (a straight blend would give y = 0.5).
    p = pathParticle(r, 1.5f);
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    EXPECT_GT(std::fabs(out.y - 0.5f), 1e-3f);
}

TEST(StripPath, StripTooShortForTheCubicRepeatsItsEnds) {
    // Two points and a far-away second strip right after them in the resource: the cubic takes
    // point 1 for the points it lacks, p(u) = a + (b - a)(1 + (u - 1)(u - 2)(u - 3) / 6).
    PathRig r(MOVE_STRIP, stripBlock(3, false));
    fillStrip(r.strip, {{v3(0, 0, 0), v3(4, 0, 0)}, {v3(1e6f, 1e6f, 1e6f), v3(1e6f, 1e6f, 1e6f)}});
    r.table({4});
    Particle* p = pathParticle(r, 2.0f);
    JxVector3 out;
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectNear3(out, 4.0 * 0.6875, 0, 0, 1e-4, "clamped indices");
}

TEST(StripPath, OrientedOffsetAndTheJoint) {
    ParticleBlockWriter motion = stripBlock(1, false);
    PathRig r(MOVE_STRIP, motion);
    fillStrip(r.strip, {kBent});
    r.table({3, 7});
    r.rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    r.rig.joint.mScale = v3(2, 1, 1);
    Particle* p = pathParticle(r, 1.0f);
    MotionWork* m = r.work(p);
    pathOf(*m).mOrigin = v3(0, 0, 5);
    JxVector3 out;
    r.rig.gen.evalStripPath(m, &out, 0);
    // (origin + (1, 0, 0)) x scale = (2, 0, 5); the joint turns x onto y.
    expectNear3(out, 10, 22, 35, 1e-5, "plain");
    // A quarter turn about z first: the offset becomes (0, 1, 0), then (0, 1, 5) x scale.
    m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    pathOf(*m).mPathAngles = v3(0, 0, kHalfPi);
    r.rig.gen.evalStripPath(m, &out, 0);
    expectNear3(out, 9, 20, 35, 1e-5, "oriented");
    EXPECT_EQ(out.w, 0.0f);
}

TEST(StripPath, WithoutMotionDataNothingIsEvaluated) {
    PathRig r(MOVE_STRIP, stripBlock(1, false));
    fillStrip(r.strip, {kBent});
    Particle* p = pathParticle(r, 9.0f);
    r.rig.gen.mpMotionData = nullptr;
    JxVector3 out = v3(7, 7, 7);
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectNear3(out, 7, 7, 7, 0, "unchanged");
}

TEST(StripPath, MissingStripRefusesTheParticle) {
    // The descriptor names strip 3 of a resource of one strip.
    PathRig r(MOVE_STRIP, stripBlock(1, false, 3));
    fillStrip(r.strip, {kBent});
    Particle* p = r.rig.gen.allocParticle(0);
    EmitContext c;
    EXPECT_FALSE(r.rig.gen.initParticle(p, &c));
    r.rig.gen.freeParticle(p);
    // The same strip in range is taken.
    PathRig ok(MOVE_STRIP, stripBlock(1, false, 0));
    fillStrip(ok.strip, {kBent});
    ok.table({3, 7});
    Particle* q = ok.rig.gen.allocParticle(0);
    EXPECT_TRUE(ok.rig.gen.initParticle(q, &c));
    // A strip that goes away later ends its particles on their next step.
    ok.strip.mPartsNum = 0;
    ok.rig.gen.moveParticles();
    EXPECT_EQ(ok.rig.liveCount(), 0u);
}

TEST(StripPath, TableLargerThanTheWorkBufferIsNotRead) {
    PathRig r(MOVE_STRIP, stripBlock(1, false, 0, 2000));
    fillStrip(r.strip, {kBent});
    Particle* p = pathParticle(r, 1.0f);
    JxVector3 out = v3(7, 7, 7);
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectNear3(out, 7, 7, 7, 0, "unchanged");
}

// [SECTION] Hops along a strip

TEST(StripHops, NextIndexByDirectionAndStripKind) {
    struct Case {
        bool closed;
        uint16_t flag;
        uint16_t from;
        uint16_t to;
    };
    const uint16_t F = MOTION_FLAG_HOP_FORWARD, B = MOTION_FLAG_HOP_BACKWARD;
    const Case cases[] = {
        {false, F, 2, 3}, {false, F, 4, 4}, {false, B, 2, 1}, {false, B, 0, 0},
        {true, F, 2, 3},  {true, F, 3, 0},  {true, B, 2, 1},  {true, B, 1, 4},  {true, B, 0, 4},
    };
    for (const Case& c : cases) {
        ParticleBlockWriter motion = stripBlock(1, c.closed);
        motion.f32(MOTION_HOP_EASE, 1.0f / 3.0f).f32(MOTION_HOP_EASE + 4, 2.0f / 3.0f);  // linear
        PathRig r(MOVE_STRIP, motion);
        fillStrip(r.strip, {kRectangle});
        r.table({3, 5, 8, 10});
        Particle* p = pathParticle(r, 0.0f);
        MotionWork* m = r.work(p);
        m->mFlags = static_cast<uint16_t>(MOTION_FLAG_ON_PATH | c.flag);
        pathOf(*m).mHopCount = 4;
        pathOf(*m).mHopIndex = c.from;
        m->mSpeed = 100.0f;  // not used by hops
        r.rig.gen.advanceStripParam(m, 1);
        EXPECT_EQ(pathOf(*m).mHopIndex, c.to) << c.closed << " " << c.flag << " " << c.from;
        const float total = c.closed ? 10.0f : 8.0f;
        EXPECT_NEAR(m->mParam[1], total * c.to / 4.0f, 1e-5) << c.from;
    }
}

TEST(StripHops, TravelAdvanceAddsTheSpeed) {
    PathRig r(MOVE_STRIP, stripBlock(1, false));
    fillStrip(r.strip, {kBent});
    Particle* p = pathParticle(r, 2.0f);
    MotionWork* m = r.work(p);
    m->mSpeed = 1.25f;
    r.rig.gen.advanceStripParam(m, 0);
    EXPECT_EQ(m->mParam[0], 3.25f);
}

// [SECTION] Line paths

ParticleBlockWriter lineBlock(float speed, float increment, float lengthFactor) {
    ParticleBlockWriter b = makeMotionBlock();
    b.range(MOTION_SPEED, speed, 0).range(MOTION_PATH_ACCEL, increment, 0).f32(MOTION_LINE_LENGTH, lengthFactor);
    return b;
}

TEST(LinePath, SpeedIsAddedBeforeItGrows) {
    PathRig r(MOVE_LINE, lineBlock(2.0f, 0.5f, 100.0f));
    Particle* p = r.rig.emit();
    const double want[] = {2, 4.5, 7.5, 11};
    for (double y : want) {
        ASSERT_TRUE(r.rig.gen.moveParticles());
        expectNear3(p->current(), 0, y, 0, 1e-5, "along +Y");
    }
    // The travel direction is the step's.
    expectNear3(r.work(p)->mTravel, 0, 3.5, 0, 1e-5, "travel");
    EXPECT_EQ(p->flags & PARTICLE_MOVED, PARTICLE_MOVED);
}

TEST(LinePath, ClampingAndTheEndBitByReleaseMode) {
    struct Case {
        uint8_t release;
        uint8_t ends;
        float start;
        float param;
        uint32_t bits;
    };
    // Line length: area scale 2 x factor 3 = 6.
    const Case cases[] = {
        {0, 0, 9.0f, 6.0f, PATH_END_REACHED},  {0, 0, -1.0f, 0.0f, PATH_END_REACHED},
        {0, 0, 6.0f, 6.0f, 0},                  {0, 1, 9.0f, 6.0f, PATH_END_REACHED},
        {2, 0, 9.0f, 6.0f, PATH_END_REACHED},  {2, 1, 9.0f, 9.0f, PATH_END_REACHED},
        {2, 1, -2.0f, -2.0f, PATH_END_REACHED},
    };
    for (const Case& c : cases) {
        ParticleBlockWriter motion = lineBlock(0, 0, 3.0f);
        motion.u8(MOTION_RELEASE_MODE, c.release).u8(MOTION_PATH_END, c.ends);
        PathRig r(MOVE_LINE, motion);
        r.area()[7] = 2.0f;
        Particle* p = pathParticle(r, c.start);
        MotionWork* m = r.work(p);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalLinePath(m, &out, 1), c.bits) << int(c.release) << " " << c.start;
        EXPECT_EQ(m->mParam[1], c.param) << int(c.release) << " " << c.start;
        expectNear3(out, 0, c.param, 0, 1e-6, "on the axis");
    }
}

TEST(LinePath, PathEndBitsEndOrMarkTheParticle) {
    struct Case {
        uint8_t ends;
        bool alive;
        uint32_t flag2;
    };
    const Case cases[] = {{0, true, 0}, {PATH_END_KILL, false, 0}, {PATH_END_RELEASE_FLAG, true, 0x0002}};
    for (const Case& c : cases) {
        ParticleBlockWriter motion = lineBlock(4.0f, 0, 1.0f);
        motion.u8(MOTION_PATH_END, c.ends);
        PathRig r(MOVE_LINE, motion);
        Particle* p = r.rig.emit();
        r.rig.gen.moveParticles();
        ASSERT_EQ(r.rig.liveCount(), c.alive ? 1u : 0u) << int(c.ends);
        if (!c.alive) continue;
        EXPECT_EQ(p->flags & PATH_END_REACHED, PATH_END_REACHED);
        EXPECT_EQ(p->flags & 0x0002u, c.flag2);
        expectNear3(p->current(), 0, 1, 0, 1e-6, "held at the end");
    }
}

TEST(LinePath, ResyncDoesNotAdvanceTheParameter) {
    PathRig r(MOVE_LINE, lineBlock(2.0f, 0.0f, 100.0f));
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();
    MotionWork* m = r.work(p);
    const float before[2] = {m->mParam[0], m->mParam[1]};
    r.rig.joint.mMatrix.m[3][0] = 5.0f;  // the owner moved late
    r.rig.gen.updateParticleExtra(p);
    EXPECT_EQ(m->mParam[0], before[0]);
    EXPECT_EQ(m->mParam[1], before[1]);
    EXPECT_EQ(p->flags & PARTICLE_JUMPED, PARTICLE_JUMPED);
    expectNear3(p->current(), 5, 2, 0, 1e-6, "re-evaluated under the moved joint");
}

TEST(LinePath, LateMoveRecomputesThePreviousSlot) {
    PathRig r(MOVE_LINE, lineBlock(2.0f, 0.0f, 100.0f));
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();  // parameter 2
    r.rig.joint.mMatrix.m[3][0] = 10.0f;
    r.rig.joint.mFlags |= uEffectJoint::kEveryStep;
    r.rig.gen.moveParticles();  // parameter 4
    expectNear3(p->current(), 10, 4, 0, 1e-6, "current");
    expectNear3(p->previous(), 10, 2, 0, 1e-6, "previous under the moved joint");
}

// [SECTION] Release from the path

TEST(PathRelease, ModeOneFliesOnAtTheLastStepsLength) {
    ParticleBlockWriter motion = lineBlock(3.0f, 0.0f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 1);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    r.rig.gen.moveParticles();  // the timer is 0: released after this step
    expectNear3(p->current(), 0, 3, 0, 1e-6, "first step on the path");
    EXPECT_EQ(m->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_EQ(m->mSpeed, 3.0f);
    r.rig.gen.moveParticles();
    r.rig.gen.moveParticles();
    expectNear3(p->current(), 0, 9, 0, 1e-5, "free flight at speed 3");
}

TEST(PathRelease, ModeThreeReleasesAtRestThenAcceleratesAndFalls) {
    ParticleBlockWriter motion = lineBlock(2.0f, 0.5f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 3).range16(MOTION_PATH_TIMER, 1, 0).range(MOTION_GRAVITY, 0.1f, 0.0f);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    const double want[] = {2.0, 4.5, 4.5, 4.9, 5.7};
    for (double y : want) {
        r.rig.gen.moveParticles();
        expectNear3(p->current(), 0, y, 0, 1e-5, "height");
    }
    EXPECT_NEAR(r.work(p)->mAccelVec.y, 0.5f, 1e-6);
}

TEST(PathRelease, ReleaseAtTheEndOverridesTheTimer) {
    ParticleBlockWriter motion = lineBlock(4.0f, 0.0f, 1.0f);
    motion.u8(MOTION_RELEASE_MODE, 1).u8(MOTION_PATH_END, PATH_END_RELEASE).range16(MOTION_PATH_TIMER, 50, 0);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();  // reaches the end (length 1) at once, not clamped
    EXPECT_EQ(r.work(p)->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_EQ(r.work(p)->mTimer, 0);
    expectNear3(p->current(), 0, 4, 0, 1e-6, "the step ran past the end");
}

// [SECTION] Curve paths

TEST(CurvePath, PositionCurveScaledByTheRandomVectorAndItsEnd) {
    KeyCurveWriter curve;
    curve.vec3Key(0, v3(0, 0, 0)).vec3Key(4, v3(4, 8, -4));
    ParticleBlockWriter motion = makeMotionBlock();
    motion.curve32(MOTION_PATH_CURVE, curve);
    PathRig r(MOVE_CURVE, motion);
    r.area()[0] = 2.0f;
    r.area()[1] = 0.5f;
    r.area()[2] = 1.0f;
    Particle* p = r.rig.emit();
    for (uint32_t age = 1; age <= 6; ++age) {
        r.rig.gen.moveParticles();
        const float k = age < 4 ? static_cast<float>(age) : 4.0f;
        expectNear3(p->current(), 2 * k, 0.5 * 2 * k, -k, 1e-5, "curve x random vector");
        EXPECT_EQ((p->flags & PATH_END_REACHED) != 0, age > 4) << age;
    }
}

// [SECTION] Strand paths

TEST(PolylinePath, WalksTheStrandAndStopsAtItsLastPoint) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.u8(MOTION_STRAND_POINTS, 4);
    PathRig r(MOVE_POLYLINE, motion);
    Strand* s = r.strand();
    std::memset(s, 0, Strand::generatorBytes(4));
    s->flags = Strand::makeFlags(STRAND_GENERATOR, 4, 0);
    // Slot 1: down 2, a zero-length segment, then along x 3; slot 0 elsewhere.
    const JxVector3 one[4] = {v3(0, 0, 0), v3(0, -2, 0), v3(0, -2, 0), v3(3, -2, 0)};
    std::memcpy(s->positions(1), one, sizeof(one));
    for (uint32_t i = 0; i < 4; ++i) s->positions(0)[i] = v3(50, 50, 50);
    s->totalLength = 5.0f;
    r.rig.joint.mMatrix.m[3][0] = 1.0f;  // the root hangs at the joint
    struct Case {
        float t;
        JxVector3 at;
        uint32_t bits;
    };
    const Case cases[] = {{1.0f, v3(1, -1, 0), 0}, {2.0f, v3(1, -2, 0), 0}, {3.5f, v3(2.5f, -2, 0), 0},
                          {5.0f, v3(4, -2, 0), PATH_END_REACHED}, {8.0f, v3(4, -2, 0), PATH_END_REACHED}};
    for (const Case& c : cases) {
        Particle* p = pathParticle(r, c.t);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalPolylinePath(r.work(p), &out, 0, 1), c.bits) << c.t;
        expectNear3(out, c.at.x, c.at.y, c.at.z, 1e-5, "on the strand");
    }
}

TEST(PolylinePath, OriginTurnedByTheJoint) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.u8(MOTION_STRAND_POINTS, 2);
    PathRig r(MOVE_POLYLINE, motion);
    Strand* s = r.strand();
    std::memset(s, 0, Strand::generatorBytes(2));
    s->flags = Strand::makeFlags(STRAND_GENERATOR, 2, 0);
    s->positions(0)[1] = v3(0, -4, 0);
    s->totalLength = 4.0f;
    r.rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    r.rig.joint.mScale = v3(2, 1, 1);
    Particle* p = pathParticle(r, 1.0f);
    pathOf(*r.work(p)).mOrigin = v3(1, 0, 0);
    JxVector3 out;
    r.rig.gen.evalPolylinePath(r.work(p), &out, 0, 0);
    // (2, 0, 0) turned onto +Y, plus the strand point (0, -1, 0).
    expectNear3(out, 0, 1, 0, 1e-6, "origin and strand");
}

// [SECTION] Offsets on attach points

TEST(AttachOffset, NormalOppositeTheAxisTurnsHalfAround) {
    placementtest::Generator g;
    VertexPointSetDesc set;
    set.points.push_back({v3(1, 2, 3), v3(0, -1, 0)});
    g.setPointSets(buildVertexPointSets({set}));
    g.setMain<uint8_t>(0x7C, ATTACH_POINT);
    g.mGenFlags = (g.mGenFlags & ~0xFFu) | (2u << 4);  // axis +Y
    AttachPoint a = placementtest::attachRecord(0, 1, 0, 0.0f);
    JxVector3 out;
    g.evalAttachOffset(&out, &a, v3(1, 1, 0.5f));
    // A half turn about z: (1, 1, 0.5) -> (-1, -1, 0.5); a mirror would keep x.
    expectNear3(out, 0, 1, 3.5, 1e-5, "half turn");
    // Keeping the joint's rotation leaves the offset as it is.
    g.setMain<uint8_t>(0x7D, 0x04);
    g.evalAttachOffset(&out, &a, v3(1, 1, 0.5f));
    expectNear3(out, 2, 3, 3.5, 1e-5, "joint rotation");
}

TEST(AttachOffset, TurnedOntoTheNormalThenThroughTheJoint) {
    placementtest::Generator g;
    VertexPointSetDesc set;
    set.points.push_back({v3(0, 0, 0), v3(1, 0, 0)});
    g.setPointSets(buildVertexPointSets({set}));
    g.setMain<uint8_t>(0x7C, ATTACH_POINT);
    g.mGenFlags = (g.mGenFlags & ~0xFFu) | (2u << 4);
    g.mJointRecord.mMatrix.m[3][2] = 7.0f;
    g.mJointRecord.mScale = v3(1, 1, 3);
    AttachPoint a = placementtest::attachRecord(0, 1, 0, 0.0f);
    a.offset = v3(0, 0, 1);
    JxVector3 out;
    g.evalAttachOffset(&out, &a, v3(0, 2, 0));
    // +Y turned onto +X: (2, 0, 0); plus the point's offset (0, 0, 1), x scale (1, 1, 3), + joint.
    expectNear3(out, 2, 0, 10, 1e-5, "local space");
    EXPECT_EQ(out.w, 0.0f);
}

// [SECTION] Orbits

TEST(Orbit, QuarterTurnsVisitFourTableEntries) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range(MOTION_ACCEL, 1.0f, 0.0f).range(MOTION_ORBIT_RADIUS, 2.0f, 0.0f).range(MOTION_ORBIT_SPEED, kHalfPi, 0.0f);
    motion.f32(MOTION_ORBIT_SPIN_DECAY, 1).f32(MOTION_ORBIT_SPIN_DECAY + 4, 1).f32(MOTION_ORBIT_SPIN_DECAY + 8, 1);
    motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 1);
    for (uint32_t type : {MOVE_ORBIT, MOVE_ORBIT_SIMPLE}) {
        Rig rig(type, 0, motion);
        Particle* p = rig.emit(v3(5, 0, 0));
        expectNear3(p->current(), 5, 0, 2, 1e-6, "birth: phase 0");
        const JxVector3 want[] = {v3(7, 0, 0), v3(5, 0, -2), v3(3, 0, 0), v3(5, 0, 2)};
        for (const JxVector3& w : want) {
            ASSERT_TRUE(rig.gen.moveParticles());
            expectNear3(p->current(), w.x, w.y, w.z, 1e-6, "quarter turn");
        }
        EXPECT_FLOAT_EQ(orbitOf(*rig.work(p)).mOrbitSpeed, kHalfPi);
    }
}

TEST(Orbit, DecayFactorsAndTheMovingAnchor) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range3(MOTION_ANGLES, v3(0, 0, 0), v3(0, 0, 0)).range(MOTION_SPEED, 1.0f, 0.0f);
    motion.range(MOTION_ACCEL, 0.5f, 0.0f).range(MOTION_ORBIT_RADIUS, 1.0f, 0.0f);
    motion.range(MOTION_ORBIT_GROWTH, 1.0f, 0.0f).range3(MOTION_ORBIT_SPIN, v3(0, 0.2f, 0), v3(0, 0, 0));
    motion.f32(MOTION_ORBIT_SPIN_DECAY + 4, 0.5f).f32(MOTION_ORBIT_GROWTH_DECAY, 0.5f).f32(MOTION_ORBIT_SPEED_DECAY, 1);
    Rig rig(MOVE_ORBIT, 0, motion);
    Particle* p = rig.emit();
    MotionWork* m = rig.work(p);
    rig.gen.moveParticles();
    rig.gen.moveParticles();
    const OrbitTail& o = orbitOf(*m);
    // Radius 1 + 1 + 0.5, growth 0.25; spin 0.2, 0.1, 0.05 and angles 0.2 + 0.1.
    EXPECT_FLOAT_EQ(o.mOrbitRadius, 2.5f);
    EXPECT_FLOAT_EQ(o.mOrbitGrowth, 0.25f);
    EXPECT_FLOAT_EQ(o.mOrbitAngles.y, 0.3f);
    EXPECT_FLOAT_EQ(o.mOrbitSpin.y, 0.05f);
    // The anchor flew on along +Y at speed 1, then 0.5 (resistance 0.5).
    expectNear3(anchorOf(*m), 0, 1.5, 0, 1e-6, "anchor");
    // Phase 0: the offset (0, 0, radius) turned about y by 0.3.
    expectNear3(p->current(), 2.5 * std::sin(0.3), 1.5, 2.5 * std::cos(0.3), 2e-3, "orbit place");
}

TEST(Orbit, AlignedOrbitTurnsOntoTheTravelDirection) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range(MOTION_SPEED, 1.0f, 0.0f).range(MOTION_ACCEL, 1.0f, 0.0f).range(MOTION_ORBIT_RADIUS, 3.0f, 0.0f);
    motion.range(MOTION_ORBIT_PHASE, kHalfPi, 0.0f).u8(MOTION_ORBIT_FLAGS, 0x08);
    motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 1);
    Rig rig(MOVE_ORBIT, 0, motion);
    // Axis +Y, travel +X: the orbit plane's x (phase a quarter turn) goes to -Y.
    rig.gen.mGenFlags = (rig.gen.mGenFlags & ~0xFFu) | (2u << 4);
    Particle* p = rig.gen.allocParticle(0);
    p->pos[0] = p->pos[1] = v3(0, 0, 0);
    MotionWork* m = rig.work(p);
    EmitContext c;
    rig.gen.initParticleMotion(p, m, &c);
    m->mTravel = v3(4, 0, 0);
    JxVector3 out;
    m->orbitPositionAligned(&out, v3(1, 1, 1), 0, 2);
    expectNear3(out, 0, -3, 0, 1e-5, "aligned");
    m->orbitPosition(&out, v3(1, 1, 1), 0);
    expectNear3(out, 3, 0, 0, 1e-5, "plain");
}

// [SECTION] Path initialisers

TEST(PathInit, LineParticleStartsOnItsPathWithItsFirstStepsDirection) {
    ParticleBlockWriter motion = lineBlock(1.5f, 0.0f, 100.0f);
    motion.range(MOTION_PATH_START, 2.0f, 0.0f);
    PathRig r(MOVE_LINE, motion);
    r.rig.joint.mMatrix.m[3][2] = 4.0f;
    r.rig.gen.mFrameFlags = 0;
    Particle* plain = r.rig.emit();
    expectNear3(plain->pos[0], 0, 2, 4, 1e-6, "slot 0");
    expectNear3(plain->pos[1], 0, 2, 4, 1e-6, "slot 1");
    EXPECT_EQ(plain->flags & PARTICLE_MOVED, 0u);
    Particle* along = r.rig.emit(v3(0, 0, 0), kParticleDrawsAlongTravel);
    expectNear3(along->current(), 0, 2, 4, 1e-6, "still at the start");
    expectNear3(r.work(along)->mTravel, 0, 1.5, 0, 1e-6, "first step");
    EXPECT_EQ(along->flags & PARTICLE_MOVED, PARTICLE_MOVED);
    EXPECT_EQ(r.work(along)->mParam[along->currentSlot()], 2.0f);
}

TEST(PathInit, ZeroSpeedKeepsTheBirthDirection) {
    PathRig r(MOVE_LINE, lineBlock(0.0f, 0.0f, 100.0f));
    Particle* p = r.rig.gen.allocParticle(0);
    p->flags |= kParticleDrawsAlongTravel;
    MotionWork* m = r.work(p);
    m->mTravel = v3(0, 0, 1);
    EmitContext c;
    r.rig.gen.initParticleMotion(p, m, &c);
    expectNear3(m->mTravel, 0, 0, 1, 0, "kept");
    EXPECT_EQ(p->flags & PARTICLE_MOVED, PARTICLE_MOVED);
}

TEST(PathInit, StripHopIndexFromTheStartParameter) {
    ParticleBlockWriter motion = stripBlock(1, false);
    motion.u8(MOTION_PATH_END, 0x08).range16(MOTION_PATH_HOPS, 6, 0).range(MOTION_PATH_START, 5.0f, 0.0f);
    PathRig r(MOVE_STRIP, motion);
    fillStrip(r.strip, {kBent});
    r.table({3, 7});
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    EXPECT_EQ(m->mFlags & MOTION_FLAG_HOP_FORWARD, MOTION_FLAG_HOP_FORWARD);
    EXPECT_EQ(pathOf(*m).mHopIndex, 4);  // 6 x 5 / 7
    expectNear3(p->current(), 3, 2, 0, 1e-5, "on the strip");
}

// [SECTION] Move types without their data

TEST(PathSteps, WithoutPathDataTheParticlesStayPut) {
    // No strip resource: a strip particle ends; the other path types without motion data keep
    // their particles where they were born.
    for (uint32_t type : {MOVE_STRIP, MOVE_POLYLINE, MOVE_CURVE, MOVE_LINE}) {
        Rig rig(type, 0, makeMotionBlock());
        Particle* p = rig.emit(v3(1, 2, 3));
        rig.gen.moveParticles();
        ASSERT_EQ(rig.liveCount(), type == MOVE_STRIP ? 0u : 1u) << type;
        if (type != MOVE_STRIP) expectNear3(p->current(), 1, 2, 3, 0, "kept");
    }
}

}  // namespace
