/*
 * Runs the program on two threads: the window thread owns the windows and the message loop, and
 * the game thread creates the main system and updates it. The constructor reads the command line
 * and creates the game thread suspended; init takes the single-copy lock, starts video, opens the
 * windows and only then lets the thread go. Work that must happen on the window thread travels
 * through a one-slot request that messageLoop serves between messages. Shutdown begins with a quit
 * message, after which mQuit ends the game loop while the window thread keeps serving requests
 * until that thread has gone.
 */
#include "engine/framework/app.h"
#include "engine/framework/benchmark_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/fatal_error.h"
#include "engine/core/jx_file.h"
#include "engine/core/jx_registry.h"
#include "engine/core/jx_string.h"
#include "engine/framework/restart.h"
#include "os/file/file.h"
#include "os/system/command_line.h"
#include "os/system/user_locale.h"
#include "os/thread/mutex.h"
#include "os/time/clock.h"

// Nonzero selects a 1280 x 768 main window instead of 640 x 480. createMainWindow reads it once,
// so it has to be set before init.
int32_t cabinetHighResolution = 0;

JX_DEFINE_CLASS(sApp, cSystem, 0);

// These pointers are shared between threads and may be null at any time, so users load one once
// into a local and test that copy.
std::atomic<sApp*> sApp::sInstance{nullptr};
std::atomic<sAppRenderLink*> sApp::sRenderLink{nullptr};
std::atomic<sAppKeyboardLink*> sApp::sKeyboardLink{nullptr};
std::atomic<sAppPadLink*> sApp::sPadLink{nullptr};

namespace {

// The window thread's longest idle sleep: what nothing wakes it for (a second copy's restore
// request) is looked at this often.
constexpr uint32_t kIdleWaitMs = 10;

// Held by the window thread's calls through the render link, and taken when the link changes.
// A change that is waiting keeps new outermost calls from taking the lock before it.
os::Mutex gRenderLinkLock;
// A count and not a flag, so that overlapping changes hold new calls back until the last one has
// finished.
std::atomic<uint32_t> gRenderLinkChanges{0};
thread_local uint32_t tRenderLinkCalls = 0;

class RenderLinkCall {
public:
    RenderLinkCall() {
        // Only the outermost call waits. A nested call already holds the lock that the change is
        // waiting for, so waiting here would block both threads for good.
        if (tRenderLinkCalls++ == 0)
            while (gRenderLinkChanges.load() != 0) os::realClock().sleepMs(0);
        gRenderLinkLock.lock();
    }
    ~RenderLinkCall() {
        gRenderLinkLock.unlock();
        --tRenderLinkCalls;
    }
    RenderLinkCall(const RenderLinkCall&) = delete;
    RenderLinkCall& operator=(const RenderLinkCall&) = delete;
};

}  // namespace

void sApp::setRenderLink(sAppRenderLink* link) {
    gRenderLinkChanges.fetch_add(1);
    // The new link is stored before the lock is taken. Once the lock has been obtained, calls that
    // loaded the old link have finished and later ones load the new one, so the caller may destroy
    // the old link after this returns.
    sRenderLink.store(link);
    gRenderLinkLock.lock();
    gRenderLinkLock.unlock();
    gRenderLinkChanges.fetch_sub(1);
}

void sApp::paintThroughRenderLink() {
    RenderLinkCall call;
    if (sAppRenderLink* render = sRenderLink.load()) render->paintWindow();
}

void sApp::showFrameThroughRenderLink() {
    RenderLinkCall call;
    if (sAppRenderLink* render = sRenderLink.load()) render->showPresentedFrame();
}

int32_t sApp::sArgc = 0;
char** sApp::sArgv = nullptr;
JxAllocator* sApp::sArgAllocator = nullptr;
sApp::HostOptions sApp::sHostOptions;

namespace {

// The word of a request being prepared: reserved, arguments not yet complete.
constexpr uint32_t kRequestReserved = 0x80000000u;

// The order has to follow the allocator category ids from kJxAllocResource on, because
// registerAllocatorCategories pairs them by position.
constexpr const char* kCategoryNames[] = {"RESOURCE", "SYSTEM",  "UNIT",      "AREA",
                                          "SOUND",    "PHYSICS", "NETWORK",   "AI",
                                          "EFFECT",   "GUI",     "INSTANCING"};

// The largest response file read; only its first line is used.
constexpr size_t kResponseFileLimit = 1u << 20;

// Lead byte of a double-byte character in the engine's code page (932).
bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

// The first line of a response file (without its CR / LF); false when it cannot be read.
bool readFirstLine(const std::string& name, std::string* line) {
    JxFile file;
    if (!file.open(name.c_str(), JxFile::kModeRead)) return false;
    std::string content;
    char buffer[4096];
    for (;;) {
        uint32_t n = file.read(buffer, sizeof(buffer));
        if (n == 0) break;
        content.append(buffer, n);
        // Reading stops at the first block that holds a line end. Trail bytes in this code page
        // start at 0x40, so a CR or LF byte cannot be half of a character.
        if (content.find_first_of("\r\n") != std::string::npos) break;
        if (content.size() >= kResponseFileLimit) break;
    }
    file.close();
    size_t i = 0;
    while (i < content.size()) {
        unsigned char c = static_cast<unsigned char>(content[i]);
        if (c == '\r' || c == '\n' || c == '\0') break;
        // A double-byte character is stepped over whole, so its trail byte is not taken for
        // another lead byte.
        i += (isLeadByte(c) && i + 1 < content.size()) ? 2 : 1;
    }
    line->assign(content, 0, i);
    return true;
}

}  // namespace

// =============================================================================================
// Construction and destruction

void sApp::setHostOptions(const HostOptions& options) {
    sHostOptions = options;
}

sApp::sApp() {
    // Set before anything else, so an error during the rest of construction already has a handler;
    // fatalErrorDisplay stays silent until a main system exists.
    setFatalErrorHandler(nullptr, &sApp::fatalErrorDisplay, 0);
    sInstance.store(this, std::memory_order_release);
    sMain::setAppLink(this);
    mWindowStyle = os::kWindowPopup;
    prepare();
}

sApp::~sApp() {
    release();
    // The single-copy lock is given up before checkRestart, so that a copy started from there
    // would not find this one still holding it.
    mInstanceGuard.release();
    checkRestart();
    setFatalErrorHandler(nullptr, nullptr, 0);
    if (sMain::getAppLink() == this) sMain::setAppLink(nullptr);
    sApp* self = this;
    // Cleared only if it still points to this object; an instance registered later is left alone.
    sInstance.compare_exchange_strong(self, nullptr);
}

void sApp::prepare() {
    mActive = false;
    setBackgroundMove(false);
    mConsoleWindow = 0;
    mLanguage = languageFromLocale(os::getUserLocale().c_str());
    // Has to come before the two switch searches below, which look through the parsed arguments.
    parseCommandLine();
    mMultiDisplay = findMultiDisplaySwitch();
    reportAutomationSwitch();
    mQuit = false;
    // Created suspended: init resumes it once the windows exist and mMainClassId is set.
    mGameThread.create(&sApp::gameThreadProc, this, 0, true);
}

void sApp::registerAllocatorCategories() {
    for (uint32_t i = 0; i < sizeof(kCategoryNames) / sizeof(kCategoryNames[0]); ++i)
        setAllocatorCategoryName(kJxAllocResource + i, kCategoryNames[i]);
    setAllocatorCategoryCount(kJxAllocInstancing + 1);
}

// Takes the part before the first '_' or '-' in lower case, so "pt_BR" gives "pt" and 9. Null and
// unlisted languages give 20.
int32_t sApp::languageFromLocale(const char* locale) {
    struct Language {
        const char* code;
        int32_t index;
    };
    static constexpr Language kLanguages[] = {
        {"ja", 0},  {"en", 1},  {"fr", 2},  {"es", 3},  {"de", 4},  {"it", 5},  {"ko", 6},
        {"pt", 9},  {"ru", 10}, {"pl", 11}, {"nl", 12}, {"fi", 13}, {"sv", 14}, {"da", 15},
        {"no", 16}, {"nb", 16}, {"nn", 16}, {"cs", 17}, {"hu", 18}, {"sk", 19},
    };
    if (!locale) return 20;
    std::string text = locale;
    std::string language = text.substr(0, text.find_first_of("_-"));
    for (char& c : language)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (language == "zh") {
        // Chinese is split by region: "zh_TW" gives 7, and other regions or a bare "zh" give 8.
        std::string region = text.size() > 3 ? text.substr(3, 2) : "";
        return region == "TW" ? 7 : 8;
    }
    for (const Language& l : kLanguages)
        if (language == l.code) return l.index;
    return 20;
}

// Starts everything in dependency order and answers false at the first step that cannot be done
// without. What was already started is then left for release to undo.
bool sApp::init(const char* caption, const char* className, JxDTI* mainType, void*, const char*,
                int32_t, const WindowOptions& options) {
    // 1. Working directory, kept for a restart.
    std::string cwd = os::getCurrentDirectory();
    std::snprintf(mWorkingDirectory, sizeof(mWorkingDirectory), "%s", cwd.c_str());
    saveRestartState(sArgc, sArgv, mWorkingDirectory);

    // 2. One copy per main system class.
    const char* guardName = mainType ? mainType->getName() : className;
    switch (mInstanceGuard.acquire(guardName, sHostOptions.runDirectory)) {
        case os::SingleInstance::Result::Acquired:
            break;
        case os::SingleInstance::Result::AlreadyRunning:
            // The running copy is asked to come forward; the message appears only when that
            // request fails. Either way this copy does not start.
            if (!os::SingleInstance::requestRestore(guardName, sHostOptions.runDirectory))
                std::fprintf(stderr, "%s is already running\n", guardName ? guardName : "");
            return false;
        case os::SingleInstance::Result::Failed:
            std::fprintf(stderr, "single instance: no lock could be taken; going on without\n");
            break;
    }

    // 3. Video, the window class and the main window.
    std::snprintf(mCaption, sizeof(mCaption), "%s", caption ? caption : "");
    // Declared outside the branch because backend may point into its text until initVideo has been
    // called.
    JxString configured;
    const char* backend = sHostOptions.videoBackend;
    if (!backend || !*backend) {
        configured = getRegistry().getString("Window", "VideoDriver", "");
        backend = configured.c_str();
    }
    if (!os::initVideo(backend, sHostOptions.headless)) {
        std::fprintf(stderr, "no video back-end could be started\n");
        return false;
    }
    // Set before the windows are created, so release shuts video down even when creating them
    // fails.
    mVideoStarted = true;
    mVideoHeadless = os::isVideoHeadless();
    if (!registerWindowClass() || !createMainWindow(options)) return false;

    // 4. The accelerator table is empty: the loop translates none.

    // 5. The game thread runs; it reads the settings items once the main system exists.
    mMainClassId = mainType ? mainType->getId() : 0;
    mGameThreadStarted = true;
    mGameThread.resume();
    return true;
}

void sApp::release() {
    releaseReservedRegion();
    // A thread that init never resumed is still suspended and would not end, so it is not waited
    // for.
    if (mGameThreadStarted && mGameThread.isRunning()) {
        mQuit = true;
        waitForGameThread();
    }
    // The arguments, items and video go only after the game thread has ended, because it may use
    // them until then.
    freeArguments();
    if (mItemCount) deleteItems();
    if (mVideoStarted) {
        os::quitVideo();
        mVideoStarted = false;
    }
    mMainWindow = mSubDisplayWindow = mRegionWindow = 0;
}

// =============================================================================================
// Command line

void sApp::freeArguments() {
    if (sArgv) {
        JxAllocator* a = sArgAllocator;
        for (int32_t i = 0; i < sArgc; ++i) a->free(sArgv[i]);
        a->free(sArgv);
    }
    sArgv = nullptr;
    sArgc = 0;
    sArgAllocator = nullptr;
}

void sApp::parseCommandLine() {
    parseCommandLineText(os::getCommandLine());
}

// Splits a command line into sArgv. Null text leaves the current arguments as they are; an empty
// text replaces them with none.
void sApp::parseCommandLineText(const char* text) {
    if (!text) return;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;

    std::string joined;
    if (*p == '@') {
        ++p;
        if (*p == '"') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        std::string name(start, p);
        if (!name.empty() && name.back() == '"') name.pop_back();
        std::string line;
        if (!readFirstLine(name, &line))
            std::fprintf(stderr, "command line: response file \"%s\" cannot be read\n",
                         name.c_str());
        // The file's first line takes the place of the @name and the rest of the command line
        // follows it: with "-a" in the file, "@args.txt -b" becomes "-a -b".
        joined = line + p;
    } else {
        joined = p;
    }

    std::vector<std::string> tokens;
    bool inToken = false, inQuote = false;
    for (size_t i = 0; i < joined.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(joined[i]);
        // Both bytes are copied together. A trail byte can have a lead byte's value, and testing
        // it on its own would swallow the character after it.
        if (isLeadByte(c) && i + 1 < joined.size()) {
            if (!inToken) tokens.emplace_back();
            inToken = true;
            tokens.back() += joined[i];
            tokens.back() += joined[++i];
            continue;
        }
        if ((c == ' ' || c == '\t') && !inQuote) {
            inToken = false;
            continue;
        }
        // Quotes stay in the token here and only stop blanks from splitting it; the pass below
        // removes an enclosing pair. So "b c" in quotes becomes b c, while -d"e f" keeps its
        // quotes.
        if (c == '"') inQuote = !inQuote;
        if (!inToken) tokens.emplace_back();
        inToken = true;
        tokens.back() += static_cast<char>(c);
    }
    for (std::string& t : tokens)
        if (t.size() > 1 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);

    // The old arguments are freed only now, when the tokens hold their own copies, so the text may
    // have come from them.
    freeArguments();
    JxAllocator* a = getAllocator(kJxAllocString);
    if (!a) a = getStaticDefaultAllocator();
    // One extra slot holds the closing null pointer.
    auto** argv = static_cast<char**>(a->allocate(sizeof(char*) * (tokens.size() + 1), 16));
    if (!argv) return;
    int32_t count = 0;
    for (const std::string& t : tokens) {
        auto* copy = static_cast<char*>(a->allocate(t.size() + 1, 16));
        // When memory runs out the list ends early, but the count and the closing null still
        // agree.
        if (!copy) break;
        std::memcpy(copy, t.c_str(), t.size() + 1);
        argv[count++] = copy;
    }
    argv[count] = nullptr;
    sArgAllocator = a;
    sArgv = argv;
    sArgc = count;
}

bool sApp::reportAutomationSwitch() {
    for (int32_t i = 0; i < sArgc; ++i) {
        // Only the first 13 characters are compared, so an argument may carry more text after the
        // switch.
        if (std::strncmp(sArgv[i], sBenchmark::kAutomationSwitch, 13) == 0) {
            // One message per process: the benchmark system stays quiet after this.
            std::fprintf(stderr, "%s\n", sBenchmark::kUnavailableMessage);
            sBenchmark::noteAutomationReported();
            return true;
        }
    }
    return false;
}

bool sApp::findMultiDisplaySwitch() {
    for (int32_t i = 0; i < sArgc; ++i) {
        // Found anywhere inside an argument and in any case, so "/MultiDisplay" counts too.
        if (findTextNoCase(sArgv[i], "/multidisplay") || findTextNoCase(sArgv[i], "-multidisplay"))
            return true;
    }
    return false;
}

// =============================================================================================
// Windows

bool sApp::registerWindowClass() {
    // Windows carry their procedure themselves: nothing to register.
    return true;
}

bool sApp::createMainWindow(const WindowOptions& options) {
    const int32_t width = cabinetHighResolution ? 1280 : 640;
    const int32_t height = cabinetHighResolution ? 768 : 480;

    if (options.systemMenu) {
        // The style is adjusted on top of the popup style set by the constructor: minimizeMode 2
        // takes the minimise box away again, and closeMode 1 or 2 disables closing.
        mWindowStyle |= os::kWindowSystemMenu | os::kWindowMinimizeBox;
        if (options.minimizeMode == 2) mWindowStyle &= ~os::kWindowMinimizeBox;
        if (options.closeMode == 1 || options.closeMode == 2) mWindowStyle |= os::kWindowNoClose;
    } else {
        mWindowStyle &= ~(os::kWindowSystemMenu | os::kWindowMinimizeBox | os::kWindowMaximizeBox);
    }

    os::WindowDesc desc;
    desc.title = mCaption;
    desc.x = 0;
    desc.y = 0;
    desc.width = width;
    desc.height = height;
    desc.style = mWindowStyle;
    desc.proc = &sApp::windowProcEntry;
    desc.user = this;
    mMainWindow = os::createWindow(desc);
    if (!mMainWindow) return false;

    if (mMultiDisplay) {
        JxRegistry& registry = getRegistry();
        // The second window reuses the description, and with it the size, style and procedure. Its
        // position comes from what saveWindowPlacement stored, or 64, 64 at first.
        desc.title = "SubDisplay";
        desc.x = registry.getInt("Window", "SubX", 64);
        desc.y = registry.getInt("Window", "SubY", 64);
        desc.owner = mMainWindow;
        mSubDisplayWindow = os::createWindow(desc);
    }

    os::showWindow(mMainWindow, os::ShowCommand::Normal);
    if (mSubDisplayWindow) os::showWindow(mSubDisplayWindow, os::ShowCommand::NoActivate);
    return true;
}

void sApp::createExternalRegionWindow() {
    os::WindowDesc desc;
    desc.title = "ExternalRegion";
    desc.x = mRegionRect.left;
    desc.y = mRegionRect.top;
    // An empty rectangle still gets its window (the region then has no swap chain).
    desc.width = std::max(mRegionRect.right - mRegionRect.left, 0);
    desc.height = std::max(mRegionRect.bottom - mRegionRect.top, 0);
    desc.style = os::kWindowPopup;
    desc.owner = mMainWindow;
    desc.proc = &sApp::regionWindowProcEntry;
    desc.user = this;
    mRegionWindow = os::createWindow(desc);
    if (mRegionWindow)
        os::showWindow(mRegionWindow,
                       mRegionShowActive ? os::ShowCommand::Normal : os::ShowCommand::NoActivate);
}

intptr_t sApp::windowProcEntry(void* user, const os::Message& message) {
    return static_cast<sApp*>(user)->windowProc(message);
}

intptr_t sApp::regionWindowProcEntry(void* user, const os::Message& message) {
    auto* app = static_cast<sApp*>(user);
    if (app->mQuit) return 0;
    // The region window belongs to the renderer: the user cannot close it.
    if (message.code == os::kMsgClose) return 0;
    // Activating the region activates the program, as activating its main window would.
    if (message.code == os::kMsgActivate && message.wParam != 0 && !app->mActive.load() &&
        app->mMainWindow != 0 && !os::isWindowMinimized(app->mMainWindow))
        os::sendMessage(app->mMainWindow, os::kMsgActivate, 1);
    RenderLinkCall call;
    if (sAppRenderLink* render = sRenderLink.load()) return render->regionWindowProc(message);
    return os::defWindowProc(message);
}

void sApp::saveWindowPlacement(os::WindowHandle window) {
    JxRegistry& registry = getRegistry();
    os::Rect rect;
    if (os::getWindowRect(window, &rect)) {
        registry.setInt("Window", "MainX", rect.left);
        registry.setInt("Window", "MainY", rect.top);
    }
    if (mSubDisplayWindow && os::getWindowRect(mSubDisplayWindow, &rect)) {
        registry.setInt("Window", "SubX", rect.left);
        registry.setInt("Window", "SubY", rect.top);
    }
}

intptr_t sApp::windowProc(const os::Message& message) {
    // During shutdown messages are still pumped by waitForGameThread, but from here on they have
    // no effect.
    if (mQuit) return 0;
    const os::WindowHandle window = message.window;
    switch (message.code) {
        case os::kMsgDestroy:
            // A minimised window's rectangle is not its normal place, so nothing is saved then.
            if (window == mMainWindow && !os::isWindowMinimized(window))
                saveWindowPlacement(window);
            os::postQuitMessage(0);
            return 0;
        case os::kMsgClose:
            // Only the main window's close ends the program; the second display's takes the
            // default handling.
            if (window != mMainWindow) return os::defWindowProc(message);
            if (sMain* main = getMainSystem()) {
                if (main->canQuit()) main->quit();
            } else {
                // No main system (yet, or it failed): closing still ends the program.
                closeMainWindow();
            }
            return 0;
        case os::kMsgActivate:
            if (message.wParam) {
                if (!mActive && !os::isWindowMinimized(window)) setActive(true);
                mNcActive = true;
            } else {
                mNcActive = false;
                if (mActive) setActive(false);
            }
            return 0;
        case os::kMsgPaint:
            paintThroughRenderLink();
            return 0;
        case os::kMsgKeyDown:
            return 0;
        case os::kMsgMove:
            // The window manager moves the window while its caption is dragged; the pointer's
            // events reach the window again once the drag is over.
            if (window == mMainWindow) mCaptionDrag = true;
            return os::defWindowProc(message);
        case os::kMsgMouseMove:
        case os::kMsgMouseButtonDown:
            mCaptionDrag = false;
            return os::defWindowProc(message);
        default:
            return os::defWindowProc(message);
    }
}

void sApp::setActive(bool active) {
    // Read by the game thread, which stops updating while this is false unless background running
    // is allowed.
    mActive = active;
    // The accessibility shortcut keys and the screen saver are left as the user set them.
    if (!active) {
        if (sAppPadLink* pad = sPadLink.load()) pad->stopAllVibration();
    }
}

void sApp::closeMainWindow() {
    // Sent straight to windowProc, which saves the placement and posts the quit message that ends
    // messageLoop.
    if (mMainWindow) os::sendMessage(mMainWindow, os::kMsgDestroy);
}

// =============================================================================================
// Message loop and game thread

int32_t sApp::messageLoop() {
    os::beginTimerPeriod(1);
    int32_t exitCode = 0;
    for (;;) {
        os::Message message;
        bool got = os::peekMessage(&message, true);
        if (got && message.code != os::kMsgQuit) {
            os::dispatchMessage(message);
            continue;
        }
        // Also runs when the quit message has arrived, so a request submitted just before it is
        // still served.
        serviceRequests();
        if (!mVideoHeadless) showFrameThroughRenderLink();
        if (mInstanceGuard.takeRestoreRequest() && mMainWindow)
            os::showWindow(mMainWindow, os::ShowCommand::Restore);
        if (got) {
            exitCode = static_cast<int32_t>(static_cast<int64_t>(message.wParam));
            break;
        }
        // Idle: sleep until a message, a native event or a request arrives (a presented frame
        // wakes the thread too), at most kIdleWaitMs; back-ends whose events need looking for
        // are looked at every millisecond.
        if (mRequest.load() == kRequestNone && !mCursorPending.load()) os::waitMessage(kIdleWaitMs);
    }
    os::endTimerPeriod(1);
    mQuit = true;
    waitForGameThread();
    return exitCode;
}

// Keeps serving requests while it waits, because the game thread may itself be blocked in
// submitRequest; a plain join would then leave both threads waiting for each other.
void sApp::waitForGameThread() {
    if (!mGameThreadStarted) return;
    uint32_t code = os::kStillActive;
    while (mGameThread.exitCode(&code) && code == os::kStillActive) {
        os::Message message;
        while (os::peekMessage(&message, true))
            if (message.code != os::kMsgQuit) os::dispatchMessage(message);
        serviceRequests();
        if (mGameThread.join(0) == os::WaitResult::Signalled) break;
        if (os::isVideoRunning())
            os::waitMessage(1);
        else
            os::realClock().sleepMs(1);
    }
    mGameThread.join();
    // Makes a later call, such as the one from release, return without waiting again.
    mGameThreadStarted = false;
}

uint32_t sApp::gameThreadProc(void* argument) {
    static_cast<sApp*>(argument)->runGameThread();
    return 1;
}

void sApp::runGameThread() {
    os::setThreadName("game");
    JxDTI* record = findDTI(mMainClassId);
    // An unknown or abstract class gives no object and ends in the failure branch below.
    JxObject* object = record && !record->isAbstract() ? record->newInstance() : nullptr;
    sMain* main = nullptr;
    if (object && record->isKindOf(&sMain::DTI)) {
        main = static_cast<sMain*>(object);
    } else {
        // The class may exist without being a main system; the object is then discarded. The quit
        // message makes the window thread end the program with exit code 1.
        delete object;
        std::fprintf(stderr, "the main system (class id %08x) could not be created\n",
                     mMainClassId);
        mMainSystemFailed = true;
        os::postQuitMessage(1);
    }
    if (main) {
        // Published only when fully constructed, so the window thread finds either null or a
        // complete object.
        mpMain.store(main, std::memory_order_release);
        readItems(0xffff);
    }

    // Without a main system the loop only sleeps until the window thread sets mQuit.
    while (!mQuit.load()) {
        if (main && (getBackgroundMove() || mActive.load())) {
            sAppRenderLink* render = sRenderLink.load();
            sAppKeyboardLink* keyboard = sKeyboardLink.load();
            // The toggle is read here once per pass and needs both links; the switch is made
            // before the display is updated and the game moves on.
            if (render && keyboard && keyboard->isFullScreenTogglePressed())
                render->toggleFullScreen(!render->isFullScreen());
            if (render) render->updateDisplay();
            main->update();
        } else {
            os::realClock().sleepMs(1);
        }
    }

    // Undone in reverse: the items go first, then the pointer is withdrawn, and the main system is
    // deleted last, when getMainSystem no longer hands it out.
    deleteItems();
    mpMain.store(nullptr, std::memory_order_release);
    delete main;
}

// =============================================================================================
// Requests

void sApp::reserveRequest() {
    for (;;) {
        uint32_t expected = kRequestNone;
        if (mRequest.compare_exchange_strong(expected, kRequestReserved)) return;
        std::unique_lock<std::mutex> guard(mRequestLock);
        // The short timeout covers a notification sent between the failed exchange and this wait.
        mRequestDone.wait_for(guard, std::chrono::milliseconds(1));
    }
}

void sApp::submitRequest(uint32_t code, bool wait) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        // A waiting caller compares tickets instead of watching the slot, because another thread
        // may claim the slot the moment it is freed. The fifth request has ticket 5 and returns
        // once five have been served.
        ticket = ++mRequestsSubmitted;
        mRequest.store(code);
    }
    // A caller that waits has to be on a thread other than the window thread, since only that
    // thread's serviceRequests raises the served count.
    os::wakeWindowThread();
    if (!wait) return;
    std::unique_lock<std::mutex> guard(mRequestLock);
    while (mRequestsServed < ticket) mRequestDone.wait_for(guard, std::chrono::milliseconds(1));
}

void sApp::requestCreateDevice(void* factory, void* createParameters) {
    reserveRequest();
    mRequestArguments = {factory, createParameters, nullptr, nullptr};
    submitRequest(kRequestCreateDevice, true);
}

void sApp::requestResetDevice(void* device, void* presentParameters) {
    reserveRequest();
    mRequestArguments = {device, presentParameters, nullptr, nullptr};
    submitRequest(kRequestResetDevice, true);
}

int32_t sApp::requestTestCooperativeLevel(void* device) {
    int32_t result = 0;
    reserveRequest();
    // The address of a local variable is handed over, which works only because the submission
    // waits until the result has been written.
    mRequestArguments = {device, nullptr, &result, nullptr};
    submitRequest(kRequestTestCooperativeLevel, true);
    return result;
}

void sApp::requestExternalRegionWindow(os::WindowHandle* window, const os::Rect& rect,
                                       bool showActive) {
    reserveRequest();
    // Written after the slot is reserved, as these members are arguments too and an earlier
    // request may still be using them.
    mRegionWindow = window ? *window : 0;
    mRegionRect = rect;
    mRegionShowActive = showActive;
    mRequestArguments = {nullptr, nullptr, nullptr, window};
    submitRequest(kRequestCreateRegionWindow, true);
}

void sApp::requestDestroyExternalRegionWindow(os::WindowHandle window) {
    reserveRequest();
    mRegionWindow = window;
    mRequestArguments = {};
    // Does not wait: the handle is kept in mRegionWindow, so nothing in the request refers to the
    // caller's memory.
    submitRequest(kRequestDestroyRegionWindow, false);
}

void sApp::requestShowCursor(bool show) {
    // The cursor bypasses the slot. The value is stored before the flag, and several requests made
    // before the next service merge into the latest one.
    mCursorShow = show;
    mCursorPending = true;
    os::wakeWindowThread();
}

void sApp::serviceRequests() {
    const uint32_t code = mRequest.load();
    // The request codes have to stay within this range; a code outside it would never be served
    // and its waiting caller never released.
    if (code >= kRequestCreateRegionWindow && code <= kRequestTestCooperativeLevel) {
        const RequestArguments args = mRequestArguments;
        sAppRenderLink* render = sRenderLink.load();
        switch (code) {
            case kRequestCreateRegionWindow:
                // The new handle is both kept in mRegionWindow and copied to the caller, who is
                // still waiting; it is 0 when the window could not be created.
                createExternalRegionWindow();
                if (args.window) *args.window = mRegionWindow;
                break;
            case kRequestDestroyRegionWindow:
                if (mRegionWindow) os::destroyWindow(mRegionWindow);
                mRegionWindow = 0;
                break;
            case kRequestCreateDevice:
                // Without a render link nothing is done, but the request still counts as served
                // below, so the caller does not wait forever.
                if (render) render->createDevice(args.object, args.parameters);
                break;
            case kRequestResetDevice:
                if (render) render->resetDevice(args.object, args.parameters);
                break;
            case kRequestTestCooperativeLevel:
                mRequestResult = render ? render->testCooperativeLevel(args.object) : 0;
                if (args.result) *args.result = mRequestResult;
                break;
        }
        std::lock_guard<std::mutex> guard(mRequestLock);
        // The count rises and the slot is freed under the lock, after the work is done, so a
        // released caller finds its results in place.
        ++mRequestsServed;
        mRequest.store(kRequestNone);
        mRequestDone.notify_all();
    }
    // The flag is cleared before the value is read, so a change that arrives in between sets it
    // again and is applied next time.
    if (mCursorPending.exchange(false)) os::showCursor(mCursorShow.load());
}

// =============================================================================================
// Fatal errors

void sApp::fatalErrorDisplay(const char* message, uint32_t) {
    sApp* app = getInstance();
    // Without an application or a main system no box is shown and the error handler simply gets
    // control back.
    if (!app || !app->getMainSystem()) return;
    os::messageBox(app->mMainWindow, message, "Fatal error.",
                   os::kMessageBoxOk | os::kMessageBoxIconError);
}
