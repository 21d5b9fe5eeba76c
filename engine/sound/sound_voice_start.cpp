// sSound voice start: group limits, minimum duration, voice allocation and stealing, filling a
// sound-effect voice from its request entry; and the voice commands run by the update step.

#include <cmath>
#include <cstring>

#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_request_catalog.h"
#include "engine/sound/sound_rings.h"
#include "engine/sound/sound_source.h"
#include "os/time/clock.h"

namespace {

float entryGain(float db) {
    return db <= -96.0f ? 0.0f : float(std::pow(10.0, double(db) / 20.0));
}

}  // namespace

// Tells whether voice i belongs to the group that entry e describes. A key of -1 in the entry is a
// wildcard, but a -1 stored in the voice is not: entry keys {5, -1, -1} accept a voice with {5, 2,
// 9} and refuse one with {-1, 2, 9}. An entry whose three keys are all -1 passes the key test with
// every voice.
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
    // Mode 0 on either side narrows the group to one resource, so a voice started in mode 0 is not
    // matched by an entry of another resource, whatever mode that entry has. A null resource or a
    // handle of -1 leaves its test out. Mode 2 drops the resource test but keeps the handle; the
    // remaining modes compare keys alone.
    if (e.matchMode == 0 || info.mMatchMode == 0)
        return (!resource || resource == info.mpRequest) && keysMatch() && handleMatches;
    if (e.matchMode == 2) return keysMatch() && handleMatches;
    return keysMatch();
}

// Picks the group member to give up: lowest priority first, then the smallest start serial, which
// is the oldest. With (priority 10, serial 7), (10, 4) and (20, 1) it returns the voice with
// serial 4. Returns -1 when no member qualifies.
int32_t sSound::findSeVictim(const cResource* resource, const PlayEntry& e, int32_t handleId) {
    int32_t best = -1;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (!isLive(v) || !inGroup(i, resource, e, handleId)) continue;
        // startSeVoice leaves the same voices out of its count, and a voice it has just released
        // must not be picked again by the next turn of its loop.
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

// Finds a slot in three steps of rising cost: an idle one, one already told to stop, then the
// lowest-priority, oldest live voice. That last one is taken if its priority is below the new one,
// or equal with stealFlag 1: against a victim at 64, a request at 64 with flag 0 gets -1. A slot
// that was in use has been stopped by the time it is returned, but the caller still has to renew
// it.
int32_t sSound::allocateSeVoice(uint32_t priority, uint32_t stealFlag) {
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        // State 0 alone does not mean free: a voice that has been filled but not yet begun also
        // has state 0, with kCmdStart pending.
        if (v.mState == 0 && v.mCommand == kCmdNone) return int32_t(i);
    }
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        // This voice is ending anyway, so it is taken without comparing priorities.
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

// Carries the arguments of one play through the bank's untyped callback pointer. It owns nothing
// and lives on the stack of playRequestEntry, so it must not be kept after the selection returns.
struct sSound::StartContext {
    sSound* sound;
    Request* request;
    const PlayEntry* entry;
    Prefetch* prefetch;
};

// Turns the bank's plain function callback back into a member call, and reports 1 for a record
// that got a voice and 0 for one that was refused.
uint8_t sSound::selectRecord(const rSoundBank::Record* record, void* context, uint32_t indexInGroup) {
    auto* c = static_cast<StartContext*>(context);
    return c->sound->startSeVoice(record, *c, indexInGroup) ? 1 : 0;
}

// An entry with a bank plays through record selection, which may call startSeVoice for several
// records; its own sample is then ignored. An entry without a bank starts at most one voice, with
// a null record, and does nothing if the sample is empty.
void sSound::playRequestEntry(Request& request, const PlayEntry& e, Prefetch& prefetch) {
    StartContext context{this, &request, &e, &prefetch};
    if (e.bank) {
        if (!e.bank->findGroup(e.groupNo)) return;
        e.bank->select(&sSound::selectRecord, &context, e.groupNo, e.noteA,
                       e.velocityB > 127 ? 127 : e.velocityB);
        return;
    }
    if (e.sample.data && e.sample.bytes != 0) startSeVoice(nullptr, context, 0);
}

// Starts one voice for a record, or for the entry's own sample when record is null. All refusals
// come before a slot is filled, so a false result leaves no half-set voice behind. On success the
// voice holds kCmdStart; the update step begins it and later gives it a native voice.
bool sSound::startSeVoice(const rSoundBank::Record* record, StartContext& context, uint32_t indexInGroup) {
    Request& request = *context.request;
    const PlayEntry& e = *context.entry;
    const cResource* resource = request.mpResource;

    // A sampled record needs its source's data; one without a source needs a key mode.
    if (record) {
        if (record->source ? record->source->getFormat()->dataSize == 0 : record->keyMode() == 0)
            return false;
    }

    // Group count and minimum duration.
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (!isLive(v) || !inGroup(i, resource, e, request.mHandleId)) continue;
        if (v.mMinDuration != 0) {
            if (v.mState == 0) {
                // Not begun yet: another record of this same selection may still start.
                const SoundVoiceRequestInfo& info = mpVoices->info[i];
                // Records of one selection start in the same call, so the first would block the
                // second by its own minimum duration. The exemption needs the same resource, the
                // same request number and a non-zero index; index 0 of a new request is still
                // refused.
                if (!(info.mpRequest == resource && info.mRequestNo == e.number && indexInGroup != 0))
                    return false;
            } else if (mClock - v.mStartTime < uint32_t(v.mStartDelay) + uint32_t(v.mMinDuration)) {
                return false;
            }
        }
        // A voice that is fading out no longer uses up the limit, though its minimum duration
        // above still applies.
        if (!(v.mEnvState & (SeVoice::kNoteReleased | SeVoice::kReleasing))) ++count;
    }

    if (record && isRecordGuarded(e.bank, uint32_t(e.bank->getRecordIndex(record)))) return false;

    const Prefetch& prefetch = *context.prefetch;
    // 255 in the prefetch means no value was given, so the entry's own value stands.
    const uint32_t priority = prefetch.priority != 255 ? prefetch.priority : e.priority;
    const uint32_t steal = prefetch.stealFlag != 255 ? prefetch.stealFlag : e.stealFlag;

    // A limit of 0 means no limit. The test is >= because the new voice needs room as well: with
    // limit 3 and 3 members, one is given up, the count drops to 2 and the newcomer makes 3 again.
    while (e.groupLimit != 0 && count >= e.groupLimit) {
        const int32_t victim = findSeVictim(resource, e, request.mHandleId);
        if (victim < 0) break;
        SeVoice& v = mpVoices->se.v[victim];
        // The victim has the lowest priority in the group, so if it outranks the new voice, all
        // the other candidates do too.
        if (v.mPriority > int32_t(priority) || (v.mPriority == int32_t(priority) && steal != 1)) return false;
        if (v.mFlags & Voice::kFlagStarted) {
            const rSoundBank::Record* r = v.getRecord();
            if (r && !r->hasVolumeEnvelope()) {
                stopVoice(uint32_t(victim));
            } else {
                v.mEnvState |= SeVoice::kNoteReleased;
            }
        } else {
            // A voice that has not sounded has nothing to fade. Its slot can be reused at once by
            // the second step of allocateSeVoice.
            v.mCommand = kCmdStop;
        }
        --count;
    }

    const int32_t slot = allocateSeVoice(priority, steal);
    if (slot < 0) return false;
    const uint32_t i = uint32_t(slot);
    SeVoice& v = mpVoices->se.v[i];
    // Must come before the field writes below, since it wipes both the voice and its info.
    SoundVoiceRequestInfo& info = renewSeVoice(i, request.mpResource);
    rSoundSource* source = record ? record->source : nullptr;
    if (record) {
        v.holdBank(e.bank);
        v.holdSource(source);
        v.mSourceData = SoundRequestCatalog::sampleOf(source);
    } else {
        v.mSourceData = e.sample;
    }
    // These copies are what inGroup compares when later entries look for members of their group.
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
    v.mCurveVolume = e.curveVolume;
    v.mCurveReverb = e.curveReverb;
    v.mDirectionalSet = e.directionalSet;
    v.mpSpeakerSet = e.speakerSet;
    v.mpSpeakerTables = e.speakerTables;
    v.mCommand = kCmdStart;
    v.mVolume = entryGain(e.volumeDb);
    const float reverb = entryGain(e.reverbDb);
    // Sends below 0.001, about -60 dB, are cut to exactly zero.
    v.mReverbSend = reverb < 0.001f ? 0.0f : reverb;
    // The entry's delay and the record's delay add up.
    v.mStartDelay = int32_t(e.startDelay + (record ? record->startDelay() : 0u));
    v.mVoiceCurve = e.lfeCurve;
    v.mCentrePercent = e.centrePercent;
    // The unsigned cast turns negative values into huge ones, so one comparison keeps 0 to 3 and
    // maps the rest to -1.
    v.mExternalEq = uint32_t(e.externalEq) < 4 ? e.externalEq : -1;
    v.mReverbEq = uint32_t(e.reverbEq) < 4 ? e.reverbEq : -1;
    v.mReverbSelect = e.reverbSelect & 7u;  // 4-7 name no reverb: such a voice sends to none
    v.mListenerMask = 0;
    v.mLfeSend = Voice::clampSend(entryGain(e.lfeDb));
    v.mSpreadDistance = std::isfinite(e.spreadDistance) ? e.spreadDistance : 0.0f;
    // Limits the scale to 0 to 40. A NaN fails the first comparison and becomes 0.
    v.mDopplerScale = e.dopplerScale > 0.0f ? (e.dopplerScale < 40.0f ? e.dopplerScale : 40.0f) : 0.0f;
    v.mAverageDistance = 0.0f;
    if (record) {
        v.mChannels = source ? source->getFormat()->channels : 1;
    } else {
        v.mChannels = e.sample.channels ? e.sample.channels : 1;
    }
    // Entry codes 0 SE, 1 Env, 2 Voice, 3 System to the master-volume categories.
    static constexpr int32_t kCategoryOfEntry[4] = {0, 2, 3, 4};
    // For example, entry code 2 becomes category 3. Codes above 3 fall back to 0.
    v.mCategory = e.category <= 3 ? kCategoryOfEntry[e.category] : 0;
    for (float& f : v.mListenerFactor) f = 1.0f;
    for (float& f : v.mCurveGain) f = 1.0f;
    for (float& f : v.mReverbCurveGain) f = 1.0f;
    for (float& f : v.mLfeCurveGain) f = 1.0f;

    // Sub-kind 0: no position; 1: a world position; 2: a unit's joint (its position at posting,
    // then the unit's while it lives); any other: a world position.
    v.mPositionMode = request.mSubKind == 0 ? 0 : (request.mSubKind == 2 ? 2 : 1);
    if (request.mSubKind == 2) {
        v.mpAttachUnit = request.mpUnit;
        v.mAttachJoint = int32_t(request.mParam[4]);
    }
    if (request.mSubKind == 0) {
        // Only a voice without a position has its pan of -1 replaced; a positioned one keeps -1.
        if (v.mPanAngle == -1) v.mPanAngle = 64;
    } else {
        for (uint32_t k = 0; k < 3; ++k) {
            float f;
            // The parameters carry the raw bits of floats, so they are copied rather than
            // converted: 0x3F800000 becomes 1.0. Infinities and NaN become 0 to keep them out of
            // the position maths.
            std::memcpy(&f, &request.mParam[k], sizeof f);
            v.mPosition[k] = std::isfinite(f) ? f : 0.0f;
        }
    }

    // Has to follow the defaults above, which would overwrite whatever it sets.
    applySameFrameParameters(i, request.mRequestNo);

    if (source) {
        Voice* self = &v;
        source->onVoiceStart(&self);
    }
    if (record) {
        v.setupNote(e.velocityB > 127 ? 127 : e.velocityB, e.noteA, e.groupNo,
                    uint32_t(e.bank->getRecordIndex(record)));
    }

    info.mpCallback = request.mpCallback;
    info.mCallbackArg = request.mCallbackArg;
    if (info.mpCallback) {
        Voice* voice = &v;
        // Runs synchronously while the voice is still silent. Changes it makes to the voice come
        // in time for the position and level calculation below.
        info.mpCallback(&voice, info.mCallbackArg);
    }
    // The serial grows with each start and breaks ties between equal priorities when a victim is
    // chosen.
    info.mStartSerial = ++mStartSerial;
    v.updatePosition(mFrameMs);
    v.computeLevels();
    return true;
}

// Prepares slot i for a new owner by clearing the info and resetting the voice. The request is
// recorded only if addRef succeeds, so a stored pointer always stands for a reference taken here.
SoundVoiceRequestInfo& sSound::renewSeVoice(uint32_t i, cResource* request) {
    SoundVoiceRequestInfo& info = mpVoices->info[i];
    info.clear();
    mpVoices->se.v[i].reset();
    if (request && request->addRef()) info.mpRequest = request;
    return info;
}

// Tells whether a guarded record was started too recently to start again. A begun voice blocks it
// for its start delay plus guard time: begun at 500 with delay 20 and guard 80, it blocks until
// 600. One still waiting with kCmdStart blocks it too if its guard time is not zero, which catches
// repeats before the first has begun.
bool sSound::isRecordGuarded(const rSoundBank* bank, uint32_t recordNo) const {
    if (!bank || recordNo >= bank->getRecordCount() || !bank->getRecord(recordNo)->isGuarded()) return false;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        if (v.mpBank != bank || v.mRecordNo != recordNo) continue;
        if (v.mState != 0 && (v.mFlags & Voice::kFlagStarted)) {
            if (mClock - v.mStartTime < uint32_t(v.mStartDelay) + v.guardTime()) return true;
        } else if (v.mState == 0 && v.mCommand == kCmdStart && v.guardTime() != 0) {
            return true;
        }
    }
    return false;
}

// Silences sounding voices that may not overlap the record about to start. In an exclusive group
// that is every started voice of the group; otherwise just those sharing the record's class, where
// class 0 means none.
void sSound::stopExclusiveRecords(const rSoundBank* bank, uint32_t groupNo, uint32_t recordNo) {
    if (!bank || recordNo >= bank->getRecordCount()) return;
    const rSoundBank::Group* group = bank->findGroup(groupNo);
    if (!group) return;
    const uint8_t exclusiveClass = bank->getRecord(recordNo)->exclusiveClass();
    if (!group->isExclusive() && exclusiveClass == 0) return;
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        const SeVoice& v = mpVoices->se.v[i];
        // updateVoice calls this before the new voice gets its started flag, so the new voice does
        // not stop itself.
        if (v.mState == 0 || !(v.mFlags & Voice::kFlagStarted)) continue;
        if (v.mpBank != bank || v.mGroupNo != groupNo) continue;
        if (!group->isExclusive()) {
            const rSoundBank::Record* r = v.getRecord();
            if (!r || r->exclusiveClass() != exclusiveClass) continue;
        }
        releaseNoteOf(i);
    }
}

// Ends a voice as its envelope allows. With a volume envelope it is only marked released and
// sounds on until runEnvelopes reports the end; without one nothing could fade it, so it stops at
// once. The record decides if there is one, else the voice's own envelope flag.
void sSound::releaseNoteOf(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    const rSoundBank::Record* r = v.getRecord();
    if (!(r ? r->hasVolumeEnvelope() : (v.mFlags & Voice::kFlagEnvelope) != 0)) {
        stopVoice(i);
        return;
    }
    if (v.mFlags & Voice::kFlagStarted) v.mEnvState |= SeVoice::kNoteReleased;
}

// Ends all live voices matching the entry's group, either by releasing them or by setting a stop
// command. The command does not free the slot here; it stays taken until the command is run or
// allocateSeVoice claims it.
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
    // Without a release time, or before any sound, there is nothing to fade, so a plain stop is
    // enough.
    if (v.mRelease == 0 || !(v.mFlags & Voice::kFlagStarted)) {
        v.mCommand = kCmdStop;
        return;
    }
    releaseNoteOf(i);
}

// --- voice commands ------------------------------------------------------------------------------

void sSound::startVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 0) return;
    v.mState = 1;
    v.mStartTime = mClock;
    // A voice paused before it began goes straight to state 2 with equal start and pause times.
    // Resuming then moves the start by the whole pause, so the full start delay still lies ahead.
    if (v.mPauseFlags != 0) {
        v.mState = 2;
        v.mPauseTime = mClock;
    }
}

// Binds the native voice of slot i, hands it the sample and starts it. Returns false if there is
// no native voice, no data, or the submit fails; updateVoice then stops the voice.
bool sSound::startSeNative(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    NativeVoice* native = mpVoicePool ? mpVoicePool->getVoice(0, int32_t(i)) : nullptr;
    if (!native) return false;
    if (v.keyMode() != 0) {
        // A record without a source: bound, with nothing to play (no native voice sounds it).
        native->bind(&v);
    } else {
        if (!v.mSourceData.data) return false;
        native->bind(&v);
        if (!native->submit()) {
            native->reset();
            native->destroySourceVoices();
            return false;
        }
    }
    // Set only after a successful submit, so a failed start leaves no link to a native voice that
    // has been torn down.
    v.mpNative = native;
    v.computeLevels();
    v.mFrequencyRatio = v.computeFrequencyRatio();
    if (v.mFlags & Voice::kFlagFilter) v.mFilterFrequencyNow = v.mEnvFilter * v.mFilterFrequency;
    // All levels are applied before start(), so the first samples already play with the right
    // volume, pitch and filter.
    native->takeLevels(v);
    native->applyFrequencyRatio();
    native->applyMatrix();
    native->applyFilter();
    native->start();
    v.mFlags = (v.mFlags | Voice::kFlagStarted) & ~Voice::kFlagLevelsChanged;
    return true;
}

// Frees the slot at once, both the request info and the voice, whereas kCmdStop leaves that for
// later.
void sSound::stopVoice(uint32_t i) {
    mpVoices->info[i].clear();
    mpVoices->se.v[i].release();
}

void sSound::pauseVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 1) return;
    v.mState = 2;
    if (v.mpNative) v.mpNative->pause();
    v.mPauseTime = mClock;
}

void sSound::resumeVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState != 2) return;
    v.mState = 1;
    // Begun at 1000, paused at 1500 and resumed at 1800, the voice gets start time 1300 and its
    // age is still 500.
    v.mStartTime += mClock - v.mPauseTime;  // the pause does not count as playing time
    if (v.mpNative) {
        v.mpNative->applyMatrix();
        v.mpNative->applyFrequencyRatio();
        v.mpNative->applyFilter();
        v.mpNative->resume();
    }
}

// Recomputes levels, pitch and filter and passes them to the native voice, for paused voices as
// well as playing ones. A call with no changed level and no new frame takes a short path.
void sSound::updateLevels(Voice& v) {
    if (v.mState != 1 && v.mState != 2) return;
    NativeVoice* native = v.mpNative;
    if (!(v.mFlags & Voice::kFlagLevelsChanged) && mProcessedFrame == mFrameCount) {
        // Nothing changed and no frame passed: only the envelopes move.
        if (!native) return;
        if (v.mFlags & Voice::kFlagEnvelope) native->applyMatrix();
        if (v.mFlags & Voice::kFlagPitchEnvelope) {
            v.mFrequencyRatio = v.computeFrequencyRatio();
            native->takeLevels(v);
            native->applyFrequencyRatio();
        }
        return;
    }
    v.computeLevels();
    v.mFrequencyRatio = v.computeFrequencyRatio();
    if (v.mFlags & Voice::kFlagFilter) v.mFilterFrequencyNow = v.mEnvFilter * v.mFilterFrequency;
    if (native) {
        native->takeLevels(v);
        native->applyMatrix();
        native->applyFrequencyRatio();
        native->applyFilter();
    }
    // Cleared even without a native voice; nothing is lost, because startSeNative computes the
    // levels afresh.
    v.mFlags &= ~Voice::kFlagLevelsChanged;
}

// One update of a voice: run the envelopes, refresh the levels, then either notice that the sound
// has ended or, once the start delay is over, make it audible. Paused voices get only the level
// refresh.
void sSound::updateVoice(uint32_t i) {
    SeVoice& v = mpVoices->se.v[i];
    if (v.mState == 0) return;
    const bool started = (v.mFlags & Voice::kFlagStarted) != 0;
    if (v.mState == 1) {
        if (started && (v.mFlags & (Voice::kFlagEnvelope | Voice::kFlagPitchEnvelope))) {
            if (!v.runEnvelopes(mClock)) {
                mpVoices->info[i].clear();  // the envelope ended the voice
                return;
            }
        }
        v.mEnvPan = v.mBasePan;
        v.mEnvFilter = v.mFilterScale;
    }
    updateLevels(v);
    if (v.mState != 1 || !mpVoicePool) return;  // record-only voices stay as they are
    const uint32_t age = mClock - v.mStartTime;
    if (started) {
        // Equal loop points mean the sample does not loop. A looping voice is not ended here, so
        // it needs a stop, a release or its envelope.
        const bool loops = v.mSourceData.loopStart != v.mSourceData.loopEnd;
        // A sample shorter than the minimum duration keeps its slot after falling silent, because
        // startSeVoice must still find the voice to refuse newcomers.
        if (!loops && v.mpNative && v.mpNative->isIdle() &&
            age > uint32_t(v.mStartDelay) + uint32_t(v.mMinDuration))
            stopVoice(i);  // played to its end
        return;
    }
    if (age < uint32_t(v.mStartDelay)) return;
    // Done after the delay rather than at the request, so the older sound lasts until the new one
    // is due.
    stopExclusiveRecords(v.mpBank, v.mGroupNo, v.mRecordNo);
    if (!startSeNative(i)) stopVoice(i);
}

// --- direct bank play ----------------------------------------------------------------------------

void sSound::handlePlayBankItem(Request& request) {
    // Plays one record named directly by the request. It goes through no group limit, minimum
    // duration or guard check; only slot allocation can turn away a valid record. The type check
    // must precede the cast below.
    cResource* held = request.mpHeld2;
    if (!held || !held->getDTI()->isKindOf(&rSoundBank::DTI)) return;
    auto* bank = static_cast<rSoundBank*>(held);
    float volumeDb, pitch;
    std::memcpy(&volumeDb, &request.mParam[0], 4);
    std::memcpy(&pitch, &request.mParam[1], 4);
    // The group is in the low half and the record in the high half: 0x00030005 means group 5,
    // record 3.
    const uint32_t groupNo = request.mParam[2] & 0xFFFFu;
    const uint32_t recordNo = request.mParam[2] >> 16;
    const uint32_t flags = request.mParam[3];
    if (!bank->findGroup(groupNo) || recordNo >= bank->getRecordCount()) return;
    const rSoundBank::Record* record = bank->getRecord(recordNo);
    if (record->source ? record->source->getFormat()->dataSize == 0 : record->keyMode() == 0) return;

    // No entry gives this play a priority: a frame's priority request does, else the middle.
    const Prefetch prefetch = peekPendingPriority(request);
    const uint32_t priority = prefetch.priority != 255 ? prefetch.priority : 64;
    // Steal flag 1 lets this play replace a voice of equal priority.
    const int32_t slot = allocateSeVoice(priority, 1);
    if (slot < 0) return;
    const uint32_t i = uint32_t(slot);
    SeVoice& v = mpVoices->se.v[i];
    SoundVoiceRequestInfo& info = renewSeVoice(i, request.mpResource);
    rSoundSource* source = record->source;
    v.holdBank(bank);
    v.holdSource(source);
    v.mSourceData = SoundRequestCatalog::sampleOf(source);
    // The flags word packs velocity in bits 0-7, pan in 16-23, category in 24-27 and an option in
    // bit 28. 0x12400064 gives velocity 100, pan 64, category 2 and the option set.
    v.mPanAngle = int32_t((flags >> 16) & 0xFFu);
    v.mVolume = entryGain(volumeDb);
    // Converting a float that does not fit an int is undefined, so huge and non-finite values
    // become 0. Others lose their fraction: -2.7 becomes -2.
    v.mPitch = std::isfinite(pitch) && std::fabs(pitch) < 1e9f ? int32_t(pitch) : 0;
    info.mRequestNo = request.mRequestNo;
    info.mHandleId = request.mHandleId;
    info.mUserWord = request.mUserWord;
    v.mChannels = source ? source->getFormat()->channels : 1;
    // The catalog entry is optional here and supplies nothing but the two curves.
    if (const PlayEntry* e = mpCatalog && request.mpResource
                                 ? mpCatalog->findEntry(request.mpResource, request.mRequestNo)
                                 : nullptr) {
        v.mCurveVolume = e->curveVolume;
        v.mCurveReverb = e->curveReverb;
    }
    v.mPriority = int32_t(priority);
    v.mParamFlag = 1;
    v.mCommand = kCmdStart;
    v.mStartDelay = int32_t(record->startDelay());
    // Taken as a category directly, without the entry code mapping used in startSeVoice.
    v.mCategory = int32_t((flags >> 24) & 0xFu);
    v.mOptions = (flags >> 28) & 1u ? (v.mOptions | 0xCu) : (v.mOptions & ~0xCu);
    v.mReverbSelect = 3;
    for (float& f : v.mListenerFactor) f = 1.0f;
    for (float& f : v.mCurveGain) f = 1.0f;
    for (float& f : v.mReverbCurveGain) f = 1.0f;
    for (float& f : v.mLfeCurveGain) f = 1.0f;
    if (source) {
        Voice* self = &v;
        source->onVoiceStart(&self);
    }
    const uint32_t velocity = flags & 0xFFu;
    // The note is the low byte of the request number.
    v.setupNote(velocity > 127 ? 127 : velocity, uint32_t(request.mRequestNo) & 0xFFu, groupNo, recordNo);
    info.mStartSerial = ++mStartSerial;
    v.updatePosition(mFrameMs);
    v.computeLevels();
}
