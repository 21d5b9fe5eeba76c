// sSound voice start: group limits, minimum duration, voice allocation and stealing, filling a
// sound-effect voice from its request entry; and the voice commands run by the update step.

#include <cmath>
#include <cstring>

#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_rings.h"
#include "os/clock.h"

namespace {

float entryGain(float db) {
    return db <= -96.0f ? 0.0f : float(std::pow(10.0, double(db) / 20.0));
}

}  // namespace

bool sSound::inGroup(uint32_t i, const cResource* resource, const PlayEntry& e,
                     int32_t handleId) const {
    const SoundVoiceRequestInfo& info = mpVoices->info[i];
    auto keysMatch = [&] {
        for (uint32_t k = 0; k < 3; ++k) {
            if (e.groupKey[k] != -1 && e.groupKey[k] != info.mGroupKeys[k]) return false;
        }
        return true;
    };
    const bool handleMatches = handleId == -1 || handleId == info.mHandleId;
    if (e.matchMode == 0 || info.mMatchMode == 0)
        return (!resource || resource == info.mpRequest) && keysMatch() && handleMatches;
    if (e.matchMode == 2) return keysMatch() && handleMatches;
    return keysMatch();
}

int32_t sSound::findSeVictim(const cResource* resource, const PlayEntry& e, int32_t handleId) {
    int32_t best = -1;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (!isLive(v) || !inGroup(i, resource, e, handleId)) continue;
        if (v.mEnvState & (SeVoice::kNoteReleased | SeVoice::kReleasing)) continue;
        if (best < 0) {
            best = int32_t(i);
            continue;
        }
        const SeVoice& b = mpVoices->se.v[best];
        if (v.mPriority < b.mPriority ||
            (v.mPriority == b.mPriority &&
             mpVoices->info[i].mStartSerial < mpVoices->info[best].mStartSerial))
            best = int32_t(i);
    }
    return best;
}

int32_t sSound::allocateSeVoice(uint32_t priority, uint32_t stealFlag) {
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (v.mState == 0 && v.mCommand == kCmdNone) return int32_t(i);
    }
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        if (mpVoices->se.v[i].mCommand == kCmdStop) {
            stopVoice(i);
            return int32_t(i);
        }
    }
    int32_t best = -1;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (!isLive(v)) continue;
        if (best < 0 || v.mPriority < mpVoices->se.v[best].mPriority ||
            (v.mPriority == mpVoices->se.v[best].mPriority &&
             mpVoices->info[i].mStartSerial < mpVoices->info[best].mStartSerial))
            best = int32_t(i);
    }
    if (best < 0) return -1;
    const int32_t p = mpVoices->se.v[best].mPriority;
    if (p < int32_t(priority) || (p == int32_t(priority) && stealFlag == 1)) {
        stopVoice(uint32_t(best));
        return best;
    }
    return -1;
}

void sSound::playRequestEntry(Request& request, const PlayEntry& e, Prefetch& prefetch) {
    if (!e.sample.data || e.sample.bytes == 0) return;  // nothing to play yet
    const cResource* resource = request.mpResource;

    // Group count and minimum duration.
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (!isLive(v) || !inGroup(i, resource, e, request.mHandleId)) continue;
        if (v.mMinDuration != 0) {
            if (!(v.mFlags & Voice::kFlagStarted)) return;
            if (mClock - v.mStartTime < uint32_t(v.mStartDelay) + uint32_t(v.mMinDuration)) return;
        }
        if (!(v.mEnvState & (SeVoice::kNoteReleased | SeVoice::kReleasing))) ++count;
    }

    const uint32_t priority = prefetch.priority != 255 ? prefetch.priority : e.priority;
    const uint32_t steal = prefetch.stealFlag != 255 ? prefetch.stealFlag : e.stealFlag;

    while (e.groupLimit != 0 && count >= e.groupLimit) {
        const int32_t victim = findSeVictim(resource, e, request.mHandleId);
        if (victim < 0) break;
        SeVoice& v = mpVoices->se.v[victim];
        if (v.mPriority > int32_t(priority) || (v.mPriority == int32_t(priority) && steal != 1)) return;
        if (v.mFlags & Voice::kFlagStarted) {
            if (!(v.mFlags & Voice::kFlagEnvelope)) {
                stopVoice(uint32_t(victim));
            } else {
                v.mEnvState |= SeVoice::kNoteReleased;
            }
        } else {
            v.mCommand = kCmdStop;
        }
        --count;
    }

    const int32_t slot = allocateSeVoice(priority, steal);
    if (slot < 0) return;
    const uint32_t i = uint32_t(slot);
    SeVoice& v = mpVoices->se.v[i];
    SoundVoiceRequestInfo& info = mpVoices->info[i];
    info.clear();
    v.reset();

    if (request.mpResource && request.mpResource->addRef()) info.mpRequest = request.mpResource;
    info.mRequestNo = e.number;
    info.mHandleId = request.mHandleId;
    info.mMatchMode = e.matchMode;
    for (uint32_t k = 0; k < 3; ++k) info.mGroupKeys[k] = e.groupKey[k];
    info.mGroupLimit = e.groupLimit;
    info.mNextRequestNo = e.nextNo;
    info.mUserWord = request.mUserWord;

    v.mPanAngle = e.panAngle;
    v.mPitch = e.pitch;
    v.mPriority = int32_t(priority);
    v.mParamFlag = int32_t(steal);
    v.mMinDuration = int32_t(e.minDuration);
    v.mCurveVolume = -1;
    v.mCommand = kCmdStart;
    v.mVolume = entryGain(e.volumeDb);
    const float reverb = entryGain(e.reverbDb);
    v.mReverbSend = reverb < 0.001f ? 0.0f : reverb;
    v.mStartDelay = int32_t(e.startDelay);
    v.mListenerMask = 0;
    v.mAverageDistance = 0.0f;
    v.mSourceData = e.sample;
    v.mChannels = e.sample.channels ? e.sample.channels : 1;
    v.mCategory = int32_t(e.category <= 3 ? e.category : 0);
    for (float& f : v.mListenerFactor) f = 1.0f;
    for (float& f : v.mCurveGain) f = 1.0f;
    for (float& f : v.mReverbCurveGain) f = 1.0f;
    for (float& f : v.mLfeCurveGain) f = 1.0f;

    v.mPositionMode = request.mSubKind == 0 ? 0 : 1;
    if (request.mSubKind == 0) {
        if (v.mPanAngle == -1) v.mPanAngle = 64;
    } else {
        for (uint32_t k = 0; k < 3; ++k) std::memcpy(&v.mPosition[k], &request.mParam[k], sizeof(float));
    }

    applySameFrameParameters(i, request.mRequestNo);

    info.mpCallback = request.mpCallback;
    info.mCallbackArg = request.mCallbackArg;
    if (info.mpCallback) {
        Voice* voice = &v;
        info.mpCallback(&voice, info.mCallbackArg);
    }
    info.mStartSerial = ++mStartSerial;
    v.computeLevels();
}

void sSound::stopGroup(Request& request, const PlayEntry& e, bool release) {
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        if (!isLive(mpVoices->se.v[i]) || !inGroup(i, request.mpResource, e, request.mHandleId))
            continue;
        if (release) {
            releaseSeVoice(i, 1);
        } else {
            mpVoices->se.v[i].mCommand = kCmdStop;
        }
    }
}

void sSound::releaseSeVoice(uint32_t i, uint32_t /*subKind*/) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mRelease == 0 || !(v.mFlags & Voice::kFlagStarted)) {
        v.mCommand = kCmdStop;
        return;
    }
    if (!(v.mFlags & Voice::kFlagEnvelope)) {
        stopVoice(i);
    } else {
        v.mEnvState |= SeVoice::kNoteReleased;
    }
}

// --- voice commands ------------------------------------------------------------------------------

void sSound::startVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    v.mState = 1;
    v.mStartTime = mClock;
    NativeVoice* native = mpVoicePool ? mpVoicePool->getVoice(0, int32_t(i)) : nullptr;
    if (!native || !v.mSourceData.data) return;  // a record without a native layer
    native->bind(&v);
    if (!native->submit()) {
        native->reset();
        stopVoice(i);
        return;
    }
    v.mpNative = native;
    v.computeLevels();
    v.mFrequencyRatio = v.computeFrequencyRatio();
    native->takeLevels(v);
    native->applyMatrix();
    native->applyFrequencyRatio();
    native->start();
    v.mFlags |= Voice::kFlagStarted;
}

void sSound::stopVoice(uint32_t i) {
    mpVoices->info[i].clear();
    mpVoices->se.v[i].release();
}

void sSound::pauseVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 1) return;
    v.mState = 2;
    if (v.mpNative) v.mpNative->pause();
    v.mPauseTime = os::milliseconds();
}

void sSound::resumeVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 2) return;
    v.mState = 1;
    if (v.mpNative) v.mpNative->resume();
}

void sSound::updateVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 1 || !v.mpNative) return;
    if ((v.mFlags & (Voice::kFlagEnvelope | Voice::kFlagPitchEnvelope)) && !v.runEnvelopes(mClock)) {
        mpVoices->info[i].clear();  // the envelope ended the voice
        return;
    }
    if (v.mpNative->isIdle()) {
        stopVoice(i);  // played to its end
        return;
    }
    v.computeLevels();
    v.mpNative->takeLevels(v);
    v.mpNative->applyMatrix();
}
