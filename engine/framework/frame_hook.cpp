#include "engine/framework/frame_hook.h"

#include "os/thread/mutex.h"

namespace {

struct HookList {
    os::Mutex lock;
    cFrameHook* first = nullptr;
    // While a walk runs: the hook it calls next, moved on when that hook is removed.
    cFrameHook** walkNext = nullptr;
};

// Never destroyed, so hooks destroyed late in static destruction still find it.
HookList& hookList() {
    static HookList* list = new HookList;
    return *list;
}

}  // namespace

cFrameHook::~cFrameHook() {
    removeFrameHook(this);
}

bool addFrameHook(cFrameHook* hook) {
    if (!hook) return false;
    HookList& list = hookList();
    os::ScopedLock guard(list.lock);
    if (hook->mLinked) return false;
    cFrameHook** link = &list.first;
    while (*link) link = &(*link)->mpNextHook;
    hook->mpNextHook = nullptr;
    hook->mLinked = true;
    *link = hook;
    return true;
}

bool removeFrameHook(cFrameHook* hook) {
    if (!hook) return false;
    HookList& list = hookList();
    os::ScopedLock guard(list.lock);
    if (!hook->mLinked) return false;
    for (cFrameHook** link = &list.first; *link; link = &(*link)->mpNextHook) {
        if (*link != hook) continue;
        *link = hook->mpNextHook;
        if (list.walkNext && *list.walkNext == hook) *list.walkNext = hook->mpNextHook;
        hook->mpNextHook = nullptr;
        hook->mLinked = false;
        return true;
    }
    return false;
}

void runFrameHooks() {
    HookList& list = hookList();
    os::ScopedLock guard(list.lock);
    if (!list.first) return;
    // The walk's cursor lives here so a removal during a hook can move it.
    cFrameHook* next = list.first;
    cFrameHook** savedWalk = list.walkNext;
    list.walkNext = &next;
    while (next) {
        cFrameHook* hook = next;
        next = hook->mpNextHook;
        hook->frameHook();
    }
    list.walkNext = savedWalk;
}
