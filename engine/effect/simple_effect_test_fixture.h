// Fixture of the simple-effect tests: an effect system, resources answered by a stub manager
// (the pattern animation at simpletest::kAnimPath), lists and vertex lists made from
// descriptions, and a recording draw context with a camera.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/simple_effect.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/primitive_test_support.h"

namespace simpletest {

class SimpleEffectFixture : public ::testing::Test {
protected:
    SimpleEffectFixture() {
        EXPECT_EQ(mPrim.system.prepareUnitDraw(&mContext.draw, nullptr, 0, 1), 0);
        mAnim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, kAnimPath));
        // Entry 0: four frames at (64, 32) of 32 x 16 texels; entry 1: the cells of a 4 x 4 grid
        // of 64 x 64 texels.
        std::vector<Frame> grid;
        for (uint16_t f = 0; f < 16; ++f) grid.push_back({uint16_t(f % 4 * 64), uint16_t(f / 4 * 64), 64, 64});
        // Entry 2 has no frames.
        EXPECT_TRUE(fillAnim(*mAnim, {{{64, 32, 32, 16}, {64, 32, 32, 16}, {64, 32, 32, 16}, {64, 32, 32, 16}}, grid, {}}));
        setCamera({0.0f, 0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    }
    ~SimpleEffectFixture() override {
        for (rEffectList* l : mLists) l->release();
    }

    rEffectList* list(const std::vector<Entry>& entries, float fps = 60.0f) {
        rEffectList* l = effecttest::loadList(buildList(entries, fps));
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    rVertices* vertices(const std::vector<JxVector3>& points) {
        auto* v = static_cast<rVertices*>(mResources.provide(&rVertices::DTI, "v" + std::to_string(mVertexLists++)));
        EXPECT_TRUE(fillVertices(*v, points));
        return v;
    }
    void setCamera(const JxVector3& eye, const JxVector3& target) {
        JxMatrix44 view, proj;
        cameraMatrices(eye, target, view, proj);
        mContext.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
    }
    cPrim& batch() { return *mPrim.system.getBatch(0); }
    std::vector<const PrimTag*> tags() {
        std::vector<const PrimTag*> out;
        const cPrimTagList& l = batch().getTagList();
        for (uint32_t i = 0; i < l.getTopCount(); ++i) out.push_back(mPrim.system.resolveTag(l.getTopEntries()[i]));
        return out;
    }
    const uint8_t* vertexData(const PrimTag& tag) { return mPrim.system.resolveVertices(tag); }
    // A unit playing entry 0 of `entries` on the points, moved once.
    void play(uSimpleEffect& unit, const std::vector<Entry>& entries, const std::vector<JxVector3>& points) {
        unit.setEffectList(list(entries));
        unit.setVertices(vertices(points));
        unit.move();
    }
    // Draws the unit into an emptied batch.
    void drawUnit(uSimpleEffect& unit) {
        batch().getTagList().reset();
        unit.draw(&mContext.draw);
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    prim_test::PrimSystem mPrim;
    prim_test::PrimContext mContext;
    rEffectAnim* mAnim = nullptr;
    std::vector<rEffectList*> mLists;
    uint32_t mVertexLists = 0;
};

}  // namespace simpletest
