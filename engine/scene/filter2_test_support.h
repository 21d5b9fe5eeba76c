// Test set-up shared by the second family of screen filters: the recording fixture (a scene
// with readable depth, HDR and translucent targets bound to a context over the filter shader
// table, a camera looking down -z) and look-ups into a FilterPassLog.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_pass_log.h"
#include "engine/scene/filter_test_support.h"

namespace filter2_test {

class PassFixture : public filter_test::FilterFixture {
protected:
    static constexpr int32_t kSceneW = 128;
    static constexpr int32_t kSceneH = 64;
    void SetUp() override {
        FilterFixture::SetUp();
        makeScene(nDraw::Scene::kFlagReadableDepth | nDraw::Scene::kFlagHDR |
                  nDraw::Scene::kFlagTranslucent | nDraw::Scene::kFlagBackFace |
                  nDraw::Scene::kFlagAmbientMask | nDraw::Scene::kFlagDeferred |
                  nDraw::Scene::kFlagLightMask);
    }
    void makeScene(uint32_t flags) {
        if (mScene) mScene->release();
        mScene = new nDraw::Scene(kSceneW, kSceneH, 0, 0, flags, 0.0f, 0xFF404040, 1, 3, 0);
        d().beginScene(mScene, 1, "Scene");
        setLookAtRH(mView, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 10000.0f, 1.0f, 2.0f);
        d().setCamera(mView, mProj, JxRect{0, 0, kSceneW, kSceneH}, 100.0f);
        d().setScenePass(21, true);
        d().setViewport(0, 0, kSceneW, kSceneH);
    }
    void TearDown() override {
        if (mScene) mScene->release();
        mScene = nullptr;
        FilterFixture::TearDown();
    }
    // The entry a logged slot holds, 0 when the pass never set it.
    static uint32_t entryOf(const FilterPassRecord& p, uint32_t slot) {
        auto it = p.slots.find(slot);
        return it == p.slots.end() ? 0u : it->second;
    }
    static const nDraw::Texture* textureOf(const FilterPassRecord& p, uint32_t slot) {
        auto it = p.textures.find(slot);
        return it == p.textures.end() ? nullptr : it->second;
    }
    static float constantOf(const FilterPassRecord& p, uint32_t slot, uint32_t index) {
        auto it = p.constants.find(slot);
        if (it == p.constants.end() || index >= it->second.size()) return -12345.0f;
        return it->second[index];
    }
    static const nDraw::RenderTargetView* viewOf(const nDraw::Texture* t, uint32_t level = 0) {
        return t ? t->getRenderTargetView(level) : nullptr;
    }
    static bool sameRect(const JxRect& a, const JxRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    nDraw::Scene* mScene = nullptr;
    JxMatrix44 mView, mProj;
};

}  // namespace filter2_test
