/*
 * Turns raw device keys and mouse buttons into per-frame key words and repeat signals. Each
 * update() saves the held word, rebuilds it through readKeys() and derives the changed, pressed,
 * released and repeat words from the two, so it must run once per frame for the edges to last
 * exactly one frame. Construction fills the translation table, attaches the raw input and
 * registers the object as the application's keyboard link; destruction undoes the link and the
 * attachment.
 */
#include "engine/framework/keyboard.h"

#include <cstring>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "os/input/input.h"

JX_DEFINE_CLASS(sKeyboard, cSystem, 0);

std::atomic<sKeyboard*> sKeyboard::sInstance{nullptr};

namespace {

// Device key code -> virtual-key code.
constexpr uint8_t kTranslationPairs[][2] = {
    {0x01, 0x1B}, {0x0E, 0x08}, {0x0F, 0x09}, {0x02, 0x31}, {0x03, 0x32}, {0x04, 0x33},
    {0x05, 0x34}, {0x06, 0x35}, {0x07, 0x36}, {0x08, 0x37}, {0x09, 0x38}, {0x0A, 0x39},
    {0x0B, 0x30}, {0x0C, 0xBD}, {0x10, 0x51}, {0x11, 0x57}, {0x12, 0x45}, {0x13, 0x52},
    {0x14, 0x54}, {0x15, 0x59}, {0x16, 0x55}, {0x17, 0x49}, {0x18, 0x4F}, {0x19, 0x50},
    {0x1A, 0xDB}, {0x1B, 0xDD}, {0x1C, 0x0D}, {0x1D, 0xA2}, {0x1E, 0x41}, {0x1F, 0x53},
    {0x20, 0x44}, {0x21, 0x46}, {0x22, 0x47}, {0x23, 0x48}, {0x24, 0x4A}, {0x25, 0x4B},
    {0x26, 0x4C}, {0x27, 0xBB}, {0x2A, 0xA0}, {0x2B, 0xE2}, {0x2C, 0x5A}, {0x2D, 0x58},
    {0x2E, 0x43}, {0x2F, 0x56}, {0x30, 0x42}, {0x31, 0x4E}, {0x32, 0x4D}, {0x33, 0xBC},
    {0x34, 0xBE}, {0x35, 0xBF}, {0x36, 0xA1}, {0x37, 0x6A}, {0x38, 0xA4}, {0x39, 0x20},
    {0x3A, 0x14}, {0x3B, 0x70}, {0x3C, 0x71}, {0x3D, 0x72}, {0x3E, 0x73}, {0x3F, 0x74},
    {0x40, 0x75}, {0x41, 0x76}, {0x42, 0x77}, {0x43, 0x78}, {0x44, 0x79}, {0x45, 0x90},
    {0x46, 0x91}, {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x6D}, {0x4B, 0x64},
    {0x4C, 0x65}, {0x4D, 0x66}, {0x4E, 0x6B}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63},
    {0x52, 0x60}, {0x53, 0x6E}, {0x56, 0xE2}, {0x57, 0x7A}, {0x58, 0x7B}, {0x64, 0x7C},
    {0x65, 0x7D}, {0x66, 0x7E}, {0x70, 0x15}, {0x79, 0x1C}, {0x7B, 0x1D}, {0x7D, 0xDC},
    {0x90, 0xDE}, {0x91, 0xC0}, {0x92, 0xBA}, {0x9C, 0x0D}, {0x9D, 0xA3}, {0xB3, 0xBC},
    {0xB5, 0x6F}, {0xB7, 0x2C}, {0xB8, 0xA5}, {0xC5, 0x13}, {0xC7, 0x24}, {0xC8, 0x26},
    {0xC9, 0x21}, {0xCB, 0x25}, {0xCD, 0x27}, {0xCF, 0x23}, {0xD0, 0x28}, {0xD1, 0x22},
    {0xD2, 0x2D}, {0xD3, 0x2E}, {0xDB, 0x5B}, {0xDC, 0x5C}, {0xDD, 0x5D}, {0xDF, 0x5F},
};
// Counts pairs only. If a device code were listed twice this would still pass, and the later pair
// would win when the constructor fills the table.
static_assert(sizeof(kTranslationPairs) / sizeof(kTranslationPairs[0]) == 114);

// Mouse buttons in device order -> their virtual-key codes.
constexpr uint8_t kButtonCodes[] = {sKeyboard::kVkLButton, sKeyboard::kVkRButton,
                                    sKeyboard::kVkMButton, sKeyboard::kVkXButton1,
                                    sKeyboard::kVkXButton2};

constexpr uint16_t kGroupAttributes = 0x6;
constexpr uint16_t kFieldAttributes = 0x2;
constexpr uint16_t kAccessorAttributes = 0x82;

// The attributes are set only when the list hands back a record.
void addMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    if (JxProperty* marker = list->addMarker(name, type)) marker->mAttr = attributes;
}

// Without an application object the answer is false, so update() reads no keys.
bool applicationActive() {
    sApp* app = sApp::getInstance();
    return app && app->isWindowActive();
}

}  // namespace

sKeyboard::sKeyboard() {
    sInstance.store(this, std::memory_order_release);
    // The setter returns early when the state is unchanged, so the state starts as true for the
    // call below to switch it off.
    mShortcutState = true;
    setAccessibilityShortcuts(false);
    // Device codes without a pair keep the table's initial 0.
    for (const auto& pair : kTranslationPairs) mTranslation[pair[0]] = pair[1];
    os::input::attach();
    mPrintScreen = true;
    sApp::setKeyboardLink(this);
}

sKeyboard::~sKeyboard() {
    // The link goes first, so the application no longer holds a pointer to an object being torn
    // down.
    sApp::setKeyboardLink(nullptr);
    os::input::detach();
    if (!mPrintScreen) setPrintScreen(true);
    setAccessibilityShortcuts(true);
    sKeyboard* self = this;
    // Clears the pointer only if it still names this object; a keyboard created later stays
    // registered.
    sInstance.compare_exchange_strong(self, nullptr);
}

void sKeyboard::registerProperties(JxPropertyList* list) {
    addMarker(list, "Repeat", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mRepeatStartTime", kJxPropU32, &mRepeatStartTime, kFieldAttributes);
    list->addVariable(this, "mRepeatTime", kJxPropU32, &mRepeatTime, kFieldAttributes);
    addMarker(list, "WindowsKeys", kJxPropGroup, kGroupAttributes);
    list->addAccessor(this, "PrintScreen", kJxPropBool, &getPrintScreenProperty,
                      &setPrintScreenProperty, kAccessorAttributes);
    addMarker(list, "", kJxPropGroupEnd, kFieldAttributes);
    list->addVariable(this, "mActive", kJxPropBool, &mActive, kFieldAttributes);
}

void sKeyboard::update() {
    // The copy must precede the clearing, or every held key would look newly pressed.
    mOld = mOn;
    mOn = KeyWord{};
    // When the read is skipped the word stays empty, so keys held until now show as released in
    // this frame.
    if (applicationActive() && mActive) readKeys(mOn);

    sMain* main = sMain::getInstance();
    const uint64_t now = main ? main->getTimer() : 0;
    for (uint32_t w = 0; w < kWordCount; ++w) {
        // With old bits 0110 and new bits 0011, changed is 0101, pressed 0001 and released 0100.
        mChg.bits[w] = mOn.bits[w] ^ mOld.bits[w];
        mTrg.bits[w] = mChg.bits[w] & mOn.bits[w];
        mRel.bits[w] = mChg.bits[w] & mOld.bits[w];
        mRep.bits[w] = 0;
    }
    // Signed, because the interval is normally shorter than the delay: 100 - 500 = -400.
    const int64_t step = static_cast<int64_t>(mRepeatTime) - static_cast<int64_t>(mRepeatStartTime);
    for (uint32_t k = 0; k < kKeyCount; ++k) {
        uint64_t& stamp = mRepeatStamp[k];
        if (!mOn.test(k)) {
            stamp = 0;
        } else if (stamp == 0) {
            stamp = now;
            mRep.set(k);
        } else if (now - stamp >= mRepeatStartTime) {
            // Moves the stamp so that the same delay test serves the interval. Pressed at 1000, a
            // key repeats at 1500 and gets stamp 1100, so the next repeat comes at 1600.
            stamp = now + static_cast<uint64_t>(step);
            mRep.set(k);
        }
    }
}

// Expects an empty word, since it only sets bits. A failed read returns before the mouse buttons
// are taken.
bool sKeyboard::readKeys(KeyWord& word) {
    uint8_t keys[kKeyCount];
    if (!os::input::readKeyboard(keys)) return false;
    for (uint32_t code = 0; code < kKeyCount; ++code)
        if (keys[code]) word.set(mTranslation[code]);
    const uint32_t buttons = os::input::takeMouseButtonPresses();
    for (uint32_t i = 0; i < sizeof(kButtonCodes); ++i)
        if ((buttons >> i) & 1) word.set(kButtonCodes[i]);
    // Derived from the sided keys on each read, so the neutral code stays held until both sides
    // are up.
    if (word.test(kVkLShift) || word.test(kVkRShift)) word.set(kVkShift);
    if (word.test(kVkLControl) || word.test(kVkRControl)) word.set(kVkControl);
    if (word.test(kVkLMenu) || word.test(kVkRMenu)) word.set(kVkMenu);
    return true;
}

void sKeyboard::setAccessibilityShortcuts(bool allow) {
    // The system's own settings are not changed; only the state is kept.
    if (allow == mShortcutState) return;
    mShortcutState = allow;
}

void sKeyboard::setPrintScreen(bool flag) {
    // The hot keys are not taken from the system; only the state is kept.
    mPrintScreen = flag;
}

// Enter must be newly pressed while Alt is merely held, so holding both keys answers true for one
// frame only.
bool sKeyboard::isFullScreenTogglePressed() {
    return (mOn.test(kVkLMenu) || mOn.test(kVkRMenu)) && mTrg.test(kVkReturn);
}

// The owner pointer must come from an sKeyboard*, as in registerProperties(); with two base
// classes, a base pointer passed as void* could cast back to the wrong address.
uint8_t sKeyboard::getPrintScreenProperty(void* owner) {
    return static_cast<sKeyboard*>(owner)->getPrintScreen() ? 1 : 0;
}

void sKeyboard::setPrintScreenProperty(void* owner, uint8_t value) {
    static_cast<sKeyboard*>(owner)->setPrintScreen(value != 0);
}
