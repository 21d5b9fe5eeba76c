// Run-time class system: one static type record (JxDTI) per engine class and the object root.
//
// Records form one class tree (parent, first child, next sibling) under a nameless root
// record, and 256 id chains keyed by the low byte of a 31-bit class id. A record creates
// instances of its class from the allocator of the category stored in its size word.
//
// Records are constant-initialised (no constructor code runs before linking), then linked by
// a registrar during dynamic initialisation, in whatever order the initialisers run. After
// start-up the tree, chains and size words are only read, so lookups take no lock. The
// category pass and the tree sort run on the start-up / game thread before other engine
// threads exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

class JxObject;
class JxPropertyList;
class JxAllocator;

using JxCreateFn = JxObject* (*)();

// Attribute bits of a record (bits 29-31 of the size word, given as a 3-bit value).
enum : uint32_t {
    kJxDTIAbstract = 1,  // never instanced by name or id
    kJxDTIHidden = 2,    // left out of the area-jump list
};

class JxDTI {
public:
    static constexpr uint32_t kSizeMask = 0x7fffff;
    static constexpr uint32_t kCategoryShift = 23;
    static constexpr uint32_t kCategoryMask = 0x3f;
    static constexpr uint32_t kAttributeShift = 29;
    static constexpr uint32_t kNotListed = 0x7fffffff;

    // The all-zero root record.
    constexpr JxDTI() = default;

    // Describes a class; nothing is linked until registerRecord runs. `parent` null means the
    // root record. `size` is masked to 23 bits, `category` to 6, `attributes` to 3; `id` 0
    // derives the id from the name.
    constexpr JxDTI(const char* name, JxDTI* parent, uint32_t size, uint32_t id,
                    uint32_t attributes, uint32_t category)
        : mName(name),
          mpParent(parent),
          mSizeWord((size & kSizeMask) | ((category & kCategoryMask) << kCategoryShift) |
                    ((attributes & 7u) << kAttributeShift)),
          mId(id) {}

    // Links the record into its parent's child list and its id chain, and derives the id when
    // none was given. Called once per record, by the class's registrar.
    void registerRecord();

    // New instance of the class, or null (abstract class, allocation failure, after exit).
    JxObject* newInstance() const { return mCreate ? mCreate() : nullptr; }
    // Installs the class's creator (null keeps the record abstract).
    void setCreator(JxCreateFn create) { mCreate = create; }

    const char* getName() const { return mName; }
    JxDTI* getParent() const { return mpParent; }
    JxDTI* getChild() const { return mpChild; }
    JxDTI* getNext() const { return mpNext; }
    uint32_t getId() const { return mId; }
    uint32_t getSizeWord() const { return mSizeWord; }
    uint32_t getSize() const { return mSizeWord & kSizeMask; }
    uint32_t getCategory() const { return (mSizeWord >> kCategoryShift) & kCategoryMask; }
    uint32_t getAttributes() const { return mSizeWord >> kAttributeShift; }
    bool isAbstract() const { return (getAttributes() & kJxDTIAbstract) != 0; }

    void setCategory(uint32_t category) {
        mSizeWord = (mSizeWord & ~(kCategoryMask << kCategoryShift)) |
                    ((category & kCategoryMask) << kCategoryShift);
    }
    // Copies this record's category into every descendant.
    void propagateCategory();

    // True when this record is `other` or derives from it.
    bool isKindOf(const JxDTI* other) const;

private:
    friend void sortDTITree();
    static void sortSubtree(JxDTI* record);
    friend void jxDisableAllCreators();
    friend JxDTI* findDTI(uint32_t id);

    JxCreateFn mCreate = nullptr;
    const char* mName = nullptr;
    JxDTI* mpNext = nullptr;
    JxDTI* mpChild = nullptr;
    JxDTI* mpParent = nullptr;
    JxDTI* mpChainNext = nullptr;
    uint32_t mSizeWord = 0;
    uint32_t mId = 0;
    bool mRegistered = false;
};

// The nameless root of the class tree.
JxDTI* getRootDTI();

// Record with exactly this id, or null; the first registered wins on collision.
JxDTI* findDTI(uint32_t id);
// Depth-first, pre-order search of `start` and its descendants for an exact name; null for a
// null name. Callers normally pass getRootDTI().
JxDTI* findDTIByName(const char* name, JxDTI* start);
// Sorts every child list of the tree by name (byte-wise, stable).
void sortDTITree();
// Id the record would derive from a name: CRC-32 register from 0xFFFFFFFF, low 31 bits.
uint32_t makeDTIId(const char* name);
// The allocator-table entry for the record's category.
JxAllocator* getDTIAllocator(const JxDTI* record);
// Sets every record back to creating nothing; run at exit.
void jxDisableAllCreators();

// Root of every engine class. Holds only its vtable.
class JxObject {
public:
    JxObject() = default;
    virtual ~JxObject() = default;
    // Wrappers that stand for another object forward it; the base answers 0.
    virtual int open(intptr_t argument);
    virtual bool isActive();
    // Adds the class's named properties to the list; the base adds nothing.
    virtual void registerProperties(JxPropertyList* list);
    virtual JxDTI* getDTI() const;

    static JxDTI DTI;

    // JxObject itself lives on the GLOBAL allocator.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block);
    static void operator delete(void*, void*) noexcept {}
};

// Engine-wide allocation on the GLOBAL allocator (table entry 1), alignment 16.
void* jxGlobalAlloc(std::size_t size) noexcept;
void jxGlobalFree(void* block) noexcept;

// Allocation through a record's category, for class-level operator new / delete.
void* jxAllocateFor(const JxDTI& record, std::size_t size, uint32_t tag = 0) noexcept;
void jxFreeFor(const JxDTI& record, void* block) noexcept;

// Creator used by concrete classes: instance from the record's allocator, tagged with the id.
template <class T>
JxObject* jxCreateInstance() {
    void* block = jxAllocateFor(T::DTI, T::DTI.getSize(), T::DTI.getId());
    if (!block) return nullptr;
    return new (block) T();
}

// Links a record at dynamic initialisation and installs its creator.
struct JxDTIRegistrar {
    JxDTIRegistrar(JxDTI& record, JxCreateFn create);
};

// Inside a class body: its record, getDTI and allocation through its own category.
#define JX_DECLARE_CLASS(Class)                                                         \
public:                                                                                 \
    static JxDTI DTI;                                                                   \
    JxDTI* getDTI() const override { return &DTI; }                                     \
    static void* operator new(std::size_t size) noexcept { return jxAllocateFor(DTI, size); } \
    static void* operator new(std::size_t, void* where) noexcept { return where; }      \
    static void operator delete(void* block) { jxFreeFor(DTI, block); }                 \
    static void operator delete(void*, void*) noexcept {}

#define JX_DTI_CAT2(a, b) a##b
#define JX_DTI_CAT(a, b) JX_DTI_CAT2(a, b)

// In one source file: defines and registers the record of a concrete class, created with its
// default constructor. `attributes` are the 3 attribute bits.
#define JX_DEFINE_CLASS(Class, Parent, attributes)                                      \
    constinit JxDTI Class::DTI{#Class, &Parent::DTI, sizeof(Class), 0, attributes, 0};  \
    static JxDTIRegistrar JX_DTI_CAT(gJxRegistrar_, __COUNTER__)(Class::DTI,               \
                                                              &jxCreateInstance<Class>)

// The same for an abstract class or one without a default constructor: nothing is created.
#define JX_DEFINE_ABSTRACT_CLASS(Class, Parent, attributes)                             \
    constinit JxDTI Class::DTI{#Class, &Parent::DTI, sizeof(Class), 0, attributes, 0};  \
    static JxDTIRegistrar JX_DTI_CAT(gJxRegistrar_, __COUNTER__)(Class::DTI, nullptr)

// Maps class names to allocator categories; applied to the whole tree once at start.
class JxClassCategoryMap {
public:
    struct Entry {
        char* name;
        uint32_t length;
        uint32_t category;
    };

    explicit JxClassCategoryMap(uint32_t capacity);
    virtual ~JxClassCategoryMap();
    JxClassCategoryMap(const JxClassCategoryMap&) = delete;
    JxClassCategoryMap& operator=(const JxClassCategoryMap&) = delete;

    // Entry whose name buffer holds only the terminating NUL at position `length`.
    virtual int addEmpty(uint32_t length, uint32_t category);
    // Index of the new entry, or -1 when the map is full (nothing added).
    virtual int add(const char* name, uint32_t category);
    // Category of the first entry with exactly this name, or kNotListed.
    virtual uint32_t find(const char* name) const;

    uint32_t getCount() const { return mCount; }
    uint32_t getCapacity() const { return mCapacity; }

private:
    int addEntry(Entry* entry);
    static Entry* makeEntry(const char* name, uint32_t length, uint32_t category);

    uint32_t mCapacity;
    uint32_t mCount = 0;
    Entry** mpEntries = nullptr;
};

// Applies the map to the whole tree.
void assignAllDTICategories(const JxClassCategoryMap& map);
// Applies it to one record and, recursively, its subtree.
void assignDTICategory(JxDTI* record, const JxClassCategoryMap& map);
