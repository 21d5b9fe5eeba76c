// sGpuParticle: the system, its buffer set and the contexts' life cycle, space and pushes. The
// contexts' draw calls are in gpu_particle_draw.cpp.
#include "engine/effect/gpu_particle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/render/buffer.h"
#include "engine/render/draw_context.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(sGpuParticle, cSystem, 0);

sGpuParticle* sGpuParticle::spInstance = nullptr;

namespace {

// allocTemporary and freeTemporary must use the same category, because a block goes back to the
// allocator that it came from.
constexpr uint32_t kTemporaryCategory = 5;

// Gives raw memory only: callers construct in it with placement new and call the destructor
// themselves before freeSystemBlock.
void* allocSystemBlock(uint32_t bytes) { return jxAllocateFor(sGpuParticle::DTI, bytes); }
void freeSystemBlock(void* block) { jxFreeFor(sGpuParticle::DTI, block); }

// A ribbon point's unit tangent component as a byte, trunc((c + 1) x 127.5) held within 0..255;
// a component that is no number (a point at infinity, or one that is no number) encodes as 0.
uint8_t ribbonTangentByte(float c) {
    if (c != c) c = 0.0f;
    // -1, 0 and 1 give 0, 127 and 255. The limits are tested before the cast, since converting a
    // float that does not fit the integer type is undefined.
    const float v = (c + 1.0f) * 127.5f;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(int32_t(v));
}

// A float's low 16 bits after truncation toward zero, saturated to the 32-bit range (NaN: 0).
void putTrunc16(uint8_t* at, float v) {
    // The range tests come before the cast for the same reason; 2147483520 is the largest float
    // below 2^31. NaN fails all three comparisons and keeps the 0.
    int32_t i = 0;
    if (v >= 2147483520.0f)
        i = INT32_MAX;
    else if (v <= -2147483648.0f)
        i = INT32_MIN;
    else if (v == v)
        i = int32_t(v);
    const auto x = uint16_t(uint32_t(i));
    std::memcpy(at, &x, 2);
}

// The set was built with placement new, so its destructor is called by hand before the block is
// freed; `delete` would use the wrong allocator.
void deleteBufferSet(sGpuParticle::BufferSet* set) {
    if (!set) return;
    set->~BufferSet();
    freeSystemBlock(set);
}

// The block is 16-byte aligned and zeroed, so the part of a staging copy that no particle fills is
// uploaded as zeros. Returns null when the allocator or the memory is missing.
uint8_t* allocTemporary(uint32_t bytes) {
    JxAllocator* allocator = getAllocator(kTemporaryCategory);
    void* block = allocator ? allocator->allocate(bytes, 16) : nullptr;
    if (block) std::memset(block, 0, bytes);
    return static_cast<uint8_t*>(block);
}
void freeTemporary(void* block) {
    if (!block) return;
    if (JxAllocator* allocator = getAllocator(kTemporaryCategory)) allocator->free(block);
}

}  // namespace

// ---- buffer set -------------------------------------------------------------------------------

sGpuParticle::BufferSet::BufferSet(uint32_t vertexBytes, uint32_t indexBytes, uint32_t tempVertexBytes,
                                   uint32_t tempIndexBytes)
    : vertexSize(vertexBytes), indexSize(indexBytes), tempVertexSize(tempVertexBytes),
      tempIndexSize(tempIndexBytes) {
    // The two buffers of each kind take turns: lockCurrent maps one and unlockCurrent switches to
    // the other. The temporary areas exist once and are reused from their start at each
    // lockCurrent.
    for (uint32_t i = 0; i < 2; ++i) {
        vertexBuffers[i] = new nDraw::VertexBuffer(vertexBytes, nDraw::Buffer::kUsageDynamic, nullptr);
        indexBuffers[i] = new nDraw::IndexBuffer(indexBytes, nDraw::Buffer::kUsageDynamic, nullptr);
    }
    tempVertexBase = static_cast<uint8_t*>(allocSystemBlock(tempVertexBytes));
    tempIndexBase = static_cast<uint8_t*>(allocSystemBlock(tempIndexBytes));
    tempVertexCursor = tempVertexBase;
    tempIndexCursor = tempIndexBase;
    // A temporary area that could not be had holds nothing.
    if (!tempVertexBase) tempVertexSize = 0;
    if (!tempIndexBase) tempIndexSize = 0;
}

sGpuParticle::BufferSet::~BufferSet() {
    for (uint32_t i = 0; i < 2; ++i) {
        if (vertexBuffers[i]) {
            // endFrame can delete a set that beginFrame has locked, when new sizes were requested,
            // so a buffer still mapped is unlocked before its release.
            if (vertexLocked[i]) vertexBuffers[i]->unlock();
            vertexBuffers[i]->release();
            vertexBuffers[i] = nullptr;
        }
        if (indexBuffers[i]) {
            if (indexLocked[i]) indexBuffers[i]->unlock();
            indexBuffers[i]->release();
            indexBuffers[i] = nullptr;
        }
    }
    freeSystemBlock(tempVertexBase);
    freeSystemBlock(tempIndexBase);
}

// Starts a frame's space: maps the current pair, discarding its old contents, and puts the
// offsets, usage counts and temporary cursors back to the start. Ranges handed out earlier are
// invalid from here on. A lock that yields null leaves the write pointer null, which makes the
// shared allocations fail.
void sGpuParticle::BufferSet::lockCurrent() {
    if (nDraw::VertexBuffer* vb = vertexBuffers[currentVertex]) {
        vertexWrite = static_cast<uint8_t*>(vb->lock(nDraw::kLockDiscard));
        vertexLocked[currentVertex] = 1;
        vertexOffset = 0;
    }
    if (nDraw::IndexBuffer* ib = indexBuffers[currentIndex]) {
        indexWrite = static_cast<uint8_t*>(ib->lock(nDraw::kLockDiscard));
        indexLocked[currentIndex] = 1;
    }
    vertexUsed = indexUsed = indexOffset = 0;
    tempVertexUsed = tempIndexUsed = 0;
    tempVertexCursor = tempVertexBase;
    tempIndexCursor = tempIndexBase;
}

void sGpuParticle::BufferSet::unlockCurrent() {
    if (vertexLocked[currentVertex]) {
        vertexBuffers[currentVertex]->unlock();
        vertexLocked[currentVertex] = 0;
    }
    if (indexLocked[currentIndex]) {
        indexBuffers[currentIndex]->unlock();
        indexLocked[currentIndex] = 0;
    }
    // Null write pointers make shared allocations fail until the next lockCurrent. The usage
    // counts are left alone. The switch comes last because the unlocks above use the old indices.
    vertexWrite = indexWrite = nullptr;
    currentVertex = 1 - currentVertex;
    currentIndex = 1 - currentIndex;
}

// ---- system -------------------------------------------------------------------------------------

sGpuParticle::sGpuParticle() { spInstance = this; }

sGpuParticle::~sGpuParticle() {
    // Each pass takes the lock anew and removes the head, so the loop ends when the list is empty.
    while (mpHead) {
        {
            cSystemLock lock(*this);
            if (mContextCount) {
                Context* c = mpHead;
                // Must come before destroy, which clears the context's links and frees it;
                // unlinkEnds still needs its mpNext to move the head on.
                unlinkEnds(c);
                c->destroy(1);
                --mContextCount;
            } else {
                // A list the count no longer covers: unlink without deleting twice.
                mpHead = mpTail = nullptr;
            }
        }
    }
    deleteBufferSet(mpBufferSet);
    mpBufferSet = nullptr;
    if (spInstance == this) spInstance = nullptr;
}

void sGpuParticle::registerProperties(JxPropertyList* list) {
    // Sizes and counts that the system writes itself are registered with 3, the settings with 0.
    // Each group marker has its end marker; the last two settings stand outside the groups.
    list->addMarker("Context Info", kJxPropGroup, 6);
    list->addVariable(this, "mContextCount", kJxPropU32, &mContextCount, 3);
    list->addVariable(this, "mContextDrawNum", kJxPropU32, &mContextDrawNum, 3);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Vertex buffer", kJxPropGroup, 6);
    list->addVariable(this, "mVBSize", kJxPropU32, &mVBSize, 3);
    list->addVariable(this, "mTotalVBSize", kJxPropU32, &mTotalVBSize, 3);
    list->addVariable(this, "mUsedVBSize", kJxPropU32, &mUsedVBSize, 3);
    list->addVariable(this, "mTempVBSize", kJxPropU32, &mTempVBSize, 3);
    list->addVariable(this, "mUsedTempVBSize", kJxPropU32, &mUsedTempVBSize, 3);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Index buffer", kJxPropGroup, 6);
    list->addVariable(this, "mIBSize", kJxPropU32, &mIBSize, 3);
    list->addVariable(this, "mTotalIBSize", kJxPropU32, &mTotalIBSize, 3);
    list->addVariable(this, "mUsedIBSize", kJxPropU32, &mUsedIBSize, 3);
    list->addVariable(this, "mTempIBSize", kJxPropU32, &mTempIBSize, 3);
    list->addVariable(this, "mUsedTempIBSize", kJxPropU32, &mUsedTempIBSize, 3);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Reduction Buffer", kJxPropGroup, 6);
    list->addVariable(this, "mReductionDist", kJxPropU32, &mReductionDist, 0);
    list->addVariable(this, "mAutoReduction", kJxPropBool, &mAutoReduction, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Depth Blend", kJxPropGroup, 6);
    list->addVariable(this, "mNearStart", kJxPropF32, &mNearStart, 0);
    list->addVariable(this, "mNearEnd", kJxPropF32, &mNearEnd, 0);
    list->addVariable(this, "mFarStart", kJxPropF32, &mFarStart, 0);
    list->addVariable(this, "mFarEnd", kJxPropF32, &mFarEnd, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addVariable(this, "mAlphaClip", kJxPropF32, &mAlphaClip, 0);
    list->addVariable(this, "mDrawParticle", kJxPropBool, &mDrawParticle, 0);
}

// Opens the frame's space for the contexts. Without a buffer set nothing is mapped, and
// beginShared then answers kNoRoom.
void sGpuParticle::beginFrame() {
    if (!mpBufferSet) return;
    cSystemLock lock(*this);
    mpBufferSet->lockCurrent();
}

// Ends the frame in one of two ways: if all four sizes were requested, the buffer set is replaced;
// otherwise its usage is recorded and its buffers are unlocked and switched. After that the
// contexts are reset, provided that a set existed during the frame.
void sGpuParticle::endFrame() {
    cSystemLock lock(*this);
    const bool rebuild = mRequestedVB && mRequestedIB && mRequestedTempVB && mRequestedTempIB;
    // Without a buffer set nothing was drawn: only the first build happens.
    const bool hadSet = mpBufferSet != nullptr;
    if (!hadSet && !rebuild) return;
    if (rebuild) {
        // The old set goes first, so both sets never exist at once. Its destructor does the
        // unlocking that the other branch does through unlockCurrent.
        deleteBufferSet(mpBufferSet);
        void* block = allocSystemBlock(sizeof(BufferSet));
        mpBufferSet = block ? new (block) BufferSet(mRequestedVB, mRequestedIB, mRequestedTempVB, mRequestedTempIB)
                            : nullptr;
        mVBSize = mRequestedVB;
        mIBSize = mRequestedIB;
        mTempVBSize = mRequestedTempVB;
        mTempIBSize = mRequestedTempIB;
        mTotalVBSize = 2 * mVBSize;
        mTotalIBSize = 2 * mIBSize;
        // Clearing two of the four is enough to prevent another rebuild next frame, because the
        // test above needs all four to be nonzero.
        mRequestedVB = mRequestedIB = 0;
    } else {
        // The set cannot be null here: without one, only a rebuild gets past the early return.
        mUsedVBSize = mpBufferSet->vertexUsed;
        mUsedIBSize = mpBufferSet->indexUsed;
        mUsedTempVBSize = mpBufferSet->tempVertexUsed;
        mUsedTempIBSize = mpBufferSet->tempIndexUsed;
        mpBufferSet->unlockCurrent();
    }
    if (!hadSet) return;
    mContextDrawNum = 0;
    for (Context* c = mpHead; c; c = c->getNext()) {
        // The drawn counts must be summed before resetFrame, which zeroes them.
        mContextDrawNum += c->getDrawnCount();
        c->resetFrame();
    }
}

// Valid for the current frame only: endFrame switches the index or replaces the whole set, so
// callers should not keep the pointer across it. The offsets from allocVertices refer to this
// buffer.
nDraw::VertexBuffer* sGpuParticle::getCurrentVertexBuffer() const {
    return mpBufferSet ? mpBufferSet->vertexBuffers[mpBufferSet->currentVertex] : nullptr;
}
nDraw::IndexBuffer* sGpuParticle::getCurrentIndexBuffer() const {
    return mpBufferSet ? mpBufferSet->indexBuffers[mpBufferSet->currentIndex] : nullptr;
}
uint32_t sGpuParticle::getCurrentVertexIndex() const { return mpBufferSet ? mpBufferSet->currentVertex : 0; }

template <class C>
C* sGpuParticle::create(uint32_t capacity) {
    cSystemLock lock(*this);
    void* block = allocSystemBlock(sizeof(C));
    if (!block) return nullptr;
    // Tags run from 0 to 4095 and then start again, so they are not unique once more than 4096
    // contexts have been created. The block comes from allocSystemBlock because destroy(1) returns
    // it there.
    C* context = new (block) C(capacity, mNextTag++ & 0xFFF);
    append(context);
    return context;
}

// Adds at the tail, so the list keeps creation order. The caller must hold the system lock, as
// create does.
void sGpuParticle::append(Context* context) {
    context->mpPrev = mpTail;
    context->mpNext = nullptr;
    if (mpTail) mpTail->mpNext = context;
    else mpHead = context;
    mpTail = context;
    ++mContextCount;
}

sGpuParticle::Context* sGpuParticle::createBillboardContext(uint32_t capacity) {
    return create<BillboardContext>(capacity);
}
sGpuParticle::Context* sGpuParticle::createPointContext(uint32_t capacity) { return create<PointContext>(capacity); }
sGpuParticle::Context* sGpuParticle::createLineContext(uint32_t capacity) { return create<LineContext>(capacity); }
sGpuParticle::Context* sGpuParticle::createPolylineContext(uint32_t capacity) {
    return create<PolylineContext>(capacity);
}
sGpuParticle::NodeContext* sGpuParticle::createNodeContext(uint32_t capacity) {
    return create<NodeContext>(capacity);
}

// Moves only the system's head and tail. The neighbours' links are mended by Context::destroy, so
// removing a context takes both steps, this one first.
void sGpuParticle::unlinkEnds(Context* context) {
    if (mpHead == context) mpHead = context->mpNext;
    if (mpTail == context) mpTail = context->mpPrev;
}

// The context must still be in the list; its pointer is dead afterwards. Null is ignored, and with
// a count of zero nothing is released.
void sGpuParticle::releaseContext(Context* context) {
    if (!context) return;
    cSystemLock lock(*this);
    if (!mContextCount) return;
    unlinkEnds(context);
    context->destroy(1);
    --mContextCount;
}

// Takes the next `bytes` of the mapped vertex buffer and gives their offset from the buffer's
// start. Nothing is handed back singly: the space is reused as a whole at the next lockCurrent. No
// alignment is added, so the placing depends on the sizes requested before.
void* sGpuParticle::allocVertices(uint32_t bytes, uint32_t* offset) {
    cSystemLock lock(*this);
    *offset = 0;
    BufferSet* set = mpBufferSet;
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and
    // seem to fit.
    if (!set || !set->vertexWrite || uint64_t(set->vertexOffset) + bytes > set->vertexSize) return nullptr;
    void* at = set->vertexWrite;
    *offset = set->vertexOffset;
    set->vertexWrite += bytes;
    set->vertexOffset += bytes;
    set->vertexUsed += bytes;
    return at;
}

// Same scheme as allocVertices, but in ordinary memory that is not mapped from a device buffer.
// The range lasts until the next lockCurrent moves the cursor back to the base.
void* sGpuParticle::allocTempVertices(uint32_t bytes) {
    cSystemLock lock(*this);
    BufferSet* set = mpBufferSet;
    if (!set || !set->tempVertexBase || uint64_t(set->tempVertexUsed) + bytes > set->tempVertexSize) return nullptr;
    void* at = set->tempVertexCursor;
    set->tempVertexCursor += bytes;
    set->tempVertexUsed += bytes;
    return at;
}

// Returns 0 on success and 1 on failure. If the indices do not fit, the vertex range already taken
// stays used for this frame and *vertices stays set, so callers must go by the result and not by
// the pointer.
uint32_t sGpuParticle::allocVerticesAndIndices(void** vertices, uint32_t vertexBytes, uint32_t* vertexOffset,
                                               void** indices, uint32_t indexBytes, uint32_t* indexOffset) {
    *vertices = *indices = nullptr;
    *vertexOffset = *indexOffset = 0;
    if (!mpBufferSet) return 1;
    *vertices = allocVertices(vertexBytes, vertexOffset);
    if (!*vertices) return 1;
    // Taken only now because allocVertices takes the lock itself. Another thread may allocate
    // between the two steps, so the vertex and index ranges need not be claimed in the same order.
    cSystemLock lock(*this);
    BufferSet* set = mpBufferSet;
    if (!set->indexWrite || uint64_t(set->indexOffset) + indexBytes > set->indexSize) return 1;
    *indices = set->indexWrite;
    *indexOffset = set->indexOffset;
    set->indexWrite += indexBytes;
    set->indexOffset += indexBytes;
    set->indexUsed += indexBytes;
    return 0;
}

uint32_t sGpuParticle::allocTempVerticesAndIndices(void** vertices, uint32_t vertexBytes, void** indices,
                                                   uint32_t indexBytes) {
    *vertices = *indices = nullptr;
    if (!mpBufferSet) return 1;
    *vertices = allocTempVertices(vertexBytes);
    if (!*vertices) return 1;
    cSystemLock lock(*this);
    BufferSet* set = mpBufferSet;
    // tempIndexUsed serves both as the usage count and as the offset of the next range.
    if (!set->tempIndexBase || uint64_t(set->tempIndexUsed) + indexBytes > set->tempIndexSize) return 1;
    *indices = set->tempIndexCursor;
    set->tempIndexCursor += indexBytes;
    set->tempIndexUsed += indexBytes;
    return 0;
}

// ---- contexts ------------------------------------------------------------------------------------

sGpuParticle::Context::Context(uint32_t kind, uint32_t capacity, uint32_t tag)
    : mKind(kind), mCapacity(capacity), mTag(tag) {
    // Inside this constructor the call reaches Context::resetFrame even when a derived object is
    // being built, so PolylineContext fills its mPolyline itself.
    resetFrame();
}

// Gives each thread its own slot, which lets pushes run without a lock. The mask needs kDrawSlots
// to be a power of two; thread indices that differ by a multiple of it share a slot. A null
// context uses slot 0.
sGpuParticle::Context::DrawSlot& sGpuParticle::Context::slotOf(const cDraw* context) {
    return mSlots[(context ? context->getThreadIndex() : 0) & (kDrawSlots - 1)];
}

uint32_t sGpuParticle::Context::getDrawnCount() const {
    uint32_t n = 0;
    for (const DrawSlot& s : mSlots) n += s.drawn;
    return n;
}

// The temporary pointers are dropped and not freed, since the memory belongs to the system's frame
// area. Offsets and pattern fields keep their old values.
void sGpuParticle::Context::clearSlotFields(DrawSlot& s) {
    s.count = s.drawn = 0;
    s.state = kIdle;
    s.texture = nullptr;
    s.vertexPointer = s.indexPointer = nullptr;
    s.vertexCursor = s.indexCursor = nullptr;
    s.tempVertices = s.tempIndices = nullptr;
    s.tempVertexSize = s.tempIndexSize = 0;
    s.direct = false;
}

// A refused record does not end the loop: the rest are still offered, and the result counts those
// accepted.
uint32_t sGpuParticle::Context::pushRecords(cDraw* context, const GpuParticleVertex* records, uint32_t n) {
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (push(context, records[i]) == kOk) ++taken;
    return taken;
}

// Unlike setTexturePattern, this calls no addRef, so the caller must keep the texture alive until
// the draw. A null `pattern` stands for {0, 0}.
uint32_t sGpuParticle::Context::setDrawParams(cDraw* context, rTexture* texture, const int32_t* pattern,
                                              uint32_t count0, uint32_t count1, uint32_t count2) {
    DrawSlot& s = slotOf(context);
    s.texture = texture;
    s.pattern[0] = pattern ? pattern[0] : 0;
    s.pattern[1] = pattern ? pattern[1] : 0;
    s.patternCounts[0] = count0;
    s.patternCounts[1] = count1;
    s.patternCounts[2] = count2;
    return kOk;
}

// A context kind that does not override these refuses each call; LineContext, for one, takes its
// input through pushLineSegment.
uint32_t sGpuParticle::Context::begin(cDraw*) { return kRefused; }
uint32_t sGpuParticle::Context::push(cDraw*, const GpuParticleVertex&) { return kRefused; }

// Joins the neighbours to each other, then ends the object. Bit 0 of `flags` also frees the
// memory; without it the block stays with the caller. The system's head and tail must already have
// been moved by unlinkEnds, and nothing may touch the context after the call.
void sGpuParticle::Context::destroy(uint32_t flags) {
    if (mpPrev) mpPrev->mpNext = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    mpPrev = mpNext = nullptr;
    this->~Context();
    if (flags & 1) freeSystemBlock(this);
}

void sGpuParticle::Context::resetFrame() {
    // A new capacity takes effect only between frames: begin sizes the space by mCapacity and push
    // checks against it, so a change in between could let writes run past the range. Zero means
    // that no change is pending.
    if (mPendingCapacity) {
        mCapacity = mPendingCapacity;
        mPendingCapacity = 0;
    }
    for (DrawSlot& s : mSlots) clearSlotFields(s);
}

// Puts the calling thread's slot back to idle, so that begin is accepted again in the same frame.
// The shared space already taken is not returned.
void sGpuParticle::Context::clearSlot(cDraw* context) { clearSlotFields(slotOf(context)); }

// Reserves a range in the shared buffers and a temporary range of at least the same size, then
// points the cursors at the temporary one. `indexBytes` of 0 means vertices only. `failure` is the
// code reported when space runs out; kOk there passes on the allocation's own code.
uint32_t sGpuParticle::Context::beginShared(DrawSlot& s, uint32_t vertexBytes, uint32_t indexBytes,
                                            uint32_t failure) {
    sGpuParticle* system = sGpuParticle::getInstance();
    // Without a buffer set (its sizes never set, or zero) there is no room for any frame.
    if (!system || !system->getBufferSet()) {
        // The failed state makes later begin calls refuse until the slot is cleared, so a full
        // frame is not tried again and again.
        s.state = kFailed;
        return kNoRoom;
    }
    uint32_t result;
    if (indexBytes) {
        void* v = nullptr;
        void* i = nullptr;
        result = system->allocVerticesAndIndices(&v, vertexBytes, &s.vertexOffset, &i, indexBytes, &s.indexOffset);
        s.vertexPointer = static_cast<uint8_t*>(v);
        s.indexPointer = static_cast<uint8_t*>(i);
    } else {
        void* v = system->allocVertices(vertexBytes, &s.vertexOffset);
        s.vertexPointer = static_cast<uint8_t*>(v);
        result = v ? kOk : kNoRoom;
    }
    if (result == kOk) {
        // A slot that still holds large enough temporary ranges keeps them and takes no more of
        // the area.
        const bool fits = s.tempVertices && s.tempVertexSize >= vertexBytes &&
                          (!indexBytes || (s.tempIndices && s.tempIndexSize >= indexBytes));
        if (!fits) {
            if (indexBytes) {
                void* v = nullptr;
                void* i = nullptr;
                result = system->allocTempVerticesAndIndices(&v, vertexBytes, &i, indexBytes);
                s.tempVertices = static_cast<uint8_t*>(v);
                s.tempIndices = static_cast<uint8_t*>(i);
                // A size of 0 goes with a missing range, so the test above cannot mistake it for a
                // usable one.
                s.tempVertexSize = v ? vertexBytes : 0;
                s.tempIndexSize = i ? indexBytes : 0;
            } else {
                s.tempVertices = static_cast<uint8_t*>(system->allocTempVertices(vertexBytes));
                s.tempVertexSize = s.tempVertices ? vertexBytes : 0;
                result = s.tempVertices ? kOk : kNoRoom;
            }
        }
    }
    if (result != kOk) {
        s.state = kFailed;
        return failure == kOk ? result : failure;
    }
    // Pushes write at these cursors, while vertexPointer and indexPointer keep the start of the
    // shared range.
    s.vertexCursor = s.tempVertices;
    s.indexCursor = s.tempIndices;
    s.count = 0;
    s.state = kBegun;
    return kOk;
}

// Billboards: a 32-byte record becomes the four corners of a quad.

sGpuParticle::BillboardContext::BillboardContext(uint32_t capacity, uint32_t tag)
    : Context(kKindShared, capacity, tag) {}

uint32_t sGpuParticle::BillboardContext::begin(cDraw* context) {
    DrawSlot& s = slotOf(context);
    if (s.state != kIdle) return kRefused;
    if (mCapacity == 0) {
        s.state = kFailed;
        return kNoRoom;
    }
    // A quad takes four 32-byte vertices. The strip needs 5 indices for the first quad and 6 for
    // each further one, at 2 bytes each: capacity 10 gives 1280 vertex bytes and 59 indices in 118
    // bytes.
    const uint32_t v = mCapacity * 128, i = (6 * mCapacity - 1) * 2;
    const uint32_t result = beginShared(s, v, i, kOk);
    // The quads go straight into the shared space: no copy at the draw.
    s.direct = result == kOk && s.vertexPointer != nullptr;
    if (s.direct) s.vertexCursor = s.vertexPointer;
    return result;
}

namespace {

// A billboard's four corners from its record: the first 16 bytes (centre and colour) are the
// same in all four, the second differ only in the corner word. Streaming stores where the space
// is aligned (the quads are read next by the device, not by this thread; the draw fences them):
// whole 16-byte registers, so the write-combining buffers fill whole lines.
void writeQuad(uint8_t* at, const GpuParticleVertex& record) {
    // Unaligned loads, because a caller's record may lie at any address.
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&record));
    // value, frame, size, rotation | corner | reserved
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(&record) + 16));
    // Clears bytes 24 to 27 of the record, where the corner word goes, so that the OR below can
    // insert it. _mm_set_epi32 lists the highest element first, so the 0 is element 2.
    const __m128i body = _mm_and_si128(tail, _mm_set_epi32(-1, 0, -1, -1));
    // The corners (x, y) = (-1, -1), (1, -1), (-1, 1), (1, 1) in units of 1 / 32767, y in the high half.
    static constexpr int32_t kCorner[4] = {int32_t(0x8001u << 16 | 0x8001u), int32_t(0x8001u << 16 | 0x7FFFu),
                                           int32_t(0x7FFFu << 16 | 0x8001u), int32_t(0x7FFFu << 16 | 0x7FFFu)};
    // _mm_stream_si128 faults on an address that is not 16-byte aligned, hence the second loop,
    // which writes the same bytes with ordinary stores.
    if ((reinterpret_cast<uintptr_t>(at) & 15) == 0) {
        for (uint32_t k = 0; k < 4; ++k, at += sizeof(GpuParticleVertex)) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(at), head);
            _mm_stream_si128(reinterpret_cast<__m128i*>(at + 16), _mm_or_si128(body, _mm_set_epi32(0, kCorner[k], 0, 0)));
        }
        return;
    }
    for (uint32_t k = 0; k < 4; ++k, at += sizeof(GpuParticleVertex)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_or_si128(body, _mm_set_epi32(0, kCorner[k], 0, 0)));
    }
}

}  // namespace

uint32_t sGpuParticle::BillboardContext::push(cDraw* context, const GpuParticleVertex& record) {
    DrawSlot& s = slotOf(context);
    // The capacity test is what keeps the cursor inside the range reserved by begin: each record
    // takes 128 bytes of it.
    if (s.state != kBegun || s.count >= mCapacity) return kRefused;
    writeQuad(s.vertexCursor, record);
    s.vertexCursor += 4 * sizeof(GpuParticleVertex);
    ++s.count;
    return kOk;
}

// Bulk form of push: the slot is looked up once and the records that do not fit are cut off at the
// end. With capacity 100, 90 pushed and n = 20, the first 10 are taken and 10 is returned.
uint32_t sGpuParticle::BillboardContext::pushRecords(cDraw* context, const GpuParticleVertex* records, uint32_t n) {
    DrawSlot& s = slotOf(context);
    if (s.state != kBegun) return 0;
    const uint32_t room = mCapacity > s.count ? mCapacity - s.count : 0;
    const uint32_t taken = n < room ? n : room;
    uint8_t* at = s.vertexCursor;
    for (uint32_t i = 0; i < taken; ++i, at += 4 * sizeof(GpuParticleVertex)) writeQuad(at, records[i]);
    s.vertexCursor = at;
    s.count += taken;
    return taken;
}

// Writes 6 x count - 1 indices, the number begin reserves. Two quads give 0 1 2 3 3 4 4 5 6 7 7:
// the repeated indices form triangles without area that join the quads into one strip. Indices
// have 16 bits, so `count` may be at most 16384.
void sGpuParticle::BillboardContext::writeIndices(uint16_t* out, uint32_t count) {
    if (count == 0) return;
    *out++ = 0;
    *out++ = 1;
    *out++ = 2;
    *out++ = 3;
    *out++ = 3;
    for (uint32_t k = 1; k < count; ++k) {
        const uint16_t v = uint16_t(4 * k);
        *out++ = v;
        *out++ = v;
        *out++ = uint16_t(v + 1);
        *out++ = uint16_t(v + 2);
        *out++ = uint16_t(v + 3);
        *out++ = uint16_t(v + 3);
    }
}

// Points: one vertex each.

sGpuParticle::PointContext::PointContext(uint32_t capacity, uint32_t tag) : Context(kKindShared, capacity, tag) {}

uint32_t sGpuParticle::PointContext::begin(cDraw* context) {
    DrawSlot& s = slotOf(context);
    if (s.state != kIdle) return kRefused;
    if (mCapacity == 0) {
        s.state = kFailed;
        return kNoRoom;
    }
    // One 32-byte vertex for each point and no indices. Running out of either area is reported as
    // kNoRoom.
    return beginShared(s, mCapacity * 32, 0, kNoRoom);
}

uint32_t sGpuParticle::PointContext::push(cDraw* context, const GpuParticleVertex& record) {
    DrawSlot& s = slotOf(context);
    if (s.state != kBegun || s.count >= mCapacity) return kRefused;
    std::memcpy(s.vertexCursor, &record, sizeof record);
    s.vertexCursor += sizeof record;
    ++s.count;
    return kOk;
}

// Lines: two vertices each, pushed by the line generator.

sGpuParticle::LineContext::LineContext(uint32_t capacity, uint32_t tag) : Context(kKindShared, capacity, tag) {}

uint32_t sGpuParticle::LineContext::begin(cDraw* context) {
    DrawSlot& s = slotOf(context);
    if (s.state != kIdle) return kRefused;
    if (mCapacity == 0) {
        s.state = kFailed;
        return kNoRoom;
    }
    // Two 32-byte vertices for each line. Capacity and count are in lines, not vertices.
    return beginShared(s, mCapacity * 64, 0, kNoRoom);
}

uint32_t sGpuParticle::LineContext::pushLineSegment(cDraw* context, const GpuParticleVertex& v0,
                                             const GpuParticleVertex& v1) {
    DrawSlot& s = slotOf(context);
    if (s.state != kBegun || s.count >= mCapacity) return kRefused;
    std::memcpy(s.vertexCursor, &v0, 32);
    std::memcpy(s.vertexCursor + 32, &v1, 32);
    s.vertexCursor += 64;
    ++s.count;
    return kOk;
}

// Polylines: chains of vertices joined into one strip by degenerate indices.

sGpuParticle::PolylineContext::PolylineContext(uint32_t capacity, uint32_t tag)
    : Context(kKindShared, capacity, tag) {
    // Ties each polyline slot to the draw slot of the same index; polylineSlotOf and slotOf use
    // the same mask, so a thread gets a matching pair.
    for (uint32_t i = 0; i < kDrawSlots; ++i) mPolyline[i] = PolylineSlot{0, 0, 0, 0, 0, &mSlots[i]};
}

sGpuParticle::PolylineContext::PolylineSlot& sGpuParticle::PolylineContext::polylineSlotOf(const cDraw* context) {
    return mPolyline[(context ? context->getThreadIndex() : 0) & (kDrawSlots - 1)];
}

uint32_t sGpuParticle::PolylineContext::begin(cDraw* context) {
    DrawSlot& s = slotOf(context);
    if (s.state != kIdle) return kRefused;
    if (mCapacity == 0) {
        s.state = kFailed;
        return kNoRoom;
    }
    // Room for two vertices per unit of capacity and for 1024 indices beyond two per unit, which
    // serve the joins. Capacity 100 gives 6400 vertex bytes for 200 vertices and 2448 index bytes
    // for 1224 indices.
    const uint32_t result = beginShared(s, mCapacity * 64, mCapacity * 4 + 2048, kOk);
    if (result != kOk) return result;
    PolylineSlot& p = polylineSlotOf(context);
    p.indexCount = p.vertexCount = p.nextVertex = 0;
    p.vertexCapacity = 2 * mCapacity;
    p.indexCapacity = 2 * mCapacity + 1024;
    return kOk;
}

uint32_t sGpuParticle::PolylineContext::pushChain(cDraw* context, const GpuParticleVertex* vertices, uint32_t n) {
    DrawSlot& s = slotOf(context);
    PolylineSlot& p = polylineSlotOf(context);
    if (s.state != kBegun || n == 0) return kRefused;
    // Each chain after the first costs two more indices for the join.
    const uint32_t joins = p.indexCount ? 2 : 0;
    // Tested before anything is written, so a refused chain leaves the slot as it was. The last
    // test keeps the highest index within 65535, the limit of 16 bits.
    if (uint64_t(p.vertexCount) + n > p.vertexCapacity || uint64_t(p.indexCount) + n + joins > p.indexCapacity ||
        uint64_t(p.nextVertex) + n > 0x10000)
        return kRefused;
    std::memcpy(s.vertexCursor, vertices, size_t(n) * 32);
    s.vertexCursor += size_t(n) * 32;
    auto* index = reinterpret_cast<uint16_t*>(s.indexCursor);
    // Two chains of three vertices give 0 1 2, then the join 2 3, then 3 4 5. index[-1] exists
    // because an earlier chain has written there.
    if (joins) {
        // Repeat the last index and the chain's first: the strip joins without a visible face.
        index[0] = index[-1];
        index[1] = uint16_t(p.nextVertex);
        index += 2;
    }
    for (uint32_t k = 0; k < n; ++k) *index++ = uint16_t(p.nextVertex + k);
    s.indexCursor = reinterpret_cast<uint8_t*>(index);
    p.indexCount += n + joins;
    p.vertexCount += n;
    p.nextVertex += n;
    ++s.count;
    return kOk;
}

// Turns a line of `m` points into a ribbon: two vertices for each point, one per side, with
// texture coordinates spread along the length. `points` holds 32-byte records with the position in
// the first 12 bytes and a float width at byte 28. One point has no direction, so at least two are
// needed.
uint32_t sGpuParticle::PolylineContext::pushPolylineStrip(cDraw* context, const void* points, uint32_t m,
                                                         const uint16_t rect[4]) {
    DrawSlot& s = slotOf(context);
    PolylineSlot& p = polylineSlotOf(context);
    if (s.state != kBegun || m < 2) return kRefused;
    if (uint64_t(p.vertexCount) + 2 * uint64_t(m) > p.vertexCapacity || uint64_t(p.nextVertex) + 2 * m > 0x10000)
        return kNoRoom;
    // Two indices per point, one repeat at the end and, after an earlier strip, one at the start.
    // The test asks for both repeats even for the first strip. Its separate code tells full
    // indices from full vertices.
    if (uint64_t(p.indexCount) + 2 * uint64_t(m) + 2 > p.indexCapacity) return kIndicesFull;
    JxVector4 a, b;
    makePatternUvCorners(&a, &b, rect);
    // `a` starts at the first point's coordinates and grows by `d` until it reaches `b` at the
    // last: five points make four steps of a quarter each. m >= 2 keeps the divisor above zero.
    const float k = 1.0f / float(m - 1);
    const JxVector4 d = {(b.x - a.x) * k, (b.y - a.y) * k, (b.z - a.z) * k, (b.w - a.w) * k};
    const auto* in = static_cast<const uint8_t*>(points);
    auto position = [in](uint32_t i) {
        float v[3];
        std::memcpy(v, in + 32 * size_t(i), 12);
        return JxVector3{v[0], v[1], v[2], 0.0f};
    };
    auto* index = reinterpret_cast<uint16_t*>(s.indexCursor);
    // The strip before ended by repeating its last index, so repeating the new first one completes
    // the join. Two strips of two points give 0 1 2 3 3, then 4 4 5 6 7 7.
    if (p.indexCount) {
        *index++ = uint16_t(p.nextVertex);
        ++p.indexCount;
    }
    uint8_t* out = s.vertexCursor;
    for (uint32_t i = 0; i < m; ++i) {
        // The tangent runs from the previous point to the next; at the two ends the point itself
        // replaces the missing neighbour.
        const JxVector3 next = position(i + 1 < m ? i + 1 : i), prev = position(i > 0 ? i - 1 : i);
        JxVector3 t = {next.x - prev.x, next.y - prev.y, next.z - prev.z, 0.0f};
        const float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // Neighbours that nearly coincide keep their tiny difference, which avoids dividing by
        // zero and encodes close to the middle byte, 127. A NaN length fails the test too.
        if (length >= 1.1920929e-7f) t = {t.x / length, t.y / length, t.z / length, 0.0f};
        float width;
        std::memcpy(&width, in + 32 * size_t(i) + 28, 4);
        for (uint32_t side = 0; side < 2; ++side) {
            uint8_t* v = out + 32 * side;
            // The record is copied whole and then bytes 18 to 31 are overwritten, so position and
            // the other leading bytes come from the point. The width at byte 28 was read before,
            // since the side value takes its place.
            std::memcpy(v, in + 32 * size_t(i), 32);
            // Shifts the width so that 0 to 65535 fits a signed 16-bit field: width 10 becomes
            // -32758, stored as 0x800A.
            putTrunc16(v + 18, width - 32768.0f);
            putTrunc16(v + 20, side ? a.z : a.x);
            putTrunc16(v + 22, side ? a.w : a.y);
            v[24] = ribbonTangentByte(t.x);
            v[25] = ribbonTangentByte(t.y);
            v[26] = ribbonTangentByte(t.z);
            v[27] = 0;
            const float sideValue = side ? 16.0f : -16.0f;
            std::memcpy(v + 28, &sideValue, 4);
        }
        out += 64;
        *index++ = uint16_t(p.nextVertex);
        *index++ = uint16_t(p.nextVertex + 1);
        p.nextVertex += 2;
        a = {a.x + d.x, a.y + d.y, a.z + d.z, a.w + d.w};
    }
    *index++ = uint16_t(p.nextVertex - 1);
    // Counts the pairs and the closing repeat; the opening repeat was counted where it was
    // written.
    p.indexCount += 2 * m + 1;
    p.vertexCount += 2 * m;
    p.ribbons = true;
    s.vertexCursor = out;
    s.indexCursor = reinterpret_cast<uint8_t*>(index);
    ++s.count;
    return kOk;
}

void sGpuParticle::PolylineContext::resetFrame() {
    // The base part clears the draw slots; the polyline slots then return to zero capacity, so
    // begin must run before anything is pushed.
    Context::resetFrame();
    for (uint32_t i = 0; i < kDrawSlots; ++i) mPolyline[i] = PolylineSlot{0, 0, 0, 0, 0, &mSlots[i]};
}

void sGpuParticle::PolylineContext::clearSlot(cDraw* context) {
    Context::clearSlot(context);
    PolylineSlot& p = polylineSlotOf(context);
    // The link to the draw slot must survive the wipe, so it is saved and put back.
    DrawSlot* slot = p.slot;
    p = PolylineSlot{0, 0, 0, 0, 0, slot};
}

// ---- node context --------------------------------------------------------------------------------

int16_t gpuNodeCoordinate(float v) {
    const float c = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
    // Scales after the clamp: 1 gives 32767, -1 gives -32767 and 0.5 gives 16383, each truncated
    // toward zero.
    return int16_t(std::trunc(c * 32767.5f));
}

uint8_t gpuNodeRotation(float radians) {
    // One turn spans 127.5 steps and zero sits at 127: half a turn gives 1.5 x 127.5 = 191.25, so
    // 191. Beyond one turn either way the value wraps in its low 8 bits.
    const float turns = radians / 6.28318530718f + 1.0f;
    return uint8_t(int32_t(std::trunc(turns * 127.5f)) & 0xFF);
}

sGpuParticle::NodeBuffers::NodeBuffers(uint32_t vertexSize, uint32_t indexSize)
    : vertexBytes(vertexSize), indexBytes(indexSize) {
    vertexBuffer = new nDraw::VertexBuffer(vertexBytes, nDraw::Buffer::kUsageManaged, nullptr);
    indexBuffer = new nDraw::IndexBuffer(indexBytes, nDraw::Buffer::kUsageManaged, nullptr);
}

sGpuParticle::NodeBuffers::~NodeBuffers() {
    // Staging copies are still here if the context goes away after a push but before an upload;
    // otherwise they are null, which freeTemporary accepts.
    freeTemporary(vertexStaging);
    freeTemporary(indexStaging);
    if (vertexBuffer) vertexBuffer->release();
    if (indexBuffer) indexBuffer->release();
}

// Allocated at first use and kept until upload. It can return null, and a call after an upload
// gives a new, zeroed copy.
uint8_t* sGpuParticle::NodeBuffers::stagingVertices() {
    if (!vertexStaging) vertexStaging = allocTemporary(vertexBytes);
    return vertexStaging;
}

uint8_t* sGpuParticle::NodeBuffers::stagingIndices() {
    if (!indexStaging) indexStaging = allocTemporary(indexBytes);
    return indexStaging;
}

// Copies the whole staging areas into the device buffers, not just the filled part, then frees
// them. They are freed even if a lock yields null, in which case that buffer keeps its contents.
void sGpuParticle::NodeBuffers::upload() {
    if (vertexStaging) {
        if (void* to = vertexBuffer ? vertexBuffer->lock(nDraw::kLockDiscard) : nullptr) {
            std::memcpy(to, vertexStaging, vertexBytes);
            vertexBuffer->unlock();
        }
        freeTemporary(vertexStaging);
        vertexStaging = nullptr;
    }
    if (indexStaging) {
        if (void* to = indexBuffer ? indexBuffer->lock(nDraw::kLockDiscard) : nullptr) {
            std::memcpy(to, indexStaging, indexBytes);
            indexBuffer->unlock();
        }
        freeTemporary(indexStaging);
        indexStaging = nullptr;
    }
}

sGpuParticle::NodeContext::NodeContext(uint32_t capacity, uint32_t tag)
    : Context(kKindNode, std::min(capacity, kMaxCapacity), tag),
      mVertexCapacity(4 * mCapacity),
      mIndexCapacity(mCapacity ? 6 * mCapacity - 1 : 0) {
    // The member capacities derive from mCapacity, which the base has already limited to
    // kMaxCapacity: 10 particles give 40 vertices and 59 indices. With capacity 0, or if the block
    // cannot be had, mpBuffers stays null and pushParticle answers kNoRoom.
    if (mCapacity) {
        void* block = allocSystemBlock(sizeof(NodeBuffers));
        if (block) mpBuffers = new (block) NodeBuffers(mVertexCapacity * 32, (mIndexCapacity * 2 + 1) & ~1u);
    }
}

sGpuParticle::NodeContext::~NodeContext() {
    if (mpPatternTexture) mpPatternTexture->release();
    mpPatternTexture = nullptr;
    if (mpBuffers) {
        mpBuffers->~NodeBuffers();
        freeSystemBlock(mpBuffers);
        mpBuffers = nullptr;
    }
}

void sGpuParticle::NodeContext::destroy(uint32_t flags) { Context::destroy(flags); }

uint32_t sGpuParticle::NodeContext::setTexturePattern(rTexture* texture, const float rectangle[4], uint32_t columns,
                                                      uint32_t rows, uint32_t frames) {
    // The new reference is taken before the old one is dropped: if the same texture is set again
    // and this was its last reference, releasing first would destroy it.
    if (texture) texture->addRef();
    if (mpPatternTexture) mpPatternTexture->release();
    mpPatternTexture = texture;
    mPatternColumns = columns;
    mPatternRows = rows;
    // A null rectangle stands for 0, 0, 1, 1.
    for (uint32_t k = 0; k < 4; ++k) mPatternRect[k] = rectangle ? rectangle[k] : (k < 2 ? 0.0f : 1.0f);
    const uint32_t cells = columns * rows;
    // A frame count outside 1 to columns x rows falls back to all cells: with 4 x 2 cells, 6 stays
    // 6, while 0 or 9 becomes 8.
    mPatternFrames = frames >= 1 && frames <= cells ? frames : cells;
    return 0;
}

// Writes one particle into the staging copies as four vertices and its part of the index strip. It
// uses slot 0 and takes no lock, so only one thread at a time may push to a node context.
uint32_t sGpuParticle::NodeContext::pushParticle(const NodeParticle& particle) {
    DrawSlot& s = mSlots[0];
    if (particle.size == 0) return kRefused;
    if (mVertexCapacity == 0 || !mpBuffers) return kNoRoom;
    // The frame's first draw uploaded and freed the staging copies: nothing more this frame.
    if (mUploaded) return kNoRoom;
    // An idle slot starts a new batch, and a failed one tries its allocation again. The member
    // counts may still be those of an earlier batch, so they are ignored for the size test and
    // zeroed below.
    const bool restart = s.state == kIdle || s.state == kFailed;
    const uint32_t pushed = restart ? 0 : mIndexCount;
    const uint32_t n = pushed == 0 ? 5 : 6;
    // Testing the indices covers the vertices too: 6 x capacity - 1 indices are used up by exactly
    // `capacity` particles, which need 4 x capacity vertices.
    if (pushed + n > mIndexCapacity) return kNoRoom;
    if (restart) {
        uint8_t* vertices = mpBuffers->stagingVertices();
        uint8_t* indices = mpBuffers->stagingIndices();
        if (!vertices || !indices) {
            mIndexCount = 0;
            s.state = kFailed;
            return kRefused;
        }
        s.vertexCursor = vertices;
        s.indexCursor = indices;
        s.state = kBegun;
        mNextVertex = mVertexCount = mIndexCount = 0;
    }
    if (s.state != kBegun) return kNoRoom;

    // Zeroed first, so that a field not set below holds no stray bytes.
    GpuNodeVertex v{};
    for (uint32_t k = 0; k < 3; ++k) v.position[k] = gpuNodeCoordinate(particle.position[k]);
    v.colour = particle.colour;
    v.word0 = particle.word0;
    v.word1 = particle.word1;
    v.cell = particle.cell;
    v.rotation = gpuNodeRotation(particle.rotation);
    v.flag = particle.flag;
    // Moves an unsigned range to a signed one, modulo 65536: 0 is stored as 0x8000 and 0x8000 as
    // 0.
    v.word2 = uint16_t(particle.word2 + 0x8000);
    v.word3 = uint16_t(particle.word3 + 0x8000);
    const int16_t h = int16_t(particle.size / 2);
    // Left pair first, then right pair: the order in which a four-vertex strip covers the square.
    const int16_t corners[4][2] = {{int16_t(-h), h}, {int16_t(-h), int16_t(-h)}, {h, h}, {h, int16_t(-h)}};
    for (uint32_t k = 0; k < 4; ++k) {
        v.corner[0] = corners[k][0];
        v.corner[1] = corners[k][1];
        std::memcpy(s.vertexCursor, &v, sizeof v);
        s.vertexCursor += sizeof v;
    }
    auto* index = reinterpret_cast<uint16_t*>(s.indexCursor);
    const uint16_t b = uint16_t(mNextVertex);
    if (n == 5) {
        const uint16_t first[5] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), uint16_t(b + 3)};
        std::memcpy(index, first, sizeof first);
    } else {
        // The leading repeat of `b` joins this quad to the one before, which ended with its own
        // last index twice.
        const uint16_t next[6] = {b, b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), uint16_t(b + 3)};
        std::memcpy(index, next, sizeof next);
    }
    s.indexCursor += n * 2;
    mNextVertex += 4;
    mVertexCount += 4;
    // The next push reads this count to choose between the 5-index and the 6-index form, so it
    // must grow by exactly what was written.
    mIndexCount += n;
    return kOk;
}
