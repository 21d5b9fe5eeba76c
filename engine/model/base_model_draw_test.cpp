// The base model's drawing: which primitives a draw records for pass flags, distances, cull
// levels, detail settings and cache modes; the sort keys; the command caches recording once and
// replaying after; and the per-view draw bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/base_model.h"
#include "engine/model/base_model_test_support.h"
#include "engine/render/camera_system.h"
#include "engine/render/command_cache.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_test_support.h"

namespace {

using base_model_test::loadModel;
using base_model_test::ModelRef;
using datagen::ModelFile;
using datagen::ModelFileBound;
using datagen::ModelFilePrimitive;

using base_model_test::ModelContext;
using base_model_test::recordedFirsts;

std::vector<uint32_t> firstsOf(const cDraw& draw) { return recordedFirsts(draw); }

// Six primitives of one triangle each (primitive i starts at index 3 i):
//   0 near level, 1 mid level, 2 far level, 3 every level but only in the depth passes (0x8),
//   4 disabled, 5 every level, off to the side (x = 3000).
// Detail distances: mid beyond 1000, far beyond 2000. The model's sphere (radius 4000) always
// straddles the view's side planes, so the per-primitive tests run.
ModelFile sixPrimitives() {
    ModelFile f;
    f.parts = {0, 1, 2, 3, 4, 5};
    f.materials = {"A", "B"};
    f.vertices.resize(3 * 16);
    const uint32_t lod[6] = {1, 2, 4, 7, 7, 7};
    for (uint32_t i = 0; i < 6; ++i) {
        ModelFilePrimitive p;
        p.partsNo = i;
        p.materialNo = i < 2 ? 0 : 1;
        p.lodMask = lod[i];
        p.drawMode = i == 3 ? 0x8 : 0xFFFF;
        p.enabled = i != 4;
        p.stride = 16;
        p.indexStart = 3 * i;
        p.indexCount = 3;
        ModelFileBound b;
        const float x = i == 5 ? 3000.0f : -50.0f + 20.0f * float(i);
        b.sphere[0] = x;
        b.sphere[3] = 10.0f;
        b.min[0] = x - 10.0f;
        b.max[0] = x + 10.0f;
        b.min[1] = b.min[2] = -10.0f;
        b.max[1] = b.max[2] = 10.0f;
        b.obb[12] = x;
        b.extent[0] = b.extent[1] = b.extent[2] = 10.0f;
        p.bounds.push_back(b);
        f.primitives.push_back(p);
    }
    for (uint32_t i = 0; i < 18; ++i) f.indices.push_back(uint16_t(i % 3));
    f.sphere[3] = 4000.0f;
    f.boxMin[0] = -4000.0f;
    f.boxMax[0] = 4000.0f;
    f.boxMin[1] = f.boxMin[2] = -20.0f;
    f.boxMax[1] = f.boxMax[2] = 20.0f;
    f.lodMidDist = 1000;
    f.lodLowDist = 2000;
    return f;
}

class BaseModelDraw : public ::testing::Test {
protected:
    void SetUp() override {
        mModel = loadModel(sixPrimitives());
        for (auto& m : mMaterials) {
            m = new nDraw::Material(0x2222);
            material_test::ParameterSet set;
            set.common({1.0f, 1.0f, 1.0f, 1.0f});
            set.applyTo(*m);
        }
    }
    void TearDown() override {
        for (auto* m : mMaterials) m->release();
    }
    // A unit of the model, `distance` in front of the camera.
    std::unique_ptr<uBaseModel> unitAt(float distance) {
        auto u = std::make_unique<uBaseModel>();
        u->setModelResource(mModel.get());
        for (uint32_t i = 0; i < 2; ++i) u->setMaterial(mMaterials[i], i);
        u->mPos = {0.0f, 0.0f, -distance, 0.0f};
        u->updateLocalMatrix();
        u->updateWorldMatrix();
        return u;
    }

    base_model_test::ResourceScope mResources;
    ModelRef mModel;
    nDraw::Material* mMaterials[2] = {};
};

TEST_F(BaseModelDraw, PassFlagsDistancesCullLevelsAndCacheModesAgainstTheRecordedPrimitives) {
    struct Case {
        const char* what;
        uint32_t flags;
        float distance;
        int32_t cullLevel;
        int32_t lodType;
        uint32_t cacheMode;
        std::vector<uint32_t> primitives;
    };
    const Case cases[] = {
        {"near, culled per primitive", 0x1, 500.0f, 3, -1, 0, {0}},
        {"near, sphere or box test only", 0x1, 500.0f, 2, -1, 0, {0}},
        {"near, whole model test only", 0x1, 500.0f, 1, -1, 0, {0, 5}},
        {"near, no view test", 0x1, 500.0f, 0, -1, 0, {0, 5}},
        {"mid distance", 0x1, 1500.0f, 3, -1, 0, {1}},
        {"far distance", 0x1, 2500.0f, 3, -1, 0, {2}},
        {"a depth pass draws its own primitive", 0x8, 500.0f, 0, -1, 0, {0, 3, 5}},
        {"a shadow-mask pass", 0x4, 2500.0f, 0, -1, 0, {2, 5}},
        {"the pass that draws no model primitives", 0x20, 500.0f, 0, -1, 0, {}},
        {"fixed level 3", 0x1, 2500.0f, 3, 3, 0, {0, 1}},
        {"fixed level 4", 0x1, 100.0f, 0, 4, 0, {2, 5}},
        {"behind the camera", 0x1, -3000.0f, 3, -1, 0, {}},
        {"cache mode, culled by the visibility bits", 0x1, 500.0f, 3, -1, 1, {0}},
        {"cache mode, whole model only", 0x1, 500.0f, 1, -1, 1, {0, 5}},
        {"cache mode in a depth pass", 0x8, 500.0f, 3, -1, 1, {0, 3}},
        {"cache mode in a pass without a cache", 0x2, 500.0f, 3, -1, 1, {0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uBaseModel> u = unitAt(c.distance);
        u->setVFCullLevel(c.cullLevel);
        u->setLODType(c.lodType);
        u->setCacheMode(c.cacheMode);
        ModelContext ctx(c.flags);
        u->draw(&ctx.draw);
        EXPECT_EQ(recordedFirsts(ctx.draw).size(), c.primitives.size()) << c.what;
        std::vector<uint32_t> firsts;
        for (uint32_t p : c.primitives) firsts.push_back(3 * p);
        EXPECT_EQ(recordedFirsts(ctx.draw), firsts) << c.what;
    }
}

TEST_F(BaseModelDraw, HiddenPartsAndZeroTransparencyDrawNothingOfThem) {
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    u->setVFCullLevel(0);
    u->setPartsDisp(0, false);
    {
        ModelContext ctx(0x1);
        u->draw(&ctx.draw);
        EXPECT_EQ(recordedFirsts(ctx.draw), (std::vector<uint32_t>{15}));
        EXPECT_EQ(u->getDrawnViews() & 1u, 1u);
    }
    u->mTransparency = 0.0f;
    {
        ModelContext ctx(0x1);
        u->draw(&ctx.draw);
        EXPECT_TRUE(recordedFirsts(ctx.draw).empty());
        // The view's bit stays out of the drawn views.
        EXPECT_EQ(u->getDrawnViews() & 1u, 0u);
        EXPECT_EQ(u->getViewWord() & 1u, 1u);
    }
}

TEST_F(BaseModelDraw, ACacheRecordsOnceAndThenReplays) {
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    u->setCacheMode(1);
    nDraw::CommandCache* first = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        u->moveLate();  // owners free again
        ModelContext ctx(0x1);
        u->draw(&ctx.draw);
        EXPECT_EQ(recordedFirsts(ctx.draw), (std::vector<uint32_t>{0})) << frame;
        nDraw::CommandCache* cache = u->getCommandCache(0);
        ASSERT_NE(cache, nullptr);
        // Recorded with every statically passing primitive (0 and 5), 5 hidden by its bit.
        EXPECT_EQ(cache->getCommandCount(), 2u);
        EXPECT_TRUE(cache->isVisible(0));
        EXPECT_FALSE(cache->isVisible(1));
        if (frame == 0) first = cache;
        EXPECT_EQ(cache, first) << "recorded again in frame " << frame;
        EXPECT_EQ(u->getCacheOwner(0), 0);
        EXPECT_EQ(u->getCacheLevel(0), uBaseModel::kLODNear);
    }
    // A new detail level records anew.
    u->mPos.z = -1500.0f;
    u->updateLocalMatrix();
    u->updateWorldMatrix();
    u->moveLate();
    ModelContext ctx(0x1);
    u->draw(&ctx.draw);
    EXPECT_EQ(recordedFirsts(ctx.draw), (std::vector<uint32_t>{3}));
    EXPECT_EQ(u->getCacheLevel(0), uBaseModel::kLODMid);
    // A change of the parts display clears the caches at the next late move.
    u->setPartsDisp(1, false);
    u->moveLate();
    EXPECT_EQ(u->getCommandCache(0), nullptr);
}

TEST_F(BaseModelDraw, ACasterPassCacheKeepsOneBitPerRecordedPrimitive) {
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    // Material 0 turns clear: a caster pass draws nothing with it.
    auto* clear = new nDraw::Material(0x2222);
    material_test::ParameterSet set;
    set.common({1.0f, 1.0f, 1.0f, 0.0f});
    set.applyTo(*clear);
    u->setMaterial(clear, 0);
    u->setCacheMode(1);
    ModelContext ctx(0x8);
    u->draw(&ctx.draw);
    // At the near level a depth pass takes primitives 0, 3 and 5 by the static tests; 0 has the
    // clear material, so the cache holds 3 and 5, and its bits follow those two commands:
    // 3 lies in view, 5 off to the side.
    nDraw::CommandCache* cache = u->getCommandCache(2);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getCommandCount(), 2u);
    EXPECT_TRUE(cache->isVisible(0));
    EXPECT_FALSE(cache->isVisible(1));
    EXPECT_EQ(recordedFirsts(ctx.draw), (std::vector<uint32_t>{9}));
    u->setMaterial(nullptr, 0);
    clear->release();
}

TEST_F(BaseModelDraw, ASecondContextInTheSameFrameDrawsDirectly) {
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    u->setCacheMode(1);
    u->moveLate();
    ModelContext main(0x1);
    cDraw threads[2];
    cDraw* list[2] = {&threads[0], &threads[1]};
    main.draw.split(list, 2);
    u->draw(&threads[1]);
    nDraw::CommandCache* cache = u->getCommandCache(0);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(u->getCacheOwner(0), 1);
    u->draw(&threads[0]);
    EXPECT_EQ(u->getCacheOwner(0), 1);
    EXPECT_EQ(u->getCommandCache(0), cache);
    // Both draw the near primitive: the owner from its cache, the other directly.
    EXPECT_EQ(firstsOf(threads[1]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(firstsOf(threads[0]), (std::vector<uint32_t>{0}));
    // The next frame the first context to draw owns it.
    u->moveLate();
    u->draw(&threads[0]);
    EXPECT_EQ(u->getCacheOwner(0), 0);
}

TEST_F(BaseModelDraw, SortKeysByDepthPriorityBiasAndDrawOrder) {
    // Opaque passes: priority above the depth of the sort position plus the radius.
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    u->setVFCullLevel(0);
    u->setDrawPriority(5);
    ModelContext ctx(0x1);
    ctx.draw.setScenePassWord(3, 0);
    u->draw(&ctx.draw);
    const std::vector<uint32_t> keys = base_model_test::recordedKeys(ctx.draw);
    ASSERT_EQ(keys.size(), 2u);
    const uint32_t ko = (5u << 24) | uint32_t(500.0f + 4000.0f);
    EXPECT_EQ(keys[0], cDraw::makeKey((ko << 5) | 3u, 0));
    // Transparent passes: the farther, the smaller the key; a bias of 100 is 100 farther.
    auto transparentKey = [&](float distance, int32_t bias) {
        std::unique_ptr<uBaseModel> t = unitAt(distance);
        t->setVFCullLevel(0);
        t->setPriorityBias(bias);
        ModelContext c(0x1);
        c.draw.setScenePassWord(14, 0);
        t->draw(&c.draw);
        const std::vector<uint32_t> k = base_model_test::recordedKeys(c.draw);
        return k.empty() ? 0u : k[0];
    };
    // Radius 4000 pushes the depth over the 32767 range at once: use a small bias range.
    const uint32_t near = transparentKey(100.0f, -4000);
    const uint32_t biased = transparentKey(100.0f, -3900);
    const uint32_t far = transparentKey(200.0f, -4000);
    EXPECT_EQ(biased, far);
    EXPECT_GT(near, far);
    const uint32_t kt = uint32_t(32767 - 100) << 12;
    EXPECT_EQ(near, cDraw::makeKey((kt << 5) | 14u, 0));
}

TEST_F(BaseModelDraw, ViewBookkeepingPublishesTheViewsDrawnInThePreviousFrame) {
    sCamera cameras;
    for (uint32_t k = 0; k < 8; ++k) cameras.getViewport(k).mVisible = k != 2;
    std::unique_ptr<uBaseModel> u = unitAt(500.0f);
    u->setState(cUnit::kStateActive);
    u->setDrawFlag(true);
    u->setDraw2Flag(true);
    u->setDrawView(0xF);
    u->updateViewDraw();
    // Nothing drawn yet: the working word is still the constructor's.
    EXPECT_EQ(u->getDrawnViews(), 0);
    // Views 0, 2 and 3 draw the model; view 1 looks the other way and finds it outside.
    for (uint32_t view : {0u, 1u, 2u, 3u}) {
        ModelContext ctx(0x1);
        ctx.draw.setViewNumber(view);
        if (view == 1) ModelContext::lookAlong(ctx.draw, 1.0f);
        u->setVFCullLevel(view == 1 ? 1 : 3);
        u->draw(&ctx.draw);
        if (view == 1) {
            EXPECT_TRUE(recordedFirsts(ctx.draw).empty());
        }
    }
    EXPECT_EQ(u->getDrawnViews(), 0xD);
    EXPECT_EQ(u->getViewWord() & 1u, 1u);
    // The next move publishes it, without the view whose viewport is not visible.
    u->updateViewDraw();
    EXPECT_EQ(u->getViewDraw(), 0x9);
    EXPECT_EQ(u->getDrawnViews(), 0xF);
    EXPECT_EQ(u->getViewWord() & 1u, 0u);
    // Not drawing: everything starts over.
    u->setDrawFlag(false);
    u->updateViewDraw();
    EXPECT_EQ(u->getViewDraw(), 0);
    EXPECT_EQ(u->getDrawnViews(), 0xF);
}

}  // namespace
