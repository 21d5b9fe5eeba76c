/*
 * Keeps one list of controllers and joysticks, both SDL's and injected ones, behind one lock. No
 * events are handled: state reads, capability queries and enumeration first call syncSdl, which
 * drops unplugged devices, opens new ones and refreshes their states, and then answer from the
 * list. Gamepad calls look an entry up by user slot and joystick calls by id, so a controller can
 * be reached both ways. The first attach starts SDL's controller subsystem and the last detach
 * closes it; injected devices work without either. Where both locks are needed, the table lock is
 * taken before the SDL events lock.
 */
#include "os/input/pad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/window/sdl_events_lock.h"

namespace os::pad {
namespace {

// One past the last valid slot, so it can never equal a real user.
constexpr uint32_t kNoUser = kUserCount;

// An injected entry has no SDL handles. An SDL entry in the list has a joystick handle, and also a
// controller handle if it was opened as one. Entries are copied by value and have no destructor
// that closes anything, so closeSdl must run before an SDL entry is erased.
struct Device {
    uint32_t id = kNoDevice;
    uint32_t user = kNoUser;  // controllers only
    bool injected = false;
    // Identifies the device from one sync to the next; SDL's device index cannot, as it shifts
    // when others come and go.
    SDL_JoystickID sdlInstance = -1;
    SDL_GameController* controller = nullptr;
    // For a controller this is borrowed from the controller handle and must not be closed
    // separately.
    SDL_Joystick* joystick = nullptr;
    char name[kNameSize] = {};
    Capabilities caps;
    GamepadState pad;
    JoystickState joy;
    uint16_t motorLeft = 0;
    uint16_t motorRight = 0;
};

struct Tables {
    std::mutex lock;
    std::vector<Device> devices;  // arrival order
    // Counts up with each arrival and does not go back on removal, so the id of a removed device
    // does not pass to the next one.
    uint32_t nextId = 1;
    uint32_t attachments = 0;
    bool sdl = false;  // the game controller subsystem was started here
};

Tables& tables() {
    static Tables t;
    return t;
}

void copyName(char* dst, const char* src) {
    // Cuts a long name to fit and still terminates it; a null name becomes an empty one.
    std::snprintf(dst, kNameSize, "%s", src ? src : "");
}

// Lock held.
bool userTaken(const Tables& t, uint32_t user) {
    return std::any_of(t.devices.begin(), t.devices.end(),
                       [user](const Device& d) { return d.user == user; });
}
uint32_t freeUser(const Tables& t) {
    // The lowest free slot wins: with 0 and 2 taken, the next controller gets 1.
    for (uint32_t u = 0; u < kUserCount; ++u)
        if (!userTaken(t, u)) return u;
    return kNoUser;
}
Device* findUser(Tables& t, uint32_t user) {
    // Needed because entries without a slot store kNoUser, and a search for that value would
    // return the first of them. The pointer returned is good only while the lock is held and the
    // list is unchanged, since adding or erasing moves entries.
    if (user >= kUserCount) return nullptr;
    for (Device& d : t.devices)
        if (d.user == user) return &d;
    return nullptr;
}
Device* findId(Tables& t, uint32_t id) {
    if (id == kNoDevice) return nullptr;
    for (Device& d : t.devices)
        if (d.id == id) return &d;
    return nullptr;
}

int32_t clampAxis(int32_t v) {
    // SDL axes reach -32768; cutting that to -32767 makes the range symmetric.
    return std::clamp(v, -32767, 32767);
}

// Hat bits -> hundredths of a degree clockwise from up; centred all ones.
uint32_t hatAngle(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        // Any other combination, such as two opposite directions at once, also reads as centred.
        default:
            return 0xFFFFFFFFu;
    }
}

void readSdlJoystick(SDL_Joystick* js, JoystickState& out) {
    // Starting from the defaults leaves axes, hats and buttons the device lacks at their initial
    // values.
    out = JoystickState{};
    // SDL's axis number picks the field by position: axis 0 goes to x, axis 5 to rz, axis 6 to the
    // first slider.
    int32_t* axes[] = {&out.x,  &out.y,  &out.z,         &out.rx,
                       &out.ry, &out.rz, &out.slider[0], &out.slider[1]};
    // The limits here and below match the room in the output; extra inputs are ignored. A negative
    // count, SDL's error answer, runs no iterations.
    const int axisCount = std::min(SDL_JoystickNumAxes(js), 8);
    for (int i = 0; i < axisCount; ++i) *axes[i] = clampAxis(SDL_JoystickGetAxis(js, i));
    const int hatCount = std::min(SDL_JoystickNumHats(js), 4);
    for (int i = 0; i < hatCount; ++i) out.pov[i] = hatAngle(SDL_JoystickGetHat(js, i));
    const int buttonCount = std::min(SDL_JoystickNumButtons(js), 128);
    for (int i = 0; i < buttonCount; ++i) out.buttons[i] = SDL_JoystickGetButton(js, i) ? 0x80 : 0;
}

void readSdlController(SDL_GameController* gc, GamepadState& out) {
    struct Pair {
        SDL_GameControllerButton sdl;
        uint16_t bit;
    };
    static constexpr Pair kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonDpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonDpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kButtonStart},
        {SDL_CONTROLLER_BUTTON_BACK, kButtonBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonLeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kButtonA},
        {SDL_CONTROLLER_BUTTON_B, kButtonB},
        {SDL_CONTROLLER_BUTTON_X, kButtonX},
        {SDL_CONTROLLER_BUTTON_Y, kButtonY},
    };
    out = GamepadState{};
    // Only buttons in the table are reported; others SDL knows, such as the guide button, are
    // dropped.
    for (const Pair& p : kButtons)
        if (SDL_GameControllerGetButton(gc, p.sdl)) out.buttons |= p.bit;
    auto axis = [gc](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(gc, a); };
    // SDL's triggers run 0..32767; its y axes grow downwards.
    auto trigger = [&](SDL_GameControllerAxis a) {
        // Dropping seven bits scales to a byte: 32767 gives 255, 16384 gives 128 and 127 gives 0.
        // The clamp stops a negative value from turning into a large byte.
        return static_cast<uint8_t>(std::clamp<int32_t>(axis(a), 0, 32767) >> 7);
    };
    auto up = [&](SDL_GameControllerAxis a) {
        // Widened before negating because -32768 has no positive 16-bit counterpart: it becomes
        // 32768 and is cut to 32767. The other end, 32767, becomes -32767.
        return static_cast<int16_t>(std::min<int32_t>(-static_cast<int32_t>(axis(a)), 32767));
    };
    out.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    out.thumbLX = axis(SDL_CONTROLLER_AXIS_LEFTX);
    out.thumbLY = up(SDL_CONTROLLER_AXIS_LEFTY);
    out.thumbRX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    out.thumbRY = up(SDL_CONTROLLER_AXIS_RIGHTY);
}

// SDL stops a rumble after its duration; callers resend while the motors run. Devices without
// motors answer an error, which is of no interest here: the speeds are recorded all the same.
constexpr uint32_t kRumbleMs = 5000;

// Lock held.
void rumble(Device& d, uint16_t left, uint16_t right) {
    // Recorded first and whatever SDL answers, so the vibration getters report the speeds for
    // injected devices too.
    d.motorLeft = left;
    d.motorRight = right;
    // The controller is tested first because a controller entry also has its joystick handle set.
    if (d.controller)
        SDL_GameControllerRumble(d.controller, left, right, kRumbleMs);
    else if (d.joystick)
        SDL_JoystickRumble(d.joystick, left, right, kRumbleMs);
}

void closeSdl(Device& d) {
    // Closing the controller also gives up its joystick, so only one of the two is closed; closing
    // both would release the joystick twice.
    if (d.controller)
        SDL_GameControllerClose(d.controller);
    else if (d.joystick)
        SDL_JoystickClose(d.joystick);
    d.controller = nullptr;
    d.joystick = nullptr;
}

// Lock held: takes SDL's arrivals and removals in and refreshes the SDL devices' states.
void syncSdl(Tables& t) {
    // Without the subsystem there is nothing to poll, and the list holds injected devices only.
    if (!t.sdl) return;
    // Removals come before arrivals so that a slot freed by unplugging can go to a controller
    // found in the same pass.
    for (auto it = t.devices.begin(); it != t.devices.end();) {
        if (!it->injected && !SDL_JoystickGetAttached(it->joystick)) {
            closeSdl(*it);
            it = t.devices.erase(it);
        } else {
            ++it;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
        const bool known = std::any_of(t.devices.begin(), t.devices.end(), [&](const Device& d) {
            return !d.injected && d.sdlInstance == instance;
        });
        if (known) continue;
        Device d;
        d.sdlInstance = instance;
        // When all slots are taken, a controller is opened below as a plain joystick. It is then
        // known by its instance, so it stays without a slot until it is unplugged, even if one
        // comes free.
        if (SDL_IsGameController(i) && freeUser(t) != kNoUser) {
            d.controller = SDL_GameControllerOpen(i);
            if (d.controller) {
                d.joystick = SDL_GameControllerGetJoystick(d.controller);
                d.user = freeUser(t);
                copyName(d.name, SDL_GameControllerName(d.controller));
            }
        }
        // Also reached when opening as a controller failed.
        if (!d.joystick) {
            d.joystick = SDL_JoystickOpen(i);
            // Nothing is recorded for a device that will not open, so the next sync tries it
            // again.
            if (!d.joystick) continue;
            copyName(d.name, SDL_JoystickName(d.joystick));
        }
        d.id = t.nextId++;
        t.devices.push_back(d);
    }
    for (Device& d : t.devices) {
        if (d.injected) continue;
        // A controller fills both states, so it can be read by slot or by id. SDL is not asked to
        // update here; the values are those of the last time it did, normally during the event
        // pump.
        if (d.controller) readSdlController(d.controller, d.pad);
        readSdlJoystick(d.joystick, d.joy);
    }
}

}  // namespace

void attach() {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // The count goes up even if video is not running or the start fails, so each attach still
    // pairs with a detach.
    if (t.attachments++ == 0 && SDL_WasInit(SDL_INIT_VIDEO)) {
        std::lock_guard<std::mutex> events(sdlEventsLock());
        t.sdl = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
}

void detach() {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // The zero test comes first so that a surplus detach cannot wrap the count. Going from 2 to 1
    // returns here; only the last detach goes on, and only if the subsystem was started.
    if (t.attachments == 0 || --t.attachments != 0 || !t.sdl) return;
    // The window thread's event pump uses the joystick locks that quitting frees.
    std::lock_guard<std::mutex> events(sdlEventsLock());
    for (auto it = t.devices.begin(); it != t.devices.end();) {
        if (it->injected) {
            ++it;
            continue;
        }
        // Handles have to be closed before the subsystem quits, as they are not valid after it.
        closeSdl(*it);
        it = t.devices.erase(it);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    t.sdl = false;
}

bool getState(uint32_t user, GamepadState* out) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    syncSdl(t);
    // With nobody in the slot the caller gets a default state along with false, not stale values.
    const Device* d = findUser(t, user);
    *out = d ? d->pad : GamepadState{};
    return d != nullptr;
}

bool getCapabilities(uint32_t user, Capabilities* out) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    syncSdl(t);
    const Device* d = findUser(t, user);
    // Unlike getState, this leaves the output untouched when the slot is empty.
    if (d) *out = d->caps;
    return d != nullptr;
}

bool setVibration(uint32_t user, uint16_t left, uint16_t right) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // No sync here: the lookup uses the list as last synced, so a controller just plugged in is
    // not found until a state read or an enumeration has taken it in.
    Device* d = findUser(t, user);
    if (!d) return false;
    rumble(*d, left, right);
    return true;
}

void getVibration(uint32_t user, uint16_t* left, uint16_t* right) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    const Device* d = findUser(t, user);
    *left = d ? d->motorLeft : 0;
    *right = d ? d->motorRight : 0;
}

uint32_t enumerateJoysticks(JoystickInfo* out, uint32_t max) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    syncSdl(t);
    uint32_t n = 0;
    for (const Device& d : t.devices) {
        // Tested before writing, so a max of 0 leaves the array alone. Devices come in arrival
        // order.
        if (n == max) break;
        out[n].id = d.id;
        // Tells whether the device holds a user slot, so a controller opened while all slots were
        // taken is listed as a plain joystick.
        out[n].controller = d.user != kNoUser;
        copyName(out[n].productName, d.name);
        ++n;
    }
    return n;
}

bool getJoystickInfo(uint32_t id, JoystickInfo* out) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // Answers from the last sync, so an id just enumerated is still described even if the device
    // has been pulled since.
    const Device* d = findId(t, id);
    if (!d) return false;
    out->id = d->id;
    out->controller = d->user != kNoUser;
    copyName(out->productName, d->name);
    return true;
}

bool readJoystick(uint32_t id, JoystickState* out) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    syncSdl(t);
    const Device* d = findId(t, id);
    *out = d ? d->joy : JoystickState{};
    return d != nullptr;
}

bool setJoystickVibration(uint32_t id, uint16_t left, uint16_t right) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    Device* d = findId(t, id);
    if (!d) return false;
    rumble(*d, left, right);
    return true;
}

void getJoystickVibration(uint32_t id, uint16_t* left, uint16_t* right) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    const Device* d = findId(t, id);
    *left = d ? d->motorLeft : 0;
    *right = d ? d->motorRight : 0;
}

uint32_t injectControllerArrival(const char* productName, const Capabilities& caps) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    const uint32_t user = freeUser(t);
    // Checked before an id is used up; a full table changes nothing.
    if (user == kNoUser) return kNoUser;
    Device d;
    d.id = t.nextId++;
    d.user = user;
    d.injected = true;
    d.caps = caps;
    copyName(d.name, productName);
    t.devices.push_back(d);
    return user;
}

void injectControllerState(uint32_t user, const GamepadState& state) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // SDL devices are left alone, as the next sync would overwrite the state anyway.
    if (Device* d = findUser(t, user); d && d->injected) d->pad = state;
}

void injectControllerRemoval(uint32_t user) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // The slot is free as soon as the entry is gone. SDL entries are spared because erasing one
    // here would lose its open handles.
    std::erase_if(t.devices, [user](const Device& d) { return d.injected && d.user == user; });
}

uint32_t injectJoystickArrival(const char* productName) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    Device d;
    // The user stays kNoUser, so the gamepad calls cannot reach this device, and the caller gets
    // an id rather than a slot.
    d.id = t.nextId++;
    d.injected = true;
    copyName(d.name, productName);
    t.devices.push_back(d);
    return d.id;
}

void injectJoystickState(uint32_t id, const JoystickState& state) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // An injected controller is accepted as well, since it has an id too; its gamepad state is not
    // changed by this.
    if (Device* d = findId(t, id); d && d->injected) d->joy = state;
}

void injectJoystickRemoval(uint32_t id) {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    std::erase_if(t.devices, [id](const Device& d) { return d.injected && d.id == id; });
}

void reset() {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // SDL devices keep their entries and open handles until they are unplugged or the last reader
    // detaches. Ids carry on from where they were.
    std::erase_if(t.devices, [](const Device& d) { return d.injected; });
    for (Device& d : t.devices) d.motorLeft = d.motorRight = 0;
}

}  // namespace os::pad
