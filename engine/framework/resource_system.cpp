/*
 * Turns requests for a class and path into shared, reference-counted resource objects, loaded from
 * disk on the calling thread or handed to a loader queue. A request's path is normalized and
 * combined with the class id into a 64-bit key, which is looked up in a bucketed table; on a miss
 * a new object is built, loaded or queued, and entered. The system lock guards the table, the
 * queue and reference counts once an object is shared, and helpers ending in Locked expect the
 * caller to hold it. A pointer returned by a request carries one reference, which the caller gives
 * back through release. The type table must be built before extension lookups work, and construct
 * does this before it starts the threads.
 */
#include "engine/framework/resource_system.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/crc32.h"
#include "engine/core/jx_file.h"
#include "engine/core/path_name.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/framework/main_system.h"
#include "os/file/file.h"
#include "os/time/clock.h"

JX_DEFINE_CLASS(sResource, cSystem, 0);
JX_DEFINE_CLASS(sResource::TypeInfo, JxObject, 0);
JX_DEFINE_CLASS(sResource::RemoteInfo, JxObject, 0);

// Set at the start of construct and cleared by the destructor.
std::atomic<sResource*> sResource::sInstance{nullptr};

namespace {

// Treats a byte of 0x80 or above as the first half of a two-byte character. The cast matters
// because plain char may be signed, in which case 0x80 would compare as a negative number.
bool isLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Engine spelling of a directory: '/' turned into '\', no trailing backslash.
JxString toEngineDirectory(const char* path) {
    // A null path counts as empty, so the result is then an empty string.
    std::string s = path ? path : "";
    for (char& c : s) {
        if (c == '/') c = '\\';
    }
    while (!s.empty() && s.back() == '\\') s.pop_back();
    // For example "C:/game/" becomes "C:\game". The path formats used later add their own
    // separator, so one left here would be doubled.
    return JxString(s.c_str());
}

}  // namespace

// --- the "resource" property type -----------------------------------------------------------------

// Properties holding a resource pointer: written as its class name and path, read by requesting
// the resource. Accessor records use cResource* get(owner) / set(owner, cResource*) (with an
// index for indexed records).
class sResource::ResourcePropertyType : public JxCustomPropertyType {
public:
    explicit ResourcePropertyType(sResource* owner) : mpOwner(owner) {}

    const char* getName() const override { return "resource"; }

    // Fills exactly two pairs. A null pointer is written as "null" with an empty path; on reading,
    // a type name that finds no class under cResource leads to a null pointer again.
    uint32_t toStrings(const JxProperty& property, JxPropertyStringPair* pairs) override {
        cResource* r = get(property);
        pairs[0] = {"rtype", r ? r->getDTI()->getName() : "null"};
        pairs[1] = {"path", r ? r->getPath() : ""};
        return 2;
    }

    // Looks the pairs up by name, so their order does not matter, and a later pair of the same
    // name replaces an earlier one. The request gives this method one reference, which is either
    // moved into the slot or released on each path out.
    void fromStrings(const JxProperty& property, const JxPropertyStringPair* pairs,
                     uint32_t count) override {
        const char* typeName = nullptr;
        const char* path = "";
        for (uint32_t i = 0; i < count; ++i) {
            if (!pairs[i].mName || !pairs[i].mValue) continue;
            if (strcmp(pairs[i].mName, "rtype") == 0) typeName = pairs[i].mValue;
            if (strcmp(pairs[i].mName, "path") == 0) path = pairs[i].mValue;
        }
        // Restricting the lookup to cResource's branch keeps a name from the data from selecting
        // an unrelated class.
        JxDTI* type = typeName ? findDTIByName(typeName, &cResource::DTI) : nullptr;
        cResource* r = nullptr;
        if (type) {
            // The attribute on the property decides whether a missing file may be replaced by an
            // empty resource; without it a missing file yields null.
            uint32_t flags = (property.mAttr & kJxPropAttrResourceFlags)
                                 ? (kLoadNow | kCreateIfMissing)
                                 : kLoadNow;
            r = mpOwner->getResource(type, path, flags);
        }
        if (property.usesAccessors()) {
            set(property, r);
            if (r) mpOwner->release(r);  // the setter keeps its own reference
            return;
        }
        cResource** slot = static_cast<cResource**>(property.getElementAddress(sizeof(cResource*)));
        if (!slot) {
            // There is nowhere to store the pointer, so its reference is dropped here instead of
            // leaking.
            if (r) mpOwner->release(r);
            return;
        }
        // The old resource is released only after the new one was obtained. If both are the same
        // object with a count of 1, the request raises it to 2 and this release brings it back to
        // 1, so it never passes through zero and gets deleted.
        cResource* old = *slot;
        *slot = r;
        if (old) mpOwner->release(old);
    }

private:
    using Getter = cResource* (*)(void*);
    using GetterAt = cResource* (*)(void*, uint32_t);
    using Setter = void (*)(void*, cResource*);
    using SetterAt = void (*)(void*, cResource*, uint32_t);

    // Reads the pointer without adding a reference. The stored function pointer is untyped, so
    // isArray must match the signature the accessor was registered with, as the cast depends on
    // it.
    static cResource* get(const JxProperty& p) {
        if (p.usesAccessors()) {
            if (!p.mGetter) return nullptr;
            if (p.isArray()) return reinterpret_cast<GetterAt>(p.mGetter)(p.mpOwner, p.mIndex);
            return reinterpret_cast<Getter>(p.mGetter)(p.mpOwner);
        }
        void* slot = p.getElementAddress(sizeof(cResource*));
        return slot ? *static_cast<cResource**>(slot) : nullptr;
    }
    // Without a setter the value is ignored; fromStrings still releases its own reference
    // afterwards, so the count stays balanced.
    static void set(const JxProperty& p, cResource* value) {
        if (!p.mSetter) return;
        if (p.isArray()) {
            reinterpret_cast<SetterAt>(p.mSetter)(p.mpOwner, value, p.mIndex);
        } else {
            reinterpret_cast<Setter>(p.mSetter)(p.mpOwner, value);
        }
    }

    sResource* mpOwner;
};

// --- TypeInfo and RemoteInfo -------------------------------------------------------------------------

namespace {

// The accessor callbacks receive the owner as void* and must be registered with a TypeInfo. A
// missing type or name gives an empty string, so a reader never gets null.
const char* typeGetName(void* owner) {
    JxDTI* t = static_cast<sResource::TypeInfo*>(owner)->mpType;
    return t && t->getName() ? t->getName() : "";
}
// A class without a parent gives an empty string as well.
const char* typeGetSuper(void* owner) {
    JxDTI* t = static_cast<sResource::TypeInfo*>(owner)->mpType;
    JxDTI* parent = t ? t->getParent() : nullptr;
    return parent && parent->getName() ? parent->getName() : "";
}
uint32_t typeGetSize(void* owner) {
    JxDTI* t = static_cast<sResource::TypeInfo*>(owner)->mpType;
    return t ? t->getSize() : 0;
}

const char* remoteGetPCName(void* owner) {
    return static_cast<sResource::RemoteInfo*>(owner)->mPCName;
}
void remoteSetPCName(void* owner, const char* value) {
    static_cast<sResource::RemoteInfo*>(owner)->setPCName(value);
}
const char* remoteGetFolderName(void* owner) {
    return static_cast<sResource::RemoteInfo*>(owner)->mFolderName;
}
void remoteSetFolderName(void* owner, const char* value) {
    static_cast<sResource::RemoteInfo*>(owner)->setFolderName(value);
}

// The buffer must hold kNameSize bytes. Longer text is cut to kNameSize - 1 characters so the
// terminator fits, and null text gives an empty string. The return value is the length actually
// stored, not the length of the input.
uint32_t copyName(char* buffer, const char* text) {
    size_t n = text ? strnlen(text, sResource::RemoteInfo::kNameSize - 1) : 0;
    if (n) memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Adapts the event callback's signature to the member function; the second argument is not used.
void buildArchivesEvent(void* owner, uintptr_t) {
    static_cast<sResource*>(owner)->buildArchives();
}

}  // namespace

void sResource::TypeInfo::registerProperties(JxPropertyList* list) {
    void* self = this;
    list->addVariable(self, "mAttr", kJxPropU32, &mAttr, 0x0001);
    list->addCString(self, "mExt", mExtText, kExtSize, 0x0003);
    // The name, parent and size are read from the JxDTI at each access and have no setter, since
    // the entry holds no copy of them.
    list->addAccessor(self, "mName", kJxPropCString, typeGetName, nullptr, 0x0081);
    list->addAccessor(self, "mSuper", kJxPropCString, typeGetSuper, nullptr, 0x0081);
    list->addAccessor(self, "mSize", kJxPropU32, typeGetSize, nullptr, 0x0081);
}

sResource::RemoteInfo::RemoteInfo() {
    mFileNameLength = copyName(mFileName, "remote.xml");
}

void sResource::RemoteInfo::setPCName(const char* name) {
    mPCNameLength = copyName(mPCName, name);
}

void sResource::RemoteInfo::setFolderName(const char* name) {
    mFolderNameLength = copyName(mFolderName, name);
}

void sResource::RemoteInfo::registerProperties(JxPropertyList* list) {
    void* self = this;
    list->addVariable(self, "mEnable", kJxPropBool, &mEnable, 0x0003);
    // The names go through accessors and not through their buffers, so that a write runs the
    // setter and the stored length stays in step with the text.
    list->addAccessor(self, "mPCName", kJxPropCString, remoteGetPCName, remoteSetPCName, 0x0080);
    list->addAccessor(self, "mFolderName", kJxPropCString, remoteGetFolderName,
                      remoteSetFolderName, 0x0080);
}

// --- construction ------------------------------------------------------------------------------------

sResource::sResource() : sResource(kDefaultRingSize) {}

sResource::sResource(uint32_t ringSize) : sResource(ringSize, Setup{}) {}

// The semaphore starts at zero because nothing is queued yet; queueLoad releases it once for each
// request it pushes.
sResource::sResource(uint32_t ringSize, const Setup& setup)
    : mQueueSemaphore(0, 0x7fffffff) {
    construct(ringSize, setup);
}

// The order matters: folders are set before the paths made from them, and the type table is filled
// before the threads start and before the area archive link is installed.
void sResource::construct(uint32_t ringSize, const Setup& setup) {
    // Stored first, so code called from here on can already reach the object through the instance
    // pointer, although later fields are not set yet.
    sInstance.store(this, std::memory_order_release);
    mOwnLock = true;

    // The ring: whole read chunks, room for the reader's margin.
    uint64_t ring = std::max<uint64_t>(ringSize, kMinRingSize);
    // Rounds up to a multiple of kReadChunk; with a chunk of 100 bytes, 250 would become 300. The
    // 64-bit type keeps the addition from wrapping for sizes near the 32-bit limit, and the next
    // line caps the result at 0x40000000 bytes.
    ring = (ring + kReadChunk - 1) / kReadChunk * kReadChunk;
    mPipeline.ringSize = static_cast<uint32_t>(std::min<uint64_t>(ring, 0x40000000));
    mPipeline.ring = static_cast<uint8_t*>(jxAllocateFor(DTI, mPipeline.ringSize));
    // Keeps size and pointer consistent: no buffer means a size of zero.
    if (!mPipeline.ring) mPipeline.ringSize = 0;
    mPipeline.jobs = static_cast<ArchiveJob*>(jxAllocateFor(DTI, sizeof(ArchiveJob) * kMaxJobs));
    // The jobs come from raw memory with no constructor run, so they are zeroed by hand.
    if (mPipeline.jobs) memset(mPipeline.jobs, 0, sizeof(ArchiveJob) * kMaxJobs);

    // An explicit count in the setup wins, then the one from sMain, then the standard library's.
    uint32_t processors = setup.processorCount;
    if (!processors) {
        sMain* main = sMain::getInstance();
        processors = main ? main->getProcessorInfo().logicalProcessorNum
                          : std::thread::hardware_concurrency();
    }
    // The standard library may report zero when it cannot tell. Left at zero, the subtraction for
    // the thread count below would wrap to 0xFFFFFFFF and clamp to the maximum.
    if (!processors) processors = 1;
    mBuildComplete = false;
    mForceHDDCache = false;
    mHDDCacheEnable = false;
    mForceBackGround = processors == 1;
    mAutoUpdate = true;
    mOptimizeEnable = true;
    mRemoteConvert = true;
    mResourceFolder = "resource";
    // Leaves one processor for other work but keeps at least one thread: 1 processor gives 0,
    // raised to 1, while 4 give 3 if kMaxDecompressThreads allows it.
    mDecompressThreadNum = std::clamp<uint32_t>(processors - 1, 1, kMaxDecompressThreads);
    mNativeFolder = "nativePC";
    mWaitQueuedLoads = setup.waitQueuedLoads;

    if (setup.rootDirectory) {
        mRootDirectory = toEngineDirectory(setup.rootDirectory);
    } else {
        mRootDirectory = toEngineDirectory(os::getCurrentDirectory().c_str());
    }
    // With the root "C:\game" the two paths become "C:\game\resource" and "C:\game\nativePC".
    mResourcePath.format("%s\\%s", mRootDirectory.c_str(), mResourceFolder.c_str());
    mNativePath.format("%s\\%s", mRootDirectory.c_str(), mNativeFolder.c_str());
    if (setup.setEngineDirectory) JxFile::setCurrentDirectory(mResourcePath.c_str());

    // The property type is registered by raw pointer while this object owns it, so the destructor
    // must unregister it before the member goes away.
    mpPropertyType = std::make_unique<ResourcePropertyType>(this);
    registerCustomPropertyType(mpPropertyType.get());
    buildTypeTable();
    startThreads();
    installAreaArchiveLink(true);
}

// Undoes construct roughly in reverse. The threads are stopped before the ring and the jobs are
// freed, so no thread is left to touch those buffers.
sResource::~sResource() {
    installAreaArchiveLink(false);
    stopThreads();
    if (mPipeline.ring) jxFreeFor(DTI, mPipeline.ring);
    if (mPipeline.jobs) jxFreeFor(DTI, mPipeline.jobs);
    mPipeline.ring = nullptr;
    mPipeline.jobs = nullptr;
    if (mpPropertyType) unregisterCustomPropertyType(mpPropertyType.get());
    sResource* self = this;
    // Clears the pointer only if it still names this object, so an instance created later stays
    // registered.
    sInstance.compare_exchange_strong(self, nullptr);
}

// Records each concrete resource class with its extension and attributes. Both are virtual
// properties of an object, so one instance per class is made briefly to ask for them. Classes
// beyond kMaxTypes are left out.
void sResource::buildTypeTable() {
    mTypeCount = 0;
    // Depth first, parents before children, in the tree's child order.
    std::vector<JxDTI*> stack;
    for (JxDTI* c = cResource::DTI.getChild(); c; c = c->getNext()) stack.push_back(c);
    // Reversed so the first child comes out first.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        JxDTI* type = stack.back();
        stack.pop_back();
        if (!type->isAbstract() && mTypeCount < kMaxTypes) {
            TypeInfo& info = mTypes[mTypeCount++];
            info.mpType = type;
            info.mAttr = 0;
            info.mExt = nullptr;
            info.mExtText[0] = '\0';
            JxObject* object = nullptr;
            // If a class cannot make an instance, the nearest ancestor that can is asked instead.
            // When none yields a resource, the entry stays with a null extension and no
            // attributes.
            for (JxDTI* t = type; t && !object; t = t->getParent()) object = t->newInstance();
            if (object && object->getDTI()->isKindOf(&cResource::DTI)) {
                cResource* r = static_cast<cResource*>(object);
                const char* ext = r->getExtension();
                size_t n = ext ? strnlen(ext, TypeInfo::kExtSize - 1) : 0;
                if (n) memcpy(info.mExtText, ext, n);
                // The extension is copied because the object that returned it is released a few
                // lines below.
                info.mExtText[n] = '\0';
                info.mExt = info.mExtText;
                info.mAttr = r->getAttr();
                release(r);
            } else {
                delete object;
            }
        }
        // Children next, first child on top.
        const size_t first = stack.size();
        for (JxDTI* c = type->getChild(); c; c = c->getNext()) stack.push_back(c);
        std::reverse(stack.begin() + first, stack.end());
    }
}

// --- properties ----------------------------------------------------------------------------------------

void sResource::registerProperties(JxPropertyList* list) {
    void* self = this;
    list->addMarker("Load", kJxPropGroup);
    list->addVariable(self, "mAutoUpdate", kJxPropBool, &mAutoUpdate, kJxPropAttrSaveMode1);
    list->addVariable(self, "mOptimizeEnable", kJxPropBool, &mOptimizeEnable,
                      kJxPropAttrSaveMode1);
    list->addVariable(self, "mForceHDDCache", kJxPropBool, &mForceHDDCache, 0x0002);
    list->addVariable(self, "mForceBackGround", kJxPropBool, &mForceBackGround, 0x0002);
    list->addMarker("", kJxPropGroupEnd);

    list->addMarker("BuildResource", kJxPropGroup);
    JxProperty event;
    event.initVariable(self, kJxPropEvent, "Build Archive", nullptr, 0x000a, 0);
    // An event has no data behind it, so its getter field carries the function to call.
    event.mGetter = jxPropertyFn(buildArchivesEvent);
    list->addProperty(event);
    list->addVariable(self, "mBuildComplete", kJxPropBool, &mBuildComplete, 0x0001);
    list->addMarker("", kJxPropGroupEnd);

    list->addMarker("Path", kJxPropGroup);
    list->addVariable(self, "mRootDirectory", kJxPropString, &mRootDirectory, 0x0003);
    list->addVariable(self, "mResourceFolder", kJxPropString, &mResourceFolder, 0x0003);
    list->addVariable(self, "mNativeFolder", kJxPropString, &mNativeFolder, 0x0003);
    list->addVariable(self, "mResourcePath", kJxPropString, &mResourcePath, 0x0003);
    list->addVariable(self, "mNativePath", kJxPropString, &mNativePath, 0x0003);
    list->addMarker("", kJxPropGroupEnd);

    list->addMarker("RemotePC", kJxPropGroup);
    list->addVariable(self, "mRemoteConvert", kJxPropBool, &mRemoteConvert, 0);
    list->addMarker("", kJxPropGroupEnd);

    list->addMarker("RemoteResourceConvert", kJxPropGroup);
    list->addMarker("", kJxPropGroupEnd);

    list->addMarker("TypeInfo", kJxPropGroup);
    // Lists the filled part of the type array only, so the count reflects what buildTypeTable
    // found.
    list->addVariable(self, "mTypeInfo", kJxPropClass, mTypes, 0x0023, mTypeCount);
    list->addMarker("", kJxPropGroupEnd);
}

void sResource::clearAll() {
    for (int i = 0; i < 64; ++i) beginFrame();
}

void sResource::beginFrame() {}

// --- keys and the table ------------------------------------------------------------------------------

bool sResource::normalizePath(char* out, const char* path) {
    if (!out) return false;
    out[0] = '\0';
    if (!path) return false;
    // Repeated backslashes collapse and a leading one is dropped, so "\a\\b" becomes "a\b" and
    // both spellings share one key. Case is left as it is.
    const char* p = path;
    bool afterSeparator = false;
    if (*p == '\\') {
        ++p;
        afterSeparator = true;
    }
    uint32_t n = 0;
    while (*p) {
        char c = *p;
        if (c == '\\' && afterSeparator) {
            ++p;
            continue;
        }
        // A two-byte character is copied whole, because its second byte may have the value of a
        // backslash and must not be taken for a separator. A lead byte right before the terminator
        // is copied alone, so the scan never steps past the end.
        uint32_t width = (isLeadByte(c) && p[1]) ? 2 : 1;
        // An overlong path is refused, not cut, since a shortened path could name a different
        // resource. On failure the output is an empty string.
        if (n + width > kMaxPathLength) {
            out[0] = '\0';
            return false;
        }
        memcpy(out + n, p, width);
        n += width;
        p += width;
        // Only a real one-byte backslash counts; the tail of a two-byte character does not.
        afterSeparator = width == 1 && c == '\\';
    }
    out[n] = '\0';
    if (checkDataPath(out) != JxPathError::kNone) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// The class id fills the upper half and the path checksum the lower. With id 0x11112222 and
// checksum 0x33334444 the key is 0x1111222233334444, so the same path under two classes gives two
// keys.
uint64_t sResource::makeKey(const JxDTI* type, const char* normalizedPath) {
    uint64_t high = type ? type->getId() : 0;
    return (high << 32) | crc32Update(normalizedPath, 0xFFFFFFFFu);
}

// If several quality bits are set, the first one tested wins: kQuality4 together with kQuality0
// gives 4. No bit gives the default.
uint32_t sResource::qualityFromFlags(uint32_t flags) {
    if (flags & kQuality4) return 4;
    if (flags & kQuality3) return 3;
    if (flags & kQuality1) return 1;
    if (flags & kQuality0) return 0;
    return cResource::kDefaultQuality;
}

// Shifting the key by one more bit per probe picks another candidate bucket. An empty slot does
// not end the search, because removals leave holes in front of entries that are still valid. Adds
// no reference.
cResource* sResource::lookupLocked(uint64_t key) const {
    for (uint32_t s = 0; s < kProbeCount; ++s) {
        const uint32_t base = (static_cast<uint32_t>(key >> s) & (kBucketCount - 1)) * kBucketSlots;
        for (uint32_t i = 0; i < kBucketSlots; ++i) {
            cResource* r = mTable[base + i];
            if (r && r->mID == key) return r;
        }
    }
    return nullptr;
}

// Takes the first free slot along the same probe order as lookupLocked, and returns false when all
// candidates are full. It does not look for a duplicate key, so callers run shareLocked under the
// same lock first.
bool sResource::insertLocked(cResource* resource) {
    const uint64_t key = resource->mID;
    for (uint32_t s = 0; s < kProbeCount; ++s) {
        const uint32_t base = (static_cast<uint32_t>(key >> s) & (kBucketCount - 1)) * kBucketSlots;
        for (uint32_t i = 0; i < kBucketSlots; ++i) {
            if (!mTable[base + i]) {
                mTable[base + i] = resource;
                return true;
            }
        }
    }
    return false;
}

// Compares pointers, not keys. A resource evicted by shareLocked may be released after a successor
// took its key, and the successor's entry must survive that.
bool sResource::removeLocked(const cResource* resource) {
    const uint64_t key = resource->mID;
    for (uint32_t s = 0; s < kProbeCount; ++s) {
        const uint32_t base = (static_cast<uint32_t>(key >> s) & (kBucketCount - 1)) * kBucketSlots;
        for (uint32_t i = 0; i < kBucketSlots; ++i) {
            if (mTable[base + i] == resource) {
                mTable[base + i] = nullptr;
                return true;
            }
        }
    }
    return false;
}

// Returns the entry with a reference added for the caller. An entry that is no longer good is
// taken out of the table without being deleted, so the next request can try again.
cResource* sResource::shareLocked(uint64_t key) {
    cResource* r = lookupLocked(key);
    if (!r) return nullptr;
    if (r->isGood()) {
        std::atomic_ref<int32_t>(r->mRefCount).fetch_add(1);
        return r;
    }
    removeLocked(r);  // its holders keep it; a new request builds a new object
    return nullptr;
}

// The caller owns the reference returned and must release it.
cResource* sResource::find(uint64_t key) {
    cSystemLock lock(*this);
    return shareLocked(key);
}

uint32_t sResource::getQueueLength() {
    cSystemLock lock(*this);
    return static_cast<uint32_t>(mQueue.size());
}

// --- references ------------------------------------------------------------------------------------------

bool sResource::addRef(cResource* resource) {
    if (!resource) return false;
    cSystemLock lock(*this);
    std::atomic_ref<int32_t> count(resource->mRefCount);
    if (count.load() <= 0) return false;  // dead: never revived
    count.fetch_add(1);
    return true;
}

void sResource::release(cResource* resource) {
    if (!resource) return;
    bool removed = false;
    {
        cSystemLock lock(*this);
        std::atomic_ref<int32_t> count(resource->mRefCount);
        int32_t previous = count.load();
        if (previous <= 0) return;  // already dead: nothing to drop
        count.store(previous - 1);
        // The last reference takes the entry out of the table within the same locked section as
        // the decrement, so no request can find an object that is about to be deleted. The
        // deletion itself runs after the lock is let go.
        if (previous == 1) {
            removeLocked(resource);
            removed = true;
        }
    }
    if (removed) delete resource;
}

// Skips the count and the table, so it suits only objects that nobody else has seen yet, such as a
// failed load or the loser in publish.
void sResource::destroy(cResource* resource) {
    delete resource;
}

// --- load serials -----------------------------------------------------------------------------------------

uint32_t sResource::nextLoadSerial() {
    // fetch_add returns the old value, so one is added to give the new serial: with the counter at
    // 5 the caller gets 6, and two threads never draw the same number until the counter wraps.
    return mLoadSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void sResource::markLoaded(cResource* resource) {
    if (!resource) return;
    // The serial is set before the loaded bit, because the bit is what waiting code polls.
    resource->setTag(nextLoadSerial());
    resource->addStateBits(cResource::kStateLoaded);
}

void sResource::markFailed(cResource* resource) {
    if (resource) resource->addStateBits(cResource::kStateFailed);
}

// --- file names and types ---------------------------------------------------------------------------------

bool sResource::makeFilePath(JxString* out, const cResource* resource) const {
    if (!out) return false;
    if (!resource) {
        out->release();
        return false;
    }
    const JxString& folder = (resource->mAttr & cResource::kAttrNative) ? mNativePath : mResourcePath;
    const char* ext = const_cast<cResource*>(resource)->getExtension();
    out->format("%s\\%s.%s", folder.c_str(), resource->mPath, ext ? ext : "");
    return true;
}

// Gives the same kind of name without needing an object, using the extension and attributes cached
// in the type table. When it returns false, the output is left untouched.
bool sResource::makeFilePathForType(JxString* out, const JxDTI* type, const char* name) const {
    const TypeInfo* info = findTypeInfo(type);
    if (!out || !info || checkDataPath(name) != JxPathError::kNone) return false;
    const JxString& folder = (info->mAttr & cResource::kAttrNative) ? mNativePath : mResourcePath;
    out->format("%s\\%s.%s", folder.c_str(), name, info->mExt ? info->mExt : "");
    return true;
}

// Falls back to treating the name as an ordinary file path when there is no resource system, the
// type is not in the table or the name is rejected.
std::string sResource::openedFilePath(const sResource* resources, const JxDTI* type, const char* name) {
    JxString path;
    if (resources && resources->makeFilePathForType(&path, type, name)) return os::resolvePath(path.c_str());
    return os::toNativePath(name);
}

const sResource::TypeInfo* sResource::findTypeInfo(const JxDTI* type) const {
    // The table holds no abstract classes, so the scan can be skipped for them.
    if (!type || type->isAbstract()) return nullptr;
    for (uint32_t i = 0; i < mTypeCount; ++i) {
        if (mTypes[i].mpType == type) return &mTypes[i];
    }
    return nullptr;
}

// An ordinary type with a matching extension is returned at once. A type marked as weak is only
// remembered and used if no ordinary one follows; among several weak ones the last wins.
// Extensions are compared without regard to case.
JxDTI* sResource::findTypeByExtension(const char* extension, bool native,
                                      const JxDTI* baseType) const {
    if (!extension) return nullptr;
    if (!baseType) baseType = &cResource::DTI;
    JxDTI* weak = nullptr;
    for (uint32_t i = 0; i < mTypeCount; ++i) {
        const TypeInfo& info = mTypes[i];
        if (((info.mAttr & cResource::kAttrNative) != 0) != native) continue;
        if (!info.mpType->isKindOf(baseType)) continue;
        if (!info.mExt || strcasecmp(info.mExt, extension) != 0) continue;
        if (!(info.mAttr & cResource::kAttrWeakExtension)) return info.mpType;
        weak = info.mpType;
    }
    return weak;
}

// --- requests -----------------------------------------------------------------------------------------------

cResource* sResource::newInstance(JxDTI* type, const char* path, uint64_t key, uint32_t quality) {
    if (!type || !type->isKindOf(&cResource::DTI)) return nullptr;
    JxObject* object = type->newInstance();
    if (!object) return nullptr;
    // What the class creates is checked again before the cast, since the class test above covers
    // the descriptor and not the object.
    if (!object->getDTI()->isKindOf(&cResource::DTI)) {
        delete object;
        return nullptr;
    }
    cResource* r = static_cast<cResource*>(object);
    r->mID = key;
    r->setQuality(quality);
    r->setPath(path);
    return r;
}

// An existing good entry is returned first, whatever the load flags say. Otherwise the flags
// choose between a lookup only, an unloaded named entry, a load on this thread and a queued one;
// with none of them the result is null.
cResource* sResource::getResource(JxDTI* type, const char* path, uint32_t flags) {
    char normalized[cResource::kPathSize];
    uint64_t key = 0;
    cResource* shared = nullptr;
    if (!findForRequest(type, path, normalized, &key, &shared)) return nullptr;
    if (shared) return shared;
    if (flags & kLookUpOnly) return nullptr;
    if (mForceHDDCache) flags |= kHDDCache;
    // Returns before the load flags and kMark are looked at, so neither affects a named entry.
    if (flags & kCreateNamed) return enterNamed(type, normalized, key, 0, cResource::kDefaultQuality);
    if (mForceBackGround) flags |= kSequential;
    cResource* result = nullptr;
    if (flags & kLoadNow) result = loadNow(type, normalized, key, flags);
    if (flags & kLoadQueue) {
        // With both load flags set, a successful loadNow leaves a count of 1, queueLoad finds that
        // entry and raises it to 2, and the release brings it back to 1. If loadNow failed, the
        // queue gets a fresh attempt.
        cResource* queued = queueLoad(type, normalized, key, flags);
        // The queued request shares the loaded one; keep one reference for the caller.
        if (result) release(result);
        result = queued;
    }
    if (result && (flags & kMark)) {
        // The object may already be shared with other threads, so the attribute change is made
        // under the lock.
        cSystemLock lock(*this);
        result->mAttr |= cResource::kAttrMarked;
    }
    return result;
}

// The result tells whether the file could be opened and read, not whether the load worked: a
// damaged file returns true with the failed state set. That lets loadNow tell a missing file from
// a bad one.
bool sResource::loadFromFile(cResource* resource, uint32_t mode, uint32_t) {
    JxString name;
    makeFilePath(&name, resource);
    JxFile file;
    if (!file.open(name.c_str(), mode)) return false;
    JxFileStream stream(&file);
    if (!stream.isReadable()) {
        stream.close();
        return false;
    }
    resource->mSize = stream.getSize();
    // The checks run in order and stop at the first failure, so an empty file is a failure without
    // load being called, and completeLoad runs only after load succeeded.
    bool ok = resource->mSize != 0 && resource->load(&stream) && resource->completeLoad();
    if (ok) {
        markLoaded(resource);
    } else {
        markFailed(resource);
        // A dropped resource fails quietly, without the damage message.
        if (!resource->isDropped()) reportDamaged(resource, name);
    }
    stream.close();
    return true;
}

void sResource::reportDamaged(const cResource* resource, const JxString& file) {
    {
        cSystemLock lock(*this);
        // insert reports whether the id was new, so each damaged resource is printed once, however
        // often it is requested again.
        if (!mDamagedReported.insert(resource->mID).second) return;
    }
    std::fprintf(stderr, "sResource: \"%s\" is damaged and does not load\n",
                 os::toNativePath(file.c_str()).c_str());
}

// Loads before the object enters the table, so others never see it half loaded. Two threads may
// load the same file at the same time; publish then keeps one result.
cResource* sResource::loadNow(JxDTI* type, const char* path, uint64_t key, uint32_t flags) {
    cResource* r = newInstance(type, path, key, qualityFromFlags(flags));
    if (!r) return nullptr;
    if (flags & kHDDCache) r->mAttr |= cResource::kAttrHDDCache;
    if (flags & kCreateIfMissing) {
        JxString name;
        makeFilePath(&name, r);
        // Runs before the file is tried, so the directories are made even if the file turns out to
        // exist.
        JxFile::createDirectories(name.c_str());
    }
    if (!loadFromFile(r, JxFile::kModeRead, flags)) {
        if (!(r->mAttr & cResource::kAttrAllowEmpty) || !(flags & kCreateIfMissing)) {
            markFailed(r);
        } else if (r->createEmpty()) {
            markLoaded(r);
        } else {
            markFailed(r);  // a resource that could not be built is not loaded
        }
    }
    // Also catches a file that opened but did not load. The object was never entered in the table,
    // so it is destroyed directly.
    if (r->isFailed()) {
        destroy(r);
        return nullptr;
    }
    return publish(r);
}

// Takes over the object passed in and may delete it, so callers must go on with the returned
// pointer. The check and the insertion share one lock, which closes the gap since the first
// lookup.
cResource* sResource::publish(cResource* resource) {
    cResource* existing = nullptr;
    {
        cSystemLock lock(*this);
        existing = shareLocked(resource->mID);
        if (!existing) insertLocked(resource);
    }
    if (!existing) return resource;
    destroy(resource);  // lost the race: the entry already in the table wins
    return existing;
}

// Returns a resource that may still be loading, or one already marked failed, so the caller has to
// check its state. Null comes back only when no object could be made.
cResource* sResource::queueLoad(JxDTI* type, const char* path, uint64_t key, uint32_t flags) {
    cResource* r = newInstance(type, path, key, qualityFromFlags(flags));
    if (!r) return nullptr;
    if (flags & kHDDCache) r->mAttr |= cResource::kAttrHDDCache;
    if (flags & kSequential) r->mAttr |= cResource::kAttrSequential;
    cResource* existing = nullptr;
    {
        cSystemLock lock(*this);
        existing = shareLocked(key);
        if (!existing) {
            if (mStop.load() || !mLoaderThread.valid()) {
                // No loader will ever take it: the request ends failed with its requester.
                markFailed(r);
                // This object is in neither the table nor the queue, and the caller holds its only
                // reference.
                return r;
            }
            insertLocked(r);
            // Set before the push, so that neither side's release can delete the object while the
            // other still uses it.
            std::atomic_ref<int32_t>(r->mRefCount).store(2);  // the requester's and the queue's
            mQueue.push_back(r);
            // Signalled after the push, so a thread woken by it has an entry to take.
            mQueueSemaphore.release(1);
        }
    }
    // The optional wait checks the state every millisecond after the lock has been let go, so
    // other threads can use the queue and table meanwhile.
    if (!existing) {
        // The loader thread never waits for its own queue; stopThreads fails what is left.
        if (mWaitQueuedLoads && os::currentThreadId() != mLoaderThread.id()) {
            while (!r->isLoaded() && !r->isFailed()) os::realClock().sleepMs(1);
        }
        return r;
    }
    // Another request entered the key first. The new object was never shared and can go; the
    // existing one already carries the caller's reference.
    destroy(r);
    return existing;
}

// Enters an object under a name without reading a file or marking it loaded; the size is recorded
// as given. If the key already has a good entry, that one is returned and size and quality are
// ignored.
cResource* sResource::createNamed(JxDTI* type, const char* path, uint32_t size, uint32_t quality) {
    char normalized[cResource::kPathSize];
    uint64_t key = 0;
    cResource* shared = nullptr;
    if (!findForRequest(type, path, normalized, &key, &shared)) return nullptr;
    if (shared) return shared;
    return enterNamed(type, normalized, key, size, quality);
}

// False means the type or path is invalid; true with a null shared pointer means nothing was
// found. The lock ends with this call, so another thread may enter the key right after, and
// callers must check again when inserting.
bool sResource::findForRequest(JxDTI* type, const char* path, char* normalized, uint64_t* key,
                               cResource** shared) {
    if (!type || !type->isKindOf(&cResource::DTI)) return false;
    if (!normalizePath(normalized, path)) return false;
    *key = makeKey(type, normalized);
    cSystemLock lock(*this);
    *shared = shareLocked(*key);
    return true;
}

cResource* sResource::enterNamed(JxDTI* type, const char* normalized, uint64_t key, uint32_t size,
                                 uint32_t quality) {
    cResource* r = newInstance(type, normalized, key, quality);
    if (!r) return nullptr;
    r->mAttr |= cResource::kAttrNamed;
    r->mSize = size;
    return publish(r);
}

// Unlike loadNow, the object is published before it is loaded, so others can obtain it while the
// stream is still being read.
cResource* sResource::createFromStream(JxStream* stream, JxDTI* type, const char* path,
                                       uint32_t quality) {
    char normalized[cResource::kPathSize];
    uint64_t key = 0;
    cResource* shared = nullptr;
    if (!findForRequest(type, path, normalized, &key, &shared)) return nullptr;
    if (shared) return shared;
    // Tested after the lookup, so a call without a stream still returns an existing entry.
    if (!stream) return nullptr;
    cResource* r = newInstance(type, normalized, key, quality);
    if (!r) return nullptr;
    r->mSize = stream->getSize();
    r->mAttr |= cResource::kAttrNamed;
    cResource* entry = publish(r);
    // Another thread's entry won, and the object made here is already deleted. The stream's
    // contents are not read.
    if (entry != r) return entry;
    if (r->mSize != 0 && r->load(stream) && r->completeLoad()) {
        markLoaded(r);
        return r;
    }
    // Visible as failed to anyone who shared it meanwhile; our reference goes.
    markFailed(r);
    release(r);
    return nullptr;
}

// --- requests by file name ---------------------------------------------------------------------------------

bool sResource::splitFilePath(const char* fullPath, JxString* relative, bool* native) {
    // The outputs are reset first, so an early failure leaves an empty path and a false flag.
    if (relative) relative->release();
    if (native) *native = false;
    if (!fullPath || !relative) return false;
    JxFilePath file;
    makeFullPath(&file, fullPath);
    const char* full = file.fullPath;
    if (!full[0]) return false;
    const JxString* roots[2] = {&mResourcePath, &mNativePath};
    for (int i = 0; i < 2; ++i) {
        const uint32_t n = roots[i]->length();
        // The backslash after the prefix must match too, or "C:\game\resource2\a.mod" would pass
        // for a file under "C:\game\resource". The comparison ignores case. A match on
        // "C:\game\resource\model\a.mod" leaves "model\a.mod".
        if (n && strncasecmp(full, roots[i]->c_str(), n) == 0 && full[n] == '\\') {
            relative->assign(full + n + 1);
            if (native) *native = i == 1;
            return !relative->empty();
        }
    }
    // Elsewhere: copied into the resource folder's temp directory.
    JxString directory;
    directory.format("%s\\temp", mResourcePath.c_str());
    JxFile::createDirectory(directory.c_str());
    JxString target;
    target.format("%s\\temp\\%s", mResourcePath.c_str(), file.fileName);
    // An empty file name is tested before the copy, so a path that names only a directory is
    // refused.
    if (!file.fileName[0] || !JxFile::copy(full, target.c_str())) return false;
    relative->format("temp\\%s", file.fileName);
    return true;
}

cResource* sResource::getResourceByFile(const char* fullPath, JxDTI* baseType, uint32_t flags) {
    JxString relative;
    bool native = false;
    if (!splitFilePath(fullPath, &relative, &native)) return nullptr;
    const char* text = relative.c_str();
    // Splits at the first dot, not the last, so that extensions of several parts stay whole:
    // "st01.arc.xml" becomes "st01" and "arc.xml". Text without a dot, or starting with one, gives
    // null.
    const char* dot = strchr(text, '.');
    if (!dot || dot == text) return nullptr;
    std::string path(text, dot - text);
    // The root the file was found under decides whether native or ordinary types are searched,
    // since both kinds may use the same extension.
    JxDTI* type = findTypeByExtension(dot + 1, native, baseType ? baseType : &cResource::DTI);
    if (!type) return nullptr;
    return getResource(type, path.c_str(), flags);
}

// --- archive building ---------------------------------------------------------------------------------------

void sResource::buildArchives() {
    static constexpr uint32_t kMaxDirectories = 512;
    static constexpr uint32_t kMaxArchives = 1024;
    mBuildComplete = false;
    // If this class does not exist the walk still runs, but nothing is requested.
    JxDTI* archiveType = findDTIByName("rArchive", &cResource::DTI);
    std::vector<std::string> stack;
    stack.emplace_back();  // the resource folder itself
    std::vector<std::string> archives;
    while (!stack.empty()) {
        std::string directory = std::move(stack.back());
        stack.pop_back();
        JxString pattern;
        // Stored directories start with a backslash and the root is empty, so "\stage" gives
        // "...\resource\stage\*" and the root "...\resource\*".
        pattern.format("%s%s\\*", mResourcePath.c_str(), directory.c_str());
        JxFile::FileInfo info;
        for (bool found = JxFile::FileInfo::find(&info, pattern.c_str()); found;
             found = JxFile::FileInfo::find(&info, nullptr)) {
            const char* name = info.mName.c_str();
            // Skips the "." and ".." entries, which would make the walk loop, along with other
            // names starting with a dot.
            if (!name[0] || name[0] == '.') continue;
            if (info.mAttr & JxFile::FileInfo::kAttrDirectory) {
                if (stack.size() < kMaxDirectories) stack.push_back(directory + "\\" + name);
                continue;
            }
            const char* dot = strchr(name, '.');
            if (!dot || strcasecmp(dot + 1, "arc.xml") != 0) continue;
            if (archives.size() < kMaxArchives) {
                // Drops the leading backslash, so "st01.arc.xml" in "\stage" becomes "stage\st01".
                // In the root the entry is "\st01", and normalizePath removes that backslash.
                std::string entry = directory.empty() ? std::string() : directory.substr(1);
                entry += "\\";
                entry.append(name, dot - name);
                archives.push_back(std::move(entry));
            }
        }
        for (const std::string& archive : archives) {
            if (cResource* r = archiveType ? getResource(archiveType, archive.c_str(), kLoadNow)
                                           : nullptr) {
                // The reference is returned at once, because the walk needs only the request
                // itself and not the object.
                release(r);
            }
        }
        archives.clear();
    }
    // Set when the walk ends, even if some archives failed to load, since failed requests are
    // passed over.
    mBuildComplete = true;
}
