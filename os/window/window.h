// Windows and the window thread's message queue, the stand-in for the platform's windows,
// message loop, cursor, message box and timer period.
//
// The window thread is the thread that calls initVideo (the program's main thread). Windows are
// created, shown, moved and destroyed there, and only there are messages taken from the queue
// (peekMessage) and handed to window procedures (dispatchMessage). Any thread may post a
// message, send one (waiting until the window thread has dispatched it), post the quit message
// or wake the window thread.
//
// Video back-ends come from a table, like SDL's own video bootstrap list, and are chosen when
// video starts:
//   "sdl"        SDL's real video (X11 or Wayland), for a desktop with a display;
//   "offscreen"  SDL's offscreen driver: windows exist in memory only;
//   "dummy"      SDL's dummy driver;
//   "null"       no SDL at all: windows are records and every message is our own.
// The last three are headless. A headless back-end has no window manager, so showing a window
// activates it (an activation message follows) and the previously active one is deactivated.
//
// Native events become our own messages (MessageCode): close requests, activation, size,
// move, paint, show, keys and mouse. The process's termination request (SIGINT / SIGTERM under
// SDL) arrives as kMsgClose to the oldest top-level window.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// A window: a serial number, never reused within the process; 0 is none.
using WindowHandle = uint32_t;

enum MessageCode : uint32_t {
    kMsgNull = 0,
    kMsgDestroy = 1,           // the window is going; sent by destroyWindow (and by the engine)
    kMsgMove = 2,              // lParam: client position (pointParam)
    kMsgSize = 3,              // wParam: kSize*; lParam: client size (pointParam)
    kMsgActivate = 4,          // wParam: 1 the window became the active one, 0 it lost that
    kMsgPaint = 5,             // the window's contents must be drawn again
    kMsgClose = 6,             // the user (or the system) asks the window to close
    kMsgQuit = 7,              // the message loop ends; wParam: exit code; window 0
    kMsgShowWindow = 8,        // wParam: 1 shown, 0 hidden
    kMsgKeyDown = 9,           // wParam: key code (USB HID usage); lParam bit 0: auto-repeat
    kMsgKeyUp = 10,            // wParam: key code
    kMsgMouseMove = 11,        // wParam: held buttons (bit n-1 for button n); lParam: position
    kMsgMouseButtonDown = 12,  // wParam: button 1 left, 2 middle, 3 right, 4, 5; lParam: position
    kMsgMouseButtonUp = 13,
    kMsgMouseWheel = 14,  // wParam: vertical notches (signed, up positive); lParam: horizontal
    kMsgUser = 0x400,     // first code free for the program
};

// kMsgSize's wParam.
enum : uint32_t {
    kSizeRestored = 0,
    kSizeMinimized = 1,
    kSizeMaximized = 2,
};

// Two signed 32-bit values in one message parameter (x low, y high).
inline int64_t pointParam(int32_t x, int32_t y) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) |
                                static_cast<uint32_t>(x));
}
inline int32_t paramX(int64_t param) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(param)));
}
inline int32_t paramY(int64_t param) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(param) >> 32));
}

struct Message {
    WindowHandle window = 0;
    uint32_t code = kMsgNull;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t time = 0;  // milliseconds() when it was queued
    // Set for a message sent from another thread; dispatchMessage answers it.
    struct SendSlot* send = nullptr;
};

// A window procedure: (the user pointer given at creation, message) -> answer.
using WindowProc = intptr_t (*)(void* user, const Message& message);

// Window style bits.
enum : uint32_t {
    kWindowPopup = 0x01,        // no frame and no caption
    kWindowCaption = 0x02,      // a frame with a caption bar
    kWindowSystemMenu = 0x04,   // the frame offers a close button
    kWindowMinimizeBox = 0x08,  // ... a minimize button
    kWindowMaximizeBox = 0x10,  // ... a maximize button
    kWindowResizable = 0x20,
    kWindowNoClose = 0x40,  // close requests of the user are dropped
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct WindowDesc {
    const char* title = "";
    int32_t x = 0;  // client area position
    int32_t y = 0;
    int32_t width = 640;  // client area size
    int32_t height = 480;
    uint32_t style = kWindowPopup;
    WindowHandle owner = 0;     // stays above its owner; 0 for a top-level window
    WindowProc proc = nullptr;  // null: defWindowProc
    void* user = nullptr;
};

enum class ShowCommand : uint8_t {
    Hide,
    Normal,      // show and activate
    NoActivate,  // show, leave the active window as it is
    Restore,     // out of the minimized state, show and activate
    Minimize,
};

// --- video back-ends ----------------------------------------------------------------------

struct VideoBackendInfo {
    const char* name;
    const char* description;
    bool headless;
};
// The back-end table in its order of preference, and its length.
const VideoBackendInfo* getVideoBackends();
uint32_t getVideoBackendCount();

// Starts video on the calling thread, which becomes the window thread. `name` picks a back-end
// of the table (null or empty: choose). Choosing: with `headless`, the headless back-ends in
// table order; otherwise the environment's JX_VIDEO names one, SDL_VIDEODRIVER "offscreen" or
// "dummy" names those, a display (DISPLAY or WAYLAND_DISPLAY) selects "sdl", and the headless
// back-ends follow as fall-backs. A named back-end that does not start is an error (no
// fall-back). False when none starts; true at once when video already runs.
bool initVideo(const char* name, bool headless);
// Destroys the remaining windows (without messages), drops the queue (senders are released
// with answer 0) and stops the back-end.
void quitVideo();
bool isVideoRunning();
// Shuts SDL down as a whole: every subsystem still running and what SDL keeps for the process.
// For the program's end, once video, sound and the pad readers have stopped.
void quitSdl();
// Name of the running back-end, "" when none.
const char* getVideoBackendName();
bool isVideoHeadless();
// True on the window thread.
bool isWindowThread();

// --- windows (window thread) ----------------------------------------------------------------

// A hidden window; 0 when the back-end refuses or video does not run.
WindowHandle createWindow(const WindowDesc& desc);
// Sends kMsgDestroy to the window's procedure, destroys its owned windows first (likewise),
// then the window. False for an unknown handle.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);
// Answers whether the window was visible before.
bool showWindow(WindowHandle window, ShowCommand command);
bool isWindowVisible(WindowHandle window);
bool isWindowMinimized(WindowHandle window);
// The active window (headless back-ends: the last one shown activated), 0 for none.
WindowHandle getActiveWindow();
// Outer rectangle (frame included) and client size. False for an unknown handle.
bool getWindowRect(WindowHandle window, Rect* out);
bool getClientSize(WindowHandle window, int32_t* width, int32_t* height);
// Moves the client area's top-left corner.
bool setWindowPosition(WindowHandle window, int32_t x, int32_t y);
bool setWindowTitle(WindowHandle window, const char* title);
std::string getWindowTitle(WindowHandle window);
// Raises the window and gives it the input focus.
bool raiseWindow(WindowHandle window);

// --- messages -------------------------------------------------------------------------------

// Window thread: takes native events into the queue, then answers the oldest message (removing
// it when `remove`). kMsgQuit comes only when nothing else is queued. False when the queue is
// empty.
bool peekMessage(Message* out, bool remove);
// Window thread: waits until a message is queued or the window thread is woken, at most
// `timeoutMs`; true when something arrived (native events are checked when it returns).
bool waitMessage(uint32_t timeoutMs);
// Window thread: hands the message to its window's procedure and answers its result; a sent
// message's sender is released with that result. 0 for an unknown window or kMsgQuit.
intptr_t dispatchMessage(const Message& message);
// The default handling: kMsgClose destroys the window; everything else answers 0.
intptr_t defWindowProc(const Message& message);

// Any thread: queues a message. False when video does not run.
bool postMessage(WindowHandle window, uint32_t code, uint64_t wParam = 0, int64_t lParam = 0);
// Any thread: on the window thread the procedure is called at once; elsewhere the message is
// queued and the caller waits until the window thread dispatches it (or drops it: answer 0).
intptr_t sendMessage(WindowHandle window, uint32_t code, uint64_t wParam = 0, int64_t lParam = 0);
// Any thread: the loop's kMsgQuit with this exit code, delivered once the queue is empty.
void postQuitMessage(int32_t exitCode);
// Any thread: ends a waitMessage early.
void wakeWindowThread();

// Window thread: feeds a native event as the user or the system would cause it, through the
// same translation as real ones (used by tests and by the headless back-ends).
enum class WindowEvent : uint8_t {
    CloseRequest,  // the close button
    FocusGained,
    FocusLost,
    Minimized,
    Restored,
    TerminateRequest,  // the process was asked to end (SIGINT / SIGTERM)
};
bool injectWindowEvent(WindowHandle window, WindowEvent event);
// Window thread: a key of the keyboard (USB HID usage) pressed or released in `window`, fed
// through the back-end's native events like a real one; on the null back-end, which has none,
// the key message is queued and the raw keyboard state set directly. False for an unknown window.
bool injectKeyEvent(WindowHandle window, uint32_t scancode, bool down);

// --- cursor, message box, timer period --------------------------------------------------------

// Window thread. Moves the cursor display counter up (show) or down and answers the new
// value; the cursor is visible while the counter is 0 or more. Starts at 0.
int32_t showCursor(bool show);

enum : uint32_t {
    kMessageBoxOk = 0,
    kMessageBoxIconError = 0x10,
};
enum : int32_t {
    kMessageBoxAnswerOk = 1,
};
// Writes "<caption>: <text>" to stderr (texts are printed, never used as formats) and answers
// kMessageBoxAnswerOk. Any thread.
int32_t messageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);

// Timer resolution requests. Sleeps here are already as fine as the system allows, so both
// do nothing and answer 0.
uint32_t beginTimerPeriod(uint32_t ms);
uint32_t endTimerPeriod(uint32_t ms);

}  // namespace os
