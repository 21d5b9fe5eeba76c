// The quad test kind played by its owner effect: particles born through the generator's
// initialiser get their size, colour, variation and pattern from the list, move with the
// owner's frames and are drawn as quads into the recording batch.
#include <gtest/gtest.h>

#include <memory>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"

namespace {

using particletest::QuadTestGenerator;
using particletest::QuadTestOwner;
using particletest::QuadVertex;
using particletest::RecordingBatch;

struct ListSpec {
    uint32_t blendKind = 0;
    uint32_t colourMode = 0;
    uint32_t colourA = 0x80402010, colourB = 0x80402010;
    float sizeBase = 4.0f, sizeRange = 0.0f;
    uint32_t sizeCurveOffset = 0;  // raw value of the field, 0: none
    bool sizeCurve = false;
};

// One entry of the quad kind on joint 0: budget 8, drawn in view 0.
std::vector<uint8_t> quadList(const ListSpec& spec) {
    EffectListBuilder b(1, 1);
    const uint32_t particle = particletest::addQuadEntry(b, 8, spec.blendKind, MOVE_FOLLOW).particle;
    b.at(particle)[0x03] = 5;
    b.setF32(particle + 0x20, spec.sizeBase);
    b.setF32(particle + 0x24, spec.sizeRange);
    b.at(particle)[0x40] = uint8_t(spec.colourMode);
    b.setU32(particle + 0x48, spec.colourA);
    b.setU32(particle + 0x4C, spec.colourB);
    if (spec.sizeCurve) b.addCurve(particle, 0x38, KeyCurveWriter().floatKey(0, 2.0f).floatKey(4, 6.0f));
    if (spec.sizeCurveOffset) b.setU16(particle + 0x38, uint16_t(spec.sizeCurveOffset));
    return b.build();
}

struct HarnessFixture : particletest::GeneratorFixture<QuadTestGenerator, QuadTestOwner> {
    // Sets the owner up on the list; its generator, or null when the set-up failed.
    QuadTestGenerator* play(const std::vector<uint8_t>& image) {
        return static_cast<QuadTestGenerator*>(particletest::playList(lists, owner, image));
    }
    // n particles born through the kind's initialiser, as the frame step does it.
    void emit(QuadTestGenerator* g, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            Particle* p = g->allocParticle(i);
            ASSERT_NE(p, nullptr);
            EmitContext c;
            ASSERT_TRUE(g->initParticle(p, &c));
        }
    }
};

TEST_F(HarnessFixture, ParticlesDrawAsQuadsWithTheirSizeColourAndIndex) {
    ListSpec spec;
    spec.sizeBase = 4.0f;
    QuadTestGenerator* g = play(quadList(spec));
    ASSERT_NE(g, nullptr);
    emit(g, 3);
    effecttest::runFrame(owner.get());
    owner->draw(&rec.context.draw);
    const std::vector<PrimTag> tags = rec.tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].header, (5u << 5) | 4u);
    EXPECT_EQ(tags[0].vertexCount, 12u);
    EXPECT_NE(tags[0].indexCount, 0u);  // the texture handle the material bound
    const std::vector<QuadVertex> v = rec.vertices(tags[0]);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(v[i].size, 4 * 256) << i;
        EXPECT_EQ(v[i].colour, 0x80402010u) << i;  // blend kind 0: not faded
        EXPECT_EQ(v[i].index, i / 4) << i;
    }
    // Corners lie half the size around the particle.
    EXPECT_FLOAT_EQ(v[3].x - v[0].x, 4.0f);
    EXPECT_FLOAT_EQ(v[3].y - v[0].y, 4.0f);
}

// Frame after frame, the batch's open group holds only that frame's draw: nothing stacks up
// from earlier frames, and the tag memory does not run out however many frames are drawn.
TEST_F(HarnessFixture, EachFrameRecordsOnlyItsOwnDraw) {
    QuadTestGenerator* g = play(quadList(ListSpec{}));
    ASSERT_NE(g, nullptr);
    emit(g, 3);
    const uint32_t root = rec.batch().getTagList().getFrameCount();
    for (int frame = 0; frame < 40; ++frame) {
        rec.beginFrame();
        g->draw(&rec.context.draw, 256, nullptr);
        ASSERT_EQ(rec.tags().size(), 1u) << "frame " << frame;
        EXPECT_EQ(rec.batch().getTagList().getTotal(), 1u) << "frame " << frame;
        EXPECT_EQ(rec.batch().getTagList().getFrameCount(), root) << "frame " << frame;
    }
}

TEST_F(HarnessFixture, ColourBlendAndKeyedSizeFollowTheList) {
    ListSpec spec;
    spec.colourMode = 1;
    spec.colourA = 0x00000000;
    spec.colourB = 0xFFFFFFFF;
    spec.sizeCurve = true;
    QuadTestGenerator* g = play(quadList(spec));
    ASSERT_NE(g, nullptr);
    const uint32_t seed = g->mRandomB;
    emit(g, 1);
    // Draw order of counter B: size curve factor, scale and its rate, then the colour factor.
    const uint32_t k = uint32_t(int32_t(particleRandomFloat(seed + 4) * 256.0f));
    const uint32_t byte = (255 * k) >> 8;
    for (uint32_t frame = 0; frame < 2; ++frame) effecttest::runFrame(owner.get());
    owner->draw(&rec.context.draw);
    const std::vector<PrimTag> tags = rec.tags();
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<QuadVertex> v = rec.vertices(tags[0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, byte * 0x01010101u);
    Particle* p = g->getActiveHead();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mSize, 2.0f + float(p->age));  // the curve at the particle's age
    EXPECT_GT(p->age, 0u);
    EXPECT_EQ(v[0].size, p->lerpSize(g->mLerpT256));
}

TEST_F(HarnessFixture, SizeCurveOutsideTheListFailsTheSetUp) {
    ListSpec spec;
    spec.sizeCurveOffset = 0xFFF0;
    EXPECT_EQ(play(quadList(spec)), nullptr);
    spec.sizeCurveOffset = 0;
    EXPECT_NE(play(quadList(spec)), nullptr);
}

}  // namespace
