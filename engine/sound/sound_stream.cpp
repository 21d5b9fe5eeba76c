// Stream voices: the stream voice record and its fades, the stream ring's handlers, the stream
// start with its group limits and stealing, the voice commands and updates of the update thread
// and the load step that decodes.
//
// Every stream voice is worked on under its own lock. The update and game threads take it
// inside the sound lock; the load thread opens and decodes under the voice lock alone (and,
// inside it, the source's), so nothing the update or game thread does waits for the load
// thread to decode: a voice that must end now is finished on the spot (its decoder closed, its
// native voice released) instead of being handed to the load thread. Only the first levels of
// a voice the load thread has bound are computed under the sound lock, which guards the
// listeners and the speaker layout they read.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_rings.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_stream_request.h"
#include "os/time/clock.h"

namespace {

using Entry = rSoundStreamRequest::Entry;
using Stream = rSoundStreamRequest::Stream;

const Entry* entryOf(const void* e) { return static_cast<const Entry*>(e); }

// Levels at or below -96 dB count as silence, and the negated test sends NaN the same way. 0 dB
// gives 1.0 and -20 dB gives 0.1; a level so high that the gain overflows gives 0, not infinity.
float decibelGain(float db) {
    if (!(db > -96.0f)) return 0.0f;
    const float g = float(std::pow(10.0, double(db) / 20.0));
    return std::isfinite(g) ? g : 0.0f;
}

float clampGain(float v) { return sSound::Voice::clampSend(v); }

// Request parameters travel as 32-bit words holding the raw bits of a float, hence the memcpy. A
// NaN or infinity becomes 0 so that it cannot spread into positions or gains.
float floatAt(const uint32_t* words, uint32_t k) {
    float f;
    std::memcpy(&f, &words[k], sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

// The cast is made only after the run-time type check, so a resource of another kind gives null,
// as a null resource does.
const rSoundStreamRequest* asStreamRequest(const cResource* resource) {
    if (!resource || !resource->getDTI()->isKindOf(&rSoundStreamRequest::DTI)) return nullptr;
    return static_cast<const rSoundStreamRequest*>(resource);
}

}  // namespace

// --- StreamVoice -------------------------------------------------------------------------------

sSound::StreamVoice::StreamVoice(sSound& sound, int32_t index) : Voice(sound, 1, index) { reset(); }

// Each pointer is cleared once released, so a second call releases nothing twice.
void sSound::StreamVoice::dropReferences() {
    if (mpStreamSource) mpStreamSource->release();
    mpStreamSource = nullptr;
    if (mpStreamRequest) mpStreamRequest->release();
    mpStreamRequest = nullptr;
}

void sSound::StreamVoice::reset() {
    dropReferences();
    Voice::reset();
    mFadeMode = kFadeNone;
    for (uint32_t k = 0; k < 3; ++k) mFadeTarget[k] = mFadeGain[k] = mFadeStep[k] = 0.0f;
    mPitchShift = 0;
    mStartPosition = mTicks = mLastUpdate = 0;
    mStealFade = mSourceOpen = mWaiting = 0;
    // mHalted stays 1 until loadStream has bound the voice and worked out its first levels; the
    // update thread does not start or service the native voice before then.
    mHalted = 1;
    mStartMarker = -1;
    mStartMarkerKind = 0;
    mStartMarkerIndex = 0xFFFF;
    mpStream = nullptr;
    mpEntry = nullptr;
    mPlayPosition = 0;
    mReadPosition = 0;
    mError = 0;
    mFinish = kFinishNone;
    // The assignment goes through the base class, so it puts just the matching fields back to
    // their defaults and leaves the rest of the voice alone.
    static_cast<SoundRequestMatch&>(*this) = SoundRequestMatch{};
}

void sSound::StreamVoice::setKindParameter(uint32_t number, const SoundParamValue* v) {
    // Start position, marker and pitch shift are taken only before the voice leaves state 0. Later
    // values are ignored, since loadStream may already have opened the source with the earlier
    // ones.
    if (mState != 0) return;
    switch (number) {
    case 21: mStartPosition = mPlayPosition = uint32_t(v[0].i); break;
    case 22:
        // The marker is kept as given, because the source needed to look it up is not open yet;
        // resolveStart turns it into a position, which then replaces one set by parameter 21.
        mStartMarker = v[0].i;
        mStartMarkerKind = uint16_t(v[1].i);
        break;
    case 42: mPitchShift = v[0].i; break;
    default: break;
    }
}

// Sets a target and a step per tick for the three gains; runFade does the moving. Kind 5 fades in
// from 0, 6 fades out and ends in a stop, 7 goes to the given gains, 8 multiplies the current
// gains and 9 takes percentages of the entry's own gains. A running fade-out cannot be replaced,
// so a voice on its way out stays so.
void sSound::StreamVoice::fade(uint32_t kind, uint32_t duration, float a, float b, float c) {
    if (mFadeMode == kFadeOut || kind < 5 || kind > 9) return;
    const float d = float(duration);
    float current[3] = {mVolume, mReverbSend, mLfeSend};
    if (kind == 5) {
        mFadeMode = kFadeIn;
        const float t[3] = {a, b, c};
        for (uint32_t k = 0; k < 3; ++k) {
            mFadeTarget[k] = std::isfinite(t[k]) ? t[k] : 0.0f;
            mFadeGain[k] = 0.0f;
            // A target of 0.8 over 400 ticks gives 0.002 a tick.
            mFadeStep[k] = duration ? mFadeTarget[k] / d : 1.0f;
        }
    } else if (kind == 6) {
        // runFade runs only for started voices, so a fade-out here would never advance. Nothing
        // has been heard yet, and a plain stop does the same job.
        if (!(mFlags & kFlagStarted)) {
            mCommand = kCmdStop;
            return;
        }
        mFadeMode = kFadeOut;
        for (uint32_t k = 0; k < 3; ++k) {
            mFadeGain[k] = current[k];
            mFadeTarget[k] = 0.0f;
            // From a gain of 0.5 over 250 ticks the step is -0.002. A gain already at 0 gets a
            // step of 0, a case runFade has to allow for.
            mFadeStep[k] = duration ? -current[k] / d : -1.0f;
        }
    } else {
        float t[3] = {a, b, c};
        if (kind == 8) {
            for (uint32_t k = 0; k < 3; ++k) t[k] = current[k] * t[k];
        } else if (kind == 9) {
            const Entry* e = entryOf(mpEntry);
            // Without an entry the levels fall back to -96 dB, which decibelGain turns into 0.
            // With an entry at -20 dB (0.1), a value of 50 gives a target of 0.05.
            const float db[3] = {e ? e->volume : -96.0f, e ? e->reverbSend : -96.0f, e ? e->lfeSend : -96.0f};
            for (uint32_t k = 0; k < 3; ++k) t[k] = decibelGain(db[k]) * t[k] / 100.0f;
        }
        if (kind != 7) {
            for (float& v : t) v = clampGain(v);
        }
        mFadeMode = kFadeTo;
        bool moving = false;
        for (uint32_t k = 0; k < 3; ++k) {
            mFadeTarget[k] = std::isfinite(t[k]) ? t[k] : 0.0f;
            mFadeGain[k] = current[k];
            mFadeStep[k] = duration ? (mFadeTarget[k] - current[k]) / d : 0.0f;
            moving = moving || mFadeStep[k] != 0.0f;
        }
        if (!duration || !moving) {
            // Works for falling gains too: going from 0.8 to 0.2, one tick takes the gain to 1.8,
            // which counts as having passed 0.2 upwards, and runFade then sets it to exactly 0.2.
            for (float& s : mFadeStep) s = 1.0f;
        }
    }
}

// Moves the gains by the ticks since the last update and returns whether it touched the levels.
// updateStream calls it before updateLevels, so the new gains count in the same update.
bool sSound::StreamVoice::runFade() {
    if (mFadeMode == kFadeNone) return false;
    const float ticks = float(mTicks);
    bool done = false;
    // The three gains share one duration, so the first to arrive ends the fade for the others as
    // well. They are then set to their exact targets, which removes the rounding left by repeated
    // steps.
    for (uint32_t k = 0; k < 3; ++k) mFadeGain[k] += mFadeStep[k] * ticks;
    if (mFadeMode == kFadeOut) {
        // With no gain left to fall (all three were 0 at the start) the fade is at its end: else
        // the voice would never stop and no later fade could reach it.
        bool falling = false;
        for (uint32_t k = 0; k < 3; ++k) {
            if (!(mFadeStep[k] < 0.0f)) continue;
            falling = true;
            if (mFadeGain[k] <= 0.0f) done = true;
        }
        if (!falling) done = true;
        if (done) {
            for (float& g : mFadeGain) g = 0.0f;
            mFadeMode = kFadeNone;
            // processStreamVoices looks for this command right after updateStream, so the voice
            // ends in the same pass instead of staying silent for another one.
            mCommand = kCmdStop;
        }
    } else {
        bool moving = false;
        for (uint32_t k = 0; k < 3; ++k) {
            // A gain that does not move (its target is where it started) ends nothing; a step of
            // 1.0 standing for "at once" reaches any target in one update.
            if (mFadeStep[k] == 0.0f) continue;
            moving = true;
            const bool up = mFadeStep[k] > 0.0f;
            if ((up && mFadeGain[k] >= mFadeTarget[k]) || (!up && mFadeGain[k] <= mFadeTarget[k])) done = true;
        }
        // No gain moves at all (a fade-in to three targets of 0): every gain is at its target.
        if (!moving) done = true;
        if (done) {
            for (uint32_t k = 0; k < 3; ++k) mFadeGain[k] = mFadeTarget[k];
            mFadeMode = kFadeNone;
        }
        for (float& g : mFadeGain) g = clampGain(g);
    }
    mVolume = mFadeGain[0];
    mReverbSend = mFadeGain[1];
    mLfeSend = mFadeGain[2];
    mFlags |= kFlagLevelsChanged;
    return true;
}

// Turns the start marker into a position, by marker id (kind 0), by the marker after a given place
// (1) or by direct index (2). With no marker (-1), the position from parameter 21, or 0, stands.
// It needs the source, so it runs from setupStream on the load thread.
void sSound::StreamVoice::resolveStart(rSoundSource& source) {
    if (mStartMarker != -1) {
        switch (mStartMarkerKind) {
        case 0: mStartMarkerIndex = source.findMarkerById(uint16_t(mStartMarker & 0xFFFF)); break;
        case 1: mStartMarkerIndex = source.findMarkerAfter(uint32_t(mStartMarker)); break;
        case 2: mStartMarkerIndex = uint16_t(mStartMarker); break;
        default: break;
        }
        mStartPosition = source.getMarkerPosition(mStartMarkerIndex);
    }
    mPlayPosition = mStartPosition;
}

// --- posting ------------------------------------------------------------------------------------

void sSound::pauseStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks) {
    // Only posts to the ring; the voice is not touched until handleStreamPause runs. A caller that
    // reads the status straight afterwards can still see the old state.
    postStreamRequest(resource, requestNo, handleId, nullptr, followLinks, kPause, 0, nullptr, 0, 0);
}

void sSound::resumeStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks) {
    postStreamRequest(resource, requestNo, handleId, nullptr, followLinks, kResume, 0, nullptr, 0, 0);
}

void sSound::fadeStream(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t subKind,
                        uint32_t duration, float dry, float reverb, float lfe, uint32_t followLinks) {
    // Word 0 is the duration and words 1 to 3 are the raw bits of the gains, the layout
    // handleStreamTransition reads back through floatAt.
    uint32_t param[5] = {duration};
    std::memcpy(&param[1], &dry, 4);
    std::memcpy(&param[2], &reverb, 4);
    std::memcpy(&param[3], &lfe, 4);
    postStreamRequest(resource, requestNo, handleId, param, followLinks, kTransition, subKind, nullptr, 0, 0);
}

// --- matching -----------------------------------------------------------------------------------

sSound::StreamVoice* sSound::getStreamVoice(uint32_t index) {
    return mpVoices && index < kStreamVoiceCount ? &mpVoices->stream.v[index] : nullptr;
}

// A null resource, request -1 and handle -1 each match anything, so with all three every live
// voice matches. Call it with the sound lock held, as voices can start and end otherwise.
bool sSound::matchesStream(uint32_t i, const cResource* resource, int32_t requestNo, int32_t handleId) const {
    const StreamVoice& v = mpVoices->stream.v[i];
    return isLive(v) && (!resource || resource == v.mpStreamRequest) &&
           (requestNo == -1 || requestNo == v.mRequestNo) && (handleId == -1 || handleId == v.mHandleId);
}

bool sSound::inStreamGroup(uint32_t i, const cResource* resource, const void* entry, int32_t handleId) const {
    const StreamVoice& v = mpVoices->stream.v[i];
    const Entry& e = *entryOf(entry);
    if (!isLive(v)) return false;
    auto keysMatch = [&] {
        // Only the entry's -1 is a wildcard, not the voice's. Keys {7, -1, -1} match a voice with
        // {7, 2, 5}; keys {7, 3, -1} do not.
        for (uint32_t k = 0; k < 3; ++k)
            if (e.groupKey[k] != -1 && e.groupKey[k] != v.mGroupKeys[k]) return false;
        return true;
    };
    const bool handleMatches = handleId == -1 || handleId == v.mHandleId;
    // Mode 0 on either side confines the group to one resource, so an entry of another resource
    // cannot reach a voice that asked for this. Mode 2 reaches across resources but still respects
    // the handle; the other modes compare the keys alone.
    if (e.matchMode == 0 || v.mMatchMode == 0)
        return (!resource || resource == v.mpStreamRequest) && keysMatch() && handleMatches;
    if (e.matchMode == 2) return keysMatch() && handleMatches;
    return keysMatch();
}

template <class F>
void sSound::walkStreamLinks(const cResource* resource, int32_t requestNo, int32_t handleId, bool followLinks,
                             F act) {
    const rSoundStreamRequest* request = asStreamRequest(resource);
    int32_t current = requestNo;
    // Each pass acts on the voices of one request number, then follows its link to the next. The
    // pass limit is what ends a chain that loops, such as 3 to 5 and back to 3; a request linked
    // to itself stops at once.
    for (uint32_t pass = 0; pass <= mStreamLinkMax; ++pass) {
        for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
            if (!matchesStream(i, resource, current, handleId)) continue;
            StreamVoice& v = mpVoices->stream.v[i];
            os::ScopedLock lock(v.mLock);
            act(i, v);
        }
        // A negative number stands for any request, so it names no entry whose link could be
        // followed, and one pass has covered the matching voices already.
        if (!request || !followLinks || current < 0) break;
        const Entry* e = request->findRequest(uint32_t(current));
        if (!e || e->nextRequestNo == -1 || e->nextRequestNo == current) break;
        current = e->nextRequestNo;
    }
}

int32_t sSound::getStreamStatus(const cResource* resource, int32_t requestNo, int32_t handleId) {
    // Wildcards alone are refused: they would report whichever live voice came first. If several
    // voices match, the one with the lowest index answers.
    if (!mActive || (!resource && requestNo == -1 && handleId == -1)) return 0;
    os::ScopedLock lock(mSoundLock);
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        if (matchesStream(i, resource, requestNo, handleId)) return mpVoices->stream.v[i].mState;
    }
    return 0;
}

void sSound::stopStreamNow(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks) {
    if (!mActive) return;
    // Ends the voices on the calling thread without going through the ring. The system lock is
    // taken before the sound lock, and walkStreamLinks takes each voice lock inside both; keep
    // that order.
    cSystemLock systemLock(*this);
    os::ScopedLock lock(mSoundLock);
    walkStreamLinks(resource, requestNo, handleId, followLinks != 0,
                    [&](uint32_t i, StreamVoice&) { finishStream(i); });
}

// --- the stream ring's handlers -----------------------------------------------------------------

void sSound::dispatchStreamRequest(StreamRequest& request) {
    switch (request.mKind) {
    case kPlay: dispatchStreamPlay(request); break;
    case kStop: handleStreamStop(request); break;
    case kPause: handleStreamPause(request); break;
    case kResume: handleStreamResume(request); break;
    case kSetParameter: handleStreamParameter(request); break;
    case kTransition: handleStreamTransition(request); break;
    default: break;  // kind 2 and unknown kinds: recycled without effect
    }
}

void sSound::dispatchStreamPlay(StreamRequest& request) {
    // The play goes by the resource held by the request, and startStreamVoice adds a reference of
    // its own for the voice.
    const rSoundStreamRequest* resource = asStreamRequest(request.mpHeld);
    if (!resource || request.mRequestNo < 0) return;
    Prefetch prefetch = peekPendingStreamPriority(request);
    int32_t current = request.mRequestNo;
    for (uint32_t pass = 0; pass <= mStreamLinkMax; ++pass) {
        const Entry* e = resource->findRequest(uint32_t(current));
        if (!e) return;
        switch (e->type) {
        // The result is not looked at: a start refused by a group limit or for want of a voice
        // does not end the chain, and the linked requests still get their turn.
        case 1: case 5: case 10: startStreamVoice(request, e, prefetch); break;
        case 2: case 3: case 6: case 7: case 8: case 9: case 11: streamGroup(request, e); break;
        default: return;  // 0, 4 and above 11 end the walk
        }
        if (e->nextRequestNo == -1 || e->nextRequestNo == current) return;
        current = e->nextRequestNo;
        // 255 means "use the entry's own value". Unless the override was marked to follow links,
        // it applies to the first request only and is dropped here.
        if (!prefetch.priorityLinks) prefetch.priority = 255;
        if (!prefetch.stealLinks) prefetch.stealFlag = 255;
    }
}

void sSound::streamGroup(StreamRequest& request, const void* entry) {
    const Entry& e = *entryOf(entry);
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        if (!inStreamGroup(i, request.mpResource, entry, request.mHandleId)) continue;
        StreamVoice& v = mpVoices->stream.v[i];
        // The group test reads the voice before its lock is taken, which relies on the sound lock
        // keeping starts and stops away in the meantime.
        os::ScopedLock lock(v.mLock);
        switch (e.type) {
        case 2: stopStreamGroup(v, entry); break;
        case 3: pauseStreamGroup(v); break;
        case 11: resumeStreamGroup(v); break;
        default: fadeStreamGroup(v, entry); break;  // 6-9
        }
    }
}

void sSound::stopStreamGroup(StreamVoice& v, const void* entry) {
    const Entry& e = *entryOf(entry);
    if (e.fadeTime) {
        // A fade of kind 6 ends in the same kCmdStop, given by runFade when the gains reach 0.
        v.fade(6, e.fadeTime, 0.0f, 0.0f, 0.0f);
    } else {
        v.mCommand = kCmdStop;
    }
}

void sSound::pauseStreamGroup(StreamVoice& v) {
    if (v.mState == 1) v.mCommand = kCmdPause;
    // The flag is set in any state. A voice whose start is still pending cannot take a pause
    // command, but startStreamVoiceCommand sees the flag and starts it paused.
    v.mPauseFlags |= kPauseByRequest;
}

void sSound::resumeStreamGroup(StreamVoice& v) {
    if (v.mState == 2 || v.mState == 3) v.mCommand = kCmdResume;
    // The paused start has not been carried out yet, so it is simply changed into a normal one.
    if (v.mCommand == kCmdStartPaused) v.mCommand = kCmdStart;
    v.mPauseFlags &= ~kPauseByRequest;
    // mWaiting is still set only if the voice has never run, so the entry's fade-in, left out when
    // a type 10 entry started, happens now. A voice resumed in mid-play gets no second fade-in.
    if (v.mWaiting && entryOf(v.mpEntry) && entryOf(v.mpEntry)->fadeTime)
        v.fade(5, entryOf(v.mpEntry)->fadeTime, v.mVolume, v.mReverbSend, v.mLfeSend);
}

void sSound::fadeStreamGroup(StreamVoice& v, const void* entry) {
    const Entry& e = *entryOf(entry);
    // Type 9 fields are percentages, which fade applies to the voice's own entry, so they pass
    // unconverted. The others are decibels; for type 8 the gain acts as a multiplier, so -20 dB
    // leaves a tenth of the current level.
    if (e.type == 9) {
        v.fade(9, e.fadeTime, e.volume, e.reverbSend, e.lfeSend);
    } else {
        v.fade(e.type, e.fadeTime, decibelGain(e.volume), decibelGain(e.reverbSend), decibelGain(e.lfeSend));
    }
}

void sSound::handleStreamStop(StreamRequest& request) {
    // Only sub-kind 0 is acted on. The stop is immediate, whatever fade time the entry has.
    if (request.mSubKind != 0) return;
    walkStreamLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
                    [&](uint32_t, StreamVoice& v) { v.mCommand = kCmdStop; });
}

void sSound::handleStreamPause(StreamRequest& request) {
    walkStreamLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
                    [&](uint32_t, StreamVoice& v) { pauseStreamGroup(v); });
}

void sSound::handleStreamResume(StreamRequest& request) {
    walkStreamLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
                    [&](uint32_t, StreamVoice& v) {
                        // The same steps as resumeStreamGroup, but without the entry's fade-in.
                        if (v.mState == 2 || v.mState == 3) v.mCommand = kCmdResume;
                        if (v.mCommand == kCmdStartPaused) v.mCommand = kCmdStart;
                        v.mPauseFlags &= ~kPauseByRequest;
                    });
}

void sSound::handleStreamParameter(StreamRequest& request) {
    SoundParamValue values[4];
    toParamValues(request.mParam, values);
    walkStreamLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
                    [&](uint32_t, StreamVoice& v) { v.setParameter(request.mSubKind, values); });
}

void sSound::handleStreamTransition(StreamRequest& request) {
    // Maps the posted sub-kind to a fade kind: 0 fades in, 1 to 3 move to a target and 4 fades
    // out. The check below keeps the index inside this table.
    static const uint32_t kKinds[] = {5, 7, 8, 9, 6};
    if (request.mSubKind >= 5) return;
    const uint32_t kind = kKinds[request.mSubKind];
    const uint32_t duration = request.mParam[0];
    const float a = floatAt(request.mParam, 1), b = floatAt(request.mParam, 2), c = floatAt(request.mParam, 3);
    walkStreamLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
                    [&](uint32_t, StreamVoice& v) { v.fade(kind, duration, a, b, c); });
}

// --- stream start -------------------------------------------------------------------------------

int32_t sSound::findStreamVictim(const cResource* resource, const void* entry, int32_t handleId) {
    int32_t best = -1;
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        const StreamVoice& v = mpVoices->stream.v[i];
        if (v.mStealFade || !inStreamGroup(i, resource, entry, handleId)) continue;
        if (best < 0) {
            best = int32_t(i);
            continue;
        }
        const StreamVoice& b = mpVoices->stream.v[best];
        if (v.mPriority < b.mPriority || (v.mPriority == b.mPriority && v.mStartSerial < b.mStartSerial))
            best = int32_t(i);
    }
    return best;
}

void sSound::applySameFrameStreamParameters(uint32_t i, int32_t playRequestNo, bool startsPaused) {
    StreamVoice& v = mpVoices->stream.v[i];
    mpStreamRing->applyParameters(v, v.mpStreamRequest, v.mRequestNo, v.mHandleId, playRequestNo,
                                  !startsPaused);
}

// Checks the group, finds a voice, fills it from the entry and leaves a start command for
// processStreamVoices. Returns 0 on success, -1 without an entry or stream resource, -2 without a
// stream, -3 when a group voice is inside its minimum duration, -4 when the group's weakest voice
// may not be displaced and -5 when no voice can be had.
int32_t sSound::startStreamVoice(StreamRequest& request, const void* entry, Prefetch& prefetch) {
    const Entry* e = entryOf(entry);
    const rSoundStreamRequest* resource = asStreamRequest(request.mpHeld);
    if (!e || !resource) return -1;
    Stream* stream = resource->getStream(*e);
    if (!stream) return -2;
    const uint32_t priority = prefetch.priority != 255 ? prefetch.priority : e->priority;
    const uint32_t steal = prefetch.stealFlag != 255 ? prefetch.stealFlag : e->stealFlag;

    uint32_t count = 0;
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        const StreamVoice& v = mpVoices->stream.v[i];
        if (v.mStealFade || !inStreamGroup(i, request.mpResource, e, request.mHandleId)) continue;
        if (v.mMinDuration != 0) {
            // A voice that has not begun to sound counts as protected too. With a delay of 100 and
            // a minimum duration of 500, the group refuses new starts until 600 ticks after
            // mStartTime.
            if (!(v.mFlags & Voice::kFlagStarted)) return -3;
            if (mClock - v.mStartTime < uint32_t(v.mStartDelay) + uint32_t(v.mMinDuration)) return -3;
        }
        ++count;
    }
    // A limit of 0 means no limit. With a limit of 2 and two voices counted, one must give way so
    // that the new voice makes two again.
    while (e->groupLimit != 0 && count >= e->groupLimit) {
        const int32_t victim = findStreamVictim(request.mpResource, e, request.mHandleId);
        if (victim < 0) break;
        StreamVoice& v = mpVoices->stream.v[victim];
        // At equal priority the newcomer wins only if its steal flag is 1; a higher priority in
        // the group always holds.
        if (v.mPriority > int32_t(priority) || (v.mPriority == int32_t(priority) && steal != 1)) return -4;
        os::ScopedLock lock(v.mLock);
        const Entry* ve = entryOf(v.mpEntry);
        // The fade time comes from the victim's own entry, not the new one. mStealFade then takes
        // the victim out of later counts and victim searches while it is still audible.
        if (ve && ve->stealFadeTime) {
            v.fade(6, ve->stealFadeTime, 0.0f, 0.0f, 0.0f);
            v.mStealFade = 1;
        } else {
            v.mCommand = kCmdStop;
        }
        --count;
    }

    // A free voice, else one about to stop, else the weakest live one; taken voices are
    // finished here and now (never waiting for the load thread).
    int32_t slot = -1;
    for (uint32_t i = 0; i < kStreamVoiceCount && slot < 0; ++i) {
        const StreamVoice& v = mpVoices->stream.v[i];
        // A voice filled earlier in this frame is also in state 0 until its command is carried
        // out. Without the command checks it would look free and be overwritten.
        if (v.mState == 0 && v.mCommand != kCmdStart && v.mCommand != kCmdStartPaused) slot = int32_t(i);
    }
    for (uint32_t i = 0; i < kStreamVoiceCount && slot < 0; ++i) {
        if (mpVoices->stream.v[i].mCommand == kCmdStop) slot = int32_t(i);
    }
    if (slot < 0) {
        int32_t best = -1;
        for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
            const StreamVoice& v = mpVoices->stream.v[i];
            if (!isLive(v)) continue;
            const StreamVoice* b = best < 0 ? nullptr : &mpVoices->stream.v[best];
            if (!b || v.mPriority < b->mPriority || (v.mPriority == b->mPriority && v.mStartSerial < b->mStartSerial))
                best = int32_t(i);
        }
        if (best >= 0) {
            const int32_t p = mpVoices->stream.v[best].mPriority;
            // The same rule as for the group limit, now applied across the whole set of stream
            // voices.
            if (p < int32_t(priority) || (p == int32_t(priority) && steal == 1)) slot = best;
        }
    }
    if (slot < 0) return -5;
    const uint32_t i = uint32_t(slot);
    // Run even for a free slot, so that the native voice and the old references are let go before
    // the fields are filled anew.
    finishStream(i);

    StreamVoice& v = mpVoices->stream.v[i];
    os::ScopedLock lock(v.mLock);
    v.reset();
    // The pointer is stored only if the reference was obtained, because dropReferences releases
    // whatever is stored here.
    if (request.mpHeld->addRef()) v.mpStreamRequest = request.mpHeld;
    v.mpEntry = e;
    v.mpStream = stream;
    // The entry's number, not the posted one: in a chain of linked requests each voice is later
    // found by its own number.
    v.mRequestNo = e->number;
    v.mHandleId = request.mHandleId;
    v.mMatchMode = e->matchMode;
    for (uint32_t k = 0; k < 3; ++k) v.mGroupKeys[k] = e->groupKey[k];
    v.mGroupLimit = e->groupLimit;
    v.mNextRequestNo = e->nextRequestNo;
    // Capped after the contest above, so a priority of 200 competes as 200 but is stored, and
    // later defended, as 127.
    v.mPriority = int32_t(priority > 127 ? 127 : priority);
    v.mParamFlag = steal == 1 ? 1 : 0;
    v.mPanAngle = e->panAngle;
    v.mPitch = e->pitch;
    v.mMinDuration = int32_t(e->minDuration);
    v.mCurveVolume = e->volumeCurve;
    v.mCurveReverb = e->reverbCurve;
    v.mDirectionalSet = e->directionalSet;
    v.mpSpeakerSet = resource->getSpeakerSet(*e);
    v.mpSpeakerTables = v.mpSpeakerSet ? &resource->getSpeakerTables() : nullptr;
    v.mVolume = decibelGain(e->volume);
    const float reverb = decibelGain(e->reverbSend);
    // A send below 0.001 is dropped altogether: -66 dB (about 0.0005) becomes exactly 0.
    v.mReverbSend = clampGain(reverb < 0.001f ? 0.0f : reverb);
    v.mLfeSend = clampGain(decibelGain(e->lfeSend));
    v.mVoiceCurve = e->lfeCurve;
    v.mCentrePercent = e->centrePercent;
    // The unsigned cast turns negative values into large ones, so one comparison sends both -1 and
    // anything from 4 up to -1.
    v.mExternalEq = uint32_t(e->externalEq) < 4 ? e->externalEq : -1;
    v.mReverbEq = uint32_t(e->reverbEq) < 4 ? e->reverbEq : -1;
    v.mReverbSelect = uint32_t(e->reverbIndex) & 7u;  // 4-7 name no reverb
    v.mSpreadDistance = std::isfinite(e->spreadDistance) ? e->spreadDistance : 0.0f;
    // Held between 0 and 40. NaN fails the first comparison and ends up as 0.
    v.mDopplerScale = e->dopplerScale > 0.0f ? (e->dopplerScale < 40.0f ? e->dopplerScale : 40.0f) : 0.0f;
    v.mCategory = int32_t(e->getCategory());
    v.mChannels = stream->mChannels;
    v.mListenerMask = 0;
    v.mAverageDistance = 0.0f;
    for (uint32_t k = 0; k < 4; ++k)
        v.mListenerFactor[k] = v.mCurveGain[k] = v.mReverbCurveGain[k] = v.mLfeCurveGain[k] = 1.0f;
    v.mWaiting = 1;
    v.mUserWord = request.mUserWord;
    const bool startsPaused = e->type == 10;
    if (startsPaused) {
        v.mPauseFlags |= kPauseByRequest;
        v.mCommand = kCmdStartPaused;
        // A paused start has no delay of its own; it plays as soon as it is resumed and its data
        // is ready.
        v.mStartDelay = 0;
    } else {
        v.mStartDelay = int32_t(e->startDelay);
        v.mCommand = kCmdStart;
    }
    // Sub-kind 0 has no position, 2 is attached to a unit and anything else is placed at a point.
    // Words 0 to 2 hold the position for both of the latter, and word 4 the joint.
    v.mPositionMode = request.mSubKind == 0 ? 0 : (request.mSubKind == 2 ? 2 : 1);
    if (request.mSubKind == 2) {
        v.mpAttachUnit = request.mpUnit;
        v.mAttachJoint = int32_t(request.mParam[4]);
    }
    if (request.mSubKind == 0) {
        if (v.mPanAngle == -1) v.mPanAngle = 64;
    } else {
        for (uint32_t k = 0; k < 3; ++k) v.mPosition[k] = floatAt(request.mParam, k);
    }
    // Comes after the match fields and entry levels are set, as it uses the former and may change
    // the latter, and before the fade-in, which takes the resulting levels as its targets.
    applySameFrameStreamParameters(i, request.mRequestNo, startsPaused);
    // A fade-out set by the parameters just applied must not be undone by the entry's fade-in.
    if (!startsPaused && e->fadeTime && v.mFadeMode != StreamVoice::kFadeOut)
        v.fade(5, e->fadeTime, v.mVolume, v.mReverbSend, v.mLfeSend);

    v.mpCallback = request.mpCallback;
    v.mCallbackArg = request.mCallbackArg;
    if (v.mpCallback) {
        Voice* voice = &v;
        // Called with the voice lock held and before the position and levels are computed, so
        // changes it makes to the voice count in them. It gets the address of a local pointer;
        // replacing that pointer has no effect here.
        v.mpCallback(&voice, v.mCallbackArg);
    }
    v.mStartSerial = ++mStartSerial;
    // The position comes first because the levels depend on it.
    v.updatePosition(mFrameMs);
    v.computeLevels();
    return 0;
}

// --- commands and updates (update thread) -------------------------------------------------------

void sSound::startStreamVoiceCommand(uint32_t i) {
    // State 1 does not yet mean sound. The native voice obtained here lets loadStream begin its
    // work, and updateStream starts it once the delay has passed and data is prepared.
    StreamVoice& v = mpVoices->stream.v[i];
    if (v.mState != 0 || !v.mpStream) return;
    if (!v.mpNative && mpVoicePool) v.mpNative = mpVoicePool->getVoice(1, int32_t(i));
    v.mState = 1;
    v.mStartTime = mClock;
    if (v.mPauseFlags != 0) {
        v.mState = 2;
        // Recorded so that resumeStreamVoice can leave the paused time out of the start delay.
        v.mPauseTime = mClock;
        if (v.mpNative) v.mpNative->pause();
    }
    if (v.mState == 1) v.mWaiting = 0;
    v.mLastUpdate = mClock;
}

void sSound::stopStreamVoice(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    if (v.mState >= 1 && v.mState <= 3) {
        // The native voice is silenced before it is cut off. State 4 lasts only until the next
        // updateStream, which finishes the voice.
        std::memset(v.mLevels, 0, sizeof v.mLevels);
        std::memset(v.mFullMatrix, 0, sizeof v.mFullMatrix);
        if (v.mpNative) {
            v.mpNative->takeLevels(v);
            v.mpNative->applyMatrix();
        }
        v.mState = 4;
    } else if (v.mState == 0) {
        finishStream(i);  // filled but never started: let its references go
    }
}

void sSound::pauseStreamVoice(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    if (v.mState != 1) return;
    v.mState = 2;
    if (v.mpNative) v.mpNative->pause();
    v.mPauseTime = mClock;
}

void sSound::resumeStreamVoice(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    if (v.mState == 3) {
        v.mPauseFlags = 0;  // it starts as soon as its first block is there
        return;
    }
    if (v.mState != 2) return;
    v.mState = 1;
    // Moves the start by the length of the pause. Started at 1000, paused at 1500 and resumed at
    // 2100, the voice gets a start time of 1600 and so still counts 500 ticks played.
    v.mStartTime += mClock - v.mPauseTime;
    v.mLastUpdate = mClock;
    v.mWaiting = 0;
    if (v.mpNative) {
        v.mpNative->applyMatrix();
        v.mpNative->applyFrequencyRatio();
        // A voice paused before it ever sounded has nothing to resume; updateStream will start it.
        if (v.mFlags & Voice::kFlagStarted) v.mpNative->resume();
    }
}

void sSound::finishStream(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    // processStreamVoices and stopStreamNow already hold this lock when they get here, so it must
    // allow the same thread to take it again.
    os::ScopedLock lock(v.mLock);
    if (v.mpNative) {
        // Stop and close come before release, which gives up the native voice they work through.
        v.mpNative->stopAndFlush();
        v.mpNative->closeSource();
    }
    v.release();  // unbinds the native voice and resets the record (references dropped)
}

void sSound::updateStream(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    const uint32_t now = mClock;
    // The load thread only sets this bit when a source fails; the voice is taken down here, on the
    // update thread.
    if (v.mError & 1) {
        finishStream(i);
        return;
    }
    NativeVoice* native = v.mpNative;
    const bool bound = native && !v.mHalted;
    if (v.mState == 1 && (v.mFlags & Voice::kFlagStarted)) {
        // The started flag is set only below, where a native voice is known to exist, so no null
        // check is needed.
        native->trackPosition();
        // An idle native voice has run out of data. With a delay of 100 and a minimum duration of
        // 500, a stream that runs dry at 400 still keeps its voice until more than 600 ticks have
        // passed.
        if (native->isIdle() && now - v.mStartTime > uint32_t(v.mStartDelay) + uint32_t(v.mMinDuration))
            stopStreamVoice(i);
    } else if (v.mState == 1) {
        if (now - v.mStartTime >= uint32_t(v.mStartDelay) && bound && native->isPrepared()) {
            // Levels and pitch must be in place before start, or the first samples would play with
            // old ones.
            native->takeLevels(v);
            native->applyMatrix();
            native->applyFrequencyRatio();
            native->start();
            v.mFlags |= Voice::kFlagStarted;
            // Restarts the fade clock, so time spent waiting for data is not taken off a fade-in.
            v.mLastUpdate = now;
            v.mWaiting = 0;
        }
    } else if (v.mState == 3) {
        if (bound && native->isPrepared()) {
            // Prepared while paused: it stays paused as long as a pause flag remains, and plays
            // once resumeStreamVoice has cleared them.
            v.mState = v.mPauseFlags ? 2 : 1;
            v.mPauseTime = now;
            if (v.mState == 1) v.mStartTime = now;
        }
    }
    // Tested after the branches above, because the idle case can reach state 4 in this very
    // update.
    if (v.mState == 4) {
        finishStream(i);
        return;
    }
    if (v.mState == 1 || v.mState == 2) {
        v.mTicks = now - v.mLastUpdate;
        // Kept up to date during a pause too, though no fade runs then; otherwise the first update
        // after a resume would apply the whole pause to the fade in one step.
        v.mLastUpdate = now;
        if (v.mState == 1 && (v.mFlags & Voice::kFlagStarted)) v.runFade();
    }
    updateLevels(v);
}

void sSound::processStreamVoices() {
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        os::ScopedLock lock(v.mLock);
        const int32_t command = v.mCommand;
        // Cleared before anything runs, so a command found after updateStream is known to be new.
        v.mCommand = kCmdNone;
        switch (command) {
        case kCmdStart: startStreamVoiceCommand(i); break;
        case kCmdStop: stopStreamVoice(i); break;
        case kCmdPause: pauseStreamVoice(i); break;
        case kCmdResume: resumeStreamVoice(i); break;
        case kCmdStartPaused:
            if (v.mState == 0 && v.mpStream) {
                v.mState = 3;
                if (!v.mpNative && mpVoicePool) v.mpNative = mpVoicePool->getVoice(1, int32_t(i));
                v.mStartTime = v.mLastUpdate = mClock;
            }
            break;
        default: break;
        }
        // A fade-out that ended asks for the stop at once.
        updateStream(i);
        if (v.mCommand == kCmdStop) {
            v.mCommand = kCmdNone;
            stopStreamVoice(i);
            // The stop has only set state 4; this second update is what finishes the voice.
            updateStream(i);
        }
        // Checked again because the voice may have been finished just above.
        if (v.mpNative && !v.mHalted) v.mpNative->service();
    }
}

// --- load step (load thread) --------------------------------------------------------------------

void sSound::loadStream(uint32_t i) {
    StreamVoice& v = mpVoices->stream.v[i];
    bool bound = false;
    {
        os::ScopedLock lock(v.mLock);
        if ((v.mError & 1) || !v.mpNative || v.mState < 1 || v.mState > 3) return;
        if (!v.mpStreamSource) {
            auto* request = static_cast<rSoundStreamRequest*>(v.mpStreamRequest);
            rSoundSource* source =
                request && v.mpStream ? request->getStreamSource(static_cast<Stream*>(v.mpStream)) : nullptr;
            // The voice's own reference keeps the source alive while it plays; dropReferences
            // gives it back.
            if (!source || !source->addRef()) {
                std::fprintf(stderr, "sound: stream voice %d (request %d) has no source; it plays nothing\n",
                             int(i), int(v.mRequestNo));
                v.mError |= 1;
                return;
            }
            v.mpStreamSource = source;
        }
        if (v.mHalted && !v.mSourceOpen) {
            if (!v.setupStream()) {
                std::fprintf(stderr, "sound: stream source %s cannot be opened or played; it plays nothing\n",
                             v.mpStreamSource->getPath());
                v.mError |= 1;
                return;
            }
        }
        bound = v.mHalted != 0;
    }
    // The voice lock has been let go before the sound lock is taken. Asking for the sound lock
    // while holding a voice could deadlock with the update thread, which takes them the other way
    // round.
    if (bound) {
        // The levels read the listeners and the speaker layout, which the sound lock guards: it
        // comes first, as on the update thread.
        os::ScopedLock soundLock(mSoundLock);
        os::ScopedLock lock(v.mLock);
        // Finished (and perhaps taken by another stream) meanwhile: nothing of ours to level.
        if ((v.mError & 1) || !v.mpNative || !v.mSourceOpen || !v.mHalted || v.mState < 1 || v.mState > 3)
            return;
        // From here the update thread sees the voice as bound. It cannot look before the levels
        // below are applied, as both locks are held until then.
        v.mHalted = 0;
        v.computeLevels();
        v.mFrequencyRatio = v.computeFrequencyRatio();
        v.mpNative->takeLevels(v);
        v.mpNative->applyMatrix();
        v.mpNative->applyFrequencyRatio();
    }
    {
        os::ScopedLock lock(v.mLock);
        if ((v.mError & 1) || !v.mpNative || v.mHalted || v.mState < 1 || v.mState > 3) return;
        // Preparing is done under the voice lock alone, because decoding under the sound lock
        // would hold up the other threads.
        if (!v.mpNative->isPrepared()) {
            v.mpNative->prepare();
            if (v.mError & 1) return;
        }
    }
    // One block a turn under the lock, so the update thread never waits long for it.
    for (uint32_t k = 0; k < NativeSystemAudio::StreamSourceVoice::kBlocks; ++k) {
        os::ScopedLock lock(v.mLock);
        if ((v.mError & 1) || !v.mpNative || v.mHalted || v.mState < 1 || v.mState > 3) return;
        // A false result ends this turn; the next stepLoad comes back to the voice.
        if (!v.mpNative->fill(1)) return;
    }
}

void sSound::stepLoad() {
    if (!mActive) return;
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) loadStream(i);
}

bool sSound::StreamVoice::setupStream() {
    if (!mpStreamSource || !mpNative) return false;
    // The start position must be settled before bind, which opens the source; mSourceOpen then
    // tells whether that worked. The caller holds the voice lock and has already stored the
    // source.
    resolveStart(*mpStreamSource);
    mpNative->bind(this);
    return mSourceOpen != 0;
}

int32_t sSound::getStreamEntryValue(const cResource* resource, int32_t requestNo, int32_t index) {
    if (!resource || requestNo < 0 || index < 0 || index > 15 ||
        !resource->getDTI()->isKindOf(&rSoundStreamRequest::DTI))
        return 0;
    const rSoundStreamRequest::Entry* e =
        static_cast<const rSoundStreamRequest*>(resource)->findRequest(uint32_t(requestNo));
    if (!e) return 0;
    // Indexes 0 to 7 read four-bit fields, lowest first, 8 to 11 bytes and 12 to 15 shorts. With
    // nibbleValues 0x4321, index 2 shifts by 8 and gives 3. The 0 returned on failure cannot be
    // told from a stored 0.
    if (index < 8) return int32_t((e->nibbleValues >> (4 * index)) & 0xFu);
    if (index < 12) return e->byteValues[index - 8];
    return e->shortValues[index - 12];
}
