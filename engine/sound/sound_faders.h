// Reverb and equaliser faders: each moves one reverb (four faders) or one equaliser (nine) of
// the native system from its current parameters to a preset of the system's reverb or EQ
// resource over a duration, one step per frame of the frame's length.
//
// Threads: started and stepped on the game thread under the sound lock (sSound::updateFrame).
#pragma once

#include <cstdint>

#include "engine/sound/sound_native.h"
#include "engine/sound/sound_presets.h"

class sSound::ReverbFader {
public:
    virtual ~ReverbFader() = default;
    // Idle, entry -1, the default block for this fader's reverb.
    virtual void reset();
    // One frame with the reverb presets `presets` (null: nothing).
    virtual void step(sSound& sound, const rSoundReverb* presets);

    int32_t mEntry = -1;
    int32_t mState = 0;  // 0 idle, 1 start requested, 2 running
    float mDuration = 0.0f;
    float mElapsed = 0.0f;
    uint32_t mWord = 0;
    uint32_t mReverbIndex = 0;
    SoundReverbBlock mBlock;
    float mStart[11] = {};  // Room to HFReference
    float mStep[11] = {};   // per millisecond
    float mStartGain = 1.0f;
    float mGainStep = 0.0f;
};

class sSound::EqFader {
public:
    virtual ~EqFader() = default;
    virtual void reset();
    virtual void step(sSound& sound, const rSoundEQ* presets);

    int32_t mEntry = -1;
    int32_t mState = 0;
    float mDuration = 0.0f;
    float mElapsed = 0.0f;
    uint32_t mWord = 0;
    SoundEqBlock mBlock;
    SoundEqBlock mStart;
    float mStep[4][3] = {};
};

// The four reverb faders (fader k moves reverb k) and the nine equaliser faders.
struct sSound::Faders {
    Faders() {
        for (uint32_t k = 0; k < 4; ++k) {
            reverb[k].mReverbIndex = k;
            reverb[k].reset();
        }
    }
    ReverbFader reverb[4];
    EqFader eq[9];
};
