// sRender's frame cycle: per-frame memory, the rendering thread, the present.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "engine/core/performance.h"
#include "engine/framework/main_system.h"
#include "engine/framework/tool_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/buffer.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_resource.h"
#include "engine/render/external_region.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_primitive_link.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/framework/sync_point.h"
#include "engine/render/scene_system.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"
#include "os/time/clock.h"

namespace {

// Marks the recording of a frame while it lasts.
class RecordingScope {
public:
    // The flag is held by reference and must outlive the scope. Clearing it in the destructor
    // means that each way out of recordFrame ends the recording state that isRecordingInlineFrame
    // tests.
    explicit RecordingScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~RecordingScope() { mFlag = false; }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

private:
    bool& mFlag;
};

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------------

void sRender::startFrameMemory(const Config& config) {
    // The configured command memory is split evenly between the two halves, so one frame can
    // record while the other frame's commands are still being played.
    mDrawBufferSize = config.commandMemory / 2;
    for (uint8_t*& half : mCommandMemory) {
        auto* block = static_cast<uint8_t*>(
            ::operator new[](kCommandBaseOffset + std::max(mDrawBufferSize, 16u), std::align_val_t(16)));
        // The stored pointer lies kCommandBaseOffset past the start of the allocation. References
        // counted from getCommandMemoryBase are therefore never 0 for a real block, and the memory
        // has to be freed from the base, not from this pointer.
        half = block + kCommandBaseOffset;
    }
    for (void*& area : mEntryArea)
        area = ::operator new[](size_t(kEntryAreaEntries) * kEntryBytes, std::align_val_t(16));
    mDrawArena.size = mDrawArena.fullSize = mDrawBufferSize;

    mStartEvent = std::make_unique<os::Event>(os::EventReset::Auto, false);
    mDoneEvent = std::make_unique<os::Event>(os::EventReset::Auto, false);
    // The events have to exist before the thread does, because renderThreadProc waits on
    // mStartEvent first.
    mRenderThread.create([this] { return renderThreadProc(); }, 0, true);

    mTempVertexBufSize = config.vertexMemory;
    // The index arena counts 16-bit indices, not bytes: 1048576 bytes of index memory give 524288
    // units. allocFrameIndices multiplies its offset by 2 to get back to bytes.
    mTempIndexBufSize = config.indexMemory / 2;
    mVertexArena.size = mVertexArena.fullSize = mTempVertexBufSize;
    mIndexArena.size = mIndexArena.fullSize = mTempIndexBufSize;
    for (uint32_t i = 0; i < kFrameBufferCount; ++i) {
        mFrameVertexBuffers[i] = new nDraw::VertexBuffer(config.vertexMemory, nDraw::Buffer::kUsageManaged, nullptr);
        mFrameIndexBuffers[i] = new nDraw::IndexBuffer(config.indexMemory, nDraw::Buffer::kUsageManaged, nullptr);
    }
}

void sRender::stopRenderingThread() {
    if (!mRenderThread.valid()) return;
    waitForGpu();
    // mQuit has to be set before the start event. The woken thread tests it first and leaves its
    // loop; in the other order it could play another frame and then wait for a start that never
    // comes, blocking the join.
    mQuit = true;
    mDoneEvent->reset();
    mStartEvent->set();
    mRenderThread.join();
    mRenderThread = os::Thread();
}

// ---- Frame memory ------------------------------------------------------------------------------

void sRender::logFrameMemoryWarning(const char* what, uint32_t amount) {
    mFrameMemoryWarnings.fetch_add(1);
    std::fprintf(stderr, "render: frame %u is out of %s memory (%u more wanted); the rest of its %s is dropped\n",
                 mFrameNumber, what, amount, what);
}

// Hands out a range by advancing an atomic offset, so several recording threads get disjoint
// ranges without a lock. It returns UINT64_MAX on failure, since 0 is a valid offset. Once a
// request has failed, smaller ones that would still fit are refused too, until the arena is reset
// or its reserve restored.
uint64_t sRender::arenaAlloc(FrameArena& arena, uint32_t amount, const char* what) {
    if (arena.exhausted.load(std::memory_order_relaxed)) return UINT64_MAX;
    // 64-bit offsets: failed requests keep advancing the offset without ever wrapping round.
    const uint64_t old = arena.used.fetch_add(amount);
    // The end must stay below the size: with size 1000 and 900 used, a request for 99 gets offset
    // 900 and one for 100 is refused.
    if (old + amount < arena.size) return old;
    // The exchange lets just the first failing thread log, however many run out at the same
    // moment.
    if (!arena.exhausted.exchange(true)) logFrameMemoryWarning(what, amount);
    return UINT64_MAX;
}

// Takes memory from the half being recorded; it stays valid until that half is recorded again.
// Nothing is rounded here, so a block is aligned only as far as the sizes requested before it
// allow.
void* sRender::allocFrameMemory(uint32_t bytes) {
    if (!mCommandMemory[0]) return nullptr;
    const uint64_t offset = arenaAlloc(mDrawArena, bytes, "command");
    return offset == UINT64_MAX ? nullptr : mCommandMemory[mCurrentHalf] + offset;
}

// Works only between lockFrameBuffers and unlockFrameBuffers. Outside that span, or when the lock
// gave no memory, the caller gets null and has to drop the draw.
void* sRender::allocFrameVertices(uint32_t bytes) {
    if (!mLockedVertices) return nullptr;
    const uint64_t offset = arenaAlloc(mVertexArena, bytes, "vertex");
    return offset == UINT64_MAX ? nullptr : mLockedVertices + offset;
}

void* sRender::allocFrameIndices(uint32_t count) {
    if (!mLockedIndices) return nullptr;
    const uint64_t offset = arenaAlloc(mIndexArena, count, "index");
    return offset == UINT64_MAX ? nullptr : mLockedIndices + 2 * offset;
}

const uint8_t* sRender::getCommandMemoryBase(uint32_t half) const {
    const uint8_t* memory = mCommandMemory[half & 1];
    return memory ? memory - kCommandBaseOffset : nullptr;
}

// Picks the buffer by the same frame number as lockFrameBuffers, so the reference names the buffer
// that allocFrameVertices is filling.
uint32_t sRender::getFrameVertexBufferRef() {
    return getObjectRef(mFrameVertexBuffers[mFrameNumber % kFrameBufferCount]);
}

uint32_t sRender::getFrameIndexBufferRef() {
    return getObjectRef(mFrameIndexBuffers[mFrameNumber % kFrameBufferCount]);
}

namespace {

// Each recording thread remembers the references it took last, so that a draw's state objects
// cost no lock after their first use in a frame. The cache belongs to one table generation;
// generations are unique across render systems.
struct ObjectRefCache {
    static constexpr uint32_t kSlots = 64;
    uint64_t generation = 0;
    const void* objects[kSlots] = {};
    uint32_t refs[kSlots] = {};
};
// Being thread-local, the cache needs no lock, and a thread that records for the first time starts
// with generation 0 and no entries.
thread_local ObjectRefCache tObjectRefCache;
std::atomic<uint64_t> gObjectRefGeneration{0};

// The shift by 58 keeps the top 6 bits of the product, giving 0 to 63, which matches kSlots.
// Objects that share a slot merely replace each other and cost a locked lookup again.
uint32_t objectRefSlot(const void* object) {
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >> 58);
}

}  // namespace

// Open addressing with linear probing; a null key marks a free slot, so null itself can't be
// stored. The result is the reference in force and whether it was added now; for a known object
// the passed ref is ignored.
std::pair<uint32_t, bool> sRender::ObjectTable::RefMap::findOrAdd(const void* object, uint32_t ref) {
    // At most half the slots are ever used, so the probe below always meets a free slot. With 256
    // slots the 129th object makes the table grow to 512; an empty table grows to 256 on its first
    // use.
    if ((count + 1) * 2 > slots.size()) {
        // Grow to twice the size (at least 256 slots) and place every entry again.
        std::vector<std::pair<const void*, uint32_t>> old(std::max<size_t>(256, slots.size() * 2));
        // After the swap, slots is the larger blank table and old holds the entries. Placing them
        // again can't trigger another growth, as they fill at most a quarter of it.
        old.swap(slots);
        count = 0;
        for (const auto& [key, value] : old)
            if (key) findOrAdd(key, value);
    }
    // The mask works as a modulo only because the slot count is a power of two: it starts at 256
    // and only doubles.
    const size_t mask = slots.size() - 1;
    const uint64_t hash = uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
    for (size_t i = size_t(hash >> 32) & mask;; i = (i + 1) & mask) {
        auto& slot = slots[i];
        if (slot.first == object) return {slot.second, false};
        if (!slot.first) {
            slot = {object, ref};
            ++count;
            return {ref, true};
        }
    }
}

// Keeps the slots allocated, so later frames of similar size don't have to grow the table again.
void sRender::ObjectTable::RefMap::clear() {
    std::fill(slots.begin(), slots.end(), std::pair<const void*, uint32_t>{nullptr, 0});
    count = 0;
}

// Gives an object a small number for the current half: its position in the table plus one, with 0
// kept for null. The thread's own cache is tried first, and only a miss takes the table's lock.
uint32_t sRender::getObjectRef(const void* object) {
    if (!object) return 0;
    ObjectTable& table = mObjectRefs[mCurrentHalf & 1];
    const uint64_t generation = table.generation.load(std::memory_order_acquire);
    ObjectRefCache& cache = tObjectRefCache;
    const uint32_t slot = objectRefSlot(object);
    // Generation 0 means the table has never been cleared. The cache is left out then, because
    // both halves' tables could carry that number and their references would be mixed up.
    if (generation) {
        if (cache.generation != generation) {
            // The cache may hold references from the other half or from an earlier recording,
            // whose numbers now mean other objects, so the whole of it is dropped.
            cache = ObjectRefCache{};
            cache.generation = generation;
        } else if (cache.objects[slot] == object) {
            return cache.refs[slot];
        }
    }
    uint32_t ref;
    {
        os::ScopedLock guard(table.lock);
        // The proposed number has to be computed under the lock together with the push: with 3
        // objects in the table a new one gets 4 and lands at index 3, where resolveObjectRef looks
        // for it.
        const auto [found, added] = table.refs.findOrAdd(object, uint32_t(table.objects.size() + 1));
        if (added) table.objects.push_back(object);
        ref = found;
    }
    if (generation) {
        cache.objects[slot] = object;
        cache.refs[slot] = ref;
    }
    return ref;
}

// References mean something only together with their half. Zero and numbers beyond the table give
// null instead of reading outside it.
const void* sRender::resolveObjectRef(uint32_t half, uint32_t ref) const {
    const ObjectTable& table = mObjectRefs[half & 1];
    os::ScopedLock guard(table.lock);
    return ref && ref <= table.objects.size() ? table.objects[ref - 1] : nullptr;
}

void sRender::clearObjectRefs(uint32_t half) {
    ObjectTable& table = mObjectRefs[half & 1];
    os::ScopedLock guard(table.lock);
    table.refs.clear();
    table.objects.clear();
    // Adding 1 to the old counter value keeps 0 free for tables never cleared. The new number
    // makes each thread's cached references for this table void on its next lookup, without
    // touching those caches.
    table.generation.store(gObjectRefGeneration.fetch_add(1) + 1, std::memory_order_release);
}

bool sRender::isFrameMemory(const void* pointer) const {
    const auto* p = static_cast<const uint8_t*>(pointer);
    for (uint8_t* half : mCommandMemory)
        if (half && p >= half && p < half + mDrawBufferSize) return true;
    return false;
}

// Holds back the reserve in each arena, counted in that arena's own units. An arena no larger than
// the reserve gets size 0 and refuses requests until restoreFrameReserve.
void sRender::resetFrameAllocators(uint32_t reserve) {
    for (FrameArena* arena : {&mDrawArena, &mVertexArena, &mIndexArena}) {
        arena->size = arena->fullSize > reserve ? arena->fullSize - reserve : 0;
        arena->used = 0;
        arena->exhausted = false;
    }
}

void sRender::restoreFrameReserve() {
    for (FrameArena* arena : {&mDrawArena, &mVertexArena, &mIndexArena}) {
        // Failed requests may have pushed the offset past the limit. With a full size of 1000 and
        // a reserve of 100, a request for 200 at 850 fails and leaves 1050; cutting it back to 900
        // makes the reserve usable again.
        arena->used = std::min<uint64_t>(arena->used.load(), arena->size);
        arena->size = arena->fullSize;
        arena->exhausted = false;
    }
}

uint32_t sRender::getDrawBufferPt() const {
    return uint32_t(std::min<uint64_t>(mDrawArena.used.load(), UINT32_MAX));
}

void sRender::setPlayedEntries(uint32_t half, const void* entries, uint32_t count) {
    mPlayedEntries[half & 1] = entries;
    mPlayedEntryCount[half & 1] = count;
}

// With the thread, the half recorded in the previous frame is played: while half 1 records, half 0
// plays. Inline, the half just recorded is played.
uint32_t sRender::getPlaybackHalf() const {
    // The frame's own copy of the switch decides: the option may change while it is played.
    return mThreadPlaysFrame ? (mCurrentHalf ^ 1) : mCurrentHalf;
}

// Buffers already locked are left as they are, so a second call within a frame doesn't discard
// vertices already written.
void sRender::lockFrameBuffers() {
    const uint32_t slot = mFrameNumber % kFrameBufferCount;
    if (!mLockedVertices && mFrameVertexBuffers[slot])
        mLockedVertices = static_cast<uint8_t*>(mFrameVertexBuffers[slot]->lock(nDraw::kLockDiscard));
    if (!mLockedIndices && mFrameIndexBuffers[slot])
        mLockedIndices = static_cast<uint8_t*>(mFrameIndexBuffers[slot]->lock(nDraw::kLockDiscard));
}

// Has to run before mFrameNumber moves on, since the slot is worked out from it again. Clearing
// the pointers makes a second call harmless: an inline frame unlocks before playback, and present
// calls this once more.
void sRender::unlockFrameBuffers() {
    const uint32_t slot = mFrameNumber % kFrameBufferCount;
    if (mLockedVertices && mFrameVertexBuffers[slot]) mFrameVertexBuffers[slot]->unlock();
    if (mLockedIndices && mFrameIndexBuffers[slot]) mFrameIndexBuffers[slot]->unlock();
    mLockedVertices = nullptr;
    mLockedIndices = nullptr;
}

// ---- Frame cycle -------------------------------------------------------------------------------

void sRender::beginFrame() {
    if (!mStarted) {
        ++mFrameNumber;
        nDraw::setFrameClock(mFrameNumber);
        return;
    }
    mFrameTimer.restart();
    sScene* scene = sScene::getInstance();
    if (scene) scene->beginFrame();
    { sSyncPoint::Scope mark(5); }
    // A frame the previous present gave up on is still in flight: it is recorded again.
    if (mFrameInFlight.load()) return;
    if (mGammaDirty) {
        mGammaDirty = 0;
        // The ramp takes the inverse of the setting, so 2.0 becomes 0.5; zero or a negative value
        // falls back to 1.0 instead of dividing by it.
        setGammaRamp(mGamma > 0.0f ? 1.0f / mGamma : 1.0f);
    }
    ++mFrameNumber;
    nDraw::setFrameClock(mFrameNumber);
    // The half and mThreadPlaysFrame must be settled before the start event is set, because the
    // rendering thread derives the half it plays from both.
    mCurrentHalf ^= 1;
    if (scene) scene->switchFrame();
    mFrameInFlight = 1;
    mThreadPlaysFrame = (mParallelRendering && mRenderThread.valid()) ? 1 : 0;
    if (mThreadPlaysFrame) {
        // Reset before the start, so that a completion signal left over from an earlier frame
        // isn't taken for the end of this one.
        mDoneEvent->reset();
        mStartEvent->set();
    }
    lockFrameBuffers();
}

// Records both phases into the current half and publishes the sorted entries last. Nothing is
// recorded while a display flag is set.
void sRender::recordFrame() {
    if (!mStarted || mDisplayFlags.load()) return;
    RecordingScope recording(mRecording);
    // A stale half is never played, even when something finishes the frame while it records.
    setPlayedEntries(mCurrentHalf, nullptr, 0);
    if (sShader2* shaders = sShader2::getInstance()) shaders->update();
    RenderPrimitiveLink::attach(sPrimitive::getInstance());

    resetFrameAllocators(kRecordReserve);
    // The half's references are renumbered before the context takes the frame buffers' ones.
    clearObjectRefs(mCurrentHalf);
    mDraw.begin(static_cast<cDraw::CommandEntry*>(mEntryArea[mCurrentHalf]), kEntryAreaEntries);
    if (sScene* scene = sScene::getInstance()) scene->setupDrawContext(&mDraw);
    if (mFramePasses) recordMainPasses();
    if (mRecord) mRecord(*this, 0);
    // The overlay, menu and display passes always find the reserve.
    restoreFrameReserve();
    if (mFramePasses) recordOverlayPasses();
    if (mRecord) mRecord(*this, 1);
    if (mFramePasses) recordDisplayOutput();
    cDraw::CommandEntry* sorted = mDraw.sortCommands();
    // Entries that a pass or the record function set during this recording take precedence over
    // the sorted ones.
    if (!mPlayedEntries[mCurrentHalf]) setPlayedEntries(mCurrentHalf, sorted, mDraw.getTagNum());
}

void sRender::recordMainPasses() {
    mDraw.setScenePass(0, false);
    mDraw.setScenePassWord(mDraw.getScenePass(), 0);
    mDraw.setViewNumber(sCamera::kCommonView);
    if (sUnit* units = sUnit::getInstance()) {
        mDraw.pushTag(1, "Common");
        units->drawUnits(&mDraw);
        mDraw.popTag();
    }
    if (sCamera* camera = sCamera::getInstance()) camera->drawDisplay(&mDraw, mpPrimaryScene, 0);
}

// Selects pass 23 and the primary scene's final targets. Without a primary scene the pass is still
// selected, but the targets stay as they were.
void sRender::bindScreenTargets() {
    mDraw.setScenePass(23, false);
    mDraw.setScenePassWord(mDraw.getScenePass(), 0);
    if (!mpPrimaryScene) return;
    nDraw::Texture* colour = mpPrimaryScene->getFinalTarget();
    nDraw::Texture* depth = mpPrimaryScene->getFinalDepth();
    mDraw.setRenderTarget(colour ? colour->getRenderTargetView(0) : nullptr,
                          depth ? depth->getDepthStencilView(0) : nullptr, 0);
}

void sRender::recordOverlayPasses() {
    const JxRect screen{0, 0, mScreenSize.x, mScreenSize.y};
    bindScreenTargets();
    if (sCamera* camera = sCamera::getInstance()) camera->clearBlankAreas(&mDraw, &screen);
    mDraw.setViewport(screen.left, screen.top, screen.right, screen.bottom);
    captureFrameCache(mDraw);

    if (sUnit* units = sUnit::getInstance()) {
        mDraw.pushTag(1, "Overlay");
        mDraw.setViewNumber(sCamera::kOverlayView);
        units->drawUnits(&mDraw);
        mDraw.popTag();
    }
    sToolBase* tool = sToolBase::getInstance();
    // The tool menu needs no sPrimitive instance and the primitives need no tool, so either one is
    // enough to open the tag.
    if (tool || sPrimitive::getInstance()) {
        mDraw.pushTag(1, "SysMenu");
        sPrimitive::beginUnitDraw(&mDraw, nullptr, 0, 1);
        if (tool) tool->drawMenu(&mDraw);
        sPrimitive::endUnitDraw(&mDraw, nullptr, 0);
        mDraw.popTag();
    }
}

void sRender::recordDisplayOutput() {
    nDraw::Texture* output = mpPrimaryScene ? mpPrimaryScene->getOutputTexture() : nullptr;
    if (output) mDraw.copyTargetToTexture(output, 0, 0);
    drawToDisplay(mDraw, 0);
    // The mirror region shows the same screen; the region itself is presented after the frame.
    if (mpMirrorRegion) drawToView(mDraw, mpMirrorRegion->getView());
    sCamera* camera = sCamera::getInstance();
    // Display 0 was served above. Each further display reuses the same output texture, so its copy
    // must come after its own scene and before its own drawToDisplay.
    for (uint32_t display = 1; display < mDisplayCount; ++display) {
        mDraw.pushTag(1, "SubDisplay");
        if (camera) camera->drawDisplay(&mDraw, mpPrimaryScene, display);
        mDraw.popTag();
        bindScreenTargets();
        // The copy of this display's image sorts after its scene, which is recorded behind the
        // previous display's output.
        mDraw.setScenePassWord(mDraw.getScenePass(), cDraw::kHighestPriority);
        if (output) mDraw.copyTargetToTexture(output, 0, 0);
        drawToDisplay(mDraw, display);
    }
}

void sRender::playCommands() {
    // Held for the whole playback, so a present, such as a repaint from the window, can't use the
    // device in the middle of a frame's commands.
    os::ScopedLock guard(mDeviceLock);
    if (mPlayback)
        mPlayback(*this, getPlaybackHalf());
    else
        playRecordedCommands();
}

void sRender::startRenderTiming() {
    mRenderStart = getPerformanceCounter();
}

void sRender::finishRenderTiming() {
    // Waiting here makes the duration include the GPU's work, not just the time taken to issue the
    // commands.
    waitForGpu();
    // Only the low 32 bits of the difference count, read as signed: a span of 2^31 ticks or more
    // can turn negative, which getRenderFps reports as 0.01.
    mRenderDuration = int64_t(int32_t(uint32_t(getPerformanceCounter() - mRenderStart)));
}

float sRender::getRenderFps() const {
    const int64_t duration = mRenderDuration.load();
    if (duration <= 0) return 0.01f;
    return float(double(getPerformanceFrequency()) / double(duration));
}

void sRender::playFrameInline() {
    // The frame's buffers are unlocked before they are drawn from.
    unlockFrameBuffers();
    startRenderTiming();
    playCommands();
    finishRenderTiming();
}

// True only while recordFrame runs for a frame that no thread plays. finishFrameInFlight uses it
// to avoid playing a half that is still being written.
bool sRender::isRecordingInlineFrame() const {
    return mRecording && !mThreadPlaysFrame;
}

// Brings the frame's playback to its end, inline or by waiting for the thread. The done event
// resets itself when a wait succeeds, so mFrameInFlight must be cleared afterwards or a second
// call would wait for a signal already used up.
void sRender::finishFrameInFlight() {
    if (!mFrameInFlight.load()) return;
    // Nothing plays beside the recording: the frame is played at its own present.
    if (isRecordingInlineFrame()) return;
    if (!mThreadPlaysFrame)
        playFrameInline();
    else
        mDoneEvent->wait();
    mFrameInFlight = 0;
}

void sRender::finishFrame() {
    finishFrameInFlight();
}

// Each start event is answered with a done event, even when a display flag keeps the frame from
// being played; otherwise finishFrameInFlight would wait forever. Quitting is the exception.
uint32_t sRender::renderThreadProc() {
    os::setThreadName("render");
    mRenderThreadId = os::currentThreadId();
    for (;;) {
        while (mStartEvent->wait() != os::WaitResult::Signalled) {
        }
        if (mQuit.load()) return 0;
        if (mDisplayFlags.load()) {
            mDoneEvent->set();
            continue;
        }
        startRenderTiming();
        playCommands();
        finishRenderTiming();
        mDoneEvent->set();
    }
}

// Shows the device's image. A repaint for the window still notes a lost device, but isn't counted,
// has its result left unchecked and doesn't present the external regions.
void sRender::presentDevice(bool fromWindow) {
    os::ScopedLock guard(mDeviceLock);
    if (!mpDevice) return;
    const auto start = std::chrono::steady_clock::now();
    const gpu::Result result = mpDevice->present();
    // A repaint the window asks for belongs to no frame of the game: its time would land in
    // whichever frame's row is open, outside that frame's stages.
    if (mpFrameProfile && !fromWindow)
        addFrameProfile(nullptr,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (result == gpu::kErrDeviceLost) {
        // The flag stops recording and playback: recordFrame returns early and the rendering
        // thread just signals done. A lost present isn't counted either.
        mDisplayFlags |= kDisplayLost;
        mDeviceLost = true;
        return;
    }
    if (fromWindow) return;
    ++mPresentCount;
    checkResult(result, "present_result");
    // The external regions show the same frame, each presented once.
    presentExternalRegions();
}

void sRender::addFrameProfile(const double* passMs, double presentMs) {
    os::ScopedLock guard(mFrameProfileLock);
    // Tested again under the lock, because presentDevice looked at the pointer without holding it.
    if (!mpFrameProfile) return;
    if (passMs)
        for (uint32_t p = 0; p < FrameProfile::kPasses; ++p) mpFrameProfile->passMs[p] += passMs[p];
    mpFrameProfile->presentMs += presentMs;
}

// Completes and shows the frame in flight. With frame skip and the rendering thread it waits only
// for one frame time since beginFrame, then may return with nothing shown and the frame buffers
// still locked for the next recording.
void sRender::present() {
    if (!mStarted) return;
    mFrameTimer.update();
    bool played = false;
    if (mParallelRendering && mFrameInFlight.load() && mFrameSkip && mThreadPlaysFrame) {
        const sMain* main = sMain::getInstance();
        // Without a usable rate from sMain, 60 is assumed, which gives a limit of about 16.7 ms.
        const float fps = main && main->getFps() > 0.0f ? main->getFps() : 60.0f;
        const double limitMs = 1000.0 / double(fps);
        // Blocked on the done event, which the thread's set ends at once, until the time is up.
        while (!played) {
            const double leftMs = limitMs - mFrameTimer.mElapsedTime * 1000.0;
            if (leftMs <= 0.0) break;
            if (leftMs >= 1.0) {
                // The wait takes whole milliseconds, rounded down: with 5.7 ms left it waits up to
                // 5, and the remaining 0.7 goes to the short sleep below. A successful wait uses
                // up the signal, so played has to remember it.
                played = mDoneEvent->wait(uint32_t(leftMs)) == os::WaitResult::Signalled;
            } else {
                os::realClock().sleepUs(uint32_t(leftMs * 1000.0) + 1);
                played = mDoneEvent->wait(0) == os::WaitResult::Signalled;
            }
            mFrameTimer.update();
        }
        // Out of time: the frame stays in flight and the next begin records it again.
        if (!played && mDoneEvent->wait(0) != os::WaitResult::Signalled) return;
    } else {
        finishFrameInFlight();
    }
    mFrameInFlight = 0;
    presentDevice(false);
    unlockFrameBuffers();
    if (sScene* scene = sScene::getInstance()) scene->endFrame();
    purgeReleases();
}

void sRender::clearAll() {
    if (mStarted && mFrameInFlight.load() && !isRecordingInlineFrame()) {
        // A present may leave the frame in flight (frame skip): it is played to its end before
        // anything it may use is deleted.
        finishFrameInFlight();
        // The frame is no longer in flight here, so present can't take the frame skip path and
        // leave early.
        present();
    }
    // Both halves are emptied before the deletions, so a later playback can't follow old entries
    // to deleted resources.
    setPlayedEntries(0, nullptr, 0);
    setPlayedEntries(1, nullptr, 0);
    std::vector<nDraw::Resource*> pending;
    {
        cSystemLock lock(*this);
        pending.swap(mDeferred);
    }
    // Deleted outside the lock: a destructor may take it again (buffers leave the buffer list).
    for (nDraw::Resource* resource : pending) delete resource;
    purgeReleases();
    purgeReleases();
}

// Issues an event query and polls it until the GPU has passed that point. The query is kept
// between calls and made anew when the device changes; if it can't be created or issued, the
// function returns without waiting.
void sRender::waitForGpu() {
    if (!mpDevice) return;
    os::ScopedLock guard(mDeviceLock);
    if (!mGpuWaitQuery || mGpuWaitDevice != mpDevice) {
        mGpuWaitQuery.reset();
        mGpuWaitDevice = nullptr;
        if (mpDevice->createQuery(gpu::QueryType::Event, &mGpuWaitQuery) != gpu::kOk || !mGpuWaitQuery)
            return;
        mGpuWaitDevice = mpDevice;
    }
    gpu::Query* query = mGpuWaitQuery.get();
    if (query->issue(gpu::IssueEnd) != gpu::kOk) {  // a device made anew at the same address
        mGpuWaitQuery.reset();
        mGpuWaitDevice = nullptr;
        return;
    }
    // The loop goes on only while the answer is kFalse, so an error, such as from a lost device,
    // ends the wait as well.
    uint32_t done = 0;
    while (query->getData(&done, sizeof done, gpu::kGetDataFlush) == gpu::kFalse) os::realClock().sleepMs(0);
}
