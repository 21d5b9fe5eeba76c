/*
 * Spends one frame's queued sound requests and forwards the resulting calls to the engine's sound
 * singleton. GameSoundPass::run first ages the counters left by earlier frames, then passes
 * requests to request, which routes them to common, voice or music. These reach the engine through
 * mOut alone, so that pointer must be valid for as long as the pass runs. The hold counters, the
 * sound window, each side's last voice bank and the pending music request carry over between
 * frames, so the order of requests matters. setBanks has to supply the banks first, since a sound
 * whose bank is null is not played.
 */
#include "game/host/game_sound_pass.h"

#include <iterator>

#include "engine/sound/default_sound_manifest.h"
#include "engine/sound/sound_system.h"

using default_sound::SoundRecord;

namespace {

constexpr int32_t kAny = -1;
constexpr int32_t kSide0Handles[] = {4, 5, 6, 7, 8};
// Handle 8 is in both side lists. The counts 5 and 6 are written out where these lists are passed,
// so they must change together with the lists.
constexpr int32_t kSide1Handles[] = {8, 9, 10, 11, 12, -3};
constexpr int32_t kCommonHandles[] = {0, 1, 2, 3};
constexpr int32_t kEveryHandle[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -3};
constexpr uint16_t kWindowNumbers[] = {131, 132, 133, 134, 192, 193, 194, 195, 196, 197, 198, 199};

// A value counts when its flag is set and it is not zero; otherwise the sound plays without a
// priority.
bool valueApplies(const SoundRecord& record) {
    return (record.flags & SoundRecord::kFlagValue) && record.value;
}

}  // namespace

// ---- EngineSoundOut ------------------------------------------------------------------------------

void EngineSoundOut::playRequest(cResource* bank, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->playRequest(bank, number, handle);
}

void EngineSoundOut::setPanRequest(cResource* bank, int32_t number, int32_t handle, int32_t pan) {
    if (sSound* s = sSound::getInstance()) s->setRequestPan(bank, number, handle, pan, 0);
}

void EngineSoundOut::setParam17Request(cResource* bank, int32_t number, int32_t handle,
                                       uint8_t value) {
    // The parameter set here is the request's priority in the sound system.
    if (sSound* s = sSound::getInstance()) s->setRequestPriority(bank, number, handle, value, 0);
}

void EngineSoundOut::fadeOutRequest(cResource* bank, int32_t number, int32_t handle,
                                    uint32_t time) {
    if (sSound* s = sSound::getInstance()) s->fadeOutRequest(bank, number, handle, time, 0);
}

void EngineSoundOut::releaseRequest(cResource* bank, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->releaseRequest(bank, number, handle, 0);
}

void EngineSoundOut::stopRequest(cResource* bank, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->stopRequest(bank, number, handle, 0);
}

void EngineSoundOut::stopNow(cResource* bank, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->stopNow(bank, number, handle, 0);
}

void EngineSoundOut::playStream(cResource* music, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->playStream(music, number, handle);
}

void EngineSoundOut::stopStream(cResource* music, int32_t number, int32_t handle) {
    if (sSound* s = sSound::getInstance()) s->stopStream(music, number, handle, 0);
}

void EngineSoundOut::setStreamVolume(cResource* music, int32_t number, int32_t handle,
                                     float volume) {
    if (sSound* s = sSound::getInstance()) s->setStreamVolume(music, number, handle, volume, 0, 0);
}

int32_t EngineSoundOut::getVoiceStatus(cResource* music, int32_t number, int32_t handle) {
    sSound* s = sSound::getInstance();
    // Without a sound system the status is 0, the same as run reports when there is no music
    // resource.
    return s ? s->getStreamStatus(music, number, handle) : 0;
}

// ---- GameSoundPass -------------------------------------------------------------------------------

void GameSoundPass::setBanks(cResource* common, cResource* const voices[kVoiceBanks],
                             cResource* music) {
    // The pointers are stored without taking a reference, so the resources must outlive their use
    // here. A null voices array clears all 20 slots.
    mCommon = common;
    for (uint32_t i = 0; i < kVoiceBanks; ++i) mVoices[i] = voices ? voices[i] : nullptr;
    mMusic = music;
}

// Nothing is stopped here, and the banks, the pending music request and the last music status are
// kept.
void GameSoundPass::reset() {
    for (int32_t& hold : mSoundHold) hold = 0;
    mWindowNumber = 0;
    mWindowTimer = 0;
    mSideVoiceBank[0] = mSideVoiceBank[1] = kNoBank;
}

cResource* GameSoundPass::sideBank(uint32_t side) const {
    // Bank numbers are stored from 1, so number 1 reads slot 0, and 0 or kNoBank gives null. A
    // release on a null bank matches any resource, so callers test for kNoBank first.
    const uint8_t bank = mSideVoiceBank[side];
    return bank >= 1 && bank <= kVoiceBanks ? mVoices[bank - 1] : nullptr;
}

void GameSoundPass::releaseBank(cResource* bank, const int32_t* handles, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) mOut->releaseRequest(bank, kAny, handles[i]);
}

void GameSoundPass::releaseSideHandles(uint32_t flag, cResource* bank, int32_t number) {
    static constexpr int32_t kFlag0[] = {0, 4, 5, 6, 7, 8};
    static constexpr int32_t kFlag1[] = {3, 8, 9, 10, 11, 12, -3};
    if (flag == 0) {
        for (int32_t handle : kFlag0) mOut->releaseRequest(bank, number, handle);
    } else {
        for (int32_t handle : kFlag1) mOut->releaseRequest(bank, number, handle);
    }
}

void GameSoundPass::run(SoundReqList& lists, const GameFlags& flags) {
    // 1. The sound window closes: the chained sequences stop on handles 0-3.
    if (mWindowNumber != 0) {
        // Counting down before the requests are read means a window opened in frame N with 300
        // closes in frame N + 300, ahead of that frame's new sounds.
        --mWindowTimer;
        if (mWindowTimer <= 0) {
            for (int32_t handle : kCommonHandles)
                for (uint16_t number : kWindowNumbers) mOut->stopNow(mCommon, number, handle);
            mWindowNumber = 0;
            mWindowTimer = 0;
        }
    }
    // 2.
    for (int32_t& hold : mSoundHold)
        if (hold > 0) --hold;
    // 3. The requests, up to the first free record.
    for (SoundReq& req : lists.sound_req) {
        if (req.kind == kSoundReqFree) break;
        // Muted requests are still consumed below, so they are dropped rather than delayed. Common
        // sound 128 gets through even then.
        const bool muted = flags.attractSound == 0 && flags.gameOn == 0;
        if (!muted || (req.kind == kSoundReqCommon && req.entry[3] == 128)) request(req);
        req.kind = kSoundReqFree;
    }
    // 4.
    mMusicStatus = mMusic ? mOut->getVoiceStatus(mMusic, kAny, kMusicHandle) : 0;
    // 5. The platform's sounds.
    for (HostSound& sound : lists.host_sound_list) {
        // Waiting entries may lie anywhere in this list, so it is scanned to the end. An entry is
        // freed even if there is no common bank to play it from.
        if (sound.state != 1) continue;
        if (mCommon) mOut->playRequest(mCommon, sound.number, kPlatformHandle);
        sound.state = 0;
    }
}

void GameSoundPass::request(SoundReq& req) {
    switch (req.kind) {
    case kSoundReqCommon:
    case kSoundReqVoice0:
    case kSoundReqVoice1: {
        // The bank comes from entry[0], not from the request kind. For example, entry[0] = 2 with
        // offset -3 gives handle -3 + 8 = 5; the int16_t cast keeps the offset's sign.
        const uint32_t bankKind = req.entry[0];
        const int32_t handle = int32_t(int16_t(req.entry[2])) + 4 * int32_t(bankKind);
        if (bankKind == 0)
            common(req, handle);
        else if (bankKind <= 2)
            voice(req, bankKind, handle);
        break;
    }
    case kSoundReqStopSe:
        if (mCommon) releaseBank(mCommon, kEveryHandle, std::size(kEveryHandle));
        // -1 ends a hold like 0 does: the countdown and the test in voice both look for values
        // above 0.
        for (int32_t& hold : mSoundHold) hold = -1;
        break;
    case kSoundReqStopVoices:
        if (mSideVoiceBank[0] != kNoBank) releaseBank(sideBank(0), kSide0Handles, 5);
        if (mSideVoiceBank[1] != kNoBank) releaseBank(sideBank(1), kSide1Handles, 6);
        break;
    case kSoundReqMusic:
        music(req);
        break;
    case kSoundReqMusicVolume:
        // A volume of 128 is full scale, so 64 becomes 0.5.
        if (mMusic)
            mOut->setStreamVolume(mMusic, int8_t(req.entry[3]), kMusicHandle,
                                  float(req.extra) / 128.0f);
        break;
    case kSoundReqMusicStop:
        if (mMusic) mOut->stopStream(mMusic, req.entry[3], kMusicHandle);
        break;
    default:
        break;
    }
}

void GameSoundPass::music(const SoundReq& req) {
    if (!mMusic) return;
    switch (req.entry[1]) {
    case 1:
        mOut->stopStream(mMusic, kAny, kMusicHandle);
        break;
    case 2:
        // The whole request is kept for a later action 3, which does not clear it and so can start
        // the same music again.
        mMusicPending = req;
        break;
    case 3:
        mOut->stopStream(mMusic, kAny, kMusicHandle);
        mOut->playStream(mMusic, mMusicPending.entry[3], kMusicHandle);
        break;
    case 4:
        mOut->stopStream(mMusic, kAny, kMusicHandle);
        mOut->playStream(mMusic, req.entry[3], kMusicHandle);
        break;
    case 5:
    case 6:
    case 7:
    case 9:
        mOut->setStreamVolume(mMusic, req.entry[3], kMusicHandle, float(req.extra) / 128.0f);
        break;
    default:
        break;
    }
}

void GameSoundPass::voice(SoundReq& req, uint32_t bankKind, int32_t handle) {
    // The unsigned sum wraps, so a bank of -1 becomes 0 and fails the range check; banks 0-19
    // become 1-20.
    const uint32_t bankIndex = uint32_t(req.bank) + 1;
    if (bankIndex < 1 || bankIndex > kVoiceBanks) return;
    // Recorded before the bank and number checks, so even a request that plays nothing changes
    // which bank later stop actions address.
    mSideVoiceBank[bankKind - 1] = uint8_t(bankIndex);
    cResource* bank = mVoices[bankIndex - 1];
    if (!bank) return;
    const uint32_t number = req.entry[3];
    if (number >= default_sound::kVoiceSoundCount) return;
    const SoundRecord record = mTable.voice(number);
    if (record.type == SoundRecord::kStopVoice) {
        mOut->releaseRequest(bank, kAny, handle);
        return;
    }
    if (record.type != SoundRecord::kPlay) return;
    if (valueApplies(record)) {
        // A value above 10 cuts the handle's sounds and restarts the hold, even during one. Values
        // 1-10 are dropped while it lasts: after a 12 in frame N, a 5 is refused up to frame N +
        // 299 and accepted in N + 300. Sounds without a value skip both the hold and the release.
        if (record.value > 10) {
            mOut->releaseRequest(bank, kAny, handle);
            mSoundHold[bankKind] = kHoldFrames;
        } else {
            if (mSoundHold[bankKind] > 0) return;
            // A record with keep set is layered over what already plays on the handle.
            if (record.keep == 0) mOut->releaseRequest(bank, kAny, handle);
        }
    }
    mOut->playRequest(bank, int32_t(number), handle);
    // Pan is shifted so that a request's 0 becomes 64.
    mOut->setPanRequest(bank, int32_t(number), handle, req.pan + 64);
    if (valueApplies(record)) mOut->setParam17Request(bank, int32_t(number), handle, record.value);
    if (record.fadeTime) mOut->fadeOutRequest(bank, int32_t(number), handle, record.fadeTime);
}

void GameSoundPass::common(SoundReq& req, int32_t handle) {
    if (!mCommon) return;
    // Follows the chain of next records, starting all links in the same frame on the same handle.
    // The table's chains must end, as a cycle would never leave this loop.
    for (;;) {
        const uint32_t number = req.entry[3];
        if (number >= default_sound::kCommonSoundCount) return;
        const SoundRecord record = mTable.common(number);
        // Side actions, whatever the record's type.
        if ((number == 53 && record.type == SoundRecord::kControl) || number == 98 ||
            number == 99) {
            releaseBank(mCommon, kCommonHandles, 4);
        } else if (number == 112) {
            // For bank kind 0 the handle is just the channel offset: 0 selects side 1's handles,
            // anything else side 0's. The null bank makes the release match any resource, while
            // 113 below keeps to the side's own voice bank.
            if (handle != 0)
                releaseBank(nullptr, kSide0Handles, 5);
            else
                releaseBank(nullptr, kSide1Handles, 6);
        } else if (number == 113) {
            if (handle != 0 && mSideVoiceBank[0] != kNoBank)
                releaseBank(sideBank(0), kSide0Handles, 5);
            else if (handle == 0 && mSideVoiceBank[1] != kNoBank)
                releaseBank(sideBank(1), kSide1Handles, 6);
        } else if (number == 114) {
            mOut->releaseRequest(mCommon, kAny, handle != 0 ? 0 : 3);
        } else if (number == 31) {
            // The comparison becomes flag 1 for handle 0, which releases 3, 8-12 and -3 and leaves
            // handle 0 itself alone.
            releaseSideHandles(handle == 0, mCommon, kAny);
        } else if (number == 30) {
            if (handle != 0 && mSideVoiceBank[0] != kNoBank)
                mOut->stopRequest(sideBank(0), kAny, 4);
            else if (handle == 0 && mSideVoiceBank[1] != kNoBank)
                mOut->stopRequest(sideBank(1), kAny, 8);
        }
        // Other record types end here, having done their side action; their next link is not
        // followed.
        if (record.type != SoundRecord::kPlay) return;

        if (number >= 128 && number <= 130) {
            mOut->playRequest(mCommon, int32_t(number), kPlatformHandle);
        } else {
            const uint32_t flag = handle == 0 ? 1 : 0;
            if (number == 56) {
                // The two calls together cover both handle groups, so sound 55 ends on either side
                // before 56 starts.
                releaseSideHandles(flag, mCommon, 55);
                releaseSideHandles(!flag, mCommon, 55);
            } else {
                // Sound 81 gives way to these sounds. On handle 0, number 20 releases it on 3,
                // 8-12 and -3, but number 62 releases it on 0 and 4-8.
                if (record.value >= 10) {
                    if (number <= 28)
                        releaseSideHandles(flag, mCommon, 81);
                    else if (number == 62 || number == 63)
                        releaseSideHandles(!flag, mCommon, 81);
                }
                // A window already open is not extended by another of these sounds. The stored
                // number only marks it as open; closing it stops the full kWindowNumbers list.
                if (mWindowTimer <= 0 && mWindowNumber == 0 &&
                    (number == 195 || number == 193 || number == 197 || number == 199)) {
                    mWindowNumber = int32_t(number);
                    mWindowTimer = kWindowFrames;
                }
            }
            mOut->playRequest(mCommon, int32_t(number), handle);
        }
        mOut->setPanRequest(mCommon, int32_t(number), handle, req.pan + 64);
        if (valueApplies(record)) mOut->setParam17Request(mCommon, int32_t(number), handle, record.value);
        if (record.fadeTime) mOut->fadeOutRequest(mCommon, int32_t(number), handle, record.fadeTime);
        if (record.next == default_sound::kNoNext) return;
        // Overwriting the request is harmless because run frees it as soon as this returns.
        req.entry[3] = record.next;
    }
}
