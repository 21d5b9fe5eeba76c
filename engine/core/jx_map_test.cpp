/*
 * Exercises JxMap through its public calls: hashing, insertion, lookup and removal by u32 or
 * string key, the ordered key list, the key limit and refused allocations. The fixture routes node
 * allocations into a counting allocator, so live() shows how many nodes the map holds after each
 * step. Most tests check several views of the same entry together: the chain found by hash, the
 * entry count, the key list and the node count. Stored keys are hashes, so expected keys are built
 * with JxMap's own hash functions.
 */
#include "engine/core/jx_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/core/allocator.h"
#include "engine/core/crc32.h"
#include "engine/core/jx_array.h"
#include "engine/core/jx_test_counting_allocator.h"

namespace {

// Map nodes come from a counting allocator through JxArray's category.
class JxMapTest : public ::testing::Test {
protected:
    // Makes a pointer from a number; it is only compared, never dereferenced. Tests pass nonzero
    // numbers, because a lookup answers null for an absent key and a stored null would look the
    // same.
    static void* value(uintptr_t v) { return reinterpret_cast<void*>(v); }

    // Declaration order matters here: members are destroyed in reverse, so the map frees its nodes
    // first, then the scope ends, and the allocator they both rely on goes last.
    CountingAllocator mStorage;
    ScopedClassAllocator mScope{JxArray::DTI, kJxAllocArray, &mStorage};
    std::unique_ptr<JxMap> mMap{new JxMap()};
};

TEST(JxMapRecord, ClassIsRegistered) {
    EXPECT_EQ(findDTIByName("JxMap", getRootDTI()), &JxMap::DTI);
    JxObject* o = JxMap::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getDTI(), &JxMap::DTI);
    EXPECT_EQ(static_cast<JxMap*>(o)->getEntryCount(), 0u);
    delete o;
}

TEST(JxMapHash, U32KeysAreHashedByTheirBytesLeastSignificantFirst) {
    EXPECT_EQ(JxMap::hashU32(0), 0xDEBB20E3u);  // register over four zero bytes
    // The key is fed as bytes 01 02 03 04. Standard CRC-32 of those bytes is 0xB63CFBCD, and the
    // expected word is its complement, so the register starts at all ones and is not inverted at
    // the end.
    EXPECT_EQ(JxMap::hashU32(0x04030201u), 0x49C30432u);
}

TEST(JxMapHash, StringKeysStartFromTheirLength) {
    EXPECT_EQ(JxMap::hashString(JxString("abc")), 0xC8232689u);
    EXPECT_EQ(JxMap::hashString(JxString("Hello")), 0xF913F1EFu);
    EXPECT_EQ(JxMap::hashString(JxString()), 0u);
}

TEST_F(JxMapTest, InsertsAndFindsByU32) {
    EXPECT_TRUE(mMap->insertByU32(1, value(0x10)));
    EXPECT_TRUE(mMap->insertByU32(2, value(0x20)));
    EXPECT_EQ(mMap->findByU32(1), value(0x10));
    EXPECT_EQ(mMap->findByU32(2), value(0x20));
    EXPECT_EQ(mMap->findByU32(3), nullptr);
    EXPECT_EQ(mMap->getEntryCount(), 2u);
    EXPECT_EQ(mMap->getKeyCount(), 2u);
    // The key list holds the hash, not the number the caller passed. getAt takes a position in
    // that list, so position 1 is the second insert and position 2 lies past the end.
    EXPECT_EQ(mMap->getKey(0), JxMap::hashU32(1));
    EXPECT_EQ(mMap->getAt(1), value(0x20));
    EXPECT_EQ(mMap->getAt(2), nullptr);
    // One node per entry; the key list adds nothing to this count.
    EXPECT_EQ(mStorage.live(), 2);
}

TEST_F(JxMapTest, SecondInsertOfAKeyIsRefused) {
    EXPECT_TRUE(mMap->insertByU32(7, value(1)));
    // The first value must survive, and the unchanged counts below show that the refused insert
    // left no node or list entry behind.
    EXPECT_FALSE(mMap->insertByU32(7, value(2)));
    EXPECT_EQ(mMap->findByU32(7), value(1));
    EXPECT_EQ(mMap->getEntryCount(), 1u);
    EXPECT_EQ(mMap->getKeyCount(), 1u);
    EXPECT_EQ(mStorage.live(), 1);
}

TEST_F(JxMapTest, KeysSharingTheLowByteShareAChain) {
    // Two keys whose hashed keys agree in the low byte.
    uint32_t first = 0, second = 0;
    bool found = false;
    for (uint32_t k = 1; k < 1000 && !found; ++k) {
        // The chain is chosen by the low byte of the hash. Key 0 hashes to 0xDEBB20E3, so the
        // search wants another key whose hash also ends in 0xE3.
        if ((JxMap::hashU32(k) & 0xff) == (JxMap::hashU32(0) & 0xff)) {
            second = k;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(mMap->insertByU32(first, value(0xa)));
    ASSERT_TRUE(mMap->insertByU32(second, value(0xb)));
    EXPECT_EQ(mMap->findByU32(first), value(0xa));
    EXPECT_EQ(mMap->findByU32(second), value(0xb));
    const JxMap::Node* chain = mMap->getChain(JxMap::hashU32(first) & 0xff);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->key, JxMap::hashU32(first));  // appended at the end
    ASSERT_NE(chain->next, nullptr);
    EXPECT_EQ(chain->next->key, JxMap::hashU32(second));
    EXPECT_EQ(chain->next->next, nullptr);

    // Removes the head of a two-node chain, the case where the chain's start has to move on to the
    // second node without losing it.
    mMap->removeByU32(first);
    EXPECT_EQ(mMap->findByU32(first), nullptr);
    EXPECT_EQ(mMap->findByU32(second), value(0xb));
}

TEST_F(JxMapTest, KeyListKeepsInsertionOrderWithoutTheSortFlag) {
    const uint32_t keys[] = {30, 10, 20, 5};
    for (uint32_t k : keys) mMap->insertByU32(k, value(k));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mMap->getKey(i), JxMap::hashU32(keys[i]));
        EXPECT_EQ(mMap->getAt(i), value(keys[i]));
    }
}

TEST_F(JxMapTest, SortFlagKeepsTheKeyListAscending) {
    // Order is by hash, not by the caller's number, so the loop tracks which key has the smallest
    // hash. Finding that key's value at position 0 shows that values stay paired with their keys
    // when the list is reordered.
    mMap->setSortFlag(1);
    uint32_t smallestKey = 0;
    uint32_t smallestHash = UINT32_MAX;
    for (uint32_t k = 1; k <= 50; ++k) {
        ASSERT_TRUE(mMap->insertByU32(k, value(k)));
        if (JxMap::hashU32(k) < smallestHash) {
            smallestHash = JxMap::hashU32(k);
            smallestKey = k;
        }
    }
    EXPECT_EQ(mMap->getAt(0), value(smallestKey));
    for (uint32_t i = 1; i < mMap->getKeyCount(); ++i)
        EXPECT_LT(mMap->getKey(i - 1), mMap->getKey(i)) << i;
}

TEST_F(JxMapTest, SettingTheSortFlagLaterSortsOnTheNextInsert) {
    for (uint32_t k = 1; k <= 20; ++k) mMap->insertByU32(k, value(k));
    mMap->setSortFlag(1);
    // A single insert has to put the 20 earlier, unsorted keys in order as well, not just find a
    // place for its own.
    mMap->insertByU32(21, value(21));
    for (uint32_t i = 1; i < mMap->getKeyCount(); ++i)
        EXPECT_LT(mMap->getKey(i - 1), mMap->getKey(i)) << i;
}

TEST_F(JxMapTest, StringKeysFindAndRemove) {
    JxString apple("apple"), pear("pear"), plum("plum");
    ASSERT_TRUE(mMap->insertByString(apple, value(1)));
    ASSERT_TRUE(mMap->insertByString(pear, value(2)));
    ASSERT_TRUE(mMap->insertByString(plum, value(3)));
    // A separate string object with equal characters counts as the same key; the lookups below
    // show that letter case matters.
    EXPECT_FALSE(mMap->insertByString(JxString("pear"), value(9)));
    EXPECT_EQ(mMap->findByString(JxString("pear")), value(2));
    EXPECT_EQ(mMap->findByString(JxString("PEAR")), nullptr);

    // Removes the middle of three keys: apple stays at position 0, plum moves from 2 to 1, and
    // position 2 becomes empty.
    mMap->removeByString(JxString("pear"));
    EXPECT_EQ(mMap->findByString(pear), nullptr);
    EXPECT_EQ(mMap->getEntryCount(), 2u);
    EXPECT_EQ(mMap->getKeyCount(), 2u);
    EXPECT_EQ(mMap->getAt(0), value(1));
    EXPECT_EQ(mMap->getAt(1), value(3));  // later keys moved down
    EXPECT_EQ(mMap->getAt(2), nullptr);
    EXPECT_EQ(mStorage.live(), 2);

    mMap->removeByString(JxString("absent"));
    EXPECT_EQ(mMap->getEntryCount(), 2u);
    EXPECT_EQ(mMap->getKeyCount(), 2u);
}

TEST_F(JxMapTest, StringCallsReleaseTheReferenceTheyAreGiven) {
    JxString key("key");
    mMap->insertByString(key, value(1));
    mMap->findByString(key);
    mMap->removeByString(key);
    // Only the local variable still holds the block. A call that kept its reference would leave
    // the count above 1.
    EXPECT_EQ(key.block()->refCount, 1);
}

TEST_F(JxMapTest, KeyListHoldsAtMost4096Keys) {
    // Values are k + 1 so that key 0 does not store a null pointer.
    for (uint32_t k = 0; k < JxMap::kMaxKeys; ++k) ASSERT_TRUE(mMap->insertByU32(k, value(k + 1)));
    // The refusal must come without side effects: the lookup finds nothing and the node count
    // stays at exactly kMaxKeys.
    EXPECT_FALSE(mMap->insertByU32(JxMap::kMaxKeys, value(1)));
    EXPECT_EQ(mMap->findByU32(JxMap::kMaxKeys), nullptr);
    EXPECT_EQ(mMap->getEntryCount(), JxMap::kMaxKeys);
    EXPECT_EQ(mMap->getKeyCount(), JxMap::kMaxKeys);
    EXPECT_EQ(mMap->getAt(JxMap::kMaxKeys - 1), value(JxMap::kMaxKeys));
    EXPECT_EQ(mStorage.live(), static_cast<int>(JxMap::kMaxKeys));
    // A removal makes room again.
    mMap->removeByU32(0);
    EXPECT_TRUE(mMap->insertByU32(JxMap::kMaxKeys, value(1)));
}

TEST_F(JxMapTest, ClearAndDestructorFreeEveryNode) {
    // 300 keys over 256 possible low bytes force at least one chain to hold several nodes, so
    // clear has to walk chains and not just free their heads.
    for (uint32_t k = 0; k < 300; ++k) mMap->insertByU32(k, value(k + 1));
    mMap->clear();
    EXPECT_EQ(mStorage.live(), 0);
    EXPECT_EQ(mMap->getEntryCount(), 0u);
    EXPECT_EQ(mMap->getKeyCount(), 0u);
    for (uint32_t c = 0; c < JxMap::kChainCount; ++c) EXPECT_EQ(mMap->getChain(c), nullptr);
    EXPECT_EQ(mMap->findByU32(5), nullptr);
    // The map must be usable again after clear. This one node then gives the destructor something
    // to free.
    EXPECT_TRUE(mMap->insertByU32(5, value(6)));
    mMap.reset();
    EXPECT_EQ(mStorage.live(), 0);
}

// A node that cannot be allocated leaves the map unchanged.
TEST_F(JxMapTest, FailedNodeAllocationIsRefused) {
    // An entry made before the failure shows that the existing contents are left as they were.
    mMap->insertByU32(1, value(1));
    mStorage.fail = true;
    EXPECT_FALSE(mMap->insertByU32(2, value(2)));
    EXPECT_EQ(mMap->findByU32(2), nullptr);
    EXPECT_EQ(mMap->getEntryCount(), 1u);
    EXPECT_EQ(mMap->getKeyCount(), 1u);
}

}  // namespace
