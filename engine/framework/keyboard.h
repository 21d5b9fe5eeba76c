// sKeyboard: the keyboard system. One instance, created by the game's main system and updated
// once per frame on the game thread.
//
// It keeps the 256 virtual-key codes as 256-bit words: held, previous, pressed, released,
// changed and repeat (bit k & 31 of 32-bit word k >> 5 is code k). The held word comes from the
// raw keyboard (os/input/input.h) through a device-code -> virtual-key table, plus the mouse
// buttons as codes 1, 2, 4, 5, 6 and the side-neutral Shift (16), Control (17) and Alt (18). Keys
// are read only while the application's window is active and mActive is set; otherwise everything
// reads as released. A held key repeats on its press, after mRepeatStartTime ms and then every
// mRepeatTime ms of the main system's mTimer.
//
// The system's accessibility shortcut keys and the Print Screen hot keys are system-wide
// switches: their states are kept and reported, the system itself is left alone.
//
// Game thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/framework/app.h"
#include "engine/framework/system.h"

class sKeyboard : public cSystem, public sAppKeyboardLink {
    JX_DECLARE_CLASS(sKeyboard)
public:
    static constexpr uint32_t kKeyCount = 256;
    static constexpr uint32_t kWordCount = kKeyCount / 32;

    // Virtual-key codes the system itself uses.
    enum : uint8_t {
        kVkLButton = 0x01,
        kVkRButton = 0x02,
        kVkMButton = 0x04,
        kVkXButton1 = 0x05,
        kVkXButton2 = 0x06,
        kVkReturn = 0x0D,
        kVkShift = 0x10,
        kVkControl = 0x11,
        kVkMenu = 0x12,
        kVkLShift = 0xA0,
        kVkRShift = 0xA1,
        kVkLControl = 0xA2,
        kVkRControl = 0xA3,
        kVkLMenu = 0xA4,
        kVkRMenu = 0xA5,
    };

    struct KeyWord {
        uint32_t bits[kWordCount] = {};
        bool test(uint32_t code) const { return (bits[(code & 255) >> 5] >> (code & 31)) & 1; }
        void set(uint32_t code) { bits[(code & 255) >> 5] |= 1u << (code & 31); }
    };

    sKeyboard();
    ~sKeyboard() override;

    static sKeyboard* getInstance() { return sInstance.load(std::memory_order_acquire); }

    void registerProperties(JxPropertyList* list) override;
    // The per-frame reading and the derived words.
    void update() override;
    // Fills `word` with the keys down now; false (word left 0) when the device could not be read.
    bool readKeys(KeyWord& word);
    // false switches the accessibility shortcuts off, true gives back the saved settings.
    void setAccessibilityShortcuts(bool allow);
    bool getShortcutState() const { return mShortcutState; }
    // "PrintScreen": true while the Print Screen hot keys are not taken.
    bool getPrintScreen() const { return mPrintScreen; }
    void setPrintScreen(bool flag);

    // sAppKeyboardLink: an Alt key held and Enter pressed in this frame.
    bool isFullScreenTogglePressed() override;

    // Device key code -> virtual-key code (0 for codes without one).
    uint8_t translate(uint8_t code) const { return mTranslation[code]; }

    // Fields in order.
    uint8_t mTranslation[kKeyCount] = {};
    KeyWord mOn;   // held
    KeyWord mOld;  // previous
    KeyWord mTrg;  // pressed
    KeyWord mRel;  // released
    KeyWord mChg;  // changed
    KeyWord mRep;  // repeat
    uint64_t mRepeatStamp[kKeyCount] = {};
    uint32_t mRepeatStartTime = 500;
    uint32_t mRepeatTime = 100;
    bool mActive = true;

private:
    static uint8_t getPrintScreenProperty(void* owner);
    static void setPrintScreenProperty(void* owner, uint8_t value);

    bool mPrintScreen = true;
    bool mShortcutState = true;

    static std::atomic<sKeyboard*> sInstance;
};
