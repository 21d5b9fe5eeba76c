/*
 * Maps the calling thread to its collision slot, asking the main system for a job index before a
 * background index; background thread 3 gets 16 + 3 = 19.
 */
#include "engine/collision/system/collision_thread_slot.h"

#include "engine/framework/main_system.h"

int32_t getCollisionThreadSlot() {
    const sMain* main = sMain::getInstance();
    if (!main) return kCollisionSlotOther;
    int32_t job = main->getJobThreadIndex();
    if (job != -1) return job;
    int32_t background = main->getBackgroundThreadIndex();
    if (background != -1) return kCollisionSlotBackground + background;
    // Slots 24-39 belong to registered threads; no thread is registered.
    return kCollisionSlotOther;
}
