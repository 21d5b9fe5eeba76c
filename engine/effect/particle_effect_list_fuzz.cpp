// libFuzzer target: effect lists from arbitrary bytes played by quad test generators. Every
// entry that passes the list's load and its generator's set-up runs 60 frames (fewer when its
// frame rate makes each take many steps or its generators hold many particles), drawing into a
// recording batch every frame; then the effect restarts, runs a few frames more and is cleared.
// Child effects that unit generators and collisions create join a unit system of the target's
// own, as in the game: they move with the owner's frames, draw with its generators and are
// deleted with the input. Effects and generators take their memory from a heap bounded at the
// size the game gives them, so a list whose children would ask for more than that fails their
// set-up here as it does in the game, instead of growing without bound.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/type_record.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit_system.h"

namespace {

// As much as the game's unit heap holds, each block from the run-time heap so that the
// sanitizers see its bounds. A freed block is parked, poisoned, for the next request of its size
// and alignment: children come and go by the hundred a frame with particle buffers of tens of
// megabytes each, and mapping and clearing fresh pages for every one would take most of a run.
// An input may take 2 GiB or 100,000 blocks in all (each child clears and links what it takes):
// past that every request fails, as when the game's heap is full, and the run ends within the
// time limit.
class BoundedHeap : public JxAllocator {
public:
    static constexpr size_t kBytes = size_t{32} << 20;
    static constexpr size_t kInputBytes = size_t{2} << 30;
    static constexpr size_t kInputBlocks = 100000;

    void startInput() {
        std::lock_guard<std::mutex> lock(mMutex);
        mInputBytes = mInputBlocks = 0;
    }

    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t, uint32_t) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if ((alignment & (alignment - 1)) != 0 || size > kBytes || mUsedSize > kBytes - size ||
            mInputBytes > kInputBytes - size || mInputBlocks == kInputBlocks)
            return nullptr;
        const size_t align = alignment < 16 ? 16 : alignment;
        void* block = nullptr;
        if (auto it = mParked.find({size, align}); it != mParked.end()) {
            block = it->second;
            mParked.erase(it);
            mParkedBytes -= size;
            ASAN_UNPOISON_MEMORY_REGION(block, size);
        } else {
            // The header sits in the alignment's room just below the block.
            auto* raw = static_cast<uint8_t*>(
                std::aligned_alloc(align, align + ((size + align - 1) & ~(align - 1))));
            if (!raw) return nullptr;
            block = raw + align;
        }
        header(block) = {size, align};
        mUsedSize += uint32_t(size);
        mInputBytes += size;
        ++mInputBlocks;
        return block;
    }
    void free(void* block) override {
        if (!block) return;
        std::lock_guard<std::mutex> lock(mMutex);
        const Header h = header(block);
        mUsedSize -= uint32_t(h.size);
        // Room for it (a block is at most kBytes): the smallest parked blocks go first.
        while (mParkedBytes + h.size > 2 * kBytes) {
            mParkedBytes -= mParked.begin()->first.first;
            release(mParked.begin()->second);
            mParked.erase(mParked.begin());
        }
        ASAN_POISON_MEMORY_REGION(block, h.size);
        mParked.insert({{h.size, h.align}, block});
        mParkedBytes += h.size;
    }
    size_t getSize(void* block) override { return block ? header(block).size : 0; }

private:
    struct Header {
        size_t size;
        size_t align;
    };
    static Header& header(void* block) { return *(reinterpret_cast<Header*>(block) - 1); }
    static void release(void* block) {
        ASAN_UNPOISON_MEMORY_REGION(block, header(block).size);
        std::free(static_cast<uint8_t*>(block) - header(block).align);
    }

    std::mutex mMutex;
    std::multimap<std::pair<size_t, size_t>, void*> mParked;
    size_t mParkedBytes = 0;
    size_t mInputBytes = 0;
    size_t mInputBlocks = 0;
};

BoundedHeap* installEffectHeap() {
    JxClassCategoryMap map(4);
    map.add("uBaseEffect", kJxAllocEffect);
    map.add("cParticleManager", kJxAllocEffect);
    assignAllDTICategories(map);
    // Kept for the whole run, as the allocator table keeps it.
    auto* heap = new BoundedHeap();
    setAllocator(kJxAllocEffect, heap);
    return heap;
}

// The particles an effect's generators can hold: the most a step can bring to life.
uint32_t particleRoom(cUnit* unit) {
    auto* effect = dynamic_cast<uEffect*>(unit);
    if (!effect) return 0;
    uint32_t room = 0;
    for (cParticleManager* g = effect->getGenerators(); g; g = g->mpNext)
        if (auto* generator = dynamic_cast<cParticleGenerator*>(g)) room += generator->mParticleMax;
    return room;
}

void drawGenerators(cUnit* unit, particletest::RecordingBatch& rec) {
    auto* effect = dynamic_cast<uEffect*>(unit);
    if (!effect) return;
    for (cParticleManager* g = effect->getGenerators(); g; g = g->mpNext)
        g->draw(&rec.context.draw, 256, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Before any effect or generator exists: each is freed by the heap that made it.
    static BoundedHeap* heap = installEffectHeap();
    heap->startInput();
    static effecttest::StubResources* resources = new effecttest::StubResources();
    static sEffect* effects = new sEffect();
    static sUnit* units = [] {
        auto* u = new sUnit();
        // One thread moves every line: a run replays the same way every time.
        for (uint32_t n = 0; n < sUnit::kMaxLines; ++n) u->getLine(n)->setParallel(false);
        return u;
    }();
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    if (size > (1u << 20)) return 0;
    JxMemoryStream in(const_cast<uint8_t*>(data), uint32_t(size), JxMemoryStream::kModeRead);
    rEffectList list;
    if (!list.load(&in)) return 0;
    particletest::RecordingBatch rec;
    particletest::QuadTestOwner owner;
    owner.setState(cUnit::kStateActive);
    owner.startAt(&list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    auto frame = [&] {
        effecttest::runFrame(&owner);
        units->update();
        units->moveAfterAll();
        units->moveLateAll();
        rec.beginFrame();
        drawGenerators(&owner, rec);
        for (uint32_t n = 0; n < units->getLineCount(); ++n)
            for (cUnit* u = units->getLine(n)->getFirst(); u; u = u->getNext())
                drawGenerators(u, rec);
    };
    // A list's frame rate sets the steps a frame takes (hundreds at a high rate), and its
    // generators may hold tens of thousands of particles, every one born again each step when
    // they live for less than one: the frames stop once the effect has taken as many steps as 60
    // frames at ten steps each, a step of generators with room for more than 4,096 particles
    // counting once for every 4,096.
    constexpr uint64_t kSteps = 600;
    constexpr uint32_t kParticlesAStep = 4096;
    uint64_t steps = 0;
    auto count = [&] { steps += uint64_t(owner.mStepCount) * (1 + particleRoom(&owner) / kParticlesAStep); };
    for (int f = 0; f < 60 && steps < kSteps; ++f) {
        frame();
        count();
    }
    owner.restart();
    for (int f = 0; f < 4 && steps < kSteps + 40; ++f) {
        frame();
        count();
    }
    owner.clear();
    // The children point at the owner: they go before it does.
    units->clearAll();
    return 0;
}
