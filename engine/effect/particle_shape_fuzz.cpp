// libFuzzer target: line-shape generators from arbitrary shape words, shape, chain and strand
// records and motion blocks. The input's first 8 bytes give the shape word, the particles per
// frame, the budget and the base move type (0-8); the next bytes fill the shape record (with the curves
// it may name) and then the motion block. Every list that passes the generator's set-up runs 60
// frames, drawn into a recording batch every frame; then it restarts for a few frames and is
// cleared.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_shape_test_kind.h"
#include "engine/effect/particle_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effecttest::StubResources* resources = new effecttest::StubResources();
    static sEffect* effects = new sEffect();
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    if (size < 8 || size > 8 + particletest::ShapeListSpec::kShapeRoom + particletest::ShapeListSpec::kMotionRoom)
        return 0;
    particletest::ShapeListSpec spec;
    std::memcpy(&spec.shapeWord, data, 4);
    spec.perFrame = data[4] & 7;
    spec.budget = uint16_t(1 + (data[5] & 31));
    // The base move types 0-8 (9-11 are reached only by the motion block's remap).
    spec.moveType = data[6] % 9;
    spec.seed = data[7];
    const size_t rest = size - 8;
    const size_t shape = rest < particletest::ShapeListSpec::kShapeRoom ? rest : particletest::ShapeListSpec::kShapeRoom;
    spec.record.assign(data + 8, data + 8 + shape);
    spec.motion.assign(data + 8 + shape, data + size);
    // A rope's warm-up steps and a tether's start-up steps (both u16 at +0x02) are solver steps
    // run at a particle's birth: up to 65535 of them for every particle is work the data may ask
    // for, not a fault. Held below 256 so that every input runs in a fuzzer's time.
    if (spec.record.size() >= 4 && (getShapeKind(spec.shapeWord) == SHAPE_ROPE || getShapeKind(spec.shapeWord) == SHAPE_CHAIN))
        spec.record[3] = 0;
    rEffectList* list = effecttest::loadList(particletest::buildShapeList(spec));
    if (!list) return 0;
    {
        particletest::RecordingBatch rec;
        particletest::ShapeTestOwner owner;
        owner.setState(cUnit::kStateActive);
        owner.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        auto frame = [&] {
            effecttest::runFrame(&owner);
            rec.beginFrame();
            for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext) g->draw(&rec.context.draw, 256, nullptr);
        };
        for (int f = 0; f < 60; ++f) frame();
        owner.restart();
        for (int f = 0; f < 4; ++f) frame();
        owner.clear();
    }
    list->release();
    return 0;
}
