// uBokehFilter: depth of field with a shaped ("bokeh") gather of up to 25 taps. The scene
// colour and depth are prefiltered into a half-size three-level target; the far field is
// gathered into a one-third-size target (or straight from the prefiltered one), the near
// field's coverage is spread through a quarter- and a fifth-size target and gathered into its
// own one-third-size target; both are composited over the scene's output target.
//
// The tap pattern follows mPreset (three built-in patterns) or, from preset 3 on, the 5 x 5 grid
// mask mPattern with its centre always on. Every draw recomputes mCoCScale and mCoCBias from the
// camera; their denominators, and those of the focus-range reciprocals, are kept 0.00001 from
// zero, so equal near, focal and far distances or a zero focus depth give finite constants.
//
// Threads: the draw runs on the job thread of the context it is given and writes only that
// context and the two circle-of-confusion members; moveLate, moveAfter and property edits run
// on the game thread.
#pragma once

#include <cstdint>

#include "engine/scene/dof_filter.h"

struct FilterPassLog;
class FilterPasses;

class uBokehFilter : public uDOFFilter {
    JX_DECLARE_CLASS(uBokehFilter)
public:
    static constexpr uint32_t kMaxTaps = 25;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotSecondChoice = 1193;
    static constexpr uint32_t kSlotBlockA = 682;
    static constexpr uint32_t kBlockAFloats = 52;
    static constexpr uint32_t kSlotBlockB = 687;
    static constexpr uint32_t kBlockBFloats = 8 + 4 * kMaxTaps;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotSecond = 792;
    static constexpr uint32_t kOutputPass = 21;
    static constexpr uint32_t kCompositeBlend = 370;
    static constexpr uint64_t kDefaultPattern = 0xEFFFEE;

    // Depths and circle-of-confusion terms of one draw.
    struct Focus {
        float focus = 0.0f, nearDepth = 0.0f, farDepth = 0.0f;
        float nearClip = 0.0f, farClip = 0.0f;
        float cocScale = 0.0f, cocBias = 0.0f;
        float invFrontRange = 0.0f, invBackRange = 0.0f;  // 1 / (Df - Dn), 1 / (Dr - Df)
    };

    uBokehFilter();
    ~uBokehFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // Rebuilds mTapCount and mTapPattern.
    void moveLate() override;
    // Creates the missing targets, releases the near / far one while disabled.
    void moveAfter() override;
    void draw(cDraw* context) override;
    void drawLogged(cDraw* context, FilterPassLog* log);

    Focus computeBokehFocus(const cDraw& context) const;
    // Constant block B: mip bias, the given mip scale, alpha scale, 0.25; the scaled taps.
    void writeBokehConstants(cDraw& context, float mipScale, const float (*taps)[2]) const;
    // The taps scaled for the near (or far) field.
    void scaledTaps(bool nearField, float out[kMaxTaps][2]) const;
    // Preset `preset` (0-2): its tap count, all 25 slots into `out`.
    static uint32_t presetPattern(uint32_t preset, float out[kMaxTaps][2]);
    // The rectangle of the composites, texel-aligned to the one-third-size targets.
    static JxRect alignedRect(const JxRect& v, uint32_t ow, uint32_t oh, uint32_t cw, uint32_t ch);

    uint64_t mPattern = kDefaultPattern;
    uint32_t mTapCount = 0;
    float mTapPattern[kMaxTaps][2] = {};
    nDraw::Texture* mpQuarterTexture = nullptr;
    nDraw::Texture* mpFifthTexture = nullptr;
    nDraw::Texture* mpNearTexture = nullptr;
    nDraw::Texture* mpFarTexture = nullptr;
    float mScale = 0.01f;
    float mScaleNear = 1.0f;
    float mScaleFar = 1.0f;
    float mAlphaScale = 10.0f;
    float mMipScale = 0.5f;
    float mMipScaleNear = 1.0f;
    float mMipScaleFar = 1.0f;
    float mMipBias = 0.0f;
    bool mUseFarReduction = true;
    bool mCorrectReductionNoise = false;
    bool mDisableNear = true;
    bool mDisableFar = false;
    bool mFast = true;
    bool mFP16 = false;
    bool mDithering = false;
    uint32_t mPreset = 0;

private:
    void writeTaps(FilterPasses& passes, float mipScale, const float (*taps)[2]) const;
};
