#include "engine/framework/system.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A system whose own lock flag the test chooses.
class sLockProbe final : public cSystem {
public:
    explicit sLockProbe(bool ownLock) { mOwnLock = ownLock; }
};

// Whether another thread finds the system's critical section held. The other thread has ended
// before the answer is read, so nothing depends on how the two threads interleave.
bool heldElsewhere(sLockProbe& system) {
    bool taken = false;
    std::thread other([&] {
        taken = system.getCriticalSection().tryLock();
        if (taken) system.getCriticalSection().unlock();
    });
    other.join();
    return !taken;
}

TEST(SystemLock, CriticalSectionIsEnteredOnlyWhenTheOwnOrTheMultithreadFlagIsSet) {
    struct Case {
        const char* name;
        bool ownLock;
        bool multithread;
        bool entered;
    };
    const Case cases[] = {
        {"neither flag", false, false, false},
        {"own lock flag", true, false, true},
        {"multithread flag", false, true, true},
        {"both flags", true, true, true},
    };
    const bool before = getMultithreadFlag();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sLockProbe system(c.ownLock);
        setMultithreadFlag(c.multithread);
        EXPECT_EQ(system.isLocking(), c.entered);

        system.lock();
        EXPECT_EQ(heldElsewhere(system), c.entered);
        system.unlock();
        EXPECT_FALSE(heldElsewhere(system));

        {
            cSystemLock guard(system);
            EXPECT_EQ(heldElsewhere(system), c.entered);
        }
        EXPECT_FALSE(heldElsewhere(system));
    }
    setMultithreadFlag(before);
}

// The scoped lock keeps the decision it made: a flag cleared inside its scope still lets it
// leave the section it entered.
TEST(SystemLock, ScopedLockLeavesWhatItEnteredWhenTheFlagChangesInside) {
    const bool before = getMultithreadFlag();
    sLockProbe system(false);
    setMultithreadFlag(true);
    {
        cSystemLock guard(system);
        setMultithreadFlag(false);
        EXPECT_TRUE(heldElsewhere(system));
    }
    EXPECT_FALSE(heldElsewhere(system));
    setMultithreadFlag(before);
}

}  // namespace
