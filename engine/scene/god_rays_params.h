// God rays: light shafts from a light on or off the screen. GodRaysParams holds the settings and
// the render targets that the god-rays filter and the entries of its multi filter share: the
// fields with their defaults, a packed flag word (method, quality, iteration count and switches),
// and the routines that reset, copy, create, release and check the targets.
//
// uGodRaysFilter holds one block and a dirty flag: the accessors of the settings that decide the
// targets set it, the filter's moveLate rebuilds the targets and clears it. uGodRaysFilter::Param
// names the same block.
//
// The draw finds the light's screen position, extracts the bright (optionally depth-masked)
// parts of the scene into a reduced target and smears them toward the light in one of three ways
// (mode 0: a layout transform with a five-level reduction and blend back up; mode 1: accumulated
// 16-sample iterations; mode 2: passes of 8 samples with halving steps), then adds or blends the
// result over the frame, optionally weakened by how much of a sphere around the light is hidden
// (an occlusion factor measured into a 1 x 1 texture). drawGodRays draws one block at a strength;
// a draw whose mode lacks one of its targets records nothing, and the filter draws nothing while
// its targets are dirty.
//
// Threads: the accessors run on the game thread (property edits); the rebuild runs in the unit
// update; draws run on the job thread of the context they are given and only read the block and
// its targets.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class JxObject;
namespace nDraw {
class Texture;
}
struct FilterPassLog;
class FilterPasses;

struct GodRaysParams {
    static constexpr uint32_t kBlurCount = 5;
    // Flag-word fields.
    static constexpr uint32_t kModeMask = 0xF;
    static constexpr uint32_t kQualityShift = 4;
    static constexpr uint32_t kQualityMask = 0xF0;
    static constexpr uint32_t kIterativeShift = 8;
    static constexpr uint32_t kIterativeMask = 0xFF00;
    static constexpr uint32_t kUsePoint = 1u << 16;
    static constexpr uint32_t kUseLDR = 1u << 17;
    static constexpr uint32_t kCutoff = 1u << 18;
    static constexpr uint32_t kUseShadow = 1u << 19;
    static constexpr uint32_t kUseGray = 1u << 20;
    static constexpr uint32_t kAngleFade = 1u << 24;
    static constexpr uint32_t kAngleFadeBothSides = 1u << 25;
    static constexpr uint32_t kAngleFadeWeaker = 1u << 26;
    static constexpr uint32_t kEdgeFade = 1u << 27;
    static constexpr uint32_t kUseOcclusionAlpha = 1u << 28;
    static constexpr uint32_t kUseOcclusionBlurWidth = 1u << 29;
    // Mode 2, quality 1, three iterations, cut-off on.
    static constexpr uint32_t kDefaultFlags = 2u | (1u << kQualityShift) |
                                              (3u << kIterativeShift) | kCutoff;
    // Texture flag words of the targets.
    static constexpr uint32_t kFlagsFollow = 2;
    static constexpr uint32_t kFlagsShared = 0x408002;
    static constexpr uint32_t kFlagsSharedFixed = 0x408000;

    // The defaults of every setting; the eight texture pointers cleared without a release.
    void setDefaults();
    // Every field of `other` but this block's eight textures.
    GodRaysParams& assign(const GodRaysParams& other);
    // The targets of the block's mode, quality and flags at the renderer's size, named for the
    // owner's class. Sizes of 0 (quality above 2) make no texture.
    void createTargets(const JxObject* owner);
    void releaseTargets();
    // The blur, temporary and result targets (not the occlusion texture).
    void releaseModeTargets();
    // All eight textures present.
    bool hasTargets() const;
    // The targets the block's mode draws with all exist.
    bool hasModeTargets() const;

    uint32_t getMode() const { return mFlags & kModeMask; }
    uint32_t getQuality() const { return (mFlags & kQualityMask) >> kQualityShift; }
    uint32_t getIterativeNum() const { return (mFlags & kIterativeMask) >> kIterativeShift; }
    bool hasFlag(uint32_t bit) const { return (mFlags & bit) != 0; }
    void setFlag(uint32_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

    // Work size of modes 1 and 2 and the polar size of mode 0 for a render size; 0 x 0 for a
    // quality above 2.
    static JxPoint shiftedSize(int32_t width, int32_t height, uint32_t quality);
    static JxPoint polarSize(uint32_t quality);

    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    JxVector3 mDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    JxVector3 mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mFlags = kDefaultFlags;
    float mMaskRadius = 1000.0f;
    float mMaskWeight = 1.0f;
    float mDecay = 0.9f;
    float mThreshold = 0.0f;
    float mGamma = 1.0f;
    float mDirectionLength = 10000.0f;
    nDraw::Texture* mpBlur[kBlurCount] = {};
    nDraw::Texture* mpFinal = nullptr;
    nDraw::Texture* mpTempTexture = nullptr;
    float mStartZ = 10000.0f;
    float mEndZ = 20000.0f;
    JxVector3 mFadeDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    float mAngleFadeStart = 0.0f;
    float mAngleFadeEnd = 0.0f;
    float mAngleFadeMin = 0.0f;
    float mShadowFactor = 0.0f;
    float mScale = 1.0f;
    float mShadowThreshold = 1.0f;
    float mEdgeFadeMargin = 0.0f;
    float mEdgeFadeMin = 0.0f;
    nDraw::Texture* mpOcclusionFactor = nullptr;
    float mOcclusionSphereRadius = 0.5f;
    float mOcclusionBlurWidthOffset = 1.0f;
    float mOcclusionBlurWidthScale = 0.0f;
};

class uGodRaysFilter : public uFilter {
    JX_DECLARE_CLASS(uGodRaysFilter)
public:
    static constexpr uint32_t kDefaultPriority = 1024;
    using Param = GodRaysParams;

    uGodRaysFilter();
    ~uGodRaysFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // Rebuilds the targets when a setting that decides them has changed.
    void moveLate() override;
    // Draws the block at strength 1; nothing while the targets are dirty.
    void draw(cDraw* context) override;

    GodRaysParams& getParams() { return mParams; }
    const GodRaysParams& getParams() const { return mParams; }
    bool isTargetsDirty() const { return mTargetsDirty; }

    // Accessors of the flag word. Mode, quality, shadow and the occlusion flags mark the
    // targets dirty when the change needs other targets.
    uint32_t getMode() const { return mParams.getMode(); }
    void setMode(uint32_t value);
    uint32_t getQuality() const { return mParams.getQuality(); }
    void setQuality(uint32_t value);
    uint32_t getIterativeNum() const { return mParams.getIterativeNum(); }
    void setIterativeNum(uint32_t value);
    bool getUsePoint() const { return mParams.hasFlag(GodRaysParams::kUsePoint); }
    void setUsePoint(bool on) { mParams.setFlag(GodRaysParams::kUsePoint, on); }
    bool getUseLDR() const { return mParams.hasFlag(GodRaysParams::kUseLDR); }
    void setUseLDR(bool on) { mParams.setFlag(GodRaysParams::kUseLDR, on); }
    bool getCutoff() const { return mParams.hasFlag(GodRaysParams::kCutoff); }
    void setCutoff(bool on) { mParams.setFlag(GodRaysParams::kCutoff, on); }
    bool getUseShadow() const { return mParams.hasFlag(GodRaysParams::kUseShadow); }
    void setUseShadow(bool on);
    bool getUseGray() const { return mParams.hasFlag(GodRaysParams::kUseGray); }
    void setUseGray(bool on) { mParams.setFlag(GodRaysParams::kUseGray, on); }
    bool getUseOcclusionAlpha() const {
        return mParams.hasFlag(GodRaysParams::kUseOcclusionAlpha);
    }
    void setUseOcclusionAlpha(bool on);
    bool getUseOcclusionBlurWidth() const {
        return mParams.hasFlag(GodRaysParams::kUseOcclusionBlurWidth);
    }
    void setUseOcclusionBlurWidth(bool on);

private:
    void setOcclusionFlag(uint32_t bit, bool on);

    GodRaysParams mParams;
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
