// sPad: the game-pad system. One instance, created by the game's main system and updated first
// among the systems each frame, on the game thread.
//
// It owns two pads. A pad finds a controller through the controller slots (os/input/pad.h user
// slots 0 and 1) or, failing that, a plain joystick read through a per-pad translation table
// (sPad::Map). Each frame a pad's controller becomes one 32-bit button word (bit order
// PadButton) with held, previous, pressed, released, changed and repeat words, four stick
// values and two triggers. Pads are filled in order: pad 1 is searched only once pad 0 has a
// controller, and a search runs at most once a second per pad. A lost device disconnects its
// pad and the search begins again.
//
// Controllers vibrate through per-pad envelopes; while the vibration system drives a pad, each
// motor runs at the stronger of the envelope and the vibration system's level. Pad 0's map is
// also reachable as the application's JOYPAD options (config.ini section [JOYPAD]).
// stopAllVibration may come from the window thread (the stop requests are atomic), everything
// else is game thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/framework/app.h"
#include "engine/framework/system.h"
#include "os/input/pad.h"

class sPad : public cSystem, public sAppPadLink {
    JX_DECLARE_CLASS(sPad)
public:
    static constexpr uint32_t kPadCount = 2;
    static constexpr uint32_t kRepeatButtons = 24;
    static constexpr uint32_t kEnvelopeSlots = 8;

    enum PadButton : uint32_t {
        BACK = 0x1,
        LEFT_THUMB = 0x2,
        RIGHT_THUMB = 0x4,
        START = 0x8,
        UP = 0x10,
        RIGHT = 0x20,
        DOWN = 0x40,
        LEFT = 0x80,
        LB = 0x100,
        RB = 0x200,
        LT = 0x400,
        RT = 0x800,
        Y = 0x1000,
        B = 0x2000,
        A = 0x4000,
        X = 0x8000,
        LSTICK_UP = 0x10000,
        LSTICK_RIGHT = 0x20000,
        LSTICK_DOWN = 0x40000,
        LSTICK_LEFT = 0x80000,
        RSTICK_UP = 0x100000,
        RSTICK_RIGHT = 0x200000,
        RSTICK_DOWN = 0x400000,
        RSTICK_LEFT = 0x800000,
    };

    // Detection flags ("Input_attr").
    static constexpr uint32_t kAttrNoVibration = 0x2;
    static constexpr uint32_t kAttrController = 0x8;
    static constexpr uint32_t kAttrJoystick = 0x10;

    // "Kind" values.
    static constexpr uint8_t kKindNone = 0;
    static constexpr uint8_t kKindJoystick = 2;
    static constexpr uint8_t kKindGamepad = 4;

    // Translation of a plain joystick's raw state into the pad's words. A code is a byte offset
    // into the raw state: 0x00..0x1C axes and sliders, 0x20 the first hat, 0x30 + n button n;
    // bit 0x80 negates.
    class Map : public JxObject {
        JX_DECLARE_CLASS(Map)
    public:
        enum Entry : uint32_t {
            MAP_A,
            MAP_B,
            MAP_X,
            MAP_Y,
            MAP_LEFT,
            MAP_RIGHT,
            MAP_UP,
            MAP_DOWN,
            MAP_START,
            MAP_BACK,
            MAP_LT,
            MAP_LB,
            MAP_RT,
            MAP_RB,
            MAP_LSTICK_PUSH,
            MAP_LSTICK_VERT,
            MAP_LSTICK_HORZ,
            MAP_RSTICK_PUSH,
            MAP_RSTICK_VERT,
            MAP_RSTICK_HORZ,
            kEntryCount = 32,
        };
        static constexpr uint8_t kCodeX = 0x00, kCodeY = 0x04, kCodeZ = 0x08, kCodeRX = 0x0C,
                                 kCodeRY = 0x10, kCodeRZ = 0x14, kCodePov = 0x20,
                                 kCodeButton0 = 0x30, kCodeNegate = 0x80;

        Map() { setPS2Pad(); }
        void registerProperties(JxPropertyList* list) override;

        // Value of a code on the raw state; direction 0 up, 1 right, 2 down, 3 left (hats).
        int32_t readCode(uint8_t code, uint32_t direction) const;
        // Entry's code is a button (0-30) held on the raw state.
        bool testButton(uint32_t entry) const;
        // Entry's code is the hat (or negated hat) pointing to `direction`.
        bool testHat(uint32_t entry, uint32_t direction) const;

        void setPS2Pad();
        void setPS2Pad2();
        void setXboxPad();
        void setX360Pad();
        void setElecom();
        void setNyko();

        os::pad::JoystickState mRaw;
        uint8_t mEntry[kEntryCount] = {};
        int32_t mTriggerType = 0;

    private:
        void applyPreset(const uint8_t (&codes)[20], int32_t triggerType);
    };

    struct Envelope {
        uint8_t active = 0;
        int32_t remaining = 0;  // ms
        int32_t value = 0;      // motor value x 256
        int32_t slope = 0;      // change per ms
    };

    class Pad : public JxObject {
        JX_DECLARE_CLASS(Pad)
    public:
        Pad() = default;
        void registerProperties(JxPropertyList* list) override;

        // The frame's reading: detects, reads and converts. True when the pad produced state.
        bool read();
        // Drops the controller: motors off, device released, words and envelopes cleared.
        void disconnect();

        // Repeat accessors: the delay and the interval (delay minus reload value).
        uint16_t getRepeatStartTime() const { return mRepeatDelay; }
        uint16_t getRepeatTime() const {
            return static_cast<uint16_t>(mRepeatDelay - mRepeatReload);
        }
        void setRepeatStartTime(uint16_t delay);
        void setRepeatTime(uint16_t time);

        // Conversions of a raw state into the words (public for the conversion paths' callers).
        void convertController(const os::pad::GamepadState& state);
        void convertJoystick();
        // Old/On/Trg/Rel/Chg/Rep and the repeat counters from the new held word.
        void edge(uint32_t now, uint32_t dt);
        void clearState();
        // Vibration: starts an envelope on the left (0) or right (1) motor set.
        void startEnvelope(uint32_t motor, uint16_t start, uint16_t end, uint16_t frames);
        int32_t evaluate(uint32_t motor, uint32_t dt);
        void updateVibration(uint32_t index);

        uint8_t mBeFlag = 0;
        uint8_t mRno = 0;
        int8_t mPadNo = 0;
        uint8_t mKind = 0;
        int32_t mAbility = 0;
        int32_t mInputAttr = 0x18;
        int32_t mSocketNo = 0;
        int8_t mPressFree = 8;
        uint8_t mTriggerFree = 128;
        int16_t mAnalogFree = 0x3fff;
        int16_t mAnalogCrossFree = 86;
        uint16_t mRepeatDelay = 0;
        uint16_t mRepeatReload = 0;
        uint16_t mRepeatCounter[kRepeatButtons] = {};
        int32_t mLastMotor[2] = {};
        uint8_t mVibrating = 0;
        uint8_t mIdleCount = 0;
        uint8_t mResend = 0;
        uint8_t mSkip = 0;
        Envelope mEnvelope[2][kEnvelopeSlots];
        uint32_t mOn = 0;
        uint32_t mOld = 0;
        uint32_t mTrg = 0;
        uint32_t mRel = 0;
        uint32_t mChg = 0;
        uint32_t mRep = 0;
        int32_t mRx = 0;
        int32_t mRy = 0;
        int32_t mLx = 0;
        int32_t mLy = 0;
        uint8_t mRz = 0;
        uint8_t mLz = 0;
        bool mTriggerVibLow = false;
        bool mTriggerVibHigh = false;
        uint16_t mVibStartValue = 0x7fff;
        uint16_t mVibEndValue = 0xffff;
        uint16_t mVibTime = 60;
        Map mMap;
        std::atomic<uint8_t> mStopVibration{0};

        void clearMotorsAndEnvelopes();

    private:
        void setStickBits(uint32_t& word) const;
        static uint16_t getRepeatStartTimeProperty(void* owner);
        static void setRepeatStartTimeProperty(void* owner, uint16_t value);
        static uint16_t getRepeatTimeProperty(void* owner);
        static void setRepeatTimeProperty(void* owner, uint16_t value);
        static void detectCommand(void* owner, uintptr_t);
        static void vibLowCommand(void* owner, uintptr_t);
        static void vibHighCommand(void* owner, uintptr_t);
        static void vibStopCommand(void* owner, uintptr_t);
    };

    sPad();
    ~sPad() override;

    static sPad* getInstance() { return sInstance.load(std::memory_order_acquire); }

    void registerProperties(JxPropertyList* list) override;
    void update() override;
    // Looks for a controller for pad `index` with the detection flags; true when one attached.
    bool detect(uint32_t index, uint32_t flags);
    // Controllers can always be reached here; nothing to switch.
    virtual void enableXInput(bool enable);
    // sAppPadLink: both pads' motors stop at their next update.
    void stopAllVibration() override;

    // Names of the JOYPAD options, one per map entry 0-19 ("A" .. "RSTICK_HORZ").
    static constexpr uint32_t kOptionCount = 20;
    static const char* getOptionName(uint32_t entry);
    // The map codes' names and codes ("0" .. "31", "POV", "X" .. "RZ", "-POV", "-X" .. "-RZ"),
    // ended by a null name: the value list of the JOYPAD options.
    static const sApp::Choice* getMapCodeChoices();

    bool mActive = true;
    uint64_t mLastTime = 0;
    uint32_t mDeltaTime = 0;
    uint32_t mSysRepeadStDefault = 240;
    uint32_t mSysRepeadNxDefault = 24;
    Pad mPad[kPadCount];
    int32_t mDecideButton = 0x4000;
    int32_t mCancelButton = 0x2000;
    bool mXInput = true;
    bool mProductNameChanged = false;
    uint32_t mDeviceSlot[kPadCount] = {};  // joystick ids (os::pad), kNoDevice when free
    int32_t mLastDetect[kPadCount] = {-1024, -1024};

private:
    bool openController(Pad& pad);
    bool openJoystick(Pad& pad);
    uint32_t nowMs() const;
    // The JOYPAD options over pad 0's map, when the application exists.
    void registerOptions();
    static uint8_t getMapEntryOption(void* owner, uint32_t index);
    static void setMapEntryOption(void* owner, uint8_t value, uint32_t index);

    static std::atomic<sPad*> sInstance;
};
