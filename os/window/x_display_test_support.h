// Test support for programs in a real X window: a private virtual X server (Xvfb) that the test
// starts itself, a client of it that finds a window by its title, types keys through the server
// (the XTest extension, as a person's keyboard would) and reads a window's pixels back from the
// server, and child processes run with that display.
//
// Every wait is bounded and polls a condition; none assumes how fast anything runs.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/gpu/gpu_format.h"

extern char** environ;

namespace os::test {

using Clock = std::chrono::steady_clock;

// Polls `done` every `step` until it holds or `limit` has passed; whether it held.
inline bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
}

// The full path of a program found on PATH, or "".
inline std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// A child process; killed (and reaped) by the destructor if it still runs.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv` with the environment `env` (NAME=VALUE entries), its output to `output`
    // (null: inherited), the descriptor `keep` left open in it (-1: none). False when it could
    // not be started.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const char* output, int keep = -1) {
        std::vector<char*> args, vars;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
        args.push_back(nullptr);
        vars.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (output) {
            posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        // Onto itself: the child keeps it though it is marked close-on-exec here.
        if (keep >= 0) posix_spawn_file_actions_adddup2(&actions, keep, keep);
        const int rc = posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), vars.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) mPid = -1;
        return rc == 0;
    }

    // True once the process has ended; its wait status then in status().
    bool ended() {
        if (mPid <= 0) return true;
        if (waitpid(mPid, &mStatus, WNOHANG) == mPid) mPid = -1;
        return mPid <= 0;
    }
    // Waits at most `limit` for the end; whether it ended.
    bool waitEnd(std::chrono::milliseconds limit) {
        return waitUntil(limit, [this] { return ended(); });
    }
    // The exit code of a process that ended normally, else -1.
    int exitCode() const { return WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1; }
    void signal(int number) {
        if (mPid > 0) ::kill(mPid, number);
    }
    // Asks it to end (SIGTERM), then kills it if it has not ended after a while.
    void stop() {
        if (ended()) return;
        signal(SIGTERM);
        if (!waitEnd(std::chrono::seconds(20))) {
            signal(SIGKILL);
            waitEnd(std::chrono::seconds(20));
        }
    }
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = -1;
    int mStatus = 0;
};

// The environment of this process with `name` set to `value` and the names in `drop` removed.
inline std::vector<std::string> environmentWith(const std::string& name, const std::string& value,
                                                const std::vector<std::string>& drop = {}) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool dropped = key == name;
        for (const std::string& d : drop) dropped |= key == d;
        if (!dropped) env.push_back(entry);
    }
    env.push_back(name + "=" + value);
    return env;
}

// A private Xvfb: the server picks a free display number and tells it on a pipe (-displayfd)
// once it accepts clients.
class VirtualDisplay {
public:
    // Whether Xvfb is installed.
    static bool available() { return !findOnPath("Xvfb").empty(); }

    // Starts the server with one screen of `width` x `height` in 24-bit colour; false (with
    // `error` set) when it does not come up within `limit`.
    bool start(uint32_t width, uint32_t height, std::chrono::milliseconds limit, std::string* error) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "no pipe";
            return false;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const bool started = mServer.start({findOnPath("Xvfb"), "-displayfd", std::to_string(fds[1]),
                                            "-screen", "0", screen, "-nolisten", "tcp"},
                                           environmentWith("XVFB_TEST", "1"), "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        const auto end = Clock::now() + limit;
        while (started && Clock::now() < end && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                if (mServer.ended()) break;
                continue;
            }
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *error = started ? "Xvfb did not report a display" : "Xvfb could not be started";
            mServer.stop();
            return false;
        }
        mName = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    // The display's name, e.g. ":1".
    const std::string& name() const { return mName; }

private:
    ChildProcess mServer;
    std::string mName;
};

// A client of an X display.
class XClient {
public:
    explicit XClient(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        // A window that goes between two requests fails the second one: that is no reason to
        // end the test program, as Xlib's own handler would.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool open() const { return mDisplay != nullptr; }
    // Whether the server has the XTest extension.
    bool hasXTest() const {
        int event, error, major, minor;
        return XTestQueryExtension(mDisplay, &event, &error, &major, &minor);
    }

    // The top-level window with this title that is mapped and viewable; 0 when none.
    Window findWindow(const std::string& title) const {
        Window root = DefaultRootWindow(mDisplay), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(mDisplay, root, &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(mDisplay, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (windowTitle(children[i]) == title) found = children[i];
        }
        if (children) XFree(children);
        return found;
    }
    std::string windowTitle(Window window) const {
        XTextProperty text{};
        std::string title;
        if (XGetWMName(mDisplay, window, &text) && text.value) {
            title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
            XFree(text.value);
        }
        return title;
    }
    bool windowSize(Window window, uint32_t* width, uint32_t* height) const {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(mDisplay, window, &attributes)) return false;
        *width = uint32_t(attributes.width);
        *height = uint32_t(attributes.height);
        return true;
    }

    // Gives the window the keyboard focus and puts the pointer in it, as a person who clicks
    // into it would (there is no window manager).
    void focus(Window window) {
        uint32_t w = 0, h = 0;
        windowSize(window, &w, &h);
        XWarpPointer(mDisplay, None, window, 0, 0, 0, 0, int(w / 2), int(h / 2));
        XSetInputFocus(mDisplay, window, RevertToPointerRoot, CurrentTime);
        XSync(mDisplay, False);
    }

    // Presses or releases the keys named by their key symbols ("5", "Control_L", "Right", ...)
    // through the XTest extension.
    void keys(const std::vector<std::string>& names, bool down) {
        for (const std::string& name : names) {
            const KeySym symbol = XStringToKeysym(name.c_str());
            const KeyCode code = XKeysymToKeycode(mDisplay, symbol);
            if (code) XTestFakeKeyEvent(mDisplay, code, down ? True : False, CurrentTime);
        }
        XSync(mDisplay, False);
    }

    // Moves the pointer to (x, y) of the window, through the XTest extension (as a mouse does:
    // the server reports the motion).
    void pointerTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(mDisplay, window, DefaultRootWindow(mDisplay), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(mDisplay, -1, rootX, rootY, CurrentTime);
        XSync(mDisplay, False);
    }
    // Presses or releases mouse button `button` (1 left, 2 middle, 3 right) through XTest.
    void button(unsigned button, bool down) {
        XTestFakeButtonEvent(mDisplay, button, down ? True : False, CurrentTime);
        XSync(mDisplay, False);
    }

    // The window's pixels as the server holds them; false when it cannot be read.
    bool grab(Window window, std::vector<gpu::Rgba8>* pixels, uint32_t* width, uint32_t* height) {
        if (!windowSize(window, width, height)) return false;
        XImage* image = XGetImage(mDisplay, window, 0, 0, *width, *height, AllPlanes, ZPixmap);
        if (!image) return false;
        const auto shiftOf = [](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) mask >>= 1, ++shift;
            return shift;
        };
        const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
                  bs = shiftOf(image->blue_mask);
        pixels->resize(size_t(*width) * *height);
        for (uint32_t y = 0; y < *height; ++y)
            for (uint32_t x = 0; x < *width; ++x) {
                const unsigned long p = XGetPixel(image, int(x), int(y));
                (*pixels)[size_t(y) * *width + x] =
                    gpu::Rgba8{uint8_t((p & image->red_mask) >> rs), uint8_t((p & image->green_mask) >> gs),
                               uint8_t((p & image->blue_mask) >> bs), 255};
            }
        XDestroyImage(image);
        return true;
    }

private:
    Display* mDisplay;
};

}  // namespace os::test
