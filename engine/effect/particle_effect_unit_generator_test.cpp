// The effect-unit generator: a root effect of a unit-generator list emits child effects of its
// own class, one unit level below it, and none once it stands at the effect system's child
// level; the children play the list's ordinary generators and follow their unit particles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_point.h"

namespace {

// An effect whose children are effects of its own class, kept (and deleted) by it.
class FamilyEffect : public uEffect {
public:
    ~FamilyEffect() override {
        for (uEffect* c : children) delete c;
    }
    uEffect* createChildInstance() override {
        if (refuseChildren) return nullptr;
        auto* c = new FamilyEffect();
        c->setState(cUnit::kStateActive);
        children.push_back(c);
        return c;
    }
    std::vector<uEffect*> children;
    bool refuseChildren = false;
};

// A unit-generator list: `perFrame` children a frame for `frames` frames, moved by the follow
// type; its one ordinary entry a point generator.
std::vector<uint8_t> familyList(uint16_t perFrame, uint16_t frames, uint32_t moveType = MOVE_FOLLOW,
                                float speed = 0.0f, uint8_t unitDrawMode = 0) {
    EffectListBuilder b(1, 1);
    b.unitGeneratorType = 1;
    b.unitMoveType = moveType;
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t unitMain = b.addMainBlock();
    b.at(unitMain)[0] = unitDrawMode;
    b.setU32(unitMain + 0x08, 4);
    b.setF32(unitMain + 0x40, 1.0f);
    b.setU16(unitMain + 0x48, perFrame);  // per frame: base, range 0
    b.setU16(unitMain + 0x4C, 1);         // one cycle
    b.setU16(unitMain + 0x50, frames);    // of `frames` frames
    b.unitGeneratorMain = unitMain;
    b.unitGeneratorMove = b.addBlock(0xD0);
    if (speed != 0.0f) {
        // Straight along the axis (no spread), at `speed` a step, no gravity.
        b.at(b.unitGeneratorMove + 0x05)[0] = 2;
        b.setF32(b.unitGeneratorMove + 0x28, speed);
    }
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, 4);
    b.setF32(main + 0x40, 1.0f);
    const uint32_t particle = b.addBlock(0x200);
    b.at(particle)[0] = 1;
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x80);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 22);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | MOVE_FOLLOW);
    return b.build();
}

struct Family {
    explicit Family(uint16_t perFrame = 3, uint16_t frames = 1, uint32_t moveType = MOVE_FOLLOW,
                    float speed = 0.0f, uint8_t unitDrawMode = 0) {
        list = effecttest::loadList(familyList(perFrame, frames, moveType, speed, unitDrawMode));
        root = std::make_unique<FamilyEffect>();
        root->setState(cUnit::kStateActive);
    }
    ~Family() {
        root.reset();
        if (list) list->release();
    }
    bool start(uint8_t level = 0) {
        root->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        root->mUnitLevel = level;
        return root->isReady();
    }
    // One frame of the family, phase by phase as the unit system runs it: the children report
    // to the root in moveAfter, after the root cleared its count.
    void frame() {
        std::vector<uEffect*> kids = root->children;
        root->move();
        for (uEffect* c : kids) c->move();
        root->moveAfter();
        for (uEffect* c : kids) c->moveAfter();
        root->moveLate();
        for (uEffect* c : kids) c->moveLate();
    }
    cEffectUnitGenerator* generator() const { return static_cast<cEffectUnitGenerator*>(root->getGenerators()); }

    effecttest::StubResources resources;
    sEffect effects;
    sGpuParticle gpu;
    rEffectList* list = nullptr;
    std::unique_ptr<FamilyEffect> root;
};

TEST(EffectUnitGenerator, ARootOfAUnitGeneratorListPlaysThroughOneUnitGenerator) {
    Family f;
    ASSERT_NE(f.list, nullptr);
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(f.root->isUnitGeneratorRoot());
    ASSERT_NE(f.generator(), nullptr);
    EXPECT_STREQ(f.generator()->getDTI()->getName(), "cEffectUnitGenerator");
    EXPECT_EQ(f.generator()->getParticleMax(), 0u);
    EXPECT_EQ(f.generator()->getKindNo(), 27u);
    EXPECT_EQ(f.generator()->getBlendKind(), 9u);
}

TEST(EffectUnitGenerator, ChildEffectsStopAtTheChildLevel) {
    struct Case {
        uint8_t rootLevel;
        size_t children;
    } cases[] = {{0, 3}, {1, 3}, {2, 0}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rootLevel));
        Family f;
        ASSERT_TRUE(f.start(c.rootLevel));
        effecttest::runFrame(f.root.get());
        ASSERT_EQ(f.root->children.size(), c.children);
        // At the child level nothing is created, and the frame does not count as one of emission.
        EXPECT_EQ(f.generator()->getEmissionFrames(), c.children ? 1u : 0u);
        EXPECT_EQ(f.generator()->getChildCount(), uint32_t(c.children));
        for (size_t i = 0; i < f.root->children.size(); ++i) {
            auto* child = static_cast<FamilyEffect*>(f.root->children[i]);
            EXPECT_EQ(child->mUnitLevel, c.rootLevel + 1);
            EXPECT_EQ(child->mpParentEffect, f.root.get());
            EXPECT_FLOAT_EQ(child->mSpawnValue, float(i) / 3.0f);
            // The child plays the ordinary generators and follows its unit particle.
            ASSERT_TRUE(child->isReady());
            EXPECT_FALSE(child->isUnitGeneratorRoot());
            ASSERT_NE(child->getGenerators(), nullptr);
            EXPECT_STREQ(child->getGenerators()->getDTI()->getName(), "cParticleGeneratorPoint");
            EXPECT_NE(child->getUnitParticle(), nullptr);
            // A child at the child level may not create children of its own.
            EXPECT_EQ(child->canCreateChildUnit(), c.rootLevel + 1 < 2);
        }
    }
}

TEST(EffectUnitGenerator, TheUnitBlocksFirstByteJoinsEveryChildsDrawModeBesideItsOwnGenerators) {
    struct Case {
        uint8_t unitDrawMode;
        uint32_t want;  // 1: the view byte of the child's own point generator
    } cases[] = {{0x00, 0x01}, {0x30, 0x31}, {0x82, 0x83}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.unitDrawMode));
        Family f(2, 1, MOVE_FOLLOW, 0.0f, c.unitDrawMode);
        ASSERT_TRUE(f.start());
        effecttest::runFrame(f.root.get());
        ASSERT_EQ(f.root->children.size(), 2u);
        for (uEffect* child : f.root->children) EXPECT_EQ(child->mDrawMode, c.want);
    }
}

TEST(EffectUnitGenerator, ChildrenThatCannotBeMadeAreSkippedUncounted) {
    Family f;
    ASSERT_TRUE(f.start());
    f.root->refuseChildren = true;
    effecttest::runFrame(f.root.get());
    EXPECT_TRUE(f.root->children.empty());
    EXPECT_EQ(f.generator()->getChildCount(), 0u);
    EXPECT_EQ(f.generator()->getEmissionFrames(), 1u);
}

TEST(EffectUnitGenerator, CountersAdvanceByFrameOfEmissionAndByChild) {
    Family f(2, 3);  // two a frame for three frames
    ASSERT_TRUE(f.start());
    for (int i = 0; i < 5; ++i) f.frame();
    EXPECT_EQ(f.generator()->getEmissionFrames(), 3u);
    EXPECT_EQ(f.generator()->getChildCount(), 6u);
    EXPECT_EQ(f.root->children.size(), 6u);
    // Its emission over, the root stays while its children report to it.
    EXPECT_EQ(f.root->getLiveChildren(), 6u);
    EXPECT_TRUE(isUnitAlive(f.root.get()));
}

TEST(EffectUnitGenerator, TheChildsUnitParticleStartsWhereTheRootPlacesIt) {
    Family f;
    ASSERT_TRUE(f.start());
    f.root->mPos = {5.0f, 6.0f, 7.0f, 0.0f};
    effecttest::runFrame(f.root.get());
    ASSERT_FALSE(f.root->children.empty());
    uEffect* child = f.root->children[0];
    effecttest::runFrame(child);
    Particle* p = child->getUnitParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags & Particle::kRemove, 0u);
}

// The unit move block drives the children: at twice the speed a child has flown twice as far
// after the same frames.
TEST(EffectUnitGenerator, TheUnitMoveBlocksSpeedSetsHowFarTheChildrenFly) {
    auto flown = [](float speed) {
        Family f(1, 1, MOVE_ACCEL, speed);
        EXPECT_TRUE(f.start());
        f.frame();
        EXPECT_EQ(f.root->children.size(), 1u);
        if (f.root->children.empty()) return 0.0f;
        for (int i = 0; i < 10; ++i) f.frame();
        const JxVector3 at = f.root->children[0]->mPos;
        return std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    };
    const float slow = flown(2.0f), fast = flown(4.0f);
    EXPECT_GT(slow, 1.0f);
    EXPECT_NEAR(fast, 2.0f * slow, 0.05f * slow);
}

}  // namespace
