// sApp: the application object. One per process, built by the program's entry before anything
// else of the engine runs, and reached through sApp::getInstance().
//
// It owns the process-level set-up (user language, command line, single-instance guard), the
// main window and its window procedure, the message loop on the window thread, and the game
// thread on which the whole engine runs: the game thread creates the main system from its
// type record, runs one frame per loop turn while the window is active (or mBackgroundMove is
// set) and deletes the main system when the window thread has received the quit message.
//
// Threads.
//   Window thread (the one that calls init and messageLoop): the message loop, the window
//   procedure, and serviceRequests, which runs the game thread's requests that must run on the
//   window thread (device creation, reset and cooperative-level test, the region window, the
//   cursor). The loop serves them whenever its queue is empty and, after the quit message, until
//   the game thread has ended; whenever its queue is empty it also shows the frame the game
//   thread presented last (a present wakes the loop and never waits for it).
//   Game thread: everything else. The settings items belong to it: they are registered there
//   (by systems' constructors), read from config.ini there once the main system exists, and
//   deleted there when its loop ends, before the main system is deleted.
//   The request word is an atomic: a poster reserves it when it is 0, stores its arguments and
//   then the code, and (except for request 2) waits until the window thread has done the work.
//   The active, quit, caption-drag and mBackgroundMove flags are atomics too.
//
// System-wide switches (screen saver, accessibility shortcut keys, input-method windows, the
// display mode) are left alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/system.h"
#include "os/system/single_instance.h"
#include "os/thread/thread.h"
#include "os/window/window.h"

// Non-zero when the cabinet runs at its high resolution: the main window's client area is then
// 1280 x 768, else 640 x 480. Set by the program's entry before the application is built.
extern int32_t cabinetHighResolution;

// What the application asks of the render system; installed by it while it exists. Every
// operation but updateDisplay / toggleFullScreen / isFullScreen runs on the window thread.
class sAppRenderLink {
public:
    virtual ~sAppRenderLink() = default;
    // The window must be drawn again. Code that waits here for the game thread must keep
    // calling sApp::serviceRequests while it waits.
    virtual void paintWindow() = 0;
    // Window thread, every turn of the message loop: shows the frame last presented from
    // another thread, when the window has not shown it yet. Never waits for the game thread.
    virtual void showPresentedFrame() {}
    // Game thread, once per loop turn before the frame: display upkeep.
    virtual void updateDisplay() = 0;
    virtual bool isFullScreen() = 0;
    // Game thread: switches between window and full screen with the current back-buffer size.
    virtual void toggleFullScreen(bool fullScreen) = 0;
    // Requests 3-5, on the window thread. `factory` / `device` and the parameter records are
    // the render system's own.
    virtual void createDevice(void* factory, void* createParameters) = 0;
    virtual void resetDevice(void* device, void* presentParameters) = 0;
    virtual int32_t testCooperativeLevel(void* device) = 0;
    // Messages of the region window (requests 1 and 2).
    virtual intptr_t regionWindowProc(const os::Message& message) = 0;
};

// What the application asks of the input systems; each installed by its system while it exists.
class sAppKeyboardLink {
public:
    virtual ~sAppKeyboardLink() = default;
    // Game thread: an Alt key is held and Enter was pressed in this frame.
    virtual bool isFullScreenTogglePressed() = 0;
};
class sAppPadLink {
public:
    virtual ~sAppPadLink() = default;
    // Window thread, on deactivation.
    virtual void stopAllVibration() = 0;
};

class sApp : public cSystem, public sMainAppLink {
    JX_DECLARE_CLASS(sApp)
public:
    static constexpr uint32_t kMaxItems = 256;
    static constexpr uint32_t kSectionCount = 8;
    static constexpr uint32_t kCaptionSize = 512;
    static constexpr uint32_t kPathSize = 4096;

    // Settings sections (bit masks), also the config.ini sections of their items.
    enum : uint16_t {
        kSectionGame = 0x01,
        kSectionGraphics = 0x02,
        kSectionSounds = 0x04,
        kSectionDisplay = 0x08,
        kSectionEtc = 0x10,
        kSectionDevelop = 0x20,
        kSectionCpu = 0x40,
        kSectionJoypad = 0x80,
    };

    // Request word values.
    enum RequestCode : uint32_t {
        kRequestNone = 0,
        kRequestCreateRegionWindow = 1,
        kRequestDestroyRegionWindow = 2,
        kRequestCreateDevice = 3,
        kRequestResetDevice = 4,
        kRequestTestCooperativeLevel = 5,
    };

    // One choice of a choice or flag-set item; a table ends with a null name.
    struct Choice {
        const char* name;
        int32_t value;
    };
    using AvailabilityFn = uint32_t (*)(void* owner);
    using EnableFn = bool (*)(void* owner);

    // One settings item: a named option that a system registers, read from config.ini.
    class Item : public JxObject {
        JX_DECLARE_CLASS(Item)
    public:
        enum Kind : uint8_t {
            kChoice = 1,
            kFlagSet = 2,
            kRealRange = 3,
            kIntRange = 4,
            kSwitch = 5,
        };

        Item();
        void registerProperties(JxPropertyList* list) override;
        // Debug-menu entries.
        virtual void addMenuItems(JxPropertyList* list);

        int32_t getInteger() const;
        bool getBool() const;
        float getFloat() const;
        // Writes only when isValueAllowed(value).
        void setInteger(int32_t value);
        // Writes when there is no enable function or it answers true.
        void setBool(bool value);
        // Kind 3 items of type f32 only, when enabled and within the range.
        void setFloat(float value);
        bool isValueAllowed(int32_t value) const;

        uint32_t getChoiceCount() const;
        // Entry `index` (no check against the count).
        const Choice& getChoice(uint32_t index) const { return mpChoices[index]; }
        // Name of the choice whose value equals the current value, or "Unknown".
        const char* getChoiceName() const;

        // The value as config.ini text (always NUL-terminated when size > 0).
        void formatValue(char* buffer, uint32_t size) const;
        // Sets the value from config.ini text; text that names nothing leaves it unchanged.
        void parseValue(const char* text);

        const char* getName() const { return mProperty.mName; }
        bool isEnabled() const { return !mEnable || mEnable(mProperty.mpOwner); }

        uint16_t mSections = 0;
        uint8_t mKind = 0;
        uint8_t mFlag = 0;
        JxProperty mProperty;
        AvailabilityFn mAvailability = nullptr;
        EnableFn mEnable = nullptr;
        union {
            float mMinimumF;
            int32_t mMinimumI;
        };
        union {
            float mMaximumF;
            int32_t mMaximumI;
        };
        const Choice* mpChoices = nullptr;
    };

    // Window options of init.
    struct WindowOptions {
        bool systemMenu = true;
        int32_t minimizeMode = 0;  // 2: no minimize button
        int32_t closeMode = 0;     // 1 or 2: the close button does nothing
    };

    // Choices the program's entry makes before init (command-line options, tests).
    struct HostOptions {
        const char* videoBackend =
            nullptr;            // a back-end name; null: [Window] "VideoDriver" or choose
        bool headless = false;  // no display wanted
        const char* runDirectory = nullptr;  // of the single-instance lock; null: the default
    };
    static void setHostOptions(const HostOptions& options);

    sApp();
    ~sApp() override;

    static sApp* getInstance() { return sInstance.load(std::memory_order_acquire); }

    // --- life cycle (the program's entry) -----------------------------------------------------
    // Caption, window class name, the main system's type record, instance handle, command line
    // and show command (these three accepted and unused), window options. False for a second
    // copy (after asking the first to restore its window) or when no window could be made.
    bool init(const char* caption, const char* className, JxDTI* mainType, void* instance,
              const char* commandLine, int32_t showCommand, const WindowOptions& options);
    // Runs the message loop on the calling (window) thread until the quit message, then waits,
    // still serving messages and requests, until the game thread has ended. Answers the quit
    // message's exit code.
    int32_t messageLoop();
    // Names allocator categories 10-20 and sets the category count to 21.
    static void registerAllocatorCategories();
    // Frees the argument vector and the remaining items, destroys the windows and stops video.
    void release();

    // --- requests (game thread, or any thread but the window thread)
    // ------------------------------
    void requestCreateDevice(void* factory, void* createParameters);
    void requestResetDevice(void* device, void* presentParameters);
    int32_t requestTestCooperativeLevel(void* device);
    // Creates the region window at the client rectangle; the new handle (0 on failure) comes
    // back through `window`.
    void requestExternalRegionWindow(os::WindowHandle* window, const os::Rect& rect,
                                     bool showActive);
    // Does not wait for the window to go.
    void requestDestroyExternalRegionWindow(os::WindowHandle window);
    // Served at the window thread's next turn; does not wait and does not use the request word.
    void requestShowCursor(bool show);
    // Window thread only: runs the pending request, then a pending cursor request.
    void serviceRequests();

    // --- settings items (game thread) ----------------------------------------------------------
    bool registerOption(uint16_t sections, const JxProperty& property, const Choice* choices,
                        AvailabilityFn availability, EnableFn enable, uint8_t flag);
    bool registerFloatOption(uint16_t sections, const JxProperty& property, float minimum,
                             float maximum, EnableFn enable, uint8_t flag);
    bool registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                           int32_t maximum, EnableFn enable, uint8_t flag);
    bool registerBoolOption(uint16_t sections, const JxProperty& property, EnableFn enable,
                            uint8_t flag);
    // A new item appended to the table; null when the table is full or memory is short.
    Item* addItem();
    Item* beginItem(uint16_t sections, uint8_t kind, const JxProperty& property, EnableFn enable,
                    uint8_t flag);
    bool finishItem(Item* item);
    Item* getItem(uint32_t index) const { return index < mItemCount ? mpItems[index] : nullptr; }
    uint32_t getItemCount() const { return mItemCount; }
    // Reads the items of the sections in `mask` from config.ini. Items registered after the
    // first full read are read as they are registered.
    void readItems(uint16_t mask);
    // Deletes every item.
    void deleteItems();
    void setSectionCaption(uint16_t mask, const char* text);
    const char* getSectionCaption(uint32_t sectionIndex) const;
    // Does nothing (the pad system calls it after its product name changed).
    void refreshSection(uint16_t mask);
    // Section name and bit of position `index` in table order ("GAME" 0x01, "GRAPHICS" 0x02,
    // "DISPLAY" 0x08, "ETC" 0x10, "DEVELOP" 0x20, "SOUNDS" 0x04, "CPU" 0x40, "JOYPAD" 0x80).
    static const char* getSectionName(uint32_t index);
    static uint16_t getSectionBit(uint32_t index);

    // --- properties and menus --------------------------------------------------------------------
    void registerProperties(JxPropertyList* list) override;
    void addMenuItems(JxPropertyList* list) override;

    // --- sMainAppLink
    // ------------------------------------------------------------------------------
    void closeMainWindow() override;
    bool registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                           int32_t maximum) override;

    // --- links to the systems above
    // ----------------------------------------------------------------
    // Installs the render link. The window thread's calls through the previous one that are
    // running are waited for, so a render system that clears its link is no longer called.
    static void setRenderLink(sAppRenderLink* link);
    // The window's paint: the render link draws the window again (nothing without a link).
    static void paintThroughRenderLink();
    static void showFrameThroughRenderLink();
    static void setKeyboardLink(sAppKeyboardLink* link) { sKeyboardLink.store(link); }
    static void setPadLink(sAppPadLink* link) { sPadLink.store(link); }

    // --- command line --------------------------------------------------------------------------
    // Parses the process's command line (os::getCommandLine) into the argument vector.
    static void parseCommandLine();
    // The same for a given text (null: nothing happens).
    static void parseCommandLineText(const char* text);
    static int32_t getArgc() { return sArgc; }
    static char** getArgv() { return sArgv; }
    // Frees the argument vector.
    static void freeArguments();
    // True when an argument contains "/multidisplay" or "-multidisplay" (any case).
    static bool findMultiDisplaySwitch();
    // When an argument begins with "-openautomate", says on stderr that benchmark automation is
    // not available (no automation kit is part of this program); true then.
    static bool reportAutomationSwitch();
    // mLanguage's value for a locale name such as "ja_JP" (os::getUserLocale).
    static int32_t languageFromLocale(const char* locale);

    // --- values other parts read
    // ------------------------------------------------------------------
    os::WindowHandle getMainWindow() const { return mMainWindow; }
    os::WindowHandle getSubDisplayWindow() const { return mSubDisplayWindow; }
    os::WindowHandle getRegionWindow() const { return mRegionWindow; }
    bool isWindowActive() const { return mActive.load(); }
    bool isMultiDisplay() const { return mMultiDisplay; }
    bool isCaptionDrag() const { return mCaptionDrag.load(); }
    bool isQuitting() const { return mQuit.load(); }
    const char* getWorkingDirectory() const { return mWorkingDirectory; }
    uint32_t getMainClassId() const { return mMainClassId; }
    // The main system while the game thread holds one (null before it is made and once it is
    // being deleted).
    sMain* getMainSystem() const { return mpMain.load(std::memory_order_acquire); }
    // True when the game thread could not create the main system.
    bool hasMainSystemFailed() const { return mMainSystemFailed.load(); }
    // Activation (the window procedure's activate / deactivate).
    void setActive(bool active);

    // Frames run while the window is not active too (published as "mBackgroundMove"; read
    // and written through atomic references).
    bool mBackgroundMove = false;
    int32_t mLanguage = 20;

    bool getBackgroundMove() const {
        return std::atomic_ref<bool>(const_cast<bool&>(mBackgroundMove)).load();
    }
    void setBackgroundMove(bool on) { std::atomic_ref<bool>(mBackgroundMove).store(on); }

private:
    // Request handshake.
    struct RequestArguments {
        void* object = nullptr;              // factory or device
        void* parameters = nullptr;          // create or present parameters
        int32_t* result = nullptr;           // request 5's answer
        os::WindowHandle* window = nullptr;  // request 1's in/out handle
    };

    void prepare();
    bool registerWindowClass();
    bool createMainWindow(const WindowOptions& options);
    void createExternalRegionWindow();
    intptr_t windowProc(const os::Message& message);
    static intptr_t windowProcEntry(void* user, const os::Message& message);
    static intptr_t regionWindowProcEntry(void* user, const os::Message& message);
    static uint32_t gameThreadProc(void* argument);
    void runGameThread();
    void saveWindowPlacement(os::WindowHandle window);

    // Reserves the word (waiting while another request is pending); the caller then fills
    // mRequestArguments and calls submitRequest.
    void reserveRequest();
    void submitRequest(uint32_t code, bool wait);
    // Reads one item from config.ini, once for each section of `mask` it belongs to.
    void readItem(Item* item, uint16_t mask);
    // Pumps messages and serves requests until the game thread has ended.
    void waitForGameThread();

    static void fatalErrorDisplay(const char* message, uint32_t userValue);

    // Fields in the order of the data model.
    os::SingleInstance mInstanceGuard;
    os::WindowHandle mMainWindow = 0;
    os::WindowHandle mSubDisplayWindow = 0;
    os::WindowHandle mImeWindow = 0;      // never made here
    os::WindowHandle mConsoleWindow = 0;  // never made here
    uint32_t mWindowStyle = os::kWindowPopup;
    Item* mpItems[kMaxItems] = {};
    uint32_t mItemCount = 0;
    char mSectionCaptions[kSectionCount][kCaptionSize] = {};
    std::atomic<bool> mActive{false};
    char mWorkingDirectory[kPathSize] = {};
    bool mMultiDisplay = false;
    bool mNcActive = false;
    uint32_t mMainClassId = 0;
    os::Thread mGameThread;
    std::atomic<bool> mQuit{false};
    os::WindowHandle mRegionWindow = 0;
    os::Rect mRegionRect;
    bool mRegionShowActive = true;
    std::atomic<uint32_t> mRequest{kRequestNone};
    std::atomic<bool> mCursorShow{true};
    std::atomic<bool> mCursorPending{false};
    RequestArguments mRequestArguments;
    int32_t mRequestResult = 0;
    std::atomic<bool> mCaptionDrag{false};

    // Ours.
    std::atomic<sMain*> mpMain{nullptr};
    std::atomic<bool> mMainSystemFailed{false};
    bool mGameThreadStarted = false;
    bool mItemsRead = false;  // the first full read has run
    bool mVideoStarted = false;
    bool mVideoHeadless = false;  // no display: presented frames are not drawn into windows
    std::mutex mRequestLock;  // guards the done ticket for waiting posters
    std::condition_variable mRequestDone;
    uint64_t mRequestsServed = 0;
    uint64_t mRequestsSubmitted = 0;
    char mCaption[256] = {};

    static std::atomic<sApp*> sInstance;
    static std::atomic<sAppRenderLink*> sRenderLink;
    static std::atomic<sAppKeyboardLink*> sKeyboardLink;
    static std::atomic<sAppPadLink*> sPadLink;
    static int32_t sArgc;
    static char** sArgv;
    static JxAllocator* sArgAllocator;  // the allocator the vector came from
    static HostOptions sHostOptions;
};
