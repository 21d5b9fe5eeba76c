// libFuzzer target: billboard strip generators from arbitrary chain settings, particle block
// fields and chain records. The input's first 8 bytes give the chain type, the point count, the
// gradient type and start, the subdivision byte, the draw flags (bit 0 the faded format, bit 1
// the smoothed chain), the budget and the seed; the next 0x50 bytes are laid over the particle
// block from 0x170 (rotation, factor and the curves, light block and strip fields they name),
// the rest over the chain record. Every list that passes the set-up runs 30 frames of a
// fountain, drawn each frame by its owner (through the owner's scratch slice) into a recording
// batch; then it restarts for a few frames and is cleared.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_billboard_strip_test_support.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effecttest::StubResources* resources = [] {
        auto* r = new effecttest::StubResources();
        r->provide(&rTexture::DTI, striptest::kTexturePath);
        auto* anim = static_cast<rEffectAnim*>(r->provide(&rEffectAnim::DTI, striptest::kAnimPath));
        simpletest::fillAnim(*anim, {{{0, 0, 64, 32}}});
        return r;
    }();
    static sEffect* effects = [] {
        auto* e = new sEffect();
        e->setTempBuffSize(0x4000);
        return e;
    }();
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    if (size < 8 || size > 8 + 0x50 + striptest::kChainRoom) return 0;
    striptest::StripSpec spec;
    spec.fountain = true;
    spec.chainType = data[0];
    spec.points = data[1];
    spec.gradientType = data[2];
    spec.gradientStart = data[3];
    spec.subdivision = data[4] & 15;  // up to 16 billboards a gap: work, not a fault
    spec.flags = data[5] & 1;
    spec.particleFlags = (data[5] & 2) ? cParticleGeneratorBillboardStrip::kParamSmooth : 0;
    spec.budget = uint16_t(1 + (data[6] & 15));
    spec.seed = data[7];
    const size_t rest = size - 8;
    const size_t tail = rest < 0x50 ? rest : 0x50;
    spec.tail.assign(data + 8, data + 8 + tail);
    spec.chain.assign(data + 8 + tail, data + size);
    // A rope's warm-up steps (u16 at +0x02) are solver steps at every birth: held below 256.
    if (spec.chain.size() >= 4 && spec.chainType == SHAPE_ROPE) spec.chain[3] = 0;
    rEffectList* list = effecttest::loadList(striptest::stripList(spec));
    if (!list) return 0;
    {
        particletest::RecordingBatch rec;
        auto owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        auto frame = [&] {
            effecttest::runFrame(owner.get());
            rec.prim.system.beginFrameFor(1);
            rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
            owner->draw(&rec.context.draw);
        };
        for (int f = 0; f < 30; ++f) frame();
        owner->restart();
        for (int f = 0; f < 4; ++f) frame();
        owner->clear();
    }
    list->release();
    return 0;
}
