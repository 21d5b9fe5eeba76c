// sArenaMain: the game program's main system until the game's own one exists. Each frame it
// runs the base timing step and nothing else.
//
// On real time the step is the fixed one: frames keep the nominal rate (mFps, 60 a second) and
// the game thread sleeps until each frame's deadline, whatever the display. The game's own main
// system takes the variable step instead (useVariableStep), whose delta time tells the game how
// many nominal frames each frame lasted.
//
// In a headless run the program installs a virtual clock: each frame first moves it one
// nominal frame (1 / mFps seconds) ahead, so frames never wait on real time and every run
// takes the same steps. With a frame limit the main system quits after that many frames, or,
// told to hold, runs no further frame and leaves the window showing the last one until it is
// closed.
//
// Built, updated and destroyed on the game thread; the two settings are made by the program's
// entry before the game thread starts.
#pragma once

#include <cstdint>

#include "engine/framework/main_system.h"
#include "os/time/clock.h"

class sArenaMain : public sMain {
    JX_DECLARE_CLASS(sArenaMain)
public:
    sArenaMain();
    ~sArenaMain() override;

    void update() override;

    // The frame's start: false past the frame limit (no frame runs); else moves the virtual clock
    // a frame on and runs the timing step. endFrame counts the frame and quits at the limit.
    bool beginFrame();
    void endFrame();

    // The variable step: each frame's delta time is the nominal frames since the last one. On
    // real time a frame also lasts at least one nominal frame, the pace the cabinet's display
    // gave through its vertical sync (a present here never waits for the window); on the
    // virtual clock every frame is one nominal frame.
    void useVariableStep();

    // Frames to run before quitting; 0 runs until the window closes. With `hold` the program
    // does not quit at the limit: it runs no further frame and keeps its window.
    static void setFrameLimit(uint64_t frames, bool hold = false);
    // The clock to move one frame per frame (null: time is real).
    static void setFrameClock(os::VirtualClock* clock);
    // Whether a frame clock is installed: a headless run, whose every step must be the same
    // from run to run.
    static bool hasFrameClock();

    uint64_t getFrameCount() const { return mFrameCount; }
    // Frames the last main system ran, kept when it is destroyed.
    static uint64_t getLastFrameCount();
    // Frames the program ran before the next main system (an earlier game run): its count starts
    // there, so the limit, the input script and the screenshots go on counting the program's.
    static void setFrameBase(uint64_t frames);

private:
    uint64_t mFrameCount = 0;
    uint64_t mFirstFrame = 0;  // mFrameCount at the start
    uint64_t mClockStart = 0;
};
