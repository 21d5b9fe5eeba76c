// Test support of the generators that draw through their owner or feed outside units (custom,
// hit, light, filter, model): a one-entry effect list of a given kind with the particle block
// filled by the test, played by an owner effect the test chooses, with a unit system and the
// effect system in place; and particles born and stepped one at a time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit_system.h"

namespace kindtest {

// What the one entry holds besides its particle block.
struct EntrySpec {
    uint32_t kind = 16;
    uint32_t blockBytes = 0x100;
    uint16_t budget = 4;
    uint32_t blendKind = 0;
    uint32_t seed = 0x1234;
    // The particle block at the end of the list body, so that bytes a kind reads past a short
    // block lie outside the list.
    bool particleLast = false;
    std::function<void(EffectListBuilder&, uint32_t block)> fill;
    // Writes into the motion block (and may add blocks after the others for it to name).
    std::function<void(EffectListBuilder&, uint32_t motion)> fillMotion;
};

inline std::vector<uint8_t> kindList(const EntrySpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    const uint32_t early = s.particleLast ? 0 : b.addBlock(s.blockBytes);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x80);
    const uint32_t particle = s.particleLast ? b.addBlock(s.blockBytes) : early;
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | s.kind);
    b.setU32(8, colour << 8 | (s.blendKind & 0xF) << 4);
    b.setU32(12, motion << 8 | MOVE_FOLLOW);
    b.setU16(main + 0x0C, s.budget);
    b.setU32(main + 0x08, 4);
    b.setU32(main + 0x10, s.seed);
    b.setF32(main + 0x40, 1.0f);
    if (s.blendKind == 1) {
        b.setU16(colour + 0x00, 2);  // fade in
        b.setU16(colour + 0x04, 6);  // hold
        b.setU16(colour + 0x08, 2);  // fade out
    }
    uint8_t* p = b.at(particle);
    p[0] = 1;                         // view 0
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    if (s.fill) s.fill(b, particle);
    if (s.fillMotion) s.fillMotion(b, motion);
    return b.build();
}

class KindRig {
public:
    KindRig() { effects.setTempBuffSize(0x1000); }
    // Given to the first set of every list played from then on (the model kinds).
    cResource* model = nullptr;
    ~KindRig() {
        owner.reset();
        units->clearAll();
        for (rEffectList* l : lists) l->release();
    }
    // Plays the list with `effect` as the owner (a plain uEffect when null); its first
    // generator, null when the set-up failed. `clearStatus` bits of the entry's set are
    // cleared after the load (a model kind's set without a model is not ready otherwise).
    template <class Gen>
    Gen* play(const EntrySpec& spec, std::unique_ptr<uEffect> effect = nullptr, uint32_t clearStatus = 0) {
        rEffectList* list = effecttest::loadList(kindList(spec));
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        lists.push_back(list);
        if (rEffectList::TextureSet* set = list->getSet(0)) {
            set->status &= ~clearStatus;
            // A model the test loaded stands for the one the set names; the set holds a
            // reference of its own.
            if (model && !set->model && model->addRef()) set->model = model;
        }
        owner = effect ? std::move(effect) : std::make_unique<uEffect>();
        if (!particletest::startOwner(*owner, list)) return nullptr;
        return dynamic_cast<Gen*>(owner->getGenerators());
    }
    // A particle born at `at` through the kind's initialiser; null when it refuses.
    static Particle* emit(cParticleGenerator* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}, float fade = 1.0f) {
        Particle* p = g->allocParticle(0);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EmitContext c;
        c.mFade = fade;
        if (!g->initParticle(p, &c)) {
            g->freeParticle(p);
            return nullptr;
        }
        p->pos[0] = p->pos[1] = {at.x, at.y, at.z, 0.0f};
        return p;
    }
    // One step of every live particle: the kind's move (whose base mover swaps the slots).
    static bool step(cParticleGenerator* g) { return g->moveParticles(); }
    static uint32_t live(const cParticleGenerator* g) {
        uint32_t n = 0;
        for (Particle* p = g->getActiveHead(); p; p = p->next()) ++n;
        return n;
    }

    effecttest::StubResources resources;
    sEffect effects;
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    std::vector<rEffectList*> lists;
    std::unique_ptr<uEffect> owner;
};

}  // namespace kindtest
