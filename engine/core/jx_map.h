// JxMap: a hash map from 32-bit keys to pointers with an insertion-ordered key list.
//
// Keys are hashed with the engine's CRC-32 register and only the hashed key is stored: a
// 32-bit key by its four bytes, least significant first, from 0xFFFFFFFF; a string by its
// characters from its length. 256 chains are picked by the hashed key's low byte; nodes are
// appended at the end of their chain and come from the allocator of JxArray's category. The
// key list holds at most 4096 hashed keys, in insertion order, or ascending (unsigned) while
// the sort flag is set. A map belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/type_record.h"

class JxMap : public JxObject {
    JX_DECLARE_CLASS(JxMap)
public:
    static constexpr uint32_t kChainCount = 256;
    static constexpr uint32_t kMaxKeys = 4096;

    struct Node {
        uint32_t key;  // hashed
        void* value;
        Node* next;
    };

    JxMap() = default;
    ~JxMap() override { clear(); }
    JxMap(const JxMap&) = delete;
    JxMap& operator=(const JxMap&) = delete;

    // True when inserted. False, and nothing changes, when the hashed key is already present,
    // the key list is full or the node cannot be allocated.
    bool insertByU32(uint32_t key, void* value);
    // The same under a string's hashed key.
    bool insertByString(JxString key, void* value);
    // Value under the key, or null.
    void* findByU32(uint32_t key) const;
    void* findByString(JxString key) const;
    // Removes the entry and its key; nothing when it is absent.
    void removeByU32(uint32_t key);
    void removeByString(JxString key);
    // Value under the index-th key of the key list, null at or beyond the key count.
    void* getAt(uint32_t index) const;
    // Frees every node; chains and key list empty.
    void clear();

    // While set, the key list is kept ascending; setting it sorts on the next insertion.
    void setSortFlag(uint32_t flag) { mSortFlag = flag; }
    uint32_t getSortFlag() const { return mSortFlag; }
    uint32_t getKeyCount() const { return mKeyCount; }
    uint32_t getEntryCount() const { return mEntryCount; }
    // Hashed key at `index` of the key list (0 at or beyond the key count).
    uint32_t getKey(uint32_t index) const { return index < mKeyCount ? mKeys[index] : 0; }
    const Node* getChain(uint32_t index) const {
        return index < kChainCount ? mpChains[index] : nullptr;
    }

    static uint32_t hashU32(uint32_t key);
    static uint32_t hashString(const JxString& key);

private:
    bool insertHashed(uint32_t hashed, void* value);
    void* findHashed(uint32_t hashed) const;
    void removeHashed(uint32_t hashed);
    void sortKeys();

    Node* mpChains[kChainCount] = {};
    uint32_t mKeys[kMaxKeys] = {};
    uint32_t mKeyCount = 0;
    uint32_t mEntryCount = 0;
    uint32_t mSortFlag = 0;
};
