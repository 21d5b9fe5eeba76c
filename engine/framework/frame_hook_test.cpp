#include "engine/framework/frame_hook.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CountingHook : public cFrameHook {
public:
    void frameHook() override { ++mCalls; }
    int mCalls = 0;
};

// Built before the hook list is first used, so destroyed after everything built later.
CountingHook gEarlyHook;

// A hook that outlives the list's first use unlinks at exit without touching a destroyed
// list: the child process exits normally.
TEST(FrameHookDeathTest, AHookDestroyedLateAtExitStillUnlinks) {
    EXPECT_EXIT(
        {
            addFrameHook(&gEarlyHook);
            runFrameHooks();
            std::exit(gEarlyHook.mCalls == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
