// Colour correction: the parameter block that recolours a frame (a stack of sixteen linear
// correctors combined into one colour matrix, three channel tone curves baked into a lookup
// row, a per-channel gamma, an optional volume lookup, and fades by distance, view angle and
// screen edge), the filter unit that applies its own block every frame, and the shared pass
// routine drawColorCorrection that the filter and the multi-entry filters call.
//
// Colours are row vectors (r, g, b, 1) multiplied on the left of a JxMatrix44: out = in x M, so
// a corrector applied later is multiplied on the right.
//
// Threads: move and draw run in the unit system's phases; nothing here locks. The block is
// written by property edits and move and read by the draw of the same frame.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;

namespace nDraw {
class Texture;
}

class uColorCorrectFilter : public uFilter {
    JX_DECLARE_CLASS(uColorCorrectFilter)
public:
    static constexpr uint32_t kCorrectorCount = 16;
    static constexpr uint32_t kDefaultPriority = 26000;

    enum CorrectorType : uint32_t {
        kNone = 0,
        Hue = 1,
        Contrast = 2,
        LumaContrast = 3,
        SaturationEven = 4,
        Saturation = 5,
        Brightness = 6,
        LumaBrightness = 7,
        Gain = 8,
        LumaGain = 9,
        InputLevels = 10,
        LumaInputLevels = 11,
        OutputLevels = 12,
        LumaOutputLevels = 13,
        Sepia = 14,
        WarmSaturation = 15,
        Negative = 16,
        LumaNegative = 17,
        Monochrome = 18,
        MixRed = 19,
        MixGreen = 20,
        MixBlue = 21,
        Add = 22,
        Subtract = 23,
    };

    // One corrector without its object header.
    struct CorrectorParam {
        uint8_t mEnable = 1;
        uint32_t mType = kNone;
        JxVector4 mFactor = {0.5f, 0.5f, 0.5f, 0.0f};
        JxVector4 mFactor2 = {1.0f, 1.0f, 1.0f, 0.0f};
    };

    // A corrector as an object with properties: what the filter's "mCorrector" array holds.
    class Corrector : public JxObject {
        JX_DECLARE_CLASS(Corrector)
    public:
        void registerProperties(JxPropertyList* list) override;
        CorrectorParam toParam() const {
            return CorrectorParam{mEnable ? uint8_t(1) : uint8_t(0), mType,
                                  JxVector4{mFactor.x, mFactor.y, mFactor.z, 0.0f},
                                  JxVector4{mFactor2.x, mFactor2.y, mFactor2.z, 0.0f}};
        }

        bool mEnable = true;
        uint32_t mType = kNone;
        JxVector3 mFactor = {0.5f, 0.5f, 0.5f, 0.0f};
        JxVector3 mFactor2 = {1.0f, 1.0f, 1.0f, 0.0f};
    };

    // The parameter block. Owns one reference to its tone-curve texture and one to its volume
    // texture resource; assign keeps both of the target block.
    struct Param {
        Param();
        ~Param();
        Param(const Param&) = delete;
        Param& operator=(const Param&) = delete;

        // Every field of `other` but the two texture references.
        void assign(const Param& other);
        // Creates the tone-curve texture (256 x 1, or 1024 x 1 in linear-colour mode); the
        // reference stays null when it cannot be made. An existing one is kept.
        void createToneCurveTexture();
        // Drops the tone-curve texture and the volume texture, clearing both references.
        void releaseResources();
        bool hasToneCurveTexture() const { return mpToneMap != nullptr; }
        // Stores the distances; attenuation on when either bit pattern is not zero.
        void setAttenuation(float start, float end);
        // The combined matrix from the sixteen corrector records.
        void updateMatrix();
        // Takes a reference to `texture` (may be null) and drops the one held before.
        void setVolumeTexture(rTexture* texture);

        CorrectorParam mCorrector[kCorrectorCount];
        JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
        JxMatrix44 mColorMatrix = JxMatrix44::identity();
        JxHermiteCurve mToneCurveR;
        JxHermiteCurve mToneCurveG;
        JxHermiteCurve mToneCurveB;
        JxVector3 mGamma = {1.0f, 1.0f, 1.0f, 0.0f};
        nDraw::Texture* mpToneMap = nullptr;
        float mStartZ = 0.0f;
        float mEndZ = 0.0f;
        uint32_t mAttenuationEnable = 0;
        JxVector4 mDirectionFadeAxis = {0.0f, 0.0f, 0.0f, 0.0f};
        float mDirectionFadeInner = 0.0f;
        float mDirectionFadeOuter = 0.0f;
        float mDirectionFadeMinimum = 0.0f;
        uint8_t mDirectionFadeEnable = 0;
        uint8_t mDirectionFadeBothSides = 0;
        uint8_t mDirectionFadeTakeSmaller = 0;
        uint8_t mEdgeFadeEnable = 0;
        float mEdgeFadeWidth = 0.0f;
        float mEdgeFadeMinimum = 0.0f;
        uint32_t mVolumeInterpolateQuality = 0;
        rTexture* mpVolumeColorCorrect = nullptr;
    };

    uColorCorrectFilter();
    ~uColorCorrectFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // Rebuilds the block's combined matrix from the sixteen corrector objects.
    void move() override;
    // drawColorCorrection of the filter's block at full strength when the context has a scene.
    void draw(cDraw* context) override;

    float getStartZ() const { return mParam.mStartZ; }
    void setStartZ(float value) { mParam.setAttenuation(value, mParam.mEndZ); }
    float getEndZ() const { return mParam.mEndZ; }
    void setEndZ(float value) { mParam.setAttenuation(mParam.mStartZ, value); }
    // The red curve; writing sets all three.
    JxHermiteCurve getToneCurveRGB() const { return mParam.mToneCurveR; }
    void setToneCurveRGB(const JxHermiteCurve& curve);

    Param& getParam() { return mParam; }
    const Param& getParam() const { return mParam; }

    Corrector mCorrector[kCorrectorCount];

private:
    Param mParam;
};

namespace color_correct {

// Shader-system entries of the colour-correction passes.
inline constexpr uint32_t kShader = 0x316ADA6B;      // entry 2667, technique 0
inline constexpr uint32_t kLayoutBake = 0x43DAD008;  // entry 8: x, y, u, v, colour
inline constexpr uint32_t kSlotPixelShader = 1195;
inline constexpr uint32_t kEntryPlain = 1990;
inline constexpr uint32_t kEntryToneCurve = 1991;
inline constexpr uint32_t kEntryVolume = 1994;
inline constexpr uint32_t kEntryVolumeLinear = 1995;
inline constexpr uint32_t kEntryBake = 1996;
inline constexpr uint32_t kSlotVolumeSampling = 1993;
inline constexpr uint32_t kEntryVolumeSmooth = 1992;
inline constexpr uint32_t kSlotMatrixBlock = 671;
inline constexpr uint32_t kSlotGammaBlock = 672;
inline constexpr uint32_t kSlotStrengthBlock = 673;
inline constexpr uint32_t kSlotCurveBlock = 508;
inline constexpr uint32_t kSlotChannelBlend = 387;  // 387, 388, 389: write red, green, blue only
inline constexpr uint32_t kSlotSource = 790;
inline constexpr uint32_t kSlotToneCurve = 909;
inline constexpr uint32_t kSlotVolume = 793;
inline constexpr uint32_t kBakePriority = 1000;

// The straight line from (0, 0) to (1, 1), the last seven keys at (1, 1).
extern const JxHermiteCurve kDefaultToneCurve;
// Rows R, G, B and the translation row; columns Y, Cb, Cr, w.
extern const JxMatrix44 kRgbToYCbCr;
// Rows Y, Cb, Cr and the translation row; columns R, G, B, w.
extern const JxMatrix44 kYCbCrToRgb;

// The colour matrix of one corrector by its kind (identity for 0 and kinds above 23).
JxMatrix44 buildCorrectorMatrix(const uColorCorrectFilter::CorrectorParam& corrector);
// Identity, then for each enabled corrector of a non-zero kind: running x its matrix.
JxMatrix44 combineCorrectors(const uColorCorrectFilter::CorrectorParam* correctors, uint32_t count);

// What a block asks of the passes at a strength, before anything is recorded.
struct Steps {
    float strength = 1.0f;
    JxVector3 gamma = {1.0f, 1.0f, 1.0f, 0.0f};  // the effective gamma
    bool blend = false;
    bool gammaOn = false;
    bool matrixOn = false;
    bool curveOn = false;
    bool volumeOn = false;
    bool any() const { return gammaOn || matrixOn || curveOn || volumeOn; }
};
Steps evaluateSteps(const cDraw& context, const uColorCorrectFilter::Param& param, float strength);

}  // namespace color_correct

// Records the passes that apply `param` at `strength` to the frame: the tone-curve bake when a
// curve differs from the default, then the correction pass in the filter's scene pass. Records
// nothing when nothing is to be corrected. Callers call it only while the context has a scene.
//
// The gamma block holds 1/g and the pass raises each channel to it, as the display pass raises
// to 1/Gamma: a gamma below 1 darkens. A gamma of 0.5 squares a picture drawn with display
// values, which brings it near the linear values the linear-colour output encodes back.
void drawColorCorrection(cDraw& context, const uFilter& filter,
                         const uColorCorrectFilter::Param& param, float strength);
