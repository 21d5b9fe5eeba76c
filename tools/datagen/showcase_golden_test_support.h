// Test support of the showcase goldens: a showcase list of the default data set played by an
// effect on the headless device with the generated shader data, and shot as the viewer's camera
// sees it at a quarter of the viewer's 1280 x 768.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace datagen::test {

constexpr uint32_t kShowcaseShotW = 320;
constexpr uint32_t kShowcaseShotH = 192;

// The fixture: the engine, the effect and primitive systems, the lists loaded and the effect
// playing them (`Owner`, a uEffect or a class of its own; one with `drawAll` is drawn through
// it), optionally the GPU particle system.
template <class Owner = uEffect>
class ShowcaseGolden : public ::testing::Test {
protected:
    using Rgba8 = gpu::Rgba8;

    void TearDown() override {
        mOwner.reset();
        for (rEffectList* l : mLists) l->release();
        mLists.clear();
        mGpu.reset();
    }

    // The default data with `generators`' files, the systems at the shot's size, the shaders and
    // the primitive system.
    void startShowcase(std::initializer_list<GeneratorFunction> generators) {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, generators)) << error;
        ASSERT_TRUE(mEngine.startSystems(kShowcaseShotW, kShowcaseShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects.setTempBuffSize(0x10000);
    }

    // The GPU particle system with buffers of these sizes; its frame ends in each shot once the
    // frame is recorded, before it is played.
    void startGpuParticles(uint32_t vertexBytes, uint32_t indexBytes, uint32_t moreVertexBytes,
                           uint32_t moreIndexBytes, bool drawParticles) {
        mGpu = std::make_unique<sGpuParticle>();
        mGpu->requestBufferSizes(vertexBytes, indexBytes, moreVertexBytes, moreIndexBytes);
        mGpu->endFrame();
        mGpu->mDrawParticle = drawParticles;
    }

    // `list`, released at the end.
    rEffectList* keep(rEffectList* list) {
        if (list) mLists.push_back(list);
        return list;
    }

    // The list `path` through the resource manager, released at the end (null when it does not load).
    rEffectList* loadList(const char* path) {
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, path, sResource::kLoadNow);
        EXPECT_NE(r, nullptr) << path;
        return keep(static_cast<rEffectList*>(r));
    }

    // An effect playing `list` from the origin (null when there is no list or it is not ready).
    static std::unique_ptr<Owner> start(rEffectList* list) {
        if (!list) return nullptr;
        auto o = std::make_unique<Owner>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }

    // The picture from (0, 70, -mDistance) toward (0, 55, 0) over mBackground, as the viewer's
    // camera sees it; with `only` set, of that entry alone (an entry past the last: none).
    std::vector<Rgba8> shoot(Owner& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -mDistance, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kShowcaseShotW) / float(kShowcaseShotH));
        if (mGpu) mGpu->beginFrame();
        mEngine.frame(
            [&](cDraw& d) {
                d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
                d.setScenePassWord(0, 0);
                d.setCamera(view, proj, JxRect{0, 0, int32_t(kShowcaseShotW), int32_t(kShowcaseShotH)}, 0.0f);
                const float background[4] = {mBackground[0] / 255.0f, mBackground[1] / 255.0f,
                                             mBackground[2] / 255.0f, 1.0f};
                d.clear(1, background, 1.0f, 0);
                ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
                if constexpr (requires { owner.drawAll(&d); })
                    owner.drawAll(&d);
                else
                    owner.draw(&d);
                ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
            },
            [&] {
                if (mGpu) mGpu->endFrame();
            });
        index = 0;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kShowcaseShotW);
        EXPECT_EQ(h, kShowcaseShotH);
        return pixels;
    }

    // Entry `i` of the owner's generators (null past the last).
    static cParticleManager* entry(uEffect& owner, uint32_t i) {
        cParticleManager* g = owner.getGenerators();
        for (uint32_t k = 0; g && k < i; ++k) g = g->mpNext;
        return g;
    }

    // Pixels at least 8 levels brighter in some channel than in `base`.
    static uint32_t brighter(const std::vector<Rgba8>& pixels, const std::vector<Rgba8>& base) {
        uint32_t n = 0;
        for (size_t i = 0; i < pixels.size() && i < base.size(); ++i)
            n += pixels[i].r >= base[i].r + 8 || pixels[i].g >= base[i].g + 8 || pixels[i].b >= base[i].b + 8;
        return n;
    }

    // Summed brightness of a picture, or of its left (0) or right (1) half.
    static uint64_t brightness(const std::vector<Rgba8>& pixels, int half = -1) {
        uint64_t sum = 0;
        const uint32_t from = half == 1 ? kShowcaseShotW / 2 : 0;
        const uint32_t to = half == 0 ? kShowcaseShotW / 2 : kShowcaseShotW;
        for (uint32_t y = 0; y < kShowcaseShotH; ++y)
            for (uint32_t x = from; x < to; ++x) {
                const Rgba8& p = pixels[size_t(y) * kShowcaseShotW + x];
                sum += uint32_t(p.r) + p.g + p.b;
            }
        return sum;
    }

    static bool same(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgba8& x, const Rgba8& y) {
                   return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
               });
    }

    DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    std::unique_ptr<sGpuParticle> mGpu;
    std::vector<rEffectList*> mLists;
    std::unique_ptr<Owner> mOwner;
    // The camera's distance before the showcase and the clear colour (0-255).
    float mDistance = 300.0f;
    float mBackground[3] = {12.0f, 14.0f, 26.0f};
};

}  // namespace datagen::test
