// A scene of simple effects on the generated default data, for the golden-image tests and the
// benchmark: the engine with its shaders and primitive system, the effect resources (numbered
// sheet, vertex grid) and the simple-effect list, loaded through the resource manager; units
// that play list entries over vertex lists; one frame recorded with a camera, played on the
// headless device and read back.
//
// Threads: one; the scene owns every unit and resource it makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/simple_effect.h"
#include "engine/render/primitive_system.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/effect_simple_data.h"

namespace datagen::test {

class SimpleEffectScene {
public:
    // The primitive system's view of the camera: the depth sort keys come from it.
    class Link : public sPrimitive::Link {
    public:
        const float* getViewMatrix(const cDraw&) override { return &view.m[0][0]; }
        JxMatrix44 view = JxMatrix44::identity();
    };
    struct Timing {
        double drawSeconds = 0;    // units into the batch
        double recordSeconds = 0;  // sort and record of the pass
        double rasterSeconds = 0;  // device playback and present
    };

    SimpleEffectScene(uint32_t width, uint32_t height) : mWidth(width), mHeight(height) {}
    ~SimpleEffectScene() {
        mUnits.clear();
        for (cResource* r : mHeld) r->release();
        if (mPrimitives) mPrimitives->setLink(nullptr);
    }

    bool start(std::string* error) {
        if (!mEngine.generate(error, {&generateEffectResourceData, &generateEffectSimpleData})) return false;
        if (!mEngine.startSystems(mWidth, mHeight, error) || !mEngine.startShaders(error)) return false;
        mPrimitives = &mEngine.startPrimitives();
        mPrimitives->setLink(&mLink);
        mEngine.render().setFramePasses(false);
        mList = static_cast<rEffectList*>(load(&rEffectList::DTI, "effect\\list\\simple_grid"));
        mGrid = static_cast<rVertices*>(load(&rVertices::DTI, "effect\\vertices\\grid_10x10"));
        if (!mList || !mGrid) {
            *error = "simple-effect list or vertex grid does not load";
            return false;
        }
        return true;
    }

    // A vertex list of `points`, held by the scene.
    rVertices* makeVertices(const std::vector<JxVector3>& points) {
        auto* v = static_cast<rVertices*>(rVertices::DTI.newInstance());
        if (!v || !v->allocData(uint32_t(points.size() * rVertices::kVertexSize))) return nullptr;
        std::vector<uint8_t> file(16);
        const uint32_t header[4] = {rVertices::kMagic, rVertices::kVersion, uint32_t(points.size() * 16),
                                    uint32_t(points.size())};
        std::memcpy(file.data(), header, 16);
        for (const JxVector3& p : points) {
            const float xyzw[4] = {p.x, p.y, p.z, 0.0f};
            const auto* b = reinterpret_cast<const uint8_t*>(xyzw);
            file.insert(file.end(), b, b + 16);
        }
        JxMemoryStream in(file.data(), uint32_t(file.size()), JxMemoryStream::kModeRead);
        if (!v->load(&in)) {
            v->release();
            return nullptr;
        }
        mHeld.push_back(v);
        return v;
    }

    // A unit playing entry `entry` of the simple-effect list over `vertices` at `pos`, moved once.
    uSimpleEffect& addUnit(uint32_t entry, rVertices* vertices, const JxVector3& pos) {
        mUnits.push_back(std::make_unique<uSimpleEffect>());
        uSimpleEffect& unit = *mUnits.back();
        unit.setState(cUnit::kStateActive);
        unit.mPos = pos;
        unit.setEffectList(mList);
        unit.setListNo(entry);
        unit.setVertices(vertices);
        unit.move();
        return unit;
    }
    void moveUnits() {
        for (auto& u : mUnits) u->move();
    }

    void setCamera(const JxVector3& eye, const JxVector3& target) {
        setLookAtRH(mLink.view, eye, target, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 1.0f, 2000.0f, 0.9f, float(mWidth) / float(mHeight));
    }

    // Records the units, plays and presents the frame; the front buffer's pixels.
    std::vector<gpu::Rgba8> frame(Timing* timing = nullptr) {
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = r.mDraw;
            d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(mLink.view, mProj, JxRect{0, 0, int32_t(mWidth), int32_t(mHeight)}, 0.0f);
            const float background[4] = {20.0f / 255, 24.0f / 255, 36.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            if (mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1) != 0) return;
            const auto t0 = Clock::now();
            for (auto& u : mUnits) u->draw(&d);
            const auto t1 = Clock::now();
            mPrimitives->finishUnitDraw(&d, nullptr, 0);
            const auto t2 = Clock::now();
            if (timing) {
                timing->drawSeconds += seconds(t0, t1);
                timing->recordSeconds += seconds(t1, t2);
            }
        });
        render.beginFrame();
        mPrimitives->beginFrameFor(1);
        render.recordFrame();
        const auto t3 = Clock::now();
        render.present();
        if (timing) timing->rasterSeconds += seconds(t3, Clock::now());
        render.setRecordFunction(nullptr);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    rEffectList* list() const { return mList; }
    rVertices* grid() const { return mGrid; }
    sRender& render() { return mEngine.render(); }
    sEffect& effects() { return mEffects; }

private:
    using Clock = std::chrono::steady_clock;
    static double seconds(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }
    cResource* load(JxDTI* type, const char* path) {
        cResource* r = mEngine.resources().getResource(type, path, sResource::kLoadNow);
        if (r && !r->isLoaded()) {
            r->release();
            return nullptr;
        }
        if (r) mHeld.push_back(r);
        return r;
    }

    uint32_t mWidth, mHeight;
    DefaultDataEngine mEngine;
    sEffect mEffects;
    Link mLink;
    JxMatrix44 mProj = JxMatrix44::identity();
    sPrimitive* mPrimitives = nullptr;
    rEffectList* mList = nullptr;
    rVertices* mGrid = nullptr;
    std::vector<cResource*> mHeld;
    std::vector<std::unique_ptr<uSimpleEffect>> mUnits;
};

}  // namespace datagen::test
