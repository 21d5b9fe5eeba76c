// Owner-side helpers of the managers: the random seed, the sound request, and the shortening
// of fade frame counts for lower fade volumes.
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator.h"

namespace {

constexpr uint32_t kSeedSlots = 8;

}  // namespace

void cParticleManager::chooseSeed() {
    int32_t s = 0;
    if (mpMainBlock) {
        // The seed table holds the words from 0x10 up to the next field at 0x30.
        const uint32_t n = mpMainBlock[0x0f] < kSeedSlots ? mpMainBlock[0x0f] : kSeedSlots;
        uint32_t pick = 0;
        sEffect* effects = sEffect::getInstance();
        const bool event = mpOwner && mpOwner->isEventMode();
        if (n >= 2) pick = (effects ? effects->getRandom(event) : 0u) % n;
        s = static_cast<int32_t>(effect_io::readU32(mpMainBlock, 0x10 + 4 * pick));
        if (s < 0) s = static_cast<int32_t>((effects ? effects->getRandom(event) : 0u) & 0xfff);
    }
    mSeed = (mSeed & 0xffff0000u) | (static_cast<uint32_t>(s) & 0xffffu);
    mRandomA = mRandomB = static_cast<uint32_t>(s) & 0xffffu;
}

cResource* cParticleManager::getSoundRequest() {
    return mpTextureSet ? mpTextureSet->soundRequest : nullptr;
}

namespace {

uint16_t shortened(uint16_t count, uint32_t shift) {
    if (count == 0) return 0;
    const uint16_t v = static_cast<uint16_t>(count >> shift);
    return v == 0 ? 1 : v;
}

}  // namespace

void FadeEnvelope::shortenFrames(uint32_t shift) {
    mFadeIn = shortened(mFadeIn, shift);
    mHold = shortened(mHold, shift);
    mFadeOut = shortened(mFadeOut, shift);
}

void FadeCycle::shortenFrames(uint32_t shift) {
    mFadeOut = shortened(mFadeOut, shift);
    mPeriod = shortened(mPeriod, shift);
}
