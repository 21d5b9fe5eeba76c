// sBenchmark: measures the frame rate of prepared benchmark scenes.
//
// A benchmark is an area class with a name and a length in nominal frames. Running one switches
// to its area, waits until the area has started, pauses the units for 20 frames (warm-up), then
// measures the average frame rate over the given number of nominal frames with the frame-rate
// limits lifted (variable step, mMaxFps 10000); afterwards the main system's timing mode and
// maximum rate are given back. Runs are chosen from the debug menu ("All" runs every benchmark
// in turn).
//
// Benchmark automation. An outside harness can drive the program through a benchmark-automation
// kit (sBenchmarkKit): list and set the graphics, display and processor settings items, list
// the benchmarks, run one and receive its result. The kit is chosen with the command-line switch
// "-openautomate <initialisation text>". This program carries no kit and loads no plugin: with
// no kit installed (setKit) the switch is answered by one message on stderr saying that
// benchmark automation is unavailable, and the system runs as without it. A kit whose
// initialisation fails ends the program with its initialisation text as the message.
// While a kit drives the program, a close request from the window is refused (the harness
// decides when the program ends) and answered by serving the harness again.
//
// The system exists only when a main system or data creates it by name, and runs only when the
// main system calls its update each frame. Game thread only, except allowQuit, which the main
// system's canQuit may ask from the window thread: the state word and the kit flag are read and
// written atomically.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/framework/system.h"

// The operations of a benchmark-automation kit. None is installed in this program.
class sBenchmarkKit {
public:
    enum Command : uint32_t {
        kCommandExit = 0,               // the kit shuts itself down
        kCommandRun = 1,                // run the program normally
        kCommandGetAllOptions = 2,      // list the options that may be set
        kCommandGetCurrentOptions = 3,  // report the options' current values
        kCommandSetOptions = 4,         // set options (nextOption until null)
        kCommandGetBenchmarks = 5,      // list the benchmarks
        kCommandRunBenchmark = 6,       // run the benchmark named by the command
        kCommandCount = 7,
    };
    enum ValueType : uint32_t {
        kTypeInt = 2,
        kTypeFloat = 3,
        kTypeEnum = 4,
        kTypeBool = 5,
    };
    enum Signal : uint32_t { kSignalError = 1 };
    static constexpr uint32_t kErrorBenchmarkJumpFailed = 33;

    struct CommandRecord {
        uint32_t command = kCommandExit;
        const char* benchmarkName = nullptr;  // kCommandRunBenchmark
    };
    struct Value {
        int32_t integer = 0;            // kTypeInt
        double real = 0.0;              // kTypeFloat
        bool boolean = false;           // kTypeBool
        const char* text = nullptr;     // kTypeEnum: the choice's name
    };
    struct Option {
        const char* name = nullptr;  // the settings item's key
        uint32_t type = kTypeInt;
        Value value;
        double minimum = 0.0;  // kTypeInt and kTypeFloat
        double maximum = 0.0;
        int32_t steps = -1;  // 0 for kTypeInt and kTypeFloat
    };
    struct Message {
        uint32_t size = 12;
        uint32_t error = 0;
        const char* text = nullptr;
    };

    virtual ~sBenchmarkKit() = default;
    // Starts the kit with the initialisation text; false when it cannot.
    virtual bool init(const char* text) = 0;
    // The harness's next command (waits for it); the answer is the command code.
    virtual uint32_t nextCommand(CommandRecord* command) = 0;
    // The next option to set, or null when there are no more.
    virtual const Option* nextOption() = 0;
    virtual void addOption(const Option& option) = 0;
    virtual void addOptionValue(const char* name, uint32_t type, const Value& value) = 0;
    virtual void addBenchmark(const char* name) = 0;
    virtual void startBenchmark() = 0;
    virtual void displayFrame(double time) = 0;
    virtual void addResultValue(const char* name, uint32_t type, const Value& value) = 0;
    virtual void endBenchmark() = 0;
    virtual void sendSignal(uint32_t signal, const Message& message) = 0;
};

class sBenchmark : public cSystem {
    JX_DECLARE_CLASS(sBenchmark)
public:
    static constexpr uint32_t kMaxBenchmarks = 256;
    static constexpr uint32_t kNameSize = 128;
    static constexpr uint32_t kWarmUpFrames = 20;
    static constexpr float kMeasureMaxFps = 10000.0f;
    // The command-line switch that asks for benchmark automation.
    static constexpr const char* kAutomationSwitch = "-openautomate";
    // The message given when the switch is present and no kit is installed.
    static constexpr const char* kUnavailableMessage =
        "-openautomate: benchmark automation is unavailable in this program; running without it";
    // Gives kUnavailableMessage on stderr unless the application already did for this process.
    static void reportAutomationUnavailable();
    // Called by the application after reporting the switch itself.
    static void noteAutomationReported();

    enum State : uint32_t {
        kStateServe = 0,    // serve the harness's commands
        kStateIdle = 1,     // the program runs normally
        kStateJump = 2,     // switch to the benchmark's area
        kStateWait = 3,     // wait until the area has started
        kStateWarmUp = 4,   // units paused
        kStateMeasure = 5,  // measuring
        kStateReport = 6,   // report and finish the run
    };

    class BenchmarkInfo : public JxObject {
        JX_DECLARE_CLASS(BenchmarkInfo)
    public:
        BenchmarkInfo() = default;
        BenchmarkInfo(const BenchmarkInfo&) = delete;
        BenchmarkInfo& operator=(const BenchmarkInfo&) = delete;

        void registerProperties(JxPropertyList* list) override;

        JxDTI* mpArea = nullptr;
        char mName[kNameSize] = {};
        uint32_t mMeasureFrame = 0;
        float mAvgFPS = 0.0f;
        float mPrevAvgFPS = 0.0f;
    };

    // Reads the command line (os::getCommandLine) for the automation switch.
    sBenchmark();
    ~sBenchmark() override;

    static sBenchmark* getInstance() { return sInstance.load(std::memory_order_acquire); }

    // The kit used by later constructions; null (the default) means no kit.
    static void setKit(sBenchmarkKit* kit) { sKit.store(kit); }
    static sBenchmarkKit* getKit() { return sKit.load(); }

    // --- cSystem -------------------------------------------------------------------------
    // The run's state machine, once per frame.
    void update() override;
    // Page "Benchmark" ("All" and one entry per benchmark), only when there are benchmarks.
    void addMenuItems(JxPropertyList* list) override;
    void registerProperties(JxPropertyList* list) override;

    // --- virtual operations ----------------------------------------------------------------
    // Requests the switch to the benchmark's area; false when its class is not an area class
    // or there is no area system.
    virtual bool jumpToArea(BenchmarkInfo& benchmark);
    // The mInit of the first stacked area of the benchmark's class (or one derived from it);
    // false when there is none or no area system.
    virtual bool isAreaStarted(BenchmarkInfo& benchmark);

    // --- control ---------------------------------------------------------------------------
    // Adds a benchmark (the name is cut to kNameSize - 1 characters); false when the table is
    // full.
    bool addBenchmark(JxDTI* area, const char* name, uint32_t measureFrames);
    // Runs benchmark n, or every benchmark from the first for n < 0. An index without a
    // benchmark fails at the switch like a benchmark whose class is not an area.
    void select(int32_t n);
    // True when no kit drives the program. Otherwise false, and an idle system goes back to
    // serving the harness.
    bool allowQuit();

    uint32_t getState() const { return loadState(); }
    bool isAutomationEnabled() const {
        return std::atomic_ref<bool>(const_cast<bool&>(mOAEnable)).load();
    }
    uint32_t getBenchmarkNum() const { return mBenchmarkNum; }
    uint32_t getBenchmarkIndex() const { return mBenchmarkIndex; }
    bool isRunningAll() const { return mBenchmarkAll; }
    BenchmarkInfo* getBenchmark(uint32_t index) {
        return index < mBenchmarkNum ? &mBenchmarks[index] : nullptr;
    }
    float getFrameTime() const { return mFrameTime; }
    uint32_t getFrameCount() const { return mFrameCount; }

private:
    uint32_t loadState() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mBenchmarkState)).load();
    }
    void storeState(uint32_t state) { std::atomic_ref<uint32_t>(mBenchmarkState).store(state); }
    void setAutomationEnabled(bool on) { std::atomic_ref<bool>(mOAEnable).store(on); }
    // The kit while it is initialised; null otherwise (its operations then do nothing).
    sBenchmarkKit* kit() const { return isAutomationEnabled() ? mpKit : nullptr; }

    // Starts the installed kit with the initialisation text, or reports that there is none.
    void startAutomation(const char* text);
    void serveCommands();
    void listOptions(sBenchmarkKit* kit);
    void reportOptions(sBenchmarkKit* kit);
    void setOptions(sBenchmarkKit* kit);
    void runJump();
    void finishRun();
    // Gives the main system back the timing saved at the start of a run, and clears the pause
    // the warm-up set; nothing when nothing was saved.
    void restoreMainSystem();

    static bool quitFilter();
    static void onSelect(void* owner, uintptr_t argument);
    static JxObject* getBenchmarkProperty(void* owner, uint32_t index);
    static uint32_t getBenchmarkCount(void* owner);

    BenchmarkInfo mBenchmarks[kMaxBenchmarks];
    uint32_t mBenchmarkNum = 0;
    uint32_t mBenchmarkIndex = 0;
    bool mBenchmarkAll = false;
    bool mOAEnable = false;
    uint32_t mBenchmarkState = kStateIdle;
    float mFrameTime = 0.0f;
    uint32_t mMaxFrameTime = 0;
    uint32_t mFrameCount = 0;
    bool mSavedFrameWait = false;
    float mSavedMaxFps = 0.0f;
    bool mTimingSaved = false;   // the two values above belong to the run in progress
    bool mPauseSet = false;      // the warm-up holds the main system's pause

    sBenchmarkKit* mpKit = nullptr;

    static std::atomic<sBenchmark*> sInstance;
    static std::atomic<sBenchmarkKit*> sKit;
};
