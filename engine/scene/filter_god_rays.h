// uGodRaysFilter: light shafts from a light over the frame. The light's screen position is
// found, the bright (optionally depth-masked) parts of the scene are extracted into a reduced
// target and smeared toward the light in one of three ways (mode 0: a layout transform with a
// five-level reduction and blend back up; mode 1: accumulated 16-sample iterations; mode 2:
// passes of 8 samples with halving steps), then added or blended over the frame, optionally
// weakened by how much of a sphere around the light is hidden (an occlusion factor measured
// into a 1 x 1 texture).
//
// uGodRaysFilter::Param is the block the filter and each multi-pass god-rays entry hold: the
// settings, a flags word of mode, quality, iteration count and switches, the fades and the
// block's eight targets. drawGodRays draws one block at a strength.
//
// Outside data bounds the draw: a quality above 2 sizes the targets as quality 2, and a draw
// whose mode lacks one of its targets records nothing.
//
// Threads: drawing runs on the job thread of the context it is given and reads only the block
// and its targets; moveLate (the target rebuild) and property edits run on the game thread.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}
struct FilterPassLog;
class FilterPasses;

class uGodRaysFilter : public uFilter {
    JX_DECLARE_CLASS(uGodRaysFilter)
public:
    static constexpr uint32_t kDefaultPriority = 1024;

    struct Param {
        // Flags word bits.
        static constexpr uint32_t kUsePoint = 1u << 16;
        static constexpr uint32_t kUseLDR = 1u << 17;
        static constexpr uint32_t kCutoff = 1u << 18;
        static constexpr uint32_t kUseShadow = 1u << 19;
        static constexpr uint32_t kUseGray = 1u << 20;
        static constexpr uint32_t kDirectionFade = 1u << 24;
        static constexpr uint32_t kDirectionDoubleSided = 1u << 25;
        static constexpr uint32_t kDirectionTakeSmaller = 1u << 26;
        static constexpr uint32_t kEdgeFade = 1u << 27;
        static constexpr uint32_t kUseOcclusionAlpha = 1u << 28;
        static constexpr uint32_t kUseOcclusionBlurWidth = 1u << 29;
        static constexpr uint32_t kBlurTargets = 5;

        // The defaults; the fade values stay as they are, the targets become null.
        void init();
        // Every field of `other` but this block's eight targets.
        Param& copyFrom(const Param& other);
        // The targets of the block's mode, quality, shadow and occlusion switches, named for the
        // owner's class; a target that cannot be made stays null.
        void buildTargets(const uFilter* owner);
        void releaseTargets();
        // All eight target pointers set.
        bool hasTargets() const;
        // The targets the block's mode draws with all exist.
        bool hasModeTargets() const;

        uint32_t mode() const { return mFlags & 15; }
        uint32_t quality() const { return (mFlags >> 4) & 15; }
        uint32_t iterations() const { return (mFlags >> 8) & 255; }
        bool has(uint32_t bit) const { return (mFlags & bit) != 0; }
        void set(uint32_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }
        // Quality as the target sizes use it: above 2 counts as 2.
        uint32_t sizeQuality() const { return quality() > 2 ? 2 : quality(); }

        JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
        JxVector3 mDirection = {0.0f, 1.0f, 0.0f, 0.0f};
        JxVector3 mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t mFlags = 0;
        float mMaskRadius = 1000.0f;
        float mMaskWeight = 1.0f;
        float mDecay = 0.9f;
        float mThreshold = 0.0f;
        float mGamma = 1.0f;
        float mDirectionLength = 10000.0f;
        nDraw::Texture* mpBlur[kBlurTargets] = {};
        nDraw::Texture* mpFinal = nullptr;
        nDraw::Texture* mpTempTexture = nullptr;
        float mStartZ = 10000.0f;
        float mEndZ = 20000.0f;
        JxVector3 mFadeAxis = {0.0f, 0.0f, 1.0f, 0.0f};
        float mFadeInner = 0.0f;
        float mFadeOuter = 0.0f;
        float mFadeMinimum = 0.0f;
        float mShadowFactor = 0.0f;
        float mScale = 1.0f;
        float mShadowThreshold = 1.0f;
        float mEdgeFadeWidth = 0.0f;
        float mEdgeFadeMinimum = 0.0f;
        nDraw::Texture* mpOcclusionFactor = nullptr;
        float mOcclusionSphereRadius = 0.5f;
        float mOcclusionBlurWidthOffset = 1.0f;
        float mOcclusionBlurWidthScale = 0.0f;
    };

    uGodRaysFilter();
    ~uGodRaysFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // Rebuilds the targets when a setting that sizes them changed.
    void moveLate() override;
    void draw(cDraw* context) override;

    Param& getParam() { return mParam; }
    const Param& getParam() const { return mParam; }
    bool isTargetsDirty() const { return mTargetsDirty; }

    // Accessors of the flags word; the mode, quality and shadow setters mark the targets dirty
    // on a change, the occlusion ones when the new value differs from whether either is on.
    uint32_t getMode() const { return mParam.mode(); }
    void setMode(uint32_t v);
    uint32_t getQuality() const { return mParam.quality(); }
    void setQuality(uint32_t v);
    uint32_t getIterativeNum() const { return mParam.iterations(); }
    void setIterativeNum(uint32_t v);
    bool getFlag(uint32_t bit) const { return mParam.has(bit); }
    void setFlag(uint32_t bit, bool on);

private:
    Param mParam;
    bool mTargetsDirty = true;
};

namespace godrays {

// Shader-system entries.
inline constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667
inline constexpr uint32_t kSlotChoice = 1195;
inline constexpr uint32_t kSlotRays = 690;
inline constexpr uint32_t kSlotSamples = 689;
inline constexpr uint32_t kSlotOcclusionLight = 657;
inline constexpr uint32_t kSlotSource = 790;
inline constexpr uint32_t kSlotDepth = 792;
inline constexpr uint32_t kSlotOcclusionDepth = 902;
inline constexpr uint32_t kSlotOcclusionFactor = 845;
inline constexpr uint32_t kEntryCopy = 1195;
inline constexpr uint32_t kEntryReduce = 2123;
inline constexpr uint32_t kEntryLayoutInverse = 2125;
inline constexpr uint32_t kEntryLayout = 2126;
inline constexpr uint32_t kEntryBright = 2127;
inline constexpr uint32_t kEntryAccumulate = 2128;
inline constexpr uint32_t kEntrySmear = 2129;
inline constexpr uint32_t kEntryComposite = 2130;
inline constexpr uint32_t kEntryCompositeGamma = 2131;
inline constexpr uint32_t kEntryOcclusion = 1970;
inline constexpr uint32_t kBlendNormal = 367;
inline constexpr uint32_t kBlendAdd = 374;     // the composite and additive stock state
inline constexpr uint32_t kBlendShadow = 375;  // the shadow variant
inline constexpr uint32_t kRayPass = 19;
inline constexpr uint32_t kRayPriority = 2;

// The light point and the strength after the fades (point light) and the view-direction
// factor (modes 1 and 2). Null out parameters are allowed.
float lightAndStrength(const cDraw& context, const uGodRaysFilter::Param& p, float strength,
                       float light[3]);
// The smearing samples: mode 1's sample k of all iterations (offset mScale k, weight
// decay^k / (16 iterations)), mode 2's pass c sample k (offset k mScale 0.5^c, weight
// 0.125 decay^k).
void accumulateSample(const uGodRaysFilter::Param& p, uint32_t k, float* offset, float* weight);
void smearSample(const uGodRaysFilter::Param& p, uint32_t pass, uint32_t k, float* offset,
                 float* weight);

}  // namespace godrays

// The god-rays draw of one block at `strength`; nothing without the scene's HDR and depth
// textures or when the mode lacks a target.
void drawGodRays(cDraw& context, const uFilter& filter, uGodRaysFilter::Param& params,
                 float strength, FilterPassLog* log = nullptr);
