// libFuzzer target: effect lists from arbitrary bytes played by quad test generators. Every
// entry that passes the list's load and its generator's set-up runs 60 frames, drawing into a
// recording batch every frame; then the effect restarts, runs a few frames more and is cleared.
// Child effects that unit generators and collisions create join a unit system of the target's
// own, as in the game: they move with the owner's frames, draw with its generators and are
// deleted with the input. Effects and generators take their memory from a heap of the size the
// game gives them, so a list whose children would ask for more than that fails their set-up here
// as it does in the game, instead of growing without bound.
#include <cstddef>
#include <cstdint>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/scalable_allocator.h"
#include "engine/core/type_record.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit_system.h"

namespace {

// The game's unit heap: 32 MiB, memory type 4, 8 managers taking 64 KiB chunks.
bool installEffectHeap() {
    JxClassCategoryMap map(4);
    map.add("uBaseEffect", kJxAllocEffect);
    map.add("cParticleManager", kJxAllocEffect);
    assignAllDTICategories(map);
    auto* heap = static_cast<JxScalableAllocator*>(JxScalableAllocator::DTI.newInstance());
    if (!heap) return false;
    heap->initManagers("Unit", 4, 32u << 20, kJxAllocLockAlways | kJxAllocLockMultithread, 6, 8);
    if (!heap->hasRegion()) return false;
    setAllocator(kJxAllocEffect, heap);
    return true;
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
    static const bool heap = installEffectHeap();
    if (!heap) __builtin_trap();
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
            for (cUnit* u = units->getLine(n)->getFirst(); u; u = u->getNext()) drawGenerators(u, rec);
    };
    for (int f = 0; f < 60; ++f) frame();
    owner.restart();
    for (int f = 0; f < 4; ++f) frame();
    owner.clear();
    // The children point at the owner: they go before it does.
    units->clearAll();
    return 0;
}
