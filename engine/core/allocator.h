// Allocators of the engine.
//
// Every engine allocation comes from a JxAllocator. A process-wide table of 64 allocator
// pointers, indexed by category, says which allocator serves each category; at start every
// entry points at one static JxDefaultAllocator on the run-time heap, and the program then
// points categories at its named heaps. All allocators are also entered in a global list so
// they can be enumerated and destroyed together.
//
// Locking rule of every allocator operation, unless a class says otherwise: take the
// allocator's lock when (flags & 0x2), or when (flags & 0x4) and the engine-wide multithread
// flag is set. Any thread may allocate and free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/type_record.h"
#include "os/thread/mutex.h"

enum JxAllocCategory : uint32_t {
    kJxAllocDefault = 0,
    kJxAllocGlobal = 1,
    kJxAllocString = 2,
    kJxAllocArray = 3,
    kJxAllocCollision = 4,
    kJxAllocTemporary = 5,
    kJxAllocDevelop = 6,
    kJxAllocUI = 7,
    kJxAllocCollada = 8,
    kJxAllocUndefined = 9,
    kJxAllocResource = 10,
    kJxAllocSystem = 11,
    kJxAllocUnit = 12,
    kJxAllocArea = 13,
    kJxAllocSound = 14,
    kJxAllocPhysics = 15,
    kJxAllocNetwork = 16,
    kJxAllocAI = 17,
    kJxAllocEffect = 18,
    kJxAllocGUI = 19,
    kJxAllocInstancing = 20,
    kJxAllocTestUnit = 21,
    kJxAllocCategoryMax = 64,
};

// Allocator flags ("mAttr").
enum : uint16_t {
    kJxAllocLockAlways = 0x2,
    kJxAllocLockMultithread = 0x4,
    kJxAllocStaticDefault = 0x40,
    kJxAllocZeroFill = 0x80,
    kJxAllocWideBackLink = 0x400,
};

class JxAllocator : public JxObject {
    JX_DECLARE_CLASS(JxAllocator)
public:
    static constexpr size_t kNameLength = 32;

    JxAllocator();
    ~JxAllocator() override;
    JxAllocator(const JxAllocator&) = delete;
    JxAllocator& operator=(const JxAllocator&) = delete;

    // Enters the allocator in the global list, copies the name (at most 31 characters) and
    // resets the counters. Classes override it to also obtain their memory.
    virtual void init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags);

    // Null when the request cannot be met. Each class implements the full form; the shorter
    // forms pass zeros for the missing words.
    virtual void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) = 0;
    virtual void* allocate(size_t size, uint32_t alignment, uint32_t tag);
    virtual void* allocate(size_t size, uint32_t alignment);
    // Allocation from the high end; only the extended heap has it.
    virtual void* allocateTop(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra);
    virtual void* allocateTop(size_t size, uint32_t alignment, uint32_t tag);
    virtual void* allocateTop(size_t size, uint32_t alignment);
    // Null is ignored.
    virtual void free(void* block) = 0;
    // The size the allocator records for a block.
    virtual size_t getSize(void* block) = 0;

    void registerProperties(JxPropertyList* list) override;

    const char* getName() const { return mName; }
    // Used and peak bytes. A class that keeps part of its count elsewhere settles it first.
    virtual uint32_t getUsedSize() const { return mUsedSize; }
    virtual uint32_t getMaxUsedSize() const { return mMaxUsedSize; }
    uint32_t getTotalSize() const { return mTotalSize; }
    uint16_t getType() const { return mType; }
    uint16_t getAttr() const { return mAttr; }
    uint32_t getListSlot() const { return mListSlot; }
    uint32_t getOwnerThread() const { return mOwnerThread; }
    void setListSlot(uint32_t slot) { mListSlot = slot; }
    // Flags are changed only while no other thread uses the allocator (at start-up).
    void setAttr(uint16_t attr) { mAttr = attr; }

protected:
    // Holds the allocator's lock for a scope when the locking rule asks for it.
    class Guard {
    public:
        explicit Guard(JxAllocator& a);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        JxAllocator* mpOwner;
    };

    bool needsLock() const;
    void copyName(const char* name);
    // used += bytes and the peak follows, atomically.
    void addUsed(uint32_t bytes);
    void subUsed(uint32_t bytes);

    // The counters change on every allocation and free, from any thread: kept off the cache
    // line of the object's header (read by every call), whatever the object's alignment.
    [[maybe_unused]] char mPadBeforeCounters[64] = {};
    uint32_t mUsedSize = 0;
    uint32_t mMaxUsedSize = 0;
    uint32_t mTotalSize = 0;
    uint8_t mOwnsRegion = 0;
    char mNameBuf[kNameLength + 1] = {};
    char* mName = mNameBuf;
    uint16_t mType = 0;
    uint16_t mAttr = 0;
    uint32_t mOwnerThread = 0;
    os::Mutex mLock;
    uint32_t mListSlot = 0;
};

// The run-time heap. Each block is preceded by its raw heap pointer and its size.
class JxDefaultAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxDefaultAllocator)
public:
    // Used for the static instance: "Default", memory type 0, flags 0x46, registered.
    JxDefaultAllocator();
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    void free(void* block) override;
    size_t getSize(void* block) override;
};

// Fixed-size blocks carved from one region, handed out from a stack of free blocks kept at
// the end of the region (four bytes per block). A bit per block, kept outside the region,
// marks the blocks handed out, so a block freed twice is reported and not stacked again.
class JxBlockAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxBlockAllocator)
public:
    JxBlockAllocator() = default;
    ~JxBlockAllocator() override;

    // Block size 1024.
    void init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) override;
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    void free(void* block) override;
    size_t getSize(void* block) override;
    // Given block size; uses `region` when non-null (not owned), else obtains one. Flags 4.
    virtual void initWithRegion(const char* name, uint32_t memoryType, uint32_t size,
                                uint32_t blockSize, void* region);

    void registerProperties(JxPropertyList* list) override;

    uint32_t getBlockSize() const { return mBlockSize; }
    uint32_t getBlockNum() const { return mBlockNum; }
    uint32_t getEmptyPt() const { return mEmptyPt; }

private:
    void setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
               uint32_t blockSize, void* region);

    uint8_t* mpRegion = nullptr;
    uint32_t mRegionSize = 0;
    uint32_t mBlockSize = 1024;
    uint32_t mBlockNum = 0;
    uint32_t mEmptyPt = 0;
    uint32_t* mpFreeStack = nullptr;  // block indexes
    uint32_t* mpHandedOut = nullptr;  // one bit per block, set while it is allocated
};

// The allocator table. Entries are never null until destroyAllocators clears 1-63.
JxAllocator* getAllocator(uint32_t category);
void setAllocator(uint32_t category, JxAllocator* allocator);
JxDefaultAllocator* getStaticDefaultAllocator();

// The global allocator list (65 slots; slot 0 belongs to the static default allocator).
void registerAllocator(JxAllocator* allocator);
void unregisterAllocator(JxAllocator* allocator);
// Allocator in a list slot, or null.
JxAllocator* getRegisteredAllocator(uint32_t slot);
uint32_t getRegisteredAllocatorCount();
// Clears table entries 1-63, deletes every listed allocator but the static default one. The
// memory of each allocator object goes back to the allocator its class's category named
// before the clearing; an allocator is deleted after those whose objects live in it.
void destroyAllocators();

// Committed read-write regions for the allocators; memory types 0-6.
void* allocRegion(uint32_t memoryType, size_t size);
void freeRegion(uint32_t memoryType, void* region);
void releaseReservedRegion();

// Category names (64 slots of 64 bytes) and the count of named ones.
void initAllocatorCategoryNames();
void setAllocatorCategoryName(uint32_t index, const char* name);
void setAllocatorCategoryCount(uint32_t count);
const char* getAllocatorCategoryName(uint32_t index);
uint32_t getAllocatorCategoryCount();

// The allocators' copy of the engine-wide multithread flag.
void setAllocatorMultithreadFlag(bool value);
bool getAllocatorMultithreadFlag();

// Reports a free of a block an allocator does not own; ends the program in debug builds.
void reportForeignFree(const JxAllocator* allocator, const void* block);
