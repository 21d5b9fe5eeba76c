// sSound request rings: posting, publishing, clearing and the dispatch of published requests.

#include <cmath>
#include <cstring>

#include "engine/framework/unit.h"
#include "engine/sound/sound_native_voice.h"
#include "engine/sound/sound_rings.h"

namespace {

// Shared by both rings, whose entry types have the same field names. The entry may have been used
// before, so it is recycled before new values go in; recycling later would undo them. param must
// point to as many bytes as mParam holds, whatever the payload uses, so posters pass a zeroed
// array of five words.
template <class Entry>
void fillEntry(Entry& e, cResource* resource, int32_t requestNo, int32_t handleId,
               const void* param, uint32_t followLinks, uint32_t kind, uint32_t subKind,
               sSound::VoiceCallback callback, uintptr_t callbackArg, uint32_t userWord) {
    e.recycle();
    // Set even when no reference can be taken. mpResource is what voices are matched against;
    // mpHeld tells whether the resource is really kept, and handlePlayRequest drops a play without
    // it.
    e.mpResource = resource;
    // The held reference is what keeps the resource alive until the request is recycled.
    if (resource && resource->addRef()) e.mpHeld = resource;
    e.mRequestNo = requestNo;
    e.mHandleId = handleId;
    e.mKind = kind;
    e.mSubKind = subKind;
    // With no payload, mParam stays as recycle() left it.
    if (param) std::memcpy(e.mParam, param, sizeof e.mParam);
    e.mFollowLinks = uint8_t(followLinks);
    e.mpCallback = callback;
    e.mCallbackArg = callbackArg;
    e.mUserWord = userWord;
}

// Claims the next entry of a ring (null when it is full: the request is dropped) and fills it.
template <class Ring>
auto claimFilled(Ring* ring, os::Mutex& postLock, cResource* resource, int32_t requestNo, int32_t handleId,
                 const void* param, uint32_t followLinks, uint32_t kind, uint32_t subKind,
                 sSound::VoiceCallback callback, uintptr_t callbackArg, uint32_t userWord)
    -> decltype(&ring->entries[0]) {
    // A missing ring and a full one give the caller the same null, so posting is harmless before
    // the rings exist.
    if (!ring) return nullptr;
    const int32_t slot = ring->claim(postLock);
    if (slot < 0) return nullptr;
    auto* e = &ring->entries[slot];
    fillEntry(*e, resource, requestNo, handleId, param, followLinks, kind, subKind, callback, callbackArg, userWord);
    return e;
}

}  // namespace

// --- posting -------------------------------------------------------------------------------------

void sSound::postRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                         const void* param, uint32_t followLinks, uint32_t kind, uint32_t subKind,
                         VoiceCallback callback, uintptr_t callbackArg, uint32_t userWord) {
    // The result is ignored: a poster is not told when a full ring drops its request.
    claimFilled(mpRequestRing.get(), mRequestPostLock, resource, requestNo, handleId, param, followLinks, kind,
                subKind, callback, callbackArg, userWord);
}

// Streams have their own ring and post lock, so the order between a posted stream request and a
// posted voice request is not kept.
void sSound::postStreamRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                               const void* param, uint32_t followLinks, uint32_t kind,
                               uint32_t subKind, VoiceCallback callback, uintptr_t callbackArg,
                               uint32_t userWord) {
    claimFilled(mpStreamRing.get(), mStreamPostLock, resource, requestNo, handleId, param, followLinks, kind,
                subKind, callback, callbackArg, userWord);
}

// False when the unit or the link is missing, with out left untouched, so callers must test the
// result before reading the matrix.
bool sSound::getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) const {
    return unit && mpUnitLink && mpUnitLink->getJointMatrix(unit, joint, out);
}

// Born and active units count as alive. A null unit is judged as state 0.
bool sSound::isUnitAlive(const cUnit* unit) {
    const uint32_t state = unit ? unit->getState() : 0;
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

namespace {

// Payload of an attached play: the joint's position now, then the joint number.
void attachedPayload(const sSound& sound, cUnit* unit, int32_t joint, uint32_t* param) {
    // Words 0 to 2 take the translation row of the joint matrix, word 3 is left alone and word 4
    // holds the joint. If no matrix can be had, the position stays what the caller put there,
    // which is zero for both callers. A joint of -1 travels as 0xFFFFFFFF.
    JxMatrix44 m;
    if (unit && sound.getJointMatrix(unit, joint, &m)) std::memcpy(param, m.m[3], 3 * sizeof(float));
    param[4] = uint32_t(joint);
}

// Clears the unit of every published attached play whose unit is no longer alive.
template <class Ring>
void dropDead(Ring& ring, os::Mutex& postLock) {
    // Posting uses the same lock, so no new entry is claimed while the published ones are walked.
    os::ScopedLock lock(postLock);
    ring.forPublished([](auto& e) {
        // Sub-kind 2 of a play is the attached form. Just the pointer is cleared; the request
        // stays queued and still has the position stored when it was posted.
        if (e.mKind == sSound::kPlay && e.mSubKind == 2 && e.mpUnit && !sSound::isUnitAlive(e.mpUnit))
            e.mpUnit = nullptr;
    });
}

}  // namespace

// The unit pointer is stored without a reference, so the unit may die while the request waits.
// dropDeadAttachments has to clear such pointers before the request is dispatched.
void sSound::playRequestAttached(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                                 int32_t joint, VoiceCallback callback, uintptr_t callbackArg) {
    uint32_t param[5] = {};
    attachedPayload(*this, unit, joint, param);
    // Play sub-kinds: 0 is plain, 1 has a position, 2 is attached to a unit.
    if (Request* e = claimFilled(mpRequestRing.get(), mRequestPostLock, resource, requestNo, handleId, param, 0,
                                 kPlay, 2, callback, callbackArg, 0))
        e->mpUnit = unit;
}

void sSound::playStreamAttached(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                                int32_t joint, VoiceCallback callback, uintptr_t callbackArg) {
    uint32_t param[5] = {};
    attachedPayload(*this, unit, joint, param);
    if (StreamRequest* e = claimFilled(mpStreamRing.get(), mStreamPostLock, resource, requestNo, handleId, param,
                                       0, kPlay, 2, callback, callbackArg, 0))
        e->mpUnit = unit;
}

// Sent as parameter 20. A pointer does not fit in a 32-bit payload word, so it goes in mpUnit and
// handleParameterRequest puts it into the values from there.
void sSound::setRequestAttachUnit(cResource* resource, int32_t requestNo, int32_t handleId, cUnit* unit,
                                  uint32_t followLinks) {
    if (Request* e = claimFilled(mpRequestRing.get(), mRequestPostLock, resource, requestNo, handleId, nullptr,
                                 followLinks, kSetParameter, 20, nullptr, 0, 0))
        e->mpUnit = unit;
}

// Payload: word 0 volume in decibels, word 1 pitch, word 2 group and record, word 3 flags. The
// floats are copied as bits, not converted to integers.
void sSound::playBankItem(cResource* resource, int32_t requestNo, int32_t handleId, rSoundBank* bank,
                          uint32_t groupNo, uint32_t recordNo, float volumeDb, float pitch, uint32_t flags) {
    uint32_t param[5] = {};
    std::memcpy(&param[0], &volumeDb, 4);
    std::memcpy(&param[1], &pitch, 4);
    // Group in the low half, record in the high half: group 5 and record 3 give 0x00030005. Higher
    // bits of either number are cut off.
    param[2] = (groupNo & 0xFFFFu) | (recordNo & 0xFFFFu) << 16;
    param[3] = flags;
    Request* e = claimFilled(mpRequestRing.get(), mRequestPostLock, resource, requestNo, handleId, param, 0,
                             kPlayBankItem, 0, nullptr, 0, 0);
    // The bank needs a reference of its own beside the resource's. It is taken after the claim
    // succeeds, so a dropped request leaves no reference behind.
    if (e && bank && bank->addRef()) e->mpHeld2 = bank;
}

// Expects the ring to exist; handlePlayRequest calls it while that ring is being processed.
sSound::Prefetch sSound::peekPendingPriority(const Request& play) { return mpRequestRing->prefetchFor(play); }

sSound::Prefetch sSound::peekPendingStreamPriority(const StreamRequest& play) {
    return mpStreamRing->prefetchFor(play);
}

void sSound::dropDeadAttachments() {
    if (mpRequestRing) dropDead(*mpRequestRing, mRequestPostLock);
}

void sSound::dropDeadStreamAttachments() {
    if (mpStreamRing) dropDead(*mpStreamRing, mStreamPostLock);
}

void sSound::playRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                         VoiceCallback callback, uintptr_t callbackArg) {
    postRequest(resource, requestNo, handleId, nullptr, 0, kPlay, 0, callback, callbackArg, 0);
}

// A null position posts the point 0, 0, 0, still as a positioned play.
void sSound::playRequestAt(cResource* resource, int32_t requestNo, int32_t handleId,
                           const float* position, VoiceCallback callback, uintptr_t callbackArg) {
    uint32_t param[5] = {};
    if (position) std::memcpy(param, position, 3 * sizeof(float));
    postRequest(resource, requestNo, handleId, param, 0, kPlay, 1, callback, callbackArg, 0);
}

// For kSetParameter the sub-kind is the parameter number handed to the voice's setParameter, here
// 7. A negative pan keeps its bit pattern through the cast.
void sSound::setRequestPan(cResource* resource, int32_t requestNo, int32_t handleId, int32_t pan,
                           uint32_t followLinks) {
    uint32_t param[5] = {uint32_t(pan)};
    postRequest(resource, requestNo, handleId, param, followLinks, kSetParameter, 7, nullptr, 0, 0);
}

void sSound::setRequestPriority(cResource* resource, int32_t requestNo, int32_t handleId,
                                uint8_t priority, uint32_t followLinks) {
    uint32_t param[5] = {priority};
    postRequest(resource, requestNo, handleId, param, followLinks, kSetParameter, 17, nullptr, 0, 0);
}

// Stop sub-kinds, as handleStopRequest reads them: 0 stops at once, 1 releases the voice with its
// own release time, 2 releases it with the time given in word 0.
void sSound::stopRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                         uint32_t followLinks) {
    postRequest(resource, requestNo, handleId, nullptr, followLinks, kStop, 0, nullptr, 0, 0);
}

void sSound::pauseRequest(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks) {
    postRequest(resource, requestNo, handleId, nullptr, followLinks, kPause, 0, nullptr, 0, 0);
}

void sSound::resumeRequest(cResource* resource, int32_t requestNo, int32_t handleId, uint32_t followLinks) {
    postRequest(resource, requestNo, handleId, nullptr, followLinks, kResume, 0, nullptr, 0, 0);
}

void sSound::releaseRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                            uint32_t followLinks) {
    postRequest(resource, requestNo, handleId, nullptr, followLinks, kStop, 1, nullptr, 0, 0);
}

// fadeTime replaces the release time of the voices it reaches, and 0 is accepted.
void sSound::fadeOutRequest(cResource* resource, int32_t requestNo, int32_t handleId,
                            uint32_t fadeTime, uint32_t followLinks) {
    uint32_t param[5] = {fadeTime};
    postRequest(resource, requestNo, handleId, param, followLinks, kStop, 2, nullptr, 0, 0);
}

void sSound::playStream(cResource* resource, int32_t requestNo, int32_t handleId,
                        VoiceCallback callback, uintptr_t callbackArg) {
    postStreamRequest(resource, requestNo, handleId, nullptr, 0, kPlay, 0, callback, callbackArg, 0);
}

// Decibels are converted before posting, so the payload holds a linear gain in both cases and the
// receiving side need not know which form the caller used.
void sSound::setStreamVolume(cResource* resource, int32_t requestNo, int32_t handleId,
                             float volume, uint32_t followLinks, uint32_t isDecibel) {
    if (isDecibel) volume = decibelToGain(volume);
    uint32_t param[5] = {};
    std::memcpy(param, &volume, sizeof volume);
    postStreamRequest(resource, requestNo, handleId, param, followLinks, kSetParameter, 1, nullptr, 0,
                      0);
}

void sSound::stopStream(cResource* resource, int32_t requestNo, int32_t handleId,
                        uint32_t followLinks) {
    postStreamRequest(resource, requestNo, handleId, nullptr, followLinks, kStop, 0, nullptr, 0, 0);
}

// Hands over both locks because the ring is touched from two sides: posting claims entries under
// one and publishing runs under the other.
void sSound::clearRequests() {
    if (mpRequestRing) mpRequestRing->clear(mRequestPostLock, mRequestProcessLock);
}

void sSound::clearStreamRequests() {
    if (mpStreamRing) mpStreamRing->clear(mStreamPostLock, mStreamProcessLock);
}

// Counts from read to write, so it includes requests not yet published. With read at 2, end at 5
// and write at 9 this gives 7, and getPublishedRequestCount gives 3. The positions are loaded one
// after the other, so the result is a snapshot that may be outdated while others post.
uint32_t sSound::getPendingRequestCount() const {
    if (!mpRequestRing) return 0;
    return mpRequestRing->distance(mpRequestRing->read.load(), mpRequestRing->write.load());
}

uint32_t sSound::getPublishedRequestCount() const {
    if (!mpRequestRing) return 0;
    return mpRequestRing->distance(mpRequestRing->read.load(), mpRequestRing->end.load());
}

uint32_t sSound::getPendingStreamRequestCount() const {
    if (!mpStreamRing) return 0;
    return mpStreamRing->distance(mpStreamRing->read.load(), mpStreamRing->write.load());
}

// Makes what has been posted so far available to processRequests; later posts wait for the next
// call. Unlike the clear methods it does not test for missing rings, so both must exist.
void sSound::publishRings() {
    mpRequestRing->publish(mRequestProcessLock);
    mpStreamRing->publish(mStreamProcessLock);
}

// --- matching ------------------------------------------------------------------------------------

bool sSound::isLive(const Voice& v) {
    // The pending command counts as well as the state. A voice in state 0 with a start pending is
    // live, so a stop in the same frame can reach it; a playing voice with a stop pending is not,
    // so later requests pass it by.
    return (v.mState != 0 && v.mCommand != kCmdStop) || v.mCommand == kCmdStart ||
           v.mCommand == kCmdStartPaused;
}

// A null resource and a number or handle of -1 match everything. se.v and info run in parallel:
// the same index means the same voice.
bool sSound::matchesRequest(uint32_t i, const cResource* resource, int32_t requestNo,
                            int32_t handleId) const {
    if (!mpVoices || i >= kSeVoiceCount) return false;
    const SeVoice& v = mpVoices->se.v[i];
    const SoundVoiceRequestInfo& info = mpVoices->info[i];
    return isLive(v) && (!resource || resource == info.mpRequest) &&
           (requestNo == -1 || requestNo == info.mRequestNo) &&
           (handleId == -1 || handleId == info.mHandleId);
}

// Calls act for each live voice that matches, then moves on to the number the catalog links to.
// Links come from the catalog and not from the voices, so the walk goes on even where a number has
// no voice playing. Without a resource there is no entry to look up and one pass is made.
template <class F>
void sSound::walkLinks(const cResource* resource, int32_t requestNo, int32_t handleId,
                       bool followLinks, uint32_t linkMax, F act) {
    int32_t current = requestNo;
    // linkMax + 1 passes at most, which ends chains that loop. With linkMax 2, a loop of 3 and 7
    // visits 3, 7, 3 and stops.
    for (uint32_t pass = 0; pass <= linkMax; ++pass) {
        for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
            if (matchesRequest(i, resource, current, handleId)) act(i);
        }
        if (!resource || !followLinks || !mpCatalog) break;
        const PlayEntry* e = mpCatalog->findEntry(resource, current);
        // An entry that links to itself ends the chain here, so its voices are not acted on twice.
        if (!e || e->nextNo == -1 || e->nextNo == current) break;
        current = e->nextNo;
    }
}

// --- processing ----------------------------------------------------------------------------------

void sSound::processRequests() {
    // The request ring is worked through before the stream ring, whatever order the two were
    // posted in. Both rings must exist.
    mpRequestRing->process([this](Request& r) { dispatchRequest(r); });
    mpStreamRing->process([this](StreamRequest& r) { dispatchStreamRequest(r); });
}

void sSound::dispatchRequest(Request& request) {
    using Handler = void (sSound::*)(Request&);
    // The position in the table is the kind's value, so a new or moved kind needs the same change
    // here. Slot 0 has no handler.
    static constexpr Handler kHandlers[] = {
        nullptr,
        &sSound::handlePlayRequest,
        &sSound::handlePlayBankItem,
        &sSound::handleStopRequest,
        &sSound::handlePauseRequest,
        &sSound::handleResumeRequest,
        &sSound::handleParameterRequest,
    };
    // A kind past the table or without a handler is ignored.
    if (request.mKind < sizeof kHandlers / sizeof kHandlers[0] && kHandlers[request.mKind])
        (this->*kHandlers[request.mKind])(request);
}

// Plays the entry and then the ones it links to. Not every entry starts a voice: release and stop
// entries act on a group instead, and an unknown type ends the chain.
void sSound::handlePlayRequest(Request& request) {
    if (!request.mpHeld || !mpCatalog) return;
    // Looked up once, before the first entry plays, and then carried along the chain.
    Prefetch prefetch = peekPendingPriority(request);
    int32_t current = request.mRequestNo;
    for (uint32_t pass = 0; pass <= mSeLinkMax; ++pass) {
        const PlayEntry* e = mpCatalog->findEntry(request.mpResource, current);
        if (!e) return;
        switch (e->type) {
            case PlayEntry::kTypePlay: playRequestEntry(request, *e, prefetch); break;
            case PlayEntry::kTypeRelease: stopGroup(request, *e, true); break;
            case PlayEntry::kTypeStop: stopGroup(request, *e, false); break;
            default: return;
        }
        if (e->nextNo == -1 || e->nextNo == current) return;
        current = e->nextNo;
        // From the second entry on, a priority or steal flag found in the ring is kept only if it
        // was posted to follow links; otherwise 255 takes its place.
        if (!prefetch.priorityLinks) prefetch.priority = 255;
        if (!prefetch.stealLinks) prefetch.stealFlag = 255;
    }
}

void sSound::handleStopRequest(Request& request) {
    const uint32_t sub = request.mSubKind;
    // Tested before the walk, so an unknown sub-kind touches no voice.
    if (sub > 2) return;
    walkLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
              mSeLinkMax, [&](uint32_t i) {
                  SeVoice& v = mpVoices->se.v[i];
                  if (sub == 0) {
                      // Just marks the voice. From here isLive reports false, so a chain that
                      // returns to this number skips it.
                      v.mCommand = kCmdStop;
                      return;
                  }
                  if (sub == 2) {
                      v.mRelease = request.mParam[0];
                      // The inverse is kept beside the time and must change with it: a time of 4
                      // gives 0.25. A time of 0 gives 1.0 instead of dividing by zero. Both are
                      // set before releaseSeVoice starts the release.
                      v.mReleaseInv = v.mRelease ? 1.0f / float(v.mRelease) : 1.0f;
                  }
                  releaseSeVoice(i, sub);
              });
}

void sSound::handlePauseRequest(Request& request) {
    walkLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
              mSeLinkMax, [&](uint32_t i) {
                  SeVoice& v = mpVoices->se.v[i];
                  // The command is given to voices in state 1 alone. A voice still waiting to
                  // start keeps its start command, which a pause would overwrite, and gets just
                  // the flag.
                  if (v.mState == 1) v.mCommand = kCmdPause;
                  v.mPauseFlags |= kPauseByRequest;
              });
}

void sSound::handleResumeRequest(Request& request) {
    walkLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
              mSeLinkMax, [&](uint32_t i) {
                  SeVoice& v = mpVoices->se.v[i];
                  // The counterpart of the pause: state 2 gets the resume command, and only the
                  // bit set by requests is cleared, so other bits in mPauseFlags stay.
                  if (v.mState == 2) v.mCommand = kCmdResume;
                  v.mPauseFlags &= ~kPauseByRequest;
              });
}

// Reaches the voices that are live when the request is dispatched. The payload is converted once
// and the same values go to each matching voice.
void sSound::handleParameterRequest(Request& request) {
    SoundParamValue values[4];
    toParamValues(request.mParam, values);
    if (request.mSubKind == 20) values[0].p = request.mpUnit;  // a whole pointer, not a payload word
    walkLinks(request.mpResource, request.mRequestNo, request.mHandleId, request.mFollowLinks != 0,
              mSeLinkMax, [&](uint32_t i) { mpVoices->se.v[i].setParameter(request.mSubKind, values); });
}

// Takes the resource, number and handle from the voice's info record, so that record must be
// filled before this call.
void sSound::applySameFrameParameters(uint32_t voiceIndex, int32_t playRequestNo) {
    const SoundVoiceRequestInfo& info = mpVoices->info[voiceIndex];
    mpRequestRing->applyParameters(mpVoices->se.v[voiceIndex], info.mpRequest, info.mRequestNo,
                                   info.mHandleId, playRequestNo, true);
}

// Acts on the voices directly, without the ring, so a play that is still queued is not stopped and
// can start later.
void sSound::stopNow(cResource* resource, int32_t requestNo, int32_t handleId,
                     uint32_t followLinks) {
    if (!mActive) return;
    // Code that needs both locks has to take them in this order, the system lock first and then
    // mSoundLock, or two threads can block each other.
    cSystemLock systemLock(*this);
    os::ScopedLock lock(mSoundLock);
    walkLinks(resource, requestNo, handleId, followLinks != 0, mSeLinkMax,
              [&](uint32_t i) { stopVoice(i); });
}
