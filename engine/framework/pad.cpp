/*
 * Turns the raw state of game controllers and joysticks into one word of button bits per pad,
 * works out presses, releases and key repeat from it, and drives the vibration motors. Each update
 * measures the elapsed time first, because both the repeat counters and the vibration envelopes
 * advance by it. A pad that has a device reads it and converts it, directly for a controller or
 * through its map of codes for a joystick; a pad without one goes back to detection. A failed read
 * disconnects the pad, which frees its device slot so that the following updates can search again.
 */
#include "engine/framework/pad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/jx_registry.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/vibration.h"

JX_DEFINE_CLASS(sPad, cSystem, 0);
JX_DEFINE_CLASS(sPad::Pad, JxObject, 0);
JX_DEFINE_CLASS(sPad::Map, JxObject, 0);

// Set by the constructor and cleared by the destructor. The pads reach the shared delta time,
// active flag and device slots through it.
std::atomic<sPad*> sPad::sInstance{nullptr};

namespace {

// Ties the options, the caption and the refresh to the same section, so all three uses have to
// keep the same number.
constexpr uint16_t kJoypadSection = 0x80;
constexpr uint16_t kGroupAttributes = 0x6;
constexpr uint16_t kCommandAttributes = 0xa;
// Number of updates in a row that may pass with nothing to send. The next one, the 121st, sends
// the motor values anyway.
constexpr uint8_t kIdleResend = 120;

// Controller button bits -> pad word bits.
struct ButtonPair {
    uint16_t controller;
    uint32_t pad;
};
constexpr ButtonPair kControllerButtons[] = {
    {os::pad::kButtonBack, sPad::BACK},
    {os::pad::kButtonLeftThumb, sPad::LEFT_THUMB},
    {os::pad::kButtonRightThumb, sPad::RIGHT_THUMB},
    {os::pad::kButtonStart, sPad::START},
    {os::pad::kButtonDpadUp, sPad::UP},
    {os::pad::kButtonDpadRight, sPad::RIGHT},
    {os::pad::kButtonDpadDown, sPad::DOWN},
    {os::pad::kButtonDpadLeft, sPad::LEFT},
    {os::pad::kButtonLeftShoulder, sPad::LB},
    {os::pad::kButtonRightShoulder, sPad::RB},
    {os::pad::kButtonY, sPad::Y},
    {os::pad::kButtonB, sPad::B},
    {os::pad::kButtonA, sPad::A},
    {os::pad::kButtonX, sPad::X},
};

// Subtracts in unsigned arithmetic, where wrapping is defined. A plain minus on the smallest
// int32_t would overflow; here that value comes back unchanged.
int32_t negate(int32_t v) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

void addMarker(JxPropertyList* list, const char* name) {
    if (JxProperty* marker = list->addMarker(name, kJxPropGroup)) marker->mAttr = kGroupAttributes;
}

// An event property has no data address, so the callback travels in the getter field. The owner
// must be of the type that the callback casts back to.
void addCommand(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, kCommandAttributes, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// Preset codes for entries 0-19.
constexpr uint8_t B(uint8_t n) {
    // Code for button n: B(13) is 0x3D, the same value as choice "13" in kMapCodeChoices.
    return static_cast<uint8_t>(0x30 + n);
}
// The axis codes are byte offsets into the raw joystick state, four bytes apart, as readCode uses
// them. kNeg is a flag bit on top: kNeg | kZ is 0x88, the "-Z" choice.
constexpr uint8_t kX = 0x00, kY = 0x04, kZ = 0x08, kRX = 0x0C, kRY = 0x10, kRZ = 0x14, kPov = 0x20,
                  kNeg = 0x80;
// The position in a preset is the map entry, in the order of kEntryNames. Here position 8,
// "Start", holds B(9), so button 9 acts as Start.
constexpr uint8_t kPresetPS2[20] = {B(2), B(1), B(3), B(0), B(15), B(13), B(12), B(14), B(9), B(8),
                                    B(4), B(6), B(5), B(7), B(10), kY,    kX,    B(11), kZ,   kRZ};
constexpr uint8_t kPresetXbox[20] = {B(0), B(1), B(2), B(3), kPov, kPov, kPov, kPov, B(8), B(9),
                                     kZ,   B(5), kRZ,  B(4), B(6), kY,   kX,   B(7), kRY,  kRX};
// Both triggers sit on the Z axis here: entry 10 reads it as it is and entry 12 reads it negated,
// so a movement that raises one lowers the other.
constexpr uint8_t kPresetX360[20] = {B(0), B(1), B(2), B(3), kPov,       kPov,      kPov,
                                     kPov, B(7), B(6), kZ,   B(4),       kNeg | kZ, B(5),
                                     B(8), kY,   kX,   B(9), kNeg | kRY, kNeg | kRX};
constexpr uint8_t kPresetPS2b[20] = {B(2), B(1), B(3), B(0), kPov,  kPov, kPov, kPov,  B(8), B(9),
                                     B(4), B(6), B(5), B(7), B(10), kY,   kX,   B(11), kRZ,  kZ};
constexpr uint8_t kPresetElecom[20] = {B(2), B(3), B(0), B(1), kPov, kPov, kPov, kPov, B(11), B(10),
                                       B(4), B(6), B(5), B(7), B(8), kY,   kX,   B(9), kRZ,   kZ};
constexpr uint8_t kPresetNyko[20] = {B(0), B(1), B(2), B(3), kPov,  kPov, kPov, kPov,  B(9), B(8),
                                     B(6), B(4), B(7), B(5), B(11), kY,   kX,   B(12), kZ,   kRZ};

const char* const kEntryNames[sPad::Map::kEntryCount] = {
    "Rdown",    "Rright", "Rleft",    "Rup",      "Lleft",  "Lright", "Lup",    "Ldown",
    "Start",    "Select", "L2/LT",    "L1/LB",    "R2/RT",  "R1/RB",  "L3/LS",  "AnalogLy",
    "AnalogLx", "R3/RS",  "AnalogRy", "AnalogRx", "PAD_20", "PAD_21", "PAD_22", "PAD_23",
    "PAD_24",   "PAD_25", "PAD_26",   "PAD_27",   "PAD_28", "PAD_29", "PAD_30", "PAD_31"};
// Must stay in the same order as the first entries of kEntryNames, because registerOptions uses
// the position here as the index into the map.
const char* const kOptionNames[sPad::kOptionCount] = {
    "A",           "B",           "X",           "Y",           "LEFT",        "RIGHT",      "UP",
    "DOWN",        "START",       "BACK",        "LT",          "LB",          "RT",         "RB",
    "LSTICK_PUSH", "LSTICK_VERT", "LSTICK_HORZ", "RSTICK_PUSH", "RSTICK_VERT", "RSTICK_HORZ"};

// The null name ends the list, so new choices go before it.
constexpr sApp::Choice kMapCodeChoices[] = {
    {"0", 0x30},  {"1", 0x31},   {"2", 0x32},   {"3", 0x33},    {"4", 0x34},  {"5", 0x35},
    {"6", 0x36},  {"7", 0x37},   {"8", 0x38},   {"9", 0x39},    {"10", 0x3A}, {"11", 0x3B},
    {"12", 0x3C}, {"13", 0x3D},  {"14", 0x3E},  {"15", 0x3F},   {"16", 0x40}, {"17", 0x41},
    {"18", 0x42}, {"19", 0x43},  {"20", 0x44},  {"21", 0x45},   {"22", 0x46}, {"23", 0x47},
    {"24", 0x48}, {"25", 0x49},  {"26", 0x4A},  {"27", 0x4B},   {"28", 0x4C}, {"29", 0x4D},
    {"30", 0x4E}, {"31", 0x4F},  {"POV", 0x20}, {"X", 0x00},    {"Y", 0x04},  {"Z", 0x08},
    {"RX", 0x0C}, {"RY", 0x10},  {"RZ", 0x14},  {"-POV", 0xA0}, {"-X", 0x80}, {"-Y", 0x84},
    {"-Z", 0x88}, {"-RX", 0x8C}, {"-RY", 0x90}, {"-RZ", 0x94},  {nullptr, 0},
};

// Property order of the map entries.
constexpr uint8_t kEntryOrder[20] = {3,  1,  0,  2,  6, 5, 7,  4,  10, 12,
                                     11, 13, 14, 17, 9, 8, 16, 15, 19, 18};

}  // namespace

// --- sPad::Map ---------------------------------------------------------------------------------

void sPad::Map::applyPreset(const uint8_t (&codes)[20], int32_t triggerType) {
    // Gives every entry its own button first, then lets the preset overwrite the first 20. Entries
    // 20 to 31 therefore stay on buttons 20 to 31; with the two steps swapped the preset would be
    // lost.
    for (uint32_t i = 0; i < kEntryCount; ++i) mEntry[i] = static_cast<uint8_t>(kCodeButton0 + i);
    std::memcpy(mEntry, codes, sizeof(codes));
    mTriggerType = triggerType;
}

void sPad::Map::setPS2Pad() {
    applyPreset(kPresetPS2, 0);
}
void sPad::Map::setPS2Pad2() {
    applyPreset(kPresetPS2b, 0);
}
void sPad::Map::setXboxPad() {
    // Trigger type 1 goes with tables whose LT and RT entries are axis codes. With 0,
    // convertJoystick would test them as buttons and the triggers would never register.
    applyPreset(kPresetXbox, 1);
}
void sPad::Map::setX360Pad() {
    applyPreset(kPresetX360, 1);
}
void sPad::Map::setElecom() {
    applyPreset(kPresetElecom, 0);
}
void sPad::Map::setNyko() {
    applyPreset(kPresetNyko, 0);
}

// Gives the signed level of an axis or hat code. The direction (0 up, 1 right, 2 down, 3 left)
// matters for the hat alone; an axis ignores it.
int32_t sPad::Map::readCode(uint8_t code, uint32_t direction) const {
    if ((code & 0x7f) == kCodePov) {
        const int32_t v = static_cast<int32_t>(mRaw.pov[0]);
        // A hat at rest reports a value that is negative as a signed number, and so counts as
        // level 0 in all directions.
        if (v < 0) return 0;
        // The hat angle is in hundredths of a degree, clockwise from up. At 9000 the angle is
        // pi/2, so direction 1 gives 32767, direction 3 gives -32767 and the other two give 0. At
        // 4500 both up and right give 23169.
        const double angle = v / 36000.0 * 2.0 * std::numbers::pi;
        double r = 0.0;
        switch (direction & 3) {
            case 0:
                r = std::cos(angle) * 32767.0;
                break;
            case 1:
                r = std::sin(angle) * 32767.0;
                break;
            case 2:
                r = std::cos(angle) * -32767.0;
                break;
            default:
                r = std::sin(angle) * -32767.0;
                break;
        }
        const int32_t value = static_cast<int32_t>(r);
        return (code & kCodeNegate) ? -value : value;
    }
    const uint8_t offset = code & 0x7f;
    // Accepts the eight aligned 32-bit values at offsets 0 to 0x1C. Button codes start at 0x30 and
    // so yield 0, which lets convertJoystick ask for the level of any entry without knowing what
    // it is mapped to.
    if (offset > 0x1C || (offset & 3) != 0) return 0;
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&mRaw) + offset, sizeof(value));
    return (code & kCodeNegate) ? negate(value) : value;
}

// The entry is not range-checked, so callers must pass one below kEntryCount. An entry mapped to
// an axis or the hat gives false.
bool sPad::Map::testButton(uint32_t entry) const {
    const uint8_t code = mEntry[entry];
    if (code < kCodeButton0 || code > kCodeButton0 + 30) return false;
    return mRaw.buttons[code - kCodeButton0] > 0x20;
}

// Digital reading of the hat, one half circle per direction. The halves overlap, so a diagonal
// reports two directions: 4500 is both up and right. The limits are exclusive, so 9000 is right
// alone.
bool sPad::Map::testHat(uint32_t entry, uint32_t direction) const {
    const uint8_t code = mEntry[entry];
    if (code != kCodePov && code != (kCodePov | kCodeNegate)) return false;
    const int32_t v = static_cast<int32_t>(mRaw.pov[0]);
    if (v < 0) return false;
    // A negated hat is turned by half a circle: asking for up (0) tests the down half (2).
    if (code & kCodeNegate) direction += 2;
    switch (direction & 3) {
        case 0:
            return v < 9000 || v > 27000;
        case 1:
            return v > 0 && v < 18000;
        case 2:
            return v > 9000 && v < 27000;
        default:
            return v > 18000 && v < 36000;
    }
}

void sPad::Map::registerProperties(JxPropertyList* list) {
    // Changes just the order in the list. Each property still points at the entry with its own
    // index, and kEntryOrder must name every entry from 0 to 19 once, since the next loop starts
    // at 20.
    for (uint8_t entry : kEntryOrder)
        list->addVariable(this, kEntryNames[entry], kJxPropU8, &mEntry[entry], 0x100);
    for (uint32_t entry = 20; entry < kEntryCount; ++entry)
        list->addVariable(this, kEntryNames[entry], kJxPropU8, &mEntry[entry], 0x100);
    list->addVariable(this, "TriggerType", kJxPropS32, &mTriggerType, 0x100);
    // The lambdas capture nothing, so they convert to plain function pointers and get the map back
    // from the owner argument.
    addCommand(list, this, "PS2Pad", [](void* o, uintptr_t) { static_cast<Map*>(o)->setPS2Pad(); });
    addCommand(list, this, "PS2Pad2",
               [](void* o, uintptr_t) { static_cast<Map*>(o)->setPS2Pad2(); });
    addCommand(list, this, "XboxPad",
               [](void* o, uintptr_t) { static_cast<Map*>(o)->setXboxPad(); });
    addCommand(list, this, "X360Pad",
               [](void* o, uintptr_t) { static_cast<Map*>(o)->setX360Pad(); });
    addCommand(list, this, "Elecom", [](void* o, uintptr_t) { static_cast<Map*>(o)->setElecom(); });
    addCommand(list, this, "Nyko", [](void* o, uintptr_t) { static_cast<Map*>(o)->setNyko(); });
}

// --- sPad::Pad ---------------------------------------------------------------------------------

void sPad::Pad::clearState() {
    // With mOn at zero, a button that is still held when conversion resumes shows up as newly
    // pressed, and no release is reported for the buttons dropped here.
    mOn = mOld = mTrg = mRel = mChg = mRep = 0;
    mRx = mRy = mLx = mLy = 0;
    mRz = mLz = 0;
}

void sPad::Pad::clearMotorsAndEnvelopes() {
    // Resets the bookkeeping alone and sends nothing to the device. With mVibrating cleared, no
    // closing zero would follow either, so disconnect stops the motors before it calls this.
    mLastMotor[0] = mLastMotor[1] = 0;
    mVibrating = mIdleCount = mResend = mSkip = 0;
    for (auto& set : mEnvelope)
        for (Envelope& e : set) e = Envelope{};
}

// Changes the first delay but keeps the interval between repeats, which is stored as delay minus
// reload. With delay 500 and reload 400 the interval is 100; a new delay of 300 gives reload 200.
// If the new delay is no longer than the interval, reload equals delay and a held button repeats
// on every update.
void sPad::Pad::setRepeatStartTime(uint16_t delay) {
    // Has to be taken before mRepeatDelay is overwritten, as it depends on the old pair.
    const uint16_t interval = static_cast<uint16_t>(mRepeatDelay - mRepeatReload);
    mRepeatReload = delay > interval ? static_cast<uint16_t>(delay - interval) : delay;
    mRepeatDelay = delay;
}

// Stores the interval as the counter value to restart from: with delay 500, a time of 100 gives
// reload 400, so 100 ms are left until the next repeat.
void sPad::Pad::setRepeatTime(uint16_t time) {
    mRepeatReload = mRepeatDelay > time ? static_cast<uint16_t>(mRepeatDelay - time) : mRepeatDelay;
}

// Adds direction bits for both sticks to the word, reading the axis members, so these must be
// filled in beforehand. A stick exactly at the limit counts as centred, and positive y is up.
void sPad::Pad::setStickBits(uint32_t& word) const {
    const int32_t free = mAnalogFree;
    auto stick = [&](int32_t x, int32_t y, uint32_t shift) {
        if (y > free) word |= LSTICK_UP << shift;
        if (x > free) word |= LSTICK_RIGHT << shift;
        if (y < -free) word |= LSTICK_DOWN << shift;
        if (x < -free) word |= LSTICK_LEFT << shift;
    };
    stick(mLx, mLy, 0);
    // The right stick's bits have to lie four places above the left stick's, in the same order,
    // for this shift to hit them.
    stick(mRx, mRy, 4);
}

void sPad::Pad::convertController(const os::pad::GamepadState& state) {
    // Stored before the word is built, because the trigger tests and setStickBits read these
    // members.
    mLx = state.thumbLX;
    mLy = state.thumbLY;
    mRx = state.thumbRX;
    mRy = state.thumbRY;
    mLz = state.leftTrigger;
    mRz = state.rightTrigger;
    uint32_t word = 0;
    for (const ButtonPair& p : kControllerButtons)
        if (state.buttons & p.controller) word |= p.pad;
    if (mLz > mTriggerFree) word |= LT;
    if (mRz > mTriggerFree) word |= RT;
    setStickBits(word);
    sPad* system = sPad::getInstance();
    // Without a system the elapsed time is 0: presses and releases still work, but the repeat
    // counters stand still.
    edge(word, system ? system->mDeltaTime : 0);
}

// Builds the word in layers that are OR-ed together: first entries mapped to buttons or the hat,
// then the same entries as analog levels. An entry can thus be mapped to a button, an axis or the
// hat, with no case distinction here.
void sPad::Pad::convertJoystick() {
    const Map& m = mMap;
    uint32_t word = 0;
    struct Either {
        uint32_t entry, direction, bit;
    };
    // The direction counts when the entry is mapped to the hat. The face buttons follow their
    // places on the pad: Y up, B right, A down, X left.
    static constexpr Either kEither[] = {
        {Map::MAP_Y, 0, Y},       {Map::MAP_B, 1, B},       {Map::MAP_A, 2, A},
        {Map::MAP_X, 3, X},       {Map::MAP_UP, 0, UP},     {Map::MAP_RIGHT, 1, RIGHT},
        {Map::MAP_DOWN, 2, DOWN}, {Map::MAP_LEFT, 3, LEFT},
    };
    for (const Either& e : kEither)
        if (m.testButton(e.entry) || m.testHat(e.entry, e.direction)) word |= e.bit;
    struct Only {
        uint32_t entry, bit;
    };
    static constexpr Only kButtonsOnly[] = {
        {Map::MAP_LB, LB},
        {Map::MAP_RB, RB},
        {Map::MAP_BACK, BACK},
        {Map::MAP_START, START},
        {Map::MAP_LSTICK_PUSH, LEFT_THUMB},
        {Map::MAP_RSTICK_PUSH, RIGHT_THUMB},
    };
    for (const Only& o : kButtonsOnly)
        if (m.testButton(o.entry)) word |= o.bit;

    // Digital triggers jump between 0 and 255, and a press sets its bit whatever mTriggerFree is.
    if (m.mTriggerType == 0) {
        mLz = m.testButton(Map::MAP_LT) ? 255 : 0;
        mRz = m.testButton(Map::MAP_RT) ? 255 : 0;
        if (mLz) word |= LT;
        if (mRz) word |= RT;
    } else {
        // Raw values outside the axis range are held to the trigger's range.
        auto trigger = [&m](uint32_t entry) {
            // Moves the signed axis range onto 0 to 255: -32768 gives 0, 0 gives 127 and 32767
            // gives 255. It is done in 64 bits because the product can exceed 32 bits.
            const int64_t v =
                (static_cast<int64_t>(m.readCode(m.mEntry[entry], 0)) + 0x8000) * 255 / 65535;
            return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        };
        mLz = trigger(Map::MAP_LT);
        mRz = trigger(Map::MAP_RT);
    }
    mLx = m.readCode(m.mEntry[Map::MAP_LSTICK_HORZ], 1);
    // Raw vertical axes grow downwards, while mLy and mRy are positive upwards, hence the
    // negation. Asking for direction 2 gives the hat the same downward sign, so hat up also ends
    // at +32767.
    mLy = negate(m.readCode(m.mEntry[Map::MAP_LSTICK_VERT], 2));
    mRx = m.readCode(m.mEntry[Map::MAP_RSTICK_HORZ], 1);
    mRy = negate(m.readCode(m.mEntry[Map::MAP_RSTICK_VERT], 2));

    if (mLz > mTriggerFree) word |= LT;
    if (mRz > mTriggerFree) word |= RT;
    struct Level {
        uint32_t entry, direction, bit;
    };
    static constexpr Level kPress[] = {
        {Map::MAP_BACK, 0, BACK},
        {Map::MAP_START, 0, START},
        {Map::MAP_LB, 0, LB},
        {Map::MAP_RB, 0, RB},
        {Map::MAP_LSTICK_PUSH, 0, LEFT_THUMB},
        {Map::MAP_RSTICK_PUSH, 0, RIGHT_THUMB},
        {Map::MAP_Y, 0, Y},
        {Map::MAP_B, 1, B},
        {Map::MAP_A, 2, A},
        {Map::MAP_X, 3, X},
    };
    // Entries mapped to buttons read as 0 here and add nothing as long as mPressFree is not
    // negative. A negative limit would make all of them count as pressed.
    for (const Level& l : kPress)
        if (m.readCode(m.mEntry[l.entry], l.direction) > mPressFree) word |= l.bit;
    static constexpr Level kCross[] = {
        {Map::MAP_UP, 0, UP},
        {Map::MAP_RIGHT, 1, RIGHT},
        {Map::MAP_DOWN, 2, DOWN},
        {Map::MAP_LEFT, 3, LEFT},
    };
    // The cross has its own limit, mAnalogCrossFree, which must not be negative for the same
    // reason.
    for (const Level& l : kCross)
        if (m.readCode(m.mEntry[l.entry], l.direction) > mAnalogCrossFree) word |= l.bit;
    setStickBits(word);
    // Entries 20 to 26 become bits 25 to 31. The loop cannot go further, because entry 27 would
    // shift by 32, outside the word.
    for (uint32_t entry = 20; entry <= 26; ++entry)
        if (m.testButton(entry)) word |= 1u << (entry + 5);
    sPad* system = sPad::getInstance();
    edge(word, system ? system->mDeltaTime : 0);
}

// Must run once per conversion, since each call turns the current word into the old one. With old
// 0110 and now 0011, mTrg is 0001, mRel is 0100 and mChg is 0101.
void sPad::Pad::edge(uint32_t now, uint32_t dt) {
    mOld = mOn;
    mOn = now;
    mTrg = now & ~mOld;
    mRel = mOld & ~now;
    mChg = mOld ^ now;
    mRep = 0;
    for (uint32_t i = 0; i < kRepeatButtons; ++i) {
        uint16_t& counter = mRepeatCounter[i];
        if (!((now >> i) & 1)) {
            counter = 0;
            continue;
        }
        // Time counts from the update of the press itself. With delay 500, reload 400 and 16 ms
        // per update, the first repeat comes on the 32nd update (512) and later ones every 7
        // updates (400 + 112). The 64-bit sum keeps a long gap from wrapping.
        const uint64_t sum = static_cast<uint64_t>(counter) + dt;
        if (sum >= mRepeatDelay) {
            counter = mRepeatReload;
            mRep |= 1u << i;
        } else {
            counter = static_cast<uint16_t>(std::min<uint64_t>(sum, 65535));
        }
    }
    // A fresh press also counts as a repeat, so code that handles mRep alone does not miss the
    // first one. This covers the bits above kRepeatButtons too.
    mRep |= mTrg;
}

// False tells update to skip vibration for this pad. A search for a device returns true whether or
// not it found one.
bool sPad::Pad::read() {
    sPad* system = sPad::getInstance();
    if (!system) return false;
    if (mKind == kKindNone) {
        // A pad waits until all lower-numbered pads have a device, so the first joystick or
        // controller to appear goes to pad 0.
        for (int8_t lower = 0; lower < mPadNo && lower < static_cast<int8_t>(kPadCount); ++lower)
            if (system->mPad[lower].mKind == kKindNone) return false;
        system->detect(static_cast<uint32_t>(mPadNo), static_cast<uint32_t>(mInputAttr));
        return true;
    }
    if (mKind == kKindJoystick) {
        // For a joystick mSocketNo is an index into mDeviceSlot, so it is checked before use. For
        // a controller the same field is the user number.
        const uint32_t id = mSocketNo >= 0 && mSocketNo < static_cast<int32_t>(kPadCount)
                                ? system->mDeviceSlot[mSocketNo]
                                : os::pad::kNoDevice;
        if (id == os::pad::kNoDevice) {
            mRno = 0;
            mKind = kKindNone;
            return false;
        }
        if (!os::pad::readJoystick(id, &mMap.mRaw)) {
            disconnect();
            return false;
        }
        // The device is read even while the system is inactive, so unplugging is still noticed;
        // only the input is blanked.
        if (system->mActive)
            convertJoystick();
        else
            clearState();
        return true;
    }
    os::pad::GamepadState state;
    if (mSocketNo < 0 || mSocketNo > 1 ||
        !os::pad::getState(static_cast<uint32_t>(mSocketNo), &state)) {
        disconnect();
        return false;
    }
    if (system->mActive)
        convertController(state);
    else
        clearState();
    return true;
}

// Returns the pad to the searching state. mBeFlag and mSocketNo are left alone, so update goes on
// calling read, which then looks for a new device.
void sPad::Pad::disconnect() {
    sPad* system = sPad::getInstance();
    os::pad::GamepadState state;
    // Both device steps depend on mKind, so they come before it is reset. The motors are told to
    // stop only if the controller still answers.
    if (mKind == kKindGamepad && mSocketNo >= 0 &&
        os::pad::getState(static_cast<uint32_t>(mSocketNo), &state))
        os::pad::setVibration(static_cast<uint32_t>(mSocketNo), 0, 0);
    if (mKind == kKindJoystick && system && mSocketNo >= 0 &&
        mSocketNo < static_cast<int32_t>(kPadCount))
        system->mDeviceSlot[mSocketNo] = os::pad::kNoDevice;
    mStopVibration.store(0);
    mRno = 0;
    mKind = kKindNone;
    clearState();
    clearMotorsAndEnvelopes();
}

// Starts a linear ramp on motor 0 (left) or 1 (right), with the length given in frames. Zero
// frames or another motor number does nothing.
void sPad::Pad::startEnvelope(uint32_t motor, uint16_t start, uint16_t end, uint16_t frames) {
    if (frames == 0 || motor > 1) return;
    sMain* main = sMain::getInstance();
    const float fps = main ? main->getFps() : 60.0f;
    // Envelopes run on milliseconds, so the frames are converted with the current rate: 30 frames
    // at 60 fps last 500 ms.
    const double ms = fps > 0.0f ? frames * 1000.0 / fps : 0.0;
    // At least 1 ms, so the slope is defined whatever the frame rate.
    const int32_t duration = std::max<int32_t>(1, static_cast<int32_t>(std::min(ms, 2.0e9)));
    Envelope fresh;
    fresh.active = 1;
    fresh.remaining = duration;
    // Value and slope carry 8 fractional bits. From 20000 down to 0 in 500 ms, the slope is
    // -5120000 / 500 = -10240 per ms.
    fresh.value = start * 256;
    fresh.slope = (end * 256 - start * 256) / duration;
    Envelope* set = mEnvelope[motor];
    for (uint32_t i = 0; i < kEnvelopeSlots; ++i) {
        if (!set[i].active) {
            set[i] = fresh;
            return;
        }
    }
    // With all slots busy, the envelope closest to its end gives way, but only to one that lasts
    // longer; otherwise the new one is dropped.
    Envelope* shortest = &set[0];
    for (uint32_t i = 1; i < kEnvelopeSlots; ++i)
        if (set[i].remaining < shortest->remaining) shortest = &set[i];
    if (shortest->remaining < duration) *shortest = fresh;
}

// Advances the motor's envelopes by dt and returns the strongest, not the sum. It changes their
// state, so it must run once per motor and update. An envelope that runs out still contributes its
// final value in this call.
int32_t sPad::Pad::evaluate(uint32_t motor, uint32_t dt) {
    // Worked out in 64 bits: a long gap between frames makes slope x dt exceed 32 bits. The
    // value stays within the motor range (x 256).
    constexpr int64_t kMaxValue = 0xffff * 256;
    const int64_t step = dt;
    int32_t best = 0;
    for (Envelope& e : mEnvelope[motor]) {
        if (!e.active) continue;
        const int64_t remaining = e.remaining - step;
        e.remaining = static_cast<int32_t>(std::max<int64_t>(remaining, 0));
        if (remaining <= 0) e.active = 0;
        e.value = static_cast<int32_t>(std::clamp<int64_t>(e.value + e.slope * step, 0, kMaxValue));
        best = std::max(best, e.value);
    }
    // Drops the 8 fractional bits, leaving 0 to 0xffff, which fits the 16-bit motor value.
    return best >> 8;
}

// Decides what the motors get in this update and whether it is worth sending. The stop request is
// handled first, ahead of the retry pause and the no-vibration attribute.
void sPad::Pad::updateVibration(uint32_t index) {
    sPad* system = sPad::getInstance();
    if (!system || !system->mXInput || mKind != kKindGamepad) return;
    // Only openController assigns this kind, and it accepts users 0 and 1, so the cast does not
    // meet a negative number.
    const uint32_t user = static_cast<uint32_t>(mSocketNo);
    if (mStopVibration.load()) {
        for (auto& set : mEnvelope)
            for (Envelope& e : set) e = Envelope{};
        mVibrating = 0;
        mResend = 0;
        os::pad::GamepadState state;
        // The request is lowered only once the device has accepted the zeros, so a failed stop is
        // tried again on the next update.
        if (os::pad::getState(user, &state) && os::pad::setVibration(user, 0, 0))
            mStopVibration.store(0);
        return;
    }
    // During the pause after a failed send the envelopes are not advanced, so they pick up where
    // they stood.
    if (mSkip) {
        --mSkip;
        return;
    }
    if (mInputAttr & kAttrNoVibration) return;
    const uint32_t dt = system->mDeltaTime;
    int32_t left = evaluate(0, dt);
    int32_t right = evaluate(1, dt);
    if (const sVibration* vibration = sVibration::getInstance();
        vibration && vibration->isPadDriven(index)) {
        // When the vibration system drives this pad, the envelope levels are its input and its
        // results replace them.
        left = static_cast<int32_t>(vibration->getLeftMotor(index, static_cast<uint32_t>(left)));
        right = static_cast<int32_t>(vibration->getRightMotor(index, static_cast<uint32_t>(right)));
    }
    bool send = false;
    if (left != 0 || right != 0) {
        mVibrating = 1;
        send = true;
    } else if (mVibrating) {
        mVibrating = 0;
        send = true;
    }
    if (mResend) {
        mResend = 0;
        send = true;
    }
    // The count goes up only when nothing else asks for a send, and every send resets it.
    if (!send && ++mIdleCount > kIdleResend) send = true;
    if (!send) return;
    mLastMotor[0] = left;
    mLastMotor[1] = right;
    if (!os::pad::setVibration(user, static_cast<uint16_t>(left), static_cast<uint16_t>(right))) {
        // After a failure two updates are skipped, and the third sends whatever the levels are by
        // then, even zero.
        mResend = 1;
        mSkip = 2;
    }
    mIdleCount = 0;
}

// The property list takes plain function pointers, so these four static functions pass on to the
// methods. Writes go through the setters because mRepeatReload has to change along with the edited
// value.
uint16_t sPad::Pad::getRepeatStartTimeProperty(void* owner) {
    return static_cast<Pad*>(owner)->getRepeatStartTime();
}
void sPad::Pad::setRepeatStartTimeProperty(void* owner, uint16_t value) {
    static_cast<Pad*>(owner)->setRepeatStartTime(value);
}
uint16_t sPad::Pad::getRepeatTimeProperty(void* owner) {
    return static_cast<Pad*>(owner)->getRepeatTime();
}
void sPad::Pad::setRepeatTimeProperty(void* owner, uint16_t value) {
    static_cast<Pad*>(owner)->setRepeatTime(value);
}

// Asks for both kinds of device whatever the pad was set to before. The one-second limit in detect
// still applies.
void sPad::Pad::detectCommand(void* owner, uintptr_t) {
    Pad* pad = static_cast<Pad*>(owner);
    if (sPad* system = sPad::getInstance())
        system->detect(static_cast<uint32_t>(pad->mPadNo), kAttrController | kAttrJoystick);
}
// Low is motor 1 and high is motor 0. Each command also clears its trigger flag, so update does
// not start the same envelope a second time.
void sPad::Pad::vibLowCommand(void* owner, uintptr_t) {
    Pad* pad = static_cast<Pad*>(owner);
    pad->startEnvelope(1, pad->mVibStartValue, pad->mVibEndValue, pad->mVibTime);
    pad->mTriggerVibLow = false;
}
void sPad::Pad::vibHighCommand(void* owner, uintptr_t) {
    Pad* pad = static_cast<Pad*>(owner);
    pad->startEnvelope(0, pad->mVibStartValue, pad->mVibEndValue, pad->mVibTime);
    pad->mTriggerVibHigh = false;
}
void sPad::Pad::vibStopCommand(void* owner, uintptr_t) {
    // Raises the flag and nothing more; the envelopes and motors are cleared in the next
    // updateVibration.
    static_cast<Pad*>(owner)->mStopVibration.store(1);
}

void sPad::Pad::registerProperties(JxPropertyList* list) {
    addCommand(list, this, "detect", &detectCommand);
    addMarker(list, "Info");
    list->addVariable(this, "Be_flag", kJxPropU8, &mBeFlag, 0x2);
    list->addVariable(this, "Rno", kJxPropU8, &mRno, 0x3);
    list->addVariable(this, "Pad_no", kJxPropS8, &mPadNo, 0x3);
    list->addVariable(this, "Kind", kJxPropU8, &mKind, 0x3);
    list->addVariable(this, "Socket_no", kJxPropS32, &mSocketNo, 0x3);
    list->addVariable(this, "Ability", kJxPropS32, &mAbility, 0x3);
    list->addVariable(this, "Input_attr", kJxPropS32, &mInputAttr, 0x3);
    addMarker(list, "Free");
    list->addVariable(this, "Analog_free", kJxPropS16, &mAnalogFree, 0);
    list->addVariable(this, "Analog_cross_free", kJxPropS16, &mAnalogCrossFree, 0);
    list->addVariable(this, "Trigger_free", kJxPropU8, &mTriggerFree, 0);
    list->addVariable(this, "Press_free", kJxPropS8, &mPressFree, 0);
    addMarker(list, "State");
    list->addVariable(this, "On", kJxPropU32, &mOn, 0x3);
    list->addVariable(this, "Old", kJxPropU32, &mOld, 0x3);
    list->addVariable(this, "Trg", kJxPropU32, &mTrg, 0x3);
    list->addVariable(this, "Rel", kJxPropU32, &mRel, 0x3);
    list->addVariable(this, "Chg", kJxPropU32, &mChg, 0x3);
    list->addVariable(this, "Rep", kJxPropU32, &mRep, 0x3);
    list->addVariable(this, "Rx", kJxPropS32, &mRx, 0x3);
    list->addVariable(this, "Ry", kJxPropS32, &mRy, 0x3);
    list->addVariable(this, "Rz/RT", kJxPropU8, &mRz, 0x3);
    list->addVariable(this, "Lx", kJxPropS32, &mLx, 0x3);
    list->addVariable(this, "Ly", kJxPropS32, &mLy, 0x3);
    list->addVariable(this, "Lz/LT", kJxPropU8, &mLz, 0x3);
    list->addVariable(this, "Raw dump", kJxPropU32, &mOn, 0x3);
    addMarker(list, "Repeat");
    list->addAccessor(this, "RepeatStartTime", kJxPropU16, &getRepeatStartTimeProperty,
                      &setRepeatStartTimeProperty, kJxPropAttrAccessor);
    list->addAccessor(this, "RepeatTime", kJxPropU16, &getRepeatTimeProperty,
                      &setRepeatTimeProperty, kJxPropAttrAccessor);
    addMarker(list, "Vibration");
    addCommand(list, this, "VibLow", &vibLowCommand);
    addCommand(list, this, "VibHigh", &vibHighCommand);
    addCommand(list, this, "VibStop", &vibStopCommand);
    list->addVariable(this, "mVibTime", kJxPropU16, &mVibTime, 0);
    list->addVariable(this, "mVibStartValue", kJxPropU16, &mVibStartValue, 0);
    list->addVariable(this, "mVibEndValue", kJxPropU16, &mVibEndValue, 0);
    // Setting one of these two flags through the list makes update start the envelope and clear
    // the flag again, an alternative to the commands above.
    list->addVariable(this, "mTriggerVibLow", kJxPropBool, &mTriggerVibLow, 0);
    list->addVariable(this, "mTriggerVibHigh", kJxPropBool, &mTriggerVibHigh, 0);
    list->addVariable(this, "JoyPadMapping", kJxPropClass, &mMap, 0x100);
}

// --- sPad --------------------------------------------------------------------------------------

sPad::sPad() {
    sInstance.store(this, std::memory_order_release);
    // Numbers come before detection, because detect puts back the number a pad had when it finds
    // no device.
    for (uint32_t i = 0; i < kPadCount; ++i) mPad[i].mPadNo = static_cast<int8_t>(i);
    // Has to precede the searches, which query devices through os::pad. The destructor ends with
    // the matching detach.
    os::pad::attach();
    // Pad 0 searches first and so gets the first device; pad 1 sees that one as taken.
    detect(0, kAttrController | kAttrJoystick);
    detect(1, kAttrController | kAttrJoystick);
    registerOptions();
    sApp::setPadLink(this);
}

const char* sPad::getOptionName(uint32_t entry) {
    return entry < kOptionCount ? kOptionNames[entry] : "";
}

const sApp::Choice* sPad::getMapCodeChoices() {
    return kMapCodeChoices;
}

uint8_t sPad::getMapEntryOption(void* owner, uint32_t index) {
    // The options edit the map of pad 0 alone. An index out of range reads as 0 and is ignored on
    // writing.
    return index < Map::kEntryCount ? static_cast<sPad*>(owner)->mPad[0].mMap.mEntry[index] : 0;
}

void sPad::setMapEntryOption(void* owner, uint8_t value, uint32_t index) {
    if (index < Map::kEntryCount) static_cast<sPad*>(owner)->mPad[0].mMap.mEntry[index] = value;
}

void sPad::registerOptions() {
    sApp* app = sApp::getInstance();
    // Without an application object no options are registered, and this is not tried again later.
    if (!app) return;
    for (uint32_t entry = 0; entry < kOptionCount; ++entry) {
        JxProperty record;
        // Each option is an array property narrowed to one element by mIndex. The owner is the
        // system, which the accessors cast back, and the plus sign turns the lambda into a
        // function pointer.
        record.initAccessor(this, kJxPropU8, kOptionNames[entry], jxPropertyFn(&getMapEntryOption),
                            jxPropertyFn(&setMapEntryOption), kJxPropAttrArray,
                            jxPropertyFn(+[](void*) -> uint32_t { return Map::kEntryCount; }),
                            nullptr);
        record.mIndex = entry;
        app->registerOption(kJoypadSection, record, kMapCodeChoices, nullptr, nullptr, 0);
    }
}

sPad::~sPad() {
    sApp::setPadLink(nullptr);
    for (Pad& pad : mPad) {
        os::pad::GamepadState state;
        if (mXInput && pad.mKind == kKindGamepad && pad.mSocketNo >= 0 &&
            os::pad::getState(static_cast<uint32_t>(pad.mSocketNo), &state))
            os::pad::setVibration(static_cast<uint32_t>(pad.mSocketNo), 0, 0);
    }
    // Disconnecting needs both the device layer and the instance pointer, which it uses to free
    // slots, so the detach and the clearing of the instance follow it.
    mPad[1].disconnect();
    mPad[0].disconnect();
    for (uint32_t& slot : mDeviceSlot) slot = os::pad::kNoDevice;
    os::pad::detach();
    sPad* self = this;
    // Clears the pointer only if it still names this object, so a newer instance is left in place.
    // The local copy is needed because the exchange writes to its first argument when it fails.
    sInstance.compare_exchange_strong(self, nullptr);
}

uint32_t sPad::nowMs() const {
    sMain* main = sMain::getInstance();
    return main ? static_cast<uint32_t>(main->getTimer()) : 0;
}

void sPad::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mXInput", kJxPropBool, &mXInput, 0x3);
    list->addVariable(this, "mDecideButton", kJxPropS32, &mDecideButton, 0);
    list->addVariable(this, "mCancelButton", kJxPropS32, &mCancelButton, 0);
    // These defaults are copied into a pad when detect binds a device, so a change does not reach
    // a pad that is already connected until it is detected again.
    list->addVariable(this, "mSysRepeadStDefault", kJxPropU32, &mSysRepeadStDefault, 0);
    list->addVariable(this, "mSysRepeadNxDefault", kJxPropU32, &mSysRepeadNxDefault, 0);
    list->addVariable(this, "mPad", kJxPropClass, mPad, 0x120, kPadCount);
    list->addVariable(this, "mActive", kJxPropBool, &mActive, 0x2);
}

void sPad::enableXInput(bool) {}

void sPad::stopAllVibration() {
    // Only raises the flags; each pad's updateVibration carries out the stop.
    for (Pad& pad : mPad) pad.mStopVibration.store(1);
}

// Binds a device to one pad, a controller first and then a joystick as the flags allow. Returns
// true only if one was bound.
bool sPad::detect(uint32_t index, uint32_t flags) {
    if (index >= kPadCount) return false;
    const int32_t now = static_cast<int32_t>(nowMs() & 0x7fffffffu);
    // An empty pad calls this on every update, so the search, which enumerates devices, is held to
    // once a second per pad. The time is noted before the search, so failed ones count too.
    if (now - mLastDetect[index] < 1000) return false;
    mLastDetect[index] = now;

    Pad& pad = mPad[index];
    // Lets go of the current device first, so that it is free to be found again by this same
    // search.
    if (pad.mKind != kKindNone) pad.disconnect();
    const int32_t keptSocket = pad.mSocketNo;
    const int8_t keptPadNo = pad.mPadNo;
    pad.mPadNo = static_cast<int8_t>(index);

    // Tells whether a pad in use already holds this number. Controller users and joystick slots
    // are numbered separately, so user 0 and slot 0 can be in use together.
    auto bound = [this](int32_t socket, bool joystick) {
        for (const Pad& other : mPad) {
            const bool match =
                joystick ? other.mKind == kKindJoystick : other.mKind >= kKindGamepad;
            if (other.mBeFlag == 1 && other.mSocketNo == socket && match) return true;
        }
        return false;
    };
    // Stays 2 when neither user is free and connected, and openController refuses that number.
    int32_t user = 2;
    for (int32_t u = 0; u < 2; ++u) {
        os::pad::GamepadState state;
        if (bound(u, false)) continue;
        if (os::pad::getState(static_cast<uint32_t>(u), &state)) {
            user = u;
            break;
        }
    }
    pad.mSocketNo = user;

    if ((flags & kAttrController) && openController(pad)) {
        pad.mRno = 1;
    } else if (flags & kAttrJoystick) {
        int32_t slot = 2;
        for (int32_t d = 0; d < 2; ++d) {
            if (!bound(d, true)) {
                slot = d;
                break;
            }
        }
        pad.mSocketNo = slot;
        if (openJoystick(pad)) {
            pad.mRno = 1;
        } else {
            // The requested flags stay, so a joystick plugged in later is still searched for.
            pad.mKind = kKindNone;
            pad.mRno = 0;
        }
    }
    pad.mInputAttr = static_cast<int32_t>(flags);

    if (pad.mKind != kKindNone) {
        pad.mBeFlag = 1;
        pad.mPadNo = static_cast<int8_t>(index);
        pad.clearState();
        pad.mRepeatDelay = static_cast<uint16_t>(mSysRepeadStDefault);
        // The smaller of the two is subtracted so that the unsigned result cannot wrap: 500 and
        // 100 give 400, while 500 and 600 give 0.
        pad.mRepeatReload = static_cast<uint16_t>(
            mSysRepeadStDefault - std::min(mSysRepeadStDefault, mSysRepeadNxDefault));
        std::fill(std::begin(pad.mRepeatCounter), std::end(pad.mRepeatCounter), 0);
        pad.clearMotorsAndEnvelopes();
        return true;
    }
    pad.mSocketNo = keptSocket;
    pad.mPadNo = keptPadNo;
    // While some kind of device was asked for, the flag stays 1 and update keeps searching through
    // read. With neither kind requested the pad is left out of update.
    pad.mBeFlag = (flags & (kAttrController | kAttrJoystick)) ? 1 : 0;
    return false;
}

// Sets mKind and mAbility only on success. On failure mKind is still none, and detect can go on to
// the joystick.
bool sPad::openController(Pad& pad) {
    // Only user slots 0 and 1 belong to the pads.
    if (!mXInput || pad.mSocketNo < 0 || pad.mSocketNo > 1) return false;
    os::pad::Capabilities caps;
    if (!os::pad::getCapabilities(static_cast<uint32_t>(pad.mSocketNo), &caps)) return false;
    static constexpr uint8_t kKindBySubType[] = {11, 4, 7, 5, 6, 8, 9, 0, 10};
    // The subtype indexes the table, so its size is checked first. An entry of 0 marks a subtype
    // that is refused, here subtype 7.
    if (caps.subType >= sizeof(kKindBySubType) || kKindBySubType[caps.subType] == 0) return false;
    pad.mAbility = (caps.subType == 1 ? 3 : 0) | ((caps.flags & 4) ? 0x20 : 0);
    pad.mKind = kKindBySubType[caps.subType];
    return true;
}

bool sPad::openJoystick(Pad& pad) {
    const bool slotValid = pad.mSocketNo >= 0 && pad.mSocketNo < static_cast<int32_t>(kPadCount);
    os::pad::JoystickInfo infos[16];
    const uint32_t count = os::pad::enumerateJoysticks(infos, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const os::pad::JoystickInfo& info = infos[i];
        // With XInput on, a device marked as a controller belongs to openController; taking it
        // here as well could bind it to two pads.
        if (mXInput && info.controller) continue;
        if (std::find(std::begin(mDeviceSlot), std::end(mDeviceSlot), info.id) !=
            std::end(mDeviceSlot))
            continue;
        // Once a device is taken mKind is no longer none, so the first suitable one wins and the
        // rest of the list is passed over.
        if (pad.mKind != kKindNone || !slotValid ||
            mDeviceSlot[pad.mSocketNo] != os::pad::kNoDevice)
            continue;
        mDeviceSlot[pad.mSocketNo] = info.id;
        pad.mKind = kKindJoystick;
        pad.mRno = 0;
    }
    if (pad.mKind != kKindJoystick || pad.mRno || !slotValid ||
        mDeviceSlot[pad.mSocketNo] == os::pad::kNoDevice)
        return false;
    os::pad::JoystickInfo info;
    if (!os::pad::getJoystickInfo(mDeviceSlot[pad.mSocketNo], &info)) return false;
    if (sApp* app = sApp::getInstance()) {
        app->setSectionCaption(kJoypadSection, info.productName);
        JxRegistry& registry = getRegistry();
        const JxString stored = registry.getString("JOYPAD", "ProductName", "");
        // The registry is written only when the name differs from the stored one. The section
        // refresh is left to the next update.
        if (std::strcmp(stored.c_str(), info.productName) != 0) {
            registry.setString("JOYPAD", "ProductName", info.productName);
            mProductNameChanged = true;
        }
    }
    return true;
}

void sPad::update() {
    if (mProductNameChanged) {
        mProductNameChanged = false;
        if (sApp* app = sApp::getInstance()) app->refreshSection(kJoypadSection);
    }
    sMain* main = sMain::getInstance();
    const uint64_t now = main ? main->getTimer() : 0;
    // Makes the first delta 0. Otherwise it would be the whole timer value, and a button held at
    // the start could repeat at once.
    if (mLastTime == 0) mLastTime = now;
    mDeltaTime = static_cast<uint32_t>(now - mLastTime);
    mLastTime = now;
    for (uint32_t i = 0; i < kPadCount; ++i) {
        Pad& pad = mPad[i];
        // Pads without a device request, and pads whose read failed, get no vibration in this
        // update.
        if (!pad.mBeFlag || !pad.read()) continue;
        // Handled before updateVibration, so an envelope requested here already takes part in this
        // update's motor levels.
        if (pad.mTriggerVibHigh) {
            pad.startEnvelope(0, pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibHigh = false;
        }
        if (pad.mTriggerVibLow) {
            pad.startEnvelope(1, pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibLow = false;
        }
        pad.updateVibration(i);
    }
}
