/*
 * Runs the game's real memory set-up and checks its results through the engine's own queries: the
 * allocator table, the category names and the category stored in each class record. Probe records
 * registered here join the engine's class tree, so the class list is also tried on names whose
 * outcome is known. The tests share process-wide state, so the fixture puts the table, categories
 * and names back after each one. One test goes on through tear-down and the rebuild of a single
 * heap.
 */
#include "game/host/engine_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/allocator.h"
#include "engine/core/allocator_test_support.h"
#include "engine/core/jx_array.h"
#include "engine/core/jx_map.h"
#include "engine/core/jx_string.h"
#include "engine/core/jx_thread.h"
#include "engine/core/jx_tree.h"
#include "engine/core/property_list.h"
#include "engine/core/scalable_allocator.h"
#include "engine/core/type_record.h"

namespace {

// Records that exist only here, to see the class list reach nested and derived classes.
constinit JxDTI gUnitProbe{"cUnit::HeapProbe", &JxObject::DTI, 16, 0, 0, 0};
constinit JxDTI gPhysicsProbe{"nPhysics::System::HeapProbe", &JxObject::DTI, 16, 0, 0, 0};
constinit JxDTI gUuidProbe{"cUUID::HeapProbe", &JxObject::DTI, 16, 0, 0, 0};
constinit JxDTI gAreaProbe{"cArea::HeapProbe", &JxObject::DTI, 16, 0, 0, 0};
// The name has no scope of its own, so the expected Area category can only come from the parent
// record.
constinit JxDTI gAreaProbeChild{"HeapProbeChild", &gAreaProbe, 16, 0, 0, 0};
// Neither its name nor its parent leads to a listed category, so it shows what a class outside the
// list ends up with.
constinit JxDTI gUnlistedProbe{"HeapProbeUnlisted", &JxObject::DTI, 16, 0, 0, 0};
// The registrars are built during static initialization, before a test can run. The records are
// constinit and so already complete by then, whatever the order of construction.
JxDTIRegistrar gProbeRegistrars[] = {{gUnitProbe, nullptr},      {gPhysicsProbe, nullptr},
                                     {gUuidProbe, nullptr},      {gAreaProbe, nullptr},
                                     {gAreaProbeChild, nullptr}, {gUnlistedProbe, nullptr}};

// Walks the tree depth first and sets every descendant to 0. The record passed in keeps its own
// category.
void resetCategories(JxDTI* record) {
    for (JxDTI* c = record->getChild(); c; c = c->getNext()) {
        c->setCategory(0);
        resetCategories(c);
    }
}

// Compares the exact type record, so an allocator of a derived class gives null too, as does an
// empty table entry. Callers check for null before using the result.
JxScalableAllocator* asHeap(JxAllocator* a) {
    return a && a->getDTI() == &JxScalableAllocator::DTI ? static_cast<JxScalableAllocator*>(a)
                                                         : nullptr;
}

// Builds the game's memory and puts the process back as it was afterwards: the allocator
// table, the string allocator, every record's category and the category names.
class EngineMemory : public ::testing::Test {
protected:
    void SetUp() override { mRegisteredBefore = getRegisteredAllocatorCount(); }

    // Runs even when an ASSERT ends a test early, so a half-finished test doesn't leave its heaps
    // or categories to the next one.
    void TearDown() override {
        jx::test::restoreDefaultAllocators();
        resetCategories(getRootDTI());
        initAllocatorCategoryNames();
    }

    uint32_t mRegisteredBefore = 0;
};

struct ExpectedHeap {
    const char* name;
    uint16_t memoryType;
    uint32_t megabytes;
    uint32_t granularity;
    uint32_t managers;
    std::initializer_list<uint32_t> entries;
};

// Written out separately from the game's own table, so a change to a heap there has to be repeated
// here. A heap with several entries is one heap shared by them: "Unit" serves 12, 17, 18 and 19.
const ExpectedHeap kExpectedHeaps[] = {
    {"Global", 0, 64, 4096, 8, {1}},
    {"Temp", 0, 256, 4096, 8, {5}},
    {"Resource", 0, 256, 4096, 8, {8, 10}},
    {"System", 4, 48, 1, 1, {11, 16}},
    {"Unit", 4, 32, 4096, 8, {12, 17, 18, 19}},
    {"Area", 3, 1, 4096, 8, {13}},
    {"Array/String", 3, 64, 4096, 8, {2, 3}},
    {"Sound", 2, 16, 4096, 8, {14}},
    {"Collision", 3, 4, 1, 8, {4}},
    {"Physics", 3, 16, 4096, 8, {15}},
};

TEST_F(EngineMemory, HeapsServeTheirTableEntries) {
    ASSERT_TRUE(setupAllocatorCategories());
    // Counts heaps, not table entries: the ten heaps fill sixteen entries. The difference is taken
    // because other allocators may be registered before set-up.
    EXPECT_EQ(getRegisteredAllocatorCount(), mRegisteredBefore + 10);
    bool heapEntry[kJxAllocCategoryMax] = {};
    for (const ExpectedHeap& e : kExpectedHeaps) {
        JxScalableAllocator* heap = nullptr;
        for (uint32_t entry : e.entries) {
            JxScalableAllocator* h = asHeap(getAllocator(entry));
            ASSERT_NE(h, nullptr) << e.name << " entry " << entry;
            // The heap found at the first entry becomes the reference, and the later entries must
            // hold the same pointer, not merely an equal heap.
            if (!heap) heap = h;
            EXPECT_EQ(h, heap) << e.name << " entry " << entry;
            heapEntry[entry] = true;
        }
        EXPECT_STREQ(heap->getName(), e.name);
        EXPECT_EQ(heap->getType(), e.memoryType) << e.name;
        // Megabytes become bytes by the shift: 64 << 20 is 67108864. The largest row, 256, gives
        // 268435456, which still fits in 32 bits.
        EXPECT_EQ(heap->getRegionSize(), e.megabytes << 20) << e.name;
        EXPECT_EQ(heap->getTotalSize(), e.megabytes << 20) << e.name;
        EXPECT_EQ(heap->getGranularity(), e.granularity) << e.name;
        EXPECT_EQ(heap->getManagerCount(), e.managers) << e.name;
        EXPECT_EQ(heap->getAttr(), 6) << e.name;
        EXPECT_EQ(heap->getUsedSize(), 0u) << e.name;
    }
    // Entries that no row claimed must still hold the static default allocator, which catches a
    // heap stored in a wrong slot.
    for (uint32_t c = 0; c < kJxAllocCategoryMax; ++c) {
        if (!heapEntry[c]) {
            EXPECT_EQ(getAllocator(c), getStaticDefaultAllocator()) << c;
        }
    }
    EXPECT_EQ(getStringAllocator(), getAllocator(kJxAllocString));
}

TEST_F(EngineMemory, AllocationsLandInTheNamedHeaps) {
    ASSERT_TRUE(setupAllocatorCategories());
    JxAllocator* global = getAllocator(kJxAllocGlobal);
    void* p = jxGlobalAlloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(global->getUsedSize(), 0u);
    // The heap reports the size asked for, not one rounded up to its granularity of 4096.
    EXPECT_EQ(global->getSize(p), 100u);
    jxGlobalFree(p);
    EXPECT_EQ(global->getUsedSize(), 0u);

    JxAllocator* strings = getAllocator(kJxAllocString);
    {
        // The inner block ends the string's life before the last check, so its memory must be back
        // in the heap by then.
        JxString text("a text long enough to need a block of its own");
        EXPECT_GT(strings->getUsedSize(), 0u);
    }
    EXPECT_EQ(strings->getUsedSize(), 0u);
}

TEST_F(EngineMemory, CategoryNamesAndClassCategories) {
    ASSERT_TRUE(setupAllocatorCategories());
    const char* names[] = {"RESOURCE", "SYSTEM", "UNIT",   "AREA", "SOUND",      "PHYSICS",
                           "NETWORK",  "AI",     "EFFECT", "GUI",  "INSTANCING", "TEST_UNIT"};
    // Index i stands for category 10 + i, so the twelve names cover 10 to 21 and the count below
    // is 22.
    for (uint32_t i = 0; i < 12; ++i) EXPECT_STREQ(getAllocatorCategoryName(10 + i), names[i]);
    EXPECT_STREQ(getAllocatorCategoryName(0), "DEFAULT");
    EXPECT_EQ(getAllocatorCategoryCount(), 22u);

    struct Case {
        const JxDTI* record;
        uint32_t category;
    };
    const Case probes[] = {
        {&gUnitProbe, kJxAllocUnit},        // enclosing scope listed
        {&gPhysicsProbe, kJxAllocPhysics},  // "nPhysics::System" listed as a whole
        {&gUuidProbe, kJxAllocDevelop},     // first of two entries wins
        {&gAreaProbe, kJxAllocArea},
        {&gAreaProbeChild, kJxAllocArea},  // inherits what its parent received
        {&gUnlistedProbe, kJxAllocDefault},
    };
    for (const Case& c : probes)
        EXPECT_EQ(c.record->getCategory(), c.category) << c.record->getName();

    // Engine classes take their listed category, or their parent's or scope's.
    const Case engine[] = {
        {&JxArray::DTI, kJxAllocArray},
        {&JxHeapArray::DTI, kJxAllocArray},
        {&JxMap::DTI, kJxAllocArray},
        {&JxTree::DTI, kJxAllocArray},
        {&JxTree::Node::DTI, kJxAllocArray},
        {&JxPropertyList::DTI, kJxAllocArray},
        {&JxThread::DTI, kJxAllocGlobal},
        {&JxAllocator::DTI, kJxAllocDefault},
        {&JxScalableAllocator::DTI, kJxAllocDefault},
    };
    for (const Case& c : engine)
        EXPECT_EQ(c.record->getCategory(), c.category) << c.record->getName();
}

TEST_F(EngineMemory, DestroyThenRebuildTheGlobalHeap) {
    ASSERT_TRUE(setupAllocatorCategories());
    // Set-up left the string allocator on the heap of entry 2, which the next call takes down, so
    // it is moved to the static default first.
    setStringAllocator(getStaticDefaultAllocator());
    destroyAllocators();
    EXPECT_EQ(getAllocator(0), getStaticDefaultAllocator());
    // Entries that held the default allocator after set-up, such as 6 and 7, are null now as well;
    // entry 0 alone stays usable.
    for (uint32_t c = 1; c < kJxAllocCategoryMax; ++c) EXPECT_EQ(getAllocator(c), nullptr) << c;
    EXPECT_EQ(getRegisteredAllocatorCount(), 1u);

    ASSERT_TRUE(rebuildGlobalHeap());
    JxScalableAllocator* global = asHeap(getAllocator(kJxAllocGlobal));
    ASSERT_NE(global, nullptr);
    EXPECT_STREQ(global->getName(), "Global");
    EXPECT_EQ(global->getRegionSize(), 64u << 20);
    EXPECT_EQ(global->getManagerCount(), 8u);
    EXPECT_EQ(global->getGranularity(), 4096u);
    EXPECT_EQ(global->getAttr(), 6);
    // The rebuild fills entry 1 only, so code running after it can't count on the string entry or
    // the other heaps.
    EXPECT_EQ(getAllocator(kJxAllocString), nullptr);
    void* p = jxGlobalAlloc(64);
    EXPECT_NE(p, nullptr);
    jxGlobalFree(p);
    // Tear-down works a second time, with just the rebuilt heap in place, and ends in the same
    // state as the first.
    destroyAllocators();
    EXPECT_EQ(getAllocator(kJxAllocGlobal), nullptr);
    EXPECT_EQ(getAllocator(0), getStaticDefaultAllocator());
}

}  // namespace
