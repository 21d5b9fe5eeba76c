#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/model/model_unit.h"
#include "engine/effect/particle_motion_test_support.h"
#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/particle_strand.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

using motiontest::Rig;

constexpr float kPathQuarterTurn = 1.57079632679f;

JxVector3 pathVec(float x, float y, float z) { return {x, y, z, 0.0f}; }

void expectPathVec(const JxVector3& got, double x, double y, double z, double tol, const char* what = "") {
    EXPECT_NEAR(got.x, x, tol) << what;
    EXPECT_NEAR(got.y, y, tol) << what;
    EXPECT_NEAR(got.z, z, tol) << what;
}

// A path strip resource of parts of the given points (normals +Y, no triangles).
void fillPathStrip(rEffectStrip& strip, const std::vector<std::vector<JxVector3>>& parts) {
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
    void vertices(rVertices* v) { mSet.vertices = v; }

    Rig rig;
    rEffectStrip strip;

private:
    std::vector<float> mWork;
    rEffectList::TextureSet mSet{};
};

// Motion block of a strip path: strip descriptor (interpolation, closed, strip number) and
// entries per point.
ParticleBlockWriter stripPathBlock(uint32_t interpolation, bool closed, uint32_t strip = 0, uint32_t perPoint = 1) {
    ParticleBlockWriter b = makeMotionBlock();
    b.u32(MOTION_STRIP_DESCRIPTOR, interpolation | (closed ? 1u << 11 : 0u) | strip << 16);
    b.u32(MOTION_STRIP_SAMPLES, perPoint);
    return b;
}

// A particle at path parameter `a` in both slots.
Particle* particleOnPath(PathRig& r, float a) {
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    m->mParam[0] = m->mParam[1] = a;
    return p;
}

// [SECTION] Strip paths

const std::vector<JxVector3> kPathBent = {pathVec(0, 0, 0), pathVec(3, 0, 0), pathVec(3, 4, 0)};
const std::vector<JxVector3> kPathRectangle = {pathVec(0, 0, 0), pathVec(3, 0, 0), pathVec(3, 2, 0), pathVec(0, 2, 0)};

TEST(StripPath, OpenStripEndsAndBeginnings) {
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {kPathBent});
    r.table({3, 7});
    struct Case {
        float param;
        JxVector3 at;
        uint32_t bits;
        float hint;
        float paramAfter;
    };
    const Case cases[] = {
        {9.0f, pathVec(3, 4, 0), PATH_END_REACHED, 2.0f, 9.0f},  // past the end: the last point, hint n
        {7.0f, pathVec(3, 4, 0), PATH_END_REACHED, 2.0f, 7.0f},  // the total itself is the end
        {-2.0f, pathVec(0, 0, 0), 0, 0.0f, -2.0f},              // before the start: the first point
        {5.0f, pathVec(3, 2, 0), 0, 1.5f, 5.0f},                 // between: the travelled distance
        {1.5f, pathVec(1.5f, 0, 0), 0, 0.5f, 1.5f},
    };
    for (const Case& c : cases) {
        Particle* p = particleOnPath(r, c.param);
        MotionWork* m = r.work(p);
        JxVector3 out = pathVec(-99, -99, -99);
        EXPECT_EQ(r.rig.gen.evalStripPath(m, &out, 0), c.bits) << c.param;
        expectPathVec(out, c.at.x, c.at.y, c.at.z, 1e-5, "position");
        EXPECT_EQ(pathOf(*m).mParamHint[0], c.hint) << c.param;
        EXPECT_EQ(m->mParam[0], c.paramAfter) << c.param;
    }
    // A hint past this table's end (left by a longer table) is held to the end, then searched
    // from the start.
    Particle* p = particleOnPath(r, 1.5f);
    pathOf(*r.work(p)).mParamHint[0] = 5.0f;
    JxVector3 out;
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectPathVec(out, 1.5, 0, 0, 1e-5, "stale hint");
    EXPECT_EQ(pathOf(*r.work(p)).mParamHint[0], 0.5f);
}

TEST(StripPath, ARepeatedPointIsPassedOver) {
    // Points 1 and 2 coincide: the table repeats 3. Reaching distance 3 from a hint on the
    // zero-length entry lands on the segment after it.
    const std::vector<JxVector3> pts = {pathVec(0, 0, 0), pathVec(3, 0, 0), pathVec(3, 0, 0), pathVec(3, 4, 0)};
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {pts});
    r.table({3, 3, 7});
    for (float hint : {0.0f, 1.0f, 2.0f}) {
        Particle* p = particleOnPath(r, 3.0f);
        pathOf(*r.work(p)).mParamHint[0] = hint;
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u) << hint;
        expectPathVec(out, 3, 0, 0, 1e-5, "at the repeated point");
        EXPECT_EQ(pathOf(*r.work(p)).mParamHint[0], 2.0f) << hint;
        r.rig.gen.freeParticle(p);
    }
}

TEST(StripPath, TheTableMustFitTheWorkBufferBehindTheRandomVector) {
    // Two entries after the 32-byte random vector: a work buffer of 40 bytes holds them, one of
    // 39 does not.
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {kPathBent});
    r.table({3, 7});
    cParticleGenerator::StripTable table;
    r.rig.gen.mWorkSize = 40;
    ASSERT_TRUE(r.rig.gen.getStripTable(&table));
    EXPECT_EQ(table.count, 2u);
    EXPECT_EQ(table.total, 7.0f);
    r.rig.gen.mWorkSize = 39;
    EXPECT_FALSE(r.rig.gen.getStripTable(&table));
    r.rig.gen.mWorkSize = 4096;
}

TEST(StripPath, ClosedStripWrapsAndRestartsTheHint) {
    PathRig r(MOVE_STRIP, stripPathBlock(1, true));
    fillPathStrip(r.strip, {kPathRectangle});
    r.table({3, 5, 8, 10});
    struct Case {
        float param;
        float wrapped;
        JxVector3 at;
    };
    const Case cases[] = {
        {23.0f, 3.0f, pathVec(3, 0, 0)},
        {-3.0f, 7.0f, pathVec(1, 2, 0)},
        // The total itself, the table's end: the closing segment's end, the first point, as
        // at 0 (not the last point, a corner away).
        {-10.0f, 10.0f, pathVec(0, 0, 0)},
        {-20.0f, 10.0f, pathVec(0, 0, 0)},
        {0.0f, 0.0f, pathVec(0, 0, 0)},
        {-9.5f, 0.5f, pathVec(0.5f, 0, 0)},
        {4.0f, 4.0f, pathVec(3, 1, 0)},
    };
    for (const Case& c : cases) {
        Particle* p = particleOnPath(r, c.param);
        MotionWork* m = r.work(p);
        // A hint from the last lap: a wrap searches from the start again.
        pathOf(*m).mParamHint[0] = c.param == 4.0f ? 0.0f : 3.0f;
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalStripPath(m, &out, 0), 0u) << c.param;
        EXPECT_FLOAT_EQ(m->mParam[0], c.wrapped) << c.param;
        expectPathVec(out, c.at.x, c.at.y, c.at.z, 1e-5, "position");
    }
}

TEST(StripPath, ZeroLengthTableGivesTheFirstPoint) {
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {kPathBent});
    r.table({0, 0});
    for (float a : {0.0f, 2.5f, 100.0f, -4.0f}) {
        Particle* p = particleOnPath(r, a);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u) << a;
        expectPathVec(out, 0, 0, 0, 0, "first point");
    }
}

TEST(StripPath, CubicSegmentsOfAFourPointOpenStrip) {
    // Points on y = x^3: the cubic through them is the curve itself, whichever gap holds the
    // point, when each segment takes the right four points and segment position.
    PathRig r(MOVE_STRIP, stripPathBlock(3, false));
    fillPathStrip(r.strip, {{pathVec(0, 0, 0), pathVec(1, 1, 0), pathVec(2, 8, 0), pathVec(3, 27, 0)}});
    r.table({1, 2, 3});
    for (float x : {0.25f, 0.5f, 1.5f, 2.0f, 2.5f, 2.75f}) {
        Particle* p = particleOnPath(r, x);
        JxVector3 out;
        r.rig.gen.evalStripPath(r.work(p), &out, 0);
        expectPathVec(out, x, x * x * x, 0, 2e-4, "on the cubic");
    }
}

TEST(StripPath, QuadraticSegmentsAndTheOpenStripsLastSegment) {
    // Four points along x with a bump at point 2: the smooth curve through three points passes
    // through them; the last open segment is straight.
    const std::vector<JxVector3> pts = {pathVec(0, 0, 0), pathVec(1, 0, 0), pathVec(2, 1, 0), pathVec(3, 1, 0)};
    PathRig r(MOVE_STRIP, stripPathBlock(2, false));
    fillPathStrip(r.strip, {pts});
    r.table({1, 2, 3});
    Particle* p = particleOnPath(r, 2.5f);
    JxVector3 out;
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectPathVec(out, 2.5, 1.0, 0, 1e-5, "last segment straight");
    p = particleOnPath(r, 1.0f);
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectPathVec(out, 1.0, 0.0, 0, 1e-5, "through point 1");
    // Inside segment 1 the curve leaves the chord (a straight blend would give y = 0.5).
    p = particleOnPath(r, 1.5f);
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    EXPECT_GT(std::fabs(out.y - 0.5f), 1e-3f);
}

TEST(StripPath, ClosedSmoothStripsTakeTheirPointsRoundTheCorner) {
    // A square that a quarter turn about Y carries onto itself, one table entry a segment: on a
    // closed strip each segment takes its neighbours round the end, so the place a fraction f
    // along segment j is the place f along segment 0 turned j quarters. A far-away strip after
    // it in the resource shows any point read past the last.
    const std::vector<JxVector3> square = {pathVec(2, 0, 0), pathVec(0, 0, 2), pathVec(-2, 0, 0), pathVec(0, 0, -2)};
    const std::vector<JxVector3> far(4, pathVec(1e4f, 1e4f, 1e4f));
    auto turn = [](const JxVector3& v) { return pathVec(-v.z, v.y, v.x); };
    for (uint32_t interpolation : {PATH_HERMITE, PATH_CUBIC}) {
        PathRig r(MOVE_STRIP, stripPathBlock(interpolation, true));
        fillPathStrip(r.strip, {square, far});
        r.table({1, 2, 3, 4});
        auto at = [&r](float a) {
            Particle* p = particleOnPath(r, a);
            JxVector3 out;
            EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u) << a;
            r.rig.gen.freeParticle(p);
            return out;
        };
        for (float f : {0.25f, 0.5f, 0.75f}) {
            JxVector3 want = at(f);
            // The segment bends outwards, off its chord.
            const JxVector3 chord = vecAdd(square[0], vecScale(vecSub(square[1], square[0]), f));
            EXPECT_GT(vecLength(vecSub(want, chord)), 1e-2f) << interpolation << " " << f;
            for (uint32_t j = 1; j < 4; ++j) {
                want = turn(want);
                const JxVector3 got = at(static_cast<float>(j) + f);
                EXPECT_NEAR(got.x, want.x, 1e-4) << interpolation << " segment " << j << " at " << f;
                EXPECT_NEAR(got.y, want.y, 1e-4) << interpolation << " segment " << j << " at " << f;
                EXPECT_NEAR(got.z, want.z, 1e-4) << interpolation << " segment " << j << " at " << f;
            }
        }
    }
}

TEST(StripPath, StripTooShortForTheCubicRepeatsItsEnds) {
    // Two points and a far-away second strip right after them in the resource: the cubic takes
    // point 1 for the points it lacks, p(u) = a + (b - a)(1 + (u - 1)(u - 2)(u - 3) / 6).
    PathRig r(MOVE_STRIP, stripPathBlock(3, false));
    fillPathStrip(r.strip, {{pathVec(0, 0, 0), pathVec(4, 0, 0)}, {pathVec(1e6f, 1e6f, 1e6f), pathVec(1e6f, 1e6f, 1e6f)}});
    r.table({4});
    Particle* p = particleOnPath(r, 2.0f);
    JxVector3 out;
    r.rig.gen.evalStripPath(r.work(p), &out, 0);
    expectPathVec(out, 4.0 * 0.6875, 0, 0, 1e-4, "clamped indices");
}

TEST(StripPath, OrientedOffsetAndTheJoint) {
    ParticleBlockWriter motion = stripPathBlock(1, false);
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {kPathBent});
    r.table({3, 7});
    r.rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    r.rig.joint.mScale = pathVec(2, 1, 1);
    Particle* p = particleOnPath(r, 1.0f);
    MotionWork* m = r.work(p);
    pathOf(*m).mOrigin = pathVec(1, 0, 5);
    JxVector3 out;
    r.rig.gen.evalStripPath(m, &out, 0);
    // (origin + (1, 0, 0)) x scale = (4, 0, 5): the joint's scale takes the origin too; the
    // joint turns x onto y.
    expectPathVec(out, 10, 24, 35, 1e-5, "plain");
    // A quarter turn about z first: the offset becomes (0, 1, 0), then (1, 1, 5) x scale.
    m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    pathOf(*m).mPathAngles = pathVec(0, 0, kPathQuarterTurn);
    r.rig.gen.evalStripPath(m, &out, 0);
    expectPathVec(out, 9, 22, 35, 1e-5, "oriented");
    EXPECT_EQ(out.w, 0.0f);
}

TEST(StripPath, WithoutMotionDataNothingIsEvaluated) {
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {kPathBent});
    Particle* p = particleOnPath(r, 9.0f);
    r.rig.gen.mpMotionData = nullptr;
    JxVector3 out = pathVec(7, 7, 7);
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectPathVec(out, 7, 7, 7, 0, "unchanged");
}

TEST(StripPath, MissingStripRefusesTheParticle) {
    // The descriptor names strip 3 of a resource of one strip.
    PathRig r(MOVE_STRIP, stripPathBlock(1, false, 3));
    fillPathStrip(r.strip, {kPathBent});
    Particle* p = r.rig.gen.allocParticle(0);
    EmitContext c;
    EXPECT_FALSE(r.rig.gen.initParticle(p, &c));
    r.rig.gen.freeParticle(p);
    // The same strip in range is taken.
    PathRig ok(MOVE_STRIP, stripPathBlock(1, false, 0));
    fillPathStrip(ok.strip, {kPathBent});
    ok.table({3, 7});
    Particle* q = ok.rig.gen.allocParticle(0);
    EXPECT_TRUE(ok.rig.gen.initParticle(q, &c));
    // A strip that goes away later ends its particles on their next step.
    ok.strip.mPartsNum = 0;
    ok.rig.gen.moveParticles();
    EXPECT_EQ(ok.rig.liveCount(), 0u);
}

TEST(StripPath, TableLargerThanTheWorkBufferIsNotRead) {
    PathRig r(MOVE_STRIP, stripPathBlock(3, false, 0, 2000));
    fillPathStrip(r.strip, {kPathBent});
    Particle* p = particleOnPath(r, 1.0f);
    JxVector3 out = pathVec(7, 7, 7);
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectPathVec(out, 7, 7, 7, 0, "unchanged");
}

TEST(StripPath, StraightStripTakesOneTableEntryPerSegment) {
    // Straight strips are measured per segment whatever the samples per point say.
    PathRig r(MOVE_STRIP, stripPathBlock(1, false, 0, 4));
    fillPathStrip(r.strip, {kPathBent});
    std::vector<float> table(8, 0.0f);
    fillPathLengthTable(table.data(), kPathBent.data(), 3, PATH_STRAIGHT, 4, false);
    r.table(table);
    Particle* p = particleOnPath(r, 5.0f);
    JxVector3 out;
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), 0u);
    expectPathVec(out, 3, 2, 0, 1e-5, "distance 5");
    p = particleOnPath(r, 7.5f);
    EXPECT_EQ(r.rig.gen.evalStripPath(r.work(p), &out, 0), PATH_END_REACHED);
}

TEST(StripPath, CircleStripIsFollowedAtItsSpeed) {
    // A closed circle of 16 points, radius 5, measured with 8 samples per cubic segment: the
    // particle stays on the circle and each frame's step is its speed.
    constexpr int kPoints = 16;
    constexpr float kRadius = 5.0f;
    std::vector<JxVector3> circle;
    for (int i = 0; i < kPoints; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kPoints;
        circle.push_back(pathVec(kRadius * std::cos(a), 0, kRadius * std::sin(a)));
    }
    ParticleBlockWriter motion = stripPathBlock(3, true, 0, 8);
    motion.range(MOTION_SPEED, 0.5f, 0.0f);
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {circle});
    std::vector<float> table(8 * kPoints, 0.0f);
    fillPathLengthTable(table.data(), circle.data(), kPoints, PATH_CUBIC, 8, true);
    r.table(table);
    EXPECT_NEAR(table.back(), 2 * 3.14159265 * kRadius, 0.05);
    Particle* p = r.rig.emit();
    JxVector3 last = p->current();
    for (int frame = 0; frame < 150; ++frame) {  // more than two laps
        ASSERT_TRUE(r.rig.gen.moveParticles());
        const JxVector3 at = p->current();
        EXPECT_NEAR(std::sqrt(at.x * at.x + at.z * at.z), kRadius, 0.02) << frame;
        EXPECT_NEAR(vecLength(vecSub(at, last)), 0.5, 0.01) << frame;
        EXPECT_EQ(p->flags & PATH_END_REACHED, 0u);
        last = at;
    }
}

TEST(StripPath, SpeedIsAddedBeforeItGrows) {
    ParticleBlockWriter motion = stripPathBlock(1, false);
    motion.range(MOTION_SPEED, 1.0f, 0.0f).range(MOTION_PATH_ACCEL, 0.5f, 0.0f);
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {kPathBent});
    r.table({3, 7});
    Particle* p = r.rig.emit();
    // Distances 1, 2.5, 4.5 and 7 along the bent strip.
    const JxVector3 want[] = {pathVec(1, 0, 0), pathVec(2.5f, 0, 0), pathVec(3, 1.5f, 0), pathVec(3, 4, 0)};
    for (const JxVector3& w : want) {
        ASSERT_TRUE(r.rig.gen.moveParticles());
        expectPathVec(p->current(), w.x, w.y, w.z, 1e-5, "along the strip");
    }
}

TEST(StripPath, GeneratorMeasuresItsStripAndItsParticlesFollowIt) {
    // The generator's own work buffer and length table, made from the path resource on its
    // first prepared frame; the particles then travel the bent strip at speed 1.
    sEffect effects;
    effects.setTempBuffSize(4096);
    ParticleBlockWriter motion = stripPathBlock(1, false);
    motion.range(MOTION_SPEED, 1.0f, 0.0f);
    Rig rig(MOVE_STRIP, 0, motion);
    rEffectStrip strip;
    fillPathStrip(strip, {kPathBent});
    rEffectList::TextureSet set{};
    set.moveStrip = &strip;
    rig.gen.mpTextureSet = &set;
    ASSERT_TRUE(rig.gen.allocBuffers());
    rig.gen.prepareExtraData(false);
    cParticleGenerator::StripTable table;
    ASSERT_TRUE(rig.gen.getStripTable(&table));
    EXPECT_EQ(table.count, 2u);
    EXPECT_FLOAT_EQ(table.total, 7.0f);
    Particle* p = rig.emit();
    const JxVector3 want[] = {pathVec(1, 0, 0), pathVec(2, 0, 0), pathVec(3, 0, 0), pathVec(3, 1, 0),
                              pathVec(3, 2, 0), pathVec(3, 3, 0), pathVec(3, 4, 0), pathVec(3, 4, 0)};
    for (size_t k = 0; k < 8; ++k) {
        ASSERT_TRUE(rig.gen.moveParticles());
        expectPathVec(p->current(), want[k].x, want[k].y, want[k].z, 1e-5, "along the strip");
        EXPECT_EQ((p->flags & PATH_END_REACHED) != 0, k >= 6) << k;
    }
    rig.gen.mpTextureSet = nullptr;
}

TEST(StripPath, FollowedStripIsFetchedThroughTheParentEveryFrame) {
    // The bent strip followed on the owner's parent model (motion word 0x78 bit 14 with the
    // owner's parent-model state): its points are kept in the motion data and fetched through
    // the parent every prepared frame, so the table stays 3, 7 and the particles travel the
    // strip where the parent has taken it.
    sEffect effects;
    effects.setTempBuffSize(4096);
    ParticleBlockWriter motion = stripPathBlock(1, false);
    motion.u32(MOTION_STRIP_DESCRIPTOR, 1u | 1u << 14);
    motion.range(MOTION_SPEED, 1.0f, 0.0f);
    Rig rig(MOVE_STRIP, 0, motion);
    rEffectStrip strip;
    fillPathStrip(strip, {kPathBent});
    rEffectList::TextureSet set{};
    set.moveStrip = &strip;
    rig.gen.mpTextureSet = &set;
    uModel parent;
    parent.mWorldMatrix.m[3][0] = 10.0f;
    rig.owner.mpParent = &parent;
    rig.owner.setStateBit(uBaseEffect::kStateParentModel, true);
    ASSERT_TRUE(rig.gen.allocBuffers());
    rig.gen.prepareExtraData(false);
    const JxVector3* kept = rig.gen.getStripKeptPoints();
    ASSERT_NE(kept, nullptr);
    expectPathVec(kept[0], 10, 0, 0, 1e-6, "kept point 0");
    expectPathVec(kept[2], 13, 4, 0, 1e-6, "kept point 2");
    cParticleGenerator::StripTable table;
    ASSERT_TRUE(rig.gen.getStripTable(&table));
    EXPECT_FLOAT_EQ(table.entries[0], 3.0f);
    EXPECT_FLOAT_EQ(table.total, 7.0f);
    Particle* p = rig.emit();
    for (float x : {11.0f, 12.0f, 13.0f}) {
        ASSERT_TRUE(rig.gen.moveParticles());
        expectPathVec(p->current(), x, 0, 0, 1e-5, "along the first segment");
    }
    // The parent moves: the next prepared frame fetches the strip where it now stands.
    parent.mWorldMatrix.m[3][0] = 20.0f;
    parent.mWorldMatrix.m[3][2] = 5.0f;
    rig.gen.prepareExtraData(false);
    expectPathVec(kept[0], 20, 0, 5, 1e-6, "kept point 0 moved");
    expectPathVec(kept[2], 23, 4, 5, 1e-6, "kept point 2 moved");
    ASSERT_TRUE(rig.gen.getStripTable(&table));
    EXPECT_FLOAT_EQ(table.total, 7.0f);
    for (float y : {1.0f, 2.0f}) {
        ASSERT_TRUE(rig.gen.moveParticles());
        expectPathVec(p->current(), 23, y, 5, 1e-5, "up the second segment on the moved parent");
    }
    rig.owner.mpParent = nullptr;
    rig.gen.mpTextureSet = nullptr;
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
        ParticleBlockWriter motion = stripPathBlock(1, c.closed);
        motion.f32(MOTION_HOP_EASE, 1.0f / 3.0f).f32(MOTION_HOP_EASE + 4, 2.0f / 3.0f);  // linear
        PathRig r(MOVE_STRIP, motion);
        fillPathStrip(r.strip, {kPathRectangle});
        r.table({3, 5, 8, 10});
        Particle* p = particleOnPath(r, 0.0f);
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

TEST(StripHops, TheHopEaseShapesWhereEachHopLands) {
    // Ease control points 0 and 0: the eased share of hop k of 4 is (k / 4)^3 of the open
    // rectangle's length 8.
    ParticleBlockWriter motion = stripPathBlock(1, false);
    motion.f32(MOTION_HOP_EASE, 0.0f).f32(MOTION_HOP_EASE + 4, 0.0f);
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {kPathRectangle});
    r.table({3, 5, 8});
    Particle* p = particleOnPath(r, 0.0f);
    MotionWork* m = r.work(p);
    m->mFlags = static_cast<uint16_t>(MOTION_FLAG_ON_PATH | MOTION_FLAG_HOP_FORWARD);
    pathOf(*m).mHopCount = 4;
    pathOf(*m).mHopIndex = 0;
    const double want[] = {0.125, 1.0, 3.375, 8.0};
    for (double w : want) {
        r.rig.gen.advanceStripParam(m, 1);
        EXPECT_NEAR(m->mParam[1], w, 1e-5) << pathOf(*m).mHopIndex;
    }
}

TEST(StripHops, BackwardHopsFindTheirPlaceBehindTheSearchHint) {
    ParticleBlockWriter motion = stripPathBlock(1, true);
    motion.f32(MOTION_HOP_EASE, 1.0f / 3.0f).f32(MOTION_HOP_EASE + 4, 2.0f / 3.0f);
    motion.u8(MOTION_PATH_END, 0x10).range16(MOTION_PATH_HOPS, 4, 0).range(MOTION_PATH_START, 7.5f, 0.0f);
    motion.range(MOTION_SPEED, 1.0f, 0.0f);  // positive: the search hint is kept
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {kPathRectangle});
    r.table({3, 5, 8, 10});
    Particle* p = r.rig.emit();
    EXPECT_EQ(pathOf(*r.work(p)).mHopIndex, 3);
    expectPathVec(p->current(), 0.5, 2, 0, 1e-5, "birth at 7.5");
    const JxVector3 want[] = {pathVec(3, 2, 0), pathVec(2.5f, 0, 0), pathVec(0, 0, 0)};
    for (const JxVector3& w : want) {
        r.rig.gen.moveParticles();
        expectPathVec(p->current(), w.x, w.y, w.z, 1e-5, "hop");
    }
}

TEST(StripHops, TravelAdvanceAddsTheSpeed) {
    PathRig r(MOVE_STRIP, stripPathBlock(1, false));
    fillPathStrip(r.strip, {kPathBent});
    Particle* p = particleOnPath(r, 2.0f);
    MotionWork* m = r.work(p);
    m->mSpeed = 1.25f;
    r.rig.gen.advanceStripParam(m, 0);
    EXPECT_EQ(m->mParam[0], 3.25f);
}

// [SECTION] Line paths

ParticleBlockWriter linePathBlock(float speed, float increment, float lengthFactor) {
    ParticleBlockWriter b = makeMotionBlock();
    b.range(MOTION_SPEED, speed, 0).range(MOTION_PATH_ACCEL, increment, 0).f32(MOTION_LINE_LENGTH, lengthFactor);
    return b;
}

TEST(LinePath, SpeedIsAddedBeforeItGrows) {
    PathRig r(MOVE_LINE, linePathBlock(2.0f, 0.5f, 100.0f));
    Particle* p = r.rig.emit();
    const double want[] = {2, 4.5, 7.5, 11};
    for (double y : want) {
        ASSERT_TRUE(r.rig.gen.moveParticles());
        expectPathVec(p->current(), 0, y, 0, 1e-5, "along +Y");
    }
    // The travel direction is the step's.
    expectPathVec(r.work(p)->mTravel, 0, 3.5, 0, 1e-5, "travel");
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
        {0, 0, 6.0f, 6.0f, 0},                  {0, 0, 0.0f, 0.0f, 0},
        {0, 1, 9.0f, 6.0f, PATH_END_REACHED},
        {2, 0, 9.0f, 6.0f, PATH_END_REACHED},  {2, 1, 9.0f, 9.0f, PATH_END_REACHED},
        {2, 1, -2.0f, -2.0f, PATH_END_REACHED},
    };
    for (const Case& c : cases) {
        ParticleBlockWriter motion = linePathBlock(0, 0, 3.0f);
        motion.u8(MOTION_RELEASE_MODE, c.release).u8(MOTION_PATH_END, c.ends);
        PathRig r(MOVE_LINE, motion);
        r.area()[7] = 2.0f;
        Particle* p = particleOnPath(r, c.start);
        MotionWork* m = r.work(p);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalLinePath(m, &out, 1), c.bits) << int(c.release) << " " << c.start;
        EXPECT_EQ(m->mParam[1], c.param) << int(c.release) << " " << c.start;
        expectPathVec(out, 0, c.param, 0, 1e-6, "on the axis");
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
        ParticleBlockWriter motion = linePathBlock(4.0f, 0, 1.0f);
        motion.u8(MOTION_PATH_END, c.ends);
        PathRig r(MOVE_LINE, motion);
        Particle* p = r.rig.emit();
        r.rig.gen.moveParticles();
        ASSERT_EQ(r.rig.liveCount(), c.alive ? 1u : 0u) << int(c.ends);
        if (!c.alive) continue;
        EXPECT_EQ(p->flags & PATH_END_REACHED, PATH_END_REACHED);
        EXPECT_EQ(p->flags & 0x0002u, c.flag2);
        expectPathVec(p->current(), 0, 1, 0, 1e-6, "held at the end");
    }
}

TEST(LinePath, DirectionCurveTurnsThePathEveryFrame) {
    // Angles about z from 0 to a quarter turn over two frames: the line swings from +Y to -X.
    KeyCurveWriter angles;
    angles.vec3Key(0, pathVec(0, 0, 0)).vec3Key(2, pathVec(0, 0, kPathQuarterTurn));
    ParticleBlockWriter motion = linePathBlock(1.0f, 0.0f, 100.0f);
    motion.curve16(MOTION_DIRECTION_CURVE, angles);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    EXPECT_EQ(r.work(p)->mFlags & (MOTION_FLAG_PATH_ORIENTED | MOTION_FLAG_DIRECTION_CURVE),
              MOTION_FLAG_PATH_ORIENTED | MOTION_FLAG_DIRECTION_CURVE);
    r.rig.gen.moveParticles();
    expectPathVec(p->current(), -0.70710678, 0.70710678, 0, 1e-5, "an eighth turn at distance 1");
    r.rig.gen.moveParticles();
    expectPathVec(p->current(), -2, 0, 0, 1e-5, "a quarter turn at distance 2");
}

TEST(LinePath, ResyncDoesNotAdvanceTheParameter) {
    PathRig r(MOVE_LINE, linePathBlock(2.0f, 0.0f, 100.0f));
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();
    MotionWork* m = r.work(p);
    const float before[2] = {m->mParam[0], m->mParam[1]};
    r.rig.joint.mMatrix.m[3][0] = 5.0f;  // the owner moved late
    r.rig.gen.updateParticleExtra(p);
    EXPECT_EQ(m->mParam[0], before[0]);
    EXPECT_EQ(m->mParam[1], before[1]);
    EXPECT_EQ(p->flags & PARTICLE_JUMPED, PARTICLE_JUMPED);
    expectPathVec(p->current(), 5, 2, 0, 1e-6, "re-evaluated under the moved joint");
}

TEST(LinePath, LateMoveRecomputesThePreviousSlot) {
    PathRig r(MOVE_LINE, linePathBlock(2.0f, 0.0f, 100.0f));
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();  // parameter 2
    r.rig.joint.mMatrix.m[3][0] = 10.0f;
    r.rig.joint.mFlags |= uEffectJoint::kEveryStep;
    r.rig.gen.moveParticles();  // parameter 4
    expectPathVec(p->current(), 10, 4, 0, 1e-6, "current");
    expectPathVec(p->previous(), 10, 2, 0, 1e-6, "previous under the moved joint");
}

TEST(LinePath, OnAVertexResourceTheOffsetTurnsOntoThePointsNormal) {
    // The path origin is the particle's attach record: point (1, 2, 3) of normal +X. The line's
    // offset along +Y turns onto the normal, joins the point, then goes through the joint.
    PathRig r(MOVE_LINE, linePathBlock(0.0f, 0.0f, 100.0f));
    VertexPointSetDesc set;
    set.points.push_back({pathVec(1, 2, 3), pathVec(1, 0, 0)});
    const std::vector<uint8_t> bytes = buildVertexPointSets({set});
    rVertices vertices;
    vertices.allocData(static_cast<uint32_t>(bytes.size()));
    std::memcpy(vertices.getData(), bytes.data(), bytes.size());
    r.vertices(&vertices);
    r.rig.joint.mMatrix.m[3][2] = 10.0f;
    Particle* p = particleOnPath(r, 2.0f);
    MotionWork* m = r.work(p);
    const AttachPoint a = placementtest::attachRecord(0, 1, 0, 0.0f);
    static_assert(sizeof(a) == 2 * sizeof(JxVector3));
    std::memcpy(&pathOf(*m).mOrigin, &a, sizeof(a));
    JxVector3 out;
    EXPECT_EQ(r.rig.gen.evalLinePath(m, &out, 0), 0u);
    expectPathVec(out, 3, 2, 13, 1e-5, "on the point");
    r.vertices(nullptr);
}

TEST(LinePath, LateMoveTurnsThePreviousSlotByThePreviousFramesAngles) {
    // The direction curve of DirectionCurveTurnsThePathEveryFrame read at the owner's timer, on
    // a joint moved every step: the previous slot is distance 1 at last frame's eighth turn, the
    // current one distance 2 at this frame's quarter turn; a resync keeps this frame's angles.
    KeyCurveWriter angles(0, false, 2);
    angles.vec3Key(0, pathVec(0, 0, 0)).vec3Key(2, pathVec(0, 0, kPathQuarterTurn));
    ParticleBlockWriter motion = linePathBlock(1.0f, 0.0f, 100.0f);
    motion.curve16(MOTION_DIRECTION_CURVE, angles);
    PathRig r(MOVE_LINE, motion);
    r.rig.joint.mFlags |= uEffectJoint::kEveryStep;
    Particle* p = r.rig.emit();
    for (uint32_t timer : {1u, 2u}) {
        r.rig.owner.mTimer = timer;
        r.rig.gen.moveParticles();
    }
    expectPathVec(p->current(), -2, 0, 0, 1e-5, "current");
    expectPathVec(p->previous(), -0.70710678, 0.70710678, 0, 1e-5, "previous");
    r.rig.gen.updateParticleExtra(p);
    expectPathVec(p->current(), -2, 0, 0, 1e-5, "current after a resync");
    expectPathVec(p->previous(), -0.70710678, 0.70710678, 0, 1e-5, "previous after a resync");
}

TEST(LinePath, GroundStopsPathParticlesUnlessTheCollisionBlockSkipsPaths) {
    for (bool skip : {false, true}) {
        ParticleBlockWriter collision = makeCollisionBlock();
        collision.u8(0, ParticleCollisionBlock::kStopEnd);
        collision.u8(1, static_cast<uint8_t>(ParticleCollisionBlock::kGround |
                                             (skip ? ParticleCollisionBlock::kNoPathCollision : 0)));
        collision.f32(0x20, -5.0f);  // the plane at the joint's height - 5
        ParticleBlockWriter motion = linePathBlock(2.0f, 0.0f, 100.0f);
        motion.u16(MOTION_COLLISION, static_cast<uint16_t>(motion.append(collision.bytes())));
        motion.curve16(MOTION_SPEED_CURVE, KeyCurveWriter().floatKey(0, 2.0f));  // the same speed, keyed
        PathRig r(MOVE_LINE, motion);
        r.rig.gen.mGenFlags = (r.rig.gen.mGenFlags & ~0xF0u) | (3u << 4);  // down the -Y axis
        r.rig.joint.mMatrix.m[3][1] = 5.0f;
        Particle* p = r.rig.emit();
        ASSERT_EQ(r.work(p)->motionState(), MOTION_STATE_COLLIDE);
        ASSERT_NE(r.work(p)->mFlags & MOTION_FLAG_SPEED_CURVE, 0);
        r.rig.gen.moveParticles();
        r.rig.gen.moveParticles();
        ASSERT_EQ(r.rig.liveCount(), 1u) << "above the ground";
        r.rig.gen.moveParticles();  // from y = 1 to y = -1
        if (skip) {
            expectPathVec(p->current(), 0, -1, 0, 1e-5, "through the ground");
            EXPECT_EQ(r.work(p)->motionState(), MOTION_STATE_COLLIDE);
            EXPECT_NE(r.work(p)->mFlags & MOTION_FLAG_SPEED_CURVE, 0);
        } else {
            expectPathVec(p->current(), 0, 0, 0, 1e-5, "stopped on the ground");
            EXPECT_EQ(r.work(p)->motionState(), MOTION_STATE_DEAD);
            EXPECT_EQ(p->flags & COLLIDE_HIT, COLLIDE_HIT);
            // The hit ends the keyed speed and fall.
            EXPECT_EQ(r.work(p)->mFlags & (MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE), 0);
        }
        r.rig.gen.moveParticles();
        EXPECT_EQ(r.rig.liveCount(), skip ? 1u : 0u) << skip;
    }
}

// [SECTION] Release from the path

TEST(PathRelease, ModeOneFliesOnAtTheLastStepsLength) {
    ParticleBlockWriter motion = linePathBlock(3.0f, 0.0f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 1);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    r.rig.gen.moveParticles();  // the timer is 0: released after this step
    expectPathVec(p->current(), 0, 3, 0, 1e-6, "first step on the path");
    EXPECT_EQ(m->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_EQ(m->mSpeed, 3.0f);
    r.rig.gen.moveParticles();
    r.rig.gen.moveParticles();
    expectPathVec(p->current(), 0, 9, 0, 1e-5, "free flight at speed 3");
}

TEST(PathRelease, ModeThreeReleasesAtRestThenAcceleratesAndFalls) {
    ParticleBlockWriter motion = linePathBlock(2.0f, 0.5f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 3).range16(MOTION_PATH_TIMER, 1, 0).range(MOTION_GRAVITY, 0.1f, 0.0f);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    const double want[] = {2.0, 4.5, 4.5, 4.9, 5.7};
    for (double y : want) {
        r.rig.gen.moveParticles();
        expectPathVec(p->current(), 0, y, 0, 1e-5, "height");
    }
    EXPECT_NEAR(r.work(p)->mAccelVec.y, 0.5f, 1e-6);
}

TEST(PathRelease, ReleaseAtTheEndOverridesTheTimer) {
    ParticleBlockWriter motion = linePathBlock(4.0f, 0.0f, 1.0f);
    motion.u8(MOTION_RELEASE_MODE, 1).u8(MOTION_PATH_END, PATH_END_RELEASE).range16(MOTION_PATH_TIMER, 50, 0);
    PathRig r(MOVE_LINE, motion);
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();  // reaches the end (length 1) at once, not clamped
    EXPECT_EQ(r.work(p)->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_EQ(r.work(p)->mTimer, 0);
    expectPathVec(p->current(), 0, 4, 0, 1e-6, "the step ran past the end");
    // Short of the end the timer runs on.
    ParticleBlockWriter longer = linePathBlock(4.0f, 0.0f, 10.0f);
    longer.u8(MOTION_RELEASE_MODE, 1).u8(MOTION_PATH_END, PATH_END_RELEASE).range16(MOTION_PATH_TIMER, 50, 0);
    PathRig s(MOVE_LINE, longer);
    Particle* q = s.rig.emit();
    s.rig.gen.moveParticles();
    EXPECT_NE(s.work(q)->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_EQ(s.work(q)->mTimer, 49);
}

TEST(PathRelease, ModeTwoTakesTheSpeedRangeAndTheGravityIsScaled) {
    // Speed 2 growing by 0.5: the second step is 2.5 long, but mode 2 flies on at the speed
    // range's 2; the gravity takes the owner's factor and, scaled falls, the joint's y scale.
    ParticleBlockWriter motion = linePathBlock(2.0f, 0.5f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 2).range16(MOTION_PATH_TIMER, 1, 0).range(MOTION_GRAVITY, 0.1f, 0.0f);
    PathRig r(MOVE_LINE, motion);
    r.rig.owner.mGravityCoef = 2.0f;
    r.rig.joint.mScale = pathVec(1, 3, 1);
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    ASSERT_NE(m->mState & MOTION_STATE_FALL_SCALED, 0);
    r.rig.gen.moveParticles();
    ASSERT_NE(m->mFlags & MOTION_FLAG_ON_PATH, 0);
    r.rig.gen.moveParticles();
    ASSERT_EQ(m->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_FLOAT_EQ(m->mSpeed, 2.0f);
    EXPECT_FLOAT_EQ(m->mAccel, 0.5f);
    EXPECT_FLOAT_EQ(m->mGravity, 0.1f * 2.0f * 3.0f);
    EXPECT_EQ(m->mFall, 0.0f);
    expectPathVec(m->mVelocity, 0, 2, 0, 1e-6, "velocity along the path");
}

TEST(PathRelease, KeyedSpeedAndFallAreReadAtTheRelease) {
    // A speed curve and a fall curve (not read at birth only) key the free flight: the speed
    // is the curve's, not the last step's length, and the fall takes the joint's y scale.
    ParticleBlockWriter motion = linePathBlock(2.0f, 0.0f, 100.0f);
    motion.u8(MOTION_RELEASE_MODE, 1);
    motion.curve16(MOTION_SPEED_CURVE, KeyCurveWriter().floatKey(0, 0.75f));
    motion.curve16(MOTION_FALL_CURVE, KeyCurveWriter().floatKey(0, 0.25f));
    PathRig r(MOVE_LINE, motion);
    r.rig.joint.mScale = pathVec(1, 2, 1);
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    m->mFlags &= static_cast<uint16_t>(~(MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE));
    r.rig.gen.moveParticles();
    ASSERT_EQ(m->mFlags & MOTION_FLAG_ON_PATH, 0);
    EXPECT_FLOAT_EQ(m->mSpeed, 0.75f);
    EXPECT_FLOAT_EQ(m->mFall, 0.5f);
    EXPECT_EQ(m->mFlags & (MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE),
              MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE);
}

// [SECTION] Curve paths

TEST(CurvePath, PositionCurveScaledByTheRandomVectorAndItsEnd) {
    KeyCurveWriter curve;
    curve.vec3Key(0, pathVec(0, 0, 0)).vec3Key(4, pathVec(4, 8, -4));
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
        expectPathVec(p->current(), 2 * k, 0.5 * 2 * k, -k, 1e-5, "curve x random vector");
        EXPECT_EQ((p->flags & PATH_END_REACHED) != 0, age > 4) << age;
    }
}

TEST(CurvePath, OrientedCurveOffsetTurnsByThePathAngles) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.curve32(MOTION_PATH_CURVE, KeyCurveWriter().vec3Key(0, pathVec(0, 0, 0)));
    PathRig r(MOVE_CURVE, motion);
    r.area()[0] = 3.0f;
    Particle* p = particleOnPath(r, 0.0f);
    MotionWork* m = r.work(p);
    m->mFlags &= static_cast<uint16_t>(~MOTION_FLAG_PATH_ORIENTED);
    curvePathOf(*m).mOrigin = pathVec(0, 0, 1);
    JxVector3 out;
    r.rig.gen.evalCurvePath(m, pathVec(1, 0, 0), &out);
    expectPathVec(out, 3, 0, 1, 1e-6, "plain");
    m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    curvePathOf(*m).mPathAngles = pathVec(0, 0, kPathQuarterTurn);
    r.rig.gen.evalCurvePath(m, pathVec(1, 0, 0), &out);
    expectPathVec(out, 0, 3, 1, 1e-6, "a quarter turn about z");
}

TEST(CurvePath, LateMoveTakesThePreviousSlotAtLastFramesTime) {
    // A position curve read at the owner's timer (one frame back is one tick back; the
    // particle's own age has no earlier frame) on a joint moved every step.
    KeyCurveWriter curve(0, false, 2);
    curve.vec3Key(0, pathVec(0, 0, 0)).vec3Key(4, pathVec(4, 8, -4));
    ParticleBlockWriter motion = makeMotionBlock();
    motion.curve32(MOTION_PATH_CURVE, curve);
    PathRig r(MOVE_CURVE, motion);
    r.rig.joint.mFlags |= uEffectJoint::kEveryStep;
    Particle* p = r.rig.emit();
    r.rig.joint.mMatrix.m[3][0] = 10.0f;
    r.rig.owner.mTimer = 3;
    r.rig.gen.moveParticles();
    expectPathVec(p->current(), 13, 6, -3, 1e-5, "the curve at tick 3");
    expectPathVec(p->previous(), 12, 4, -2, 1e-5, "the curve at tick 2");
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
    const JxVector3 one[4] = {pathVec(0, 0, 0), pathVec(0, -2, 0), pathVec(0, -2, 0), pathVec(3, -2, 0)};
    std::memcpy(s->positions(1), one, sizeof(one));
    for (uint32_t i = 0; i < 4; ++i) s->positions(0)[i] = pathVec(50, 50, 50);
    s->totalLength = 5.0f;
    r.rig.joint.mMatrix.m[3][0] = 1.0f;  // the root hangs at the joint
    struct Case {
        float t;
        JxVector3 at;
        uint32_t bits;
    };
    const Case cases[] = {{1.0f, pathVec(1, -1, 0), 0}, {2.0f, pathVec(1, -2, 0), 0}, {3.5f, pathVec(2.5f, -2, 0), 0},
                          {5.0f, pathVec(4, -2, 0), PATH_END_REACHED}, {8.0f, pathVec(4, -2, 0), PATH_END_REACHED}};
    for (const Case& c : cases) {
        Particle* p = particleOnPath(r, c.t);
        JxVector3 out;
        EXPECT_EQ(r.rig.gen.evalPolylinePath(r.work(p), &out, 0, 1), c.bits) << c.t;
        expectPathVec(out, c.at.x, c.at.y, c.at.z, 1e-5, "on the strand");
    }
}

// The rig's generator strand cleared to two points, slot 0 running 4 down -Y from its root.
Strand* twoPointStrandDown(PathRig& r) {
    Strand* s = r.strand();
    std::memset(s, 0, Strand::generatorBytes(2));
    s->flags = Strand::makeFlags(STRAND_GENERATOR, 2, 0);
    s->positions(0)[1] = pathVec(0, -4, 0);
    s->totalLength = 4.0f;
    return s;
}

TEST(PolylinePath, OriginTurnedByTheJoint) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.u8(MOTION_STRAND_POINTS, 2);
    PathRig r(MOVE_POLYLINE, motion);
    twoPointStrandDown(r);
    r.rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    r.rig.joint.mScale = pathVec(2, 1, 1);
    Particle* p = particleOnPath(r, 1.0f);
    pathOf(*r.work(p)).mOrigin = pathVec(1, 0, 0);
    JxVector3 out;
    r.rig.gen.evalPolylinePath(r.work(p), &out, 0, 0);
    // (2, 0, 0) turned onto +Y, plus the strand point (0, -1, 0).
    expectPathVec(out, 0, 1, 0, 1e-6, "origin and strand");
}

TEST(PolylinePath, OrientedStrandPointTurnsOutOfTheJointThroughTheAnglesOntoDirectionOne) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.u8(MOTION_STRAND_POINTS, 2);
    PathRig r(MOVE_POLYLINE, motion);
    Strand* s = twoPointStrandDown(r);
    s->worldDir1 = pathVec(0, 0, -1);
    r.rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Particle* p = particleOnPath(r, 1.0f);
    MotionWork* m = r.work(p);
    pathOf(*m).mOrigin = pathVec(0, 0, 0);
    m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    pathOf(*m).mAccelVec = pathVec(0, kPathQuarterTurn, 0);  // the polyline's path angles
    JxVector3 out;
    r.rig.gen.evalPolylinePath(m, &out, 0, 0);
    // The strand point (0, -1, 0) taken back out of the joint's turn is (-1, 0, 0); a quarter
    // turn about y takes it to (0, 0, 1); the turn of the axis +Y onto direction 1 (-Z), to
    // (0, 1, 0).
    expectPathVec(out, 0, 1, 0, 1e-5, "oriented");
    m->mFlags &= static_cast<uint16_t>(~MOTION_FLAG_PATH_ORIENTED);
    r.rig.gen.evalPolylinePath(m, &out, 0, 0);
    expectPathVec(out, 0, -1, 0, 1e-5, "plain");
}

TEST(PolylinePath, LateMoveTakesThePreviousSlotFromTheStrandsPreviousPoints) {
    // Slot 0 of the strand runs down -Y, slot 1 along +X; the generator draws slot 0 as its
    // current one. On a joint moved every step the previous place is on the previous slot.
    ParticleBlockWriter motion = makeMotionBlock();
    motion.u8(MOTION_STRAND_POINTS, 2).range(MOTION_SPEED, 1.0f, 0.0f);
    PathRig r(MOVE_POLYLINE, motion);
    Strand* s = twoPointStrandDown(r);
    s->positions(1)[1] = pathVec(4, 0, 0);
    ASSERT_EQ(r.rig.gen.currentSlotBit(), 0u);
    ASSERT_EQ(r.rig.gen.previousSlotBit(), 1u);
    r.rig.joint.mFlags |= uEffectJoint::kEveryStep;
    Particle* p = r.rig.emit();
    r.rig.gen.moveParticles();
    r.rig.gen.moveParticles();
    expectPathVec(p->current(), 0, -2, 0, 1e-5, "distance 2 on slot 0");
    expectPathVec(p->previous(), 1, 0, 0, 1e-5, "distance 1 on slot 1");
}

TEST(PolylinePath, ParticlesRunDownTheGeneratorStrand) {
    // A strand of 6 points and length 5 hanging straight down from the joint at (0, 10, 0); its
    // parameters lie at 0x80 of the motion block.
    ParticleBlockWriter motion(0x120);
    motion.u8(MOTION_STRAND_POINTS, 6).range(MOTION_SPEED, 1.0f, 0.0f);
    StrandParams prm;
    std::memset(&prm, 0, sizeof(prm));
    prm.length[0] = 5.0f;
    prm.accel[0] = 0.02f;
    prm.retention[0] = 0.9f;
    prm.stiffness[0] = 0.3f;
    prm.directionWord = 3 | 2u << 16;  // -Y, a root ramp of 2
    prm.elasticMaxFactor = 1.0f;
    prm.growthDecay = 1.0f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&prm);
    for (uint32_t i = 0; i < sizeof(prm); ++i) motion.u8(0x80 + i, bytes[i]);
    PathRig r(MOVE_POLYLINE, motion);
    r.rig.joint.mMatrix.m[3][1] = 10.0f;
    auto frame = [&r] {
        r.rig.gen.mGenFlags ^= cParticleGenerator::kGenCurrentSlot | cParticleGenerator::kGenPreviousSlot;
        r.rig.gen.prepareExtraData(false);
        return r.rig.gen.moveParticles();
    };
    frame();
    ASSERT_NEAR(r.strand()->totalLength, 5.0f, 1e-4f);
    EXPECT_EQ(r.strand()->getPointCount(), 6u);
    EXPECT_EQ(r.strand()->getRootRamp(), 2u);
    Particle* p = r.rig.emit();
    for (int k = 1; k <= 7; ++k) {
        ASSERT_TRUE(frame());
        const float down = k < 5 ? static_cast<float>(k) : 5.0f;
        expectPathVec(p->current(), 0, 10 - down, 0, 1e-4, "on the strand");
        EXPECT_EQ((p->flags & PATH_END_REACHED) != 0, k >= 5) << k;
    }
}

// [SECTION] Offsets on attach points

TEST(AttachOffset, NormalOppositeTheAxisTurnsHalfAround) {
    placementtest::Generator g;
    VertexPointSetDesc set;
    set.points.push_back({pathVec(1, 2, 3), pathVec(0, -1, 0)});
    g.setPointSets(buildVertexPointSets({set}));
    g.setMain<uint8_t>(0x7C, ATTACH_POINT);
    g.mGenFlags = (g.mGenFlags & ~0xFFu) | (2u << 4);  // axis +Y
    AttachPoint a = placementtest::attachRecord(0, 1, 0, 0.0f);
    JxVector3 out;
    g.evalAttachOffset(&out, &a, pathVec(1, 1, 0.5f));
    // A half turn about z: (1, 1, 0.5) -> (-1, -1, 0.5); a mirror would keep x.
    expectPathVec(out, 0, 1, 3.5, 1e-5, "half turn");
    // Keeping the joint's rotation leaves the offset as it is.
    g.setMain<uint8_t>(0x7D, 0x04);
    g.evalAttachOffset(&out, &a, pathVec(1, 1, 0.5f));
    expectPathVec(out, 2, 3, 3.5, 1e-5, "joint rotation");
}

TEST(AttachOffset, TurnedOntoTheNormalThenThroughTheJoint) {
    placementtest::Generator g;
    VertexPointSetDesc set;
    set.points.push_back({pathVec(0, 0, 0), pathVec(1, 0, 0)});
    g.setPointSets(buildVertexPointSets({set}));
    g.setMain<uint8_t>(0x7C, ATTACH_POINT);
    g.mGenFlags = (g.mGenFlags & ~0xFFu) | (2u << 4);
    g.mJointRecord.mMatrix.m[3][2] = 7.0f;
    g.mJointRecord.mScale = pathVec(1, 1, 3);
    AttachPoint a = placementtest::attachRecord(0, 1, 0, 0.0f);
    a.offset = pathVec(0, 0, 1);
    JxVector3 out;
    g.evalAttachOffset(&out, &a, pathVec(0, 2, 0));
    // +Y turned onto +X: (2, 0, 0); plus the point's offset (0, 0, 1), x scale (1, 1, 3), + joint.
    expectPathVec(out, 2, 0, 10, 1e-5, "local space");
    EXPECT_EQ(out.w, 0.0f);
}

// [SECTION] Orbits

TEST(Orbit, QuarterTurnsVisitFourTableEntries) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range(MOTION_ACCEL, 1.0f, 0.0f).range(MOTION_ORBIT_RADIUS, 2.0f, 0.0f).range(MOTION_ORBIT_SPEED, kPathQuarterTurn, 0.0f);
    motion.f32(MOTION_ORBIT_SPIN_DECAY, 1).f32(MOTION_ORBIT_SPIN_DECAY + 4, 1).f32(MOTION_ORBIT_SPIN_DECAY + 8, 1);
    motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 1);
    for (uint32_t type : {MOVE_ORBIT, MOVE_ORBIT_SIMPLE}) {
        Rig rig(type, 0, motion);
        Particle* p = rig.emit(pathVec(5, 0, 0));
        expectPathVec(p->current(), 5, 0, 2, 1e-6, "birth: phase 0");
        const JxVector3 want[] = {pathVec(7, 0, 0), pathVec(5, 0, -2), pathVec(3, 0, 0), pathVec(5, 0, 2)};
        for (const JxVector3& w : want) {
            ASSERT_TRUE(rig.gen.moveParticles());
            expectPathVec(p->current(), w.x, w.y, w.z, 1e-6, "quarter turn");
        }
        EXPECT_FLOAT_EQ(orbitOf(*rig.work(p)).mOrbitSpeed, kPathQuarterTurn);
    }
}

TEST(Orbit, DecayFactorsAndTheMovingAnchor) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range3(MOTION_ANGLES, pathVec(0, 0, 0), pathVec(0, 0, 0)).range(MOTION_SPEED, 1.0f, 0.0f);
    motion.range(MOTION_ACCEL, 0.5f, 0.0f).range(MOTION_ORBIT_RADIUS, 1.0f, 0.0f);
    motion.range(MOTION_ORBIT_GROWTH, 1.0f, 0.0f).range3(MOTION_ORBIT_SPIN, pathVec(0, 0.2f, 0), pathVec(0, 0, 0));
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
    expectPathVec(anchorOf(*m), 0, 1.5, 0, 1e-6, "anchor");
    // Phase 0: the offset (0, 0, radius) turned about y by 0.3.
    expectPathVec(p->current(), 2.5 * std::sin(0.3), 1.5, 2.5 * std::cos(0.3), 2e-3, "orbit place");
}

TEST(Orbit, EachSpinAxisAndThePhaseSpeedDecayByTheirOwnFactors) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range(MOTION_ORBIT_RADIUS, 1.0f, 0.0f).range(MOTION_ORBIT_SPEED, 0.4f, 0.0f);
    motion.range3(MOTION_ORBIT_SPIN, pathVec(0.4f, 0.2f, 0.8f), pathVec(0, 0, 0));
    motion.f32(MOTION_ORBIT_SPIN_DECAY, 0.5f).f32(MOTION_ORBIT_SPIN_DECAY + 4, 0.25f).f32(MOTION_ORBIT_SPIN_DECAY + 8, 0.75f);
    motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 0.5f);
    Rig rig(MOVE_ORBIT, 0, motion);
    Particle* p = rig.emit();
    MotionWork* m = rig.work(p);
    const OrbitTail& o = orbitOf(*m);
    const float phase = o.mOrbitPhase;
    ASSERT_TRUE(rig.gen.stepOrbitOffset(p, m, false));
    ASSERT_TRUE(rig.gen.stepOrbitOffset(p, m, false));
    // Spins (0.4, 0.2, 0.8), then (0.2, 0.05, 0.6), then (0.1, 0.0125, 0.45); the angles sum the
    // first two. The phase gains 0.4 and 0.2; the speed is down to 0.1.
    expectPathVec(o.mOrbitSpin, 0.1, 0.0125, 0.45, 1e-6, "spin");
    expectPathVec(o.mOrbitAngles, 0.6, 0.25, 1.4, 1e-6, "angles");
    EXPECT_FLOAT_EQ(o.mOrbitPhase, phase + 0.6f);
    EXPECT_FLOAT_EQ(o.mOrbitSpeed, 0.1f);
}

TEST(Orbit, AlignedOrbitTurnsOntoTheTravelDirection) {
    ParticleBlockWriter motion = makeMotionBlock();
    motion.range(MOTION_SPEED, 1.0f, 0.0f).range(MOTION_ACCEL, 1.0f, 0.0f).range(MOTION_ORBIT_RADIUS, 3.0f, 0.0f);
    motion.range(MOTION_ORBIT_PHASE, kPathQuarterTurn, 0.0f).u8(MOTION_ORBIT_FLAGS, 0x08);
    motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 1);
    Rig rig(MOVE_ORBIT, 0, motion);
    // Axis +Y, travel +X: the orbit plane's x (phase a quarter turn) goes to -Y.
    rig.gen.mGenFlags = (rig.gen.mGenFlags & ~0xFFu) | (2u << 4);
    Particle* p = rig.gen.allocParticle(0);
    p->pos[0] = p->pos[1] = pathVec(0, 0, 0);
    MotionWork* m = rig.work(p);
    EmitContext c;
    rig.gen.initParticleMotion(p, m, &c);
    m->mTravel = pathVec(4, 0, 0);
    JxVector3 out;
    m->orbitPositionAligned(&out, pathVec(1, 1, 1), 0, 2);
    expectPathVec(out, 0, -3, 0, 1e-5, "aligned");
    m->orbitPosition(&out, pathVec(1, 1, 1), 0);
    expectPathVec(out, 3, 0, 0, 1e-5, "plain");
    // The orbit flag 0x08 makes the orbit step take the aligned place.
    p->current() = pathVec(0, 0, 0);
    ASSERT_TRUE(rig.gen.stepOrbitOffset(p, m, false));
    expectPathVec(p->current(), 0, -3, 0, 1e-5, "aligned step");
    // The orbit's own angles turn first: a quarter turn about y takes the plane's x to -z,
    // which the turn of +Y onto the travel leaves alone.
    orbitOf(*m).mOrbitAngles = pathVec(0, kPathQuarterTurn, 0);
    m->orbitPositionAligned(&out, pathVec(1, 1, 1), 0, 2);
    expectPathVec(out, 0, 0, -3, 1e-5, "angles, then aligned");
    // The joint's x scale takes the sine side of the plane, its z scale the cosine side.
    orbitOf(*m).mOrbitAngles = pathVec(0, 0, 0);
    m->orbitPosition(&out, pathVec(2, 1, 5), 0);
    expectPathVec(out, 6, 0, 0, 1e-5, "x scaled");
    orbitOf(*m).mOrbitPhase = 0.0f;
    m->orbitPosition(&out, pathVec(2, 1, 5), 0);
    expectPathVec(out, 0, 0, 15, 1e-5, "z scaled");
}

TEST(Orbit, OnlyTheCollidingOrbitStepMeetsTheGround) {
    // The ground at y 0 (the joint's height - 5); the orbit offset (2, 0, 0) turned a quarter
    // about -z points down 2 from the anchor at height 1. The step that collides stops on the
    // ground, the simple one goes through.
    for (bool collide : {true, false}) {
        ParticleBlockWriter collision = makeCollisionBlock();
        collision.u8(0, ParticleCollisionBlock::kStopEnd).u8(1, ParticleCollisionBlock::kGround).f32(0x20, -5.0f);
        ParticleBlockWriter motion = makeMotionBlock();
        motion.range(MOTION_ORBIT_RADIUS, 2.0f, 0.0f).range(MOTION_ORBIT_PHASE, kPathQuarterTurn, 0.0f);
        motion.f32(MOTION_ORBIT_GROWTH_DECAY, 1).f32(MOTION_ORBIT_SPEED_DECAY, 1);
        motion.u16(MOTION_COLLISION, static_cast<uint16_t>(motion.append(collision.bytes())));
        Rig rig(MOVE_ORBIT, 0, motion);
        rig.joint.mMatrix.m[3][1] = 5.0f;
        Particle* p = rig.emit(pathVec(0, 1, 0));
        MotionWork* m = rig.work(p);
        ASSERT_EQ(m->motionState(), MOTION_STATE_COLLIDE);
        orbitOf(*m).mOrbitAngles = pathVec(0, 0, -kPathQuarterTurn);
        p->previous() = p->current() = pathVec(0, 1, 0);
        p->flags &= ~COLLIDE_HIT;
        ASSERT_TRUE(rig.gen.stepOrbitOffset(p, m, collide));
        if (collide) {
            expectPathVec(p->current(), 0, 0, 0, 1e-5, "stopped on the ground");
            EXPECT_EQ(p->flags & COLLIDE_HIT, COLLIDE_HIT);
        } else {
            expectPathVec(p->current(), 0, -1, 0, 1e-5, "through the ground");
            EXPECT_EQ(p->flags & COLLIDE_HIT, 0u);
            EXPECT_EQ(m->motionState(), MOTION_STATE_COLLIDE);
        }
    }
}

// [SECTION] Path initialisers

TEST(PathInit, LineParticleStartsOnItsPathWithItsFirstStepsDirection) {
    ParticleBlockWriter motion = linePathBlock(1.5f, 0.0f, 100.0f);
    motion.range(MOTION_PATH_START, 2.0f, 0.0f);
    PathRig r(MOVE_LINE, motion);
    r.rig.joint.mMatrix.m[3][2] = 4.0f;
    r.rig.gen.mFrameFlags = 0;
    Particle* plain = r.rig.emit();
    expectPathVec(plain->pos[0], 0, 2, 4, 1e-6, "slot 0");
    expectPathVec(plain->pos[1], 0, 2, 4, 1e-6, "slot 1");
    EXPECT_EQ(plain->flags & PARTICLE_MOVED, 0u);
    Particle* along = r.rig.emit(pathVec(0, 0, 0), kParticleDrawsAlongTravel);
    expectPathVec(along->current(), 0, 2, 4, 1e-6, "still at the start");
    expectPathVec(r.work(along)->mTravel, 0, 1.5, 0, 1e-6, "first step");
    EXPECT_EQ(along->flags & PARTICLE_MOVED, PARTICLE_MOVED);
    EXPECT_EQ(r.work(along)->mParam[along->currentSlot()], 2.0f);
}

TEST(PathInit, ZeroSpeedKeepsTheBirthDirection) {
    PathRig r(MOVE_LINE, linePathBlock(0.0f, 0.0f, 100.0f));
    Particle* p = r.rig.gen.allocParticle(0);
    p->flags |= kParticleDrawsAlongTravel;
    MotionWork* m = r.work(p);
    m->mTravel = pathVec(0, 0, 1);
    EmitContext c;
    r.rig.gen.initParticleMotion(p, m, &c);
    expectPathVec(m->mTravel, 0, 0, 1, 0, "kept");
    EXPECT_EQ(p->flags & PARTICLE_MOVED, PARTICLE_MOVED);
}

TEST(PathInit, StripHopIndexFromTheStartParameter) {
    ParticleBlockWriter motion = stripPathBlock(1, false);
    motion.u8(MOTION_PATH_END, 0x08).range16(MOTION_PATH_HOPS, 6, 0).range(MOTION_PATH_START, 5.0f, 0.0f);
    PathRig r(MOVE_STRIP, motion);
    fillPathStrip(r.strip, {kPathBent});
    r.table({3, 7});
    Particle* p = r.rig.emit();
    MotionWork* m = r.work(p);
    EXPECT_EQ(m->mFlags & MOTION_FLAG_HOP_FORWARD, MOTION_FLAG_HOP_FORWARD);
    EXPECT_EQ(pathOf(*m).mHopIndex, 4);  // 6 x 5 / 7
    expectPathVec(p->current(), 3, 2, 0, 1e-5, "on the strip");
}

// [SECTION] Move types without their data

TEST(PathSteps, WithoutPathDataTheParticlesStayPut) {
    // No strip resource: a strip particle ends; the other path types without motion data keep
    // their particles where they were born.
    for (uint32_t type : {MOVE_STRIP, MOVE_POLYLINE, MOVE_CURVE, MOVE_LINE}) {
        Rig rig(type, 0, makeMotionBlock());
        Particle* p = rig.emit(pathVec(1, 2, 3));
        rig.gen.moveParticles();
        ASSERT_EQ(rig.liveCount(), type == MOVE_STRIP ? 0u : 1u) << type;
        if (type != MOVE_STRIP) expectPathVec(p->current(), 1, 2, 3, 0, "kept");
    }
}

}  // namespace
