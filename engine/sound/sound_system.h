// sSound: the sound system. This header holds the settings that the native layer, the voices
// and the level computation read (master volumes, down-mix gains, speaker layout, Doppler
// settings, the sound clock) and the panning helpers the level computation calls.
//
// Threads: the down-mix gains and the output mode are read by the mixer thread and kept in
// atomics; everything else is read and written under the sound lock by the update thread and
// the game thread.
#pragma once

#include <atomic>
#include <cstdint>

class sSound {
public:
    class NativeSystem;
    class NativeSystemAudio;
    class NativeVoice;
    class NativeVoicePool;
    class Voice;
    class SeVoice;

    // Master volume slots, in order.
    enum MasterVolume : uint32_t {
        kMasterTotal = 0,
        kMasterSe,
        kMasterBgm,
        kMasterEnv,
        kMasterVoice,
        kMasterSystem,
        kMasterEvent,
        kMasterCount
    };
    // Level vector order used by every level computation.
    enum Speaker : uint32_t { kFrontLeft = 0, kFrontRight, kCentre, kLfe, kSurroundLeft, kSurroundRight };
    static constexpr float kDefaultDownMixGain = 0.70794576f;  // -3 dB
    static constexpr uint32_t kCorrectionTableSize = 128;

    sSound();
    ~sSound();
    sSound(const sSound&) = delete;
    sSound& operator=(const sSound&) = delete;

    // The instance constructed last (null when none exists).
    static sSound* getInstance() { return mpInstance; }

    // Total x the category's master volume (categories 0-5), 0 for any other category.
    float getCategoryGain(uint32_t category) const;

    // Speaker angles from the four fractions of a half turn (clamped to their ranges).
    void setSpeakerAngles(float leftFront, float rightFront, float leftRear, float rightRear);
    // Writes the two levels of the speaker pair beside `angle` (0-4095).
    void getSpeakerPairWeights(float* levels, int32_t angle) const;
    // Level correction with centre share `percent` and spread ratio `ratio`; nothing while
    // mCorrectVolume is 0.
    void correctLevels(float* levels, uint32_t percent, float ratio) const;
    // The correction table entry for a level (index clamped to the table).
    static float correctionFor(float level);

    std::atomic<float> mMasterVolume[kMasterCount];
    std::atomic<float> mCenterGain{kDefaultDownMixGain};
    std::atomic<float> mLFEGain{kDefaultDownMixGain};
    std::atomic<float> mLsGain{kDefaultDownMixGain};
    std::atomic<float> mRsGain{kDefaultDownMixGain};
    bool mCorrectVolume = true;
    uint32_t mDefaultListenerMask = 1;
    float mSpeakerFraction[4] = {};
    int32_t mSpeakerAngle[4] = {};
    float mSonicSpeed = 340029.0f;
    float mDopplerMasterScaler = 1.0f;
    bool mIsStereoLFE = false;
    uint32_t mClock = 0;  // sound clock, ms

private:
    static inline sSound* mpInstance = nullptr;
};
