/*
 * Registers the generator classes with the type system and holds the steps their particle code
 * shares: set-up checks, birth and per-step colours, pattern frames, the owner's colour hook,
 * translation and linked-unit creation. Particle state lives in two slots, and the current slot
 * index says which one this step writes. A colour starts in birthColour, is kept unfaded as a base
 * by keepBirthColour, and is evaluated and faded again by stepColour; the hook then adjusts the
 * slot's result, not the base. The helpers keep no state of their own apart from the factory
 * pointer behind createLinkedUnit.
 */
#include "engine/effect/particle_generator_family.h"

#include <cstring>

#include "engine/effect/base_effect.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/linked_units.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_billboard_draw.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_polygon_kinds.h"

// Type records in registration order, parents before children.
JX_DEFINE_CLASS(cParticleGeneratorTrail, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorForce, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolygon, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorClothPolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorAdhesion, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorAxisPolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorLitePolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorPoint, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLightShaft, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorBillboardStrip, cParticleGeneratorBillboard, 0);
JX_DEFINE_CLASS(cParticleGeneratorSizeBillboard, cParticleGeneratorBillboard, 0);
JX_DEFINE_CLASS(cParticleGeneratorLiteBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorCustom, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolygonStrip, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolyline, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLitePolyline, cParticleGeneratorPolyline, 0);
JX_DEFINE_CLASS(cParticleGeneratorHit, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLight, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorFilter, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorMassBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLensFlare, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPrimModel, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLine, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorTexline, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorModel, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleNode, cParticleManager, 0);
JX_DEFINE_CLASS(cParticleNodeInfinite, cParticleNode, 0);

bool stepPatternFrame(cParticleGenerator& g, Particle* p, PatternState& s) {
    if (!g.updatePatternFrame(p, &s.mCounter, s.mPatternRandom)) return false;
    // Reached only while the pattern goes on, and the other slot keeps the frame it already had.
    s.mPatternFrame[p->currentSlot()] = s.mCounter.mFrame;
    return true;
}

void startFirstColours(cParticleGenerator& g, uint32_t modeField, uint32_t coloursField) {
    g.mColorPickMode = g.mpParticleBlock[modeField];
    g.takeFirstColors(g.mpParticleBlock + coloursField);
}

bool checkColourBlock(cParticleGenerator& g, uint32_t blockBytes, uint32_t curveField,
                      uint32_t anglesField, uint32_t recordSize) {
    // The order matters: the null test and the size check come before the two offsets are read out
    // of the block.
    if (!g.mpParticleBlock || !g.checkParticleParameters(blockBytes)) return false;
    if (!g.checkParticleCurve(effect_io::readU16(g.mpParticleBlock, curveField), KEY_SIZE_COLOR))
        return false;
    if (!anglesFit(g, anglesField, roomAfterBlock(g))) return false;
    // Laid out last, so a block that fails a check never gets a record layout.
    return g.layoutWorkBuffer(recordSize, 0);
}

uint32_t birthColour(cParticleGenerator& g, Particle* p, const KeyCurve* curve, uint16_t* seed,
                     uint32_t stepFlag, bool second) {
    uint32_t colour;
    // A curve takes precedence over `second`. Without one, *seed is left unwritten and the step
    // flag is not set, so later steps do not use the seed.
    if (curve) {
        *seed = billboard_draw::colourSeed(g.randomWordB());
        evalKeyRangeColor(&colour, curve, g.getCurveTime(curve, p), *seed);
        // This flag is what stepCurveColour tests; a curve taken at birth leaves it clear, and the
        // base then stays at its birth value.
        if (!curve->isTakenAtBirth()) p->spawnFlags |= stepFlag;
    } else if (second) {
        g.pickSecondaryColor(&colour);
    } else {
        g.pickPrimaryColor(&colour);
    }
    return colour;
}

void keepBirthColour(cParticleGenerator& g, uint32_t colour, float fade, uint32_t* base,
                     uint32_t slots[2]) {
    *base = colour;
    // The fade goes into the slots only. *base stays unfaded, so each later step fades from the
    // full colour instead of compounding earlier fades.
    g.fadeColor(&slots[0], colour, fade);
    slots[1] = slots[0];
}

void fadeStepColour(cParticleGenerator& g, const Particle* p, bool faded, uint32_t base,
                    uint32_t* out) {
    if (faded) {
        float fade;
        // The fade value is copied out as four raw bytes, so the record needs no float type or
        // alignment. It is read only with `faded`.
        std::memcpy(&fade, g.getFadeRecord(p), 4);
        g.fadeColor(out, base, fade);
    } else {
        *out = base;
    }
}

void stepCurveColour(cParticleGenerator& g, Particle* p, uint32_t curveField, uint32_t stepFlag,
                     uint16_t seed, uint32_t* base) {
    if (p->spawnFlags & stepFlag) {
        // If the lookup gives no curve, *base keeps its last colour. The seed is the one drawn at
        // birth, so a particle does not get a new random draw each step.
        if (const KeyCurve* curve =
                g.getParticleCurve(effect_io::readU16(g.mpParticleBlock, curveField)))
            evalKeyRangeColor(base, curve, g.getCurveTime(curve, p), seed);
    }
}

void fadeStepColourPair(cParticleGenerator& g, const Particle* p, bool faded, bool second,
                        const uint32_t base[2], uint32_t out[2]) {
    if (faded) {
        float fade;
        std::memcpy(&fade, g.getFadeRecord(p), 4);
        g.fadeColor(&out[0], base[0], fade);
        if (second)
            g.fadeColor(&out[1], base[1], fade);
        else
            out[1] = out[0];
    } else {
        // Without fading `second` is not consulted, so base[1] has to hold a valid colour here
        // even for a kind with a single colour.
        out[0] = base[0];
        out[1] = base[1];
    }
}

void stepColour(cParticleGenerator& g, Particle* p, uint32_t curveField, uint32_t stepFlag,
                uint16_t seed, uint32_t* base, bool faded, uint32_t* out) {
    // The curve has to refresh *base first, since the fade step takes the base by value.
    stepCurveColour(g, p, curveField, stepFlag, seed, base);
    fadeStepColour(g, p, faded, *base, out);
}

uint64_t roomAfterBlock(const cParticleGenerator& g) {
    const rEffectList* list = g.getList();
    // The subtraction is unsigned, so the block must lie inside the list body: a body of 1000
    // bytes with the block at 200 leaves 800.
    return list->getBodySize() - uint64_t(g.mpParticleBlock - list->getBody());
}

bool anglesFit(const cParticleGenerator& g, uint32_t field, uint64_t room) {
    const uint16_t angles = effect_io::readU16(g.mpParticleBlock, field);
    // Widened to 64 bits before adding, so the sum cannot wrap. With 100 bytes of room, offset 84
    // fits (84 + 16 = 100) and 85 does not.
    return !angles || uint64_t(angles) + 16 <= room;
}

bool requireGpuContext(cParticleManager& g) {
    if (g.mpGpuContext) return true;
    g.mpOwner->mControl |= uBaseEffect::kErrorNoGpuContext;
    return false;
}

bool colourHookOn(const cParticleGenerator& g) {
    // A kind word of 0x03000000 gives 3 and turns the hook on; 0x10000000 gives 0, since bit 28
    // lies outside the nibble.
    return g.mpOwner && ((g.mKindWord >> 24) & 0xF) != 0;
}

void hookNewbornColours(cParticleGenerator& g, Particle* p, uint32_t* colours, uint32_t count) {
    if (!colourHookOn(g)) return;
    // Slots are 0 and 1, so the XOR gives the other one. With a count of 2 and current slot 1, the
    // hook gets colours[2] and [3], which are then copied to [0] and [1].
    const uint32_t now = p->currentSlot(), other = now ^ 1;
    g.mpOwner->adjustParticleColors(&g, colours + now * count, count, &p->mSizeFixed[now]);
    for (uint32_t i = 0; i < count; ++i) colours[other * count + i] = colours[now * count + i];
    p->mSizeFixed[other] = p->mSizeFixed[now];
}

void finishMoves(cParticleGenerator& g, uint32_t* (*coloursOf)(Particle*), uint32_t count,
                 bool directions) {
    if (colourHookOn(g)) {
        for (Particle* p = g.getActiveHead(); p; p = p->next()) {
            // Unlike at birth, only the current slot is adjusted; the other one keeps the earlier
            // step's colours and size.
            const uint32_t now = p->currentSlot();
            g.mpOwner->adjustParticleColors(&g, coloursOf(p) + now * count, count,
                                            &p->mSizeFixed[now]);
        }
    }
    // The first live particle answers for the whole list on whether direction records exist; an
    // empty list skips the turn.
    if (directions && g.getActiveHead() && g.getParticleEmitDirection(g.getActiveHead()))
        g.rotateParticleOffsets();
}

void translateWithParticles(cParticleGenerator& g, const JxVector3& d) {
    // The qualified call bypasses virtual dispatch, so a class's own translate can call this
    // helper without recursing.
    g.cParticleGenerator::translate(d);
    for (Particle* p = g.getActiveHead(); p; p = p->next()) {
        // Moving both slots by the same amount keeps the distance between them, so the translation
        // does not appear as particle motion. The w lane is left alone.
        for (JxVector3& slot : p->pos) {
            slot.x += d.x;
            slot.y += d.y;
            slot.z += d.z;
        }
    }
}

namespace {
// Not owned: replacing the factory never deletes the old one.
LinkedUnitFactory* gLinkedUnitFactory = nullptr;
}  // namespace

cUnit* createLinkedUnit(LinkedUnitKind kind, uEffect* owner, bool counted) {
    // A factory in place answers for every kind, adhesion included, and a null from it is final,
    // with no fallback to the decal below.
    if (gLinkedUnitFactory) return gLinkedUnitFactory->create(kind, owner, counted);
    // The adhesion decals are the effect system's own units; the other kinds' classes belong to
    // subsystems not part of the engine yet.
    if (kind == LinkedUnitKind::Adhesion) return new uLinkedAdhesion(owner, counted);
    return nullptr;
}

LinkedUnitFactory* setLinkedUnitFactory(LinkedUnitFactory* factory) {
    // The previous pointer is handed back so that a caller can restore it afterwards.
    LinkedUnitFactory* old = gLinkedUnitFactory;
    gLinkedUnitFactory = factory;
    return old;
}
