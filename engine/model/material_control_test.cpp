// The material-control unit on a model of three materials: which materials a controller
// addresses, the slots the frame step empties and fills, the frame a slot plays at, the
// parameters through the controllers' properties, and the refusals.
#include "engine/model/material_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/facial_unit.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_test_support.h"

namespace {

using material_test::AnimationBlock;

constexpr uint32_t kScrollFrames = 10;

class MaterialControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        datagen::ModelFile file;
        file.materials = {"A", "B", "C"};
        mModelResource = base_model_test::loadModel(file);
        ASSERT_NE(mModelResource, nullptr);
        mTarget.setModelResource(mModelResource.get());
        mTarget.setState(cUnit::kStateActive);
        ASSERT_EQ(mTarget.getMaterialNum(), 3u);
        // Tracks: "scroll" of 10 frames and "idle" of 20 play by default, "still" has none.
        const std::vector<AnimationBlock::Track> tracks = {
            {kScrollFrames, nDraw::Animation::kTrackAutoPlay | nDraw::Animation::kTrackLoop, "scroll", {}, {}},
            {0, 0, "still", {}, {}},
            {20, nDraw::Animation::kTrackAutoPlay, "idle", {}, {}},
        };
        const std::vector<uint32_t> words = AnimationBlock().build(tracks);
        mAnimation = new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
        // Material 0: ID 5, the whole UV-transform block; 1: ID 2, the first 16 floats; 2: ID 5,
        // no block and no animations.
        const uint32_t ids[3] = {5, 2, 5};
        const uint32_t floats[3] = {32, 16, 0};
        for (uint32_t i = 0; i < 3; ++i) {
            mMaterials[i] = new nDraw::Material(0x2222);
            material_test::ParameterSet set;
            if (floats[i]) {
                std::vector<float> block(floats[i], 0.0f);
                for (uint32_t k = 0; k < floats[i]; ++k) block[k] = float(100 * i + k);
                set.block(nDraw::Material::kCommonBlockId, block);
            }
            set.applyTo(*mMaterials[i]);
            mMaterials[i]->setID(ids[i]);
            if (i < 2) mMaterials[i]->setAnimation(mAnimation);
            mTarget.setMaterial(mMaterials[i], i);
        }
        mControl.setTarget(&mTarget);
    }
    void TearDown() override {
        for (nDraw::Material* m : mMaterials) {
            m->setAnimation(nullptr);
            m->release();
        }
        mAnimation->release();
    }
    int32_t track(uint32_t material, uint32_t slot) const { return mMaterials[material]->getAnimationSlot(slot).track; }
    float time(uint32_t material, uint32_t slot) const { return mMaterials[material]->getAnimationSlot(slot).time; }
    const float* block(uint32_t material) const {
        return mMaterials[material]->findParameterBlock(nDraw::Material::kCommonBlockId);
    }

    base_model_test::ResourceScope mResources;
    base_model_test::ModelRef mModelResource;
    uBaseModel mTarget;
    nDraw::Animation* mAnimation = nullptr;
    nDraw::Material* mMaterials[3] = {};
    uMaterialControl mControl;
};

TEST_F(MaterialControlTest, Defaults) {
    uMaterialControl u;
    EXPECT_EQ(u.getTarget(), nullptr);
    EXPECT_TRUE(u.getControlAllSlot());
    for (uint32_t i = 0; i < uMaterialControl::kControllerNum; ++i) {
        uMaterialControl::Controller& c = u.getController(i);
        EXPECT_EQ(c.getOwner(), &u);
        EXPECT_EQ(c.mControlID, -1);
        EXPECT_TRUE(c.mAnimation.empty());
        EXPECT_EQ(c.mFrame, 0.0f);
        EXPECT_EQ(c.mSlot, 0u);
    }
    // Without a target (or an owner) the getters give their defaults.
    const JxVector4 f = u.getController(0).getBaseMapFactor();
    EXPECT_EQ(f.x, 1.0f);
    EXPECT_EQ(f.w, 1.0f);
    EXPECT_EQ(u.getController(0).getBaseUVScale().x, 0.0f);
    uMaterialControl::Controller alone;
    EXPECT_EQ(alone.getOwner(), nullptr);
    EXPECT_EQ(alone.getBaseMapFactor().y, 1.0f);
    EXPECT_EQ(alone.getUVOffset(1).y, 0.0f);
}

TEST_F(MaterialControlTest, ControlIDPicksTheMaterials) {
    uMaterialControl::Controller& c = mControl.getController(0);
    c.setBaseUVOffset({0.25f, 0.5f});
    EXPECT_EQ(block(0)[11], 0.25f);
    EXPECT_EQ(block(0)[15], 0.5f);
    EXPECT_EQ(block(1)[11], 0.25f);
    c.mControlID = 5;
    c.setBaseUVScale({3.0f, 4.0f});
    c.setBaseMapFactor({0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(block(0)[8], 3.0f);
    EXPECT_EQ(block(0)[13], 4.0f);
    EXPECT_EQ(block(0)[2], 0.3f);
    EXPECT_EQ(block(1)[8], 108.0f);  // ID 2: untouched
    EXPECT_EQ(block(1)[2], 102.0f);
    // Getters read the first matching material.
    EXPECT_EQ(c.getBaseUVScale().y, 4.0f);
    EXPECT_EQ(c.getBaseMapFactor().w, 0.4f);
    c.mControlID = 2;
    EXPECT_EQ(c.getBaseUVScale().x, 108.0f);
    // An ID no material has: the defaults.
    c.mControlID = 9;
    EXPECT_EQ(c.getBaseMapFactor().x, 1.0f);
    EXPECT_EQ(c.getBaseUVOffset().x, 0.0f);
}

void setFloat2(JxProperty* p, float x, float y) {
    const JxVector2 v{x, y};
    p->setBytes8(&v);
}

JxVector2 getFloat2(const JxProperty* p) {
    JxVector2 v{-1.0f, -1.0f};
    p->getBytes8(&v);
    return v;
}

TEST_F(MaterialControlTest, UVSetsThroughTheProperties) {
    uMaterialControl::Controller& c = mControl.getController(3);
    JxPropertyList list;
    c.registerProperties(&list);
    JxProperty* offset0 = list.findProperty(kJxPropFloat2, "UVOffset0");
    JxProperty* offset1 = list.findProperty(kJxPropFloat2, "UVOffset1");
    JxProperty* offset2 = list.findProperty(kJxPropFloat2, "UVOffset2");
    ASSERT_TRUE(offset0 && offset1 && offset2);
    EXPECT_EQ(offset0->mAttr, 0x83);
    EXPECT_EQ(offset2->mAttr, 0x83);
    // "UVOffset0" writes the floats "BaseUVOffset" does.
    setFloat2(offset0, 7.0f, 8.0f);
    EXPECT_EQ(block(0)[11], 7.0f);
    EXPECT_EQ(block(1)[15], 8.0f);
    EXPECT_EQ(getFloat2(list.findProperty(kJxPropFloat2, "BaseUVOffset")).x, 7.0f);
    // UV sets 1 and 2 only where the block holds them (material 0).
    setFloat2(offset1, 1.5f, 2.5f);
    setFloat2(offset2, 3.5f, 4.5f);
    EXPECT_EQ(block(0)[19], 1.5f);
    EXPECT_EQ(block(0)[23], 2.5f);
    EXPECT_EQ(block(0)[27], 3.5f);
    EXPECT_EQ(block(0)[31], 4.5f);
    EXPECT_EQ(block(1)[15], 8.0f);
    EXPECT_EQ(getFloat2(offset1).y, 2.5f);
    EXPECT_EQ(getFloat2(offset2).x, 3.5f);
    EXPECT_EQ(getFloat2(offset2).y, 4.5f);
    c.mControlID = 2;
    EXPECT_EQ(getFloat2(offset2).x, 0.0f);  // material 1 has no UV set 2
}

// A UV set is read only from a block that holds both its floats: a block of 31 floats ends
// one short of set 2's y.
TEST_F(MaterialControlTest, UVSetsNeedTheirWholePair) {
    material_test::ParameterSet set;
    set.block(nDraw::Material::kCommonBlockId, std::vector<float>(31, 9.0f));
    set.applyTo(*mMaterials[1]);
    uMaterialControl::Controller& c = mControl.getController(4);
    c.mControlID = 2;
    EXPECT_EQ(c.getUVOffset(1).x, 9.0f);
    EXPECT_EQ(c.getUVOffset(1).y, 9.0f);
    EXPECT_EQ(c.getUVOffset(2).x, 0.0f);
    EXPECT_EQ(c.getUVOffset(2).y, 0.0f);
    // The first matching material without the block gives the base-map factor's default.
    mMaterials[0]->setID(7);
    c.mControlID = 5;
    const JxVector4 f = c.getBaseMapFactor();
    EXPECT_EQ(f.x, 1.0f);
    EXPECT_EQ(f.y, 1.0f);
    EXPECT_EQ(f.z, 1.0f);
    EXPECT_EQ(f.w, 1.0f);
}

TEST_F(MaterialControlTest, FrameStepEmptiesAndFillsSlots) {
    uMaterialControl::Controller& c = mControl.getController(7);
    c.mAnimation = "scroll";
    c.mSlot = 1;
    c.mFrame = 25.0f;
    mControl.move();
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(track(m, 0), -1) << m;
        EXPECT_EQ(track(m, 1), 0) << m;
        EXPECT_EQ(time(m, 1), 5.0f) << m;  // 25 on 10 frames
        EXPECT_EQ(track(m, 2), -1) << m;
        EXPECT_EQ(track(m, 3), -1) << m;
    }
    struct Case {
        const char* name;
        const char* animation;
        uint32_t slot;
        float frame;
        int32_t track;  // of slot `slot` afterwards
        float time;
    };
    const Case cases[] = {
        {"negative frame keeps its sign", "scroll", 2, -3.0f, 0, -3.0f},
        {"0 frames play frame 0", "still", 2, 7.0f, 1, 0.0f},
        {"an unknown name empties the slot", "none", 2, 1.0f, -1, 0.0f},
        {"second track", "idle", 3, 45.0f, 2, 5.0f},
    };
    for (const Case& k : cases) {
        c.mAnimation = k.animation;
        c.mSlot = k.slot;
        c.mFrame = k.frame;
        mControl.move();
        EXPECT_EQ(track(0, k.slot), k.track) << k.name;
        EXPECT_EQ(time(0, k.slot), k.time) << k.name;
        EXPECT_EQ(track(0, 1), -1) << k.name;  // emptied by the step, nothing refilled it
    }
    // Later controllers win in the same slot.
    c.mAnimation = "scroll";
    c.mSlot = 0;
    mControl.getController(9).mAnimation = "idle";
    mControl.move();
    EXPECT_EQ(track(0, 0), 2);
    // The material without animations keeps its slots.
    EXPECT_EQ(track(2, 0), -1);
}

TEST_F(MaterialControlTest, ControllersThatDoNothing) {
    mControl.setControlAllSlot(false);
    mMaterials[0]->setAnimationSlot(0, 2);
    mMaterials[0]->setAnimationSlotTime(0, 4.0f);
    uMaterialControl::Controller& c = mControl.getController(0);
    // No animation name: the slots stay as they were.
    mControl.move();
    EXPECT_EQ(track(0, 0), 2);
    // A slot past the four: nothing, not slot 0 by its low bits.
    c.mAnimation = "scroll";
    c.mSlot = 4;
    mControl.move();
    EXPECT_EQ(track(0, 0), 2);
    EXPECT_EQ(time(0, 0), 4.0f);
    c.mSlot = 0xFFFFFFFF;
    mControl.move();
    EXPECT_EQ(track(0, 0), 2);
}

// With the slots left alone by the step, a name that no animation carries empties the slot
// it names (track none, frame 0) and leaves the others.
TEST_F(MaterialControlTest, AnUnknownNameEmptiesItsSlotByItself) {
    mControl.setControlAllSlot(false);
    for (uint32_t m = 0; m < 2; ++m) {
        mMaterials[m]->setAnimationSlot(0, 2);
        mMaterials[m]->setAnimationSlotTime(0, 4.0f);
        mMaterials[m]->setAnimationSlot(1, 0);
    }
    uMaterialControl::Controller& c = mControl.getController(0);
    c.mAnimation = "none";
    c.mSlot = 0;
    mControl.move();
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(track(m, 0), -1) << m;
        EXPECT_EQ(time(m, 0), 0.0f) << m;
        EXPECT_EQ(track(m, 1), 0) << m;
    }
}

TEST_F(MaterialControlTest, ControlAllSlotOffGivesTheDefaultsBack) {
    mControl.move();
    EXPECT_EQ(track(0, 0), -1);
    mControl.setControlAllSlot(false);
    // The tracks that play by default: "scroll" then "idle".
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(track(m, 0), 0) << m;
        EXPECT_EQ(track(m, 1), 2) << m;
        EXPECT_EQ(track(m, 2), -1) << m;
    }
    // No change: nothing is reset.
    mMaterials[1]->setAnimationSlot(3, 1);
    mControl.setControlAllSlot(false);
    EXPECT_EQ(track(1, 3), 1);
    // Through the property, on again: the next step empties the slots.
    JxPropertyList list;
    mControl.registerProperties(&list);
    JxProperty* all = list.findProperty(kJxPropBool, "mControlAllSlot");
    ASSERT_NE(all, nullptr);
    all->setU8(1);
    EXPECT_TRUE(mControl.getControlAllSlot());
    EXPECT_EQ(track(1, 3), 1) << "switching on resets nothing";
    mControl.move();
    EXPECT_EQ(track(1, 3), -1);
}

TEST_F(MaterialControlTest, TargetsOfAnotherClassAreRefused) {
    uFacial notAModel;
    EXPECT_FALSE(mControl.setTarget(&notAModel));
    EXPECT_EQ(mControl.getTarget(), &mTarget);
    JxPropertyList list;
    mControl.registerProperties(&list);
    JxProperty* target = list.findProperty(kJxPropClassRef, "mpTarget");
    ASSERT_NE(target, nullptr);
    target->setObject(&notAModel);
    EXPECT_EQ(mControl.getTarget(), &mTarget);
    JxProperty* controllers = list.findProperty(kJxPropClass, "mController");
    ASSERT_NE(controllers, nullptr);
    EXPECT_EQ(controllers->getCount(), uMaterialControl::kControllerNum);
    // An array of the embedded controllers (attribute 0x20 alone), element i the i-th.
    EXPECT_EQ(controllers->mAttr, 0x20);
    for (uint32_t i : {0u, 9u, 31u}) {
        controllers->mIndex = i;
        EXPECT_EQ(controllers->getObject(), &mControl.getController(i)) << i;
    }
    // A target that dies is dropped at the next frame.
    mTarget.setState(cUnit::kStateDead);
    mControl.getController(0).mAnimation = "scroll";
    mControl.move();
    EXPECT_EQ(mControl.getTarget(), nullptr);
}

TEST(MaterialControlFile, ControllersTravelInTheObjectFile) {
    uMaterialControl source;
    source.getController(4).mControlID = 5;
    source.getController(4).mSlot = 2;
    source.getController(31).mFrame = 7.5f;
    JxMemoryStream out;
    {
        JxSerializer writer(1024);
        ASSERT_TRUE(writer.saveBinary(&out, 1, &source, 0));
    }
    std::vector<uint8_t> bytes(out.getBuffer(), out.getBuffer() + out.tell());
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    uMaterialControl back;
    JxSerializer reader(1024);
    ASSERT_EQ(reader.loadBinary(&in, 1, &back, 0), &back);
    EXPECT_EQ(back.getController(4).mControlID, 5);
    EXPECT_EQ(back.getController(4).mSlot, 2u);
    EXPECT_EQ(back.getController(31).mFrame, 7.5f);
    EXPECT_EQ(back.getController(0).mControlID, -1);
}

}  // namespace
