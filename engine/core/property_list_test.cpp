#include "engine/core/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_test_counting_allocator.h"

namespace {

JxProperty makeRecord(const char* name, uint16_t type = kJxPropU32) {
    JxProperty r;
    r.initVariable(nullptr, type, name, nullptr, 0, 0);
    return r;
}

std::vector<std::string> namesFromHead(const JxPropertyList& list) {
    std::vector<std::string> names;
    for (JxProperty* r = list.getHead(); r; r = r->mpOlder) names.push_back(r->mName);
    return names;
}

std::vector<std::string> namesInOrder(const JxPropertyList& list) {
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        JxProperty* r = list.getAt(i);
        if (!r) break;
        names.push_back(r->mName);
    }
    return names;
}

// Checks both link directions agree along the whole list.
void expectConsistentLinks(const JxPropertyList& list) {
    JxProperty* newer = nullptr;
    for (JxProperty* r = list.getHead(); r; r = r->mpOlder) {
        EXPECT_EQ(r->mpNewer, newer) << r->mName;
        newer = r;
    }
}

using Names = std::vector<std::string>;

TEST(PropertyList, AddedRecordsReadNewestFirstFromHeadAndInOrderThroughGetAt) {
    JxPropertyList list;
    EXPECT_EQ(list.getCount(), 0u);
    EXPECT_EQ(list.getLast(), nullptr);
    list.addProperty(makeRecord("A"));
    list.addProperty(makeRecord("B"));
    JxProperty* c = list.addProperty(makeRecord("C"));

    EXPECT_EQ(list.getHead(), c);
    EXPECT_EQ(c->mpNewer, nullptr);
    EXPECT_EQ(namesFromHead(list), (Names{"C", "B", "A"}));
    EXPECT_EQ(namesInOrder(list), (Names{"A", "B", "C"}));
    EXPECT_STREQ(list.getLast()->mName, "A");
    EXPECT_EQ(list.getCount(), 3u);
    expectConsistentLinks(list);
}

TEST(PropertyList, AddPropertyCopiesTheRecord) {
    JxPropertyList list;
    uint32_t value = 7;
    JxProperty proto;
    proto.initVariable(&value, kJxPropU32, "v", &value, 0x100, 0);
    JxProperty* r = list.addProperty(proto);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, &proto);
    EXPECT_EQ(r->mType, kJxPropU32);
    EXPECT_EQ(r->mAttr, 0x100);
    EXPECT_EQ(r->mpOwner, &value);
    EXPECT_EQ(r->mpData, &value);
    EXPECT_EQ(r->getU32(), 7u);
}

TEST(PropertyList, GetAtPastTheEndAnswersNullWithTheStepsPossible) {
    JxPropertyList list;
    uint32_t steps = 99;
    EXPECT_EQ(list.getAt(0, &steps), nullptr);
    EXPECT_EQ(steps, 0u);

    list.addProperty(makeRecord("A"));
    list.addProperty(makeRecord("B"));
    list.addProperty(makeRecord("C"));
    JxProperty* first = list.getAt(0, &steps);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mName, "A");
    EXPECT_EQ(steps, 0u);
    EXPECT_STREQ(list.getAt(2, &steps)->mName, "C");
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(list.getAt(3, &steps), nullptr);
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(list.getAt(100, &steps), nullptr);
    EXPECT_EQ(steps, 3u);
}

TEST(PropertyList, FindPropertyMatchesTypeAndExactNameFromTheNewest) {
    JxPropertyList list;
    JxProperty* oldX = list.addProperty(makeRecord("x", kJxPropU32));
    JxProperty* f = list.addProperty(makeRecord("speed", kJxPropF32));
    JxProperty* newX = list.addProperty(makeRecord("x", kJxPropU32));

    EXPECT_EQ(list.findProperty(kJxPropU32, "speed"), nullptr);
    EXPECT_EQ(list.findPropertyByName("speed"), f);
    EXPECT_EQ(list.findProperty(kJxPropF32, "speed"), f);
    EXPECT_EQ(list.findProperty(kJxPropU32, "x"), newX);
    EXPECT_NE(list.findProperty(kJxPropU32, "x"), oldX);
    EXPECT_EQ(list.findPropertyByName("Speed"), nullptr);  // case-sensitive
    EXPECT_EQ(list.findPropertyByName("spee"), nullptr);
    EXPECT_EQ(list.findPropertyByName(nullptr), nullptr);
    EXPECT_EQ(list.findProperty(kJxPropU32, nullptr), nullptr);
}

TEST(PropertyList, InsertCopyPlacesTheCopyAfterThePosition) {
    JxPropertyList list;
    JxProperty* a = list.addProperty(makeRecord("A"));
    list.addProperty(makeRecord("B"));
    JxProperty* c = list.addProperty(makeRecord("C"));

    list.insertCopy(makeRecord("X"), a);
    EXPECT_EQ(namesInOrder(list), (Names{"A", "X", "B", "C"}));
    EXPECT_EQ(list.getHead(), c);

    list.insertCopy(makeRecord("Y"), nullptr);
    EXPECT_EQ(namesInOrder(list), (Names{"Y", "A", "X", "B", "C"}));
    EXPECT_EQ(list.getHead(), c);
    expectConsistentLinks(list);
}

TEST(PropertyList, InsertCopyAfterTheHeadOrIntoAnEmptyListMovesTheHead) {
    JxPropertyList list;
    JxProperty* only = list.insertCopy(makeRecord("A"), nullptr);
    EXPECT_EQ(list.getHead(), only);
    JxProperty* z = list.insertCopy(makeRecord("Z"), only);
    EXPECT_EQ(list.getHead(), z);
    EXPECT_EQ(namesInOrder(list), (Names{"A", "Z"}));
    expectConsistentLinks(list);
}

TEST(PropertyList, CopyAllKeepsTheSourceOrderAndAnswersTheLastCopy) {
    JxPropertyList source;
    source.addProperty(makeRecord("s1"));
    source.addProperty(makeRecord("s2"));
    source.addProperty(makeRecord("s3"));

    JxPropertyList list;
    JxProperty* a = list.addProperty(makeRecord("A"));
    list.addProperty(makeRecord("B"));
    JxProperty* last = list.copyAll(source, a);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->mName, "s3");
    EXPECT_EQ(namesInOrder(list), (Names{"A", "s1", "s2", "s3", "B"}));
    EXPECT_EQ(namesInOrder(source), (Names{"s1", "s2", "s3"}));
    expectConsistentLinks(list);

    JxPropertyList front;
    front.addProperty(makeRecord("F"));
    front.copyAll(source, nullptr);
    EXPECT_EQ(namesInOrder(front), (Names{"s1", "s2", "s3", "F"}));

    JxPropertyList empty;
    EXPECT_EQ(list.copyAll(empty, a), a);
    EXPECT_EQ(list.getCount(), 5u);
}

TEST(PropertyList, CopyAllFromItselfDuplicatesEachRecordOnce) {
    JxPropertyList list;
    JxProperty* a = list.addProperty(makeRecord("A"));
    list.addProperty(makeRecord("B"));
    JxProperty* last = list.copyAll(list, a);
    EXPECT_STREQ(last->mName, "B");
    EXPECT_EQ(namesInOrder(list), (Names{"A", "A", "B", "B"}));
    expectConsistentLinks(list);
}

TEST(PropertyPool, ReleasedRecordsAreTakenAgainInReverseOrderOfRelease) {
    JxPropertyList list;
    JxProperty* a = list.addProperty(makeRecord("A"));
    JxProperty* b = list.addProperty(makeRecord("B"));
    JxProperty* c = list.addProperty(makeRecord("C"));
    const uint32_t freeBefore = getPropertyPoolStats().freeRecords;
    list.releaseAll();  // releases C, B, A
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(getPropertyPoolStats().freeRecords, freeBefore + 3);

    JxPropertyList again;
    EXPECT_EQ(again.addProperty(makeRecord("1")), a);
    EXPECT_EQ(again.addProperty(makeRecord("2")), b);
    EXPECT_EQ(again.addProperty(makeRecord("3")), c);
    EXPECT_EQ(getPropertyPoolStats().freeRecords, freeBefore);
}

TEST(PropertyPool, DestroyingAListReturnsItsRecords) {
    const uint32_t freeBefore = getPropertyPoolStats().freeRecords;
    auto* list = static_cast<JxPropertyList*>(JxPropertyList::DTI.newInstance());
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->getDTI()->getName(), "JxPropertyList");
    EXPECT_EQ(list->getDTI()->getParent(), &JxObject::DTI);
    for (int i = 0; i < 5; ++i) list->addProperty(makeRecord("r"));
    const uint32_t freeTaken = getPropertyPoolStats().freeRecords;
    delete list;
    EXPECT_EQ(getPropertyPoolStats().freeRecords, freeTaken + 5);
    EXPECT_GE(getPropertyPoolStats().freeRecords, freeBefore);
}

// Drains the free list, then the rest of the static block; the next record must come from a
// growth block. Holds however the pool was left by earlier tests.
TEST(PropertyPool, StaticBlockComesFirstThenGrowthBlocks) {
    const JxPropertyPoolStats start = getPropertyPoolStats();
    EXPECT_EQ(start.staticCapacity, 8192u);
    EXPECT_EQ(start.staticEnd - start.staticBegin, 8192);
    auto inStatic = [&](const JxProperty* r) {
        return r >= start.staticBegin && r < start.staticEnd;
    };

    JxPropertyList drained;
    for (uint32_t i = 0; i < start.freeRecords; ++i) drained.addProperty(makeRecord("free"));
    EXPECT_EQ(getPropertyPoolStats().freeRecords, 0u);

    JxPropertyList fromStatic;
    const uint32_t staticLeft = start.staticCapacity - start.staticUsed;
    for (uint32_t i = 0; i < staticLeft; ++i) {
        JxProperty* r = fromStatic.addProperty(makeRecord("static"));
        ASSERT_TRUE(inStatic(r)) << i;
    }
    EXPECT_EQ(getPropertyPoolStats().staticUsed, 8192u);

    JxPropertyList beyond;
    JxProperty* next = beyond.addProperty(makeRecord("growth"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(inStatic(next));
    EXPECT_GE(getPropertyPoolStats().growthBlocks, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % 16, 0u);
}

// Growth blocks come from the allocator of JxPropertyList's category and go back to it when
// the pool is released, even if the category changed meanwhile.
TEST(PropertyPool, GrowthBlocksUseTheListCategoryAllocatorAndAreReleased) {
    constexpr uint32_t kCategory = 63;
    CountingAllocator counting;
    JxAllocator* previous = getAllocator(kCategory);
    const uint32_t previousCategory = JxPropertyList::DTI.getCategory();
    setAllocator(kCategory, &counting);
    JxPropertyList::DTI.setCategory(kCategory);

    {
        // Fill the pool up to a growth boundary: drain the free list, then take records until
        // one needs a new block.
        JxPropertyList held;
        const uint32_t freeRecords = getPropertyPoolStats().freeRecords;
        for (uint32_t i = 0; i < freeRecords; ++i) held.addProperty(makeRecord("free"));
        counting.fail = true;
        JxProperty* failed = nullptr;
        for (uint32_t i = 0; i < 8192 + 1024 + 1; ++i) {
            failed = held.addProperty(makeRecord("fill"));
            if (!failed) break;
        }
        ASSERT_EQ(failed, nullptr)
            << "a growth block was expected within one static and one growth block";
        const uint32_t count = held.getCount();

        counting.fail = false;
        JxProperty* grown = held.addProperty(makeRecord("grown"));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(held.getCount(), count + 1);
        EXPECT_EQ(counting.allocs.load(), 1);
        EXPECT_GE(counting.lastSize.load(), 1024 * sizeof(JxProperty));
        EXPECT_EQ(counting.lastAlignment.load(), 16u);
    }

    JxPropertyList::DTI.setCategory(previousCategory);
    setAllocator(kCategory, previous);

    releasePropertyPool();
    EXPECT_EQ(counting.frees.load(), 1);
    const JxPropertyPoolStats after = getPropertyPoolStats();
    EXPECT_EQ(after.growthBlocks, 0u);

    // The pool stays usable: released static records first, then new growth blocks.
    JxPropertyList list;
    for (int i = 0; i < 10; ++i) ASSERT_NE(list.addProperty(makeRecord("after")), nullptr);
    for (JxProperty* r = list.getHead(); r; r = r->mpOlder)
        EXPECT_TRUE(r >= after.staticBegin && r < after.staticEnd);
}

TEST(PropertyPool, ListsOnSeveralThreadsNeverShareRecords) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    constexpr uint32_t kRecords = 16;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            int tag = t;
            for (int round = 0; round < kRounds; ++round) {
                JxPropertyList list;
                for (uint32_t i = 0; i < kRecords; ++i) {
                    JxProperty r;
                    r.initVariable(&tag, kJxPropU32, "t", nullptr, 0, i);
                    list.addProperty(r);
                }
                uint32_t expected = kRecords;
                for (JxProperty* r = list.getHead(); r; r = r->mpOlder)
                    if (r->mpOwner != &tag || r->mCount != --expected) ++failures[t];
                if (list.getCount() != kRecords) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(PropertyRecord, InitVariableAndInitAccessorFillEveryField) {
    JxProperty r;
    std::memset(static_cast<void*>(&r), 0xCD, sizeof r);
    int owner = 0;
    uint32_t data = 0;
    r.initVariable(&owner, kJxPropU32, "v", &data, kJxPropAttrAccessor | kJxPropAttrSaveMode1, 4);
    EXPECT_STREQ(r.mName, "v");
    EXPECT_EQ(r.mType, kJxPropU32);
    EXPECT_EQ(r.mAttr, kJxPropAttrSaveMode1);  // a variable never carries the accessor bit
    EXPECT_EQ(r.mpOwner, &owner);
    EXPECT_EQ(r.mpData, &data);
    EXPECT_EQ(r.mCount, 4u);
    EXPECT_EQ(r.mSetter, nullptr);
    EXPECT_EQ(r.mCountSetter, nullptr);
    EXPECT_EQ(r.mIndex, 0u);
    EXPECT_EQ(r.mpNewer, nullptr);
    EXPECT_EQ(r.mpOlder, nullptr);

    std::memset(static_cast<void*>(&r), 0xCD, sizeof r);
    auto get = +[](void*) -> uint32_t { return 1; };
    auto set = +[](void*, uint32_t) {};
    auto count = +[](void*) -> uint32_t { return 2; };
    r.initAccessor(&owner, kJxPropU32, "a", jxPropertyFn(get), jxPropertyFn(set), 0x20,
                   jxPropertyFn(count), nullptr);
    EXPECT_EQ(r.mAttr, 0x20 | kJxPropAttrAccessor);
    EXPECT_EQ(r.mGetter, jxPropertyFn(get));
    EXPECT_EQ(r.mSetter, jxPropertyFn(set));
    EXPECT_EQ(r.mCountGetter, jxPropertyFn(count));
    EXPECT_EQ(r.mCountSetter, nullptr);
    EXPECT_EQ(r.mIndex, 0u);
    EXPECT_EQ(r.mpNewer, nullptr);
    EXPECT_EQ(r.mpOlder, nullptr);
    EXPECT_EQ(r.getCount(), 2u);
}

TEST(PropertyList, ConveniencesBuildTheRecordsClassesPublish) {
    struct Owner {
        char name[8] = "abc";
        uint16_t type = 3;
        uint32_t total = 40;
    } owner;
    JxPropertyList list;
    JxProperty* name = list.addCString(&owner, "mName", owner.name, sizeof owner.name, 3);
    JxProperty* type = list.addVariable(&owner, "mType", kJxPropU16, &owner.type, 1);
    auto getTotal = +[](void* o) -> uint32_t { return static_cast<Owner*>(o)->total; };
    auto setTotal = +[](void* o, uint32_t v) { static_cast<Owner*>(o)->total = v; };
    JxProperty* total = list.addAccessor(&owner, "Total", kJxPropU32, getTotal, setTotal, 0);
    JxProperty* group = list.addMarker("Group", kJxPropGroup);

    EXPECT_EQ(name->mType, kJxPropCString);
    EXPECT_EQ(name->mCount, sizeof owner.name);
    EXPECT_EQ(name->mAttr, 3);
    EXPECT_STREQ(name->getString(), "abc");
    EXPECT_EQ(type->getU16(), 3u);
    EXPECT_EQ(type->mAttr, 1);
    EXPECT_TRUE(total->usesAccessors());
    EXPECT_EQ(total->getU32(), 40u);
    total->setU32(41);
    EXPECT_EQ(owner.total, 41u);
    EXPECT_EQ(group->mType, kJxPropGroup);
    EXPECT_EQ(group->mAttr & kJxPropAttrNoSave, kJxPropAttrNoSave);
    EXPECT_EQ(namesInOrder(list), (Names{"mName", "mType", "Total", "Group"}));
}

TEST(PropertyList, AllocatorsPublishTheirFields) {
    JxDefaultAllocator allocator;
    JxPropertyList list;
    allocator.registerProperties(&list);
    JxProperty* name = list.findProperty(kJxPropCString, "mName");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->getString(), allocator.getName());
    JxProperty* total = list.findProperty(kJxPropU32, "Total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->getU32(), allocator.getTotalSize());
}

}  // namespace
