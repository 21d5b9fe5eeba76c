// Private to os/window/window*.cpp (and the graphics device's presentation, which draws into
// the SDL window): what a video back-end provides, and the table entry that makes
// one. The shared layer (window.cpp) owns the window records, the queue, activation on
// headless back-ends and dispatching; a back-end only makes native windows and turns its
// native events into messages.
//
// Every back-end operation runs on the window thread, with the shared layer's lock not held.
#pragma once

#include <memory>
#include <vector>

#include "os/window/window.h"

namespace os::video {

// Where a back-end delivers the messages it made from native events.
class EventSink {
public:
    virtual ~EventSink() = default;
    // A message for one of our windows (the back-end filled window, code and parameters).
    virtual void nativeMessage(const Message& message) = 0;
    // The process was asked to end: becomes kMsgClose to the oldest top-level window.
    virtual void terminateRequest() = 0;
};

// How the window thread waits for a back-end's native events.
struct NativeWait {
    int fd = -1;           // readable when native events arrive; -1: none to wait on
    bool pending = false;  // native events are already in, waiting to be taken
    bool polled = false;   // without a descriptor, events that only looking for them finds
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    // True when no window manager gives focus or states (the shared layer then does).
    virtual bool isHeadless() const = 0;

    // A hidden native window for our handle; null when refused.
    virtual void* createWindow(const WindowDesc& desc, WindowHandle handle) = 0;
    virtual void destroyWindow(void* native) = 0;
    virtual void showWindow(void* native, ShowCommand command) = 0;
    virtual void raiseWindow(void* native) = 0;
    virtual bool getWindowRect(void* native, Rect* out) = 0;
    virtual bool getClientSize(void* native, int32_t* width, int32_t* height) = 0;
    virtual void setWindowPosition(void* native, int32_t x, int32_t y) = 0;
    virtual void setWindowTitle(void* native, const char* title) = 0;

    // Takes the pending native events and turns them into messages.
    virtual void pumpEvents(EventSink& sink) = 0;
    // Before the window thread sleeps: what to wait on. The default suits back-ends whose
    // events are all made on the window thread.
    virtual NativeWait nativeWait() { return {}; }
    // Feeds a native event as the system would; false when the back-end has no native events
    // (the shared layer then makes the message itself).
    virtual bool injectEvent(void* native, WindowEvent event) = 0;
    // The same for a key (USB HID usage).
    virtual bool injectKey(void* native, uint32_t scancode, bool down) = 0;
    virtual void setCursorVisible(bool visible) = 0;
};

struct BootStrap {
    VideoBackendInfo info;
    std::unique_ptr<Backend> (*create)();
};

std::unique_ptr<Backend> createSdlDesktopBackend();
std::unique_ptr<Backend> createSdlOffscreenBackend();
std::unique_ptr<Backend> createSdlDummyBackend();
std::unique_ptr<Backend> createNullBackend();

// Window thread: the SDL_Window of one of our windows while an SDL back-end runs, else null.
// The graphics device presents through it (gpu_device_present.cpp).
void* sdlWindowOf(WindowHandle window);

// The descriptor of the X connection an SDL window lives on; -1 when it is not on X11.
int sdlX11ConnectionFd(void* sdlWindow);

}  // namespace os::video
