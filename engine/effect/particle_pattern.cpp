/*
 * Chooses a texture animation for a new particle, plays it while the particle lives, and reads it
 * back for drawing. calcPatternPlayback draws flags, entry, start and speed from the particle
 * block; an initialiser then seeds a frame counter and two frame slots with them.
 * updatePatternFrame moves the counter on later updates but leaves the slots alone, and the draw
 * side blends the slots into one frame. The keyed bit in spawnFlags links the first step to the
 * updates, which also need the random factor drawn at birth.
 */
#include "engine/effect/particle_pattern.h"

#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_uv.h"

namespace {

// Set at birth when the pattern curve must be evaluated again as the particle ages;
// updatePatternFrame tests it and drops it on a stop.
constexpr uint32_t kSpawnPatternKeyed = 0x80000;
constexpr uint32_t kFlagPatternLive = 1u << 27;
constexpr uint32_t kFlagPatternStop = 0x0004;
// Same bit value as kFlagPatternLive but in a different word: this one is tested in the
// generator's mEmitFlags, the other in Particle::flags.
constexpr uint32_t kPatternEmitLite = 1u << 27;

// Path 1 of every initialiser: the counter plays the resource's entry (one frame without one).
void startPattern(Particle* p, cFrameCounter& counter, float& slot0, float& slot1, float& random,
                  const rEffectAnim* resource, const PatternSetup& setup) {
    counter.setup(resource, setup.entry, setup.start, setup.flags, setup.speed);
    // Both slots get the start frame, so a blend before the first update gives that frame
    // whichever slot is current.
    slot0 = slot1 = setup.start;
    random = setup.random;
    p->flags |= kFlagPatternLive;
}

// Path 2: no pattern; the caller sets up the UV scroll.
void clearPattern(Particle* p, cFrameCounter& counter, float& slot0, float& slot1, float& random, uint32_t flags) {
    // Leaves a one-frame counter on entry 0 with no step. The flags are kept, cut to 16 bits, so
    // mirror bits such as 0x0300 survive without a pattern.
    counter = cFrameCounter{uint16_t(flags), 0, 1, 0, 0.0f, 0.0f};
    slot0 = slot1 = random = 0.0f;
    p->flags &= ~kFlagPatternLive;
}

// Returns true when the state was cleared and the UV scroll is left to the caller. With
// acceptsNull false, a null resource still starts the counter and the result is false.
bool initState(Particle* p, PatternState& s, const rEffectAnim* resource, const PatternSetup& setup,
               bool acceptsNull, uint32_t nullFlags) {
    if (resource || !acceptsNull) {
        startPattern(p, s.mCounter, s.mPatternFrame[0], s.mPatternFrame[1], s.mPatternRandom, resource, setup);
        return false;
    }
    clearPattern(p, s.mCounter, s.mPatternFrame[0], s.mPatternFrame[1], s.mPatternRandom, nullFlags);
    return true;
}

}  // namespace

uint32_t cParticleGenerator::pickPatternStart(uint32_t word) const {
    const uint8_t* block = mpParticleBlock;
    if (!block) return 0;
    const uint32_t base = effect_io::readU16(block, 0x54), range = effect_io::readU16(block, 0x56);
    // The range is inclusive: base 2 and range 3 give 2 to 5, so word 7 yields 2 + 7 % 4 = 5.
    return range ? base + word % (range + 1) : base;
}

const rEffectAnim* cParticleGenerator::getPatternResource() const {
    return mpTextureSet ? static_cast<const rEffectAnim*>(mpTextureSet->anim) : nullptr;
}

void cParticleGenerator::calcPatternPlayback(Particle* p, PatternSetup* out) {
    const uint8_t* block = mpParticleBlock;
    if (!block) {
        *out = PatternSetup{0, 0, 0.0f, 0.0f, 0.0f};
        return;
    }
    uint32_t flags = effect_io::readU16(block, 0x50);
    // The && draws a word just for the choices the block asks for, so reordering these tests or
    // drawing up front shifts later random values. A choice can add its bit but not remove one the
    // block already set.
    if ((flags & PATTERN_RANDOM_MIRROR_V) && (randomWordB() & 1)) flags |= PATTERN_MIRROR_V;
    if ((flags & PATTERN_RANDOM_BACKWARDS) && (randomWordB() & 1)) flags |= cFrameCounter::kBackwards;
    if ((flags & PATTERN_RANDOM_MIRROR_U) && (randomWordB() & 1)) flags |= PATTERN_MIRROR_U;
    // Must follow the random choices, because it inverts their result: 0x0100 becomes 0, and a
    // clear bit becomes set.
    if (mSpawnStamp & 0x4000) flags ^= PATTERN_MIRROR_U;
    // Leaves before any start, curve or entry draw. The flags are still returned because the
    // initialisers use the mirror bits without a resource too.
    if (!getPatternResource()) {
        *out = PatternSetup{flags, 0, 0.0f, 0.0f, 0.0f};
        return;
    }
    const KeyCurve* curve =
        (mEmitFlags & kPatternEmitLite) ? nullptr : getParticleCurve(effect_io::readU32(block, 0x44) & 0xFFFF);
    float start, speed, r = 0.0f;
    if (curve) {
        // Drawn before the start word and handed out in the setup, so later evaluations can keep
        // the particle at the same point of the curve's range.
        r = randomFloatB();
        // This bit decides what the curve drives: the speed when set, the frame itself when clear.
        if (effect_io::readU32(block, 0x40) & 0x100) {
            start = float(pickPatternStart(randomWordB()));
            speed = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
            if (speed < 0.0f) speed = 0.0f;
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kSpawnPatternKeyed;
                flags |= cFrameCounter::kRunning;
            }
        } else {
            start = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
            if (start < 0.0f) start = 0.0f;
            const float largest = effect_io::readF32(block, 0x5C);
            if (start > largest) start = largest;
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kSpawnPatternKeyed;
                // Running is forced on even if the block leaves it clear: flags 0 become 0x8001.
                flags |= PATTERN_ALWAYS_LERP | cFrameCounter::kRunning;
            }
            speed = effect_io::readF32(block, 0x58);
        }
    } else {
        start = float(pickPatternStart(randomWordB()));
        speed = effect_io::readF32(block, 0x58);
    }
    // Drawn even when the entry range is 0, so changing that range does not shift the random
    // sequence. Base 1 with range 1 gives entry 1 or 2.
    const uint32_t word = randomWordB();
    const uint32_t entryBase = block[0x52], entryRange = block[0x53];
    const uint32_t entry = entryRange ? entryBase + word % (entryRange + 1) : entryBase;
    *out = PatternSetup{flags, entry, start, speed, r};
}

bool cParticleGenerator::updatePatternFrame(Particle* p, cFrameCounter* counter, float random) {
    // Comes before the keyed test; otherwise the curve would still move the frame on the stopping
    // update. With the keyed bit gone, later calls go straight to the counter.
    if (p->flags & kFlagPatternStop) {
        p->spawnFlags &= ~kSpawnPatternKeyed;
        counter->mFlags &= ~cFrameCounter::kRunning;
    }
    // Relies on a non-null block, which calcPatternPlayback has checked before it sets this bit.
    // The random argument should be the factor kept at birth, or the value jumps within the
    // curve's range.
    if (p->spawnFlags & kSpawnPatternKeyed) {
        const KeyCurve* curve = getParticleCurve(effect_io::readU32(mpParticleBlock, 0x44) & 0xFFFF);
        if (!curve) return counter->advance();
        const float v = evalKeyRangeFloat(curve, getCurveTime(curve, p), random);
        if (effect_io::readU32(mpParticleBlock, 0x40) & 0x100) {
            // The step has to be stored before advance() uses it. A negative speed holds the frame
            // instead of playing backwards.
            counter->mStep = v < 0.0f ? 0.0f : v;
            return counter->advance();
        }
        if (v < 0.0f) return counter->setFrame(0.0f);
        const float largest = effect_io::readF32(mpParticleBlock, 0x5C);
        // The block's limit is applied before the counter's own end handling: a curve value of 18
        // with limit 9 reaches setFrame as 9.
        return counter->setFrame(v < largest ? v : largest);
    }
    return counter->advance();
}

// ---- initialisers ----------------------------------------------------------------------------

bool Particle::initPatternPlayback(PolygonPatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    const bool u = (setup.flags & PATTERN_MIRROR_U) != 0, v = (setup.flags & PATTERN_MIRROR_V) != 0;
    s.mPatternSign = u ? -1.0f : 1.0f;
    s.mMirrorU = u ? 1 : 0;
    // Two mirrors cancel in handedness, so 0x0300 gives 0 and 0x0100 gives 1.
    s.mMirrorOdd = u != v ? 1 : 0;
    // Any scroll position must be stored after this call, since it is reset here.
    s.mUvScrollPos = 0;
    return initState(this, s.mPattern, resource, setup, true, setup.flags);
}

void Particle::initPatternBillboard(BillboardPatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    startPattern(this, s.mCounter, s.mPatternFrame0, s.mPatternFrame1, s.mPatternRandom, resource, setup);
}

bool Particle::initPatternPolyline(PatternState& s, uint16_t& kindField, const rEffectAnim* resource,
                                   const PatternSetup& setup) {
    kindField = 0;
    return initState(this, s, resource, setup, true, setup.flags);
}

void Particle::initPatternStrip(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    initState(this, s, resource, setup, true, setup.flags);
}

bool Particle::initPatternModel(ModelPatternState& s, const rEffectAnim* resource, const PatternSetup& setup,
                                uint8_t stages) {
    // Zero stages without a resource keep writeModelUvOffsets from adding pattern offsets. The
    // value is a bit mask: 0x5 picks stages 0 and 2.
    s.mPatternStages = resource ? stages : 0;
    if (!resource) {
        PatternSetup none = setup;
        none.flags = 0;
        none.entry = 0;
        return initState(this, s.mPattern, nullptr, none, true, 0);
    }
    return initState(this, s.mPattern, resource, setup, true, 0);
}

bool Particle::initPatternPrimModel(PatternState& s, uint16_t& kindField, const rEffectAnim* resource,
                                    const PatternSetup& setup) {
    kindField = 0;
    return initState(this, s, resource, setup, true, setup.flags);
}

void Particle::initPatternMassBillboard(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    float random = 0.0f;
    startPattern(this, s.mCounter, s.mPatternFrame[0], s.mPatternFrame[1], random, resource, setup);
    // The factor goes to word0 as raw bits, and s.mPatternRandom is left unwritten, so code that
    // needs the factor must read it from word0.
    std::memcpy(&word0, &random, 4);
}

void Particle::initPatternBillboardStrip(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    // Passing false starts the counter and marks the pattern live even without a resource.
    initState(this, s, resource, setup, false, 0);
}

void Particle::initPatternSizeBillboard(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    initState(this, s, resource, setup, false, 0);
}

void Particle::initPatternLightShaft(PatternState& s, const rEffectAnim* resource, const PatternSetup& setup) {
    initState(this, s, resource, setup, false, 0);
}

void Particle::initPatternTrail(PatternState& s, uint16_t& kindField, const rEffectAnim* resource,
                                const PatternSetup& setup) {
    kindField = 0;
    initState(this, s, resource, setup, true, setup.flags);
}

// ---- draw side -------------------------------------------------------------------------------

const uint8_t* Particle::getPatternRecord(const PatternState& s, const rEffectAnim* resource, float t) const {
    if (!resource) return nullptr;
    // The result can be null even with a resource, for instance when the counter's entry does not
    // exist in it.
    const uint32_t frame = calcPatternFrame(s.mCounter, s.mPatternFrame[previousSlot()], s.mPatternFrame[currentSlot()], t);
    return reinterpret_cast<const uint8_t*>(resource->getPattern(s.mCounter.mEntry, frame));
}

void Particle::writeModelUvOffsets(const ModelPatternState& s, ModelUvOffsets* out, const rEffectAnim* resource,
                                   float t) const {
    UvOffset base[4] = {};
    if (resource && s.mPatternStages) {
        const PatternState& ps = s.mPattern;
        const uint32_t frame =
            calcPatternFrame(ps.mCounter, ps.mPatternFrame[previousSlot()], ps.mPatternFrame[currentSlot()], t);
        const rEffectAnim::PatternRecord* at = resource->getPattern(ps.mCounter.mEntry, frame);
        const rEffectAnim::PatternRecord* first = resource->getPattern(ps.mCounter.mEntry, 0);
        if (at && first) {
            // Offsets are measured from frame 0 of the same entry, so frame 0 shifts nothing;
            // stages outside the mask keep zero.
            for (uint32_t k = 0; k < 4; ++k)
                if (s.mPatternStages & (1u << k)) base[k] = {at->u0 - first->u0, at->v0 - first->v0};
        }
    }
    // Appends at out->count without resetting it, so the caller must pass a count of 0 to start at
    // stage 0. Writes past four are dropped.
    auto write = [out](UvOffset v) {
        if (out->count >= 4) return;
        out->uv[out->count][0] = v.u;
        out->uv[out->count][1] = v.v;
        ++out->count;
    };
    // Positions are byte offsets from the start of the particle, and 0 stands for no main record.
    // All four pattern offsets are then written, zeros included.
    if (!s.mUvMainPos) {
        for (const UvOffset& b : base) write(b);
        return;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(this);
    const auto record = [&](uint32_t position) { return reinterpret_cast<const UvScrollRecord*>(bytes + position); };
    const bool stepped = (spawnFlags & 0x10) != 0;
    const auto scroll = [&](const UvScrollRecord* r, UvOffset b) {
        return stepped ? getUvScroll(*r, currentSlot(), b) : lerpUvScroll(*r, currentSlot(), t, b);
    };
    // Both fields are two bits wide, so n is at most 3 and base[i + 1] stays inside its four
    // elements.
    const uint32_t n = (s.mUvStages >> 8) & 3, k = (s.mUvStages >> 10) & 3;
    const UvScrollRecord* main = record(s.mUvMainPos);
    const auto extra = [&](uint32_t i) { return record(s.mUvExtraPos + 32 * i); };
    if (k == 0) {
        write(scroll(main, base[0]));
        for (uint32_t i = 0; i < n; ++i) write(scroll(extra(i), base[i + 1]));
        return;
    }
    if (n == 0) return;
    // Record k - 1 trades places with main, while each pattern offset stays with its output stage.
    // With mUvStages 0xA00, n and k are both 2, and the order is extra 1, extra 0, main.
    write(scroll(extra(k - 1), base[0]));
    for (uint32_t i = 0; i < n; ++i) write(scroll(i == k - 1 ? main : extra(i), base[i + 1]));
}
