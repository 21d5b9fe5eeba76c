// Radial blur: smears the picture along lines through a centre, a point on the screen (2D modes)
// or a world position projected to the screen (3D modes, faded by distance, view angle and the
// screen edges), with a sample count, start, width, colour, brightness threshold and blend; an
// optional 1 x 1 occlusion pre-pass against the scene's depth and an optional mask texture.
//
// RadialBlurParams is the record the radial-blur filter and the multi blur filter's entries
// share; drawRadialBlur is the pass both call.
//
// Threads: drawing runs on the job thread of the context it is given and touches only that
// context, the block and its textures; property edits come from the game thread.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class JxObject;
class rTexture;
namespace nDraw {
class Texture;
}

struct RadialBlurParams {
    static constexpr uint32_t kMaxSamples = 15;
    // Bits of the flag word (mAngleFade .. flag byte as one little-endian word).
    static constexpr uint32_t kFlagEdgeFade = 1u << 24;
    static constexpr uint32_t kFlagUseOcclusionBlurWidth = 1u << 25;
    static constexpr uint32_t kFlagUseOcclusionAlpha = 1u << 26;

    // The defaults of every setting; the mask and both targets cleared without a release.
    void setDefaults();
    // Every field of `other` but the mask and the two targets of this block.
    RadialBlurParams& assign(const RadialBlurParams& other);
    // The linear copy (when the renderer allows one) and the 1 x 1 occlusion target, named for
    // the owner's class.
    void createTargets(const JxObject* owner);
    void releaseTargets();
    bool hasTargets() const;

    // The four flag bytes as one word, and its bits.
    uint32_t getFlagWord() const;
    void setFlagWord(uint32_t word);
    bool useOcclusionBlurWidth() const { return (mFlagByte & 2) != 0; }
    bool useOcclusionAlpha() const { return (mFlagByte & 4) != 0; }
    bool edgeFade() const { return (mFlagByte & 1) != 0; }

    JxVector4 mCenter = {0.5f, 0.5f, 0.0f, 0.0f};
    JxVector3 mWPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float lt[2] = {0.0f, 0.0f};
    float rb[2] = {1.0f, 1.0f};
    uint8_t mMode = 0;
    uint8_t mSamples = 15;
    uint8_t mBlendStateType = 0;
    uint8_t mUseMaskRect = 1;
    float mBlurStart = 1.0f;
    float mBlurWidth = -0.1f;
    float mBrightThreshold = 0.0f;
    float mStartZ = 0.0f;
    float mEndZ = 10000.0f;
    float mStartH = 0.5f;
    float mEndH = 1.0f;
    float mStartW = 0.5f;
    float mEndW = 1.0f;
    float mMaskScale = 1.0f;
    rTexture* MaskTexture = nullptr;
    JxVector3 mFadeDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    float mAngleFadeStart = 0.0f;
    float mAngleFadeEnd = 0.0f;
    float mAngleFadeMin = 0.0f;
    uint8_t mAngleFade = 0;
    uint8_t mAngleFadeBothSides = 0;
    uint8_t mAngleFadeWeaker = 0;
    uint8_t mFlagByte = 0;  // bit 0 mEdgeFade, 1 mUseOcclusionBlurWidth, 2 mUseOcclusionAlpha
    float mEdgeFadeMargin = 0.0f;
    float mEdgeFadeMin = 0.0f;
    nDraw::Texture* mpOcclusionFactor = nullptr;
    float mOcclusionSphereRadius = 1.0f;
    float mOcclusionBlurWidthOffset = 1.0f;
    float mOcclusionBlurWidthScale = 0.0f;
    nDraw::Texture* mpLinearRTexture = nullptr;
};

namespace radial_blur {

// Shader-system entries of the pass.
inline constexpr uint32_t kShader = 0x85247A83;          // entry 2691
inline constexpr uint32_t kFilterShader = 0x316ADA6B;    // entry 2667
inline constexpr uint32_t kSlotOcclusionSphere = 657;
inline constexpr uint32_t kSlotViewportBlock = 346;
inline constexpr uint32_t kSlotDepth = 902;
inline constexpr uint32_t kSlotOcclusion = 845;
inline constexpr uint32_t kSlotOcclusionFunction = 1903;
inline constexpr uint32_t kSlotChoice = 1195;
inline constexpr uint32_t kChoiceOcclusion = 1970;
inline constexpr uint32_t kSlotOcclusionSwitch = 1971;
inline constexpr uint32_t kOcclusionOn = 1972;
inline constexpr uint32_t kSlotColourSwitch = 1973;
inline constexpr uint32_t kColourPlain = 1974;
inline constexpr uint32_t kSlotMaskSwitch = 1975;
inline constexpr uint32_t kMaskOff = 1976;
inline constexpr uint32_t kSlotBlendSwitch = 1977;
inline constexpr uint32_t kBlendOpaque = 1978;
inline constexpr uint32_t kSlotWidthSwitch = 1979;
inline constexpr uint32_t kWidthByOcclusion = 1980;
inline constexpr uint32_t kSlotAlphaSwitch = 1981;
inline constexpr uint32_t kAlphaByOcclusion = 1982;
inline constexpr uint32_t kSlotTaps = 506;
inline constexpr uint32_t kSlotRadial = 667;
inline constexpr uint32_t kRadialFloats = 12;
inline constexpr uint32_t kSlotSampling = 507;
inline constexpr uint32_t kSampling = 362;
inline constexpr uint32_t kSlotSource = 790;
inline constexpr uint32_t kSlotMask = 811;
inline constexpr uint32_t kAlphaTestBit = 0x100000;

// The strength, blur width and centre of a block for the drawn view (step 5 of the pass).
struct Centre {
    float x, y, strength, width;
};
Centre computeCentre(const cDraw& context, const RadialBlurParams& params, float strength);
// The pass colour (red, green, blue, alpha) and whether slot 1973 takes its plain entry.
JxVector4 passColour(const RadialBlurParams& params, float strength, bool* plainSwitch);
// The sample count the pass draws with: at least 1 and at most 15.
uint32_t sampleCount(const RadialBlurParams& params);
// Second texture coordinates of a mask centred on (cx, cy) in a viewport.
void centredMaskCoordinates(const JxRect& viewport, float maskScale, float cx, float cy,
                            float out[4]);

}  // namespace radial_blur

// Records the radial blur of one block with the owner's scene pass and priority.
void drawRadialBlur(cDraw& context, const uFilter& owner, RadialBlurParams& params,
                    float strength);

class uRadialBlurFilter : public uFilter {
    JX_DECLARE_CLASS(uRadialBlurFilter)
public:
    static constexpr uint32_t kDefaultPriority = 4100;

    uRadialBlurFilter();
    ~uRadialBlurFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;

    RadialBlurParams& getParams() { return mParams; }
    const RadialBlurParams& getParams() const { return mParams; }

    uint32_t getMode() const { return mParams.mMode; }
    void setMode(uint32_t value) { mParams.mMode = uint8_t(value); }
    uint32_t getSamples() const { return mParams.mSamples; }
    void setSamples(uint32_t value) { mParams.mSamples = uint8_t(value); }
    uint32_t getBlendStateType() const { return mParams.mBlendStateType; }
    void setBlendStateType(uint32_t value) { mParams.mBlendStateType = uint8_t(value); }
    const float* getLt() const { return mParams.lt; }
    void setLt(const float value[2]);
    const float* getRb() const { return mParams.rb; }
    void setRb(const float value[2]);
    bool getUseOcclusionBlurWidth() const { return mParams.useOcclusionBlurWidth(); }
    void setUseOcclusionBlurWidth(bool on);
    bool getUseOcclusionAlpha() const { return mParams.useOcclusionAlpha(); }
    void setUseOcclusionAlpha(bool on);
    rTexture* getMaskTexture() const { return mParams.MaskTexture; }
    // One reference on the new mask (added first), the old one dropped.
    void setMaskTexture(rTexture* texture);

private:
    RadialBlurParams mParams;
};
