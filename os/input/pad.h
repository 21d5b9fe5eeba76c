// Raw game-pad state, the stand-in for the two pad device families.
//
// Controllers (pads SDL knows as game controllers) sit in user slots 0..kUserCount-1, the
// lowest free slot taken on arrival; each reads as a GamepadState (button word with the
// kButton* bits, two trigger bytes, four signed thumb axes, y positive up). Every other
// joystick has a device id (from 1, never reused in a process) and reads as a JoystickState:
// the 272-byte extended joystick record whose byte offsets the pad maps use (axes at 0x00..0x14,
// sliders 0x18 and 0x1C, hats from 0x20 in hundredths of a degree, -1 centred, buttons from
// 0x30, 0x80 while held). Axes run -32767..32767.
//
// While a reader is attached and SDL video runs, SDL's game controller and joystick devices
// are taken in at each read (arrival and removal included). The inject* calls feed the same
// tables by hand on any video back-end (null included) and without video; tests use them.
// Any thread may call; one lock guards the tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os::pad {

constexpr uint32_t kUserCount = 4;
constexpr uint32_t kNameSize = 260;
constexpr uint32_t kNoDevice = 0;

// GamepadState::buttons bits.
enum : uint16_t {
    kButtonDpadUp = 0x0001,
    kButtonDpadDown = 0x0002,
    kButtonDpadLeft = 0x0004,
    kButtonDpadRight = 0x0008,
    kButtonStart = 0x0010,
    kButtonBack = 0x0020,
    kButtonLeftThumb = 0x0040,
    kButtonRightThumb = 0x0080,
    kButtonLeftShoulder = 0x0100,
    kButtonRightShoulder = 0x0200,
    kButtonA = 0x1000,
    kButtonB = 0x2000,
    kButtonX = 0x4000,
    kButtonY = 0x8000,
};

struct GamepadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};
static_assert(sizeof(GamepadState) == 12);

// Controller capabilities: subType 1 gamepad, 2 wheel, 3 arcade stick, 4 flight stick, 5 dance
// pad, 6 guitar, 8 drum kit; flags bit 4 voice.
struct Capabilities {
    uint8_t type = 1;
    uint8_t subType = 1;
    uint16_t flags = 0;
};

struct JoystickState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    int32_t slider[2] = {};
    uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[128] = {};
    int32_t extra[24] = {};  // velocities, accelerations and forces: always 0
};
static_assert(sizeof(JoystickState) == 272);
static_assert(offsetof(JoystickState, pov) == 0x20);
static_assert(offsetof(JoystickState, buttons) == 0x30);

struct JoystickInfo {
    uint32_t id = kNoDevice;
    bool controller = false;  // also present in a user slot
    char productName[kNameSize] = {};
};

// Starts taking SDL devices in (when SDL video runs); counted, each attach needs a detach.
void attach();
void detach();

// The controller in user slot `user`; false (state zero) when the slot is empty.
bool getState(uint32_t user, GamepadState* out);
bool getCapabilities(uint32_t user, Capabilities* out);
// Motor speeds 0..65535 (left the low-frequency motor, right the high-frequency one); false
// when the slot is empty. The speeds are recorded whether or not the device has motors; an SDL
// controller rumbles through SDL_GameControllerRumble.
bool setVibration(uint32_t user, uint16_t left, uint16_t right);
// The last motor speeds set on the slot (0 when empty or never set).
void getVibration(uint32_t user, uint16_t* left, uint16_t* right);

// Attached joysticks, controllers included, in arrival order; the count written (at most max).
uint32_t enumerateJoysticks(JoystickInfo* out, uint32_t max);
bool getJoystickInfo(uint32_t id, JoystickInfo* out);
// The joystick's state; false (state at rest) when it is gone. A controller reads through its
// joystick under SDL; an injected controller reads at rest.
bool readJoystick(uint32_t id, JoystickState* out);
// Motor speeds of any attached device by its id (controllers included; plain joysticks rumble
// through SDL_JoystickRumble); false when the id is not attached. Recorded as setVibration.
bool setJoystickVibration(uint32_t id, uint16_t left, uint16_t right);
// The last motor speeds set on the device, through either call (0 when it is gone).
void getJoystickVibration(uint32_t id, uint16_t* left, uint16_t* right);

// --- injection (any thread) ------------------------------------------------------------------
// A controller arrives: its user slot, or kUserCount when all are taken.
uint32_t injectControllerArrival(const char* productName, const Capabilities& caps = {});
void injectControllerState(uint32_t user, const GamepadState& state);
void injectControllerRemoval(uint32_t user);
// A joystick arrives: its device id.
uint32_t injectJoystickArrival(const char* productName);
void injectJoystickState(uint32_t id, const JoystickState& state);
void injectJoystickRemoval(uint32_t id);
// Every injected device removed and motor records cleared.
void reset();

}  // namespace os::pad
