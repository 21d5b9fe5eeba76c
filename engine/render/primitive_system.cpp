/*
 * Collects primitive draw commands into one batch per recording thread, sorts them by key and
 * draws them with as few draw calls as their states and depths allow. Each frame starts with
 * beginFrame, which hands out command memory again and restarts the vertex and texture pools. A
 * unit is then bracketed by beginUnitDraw, which pushes a frame on the batches, and endUnitDraw,
 * which sorts, merges, draws and pops it. Drawing goes from drawChunk, which groups neighbouring
 * commands into runs, through drawRun, which sets pass and state, to drawStrips, which joins the
 * vertices. Nothing is recorded or drawn until setup has completed.
 */
#include "engine/render/primitive_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/render/render_system.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(sPrimitive, cSystem, 0);

// Set by the first object constructed; the static unit entry points work through it and report 1
// while it is null.
sPrimitive* sPrimitive::mpInstance = nullptr;

namespace {

// Kinds drawn as triangle strips; every other kind is drawn as a line strip.
bool isTriangleKind(uint32_t kind) {
    return (kind >= 2 && kind <= 4) || (kind >= 10 && kind <= 13) || kind == 17 || kind == 18;
}

// Vertices and indices a command adds to a run (what drawStrips writes for it). A line strip
// takes its n vertices with an invisible copy of each end: n + 2 of both. A triangle strip
// takes n vertices and e + 1 indices (e = n + 1 rounded down to even), plus one joining index
// when it is not the run's first.
void stripSize(bool triangles, uint32_t n, bool first, uint32_t* vertices, uint32_t* indices) {
    if (!triangles) {
        *vertices = n + 2;
        *indices = n + 2;
        return;
    }
    *vertices = n;
    *indices = ((n + 1) & ~1u) + 1 + (first ? 0 : 1);
}

// The caller owns the flag. Both flush paths pass the same one, so a shortage of scratch memory is
// reported once for the two together, not once per pass.
void warnOnce(bool& warned, const char* what) {
    if (warned) return;
    warned = true;
    std::fprintf(stderr, "primitive system: %s\n", what);
}

}  // namespace

// ---- link defaults ---------------------------------------------------------------------------

void sPrimitive::Link::setScenePass(cDraw& draw, uint32_t pass, bool) {
    // The pass word holds the pass in its low 5 bits and a 27-bit ordering value above them.
    // Shifting the current word right by 5 keeps that ordering value while the pass changes.
    draw.setScenePassWord(pass, draw.getState().core[cDraw::kPassWord] >> 5);
}
const float* sPrimitive::Link::getViewMatrix(const cDraw&) { return nullptr; }
// With false, drawChunk binds no scene texture, never applies the reduction pass and takes the
// screen texture from mpOverrideTexture alone.
bool sPrimitive::Link::getSceneTextures(const cDraw&, SceneTextures*) { return false; }
void sPrimitive::Link::applyFog(cDraw&) {}
void sPrimitive::Link::applyLights(cDraw&, float, const float*) {}

namespace {
// Finds the object currently set in a slot through the context's shader source, or null when there
// is no source. The three getters below cast the result unchecked, so each must be given a slot
// that holds its own kind of state.
const void* slotObject(const cDraw& draw, uint32_t slot) {
    const cDraw::ShaderSource* shaders = draw.getShaderSource();
    return shaders ? shaders->getSlotObject(draw.getObjectSlot(slot).object) : nullptr;
}
}  // namespace

const nDraw::BlendState* sPrimitive::Link::getBlendState(const cDraw& draw, uint32_t slot) {
    return static_cast<const nDraw::BlendState*>(slotObject(draw, slot));
}
const nDraw::DepthStencilState* sPrimitive::Link::getDepthStencilState(const cDraw& draw, uint32_t slot) {
    return static_cast<const nDraw::DepthStencilState*>(slotObject(draw, slot));
}
const nDraw::RasterizerState* sPrimitive::Link::getRasterizerState(const cDraw& draw, uint32_t slot) {
    return static_cast<const nDraw::RasterizerState*>(slotObject(draw, slot));
}

// ---- construction ----------------------------------------------------------------------------

sPrimitive::sPrimitive() {
    // A second object does not replace the first, and the destructor clears the pointer only for
    // the object that owns it.
    if (!mpInstance) mpInstance = this;
    const sRender* render = sRender::getInstance();
    // Read once here, so without a render system at this moment the flag starts as false.
    mOcclusionVTF = render && (render->getVertexTextureFormats() & 4) != 0;
}

sPrimitive::sPrimitive(uint32_t vertexMemory, uint32_t commandMemory) : sPrimitive() {
    setup(vertexMemory, commandMemory);
}

sPrimitive::~sPrimitive() {
    shutdown();
    if (mpInstance == this) mpInstance = nullptr;
}

// drawChunk and drawRun read the depth, clamp, parallax and reduction settings afresh, so a
// changed value takes effect from the next chunk without another setup.
void sPrimitive::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mOcclusionVTF", kJxPropBool, &mOcclusionVTF, 3);
    list->addVariable(this, "mDrawPrimitive", kJxPropBool, &mDrawPrimitive, 2);
    list->addVariable(this, "mDepthDiv", kJxPropU32, &mDepthDiv, 0);
    list->addVariable(this, "mIntensityScale", kJxPropF32, &mIntensityScale, 0);
    list->addVariable(this, "mSceneClampType", kJxPropU32, &mSceneClampType, 0);
    list->addVariable(this, "mSceneClampRange", kJxPropF32, &mSceneClampRange, 0);
    list->addVariable(this, "mPrimModelLtNum", kJxPropU32, &mPrimModelLtNum, 0);
    list->addVariable(this, "mPrimAlphaClip", kJxPropF32, &mPrimAlphaClip, 0);
    list->addVariable(this, "mDepthCmpLimit", kJxPropF32, &mDepthCmpLimit, 0);
    list->addVariable(this, "mScreenPassLayer", kJxPropU32, &mScreenPassLayer, 0);
    // A named marker opens a group and the next end marker closes it, so a variable has to be
    // added between the two to belong to the group.
    list->addMarker("Volume Blend", kJxPropGroup, 6);
    list->addVariable(this, "mVolumeScale", kJxPropF32, &mVolumeScale, 0);
    list->addVariable(this, "mVolumeEnable", kJxPropBool, &mVolumeEnable, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Parallax Mapping", kJxPropGroup, 6);
    list->addVariable(this, "mParallaxScale", kJxPropF32, &mParallaxScale, 0);
    list->addVariable(this, "mParallaxMinLoop", kJxPropU32, &mParallaxMinLoop, 0);
    list->addVariable(this, "mParallaxMaxLoop", kJxPropU32, &mParallaxMaxLoop, 0);
    list->addVariable(this, "mParallaxFadeStart", kJxPropF32, &mParallaxFadeStart, 0);
    list->addVariable(this, "mParallaxFadeEnd", kJxPropF32, &mParallaxFadeEnd, 0);
    list->addVariable(this, "mParallaxEnable", kJxPropBool, &mParallaxEnable, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Depth Blend", kJxPropGroup, 6);
    list->addVariable(this, "mNearStart", kJxPropF32, &mNearStart, 0);
    list->addVariable(this, "mNearEnd", kJxPropF32, &mNearEnd, 0);
    list->addVariable(this, "mFarStart", kJxPropF32, &mFarStart, 0);
    list->addVariable(this, "mFarEnd", kJxPropF32, &mFarEnd, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Z-Refract", kJxPropGroup, 6);
    list->addVariable(this, "mRefractZThreshold", kJxPropF32, &mRefractZThreshold, 0);
    list->addVariable(this, "mRefractZBlur", kJxPropF32, &mRefractZBlur, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Reduction Buffer", kJxPropGroup, 6);
    list->addVariable(this, "mReductionDist", kJxPropU32, &mReductionDist, 0);
    list->addVariable(this, "mAutoReduction", kJxPropBool, &mAutoReduction, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addMarker("Virtual screen", kJxPropGroup, 6);
    list->addVariable(this, "mScreenLayout", kJxPropU32, &mScreenLayout, 0);
    list->addVariable(this, "mVirtualScrW", kJxPropU32, &mVirtualScrW, 0);
    list->addVariable(this, "mVirtualScrH", kJxPropU32, &mVirtualScrH, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
}

// Can be called again after a failure or after shutdown: whatever already exists is kept and only
// missing parts are created. mState becomes 1 as the very last step, so any early return leaves
// recording, frame start and drawing switched off.
void sPrimitive::setup(uint32_t vertexMemory, uint32_t commandMemory) {
    if (mState == 1) return;
    cSystemLock lock(*this);
    if (!mpTextureManager) mpTextureManager = new cPrimTexHandleManager(cPrimTexHandleManager::kDefaultRecords);
    mBatchCount = kBatchCount;
    if (!mpVertexManager) mpVertexManager = new cPrimBufferManager(vertexMemory);
    if (!mpTagManager) mpTagManager = new cPrimTagManager(commandMemory);
    if (!mpTextureManager || !mpVertexManager || !mpTagManager) return;
    for (uint32_t i = 0; i < kBatchCount; ++i) {
        if (mBatches[i]) continue;
        cPrim* batch = new cPrim();
        // A batch that could not be fully built is dropped at once, so mBatches holds either
        // complete batches or null and a later setup tries that index again.
        if (batch && !batch->isComplete()) {
            delete batch;
            batch = nullptr;
        }
        if (!batch) return;
        // The index given here is the one batchOf looks up by the context's thread index.
        batch->attach(this, i);
        mBatches[i] = batch;
    }
    createBuiltInStates();
    resetBatches();
    mState = 1;
}

// Batches go before the managers because their tag lists work in shares of the tag manager's
// memory. Each pointer is nulled after deletion, so the destructor can run this again after an
// explicit call.
void sPrimitive::shutdown() {
    cSystemLock lock(*this);
    for (cPrim*& batch : mBatches) {
        delete batch;
        batch = nullptr;
    }
    delete mpTextureManager;
    delete mpVertexManager;
    delete mpTagManager;
    mpTextureManager = nullptr;
    mpVertexManager = nullptr;
    mpTagManager = nullptr;
    releaseBuiltInStates();
    // An object that was never set up stays in state 0; otherwise the state becomes 2, which every
    // check for state 1 rejects until setup succeeds again.
    if (mState != 0 || mBatchCount) mState = 2;
    mBatchCount = 0;
}

void sPrimitive::resetBatches() {
    for (cPrim* batch : mBatches)
        if (batch) batch->reset();
}

void sPrimitive::beginFrame() {
    const sMain* main = sMain::getInstance();
    // Without a main system there are no job threads to count, so a single batch receives all the
    // command memory.
    beginFrameFor(main ? main->getActiveJobThreadNum() : 1);
}

// Must run after the previous frame's commands have been drawn, because restarting the pools gives
// their vertices and texture records away again. Command memory is divided among the first n
// batches only, so a lower thread count leaves a larger share for each.
void sPrimitive::beginFrameFor(uint32_t jobThreads) {
    if (mState != 1) return;
    const uint32_t n = std::min(jobThreads, kBatchCount);
    mpTagManager->distribute(mBatches, n);
    for (uint32_t i = 0; i < kBatchCount; ++i) {
        if (i >= n) {
            // Batches beyond the active threads lose the share they had last frame. If they kept
            // it, their old range would overlap memory now given to another batch.
            mBatches[i]->getTagList().setShare(nullptr, nullptr, 0, 0);
            mBatches[i]->getTagList().reset();
        }
        mBatches[i]->reset();
    }
    mpTextureManager->restart();
    mpVertexManager->restart();
}

// ---- pools -----------------------------------------------------------------------------------

uint32_t sPrimitive::allocVertexMemory(uint32_t n, uint8_t** start) {
    // The pools are shared by all recording threads, unlike the batches, so each request is made
    // under the system lock. The start pointer is cleared first, so a caller sees null when there
    // is no vertex manager.
    cSystemLock lock(*this);
    *start = nullptr;
    return mpVertexManager ? mpVertexManager->take(n, start) : 0;
}

uint32_t sPrimitive::allocTextureHandles(PrimTextureHandle** records, uint32_t* first, uint32_t n) {
    cSystemLock lock(*this);
    if (!mpTextureManager) {
        *records = nullptr;
        *first = 0;
        return 0;
    }
    return mpTextureManager->take(n, records, first);
}

// Gives a tag only when its vertices can be read as well. drawChunk and drawStrips both filter
// entries through this, so they skip the same ones and their counts agree.
const PrimTag* sPrimitive::resolveTag(const PrimTagEntry& entry) const {
    const PrimTag* tag = mpTagManager ? mpTagManager->getTag(entry.tag) : nullptr;
    return tag && resolveVertices(*tag) ? tag : nullptr;
}

const uint8_t* sPrimitive::resolveVertices(const PrimTag& tag) const {
    if (!mpVertexManager || !mpVertexManager->getStart() || tag.vertexCount == 0) return nullptr;
    // tag.vertices is a byte offset from the start of the vertex memory. The sum is taken in 64
    // bits because a large offset plus count times stride could wrap in 32 bits and pass the check
    // below. A range ending exactly at the used size is accepted.
    const uint64_t end = uint64_t(tag.vertices) + uint64_t(tag.vertexCount) * kVertexStride;
    if (end > mpVertexManager->getUsed()) return nullptr;
    return mpVertexManager->getStart() + tag.vertices;
}

// ---- recording -------------------------------------------------------------------------------

cPrim* sPrimitive::batchOf(const cDraw& context) const {
    // One batch per thread index lets threads record without locking each other out. Null means
    // the system is not ready or the index has no batch, and callers have to test for it.
    const uint32_t i = context.getThreadIndex();
    return mState == 1 && i < mBatchCount ? mBatches[i] : nullptr;
}

cPrim* sPrimitive::beginPrim(cDraw& context, uint32_t pass, uint32_t unitKey) {
    cPrim* batch = batchOf(context);
    if (!batch) return nullptr;
    batch->begin(&context, mpLink->getViewMatrix(context));
    // Five bits are kept, the same width drawRun reads as the pass from the top of a sort key. The
    // low 8 bits of the unit key are dropped from the priority.
    batch->mScenePass = pass & 0x1F;
    batch->mSortPriority = unitKey >> 8;
    return batch;
}

cPrim* sPrimitive::beginPrimPass(cDraw& context, uint32_t mode, uint32_t unitKey) {
    // Mode 2 selects pass 22, for which drawRun builds a different ordering value that includes
    // mScreenPassLayer; every other mode records for pass 16.
    return beginPrim(context, mode == 2 ? 22 : 16, unitKey);
}

int32_t sPrimitive::beginUnitDraw(cDraw* context, cDraw* contexts, uint32_t count, uint8_t tag) {
    return mpInstance ? mpInstance->prepareUnitDraw(context, contexts, count, tag) : 1;
}

int32_t sPrimitive::endUnitDraw(cDraw* context, cDraw* contexts, uint32_t count) {
    return mpInstance ? mpInstance->finishUnitDraw(context, contexts, count) : 1;
}

// A count of 0 means one thread works on its own, so only that context's batch gets a frame;
// otherwise every batch gets one with the same tag. The loop goes on after a failure and reports
// it at the end with 1. finishUnitDraw must be called with the same kind of count, so that pushes
// and pops match.
int32_t sPrimitive::prepareUnitDraw(cDraw* context, cDraw*, uint32_t count, uint8_t tag) {
    if (mState != 1) return 1;
    if (count == 0) {
        cPrim* batch = context ? batchOf(*context) : nullptr;
        return batch ? batch->pushFrame(tag) : 1;
    }
    int32_t result = 0;
    for (cPrim* batch : mBatches)
        if (batch->pushFrame(tag) != 0) result = 1;
    return result;
}

int32_t sPrimitive::finishUnitDraw(cDraw* context, cDraw* contexts, uint32_t count) {
    if (mState != 1) return 1;
    if (count == 0) {
        cPrim* batch = context ? batchOf(*context) : nullptr;
        if (!batch) return 1;
        // Drawing comes before popFrame because the flush reads the entries of the top frame,
        // which the pop removes.
        if (batch->getFrameCount()) flushBatch(*context, *batch);
        return batch->popFrame();
    }
    // Without a context nothing is drawn, but the frames are still popped so that the batches stay
    // balanced for the next unit.
    if (context) flushAll(*context, contexts, count);
    int32_t result = 0;
    for (cPrim* batch : mBatches)
        if (batch->popFrame() != 0) result = 1;
    return result;
}

namespace {

// The size is multiplied as size_t, so a large count does not wrap in 32 bits where size_t is
// wider. Null is returned without a temporary allocator, and both flush paths then skip drawing.
PrimTagEntry* allocScratch(uint32_t count) {
    JxAllocator* temporary = getAllocator(kJxAllocTemporary);
    return temporary ? static_cast<PrimTagEntry*>(temporary->allocate(sizeof(PrimTagEntry) * size_t(count), 16))
                     : nullptr;
}

void freeScratch(PrimTagEntry* scratch) {
    if (JxAllocator* temporary = getAllocator(kJxAllocTemporary)) temporary->free(scratch);
}

struct SortJob {
    cPrim* batch;
    PrimTagEntry* scratch;
};

void sortJob(void* object, uintptr_t) {
    auto& job = *static_cast<SortJob*>(object);
    job.batch->sortTags(job.scratch);
}

struct ChunkJob {
    sPrimitive* system;
    cDraw* context;
    sPrimitive::Chunk chunk;
};

void chunkJob(void* object, uintptr_t) {
    auto& job = *static_cast<ChunkJob*>(object);
    job.system->drawChunk(*job.context, job.chunk);
}

bool gScratchWarned = false;

}  // namespace

// The scratch serves twice: first as work space for the sort, then as the copy of the sorted
// entries that drawChunk reads. The chunk index is 0, as one chunk holds the whole frame.
void sPrimitive::flushBatch(cDraw& context, cPrim& batch) {
    const uint32_t n = batch.getTagList().getTopCount();
    if (n == 0) return;
    PrimTagEntry* scratch = allocScratch(n);
    if (!scratch) {
        warnOnce(gScratchWarned, "no temporary memory to sort primitives; the pass is not drawn");
        return;
    }
    batch.sortTags(scratch);
    std::memcpy(scratch, batch.getTagList().getTopEntries(), sizeof(PrimTagEntry) * size_t(n));
    drawChunk(context, Chunk{0, scratch, n, batch.getTopMode()});
    freeScratch(scratch);
}

void sPrimitive::flushAll(cDraw& context, cDraw* contexts, uint32_t count) {
    // prepareUnitDraw pushed the same tag on every batch, so the first batch can speak for all of
    // them.
    const uint8_t tag = mBatches[0]->getTopMode();
    uint64_t total = 0;
    for (cPrim* batch : mBatches) total += batch->getTagList().getTopCount();
    if (total == 0 || total > 0xFFFFFFFFu) return;
    const uint32_t n = uint32_t(total);
    PrimTagEntry* scratch = allocScratch(n);
    if (!scratch) {
        warnOnce(gScratchWarned, "no temporary memory to sort primitives; the pass is not drawn");
        return;
    }

    // Sort every batch in place, each with its own slice of the scratch as work space.
    struct Cursor {
        const PrimTagEntry* entries;
        uint32_t next;
        uint32_t end;
    };
    Cursor cursors[kBatchCount] = {};
    SortJob sorts[kBatchCount] = {};
    uint32_t sortCount = 0;
    uint32_t offset = 0;
    for (uint32_t b = 0; b < kBatchCount; ++b) {
        const cPrimTagList& list = mBatches[b]->getTagList();
        const uint32_t c = list.getTopCount();
        cursors[b] = Cursor{list.getTopEntries(), 0, c};
        if (c == 0) continue;
        // Each sort gets a slice as long as its own list, starting where the previous one ends.
        // The slices do not overlap, so the sorts can run at the same time.
        sorts[sortCount++] = SortJob{mBatches[b], scratch + offset};
        offset += c;
    }
    sMain* main = sMain::getInstance();
    if (main && sortCount > 1) {
        for (uint32_t i = 0; i < sortCount; ++i) main->addJobWithArgument(&sorts[i], &sortJob, 0);
        // The merge reads the sorted lists and overwrites the scratch, so every sort has to be
        // finished when this call returns.
        main->runJobs(2);
    } else {
        for (uint32_t i = 0; i < sortCount; ++i) sortJob(&sorts[i], 0);
    }

    // Merge: the largest head key first; on equal keys the higher batch.
    for (uint32_t out = 0; out < n; ++out) {
        int32_t best = -1;
        for (uint32_t b = 0; b < kBatchCount; ++b) {
            const Cursor& c = cursors[b];
            if (c.next >= c.end) continue;
            if (best < 0 || c.entries[c.next].key >= cursors[best].entries[cursors[best].next].key)
                best = int32_t(b);
        }
        scratch[out] = cursors[best].entries[cursors[best].next++];
    }

    // Cut into `count` chunks; chunk j is drawn into per-thread context j.
    const uint32_t share = n / count;
    // Sized once, because the jobs are queued by address and the vector must not move them.
    std::vector<ChunkJob> jobs(count);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t first = j * share;
        const uint32_t size = j + 1 == count ? n - first : share;
        // Without parallel flushing all chunks go into the one context in order. With it, the
        // chunk index in each run's ordering value tells apart runs of equal depth from different
        // contexts.
        cDraw* target = mParallelFlush && contexts ? &contexts[j] : &context;
        jobs[j] = ChunkJob{this, target, Chunk{j, scratch + first, size, tag}};
    }
    if (mParallelFlush && contexts && main && count > 1) {
        for (ChunkJob& job : jobs) main->addJobWithArgument(&job, &chunkJob, 0);
        main->runJobs(2);
    } else {
        for (ChunkJob& job : jobs) chunkJob(&job, 0);
    }
    freeScratch(scratch);
}

// ---- drawing ---------------------------------------------------------------------------------

struct sPrimitive::RunState {
    const PrimTagEntry* first = nullptr;  // first entry of the run
    const PrimTag* tag = nullptr;         // its tag
    uint32_t entries = 0;                 // entry span, skipped entries included
    uint32_t commands = 0;
    // Vertex and index totals as stripSize counts them, so line end copies and joining indices are
    // included.
    uint32_t vertices = 0;
    uint32_t indices = 0;
};

// Sets everything the whole chunk shares, then walks the sorted entries and draws each stretch of
// compatible commands as one run. The shared part is repeated per chunk because chunks may go to
// different contexts, which do not see each other's settings.
void sPrimitive::drawChunk(cDraw& context, const Chunk& chunk) {
    if (chunk.count == 0 || mState != 1) return;
    mpLink->setScenePass(context, 16, false);
    mpLink->applyFog(context);

    // Built like the depth part of the ordering value in drawRun so that the two compare directly.
    // With mReductionDist 100 the limit is 32667 << 12; a command at depth 50 has 32716 << 12 and
    // lies above it. A distance of 0 gives 32767 << 12, which no command reaches.
    const uint32_t threshold = (32767u - std::min(mReductionDist, 32767u)) << 12;
    SceneTextures scene;
    const bool hasScene = mpLink->getSceneTextures(context, &scene);
    nDraw::Texture* screenTexture = mpOverrideTexture;
    if (hasScene) {
        if (scene.first) context.setTextureSlot(902, scene.first, 0x75926000);
        // An override texture takes precedence over the one from the scene.
        if (!screenTexture) screenTexture = scene.second;
    }
    if (screenTexture) context.setTextureSlot(905, screenTexture, 0x890F8000);
    const bool reduction = hasScene && scene.reduction;

    context.setRenderStateBits(1u << 8, 0);

    // Screen block: viewport transform, the viewport in the screen texture, the virtual screen.
    if (float* b = context.newConstantBlock(650, 16)) {
        const uint32_t* core = context.getState().core;
        // The viewport words are stored unsigned but carry signed values; the int32_t cast keeps a
        // left edge of -16 from turning into about four billion.
        const float left = float(int32_t(core[cDraw::kViewport]));
        const float top = float(int32_t(core[cDraw::kViewport + 1]));
        const float right = float(int32_t(core[cDraw::kViewport + 2]));
        const float bottom = float(int32_t(core[cDraw::kViewport + 3]));
        // An empty viewport or a virtual screen size of 0 yields a factor of 0 instead of
        // infinity.
        const auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
        b[0] = inverse(right - left);
        b[1] = -inverse(bottom - top);
        b[2] = -inverse(right - left);
        b[3] = inverse(bottom - top);
        const float w = screenTexture ? float(screenTexture->getWidth()) : 0.0f;
        const float h = screenTexture ? float(screenTexture->getHeight()) : 0.0f;
        // Viewport edges as fractions of the screen texture: in a texture 1920 wide, edges at 480
        // and 1440 become 0.25 and 0.75. Without a texture all four are 0.
        b[4] = w > 0 ? left / w : 0.0f;
        b[5] = h > 0 ? top / h : 0.0f;
        b[6] = w > 0 ? right / w : 0.0f;
        b[7] = h > 0 ? bottom / h : 0.0f;
        b[8] = mSceneClampRange;
        b[12] = inverse(float(mVirtualScrW));
        b[13] = -inverse(float(mVirtualScrH));
        b[14] = -inverse(float(mVirtualScrW));
        b[15] = inverse(float(mVirtualScrH));
    }
    // Effect settings.
    if (float* b = context.newConstantBlock(652, 16)) {
        b[0] = mNearStart;
        // Turns the range into a factor, so 10 to 30 gives 0.05 and a distance measured from the
        // start runs from 0 to 1. An empty or reversed range gives 0 rather than a division by
        // zero.
        b[1] = mNearEnd - mNearStart > 0 ? 1.0f / (mNearEnd - mNearStart) : 0.0f;
        b[2] = mFarStart;
        b[3] = mFarEnd - mFarStart > 0 ? 1.0f / (mFarEnd - mFarStart) : 0.0f;
        b[4] = mVolumeScale;
        b[5] = mParallaxScale;
        b[6] = float(mParallaxMinLoop);
        b[7] = float(mParallaxMaxLoop);
        if (mParallaxFadeEnd > mParallaxFadeStart) {
            const float s = 1.0f / (mParallaxFadeEnd - mParallaxFadeStart);
            b[8] = s;
            // Scale and offset let the fade be one multiply and one add: for 10 to 20, s is 0.1
            // and the offset -1, so 10 maps to 0 and 20 to 1.
            b[9] = -(mParallaxFadeStart * s);
        } else {
            // No fade: not the block's defaults either.
            b[8] = 0.0f;
            b[9] = 0.0f;
        }
        b[10] = mIntensityScale;
        b[11] = mRefractZThreshold;
        b[12] = mRefractZBlur;
        b[13] = mPrimAlphaClip;
        b[14] = mDepthCmpLimit;
    }
    context.setSlotDefault(1889, mSceneClampType == 1 ? 1890 : mSceneClampType == 2 ? 1891 : 1889);
    static constexpr uint32_t kLayouts[4] = {2212, 2213, 2214, 2215};
    // The layout applies only when the unit's tag is not 0; otherwise, and for a setting outside 1
    // to 3, the slot falls back to itself.
    context.setSlotDefault(2212, chunk.tag && mScreenLayout >= 1 && mScreenLayout <= 3 ? kLayouts[mScreenLayout] : 2212);
    for (uint32_t slot : {539u, 548u, 555u}) context.setSlotDefault(slot, slot);

    // Runs of commands that share one draw call.
    StateCache cache{};
    RunState run;
    uint32_t runBucket = 0;
    for (uint32_t i = 0; i < chunk.count; ++i) {
        const PrimTagEntry& entry = chunk.entries[i];
        const PrimTag* tag = resolveTag(entry);
        if (!tag) continue;  // empty, or vertices outside the vertex memory
        const uint32_t kind = tag->header & 31;
        const bool triangles = isTriangleKind(kind);
        uint32_t v = 0, x = 0;
        stripSize(triangles, tag->vertexCount, run.commands == 0, &v, &x);
        // Shifting merges nearby depths: with mDepthDiv 3, depths 1000 and 1007 share bucket 125
        // and 1008 starts 126. A larger value gives fewer draw calls but coarser ordering, since a
        // run is placed by its first command's depth. The limit of 31 keeps the shift defined.
        const uint32_t bucket = ((tag->sortKey >> 12) & 0x7FFF) >> std::min(mDepthDiv, 31u);
        bool fresh = run.commands == 0;
        if (!fresh) {
            const PrimTag& head = *run.tag;
            // A run ends when pass, state, flags, depth bucket or the low 26 header bits differ,
            // or when a size limit would be passed. The header part includes the kind, so a run
            // never mixes kinds. Only neighbours are compared, which keeps the sorted order
            // intact.
            fresh = (tag->sortKey >> 27) != (head.sortKey >> 27) ||
                    run.vertices + v > kMaxRunVertices || run.indices + x > kMaxRunIndices ||
                    tag->state != head.state ||
                    (tag->header & 0x3FFFFFF) != (head.header & 0x3FFFFFF) ||
                    tag->flags != head.flags || bucket != runBucket;
        }
        if (fresh) {
            if (run.commands && run.vertices && run.indices)
                drawRun(context, run, chunk.index, cache, reduction, threshold);
            // The sizes above assumed a place within the old run; as the first of a new run the
            // command needs no joining index.
            stripSize(triangles, tag->vertexCount, true, &v, &x);
            // A command that alone exceeds the 16-bit index range cannot be drawn.
            if (v > kMaxRunVertices || x > kMaxRunIndices) {
                run = RunState{};
                continue;
            }
            run = RunState{&entry, tag, 0, 0, 0, 0};
            runBucket = bucket;
        }
        // Counts from the run's first entry, skipped ones included. If the entry between two
        // drawable ones is skipped, entries is 3 and commands is 2, and drawStrips passes over the
        // same gap.
        run.entries = uint32_t(&entry - run.first) + 1;
        ++run.commands;
        run.vertices += v;
        run.indices += x;
    }
    // The loop draws a run only when the next one begins, so the last is still pending here.
    if (run.commands && run.vertices && run.indices)
        drawRun(context, run, chunk.index, cache, reduction, threshold);
}

void sPrimitive::drawRun(cDraw& context, const RunState& run, uint32_t chunkIndex,
                         StateCache& cache, bool reduction, uint32_t threshold) {
    const PrimTag& tag = *run.tag;
    const FlagPair flags{tag.header & 0x3FFFFFFFu, tag.flags};
    uint32_t pass = tag.sortKey >> 27;
    const uint32_t depth = (tag.sortKey >> 12) & 0x7FFF;
    // Depth is reversed, so a larger depth gets a smaller value, and the chunk index fills the low
    // 12 bits. Depth 766 in chunk 3 gives (32000 << 12) | 3. Clamping to 32766 keeps the
    // subtraction from wrapping at depth 32767.
    uint32_t m = (((32766u - std::min(depth, 32766u)) << 12) | (chunkIndex & 0xFFF)) & 0x7FFFFFF;
    if (flags.word1 & ((1u << 0) | (1u << 21))) {
        pass = 20;
        // Pass 20 keeps only the upper 11 bits of the depth part: 32000 becomes 2000, again above
        // the chunk index. Commands sent here skip the reduction choice below.
        m = ((m >> 4) & 0x7FF000) | (chunkIndex & 0xFFF);
    } else {
        if (reduction && mAutoReduction) {
            const uint32_t mode = (flags.word0 >> 5) & 0x7FF;
            const bool excluded = (flags.word1 & 2) != 0 || mode > 1;
            // Moves commands with small depth values to pass 18, unless they are already in pass
            // 18 or 22, have flag bit 1 set or use a mode above 1.
            if (pass != 18 && pass != 22 && !excluded && m > threshold) pass = 18;
        }
        // Moves the 15 depth bits down to bit 5 and adds the screen layer and the low 5 bits of
        // the chunk index. Depth 766 in chunk 3 gives 32000 * 32 + 3 plus the layer.
        if (pass == 22) m = ((m >> 7) & 0xFFFE0) + mScreenPassLayer + (chunkIndex & 0x1F);
    }
    mpLink->setScenePass(context, pass, false);
    // Comes after the link's call, which may leave the previous run's ordering value in the word,
    // as the default one does.
    context.setScenePassWord(pass, m);
    selectShader(context, flags, cache, tag.state);
    setBlendState(context, flags);
    setDepthState(context, flags);
    drawStrips(context, run.first, run.entries, run.vertices, run.indices);
}

// Measures the commands first, then requests exactly that much memory and fills it in a second
// pass. Returns the given entry count when vertices were written and 0 when nothing was drawn.
uint32_t sPrimitive::drawStrips(cDraw& context, const PrimTagEntry* entries, uint32_t count,
                                uint32_t vertexCount, uint32_t indexCount) {
    if (count == 0 || vertexCount == 0 || indexCount == 0 || !mDrawPrimitive) return 0;
    // The first drawable command decides the strip type; sizes come from what is written.
    const PrimTag* head = nullptr;
    for (uint32_t i = 0; i < count && !head; ++i) head = resolveTag(entries[i]);
    if (!head) return 0;
    const bool triangles = isTriangleKind(head->header & 31);
    uint32_t vertices = 0, indices = 0, commands = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PrimTag* tag = resolveTag(entries[i]);
        if (!tag) continue;
        uint32_t v = 0, x = 0;
        stripSize(triangles, tag->vertexCount, commands == 0, &v, &x);
        if (vertices + v > kMaxRunVertices || indices + x > kMaxRunIndices) break;
        vertices += v;
        indices += x;
        ++commands;
    }
    if (commands == 0) return 0;

    context.setPrimitiveType(triangles ? 4 : 2);
    context.beginDraw();
    uint16_t* index = nullptr;
    auto* out = static_cast<uint8_t*>(context.allocIndexedVertices(0, vertices, indices, kVertexStride, &index));
    uint32_t drawn = 0;
    if (out && index) {
        uint32_t next = 0;  // running vertex number
        uint32_t written = 0;
        // Stopping at the measured number of commands keeps the writes within the allocation when
        // the sizing loop ended early at a limit.
        for (uint32_t i = 0; i < count && written < commands; ++i) {
            const PrimTag* tag = resolveTag(entries[i]);
            if (!tag) continue;
            const uint8_t* source = resolveVertices(*tag);
            const uint32_t n = tag->vertexCount;
            if (!triangles) {
                // For vertices A B C this writes A' A B C C', where the marked copies have bytes
                // 12 to 15 cleared. The segment from C' to the next command's first copy therefore
                // joins two invisible points. resolveTag has rejected empty commands, so n - 1
                // does not wrap.
                for (uint32_t k = 0; k < n + 2; ++k) *index++ = uint16_t(next + k);
                // Invisible copies of both ends join consecutive strips.
                std::memcpy(out, source, kVertexStride);
                std::memset(out + 12, 0, 4);
                std::memcpy(out + kVertexStride, source, size_t(n) * kVertexStride);
                uint8_t* last = out + size_t(n + 1) * kVertexStride;
                std::memcpy(last, source + size_t(n - 1) * kVertexStride, kVertexStride);
                std::memset(last + 12, 0, 4);
                out += size_t(n + 2) * kVertexStride;
                next += n + 2;
            } else {
                // Repeated indices form triangles without area that bridge two strips. With n = 3
                // and then n = 4 the indices are 0 1 2 2 2, then 3 3 4 5 6 6. The second strip
                // proper starts at position 6, and an even position preserves its winding.
                if (written > 0) *index++ = uint16_t(next);
                const uint32_t e = (n + 1) & ~1u;
                for (uint32_t k = 0; k < e; ++k) *index++ = uint16_t(k < n ? next + k : next + n - 1);
                *index++ = uint16_t(next + n - 1);
                std::memcpy(out, source, size_t(n) * kVertexStride);
                out += size_t(n) * kVertexStride;
                next += n;
            }
            ++written;
        }
        drawn = count;
    }
    // Closes the draw even when the allocation failed, to match beginDraw.
    context.endDraw();
    return drawn;
}

// ---- texture descriptors ---------------------------------------------------------------------

uint32_t sPrimitive::textureDescriptor(const nDraw::Texture* texture) {
    // The low bits of the misc flags, as the draw context's own texture slots take them.
    return texture ? texture->getMiscFlags() & 0xFFF : 0;
}

// ---- built-in state objects ------------------------------------------------------------------

namespace {
// The order here is also the order of mDepthStates and mRasterizerStates. createBuiltInStates
// gives the first rasterizer entry the culling bit, so 428 has to stay in front.
constexpr uint32_t kDepthSlots[4] = {418, 419, 421, 422};
constexpr uint32_t kRasterizerSlots[2] = {428, 443};
}  // namespace

void sPrimitive::createBuiltInStates() {
    for (uint32_t i = 0; i < kBlendSlotCount; ++i) {
        nDraw::BlendStateDesc desc{};
        // Slots that already have an object are passed over, so repeating setup does not acquire a
        // second reference. A slot without a description stays null.
        if (!mBlendStates[i] && primitiveBlendDesc(kBlendSlotFirst + i, &desc))
            mBlendStates[i] = nDraw::BlendState::acquire(desc);
    }
    // Depth, as the default data's entries: 418 no test and no write, 419 test (less-equal)
    // and write, 421 test only, 422 write with the test always passing.
    for (uint32_t i = 0; i < 4; ++i) {
        if (mDepthStates[i]) continue;
        const uint32_t slot = kDepthSlots[i];
        const bool write = slot == 419 || slot == 422;
        const uint32_t compare = slot == 422 ? 7u : 3u;
        // Bit 0 enables the test, bit 1 the write, and the comparison starts at bit 2: slot 419
        // gives 1 + 2 + 12 = 15 and slot 421 gives 13. Slot 422 needs the enable bit too, because
        // graphics APIs do not write depth while the depth test is off.
        const nDraw::DepthStencilStateDesc desc{(slot != 418 ? 1u : 0u) | (write ? 2u : 0u) | (compare << 2),
                                                7u << 4};
        mDepthStates[i] = nDraw::DepthStencilState::acquire(desc);
    }
    // Rasterizer: solid; slot 428 culls front faces, slot 443 culls nothing.
    for (uint32_t i = 0; i < 2; ++i) {
        if (mRasterizerStates[i]) continue;
        const nDraw::RasterizerStateDesc desc{1u | (i == 0 ? 1u << 3 : 0u) | (1u << 7), 0, 0, 0.0f};
        mRasterizerStates[i] = nDraw::RasterizerState::acquire(desc);
    }
}

// Gives back the reference each acquire took. The const_cast is needed because the objects are
// kept as const, and nulling the pointers lets a later setup acquire them anew.
void sPrimitive::releaseBuiltInStates() {
    for (auto*& s : mBlendStates) {
        if (s) const_cast<nDraw::BlendState*>(s)->release();
        s = nullptr;
    }
    for (auto*& s : mDepthStates) {
        if (s) const_cast<nDraw::DepthStencilState*>(s)->release();
        s = nullptr;
    }
    for (auto*& s : mRasterizerStates) {
        if (s) const_cast<nDraw::RasterizerState*>(s)->release();
        s = nullptr;
    }
}

const nDraw::BlendState* sPrimitive::getBuiltInBlendState(uint32_t slot) const {
    // The lower bound is tested before the subtraction, which would otherwise wrap for smaller
    // slots. Null stands for a slot outside the built-in range or one without a description.
    return slot >= kBlendSlotFirst && slot < kBlendSlotFirst + kBlendSlotCount
               ? mBlendStates[slot - kBlendSlotFirst]
               : nullptr;
}

const nDraw::DepthStencilState* sPrimitive::getBuiltInDepthStencilState(uint32_t slot) const {
    for (uint32_t i = 0; i < 4; ++i)
        if (kDepthSlots[i] == slot) return mDepthStates[i];
    return nullptr;
}

const nDraw::RasterizerState* sPrimitive::getBuiltInRasterizerState(uint32_t slot) const {
    for (uint32_t i = 0; i < 2; ++i)
        if (kRasterizerSlots[i] == slot) return mRasterizerStates[i];
    return nullptr;
}
