// A game-style main system over stand-in systems: the order in which a derived main system
// creates its systems, runs one frame (the base timing step first, then the systems) and
// tears down (threads stopped before the systems go).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/frame_hook.h"
#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"

namespace {

// Shared log of the whole test: constructors, destructors, updates and the frame hook append to
// it, and the test clears it between phases to compare each phase on its own.
std::vector<std::string> gEvents;

class StandInSystem : public cSystem {
public:
    explicit StandInSystem(const char* name) : mName(name) { gEvents.push_back("new " + mName); }
    ~StandInSystem() override { gEvents.push_back("delete " + mName); }
    void update() override { gEvents.push_back(mName); }
    void beginFrame() { gEvents.push_back("begin " + mName); }
    void draw() { gEvents.push_back("draw " + mName); }
    std::string mName;
};

// The base step runs its frame hooks as its last action, so a "timing" entry shows that the timing
// work was over before the first system's beginFrame.
class TimingHook : public cFrameHook {
public:
    void frameHook() override { gEvents.push_back("timing"); }
};

// The game's main system, in shape: its systems in its creation order, its frame order.
class StandInMain : public sMain {
public:
    StandInMain() {
        for (const char* name :
             {"resource", "unit", "render", "camera", "shader", "tool", "pad", "mouse", "keyboard",
              "bridge", "scene", "effect", "area", "sound", "primitive"})
            mSystems.push_back(new StandInSystem(name));
        // With false the base update takes its variable-step branch instead of the fixed wait.
        resetFrameTiming(false);
    }
    ~StandInMain() override {
        // This has to come first here: the base destructor also stops the threads, but it runs
        // after this body, when the systems are already deleted.
        stopThreads();
        // With its threads stopped a background job runs at once (ticket 0).
        const uint64_t ticket = pushBackgroundJob(
            nullptr, [](void*, uintptr_t) {}, 0);
        gEvents.push_back(ticket == 0 ? "threads stopped" : "threads running");
        // Reverse creation order, so "primitive" goes first and "resource", which the others were
        // built after, goes last.
        for (auto it = mSystems.rbegin(); it != mSystems.rend(); ++it) delete *it;
    }
    void update() override {
        sMain::update();
        for (const char* name : {"resource", "tool", "effect", "primitive"})
            find(name)->beginFrame();
        for (const char* name :
             {"pad", "keyboard", "mouse", "bridge", "area", "shader", "unit", "effect", "camera",
              "sound", "scene", "tool", "primitive", "render"})
            find(name)->update();
        // Drawing follows every update, render's own included, so it sees this frame's state.
        find("render")->draw();
    }
    // Linear search by name. The callers use the result without a null check, so each name listed
    // in update() must also be in the constructor's list.
    StandInSystem* find(const std::string& name) {
        for (StandInSystem* s : mSystems)
            if (s->mName == name) return s;
        return nullptr;
    }

private:
    std::vector<StandInSystem*> mSystems;
};

TEST_F(MainSystemTest, DerivedMainRunsItsSystemsInFrameOrder) {
    gEvents.clear();
    TimingHook hook;
    addFrameHook(&hook);
    auto* main = new StandInMain();
    EXPECT_EQ(sMain::getInstance(), main);
    // A copy, because the log is cleared before the frames run.
    const std::vector<std::string> created(gEvents);
    EXPECT_EQ(created, (std::vector<std::string>{
                           "new resource", "new unit", "new render", "new camera", "new shader",
                           "new tool", "new pad", "new mouse", "new keyboard", "new bridge",
                           "new scene", "new effect", "new area", "new sound", "new primitive"}));

    const std::vector<std::string> frame = {
        "timing", "begin resource", "begin tool", "begin effect", "begin primitive",
        "pad",    "keyboard",       "mouse",      "bridge",       "area",
        "shader", "unit",           "effect",     "camera",       "sound",
        "scene",  "tool",           "primitive",  "render",       "draw render"};
    // Two rounds show that the order repeats and doesn't depend on first-frame state.
    for (int f = 0; f < 2; ++f) {
        gEvents.clear();
        mClock.advanceMs(16);
        main->update();
        EXPECT_EQ(gEvents, frame) << "frame " << f;
    }

    gEvents.clear();
    delete main;
    // The hook is a local whose address was registered, so it is taken out before the test
    // returns.
    removeFrameHook(&hook);
    EXPECT_EQ(sMain::getInstance(), nullptr);
    // One thread entry plus 15 deletions. A fatal check, since the lines below index into the log.
    ASSERT_EQ(gEvents.size(), 16u);
    EXPECT_EQ(gEvents.front(), "threads stopped");
    EXPECT_EQ(gEvents[1], "delete primitive");
    EXPECT_EQ(gEvents.back(), "delete resource");
}

}  // namespace
