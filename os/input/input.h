// Raw keyboard and mouse state, the stand-in for the keyboard and mouse input devices.
//
// The state is gathered on the window thread: while a reader is attached and SDL video runs,
// an SDL event watch sees every keyboard, mouse and focus event as SDL takes it in, before and
// apart from the window message queue. Any thread may read it; one lock guards it.
//
// Keyboard: 256 key slots indexed by device key code (PC scan code set 1, extended keys with
// 0x80 added: 0x1E A, 0x1C Enter, 0x9C keypad Enter, 0xC8 Up ...). SDL scancodes (USB HID
// usages) map to these codes through one table (keyCodeFromScancode).
// Mouse: the cursor position in client pixels of the window that last reported it, movement
// and wheel summed since the previous readMouse, and eight buttons in device order (0 left,
// 1 right, 2 middle, 3 and 4 the extra buttons). The wheel counts 120 per notch, up positive.
//
// A window losing the focus releases every key and button. The inject* calls feed the same
// state by hand on any video back-end (null included) and without video; tests use them.
#pragma once

#include <cstdint>

namespace os::input {

constexpr uint32_t kKeyCount = 256;
constexpr uint32_t kMouseButtonCount = 8;
constexpr int32_t kWheelDelta = 120;  // wheel units per notch

struct MouseState {
    int32_t x = 0;  // cursor position, client pixels
    int32_t y = 0;
    int32_t dx = 0;  // movement since the previous read
    int32_t dy = 0;
    int32_t wheel = 0;
    uint8_t buttons[kMouseButtonCount] = {};  // 0x80 while held
};

// Starts gathering from SDL events (while SDL video runs, also when it starts after the
// attach); counted, each attach needs a detach. Readers attach at creation and detach when they
// go.
void attach();
void detach();
// The window layer: SDL video has started (true) or is about to stop (false, which releases
// every key and button, as a focus loss does).
void setSdlVideoRunning(bool running);

// Fills `keys` (kKeyCount bytes, 0x80 for a key held, else 0); a key pressed since the last
// read shows as held in this one even when it was released already. False when the device
// reads as lost (setDeviceLost); `keys` is then all zero.
bool readKeyboard(uint8_t* keys);
// Fills the position, the movement and wheel summed since the previous call (then cleared)
// and the held buttons. False when the device reads as lost; movement is dropped then.
bool readMouse(MouseState* out);
// The cursor position alone (client pixels), whatever the device state.
void getCursorPosition(int32_t* x, int32_t* y);
// Buttons held now or pressed since the previous call of this function (bit i = button i);
// the pressed-since record is cleared.
uint32_t takeMouseButtonPresses();

// The key code of an SDL scancode (USB HID usage); 0 when it has none.
uint8_t keyCodeFromScancode(uint32_t scancode);

// Cursor confinement: a rectangle in client pixels of the main window, or none (`clip`
// false). It is recorded for the readers; the pointer itself is not held back.
void setCursorClip(bool clip, int32_t left, int32_t top, int32_t right, int32_t bottom);
// True while a rectangle is set; `rect` (left, top, right, bottom) receives it.
bool getCursorClip(int32_t rect[4]);

// --- injection (any thread) ------------------------------------------------------------------
void injectKey(uint8_t keyCode, bool down);
// Through the scancode table, as a real key event.
void injectScancode(uint32_t scancode, bool down);
// A new cursor position and the movement that led there.
void injectMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy);
void injectMouseButton(uint32_t button, bool down);
void injectMouseWheel(int32_t notches);
// The window lost the focus: every key and button is released.
void injectFocusLost();
// While set, reads fail as for a lost or unplugged device.
void setDeviceLost(bool lost);
// Everything back to the start state (keys, buttons, position, movement, clip, lost flag).
void reset();

}  // namespace os::input
