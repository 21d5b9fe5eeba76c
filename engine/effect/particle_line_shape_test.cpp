// Line shapes: the first layout of a newborn line particle by shape kind, the per-frame shape
// update, and the set-up check of shape words and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_shape_test_kind.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/vertex_points_builder.h"

namespace line_shape_test {

using particletest::ParticleBlock;
using particletest::QuadTestOwner;
using particletest::ShapeTestGenerator;

// Start value of both random counters. A draw advances its counter before reading, so the first
// draw gives table entry kSeed + 1, the second kSeed + 2, and a test can count draws as the
// counter minus kSeed.
constexpr uint32_t kSeed = 300;
// Byte position of the shape record in the particle block; the tests write a field at kRec plus
// its SHAPE_* or CHAIN_* offset.
constexpr uint32_t kRec = ShapeTestGenerator::kShapeRecordAt;
// Non-zero, so that a stray write of zeros shows up as well as any other value.
constexpr uint8_t kSentinel = 0xA5;

// Works on a copy of the cursor, so expected values can be worked out after the draws without
// moving the generator's counters.
float tableFloat(uint32_t cursor) { return particleRandomFloat(cursor); }

// Common stage for the shape tests. The order matters: write the record's fields, call make(),
// then adjust the particle or the counters, then emitByShape(), then moveBy() and update() in
// pairs. make() resets the particle's position, scale and kind area, so anything set on them
// earlier is lost.
struct ShapeFixture : ::testing::Test {
    ShapeTestGenerator gen;
    ParticleBlock block{0x300};
    uEffectJoint joint{};
    Particle* p = nullptr;
    uint32_t n = 0;

    void SetUp() override {
        // Identity matrices and unit scale leave the joint without effect on the expected numbers
        // until a test changes them.
        joint.mMatrix = joint.mSecondMatrix = JxMatrix44::identity();
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJoint = &joint;
        gen.mRandomA = gen.mRandomB = kSeed;
        bind();
    }
    // Hands the generator the block's present address. Call it again after the block is replaced
    // or grown, since its bytes may then lie elsewhere.
    void bind() { gen.mpParticleBlock = block.data(); }
    // Lays out two records whose kind area is `area` bytes (the kind's own size by default),
    // fills every area with the sentinel and takes the first record at (1, 2, 3).
    void make(uint32_t kind, uint32_t points, uint32_t mode = 0, int32_t area = -1) {
        n = points;
        // Packs the shape word as getShapeKind, getShapePointCount and getShapeLineMode unpack it:
        // kind 5 with 4 points and line mode 4 gives 0x40000405.
        const uint32_t word = kind | points << 8 | mode << 28;
        block.u32(ShapeTestGenerator::kShapeWordAt, word);
        bind();
        // An explicit area gives room to a shape whose own size is 0, so that a stray write lands
        // on sentinel bytes, or makes an area too small on purpose for the set-up check.
        const uint32_t bytes = area < 0 ? calcExtraBufferSize(points, kind, mode) : uint32_t(area);
        ASSERT_TRUE(gen.layoutShapeForTest(2, bytes));
        // Only record 0 is taken; record 1 stays as a neighbour in which an overrun can be
        // noticed.
        p = gen.allocParticle(0);
        ASSERT_NE(p, nullptr);
        // The stride less the work stride is the kind area alone, so the particle's own fields in
        // front of it are not overwritten.
        for (uint32_t i = 0; i < 2; ++i)
            std::memset(gen.getKindArea(gen.getParticleAt(i)), kSentinel, gen.mStride - gen.mWorkStride);
        // state() reads the kind from this word, and so must find it set before a test looks at
        // the kind area.
        p->shapeWord = word;
        // Both slots get the same scale and position, so an expected value does not depend on
        // which slot is current at birth.
        p->mScale[0] = p->mScale[1] = 1.0f;
        p->pos[0] = p->pos[1] = {1.0f, 2.0f, 3.0f, 0.0f};
    }
    const uint8_t* rec() const { return block.data() + kRec; }
    // Start of the point array of one position slot: 16 bytes a point, so with n = 3 slot 1 begins
    // 48 bytes into the area.
    JxVector3* offsets(uint32_t slot) {
        return reinterpret_cast<JxVector3*>(gen.getKindArea(p) + size_t{slot} * 16 * n);
    }
    // The slot is looked up at each call. A pointer kept across moveBy() would name the other slot
    // afterwards.
    JxVector3* cur() { return offsets(p->currentSlot()); }
    JxVector3* prev() { return offsets(p->previousSlot()); }
    // First byte after the two offset arrays, at 32n. Trails keep their history here; in a jitter
    // segment the same place holds the jitter offsets.
    JxVector3* history() { return reinterpret_cast<JxVector3*>(gen.getKindArea(p) + 32 * n); }
    // The state record behind the point arrays, for example at byte 96 for a segment of 3 points
    // and at 192 for a jitter segment of 4. T must be the record of the particle's kind, as
    // nothing checks it.
    template <typename T>
    T* state() {
        return reinterpret_cast<T*>(gen.getKindArea(p) + shapeStateOffset(getShapeKind(p->shapeWord), n));
    }
    // One move of the particle: slots flip, the position carries over, then it moves by v.
    void moveBy(const JxVector3& v) {
        // The slots must flip first: current() then names the new slot, and the step is added
        // there while the previous slot keeps the old position.
        p->beginMove(p->flags & 0xFFFF);
        JxVector3& c = p->current();
        c = {c.x + v.x, c.y + v.y, c.z + v.z, 0.0f};
    }
    // Returns what the shape update says about the particle: false means that it ends, as when a
    // rate-driven length falls below 0.
    bool update() { return gen.updateEmitterShape(p, rec()); }
    // True when no byte of the record's kind area nor of the next record changed.
    bool untouched() {
        // Both areas are scanned, since a write past record 0's area can run on into record 1.
        for (uint32_t i = 0; i < 2; ++i) {
            const uint8_t* a = gen.getKindArea(gen.getParticleAt(i));
            for (uint32_t k = 0; k < uint32_t(gen.mStride - gen.mWorkStride); ++k)
                if (a[k] != kSentinel) return false;
        }
        // The index lies outside the scanned areas, so it catches an overrun that hits the front
        // of record 1.
        return gen.getParticleAt(1)->index == 1;
    }
    // Writes only the base of each pair. With the ranges left at 0 the length and rate come out
    // exact whatever the random table holds, and a decay of 1 keeps the rate constant.
    void segmentRecord(float length, float rate = 0.0f, float decay = 1.0f) {
        block.f32(kRec + SHAPE_SEGMENT_LENGTH, length);
        block.f32(kRec + SHAPE_SEGMENT_RATE, rate);
        block.f32(kRec + SHAPE_SEGMENT_RATE_DECAY, decay);
    }
    // Appends the curve behind the block's present bytes and returns its offset from the block's
    // start, the form in which the record's curve fields name it. The bind() is needed because the
    // append may move the bytes.
    uint32_t curveAt(const KeyCurveWriter& curve) {
        const uint32_t offset = block.append(curve.bytes());
        bind();
        return offset;
    }
};

// The tolerance covers x, y and z only; w has to be exactly 0, as the point arrays require.
void expectVec(const JxVector3& v, float x, float y, float z, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

// ---- emission ------------------------------------------------------------------------------

TEST_F(ShapeFixture, TrailAndRootedTrailStartCollapsedOntoTheParticle) {
    for (uint32_t kind : {SHAPE_TRAIL, SHAPE_ROOTED_TRAIL}) {
        make(kind, 5);
        EmitContext c;
        gen.emitByShape(p, rec(), &c);
        for (uint32_t i = 0; i < n; ++i) {
            expectVec(offsets(0)[i], 0, 0, 0, "slot 0");
            expectVec(offsets(1)[i], 0, 0, 0, "slot 1");
            // The history keeps world positions while the offsets are relative to the particle, so
            // a collapsed line reads (1, 2, 3) here and 0 in both offset arrays.
            expectVec(history()[i], 1, 2, 3, "history");
        }
    }
}

TEST_F(ShapeFixture, LineOfNoPointsWritesNothingAndDrawsNothing) {
    // The kind-area size of a line of no points is 0: nothing may be written past the record.
    for (uint32_t kind : {SHAPE_TRAIL, SHAPE_TEMPLATE, SHAPE_ROOTED_TRAIL, SHAPE_ROPE, SHAPE_SEGMENT,
                          SHAPE_JITTER_SEGMENT}) {
        // The 64 bytes are given by hand because the area of a line of no points would be empty
        // and leave no sentinel to check.
        make(kind, 0, 0, 64);
        EmitContext c;
        // Reset before each kind, so that the check below shows that this kind drew nothing.
        gen.mRandomB = kSeed;
        gen.emitByShape(p, rec(), &c);
        EXPECT_TRUE(untouched()) << kind;
        EXPECT_EQ(gen.mRandomB, kSeed) << kind;
    }
}

TEST_F(ShapeFixture, TrailUpdateOfNoPointsDoesNotShiftPastTheArrays) {
    for (uint32_t kind : {SHAPE_TRAIL, SHAPE_ROOTED_TRAIL}) {
        make(kind, 0, 0, 64);
        moveBy({1, 0, 0, 0});
        // Having no points does not end the particle: the update still returns true.
        EXPECT_TRUE(update()) << kind;
        EXPECT_TRUE(untouched()) << kind;
    }
}

// The far end is the length along the chosen axis, scaled and then turned: length 3 at scale 2
// along -Y ends at (0, -6, 0).
TEST_F(ShapeFixture, SegmentOfTwoPointsRunsFromTheParticleAlongTheTurnedAxis) {
    struct Case {
        float angleZ;
        uint32_t axis;
        float scale;
        JxVector3 end;
    };
    const Case cases[] = {
        {0.0f, 0, 1.0f, {3, 0, 0, 0}},                // +X, no turn
        {0.0f, 3, 2.0f, {0, -6, 0, 0}},               // -Y, uniform scale 2
        {1.5707964f, 0, 1.0f, {0, 3, 0, 0}},          // +X turned a quarter about Z
    };
    for (const Case& k : cases) {
        block = ParticleBlock(0x300);
        segmentRecord(3.0f);
        // A ValueRange3 is three pairs of base and range, 8 bytes an axis, so the base of z is at
        // +16.
        block.f32(kRec + SHAPE_SEGMENT_ROTATION + 16, k.angleZ);
        make(SHAPE_SEGMENT, 2);
        // The axis number of the segment is taken from bits 20 and up of this word.
        gen.mLodWord = k.axis << 20;
        p->mScale[0] = p->mScale[1] = k.scale;
        gen.emitByShape(p, rec(), nullptr);
        // Emission lays out both slots, so the first draw has a valid previous line too.
        for (uint32_t s = 0; s < 2; ++s) {
            expectVec(offsets(s)[0], 0, 0, 0, "point 0");
            expectVec(offsets(s)[1], k.end.x, k.end.y, k.end.z, "point 1");
        }
    }
}

// The spacing is length / (n - 1), here 4 / 4 = 1, so point i is at x = i.
TEST_F(ShapeFixture, SegmentSpacingIsEvenAlongItsLength) {
    segmentRecord(4.0f);
    make(SHAPE_SEGMENT, 5);
    gen.emitByShape(p, rec(), nullptr);
    for (uint32_t i = 0; i < 5; ++i) expectVec(cur()[i], float(i), 0, 0, "point");
}

TEST_F(ShapeFixture, OnePointSegmentsSitOnTheParticle) {
    // A segment of one point has no spacing (length / (n - 1)): the point is on the particle.
    for (uint32_t kind : {SHAPE_SEGMENT, SHAPE_JITTER_SEGMENT}) {
        block = ParticleBlock(0x300);
        // The rate makes the length change from 2 to 2.5 in the update, which must not move the
        // single point either.
        segmentRecord(2.0f, 0.5f);
        block.f32(kRec + SHAPE_JITTER_AMPLITUDE, 1.0f);
        make(kind, 1);
        gen.emitByShape(p, rec(), nullptr);
        moveBy({0, 0, 0, 0});
        EXPECT_TRUE(update());
        // The previous slot still holds the layout from emission and the current one that of the
        // update, so both paths are checked for one point. A division by n - 1 = 0 would give
        // infinity or NaN and fail the comparison.
        for (uint32_t s = 0; s < 2; ++s) expectVec(offsets(s)[0], 0, 0, 0, "the single point");
    }
}

// A length curve followed over life costs one draw, whose factor is kept for later frames. A curve
// taken at birth costs two and leaves the keyed bit clear, so the update does not read it again.
TEST_F(ShapeFixture, KeyedLengthCurveTakesOneDrawAndATakenAtBirthCurveTwo) {
    struct Case {
        uint32_t kind;
        uint32_t flags;
        uint32_t draws;  // past the rotation's three
        uint32_t spawn;
    };
    const Case cases[] = {
        {SHAPE_SEGMENT, 0, 1, kSpawnSegmentKeyed},
        {SHAPE_SEGMENT, KeyCurve::kTakenAtBirth, 2, 0},
        {SHAPE_JITTER_SEGMENT, 0, 1, kSpawnSegmentKeyed},
        {SHAPE_JITTER_SEGMENT, KeyCurve::kTakenAtBirth, 2, 0},
    };
    for (const Case& k : cases) {
        block = ParticleBlock(0x300);
        const uint32_t curve = curveAt(KeyCurveWriter().flags(k.flags).floatKey(0, 5.0f));
        block.u16(kRec + SHAPE_SEGMENT_LENGTH_CURVE, uint16_t(curve));
        bind();
        make(k.kind, 3);
        // Earlier cases have moved the counter, so it is set back for the count below.
        gen.mRandomB = kSeed;
        // Calling initSegment on a local record leaves out the layout of the points, so the count
        // holds only the segment's own draws.
        SegmentState st{};
        gen.initSegment(p, &st, rec());
        // Rotation takes three draws even with zero ranges. With kSeed 300 the counter ends at 304
        // for a followed curve and at 305 for one taken at birth.
        EXPECT_EQ(gen.mRandomB, kSeed + 3 + k.draws) << k.kind << " " << k.flags;
        EXPECT_EQ(p->spawnFlags & kSpawnSegmentKeyed, k.spawn);
        EXPECT_EQ(st.length[0], 5.0f);
        EXPECT_EQ(st.length[1], 5.0f);
    }
}

// A length from a curve is held at 0 at birth and in each update. This differs from a rate-driven
// length, where falling below 0 ends the particle.
TEST_F(ShapeFixture, NegativeCurveLengthIsRaisedToZero) {
    const uint32_t curve = curveAt(KeyCurveWriter().floatKey(0, -2.0f));
    block.u16(kRec + SHAPE_SEGMENT_LENGTH_CURVE, uint16_t(curve));
    bind();
    make(SHAPE_SEGMENT, 3);
    gen.emitByShape(p, rec(), nullptr);
    EXPECT_EQ(state<SegmentState>()->length[0], 0.0f);
    moveBy({0, 0, 0, 0});
    EXPECT_TRUE(update()) << "a keyed length holds at 0; the particle lives on";
    EXPECT_EQ(state<SegmentState>()->length[p->currentSlot()], 0.0f);
}

TEST_F(ShapeFixture, TemplateDrawsScaleThenRotationAndTurnsItsPoints) {
    // Scale start and delta ranges, rotation ranges; mSeed without bit 23: no rotation delta.
    for (uint32_t a = 0; a < 3; ++a) {
        // Base 1 and range 1 on each axis, so every scale component is 1 plus its own draw and a
        // wrong draw order shows.
        block.f32(kRec + SHAPE_TEMPLATE_SCALE + 8 * a, 1.0f);
        block.f32(kRec + SHAPE_TEMPLATE_SCALE + 8 * a + 4, 1.0f);
        block.f32(kRec + SHAPE_TEMPLATE_SCALE_DELTA + 8 * a + 4, 0.5f);
    }
    block.f32(kRec + SHAPE_TEMPLATE_ROTATION + 16, 1.5707964f);  // z a quarter turn
    const float pts[2][3] = {{1, 0, 0}, {0, 2, 0}};
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t c = 0; c < 3; ++c) block.f32(kRec + SHAPE_TEMPLATE_POINTS + 16 * i + 4 * c, pts[i][c]);
    make(SHAPE_TEMPLATE, 2);
    gen.mSeed = 0;
    gen.emitByShape(p, rec(), nullptr);
    // Three draws each for scale, scale delta and rotation. The rotation delta would take more,
    // but is skipped while bit 23 of mSeed is clear. Zero ranges still draw, so the rotation
    // counts although its value is fixed.
    EXPECT_EQ(gen.mRandomB, kSeed + 9);
    const TemplateState* st = state<TemplateState>();
    // The scale takes the first three draws and its delta the next three, which is why the entries
    // run from kSeed + 1 to kSeed + 6.
    const float sx = 1 + tableFloat(kSeed + 1), sy = 1 + tableFloat(kSeed + 2);
    expectVec(st->scale[0], sx, sy, 1 + tableFloat(kSeed + 3), "scale");
    expectVec(st->scaleDelta, 0.5f * tableFloat(kSeed + 4), 0.5f * tableFloat(kSeed + 5),
              0.5f * tableFloat(kSeed + 6), "scale delta");
    expectVec(st->rotation[1], 0, 0, 1.5707964f, "rotation");
    // (1, 0, 0) scaled by sx then turned onto +Y; (0, 2, 0) scaled by sy turned onto -X.
    for (uint32_t s = 0; s < 2; ++s) {
        // Scaling comes before turning: point 0 is stretched along x by sx and then lands on +Y.
        // Turned first, it would have been stretched by sy instead.
        expectVec(offsets(s)[0], 0, sx, 0, "template point 0");
        expectVec(offsets(s)[1], -2 * sy, 0, 0, "template point 1");
    }
}

TEST_F(ShapeFixture, TemplateScaleFollowsItsCurveOrItsDeltaAndTheRotationSteps) {
    block.f32(kRec + SHAPE_TEMPLATE_POINTS, 1.0f);  // one point at (1, 0, 0)
    block.f32(kRec + SHAPE_TEMPLATE_ROTATION_DELTA + 16, 0.25f);
    // A damping of 1 leaves the per-frame deltas at full size, so the expected values grow
    // linearly.
    block.f32(kRec + SHAPE_TEMPLATE_DAMPING, 1.0f);
    for (uint32_t a = 0; a < 3; ++a) {
        block.f32(kRec + SHAPE_TEMPLATE_SCALE + 8 * a, 1.0f);
        block.f32(kRec + SHAPE_TEMPLATE_SCALE_DELTA + 8 * a, 0.5f);
    }
    make(SHAPE_TEMPLATE, 1);
    gen.mSeed = 1u << 23;  // rotations get their delta
    gen.emitByShape(p, rec(), nullptr);
    ASSERT_TRUE(p->spawnFlags & kSpawnShapeVectorRate);
    // After f updates the scale is 1 + 0.5f and the angle 0.25f: at f = 3 that is 2.5 and 0.75.
    for (int f = 1; f <= 3; ++f) {
        moveBy({0, 0, 0, 0});
        update();
        const TemplateState* st = state<TemplateState>();
        const float scale = 1.0f + 0.5f * float(f);
        const float angle = 0.25f * float(f);
        expectVec(st->scale[p->currentSlot()], scale, scale, scale, "scale plus its delta");
        EXPECT_NEAR(st->rotation[p->currentSlot()].z, angle, 1e-6f);
        expectVec(cur()[0], scale * std::cos(angle), scale * std::sin(angle), 0, "the point turned and scaled");
    }
    // A keyed scale curve: the scale is read from it every frame with the kept factors.
    block = ParticleBlock(0x300);
    block.f32(kRec + SHAPE_TEMPLATE_POINTS, 1.0f);
    // Halfway between the keys at 0 and 10 the curve gives (1 + 11) / 2 = 6, (1 + 21) / 2 = 11 and
    // (1 + 31) / 2 = 16. Different values on each axis would reveal mixed-up components.
    const uint32_t curve = curveAt(KeyCurveWriter().vec3Key(0, {1, 1, 1, 0}).vec3Key(10, {11, 21, 31, 0}));
    block.u32(kRec + SHAPE_TEMPLATE_SCALE_CURVE, curve);
    bind();
    make(SHAPE_TEMPLATE, 1);
    gen.emitByShape(p, rec(), nullptr);
    ASSERT_TRUE(p->spawnFlags & kSpawnShapeScaleKeyed);
    // Five moves from birth bring the particle to age 5, the middle of the curve.
    for (int f = 0; f < 5; ++f) {
        moveBy({0, 0, 0, 0});
        update();
    }
    expectVec(state<TemplateState>()->scale[p->currentSlot()], 6, 11, 16, "the curve at age 5");
    // The template point has only an x part and the new block gives no rotation, so just the x
    // scale of 6 shows in the offset.
    expectVec(cur()[0], 6, 0, 0, "the point scaled by the curve");
}

// The amplitude here stretches the whole segment, not only its jitter: with length 2 the far end
// goes to 3 after one update and to 4 after two.
TEST_F(ShapeFixture, JitterAmplitudeGrowsByItsDelta) {
    segmentRecord(2.0f);
    for (uint32_t a = 0; a < 3; ++a) {
        block.f32(kRec + SHAPE_JITTER_AMPLITUDE + 8 * a, 1.0f);
        block.f32(kRec + SHAPE_JITTER_AMPLITUDE_DELTA + 8 * a, 0.5f);
    }
    block.u32(kRec + SHAPE_JITTER_FLAGS, kJitterFrozen);
    bind();
    make(SHAPE_JITTER_SEGMENT, 2);
    gen.emitByShape(p, rec(), nullptr);
    for (int f = 1; f <= 2; ++f) {
        moveBy({0, 0, 0, 0});
        update();
        const float a = 1.0f + 0.5f * float(f);
        expectVec(state<JitterSegmentState>()->amplitude[p->currentSlot()], a, a, a, "amplitude");
        expectVec(cur()[1], 2.0f * a, 0, 0, "the far end stretched by the amplitude");
    }
}

TEST_F(ShapeFixture, RootedTrailStateFollowsTheMaximumLength) {
    struct Case {
        float base, range;
        uint8_t state;
    };
    // The maximum drawn decides the state: above 0 the line can tear, at 0 or below it stays
    // rooted for life. The third case draws -1 + 0.5r, which is still negative for any r from 0 to
    // 1.
    const Case cases[] = {{2.0f, 0.0f, ROOTED_UNTIL_TORN}, {0.0f, 0.0f, ROOTED_ALWAYS}, {-1.0f, 0.5f, ROOTED_ALWAYS}};
    for (const Case& k : cases) {
        block = ParticleBlock(0x300);
        block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH, k.base);
        block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH + 4, k.range);
        bind();
        make(SHAPE_ROOTED_TRAIL, 3);
        // The maximum length is the first draw of counter B, so the expected value below uses
        // entry kSeed + 1.
        gen.mRandomB = kSeed;
        EmitContext c;
        c.mLocal = {0.5f, 0.0f, 0.0f, 0.0f};
        gen.emitByShape(p, rec(), &c);
        const RootedTrailState* st = state<RootedTrailState>();
        EXPECT_EQ(st->attach[kRootedTrailStateByte], k.state) << k.base;
        EXPECT_FLOAT_EQ(st->maxLength, k.base + k.range * tableFloat(kSeed + 1));
        float local;
        // mLocal starts the emit context, so its x is the first float of the copied record. The
        // trail state goes into byte 18 of that copy and leaves this float alone.
        std::memcpy(&local, st->attach, 4);
        EXPECT_EQ(local, 0.5f) << "the attach record is the emit context's";
    }
}

// Starting the chain is put off to the next pass through kSpawnChainStart, so emission itself
// neither draws nor writes to the area.
TEST_F(ShapeFixture, ChainOnABillboardStripOnlyAsksForTheStart) {
    // Line mode 4 (what the billboard strip stores) lays nothing out.
    make(SHAPE_CHAIN, 4, 4, 64);
    gen.emitByShape(p, rec(), nullptr);
    EXPECT_EQ(p->spawnFlags & kSpawnChainStart, kSpawnChainStart);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(gen.mRandomB, kSeed);
}

TEST_F(ShapeFixture, OwnerShapeKindsWriteNoOffsets) {
    for (uint32_t kind : {7u, 200u}) {
        // The area is given by hand, so there are sentinel bytes to check for kinds whose layout
        // the generator leaves to its owner.
        make(kind, 4, 0, 4 * 48);
        QuadTestOwner owner;
        gen.mpOwner = &owner;
        gen.emitByShape(p, rec(), nullptr);
        moveBy({1, 0, 0, 0});
        EXPECT_TRUE(update());
        EXPECT_TRUE(untouched()) << kind;
        // The owner lives for one pass of the loop, so the generator must let go of it before the
        // pass ends.
        gen.mpOwner = nullptr;
    }
}

// ---- jitter segments ----------------------------------------------------------------------

struct JitterFixture : ShapeFixture {
    // The parameter amplitude goes into the coefficients, which set the size of the random
    // offsets. The record's own amplitude is a separate stretch of the whole segment and is set to
    // 1 here, so it has no effect unless a test changes it.
    void jitterRecord(float length, float amplitude, uint32_t flags, uint16_t interval = 0) {
        segmentRecord(length);
        for (uint32_t a = 0; a < 3; ++a) {
            block.f32(kRec + SHAPE_JITTER_AMPLITUDE + 8 * a, 1.0f);
            block.f32(kRec + SHAPE_JITTER_COEFFICIENTS + 8 * a, amplitude);
        }
        block.u32(kRec + SHAPE_JITTER_FLAGS, flags);
        block.u16(kRec + SHAPE_JITTER_INTERVAL, interval);
        bind();
    }
    JxVector3* jitter() { return history(); }
};

// Only points between the two ends get jitter, so with two points the coefficient of 5 has nothing
// to act on. The amplitude of 2 still stretches the length: 3 x 2 = 6.
TEST_F(JitterFixture, TwoPointJitterSegmentIsAPlainScaledSegment) {
    jitterRecord(3.0f, 5.0f, 0);
    block.f32(kRec + SHAPE_JITTER_AMPLITUDE, 2.0f);  // amplitude x 2 stretches the matrix's x row
    make(SHAPE_JITTER_SEGMENT, 2);
    gen.mRandomA = 1234;
    gen.emitByShape(p, rec(), nullptr);
    const JitterSegmentState* st = state<JitterSegmentState>();
    EXPECT_EQ(st->randomCounter, 1234u) << "the jitter's own stream starts at counter A";
    expectVec(jitter()[0], 0, 0, 0, "jitter 0");
    expectVec(jitter()[1], 0, 0, 0, "jitter 1");
    for (uint32_t s = 0; s < 2; ++s) {
        expectVec(offsets(s)[0], 0, 0, 0, "point 0");
        expectVec(offsets(s)[1], 6, 0, 0, "point 1");
    }
    EXPECT_EQ(gen.mRandomA, 1234u) << "the jitter never draws from the generator's counters";
}

TEST_F(JitterFixture, JitterOffsetsComeFromTheParticlesOwnStream) {
    jitterRecord(4.0f, 0.5f, 0);
    make(SHAPE_JITTER_SEGMENT, 4);
    gen.mRandomA = 77;
    gen.emitByShape(p, rec(), nullptr);
    // Points 1 to n - 2 take three draws each, in x, y, z order: point 1 reads entries 78 to 80
    // and point 2 entries 81 to 83. Each draw is centred by taking 0.5 off, so a coefficient of
    // 0.5 gives offsets within 0.25 either way.
    for (uint32_t j = 1; j <= 2; ++j) {
        const uint32_t c = 77 + 3 * (j - 1);
        expectVec(jitter()[j], (tableFloat(c + 1) - 0.5f) * 0.5f, (tableFloat(c + 2) - 0.5f) * 0.5f,
                  (tableFloat(c + 3) - 0.5f) * 0.5f, "jitter");
    }
    expectVec(jitter()[3], 0, 0, 0, "the far end");
    // Offsets: the jitter plus the segment's spacing, under the identity matrix.
    for (uint32_t i = 0; i < 4; ++i)
        expectVec(cur()[i], jitter()[i].x + 4.0f / 3.0f * float(i), jitter()[i].y, jitter()[i].z, "offset");
}

TEST_F(JitterFixture, AmplitudeLimitKeepsTheJitterWithinOneSegment) {
    jitterRecord(0.3f, 10.0f, kJitterLimit);
    make(SHAPE_JITTER_SEGMENT, 4);
    gen.mRandomA = 500;
    gen.emitByShape(p, rec(), nullptr);
    // amp = (10, 10, 10) limited to the segment length 0.1: each axis 0.1 / sqrt(3).
    const float a = 0.1f / std::sqrt(3.0f);
    for (uint32_t j = 1; j <= 2; ++j) {
        const uint32_t c = 500 + 3 * (j - 1);
        expectVec(jitter()[j], (tableFloat(c + 1) - 0.5f) * a, (tableFloat(c + 2) - 0.5f) * a,
                  (tableFloat(c + 3) - 0.5f) * a, "limited jitter");
        EXPECT_LE(vecLength(jitter()[j]), 0.1f);
    }
}

// The ease weights the random offset by the distance to the nearer end, so the line leaves its
// ends smoothly. At u = 0.5 the weight is 3 x 0.25 - 2 x 0.125 = 0.5, and the middle point at u =
// 1 keeps its full jitter.
TEST_F(JitterFixture, EasedJitterFadesTowardsTheEnds) {
    jitterRecord(4.0f, 1.0f, kJitterEase);
    block.f32(kRec + SHAPE_JITTER_EASE, 0.0f);
    block.f32(kRec + SHAPE_JITTER_EASE + 4, 1.0f);
    make(SHAPE_JITTER_SEGMENT, 5);
    gen.mRandomA = 900;
    gen.emitByShape(p, rec(), nullptr);
    // h = 2: u = 0.5, 1, 0.5 at j = 1, 2, 3; the ease (0, 1) gives 3u^2 - 2u^3.
    const float w[4] = {0.0f, 0.5f, 1.0f, 0.5f};
    for (uint32_t j = 1; j <= 3; ++j) {
        const float e = 3 * w[j] * w[j] - 2 * w[j] * w[j] * w[j];
        const uint32_t c = 900 + 3 * (j - 1);
        expectVec(jitter()[j], (tableFloat(c + 1) - 0.5f) * e, (tableFloat(c + 2) - 0.5f) * e,
                  (tableFloat(c + 3) - 0.5f) * e, "eased jitter");
    }
}

TEST_F(JitterFixture, RenewalCountdownAndFrozenJitter) {
    struct Case {
        uint32_t flags;
        uint16_t interval;
        uint32_t renewals;  // over 6 updates
    };
    // Interval 0 renews in every update. Interval 2 lets two frames pass between renewals, so 6
    // updates hold 6 / 3 = 2. Frozen jitter keeps what it drew at birth.
    const Case cases[] = {{0, 0, 6}, {0, 2, 2}, {kJitterFrozen, 0, 0}};
    for (const Case& k : cases) {
        block = ParticleBlock(0x300);
        jitterRecord(2.0f, 1.0f, k.flags, k.interval);
        make(SHAPE_JITTER_SEGMENT, 4);
        gen.mRandomA = 40;
        gen.emitByShape(p, rec(), nullptr);
        // Read after emission, which has already drawn the first jitter, so only renewals by
        // updates are counted.
        uint32_t counter = state<JitterSegmentState>()->randomCounter;
        uint32_t renewals = 0;
        // A copy, because the array itself is what a renewal would overwrite.
        const JxVector3 first = jitter()[1];
        for (int f = 0; f < 6; ++f) {
            moveBy({0, 0, 0, 0});
            ASSERT_TRUE(update());
            const uint32_t now = state<JitterSegmentState>()->randomCounter;
            // A renewal shows in the counter: each one draws for the two inner points and so moves
            // it on.
            if (now != counter) ++renewals;
            counter = now;
        }
        EXPECT_EQ(renewals, k.renewals) << k.flags << " " << k.interval;
        if (k.flags & kJitterFrozen) expectVec(jitter()[1], first.x, first.y, first.z, "frozen jitter");
    }
}

// ---- update --------------------------------------------------------------------------------

TEST_F(ShapeFixture, TrailShiftsOncePerFrameRootedTrailOncePerStep) {
    QuadTestOwner owner;
    gen.mpOwner = &owner;
    block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH, 0.0f);
    for (uint32_t kind : {SHAPE_TRAIL, SHAPE_ROOTED_TRAIL}) {
        make(kind, 6);
        EmitContext c;
        gen.emitByShape(p, rec(), &c);
        for (uint16_t step = 0; step < 3; ++step) {
            owner.mStepIndex = step;
            moveBy({1, 0, 0, 0});
            update();
        }
        // Three moves of 1 from x = 1 give a trail the history 2, 1, 1, 1, 1, 1, as only the
        // position after step 0 is stored. The rooted trail gets 4, 3, 2, 1, 1, 1.
        const uint32_t shifts = kind == SHAPE_TRAIL ? 1 : 3;
        // History: newest first; after k shifts entry i (i < k) is the position k - i steps back.
        for (uint32_t i = 0; i < 6; ++i) {
            const float x = i < shifts ? (kind == SHAPE_TRAIL ? 2.0f : 4.0f - float(i)) : 1.0f;
            expectVec(history()[i], x, 2, 3, kind == SHAPE_TRAIL ? "trail history" : "rooted history");
        }
    }
    // The owner is a local of this test, while the generator belongs to the fixture and outlives
    // it.
    gen.mpOwner = nullptr;
}

// The offsets are worked out anew each frame as history less current position, so an old point
// stays put in the world: (1, 2, 3) - (2, 4, 3) = (-1, -2, 0).
TEST_F(ShapeFixture, TrailOffsetsFollowTheHistory) {
    make(SHAPE_TRAIL, 3);
    gen.emitByShape(p, rec(), nullptr);
    moveBy({1, 0, 0, 0});
    update();
    moveBy({0, 2, 0, 0});
    update();
    // Positions (1,2,3) -> (2,2,3) -> (2,4,3): offsets of the history from (2,4,3).
    expectVec(cur()[0], 0, 0, 0, "newest");
    expectVec(cur()[1], 0, -2, 0, "one back");
    expectVec(cur()[2], -1, -2, 0, "two back");
}

// Puts both the particle and the root at simple places: the particle starts at the world origin
// and the root is the joint's origin, so a test moves the root through the joint's translation
// alone.
struct RootedFixture : ShapeFixture {
    void emit(uint32_t points, float maxLength) {
        block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH, maxLength);
        bind();
        make(SHAPE_ROOTED_TRAIL, points);
        EmitContext c;
        c.mLocal = {0.0f, 0.0f, 0.0f, 0.0f};  // the root: the joint's origin
        // Has to come after make(), which sets (1, 2, 3), and before the emission, which fills the
        // history from the position.
        p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
        gen.emitByShape(p, rec(), &c);
    }
    uint8_t trailState() { return state<RootedTrailState>()->attach[kRootedTrailStateByte]; }
};

// A maximum length of 0 means no limit, not a limit of 0: after 40 moves the particle is 400 units
// up and the last point is still on the root.
TEST_F(RootedFixture, AlwaysRootedLineReachesTheRootHoweverFar) {
    joint.mMatrix.m[3][0] = 5.0f;  // root at (5, 0, 0)
    emit(4, 0.0f);
    for (int f = 0; f < 40; ++f) {
        moveBy({0, 10, 0, 0});
        update();
    }
    EXPECT_EQ(trailState(), ROOTED_ALWAYS);
    const JxVector3& at = p->current();
    expectVec(cur()[0], 0, 0, 0, "the particle end");
    // Wider tolerance, as the offset is a difference of coordinates in the hundreds.
    expectVec(cur()[3], 5 - at.x, -at.y, -at.z, "the root end", 1e-3f);
}

TEST_F(RootedFixture, EasedLineBendsTowardsTheRoot) {
    joint.mMatrix.m[3][0] = 6.0f;
    // The line is about 6.7 long after the move, well under 100, so it cannot tear here.
    emit(4, 100.0f);
    moveBy({0, 3, 0, 0});
    update();
    // History (0,3,0), (0,0,0), (0,0,0), (0,0,0); u = 1/3, 2/3.
    const JxVector3 at = p->current();
    for (uint32_t j = 1; j <= 2; ++j) {
        const float u = float(j) / 3.0f;
        // Each inner point is its history position drawn towards the root by u squared: world x is
        // 6/9 = 0.67 at u = 1/3 and 24/9 = 2.67 at u = 2/3. Points near the particle thus keep to
        // the trail, and those near the root bend to it.
        expectVec(cur()[j], 6 * u * u - at.x, -at.y, 0, "eased point");
    }
    expectVec(cur()[3], 6 - at.x, -at.y, 0, "root");
}

TEST_F(RootedFixture, OneAndTwoPointLinesRunToTheRoot) {
    joint.mMatrix.m[3][2] = 2.0f;
    // A joint scale must not shift this root: its local position is 0, and 0 scaled is still 0.
    joint.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    emit(1, 100.0f);
    moveBy({1, 0, 0, 0});
    update();
    // A rooted line of one point puts it on the root, unlike a one-point segment, which sits on
    // the particle. The offset is (0, 0, 2) - (1, 0, 0).
    expectVec(cur()[0], -1, 0, 2, "one point: the root");
    emit(2, 100.0f);
    moveBy({1, 0, 0, 0});
    update();
    expectVec(cur()[0], 0, 0, 0, "two points: the particle");
    expectVec(cur()[1], -1, 0, 2, "two points: the root");
}

TEST_F(RootedFixture, RootOnTheVertexResourceIsCarriedByTheJoint) {
    // Point 3 of a strip y = x^2 / 10 is (3, 0.9, 0): in the joint's frame (scale 2, at z = 5).
    VertexPointSetDesc strip;
    for (int i = 0; i < 5; ++i)
        strip.points.push_back({{float(i), float(i * i) / 10.0f, 0, 0}, {0, 1, 0, 0}});
    const std::vector<uint8_t> bytes = buildVertexPointSets({strip});
    rVertices vertices;
    ASSERT_TRUE(vertices.allocData(uint32_t(bytes.size())));
    std::memcpy(vertices.getData(), bytes.data(), bytes.size());
    rEffectList::TextureSet set{};
    set.vertices = &vertices;
    std::vector<uint8_t> mainBlock(0x100, 0);
    // ATTACH_POINT in this byte makes the root come from the vertex points rather than from the
    // emit context's local position.
    mainBlock[0x7C] = ATTACH_POINT;
    gen.mpTextureSet = &set;
    gen.mpMainBlock = mainBlock.data();
    joint.mMatrix.m[3][2] = 5.0f;
    joint.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH, 100.0f);
    bind();
    make(SHAPE_ROOTED_TRAIL, 2);
    AttachPoint a{};
    a.setIndex = 0;
    a.pointIndex = 3;
    a.pointCount = 5;
    EmitContext c;
    // The emit context begins with the attach record, so the point's indices are laid over its
    // first bytes; emission then copies them into the trail's state.
    std::memcpy(static_cast<void*>(&c), &a, sizeof(a));
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    gen.emitByShape(p, rec(), &c);
    moveBy({1, 0, 0, 0});
    update();
    // Point (3, 0.9, 0) times the scale 2 is (6, 1.8, 0); the joint adds z = 5, and the particle's
    // own x = 1 is taken off.
    expectVec(cur()[1], 6 - 1, 1.8f, 5, "root: the point scaled and carried by the joint");
    // Both pointers lead to locals of this test and must not stay in the fixture's generator.
    gen.mpTextureSet = nullptr;
    gen.mpMainBlock = nullptr;
}

TEST_F(RootedFixture, TearingLooseFreezesTheLineThenTrailsIt) {
    joint.mMatrix.m[3][0] = 1.0f;
    emit(3, 2.5f);
    // Distance to the root is sqrt(2), about 1.41 and under 2.5, so the line stays rooted for this
    // frame.
    moveBy({0, 1, 0, 0});
    update();
    EXPECT_EQ(trailState(), ROOTED_UNTIL_TORN);
    moveBy({0, 2, 0, 0});  // (0, 3, 0): |T - P| = sqrt(10) > 2.5
    update();
    ASSERT_EQ(trailState(), ROOTED_TORN);
    // The eased line drawn in the tearing frame is stored as world positions.
    const JxVector3 at = p->current();
    // Offset plus particle position gives the world position, the form in which the history is
    // kept.
    const JxVector3 mid = {cur()[1].x + at.x, cur()[1].y + at.y, cur()[1].z + at.z, 0};
    expectVec(history()[2], 1, 0, 0, "root frozen");
    expectVec(history()[1], mid.x, mid.y, mid.z, "middle frozen");
    // The next frame: a plain trail; the root end no longer follows the joint.
    joint.mMatrix.m[3][0] = 50.0f;
    // The particle goes to (0, 4, 0) and the history shifts as in a plain trail: the frozen root
    // drops off the end and the middle point takes its place. Without the freeze the line would
    // jump on the first torn frame.
    moveBy({0, 1, 0, 0});
    update();
    expectVec(history()[2], mid.x, mid.y, mid.z, "middle moved one place down");
    expectVec(cur()[2], mid.x, mid.y - 4, mid.z, "offset of the moved point");
}

// A length driven by a rate ends the particle once it is below 0, which update() reports as false.
TEST_F(ShapeFixture, RateDrivenSegmentEndsWhenItsLengthRunsOut) {
    segmentRecord(1.0f, -0.4f, 1.0f);
    make(SHAPE_SEGMENT, 3);
    gen.emitByShape(p, rec(), nullptr);
    ASSERT_TRUE(p->spawnFlags & kSpawnSegmentRate);
    moveBy({0, 0, 0, 0});
    EXPECT_TRUE(update());  // 0.6
    moveBy({0, 0, 0, 0});
    EXPECT_TRUE(update());  // 0.2
    moveBy({0, 0, 0, 0});
    EXPECT_FALSE(update()) << "the length fell to -0.2";
}

// The rate is added first and decays afterwards: 1 + 1 = 2, then + 0.5 = 2.5, then + 0.25 = 2.75.
// With the decay first, the first frame would give 1.5.
TEST_F(ShapeFixture, RateDecaysEachFrame) {
    segmentRecord(1.0f, 1.0f, 0.5f);
    make(SHAPE_SEGMENT, 2);
    gen.emitByShape(p, rec(), nullptr);
    const float expected[] = {2.0f, 2.5f, 2.75f};
    for (float e : expected) {
        moveBy({0, 0, 0, 0});
        ASSERT_TRUE(update());
        EXPECT_FLOAT_EQ(state<SegmentState>()->length[p->currentSlot()], e);
        EXPECT_FLOAT_EQ(cur()[1].x, e);
    }
}

TEST_F(ShapeFixture, BothSlotSwitchRebuildsThePreviousSlotForTheLayoutKinds) {
    struct Case {
        uint32_t kind;
        bool rebuildsBoth;
    };
    const Case cases[] = {{SHAPE_TRAIL, true}, {SHAPE_TEMPLATE, true}, {SHAPE_SEGMENT, true},
                          {SHAPE_JITTER_SEGMENT, true}, {SHAPE_ROOTED_TRAIL, false}};
    for (const Case& k : cases) {
        // The switch can come from the joint's flag or from bit 29 of the kind word; each is tried
        // alone.
        for (bool viaJoint : {true, false}) {
            block = ParticleBlock(0x300);
            segmentRecord(2.0f, 1.0f);
            block.f32(kRec + SHAPE_ROOTED_MAX_LENGTH, 100.0f);
            for (uint32_t a = 0; a < 3; ++a) {
                block.f32(kRec + SHAPE_TEMPLATE_SCALE + 8 * a, 1.0f);
                block.f32(kRec + SHAPE_TEMPLATE_SCALE_DELTA + 8 * a, 0.5f);
                block.f32(kRec + SHAPE_JITTER_AMPLITUDE + 8 * a, 1.0f);
            }
            block.f32(kRec + SHAPE_TEMPLATE_POINTS + 16, 1.0f);  // template point 1 at (1, 0, 0)
            bind();
            make(k.kind, 3);
            EmitContext c;
            gen.emitByShape(p, rec(), &c);
            // One ordinary frame first, so the previous slot holds a real line before it is
            // scribbled over.
            moveBy({1, 0, 0, 0});
            update();
            // After the next move, scribble on the previous slot; only the switch rebuilds it.
            moveBy({1, 0, 0, 0});
            // Done after the move, because the flip decides which array is the previous one.
            for (uint32_t i = 0; i < n; ++i) prev()[i] = {99.0f, 99.0f, 99.0f, 0.0f};
            if (viaJoint)
                joint.mFlags = uEffectJoint::kEveryStep;
            else
                gen.mKindWord |= 1u << 29;
            update();
            bool kept = false;
            // One point left at 99 counts as kept, so a rebuild has to cover the whole array.
            for (uint32_t i = 0; i < n; ++i) kept |= prev()[i].x == 99.0f;
            EXPECT_EQ(!kept, k.rebuildsBoth) << "kind " << k.kind << (viaJoint ? ", joint flag" : ", kind word");
            bool current = true;
            // Only the previous slot was scribbled on, so a 99 here would mean that the update had
            // copied old offsets.
            for (uint32_t i = 0; i < n; ++i) current &= cur()[i].x != 99.0f;
            EXPECT_TRUE(current) << "kind " << k.kind;
            // Both switches are cleared, or the next case would run with the one set here.
            joint.mFlags = 0;
            gen.mKindWord &= ~(1u << 29);
        }
    }
}

TEST_F(ShapeFixture, ReemitRelaysOnlyJumpedParticlesIntoBothSlots) {
    segmentRecord(2.0f);
    make(SHAPE_SEGMENT, 3);
    gen.mStateFlags |= cParticleManager::kStateRunning;
    gen.emitByShape(p, rec(), nullptr);
    Particle* q = gen.allocParticle(1);
    // make() prepared only the first particle, so the second needs its shape word and scale before
    // it can be laid out.
    q->shapeWord = p->shapeWord;
    q->mScale[0] = q->mScale[1] = 1.0f;
    gen.emitByShape(q, rec(), nullptr);
    for (Particle* r : {p, q})
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t i = 0; i < 3; ++i)
                reinterpret_cast<JxVector3*>(gen.getKindArea(r) + s * 48)[i] = {7.0f, 7.0f, 7.0f, 0.0f};
    q->flags |= Particle::kRelayPoints;
    gen.reemitFlaggedParticles(rec());
    // Index 2 is the last of 3 points, at the full length of 2 in a fresh layout; 7 shows that the
    // scribble is still there.
    EXPECT_EQ(reinterpret_cast<JxVector3*>(gen.getKindArea(p))[2].x, 7.0f) << "not flagged: left alone";
    for (uint32_t s = 0; s < 2; ++s)
        expectVec(reinterpret_cast<JxVector3*>(gen.getKindArea(q) + s * 48)[2], 2, 0, 0, "flagged: re-laid");
}

// ---- set-up check --------------------------------------------------------------------------

struct CheckFixture : ShapeFixture {
    // Passes the record together with its end, so a test can shorten the record without changing
    // its bytes.
    bool check(uint32_t word, uint32_t recordBytes) { return gen.checkEmitterShape(word, rec(), rec() + recordBytes); }
};

TEST_F(CheckFixture, RecordMustHoldWhatTheShapeReads) {
    struct Case {
        uint32_t word;
        uint32_t have;
        bool ok;
    };
    // The need follows the shape word: a template of 4 points reads 0x70 + 4 x 16 = 176 bytes, and
    // 175 are refused even though the last 4 bytes of a point are not read.
    const Case cases[] = {
        {SHAPE_TRAIL | 8 << 8, 0, true},
        {SHAPE_TEMPLATE | 4 << 8, SHAPE_TEMPLATE_POINTS + 64, true},
        {SHAPE_TEMPLATE | 4 << 8, SHAPE_TEMPLATE_POINTS + 63, false},  // the last point's bytes
        {SHAPE_SEGMENT | 4 << 8, SHAPE_SEGMENT_RECORD_SIZE - 1, false},
        {SHAPE_JITTER_SEGMENT | 4 << 8, SHAPE_JITTER_RECORD_SIZE, true},
        {SHAPE_ROPE | 4 << 8, SHAPE_ROPE_RECORD_SIZE - 4, false},
        {SHAPE_CHAIN | 4 << 8 | CHAIN_TETHER << 28, CHAIN_TETHER_RECORD_SIZE, true},
        {SHAPE_CHAIN | 4 << 8 | CHAIN_JITTER_ARC << 28, CHAIN_JITTER_ARC_RECORD_SIZE - 2, false},
        {SHAPE_CHAIN | 4 << 8 | 9u << 28, 0, true},  // lays nothing out
        {9 | 4 << 8, 0, true},                       // the owner's
        {SHAPE_SEGMENT, 0, true},                    // no points: nothing read
    };
    for (const Case& k : cases) EXPECT_EQ(check(k.word, k.have), k.ok) << std::hex << k.word << " " << k.have;
    // A missing record is refused for a shape that reads one.
    EXPECT_FALSE(gen.checkEmitterShape(SHAPE_SEGMENT | 2 << 8, nullptr, nullptr));
}

TEST_F(CheckFixture, CurvesOfTheRecordMustLieInTheList) {
    // Without a list the particle block has no room: any named curve is outside.
    block.u16(kRec + SHAPE_SEGMENT_LENGTH_CURVE, 0x200);
    bind();
    // Offset 0x200 is inside the test's 0x300-byte buffer, so the refusal comes from the bounds
    // the generator knows for the list, not from the buffer's size.
    EXPECT_FALSE(check(SHAPE_SEGMENT | 3 << 8, SHAPE_SEGMENT_RECORD_SIZE));
    block.u16(kRec + SHAPE_SEGMENT_LENGTH_CURVE, 0);
    block.u32(kRec + SHAPE_JITTER_AMPLITUDE_CURVE, 0x200);
    bind();
    EXPECT_TRUE(check(SHAPE_SEGMENT | 3 << 8, SHAPE_SEGMENT_RECORD_SIZE)) << "+0x6C is not a segment's";
    EXPECT_FALSE(check(SHAPE_JITTER_SEGMENT | 3 << 8, SHAPE_JITTER_RECORD_SIZE));
}

TEST_F(CheckFixture, KindAreaMustHoldTheKindsState) {
    // The check takes the room from the layout made here: 144 bytes are given where 3 points need
    // 96 + 64 = 160.
    make(SHAPE_SEGMENT, 3, 0, 32 * 3 + 48);  // 16 bytes short of 32n + 64
    EXPECT_FALSE(check(SHAPE_SEGMENT | 3 << 8, SHAPE_SEGMENT_RECORD_SIZE));
    make(SHAPE_SEGMENT, 3);
    EXPECT_TRUE(check(SHAPE_SEGMENT | 3 << 8, SHAPE_SEGMENT_RECORD_SIZE));
}

// Distance mode and force share a value over the n - 1 segments, which would divide by 0 for one
// point. A one-point tether that uses neither is accepted.
TEST_F(CheckFixture, OnePointTetherThatSharesOverSegmentsIsRefused) {
    struct Case {
        uint16_t mode, flags;
        uint32_t points;
        bool ok;
    };
    const Case cases[] = {
        {kTetherDistance, 0, 1, false}, {0, kTetherForce, 1, false}, {0, 0, 1, true},
        {kTetherDistance, kTetherForce, 2, true},
    };
    for (const Case& k : cases) {
        block.u16(kRec + CHAIN_TETHER_MODE, k.mode);
        block.u16(kRec + CHAIN_TETHER_FLAGS, k.flags);
        bind();
        EXPECT_EQ(check(SHAPE_CHAIN | k.points << 8, CHAIN_TETHER_RECORD_SIZE), k.ok) << k.mode << " " << k.flags;
    }
}

}  // namespace line_shape_test
