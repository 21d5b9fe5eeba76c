// Colour fades: the per-particle fade records of the blend kinds, their initialisers, the
// per-frame steps and the fade loops run after the mover, and the frames a particle has left.
#include "engine/effect/particle_fade.h"

#include <algorithm>
#include <cstring>

#include "engine/effect/base_effect.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_random_tables.h"

using effect_io::readU16;
using effect_io::readU32;

namespace {

// base + word % (range + 1) from counter A, the pair at `at` of `block`; drawn even when the
// range is 0.
uint16_t drawFrames(cParticleManager& manager, const uint8_t* block, uint32_t at) {
    const uint32_t base = readU16(block, at);
    const uint32_t span = readU16(block, at + 2);
    const uint32_t w = manager.randomWordA();
    return static_cast<uint16_t>(base + w % (span + 1));
}

// Enters fade-out, or done without fade-out frames.
void beginFadeOut(uint16_t fadeOut, uint16_t& counter, uint8_t& phase) {
    if (fadeOut) {
        phase = FADE_OUT;
        counter = fadeOut;
    } else {
        phase = FADE_DONE;
    }
}

// The first phase after the delay (or at birth): fade in, hold or fade out.
void beginEnvelope(FadeEnvelope& f) {
    if (f.mFadeIn) {
        f.mPhase = FADE_IN;
        f.mCounter = 0;
        f.mValue = 1.0f / static_cast<float>(f.mFadeIn + 1);
    } else if (f.mHold) {
        f.mPhase = FADE_HOLD;
        f.mCounter = f.mHold;
        f.mValue = 1.0f;
    } else {
        f.mPhase = FADE_OUT;
        f.mCounter = f.mFadeOut ? f.mFadeOut : 1;
        f.mValue = 1.0f;
    }
}

// The phase step of the keyed and cyclic fades: leaves the hold unless it is held, counts the
// fade-out down; answers this frame's multiplier. One phase runs per frame.
float stepFadeMultiplier(bool held, uint16_t fadeOut, uint16_t& counter, uint8_t& phase, uint32_t& flags) {
    switch (phase) {
    case FADE_HOLD:
        if (!held) beginFadeOut(fadeOut, counter, phase);
        return 1.0f;
    case FADE_OUT:
        if (--counter) {
            flags |= FADE_CHANGED;
            return static_cast<float>(counter) / static_cast<float>(fadeOut);
        }
        flags |= Particle::kRemove;
        phase = FADE_DONE;
        return 0.0f;
    case FADE_DONE:
        flags |= Particle::kRemove;
        return 0.0f;
    default:
        return 1.0f;
    }
}

bool finishFadeStep(Particle* p, uint32_t flags) {
    if (flags & Particle::kRemove) return false;
    p->flags |= flags;
    return true;
}

}  // namespace

// [SECTION] Initialisers

namespace {

// Right shift of the fade frame counts drawn at birth, by the owner's mLifeFrameVolume (bits 16-19
// of its state word).
uint32_t fadeShortening(const cParticleManager& g) {
    switch (g.mpOwner->getStateNibble(16)) {
    case 0: return 2;
    case 2: return 0;
    default: return 1;
    }
}

// The u16 hold curve of the envelope kinds, or null.
const KeyCurve* holdCurveOf(const uint8_t* colorBlock) {
    const uint32_t offset = (readU32(colorBlock, COLOR_HOLD_WORD) >> 1) & 0x7FFF;
    return offset ? reinterpret_cast<const KeyCurve*>(colorBlock + offset) : nullptr;
}

// The float fade curve of the keyed kinds, or null.
const KeyCurve* fadeCurveOf(const uint8_t* colorBlock) {
    const uint32_t offset = readU32(colorBlock, COLOR_KEYED_CURVE);
    return offset ? reinterpret_cast<const KeyCurve*>(colorBlock + offset) : nullptr;
}

// Steps 1-5 of the envelope initialisers: the three counts, shortened, the hold limit and flag.
void initEnvelopeCounts(cParticleManager& g, FadeEnvelope* f) {
    const uint8_t* cb = g.mpColorBlock;
    f->mFadeIn = drawFrames(g, cb, COLOR_FADE_IN);
    if (const KeyCurve* hold = holdCurveOf(cb)) {
        const uint32_t w = g.randomWordA();
        f->mHold = evalKeyRangeU16(hold, g.getGeneratorCurveTime(hold), w);
    } else {
        f->mHold = drawFrames(g, cb, COLOR_HOLD);
    }
    f->mFadeOut = drawFrames(g, cb, COLOR_FADE_OUT);
    f->shortenFrames(fadeShortening(g));
    f->mHoldLimit = static_cast<uint16_t>(readU32(cb, COLOR_HOLD_WORD) >> 16);
    f->mHoldFlags = (g.mKindWord & cParticleManager::kKindHold) ? FADE_HOLD_UNTIL_RELEASE : 0;
}

}  // namespace

void cParticleManager::initFadeEnvelope(Particle*, FadeEnvelope* f) {
    initEnvelopeCounts(*this, f);
    beginEnvelope(*f);
}

void cParticleManager::initFadeDelayed(Particle*, FadeEnvelope* f) {
    initEnvelopeCounts(*this, f);
    const uint16_t delay = drawFrames(*this, mpColorBlock, COLOR_DELAY);
    f->mCounter = delay ? delay : 1;
    f->mPhase = FADE_DELAY;
    f->mValue = 0.0f;
}

void cParticleManager::initFadeKeyed(Particle* p, FadeKeyed* f) {
    f->mFadeOut = drawFrames(*this, mpColorBlock, COLOR_KEYED_FADE_OUT);
    f->mFadeOut = shortenFadeFrames(f->mFadeOut, fadeShortening(*this));
    f->mPhase = FADE_HOLD;
    f->mCounter = f->mFadeOut;
    if (const KeyCurve* curve = fadeCurveOf(mpColorBlock)) {
        f->mRandom = randomFloatA();
        f->mValue = std::max(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), f->mRandom));
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kSpawnKeyedFade;
    } else {
        f->mValue = 0.0f;
    }
}

uint16_t shortenFadeFrames(uint16_t count, uint32_t shift) {
    if (count == 0) return 0;
    const uint32_t shortened = static_cast<uint32_t>(count) >> shift;
    return static_cast<uint16_t>(shortened ? shortened : 1);
}

// [SECTION] Steps

bool cParticleManager::stepFadeEnvelope(Particle* p, FadeEnvelope* f) {
    uint32_t flags = p->flags & Particle::kFrameFlagsMask;
    if (flags & FADE_RELEASE) f->mHoldFlags &= static_cast<uint8_t>(~FADE_HOLD_UNTIL_RELEASE);
    const bool holdRule = (mKindWord & kKindHold) != 0;
    const bool killed = (mStateFlags & kStateKillFlagged) != 0;
    switch (f->mPhase) {
    case FADE_DELAY:
        flags |= FADE_CHANGED;
        if (--f->mCounter == 0) beginEnvelope(*f);
        break;
    case FADE_IN:
        ++f->mCounter;
        if (f->mCounter < f->mFadeIn) {
            f->mValue = static_cast<float>(f->mCounter + 1) / static_cast<float>(f->mFadeIn + 1);
        } else {
            f->mValue = 1.0f;
            if (f->mHold) {
                f->mPhase = FADE_HOLD;
                f->mCounter = f->mHold;
            } else if (holdRule && (f->mHoldFlags & FADE_HOLD_UNTIL_RELEASE)) {
                f->mPhase = FADE_HOLD;
                f->mCounter = 1;
            } else {
                beginFadeOut(f->mFadeOut, f->mCounter, f->mPhase);
            }
        }
        if (killed) beginFadeOut(f->mFadeOut, f->mCounter, f->mPhase);
        flags |= FADE_CHANGED;
        break;
    case FADE_HOLD:
        if (holdRule && (f->mHoldFlags & FADE_HOLD_UNTIL_RELEASE)) {
            if (f->mHoldLimit && --f->mHoldLimit == 0) f->mCounter = 0;
        } else {
            --f->mCounter;
        }
        if (f->mCounter == 0 || killed) beginFadeOut(f->mFadeOut, f->mCounter, f->mPhase);
        break;
    case FADE_OUT:
        --f->mCounter;
        if (f->mCounter) {
            f->mValue = static_cast<float>(f->mCounter) / static_cast<float>(f->mFadeOut);
            flags |= FADE_CHANGED;
            break;
        }
        f->mValue = 0.0f;
        f->mPhase = FADE_DONE;
        [[fallthrough]];
    case FADE_DONE:
        flags |= Particle::kRemove;
        break;
    default:
        break;
    }
    return finishFadeStep(p, flags);
}

bool cParticleManager::stepFadeDelayed(Particle* p, FadeEnvelope* f) {
    return stepFadeEnvelope(p, f);
}

namespace {

// The keyed fade step with the colour block's fade curve prepared (a cursor without a curve when
// the block has none).
bool stepKeyedFade(cParticleManager& g, Particle* p, FadeKeyed* f, KeyCurveCursor& curve) {
    uint32_t flags = p->flags & Particle::kFrameFlagsMask;
    const bool held = (g.mKindWord & cParticleManager::kKindHold) && !(flags & FADE_RELEASE);
    const float m = stepFadeMultiplier(held, f->mFadeOut, f->mCounter, f->mPhase, flags);
    if (!curve) {
        f->mValue = 0.0f;
        flags |= Particle::kRemove;
    } else if (p->spawnFlags & kSpawnKeyedFade) {
        const uint32_t time = g.getCurveTime(curve.getCurve(), p);
        f->mValue = std::max(0.0f, curve.evalFloat(time, f->mRandom) * m);
        flags |= FADE_CHANGED;
        if (!curve.isLooped() && time >= curve.getLastKeyTime() && f->mValue == 0.0f) flags |= Particle::kRemove;
    }
    return finishFadeStep(p, flags);
}

}  // namespace

bool cParticleManager::stepFadeKeyed(Particle* p, FadeKeyed* f) {
    KeyCurveCursor curve(fadeCurveOf(mpColorBlock), KEY_SIZE_FLOAT);
    return stepKeyedFade(*this, p, f, curve);
}

bool cParticleManager::stepFadeCycle(Particle* p, FadeCycle* f) {
    uint32_t flags = p->flags & Particle::kFrameFlagsMask;
    const bool held = (mKindWord & kKindHold) && !(flags & FADE_RELEASE);
    const float m = stepFadeMultiplier(held, f->mFadeOut, f->mCounter, f->mPhase, flags);
    ++f->mTime;
    const float x = f->mPeriod ? static_cast<float>(f->mTime) / static_cast<float>(f->mPeriod) : 1.0f;
    f->mValue = std::max(0.0f, evalFourPointCurve(f->mCurve, x) * m);
    flags |= FADE_CHANGED;
    uint32_t loop;
    std::memcpy(&loop, f->mCurve + 12, 4);
    if (f->mTime >= f->mPeriod) {
        if (loop)
            f->mTime = f->mPeriod ? static_cast<uint16_t>(f->mTime % f->mPeriod) : 0;
        else if (f->mValue == 0.0f)
            flags |= Particle::kRemove;
    }
    return finishFadeStep(p, flags);
}

// [SECTION] Fade loops

namespace {

// Walks the active list with the fade step of the blend kind; a step answering false frees its
// particle, a kept particle's value is squared when the kind word asks for it.
template <typename Record, typename Step>
void runFadeLoop(cParticleGenerator& g, Step step) {
    const bool square = (g.mKindWord & cParticleManager::kKindSquareFade) != 0;
    for (Particle* p = g.mpActiveHead; p;) {
        auto* f = static_cast<Record*>(g.getFadeRecord(p));
        if (!step(p, f)) {
            p = g.freeParticle(p);
            continue;
        }
        if (square) f->mValue *= f->mValue;
        p = p->next();
    }
}

}  // namespace

void cParticleGenerator::fadeEnvelope() {
    runFadeLoop<FadeEnvelope>(*this, [this](Particle* p, FadeEnvelope* f) { return stepFadeEnvelope(p, f); });
}

void cParticleGenerator::fadeDelayed() {
    runFadeLoop<FadeEnvelope>(*this, [this](Particle* p, FadeEnvelope* f) { return stepFadeDelayed(p, f); });
}

void cParticleGenerator::fadeKeyed() {
    KeyCurveCursor curve(fadeCurveOf(mpColorBlock), KEY_SIZE_FLOAT);
    runFadeLoop<FadeKeyed>(*this, [this, &curve](Particle* p, FadeKeyed* f) { return stepKeyedFade(*this, p, f, curve); });
}

void cParticleGenerator::fadeCycle() {
    runFadeLoop<FadeCycle>(*this, [this](Particle* p, FadeCycle* f) { return stepFadeCycle(p, f); });
}

// [SECTION] Frames left

int32_t getFadeEntryCount(const cParticleManager& g, const void* record) {
    const uint32_t blend = g.getBlendKind();
    if (blend != 1 && blend != 2 && blend != 5 && blend != 6) return -1;
    const auto* f = static_cast<const FadeEnvelope*>(record);
    if ((g.mKindWord & cParticleManager::kKindHold) && (f->mHoldFlags & FADE_HOLD_UNTIL_RELEASE)) return -1;
    switch (f->mPhase) {
    case FADE_DELAY: return f->mCounter + f->mFadeIn + f->mHold + f->mFadeOut;
    case FADE_IN: return f->mFadeIn + f->mHold + f->mFadeOut - f->mCounter;
    case FADE_HOLD: return f->mCounter + f->mFadeOut;
    case FADE_OUT: return f->mCounter;
    case FADE_DONE: return 0;
    default: return -1;
    }
}

// [SECTION] Data checks

bool cParticleManager::checkFadeData(size_t available) const {
    const uint32_t blend = getBlendKind();
    if (blend == 0 || blend > 8) return true;
    const uint8_t* cb = mpColorBlock;
    if (!cb) return false;
    auto curveFits = [cb, available](uint32_t offset, uint32_t keySize) {
        if (offset == 0) return true;
        return offset < available && checkKeyCurve(cb + offset, available - offset, keySize);
    };
    switch (blend) {
    case 1:
    case 2: return available >= COLOR_ENVELOPE_SIZE && curveFits((readU32(cb, COLOR_HOLD_WORD) >> 1) & 0x7FFF, KEY_SIZE_U16);
    case 5:
    case 6: return available >= COLOR_DELAYED_SIZE && curveFits((readU32(cb, COLOR_HOLD_WORD) >> 1) & 0x7FFF, KEY_SIZE_U16);
    case 3:
    case 4: return available >= COLOR_KEYED_SIZE && curveFits(readU32(cb, COLOR_KEYED_CURVE), KEY_SIZE_FLOAT);
    default: return available >= COLOR_CYCLE_SIZE;
    }
}
