// Frame hooks: objects whose hook operation runs at the end of every frame-timing step of the
// main system.
//
// One process-wide list, kept in the order hooks were added, walked under its own lock, so
// hooks may be added and removed from any thread. A hook may remove itself or any other hook
// while the list is walked (the walk skips removed ones); a hook added during a walk is
// appended behind it and runs in the same walk. The caller owns each hook; destroying a hook
// removes it.
#pragma once

class cFrameHook {
public:
    cFrameHook() = default;
    cFrameHook(const cFrameHook&) = delete;
    cFrameHook& operator=(const cFrameHook&) = delete;
    virtual ~cFrameHook();
    // Runs once per frame on the game thread, at the end of the timing step.
    virtual void frameHook() = 0;

private:
    friend bool addFrameHook(cFrameHook* hook);
    friend bool removeFrameHook(cFrameHook* hook);
    friend void runFrameHooks();
    cFrameHook* mpNextHook = nullptr;
    bool mLinked = false;
};

// Appends the hook; false for null or a hook already in the list.
bool addFrameHook(cFrameHook* hook);
// Unlinks the hook; false when it is not in the list.
bool removeFrameHook(cFrameHook* hook);
// Calls every hook in list order under the list's lock.
void runFrameHooks();
