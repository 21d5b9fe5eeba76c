// Rope particles: the strand in the kind area is set up at birth from the shape record, stepped
// every update, and its points are the line's offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_shape_test_kind.h"
#include "engine/effect/particle_strand.h"

namespace line_rope_test {

using particletest::ParticleBlock;
using particletest::ShapeTestGenerator;

constexpr uint32_t kRec = ShapeTestGenerator::kShapeRecordAt;

struct RopeFixture : ::testing::Test {
    ShapeTestGenerator gen;
    ParticleBlock block{0x300};
    uEffectJoint joint{};
    Particle* p = nullptr;
    uint32_t n = 6;

    void SetUp() override {
        joint.mMatrix = joint.mSecondMatrix = JxMatrix44::identity();
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJoint = &joint;
        gen.mRandomA = gen.mRandomB = 50;
        // Length 5, pulled along direction 1 = -Y (axis 3), keeping 0.9 of the velocity.
        block.f32(kRec + 0x08, 5.0f);
        block.f32(kRec + 0x20, 0.05f);
        block.f32(kRec + 0x28, 0.9f);
        block.f32(kRec + 0x30, 0.5f);
        block.u32(kRec + 0x04, 3 | 3 << 8 | 2u << 16);  // both directions -Y; root ramp 2
        bind();
    }
    void bind() { gen.mpParticleBlock = block.data(); }
    void make() {
        const uint32_t word = SHAPE_ROPE | n << 8;
        block.u32(ShapeTestGenerator::kShapeWordAt, word);
        bind();
        ASSERT_TRUE(gen.layoutShapeForTest(1, calcExtraBufferSize(n, SHAPE_ROPE, 0)));
        p = gen.allocParticle(0);
        p->shapeWord = word;
        p->mScale[0] = p->mScale[1] = 1.0f;
        p->pos[0] = p->pos[1] = {0.0f, 10.0f, 0.0f, 0.0f};
    }
    const uint8_t* rec() const { return block.data() + kRec; }
    Strand* strand() { return reinterpret_cast<Strand*>(gen.getKindArea(p) + 32 * n); }
    JxVector3* offsets(uint32_t slot) { return reinterpret_cast<JxVector3*>(gen.getKindArea(p) + 16 * n * slot); }
    void moveBy(const JxVector3& v) {
        p->beginMove(p->flags & 0xFFFF);
        JxVector3& c = p->current();
        c = {c.x + v.x, c.y + v.y, c.z + v.z, 0.0f};
        ASSERT_TRUE(gen.updateEmitterShape(p, rec()));
    }
};

TEST_F(RopeFixture, BirthSetsUpTheStrandAndCopiesItsPointsIntoBothSlots) {
    const uint32_t curve = block.append(KeyCurveWriter(0, false, 0).floatKey(0, 5.0f).floatKey(100, 6.0f).bytes());
    block.u16(kRec + SHAPE_ROPE_LENGTH_CURVE, uint16_t(curve));
    make();
    p->age = 7;
    gen.emitByShape(p, rec(), nullptr);
    const Strand* s = strand();
    EXPECT_EQ(s->getType(), STRAND_ROPE);
    EXPECT_EQ(s->getPointCount(), n);
    EXPECT_EQ(s->getRootRamp(), 2u);
    EXPECT_EQ(s->flags & Strand::kLengthCurve, Strand::kLengthCurve);
    EXPECT_EQ(s->lengthTime, 7) << "read at the particle's curve time";
    EXPECT_NEAR(s->length, 5.07f, 1e-5f);
    for (uint32_t i = 0; i < n; ++i) {
        const JxVector3& q = strand()->positions(0)[i];
        for (uint32_t slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(offsets(slot)[i].x, q.x);
            EXPECT_EQ(offsets(slot)[i].y, q.y);
            EXPECT_EQ(offsets(slot)[i].z, q.z);
        }
        EXPECT_NEAR(q.y, -5.07f * float(i) / float(n - 1), 1e-4f) << "laid out straight down";
    }
}

TEST_F(RopeFixture, UpdateWritesOnlyTheCurrentSlot) {
    make();
    gen.emitByShape(p, rec(), nullptr);
    moveBy({2, 0, 0, 0});
    const JxVector3 kept = offsets(p->previousSlot())[n - 1];
    const JxVector3 now = offsets(p->currentSlot())[n - 1];
    EXPECT_NE(now.x, kept.x) << "the rope swings behind the moved particle";
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(offsets(p->currentSlot())[i].x, strand()->positions(0)[i].x);
        EXPECT_EQ(offsets(p->currentSlot())[i].y, strand()->positions(0)[i].y);
    }
    // The both-slots switch does not rebuild a rope's previous slot.
    joint.mFlags = uEffectJoint::kEveryStep;
    const JxVector3 before = offsets(p->currentSlot())[n - 1];
    moveBy({0, 0, 0, 0});
    EXPECT_EQ(offsets(p->previousSlot())[n - 1].x, before.x);
    EXPECT_EQ(offsets(p->previousSlot())[n - 1].y, before.y);
}

TEST_F(RopeFixture, SwungRopeKeepsItsSegmentsAndSettlesStraightDown) {
    make();
    gen.emitByShape(p, rec(), nullptr);
    const float segment = 5.0f / float(n - 1);
    for (int f = 0; f < 10; ++f) moveBy({0.4f, 0, 0.1f, 0});
    float swing = 0.0f;
    for (uint32_t i = 0; i < n; ++i) swing = std::fmax(swing, std::fabs(offsets(p->currentSlot())[i].x));
    EXPECT_GT(swing, 0.5f) << "the points trail the moving particle";
    for (int f = 0; f < 600; ++f) {
        moveBy({0, 0, 0, 0});
        const JxVector3* q = offsets(p->currentSlot());
        for (uint32_t i = 1; i < n; ++i)
            ASSERT_NEAR(vecLength(vecSub(q[i], q[i - 1])), segment, segment * 1e-5f) << "segment " << i;
    }
    const JxVector3* q = offsets(p->currentSlot());
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(q[i].x, 0.0f, 1e-3f);
        EXPECT_NEAR(q[i].z, 0.0f, 1e-3f);
        EXPECT_NEAR(q[i].y, -segment * float(i), 1e-3f);
    }
}

// A local direction is scaled by the owner joint's scale vector, and so is a particle direction
// already in world space; the generator's own scale vector (the owner's particle scale times the
// joint's) is not the one they take.
TEST_F(RopeFixture, LocalAndWorldDirectionsTakeTheOwnerJointScale) {
    joint.mScale = {1.0f, 2.0f, 4.0f, 0.0f};
    gen.mScale3 = {3.0f, 6.0f, 12.0f, 0.0f};
    struct Case {
        uint16_t paramFlags;
        uint32_t drawFlags;
        JxVector3 expected;
    } cases[] = {
        // Direction 1 = -Y from the angles, local: (0, -1, 0) x (1, 2, 4).
        {StrandParams::kDir1Local, 0, {0.0f, -2.0f, 0.0f, 0.0f}},
        // From the particle's travel direction (0, 0, 1), already in world space: x (1, 2, 4).
        {StrandParams::kDir1FromParticle, 0x180, {0.0f, 0.0f, 4.0f, 0.0f}},
        // From the travel direction, local: x (1, 2, 4) as well.
        {StrandParams::kDir1FromParticle | StrandParams::kDir1Local,
         0x080,
         {0.0f, 0.0f, 4.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        block.u16(kRec + 0x00, c.paramFlags);
        make();
        p->flags = (p->flags & ~0xFFFFu) | c.drawFlags;
        gen.getMotionWork(p)->mTravel = {0.0f, 0.0f, 1.0f, 0.0f};
        gen.emitByShape(p, rec(), nullptr);
        const JxVector3 d = strand()->worldDir1;
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f) << c.paramFlags;
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f) << c.paramFlags;
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f) << c.paramFlags;
        // The next step turns it the same way.
        moveBy({0.0f, 0.0f, 0.0f, 0.0f});
        EXPECT_NEAR(strand()->worldDir1.y, c.expected.y, 1e-6f) << c.paramFlags;
        EXPECT_NEAR(strand()->worldDir1.z, c.expected.z, 1e-6f) << c.paramFlags;
    }
}

}  // namespace line_rope_test
