// cSystem: base of every system, the singletons the main system owns and drives each frame.
//
// Each system has a critical section taken only while locking is needed: when the system's own
// lock flag is set (systems whose data other threads touch at any time) or while the engine-wide
// multithread flag is set (frame jobs running on several threads). Single-threaded frames pay
// nothing. Each concrete system keeps its own process-wide instance pointer.
#pragma once

#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"
#include "os/thread/mutex.h"

// Engine-wide multithread flag; writes the allocators' copy at the same time.
void setMultithreadFlag(bool value);
bool getMultithreadFlag();

class cSystem : public JxObject {
    JX_DECLARE_CLASS(cSystem)
public:
    cSystem();
    ~cSystem() override;
    cSystem(const cSystem&) = delete;
    cSystem& operator=(const cSystem&) = delete;

    // Releases everything the system holds.
    virtual void clearAll();
    // The system's per-frame work.
    virtual void update();
    // Appends the system's debug-menu entries.
    virtual void addMenuItems(JxPropertyList* list);
    // Moves everything the system holds by the offset; `word` is passed on to the units.
    virtual void shiftOrigin(const JxVector3& offset, uint32_t word);

    // Enter / leave the critical section when the own lock flag or the multithread flag is set.
    // A pair must not straddle a change of the multithread flag (the main system changes it only
    // between job batches); cSystemLock remembers its decision and is always safe.
    void lock() {
        if (isLocking()) mCriticalSection.lock();
    }
    void unlock() {
        if (isLocking()) mCriticalSection.unlock();
    }
    bool isLocking() const { return mOwnLock || getMultithreadFlag(); }

    os::Mutex& getCriticalSection() { return mCriticalSection; }

protected:
    os::Mutex mCriticalSection;
    bool mOwnLock = false;
};

// Holds a system's lock for a scope, when the system's locking rule asks for it.
class cSystemLock {
public:
    explicit cSystemLock(cSystem& s) : mpLock(s.isLocking() ? &s.getCriticalSection() : nullptr) {
        if (mpLock) mpLock->lock();
    }
    ~cSystemLock() {
        if (mpLock) mpLock->unlock();
    }
    cSystemLock(const cSystemLock&) = delete;
    cSystemLock& operator=(const cSystemLock&) = delete;

private:
    os::Mutex* mpLock;
};
