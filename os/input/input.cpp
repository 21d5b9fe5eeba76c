/*
 * Keeps one process-wide record of keyboard and mouse state, filled by an SDL event watch and by
 * the inject calls, which go through the same helpers. Reads consume part of it: readKeyboard
 * clears the key presses, readMouse the movement and wheel, takeMouseButtonPresses the button
 * presses, so two readers share these rather than each getting a full set. Calls that affect the
 * watch take the watch lock first, change the state under its own lock, release that, then let
 * updateWatch bring SDL in line.
 */
#include "os/input/input.h"

#include <SDL.h>

#include <cstring>
#include <mutex>

namespace os::input {
namespace {

int eventWatch(void*, SDL_Event* e);

struct RawState {
    std::mutex lock;
    uint8_t keys[kKeyCount] = {};
    uint8_t keysPressedSince[kKeyCount] = {};  // pressed since the last read, released or not
    int32_t x = 0;
    int32_t y = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t wheel = 0;
    uint32_t buttons = 0;
    // Latched by setButton apart from the held bits, so a click survives its own release;
    // readMouse neither reports nor clears it.
    uint32_t pressedSince = 0;
    bool clip = false;
    int32_t clipRect[4] = {};
    bool lost = false;
    uint32_t attachments = 0;
    bool sdlVideo = false;  // SDL video runs (set by the window layer)
    // Mirrors whether the watch is registered; written only in updateWatch, with both locks held.
    bool watching = false;
};

// Serialises adding and removing the event watch. SDL holds its watcher lock while a watch runs
// and the watch takes the state's lock, so the state's lock is never held across those calls;
// this one is, and the watch never takes it.
std::mutex& watchLock() {
    static std::mutex lock;
    return lock;
}

// Adds or removes the event watch so that it runs exactly while a reader is attached and SDL
// video runs. Watch lock held, state lock not.
void updateWatch(RawState& s) {
    // The decision is taken under the state lock and carried out after it is released. With a
    // second attach, wanted and watching are both true, so neither flag is set; registering the
    // callback twice would count every movement double.
    bool add = false, remove = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const bool wanted = s.attachments > 0 && s.sdlVideo;
        add = wanted && !s.watching;
        remove = !wanted && s.watching;
        s.watching = wanted;
    }
    if (add) SDL_AddEventWatch(&eventWatch, nullptr);
    if (remove) SDL_DelEventWatch(&eventWatch, nullptr);
}

RawState& raw() {
    static RawState s;
    return s;
}

// USB HID usage -> key code, for usages 0..231.
struct ScancodePair {
    uint16_t usage;
    uint8_t code;
};
// Usages left out, such as 107, map to 0, which setKey ignores. Usages 49 and 50 share code 0x2B
// and so one key slot. Each usage must stay below 232, as it indexes the lookup table without a
// check.
constexpr ScancodePair kScancodes[] = {
    {4, 0x1E},   {5, 0x30},   {6, 0x2E},   {7, 0x20},   {8, 0x12},   {9, 0x21},   {10, 0x22},
    {11, 0x23},  {12, 0x17},  {13, 0x24},  {14, 0x25},  {15, 0x26},  {16, 0x32},  {17, 0x31},
    {18, 0x18},  {19, 0x19},  {20, 0x10},  {21, 0x13},  {22, 0x1F},  {23, 0x14},  {24, 0x16},
    {25, 0x2F},  {26, 0x11},  {27, 0x2D},  {28, 0x15},  {29, 0x2C},  {30, 0x02},  {31, 0x03},
    {32, 0x04},  {33, 0x05},  {34, 0x06},  {35, 0x07},  {36, 0x08},  {37, 0x09},  {38, 0x0A},
    {39, 0x0B},  {40, 0x1C},  {41, 0x01},  {42, 0x0E},  {43, 0x0F},  {44, 0x39},  {45, 0x0C},
    {46, 0x0D},  {47, 0x1A},  {48, 0x1B},  {49, 0x2B},  {50, 0x2B},  {51, 0x27},  {52, 0x28},
    {53, 0x29},  {54, 0x33},  {55, 0x34},  {56, 0x35},  {57, 0x3A},  {58, 0x3B},  {59, 0x3C},
    {60, 0x3D},  {61, 0x3E},  {62, 0x3F},  {63, 0x40},  {64, 0x41},  {65, 0x42},  {66, 0x43},
    {67, 0x44},  {68, 0x57},  {69, 0x58},  {70, 0xB7},  {71, 0x46},  {72, 0xC5},  {73, 0xD2},
    {74, 0xC7},  {75, 0xC9},  {76, 0xD3},  {77, 0xCF},  {78, 0xD1},  {79, 0xCD},  {80, 0xCB},
    {81, 0xD0},  {82, 0xC8},  {83, 0x45},  {84, 0xB5},  {85, 0x37},  {86, 0x4A},  {87, 0x4E},
    {88, 0x9C},  {89, 0x4F},  {90, 0x50},  {91, 0x51},  {92, 0x4B},  {93, 0x4C},  {94, 0x4D},
    {95, 0x47},  {96, 0x48},  {97, 0x49},  {98, 0x52},  {99, 0x53},  {100, 0x56}, {101, 0xDD},
    {102, 0xDE}, {103, 0x8D}, {104, 0x64}, {105, 0x65}, {106, 0x66}, {133, 0xB3}, {135, 0x73},
    {136, 0x70}, {137, 0x7D}, {138, 0x79}, {139, 0x7B}, {224, 0x1D}, {225, 0x2A}, {226, 0x38},
    {227, 0xDB}, {228, 0x9D}, {229, 0x36}, {230, 0xB8}, {231, 0xDC},
};

// Device order of an SDL button number (1 left, 2 middle, 3 right, 4, 5, ...); -1 for none.
int32_t buttonIndex(uint32_t sdlButton) {
    // SDL counts middle before right and the device order does not: SDL 2 gives 2 and SDL 3 gives
    // 1. Above that the number drops by one, so 4 gives 3 and 8 gives 7, while 9 gives -1.
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return sdlButton >= 4 && sdlButton <= kMouseButtonCount
                       ? static_cast<int32_t>(sdlButton) - 1
                       : -1;
    }
}

// Lock held.
void setKey(RawState& s, uint8_t code, bool down) {
    if (!code) return;
    // A release clears only the held slot. The pressed-since slot stays set, which is how a tap
    // lasts until the next readKeyboard.
    s.keys[code] = down ? 0x80 : 0;
    if (down) s.keysPressedSince[code] = 0x80;
}
void setButton(RawState& s, uint32_t button, bool down) {
    // Keeps the shift below within the eight bits in use; a larger index is dropped.
    if (button >= kMouseButtonCount) return;
    const uint32_t bit = 1u << button;
    if (down) {
        s.buttons |= bit;
        s.pressedSince |= bit;
    } else {
        s.buttons &= ~bit;
    }
}
// Lock held. Unread key presses must go too, or the next readKeyboard would merge them in and show
// a released key as held. Position, movement and wheel stay.
void releaseAll(RawState& s) {
    std::memset(s.keys, 0, sizeof(s.keys));
    std::memset(s.keysPressedSince, 0, sizeof(s.keysPressedSince));
    s.buttons = 0;
}

// Runs where SDL takes the event in (the window thread's pump).
int eventWatch(void*, SDL_Event* e) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    switch (e->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            setKey(s, keyCodeFromScancode(static_cast<uint32_t>(e->key.keysym.scancode)),
                   e->type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            s.x = e->motion.x;
            s.y = e->motion.y;
            s.dx += e->motion.xrel;
            s.dy += e->motion.yrel;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A button without a device index is skipped, but its event still updates the cursor
            // position.
            if (int32_t i = buttonIndex(e->button.button); i >= 0)
                setButton(s, static_cast<uint32_t>(i), e->type == SDL_MOUSEBUTTONDOWN);
            s.x = e->button.x;
            s.y = e->button.y;
            break;
        case SDL_MOUSEWHEEL: {
            // With flipped (natural) scrolling SDL reports the opposite sign. A flipped y of -1
            // becomes +120, the same as an ordinary notch up.
            const int32_t sign = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            s.wheel += sign * e->wheel.y * kWheelDelta;
            break;
        }
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAll(s);
            break;
        default:
            break;
    }
    // SDL ignores the result of an event watch; the event goes on to the queue either way.
    return 1;
}

}  // namespace

void attach() {
    RawState& s = raw();
    std::lock_guard<std::mutex> watch(watchLock());
    {
        // This inner scope must end before updateWatch, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.attachments;
    }
    updateWatch(s);
}

void detach() {
    RawState& s = raw();
    std::lock_guard<std::mutex> watch(watchLock());
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // A surplus detach stops here; decrementing zero would wrap the unsigned count and keep
        // the watch wanted.
        if (s.attachments == 0) return;
        --s.attachments;
    }
    updateWatch(s);
}

void setSdlVideoRunning(bool running) {
    RawState& s = raw();
    std::lock_guard<std::mutex> watch(watchLock());
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The attachment count is left alone, so when video starts again the watch returns without
        // a new attach.
        s.sdlVideo = running;
        // With the windows gone no release will come: a key held now is let go.
        if (!running) releaseAll(s);
    }
    updateWatch(s);
}

bool readKeyboard(uint8_t* keys) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // This path leaves the pressed-since record uncleared, so a key tapped while the device is
    // lost shows in the first read that succeeds.
    if (s.lost) {
        std::memset(keys, 0, kKeyCount);
        return false;
    }
    // A tap pressed and released between two reads shows as held in one.
    for (uint32_t i = 0; i < kKeyCount; ++i) keys[i] = s.keys[i] | s.keysPressedSince[i];
    std::memset(s.keysPressedSince, 0, sizeof(s.keysPressedSince));
    return true;
}

bool readMouse(MouseState* out) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    *out = MouseState{};
    out->x = s.x;
    out->y = s.y;
    // Taken and cleared before the lost check, so movement gathered while the device is lost
    // cannot arrive as one jump after it returns. The position is filled in either case.
    const int32_t dx = s.dx, dy = s.dy, wheel = s.wheel;
    s.dx = s.dy = s.wheel = 0;
    if (s.lost) return false;
    out->dx = dx;
    out->dy = dy;
    out->wheel = wheel;
    // Bit i becomes byte i: a mask of 0x5 sets buttons 0 and 2 to 0x80. Only buttons held at this
    // moment count.
    for (uint32_t i = 0; i < kMouseButtonCount; ++i)
        out->buttons[i] = (s.buttons >> i) & 1 ? 0x80 : 0;
    return true;
}

void getCursorPosition(int32_t* x, int32_t* y) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    *x = s.x;
    *y = s.y;
}

uint32_t takeMouseButtonPresses() {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // With button 0 held and button 2 tapped, this gives 0x1 | 0x5 = 0x5, and 0x1 on the next
    // call. The lost flag is not consulted.
    const uint32_t result = s.buttons | s.pressedSince;
    s.pressedSince = 0;
    return result;
}

uint8_t keyCodeFromScancode(uint32_t scancode) {
    // Built once, on the first call; initialising a function-local static is thread-safe, so no
    // lock is needed here.
    static const auto table = [] {
        struct Table {
            uint8_t codes[232] = {};
        } t;
        for (const ScancodePair& p : kScancodes) t.codes[p.usage] = p.code;
        return t;
    }();
    return scancode < sizeof(table.codes) ? table.codes[scancode] : 0;
}

void setCursorClip(bool clip, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clip = clip;
    // Turning the clip off keeps the old rectangle stored, but getCursorClip no longer hands it
    // out.
    if (clip) {
        s.clipRect[0] = left;
        s.clipRect[1] = top;
        s.clipRect[2] = right;
        s.clipRect[3] = bottom;
    }
}

bool getCursorClip(int32_t rect[4]) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // Without a clip the caller's array is left untouched.
    if (s.clip) std::memcpy(rect, s.clipRect, sizeof(s.clipRect));
    return s.clip;
}

void injectKey(uint8_t keyCode, bool down) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    setKey(s, keyCode, down);
}

void injectScancode(uint32_t scancode, bool down) {
    // Takes no lock itself, since injectKey does. An unmapped scancode becomes code 0 and has no
    // effect.
    injectKey(keyCodeFromScancode(scancode), down);
}

void injectMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // The position is replaced while the movement adds up; neither is worked out from the other,
    // so the caller must pass a matching pair.
    s.x = x;
    s.y = y;
    s.dx += dx;
    s.dy += dy;
}

void injectMouseButton(uint32_t button, bool down) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // The index is already in device order, so 1 is the right button, unlike in SDL's numbering.
    setButton(s, button, down);
}

void injectMouseWheel(int32_t notches) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    s.wheel += notches * kWheelDelta;
}

void injectFocusLost() {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    releaseAll(s);
}

void setDeviceLost(bool lost) {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only reads are affected. Events and injections are still recorded, so a key held throughout
    // shows again once the flag is cleared.
    s.lost = lost;
}

// Attachments, sdlVideo and watching are left as they are because they describe real readers and a
// real registration; clearing watching alone would let updateWatch add the callback a second time.
void reset() {
    RawState& s = raw();
    std::lock_guard<std::mutex> guard(s.lock);
    releaseAll(s);
    s.pressedSince = 0;
    s.x = s.y = s.dx = s.dy = s.wheel = 0;
    s.clip = false;
    std::memset(s.clipRect, 0, sizeof(s.clipRect));
    s.lost = false;
}

}  // namespace os::input
