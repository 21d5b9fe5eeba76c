// sSound property list, master volumes and down-mix gains.

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/framework/resource.h"
#include "engine/sound/sound_rings.h"

namespace {

// The accessors below are plain function pointers that receive their object as void*. The cast is
// valid because registerProperties passes an sSound pointer as the owner of each entry.
sSound& self(void* owner) {
    return *static_cast<sSound*>(owner);
}

// Settings that the update and load threads read are read and written under the sound lock.
struct Locked {
    // The lock is held for as long as the object lives, so it needs a name in the accessor. A
    // getter's return value is copied out before the destructor releases the lock.
    explicit Locked(void* owner) : lock(self(owner).getSoundLock()) {}
    os::ScopedLock lock;
};

// Limits a linear gain to 0..kMasterMax; infinity ends at the maximum.
float clampMaster(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // NaN too
    return v > sSound::kMasterMax ? sSound::kMasterMax : v;
}

// An event entry has no value behind it: the variable pointer is null and the callback sits in the
// getter's place.
void addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xA, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

void addResource(JxPropertyList* list, void* owner, const char* name, cResource* (*getter)(void*),
                 void (*setter)(void*, cResource*)) {
    JxProperty record;
    record.initCustomAccessor(owner, name, "resource", jxPropertyFn(getter), jxPropertyFn(setter), 0,
                              nullptr, nullptr);
    list->addProperty(record);
}

// The accessors must convert to plain function pointers and so cannot capture anything; the slot
// is a template argument for that reason. The list shows decibels while the volume is stored as a
// linear gain: writing -20 stores 0.1, which reads back as -20.
template <uint32_t Slot>
void addMasterVolume(JxPropertyList* list, sSound* owner, const char* name) {
    list->addAccessor(
        owner, name, kJxPropF32,
        +[](void* o) { return sSound::masterGainToDecibel(self(o).getMasterVolume(Slot)); },
        +[](void* o, float db) { self(o).setMasterVolume(Slot, db, 1); }, 0);
}

template <uint32_t Which>
void addDownMixGain(JxPropertyList* list, sSound* owner, const char* name) {
    list->addAccessor(
        owner, name, kJxPropF32,
        +[](void* o) {
            // The order centre, LFE, Ls, Rs has to match the table in setDownMixGainDecibel, or an
            // entry would read one gain and write another.
            std::atomic<float>* g[4] = {&self(o).mCenterGain, &self(o).mLFEGain, &self(o).mLsGain,
                                        &self(o).mRsGain};
            return sSound::downMixGainToDecibel(g[Which]->load());
        },
        +[](void* o, float db) { self(o).setDownMixGainDecibel(Which, db); }, 0);
}

template <uint32_t Index>
void addListener(JxPropertyList* list, sSound* owner, const char* page, const char* name) {
    list->addMarker(page, kJxPropPageBegin, 2);
    list->addAccessor(
        owner, name, kJxPropMatrix44,
        +[](void* o, void* buffer) -> const void* {
            // The matrix is written into the caller's buffer and that buffer is returned, so the
            // list never holds a pointer into the sound system.
            self(o).getListenerMatrix(Index, static_cast<JxMatrix44*>(buffer));
            return buffer;
        },
        +[](void* o, const void* value) { self(o).setListener(*static_cast<const JxMatrix44*>(value), Index); },
        0);
    list->addMarker("", kJxPropPageEnd, 2);
}

template <uint32_t Speaker>
void addSpeaker(JxPropertyList* list, sSound* owner, const char* name) {
    list->addAccessor(
        owner, name, kJxPropF32,
        +[](void* o) {
            Locked l(o);
            return self(o).mSpeakerFraction[Speaker];
        },
        +[](void* o, float value) {
            // setSpeakerAngles takes four fractions at once, so a single one is changed by reading
            // them all, replacing one and writing them back. One lock spans the whole step;
            // otherwise two such edits could undo each other.
            Locked l(o);  // the other three fractions stay as they are
            float f[4];
            for (uint32_t k = 0; k < 4; ++k) f[k] = self(o).mSpeakerFraction[k];
            f[Speaker] = value;
            self(o).setSpeakerAngles(f[0], f[1], f[2], f[3]);
        },
        0);
}

// Getter for entries with no state behind them, paired with ignoreWrite, which drops what is
// written.
uint8_t readsFalse(void*) {
    return 0;
}
void ignoreWrite(void*, uint8_t) {}

}  // namespace

// --- master volumes ------------------------------------------------------------------------------

float sSound::decibelToGain(float db) {
    // -96 dB and below become exactly 0; 0 dB gives 1 and -6 dB about 0.501. The factor 0.05 is
    // the division by 20 of the amplitude formula.
    return db <= -96.0f ? 0.0f : float(std::pow(10.0, double(db) * 0.05));
}

float sSound::masterGainToDecibel(float gain) {
    // Zero is caught because its logarithm is minus infinity. A negative gain cannot come from the
    // master volumes, which are clamped before they are stored.
    return gain == 0.0f ? -96.0f : 20.0f * std::log10(gain);
}

float sSound::downMixGainToDecibel(float gain) {
    // Also catches negative gains, for which the logarithm would be NaN.
    return gain <= 0.0f ? -96.0f : 20.0f * std::log10(gain);
}

void sSound::setMasterVolume(uint32_t slot, float value, uint32_t isDecibel) {
    if (slot >= kMasterCount) return;
    // Clamped after the conversion, so the limit holds for decibels and linear values alike. A NaN
    // level passes through decibelToGain and ends as 0. The store is atomic and takes no sound
    // lock.
    mMasterVolume[slot].store(clampMaster(isDecibel ? decibelToGain(value) : value));
}

float sSound::getMasterVolume(uint32_t slot) const {
    // An unknown slot reads as silence, matching the setter, which ignores it.
    return slot < kMasterCount ? mMasterVolume[slot].load() : 0.0f;
}

void sSound::setTotalMasterVolume(float value, uint32_t isDecibel) {
    setMasterVolume(kMasterTotal, value, isDecibel);
}
void sSound::setSeMasterVolume(float value, uint32_t isDecibel) {
    setMasterVolume(kMasterSe, value, isDecibel);
}
void sSound::setBgmMasterVolume(float value, uint32_t isDecibel) {
    setMasterVolume(kMasterBgm, value, isDecibel);
}

void sSound::setDownMixGainDecibel(uint32_t which, float db) {
    // Writes have no effect until editing is switched on, and which must be 0 to 3.
    if (!mDownMixEdit || which > 3) return;
    std::atomic<float>* g[4] = {&mCenterGain, &mLFEGain, &mLsGain, &mRsGain};
    // There is no cut to zero here: -96 dB stores about 0.000016, which downMixGainToDecibel turns
    // back into about -96.
    g[which]->store(float(std::pow(10.0, double(db) * 0.05)));
}

// Does not look at mDownMixEdit, so the defaults can be restored while editing is off.
void sSound::setDefaultDownMixGains() {
    mCenterGain.store(kDefaultDownMixGain);
    mLFEGain.store(kDefaultDownMixGain);
    mLsGain.store(kDefaultDownMixGain);
    mRsGain.store(kDefaultDownMixGain);
}

// --- properties ----------------------------------------------------------------------------------

void sSound::registerProperties(JxPropertyList* list) {
    // The entries are given this object and functions, not current values, so each read or write
    // acts on the live object, and the list must not be used once the object is gone.
    addListener<0>(list, this, "Listener0", "ListeningMatrix[0]");
    addListener<1>(list, this, "Listener1", "ListeningMatrix[1]");
    addListener<2>(list, this, "Listener2", "ListeningMatrix[2]");
    addListener<3>(list, this, "Listener3", "ListeningMatrix[3]");

    // Group markers come in pairs: the entries up to the matching kJxPropGroupEnd belong to the
    // group, so a new entry has to go between the two.
    list->addMarker("Volume", kJxPropGroup, 6);
    addMasterVolume<kMasterTotal>(list, this, "TotalMasterVol");
    addMasterVolume<kMasterSe>(list, this, "SeMasterVol");
    addMasterVolume<kMasterBgm>(list, this, "BgmMasterVol");
    addMasterVolume<kMasterEnv>(list, this, "EnvMasterVol");
    addMasterVolume<kMasterVoice>(list, this, "VoiceMasterVol");
    addMasterVolume<kMasterSystem>(list, this, "SystemMasterVol");
    addMasterVolume<kMasterEvent>(list, this, "EventMasterVol");
    list->addAccessor(
        this, "CorrectVolume", kJxPropBool,
        +[](void* o) -> uint8_t {
            Locked l(o);
            return self(o).mCorrectVolume;
        },
        +[](void* o, uint8_t v) {
            Locked l(o);
            // Any non-zero byte counts as true, so the flag always reads back as 0 or 1.
            self(o).mCorrectVolume = v != 0;
        },
        0);
    list->addMarker("", kJxPropGroupEnd, 2);

    addResource(
        list, this, "mpCurveSet", +[](void* o) { return self(o).mpCurveSet; },
        +[](void* o, cResource* r) {
            Locked l(o);
            // The setter passes the member and the new resource to setHeldResource instead of
            // assigning the pointer; the other resource entries here do the same.
            self(o).setHeldResource(self(o).mpCurveSet, r);
        });
    addResource(
        list, this, "mpDirectionalSet", +[](void* o) { return self(o).mpDirectionalSet; },
        +[](void* o, cResource* r) {
            Locked l(o);
            self(o).setHeldResource(self(o).mpDirectionalSet, r);
        });
    addResource(
        list, this, "Reverb", +[](void* o) { return self(o).mpReverb; },
        +[](void* o, cResource* r) { self(o).setHeldResource(self(o).mpReverb, r); });
    addResource(
        list, this, "EQ", +[](void* o) { return self(o).mpEQ; },
        +[](void* o, cResource* r) { self(o).setHeldResource(self(o).mpEQ, r); });

    list->addMarker("Doppler", kJxPropGroup, 6);
    list->addAccessor(
        this, "DopplerMasterScaler", kJxPropF32,
        +[](void* o) {
            Locked l(o);
            return self(o).mDopplerMasterScaler;
        },
        +[](void* o, float v) {
            Locked l(o);
            // Limited to 0..1. A NaN fails the first comparison and becomes 0, and 1.5 becomes 1.
            self(o).mDopplerMasterScaler = v >= 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f;
        },
        0);
    list->addAccessor(
        this, "mSonicSpeed", kJxPropF32,
        +[](void* o) {
            Locked l(o);
            return self(o).mSonicSpeed;
        },
        +[](void* o, float v) {
            Locked l(o);
            self(o).mSonicSpeed = v;
        },
        0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("SpeakerAngle", kJxPropGroup, 6);
    // The number is both the index into mSpeakerFraction and the argument position in
    // setSpeakerAngles: left front, right front, left rear, right rear.
    addSpeaker<0>(list, this, "LeftFront");
    addSpeaker<1>(list, this, "RightFront");
    addSpeaker<2>(list, this, "LeftRear");
    addSpeaker<3>(list, this, "RightRear");
    addEvent(list, this, "Default Angle",
             [](void* o, uintptr_t) { self(o).setSpeakerAngles(0.25f, 0.25f, 0.75f, 0.75f); });
    addEvent(list, this, "ITU-R Angle", [](void* o, uintptr_t) {
        // As fractions of half a turn, 0.1666667 is 30 degrees and 0.611111 is 110 degrees, the
        // front and surround angles of the ITU-R layout. The default angles above are 45 and 135
        // degrees.
        self(o).setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f);
    });
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("DownMix", kJxPropGroup, 6);
    // Gate for the four gains of this group: while it is off, writing them changes nothing, though
    // they can still be read.
    list->addAccessor(
        this, "EditEnable", kJxPropBool, +[](void* o) -> uint8_t { return self(o).mDownMixEdit; },
        +[](void* o, uint8_t v) { self(o).mDownMixEdit = v != 0; }, 0);
    addEvent(list, this, "Default Gain", [](void* o, uintptr_t) { self(o).setDefaultDownMixGains(); });
    addDownMixGain<0>(list, this, "CenterGain");
    addDownMixGain<1>(list, this, "LFEGain");
    addDownMixGain<2>(list, this, "LsGain");
    addDownMixGain<3>(list, this, "RsGain");
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Request", kJxPropGroup, 6);
    list->addAccessor(this, "SeRequestKill", kJxPropBool, &readsFalse, &ignoreWrite, 0);
    list->addAccessor(this, "StreamRequestKill", kJxPropBool, &readsFalse, &ignoreWrite, 0);
    // Unlike the two switches above, this entry and the next one call into the sound system when
    // triggered.
    addEvent(list, this, "SE All Stop", [](void* o, uintptr_t) { self(o).stopNow(nullptr, -1, -1, 0); });
    addEvent(list, this, "Stream All Stop",
             [](void* o, uintptr_t) { self(o).stopStreamNow(nullptr, -1, -1, 0); });
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Mute Dry/Wet", kJxPropGroup, 6);
    list->addAccessor(this, "Dry", kJxPropBool, &readsFalse, &ignoreWrite, 0);
    list->addAccessor(this, "Wet", kJxPropBool, &readsFalse, &ignoreWrite, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("LinkLimit", kJxPropGroup, 6);
    list->addAccessor(
        this, "SeLinkMax", kJxPropU32,
        +[](void* o) {
            Locked l(o);
            return self(o).mSeLinkMax;
        },
        +[](void* o, uint32_t v) {
            Locked l(o);
            self(o).mSeLinkMax = v;
        },
        0);
    list->addAccessor(
        this, "StreamLinkMax", kJxPropU32,
        +[](void* o) {
            Locked l(o);
            return self(o).mStreamLinkMax;
        },
        +[](void* o, uint32_t v) {
            Locked l(o);
            self(o).mStreamLinkMax = v;
        },
        0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Other", kJxPropGroup, 6);
    list->addAccessor(
        this, "IsStereoLFE", kJxPropBool,
        +[](void* o) -> uint8_t {
            Locked l(o);
            return self(o).mIsStereoLFE;
        },
        +[](void* o, uint8_t v) {
            Locked l(o);
            self(o).mIsStereoLFE = v != 0;
        },
        0);
    list->addAccessor(
        this, "ExternalEQNo", kJxPropS32,
        +[](void* o) {
            Locked l(o);
            // A signed property handled through unsigned accessors: -1 leaves as 0xFFFFFFFF, and
            // the cast in the setter turns it back into -1.
            return uint32_t(self(o).mExternalEQNo);
        },
        +[](void* o, uint32_t v) {
            Locked l(o);
            self(o).mExternalEQNo = int32_t(v);
        },
        0);
    list->addMarker("", kJxPropGroupEnd, 2);
}
