// Bloom: the bright part of the scene's quarter-size picture, a chain of four ever smaller
// copies each blurred by a separable 15-tap Gaussian, merged and added, tinted and scaled,
// onto the picture being drawn.
//
// BloomParams is the record the bloom filter and the multi-bloom entries share (settings and
// the chain's eight textures); drawBloom and drawBloomChain are the passes both call.
//
// The merge of the four levels goes into the level-0 glare texture (free once level 0 is
// blurred), which the composite then reads: no pass samples the texture it draws into.
//
// Threads: drawing runs on the job thread of the context it is given and touches only that
// context, the block and its textures; settings are written by property edits or the owner
// between draws.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class JxObject;
namespace nDraw {
class Texture;
}

struct BloomParams {
    static constexpr uint32_t kLevels = 4;
    static constexpr uint32_t kWeights = 8;

    // The defaults of every setting; neither the textures nor the fade values change.
    void setDefaults();
    // Every field of `other` but this block's eight textures.
    BloomParams& assign(const BloomParams& other);
    // The chain at the renderer's current size, named for the owner's class; a texture that
    // cannot be made stays null.
    void buildTextures(const JxObject* owner);
    void releaseTargets();
    // All eight textures present.
    bool hasTargets() const;
    // Distance fade between the two distances; off when both are zero.
    void setDistanceFade(float nearDistance, float farDistance);

    nDraw::Texture* mpRTGlare[kLevels] = {};
    nDraw::Texture* mpRTBloom[kLevels] = {};
    JxVector3 mBloomColor = {1.0f, 1.0f, 1.0f, 0.0f};
    float mBloomDispersion = 8.0f;
    float mBloomThrethold = 1.0f;
    float mFadeNear = 0.0f;
    float mFadeFar = 0.0f;
    JxVector3 mFadePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mFadeDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    float mAngleFadeStart = 0.0f;
    float mAngleFadeEnd = 0.0f;
    float mAngleFadeMin = 0.0f;
    float mEdgeFadeMargin = 0.0f;
    float mEdgeFadeMin = 0.0f;
    int32_t mStencilID = -1;
    bool mDistanceFade = false;
    bool mAngleFade = false;
    bool mAngleFadeBothSides = false;
    bool mAngleFadeWeaker = false;
    bool mEdgeFade = false;
    bool mConeFilter = true;
    bool mLegacy = false;
};

class uBloomFilter : public uFilter {
    JX_DECLARE_CLASS(uBloomFilter)
public:
    static constexpr uint32_t kDefaultPriority = 1000;

    uBloomFilter();
    ~uBloomFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // drawBloom of the filter's block at full strength when the context has a scene.
    void draw(cDraw* context) override;

    BloomParams& getParams() { return mParams; }
    const BloomParams& getParams() const { return mParams; }

    // The emulation variant of the bright pass, for every bloom filter and multi-bloom entry.
    static bool mCTREmulation;

private:
    BloomParams mParams;
};

namespace bloom {

// Shader-system entries of the passes.
inline constexpr uint32_t kShader = 0xB1004A86;  // entry 2694
inline constexpr uint32_t kTechComposite = 0;
inline constexpr uint32_t kTechBright = 1;
inline constexpr uint32_t kTechDownsample = 2;
inline constexpr uint32_t kTechBlur = 3;
inline constexpr uint32_t kTechConeBlur = 4;
inline constexpr uint32_t kTechMerge = 5;
inline constexpr uint32_t kTechBrightEmulation = 6;
inline constexpr uint32_t kSlotSource = 790;
inline constexpr uint32_t kSlotScene = 795;
inline constexpr uint32_t kSlotSecond = 811;
inline constexpr uint32_t kSlotThird = 812;
inline constexpr uint32_t kSlotColour = 675;
inline constexpr uint32_t kSlotTaps = 676;
inline constexpr uint32_t kTapFloats = 36;
inline constexpr uint32_t kBlendLegacy = 374;
inline constexpr uint32_t kStencilState = 505;
inline constexpr uint32_t kChainPass = 19;
inline constexpr uint32_t kChainPriority = 1;

// The eight normalised weights of level k (w0 + 2 (w1 + ... + w7) = 1); a dispersion that is
// not above 0 (or not a number) gives the centre tap alone.
void levelWeights(float dispersion, uint32_t level, float weights[BloomParams::kWeights]);
// The strength after the block's fades and whether the colour is scaled by it.
float fadedStrength(const cDraw& context, const BloomParams& params, float strength, bool* scaled);
// The quarter-size rectangle of a viewport and that of level k (coordinates shifted by k).
JxRect quarterRect(const JxRect& viewport);
JxRect levelRect(const JxRect& quarter, uint32_t level);

}  // namespace bloom

// The whole effect at `strength`: nothing without a bloom source, in stereo, or with an
// incomplete chain.
void drawBloom(cDraw& context, const uFilter& filter, BloomParams& params, float strength);
// The chain alone: bright pass, downsamples, blurs and the merge.
void drawBloomChain(cDraw& context, const uFilter& filter, BloomParams& params);
