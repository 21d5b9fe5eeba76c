// sSyncPoint: six numbered points of the frame at which queued callbacks run once.
//
//   0  end of the main system's frame-timing step
//   1  unit system, before the first move phase over all lines
//   2  unit system, before the move-after phase
//   3  unit system, before the move-late phase
//   4  unit system, at the start of each draw pass
//   5  render system, at the start of its frame
//
// A mark (sSyncPoint::Scope) runs the point on the current sync-point system; with none
// current every mark returns at once. Each point has a ring of Pool size / 6 callback entries
// in one pool shared by the six points. An entry is {object, function, argument}: with an
// object the callback runs only while the object's isActive answers true (an inactive
// object's callback is dropped), without one it is a plain function of the argument.
//
// Threads: callbacks may be queued from any thread (under the system's lock, whose own flag is
// set); a point runs on the thread that marks it, with the lock released around each callback.
// A run takes the callbacks pending when it starts; those queued meanwhile wait for the next
// mark of the point. A full ring refuses new callbacks instead of overwriting unrun ones.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/framework/system.h"

class sSyncPoint : public cSystem {
    JX_DECLARE_CLASS(sSyncPoint)
public:
    static constexpr uint32_t kPointCount = 6;

    using ObjectCallback = void (*)(JxObject* object, uintptr_t argument);
    using PlainCallback = void (*)(uintptr_t argument);

    struct Entry {
        JxObject* object;
        void (*function)();  // null: the entry is empty
        uintptr_t argument;
    };

    // One point's ring and its indices.
    class syncPointElement : public JxObject {
        JX_DECLARE_CLASS(syncPointElement)
    public:
        void registerProperties(JxPropertyList* list) override;

        Entry* mpCallbacks = nullptr;
        uint32_t mCallbackWPtr = 0;
        uint32_t mCallbackRPtr = 0;
    };

    // A mark: runs the point on the current sync-point system, if there is one.
    class Scope {
    public:
        explicit Scope(uint32_t point);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    sSyncPoint();
    ~sSyncPoint() override;

    void registerProperties(JxPropertyList* list) override;

    // The process-wide pool size (entries shared by the six points), read by allocatePool.
    static void setPoolSize(uint32_t entries);
    static uint32_t getPoolSize();
    // Allocates this system's pool of getPoolSize() entries (replacing an empty one); false
    // when the size gives no entry per point or memory is short.
    bool allocatePool();
    uint32_t getRingSize() const { return mRingSize; }

    // The system the marks run on (null: none).
    static void setCurrent(sSyncPoint* system);
    static sSyncPoint* getCurrent() { return sCurrent.load(std::memory_order_acquire); }

    // Queues a callback on a point; false for a bad point, a null function or object, no pool
    // or a full ring.
    bool queue(uint32_t point, JxObject* object, ObjectCallback function, uintptr_t argument);
    bool queue(uint32_t point, PlainCallback function, uintptr_t argument);
    // Callbacks waiting on a point.
    uint32_t getPendingCount(uint32_t point);

    // Runs the point's pending callbacks in queue order.
    void run(uint32_t point);
    int32_t getCurrentPoint() const { return mCurrentPoint.load(std::memory_order_relaxed); }

    const syncPointElement& getElement(uint32_t point) const { return mElements[point]; }

private:
    bool queueEntry(uint32_t point, const Entry& entry);
    uint32_t pendingLocked(const syncPointElement& element) const;

    std::atomic<int32_t> mCurrentPoint{0};
    syncPointElement mElements[kPointCount];
    Entry* mpPool = nullptr;
    uint32_t mRingSize = 0;

    static std::atomic<sSyncPoint*> sCurrent;
};
