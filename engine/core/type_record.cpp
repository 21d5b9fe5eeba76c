/*
 * Keeps the runtime type records in two structures at once: a tree under a hidden root, used for
 * ancestry and category inheritance, and 256 id chains, used for lookup by id. Registrars link
 * records into both, and the lookups, the sort and the category pass then walk those links. The
 * category pass reads a JxClassCategoryMap of class names and stores a category in the records;
 * the allocation helpers turn that category into an allocator. Records must therefore be
 * registered before they can be found, sorted or given a category.
 */
#include "engine/core/type_record.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/crc32.h"

namespace {

// Constant initialization puts the root and the chain heads in place before any dynamic
// initializer runs, so registrars in other translation units may run in any order.
constinit JxDTI gRootDTI;
constinit JxDTI* gChains[256] = {};

bool nameLess(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") < 0;
}

void exitHandler() { jxDisableAllCreators(); }

}  // namespace

constinit JxDTI JxObject::DTI{"JxObject", nullptr, sizeof(JxObject), 0, kJxDTIAbstract, 0};
static JxDTIRegistrar gJxObjectRegistrar(JxObject::DTI, nullptr);

JxDTI* getRootDTI() { return &gRootDTI; }

// Clearing the top bit keeps ids within 0 to 0x7fffffff.
uint32_t makeDTIId(const char* name) { return crc32Update(name, 0xFFFFFFFFu) & 0x7fffffffu; }

// Repeated calls do nothing, which matters because a second append would make the lists circular.
// A preset nonzero id is kept apart from its top bit; zero means the id is derived from the name.
// A record without a parent goes under the root.
void JxDTI::registerRecord() {
    if (mRegistered) return;
    mRegistered = true;
    if (mId == 0) mId = makeDTIId(mName);
    mId &= 0x7fffffffu;
    if (!mpParent) mpParent = &gRootDTI;
    // Append to the parent's child list. Our own first-child field is left alone: children
    // registered earlier may already have linked themselves to us.
    if (!mpParent->mpChild) {
        mpParent->mpChild = this;
    } else {
        // Appending at the tail keeps siblings in registration order until sortDTITree reorders
        // them.
        JxDTI* last = mpParent->mpChild;
        while (last->mpNext) last = last->mpNext;
        last->mpNext = this;
        mpNext = nullptr;
    }
    // Append to the end of the id chain.
    JxDTI** link = &gChains[mId & 0xff];
    while (*link) link = &(*link)->mpChainNext;
    *link = this;
    mpChainNext = nullptr;
}

// Overwrites the category of the whole subtree, including values set there earlier, so callers go
// from the top down.
void JxDTI::propagateCategory() {
    for (JxDTI* c = mpChild; c; c = c->mpNext) {
        c->setCategory(getCategory());
        c->propagateCategory();
    }
}

// A record counts as a kind of itself. A null `other` gives false, because the loop ends before
// comparing a null record.
bool JxDTI::isKindOf(const JxDTI* other) const {
    for (const JxDTI* r = this; r; r = r->mpParent)
        if (r == other) return true;
    return false;
}

// The low eight bits pick the chain: id 0x12345678 is searched in chain 0x78. With equal ids the
// record registered first is returned.
JxDTI* findDTI(uint32_t id) {
    for (JxDTI* r = gChains[id & 0xff]; r; r = r->mpChainNext)
        if (r->mId == id) return r;
    return nullptr;
}

// Searches depth first, parent before children, so among equal names the result depends on sibling
// order and can change after sortDTITree.
JxDTI* findDTIByName(const char* name, JxDTI* start) {
    if (!name || !start) return nullptr;
    if (start->getName() && std::strcmp(start->getName(), name) == 0) return start;
    for (JxDTI* c = start->getChild(); c; c = c->getNext())
        if (JxDTI* found = findDTIByName(name, c)) return found;
    return nullptr;
}

void JxDTI::sortSubtree(JxDTI* record) {
    // Selection sort of the child list; the earliest of equal names stays the candidate.
    JxDTI* sortedHead = nullptr;
    JxDTI* sortedTail = nullptr;
    while (record->mpChild) {
        // Holding the address of the link, not the record, lets the head and inner records be
        // unlinked the same way. Children C, A, B are taken out as A, B, C.
        JxDTI** bestLink = &record->mpChild;
        for (JxDTI** link = &record->mpChild; *link; link = &(*link)->mpNext)
            if (nameLess((*link)->mName, (*bestLink)->mName)) bestLink = link;
        JxDTI* best = *bestLink;
        *bestLink = best->mpNext;
        best->mpNext = nullptr;
        if (sortedTail)
            sortedTail->mpNext = best;
        else
            sortedHead = best;
        sortedTail = best;
    }
    record->mpChild = sortedHead;
    for (JxDTI* c = record->mpChild; c; c = c->mpNext) sortSubtree(c);
}

void sortDTITree() { JxDTI::sortSubtree(&gRootDTI); }

void jxDisableAllCreators() {
    for (JxDTI* head : gChains)
        for (JxDTI* r = head; r; r = r->mpChainNext) r->mCreate = nullptr;
    // The root is in no id chain, so the loop above does not reach it.
    gRootDTI.mCreate = nullptr;
}

JxDTIRegistrar::JxDTIRegistrar(JxDTI& record, JxCreateFn create) {
    // The function-local static makes the first registrar install the exit handler and later ones
    // skip it.
    static const bool registeredExit = (std::atexit(exitHandler), true);
    (void)registeredExit;
    record.registerRecord();
    record.setCreator(create);
}

JxAllocator* getDTIAllocator(const JxDTI* record) { return getAllocator(record->getCategory()); }

void* jxAllocateFor(const JxDTI& record, std::size_t size, uint32_t tag) noexcept {
    JxAllocator* a = getDTIAllocator(&record);
    return a ? a->allocate(size, 16, tag) : nullptr;
}

// The allocator is looked up again from the record's current category, so that category must not
// change between allocating a block and freeing it.
void jxFreeFor(const JxDTI& record, void* block) noexcept {
    if (!block) return;
    if (JxAllocator* a = getDTIAllocator(&record)) a->free(block);
}

void* jxGlobalAlloc(std::size_t size) noexcept {
    JxAllocator* a = getAllocator(kJxAllocGlobal);
    return a ? a->allocate(size, 16) : nullptr;
}

void jxGlobalFree(void* block) noexcept {
    if (!block) return;
    if (JxAllocator* a = getAllocator(kJxAllocGlobal)) a->free(block);
}

// JxObject

int JxObject::open(intptr_t) { return 0; }
bool JxObject::isActive() { return true; }
void JxObject::registerProperties(JxPropertyList*) {}
JxDTI* JxObject::getDTI() const { return &DTI; }
// Being noexcept, a null return makes the new-expression yield null without running the
// constructor.
void* JxObject::operator new(std::size_t size) noexcept { return jxGlobalAlloc(size); }
void JxObject::operator delete(void* block) { jxGlobalFree(block); }

// JxClassCategoryMap

JxClassCategoryMap::JxClassCategoryMap(uint32_t capacity) : mCapacity(capacity) {
    JxAllocator* a = getAllocator(kJxAllocDefault);
    mpEntries = static_cast<Entry**>(a->allocate(sizeof(Entry*) * (capacity ? capacity : 1), 16));
    // Zero capacity makes later adds return -1 instead of writing through the null array.
    if (!mpEntries) mCapacity = 0;
}

JxClassCategoryMap::~JxClassCategoryMap() {
    JxAllocator* a = getAllocator(kJxAllocDefault);
    for (uint32_t i = 0; i < mCount; ++i) {
        if (!mpEntries[i]) continue;
        a->free(mpEntries[i]->name);
        a->free(mpEntries[i]);
    }
    a->free(mpEntries);
}

// The caller has already checked the capacity. A null entry still takes a slot, so the returned
// index matches the position.
int JxClassCategoryMap::addEntry(Entry* entry) {
    mpEntries[mCount] = entry;
    return static_cast<int>(mCount++);
}

// Reserves a zero-filled name of `length` bytes plus the NUL.
int JxClassCategoryMap::addEmpty(uint32_t length, uint32_t category) {
    if (mCount >= mCapacity) return -1;
    return addEntry(makeEntry(nullptr, length, category));
}

int JxClassCategoryMap::add(const char* name, uint32_t category) {
    if (mCount >= mCapacity || !name) return -1;
    return addEntry(makeEntry(name, static_cast<uint32_t>(std::strlen(name)), category));
}

JxClassCategoryMap::Entry* JxClassCategoryMap::makeEntry(const char* name, uint32_t length,
                                                         uint32_t category) {
    // An entry whose storage cannot be had is counted as null and skipped by find.
    JxAllocator* a = getAllocator(kJxAllocDefault);
    auto* e = static_cast<Entry*>(a->allocate(sizeof(Entry), 16));
    if (!e) return nullptr;
    e->name = static_cast<char*>(a->allocate(length + 1, 16));
    if (!e->name) {
        a->free(e);
        return nullptr;
    }
    if (name)
        std::memcpy(e->name, name, length);
    else
        std::memset(e->name, 0, length);
    e->name[length] = '\0';
    e->length = length;
    e->category = category;
    return e;
}

// The first match in insertion order wins when a name was added twice.
uint32_t JxClassCategoryMap::find(const char* name) const {
    if (!name) return JxDTI::kNotListed;
    for (uint32_t i = 0; i < mCount; ++i) {
        const Entry* e = mpEntries[i];
        if (e && std::strcmp(e->name, name) == 0) return e->category;
    }
    return JxDTI::kNotListed;
}

// Category assignment

namespace {

// Category listed for the record or its nearest listed ancestor below JxObject.
uint32_t findListedCategory(const JxDTI* record, const JxClassCategoryMap& map) {
    // Stopping before JxObject keeps its listing from counting as a match, which would cut off the
    // search through enclosing scopes.
    for (const JxDTI* r = record; r && r != &JxObject::DTI; r = r->getParent()) {
        uint32_t c = map.find(r->getName());
        if (c != JxDTI::kNotListed) return c;
    }
    return JxDTI::kNotListed;
}

// Ends the text before its last scope ("A::B::C" -> "A::B"), ignoring "::" inside template
// arguments. False when nothing can be stripped.
bool stripLastScope(char* name) {
    size_t n = std::strlen(name);
    int depth = 0;
    // Runs backwards, so '>' opens a nesting level and '<' closes it. "A::B<C::D>" skips the inner
    // "::" and becomes "A". Stopping at index 1 keeps name[i - 1] in range.
    for (size_t i = n; i-- > 1;) {
        char ch = name[i];
        if (ch == '>')
            ++depth;
        else if (ch == '<')
            --depth;
        else if (ch == ':' && depth == 0) {
            name[i - 1] = '\0';
            return true;
        }
    }
    return false;
}

void assignWithScratch(JxDTI* record, const JxClassCategoryMap& map, char* scratch,
                       size_t scratchSize) {
    uint32_t c = findListedCategory(record, map);
    if (c == JxDTI::kNotListed && record->getName()) {
        std::strncpy(scratch, record->getName(), scratchSize - 1);
        // strncpy leaves no NUL when the name fills the buffer; longer names are cut.
        scratch[scratchSize - 1] = '\0';
        // For "A::B::C" this tries "A::B" in the map, then the record of that name with its
        // ancestors, then does the same for "A".
        while (c == JxDTI::kNotListed && stripLastScope(scratch)) {
            c = map.find(scratch);
            if (c == JxDTI::kNotListed) {
                if (JxDTI* scope = findDTIByName(scratch, getRootDTI()))
                    c = findListedCategory(scope, map);
            }
        }
    }
    if (c != JxDTI::kNotListed) {
        // The subtree is filled before the children are visited, so a child's own listing replaces
        // the inherited value. The reverse order would wipe it out.
        record->setCategory(c);
        record->propagateCategory();
    }
    // The scratch text is no longer needed at this level, so the whole recursion can share one
    // buffer.
    for (JxDTI* child = record->getChild(); child; child = child->getNext())
        assignWithScratch(child, map, scratch, scratchSize);
}

constexpr size_t kScratchSize = 512;

}  // namespace

void assignDTICategory(JxDTI* record, const JxClassCategoryMap& map) {
    char scratch[kScratchSize];
    assignWithScratch(record, map, scratch, sizeof(scratch));
}

void assignAllDTICategories(const JxClassCategoryMap& map) {
    JxDTI* object = &JxObject::DTI;
    uint32_t c = map.find(object->getName());
    // JxObject's category is spread first as the default for its descendants; the loop below then
    // refines it.
    if (c != JxDTI::kNotListed) {
        object->setCategory(c);
        object->propagateCategory();
    }
    JxAllocator* a = getAllocator(kJxAllocDefault);
    char* scratch = static_cast<char*>(a->allocate(kScratchSize, 16));
    // Without scratch storage only the default spread above takes effect.
    if (!scratch) return;
    for (JxDTI* child = object->getChild(); child; child = child->getNext())
        assignWithScratch(child, map, scratch, kScratchSize);
    a->free(scratch);
}
