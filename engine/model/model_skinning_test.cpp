// The skinned figure's drawing on a headless device with the scene's joint-matrix store: the
// store block written once a frame and bound for every draw, the skinning variants by joint
// count, the per-draw blocks, the motion-blur distance, no per-primitive culling, and sort
// centres that follow their joints.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/model_test_support.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture_test_support.h"
#include "tools/datagen/figure_shape.h"

namespace {

// Every test starts inside an open scene frame, with the figure bound, its materials set and the
// unit active. A test that needs a second frame has to call endFrame() on the scene before
// frame().
class SkinnedDraw : public nDraw::test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        mResources = std::make_unique<base_model_test::ResourceScope>();
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        mFigure = base_model_test::loadModel(datagen::figureModelFile(false));
        for (auto& m : mMaterials) {
            // The fixture holds the reference that comes with new and gives it back through
            // release() in TearDown, so the array must stay filled until then.
            m = new nDraw::Material(0x2222);
            material_test::ParameterSet set;
            set.common({1.0f, 1.0f, 1.0f, 1.0f});
            set.applyTo(*m);
        }
        mModel = std::make_unique<uModel>();
        mModel->setModelResource(mFigure.get());
        for (uint32_t i = 0; i < datagen::figure::kMaterialCount; ++i) mModel->setMaterial(mMaterials[i], i);
        mModel->setVFCullLevel(0);
        mModel->setState(cUnit::kStateActive);
        frame();
    }
    // Takes things down in the reverse of SetUp: the model goes first, while the materials and the
    // figure it was given still exist, and the scene and resource scope go last.
    void TearDown() override {
        mModel.reset();
        for (auto* m : mMaterials) m->release();
        mFigure.reset();
        mScene.reset();
        mResources.reset();
        RenderFixture::TearDown();
    }
    void frame() {
        mScene->beginFrame();
        mScene->switchFrame();
    }
    // A fresh context of the given pass flags looking down -z from the origin.
    std::unique_ptr<cDraw> context(uint32_t passFlags) {
        auto d = std::make_unique<cDraw>();
        d->setFrameMemory(&mMemory);
        d->setShaderSource(&mShaders);
        // Each context is handed the same entry array, so what a test wants from one context's
        // tags is read before the next context records.
        d->begin(mArea.data(), uint32_t(mArea.size()));
        d->setPassKind(passFlags);
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        // A 45 degree field of view at aspect 1 reaches about 207 units to either side at depth
        // 500 (500 * tan 22.5). The far plane at 20000 lies well beyond the depths used here.
        setPerspectiveFovRH(proj, 1.0f, 20000.0f, 0.7853982f, 1.0f);
        d->setCamera(view, proj, JxRect{0, 0, 256, 256}, 20000.0f);
        return d;
    }
    // With the camera at the origin, z = -500 puts the model 500 deep. The local matrix is rebuilt
    // before the world matrix that depends on it.
    void placeAt(float x, float z) {
        mModel->mPos = {x, -90.0f, z, 0.0f};
        mModel->updateLocalMatrix();
        mModel->updateWorldMatrix();
    }
    // Collects the sort keys of the indexed draws alone, told apart by the kind in each command's
    // first word. Keys keep the order of the entries, so two runs over the same primitives compare
    // index by index.
    static std::vector<uint32_t> drawKeys(const cDraw& draw) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < draw.getTagNum(); ++i) {
            const auto* w = static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[i].command));
            if (w && cDraw::headerKind(w[0]) == cDraw::kCmdDrawIndexed) out.push_back(draw.getEntries()[i].key);
        }
        return out;
    }

    std::unique_ptr<base_model_test::ResourceScope> mResources;
    std::unique_ptr<sScene> mScene;
    base_model_test::ModelRef mFigure;
    nDraw::Material* mMaterials[datagen::figure::kMaterialCount] = {};
    std::unique_ptr<uModel> mModel;
    draw_test::TestFrameMemory mMemory;
    base_model_test::TableShaders mShaders{5};
    std::vector<cDraw::CommandEntry> mArea = std::vector<cDraw::CommandEntry>(4096);
};

TEST_F(SkinnedDraw, TheStoreBlockIsWrittenOnceAFrameAndBoundForEveryDraw) {
    ASSERT_NE(mModel->mJointSlot, uModel::kNoBlock);
    placeAt(0.0f, -500.0f);
    // Twelve floats a joint, the size of one skinning matrix as the root block also copies it.
    std::vector<float> expected(12 * mModel->getJointNum());
    mModel->writeSkinMatrices(expected.data());
    // The counter serves as the witness of a store write: it drops by one with each upload, so 2
    // becomes 1 on the first draw, stays 1 on the second, and reaches 0 in the next frame.
    mModel->mRefreshCount = 2;
    auto first = context(0x1);
    mModel->prepareDraw(first.get());
    EXPECT_EQ(mModel->mRefreshCount, 1);
    const float* bound = first->getConstantBlock(sScene::kSlotLightingData);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(std::vector<float>(bound, bound + expected.size()), expected);
    // A second draw in the same frame binds without writing.
    auto second = context(0x8);
    mModel->prepareDraw(second.get());
    EXPECT_EQ(mModel->mRefreshCount, 1);
    ASSERT_NE(second->getConstantBlock(sScene::kSlotLightingData), nullptr);
    // The next frame writes the moved pose.
    mScene->endFrame();
    frame();
    // A unit quaternion turning about y by roughly 35 degrees: 0.09 + 0.91 = 1. The world matrices
    // must be updated before the expected values are taken, or they would still hold the old pose.
    mModel->getJoint(3).mQuat = {0.0f, 0.3f, 0.0f, 0.95393920f};
    mModel->updateWorldMatrix();
    mModel->writeSkinMatrices(expected.data());
    auto third = context(0x1);
    mModel->prepareDraw(third.get());
    EXPECT_EQ(mModel->mRefreshCount, 0);
    bound = third->getConstantBlock(sScene::kSlotLightingData);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(std::vector<float>(bound, bound + expected.size()), expected);
    mScene->endFrame();
}

TEST_F(SkinnedDraw, VariantsByJointCountAndThePerDrawBlocks) {
    struct Case {
        uint32_t joints, border, first, second;
    };
    // Both limits are inclusive: 32 joints still take the small variant even with border 0, and 33
    // joints with border 33 take the middle one. At border 32 the same 33 joints exceed it, and
    // the first slot gets its own number as entry.
    const Case cases[] = {
        {32, 0, 0x4D9, 0x4DA}, {24, 100, 0x4D9, 0x4DA}, {33, 33, 0x4DB, 0x4D8},
        {33, 40, 0x4DB, 0x4D8}, {33, 32, 0x4D7, 0x4D8}, {33, 0, 0x4D7, 0x4D8},
    };
    for (const Case& c : cases) {
        uint32_t second = 0;
        EXPECT_EQ(uModel::selectSkinning(c.joints, c.border, &second), c.first) << c.joints << " " << c.border;
        EXPECT_EQ(second, c.second);
    }
    mModel->mMorphWeight[0] = 0.25f;
    mModel->mMorphWeight[3] = 0.75f;
    auto d = context(0x1);
    mModel->prepareDraw(d.get());
    // The test shaders answer with 0x1000 plus the selected entry, so 0x4D9 and 0x4DA here show
    // that the figure counts as a small skin.
    EXPECT_EQ(d->getObjectSlot(0x4D7).object, 0x1000u + 0x4D9);
    EXPECT_EQ(d->getObjectSlot(0x4D8).object, 0x1000u + 0x4DA);
    // No joint-value texture is in use, so the slot is set back to its own entry.
    EXPECT_EQ(d->getObjectSlot(0x5F5).object, 0x1000u + 0x5F5);
    const float* morph = d->getConstantBlock(572);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph[0], 0.25f);
    EXPECT_EQ(morph[3], 0.75f);
    mScene->endFrame();
}

TEST_F(SkinnedDraw, MotionBlurDistanceAndNoPerPrimitiveCulling) {
    struct Case {
        const char* what;
        uint32_t flags;
        float depth;
        float side;
        bool draws;
    };
    // Flag 0x21 is the motion-blur bit 0x20 plus the ordinary bit 0x1. The model's blur distance
    // lies between 1500 and 2500, and it drops the draw only when the blur bit is set, so the same
    // 2500 draws under 0x1.
    const Case cases[] = {
        {"motion-blur pass, 1500 deep", 0x21, 1500.0f, 0.0f, true},
        {"motion-blur pass, 2500 deep", 0x21, 2500.0f, 0.0f, false},
        {"camera pass, 2500 deep", 0x1, 2500.0f, 0.0f, true},
        {"far outside the side planes", 0x1, 500.0f, 5000.0f, true},
    };
    for (const Case& c : cases) {
        placeAt(c.side, -c.depth);
        auto d = context(c.flags);
        // Taken after placeAt, because drawPrimitives measures its depth from this position and
        // not from the model.
        const JxVector4 p = mModel->getSortPosition();
        // A plane mask that is not "inside": a base model would test each primitive.
        mModel->drawPrimitives(d.get(), mFigure.get(), mMaterials, p, 0, -1);
        EXPECT_EQ(!drawKeys(*d).empty(), c.draws) << c.what;
    }
}

TEST_F(SkinnedDraw, ASortCentreFollowsItsJoint) {
    placeAt(0.0f, -500.0f);
    auto keysWithHead = [&](float headZ) {
        uModel::Joint& head = mModel->getJoint(datagen::figure::kHairJoint);
        // Rebuilds the joint's matrix on each call, so offsets don't add up between runs. The
        // shift has to come afterwards, since the update would overwrite it; row 3 holds the
        // translation.
        mModel->updateWorldMatrix();
        head.mWorldMat.m[3][2] += headZ;
        auto d = context(0x1);
        // Scene pass 14 is one of the two depth-sorted passes; in others no primitive uses its own
        // centre and the joint would not affect any key.
        d->setScenePass(14, true);
        mModel->drawPrimitives(d.get(), mFigure.get(), mMaterials, mModel->getSortPosition(), 63, -1);
        return drawKeys(*d);
    };
    const std::vector<uint32_t> still = keysWithHead(0.0f);
    // Moves the joint 300 further from the camera, which changes the depth of a centre bound to
    // it, while primitives keyed by the model's position keep their keys.
    const std::vector<uint32_t> moved = keysWithHead(-300.0f);
    ASSERT_EQ(still.size(), moved.size());
    ASSERT_FALSE(still.empty());
    uint32_t changed = 0;
    for (size_t i = 0; i < still.size(); ++i) changed += still[i] != moved[i] ? 1 : 0;
    // Only the hair sorts by its own centre.
    EXPECT_EQ(changed, 1u);
    mScene->endFrame();
}

TEST_F(SkinnedDraw, VertexUpdateTargetsAndPasses) {
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mModel->getVertexUpdateTexture(k), nullptr);
    // Bit 0x200 is 1 << 9, the common view in which the update textures are written. The model
    // asks for that view only while its resource has vertex-update data.
    EXPECT_EQ(mModel->getDrawView() & 0x200u, 0u);
    base_model_test::ModelRef vu = base_model_test::loadModel(datagen::figureModelFile(true));
    ASSERT_TRUE(vu->hasVertexUpdate());
    mModel->setModelResource(vu.get());
    for (uint32_t i = 0; i < datagen::figure::kMaterialCount; ++i) mModel->setMaterial(mMaterials[i], i);
    EXPECT_EQ(mModel->getDrawView() & 0x200u, 0x200u);
    for (uint32_t k = 0; k < 4; ++k) {
        nDraw::Texture* t = mModel->getVertexUpdateTexture(k);
        ASSERT_NE(t, nullptr) << k;
        EXPECT_EQ(t->getWidth(), vu->getUpdateTextureWidth());
        EXPECT_EQ(t->getHeight(), vu->getUpdateTextureHeight());
    }
    mScene->endFrame();
    frame();
    placeAt(0.0f, -500.0f);
    mModel->mRefreshCount = 2;
    // The common view: the skinned positions into the textures (the store written once), the
    // normals in three stream draws.
    auto common = context(0x1);
    common->setViewNumber(9);
    // In view 9 draw() runs the position and normal updates and returns before the base drawing.
    mModel->draw(common.get());
    EXPECT_EQ(mModel->mRefreshCount, 1);
    // Each pass is recorded under its tag.
    EXPECT_GE(common->getTagNum(), 2u);
    // A camera pass reads the textures and skins nothing.
    auto camera = context(0x1);
    // This returns early once the three update textures are bound, so the skinning slot still
    // reads its own entry, 0x4D7.
    mModel->prepareDraw(camera.get());
    EXPECT_EQ(camera->getObjectSlot(0x5EE).object, 0x1000u + 0x5F4);
    EXPECT_EQ(camera->getObjectSlot(0x4D7).object, 0x1000u + 0x4D7);
    // A pass without the textures skins.
    auto plain = context(0x1000);
    // Flag 0x1000 rules the textures out, so the call goes on to select the small skinning variant
    // and leaves slot 0x5EE at its own entry.
    mModel->prepareDraw(plain.get());
    EXPECT_EQ(plain->getObjectSlot(0x5EE).object, 0x1000u + 0x5EE);
    EXPECT_EQ(plain->getObjectSlot(0x4D7).object, 0x1000u + 0x4D9);
    // A model without the block draws nothing in the common view; unbinding releases them.
    mModel->setModelResource(mFigure.get());
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mModel->getVertexUpdateTexture(k), nullptr);
    auto again = context(0x1);
    again->setViewNumber(9);
    mModel->draw(again.get());
    EXPECT_EQ(again->getTagNum(), 0u);
    mScene->endFrame();
}

}  // namespace
