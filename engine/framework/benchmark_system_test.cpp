/*
 * Drives an sBenchmark by hand through its runs and checks each state change, the measured
 * averages, and the pause and timing that a run must give back. The fixture builds the main
 * system, then the areas, then the benchmark system, and steps the last two itself with a chosen
 * frame length, so no result depends on real time. FakeKit stands in for the harness: it hands out
 * scripted commands and options and turns each report it receives into a line of text to compare.
 * Command line and kit have to be set before the system is constructed, because its constructor
 * reads both.
 */
#include "engine/framework/benchmark_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/area_system.h"
#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"
#include "os/system/command_line.h"

// The area of the test benchmarks; its shader archive loads while gStageWaiting holds.
bool gStageWaiting = false;
// Tests hold a run in kStateWait by raising gStageWaiting: the area is then on the stack but does
// not count as started.
class aBenchStage : public cArea {
    JX_DECLARE_CLASS(aBenchStage)
public:
    // Returns false while the flag is up, which keeps the area from starting; the frame after the
    // flag drops lets it through.
    bool loadShaderArchive() override { return !gStageWaiting; }
};
JX_DEFINE_CLASS(aBenchStage, cArea, 0);

namespace {

// A benchmark-automation kit that plays a script of commands and logs what it is told.
class FakeKit final : public sBenchmarkKit {
public:
    // Holds the name as a std::string because the kit's CommandRecord carries only a pointer.
    struct Scripted {
        uint32_t command;
        std::string benchmark;
    };

    bool init(const char* text) override {
        // The text is recorded before the result is given, so inits also counts attempts that
        // fail. It must not be null; a switch without text is expected to arrive as an empty
        // string.
        inits.push_back(text);
        return initSucceeds;
    }
    uint32_t nextCommand(CommandRecord* command) override {
        // An exhausted script answers with the same code as a scripted exit, and an exit turns
        // automation off and ends the program. A script that must leave the program running
        // therefore has to end with a command that stops the serving, such as kCommandRun.
        if (script.empty()) return kCommandExit;  // the harness has gone
        // Copied into a member before the pop because benchmarkName points into this string. The
        // pointer stays valid until the next scripted command overwrites it.
        current = script.front();
        script.pop_front();
        command->command = current.command;
        command->benchmarkName = current.benchmark.c_str();
        return current.command;
    }
    const Option* nextOption() override {
        if (toSet.empty()) return nullptr;
        // The caller gets the address of this member, so an option must be used before the next
        // one is asked for.
        setting = toSet.front();
        toSet.pop_front();
        return &setting;
    }
    // Writes name, type with value, range and steps; a float item from 0.5 to 2.5 becomes "option
    // Gamma float 0 0.5..2.5 0". The name must not be null.
    void addOption(const Option& option) override {
        log.push_back("option " + std::string(option.name) + " " + describe(option.type, option.value) +
                      " " + number(option.minimum) + ".." + number(option.maximum) + " " +
                      std::to_string(option.steps));
    }
    void addOptionValue(const char* name, uint32_t type, const Value& value) override {
        log.push_back("value " + std::string(name) + " " + describe(type, value));
    }
    void addBenchmark(const char* name) override { log.push_back("benchmark " + std::string(name)); }
    void startBenchmark() override { log.push_back("start"); }
    void displayFrame(double time) override { log.push_back("frame " + number(time)); }
    void addResultValue(const char* name, uint32_t type, const Value& value) override {
        log.push_back("result " + std::string(name) + " " + describe(type, value));
    }
    void endBenchmark() override { log.push_back("end"); }
    // Logs the signal code, then the message's size, error and text, in that order.
    void sendSignal(uint32_t signal, const Message& message) override {
        log.push_back("signal " + std::to_string(signal) + " " + std::to_string(message.size) + " " +
                      std::to_string(message.error) + " " + message.text);
    }

    // With %g six significant digits are kept and trailing zeros dropped, so 120.0 gives "120" and
    // a tiny rounding error in a float average does not change the text.
    static std::string number(double value) {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    // Reads just the member of the value that belongs to the type, so a value stored in the wrong
    // member shows up as that type's default. A null text is spelled out because appending a null
    // pointer to a std::string is undefined.
    static std::string describe(uint32_t type, const Value& value) {
        switch (type) {
        case kTypeInt: return "int " + std::to_string(value.integer);
        case kTypeFloat: return "float " + number(value.real);
        case kTypeEnum: return std::string("enum ") + (value.text ? value.text : "(null)");
        case kTypeBool: return value.boolean ? "bool true" : "bool false";
        default: return "type " + std::to_string(type);
        }
    }

    bool initSucceeds = true;
    std::vector<std::string> inits;
    std::deque<Scripted> script;
    Scripted current;
    std::deque<Option> toSet;
    Option setting;
    std::vector<std::string> log;
};

// Each test gets a main system at 60 nominal frames per second with an area system, and makes its
// own benchmark system once the command line and kit are in place.
class BenchmarkTest : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        sMain::setSingleThreadMode(true);
        os::setCommandLineText("arena");
        gStageWaiting = false;
        makeMain();
        // The 60 is the base of every expected average. The 3000 below differs from the 10000 a
        // run sets, so a limit that was not given back is noticed.
        mMain->mFps = 60.0f;
        mMain->mMaxFps = 3000.0f;
        mMain->resetFrameTiming(true);
        mAreas.reset(new sArea());
    }
    void TearDown() override {
        // The benchmark system goes first because its destructor may still give pause and timing
        // back to the main system. The kit pointer is static and would outlive mKit, so it is
        // cleared as well.
        mBench.reset();
        mAreas.reset();
        sBenchmark::setKit(nullptr);
        os::setCommandLineText("arena");
        MainSystemTest::TearDown();
    }

    // The returned reference is good until the next call or until mBench is reset.
    sBenchmark& makeBenchmark(const char* commandLine = "arena") {
        os::setCommandLineText(commandLine);
        // The new system is constructed before reset deletes the old one. When a test calls this
        // in a loop, two systems exist for a moment and the old destructor runs after the new
        // constructor.
        mBench.reset(new sBenchmark());
        return *mBench;
    }
    // One frame: the areas, then the benchmark, with this frame's length.
    void frame(float delta = 1.0f) {
        // The length is in nominal frames: at 60 per second, 1.0 is a frame at 60 and 0.5 a frame
        // at 120. It is written directly because the main system's own frame does not run here.
        mMain->mDeltaTime = delta;
        // Areas go first so that the benchmark sees an area that started in this same frame. A
        // switch requested by the benchmark is in turn acted on by the areas one frame later.
        mAreas->update();
        mBench->update();
    }
    // Frames until the state is `state`; the count, or -1 after `limit` frames.
    int framesUntil(uint32_t state, int limit, float delta = 1.0f) {
        for (int n = 1; n <= limit; ++n) {
            // A frame runs before the state is looked at, so the state at the time of the call
            // does not count and the smallest answer is 1. An answer of -1 has still used up all
            // `limit` frames.
            frame(delta);
            if (mBench->getState() == state) return n;
        }
        return -1;
    }

    std::unique_ptr<sArea> mAreas;
    std::unique_ptr<sBenchmark> mBench;
    // Declared last and so destroyed first; TearDown has deleted the system that uses it by then.
    FakeKit mKit;
};

TEST_F(BenchmarkTest, WithoutTheSwitchTheSystemIsIdleAndQuittingIsAllowed) {
    testing::internal::CaptureStderr();
    sBenchmark& bench = makeBenchmark("arena -window");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sBenchmark::getInstance(), &bench);
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    EXPECT_FALSE(bench.isAutomationEnabled());
    EXPECT_EQ(bench.getBenchmarkNum(), 0u);
    EXPECT_TRUE(bench.allowQuit());
    EXPECT_TRUE(mMain->canQuit());
    // Asking changes nothing here. With a kit in charge, the same question sends an idle system
    // back to serving.
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    mBench.reset();
    EXPECT_EQ(sBenchmark::getInstance(), nullptr);
    // The main system outlives the benchmark system, so its quit question must still be answered
    // after the deletion.
    EXPECT_TRUE(mMain->canQuit());
}

TEST_F(BenchmarkTest, TheSwitchWithoutAKitGivesOneMessageAndRunsNormally) {
    // Format directives in the initialisation text are only text.
    const char* lines[] = {
        "arena -openautomate",
        "arena -openautomate \"%s%s%n%x\"",
        "arena -openautomate %s%s%s%s%s%s%s%s%s%s",
    };
    // The message is expected on every pass: one report by the system does not silence the next
    // construction, and noteAutomationReported is not called here.
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        testing::internal::CaptureStderr();
        sBenchmark& bench = makeBenchmark(line);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(sBenchmark::kUnavailableMessage) + "\n");
        EXPECT_FALSE(bench.isAutomationEnabled());
        EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
        EXPECT_TRUE(bench.allowQuit());
        EXPECT_TRUE(mMain->canQuit());
        frame();
        EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
        EXPECT_FALSE(mMain->isExiting());
    }
}

TEST_F(BenchmarkTest, AnInstalledKitReceivesTheInitialisationText) {
    struct Case {
        const char* line;
        const char* text;
    };
    // The text ends at the closing quote, and spaces or a tab before it are skipped. A run of
    // leading quotes is skipped too, so ""q" gives q and not an empty text. The last case shows
    // that the switch is found even inside a longer word.
    const Case cases[] = {
        {"arena -openautomate \"plugin:abc def\" -window", "plugin:abc def"},
        {"arena -openautomate   xyz", "xyz"},
        {"arena -openautomate\t\"\"q\" r", "q"},
        {"arena -openautomate", ""},
        {"arena -x-openautomate %n", "%n"},
    };
    sBenchmark::setKit(&mKit);
    for (const Case& c : cases) {
        // Cleared on each pass so that the size check proves exactly one init per construction.
        mKit.inits.clear();
        sBenchmark& bench = makeBenchmark(c.line);
        ASSERT_EQ(mKit.inits.size(), 1u) << c.line;
        EXPECT_EQ(mKit.inits[0], c.text) << c.line;
        EXPECT_TRUE(bench.isAutomationEnabled());
        EXPECT_EQ(bench.getState(), sBenchmark::kStateServe);
    }
}

TEST_F(BenchmarkTest, AKitThatFailsToStartEndsTheProgramWithItsText) {
    // In this style the child process runs the test binary again up to the EXPECT_EXIT instead of
    // merely forking, which matters once threads may exist. The failing kit must therefore be set
    // up before that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mKit.initSucceeds = false;
    sBenchmark::setKit(&mKit);
    // The constructor itself ends the process, with code 1. The pattern is looked for in stderr,
    // so the directives in the text must come out unexpanded.
    EXPECT_EXIT(makeBenchmark("arena -openautomate \"cfg%s%n\""), testing::ExitedWithCode(1),
                "cfg%s%n");
}

TEST_F(BenchmarkTest, ARunWarmsUpMeasuresAndGivesTheTimingBack) {
    sBenchmark& bench = makeBenchmark();
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Stage", 600));
    bench.select(0);
    // Choosing a benchmark only sets the state; the switch is requested by the next update.
    EXPECT_EQ(bench.getState(), sBenchmark::kStateJump);

    // Raised before the first frame, so the area cannot start by the time the benchmark begins to
    // wait.
    gStageWaiting = true;
    frame();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateWait);
    EXPECT_EQ(framesUntil(sBenchmark::kStateWarmUp, 5), -1) << "the area has not started";
    // The area is already on the stack here, which shows that being stacked is not enough to end
    // the wait.
    ASSERT_NE(mAreas->getTopArea(), nullptr);
    EXPECT_EQ(mAreas->getTopArea()->getDTI(), &aBenchStage::DTI);
    EXPECT_TRUE(mMain->mFrameWait) << "nothing changes before the area has started";

    gStageWaiting = false;
    // One frame is enough: the area starts in the areas' update, and the benchmark's update right
    // after it notices.
    EXPECT_EQ(framesUntil(sBenchmark::kStateWarmUp, 2), 1);
    // The limits are lifted on entering the warm-up, ahead of the 20 paused frames.
    EXPECT_FALSE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 10000.0f);

    // 20 warm-up frames hold the units; the measurement starts on the next one.
    for (int n = 1; n <= 20; ++n) {
        frame();
        ASSERT_TRUE(mMain->mPause) << n;
        ASSERT_EQ(bench.getState(), sBenchmark::kStateWarmUp) << n;
    }
    frame();
    EXPECT_FALSE(mMain->mPause);
    EXPECT_EQ(bench.getState(), sBenchmark::kStateMeasure);

    // 600 nominal frames at 60 per second, run at a steady 120: 1200 frames of half a frame.
    EXPECT_EQ(framesUntil(sBenchmark::kStateReport, 2000, 0.5f), 1200);
    const sBenchmark::BenchmarkInfo* info = bench.getBenchmark(0);
    // 600 nominal frames at 60 per second last 10 seconds, and 1200 frames in 10 seconds make 120.
    EXPECT_FLOAT_EQ(info->mAvgFPS, 120.0f);
    EXPECT_EQ(info->mPrevAvgFPS, 0.0f);
    EXPECT_EQ(bench.getFrameCount(), 1200u);
    EXPECT_FALSE(mMain->mPause);

    // Reporting takes a frame of its own, and the timing is checked after it.
    frame();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 3000.0f);

    // The next run keeps the previous result.
    bench.select(0);
    // The 5 extra frames are one for the switch, two waiting for the area, one that steps from
    // warm-up to measuring, and one for the report.
    EXPECT_EQ(framesUntil(sBenchmark::kStateIdle, 2000, 1.0f), 20 + 600 + 5);
    EXPECT_FLOAT_EQ(info->mPrevAvgFPS, 120.0f);
    EXPECT_FLOAT_EQ(info->mAvgFPS, 60.0f);
}

TEST_F(BenchmarkTest, AllRunsEveryBenchmarkInTurn) {
    sBenchmark& bench = makeBenchmark();
    // At half a frame each, the lengths 4 and 2 take 8 and 4 measured frames, yet both averages
    // are 120 because the length cancels out.
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Day", 4));
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Night", 2));
    bench.select(-1);
    EXPECT_TRUE(bench.isRunningAll());
    // The count stops at the first idle frame. Had the system gone idle between the two runs, the
    // index and the second average below would be wrong.
    EXPECT_NE(framesUntil(sBenchmark::kStateIdle, 200, 0.5f), -1);
    EXPECT_EQ(bench.getBenchmarkIndex(), 1u);
    EXPECT_FLOAT_EQ(bench.getBenchmark(0)->mAvgFPS, 120.0f);
    EXPECT_FLOAT_EQ(bench.getBenchmark(1)->mAvgFPS, 120.0f);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 3000.0f);
}

TEST_F(BenchmarkTest, AFailedSwitchSignalsAndReturnsToIdle) {
    sBenchmark::setKit(&mKit);
    // The kit is there to make the failure visible, since the signal goes to it.
    sBenchmark& bench = makeBenchmark("arena -openautomate x");
    ASSERT_TRUE(bench.addBenchmark(&sMain::DTI, "NotAnArea", 10));
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Stage", 10));
    // Code 1 is kSignalError, 12 the message size and 33 kErrorBenchmarkJumpFailed.
    const std::string signal = "signal 1 12 33 Benchmark jump failed.";

    struct Case {
        const char* label;
        int32_t index;
        bool withAreas;
    };
    // The case without areas has to stay last: it deletes mAreas, which is rebuilt only after the
    // loop. Index 7 lies past the two benchmarks added above.
    const Case cases[] = {
        {"a class that is no area", 0, true},
        {"no benchmark at the index", 7, true},
        {"no area system", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.withAreas) mAreas.reset();
        mKit.log.clear();
        bench.select(c.index);
        // Calls update directly because frame() would use mAreas, which is null in the last case.
        bench.update();
        EXPECT_EQ(mKit.log, std::vector<std::string>{signal});
        // A failed switch ends in idle, not in serving, even though a kit is in charge.
        EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    }
    mAreas.reset(new sArea());
}

TEST_F(BenchmarkTest, ARunCutShortGivesThePauseAndTimingBack) {
    sBenchmark& bench = makeBenchmark();
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Stage", 100));
    bench.select(0);
    ASSERT_NE(framesUntil(sBenchmark::kStateWarmUp, 5), -1);
    // The count above stops on the frame that enters the warm-up; this one runs within it, and the
    // pause is checked after it.
    frame();
    ASSERT_TRUE(mMain->mPause);

    // A new choice that fails gives everything back.
    bench.select(9);
    frame();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    EXPECT_FALSE(mMain->mPause);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 3000.0f);

    // A new choice during a run still restores the timing from before the first.
    bench.select(0);
    ASSERT_NE(framesUntil(sBenchmark::kStateMeasure, 40), -1);
    // The main system now holds the run's own limit of 10000. Saving the timing again here would
    // bring back 10000 at the end and not 3000.
    bench.select(0);
    EXPECT_NE(framesUntil(sBenchmark::kStateIdle, 300), -1);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 3000.0f);

    // So does deleting the system during the warm-up.
    bench.select(0);
    ASSERT_NE(framesUntil(sBenchmark::kStateWarmUp, 5), -1);
    frame();
    ASSERT_TRUE(mMain->mPause);
    // The destructor has to do the restoring, as no further update will come.
    mBench.reset();
    EXPECT_FALSE(mMain->mPause);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_EQ(mMain->mMaxFps, 3000.0f);
}

TEST_F(BenchmarkTest, TheHarnessDrivesRunsAndDecidesWhenToQuit) {
    sBenchmark::setKit(&mKit);
    sBenchmark& bench = makeBenchmark("arena -openautomate x");
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Day", 2));
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Night", 2));

    // Command 9 lies beyond kCommandCount, which is 7. It must be passed over without a log entry
    // and without stopping the commands behind it.
    mKit.script = {{sBenchmarkKit::kCommandGetBenchmarks, ""},
                   {9, ""},
                   {sBenchmarkKit::kCommandRunBenchmark, "Night"}};
    // One update serves command after command until one of them leaves the serving state, here the
    // run request.
    bench.update();
    EXPECT_EQ(mKit.log, (std::vector<std::string>{"benchmark Day", "benchmark Night"}));
    EXPECT_EQ(bench.getState(), sBenchmark::kStateJump);
    EXPECT_EQ(bench.getBenchmarkIndex(), 1u);
    EXPECT_FALSE(bench.isRunningAll());

    mKit.log.clear();
    // The frame that returns to serving does not yet ask for a command. With the script empty,
    // asking would be answered by an exit.
    EXPECT_NE(framesUntil(sBenchmark::kStateServe, 100, 0.5f), -1);
    // Guards the fixed positions below: three entries from the front and two from the back.
    ASSERT_GE(mKit.log.size(), 5u);
    EXPECT_EQ(mKit.log[0], "start");
    // The kit gets the time summed before the current frame is added, in nominal frames, so it
    // starts at 0 and grows by the frame length of 0.5.
    EXPECT_EQ(mKit.log[1], "frame 0");
    EXPECT_EQ(mKit.log[2], "frame 0.5");
    EXPECT_EQ(mKit.log[mKit.log.size() - 2], "result AvgFPS float 120");
    EXPECT_EQ(mKit.log.back(), "end");

    // An unknown name runs every benchmark from the first.
    mKit.script = {{sBenchmarkKit::kCommandRunBenchmark, "Dusk"}};
    bench.update();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateJump);
    EXPECT_EQ(bench.getBenchmarkIndex(), 0u);
    EXPECT_TRUE(bench.isRunningAll());
    EXPECT_NE(framesUntil(sBenchmark::kStateServe, 100), -1) << "back to the harness after a run";

    // "Run" lets the program run; a close request is refused and answered by serving again.
    mKit.script = {{sBenchmarkKit::kCommandRun, ""}};
    bench.update();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    // The question has a side effect: it refuses and moves the system from idle to serving at
    // once, with no update in between.
    EXPECT_FALSE(mMain->canQuit());
    EXPECT_EQ(bench.getState(), sBenchmark::kStateServe);
    EXPECT_FALSE(mMain->isExiting());

    mKit.script = {{sBenchmarkKit::kCommandExit, ""}};
    bench.update();
    // Automation must be off by the time the program is ending, or the quit question below would
    // be refused again.
    EXPECT_FALSE(bench.isAutomationEnabled());
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    EXPECT_TRUE(mMain->isExiting());
    EXPECT_TRUE(mMain->canQuit());
}

TEST_F(BenchmarkTest, TheHarnessListsReportsAndSetsTheSettings) {
    sApp app;
    // The registered properties point at these members, so accepted settings are written straight
    // into v.
    struct Values {
        int32_t quality = 1;
        float gamma = 1.0f;
        int32_t threads = 2;
        bool vsync = true;
        int32_t language = 0;
        int32_t flags = 0;
    } v;
    // The entry with the null name ends the list.
    static const sApp::Choice kQualities[] = {{"Low", 0}, {"High", 1}, {nullptr, 0}};
    // The same object is set up anew for every item, so the test relies on each registration
    // keeping its own copy.
    JxProperty p;
    p.initVariable(&v, kJxPropS32, "Quality", &v.quality, 0, 0);
    ASSERT_TRUE(app.registerOption(sApp::kSectionGraphics, p, kQualities, nullptr, nullptr, 0));
    p.initVariable(&v, kJxPropF32, "Gamma", &v.gamma, 0, 0);
    ASSERT_TRUE(app.registerFloatOption(sApp::kSectionDisplay, p, 0.5f, 2.5f, nullptr, 0));
    p.initVariable(&v, kJxPropS32, "JobThreads", &v.threads, 0, 0);
    ASSERT_TRUE(app.registerIntOption(sApp::kSectionCpu, p, 1, 8, nullptr, 0));
    p.initVariable(&v, kJxPropBool, "VSync", &v.vsync, 0, 0);
    ASSERT_TRUE(app.registerBoolOption(sApp::kSectionGraphics, p, nullptr, 0));
    p.initVariable(&v, kJxPropS32, "Language", &v.language, 0, 0);
    // Lies in the game section, which is not offered to the harness; the flag set below is in an
    // offered section and is left out for its kind.
    ASSERT_TRUE(app.registerIntOption(sApp::kSectionGame, p, 0, 20, nullptr, 0));
    sApp::Item* flags = app.addItem();  // a flag set: never offered
    ASSERT_NE(flags, nullptr);
    p.initVariable(&v, kJxPropS32, "Flags", &v.flags, 0, 0);
    flags->mProperty = p;
    flags->mSections = sApp::kSectionGraphics;
    flags->mKind = sApp::Item::kFlagSet;
    flags->mpChoices = kQualities;

    // Range and steps keep their defaults, because the limits that count are those of the
    // registered item: 9.0 is refused for Gamma by its 0.5 to 2.5.
    auto option = [](const char* name, uint32_t type, int32_t integer, double real, bool boolean,
                     const char* text) {
        sBenchmarkKit::Option o;
        o.name = name;
        o.type = type;
        o.value.integer = integer;
        o.value.real = real;
        o.value.boolean = boolean;
        o.value.text = text;
        return o;
    };
    using K = sBenchmarkKit;
    // The refused entries come first, so each must be skipped without ending the loop. Only a null
    // from nextOption ends it; a null name inside an option does not.
    mKit.toSet = {
        option("Quality", K::kTypeEnum, 0, 0, false, "Ultra"),  // no such choice
        option("Gamma", K::kTypeInt, 2, 2, false, nullptr),     // wrong type
        option("Gamma", K::kTypeFloat, 0, 9.0, false, nullptr), // out of range
        option("Nope", K::kTypeInt, 1, 0, false, nullptr),      // no such item
        option(nullptr, K::kTypeInt, 1, 0, false, nullptr),
        option("Quality", K::kTypeEnum, 0, 0, false, "Low"),
        option("Gamma", K::kTypeFloat, 0, 2.0, false, nullptr),
        option("JobThreads", K::kTypeInt, 4, 0, false, nullptr),
        option("VSync", K::kTypeBool, 0, 0, false, nullptr),
    };
    // All five commands are served in a single update. Reporting before and after the setting
    // shows the change, and the final kCommandRun keeps the script from running dry.
    mKit.script = {{K::kCommandGetAllOptions, ""},
                   {K::kCommandGetCurrentOptions, ""},
                   {K::kCommandSetOptions, ""},
                   {K::kCommandGetCurrentOptions, ""},
                   {K::kCommandRun, ""}};
    sBenchmark::setKit(&mKit);
    sBenchmark& bench = makeBenchmark("arena -openautomate x");
    bench.update();
    EXPECT_EQ(bench.getState(), sBenchmark::kStateIdle);
    // A choice item is listed once per choice, a float or bool item once with a default value.
    // JobThreads is expected among the reported values but not among the listed options.
    EXPECT_EQ(mKit.log, (std::vector<std::string>{
                            "option Quality enum Low 0..0 -1",
                            "option Quality enum High 0..0 -1",
                            "option Gamma float 0 0.5..2.5 0",
                            "option VSync bool false 0..0 -1",
                            "value Quality enum High",
                            "value Gamma float 1",
                            "value JobThreads int 2",
                            "value VSync bool true",
                            "value Quality enum Low",
                            "value Gamma float 2",
                            "value JobThreads int 4",
                            "value VSync bool false",
                        }));
    EXPECT_EQ(v.language, 0);
    EXPECT_EQ(v.flags, 0);
    // The application and the values are locals that end before TearDown, so the system is deleted
    // while they still exist.
    mBench.reset();
}

TEST_F(BenchmarkTest, MenuOffersAllAndEachBenchmark) {
    sBenchmark& bench = makeBenchmark();
    JxPropertyList empty;
    bench.addMenuItems(&empty);
    EXPECT_EQ(empty.getCount(), 0u);

    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Day", 2));
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Night", 2));
    JxPropertyList list;
    bench.addMenuItems(&list);
    struct Row {
        const char* name;
        uint16_t type;
    };
    const Row rows[] = {{"Benchmark", kJxPropPageBegin}, {"All", kJxPropEvent32},
                        {"", kJxPropGroup},              {"Day", kJxPropEvent32},
                        {"Night", kJxPropEvent32},       {"", kJxPropPageEnd}};
    ASSERT_EQ(list.getCount(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, rows[i].name);
        EXPECT_EQ(list.getAt(i)->mType, rows[i].type) << rows[i].name;
    }
    EXPECT_EQ(list.getAt(0)->mAttr, 6);

    // Row 4 is "Night", so the entry must carry its own benchmark index, 1. Firing "All"
    // afterwards replaces that choice although its switch is still pending.
    list.getAt(4)->fireEvent(0);
    EXPECT_EQ(bench.getState(), sBenchmark::kStateJump);
    EXPECT_EQ(bench.getBenchmarkIndex(), 1u);
    EXPECT_FALSE(bench.isRunningAll());
    list.getAt(1)->fireEvent(0);
    EXPECT_EQ(bench.getBenchmarkIndex(), 0u);
    EXPECT_TRUE(bench.isRunningAll());
    list.releaseAll();
}

TEST_F(BenchmarkTest, PropertiesPublishTheModeStatusAndEntries) {
    sBenchmark& bench = makeBenchmark();
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "Day", 30));
    // The 300 characters are cut to 127, leaving room for the terminator in the 128. The temporary
    // string dies with this statement, so the table must hold its own copy.
    ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, std::string(300, 'n').c_str(), 40));
    EXPECT_EQ(std::string(bench.getBenchmark(1)->mName), std::string(127, 'n'));
    JxPropertyList list;
    bench.registerProperties(&list);
    struct Row {
        const char* name;
        uint16_t type;
        uint16_t attributes;
    };
    const Row rows[] = {
        {"Benchmark Mode", kJxPropGroup, 2},     {"mBenchmarkNum", kJxPropU32, 3},
        {"mBenchmarkIndex", kJxPropU32, 3},      {"mBenchmarkAll", kJxPropBool, 3},
        {"mOAEnable", kJxPropBool, 3},           {"", kJxPropGroupEnd, 2},
        {"Benchmark Status", kJxPropGroup, 2},   {"mBenchmarkState", kJxPropU32, 3},
        {"mFrameTime", kJxPropF32, 3},           {"mMaxFrameTime", kJxPropU32, 3},
        {"mFrameCount", kJxPropU32, 3},          {"", kJxPropGroupEnd, 2},
        {"Benchmark Info", kJxPropGroup, 2},     {"BenchmarkInfo", kJxPropClass, 0xa0},
        {"", kJxPropGroupEnd, 2},
    };
    // Stops the test on a different count, so that the loop does not read past the end of the
    // list.
    ASSERT_EQ(list.getCount(), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, rows[i].name);
        EXPECT_EQ(list.getAt(i)->mType, rows[i].type) << rows[i].name;
        EXPECT_EQ(list.getAt(i)->mAttr, rows[i].attributes) << rows[i].name;
    }
    EXPECT_EQ(list.getAt(1)->getU32(), 2u);
    EXPECT_EQ(list.getAt(7)->getU32(), sBenchmark::kStateIdle);
    JxProperty* entries = list.getAt(13);
    // The count is the number of benchmarks added, not the table's capacity of 256. mIndex selects
    // which entry getObject returns, and the first index past the count gives null.
    EXPECT_EQ(entries->getCount(), 2u);
    entries->mIndex = 1;
    JxObject* second = entries->getObject();
    ASSERT_EQ(second, bench.getBenchmark(1));
    entries->mIndex = 2;
    EXPECT_EQ(entries->getObject(), nullptr);

    JxPropertyList fields;
    second->registerProperties(&fields);
    // Four fields are published; the area class is not among them.
    ASSERT_EQ(fields.getCount(), 4u);
    EXPECT_STREQ(fields.getAt(0)->mName, "mName");
    EXPECT_EQ(fields.getAt(0)->mAttr, 3);
    EXPECT_EQ(std::string(fields.getAt(0)->getString()), std::string(127, 'n'));
    EXPECT_EQ(fields.getAt(1)->getU32(), 40u);
    EXPECT_STREQ(fields.getAt(2)->mName, "mAvgFPS");
    EXPECT_STREQ(fields.getAt(3)->mName, "mPrevAvgFPS");
    fields.releaseAll();
    list.releaseAll();
}

TEST_F(BenchmarkTest, TheTableHoldsAtMostTheLimit) {
    sBenchmark& bench = makeBenchmark();
    for (uint32_t i = 0; i < sBenchmark::kMaxBenchmarks; ++i)
        ASSERT_TRUE(bench.addBenchmark(&aBenchStage::DTI, "b", 1));
    // The table is full after 256 additions. A refused one must leave the count as it was.
    EXPECT_FALSE(bench.addBenchmark(&aBenchStage::DTI, "one too many", 1));
    EXPECT_EQ(bench.getBenchmarkNum(), sBenchmark::kMaxBenchmarks);
}

}  // namespace
