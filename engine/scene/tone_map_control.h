// uToneMapControl: measures the brightness of the drawn scene on the device, adapts a current
// luminance per view like an eye and turns it into the tone-map factor the scene hands to every
// draw context of the view.
//
// Per frame: move reads the previous frame's measurement back (an occlusion-query pixel count
// out of 65536, or the mapped texel of a four-texture ring), adapts and shapes it; draw reduces
// the scene's quarter-size picture to the log-mean luminance of the whole image and of its
// centre and writes the view's adaptation input; apply (the scene's tone-map unit call) writes
// the tone-map constants and the operator of the context's view.
//
// What the scene's programs do with apply's constants (os/gpu/gpu_tone_operators.h): the lit
// meshes' forward and combining programs and the materials' colour programs multiply their
// linear colour by the factor f and apply the operator mToneMapType selects (1 clamped, 2
// Reinhard with white point mCompressRange, 3 exponential, 4 filmic; others the exposure
// alone); shadow receivers add their light exposed alone. The luminance the unit measures is the
// picture's with that exposure taken back out, in units of mid grey squared
// (gpu::kToneLuminanceUnit), so that the factor 1 / (mMidGray L) brings the log-mean of the
// exposed picture to 0.0324 / mMidGray: mid grey for the default 0.18. Pixels the exposure does
// not reach (a clear colour, unlit drawings) still count in the log-mean: the target must lie
// within what the exposed part of the picture can reach, or the factor runs to its bound.
//
// The unit is both a filter and a scene unit of kind 6: it registers with the scene system when
// constructed and leaves in its destructor.
//
// Threads: move runs in the unit system's move phase, draw on a draw job, apply while a view's
// context is set up; they touch the per-view arrays in different phases. No locks.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/render/scene_unit.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
class Query;
}  // namespace nDraw

class uToneMapControl : public uFilter, public cSceneToneMap {
    JX_DECLARE_CLASS(uToneMapControl)
public:
    static constexpr uint32_t kViews = 10;
    static constexpr uint32_t kRing = 4;
    // The shader-system entries of the passes.
    static constexpr uint32_t kShaderLuminance = 0xF29D7A88;  // entry 2696, passes 0-3
    static constexpr uint32_t kShaderCopy = 0x316ADA6B;       // entry 2667, pass 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSamplingCopy = 359;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotSecond = 811;
    static constexpr uint32_t kSlotKeyBlock = 680;
    static constexpr uint32_t kSlotToneMapBlock = 353;
    static constexpr uint32_t kSlotOperator = 993;
    static constexpr uint32_t kOperatorFirst = 2048;  // types 1-4: 2048-2051
    static constexpr uint32_t kLuminancePass = 19;
    static constexpr uint32_t kLuminancePriority = 10000;
    static constexpr uint32_t kQuerySize = 256;
    // The scene's texture the passes read: the quarter-size reduction of the lit picture.
    static constexpr uint32_t kSourceSlot = 38;

    uToneMapControl();
    ~uToneMapControl() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    void getSceneKind(uint32_t* kind, uint32_t* order) override;
    // The scene's tone-map call: apply.
    void setupToneMap(cDraw* context) override { apply(context); }

    // The luminance passes of one view into `context` (nothing without a scene or a source).
    void drawLuminance(cDraw& context);
    // The tone-map constants (block 353) and operator (parameter 993) of the context's view.
    void apply(cDraw* context);
    // Adapts view v towards `target` and stores its luminance and factor.
    void adaptView(uint32_t view, float target);
    // The view's current luminance shaped by mAdjustCurve between the luminance bounds.
    float shapeLuminance(float current) const;

    // The ring's texture that the next draw writes (the published "mpAvgLuminance").
    nDraw::Texture* getAvgLuminanceTexture() const { return mpReadbackRing[0]; }
    nDraw::Query* getQuery(uint32_t view) const {
        return view < kViews ? mpQueries[view] : nullptr;
    }
    // The key the texture of ring slot `row` was normalised by, per view.
    float getKey(uint32_t row, uint32_t view) const { return mKeyRing[row % kRing][view % kViews]; }

    nDraw::Texture* mpLogScene = nullptr;
    nDraw::Texture* mpLogScene64 = nullptr;
    nDraw::Texture* mpLogScene16 = nullptr;
    nDraw::Texture* mpLogScene4 = nullptr;
    nDraw::Texture* mpLogScene4C = nullptr;
    uint32_t mToneMapType = 1;
    float mAvgLuminance[kViews];
    float mCurLuminance[kViews];
    float mToneMapFactor[kViews];
    float mMidGray = 0.18f;
    float mMinLuminance = 0.1f;
    float mMaxLuminance = 50.0f;
    float mBtSensitivity = 0.05f;
    float mDkSensitivity = 0.05f;
    JxHermiteCurve mAdjustCurve;
    float mCenterRegion = 0.5f;
    float mCenterWeight = 0.5f;
    float mCompressRange = 2.0f;
    bool mQueryEnable = true;

private:
    nDraw::Texture* mpReadbackRing[kRing] = {};
    float mKeyRing[kRing][kViews];
    nDraw::Texture* mpDummy = nullptr;
    nDraw::Texture* mpDummyDepth = nullptr;
    nDraw::Query* mpQueries[kViews] = {};
};

namespace tone_map {

// The centre rectangle of `whole` that keeps `region` of each side (the margins rounded toward
// zero): region 1 the whole rectangle, 0 its middle; regions outside 0..1 (or not a number) as
// the nearest of the two (not a number as 0).
JxRect centreRect(const JxRect& whole, float region);

}  // namespace tone_map
