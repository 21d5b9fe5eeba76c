// Video back-ends on SDL2: the desktop's display, and SDL's offscreen and dummy drivers.
//
// Screen-saver and display-mode changes are left to the desktop: SDL is told to allow the
// screen saver and no window is ever made full screen here. The process's termination signals
// reach us as SDL_QUIT; closing the last window does not.
#include <SDL.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "os/input/input.h"
#include "os/window/sdl_events_lock.h"
#include "os/window/window_local.h"

namespace os {

// The mutex is made on first use, which the language keeps to a single construction even when
// threads race. It is not recursive: a thread holding it must not call quitSdl, pumpEvents or
// nativeWait, which all take it.
std::mutex& sdlEventsLock() {
    static std::mutex lock;
    return lock;
}

// Frees the data SDL keeps for the calling thread alone, so it has to run on the very thread that
// used SDL.
void releaseSdlThreadState() {
    SDL_TLSCleanup();
}

void quitSdl() {
    // SDL_Quit takes down the event queue as well, so it waits until a thread that polls or pumps
    // under the lock has finished.
    std::lock_guard<std::mutex> events(sdlEventsLock());
    SDL_Quit();
}

}  // namespace os

namespace os::video {
namespace {

class SdlBackend;
// Set as the last part of a successful start, so a refused start leaves it as it was. It is how
// the free function sdlWindowOf reaches the window map.
SdlBackend* gRunningSdl = nullptr;  // the started SDL back-end; window thread only

// Ties SDL windows to our handles through mWindows: createWindow adds an entry, the translation of
// events looks it up, destroyWindow removes it. Everything besides start needs the video subsystem
// running, and stop forgets whatever start and the windows left behind.
class SdlBackend final : public Backend {
public:
    // `driver` null: SDL's own choice among the drivers with a display.
    explicit SdlBackend(const char* driver) : mDriver(driver ? driver : "") {}

    bool start() override {
        // SDL turns SIGINT and SIGTERM into SDL_QUIT only where they have no handler yet. A
        // program started in the background by a script inherits SIGINT ignored; the operator's
        // Ctrl-C or kill -INT must still end it in order, as SIGTERM does.
        for (int sig : {SIGINT, SIGTERM}) {
            struct sigaction action {};
            // With a null new action, sigaction only reads the present one. Just an ignored signal
            // goes back to the default; a handler the program installed itself stays in place.
            if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
                action.sa_handler = SIG_DFL;
                ::sigaction(sig, &action, nullptr);
            }
        }
        // The hints come before SDL_InitSubSystem because SDL reads the driver choice while the
        // video starts.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // A driver name forced by an earlier back-end would still be in the hint, so the default
        // entry resets it, which brings back the environment's choice if there is one. A named
        // driver needs the override priority, since a plain SDL_SetHint gives way to the
        // environment variable.
        if (mDriver.empty())
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        else
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, mDriver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "video: SDL \"%s\" did not start: %s\n",
                         mDriver.empty() ? "default" : mDriver.c_str(), SDL_GetError());
            return false;
        }
        // The driver is asked for by name after the start, because SDL's own choice, or the
        // environment, can end up on a headless one. The offscreen and dummy entries set mHeadless
        // here too, but go on, since they asked for it.
        const char* current = SDL_GetCurrentVideoDriver();
        mHeadless = current &&
                    (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0);
        if (mDriver.empty() && mHeadless) {
            // The desktop entry must not pass off a headless driver as a display.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        // SDL allocates the text of a drop event and leaves freeing it to the receiver. The
        // translation below has no case for drops, so they are kept out of the queue.
        SDL_EventState(SDL_DROPFILE, SDL_IGNORE);
        SDL_EventState(SDL_DROPTEXT, SDL_IGNORE);
        SDL_EventState(SDL_DROPBEGIN, SDL_IGNORE);
        SDL_EventState(SDL_DROPCOMPLETE, SDL_IGNORE);
        // SDL may turn text input on when video starts. Only key events are translated here, so
        // text events and input methods are not needed.
        SDL_StopTextInput();
        gRunningSdl = this;
        os::input::setSdlVideoRunning(true);
        return true;
    }

    void stop() override {
        // Input is told first, while SDL's video still runs. The window ids and the connection's
        // descriptor mean nothing once the subsystem is gone, and a later start must not find
        // them: a stale descriptor would keep createWindow from looking up the new one.
        os::input::setSdlVideoRunning(false);
        if (gRunningSdl == this) gRunningSdl = nullptr;
        mWindows.clear();
        mConnectionFd = -1;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SDL_Window* sdlWindowOf(WindowHandle handle) const {
        // The map is keyed by SDL's id for the sake of events, so finding a window by handle walks
        // through it. The result is null for an unknown handle.
        for (const auto& [id, h] : mWindows)
            if (h == handle) return SDL_GetWindowFromID(id);
        return nullptr;
    }

    bool isHeadless() const override { return mHeadless; }

    void* createWindow(const WindowDesc& desc, WindowHandle handle) override {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        // A popup has no border even if it also asks for a caption; a window without a caption has
        // none either. Caption plus resizable, without popup, gives a framed window that can be
        // resized.
        if ((desc.style & kWindowPopup) || !(desc.style & kWindowCaption))
            flags |= SDL_WINDOW_BORDERLESS;
        if (desc.style & kWindowResizable) flags |= SDL_WINDOW_RESIZABLE;
        SDL_Window* window = SDL_CreateWindow(desc.title ? desc.title : "", desc.x, desc.y,
                                              desc.width, desc.height, flags);
        if (!window) {
            std::fprintf(stderr, "video: window not created: %s\n", SDL_GetError());
            return nullptr;
        }
        // Events that SDL queued while creating the window are translated in a later pumpEvents,
        // when this entry already exists, so they find their handle.
        mWindows[SDL_GetWindowID(window)] = handle;
        // SDL's X11 windows share one connection, so the first window that yields a descriptor
        // settles it. Elsewhere it stays -1, each new window asks again, and nativeWait reports
        // polling.
        if (!mHeadless && mConnectionFd < 0) mConnectionFd = sdlX11ConnectionFd(window);
        return window;
    }

    void destroyWindow(void* native) override {
        auto* window = static_cast<SDL_Window*>(native);
        // The id is read while the window still exists. With the entry gone, events still queued
        // for the window find no handle and are dropped.
        mWindows.erase(SDL_GetWindowID(window));
        // A renderer made for the window (it shows presented frames) goes with it, and with the
        // renderer its textures: SDL leaves them behind otherwise.
        if (SDL_Renderer* renderer = SDL_GetRenderer(window)) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }

    // Normal and Restore end with a raise, which also asks for the input focus; NoActivate leaves
    // that step out. Restore additionally brings the window back from its minimized or maximized
    // state.
    void showWindow(void* native, ShowCommand command) override {
        auto* window = static_cast<SDL_Window*>(native);
        switch (command) {
            case ShowCommand::Hide:
                SDL_HideWindow(window);
                break;
            case ShowCommand::Normal:
                SDL_ShowWindow(window);
                SDL_RaiseWindow(window);
                break;
            case ShowCommand::NoActivate:
                SDL_ShowWindow(window);
                break;
            case ShowCommand::Restore:
                SDL_ShowWindow(window);
                SDL_RestoreWindow(window);
                SDL_RaiseWindow(window);
                break;
            case ShowCommand::Minimize:
                SDL_MinimizeWindow(window);
                break;
        }
    }

    void raiseWindow(void* native) override { SDL_RaiseWindow(static_cast<SDL_Window*>(native)); }

    bool getWindowRect(void* native, Rect* out) override {
        auto* window = static_cast<SDL_Window*>(native);
        int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        // SDL's position and size are those of the client area, so the borders are added around
        // it. A client area of 64 x 32 at 100, 80 with a top border of 20 and the others 2 gives
        // {98, 60, 166, 114}. Where the borders cannot be told, the rectangle is the client area
        // itself.
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        *out = {x - left, y - top, x + w + right, y + h + bottom};
        return true;
    }

    bool getClientSize(void* native, int32_t* width, int32_t* height) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(native), &w, &h);
        *width = w;
        *height = h;
        return true;
    }

    void setWindowPosition(void* native, int32_t x, int32_t y) override {
        SDL_SetWindowPosition(static_cast<SDL_Window*>(native), x, y);
    }

    void setWindowTitle(void* native, const char* title) override {
        SDL_SetWindowTitle(static_cast<SDL_Window*>(native), title);
    }

    void pumpEvents(EventSink& sink) override {
        SDL_Event e;
        for (;;) {
            {
                // The lock covers one poll and is released before translate runs. The sink may
                // therefore call code that takes the same lock, and other threads get their turn
                // between two events.
                std::lock_guard<std::mutex> guard(sdlEventsLock());
                if (!SDL_PollEvent(&e)) break;
            }
            translate(e, sink);
        }
    }

    NativeWait nativeWait() override {
        NativeWait wait;
        // Headless drivers have no connection; joysticks and sensors are read by polling.
        wait.polled = true;
        // Without a descriptor the answer stays fd -1 with polled true, so the window thread has
        // to come back and look by itself.
        if (mHeadless || mConnectionFd < 0) return wait;
        std::lock_guard<std::mutex> guard(sdlEventsLock());
        // A joystick counts only when one is connected, a sensor as soon as its subsystem runs.
        // Their input does not come over the X connection, so a sleep on its descriptor would miss
        // it.
        if ((SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) || SDL_WasInit(SDL_INIT_SENSOR)) return wait;
        // What the connection brought in already (a present's round trip reads events too) is
        // taken now: the descriptor shows only what is still to come.
        SDL_PumpEvents();
        // SDL_HasEvents only looks; the events stay queued for pumpEvents. The two ranges leave
        // out SDL_POLLSENTINEL, a mark SDL_PollEvent puts into the queue for itself, which would
        // otherwise count as pending and end a sleep with nothing to take.
        wait.pending = SDL_HasEvents(SDL_FIRSTEVENT, SDL_POLLSENTINEL - 1) || SDL_HasEvents(SDL_USEREVENT, SDL_LASTEVENT);
        wait.fd = mConnectionFd;
        wait.polled = false;
        return wait;
    }

    bool injectEvent(void* native, WindowEvent event) override {
        SDL_Event e;
        SDL_zero(e);
        // Ending the process concerns no window, so this case comes before native is used. The
        // other events need a live window for its id.
        if (event == WindowEvent::TerminateRequest) {
            e.type = SDL_QUIT;
            return SDL_PushEvent(&e) == 1;
        }
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(native));
        switch (event) {
            case WindowEvent::CloseRequest:
                e.window.event = SDL_WINDOWEVENT_CLOSE;
                break;
            case WindowEvent::FocusGained:
                e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
                break;
            case WindowEvent::FocusLost:
                e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                break;
            case WindowEvent::Minimized:
                e.window.event = SDL_WINDOWEVENT_MINIMIZED;
                break;
            case WindowEvent::Restored:
                e.window.event = SDL_WINDOWEVENT_RESTORED;
                break;
            // Already answered above; the case is here so that the switch names the value.
            case WindowEvent::TerminateRequest:
                break;
        }
        // The event passes through the same queue and translation as a real one. SDL_PushEvent
        // gives 1 when queued, 0 when filtered out and a negative number on failure, so only 1
        // counts as success.
        return SDL_PushEvent(&e) == 1;
    }

    bool injectKey(void* native, uint32_t scancode, bool down) override {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(native));
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // SDL numbers its scancodes after the USB HID keyboard usages, so a cast is enough: usage
        // 4 is SDL_SCANCODE_A. The key symbol stays zero, as translate reads the scancode alone.
        // Pushing an event does not change SDL's own keyboard state.
        e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        return SDL_PushEvent(&e) == 1;
    }

    void setCursorVisible(bool visible) override {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

private:
    // Gives 0, which is no window's handle, for an id not in the map, such as the id 0 of an event
    // without a window or that of a destroyed one.
    WindowHandle handleOf(Uint32 windowId) const {
        auto it = mWindows.find(windowId);
        return it == mWindows.end() ? 0 : it->second;
    }

    void translateWindowEvent(const SDL_WindowEvent& w, EventSink& sink) {
        WindowHandle handle = handleOf(w.windowID);
        if (!handle) return;
        Message m;
        m.window = handle;
        switch (w.event) {
            case SDL_WINDOWEVENT_SHOWN:
                m.code = kMsgShowWindow;
                m.wParam = 1;
                break;
            case SDL_WINDOWEVENT_HIDDEN:
                m.code = kMsgShowWindow;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                m.code = kMsgPaint;
                break;
            case SDL_WINDOWEVENT_MOVED:
                m.code = kMsgMove;
                m.lParam = pointParam(w.data1, w.data2);
                break;
            // SDL sends this for every change of size, whether made by the program or the user.
            // SDL_WINDOWEVENT_RESIZED accompanies it for outside changes and falls to the default,
            // so one change does not give two messages.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                m.code = kMsgSize;
                m.wParam = kSizeRestored;
                m.lParam = pointParam(w.data1, w.data2);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                m.code = kMsgSize;
                m.wParam = kSizeMinimized;
                break;
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED: {
                // These two events carry no size, so the window is asked for its present one. If
                // it no longer exists, the size goes out as 0 x 0.
                SDL_Window* window = SDL_GetWindowFromID(w.windowID);
                int width = 0, height = 0;
                if (window) SDL_GetWindowSize(window, &width, &height);
                m.code = kMsgSize;
                m.wParam = w.event == SDL_WINDOWEVENT_MAXIMIZED ? kSizeMaximized : kSizeRestored;
                m.lParam = pointParam(width, height);
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                m.code = kMsgActivate;
                m.wParam = 1;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                m.code = kMsgActivate;
                break;
            case SDL_WINDOWEVENT_CLOSE:
                m.code = kMsgClose;
                break;
            default:
                // Returning here, rather than breaking, keeps a message without a code from
                // reaching the sink.
                return;
        }
        sink.nativeMessage(m);
    }

    // Quit and window events go their own way and return; key and mouse events fill m and meet at
    // the check at the end.
    void translate(const SDL_Event& e, EventSink& sink) {
        Message m;
        switch (e.type) {
            case SDL_QUIT:
                sink.terminateRequest();
                return;
            case SDL_WINDOWEVENT:
                translateWindowEvent(e.window, sink);
                return;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                m.window = handleOf(e.key.windowID);
                m.code = e.type == SDL_KEYDOWN ? kMsgKeyDown : kMsgKeyUp;
                m.wParam = static_cast<uint64_t>(e.key.keysym.scancode);
                m.lParam = e.key.repeat ? 1 : 0;
                break;
            case SDL_MOUSEMOTION:
                m.window = handleOf(e.motion.windowID);
                m.code = kMsgMouseMove;
                // While moving, wParam is a mask of the held buttons; on a press or release it is
                // the button's number. The right button is thus 4 here and 3 there.
                m.wParam = e.motion.state;
                m.lParam = pointParam(e.motion.x, e.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                m.window = handleOf(e.button.windowID);
                m.code = e.type == SDL_MOUSEBUTTONDOWN ? kMsgMouseButtonDown : kMsgMouseButtonUp;
                m.wParam = e.button.button;
                m.lParam = pointParam(e.button.x, e.button.y);
                break;
            case SDL_MOUSEWHEEL: {
                // SDL reports a flipped wheel with its signs turned round, and this turns them
                // back.
                int32_t sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                m.window = handleOf(e.wheel.windowID);
                m.code = kMsgMouseWheel;
                // A negative step is stored in the unsigned parameter as its 64-bit pattern: y of
                // 1 on a flipped wheel becomes -1, and reading wParam as int64_t gives -1 again.
                m.wParam = static_cast<uint64_t>(static_cast<int64_t>(sign * e.wheel.y));
                m.lParam = sign * e.wheel.x;
                break;
            }
            default:
                return;
        }
        // Input that belongs to none of our windows stops here.
        if (m.window) sink.nativeMessage(m);
    }

    // Empty stands for SDL's own choice, which start treats differently from a named driver.
    std::string mDriver;
    // Known only after start has asked SDL for the running driver.
    bool mHeadless = false;
    std::map<Uint32, WindowHandle> mWindows;  // SDL window id -> our window
    int mConnectionFd = -1;                   // the X connection, once a window shows it
};

}  // namespace

void* sdlWindowOf(WindowHandle window) {
    // Null covers three cases: no SDL back-end running, a zero handle, and a handle without a
    // window.
    return gRunningSdl && window ? gRunningSdl->sdlWindowOf(window) : nullptr;
}

std::unique_ptr<Backend> createSdlDesktopBackend() {
    // With no driver named, start refuses a headless result, so a caller can go on to another
    // back-end.
    return std::make_unique<SdlBackend>(nullptr);
}
std::unique_ptr<Backend> createSdlOffscreenBackend() {
    return std::make_unique<SdlBackend>("offscreen");
}
std::unique_ptr<Backend> createSdlDummyBackend() {
    return std::make_unique<SdlBackend>("dummy");
}

}  // namespace os::video
