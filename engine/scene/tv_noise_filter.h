// uTVNoiseFilter: the picture as on an old television or a bad video signal: a noise pass adds
// luminance and chroma noise from a noise texture, scanlines from a mask texture and occasional
// sync shocks; a dark bar may roll down the screen (CRT flicker).
//
// Threads: the move (noise offset, bar position, shocks, from the engine's shared random
// generator) runs in the unit system's first move phase; the draw on a job thread reads them.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;
namespace nDraw {
class Texture;
}

class uTVNoiseFilter : public uFilter {
    JX_DECLARE_CLASS(uTVNoiseFilter)
public:
    static constexpr uint32_t kNoiseShader = 0xF34E7A84;  // entry 2692, technique 0
    static constexpr uint32_t kBarShader = 0x316ADA6B;    // entry 2667, technique 0
    static constexpr uint32_t kBarLayout = 0x30D3B007;    // entry 7: x, y, colour
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceBar = 1988;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSlotPicture = 790;
    static constexpr uint32_t kSlotNoise = 907;
    static constexpr uint32_t kSlotMask = 908;
    static constexpr uint32_t kSlotRect = 506;
    static constexpr uint32_t kSlotBlock = 669;
    static constexpr uint32_t kBlockFloats = 20;
    static constexpr uint32_t kBarBlend = 370;
    static constexpr uint32_t kCopyPass = 21;
    static constexpr char kNoisePath[] = "system\\filter\\TVNoise_LIN";
    static constexpr char kMaskPath[] = "system\\filter\\TVMask_LIN";

    uTVNoiseFilter();
    ~uTVNoiseFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    // The twenty floats of the noise block.
    void fillBlock(float out[kBlockFloats]) const;
    // The bar's lower edge (pixels up from the bottom of the viewport), after the restart rule
    // of a draw with a copy texture `height` high; the draw keeps the restarted position.
    float barPosition(float height);
    float getBlankPosition() const { return mBlankPosition; }
    int32_t getShockFramesLeft() const { return mShockFramesLeft; }
    const float* getShockValues() const { return mShockValues; }

    JxVector3 mNoisyUVOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mRandomUVOffset = true;
    float mNoisePower = 0.15f;
    float mNoisePowerCroma = 0.25f;
    float mScaleY = 1.0f;
    float mScaleCrCb = 0.25f;
    uint32_t mScanlineSize = 1;
    float mScanlineAlpha = 0.5f;
    rTexture* mpTVNoiseTexture = nullptr;
    rTexture* mpTVMaskTexture = nullptr;
    bool mEnableBlankScan = true;
    float mBlankSpeed = 144.0f;
    uint8_t mBlankAlpha = 32;
    float mBlankSize = 360.0f;
    float mShockNoiseFreq = 0.0f;
    float mHSyncNoiseAmplitude = 0.0f;
    float mVSyncNoiseAmplitude = 0.0f;
    float mShockDetailReduction = 1.0f;
    float mHSyncBlankWidth = 0.2f;
    float mVSyncBlankWidth = 0.2f;
    JxVector4 mVSyncBlankColor = {0.0f, 0.0f, 0.0f, 0.0f};
    nDraw::Texture* mpTempTexture = nullptr;

private:
    float mBlankPosition = 0.0f;
    int32_t mShockFramesLeft = 0;
    float mShockAmplitude[2] = {0.0f, 0.0f};
    float mShockValues[3] = {0.0f, 0.0f, 0.0f};
    float mShockRandom = 0.0f;
};
