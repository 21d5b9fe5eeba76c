// Vibration: patterns of pad rumble and camera shake, stored in "vib" resources (rVibration)
// and played by the vibration system (sVibration).
//
// A "vib" file (little-endian) is a 16-byte header {magic "VIB\0", version 0x20110824, data
// size n, base frame rate u16, list count u16} and an n-byte data block. The block starts with
// the list: 16-byte entries {pad part word, camera part word, 8 unused bytes}, each part word
// holding a record's byte offset in bits 8-31 and a flag in bits 0-7 (a word of 255 or less
// has no record). Pad and camera records are 44 bytes (VibPadRecord, VibCameraRecord). Every
// offset is checked against the block before use: a file whose list or records do not fit
// fails to load, and the readers below answer false for anything outside the block.
//
// sVibration runs up to eight requests. Each frame it advances them (time in the pattern's
// units: base frame rate / main system frame rate x milliseconds), mixes their motor levels
// per pad (the highest priority among the running pad parts wins, then the strongest value per
// motor) and sums their shake offsets per viewport. The pad system and the camera system read
// the results. A request may fade with the distance between a source (a position or a model
// unit's joint) and a listener (the camera of each pad's or viewport's viewport).
//
// What the system needs of the scene, the model units' joints and the viewports' cameras,
// comes through a link (sVibrationLink) that the scene side installs; without one, requests
// on units fall back to their last position and viewports have no camera.
//
// Threads: request, requestAt and requestOnUnit (and stop, stopAll, finishAll) take the
// system's lock, since particle effects may call them from frame jobs; update and the outputs
// run on the game thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"
#include "engine/framework/system.h"

class cUnit;

// --- the "vib" file -----------------------------------------------------------------------------

constexpr uint32_t kVibMagic = 0x00424956;
constexpr uint32_t kVibVersion = 0x20110824;
constexpr uint32_t kVibHeaderSize = 16;
constexpr uint32_t kVibEntrySize = 16;
constexpr uint32_t kVibRecordSize = 44;
constexpr uint32_t kVibFadeWithDistance = 0x80000000u;

struct VibHeader {
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t dataSize = 0;
    uint16_t baseFps = 0;
    uint16_t listCount = 0;
};

// One list entry.
struct VibEntry {
    uint32_t padWord = 0;
    uint32_t cameraWord = 0;

    uint8_t padFlag() const { return static_cast<uint8_t>(padWord); }
    uint8_t cameraFlag() const { return static_cast<uint8_t>(cameraWord); }
    bool hasPadRecord() const { return padWord > 0xff; }
    bool hasCameraRecord() const { return cameraWord > 0xff; }
    uint32_t padOffset() const { return padWord >> 8; }
    uint32_t cameraOffset() const { return cameraWord >> 8; }
};

struct VibPadRecord {
    uint32_t flags = 0;  // kVibFadeWithDistance
    float inner = 0.0f;  // full strength up to here
    float outer = 0.0f;  // nothing from here on
    float leftStart = 0.0f;
    float leftEnd = 0.0f;
    uint32_t leftRamp = 0;  // time units; 0: the left motor does not run
    float rightStart = 0.0f;
    float rightEnd = 0.0f;
    uint32_t rightRamp = 0;
};

struct VibCameraRecord {
    uint32_t flags = 0;  // kVibFadeWithDistance
    float inner = 0.0f;
    float outer = 0.0f;
    float amplitude[3] = {};
    float targetFactor = 0.0f;  // share of the shake that also moves the camera's target
    uint32_t period = 0;        // time units of one sine period
    uint32_t duration = 0;      // time units
    uint32_t fadeOut = 0;       // time units at the end of the duration
};

// The header of a file image; false (with a reason) when the image is shorter than a header,
// the magic or version differ, the data size is 0 or more than the image holds.
bool readVibHeader(const uint8_t* bytes, size_t size, VibHeader* out, const char** error);
// Checks a data block: the list fits, and every record an entry points to lies whole inside
// the block. False with a reason otherwise.
bool checkVibData(const uint8_t* data, uint32_t size, uint32_t listCount, const char** error);
// Entry `listNo` of a block; false when it is not below the list count or outside the block.
bool readVibEntry(const uint8_t* data, uint32_t size, uint32_t listCount, uint32_t listNo,
                  VibEntry* out);
// The records an entry points to; false when the entry has none or it is outside the block.
bool readVibPadRecord(const uint8_t* data, uint32_t size, const VibEntry& entry, VibPadRecord* out);
bool readVibCameraRecord(const uint8_t* data, uint32_t size, const VibEntry& entry,
                         VibCameraRecord* out);

// --- rVibration ---------------------------------------------------------------------------------

class rVibration : public cResource {
    JX_DECLARE_CLASS(rVibration)
public:
    static constexpr uint32_t kDefaultAttributes = 0x16;
    static constexpr uint32_t kPublishedBaseSize = 120;

    rVibration();
    ~rVibration() override;

    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "vib"; }
    // Reads a whole file image; fails on a short or unreadable stream, a wrong magic or
    // version, or a data block whose list or records do not fit (see readVibHeader and
    // checkVibData). A failed load leaves the resource empty.
    bool load(JxStream* stream) override;
    // Writes header and data in one write; fails without data or on a short write.
    bool save(JxStream* stream) override;
    void unload() override;

    // Frees the old block; false for 0 or when memory is short, else a zeroed block of n bytes.
    bool setDataSize(uint32_t n);

    const uint8_t* getData() const { return mpData; }
    uint8_t* getData() { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }
    float getBaseFps() const { return mBaseFps; }
    uint32_t getListNum() const { return mListNum; }
    void setBaseFps(float fps) { mBaseFps = fps; }
    void setListNum(uint32_t count) { mListNum = count; }

    bool getEntry(uint32_t listNo, VibEntry* out) const {
        return readVibEntry(mpData, mDataSize, mListNum, listNo, out);
    }
    bool getPadRecord(const VibEntry& entry, VibPadRecord* out) const {
        return readVibPadRecord(mpData, mDataSize, entry, out);
    }
    bool getCameraRecord(const VibEntry& entry, VibCameraRecord* out) const {
        return readVibCameraRecord(mpData, mDataSize, entry, out);
    }

private:
    void freeData();

    uint8_t* mpData = nullptr;  // from the class's allocator, 16-byte aligned
    uint32_t mDataSize = 0;
    float mBaseFps = 0.0f;
    uint32_t mListNum = 0;
};

// --- what the vibration system asks of the scene ------------------------------------------------

class sVibrationLink {
public:
    virtual ~sVibrationLink() = default;
    // World matrix of joint `joint` of a model unit (translation in row 3); false when the unit
    // has no such joint. Only asked for units that are born or active.
    virtual bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) = 0;
    // World position of the camera bound to viewport `viewport` (0-7); false when it has none.
    virtual bool getViewportCameraPosition(uint32_t viewport, JxVector3* out) = 0;
};

// --- sVibration ---------------------------------------------------------------------------------

class sVibration : public cSystem {
    JX_DECLARE_CLASS(sVibration)
public:
    static constexpr uint32_t kPadCount = 2;
    static constexpr uint32_t kViewportCount = 8;
    static constexpr uint32_t kSlotCount = 8;

    // "mVibReqType".
    enum RequestType : uint32_t { kRequestPlain = 0, kRequestAt = 1, kRequestOnUnit = 2 };
    // Listener and source modes.
    enum PositionMode : uint32_t {
        kModeNone = 0,    // no distance fading
        kModeCamera = 1,  // listener: each pad's or viewport's camera
        kModeFixed = 2,   // a fixed position
        kModeUnit = 3,    // a unit's joint (falls back to kModeFixed when the unit goes)
    };
    // Motor and camera phases.
    enum Phase : uint8_t { kPhaseRunning = 1, kPhaseDone = 2 };

    // Request mask: pad mask in bits 0-7, viewport mask in bits 16-23.
    static constexpr uint32_t kMaskPadShift = 0;
    static constexpr uint32_t kMaskViewportShift = 16;

    struct Slot {
        rVibration* mpResource = nullptr;  // holds a reference while set
        uint32_t mListNo = 0;
        uint32_t mPriority = 0;
        int32_t mId = -1;
        uint8_t mPadMask = 0;
        uint8_t mViewportMask = 0;
        bool mPadRunning = false;
        bool mCameraRunning = false;
        uint8_t mListenerMode = kModeNone;
        uint8_t mSourceMode = kModeNone;
        uint32_t mElapsed = 0;  // time units
        uint16_t mFinishLength = 0;
        uint16_t mFinishElapsed = 0;  // ms
        uint8_t mLeftPhase = 0;
        uint8_t mRightPhase = 0;
        uint8_t mCameraPhase = 0;
        uint8_t mFinishPhase = 0;  // 1 while fading out
        float mPadFactor[kPadCount] = {};
        float mViewportFactor[kViewportCount] = {};
        float mLeftLevel = 0.0f;
        float mRightLevel = 0.0f;
        float mTargetFactor = 0.0f;
        JxVector3 mShake = {};
        JxVector3 mListenerPos = {};
        JxVector3 mSourcePos = {};
        cUnit* mpListenerUnit = nullptr;
        int32_t mListenerJoint = -1;
        cUnit* mpSourceUnit = nullptr;
        int32_t mSourceJoint = -1;

        bool isRunning() const { return mPadRunning || mCameraRunning; }
    };

    struct PadOutput {
        bool mVibrating = false;
        float mLeft = 0.0f;
        float mRight = 0.0f;
    };
    struct ViewportOutput {
        bool mShaking = false;
        JxVector3 mCameraOffset = {};
        JxVector3 mTargetOffset = {};
    };
    // The camera data the shaken view matrix is built from.
    struct CameraView {
        JxMatrix44 mView = JxMatrix44::identity();
        JxVector3 mPosition = {};
        JxVector3 mTarget = {};
        JxVector3 mUp = {0.0f, 1.0f, 0.0f, 0.0f};
    };

    sVibration();
    ~sVibration() override;

    static sVibration* getInstance() { return sInstance.load(std::memory_order_acquire); }
    static void setLink(sVibrationLink* link) { sLink.store(link, std::memory_order_release); }
    static sVibrationLink* getLink() { return sLink.load(std::memory_order_acquire); }

    void registerProperties(JxPropertyList* list) override;
    // Releases every resource held, frees all slots, restarts the ids and clears the outputs.
    void clearAll() override;
    // The per-frame work: advance every request, then mix the outputs.
    void update() override;

    // The view matrix of `camera` moved by viewport `viewport`'s shake offsets (the camera's own
    // view matrix for a viewport out of range).
    virtual void getShakenViewMatrix(JxMatrix44* out, uint32_t viewport, const CameraView& camera);
    virtual uint32_t getDefaultPadMask() { return 1; }
    virtual uint32_t getDefaultCameraMask() { return 1; }
    // Milliseconds of the main system's timer (0 without one).
    virtual uint64_t getTime();

    // Requests answer the new request's id, or -1 when refused (no resource, list number out of
    // range, empty entry, all slots busy, dead unit). A null resource means "mpVibration".
    int32_t request(uint32_t listNo, uint32_t priority, uint32_t mask, rVibration* resource);
    // Fades with the distance from `position` to each pad's and viewport's camera.
    int32_t requestAt(uint32_t listNo, uint32_t priority, const JxVector3& position, uint32_t mask,
                      rVibration* resource);
    // Fades with the distance from joint `joint` of `unit` (born or active) to the cameras.
    int32_t requestOnUnit(uint32_t listNo, uint32_t priority, cUnit* unit, int32_t joint,
                          uint32_t mask, rVibration* resource);
    // Ends the running request with that id (nothing for a negative id).
    void stop(int32_t id);
    void stopAll();
    // Fades every running request out over `seconds` (when above 0.001), then ends it.
    void finishAll(float seconds);

    // Outputs.
    // "mPadVibrationEnable" and the pad's vibrating flag.
    bool isPadDriven(uint32_t pad) const;
    // The larger of `value` and the pad's level x 65535 (levels held to 0..1).
    uint32_t getLeftMotor(uint32_t pad, uint32_t value) const;
    uint32_t getRightMotor(uint32_t pad, uint32_t value) const;
    // "mCameraVibrationEnable" and the viewport's shaking flag.
    bool isViewportShaken(uint32_t viewport) const;
    const PadOutput& getPadOutput(uint32_t pad) const { return mPadOutput[pad % kPadCount]; }
    const ViewportOutput& getViewportOutput(uint32_t viewport) const {
        return mViewportOutput[viewport % kViewportCount];
    }
    // Running slots with a pad part / a camera part.
    uint32_t getPadVibrationNum() const;
    uint32_t getCameraVibrationNum() const;
    const Slot& getSlot(uint32_t i) const { return mSlot[i % kSlotCount]; }

    uint32_t getPadViewportNo(uint32_t pad) const { return mPadViewportNo[pad % kPadCount]; }
    // 0-7 sets it; above 7 wraps: 7 when the number is 0, else 0.
    void setPadViewportNo(uint32_t pad, uint32_t value);

    // The default pattern resource: takes a reference on the new one, releases the old one.
    void setDefaultVibration(rVibration* resource);
    rVibration* getDefaultVibration() const { return mpVibration; }

    // Request parameters of the "Request" event.
    uint32_t mVibReqType = kRequestPlain;
    uint32_t mVibPad = 1;
    uint32_t mVibCamera = 1;
    uint32_t mVibListNo = 0;
    uint32_t mVibPriority = 0;
    JxVector3 mVibPos = {};
    cUnit* mpVibUnit = nullptr;
    int32_t mVibUnitParentNo = -1;
    float mVibFinishTime = 1.0f;
    bool mPadVibrationEnable = true;
    bool mCameraVibrationEnable = true;
    uint32_t mVibrationId = 0;
    uint32_t mDeltaTime = 0;  // ms, scaled
    float mDeltaTimeScale = 1.0f;

private:
    // Inside the lock: takes a free slot for the entry; its index, or -1.
    int32_t startRequest(uint32_t listNo, uint32_t priority, uint32_t mask, rVibration* resource);
    // Releases the slot's resource and frees it.
    void freeSlot(Slot& slot);
    // One frame of a running slot; false when it has ended (and was freed).
    bool updateSlot(Slot& slot, uint32_t dt);
    void evaluatePad(Slot& slot, const VibPadRecord* record, float fade);
    void evaluateCamera(Slot& slot, const VibCameraRecord* record, float fade);
    void refreshDistanceFactors(Slot& slot);
    // The slot's listener position for viewport `viewport` (camera mode) or its fixed one.
    JxVector3 listenerFor(const Slot& slot, uint32_t viewport) const;
    void clearOutputs();
    void fireRequest();

    static JxObject* getDefaultVibrationProperty(void* owner);
    static void setDefaultVibrationProperty(void* owner, JxObject* value);
    static JxObject* getVibUnitProperty(void* owner);
    static void setVibUnitProperty(void* owner, JxObject* value);
    static uint32_t getPadViewportNoProperty(void* owner, uint32_t index);
    static void setPadViewportNoProperty(void* owner, uint32_t value, uint32_t index);

    uint32_t mPadViewportNo[kPadCount] = {};
    rVibration* mpVibration = nullptr;
    Slot mSlot[kSlotCount];
    uint64_t mPreviousTime = 0;
    bool mTimeStarted = false;
    PadOutput mPadOutput[kPadCount];
    ViewportOutput mViewportOutput[kViewportCount];

    static std::atomic<sVibration*> sInstance;
    static std::atomic<sVibrationLink*> sLink;
};
