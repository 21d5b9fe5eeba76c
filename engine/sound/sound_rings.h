// The request rings of sSound and what play requests need to find their entries.
//
// A ring of N entries has three positions (indexes, atomics): read (first entry not yet
// recycled), end (end of the published entries) and write (next entry to fill). Entries
// between read and end are published, between end and write posted. The ring is full when
// advancing write would reach read, so it holds N - 1 entries.
//   claim   (posting threads, under the post lock): moves write on, or answers -1 when full;
//           the entry is then filled by the same thread outside the lock.
//   publish (game thread, after the frame's posts, under the process lock): end = write.
//   process (update thread, under the sound lock): handles and recycles read..end, read = end.
//   clear   (game thread, under the sound lock, then post and process locks): recycles
//           read..write and sets all three positions to write.
// The positions are released after the entries they cover are written and acquired before
// those entries are read, so an entry is never read and written by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/framework/resource.h"
#include "engine/sound/sound_system.h"
#include "engine/sound/sound_voice.h"

// One sound-effect request.
struct sSound::Request {
    cResource* mpResource = nullptr;  // null: any (stop, pause, resume, parameter)
    int32_t mRequestNo = 0;           // -1: any
    int32_t mHandleId = 0;            // -1: any
    uint32_t mKind = 0;
    uint32_t mSubKind = 0;            // parameter number for kSetParameter
    uint32_t mParam[5] = {};
    VoiceCallback mpCallback = nullptr;
    uintptr_t mCallbackArg = 0;
    uint8_t mFollowLinks = 0;
    uint32_t mUserWord = 0;
    cResource* mpHeld = nullptr;   // one reference taken at posting
    cResource* mpHeld2 = nullptr;  // one reference, released at recycling
    uint32_t mReserved = 0;
    cUnit* mpUnit = nullptr;  // play sub-kind 2 and parameter 20: the unit (joint in mParam[4])

    // Releases the held references and clears every field.
    void recycle() {
        if (mpHeld) mpHeld->release();
        if (mpHeld2) mpHeld2->release();
        *this = Request{};
    }
};

// One stream request: the fields of Request up to mpHeld.
struct sSound::StreamRequest {
    cResource* mpResource = nullptr;
    int32_t mRequestNo = 0;
    int32_t mHandleId = 0;
    uint32_t mKind = 0;
    uint32_t mSubKind = 0;
    uint32_t mParam[5] = {};
    VoiceCallback mpCallback = nullptr;
    uintptr_t mCallbackArg = 0;
    uint8_t mFollowLinks = 0;
    uint32_t mUserWord = 0;
    cResource* mpHeld = nullptr;
    cUnit* mpUnit = nullptr;  // play sub-kind 2: the unit (joint in mParam[4])

    void recycle() {
        if (mpHeld) mpHeld->release();
        *this = StreamRequest{};
    }
};

// The payload words of a request as parameter values (the low 32 bits of each).
inline void toParamValues(const uint32_t* param, SoundParamValue* values) {
    for (uint32_t k = 0; k < 4; ++k) {
        values[k].p = nullptr;
        std::memcpy(&values[k], &param[k], sizeof(uint32_t));
    }
}

// Priority and steal flag taken from the frame's parameter requests before a play starts
// (255: none).
struct sSound::Prefetch {
    uint32_t priority = 255;
    uint8_t priorityLinks = 0;
    uint32_t stealFlag = 255;
    uint8_t stealLinks = 0;
};

template <class Entry, uint32_t N>
struct sSound::Ring {
    Entry entries[N];
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> end{0};

    static uint32_t next(uint32_t i) { return i + 1 == N ? 0 : i + 1; }

    int32_t claim(os::Mutex& postLock) {
        os::ScopedLock lock(postLock);
        const uint32_t w = write.load(std::memory_order_relaxed);
        const uint32_t n = next(w);
        if (n == read.load(std::memory_order_acquire)) return -1;
        write.store(n, std::memory_order_release);
        return int32_t(w);
    }
    void publish(os::Mutex& processLock) {
        os::ScopedLock lock(processLock);
        end.store(write.load(std::memory_order_acquire), std::memory_order_release);
    }
    void clear(os::Mutex& postLock, os::Mutex& processLock) {
        os::ScopedLock post(postLock);
        os::ScopedLock proc(processLock);
        const uint32_t w = write.load(std::memory_order_relaxed);
        for (uint32_t i = read.load(std::memory_order_relaxed); i != w; i = next(i)) entries[i].recycle();
        end.store(w, std::memory_order_relaxed);
        read.store(w, std::memory_order_release);
    }
    template <class F>
    void process(F handle) {
        const uint32_t e = end.load(std::memory_order_acquire);
        const uint32_t r = read.load(std::memory_order_relaxed);
        for (uint32_t i = r; i != e; i = next(i)) handle(entries[i]);
        for (uint32_t i = r; i != e; i = next(i)) entries[i].recycle();
        read.store(e, std::memory_order_release);
    }
    // Calls `visit` on every published entry (read up to end), in ring order.
    template <class F>
    void forPublished(F visit) {
        const uint32_t e = end.load(std::memory_order_acquire);
        for (uint32_t i = read.load(std::memory_order_relaxed); i != e; i = next(i)) visit(entries[i]);
    }
    uint32_t distance(uint32_t from, uint32_t to) const { return (to + N - from) % N; }

    // Priority (17) and steal flag (18) from the published parameter requests addressed to
    // `play`.
    Prefetch prefetchFor(const Entry& play) {
        Prefetch p;
        forPublished([&](const Entry& r) {
            if (r.mKind != kSetParameter || (r.mSubKind != 17 && r.mSubKind != 18)) return;
            if (r.mpResource && r.mpResource != play.mpResource) return;
            if (r.mRequestNo != -1 && r.mRequestNo != play.mRequestNo) return;
            if (r.mHandleId != -1 && r.mHandleId != play.mHandleId) return;
            if (r.mSubKind == 17) {
                p.priority = r.mParam[0] & 0xFF;
                p.priorityLinks = r.mFollowLinks;
            } else {
                p.stealFlag = r.mParam[0] & 0xFF;
                p.stealLinks = r.mFollowLinks;
            }
        });
        return p;
    }

    // Applies to voice `v` the published parameter requests addressed to its resource, number
    // and handle, or to `playRequestNo` when they follow links; a start delay (14) is taken only
    // when `takeDelay`, otherwise it is passed on as a parameter.
    template <class Voice>
    void applyParameters(Voice& v, const cResource* resource, int32_t requestNo, int32_t handleId,
                         int32_t playRequestNo, bool takeDelay) {
        forPublished([&](const Entry& r) {
            if (r.mKind != kSetParameter) return;
            if (r.mpResource && r.mpResource != resource) return;
            if (r.mHandleId != -1 && r.mHandleId != handleId) return;
            const bool numberMatches = r.mRequestNo == -1 || r.mRequestNo == requestNo ||
                                       (r.mFollowLinks == 1 && r.mRequestNo == playRequestNo);
            if (!numberMatches) return;
            if (r.mSubKind == 14 && takeDelay) {
                v.mStartDelay = int32_t(r.mParam[0]);
                return;
            }
            SoundParamValue values[4];
            toParamValues(r.mParam, values);
            v.setParameter(r.mSubKind, values);
        });
    }
};

// What a play request's entry asks for, answered by the request catalog.
struct sSound::PlayEntry {
    enum Type : uint32_t { kTypePlay = 1, kTypeRelease = 2, kTypeStop = 3 };
    int32_t number = 0;
    uint32_t type = kTypePlay;
    int32_t nextNo = -1;           // linked entry, -1 none
    uint32_t category = 0;         // 0 SE, 1 Env, 2 Voice, 3 System, other SE
    int32_t matchMode = 0;         // 0 all keys, 2 keys and handle, other keys only
    int32_t groupKey[3] = {-1, -1, -1};
    uint8_t priority = 0;
    uint8_t stealFlag = 0;
    uint32_t groupLimit = 0;       // live voices of the group, 0 none
    int32_t panAngle = -1;         // 1/256 turn, -1 none
    float volumeDb = 0.0f;
    float reverbDb = -96.0f;
    int32_t pitch = 0;
    uint32_t startDelay = 0;
    uint32_t minDuration = 0;
    int32_t curveVolume = -1, curveReverb = -1, directionalSet = -1;
    const SoundSpeakerSet* speakerSet = nullptr;        // the entry's speaker set, or null
    const SoundSpeakerTables* speakerTables = nullptr;  // the tables it lives in
    float lfeDb = -96.0f;
    int32_t lfeCurve = -1;
    int32_t centrePercent = 100;
    int32_t externalEq = -1;       // -1 main equaliser
    int32_t reverbEq = -1;         // -1 straight into the reverb
    uint32_t reverbSelect = 0;     // reverb index 0-3
    float spreadDistance = 0.0f;
    float dopplerScale = 0.0f;
    rSoundBank* bank = nullptr;    // the bank whose group the entry plays (the request holds it)
    uint32_t groupNo = 0;
    uint32_t noteA = 255;          // selection values: note (255 any) and velocity (0-127)
    uint32_t velocityB = 127;
    // Without a bank: the resident data one voice plays as it is (no record set-up); empty:
    // nothing starts.
    SoundSampleData sample;
};

// Looks up request entries by (request resource, number). Implemented by the owner of the
// request resources; called on the update thread under the sound lock.
class sSound::RequestCatalog {
public:
    virtual ~RequestCatalog() = default;
    // The entry, or null when the resource has none of that number.
    virtual const PlayEntry* findEntry(const cResource* resource, int32_t number) const = 0;
};

// The per-voice request record kept beside each sound-effect voice.
struct SoundVoiceRequestInfo : SoundRequestMatch {
    cResource* mpRequest = nullptr;  // one reference held

    void clear() {
        if (mpRequest) mpRequest->release();
        *this = SoundVoiceRequestInfo{};
    }
};

struct sSound::VoiceStore {
    explicit VoiceStore(sSound& sound)
        : se(make(sound, std::make_index_sequence<kSeVoiceCount>())),
          stream(makeStream(sound, std::make_index_sequence<kStreamVoiceCount>())) {}

    struct SeArray {
        SeVoice v[kSeVoiceCount];
    };
    struct StreamArray {
        StreamVoice v[kStreamVoiceCount];
    };
    template <size_t... I>
    static SeArray make(sSound& sound, std::index_sequence<I...>) {
        return SeArray{{SeVoice(sound, int32_t(I))...}};
    }
    template <size_t... I>
    static StreamArray makeStream(sSound& sound, std::index_sequence<I...>) {
        return StreamArray{{StreamVoice(sound, int32_t(I))...}};
    }

    SeArray se;
    StreamArray stream;
    SoundVoiceRequestInfo info[kSeVoiceCount];
};
