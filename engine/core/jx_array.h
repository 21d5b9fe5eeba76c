// JxArray: a growable array of engine-object pointers that may own its elements, and
// JxHeapArray, the same array under a type record of its own.
//
// The item buffer comes from the allocator of JxArray's category (ARRAY) with alignment 16,
// whatever the class of the array object. With auto delete set the array deletes (virtual
// deleting destructor) the elements it drops. An array belongs to one thread at a time.
//
// Operations that need a bigger buffer report failure and leave the array unchanged when the
// buffer cannot be allocated; indexes at or beyond the length are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/type_record.h"

// Answers true when `element` may stay after `earlier`.
using JxArrayCompare = bool (*)(JxObject* element, JxObject* earlier, void* user);

class JxArray : public JxObject {
    JX_DECLARE_CLASS(JxArray)
public:
    static constexpr uint32_t kGrowStep = 16;

    JxArray() = default;
    // With auto delete, deletes every element; frees the buffer.
    ~JxArray() override;
    JxArray(const JxArray&) = delete;
    JxArray& operator=(const JxArray&) = delete;

    // Appends, growing the capacity by 16 when full. False (nothing stored) when the bigger
    // buffer cannot be allocated.
    bool push(JxObject* object);
    // Replaces the buffer by a zeroed one of `capacity` slots holding the elements. False,
    // and nothing changes, when `capacity` is below the length or the buffer cannot be had.
    bool reserve(uint32_t capacity);
    // Grows with null slots or drops elements from the end (deleting each first with auto
    // delete). False, and nothing changes, when a bigger buffer cannot be allocated.
    bool resize(uint32_t length);
    // Stores into the slot at `index` when it lies inside the array and is null; otherwise
    // opens a slot there (appending when `index` is at or beyond the length) and stores it.
    // False when a bigger buffer cannot be allocated.
    bool insertAt(JxObject* object, uint32_t index);
    // Makes `destination` share the element pointers of `source` (none are deleted or
    // copied): a new buffer of exactly the source's length, the source's auto-delete flag.
    // Nothing when both are the same array; false, with the destination unchanged, when the
    // buffer cannot be had.
    static bool assign(JxArray* destination, const JxArray* source);
    // Appends every element of `other` (resize, then copy; nothing is copied or deleted).
    // False, with this array unchanged, when the bigger buffer cannot be had.
    bool appendAll(const JxArray& other);
    // Drops the element at `index` (deleting it with auto delete) and closes the gap.
    void removeAt(uint32_t index);
    // Drops the first slot holding `object` (deleting it with auto delete); nothing when it
    // is not held.
    void remove(JxObject* object);
    // Deletes every non-null element whatever the auto-delete flag; length 0. With
    // `freeBuffer` the buffer goes too (capacity 0).
    void deleteAll(bool freeBuffer);
    // Shell sort of the pointers in place.
    void sort(JxArrayCompare compare, void* user);

    // Element at `index`, null at or beyond the length.
    JxObject* getAt(uint32_t index) const { return index < mLength ? mpArray[index] : nullptr; }
    // Stores at `index`; ignored at or beyond the length.
    void setAt(uint32_t index, JxObject* object) {
        if (index < mLength) mpArray[index] = object;
    }
    JxObject* operator[](uint32_t index) const { return getAt(index); }
    uint32_t getLength() const { return mLength; }
    uint32_t getCapacity() const { return mCapacity; }
    bool getAutoDelete() const { return mAutoDelete != 0; }
    void setAutoDelete(bool value) { mAutoDelete = value ? 1 : 0; }
    JxObject** data() const { return mpArray; }

    // "mAutoDelete", "mLength" and the accessor array "mpArray".
    void registerProperties(JxPropertyList* list) override;

    // Item buffers and map nodes: the allocator of JxArray's category, alignment 16. Null
    // when the block cannot be had (or the table entry is already cleared at exit).
    static void* allocStorage(size_t size);
    static void freeStorage(void* block);

protected:
    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
    uint8_t mAutoDelete = 0;
    JxObject** mpArray = nullptr;
};

class JxHeapArray : public JxArray {
    JX_DECLARE_CLASS(JxHeapArray)
public:
    JxHeapArray() = default;
};
