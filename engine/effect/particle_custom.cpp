/*
 * Wraps the base generator's stages and hands the owner-specific part of each to mpOwner. The base
 * stage runs first in set-up, birth and step, and a false from it in init, birth or step ends the
 * call before the owner is asked. init fixes the record layout that the owner's per-particle bytes
 * rely on later.
 */
#include "engine/effect/particle_custom.h"

#include <cstring>

#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator_family.h"

bool cParticleGeneratorCustom::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (mpParticleBlock && !checkParticleParameters(kParamBytes)) return false;
    // The sum is 64-bit so that a huge request cannot wrap to a small one; 17 bytes become 32.
    const uint64_t bytes = (uint64_t{mpOwner->getCustomParticleBytes(mpParticleBlock)} + 15) & ~uint64_t{15};
    // A request past the record stride's range fails the layout as an overflow would.
    if (bytes > 0xFFFF) return false;
    return layoutWorkBuffer(kRecordSize, uint32_t(bytes));
}

void cParticleGeneratorCustom::start() {
    cParticleGenerator::start();
    mVertexFormat = kFormat;
    if (mpParticleBlock) startFirstColours(*this, kParamColourMode, kParamColours);
}

bool cParticleGeneratorCustom::allocBuffers() {
    if (!mpOwner->checkTempBuffSize(mpOwner->getCustomTempBytes(mpParticleBlock))) return false;
    return allocWorkBuffer(0);
}

void cParticleGeneratorCustom::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void cParticleGeneratorCustom::moveExtra() { mpOwner->moveCustomExtra(this); }

void cParticleGeneratorCustom::draw(cDraw* context, uint32_t alpha, void* scratch) {
    mpOwner->drawCustom(this, context, alpha, scratch);
}

bool cParticleGeneratorCustom::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    mpOwner->initCustomParticle(this, p, c->mFade);
    pickVariation(p);
    // The owner's hook returns nothing, so a particle whose kInUse flag is clear by now is
    // reported as not born.
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorCustom::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (!mpOwner->moveCustomParticle(this, p)) {
            // freeParticle returns the particle to continue with, since p has left the list.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    // A separate pass after the moves, so the colour hook sees only survivors.
    if ((mKindWord >> 24) & 0xF) {
        for (Particle* p = getActiveHead(); p; p = p->next()) {
            const uint32_t now = p->currentSlot();
            mpOwner->adjustParticleColors(this, &p->bodyWords[now], 1, &p->mSizeFixed[now]);
        }
    }
    return true;
}
