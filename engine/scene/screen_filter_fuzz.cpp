// libFuzzer target: a screen filter of the second family chosen by the first byte (edge
// anti-aliasing, chromatic aberration, motion blur, bokeh, god rays, radial blur, bloom, ambient
// occlusion, or a multi-pass bloom, god-rays or radial-blur filter fed two entries), its published properties set from the input (each edit a
// property chosen by a byte, then its bytes: NaN, infinities, zeros and huge counts reach the
// filter as they come), the unit phases, one draw in the primary scene of a 64 x 48 screen
// played on the software device, then the filter's destruction. No crash, no trap of the
// sanitizers (a NaN or out-of-range float reaching an integer conversion traps under UBSan), and
// every texture the filter held has lost the filter's reference once it is gone.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_bokeh.h"
#include "engine/scene/chromatic_aberration_filter.h"
#include "engine/scene/filter_edge_aa.h"
#include "engine/scene/god_rays_params.h"
#include "engine/scene/motion_blur_filter.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/filter_multi.h"
#include "tools/datagen/default_data_engine.h"
#include "tests/support/property_fuzz.h"

namespace {

using Input = property_fuzz::Bytes;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

datagen::test::DefaultDataEngine* engine() {
    static datagen::test::DefaultDataEngine* e = [] {
        auto* made = new datagen::test::DefaultDataEngine;
        std::string error;
        check(made->startScreen(64, 48, &error));
        return made;
    }();
    return e;
}

// The textures a filter holds, each with one extra reference taken here.
std::vector<nDraw::Texture*> heldTextures(uFilter* f) {
    std::vector<nDraw::Texture*> out;
    auto add = [&](nDraw::Texture* t) {
        if (t && t->tryAddRef()) out.push_back(t);
    };
    if (auto* a = dynamic_cast<uEdgeAntiAliasingFilter*>(f)) add(a->mpTempTexture);
    if (auto* c = dynamic_cast<uChromaticAberrationFilter*>(f)) {
        add(c->mpTexture);
        add(c->mpToneMap);
        add(c->mpTempTexture[0]);
        add(c->mpTempTexture[1]);
    }
    if (auto* m = dynamic_cast<uMotionBlurFilter*>(f)) {
        add(m->mpVelocityMap);
        add(m->mpTempTexture);
        add(m->mpBlurTempTexture);
        add(m->getDepthWorkTexture());
    }
    if (auto* b = dynamic_cast<uBokehFilter*>(f)) {
        for (nDraw::Texture* t : {b->mpQuarterTexture, b->mpFifthTexture, b->mpNearTexture,
                                  b->mpFarTexture, b->mpTempTexture[0], b->mpTempTexture[1]})
            add(t);
    }
    auto addRays = [&](uGodRaysFilter::Param& p) {
        for (nDraw::Texture* t : p.mpBlur) add(t);
        add(p.mpFinal);
        add(p.mpTempTexture);
        add(p.mpOcclusionFactor);
    };
    if (auto* g = dynamic_cast<uGodRaysFilter*>(f)) addRays(g->getParams());
    auto addBloom = [&](BloomParams& p) {
        for (uint32_t k = 0; k < BloomParams::kLevels; ++k) {
            add(p.mpRTBloom[k]);
            add(p.mpRTGlare[k]);
        }
    };
    if (auto* b = dynamic_cast<uBloomFilter*>(f)) addBloom(b->getParams());
    auto addRadial = [&](RadialBlurParams& p) {
        add(p.mpOcclusionFactor);
        add(p.mpLinearRTexture);
    };
    if (auto* r = dynamic_cast<uRadialBlurFilter*>(f)) addRadial(r->getParams());
    if (auto* o = dynamic_cast<uAmbientOcclusionFilter*>(f))
        for (nDraw::Texture* t :
             {o->mpLocalSpaceMap, o->mpGlobalSpaceMap, o->mpLocalLinearDepthMap,
              o->mpGlobalLinearDepthMap, o->mpLocalNormalMap, o->mpGlobalNormalMap,
              o->mpLocalBounceMap, o->mpGlobalBounceMap, o->mpTempDepthMap, o->mpLocalTempMap,
              o->mpGlobalTempMap, o->mpIntensityTable, o->mpLocalBackFaceDepth,
              o->mpGlobalBackFaceDepth})
            add(t);
    if (auto* mr = dynamic_cast<uMultiBlurFilter*>(f))
        for (uint32_t i = 0; i < mr->mDrawNum; ++i)
            if (auto* e = mr->entryAt(i)) addRadial(e->params);
    if (auto* mb = dynamic_cast<uMultiBloomFilter*>(f))
        for (uint32_t i = 0; i < mb->mDrawNum; ++i)
            if (auto* e = mb->entryAt(i)) addBloom(e->params);
    if (auto* mg = dynamic_cast<uMultiGodRaysFilter*>(f))
        for (uint32_t i = 0; i < mg->mDrawNum; ++i)
            if (auto* e = mg->entryAt(i)) addRays(e->params);
    return out;
}

void feedMulti(uFilter* f, Input& in) {
    uMultiFilter::PassRecord r;
    in.take(&r, sizeof r);
    r.mViewMask |= 1;
    if (auto* mb = dynamic_cast<uMultiBloomFilter*>(f)) {
        BloomParams p;
        in.take(&p.mBloomDispersion, 4);
        in.take(&p.mBloomThrethold, 4);
        in.take(&p.mFadeNear, 8);
        mb->addEntry(r, p);
        r.mSource[0] ^= 1;
        mb->addEntry(r, p);
    }
    if (auto* mg = dynamic_cast<uMultiGodRaysFilter*>(f)) {
        uGodRaysFilter::Param p;
        p.setDefaults();
        in.take(&p.mFlags, 4);
        in.take(&p.mPoint, 12);
        in.take(&p.mDecay, 4);
        in.take(&p.mScale, 4);
        mg->addEntry(r, p);
        r.mSource[1] ^= 1;
        mg->addEntry(r, p);
    }
    if (auto* mr = dynamic_cast<uMultiBlurFilter*>(f)) {
        RadialBlurParams p;
        p.setDefaults();
        in.take(&p.mMode, 4);  // mode, samples, blend type, mask-rectangle switch
        in.take(&p.mCenter, 8);
        in.take(&p.mWPos, 12);
        in.take(&p.mBlurStart, 12);
        in.take(&p.mStartZ, 24);  // the depth, height and width ranges
        in.take(&p.mAngleFade, 4);
        in.take(&p.mFadeDirection, 12);
        mr->addEntry(r, p, nullptr);
        r.mSource[0] ^= 1;
        mr->addEntry(r, p, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    datagen::test::DefaultDataEngine* e = engine();
    Input in{data, size};
    static const char* const kClasses[] = {"uEdgeAntiAliasingFilter", "uChromaticAberrationFilter",
                                           "uMotionBlurFilter",       "uBokehFilter",
                                           "uGodRaysFilter",          "uMultiBloomFilter",
                                           "uMultiGodRaysFilter",     "uRadialBlurFilter",
                                           "uBloomFilter",            "uAmbientOcclusionFilter",
                                           "uMultiBlurFilter"};
    const char* name = kClasses[in.u8() % (sizeof kClasses / sizeof kClasses[0])];
    JxDTI* dti = findDTIByName(name, getRootDTI());
    check(dti != nullptr);
    JxObject* object = dti->newInstance();
    check(object != nullptr && object->getDTI()->isKindOf(&uFilter::DTI));
    auto* f = static_cast<uFilter*>(object);
    JxPropertyList list;
    f->registerProperties(&list);
    const uint32_t edits = in.u8() % 24;
    for (uint32_t i = 0; i < edits; ++i) property_fuzz::writeRaw(list, in);
    if (auto* m = dynamic_cast<uMultiFilter*>(f)) {
        m->setDrawView(1);
        m->setDrawNum(1 + in.u8() % 4);
        m->setDrawMax(in.u8());
        feedMulti(f, in);
    }
    float camera[6] = {0, 0, 0, 0, 0, -1};
    in.take(camera, sizeof camera);
    f->move();
    f->moveLate();
    f->moveAfter();
    e->frame([&](cDraw& d) {
        nDraw::Scene* scene = e->render().getPrimaryScene();
        if (!scene) return;
        d.beginScene(scene, 1, "Fuzz");
        d.setScenePass(21, true);
        const JxPoint screen = e->render().getScreenSize();
        JxMatrix44 view, proj;
        const JxVector3 eye{camera[0], camera[1], camera[2], 0};
        JxVector3 at{camera[0] + camera[3], camera[1] + camera[4], camera[2] + camera[5], 0};
        if (!std::isfinite(at.x + at.y + at.z + eye.x + eye.y + eye.z) ||
            (camera[3] == 0 && camera[4] == 0 && camera[5] == 0))
            at = {eye.x, eye.y, eye.z - 1, 0};
        setLookAtRH(view, eye, at, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 10000.0f, 1.0f, float(screen.x) / float(screen.y));
        d.setCamera(view, proj, JxRect{0, 0, screen.x, screen.y}, 100.0f);
        d.setViewport(0, 0, screen.x, screen.y);
        f->draw(&d);
        d.endScene();
    });
    // Named targets may be shared (the render system's registry holds them too, and entries of
    // one filter may name the same target): each reference the filter held must go with it.
    std::vector<nDraw::Texture*> held = heldTextures(f);
    std::map<nDraw::Texture*, int32_t> occurrences;
    for (nDraw::Texture* t : held) ++occurrences[t];
    std::map<nDraw::Texture*, int32_t> expected;
    for (const auto& [t, n] : occurrences) expected[t] = t->getRefCount() - n;
    list.releaseAll();
    delete f;
    for (const auto& [t, count] : expected) check(t->getRefCount() == count);
    for (nDraw::Texture* t : held) t->release();
    return 0;
}
