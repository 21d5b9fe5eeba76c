/*
 * Keeps pointers under hashed keys in two structures that change together: the chains answer
 * lookups, and the key list gives the entries an index. The public calls hash their key and pass
 * it on to insertHashed, findHashed or removeHashed. Only hashes are compared, so two keys with
 * the same hash count as one, even a number and a string.
 */
#include "engine/core/jx_map.h"

#include <cstring>

#include "engine/core/crc32.h"
#include "engine/core/jx_array.h"

JX_DEFINE_CLASS(JxMap, JxObject, 0);

// Shifts pick out the bytes, so the result does not depend on the machine's byte order.
uint32_t JxMap::hashU32(uint32_t key) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8),
        static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 24)};
    return crc32UpdateBytes(bytes, sizeof(bytes), 0xFFFFFFFFu);
}

uint32_t JxMap::hashString(const JxString& key) {
    return crc32Update(key.c_str(), key.length());
}

bool JxMap::insertByU32(uint32_t key, void* value) {
    return insertHashed(hashU32(key), value);
}

bool JxMap::insertByString(JxString key, void* value) {
    return insertHashed(hashString(key), value);
}

void* JxMap::findByU32(uint32_t key) const {
    return findHashed(hashU32(key));
}

void* JxMap::findByString(JxString key) const {
    return findHashed(hashString(key));
}

void JxMap::removeByU32(uint32_t key) {
    removeHashed(hashU32(key));
}

void JxMap::removeByString(JxString key) {
    removeHashed(hashString(key));
}

void* JxMap::findHashed(uint32_t hashed) const {
    for (const Node* n = mpChains[hashed & 0xff]; n; n = n->next)
        if (n->key == hashed) return n->value;
    return nullptr;
}

// The walk leaves link at the null pointer that ends the chain, where the node is then attached.
// Every refusal comes before the first change.
bool JxMap::insertHashed(uint32_t hashed, void* value) {
    Node** link = &mpChains[hashed & 0xff];
    for (; *link; link = &(*link)->next)
        if ((*link)->key == hashed) return false;
    if (mKeyCount >= kMaxKeys) return false;
    auto* node = static_cast<Node*>(JxArray::allocStorage(sizeof(Node)));
    if (!node) return false;
    node->key = hashed;
    node->value = value;
    node->next = nullptr;
    *link = node;
    mKeys[mKeyCount++] = hashed;
    if (mSortFlag) sortKeys();
    ++mEntryCount;
    return true;
}

void JxMap::sortKeys() {
    // Bubble passes until one makes no swap; the list ends ascending as after one pass per
    // position, and a single new key settles in one pass.
    for (uint32_t pass = 0; pass < mKeyCount; ++pass) {
        bool swapped = false;
        // Running from the back carries a small new key forward: 2 5 9 3 becomes 2 3 5 9 in one
        // pass, and the next finds nothing to swap.
        for (uint32_t j = mKeyCount - 1; j > 0; --j) {
            if (mKeys[j - 1] > mKeys[j]) {
                uint32_t t = mKeys[j - 1];
                mKeys[j - 1] = mKeys[j];
                mKeys[j] = t;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

// link addresses the pointer that leads to the node, so a first node is unlinked like any other.
// What the value points to is not freed.
void JxMap::removeHashed(uint32_t hashed) {
    Node** link = &mpChains[hashed & 0xff];
    while (*link && (*link)->key != hashed) link = &(*link)->next;
    if (!*link) return;
    Node* node = *link;
    *link = node->next;
    JxArray::freeStorage(node);
    --mEntryCount;
    for (uint32_t i = 0; i < mKeyCount; ++i) {
        if (mKeys[i] == hashed) {
            // Closing the gap keeps the order: removing index 1 of 4 moves two keys down.
            std::memmove(mKeys + i, mKeys + i + 1, sizeof(uint32_t) * (mKeyCount - i - 1));
            mKeys[--mKeyCount] = 0;
            break;
        }
    }
}

void* JxMap::getAt(uint32_t index) const {
    return index < mKeyCount ? findHashed(mKeys[index]) : nullptr;
}

void JxMap::clear() {
    for (Node*& head : mpChains) {
        for (Node* n = head; n;) {
            // Read before the node that holds it is freed.
            Node* next = n->next;
            JxArray::freeStorage(n);
            n = next;
        }
        head = nullptr;
    }
    std::memset(mKeys, 0, sizeof(mKeys));
    mKeyCount = 0;
    mEntryCount = 0;
}
