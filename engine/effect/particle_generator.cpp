#include "engine/effect/particle_generator.h"

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_unit.h"

JX_DEFINE_ABSTRACT_CLASS(cParticleManager, JxObject, 0);
JX_DEFINE_ABSTRACT_CLASS(cParticleGenerator, cParticleManager, 0);
JX_DEFINE_ABSTRACT_CLASS(cEffectUnitGenerator, cParticleGenerator, 0);

JxVector3 Particle::lerpPosition(float t) const {
    const JxVector3& c = mSlot[currentSlot()];
    const JxVector3& p = mSlot[previousSlot()];
    return {c.x + (p.x - c.x) * t, c.y + (p.y - c.y) * t, c.z + (p.z - c.z) * t,
            c.w + (p.w - c.w) * t};
}

cParticleManager::cParticleManager() = default;
cParticleManager::~cParticleManager() = default;

bool cParticleManager::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    mpOwner = owner;
    mListIndex = static_cast<uint16_t>(listIndex);
    mOrdinal = static_cast<uint16_t>(ordinal);
    const rEffectList* list = owner ? owner->getEffectList() : nullptr;
    if (!list || listIndex >= list->getListNum()) return false;
    const rEffectList::GeneratorEntry& entry = list->getEntry(listIndex);
    mListJointNo = static_cast<uint16_t>(entry.getJointNo());
    mpMainBlock = rEffectList::GeneratorEntry::names(entry.main)
                      ? list->at(rEffectList::GeneratorEntry::offsetOf(entry.main))
                      : nullptr;
    return true;
}

void cParticleManager::setParticleBuffer(void* buffer) { mpParticleBuffer = buffer; }
void cParticleManager::start() { mFlags |= kFlagAlive; }
void cParticleManager::rewind() {}
void cParticleManager::stop() { mFlags |= kFlagAlive; }
void cParticleManager::kill(uint32_t soft) {
    if (soft) mFlags |= kFlagEnding;
}
void cParticleManager::preUpdate() {}
bool cParticleManager::allocBuffers() { return true; }
void cParticleManager::translate(const JxVector3&) {}
bool cParticleManager::update() { return (mFlags & kFlagAlive) != 0; }
void cParticleManager::postUpdate() {}
void cParticleManager::endFrame() {}
bool cParticleManager::isVisible(cDraw*) { return true; }
void cParticleManager::draw(cDraw*, uint32_t, void*) {}
void cParticleManager::pickSeed() {}
cResource* cParticleManager::getSoundRequest(int32_t* requestNo) {
    if (requestNo) *requestNo = static_cast<int32_t>(mSoundFlags & 0xffff);
    return nullptr;
}

cParticleGenerator::cParticleGenerator() = default;
cParticleGenerator::~cParticleGenerator() = default;

void cEffectUnitGenerator::initUnitParticle(Particle*, uint32_t, uEffect*, float) {}
void cEffectUnitGenerator::moveUnitParticle(Particle*, uint32_t) {}

uint32_t getUnitMoveWorkSize(uint32_t) {
    return 0;
}
