/*
 * Tests JxArray's growth, removal, ownership, sorting and published properties, with item buffers
 * routed to a counting allocator that can be told to fail. Items write their value to a shared log
 * when deleted, so the log shows both which elements an array deleted and in what order. Tests
 * take items from item() when the fixture is to delete them and from owned() when an array will.
 * values() turns an array into plain integers for comparison.
 */
#include "engine/core/jx_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"

namespace {

// Item buffers come from a counting allocator through the ARRAY table entry.
class JxArrayTest : public ::testing::Test {
protected:
    // Runs after the arrays local to the test body are gone and before the members are destroyed,
    // so deleted items can still write to mLog.
    ~JxArrayTest() override {
        for (LoggedItem* item : mItems) delete item;
    }

    // Items owned by the fixture (deleted at the end unless handed to an owning array).
    LoggedItem* item(int value) {
        // Kept in creation order, so a test that calls only item(0), item(1) and so on can find
        // them as mItems[0], mItems[1].
        mItems.push_back(new LoggedItem(value, &mLog));
        return mItems.back();
    }
    // An item the test hands over to an array.
    LoggedItem* owned(int value) { return new LoggedItem(value, &mLog); }

    std::vector<int> values(const JxArray& a) const {
        std::vector<int> out;
        for (uint32_t i = 0; i < a.getLength(); ++i) {
            auto* e = static_cast<LoggedItem*>(a.getAt(i));
            // Null slots show up as -1, which is why the items here carry values of 0 and up.
            out.push_back(e ? e->value() : -1);
        }
        return out;
    }

    // Declared before mScope, which holds its address: members are destroyed in reverse order, so
    // the table entry is given up while the allocator still exists.
    CountingAllocator mStorage;
    ScopedClassAllocator mScope{JxArray::DTI, kJxAllocArray, &mStorage};
    std::vector<int> mLog;
    std::vector<LoggedItem*> mItems;
};

TEST(JxArrayRecord, ClassesAreRegistered) {
    EXPECT_EQ(findDTIByName("JxArray", getRootDTI()), &JxArray::DTI);
    EXPECT_EQ(findDTIByName("JxHeapArray", getRootDTI()), &JxHeapArray::DTI);
    EXPECT_EQ(JxArray::DTI.getParent(), &JxObject::DTI);
    EXPECT_EQ(JxHeapArray::DTI.getParent(), &JxArray::DTI);
    for (JxDTI* record : {&JxArray::DTI, &JxHeapArray::DTI}) {
        // Creates the object from its record alone, then checks that it reports that same record,
        // which would fail if the derived class answered with its parent's.
        JxObject* o = record->newInstance();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->getDTI(), record);
        EXPECT_EQ(static_cast<JxArray*>(o)->getLength(), 0u);
        delete o;
    }
}

TEST_F(JxArrayTest, NewArrayIsEmpty) {
    JxArray a;
    EXPECT_EQ(a.getLength(), 0u);
    EXPECT_EQ(a.getCapacity(), 0u);
    EXPECT_FALSE(a.getAutoDelete());
    // No buffer exists until the first element needs one, so an unused array costs no allocation.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.getAt(0), nullptr);
}

TEST_F(JxArrayTest, SeventeenthPushGrowsFrom16To32AndKeepsElements) {
    JxArray a;
    std::vector<JxObject*> pushed;
    for (int i = 0; i < 16; ++i) {
        pushed.push_back(item(i));
        ASSERT_TRUE(a.push(pushed.back()));
    }
    EXPECT_EQ(a.getCapacity(), 16u);
    pushed.push_back(item(16));
    ASSERT_TRUE(a.push(pushed.back()));
    // The first push reserves 16 slots; the seventeenth finds length equal to capacity and
    // reserves 16 + 16.
    EXPECT_EQ(a.getCapacity(), 32u);
    EXPECT_EQ(a.getLength(), 17u);
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(a.getAt(i), pushed[i]) << i;
    EXPECT_EQ(a.getAt(17), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
    EXPECT_EQ(mStorage.live(), 1);  // the 16-slot buffer went back
}

TEST_F(JxArrayTest, ReserveCopiesIntoAZeroedBufferAndRefusesBelowLength) {
    JxArray a;
    a.push(item(1));
    a.push(item(2));
    ASSERT_TRUE(a.reserve(40));
    EXPECT_EQ(a.getCapacity(), 40u);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
    // Reads through data() because getAt answers null past the length whatever the buffer holds.
    for (uint32_t i = 2; i < 40; ++i) EXPECT_EQ(a.data()[i], nullptr);
    // A capacity of 1 could not hold the two elements, so the call is refused instead of dropping
    // one.
    EXPECT_FALSE(a.reserve(1));
    EXPECT_EQ(a.getCapacity(), 40u);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
}

struct ShrinkCase {
    uint32_t to;
    // In order of deletion, so the sequence matters as well as the set.
    std::vector<int> deleted;
    std::vector<int> kept;
};

class JxArrayShrink : public JxArrayTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(JxArrayShrink, AutoDeletingArrayDeletesFromTheEnd) {
    JxArray a;
    a.setAutoDelete(true);
    for (int i = 0; i < 5; ++i) a.push(owned(i));
    ASSERT_TRUE(a.resize(GetParam().to));
    EXPECT_EQ(mLog, GetParam().deleted);
    EXPECT_EQ(values(a), GetParam().kept);
    // Shrinking drops elements but not the buffer, even at length 0.
    EXPECT_EQ(a.getCapacity(), 16u);
}

// The last case asks for the current length, where neither growing nor shrinking has anything to
// do.
INSTANTIATE_TEST_SUITE_P(Lengths, JxArrayShrink,
                         ::testing::Values(ShrinkCase{3, {4, 3}, {0, 1, 2}},
                                           ShrinkCase{2, {4, 3, 2}, {0, 1}},
                                           ShrinkCase{0, {4, 3, 2, 1, 0}, {}},
                                           ShrinkCase{5, {}, {0, 1, 2, 3, 4}}));

TEST_F(JxArrayTest, ShrinkingWithoutAutoDeleteDeletesNothing) {
    JxArray a;
    for (int i = 0; i < 4; ++i) a.push(item(i));
    a.resize(1);
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(values(a), (std::vector<int>{0}));
}

TEST_F(JxArrayTest, GrowingFillsNewSlotsWithNull) {
    JxArray a;
    for (int i = 0; i < 3; ++i) a.push(item(i));
    a.resize(1);  // slots 1 and 2 had elements
    // 20 exceeds the capacity of 16, so this takes the path through a new buffer; only element 0
    // lies below the length and is copied.
    ASSERT_TRUE(a.resize(20));
    EXPECT_EQ(a.getLength(), 20u);
    EXPECT_GE(a.getCapacity(), 20u);
    EXPECT_EQ(a.getAt(0), mItems[0]);
    for (uint32_t i = 1; i < 20; ++i) EXPECT_EQ(a.getAt(i), nullptr) << i;
}

TEST_F(JxArrayTest, RemoveAtShiftsAndDeletesWithAutoDelete) {
    JxArray a;
    a.setAutoDelete(true);
    for (int i = 0; i < 4; ++i) a.push(owned(i));
    // {0, 1, 2, 3} loses element 1 and the tail closes up to {0, 2, 3}, so the next removeAt(2)
    // hits item 3.
    a.removeAt(1);
    EXPECT_EQ(mLog, (std::vector<int>{1}));
    EXPECT_EQ(values(a), (std::vector<int>{0, 2, 3}));
    a.removeAt(2);
    EXPECT_EQ(values(a), (std::vector<int>{0, 2}));
    a.push(nullptr);
    a.removeAt(2);  // a null element is just dropped
    EXPECT_EQ(values(a), (std::vector<int>{0, 2}));
}

TEST_F(JxArrayTest, RemoveAtOutOfRangeIsIgnored) {
    JxArray a;
    a.setAutoDelete(true);
    // On an empty array even index 0 is at the length and is ignored.
    a.removeAt(0);
    for (int i = 0; i < 2; ++i) a.push(owned(i));
    a.removeAt(2);
    // The largest index would wrap to 0 if one were added to it before the range check.
    a.removeAt(0xffffffffu);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1}));
    EXPECT_TRUE(mLog.empty());
}

TEST_F(JxArrayTest, RemoveDropsTheFirstMatchOnly) {
    JxArray a;
    LoggedItem* x = item(7);
    a.push(item(1));
    a.push(x);
    a.push(item(2));
    a.push(x);
    a.remove(x);
    // {1, 7, 2, 7} keeps its second 7, since the search stops after one removal.
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 7}));
    EXPECT_TRUE(mLog.empty());
}

TEST_F(JxArrayTest, RemoveOfAnAbsentPointerChangesNothing) {
    JxArray a;
    a.setAutoDelete(true);
    for (int i = 0; i < 3; ++i) a.push(owned(i));
    std::vector<JxObject*> before(a.data(), a.data() + a.getLength());
    // The item belongs to the fixture, and an owning array must not delete what it does not hold.
    a.remove(item(9));
    // No slot is null here, so null finds no match.
    a.remove(nullptr);
    EXPECT_EQ(std::vector<JxObject*>(a.data(), a.data() + a.getLength()), before);
    EXPECT_TRUE(mLog.empty());
}

TEST_F(JxArrayTest, RemoveDeletesWithAutoDelete) {
    JxArray a;
    a.setAutoDelete(true);
    JxObject* x = owned(5);
    a.push(owned(4));
    a.push(x);
    a.remove(x);
    EXPECT_EQ(mLog, (std::vector<int>{5}));
    EXPECT_EQ(values(a), (std::vector<int>{4}));
}

TEST_F(JxArrayTest, DeleteAllDeletesWhateverTheFlagSays) {
    JxArray a;
    a.push(owned(0));
    a.push(nullptr);
    a.push(owned(2));
    a.deleteAll(false);
    // The null in the middle leaves no entry, and the flag was never set on this array.
    EXPECT_EQ(mLog, (std::vector<int>{0, 2}));
    EXPECT_EQ(a.getLength(), 0u);
    EXPECT_EQ(a.getCapacity(), 16u);
    // The emptied buffer is still allocated and takes the next push without a new allocation.
    EXPECT_EQ(mStorage.live(), 1);
    a.push(owned(3));
    a.deleteAll(true);
    EXPECT_EQ(a.getCapacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(mStorage.live(), 0);
}

TEST_F(JxArrayTest, DestructorDeletesOwnedElementsAndFreesTheBuffer) {
    {
        JxArray a;
        a.setAutoDelete(true);
        a.push(owned(0));
        a.push(owned(1));
    }
    // The destructor deletes from the front, whereas shrinking with resize deletes from the end.
    EXPECT_EQ(mLog, (std::vector<int>{0, 1}));
    {
        JxHeapArray a;
        a.push(item(2));
    }
    EXPECT_EQ(mLog.size(), 2u);  // not owned: left alone
    // The JxHeapArray buffer is counted here too, because buffers are drawn through JxArray's
    // record whatever the array's class.
    EXPECT_EQ(mStorage.live(), 0);
}

// Orders by the tens digit and ignores the units, so items with equal keys can still be told apart
// by value. The >= makes equal keys count as being in order. `user` must point to an int, which
// counts the calls.
bool byValue(JxObject* element, JxObject* earlier, void* user) {
    ++*static_cast<int*>(user);
    return static_cast<LoggedItem*>(element)->value() / 10 >=
           static_cast<LoggedItem*>(earlier)->value() / 10;
}
bool alwaysTrue(JxObject*, JxObject*, void*) {
    return true;
}

TEST_F(JxArrayTest, SortOrdersByTheComparison) {
    JxArray a;
    for (int v : {50, 10, 40, 90, 0, 70, 20, 80, 30, 60, 10}) a.push(item(v));
    int calls = 0;
    a.sort(byValue, &calls);
    EXPECT_EQ(values(a), (std::vector<int>{0, 10, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_GT(calls, 0);  // the user value reaches the comparison
}

TEST_F(JxArrayTest, SortIsTheShellSortOfHalvingGaps) {
    // Equal keys (tens digit) end in the order this Shell sort leaves them, which a stable
    // or other sort would not.
    JxArray a;
    for (int v : {11, 2, 13, 4, 15, 6}) a.push(item(v));
    int calls = 0;
    a.sort(byValue, &calls);
    // Gap 3 swaps 11 with 4 and 13 with 6, leaving 4, 2, 6, 11, 15, 13; gap 1 then finds the keys
    // 0, 0, 0, 1, 1, 1 in order and moves nothing. A stable sort would give 2, 4, 6, 11, 13, 15.
    EXPECT_EQ(values(a), (std::vector<int>{4, 2, 6, 11, 15, 13}));
}

TEST_F(JxArrayTest, SortWithAlwaysTrueKeepsTheOrder) {
    JxArray a;
    for (int v : {5, 3, 9, 1, 7}) a.push(item(v));
    // Each insertion ends at its first comparison, so nothing moves. The null user value is fine
    // because alwaysTrue does not read it.
    a.sort(alwaysTrue, nullptr);
    EXPECT_EQ(values(a), (std::vector<int>{5, 3, 9, 1, 7}));
    JxArray empty;
    empty.sort(alwaysTrue, nullptr);
    EXPECT_EQ(empty.getLength(), 0u);
}

// A buffer that cannot be allocated leaves the array as it was.
TEST_F(JxArrayTest, FailedAllocationLeavesTheArrayUnchanged) {
    JxArray a;
    mStorage.fail = true;
    // The rejected item is still deleted by the fixture, as item() recorded it before the push.
    EXPECT_FALSE(a.push(item(0)));
    EXPECT_EQ(a.getLength(), 0u);
    EXPECT_EQ(a.getCapacity(), 0u);
    mStorage.fail = false;
    std::vector<JxObject*> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(item(i));
        a.push(held.back());
    }
    mStorage.fail = true;
    // With 16 of 16 slots taken, push, reserve and resize(17) each need a new buffer, so all three
    // reach the failing allocator.
    EXPECT_FALSE(a.push(item(16)));
    EXPECT_FALSE(a.reserve(64));
    EXPECT_FALSE(a.resize(17));
    EXPECT_EQ(a.getLength(), 16u);
    EXPECT_EQ(a.getCapacity(), 16u);
    EXPECT_EQ(std::vector<JxObject*>(a.data(), a.data() + 16), held);
    EXPECT_TRUE(a.resize(3));  // shrinking needs no memory
}

// The property records in order of addition.
std::vector<JxProperty*> records(const JxPropertyList& list) {
    std::vector<JxProperty*> out;
    for (uint32_t i = 0; i < list.getCount(); ++i) out.push_back(list.getAt(i));
    return out;
}

TEST_F(JxArrayTest, PublishesAutoDeleteLengthAndTheAccessorArray) {
    // Uses the derived class to show that it inherits the same three records. The array is
    // declared before the list, so it outlives the records that point into it.
    JxHeapArray a;
    JxPropertyList list;
    a.registerProperties(&list);
    std::vector<JxProperty*> r = records(list);
    ASSERT_EQ(r.size(), 3u);
    for (JxProperty* p : r) EXPECT_EQ(p->mpOwner, static_cast<void*>(&a));

    EXPECT_STREQ(r[0]->mName, "mAutoDelete");
    EXPECT_EQ(r[0]->mType, kJxPropBool);
    EXPECT_EQ(r[0]->mAttr, 0);
    // Writes straight into the array's flag, so from here on the array owns its elements; that is
    // why the push below takes an owned() item.
    r[0]->setU8(1);
    EXPECT_TRUE(a.getAutoDelete());

    EXPECT_STREQ(r[1]->mName, "mLength");
    EXPECT_EQ(r[1]->mType, kJxPropU32);
    EXPECT_EQ(r[1]->mAttr, 3);
    a.push(owned(0));
    // The record points at the live length, so a push made after registration is visible through
    // it.
    EXPECT_EQ(r[1]->getU32(), 1u);

    EXPECT_STREQ(r[2]->mName, "mpArray");
    EXPECT_EQ(r[2]->mType, kJxPropClassRef);
    // registerProperties passes only the array flag; the accessor flag comes from initAccessor.
    EXPECT_EQ(r[2]->mAttr, kJxPropAttrAccessor | kJxPropAttrArray);
}

TEST_F(JxArrayTest, AccessorArrayReadsAndWritesElementsWithinTheLength) {
    JxArray a;
    JxPropertyList list;
    a.registerProperties(&list);
    JxProperty* p = list.findPropertyByName("mpArray");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getCount(), 0u);
    // mIndex selects the element that getObject and setObject act on. On an empty array even 0 is
    // out of range and reads null.
    p->mIndex = 0;
    EXPECT_EQ(p->getObject(), nullptr);

    a.push(item(0));
    a.push(item(1));
    EXPECT_EQ(p->getCount(), 2u);
    p->mIndex = 1;
    EXPECT_EQ(p->getObject(), mItems[1]);
    p->setObject(mItems[0]);
    EXPECT_EQ(a.getAt(1), mItems[0]);
    p->mIndex = 2;  // beyond the length: reads null, writes are ignored
    EXPECT_EQ(p->getObject(), nullptr);
    p->setObject(mItems[1]);
    EXPECT_EQ(a.getLength(), 2u);
    EXPECT_EQ(a.getCapacity(), 16u);
    // Looks into the buffer itself: slot 2 exists within the capacity of 16, so a write that
    // skipped the length check would show here.
    EXPECT_EQ(a.data()[2], nullptr);
}

TEST_F(JxArrayTest, CountSetterResizes) {
    JxArray a;
    JxPropertyList list;
    a.registerProperties(&list);
    JxProperty* p = list.findPropertyByName("mpArray");
    for (int i = 0; i < 3; ++i) a.push(item(i));
    // Growing a non-owning array keeps its three items and adds two null slots, seen as -1.
    p->setCount(5);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, -1, -1}));
    p->setCount(2);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1}));
    EXPECT_TRUE(mLog.empty());
}

TEST_F(JxArrayTest, CountSetterOfAnOwningArrayStartsAfresh) {
    JxArray a;
    a.setAutoDelete(true);
    JxPropertyList list;
    a.registerProperties(&list);
    for (int i = 0; i < 3; ++i) a.push(owned(i));
    list.findPropertyByName("mpArray")->setCount(2);
    // The log runs front to back because the count setter uses deleteAll before resizing; a plain
    // resize(2) would have deleted item 2 alone.
    EXPECT_EQ(mLog, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(values(a), (std::vector<int>{-1, -1}));
}

TEST_F(JxArrayTest, InsertAtFillsAnEmptySlotOrOpensOne) {
    JxArray a;
    a.push(item(0));
    a.push(nullptr);
    a.push(item(2));
    // The length stays 3, as the item goes into the existing null slot and nothing moves.
    ASSERT_TRUE(a.insertAt(item(1), 1));  // the null slot takes it
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(a.insertAt(item(5), 0));  // occupied: the rest moves up
    EXPECT_EQ(values(a), (std::vector<int>{5, 0, 1, 2}));
    ASSERT_TRUE(a.insertAt(item(9), 40));  // beyond the end: appended
    EXPECT_EQ(values(a), (std::vector<int>{5, 0, 1, 2, 9}));
    // Slot 2 is occupied each time, so every call opens a new one: 5 + 12 = 17 elements. The
    // twelfth finds the array full at 16 and grows it to 32, while item 9 is pushed along and
    // stays last.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(a.insertAt(item(20 + i), 2));
    EXPECT_EQ(a.getLength(), 17u);
    EXPECT_EQ(a.getCapacity(), 32u);
    EXPECT_EQ(values(a).back(), 9);
}

TEST_F(JxArrayTest, AssignSharesTheElementPointers) {
    JxArray source, destination;
    source.setAutoDelete(false);
    for (int i = 0; i < 3; ++i) source.push(item(i));
    destination.push(item(7));
    ASSERT_TRUE(JxArray::assign(&destination, &source));
    EXPECT_EQ(values(destination), (std::vector<int>{0, 1, 2}));
    // The buffer is made to measure, 3 slots instead of the 16 it had, so the next push has to
    // grow it.
    EXPECT_EQ(destination.getCapacity(), 3u);
    EXPECT_NE(destination.data(), source.data());
    EXPECT_EQ(destination.getAt(1), source.getAt(1));
    EXPECT_TRUE(mLog.empty());  // the replaced element was not deleted
    EXPECT_TRUE(JxArray::assign(&destination, &destination));
    EXPECT_EQ(destination.getLength(), 3u);
    JxArray empty;
    empty.setAutoDelete(true);
    // An empty source needs no block, so the destination ends without a buffer but still takes
    // over the source's flag.
    ASSERT_TRUE(JxArray::assign(&destination, &empty));
    EXPECT_EQ(destination.getLength(), 0u);
    EXPECT_EQ(destination.getCapacity(), 0u);
    EXPECT_EQ(destination.data(), nullptr);
    EXPECT_TRUE(destination.getAutoDelete());
}

}  // namespace

TEST_F(JxArrayTest, AppendAllCopiesTheOtherArraysElementsAfterItsOwn) {
    JxArray a, b;
    a.push(item(1));
    for (int i = 2; i < 20; ++i) b.push(item(i));
    // 1 + 18 elements exceed the capacity of 16, so the copy goes into a newly reserved buffer of
    // 19.
    ASSERT_TRUE(a.appendAll(b));
    std::vector<int> want;
    for (int i = 1; i < 20; ++i) want.push_back(i);
    EXPECT_EQ(values(a), want);
    EXPECT_EQ(b.getLength(), 18u);  // the source keeps its elements
    JxArray empty;
    ASSERT_TRUE(a.appendAll(empty));
    EXPECT_EQ(a.getLength(), 19u);
    ASSERT_TRUE(a.appendAll(a));  // itself: its elements twice
    EXPECT_EQ(a.getLength(), 38u);
    EXPECT_EQ(a.getAt(19), a.getAt(0));
    EXPECT_TRUE(mLog.empty());  // nothing deleted
    // A bigger buffer that cannot be had leaves the array as it was.
    mStorage.fail = true;
    // The array is full at 38 of 38 and would need 56 slots, so the call cannot avoid the failing
    // allocation.
    EXPECT_FALSE(a.appendAll(b));
    mStorage.fail = false;
    EXPECT_EQ(a.getLength(), 38u);
}
