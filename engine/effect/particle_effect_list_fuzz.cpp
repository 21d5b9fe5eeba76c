// libFuzzer target: effect lists from arbitrary bytes played by quad test generators. Every
// entry that passes the list's load and its generator's set-up runs 60 frames, drawing into a
// recording batch every frame; then the effect restarts, runs a few frames more and is cleared.
#include <cstddef>
#include <cstdint>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effecttest::StubResources* resources = new effecttest::StubResources();
    static sEffect* effects = new sEffect();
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
        rec.beginFrame();
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext)
            g->draw(&rec.context.draw, 256, nullptr);
    };
    for (int f = 0; f < 60; ++f) frame();
    owner.restart();
    for (int f = 0; f < 4; ++f) frame();
    owner.clear();
    return 0;
}
