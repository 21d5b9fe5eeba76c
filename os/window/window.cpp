// The shared window layer: back-end choice, window records, the message queue, sending across
// threads, activation on headless back-ends, cursor counter and message box.
#include "os/window/window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/input/input.h"
#include "os/thread/thread.h"
#include "os/time/clock.h"
#include "os/window/window_local.h"

namespace os {

// Holds the windows, the message queue, the active window and the cursor counter in one state
// under one mutex, and drives the chosen back-end from the thread that started video. Native
// events pass from the back-end's pump through Sink and acceptNative into the queue; peekMessage
// takes them out and dispatchMessage calls the procedure. A message sent from another thread
// points to this slot on the sender's stack, and the sender sleeps until the slot is answered or
// video stops. Window procedures run with the mutex released, because they may call back in here
// and the mutex is not recursive.
struct SendSlot {
    bool done = false;
    intptr_t result = 0;
};

namespace {

using video::Backend;
using video::BootStrap;
using video::NativeWait;

// Row order is the order of preference: candidates() walks the table from the top when it adds the
// headless fall-backs, so "offscreen" is tried before "dummy" and "null".
const BootStrap kBootStraps[] = {
    {{"sdl", "SDL video on the desktop's display (X11 or Wayland)", false},
     &video::createSdlDesktopBackend},
    {{"offscreen", "SDL offscreen driver: windows in memory, no display", true},
     &video::createSdlOffscreenBackend},
    {{"dummy", "SDL dummy driver: no display", true}, &video::createSdlDummyBackend},
    {{"null", "no video library: windows are records only", true}, &video::createNullBackend},
};
constexpr uint32_t kBootStrapCount = sizeof(kBootStraps) / sizeof(kBootStraps[0]);

// Filled by hand, one entry for each row above. A fifth row without a fifth entry here would leave
// the last element with a null name, while the count already includes it.
VideoBackendInfo gInfos[kBootStrapCount] = {kBootStraps[0].info, kBootStraps[1].info,
                                            kBootStraps[2].info, kBootStraps[3].info};

// Exists from the moment the back-end has made the native window until destroyWindow or quitVideo
// removes it. The flags are this layer's own account, so any thread can ask for them without
// calling the back-end.
struct WindowRecord {
    void* native = nullptr;
    WindowProc proc = nullptr;
    void* user = nullptr;
    WindowHandle owner = 0;
    uint32_t style = 0;
    bool visible = false;
    bool minimized = false;
    std::string title;
};

// `lock` guards every field. The back-end is called with the lock released where it may deliver
// events, so values needed for such a call are copied out first and records are looked up again
// afterwards.
struct VideoState {
    std::mutex lock;
    std::condition_variable wake;      // window thread: a message was posted or a wake asked
    std::condition_variable sendDone;  // senders: a sent message was answered
    std::unique_ptr<Backend> backend;
    const BootStrap* bootStrap = nullptr;
    bool running = false;
    uint32_t windowThread = 0;
    // Not reset by quitVideo or initVideo, so a handle kept from an earlier run of video cannot
    // name a new window. Starting at 1 keeps 0 free for "none".
    WindowHandle nextHandle = 1;
    std::map<WindowHandle, WindowRecord> windows;  // ordered: the oldest first
    std::deque<Message> queue;
    // A flag and not a queue entry, which lets peekMessage hold the quit message back until the
    // queue is empty.
    bool quitPending = false;
    int32_t quitCode = 0;
    // Remembers a wake that comes while nobody waits. Without it, a wake between two waits would
    // be lost, since a condition variable keeps no memory of a notify.
    bool woken = false;
    WindowHandle active = 0;
    int32_t cursorCounter = 0;
    int wakeFd = -1;          // an eventfd that ends a wait on the back-end's native events
    bool nativeWait = false;  // the window thread waits on wakeFd and the native events
};

// Built on the first call, which C++ makes safe even when several threads arrive together.
VideoState& state() {
    static VideoState s;
    return s;
}

// Needs the lock held. Also false on the thread that started video once quitVideo has run, so the
// functions guarded by it refuse before they touch a back-end that is gone.
bool onWindowThread(const VideoState& s) {
    return s.running && s.windowThread == currentThreadId();
}

// Needs the lock held, and the pointer is good only while it stays held: once released, the record
// may be erased. Handle 0 is never in the map, so it gives null.
WindowRecord* findRecord(VideoState& s, WindowHandle window) {
    auto it = s.windows.find(window);
    return it == s.windows.end() ? nullptr : &it->second;
}

// Releases a sender whose message will not be dispatched. Lock held.
void dropSend(VideoState& s, Message& message) {
    // The slot belongs to the sleeping sender, which may return as soon as the lock is free.
    // Clearing the pointer keeps this message from touching the slot after that.
    if (message.send) {
        message.send->done = true;
        message.send->result = 0;
        message.send = nullptr;
        s.sendDone.notify_all();
    }
}

// Ends the window thread's wait, whichever way it waits. Lock held.
void wakeWindowWaiter(VideoState& s) {
    // Set before either kind of wake-up: the waiter checks this flag under the lock, so it sees
    // the wake even if it was not asleep yet.
    s.woken = true;
    s.wake.notify_all();
    // A thread inside poll() does not hear the condition variable, so the eventfd has to become
    // readable. The write is skipped when no such wait is on, to avoid leaving a count behind.
    if (s.nativeWait && s.wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(s.wakeFd, &one, sizeof one) < 0) {
            // Only a full counter fails: the wait has been ended already.
        }
    }
}

// Queues a message. Lock held.
void enqueue(VideoState& s, const Message& message) {
    s.queue.push_back(message);
    // Stamped on the queued copy, so posted, sent and native messages all carry the time of
    // queuing, whatever the caller had put there.
    s.queue.back().time = milliseconds();
    wakeWindowWaiter(s);
}

// Makes `window` the active one on a back-end without a window manager: the previous one gets
// kMsgActivate 0, the new one kMsgActivate 1. Lock held.
void activateHeadless(VideoState& s, WindowHandle window) {
    // Showing the active window again queues nothing. Going from window 1 to window 2 queues {1,
    // kMsgActivate, 0} and then {2, kMsgActivate, 1}, so the old window hears of its loss first.
    // `active` changes at once, before either message is dispatched.
    if (s.active == window) return;
    if (s.active && findRecord(s, s.active)) enqueue(s, {s.active, kMsgActivate, 0, 0});
    s.active = window;
    if (window) enqueue(s, {window, kMsgActivate, 1, 0});
}

// Leaves no window active: the focus is not passed on to another one. Does nothing for a window
// that is not active, so hiding a background window sends no activation message. Lock held.
void deactivateHeadless(VideoState& s, WindowHandle window) {
    if (s.active != window) return;
    s.active = 0;
    enqueue(s, {window, kMsgActivate, 0, 0});
}

// The oldest window that has no owner; 0 when none. Lock held.
WindowHandle oldestTopLevel(VideoState& s) {
    // Handles only grow and the map is sorted by them, so the first match is the window created
    // earliest.
    for (auto& [handle, record] : s.windows)
        if (record.owner == 0) return handle;
    return 0;
}

// Keeps the record in step with a message made from a native event, then queues it unless
// the window drops it. Lock held.
void acceptNative(VideoState& s, const Message& message) {
    WindowRecord* record = findRecord(s, message.window);
    // A native event can still arrive for a window whose record is already gone; it is dropped
    // here.
    if (!record) return;
    switch (message.code) {
        case kMsgShowWindow:
            record->visible = message.wParam != 0;
            break;
        case kMsgSize:
            record->minimized = message.wParam == kSizeMinimized;
            break;
        case kMsgActivate:
            // A loss counts only for the window that is active now. If window 2 gained the focus
            // first and the loss of window 1 comes late, `active` stays 2; the message is queued
            // all the same.
            if (message.wParam)
                s.active = message.window;
            else if (s.active == message.window)
                s.active = 0;
            break;
        case kMsgClose:
            // Returning here skips the enqueue below, so the procedure does not hear of the
            // request at all.
            if (record->style & kWindowNoClose) return;
            break;
        default:
            break;
    }
    enqueue(s, message);
}

// Handed to the back-end for one pump. It locks for each event, so pumpEvents must be called with
// the lock free; holding it there would deadlock on the first event.
class Sink final : public video::EventSink {
public:
    explicit Sink(VideoState& s) : mState(s) {}
    void nativeMessage(const Message& message) override {
        std::lock_guard<std::mutex> guard(mState.lock);
        acceptNative(mState, message);
    }
    void terminateRequest() override {
        std::lock_guard<std::mutex> guard(mState.lock);
        // The request concerns the process and names no window, so one has to be picked. With no
        // top-level window left, nothing is queued.
        if (WindowHandle target = oldestTopLevel(mState))
            acceptNative(mState, {target, kMsgClose, 0, 0});
    }

private:
    VideoState& mState;
};

// The message a native event gives, for back-ends without native events. Lock held.
void translateInjected(VideoState& s, WindowHandle window, WindowEvent event) {
    // Goes through acceptNative, so an injected event meets the same record updates and the same
    // close filter as a real one. TerminateRequest ignores `window` and goes to the oldest
    // top-level window.
    switch (event) {
        case WindowEvent::CloseRequest:
            acceptNative(s, {window, kMsgClose, 0, 0});
            break;
        case WindowEvent::FocusGained:
            acceptNative(s, {window, kMsgActivate, 1, 0});
            break;
        case WindowEvent::FocusLost:
            acceptNative(s, {window, kMsgActivate, 0, 0});
            break;
        case WindowEvent::Minimized:
            acceptNative(s, {window, kMsgSize, kSizeMinimized, 0});
            break;
        case WindowEvent::Restored:
            acceptNative(s, {window, kMsgSize, kSizeRestored, 0});
            break;
        case WindowEvent::TerminateRequest:
            if (WindowHandle target = oldestTopLevel(s)) acceptNative(s, {target, kMsgClose, 0, 0});
            break;
    }
}

// Exact, case-sensitive match. Null for an unknown name, which candidates() puts into its list as
// it is.
const BootStrap* findBootStrap(const char* name) {
    for (const BootStrap& b : kBootStraps)
        if (std::strcmp(b.info.name, name) == 0) return &b;
    return nullptr;
}

// A variable that is set but empty counts as no display.
bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The back-ends to try, in order.
std::vector<const BootStrap*> candidates(const char* name, bool headless) {
    std::vector<const BootStrap*> list;
    auto addHeadless = [&] {
        for (const BootStrap& b : kBootStraps)
            if (b.info.headless) list.push_back(&b);
    };
    // An explicit name outranks `headless` and the environment. The list then has a single entry,
    // null for an unknown name, and so no fall-back.
    if (name && *name) {
        list.push_back(findBootStrap(name));
        return list;
    }
    if (headless) {
        addHeadless();
        return list;
    }
    if (const char* chosen = std::getenv("JX_VIDEO"); chosen && *chosen) {
        list.push_back(findBootStrap(chosen));
        return list;
    }
    if (const char* sdl = std::getenv("SDL_VIDEODRIVER"); sdl && *sdl) {
        // Any other driver name, such as "x11", selects the "sdl" row, with the headless rows
        // still behind it: sdl, offscreen, dummy, null.
        if (std::strcmp(sdl, "offscreen") == 0 || std::strcmp(sdl, "dummy") == 0) {
            list.push_back(findBootStrap(sdl));
            return list;
        }
        list.push_back(findBootStrap("sdl"));
    } else if (hasDisplay()) {
        list.push_back(findBootStrap("sdl"));
    }
    addHeadless();
    return list;
}

}  // namespace

// --- back-ends -----------------------------------------------------------------------------------

const VideoBackendInfo* getVideoBackends() {
    return gInfos;
}
uint32_t getVideoBackendCount() {
    return kBootStrapCount;
}

bool initVideo(const char* name, bool headless) {
    VideoState& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.running) return true;
    }
    // A null entry stands for a name that is not in the table and ends the start with an error. A
    // back-end that exists but does not start only moves the loop to the next candidate.
    for (const BootStrap* b : candidates(name, headless)) {
        if (!b) {
            std::fprintf(stderr, "video: no back-end named \"%s\"\n",
                         name && *name ? name : std::getenv("JX_VIDEO"));
            return false;
        }
        std::unique_ptr<Backend> backend = b->create();
        // Created and started without the lock; a back-end that fails is destroyed at the end of
        // this pass, before the next one is tried.
        if (!backend || !backend->start()) continue;
        std::lock_guard<std::mutex> guard(s.lock);
        s.backend = std::move(backend);
        s.bootStrap = b;
        s.running = true;
        // From here on this thread alone may create windows, take messages and dispatch them.
        s.windowThread = currentThreadId();
        // Leftovers of an earlier run must not reach the new one, such as a quit posted while
        // video was stopped: it would end the new message loop at once.
        s.queue.clear();
        s.quitPending = false;
        s.woken = false;
        s.active = 0;
        s.cursorCounter = 0;
        // Non-blocking, because waitMessage reads it even when nothing was written and
        // wakeWindowWaiter writes it with the lock held. If it cannot be made it stays -1, and
        // waitMessage uses the condition variable instead.
        if (s.wakeFd < 0) s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // kept for the process
        return true;
    }
    return false;
}

void quitVideo() {
    VideoState& s = state();
    std::unique_ptr<Backend> backend;
    std::vector<void*> natives;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.running) return;
        // Newest first. An owner must exist before the windows it owns, so its handle is lower:
        // with 1 owning 2, window 2 goes first and no native window outlives its owner.
        for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it)
            natives.push_back(it->second.native);
        s.windows.clear();
        for (Message& m : s.queue) dropSend(s, m);
        s.queue.clear();
        s.running = false;
        s.active = 0;
        s.quitPending = false;
        // Taken out of the state so that the native windows can be destroyed and the back-end
        // stopped with the lock free. The object itself is deleted on return.
        backend = std::move(s.backend);
        s.bootStrap = nullptr;
        // Senders also wait on `running`, so this wakes those whose message is no longer in the
        // queue.
        s.sendDone.notify_all();
    }
    for (void* native : natives) backend->destroyWindow(native);
    backend->stop();
}

bool isVideoRunning() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.running;
}

const char* getVideoBackendName() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.bootStrap ? s.bootStrap->info.name : "";
}

bool isVideoHeadless() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.backend && s.backend->isHeadless();
}

bool isWindowThread() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return onWindowThread(s);
}

// --- windows -------------------------------------------------------------------------------------

WindowHandle createWindow(const WindowDesc& desc) {
    VideoState& s = state();
    Backend* backend;
    WindowHandle handle;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!onWindowThread(s)) return 0;
        // An owner has to be a window that still exists; a stale handle is refused and not treated
        // as "no owner".
        if (desc.owner && !findRecord(s, desc.owner)) return 0;
        backend = s.backend.get();
        // Taken before the native call because the back-end is given the handle. If the back-end
        // then refuses, the number is spent: after a failed 3 the next window is 4.
        handle = s.nextHandle++;
    }
    void* native = backend->createWindow(desc, handle);
    if (!native) return 0;
    std::lock_guard<std::mutex> guard(s.lock);
    // The record appears only now, so until this point isWindow answers false for the handle and
    // messages for it find no procedure.
    WindowRecord& record = s.windows[handle];
    record.native = native;
    record.proc = desc.proc;
    record.user = desc.user;
    record.owner = desc.owner;
    record.style = desc.style;
    record.title = desc.title ? desc.title : "";
    return handle;
}

bool destroyWindow(WindowHandle window) {
    VideoState& s = state();
    std::vector<WindowHandle> owned;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!onWindowThread(s) || !findRecord(s, window)) return false;
        // Collected first and destroyed after the loop: each recursive call takes the lock itself
        // and erases from this map. With 1 owning 2 and 2 owning 3, the procedures hear
        // kMsgDestroy in the order 3, 2, 1.
        for (auto& [handle, record] : s.windows)
            if (record.owner == window) owned.push_back(handle);
    }
    for (WindowHandle child : owned) destroyWindow(child);

    // The procedure hears of it while the window still exists.
    sendMessage(window, kMsgDestroy);

    void* native = nullptr;
    Backend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRecord* record = findRecord(s, window);
        if (!record) return true;  // destroyed again by its own procedure
        native = record->native;
        backend = s.backend.get();
        // Messages still queued for the window stay there. dispatchMessage finds no record for
        // them and answers 0, which also releases their senders.
        s.windows.erase(window);
        // No activation message is queued: the window that would get it no longer exists.
        if (s.active == window) s.active = 0;
    }
    backend->destroyWindow(native);
    return true;
}

bool isWindow(WindowHandle window) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findRecord(s, window) != nullptr;
}

bool showWindow(WindowHandle window, ShowCommand command) {
    VideoState& s = state();
    void* native;
    Backend* backend;
    bool wasVisible;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRecord* record = onWindowThread(s) ? findRecord(s, window) : nullptr;
        if (!record) return false;
        native = record->native;
        backend = s.backend.get();
        wasVisible = record->visible;
    }
    backend->showWindow(native, command);

    std::lock_guard<std::mutex> guard(s.lock);
    // Looked up a second time because the lock was free during the native call.
    WindowRecord* record = findRecord(s, window);
    if (!record) return wasVisible;
    // Headless back-ends have no window manager: the states and the focus follow the command.
    if (backend->isHeadless()) {
        switch (command) {
            case ShowCommand::Hide:
                // Messages are queued only for a real change, so hiding a hidden window sends
                // nothing.
                if (record->visible) enqueue(s, {window, kMsgShowWindow, 0, 0});
                record->visible = false;
                deactivateHeadless(s, window);
                break;
            case ShowCommand::Normal:
            case ShowCommand::Restore:
            case ShowCommand::NoActivate: {
                if (!record->visible) enqueue(s, {window, kMsgShowWindow, 1, 0});
                record->visible = true;
                // Kept because the flag is cleared just below, while the choice of activation
                // message still depends on it.
                const bool wasMinimized = record->minimized;
                if (wasMinimized) {
                    record->minimized = false;
                    enqueue(s, {window, kMsgSize, kSizeRestored, 0});
                }
                // Checked after the visibility and size changes, so NoActivate still shows and
                // restores the window but leaves the focus where it was.
                if (command == ShowCommand::NoActivate) break;
                // A window restored while it kept the focus is activated again, as a window
                // manager does when it maps it back.
                if (wasMinimized && s.active == window)
                    enqueue(s, {window, kMsgActivate, 1, 0});
                else
                    activateHeadless(s, window);
                break;
            }
            case ShowCommand::Minimize:
                if (!record->minimized) enqueue(s, {window, kMsgSize, kSizeMinimized, 0});
                record->minimized = true;
                // Minimizing active window 5 queues kMsgSize with kSizeMinimized, then
                // kMsgActivate 0. A later Restore finds it inactive and goes through
                // activateHeadless, which queues kMsgActivate 1.
                deactivateHeadless(s, window);
                break;
        }
    } else if (command == ShowCommand::Hide) {
        // With a real window manager only the record is updated here, so that isWindowVisible is
        // right at once; messages and focus come from native events.
        record->visible = false;
    } else if (command != ShowCommand::Minimize) {
        record->visible = true;
        if (command == ShowCommand::Restore) record->minimized = false;
    } else {
        record->minimized = true;
    }
    return wasVisible;
}

bool isWindowVisible(WindowHandle window) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* record = findRecord(s, window);
    return record && record->visible;
}

bool isWindowMinimized(WindowHandle window) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* record = findRecord(s, window);
    return record && record->minimized;
}

WindowHandle getActiveWindow() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.active;
}

namespace {
// Runs `f(backend, native)` for a window of the window thread; false when there is none.
template <class F>
bool withNative(WindowHandle window, F f) {
    VideoState& s = state();
    void* native;
    Backend* backend;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRecord* record = onWindowThread(s) ? findRecord(s, window) : nullptr;
        if (!record) return false;
        native = record->native;
        backend = s.backend.get();
    }
    return f(*backend, native);
}
}  // namespace

bool getWindowRect(WindowHandle window, Rect* out) {
    if (!out) return false;
    return withNative(window, [&](Backend& b, void* n) { return b.getWindowRect(n, out); });
}

bool getClientSize(WindowHandle window, int32_t* width, int32_t* height) {
    if (!width || !height) return false;
    return withNative(window,
                      [&](Backend& b, void* n) { return b.getClientSize(n, width, height); });
}

bool setWindowPosition(WindowHandle window, int32_t x, int32_t y) {
    return withNative(window, [&](Backend& b, void* n) {
        b.setWindowPosition(n, x, y);
        return true;
    });
}

bool setWindowTitle(WindowHandle window, const char* title) {
    const char* text = title ? title : "";
    if (!withNative(window, [&](Backend& b, void* n) {
            b.setWindowTitle(n, text);
            return true;
        }))
        return false;
    // The stored copy follows only after the back-end has the title; getWindowTitle reads this
    // copy and so works on any thread.
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (WindowRecord* record = findRecord(s, window)) record->title = text;
    return true;
}

std::string getWindowTitle(WindowHandle window) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* record = findRecord(s, window);
    return record ? record->title : std::string();
}

bool raiseWindow(WindowHandle window) {
    bool headless = false;
    bool done = withNative(window, [&](Backend& b, void* n) {
        b.raiseWindow(n);
        headless = b.isHeadless();
        return true;
    });
    if (done && headless) {
        VideoState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // The window may have gone while the lock was free, and `active` must not name a window
        // without a record.
        if (findRecord(s, window)) activateHeadless(s, window);
    }
    return done;
}

// --- messages ------------------------------------------------------------------------------------

bool peekMessage(Message* out, bool remove) {
    VideoState& s = state();
    Backend* backend;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!onWindowThread(s)) return false;
        backend = s.backend.get();
    }
    Sink sink(s);
    // Runs on every call, even with messages already queued, so native events line up behind them
    // and the order of arrival holds.
    backend->pumpEvents(sink);

    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.queue.empty()) {
        // `out` may be null to test for a message. A sent message taken out here has to be handed
        // to dispatchMessage, or its sender goes on waiting.
        if (out) *out = s.queue.front();
        if (remove) s.queue.pop_front();
        return true;
    }
    // Reached only with an empty queue. The exit code is sign-extended: -1 arrives as a wParam
    // with all 64 bits set, and casting back to int32_t gives -1 again.
    if (s.quitPending) {
        if (out) {
            *out = Message{0, kMsgQuit, static_cast<uint64_t>(static_cast<int64_t>(s.quitCode)), 0};
            out->time = milliseconds();
        }
        if (remove) s.quitPending = false;
        return true;
    }
    return false;
}

bool waitMessage(uint32_t timeoutMs) {
    VideoState& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (!onWindowThread(s)) return false;
    auto ready = [&] { return s.woken || !s.queue.empty() || s.quitPending; };
    bool arrived = ready();
    if (!arrived) {
        Backend* backend = s.backend.get();
        guard.unlock();
        // Asked with the lock free, so a message may be posted meanwhile; ready() is therefore
        // checked again before going to sleep.
        const NativeWait native = backend->nativeWait();
        guard.lock();
        arrived = ready() || native.pending;
        if (!arrived && native.fd >= 0 && s.wakeFd >= 0) {
            // Asleep until a native event, a wake or the time-out, without polling. A count left
            // in the eventfd by a wake that came after the last wait read it ends the poll with
            // nothing to answer: the wait then goes on for the time left.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            int64_t leftMs = timeoutMs;
            while (!arrived) {
                // Set under the lock after ready() was false. Any later wake then writes the
                // eventfd, and since that stays readable, a wake between the unlock and poll()
                // still ends the poll.
                s.nativeWait = true;
                guard.unlock();
                pollfd fds[2] = {{native.fd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
                const int ready_fds = poll(fds, 2, int(std::min<int64_t>(leftMs, INT32_MAX)));
                uint64_t count;
                // Empties the counter so that this wake does not end the next poll as well.
                if (read(s.wakeFd, &count, sizeof count) < 0) {
                    // Not woken through the eventfd.
                }
                guard.lock();
                s.nativeWait = false;
                arrived = ready() || (ready_fds > 0 && fds[0].revents != 0);
                if (ready_fds <= 0) break;  // the time-out (or an error): nothing came
                // Rounded up: with 0.4 ms left the next poll waits 1 ms. Rounding down would give
                // 0 and end the wait early.
                leftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (leftMs <= 0) break;
            }
        } else if (!arrived) {
            // Native events that only polling finds are looked for every millisecond.
            const uint32_t limit = native.polled ? std::min<uint32_t>(timeoutMs, 1) : timeoutMs;
            arrived = s.wake.wait_for(guard, std::chrono::milliseconds(limit), ready);
        }
    }
    // One wake ends one wait. As enqueue sets the flag too, a message already taken by peekMessage
    // can make the next wait return true with an empty queue: true means "look again", not "a
    // message is there".
    s.woken = false;
    return arrived;
}

intptr_t dispatchMessage(const Message& message) {
    VideoState& s = state();
    WindowProc proc = nullptr;
    void* user = nullptr;
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (message.code != kMsgQuit && onWindowThread(s)) {
            if (WindowRecord* record = findRecord(s, message.window)) {
                known = true;
                // Copied, because the procedure may destroy its own window and with it the record.
                proc = record->proc;
                user = record->user;
            }
        }
    }
    intptr_t result = 0;
    if (known) result = proc ? proc(user, message) : defWindowProc(message);
    // Done even for an unknown window or kMsgQuit, with result 0, since the sender sleeps until
    // someone answers.
    if (message.send) {
        std::lock_guard<std::mutex> guard(s.lock);
        message.send->result = result;
        message.send->done = true;
        s.sendDone.notify_all();
    }
    return result;
}

intptr_t defWindowProc(const Message& message) {
    // Runs for windows without a procedure. A window with its own gets this only if that procedure
    // passes the message on.
    if (message.code == kMsgClose) destroyWindow(message.window);
    return 0;
}

bool postMessage(WindowHandle window, uint32_t code, uint64_t wParam, int64_t lParam) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.running) return false;
    // The handle is not checked: a message for a window that does not exist is accepted and
    // answered with 0 at dispatch.
    enqueue(s, {window, code, wParam, lParam});
    return true;
}

intptr_t sendMessage(WindowHandle window, uint32_t code, uint64_t wParam, int64_t lParam) {
    VideoState& s = state();
    WindowProc proc = nullptr;
    void* user = nullptr;
    {
        std::unique_lock<std::mutex> guard(s.lock);
        if (!s.running) return 0;
        if (!onWindowThread(s)) {
            SendSlot slot;
            Message message{window, code, wParam, lParam};
            message.send = &slot;
            enqueue(s, message);
            // There is no time-out, so the window thread has to keep taking and dispatching
            // messages. A caller holding a lock that the window's procedure needs would block both
            // threads.
            s.sendDone.wait(guard, [&] { return slot.done || !s.running; });
            if (!slot.done) {
                // Video stopped with the message still queued: take it back out.
                for (Message& m : s.queue)
                    if (m.send == &slot) m.send = nullptr;
            }
            return slot.done ? slot.result : 0;
        }
        WindowRecord* record = findRecord(s, window);
        if (!record) return 0;
        proc = record->proc;
        user = record->user;
    }
    Message message{window, code, wParam, lParam};
    // This path skips the queue, and with it the time stamp enqueue would set. The procedure also
    // runs ahead of messages already queued.
    message.time = milliseconds();
    return proc ? proc(user, message) : defWindowProc(message);
}

void postQuitMessage(int32_t exitCode) {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A second call before the quit is delivered only replaces the code: 1 and then 2 give a
    // single kMsgQuit with 2.
    s.quitPending = true;
    s.quitCode = exitCode;
    wakeWindowWaiter(s);
}

void wakeWindowThread() {
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    wakeWindowWaiter(s);
}

bool injectWindowEvent(WindowHandle window, WindowEvent event) {
    bool known = false;
    bool injected = withNative(window, [&](Backend& backend, void* native) {
        // Set only when the window was found, which tells an unknown window (answer false) from a
        // back-end that does not take injected events (translated below).
        known = true;
        return backend.injectEvent(native, event);
    });
    if (!known) return false;
    if (injected) return true;
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (findRecord(s, window)) translateInjected(s, window, event);
    return true;
}

bool injectKeyEvent(WindowHandle window, uint32_t scancode, bool down) {
    bool known = false;
    const bool injected = withNative(window, [&](Backend& backend, void* native) {
        known = true;
        return backend.injectKey(native, scancode, down);
    });
    if (!known) return false;
    if (injected) return true;
    // The raw keyboard state changes before the key message is queued, so a procedure that reads
    // it on kMsgKeyDown already finds the key held.
    input::injectScancode(scancode, down);
    VideoState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (findRecord(s, window))
        acceptNative(s, {window, down ? kMsgKeyDown : kMsgKeyUp, scancode, 0});
    return true;
}

// --- cursor, message box, timer period -----------------------------------------------------------

int32_t showCursor(bool show) {
    VideoState& s = state();
    Backend* backend = nullptr;
    bool visible;
    int32_t counter;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        bool wasVisible = s.cursorCounter >= 0;
        s.cursorCounter += show ? 1 : -1;
        counter = s.cursorCounter;
        visible = counter >= 0;
        // The back-end is called only when the sign changes. From 0, two hides give -1 (cursor
        // hidden) and -2 (no call); two shows give -1 (no call) and 0 (cursor visible). On another
        // thread the counter moves but the cursor is left as it is.
        if (visible != wasVisible && onWindowThread(s)) backend = s.backend.get();
    }
    if (backend) backend->setCursorVisible(visible);
    return counter;
}

// Does not wait for anyone: the answer is OK at once, whatever the flags ask for. The flush puts
// the text out even if the program ends right after.
int32_t messageBox(WindowHandle, const char* text, const char* caption, uint32_t) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return kMessageBoxAnswerOk;
}

uint32_t beginTimerPeriod(uint32_t) {
    return 0;
}
uint32_t endTimerPeriod(uint32_t) {
    return 0;
}

}  // namespace os
