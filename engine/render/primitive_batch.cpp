/*
 * Hands out vertex memory, texture records and tags from shared pools and records primitives with
 * them. At frame start the tag arrays are split among the batches; vertex blocks and texture
 * windows are fetched from the primitive system when a batch runs short. A batch opens a frame,
 * binds it to a context with begin, and then adds tags to the tag group opened with that frame.
 * Sorting moves only the small index-and-key entries, and closing the frame discards its tags, so
 * they must be used before that.
 */
#include "engine/render/primitive_batch.h"

#include <algorithm>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

JX_DEFINE_CLASS(cPrimObj, JxObject, 0);
JX_DEFINE_CLASS(cPrimBufferManager, cPrimObj, 0);
JX_DEFINE_CLASS(cPrimBuffer, cPrimObj, 0);
JX_DEFINE_CLASS(cPrimTexHandleManager, cPrimObj, 0);
JX_DEFINE_CLASS(cPrimTexHandle, cPrimObj, 0);
JX_DEFINE_CLASS(cPrimTagList, cPrimObj, 0);
JX_DEFINE_CLASS(cPrimTagManager, cPrimObj, 0);
JX_DEFINE_CLASS(cPrim, cPrimObj, 0);

// ---- vertex memory ---------------------------------------------------------------------------

cPrimBufferManager::cPrimBufferManager(uint32_t size) {
    mpStart = static_cast<uint8_t*>(jxAllocateFor(DTI, size));
    mpCurrent = mpStart;
    // A failed allocation leaves the total at 0.
    mTotalSize = mpStart ? size : 0;
}

cPrimBufferManager::~cPrimBufferManager() { jxFreeFor(DTI, mpStart); }

void cPrimBufferManager::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mTotalSize", kJxPropU32, &mTotalSize, 3);
}

// Advances a pointer through the block and cuts the request to what is left: with 0x10000 bytes
// left, a request for 0x20000 gets 0x10000. A used-up block returns 0 with a start that is not
// null, so callers must test the count.
uint32_t cPrimBufferManager::take(uint32_t n, uint8_t** start) {
    *start = nullptr;
    if (!mpStart) return 0;
    n = std::min(n, mTotalSize - mUsed);
    *start = mpCurrent;
    mpCurrent += n;
    mUsed += n;
    return n;
}

// Batch windows may still point into the block afterwards, so they have to be cleared as well, as
// cPrim::reset does.
void cPrimBufferManager::restart() {
    mpCurrent = mpStart;
    mUsed = 0;
}

void cPrimBuffer::clear() {
    // Zero capacity sends the next non-empty alloc to a new block.
    mPending = mCapacity = mUsed = mBlockRef = 0;
    mpBlockStart = mpWrite = nullptr;
}

uint32_t cPrimBuffer::reserve(uint32_t n) {
    uint8_t* block = nullptr;
    const uint32_t got = mpSystem ? mpSystem->allocVertexMemory(n, &block) : 0;
    mCapacity = got;
    mUsed = 0;
    mpBlockStart = mpWrite = got ? block : nullptr;
    const cPrimBufferManager* manager = got ? mpSystem->getVertexManager() : nullptr;
    // Kept so that refOf can turn an address into a shared offset without asking the manager.
    mBlockRef = manager && manager->getStart() ? uint32_t(block - manager->getStart()) : 0;
    return got;
}

// Asks for a full block whatever n is, so more than 0x20000 bytes can never be had. A short block
// from a nearly empty pool stays as the window even when null is returned, and a smaller request
// may still fit in it.
uint8_t* cPrimBuffer::allocFromNewBlock(uint32_t n) {
    // Cleared first, so that a commit after a null result moves nothing.
    mPending = 0;
    reserve(kBlockSize);
    if (mCapacity < n) return nullptr;
    mPending = n;
    return mpWrite;
}

// ---- texture sets ----------------------------------------------------------------------------

cPrimTexHandleManager::cPrimTexHandleManager(uint32_t count) {
    void* block = count ? jxAllocateFor(DTI, sizeof(PrimTextureHandle) * size_t(count)) : nullptr;
    if (!block) return;
    mpRecords = static_cast<PrimTextureHandle*>(block);
    // The block is raw memory, so each record is constructed in place before it is compared or
    // assigned.
    for (uint32_t i = 0; i < count; ++i) new (mpRecords + i) PrimTextureHandle();
    mTextureMax = count;
}

cPrimTexHandleManager::~cPrimTexHandleManager() { jxFreeFor(DTI, mpRecords); }

void cPrimTexHandleManager::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mTextureMax", kJxPropU32, &mTextureMax, 3);
}

// Use starts at 1, which keeps handle 0 free to mean no texture. A table of 1025 records gives
// sixteen windows of 64, as 1 + 16 x 64 = 1025.
uint32_t cPrimTexHandleManager::take(uint32_t n, PrimTextureHandle** records, uint32_t* first) {
    if (mUsed >= mTextureMax) {
        *records = nullptr;
        *first = 0;
        return 0;
    }
    *records = mpRecords + mUsed;
    *first = mUsed;
    const uint32_t got = std::min(n, mTextureMax - mUsed);
    // Use grows by the number asked for, not the number given, and may pass the table's end; the
    // 64-bit sum with its limit keeps it from wrapping to a small value.
    mUsed = std::min<uint64_t>(uint64_t(mUsed) + n, 0xFFFFFFFFu);
    return got;
}

// Both upper limits are needed, because the used count can be larger than the table.
const PrimTextureHandle* cPrimTexHandleManager::getRecord(uint32_t handle) const {
    // Only records handed out this frame: older ones may name textures that are gone.
    return handle && handle < mTextureMax && handle < mUsed ? mpRecords + handle : nullptr;
}

void cPrimTexHandle::clear() {
    mpRecords = nullptr;
    mCount = mCapacity = mFirst = 0;
}

// Handles from the previous window stay valid in the shared table; they are just no longer
// searched.
uint32_t cPrimTexHandle::reserve() {
    PrimTextureHandle* records = nullptr;
    uint32_t first = 0;
    const uint32_t got = mpSystem ? mpSystem->allocTextureHandles(&records, &first, kWindowRecords) : 0;
    mpRecords = records;
    mFirst = first;
    mCapacity = got;
    mCount = 0;
    return got;
}

uint32_t cPrimTexHandle::find(const PrimTextureHandle& record) const {
    for (uint32_t i = 0; i < mCount; ++i)
        if (mpRecords[i] == record) return mFirst + i;
    // Zero cannot be mistaken for a match, since windows start at handle 1 or later.
    return 0;
}

// A full or cleared window is replaced first. If none can be had, count and capacity are both 0
// and the next call tries again. In a window that starts at 65, the third record gets handle 67.
uint32_t cPrimTexHandle::add(const PrimTextureHandle& record) {
    if (mCount >= mCapacity && reserve() == 0) return 0;
    mpRecords[mCount] = record;
    return mFirst + mCount++;
}

// ---- tags ------------------------------------------------------------------------------------

void cPrimTagList::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mTagSize", kJxPropU32, &mTagSize, 3);
}

// Leaves the write positions and groups as they were, so reset must follow before tags are added.
void cPrimTagList::setShare(PrimTag* tags, PrimTagEntry* entries, uint32_t size, uint32_t baseIndex) {
    mpTagStart = tags;
    mpEntryStart = entries;
    mTagSize = size;
    mBaseIndex = baseIndex;
}

void cPrimTagList::reset() {
    mpTagWrite = mpTagStart;
    mpEntryWrite = mpEntryStart;
    mTotal = 0;
    mFrames[0] = PrimTagFrame{mpTagStart, mpEntryStart, 0, 0};
    mFrameCount = 1;
}

int32_t cPrimTagList::pushFrame() {
    if (mFrameCount >= kMaxFrames) return 9;
    // The group starts at the current write position, which keeps its entries contiguous for
    // sorting.
    mFrames[mFrameCount++] = PrimTagFrame{mpTagWrite, mpEntryWrite, 0, 0};
    return 0;
}

// Moves the write positions back to the group's start, so the next tags overwrite the discarded
// ones. Popping the root is allowed, but then add refuses tags until reset.
int32_t cPrimTagList::popFrame() {
    if (mFrameCount == 0) return 10;
    const PrimTagFrame& frame = mFrames[--mFrameCount];
    mpTagWrite = frame.tagStart;
    mpEntryWrite = frame.entryStart;
    mTotal -= frame.count;
    return 0;
}

// Takes all n tags or none. The sum is made in 64 bits so that a large n cannot wrap past the
// test.
int32_t cPrimTagList::add(const PrimTag* tags, uint32_t n) {
    // A list with no open group (popped below its root) takes nothing.
    if (mFrameCount == 0 || uint64_t(mTotal) + n > mTagSize) return 12;
    // The header and key are taken from the source: read back from the copy, they would wait
    // for its stores.
    uint32_t index = mBaseIndex + uint32_t(mpTagWrite - mpTagStart);
    for (uint32_t i = 0; i < n; ++i) {
        // 36 bytes are words 0-8; word 9 of the copy keeps whatever it held.
        std::memcpy(mpTagWrite, tags + i, 36);
        mpTagWrite->header = tags[i].header & 0x3FFFFFFFu;
        *mpEntryWrite = PrimTagEntry{index++, tags[i].sortKey};
        ++mpTagWrite;
        ++mpEntryWrite;
    }
    mTotal += n;
    mFrames[mFrameCount - 1].count += n;
    return 0;
}

cPrimTagManager::cPrimTagManager(uint32_t size) {
    // Each tag costs 40 bytes plus 8 for its sort entry, so 480 bytes give 10 tags.
    const uint32_t count = size / 48;
    if (!count) return;
    mpTags = static_cast<PrimTag*>(jxAllocateFor(DTI, sizeof(PrimTag) * size_t(count)));
    mpEntries = static_cast<PrimTagEntry*>(jxAllocateFor(DTI, sizeof(PrimTagEntry) * size_t(count)));
    // Tags and entries are used in pairs, so when either array fails both are given up and the
    // count stays 0.
    if (!mpTags || !mpEntries) {
        jxFreeFor(DTI, mpTags);
        jxFreeFor(DTI, mpEntries);
        mpTags = nullptr;
        mpEntries = nullptr;
        return;
    }
    mSize = size;
    mCount = count;
}

cPrimTagManager::~cPrimTagManager() {
    jxFreeFor(DTI, mpTags);
    jxFreeFor(DTI, mpEntries);
}

void cPrimTagManager::distribute(cPrim* const* batches, uint32_t n) {
    if (n == 0) return;
    // The division drops the remainder: 1000 tags for 3 batches give 333 each, starting at 0, 333
    // and 666, and the last tag is unused.
    const uint32_t share = mCount / n;
    for (uint32_t i = 0; i < n; ++i) {
        cPrimTagList& list = batches[i]->getTagList();
        if (mpTags) list.setShare(mpTags + size_t(i) * share, mpEntries + size_t(i) * share, share, i * share);
        else list.setShare(nullptr, nullptr, 0, 0);
        list.reset();
    }
}

// ---- the batch -------------------------------------------------------------------------------

cPrim::cPrim() {
    mpVertexWindow = new cPrimBuffer();
    mpTagList = new cPrimTagList();
    // Opens the root group on an empty share, so tags are refused until distribute gives the batch
    // a real one.
    if (mpTagList) mpTagList->reset();
    reset();
}

cPrim::~cPrim() {
    delete mpVertexWindow;
    delete mpTagList;
}

void cPrim::registerProperties(JxPropertyList* list) {
    if (mpTagList) mpTagList->registerProperties(list);
    if (mpVertexWindow) mpVertexWindow->registerProperties(list);
}

void cPrim::attach(sPrimitive* system, uint32_t number) {
    mpSystem = system;
    mNumber = number;
    if (mpVertexWindow) mpVertexWindow->setSystem(system);
    mTextureWindow.setSystem(system);
}

void cPrim::reset() {
    if (mpVertexWindow) mpVertexWindow->clear();
    std::memset(mParameters, 0, sizeof(mParameters));
    // The reference names frame memory of the context, so it must not outlive the frame.
    mParameterCopy = 0;
    mParametersChanged = false;
    mTextureWindow.clear();
    mTextureHandle = 0;
    mTextureRecord = PrimTextureHandle();
    for (const void*& record : mpConstants) record = nullptr;
    mConstantsChanged = false;
    // Closes the batch's frames but not the tag list's groups; distribute resets those, and both
    // are needed to keep the two stacks in step.
    mFrameCount = 0;
}

int32_t cPrim::pushFrame(uint8_t mode) {
    if (mFrameCount >= kMaxFrames) return 9;
    // The result can be ignored while the stacks are in step: the tag list has seven groups, one
    // for the root and six for the batch's frames.
    mpTagList->pushFrame();
    mFrames[mFrameCount++] = Frame{mode, 0, nullptr};
    return 0;
}

int32_t cPrim::popFrame() {
    if (mFrameCount == 0) return 10;
    mpTagList->popFrame();
    --mFrameCount;
    return 0;
}

// A frame must be open already, otherwise the context is not stored and getContext stays null.
void cPrim::begin(cDraw* context, const float* view) {
    if (mFrameCount) mFrames[mFrameCount - 1].context = context;
    mpCurrentModel = nullptr;
    mModelMaterialIndex = -1;
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* m = view ? view : kIdentity;
    // The plane is the negated third column of the view matrix, so its distance is minus the
    // view-space z. With the identity view a point at z = -5 gets key 5, and points farther along
    // -z get larger keys.
    mSortPlane[0] = -m[2];
    mSortPlane[1] = -m[6];
    mSortPlane[2] = -m[10];
    mSortPlane[3] = -m[14];
    std::memcpy(mViewMatrix, m, sizeof(mViewMatrix));
}

// Both runs must already be in descending order. The range is copied to the same indices of
// scratch and merged back into entries.
void cPrim::mergeRuns(PrimTagEntry* entries, PrimTagEntry* scratch, uint32_t lo, uint32_t mid,
                      uint32_t hi) {
    std::memcpy(scratch + lo, entries + lo, (hi - lo) * sizeof(PrimTagEntry));
    uint32_t left = lo, right = mid, out = lo;
    while (left < mid && right < hi) {
        // The strict comparison takes the left entry on equal keys, which keeps tags in the order
        // they were added.
        if (scratch[right].key > scratch[left].key) entries[out++] = scratch[right++];
        else entries[out++] = scratch[left++];
    }
    while (left < mid) entries[out++] = scratch[left++];
    while (right < hi) entries[out++] = scratch[right++];
}

void cPrim::sortTags(PrimTagEntry* scratch) {
    PrimTagEntry* entries = mpTagList->getTopEntries();
    const uint32_t count = mpTagList->getTopCount();
    // Merges runs of 1, 2, 4 and so on. With five entries, the first pass merges 0-1 and 2-3, the
    // second 0-3, the third 0-4; a run without a partner waits for a later pass. The 64-bit
    // counters keep the doubling from overflowing.
    for (uint64_t width = 1; width < count; width *= 2) {
        for (uint64_t lo = 0; lo + width < count; lo += 2 * width) {
            const uint64_t hi = std::min<uint64_t>(lo + 2 * width, count);
            mergeRuns(entries, scratch, uint32_t(lo), uint32_t(lo + width), uint32_t(hi));
        }
    }
}

int32_t cPrim::planeSortKey(const float position[3], const float plane[4], float scale) {
    const float d = (position[0] * plane[0] + position[1] * plane[1] + position[2] * plane[2] +
                     plane[3]) * scale;
    // Only NaN differs from itself; it must be caught here because converting it to an integer is
    // undefined.
    if (!(d == d)) return 0;
    if (d > 32765.0f) return 32765;
    // Low values are limited only to the integer range, so points behind the plane keep negative
    // keys.
    if (d <= -2147483648.0f) return INT32_MIN;
    return int32_t(d);
}

int32_t cPrim::getSortKey(const float position[3]) const {
    if (mScenePass == 16 || mScenePass == 20) {
        const float* m = mViewMatrix;
        const float depth = -(position[0] * m[2] + position[1] * m[6] + position[2] * m[10] + m[14]);
        // Written as a negation so that NaN gives 0 too, like points behind the view.
        if (!(depth > 0.0f)) return 0;
        if (depth >= 32767.0f) return 32767;
        return int32_t(depth);
    }
    return planeSortKey(position, mSortPlane, 1.0f);
}

uint32_t cPrim::setTextures(void* t0, void* t1, void* t2, void* t3) {
    // Bit 0 is set even when t0 is null, while the others need a texture: t1 and t3 present give 1
    // + 4 + 16 = 21.
    mTextureRecord.flags = 1u | (t1 ? 4u : 0u) | (t2 ? 8u : 0u) | (t3 ? 16u : 0u);
    mTextureRecord.textures[0] = t0;
    mTextureRecord.textures[1] = t1;
    mTextureRecord.textures[2] = t2;
    mTextureRecord.textures[3] = t3;
    mTextureHandle = mTextureWindow.find(mTextureRecord);
    // The handle stays 0 when no record can be had, which reads as no texture.
    if (!mTextureHandle) mTextureHandle = mTextureWindow.add(mTextureRecord);
    return mTextureHandle;
}

void cPrim::setParameter(uint32_t word, uint32_t value) {
    if (word >= 8) return;
    mParameters[word] = value;
    // Forces a fresh copy at the next getParameterRef; tags recorded earlier keep the old values
    // through their own copy.
    mParametersChanged = true;
}

uint32_t cPrim::getParameterRef(uint32_t flags) {
    if (!(flags & kParameterFlags)) return 0;
    // Tags between two changes share one copy. If command memory runs out, the changed flag stays
    // set, so the next call tries again.
    if (mParametersChanged || !mParameterCopy) {
        cDraw* context = getContext();
        void* copy = context ? context->allocCommand(32) : nullptr;
        if (!copy) return 0;
        copyDrawBlock32(copy, mParameters);
        mParameterCopy = context->toRef(copy);
        mParametersChanged = false;
    }
    return mParameterCopy;
}

// The pointer must lie inside the shared vertex block. A result of 0 is also the reference of the
// block's first byte, so it does not by itself show failure.
uint32_t cPrim::getVertexRef(const void* vertices) const {
    const cPrimBufferManager* manager = mpSystem ? mpSystem->getVertexManager() : nullptr;
    if (!manager || !manager->getStart()) return 0;
    return uint32_t(static_cast<const uint8_t*>(vertices) - manager->getStart());
}

// ---- helpers ---------------------------------------------------------------------------------

void copyDrawBlock32(void* destination, const void* source) { std::memcpy(destination, source, 32); }

// Leaves the spare word unset, which does no harm as cPrimTagList::add does not copy it.
void initDrawCommand(PrimTag& command, const uint32_t pair[2], uint32_t key, const uint32_t six[6]) {
    command.header = pair[0];
    command.flags = pair[1];
    command.sortKey = key;
    command.buffer = six[0];
    command.state = six[1];
    command.vertices = six[2];
    command.start = six[3];
    command.vertexCount = six[4];
    command.indexCount = six[5];
}
