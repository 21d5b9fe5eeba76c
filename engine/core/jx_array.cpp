/*
 * Keeps a packed buffer of object pointers that push, resize and insertAt enlarge through reserve,
 * while assign builds a buffer of its own. A replacement buffer is obtained before the old one is
 * freed, which is what lets a failed call leave the array as it was. The slots from the length up
 * to the capacity are kept null. The property functions near the end go through the bounds-checked
 * public methods.
 */
#include "engine/core/jx_array.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(JxArray, JxObject, 0);
JX_DEFINE_CLASS(JxHeapArray, JxArray, 0);

// The allocator is looked up by JxArray's own record at each call, so a JxHeapArray draws from the
// same place. No allocator gives null, which callers treat as a failed allocation.
void* JxArray::allocStorage(size_t size) {
    JxAllocator* a = getDTIAllocator(&JxArray::DTI);
    return a ? a->allocate(size, 16) : nullptr;
}

// Uses the allocator set at the time of the call, so a block has to go back while the one that
// supplied it is still in place. With none set, the block is left alone.
void JxArray::freeStorage(void* block) {
    if (!block) return;
    if (JxAllocator* a = getDTIAllocator(&JxArray::DTI)) a->free(block);
}

JxArray::~JxArray() {
    // deleteAll(true) also frees the buffer and nulls mpArray, so the freeStorage below then has
    // nothing to do.
    if (mAutoDelete) deleteAll(true);
    freeStorage(mpArray);
    mpArray = nullptr;
    mLength = mCapacity = 0;
    mAutoDelete = 0;
}

// Also shrinks: a capacity between the length and the current one moves the elements to a smaller
// buffer, and 0 on an empty array just drops the buffer.
bool JxArray::reserve(uint32_t capacity) {
    if (capacity < mLength) return false;
    JxObject** fresh = nullptr;
    if (capacity > 0) {
        fresh = static_cast<JxObject**>(
            allocStorage(sizeof(JxObject*) * static_cast<size_t>(capacity)));
        if (!fresh) return false;
        std::memset(fresh, 0, sizeof(JxObject*) * static_cast<size_t>(capacity));
        if (mLength) std::memcpy(fresh, mpArray, sizeof(JxObject*) * mLength);
    }
    freeStorage(mpArray);
    mpArray = fresh;
    mCapacity = capacity;
    return true;
}

bool JxArray::push(JxObject* object) {
    if (mLength == mCapacity) {
        // The first test stops the sum from wrapping above 4294967279, where a tiny capacity would
        // otherwise be requested.
        if (mCapacity > UINT32_MAX - kGrowStep || !reserve(mCapacity + kGrowStep)) return false;
    }
    mpArray[mLength++] = object;
    return true;
}

bool JxArray::resize(uint32_t length) {
    // Reserves exactly the length asked for, without the step of 16 that push uses: resize(17) on
    // a capacity of 16 gives 17. Shrinking keeps the buffer.
    if (mCapacity < length && !reserve(length)) return false;
    if (length > mLength) {
        for (uint32_t i = mLength; i < length; ++i) mpArray[i] = nullptr;
        mLength = length;
        return true;
    }
    while (mLength > length) {
        JxObject*& slot = mpArray[mLength - 1];
        if (mAutoDelete && slot) delete slot;
        slot = nullptr;
        --mLength;
    }
    return true;
}

bool JxArray::insertAt(JxObject* object, uint32_t index) {
    if (index < mLength && !mpArray[index]) {
        mpArray[index] = object;
        return true;
    }
    if (mLength == mCapacity && !reserve(mCapacity + kGrowStep)) return false;
    // An index past the end becomes an append, and the move below then covers zero elements.
    if (index > mLength) index = mLength;
    // The ranges overlap, hence memmove. With length 4 and index 1, three pointers move up by one;
    // the capacity check above made room for the last.
    std::memmove(mpArray + index + 1, mpArray + index, sizeof(JxObject*) * (mLength - index));
    mpArray[index] = object;
    ++mLength;
    return true;
}

bool JxArray::assign(JxArray* destination, const JxArray* source) {
    // Null arguments count as success, like assigning an array to itself.
    if (!destination || !source || destination == source) return true;
    JxObject** block = nullptr;
    if (source->mLength) {
        block = static_cast<JxObject**>(allocStorage(sizeof(JxObject*) * source->mLength));
        if (!block) return false;
        std::memcpy(block, source->mpArray, sizeof(JxObject*) * source->mLength);
    }
    freeStorage(destination->mpArray);
    destination->mpArray = block;
    destination->mLength = destination->mCapacity = source->mLength;
    destination->mAutoDelete = source->mAutoDelete;
    return true;
}

void JxArray::removeAt(uint32_t index) {
    if (index >= mLength) return;
    if (mAutoDelete && mpArray[index]) delete mpArray[index];
    // index is below mLength here, so the count cannot wrap. With length 4 and index 1, two
    // pointers move down and slot 3 is cleared.
    std::memmove(mpArray + index, mpArray + index + 1, sizeof(JxObject*) * (mLength - index - 1));
    mpArray[--mLength] = nullptr;
}

void JxArray::remove(JxObject* object) {
    for (uint32_t i = 0; i < mLength; ++i) {
        // Compares addresses only, so passing null drops the first null slot.
        if (mpArray[i] == object) {
            removeAt(i);
            return;
        }
    }
}

void JxArray::deleteAll(bool freeBuffer) {
    for (uint32_t i = 0; i < mLength; ++i) {
        JxObject* element = mpArray[i];
        // Cleared before the delete, so an element's destructor that looks into the array finds
        // null rather than a pointer to itself.
        mpArray[i] = nullptr;
        delete element;
    }
    mLength = 0;
    if (freeBuffer) {
        freeStorage(mpArray);
        mpArray = nullptr;
        mCapacity = 0;
    }
}

void JxArray::sort(JxArrayCompare compare, void* user) {
    if (mLength == 0) return;
    // The gaps halve down to 1, for 11 elements 5, 2, 1; a single element gives gap 0 and no pass.
    for (uint32_t gap = mLength / 2; gap > 0; gap /= 2) {
        for (uint32_t i = gap; i < mLength; ++i) {
            JxObject* e = mpArray[i];
            uint32_t j = i;
            // Shifting stops at the first true, so a comparison that answers true for equal keys
            // avoids needless moves. Null slots are passed to it as they are.
            while (j >= gap && !compare(e, mpArray[j - gap], user)) {
                mpArray[j] = mpArray[j - gap];
                j -= gap;
            }
            mpArray[j] = e;
        }
    }
}

namespace {

JxObject* getElement(void* owner, uint32_t index) {
    return static_cast<JxArray*>(owner)->getAt(index);
}
void setElement(void* owner, JxObject* value, uint32_t index) {
    static_cast<JxArray*>(owner)->setAt(index, value);
}
uint32_t getCount(void* owner) {
    return static_cast<JxArray*>(owner)->getLength();
}
void setCount(void* owner, uint32_t count) {
    auto* array = static_cast<JxArray*>(owner);
    // An owning array loses its old elements and buffer first, so its new slots are all null; a
    // non-owning one keeps what fits.
    if (array->getAutoDelete()) array->deleteAll(true);
    array->resize(count);
}

}  // namespace

void JxArray::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mAutoDelete", kJxPropBool, &mAutoDelete, 0);
    list->addVariable(this, "mLength", kJxPropU32, &mLength, 3);
    JxProperty r;
    r.initAccessor(this, kJxPropClassRef, "mpArray", jxPropertyFn(getElement),
                   jxPropertyFn(setElement), kJxPropAttrArray, jxPropertyFn(getCount),
                   jxPropertyFn(setCount));
    list->addProperty(r);
}

bool JxArray::appendAll(const JxArray& other) {
    // Both lengths are read before the resize because `other` may be this array. Appending 19
    // elements to themselves then copies slots 0-18 to 19-37, reading from the new buffer.
    const uint32_t n = mLength;
    const uint32_t m = other.mLength;
    if (m == 0) return true;
    if (!resize(n + m)) return false;
    for (uint32_t k = 0; k < m; ++k) mpArray[n + k] = other.mpArray[k];
    return true;
}
