/*
 * Loads and saves vibration patterns and plays them as pad motor levels and camera shakes. A
 * resource keeps its checked data block in file layout, and entries and records are read from it
 * by offset on every update. A request takes a free slot and a reference on its resource. Each
 * update() advances the running slots, refreshes their distance factors and merges them into
 * outputs per pad and per viewport, which the motor and view functions then read. A request or a
 * stop therefore shows in the outputs only after the next update.
 */
#include "engine/framework/vibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit.h"

JX_DEFINE_CLASS(rVibration, cResource, 0);
JX_DEFINE_CLASS(sVibration, cSystem, 0);

std::atomic<sVibration*> sVibration::sInstance{nullptr};
// Source of camera positions and joint matrices. It may be null, and the code that uses it then
// falls back to stored positions.
std::atomic<sVibrationLink*> sVibration::sLink{nullptr};

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr uint16_t kReadOnly = 0x1;

// Assembles the value byte by byte, lowest first, so neither the alignment of the pointer nor the
// byte order of the machine matters. The bytes 34 12 00 00 give 0x1234.
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A record of kVibRecordSize bytes at `offset` lies whole inside the block.
bool recordFits(uint32_t offset, uint32_t size) {
    // The sum is made in 64 bits, because an offset close to 0xFFFFFFFF would wrap in 32 bits and
    // appear to fit.
    return static_cast<uint64_t>(offset) + kVibRecordSize <= size;
}

// Dying, dead and removed units count as gone, as does null. The state is read through the
// pointer, so a pointer that is not null must still refer to an existing unit.
bool unitAlive(const cUnit* unit) {
    if (!unit) return false;
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

float distance(const JxVector3& a, const JxVector3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// 1 up to the inner distance, 0 from the outer one on, linear between.
float distanceFactor(float d, float inner, float outer) {
    // With inner 10 and outer 30, a distance of 15 gives 15 / 20 = 0.75. The two tests leave only
    // distances strictly between the limits for the division, so equal limits make a hard edge
    // instead of dividing by zero.
    if (d <= inner) return 1.0f;
    if (d >= outer) return 0.0f;
    return (outer - d) / (outer - inner);
}

// A level as a motor value: held to 0..1 (NaN is 0), times 65535, truncated.
uint32_t motorValue(float level) {
    // Written as a negated comparison so that NaN, which fails every comparison, ends up here too.
    // A level of 0.5 becomes 32767.
    if (!(level > 0.0f)) return 0;
    if (level >= 1.0f) return 65535;
    return static_cast<uint32_t>(level * 65535.0f);
}

// A non-negative real as a whole count, truncated and held to the 32-bit range (NaN is 0).
uint32_t toCount(double value) {
    if (!(value > 0.0)) return 0;
    // Converting a double outside the range of the integer type is undefined in C++, so large
    // values are caught before the cast.
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// The translation sits in the fourth row of the matrix.
JxVector3 translationOf(const JxMatrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    // An event has no variable behind it, hence the null pointer. Its callback travels in the
    // getter field instead.
    record.initVariable(owner, kJxPropEvent, name, nullptr, kJxPropAttrNoSave, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

}  // namespace

// =============================================================================================
// The "vib" file

bool readVibHeader(const uint8_t* bytes, size_t size, VibHeader* out, const char** error) {
    const char* reason = nullptr;
    VibHeader header;
    // This test comes first because the reads below need a whole header, and because the later
    // subtraction of the header size from size would otherwise wrap.
    if (!bytes || size < kVibHeaderSize) {
        reason = "shorter than its header";
    } else {
        header.magic = readU32(bytes);
        header.version = readU32(bytes + 4);
        header.dataSize = readU32(bytes + 8);
        header.baseFps = readU16(bytes + 12);
        header.listCount = readU16(bytes + 14);
        if (header.magic != kVibMagic)
            reason = "not a vibration file";
        else if (header.version != kVibVersion)
            reason = "unknown version";
        else if (header.dataSize == 0)
            reason = "no data";
        else if (header.dataSize > size - kVibHeaderSize)
            reason = "data size beyond the end of the file";
    }
    // On success the caller's error is set to null. The output header is written only when all
    // checks pass, and bytes after the declared data are accepted.
    if (error) *error = reason;
    if (reason) return false;
    if (out) *out = header;
    return true;
}

// The data begins with the entry list, two words per entry, and the words lead to records by
// offsets counted from the start of the data. Checks that the list and each record it names lie
// inside the block, and stops at the first that does not. An empty list passes.
bool checkVibData(const uint8_t* data, uint32_t size, uint32_t listCount, const char** error) {
    const char* reason = nullptr;
    if (!data && size != 0) {
        reason = "no data";
    } else if (static_cast<uint64_t>(listCount) * kVibEntrySize > size) {
        reason = "list larger than the data";
    } else {
        for (uint32_t i = 0; i < listCount && !reason; ++i) {
            VibEntry entry;
            // The 32-bit product cannot wrap here, since the whole list was just shown to fit in
            // size.
            entry.padWord = readU32(data + i * kVibEntrySize);
            entry.cameraWord = readU32(data + i * kVibEntrySize + 4);
            if (entry.hasPadRecord() && !recordFits(entry.padOffset(), size))
                reason = "pad record outside the data";
            else if (entry.hasCameraRecord() && !recordFits(entry.cameraOffset(), size))
                reason = "camera record outside the data";
        }
    }
    if (error) *error = reason;
    return reason == nullptr;
}

bool readVibEntry(const uint8_t* data, uint32_t size, uint32_t listCount, uint32_t listNo,
                  VibEntry* out) {
    // Entry numbers come from callers, so they are checked on each read. On failure the output is
    // left untouched.
    if (!data || listNo >= listCount) return false;
    const uint64_t offset = static_cast<uint64_t>(listNo) * kVibEntrySize;
    if (offset + kVibEntrySize > size) return false;
    out->padWord = readU32(data + offset);
    out->cameraWord = readU32(data + offset + 4);
    return true;
}

bool readVibPadRecord(const uint8_t* data, uint32_t size, const VibEntry& entry,
                      VibPadRecord* out) {
    // The range is tested again here, so the function does not depend on an earlier checkVibData.
    // The last field ends 44 bytes into the record, which kVibRecordSize has to cover.
    if (!data || !entry.hasPadRecord() || !recordFits(entry.padOffset(), size)) return false;
    const uint8_t* p = data + entry.padOffset();
    out->flags = readU32(p);
    out->inner = readF32(p + 8);
    out->outer = readF32(p + 12);
    out->leftStart = readF32(p + 16);
    out->leftEnd = readF32(p + 20);
    out->leftRamp = readU32(p + 24);
    out->rightStart = readF32(p + 32);
    out->rightEnd = readF32(p + 36);
    out->rightRamp = readU32(p + 40);
    return true;
}

bool readVibCameraRecord(const uint8_t* data, uint32_t size, const VibEntry& entry,
                         VibCameraRecord* out) {
    if (!data || !entry.hasCameraRecord() || !recordFits(entry.cameraOffset(), size)) return false;
    const uint8_t* p = data + entry.cameraOffset();
    out->flags = readU32(p);
    out->inner = readF32(p + 8);
    out->outer = readF32(p + 12);
    // Three consecutive floats, one amplitude for each camera axis.
    for (uint32_t i = 0; i < 3; ++i) out->amplitude[i] = readF32(p + 16 + 4 * i);
    out->targetFactor = readF32(p + 28);
    out->period = readU32(p + 32);
    out->duration = readU32(p + 36);
    out->fadeOut = readU32(p + 40);
    return true;
}

// =============================================================================================
// rVibration

namespace {

// A block of the TEMPORARY allocator, freed on every path out of the scope.
class TemporaryBlock {
public:
    // The block may be null when the allocation fails, so users test get() before writing.
    explicit TemporaryBlock(uint32_t size)
        : mpAllocator(getAllocator(kJxAllocTemporary)),
          mpBlock(static_cast<uint8_t*>(mpAllocator->allocate(size, 16))) {}
    ~TemporaryBlock() { mpAllocator->free(mpBlock); }
    // A copy would free the same block a second time.
    TemporaryBlock(const TemporaryBlock&) = delete;
    TemporaryBlock& operator=(const TemporaryBlock&) = delete;
    uint8_t* get() const { return mpBlock; }

private:
    JxAllocator* mpAllocator;
    uint8_t* mpBlock;
};

uint32_t resourceSizeProperty(void* owner) {
    return static_cast<rVibration*>(owner)->getDataSize() + rVibration::kPublishedBaseSize;
}

}  // namespace

rVibration::rVibration() {
    setAttr(kDefaultAttributes);
}

rVibration::~rVibration() {
    unload();
}

void rVibration::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addAccessor(this, "mResourceSize", kJxPropU32, &resourceSizeProperty, nullptr, kReadOnly);
    list->addVariable(this, "mBaseFps", kJxPropF32, &mBaseFps, kReadOnly);
    list->addVariable(this, "mListNum", kJxPropU32, &mListNum, kReadOnly);
}

// Must use the same allocator as setDataSize. The base rate and list count are left alone, so
// callers that drop the data for good reset those themselves.
void rVibration::freeData() {
    if (mpData) getAllocator(DTI.getCategory())->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

// The old block is freed before the new one is requested, so a failed or zero-sized call leaves
// the resource without data. A new block is zero-filled.
bool rVibration::setDataSize(uint32_t n) {
    freeData();
    if (n == 0) return false;
    mpData = static_cast<uint8_t*>(getAllocator(DTI.getCategory())->allocate(n, 16));
    if (!mpData) return false;
    std::memset(mpData, 0, n);
    mDataSize = n;
    return true;
}

// Reads the whole stream into a temporary image and checks it there; only a valid data part is
// copied into the resource. A failure at any step empties the resource, including data from an
// earlier load.
bool rVibration::load(JxStream* stream) {
    const char* error = nullptr;
    const uint32_t size = stream ? stream->getSize() : 0;
    if (size == 0) {
        error = "empty stream";
    } else {
        TemporaryBlock image(size);
        VibHeader header;
        if (!image.get())
            error = "out of memory";
        else if (stream->read(image.get(), size) != size)
            error = "short read";
        else if (readVibHeader(image.get(), size, &header, &error) &&
                 checkVibData(image.get() + kVibHeaderSize, header.dataSize, header.listCount,
                              &error)) {
            // The existing data is replaced only at this point, after the header, the list and the
            // record offsets have passed.
            if (setDataSize(header.dataSize)) {
                std::memcpy(mpData, image.get() + kVibHeaderSize, header.dataSize);
                mBaseFps = header.baseFps;
                mListNum = header.listCount;
            } else {
                error = "out of memory";
            }
        }
    }
    if (!error) return true;
    std::fprintf(stderr, "vib \"%s\": %s\n", getPath(), error);
    // Empty, with the attributes the manager gave it.
    freeData();
    mBaseFps = 0.0f;
    mListNum = 0;
    return false;
}

bool rVibration::save(JxStream* stream) {
    if (!mpData || mDataSize == 0 || !stream) return false;
    // Added in 64 bits, then refused above 32 bits because the stream takes a 32-bit length.
    const uint64_t total = static_cast<uint64_t>(kVibHeaderSize) + mDataSize;
    if (total > 0xFFFFFFFFu) return false;
    TemporaryBlock image(static_cast<uint32_t>(total));
    uint8_t* p = image.get();
    if (!p) return false;
    writeU32(p, kVibMagic);
    writeU32(p + 4, kVibVersion);
    writeU32(p + 8, mDataSize);
    // The header has 16 bits for the rate, so a fraction is lost: 29.97 is saved as 29.
    writeU16(p + 12, static_cast<uint16_t>(std::min<uint32_t>(toCount(mBaseFps), 0xFFFF)));
    writeU16(p + 14, static_cast<uint16_t>(std::min<uint32_t>(mListNum, 0xFFFF)));
    // The block can go out unchanged, because its offsets count from the start of the data and not
    // of the file.
    std::memcpy(p + kVibHeaderSize, mpData, mDataSize);
    return stream->write(p, static_cast<uint32_t>(total)) == total;
}

// Unlike a failed load, this also puts the attributes back to their defaults.
void rVibration::unload() {
    freeData();
    mBaseFps = 0.0f;
    mListNum = 0;
    setAttr(kDefaultAttributes);
}

// =============================================================================================
// sVibration

sVibration::sVibration() {
    mVibPad = getDefaultPadMask();
    mVibCamera = getDefaultCameraMask();
    sInstance.store(this, std::memory_order_release);
    clearAll();
}

sVibration::~sVibration() {
    setDefaultVibration(nullptr);
    for (Slot& slot : mSlot) freeSlot(slot);
    sVibration* self = this;
    // Clears the global pointer only if it still names this object, so a newer instance stays
    // registered. The exchange needs a variable it can overwrite, hence self.
    sInstance.compare_exchange_strong(self, nullptr);
}

uint64_t sVibration::getTime() {
    sMain* main = sMain::getInstance();
    // Without a main system time stands still at 0, and update() then sees no time passing.
    return main ? main->getTimer() : 0;
}

void sVibration::setDefaultVibration(rVibration* resource) {
    if (resource == mpVibration) return;
    // The new reference is taken before the old one is given up. If addRef refuses, the default
    // becomes null instead of keeping the previous resource.
    if (resource && !resource->addRef()) resource = nullptr;
    rVibration* old = mpVibration;
    mpVibration = resource;
    if (old) old->release();
}

// A value out of range is taken as a step past the end: from 0 it goes to the last viewport, from
// any other number back to 0. Counting down from 0 arrives as 0xFFFFFFFF and so wraps to the last
// one.
void sVibration::setPadViewportNo(uint32_t pad, uint32_t value) {
    uint32_t& number = mPadViewportNo[pad % kPadCount];
    if (value < kViewportCount)
        number = value;
    else
        number = number == 0 ? kViewportCount - 1 : 0;
}

void sVibration::clearAll() {
    setDefaultVibration(nullptr);
    for (Slot& slot : mSlot) freeSlot(slot);
    // Ids start again from 0, so ids handed out earlier must not be used after this.
    mVibrationId = 0;
    clearOutputs();
}

void sVibration::clearOutputs() {
    for (PadOutput& out : mPadOutput) out = PadOutput{};
    for (ViewportOutput& out : mViewportOutput) out = ViewportOutput{};
}

// The slot is emptied before the reference is released, so it no longer names the resource when
// release() runs. Callers must not go on using the slot's old contents.
void sVibration::freeSlot(Slot& slot) {
    rVibration* resource = slot.mpResource;
    slot = Slot{};
    if (resource) resource->release();
}

// --- requests ----------------------------------------------------------------------------------

int32_t sVibration::startRequest(uint32_t listNo, uint32_t priority, uint32_t mask,
                                 rVibration* resource) {
    // Does the common work of the three request calls, which hold the system lock around it.
    // Returns a slot index, not an id, or -1 when there is no resource, no such entry, nothing to
    // play or no free slot.
    rVibration* pattern = resource ? resource : mpVibration;
    if (!pattern) return -1;
    VibEntry entry;
    if (!pattern->getEntry(listNo, &entry)) return -1;
    if (entry.padFlag() == 0 && entry.cameraWord == 0) return -1;
    int32_t index = -1;
    for (uint32_t i = 0; i < kSlotCount && index < 0; ++i)
        if (!mSlot[i].isRunning()) index = static_cast<int32_t>(i);
    // The reference is taken as the last thing that can fail, so no earlier exit has one to give
    // back.
    if (index < 0 || !pattern->addRef()) return -1;

    Slot& slot = mSlot[index];
    rVibration* old = slot.mpResource;
    slot = Slot{};
    if (old) old->release();
    slot.mpResource = pattern;
    slot.mListNo = listNo;
    slot.mPriority = priority;
    // Ids stay within 31 bits so that they are never negative and cannot be confused with the
    // failure value -1. After 0x7fffffff comes 0.
    slot.mId = static_cast<int32_t>(mVibrationId & 0x7fffffffu);
    mVibrationId = (mVibrationId + 1) & 0x7fffffffu;
    // Any flag other than 0 starts the part. Flags other than 1 are ended by updateSlot when it
    // first processes the slot.
    if (entry.padFlag() != 0) {
        slot.mPadRunning = true;
        slot.mPadMask = static_cast<uint8_t>(mask >> kMaskPadShift);
        slot.mLeftPhase = slot.mRightPhase = kPhaseRunning;
    } else {
        slot.mLeftPhase = slot.mRightPhase = kPhaseDone;
    }
    if (entry.cameraWord != 0) {
        slot.mCameraRunning = true;
        slot.mViewportMask = static_cast<uint8_t>(mask >> kMaskViewportShift);
        slot.mCameraPhase = kPhaseRunning;
    } else {
        slot.mCameraPhase = kPhaseDone;
    }
    // Full strength is the starting point, and it stays that way for a request without a listener
    // or for a record that does not fade with distance.
    std::fill(std::begin(slot.mPadFactor), std::end(slot.mPadFactor), 1.0f);
    std::fill(std::begin(slot.mViewportFactor), std::end(slot.mViewportFactor), 1.0f);
    return index;
}

int32_t sVibration::request(uint32_t listNo, uint32_t priority, uint32_t mask,
                            rVibration* resource) {
    cSystemLock guard(*this);
    const int32_t index = startRequest(listNo, priority, mask, resource);
    return index < 0 ? -1 : mSlot[index].mId;
}

int32_t sVibration::requestAt(uint32_t listNo, uint32_t priority, const JxVector3& position,
                              uint32_t mask, rVibration* resource) {
    cSystemLock guard(*this);
    const int32_t index = startRequest(listNo, priority, mask, resource);
    if (index < 0) return -1;
    Slot& slot = mSlot[index];
    // The listener is looked up per viewport on each update, so the strength follows the cameras
    // while the source stays where it was placed.
    slot.mListenerMode = kModeCamera;
    slot.mSourceMode = kModeFixed;
    slot.mSourcePos = position;
    return slot.mId;
}

int32_t sVibration::requestOnUnit(uint32_t listNo, uint32_t priority, cUnit* unit, int32_t joint,
                                  uint32_t mask, rVibration* resource) {
    cSystemLock guard(*this);
    const int32_t index = startRequest(listNo, priority, mask, resource);
    if (index < 0) return -1;
    Slot& slot = mSlot[index];
    // Tested after the slot is set up, so a refused unit gives the slot and its reference back but
    // still uses up an id.
    if (!unitAlive(unit)) {
        freeSlot(slot);
        return -1;
    }
    slot.mListenerMode = kModeCamera;
    slot.mSourceMode = kModeUnit;
    slot.mpSourceUnit = unit;
    slot.mSourceJoint = joint;
    return slot.mId;
}

void sVibration::stop(int32_t id) {
    // Makes it harmless to pass on the -1 of a failed request.
    if (id < 0) return;
    cSystemLock guard(*this);
    for (Slot& slot : mSlot) {
        if (slot.isRunning() && slot.mId == id) {
            freeSlot(slot);
            return;
        }
    }
}

void sVibration::stopAll() {
    cSystemLock guard(*this);
    for (Slot& slot : mSlot)
        if (slot.isRunning()) freeSlot(slot);
}

void sVibration::finishAll(float seconds) {
    // Also rejects NaN. What passes gives a length of at least 1, so a fade always has a length to
    // divide by; 0.5 seconds becomes 500.
    if (!(seconds > 0.001f)) return;
    // Lengths beyond the 16-bit millisecond field are held to its largest value.
    const uint16_t length =
        static_cast<uint16_t>(std::min<uint32_t>(toCount(seconds * 1000.0), 0xFFFF));
    cSystemLock guard(*this);
    for (Slot& slot : mSlot) {
        // A slot that is already fading keeps its own fade, so repeated calls do not prolong it.
        if (!slot.isRunning() || slot.mFinishPhase != 0) continue;
        slot.mFinishLength = length;
        slot.mFinishElapsed = 0;
        slot.mFinishPhase = 1;
    }
}

// Starts a request from the values set through the properties. Without a default resource, or with
// an unknown request type, nothing happens.
void sVibration::fireRequest() {
    if (!mpVibration) return;
    const uint32_t mask = mVibPad | mVibCamera << kMaskViewportShift;
    switch (mVibReqType) {
        case kRequestPlain:
            request(mVibListNo, mVibPriority, mask, mpVibration);
            break;
        case kRequestAt:
            requestAt(mVibListNo, mVibPriority, mVibPos, mask, mpVibration);
            break;
        case kRequestOnUnit:
            requestOnUnit(mVibListNo, mVibPriority, mpVibUnit, mVibUnitParentNo, mask, mpVibration);
            break;
        default:
            break;
    }
}

// --- per frame ---------------------------------------------------------------------------------

void sVibration::update() {
    const uint64_t now = getTime();
    // The first update has no earlier time to compare with, and a timer that went back would wrap
    // the unsigned difference; both count as no time passed.
    const uint64_t delta = mTimeStarted && now > mPreviousTime ? now - mPreviousTime : 0;
    mTimeStarted = true;
    mPreviousTime = now;
    mDeltaTime = toCount(static_cast<double>(delta) * mDeltaTimeScale);

    uint32_t selected = 0;
    for (Slot& slot : mSlot) {
        // updateSlot returns false once it has freed the slot, so the priority of an emptied slot
        // is not considered.
        if (!slot.isRunning() || !updateSlot(slot, mDeltaTime)) continue;
        if (slot.mPadRunning) selected = std::max(selected, slot.mPriority);
        if (slot.mCameraRunning && slot.mPriority != 0) selected = slot.mPriority;
    }

    // Merging waits for a second pass because the selected priority is known only after all slots
    // have advanced.
    clearOutputs();
    for (const Slot& slot : mSlot) {
        if (slot.mPadRunning && slot.mPriority == selected) {
            for (uint32_t k = 0; k < kPadCount; ++k) {
                if (!(slot.mPadMask & (1u << k))) continue;
                PadOutput& out = mPadOutput[k];
                out.mVibrating = true;
                // Pads take the strongest level per motor: slots at 0.4 and 0.7 give 0.7, not 1.1.
                out.mLeft = std::max(out.mLeft, slot.mLeftLevel * slot.mPadFactor[k]);
                out.mRight = std::max(out.mRight, slot.mRightLevel * slot.mPadFactor[k]);
            }
        }
        if (slot.mCameraRunning && slot.mPriority == 0) {
            for (uint32_t k = 0; k < kViewportCount; ++k) {
                if (!(slot.mViewportMask & (1u << k))) continue;
                ViewportOutput& out = mViewportOutput[k];
                const float factor = slot.mViewportFactor[k];
                out.mShaking = true;
                // Camera shakes are summed, so several can overlap. The target moves by the same
                // shake scaled with the target factor of the pattern.
                out.mCameraOffset = vecAdd(out.mCameraOffset, vecScale(slot.mShake, factor));
                out.mTargetOffset =
                    vecAdd(out.mTargetOffset, vecScale(slot.mShake, slot.mTargetFactor * factor));
            }
        }
    }
}

// Advances one slot and returns false if that freed it. The parts are evaluated at the time
// reached so far and the step is added afterwards, so a new slot first plays the very start of its
// pattern.
bool sVibration::updateSlot(Slot& slot, uint32_t dt) {
    sMain* main = sMain::getInstance();
    if (main && main->isPaused()) {
        // During a pause the pattern time and levels stand still, but distances are still
        // refreshed.
        refreshDistanceFactors(slot);
        return true;
    }
    const rVibration* pattern = slot.mpResource;
    VibEntry entry;
    if (!pattern || !pattern->getEntry(slot.mListNo, &entry)) {
        freeSlot(slot);
        return false;
    }
    // Pattern time units per millisecond; a pattern without a base rate runs in milliseconds.
    const float fps = main ? main->getFps() : 0.0f;
    const float base = pattern->getBaseFps();
    const double ratio = fps > 0.0f && base > 0.0f ? static_cast<double>(base / fps) : 1.0;
    // With a base rate of 30, a current rate of 60 and a dt of 16, the ratio is 0.5 and the step
    // 8.
    const uint32_t step = toCount(ratio * dt);

    float fade = 1.0f;
    // The step is held to 16 bits before the addition and the sum after it, so the elapsed value
    // sticks at 65535 instead of wrapping and can still reach the longest fade length.
    if (slot.mFinishPhase == 1) {
        const uint32_t elapsed =
            std::min<uint32_t>(slot.mFinishElapsed + std::min<uint32_t>(step, 0xFFFF), 0xFFFF);
        if (elapsed >= slot.mFinishLength) {
            freeSlot(slot);
            return false;
        }
        slot.mFinishElapsed = static_cast<uint16_t>(elapsed);
        // Elapsed is below the length here, so the factor stays above 0: length 500 with 125
        // elapsed gives 0.75.
        fade = static_cast<float>(slot.mFinishLength - elapsed) /
               static_cast<float>(slot.mFinishLength);
    }

    if (slot.mPadRunning) {
        // The part ends one update after both motors are done, which lets their final levels reach
        // the outputs once.
        if (slot.mLeftPhase == kPhaseDone && slot.mRightPhase == kPhaseDone) {
            slot.mPadRunning = false;
        } else if (entry.padFlag() == 1) {
            VibPadRecord record;
            evaluatePad(slot, pattern->getPadRecord(entry, &record) ? &record : nullptr, fade);
        } else {
            // A part with an unknown flag has nothing to play: it ends instead of holding the
            // slot for ever.
            slot.mLeftPhase = slot.mRightPhase = kPhaseDone;
            slot.mPadRunning = false;
        }
    }
    if (slot.mCameraRunning) {
        if (slot.mCameraPhase == kPhaseDone) {
            slot.mCameraRunning = false;
        } else if (entry.cameraFlag() == 1) {
            VibCameraRecord record;
            evaluateCamera(slot, pattern->getCameraRecord(entry, &record) ? &record : nullptr,
                           fade);
        } else {
            slot.mCameraPhase = kPhaseDone;
            slot.mShake = {};
            slot.mCameraRunning = false;
        }
    }

    // Neither part is left, so the slot and its reference on the resource are given up.
    if (!slot.isRunning()) {
        freeSlot(slot);
        return false;
    }
    // Held at the largest value, since wrapping to 0 would play the pattern again from its start.
    slot.mElapsed = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(slot.mElapsed) + step, 0xFFFFFFFFu));
    refreshDistanceFactors(slot);
    return true;
}

void sVibration::evaluatePad(Slot& slot, const VibPadRecord* record, float fade) {
    const uint32_t e = slot.mElapsed;
    // Moves one motor from start to end over the ramp. From 0.2 to 0.8 over 100, time 25 gives
    // 0.35 before the fade. A motor that is done returns at once and so holds its last level while
    // the other one is still running.
    auto motor = [&](uint8_t& phase, float& level, float start, float end, uint32_t ramp) {
        if (phase != kPhaseRunning) return;
        // A missing record or an empty ramp ends the motor without touching its level, and avoids
        // dividing by zero.
        if (!record || ramp == 0) {
            phase = kPhaseDone;
        } else if (e < ramp) {
            const float t = static_cast<float>(e) / static_cast<float>(ramp);
            level = fade * (start * (1.0f - t) + end * t);
        } else {
            level = end * fade;
            phase = kPhaseDone;
        }
    };
    motor(slot.mLeftPhase, slot.mLeftLevel, record ? record->leftStart : 0.0f,
          record ? record->leftEnd : 0.0f, record ? record->leftRamp : 0);
    motor(slot.mRightPhase, slot.mRightLevel, record ? record->rightStart : 0.0f,
          record ? record->rightEnd : 0.0f, record ? record->rightRamp : 0);
}

// Shakes along a fixed amplitude vector with a sine over the elapsed time. The result is in camera
// axes; getShakenViewMatrix turns it into world space.
void sVibration::evaluateCamera(Slot& slot, const VibCameraRecord* record, float fade) {
    if (slot.mCameraPhase != kPhaseRunning) return;
    const uint32_t e = slot.mElapsed;
    if (record && e < record->duration) {
        // A period of 0 has no oscillation.
        const float s =
            record->period == 0
                ? 0.0f
                : tableSin(static_cast<float>(e) * kTwoPi / static_cast<float>(record->period));
        float scale = s * fade;
        // With duration 1000 and fade-out 200, time 900 scales by 100 / 200 = 0.5. The signed
        // 64-bit difference allows a fade-out longer than the duration. A fade-out of 0 never gets
        // to the division, as the time is below the duration here.
        if (static_cast<int64_t>(record->duration) - record->fadeOut < static_cast<int64_t>(e))
            scale *= static_cast<float>(record->duration - e) / static_cast<float>(record->fadeOut);
        slot.mShake = {record->amplitude[0] * scale, record->amplitude[1] * scale,
                       record->amplitude[2] * scale, 0.0f};
    } else {
        // The shake is zeroed for this last update, so the camera is back in place before the part
        // ends.
        slot.mShake = {};
        slot.mCameraPhase = kPhaseDone;
    }
    if (record) slot.mTargetFactor = record->targetFactor;
}

// In camera mode each viewport has its own listener. The stored position serves the other modes
// and also steps in when no link or camera answers.
JxVector3 sVibration::listenerFor(const Slot& slot, uint32_t viewport) const {
    if (slot.mListenerMode == kModeCamera) {
        JxVector3 position;
        if (sVibrationLink* link = getLink();
            link && link->getViewportCameraPosition(viewport, &position))
            return position;
    }
    return slot.mListenerPos;
}

void sVibration::refreshDistanceFactors(Slot& slot) {
    // Requests without a position leave here and keep their factors of 1.
    if (slot.mListenerMode == kModeNone) return;
    sVibrationLink* link = getLink();
    // Updates a position that is tied to a unit's joint. When the unit is no longer alive or the
    // joint cannot be read, the last position is kept, the mode becomes fixed and the pointer is
    // dropped, so the unit is not looked at again.
    auto follow = [link](uint8_t& mode, cUnit*& unit, int32_t joint, JxVector3& position) {
        if (mode != kModeUnit) return;
        JxMatrix44 matrix;
        if (unitAlive(unit) && link && link->getJointMatrix(unit, joint, &matrix)) {
            position = translationOf(matrix);
        } else {
            mode = kModeFixed;
            unit = nullptr;
        }
    };
    // Both positions must be current before the factors below are computed from them.
    follow(slot.mListenerMode, slot.mpListenerUnit, slot.mListenerJoint, slot.mListenerPos);
    follow(slot.mSourceMode, slot.mpSourceUnit, slot.mSourceJoint, slot.mSourcePos);

    VibEntry entry;
    if (!slot.mpResource || !slot.mpResource->getEntry(slot.mListNo, &entry)) return;
    VibPadRecord pad;
    if (slot.mPadRunning && slot.mpResource->getPadRecord(entry, &pad) &&
        (pad.flags & kVibFadeWithDistance)) {
        for (uint32_t k = 0; k < kPadCount; ++k) {
            if (!(slot.mPadMask & (1u << k))) continue;
            // A pad has no place in the world, so it listens from the camera of the viewport
            // assigned to it.
            const JxVector3 listener = listenerFor(slot, mPadViewportNo[k]);
            slot.mPadFactor[k] =
                distanceFactor(distance(listener, slot.mSourcePos), pad.inner, pad.outer);
        }
    }
    VibCameraRecord camera;
    if (slot.mCameraRunning && slot.mpResource->getCameraRecord(entry, &camera) &&
        (camera.flags & kVibFadeWithDistance)) {
        for (uint32_t k = 0; k < kViewportCount; ++k) {
            if (!(slot.mViewportMask & (1u << k))) continue;
            const JxVector3 listener = listenerFor(slot, k);
            slot.mViewportFactor[k] =
                distanceFactor(distance(listener, slot.mSourcePos), camera.inner, camera.outer);
        }
    }
}

// --- outputs -----------------------------------------------------------------------------------

bool sVibration::isPadDriven(uint32_t pad) const {
    // The enable switch is tested here and not in the motor getters, which report the level either
    // way.
    return pad < kPadCount && mPadVibrationEnable && mPadOutput[pad].mVibrating;
}

uint32_t sVibration::getLeftMotor(uint32_t pad, uint32_t value) const {
    if (pad >= kPadCount) return value;
    // Merges with the caller's own motor value by taking the larger: 20000 against a level of
    // 0.25, which is 16383, stays 20000. An unknown pad gets its value back unchanged.
    return std::max(value, motorValue(mPadOutput[pad].mLeft));
}

uint32_t sVibration::getRightMotor(uint32_t pad, uint32_t value) const {
    if (pad >= kPadCount) return value;
    return std::max(value, motorValue(mPadOutput[pad].mRight));
}

bool sVibration::isViewportShaken(uint32_t viewport) const {
    return viewport < kViewportCount && mCameraVibrationEnable &&
           mViewportOutput[viewport].mShaking;
}

// Counts slots with a running pad part, including those whose priority keeps them out of the
// outputs.
uint32_t sVibration::getPadVibrationNum() const {
    return static_cast<uint32_t>(std::count_if(std::begin(mSlot), std::end(mSlot),
                                               [](const Slot& s) { return s.mPadRunning; }));
}

uint32_t sVibration::getCameraVibrationNum() const {
    return static_cast<uint32_t>(std::count_if(std::begin(mSlot), std::end(mSlot),
                                               [](const Slot& s) { return s.mCameraRunning; }));
}

// Rebuilds the view from a shifted eye and a shifted target. With a target factor of 1 both move
// alike and the view slides without turning; with 0 the camera swings around a fixed target.
void sVibration::getShakenViewMatrix(JxMatrix44* out, uint32_t viewport, const CameraView& camera) {
    if (!out) return;
    // An unknown viewport gets the camera's own view without a shake.
    if (viewport >= kViewportCount) {
        *out = camera.mView;
        return;
    }
    // The camera's axes in world space: the rows of the inverse of the view's rotation, which
    // is its transpose.
    const JxMatrix44& v = camera.mView;
    JxVector3 axis[3];
    // Axis r is column r of the view's rotation part.
    for (uint32_t r = 0; r < 3; ++r) axis[r] = {v.m[0][r], v.m[1][r], v.m[2][r], 0.0f};
    auto toWorld = [&axis](const JxVector3& offset) {
        return vecAdd(vecAdd(vecScale(axis[0], offset.x), vecScale(axis[1], offset.y)),
                      vecScale(axis[2], offset.z));
    };
    const ViewportOutput& shake = mViewportOutput[viewport];
    const JxVector3 eye = vecAdd(camera.mPosition, toWorld(shake.mCameraOffset));
    const JxVector3 target = vecAdd(camera.mTarget, toWorld(shake.mTargetOffset));
    setLookAtRH(*out, eye, target, camera.mUp);
}

// --- properties --------------------------------------------------------------------------------

JxObject* sVibration::getDefaultVibrationProperty(void* owner) {
    return static_cast<sVibration*>(owner)->mpVibration;
}

void sVibration::setDefaultVibrationProperty(void* owner, JxObject* value) {
    rVibration* resource = nullptr;
    // The type is checked before the cast, since a property can be handed any object. Null or
    // another type clears the default resource.
    if (value && value->getDTI()->isKindOf(&rVibration::DTI))
        resource = static_cast<rVibration*>(value);
    static_cast<sVibration*>(owner)->setDefaultVibration(resource);
}

JxObject* sVibration::getVibUnitProperty(void* owner) {
    return static_cast<sVibration*>(owner)->mpVibUnit;
}

void sVibration::setVibUnitProperty(void* owner, JxObject* value) {
    cUnit* unit = nullptr;
    if (value && value->getDTI()->isKindOf(&cUnit::DTI)) unit = static_cast<cUnit*>(value);
    // The unit is kept as a plain pointer with no reference taken, unlike the default resource.
    static_cast<sVibration*>(owner)->mpVibUnit = unit;
}

uint32_t sVibration::getPadViewportNoProperty(void* owner, uint32_t index) {
    return static_cast<sVibration*>(owner)->getPadViewportNo(index);
}

void sVibration::setPadViewportNoProperty(void* owner, uint32_t value, uint32_t index) {
    // The index is tested here because setPadViewportNo would wrap it round and change another
    // pad.
    if (index < kPadCount) static_cast<sVibration*>(owner)->setPadViewportNo(index, value);
}

void sVibration::registerProperties(JxPropertyList* list) {
    list->addArrayAccessor(
        this, "mPadViewportNo", kJxPropU32, &getPadViewportNoProperty, &setPadViewportNoProperty,
        +[](void*) -> uint32_t { return kPadCount; }, nullptr, 0);
    list->addVariable(this, "mVibReqType", kJxPropU32, &mVibReqType, 0);
    list->addVariable(this, "mVibPad", kJxPropU32, &mVibPad, 0);
    list->addVariable(this, "mVibCamera", kJxPropU32, &mVibCamera, 0);
    list->addVariable(this, "mVibListNo", kJxPropU32, &mVibListNo, 0);
    list->addVariable(this, "mVibPriority", kJxPropU32, &mVibPriority, 0);
    list->addVariable(this, "mVibPos", kJxPropVector3, &mVibPos, 0);
    // A live object pointer has no meaning in saved data, so it is marked as not saved.
    list->addAccessor(this, "mpVibUnit", kJxPropClassRef, &getVibUnitProperty, &setVibUnitProperty,
                      kJxPropAttrNoSave);
    list->addVariable(this, "mVibUnitParentNo", kJxPropS32, &mVibUnitParentNo, 0);
    list->addVariable(this, "mVibFinishTime", kJxPropF32, &mVibFinishTime, 0);
    // The event lambdas capture nothing and get the system back through the owner pointer, which
    // has to be this.
    addEvent(list, this, "Request",
             [](void* o, uintptr_t) { static_cast<sVibration*>(o)->fireRequest(); });
    addEvent(list, this, "Stop",
             [](void* o, uintptr_t) { static_cast<sVibration*>(o)->stopAll(); });
    addEvent(list, this, "Finish", [](void* o, uintptr_t) {
        sVibration* self = static_cast<sVibration*>(o);
        // The event brings no length of its own, so the fade time comes from the property
        // registered above.
        self->finishAll(self->mVibFinishTime);
    });
    list->addVariable(this, "mPadVibrationEnable", kJxPropBool, &mPadVibrationEnable, 0);
    list->addVariable(this, "mCameraVibrationEnable", kJxPropBool, &mCameraVibrationEnable, 0);
    list->addAccessor(this, "mpVibration", kJxPropClassRef, &getDefaultVibrationProperty,
                      &setDefaultVibrationProperty, 0);
    list->addVariable(this, "mVibrationId", kJxPropU32, &mVibrationId, kReadOnly);
    list->addVariable(this, "mDeltaTime", kJxPropU32, &mDeltaTime, kReadOnly);
    list->addVariable(this, "mDeltaTimeScale", kJxPropF32, &mDeltaTimeScale, 0);
    list->addAccessor(
        this, "mPadVibrationNum", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<sVibration*>(o)->getPadVibrationNum(); },
        nullptr, kReadOnly | kJxPropAttrNoSave);
    list->addAccessor(
        this, "mCameraVibrationNum", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<sVibration*>(o)->getCameraVibrationNum(); },
        nullptr, kReadOnly | kJxPropAttrNoSave);
}
