// Equaliser presets ("equr") and reverb presets ("revr") that the sound system's faders move
// towards, and the evaluation of a speaker of a compact speaker set: where it stands and how
// loud it is towards the listener.
//
// Preset files (little-endian): magic "EQUR" or "REVR", u8 version 1, u8 unused, u16 preset
// count n, u32 kept, then n presets: equaliser 68 bytes (u32 id, u32 category, u32 enable,
// u32 low type, u32 high type, then frequency, gain and Q of the low, mid-low, mid-high and
// high bands as f32), reverb 64 bytes (u32 id, f32 output level, then room, room HF, decay
// time, decay HF ratio, reflections, reflections delay, reverb, reverb delay, diffusion,
// density, HF reference, early reflection scaler, LF reference and room LF; the millibel
// values s32, the others f32). A failed load keeps the previous presets. Read-only after load.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"

struct SoundDirectionalCurve;
struct SoundCurvePoint;
struct SoundSpeakerSet;
class SoundSpeakerTables;

class rSoundEQ : public cResource {
    JX_DECLARE_CLASS(rSoundEQ)
public:
    static constexpr uint32_t kMagic = 0x52555145;  // "EQUR"
    static constexpr uint32_t kPresetBytes = 68;

    // One preset: "mEnable" to "mHighQ" in file order.
    struct cEQData {
        uint32_t mId = 0xFFFFFFFFu;
        uint32_t mCategory = 0;
        uint32_t mEnable = 0;  // band mask
        uint32_t mLowType = 0;
        uint32_t mHighType = 0;
        float mBand[4][3] = {{100.0f, 0.0f, 0.707107f},
                             {400.0f, 0.0f, 0.707107f},
                             {1000.0f, 0.0f, 0.707107f},
                             {4000.0f, 0.0f, 0.707107f}};  // frequency, gain, Q
        // Stores id and category and the 15 values from a block (null: nothing changes).
        void set(const uint32_t* values, uint32_t id, uint32_t category);
    };

    rSoundEQ();
    ~rSoundEQ() override;
    const char* getExtension() override { return "equr"; }
    bool load(JxStream* stream) override;

    const std::vector<cEQData>& getPresets() const { return mPresets; }
    // The preset with that id (through the index), or null.
    const cEQData* findEQ(uint32_t id) const;
    // The file form of a list of presets (the data generator writes it).
    static std::vector<uint8_t> makeFile(const std::vector<cEQData>& presets, uint32_t kept = 0);

private:
    uint8_t mHeader[8] = {};
    uint32_t mKept = 0;
    std::vector<cEQData> mPresets;
    std::vector<uint16_t> mIdIndex;
};

class rSoundReverb : public cResource {
    JX_DECLARE_CLASS(rSoundReverb)
public:
    static constexpr uint32_t kMagic = 0x52564552;  // "REVR"
    static constexpr uint32_t kPresetBytes = 64;

    struct cSoundReverbData {
        uint32_t mId = 0xFFFFFFFFu;
        int32_t mRoom = -10000;
        int32_t mRoomHF = 0;
        float mDecayTime = 1.0f;
        float mDecayHFRatio = 0.5f;
        int32_t mReflections = -10000;
        float mReflectionsDelay = 0.02f;
        int32_t mReverb = -10000;
        float mReverbDelay = 0.04f;
        float mDiffusion = 100.0f;
        float mDensity = 100.0f;
        float mHFReference = 5000.0f;
        float mEarlyReflectionScaler = 100.0f;
        float mLFreference = 20000.0f;
        float mRoomLF = -400.0f;
        float mOutputLevel = 1.0f;
        // Stores id and output level and the 14 values from "mRoom" to "mRoomLF" (null: nothing).
        void set(const uint32_t* values, uint32_t id, float outputLevel);
    };

    rSoundReverb();
    ~rSoundReverb() override;
    const char* getExtension() override { return "revr"; }
    bool load(JxStream* stream) override;

    const std::vector<cSoundReverbData>& getPresets() const { return mPresets; }
    // Through the id index: the preset at the indexed position; null for ids beyond it.
    const cSoundReverbData* findReverb(uint32_t id) const;
    static std::vector<uint8_t> makeFile(const std::vector<cSoundReverbData>& presets,
                                         uint32_t kept = 0);

private:
    uint8_t mHeader[8] = {};
    uint32_t mKept = 0;
    std::vector<cSoundReverbData> mPresets;
    std::vector<uint16_t> mIdIndex;
};

// Amplitude of a compact directional curve (levels in dB, interpolated as amplitudes) for the
// cosine of the angle between a direction and the curve's axis.
float getDirectionalGain(const SoundDirectionalCurve& curve, const SoundCurvePoint* points,
                         float cosine);

// Speaker `index` of a compact speaker set: out = position (x, y, z) and gain towards the
// origin of the frame. Coordinate mode 0 takes the stored position, 1 the position x M, 2 the
// position x (N x M). Without the set or the speaker: (0, 0, 0) and gain 1.
void getSpeakerPositionAndGain(float* out, const SoundSpeakerTables& tables,
                               const SoundSpeakerSet* set, uint32_t index, const JxMatrix44& M,
                               const JxMatrix44& N);
