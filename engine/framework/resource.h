// cResource: base of every resource, a named piece of data loaded once from a file or an
// archive entry, shared by everyone who asks for the same type and path, and freed when the
// last user lets it go.
//
// Identity: the path as requested (at most 63 characters, relative, '\' separators, no
// extension) and the 64-bit key (low word CRC-32 of the normalised path, high word the class
// id of the type record the resource was requested as).
//
// State word: bits 0-7 state (kStateLoaded, kStateFailed, kStateDropped), bits 8-10 the load
// quality (0-4, 2 by default), bits 11-31 the load serial of the last successful load. Other
// threads poll it while the loader thread works, so it is read and changed atomically.
//
// References are never counted by the resource itself: addRef and release go through the
// resource manager (sResource), which owns the lock and the lookup table. The reference count
// is changed only under that lock.
//
// Threads: load and completeLoad run on whatever thread performs the request (the requester,
// the loader thread, or a decompression thread for the load of an archive entry and the
// loading thread for its completion).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/type_record.h"

class JxPropertyList;
class JxStream;
class sResource;

class cResource : public JxObject {
    JX_DECLARE_CLASS(cResource)
public:
    // The object tag while the object is alive; the destructor clears it.
    static constexpr uint32_t kAliveTag = 0x5253;
    // Path buffer: 63 characters and the NUL.
    static constexpr uint32_t kPathSize = 64;

    // State bits (bits 0-7 of the state word).
    static constexpr uint32_t kStateLoaded = 0x01;
    static constexpr uint32_t kStateFailed = 0x10;
    static constexpr uint32_t kStateDropped = 0x40;

    // Attribute bits used by the manager and archives; other bits belong to the classes.
    static constexpr uint32_t kAttrAllowEmpty = 0x004;      // may exist without a file
    static constexpr uint32_t kAttrNative = 0x010;          // lives under the native folder
    static constexpr uint32_t kAttrWeakExtension = 0x020;  // another class with the extension wins
    static constexpr uint32_t kAttrHDDCache = 0x040;        // request flag 4
    static constexpr uint32_t kAttrNamed = 0x080;           // created by name, without own file
    static constexpr uint32_t kAttrSequential = 0x200;      // archive entries decoded in order
    static constexpr uint32_t kAttrMarked = 0x800;          // request flag 0x100

    // State word layout.
    static constexpr uint32_t kStateMask = 0xff;
    static constexpr uint32_t kQualityShift = 8;
    static constexpr uint32_t kQualityMask = 0x7;
    static constexpr uint32_t kTagShift = 11;
    static constexpr uint32_t kTagMask = 0x1fffff;
    static constexpr uint32_t kDefaultQuality = 2;
    static constexpr uint32_t kMaxQuality = 4;
    static constexpr uint32_t kInitialStateWord = kDefaultQuality << kQualityShift;

    // Tag alive, empty path, one reference, attributes 0, state word 0x200, size 0, key 0.
    cResource();
    // Clears the tag. Derived destructors call their unload first.
    ~cResource() override;
    cResource(const cResource&) = delete;
    cResource& operator=(const cResource&) = delete;

    // "mPath", then the group "Desc" with "mID", "mRefCount", "mSize", "mAttr", "mTag",
    // "mState" and "mQuality". Derived classes call it first, then add their own group.
    void registerProperties(JxPropertyList* list) override;

    // --- operations of the classes ---------------------------------------------------------
    // Time of the file at a full path: its creation time for native resources (kAttrNative),
    // else its last-write time; 0 when the file is not found.
    virtual uint64_t getFileTime(const char* path);
    // The class's file extension without the dot; the base has none ("").
    virtual const char* getExtension();
    // Unused hook; answers false.
    virtual bool reservedA(intptr_t argument);
    // Builds the resource without a file; the base cannot (false).
    virtual bool createEmpty();
    // Runs after a successful load on the thread that finishes the request; false while parts
    // are still missing or on failure. The base answers true.
    virtual bool completeLoad();
    // Reads the resource from a stream positioned at the start of its data; the base fails.
    virtual bool load(JxStream* stream);
    // Writes the resource in its file form; the base fails.
    virtual bool save(JxStream* stream);
    // Unused hooks: reservedB calls reservedC(argument, 0), which answers false.
    virtual bool reservedB(intptr_t argument);
    virtual bool reservedC(intptr_t argument, uint32_t mode);
    // Frees what load built; the base has nothing to free.
    virtual void unload();

    // --- references (through the resource manager) ------------------------------------------
    // One more reference. False (nothing changed) when the resource is dead (count 0 or below)
    // or there is no resource manager.
    bool addRef();
    // Drops one reference; the object may be deleted by the call. Without a resource manager
    // the last reference deletes the object directly.
    void release();

    // --- identity and state ------------------------------------------------------------------
    const char* getPath() const { return mPath; }
    uint64_t getID() const { return mID; }
    // The class id of the requested type record (high word of the key).
    uint32_t getTypeId() const { return static_cast<uint32_t>(mID >> 32); }
    int32_t getRefCount() const {
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(mRefCount)).load();
    }
    uint32_t getAttr() const { return mAttr; }
    uint32_t getSize() const { return mSize; }
    // The alive tag word (kAliveTag, 0 once destroyed).
    uint32_t getObjectTag() const { return mObjectTag; }
    bool isAlive() const { return mObjectTag == kAliveTag; }

    uint32_t getStateWord() const { return stateWord().load(std::memory_order_acquire); }
    uint32_t getState() const { return getStateWord() & kStateMask; }
    uint32_t getQuality() const { return (getStateWord() >> kQualityShift) & kQualityMask; }
    // The load serial of the last successful load.
    uint32_t getTag() const { return getStateWord() >> kTagShift; }
    bool isLoaded() const { return (getState() & kStateLoaded) != 0; }
    bool isFailed() const { return (getState() & kStateFailed) != 0; }
    bool isDropped() const { return (getState() & kStateDropped) != 0; }
    // Neither failed nor dropped.
    bool isGood() const { return (getState() & (kStateFailed | kStateDropped)) == 0; }

    // Atomic changes of the state word; each keeps the other fields.
    void setState(uint32_t state);         // stores the low byte
    void addStateBits(uint32_t bits);      // ORs bits into the state byte
    void clearStateBits(uint32_t bits);    // clears bits of the state byte
    void setQuality(uint32_t quality);     // stores the low three bits
    void setTag(uint32_t tag);             // stores bits 11-31, keeps bits 0-10
    void setStateWord(uint32_t word) { stateWord().store(word, std::memory_order_release); }

    // Fields the manager and the classes set while the resource is not yet shared.
    void setAttr(uint32_t attr) { mAttr = attr; }
    void addAttr(uint32_t bits) { mAttr |= bits; }
    void setSize(uint32_t size) { mSize = size; }
    void setID(uint64_t id) { mID = id; }
    // Copies at most 63 characters and a NUL (null: empty).
    void setPath(const char* path);

protected:
    friend class sResource;

    std::atomic_ref<uint32_t> stateWord() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mStateWord));
    }

    alignas(4) uint32_t mObjectTag;
    char mPath[kPathSize];
    alignas(4) int32_t mRefCount;  // changed only under the manager's lock
    uint32_t mAttr;
    alignas(4) uint32_t mStateWord;  // changed atomically (stateWord)
    uint32_t mSize;
    uint64_t mID;
};
