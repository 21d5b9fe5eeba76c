// Sound-effect voices set up from bank records: key mapping, base volume, pitch, pan, filter and
// envelopes; the play history of bank groups; whether a request's sound loops.

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/jx_random.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_voice.h"

namespace {

using Record = rSoundBank::Record;

// Record bytes (of the 80 stored ones).
enum : uint32_t {
    // Byte offsets into r.data. Two-byte fields are read through s16 or u16 and signed bytes
    // through s8, so a changed offset must keep the width its reader expects.
    kKeyMode = 4,
    kFlags = 5,
    kFlags2 = 6,
    kVolume = 9,
    kRandomVolumeLow = 10,
    kRandomVolumeHigh = 11,
    kPan = 12,
    kRandomPanLow = 13,
    kRandomPanHigh = 14,
    kPitch = 16,
    kRandomPitchLow = 18,
    kRandomPitchHigh = 20,
    kVolumeAtLowVelocity = 26,
    kVolumeAtHighVelocity = 27,
    kVelocityCurve = 28,
    kAttack = 36,
    kDecay = 38,
    kSustainSlope = 40,
    kRelease = 42,
    kPitchAttack = 44,
    kPitchDecay = 46,
    kPitchSlope = 48,
    kPitchRelease = 50,
    kSustain = 52,
    kVolumeKeyScaling = 53,
    kPitchStart = 55,
    kPitchPeak = 56,
    kPitchSustain = 57,
    kPitchEnd = 58,
    kPitchKeyScaling = 59,
    kPitchDepth = 61,
    kFilterType = 66,
    kFilterGain = 67,
    kFilterQ = 68,
    kFilterFrequency = 70,
    kFilterRandomRange = 72,
    kFilterTracking = 74,
    kRootKey = 75,
    kClassValue = 78,
};

// Byte 5 flags.
enum : uint8_t {
    kFixedRootKey = 1 << 0,
    kRandomVolume = 1 << 1,
    kRandomPitch = 1 << 2,
    kRandomPan = 1 << 3,
    kVolumeEnvelope = 1 << 4,
    kPitchEnvelope = 1 << 5,
    kEnterHistory = 1 << 6,
};
// Byte 6 flags.
enum : uint8_t { kFilterOn = 1 << 1, kRandomFilterOffset = 1 << 2 };

// A uniform number in [0, 1) from the engine's shared generator: the next value times 2^-32.
float unitRandom() {
    const float r = float(double(getGlobalRandom().next()) * (1.0 / 4294967296.0));
    // The conversion to float can round up: 4294967295 times 2^-32 becomes exactly 1.0f. The
    // largest float below 1 is returned instead, so the range stays half-open.
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

// The velocity curve (8 bytes at 28): byte 0 its shape, 0 linear, 1 a power whose exponent is
// the f32 at byte 4; any other shape, or an exponent that is not a positive finite number,
// is linear. The position is taken within 0-1.
float velocityCurve(const Record& r, float p) {
    // Written so that a NaN position fails the first comparison and becomes 0.
    p = p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
    if (r.data[kVelocityCurve] != 1) return p;
    float exponent;
    std::memcpy(&exponent, &r.data[kVelocityCurve + 4], sizeof exponent);
    if (!(exponent > 0.0f) || !std::isfinite(exponent)) return p;
    // With exponent 2, position 0.5 gives 0.25, while both ends stay at 0 and 1.
    return std::pow(p, exponent);
}

// A time in ms divided by a key-scaling factor, truncated (kept within 32 bits).
uint32_t scaledTime(uint32_t ms, float scale) {
    // A scale of 2 turns 100 ms into 50 ms. The range tests come before the cast because
    // converting an out-of-range or NaN double to an integer is undefined.
    const double t = double(ms) / double(scale);
    if (!(t >= 0.0)) return 0;
    return t >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(t);
}

}  // namespace

// --- SeVoice -------------------------------------------------------------------------------

sSound::SeVoice::~SeVoice() { dropReferences(); }

// The source is told of the stop while the voice still holds its reference, since release may give
// up the last one. Cleared pointers make a second call do nothing.
void sSound::SeVoice::dropReferences() {
    if (mpSource) {
        Voice* self = this;
        mpSource->onVoiceStop(&self);
        mpSource->release();
        mpSource = nullptr;
    }
    if (mpBank) {
        mpBank->release();
        mpBank = nullptr;
    }
}

void sSound::SeVoice::holdBank(rSoundBank* bank) {
    // A bank already held stays, even when another is passed. If addRef refuses, the voice remains
    // without a bank and the setup methods do nothing useful.
    if (mpBank || !bank || !bank->addRef()) return;
    mpBank = bank;
}

void sSound::SeVoice::holdSource(rSoundSource* source) {
    if (source == mpSource) return;
    // The new reference is taken before the old one is released. A source that refuses addRef
    // counts as null, so the previous source is still let go.
    if (source && !source->addRef()) source = nullptr;
    if (mpSource) mpSource->release();
    mpSource = source;
}

const rSoundBank::Record* sSound::SeVoice::getRecord() const {
    if (!mpBank || mRecordNo >= mpBank->getRecordCount()) return nullptr;
    return mpBank->getRecord(mRecordNo);
}

// Needs holdBank first, and in key mode 0 the record's own source must have data. It leaves the
// key's pitch offset in mBasePitch, to which setupRecord then adds the record's pitch.
void sSound::SeVoice::setupNote(uint32_t velocity, uint32_t note, uint32_t groupNo, uint32_t recordNo) {
    if (!mpBank || recordNo >= mpBank->getRecordCount()) return;
    const Record& r = *mpBank->getRecord(recordNo);
    const uint32_t mode = r.data[kKeyMode] & 0xFu;
    const bool fixedRoot = (r.data[kFlags] & kFixedRootKey) != 0;
    const int32_t root = r.data[kRootKey];
    mKeyWord = (mKeyWord & ~0xFu) | mode;
    if (mode != 0) {
        const int32_t n = int32_t(fixedRoot ? uint32_t(root) : note & 0xFFu);
        mKeyWord = (mKeyWord & ~0xFF0u) | uint32_t(n) << 4;
        if (mode == 7) {
            // Mode 7 counts semitones from note 33 without folding: note 45 gives 1200 cents above
            // mPitchBaseFixed.
            mBasePitch = float((n - 33) * 100) + mSound.mPitchBaseFixed;
        } else if (n < 48) {
            mBasePitch = float((n - 57) * 100) + mSound.mPitchBaseNote;
        } else if (n < 96) {
            // Notes 48 to 95 fold into one octave around the pitch base: 57, 69 and 81 all give 0,
            // and 60 gives -900. The outer branches join on without a jump: 47 gives -1000 before
            // -900 at 48, and 96 gives 300 after 200 at 95.
            mBasePitch = float((n % 12 - 9) * 100) + mSound.mPitchBaseNote;
        } else {
            mBasePitch = float((n - 93) * 100) + mSound.mPitchBaseNote;
        }
    } else {
        // Without sample data the setup ends here: only the key mode has been stored, and group,
        // record, volume and envelopes keep their earlier values.
        if (!r.source || r.source->getFormat()->dataSize == 0) return;
        // Note 72 over root 60 gives 1200 cents. With a fixed root key mBasePitch is left as it
        // was.
        if (!fixedRoot) mBasePitch = float((int32_t(note) - root) * 100);
        mKeyWord = (mKeyWord & ~0xFF0u) | (note & 0xFFu) << 4;
    }
    setupRecord(groupNo, recordNo, velocity, note);
}

void sSound::SeVoice::setupRecord(uint32_t groupNo, uint32_t recordNo, uint32_t velocity, uint32_t note) {
    mGroupNo = uint16_t(groupNo);
    mRecordNo = uint16_t(recordNo);
    if (!mpBank || recordNo >= mpBank->getRecordCount()) return;
    const Record& r = *mpBank->getRecord(recordNo);
    const rSoundBank::Group* group = mpBank->findGroup(groupNo);
    const rSoundBank::KeyedEntry* keyed = group ? mpBank->findKeyedEntry(group->key()) : nullptr;
    const uint8_t flags = r.data[kFlags];
    const uint8_t flags2 = r.data[kFlags2];

    // Volume, scaled between the volumes at the ends of the velocity range.
    mBaseVolume = float(r.data[kVolume]) / 127.0f;
    const float lowVolume = float(r.data[kVolumeAtLowVelocity]) / 127.0f;
    const float highVolume = float(r.data[kVolumeAtHighVelocity]) / 127.0f;
    float p = 1.0f;
    // A range of a single velocity would divide by zero, so it takes the high volume and leaves p
    // at 1, which also cancels the filter's velocity tracking below.
    if (r.velocityLow() < r.velocityHigh()) {
        // For a range of 0 to 100, velocity 50 gives 0.5. A velocity outside the range puts p
        // outside 0 to 1; velocityCurve limits it for the volume, but the filter tracking uses it
        // unlimited and uncurved.
        p = (float(velocity) - float(r.velocityLow())) / float(r.velocityHigh() - r.velocityLow());
        mBaseVolume *= lowVolume + velocityCurve(r, p) * (highVolume - lowVolume);
    } else {
        mBaseVolume *= highVolume;
    }
    if (flags & kRandomVolume) {
        const float low = float(r.data[kRandomVolumeLow]);
        const float high = float(r.data[kRandomVolumeHigh]);
        mBaseVolume *= (low + unitRandom() * (high - low)) / 127.0f;
    }

    float pitch = float(r.s16(kPitch));
    if (flags & kRandomPitch) {
        const float low = float(r.s16(kRandomPitchLow));
        const float high = float(r.s16(kRandomPitchHigh));
        pitch += low + unitRandom() * (high - low);
    }
    // Added, not assigned, to keep the key offset from setupNote. Running this method twice
    // without resetting mBasePitch would therefore add the record's pitch twice.
    mBasePitch += pitch;

    if (keyed) {
        float gain;
        std::memcpy(&gain, &keyed->gainBits, sizeof gain);
        if (std::isfinite(gain)) mBaseVolume *= gain;  // a broken gain is left out
        mBasePitch += float(keyed->pitch);
    }
    mEnvGain = mBaseVolume;
    mEnvPitch = mBasePitch;

    float pan = float(r.s8(kPan));
    if (flags & kRandomPan) {
        const float low = float(r.s8(kRandomPanLow));
        const float high = float(r.s8(kRandomPanHigh));
        // The random pan replaces the fixed one, whereas the random pitch is added to the fixed
        // pitch.
        pan = low + unitRandom() * (high - low);
    }
    mBasePan = mEnvPan = pan / 128.0f;

    // Only the low 12 bits are kept, in bits 12 to 23, where guardTime reads them back as
    // milliseconds.
    mKeyWord = (mKeyWord & ~0xFFF000u) | (uint32_t(r.u16(kClassValue)) & 0xFFFu) << 12;

    float offset = 0.0f;
    if ((flags2 & kRandomFilterOffset) && (mExternalEq != -1 || (flags2 & kFilterOn)))
        offset = (2.0f * unitRandom() - 1.0f) * float(r.u16(kFilterRandomRange));
    if (mExternalEq == -1 && (flags2 & kFilterOn)) {
        mFlags = (mFlags & ~(7u << kFilterTypeShift)) | kFlagFilter |
                 (uint32_t(r.data[kFilterType]) & 7u) << kFilterTypeShift;
        const float tracking = float(r.s8(kFilterTracking));
        // Tracking lowers the cutoff below the top of the velocity range. With tracking 12, p 0.5
        // and no offset or base pitch this is -600 cents, so 1000 becomes about 707. mBasePitch
        // must be complete by now because the cutoff follows it.
        const float cents = tracking * (p - 1.0f) * 100.0f + offset + mBasePitch;
        mFilterFrequency = float(r.u16(kFilterFrequency)) * std::exp2(cents / 1200.0f);
        if (!std::isfinite(mFilterFrequency)) mFilterFrequency = 0.0f;
        mFilterQ = float(r.s16(kFilterQ)) * 24.0f / 32767.0f;
        mFilterGain = float(r.data[kFilterGain]) / 25.5f;
        mFilterFrequencyNow = mEnvFilter * mFilterFrequency;
    }

    // Key scaling: envelopes run faster above the root key and slower below it.
    const float octaves = (float(note) - float(r.data[kRootKey])) / 12.0f;
    // With k = 32, a note one octave above the root gives 2: times halve and slopes double. A
    // negative k reverses the direction. Results that overflow or reach 0 become 1, so scaledTime
    // is never given a zero divisor.
    auto keyScale = [&](int8_t k) {
        if ((flags & kFixedRootKey) || k == 0) return 1.0f;
        const float s = std::exp2(octaves * float(k) / 32.0f);
        return std::isfinite(s) && s > 0.0f ? s : 1.0f;
    };
    if (flags & kVolumeEnvelope) {
        const float s = keyScale(r.s8(kVolumeKeyScaling));
        // Attack, decay and slope follow the key, but the release time does not. A stored slope of
        // 4096 is 1.0 per second, or 0.001 per ms, before scaling.
        setVolumeEnvelope(scaledTime(r.u16(kAttack), s), scaledTime(r.u16(kDecay), s), r.u16(kRelease),
                          float(r.data[kSustain]) / 127.0f,
                          float(r.s16(kSustainSlope)) / 4096.0f / 1000.0f * s);
    }
    if (flags & kPitchEnvelope) {
        // The depth is in cents: depth 12 with a start byte of 127 begins the envelope at 1200.
        const float depth = float(r.s8(kPitchDepth)) * 100.0f;
        const float s = keyScale(r.s8(kPitchKeyScaling));
        setPitchEnvelope(scaledTime(r.u16(kPitchAttack), s), scaledTime(r.u16(kPitchDecay), s),
                         r.u16(kPitchRelease), float(r.s8(kPitchStart)) * depth / 127.0f,
                         float(r.s8(kPitchPeak)) * depth / 127.0f,
                         float(r.s8(kPitchSustain)) * depth / 127.0f,
                         float(r.s8(kPitchEnd)) * depth / 127.0f,
                         float(r.s16(kPitchSlope)) * depth / 4096.0f / 1000.0f * s);
    }
    // The native voice starts at the envelopes' first values, not at full level for one update.
    mEnvGain = mBaseVolume * mEnvLevel;
    mEnvPitch = mBasePitch + mEnvPitchNow;

    if (r.weight() != 0 && group && group->noRepeat() && (flags & kEnterHistory)) {
        // Older entries of the group are cleared first, so this group takes up one live entry in
        // the ring.
        mSound.getPlayHistory().forget(mpBank, groupNo);
        mSound.getPlayHistory().note(mpBank, groupNo, recordNo);
    }
}

// --- play history --------------------------------------------------------------------------

int32_t sSound::PlayHistory::lastPlayedRecord(const rSoundBank* bank, uint32_t groupNo) {
    for (uint32_t k = 1; k <= kSize; ++k) {
        // Walks back from the newest entry, which lies just before mWrite. Adding kSize keeps the
        // index from going below zero: in a ring of 8 with mWrite 0, k = 1 reads slot 7.
        const Entry& e = mEntries[(mWrite + kSize - k) % kSize];
        // Cleared slots have a null bank; testing for it keeps a null argument from matching them.
        if (e.bank && e.bank == bank && e.groupNo == groupNo) return e.recordNo;
    }
    return -1;
}

void sSound::PlayHistory::forget(const rSoundBank* bank, uint32_t groupNo) {
    for (Entry& e : mEntries) {
        // The slot is emptied in place and mWrite does not move, so the order of the other entries
        // holds.
        if (e.bank == bank && e.groupNo == groupNo) e.bank = nullptr;
    }
}

void sSound::PlayHistory::note(const rSoundBank* bank, uint32_t groupNo, uint32_t recordNo) {
    // Once the ring is full this overwrites the slot written longest ago, whichever group it
    // belongs to.
    mEntries[mWrite] = Entry{bank, uint16_t(groupNo), uint16_t(recordNo)};
    mWrite = (mWrite + 1) % kSize;
}

void sSound::PlayHistory::clear() {
    for (Entry& e : mEntries) e = Entry{};
    mWrite = 0;
}

// --- queries -------------------------------------------------------------------------------

bool sSound::isRequestLooping(const cResource* resource, int32_t requestNo) const {
    // The type check is what makes the static_cast valid, and a negative number must be refused
    // before it turns into a huge unsigned one.
    if (!resource || requestNo < 0 || !resource->getDTI()->isKindOf(&rSoundRequest::DTI)) return false;
    const auto* request = static_cast<const rSoundRequest*>(resource);
    const rSoundRequest::Entry* entry = request->findRequest(uint32_t(requestNo));
    if (!entry) return false;
    const rSoundBank* bank = request->getBank(*entry);
    const rSoundBank::Group* group = bank ? bank->findGroup(entry->groupNo) : nullptr;
    // An empty group has no record to read a source from, so it counts as not looping.
    if (!group || group->recordCount() == 0) return false;
    // The answer comes from the one record getGroupRecords points at; the group's other records
    // are not consulted.
    const rSoundSource* source = bank->getGroupRecords(group)->source;
    return source && source->hasLoop();
}
