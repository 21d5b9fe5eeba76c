// libFuzzer target: the screen-filter classes made by name, their published properties set from
// the input (each edit a property chosen by a byte, then its bytes), then 10 frames of move and
// draw into the primary scene of a 160 x 90 headless renderer. No crash; every constant the
// filters' passes write is finite; no work texture larger than the render size (the fixed-size
// lookup rows and the god rays' polar chain, whose sizes do not follow the render size, aside).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/framework/resource_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/chromatic_aberration_filter.h"
#include "engine/scene/god_rays_params.h"
#include "engine/scene/haze_filter.h"
#include "engine/scene/outline_filter.h"
#include "engine/scene/tv_noise_filter.h"
#include "engine/scene/motion_blur_filter.h"
#include "engine/scene/radial_blur_filter.h"
#include "tests/support/property_fuzz.h"

namespace {

// The back buffer is set to this size and fits() measures work textures against it, so both follow
// one pair of numbers.
constexpr int32_t kW = 160, kH = 90;

// The first input byte, modulo the 21 names, picks the class: byte 24 gives index 3,
// uToneMapControl. Adding or reordering names changes the class that a saved input selects.
const char* const kClasses[] = {
    "uBlurFilter",          "uDOFFilter",           "uBloomFilter",
    "uToneMapControl",      "uFishEyeFilter",       "uRadialBlurFilter",
    "uGodRaysFilter",       "uMotionBlurFilter",    "uChromaticAberrationFilter",
    "uEdgeAntiAliasingFilter", "uAmbientOcclusionFilter", "uColorFogFilter",
    "uLightScatteringFilter", "uColorCorrectFilter", "uImagePlaneFilter",
    "uVolumeNoiseFilter",   "uNoiseFogFilter",      "uHazeFilter",
    "uTVNoiseFilter",       "uCrossFadeFilter",     "uOutlineFilter"};

using Input = property_fuzz::Bytes;

// Traps directly instead of using assert, so the check still stops the run in builds that define
// NDEBUG.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A shader source with every entry and no programs: the passes record, nothing plays.
class FuzzShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 4096;
    FuzzShaders() {
        // The low 12 bits hold the entry index and the upper 20 a hash of it. An index below 4096
        // fits in 12 bits, so no two values are equal: entry 1 gives 0x9E377001. The unsigned
        // product wraps by design.
        for (uint32_t i = 0; i < kEntries; ++i)
            mSlots[i] = {cDraw::kDefaultObjectTag | i, ((i * 2654435761u) & 0xFFFFF000u) | i};
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mSlots; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        return nullptr;
    }
    const uint32_t* getConstantDefaults(uint32_t, uint32_t* words) const override {
        *words = 0;
        // The word count is set to zero along with the null result, so the caller does not read an
        // unset length.
        return nullptr;
    }

private:
    cDraw::ObjectSlot mSlots[kEntries];
};

struct World {
    // Declared before render, so it is created first and destroyed after it.
    std::unique_ptr<sResource> resources;
    std::unique_ptr<sRender> render;
    FuzzShaders shaders;
    World() {
        sResource::Setup setup;
        setup.rootDirectory = "/tmp";
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        resources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        sRender::Config config;
        config.flags = sRender::kCreateNoRenderingThread;
        config.commandMemory = 0x200000;
        config.vertexMemory = 0x100000;
        config.indexMemory = 0x40000;
        render = std::make_unique<sRender>(config);
        check(render->getDevice() != nullptr);
        render->setBackBufferSize(kW, kH);
        render->updateDisplay();
        render->toggleFullScreen(false, JxPoint{kW, kH}, true);
        render->updateDisplay();
        // The limits in fits() are constants, so the run is meaningful only if the display really
        // took the 160 x 90 size.
        check(render->getScreenSize().x == kW && render->getScreenSize().y == kH);
        render->mDraw.setShaderSource(&shaders);
    }
};

World& world() {
    // Built on the first input and reused by later ones, which spares each input the cost of
    // starting the systems. State left in the renderer therefore carries over, and runOne must
    // undo what refers to its own objects.
    static World w;
    return w;
}

// A slot with no block passes, since a filter may have drawn nothing. The read has no bounds check
// of its own: floats must not exceed the length of the block bound to the slot.
bool finiteBlock(const cDraw& d, uint32_t slot, uint32_t floats) {
    const float* b = d.getConstantBlock(slot);
    if (!b) return true;
    for (uint32_t i = 0; i < floats; ++i)
        if (!std::isfinite(b[i])) return false;
    return true;
}

// A null texture passes, and the limits are inclusive: 160 x 90 fits, 161 x 90 does not.
bool fits(const nDraw::Texture* t) {
    return !t || (int32_t(t->getWidth()) <= kW && int32_t(t->getHeight()) <= kH);
}

void checkTargets(JxObject* object) {
    // The type record is compared by address, so a branch is taken for that exact class and not
    // for one derived from it. That is what makes the static_cast in the branch valid. Classes
    // without a branch pass unchecked here.
    const JxDTI* dti = object->getDTI();
    if (dti == &uRadialBlurFilter::DTI) {
        const RadialBlurParams& p = static_cast<uRadialBlurFilter*>(object)->getParams();
        check(fits(p.mpLinearRTexture) && fits(p.mpOcclusionFactor));
    } else if (dti == &uGodRaysFilter::DTI) {
        const GodRaysParams& p = static_cast<uGodRaysFilter*>(object)->getParams();
        // In mode 0 the mpBlur chain and the temporary texture are exempt from the size limit; the
        // final and occlusion textures are checked in either mode.
        if (p.getMode() != 0) {
            for (const nDraw::Texture* t : p.mpBlur) check(fits(t));
            check(fits(p.mpTempTexture));
        }
        check(fits(p.mpFinal) && fits(p.mpOcclusionFactor));
    } else if (dti == &uMotionBlurFilter::DTI) {
        auto* f = static_cast<uMotionBlurFilter*>(object);
        check(fits(f->mpTempTexture) && fits(f->mpBlurTempTexture) && fits(f->mpVelocityMap) &&
              fits(f->getDepthWorkTexture()));
    } else if (dti == &uChromaticAberrationFilter::DTI) {
        auto* f = static_cast<uChromaticAberrationFilter*>(object);
        check(fits(f->mpTexture) && fits(f->mpTempTexture[0]) && fits(f->mpTempTexture[1]));
    } else if (dti == &uOutlineFilter::DTI) {
        auto* f = static_cast<uOutlineFilter*>(object);
        check(fits(f->mpTemp1) && fits(f->mpTemp2) && fits(f->mpTempMini1) && fits(f->mpTempMini2));
    } else if (dti == &uTVNoiseFilter::DTI) {
        float b[uTVNoiseFilter::kBlockFloats];
        // The block is computed into a local array, so its values can be checked without a draw.
        static_cast<uTVNoiseFilter*>(object)->fillBlock(b);
        for (float x : b) check(std::isfinite(x));
    } else if (dti == &uAmbientOcclusionFilter::DTI) {
        auto* f = static_cast<uAmbientOcclusionFilter*>(object);
        for (const nDraw::Texture* t :
             {f->mpLocalSpaceMap, f->mpGlobalSpaceMap, f->mpLocalLinearDepthMap,
              f->mpGlobalLinearDepthMap, f->mpLocalNormalMap, f->mpGlobalNormalMap,
              f->mpLocalBounceMap, f->mpGlobalBounceMap, f->mpTempDepthMap, f->mpLocalTempMap,
              f->mpGlobalTempMap, f->mpLocalBackFaceDepth, f->mpGlobalBackFaceDepth})
            check(fits(t));
    }
}

void drawOne(cDraw& d, cUnit* unit) {
    unit->draw(&d);
    // The occlusion filter's building blocks, as its pass groups chain them.
    if (unit->getDTI() == &uAmbientOcclusionFilter::DTI) {
        auto* f = static_cast<uAmbientOcclusionFilter*>(unit);
        // The half-size viewport, 80 x 45, matches the rectangle given to setOcclusionConstants
        // below.
        d.setViewport(0, 0, kW / 2, kH / 2);
        f->drawIntensityTable(d);
        f->setOcclusionConstants(d, JxRect{0, 0, kW / 2, kH / 2}, f->localSize(),
                                 f->mLocalSpaceOccRadius, f->mLocalSpaceFallOff);
        check(finiteBlock(d, uAmbientOcclusionFilter::kSlotOcclusionBlock, 162));
        check(finiteBlock(d, uAmbientOcclusionFilter::kSlotRect, 4));
        f->drawOcclusion(d, f->mpLocalSpaceMap, f->mpLocalLinearDepthMap, f->mpLocalBackFaceDepth,
                         f->mpLocalNormalMap);
        f->blurOcclusion(d, f->mpLocalSpaceMap, f->mpLocalTempMap);
        // The slot read as 4 floats above is now read as 12 + blurTaps() vectors of four, so this
        // check must stay after blurOcclusion. With 5 taps it covers 68 floats.
        check(finiteBlock(d, uAmbientOcclusionFilter::kSlotRect, 4 * (12 + f->blurTaps())));
    }
    if (unit->getDTI() == &uHazeFilter::DTI) check(finiteBlock(d, uHazeFilter::kSlotBlock, 9));
    if (unit->getDTI() == &uOutlineFilter::DTI) {
        check(finiteBlock(d, uOutlineFilter::kSlotBlock, uOutlineFilter::kBlockFloats));
        check(finiteBlock(d, uOutlineFilter::kSlotFlags, 8));
    }
    if (unit->getDTI() == &uRadialBlurFilter::DTI) {
        check(finiteBlock(d, radial_blur::kSlotRadial, 3));  // centre and start
        check(finiteBlock(d, radial_blur::kSlotTaps, 4));
    }
}

// Input is consumed in a fixed order: class byte, edit count, the edits, then one more edit in
// frames 3 and 7. Changing that order gives saved inputs another meaning.
void runOne(Input& in) {
    World& w = world();
    const char* name = kClasses[in.u8() % (sizeof kClasses / sizeof kClasses[0])];
    JxDTI* dti = findDTIByName(name, getRootDTI());
    check(dti != nullptr);
    JxObject* object = dti->newInstance();
    // Checked before the cast: uFilter derives from cUnit, so the static_cast holds once the
    // object is known to be a filter.
    check(object != nullptr && object->getDTI()->isKindOf(&uFilter::DTI));
    auto* unit = static_cast<cUnit*>(object);
    JxPropertyList list;
    unit->registerProperties(&list);
    // Gives 0 to 23 edits before the first frame; a byte of 50 gives 2.
    const uint32_t edits = in.u8() % 24;
    for (uint32_t i = 0; i < edits; ++i) property_fuzz::writeRaw(list, in);
    for (int frame = 0; frame < 10; ++frame) {
        // True for frames 3 and 7, so properties also change after the filter has already moved
        // and drawn with earlier values.
        if (frame % 4 == 3) property_fuzz::writeRaw(list, in);
        unit->move();
        unit->moveLate();
        unit->moveAfter();
        // Runs after the moves and before this frame's draw, so a texture created while drawing is
        // first measured in the next frame.
        checkTargets(object);
        w.render->setRecordFunction([&](sRender& r, uint32_t phase) {
            // Recording is limited to one phase, so a call for another phase adds no second draw
            // of the filter.
            if (phase != 1) return;
            cDraw& d = r.mDraw;
            nDraw::Scene* scene = r.getPrimaryScene();
            if (!scene) return;
            d.beginScene(scene, 1, "Fuzz");
            d.setScenePass(21, true);
            d.setViewport(0, 0, kW, kH);
            drawOne(d, unit);
            d.endScene();
        });
        w.render->beginFrame();
        w.render->recordFrame();
        w.render->present();
        // The function captures unit by reference and the renderer outlives this input, so it is
        // cleared before the object is deleted.
        w.render->setRecordFunction(nullptr);
    }
    // The properties point into the object's members, so the list is released while the object
    // still exists.
    list.releaseAll();
    delete object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    runOne(in);
    return 0;
}
