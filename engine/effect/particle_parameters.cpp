/*
 * Gives a particle its size, scale, rotation, UV scroll and colour values at birth and steps the
 * moving ones on later updates. The init functions take a value from a key curve in the particle
 * block or from a base and a random range, then record in `spawnFlags` whether it stays keyed or
 * moves by a rate. The update functions read those flags, so they rely on the matching init having
 * run first. Animated values sit in two slots: rate steps read the previous slot and write the
 * current one. Random draws advance the generator's shared counter `mRandomB`, so the number and
 * order of draws affect the values that follow. The check functions test block offsets against the
 * end of the list before the getters turn them into pointers.
 */
#include <cmath>
#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"

namespace {

// The kSpawn bits live in a particle's `spawnFlags`, the kFlag bits in its `flags`, and
// `kEmitLite` in the generator's `mEmitFlags`. A Rate bit means a step is added per update; a
// Keyed bit means the curve is evaluated again.
constexpr uint32_t kSpawnScaleRate = 0x100;
constexpr uint32_t kSpawnVectorRate = 0x400;
constexpr uint32_t kSpawnUvRate[2] = {0x800, 0x1000};
constexpr uint32_t kSpawnSizeKeyed = 0x10000;
constexpr uint32_t kSpawnScaleKeyed = 1u << 20;
constexpr uint32_t kSpawnVectorKeyed = 1u << 21;
constexpr uint32_t kSpawnSecondVectorKeyed = 1u << 23;
constexpr uint32_t kSpawnUvKeyed[2] = {1u << 29, 1u << 30};
constexpr uint32_t kFlagVectorFrozen = 0x0008;
constexpr uint32_t kFlagBounceDamping = 0x2000;
constexpr uint32_t kEmitLite = 1u << 27;

// Without a block each field reads as 0, so ranges collapse to 0 and no rate bit gets set.
float blockF32(const uint8_t* block, uint32_t offset) { return block ? effect_io::readF32(block, offset) : 0.0f; }

// Keyed sizes lie in 0..127; a NaN passes unchanged.
float clampSize(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 127.0f) return 127.0f;
    return v;
}

// A size in 1/256 units; a size past the range holds at its end.
int32_t toFixed8(float v) { return truncSaturated<int32_t>(v * 256.0f); }

// One colour byte blended from a to b by trunc(f x 256) / 256.
uint8_t blendByte(uint8_t a, uint8_t b, float f) {
    // With a = 0, b = 255 and f = 0.5, k is 128 and 255 * 128 >> 8 gives 127. Only f = 1.0 (k =
    // 256) lands exactly on b. The signed difference lets a blend run downwards as well.
    const int32_t k = int32_t(f * 256.0f);
    return uint8_t(int32_t(a) + ((int32_t(b) - int32_t(a)) * k >> 8));
}

// The UV scroll record at byte `position` of the particle.
UvScrollRecord* uvScrollRecord(Particle* p, uint32_t position) {
    // `position` is a byte offset from the start of the particle, so init and update must be given
    // the same one to meet on the same record.
    return reinterpret_cast<UvScrollRecord*>(reinterpret_cast<uint8_t*>(p) + position);
}

}  // namespace

// ---- curves and random draws ---------------------------------------------------------------

namespace {

// Bytes of the list from the particle block to the end of the list's body; 0 without either.
uint64_t particleBlockRoom(const cParticleGenerator& g) {
    const rEffectList* list = g.getList();
    if (!list || !g.mpParticleBlock || !list->getBody()) return 0;
    const uint8_t* end = list->getBody() + list->getBodySize();
    // A block at or past the end gives 0 rather than a huge unsigned difference.
    return g.mpParticleBlock < end ? uint64_t(end - g.mpParticleBlock) : 0;
}

}  // namespace

// Offset 0 means "no curve" and passes. The test against `room` must come before the subtraction,
// which would otherwise wrap for an offset past the end.
bool cParticleGenerator::checkParticleCurve(uint32_t offset, uint32_t keySize) const {
    if (!offset) return true;
    const uint64_t room = particleBlockRoom(*this);
    return offset < room && checkKeyCurve(mpParticleBlock + offset, room - offset, keySize);
}

// A missing block passes, because the curve getters then return null and `blockF32` returns 0.
bool cParticleGenerator::checkParticleParameters(uint32_t blockBytes) const {
    if (!mpParticleBlock) return true;
    const uint64_t room = particleBlockRoom(*this);
    // The curve and record offsets read below end at 0x48.
    if ((blockBytes > 0x48 ? blockBytes : 0x48) > room) return false;
    const uint8_t* b = mpParticleBlock;
    // The sum is made in 64 bits so that it cannot wrap. With a room of 0x100, a 28-byte record at
    // 0xF0 would end at 0x10C and fails.
    const auto recordFits = [&](uint32_t offset, uint32_t bytes) { return !offset || offset + uint64_t(bytes) <= room; };
    // Only the low 16 bits of the word at 0x44 are a curve offset here; the upper half is masked
    // off.
    return checkParticleCurve(effect_io::readU16(b, 0x38), KEY_SIZE_FLOAT) &&
           checkParticleCurve(effect_io::readU16(b, 0x3A), KEY_SIZE_FLOAT) &&
           checkParticleCurve(effect_io::readU32(b, 0x44) & 0xFFFF, KEY_SIZE_FLOAT) &&
           recordFits(effect_io::readU16(b, 0x3C), 28) && recordFits(effect_io::readU16(b, 0x3E), 48);
}

// Handles only a zero offset and a missing block. The offset is not compared with the list's end
// here; that is the work of `checkParticleCurve`.
const KeyCurve* cParticleGenerator::getParticleCurve(uint32_t offset) const {
    if (!offset || !mpParticleBlock) return nullptr;
    return reinterpret_cast<const KeyCurve*>(mpParticleBlock + offset);
}

// `at` is where the 16-bit curve offset is stored in the block, not the offset of the curve
// itself.
const KeyCurve* cParticleGenerator::getParticleCurveAt(uint32_t at) const {
    return mpParticleBlock ? getParticleCurve(effect_io::readU16(mpParticleBlock, at)) : nullptr;
}


// ---- size and scale ------------------------------------------------------------------------

void cParticleGenerator::initParticleSize(Particle* p) {
    // A lite generator ignores the curve and always takes the base and range path.
    const KeyCurve* curve = (mEmitFlags & kEmitLite) ? nullptr : getParticleCurveAt(0x38);
    float v;
    if (curve) {
        const float r = randomFloatB();
        v = clampSize(evalKeyRangeFloat(curve, getCurveTime(curve, p), r));
        // The draw is kept so that later updates evaluate the curve with the same random factor; a
        // fresh one each time would make the size jump.
        p->mSizeRandom = r;
        // A curve taken at birth leaves the bit clear, and updates then keep `mSize` as it is.
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kSpawnSizeKeyed;
    } else {
        // This path does not go through `clampSize`. Base 2, range 3 and a draw of 0.5 give 3.5,
        // stored as 896 in fixed form.
        v = randomFloatB() * mBlockPairB + mBlockPairA;
    }
    p->mSize = v;
    // Both slots are filled so that the previous slot already holds a valid value on the first
    // update.
    p->mSizeFixed[0] = p->mSizeFixed[1] = toFixed8(v);
}

KeyCurveCursor cParticleGenerator::getSizeCurve() const { return KeyCurveCursor(getParticleCurveAt(0x38), KEY_SIZE_FLOAT); }

KeyCurveCursor cParticleGenerator::getScaleCurve() const { return KeyCurveCursor(getParticleCurveAt(0x3A), KEY_SIZE_FLOAT); }

void cParticleGenerator::updateParticleSize(Particle* p) {
    KeyCurveCursor curve = getSizeCurve();
    updateParticleSize(p, curve);
}

// Takes the caller's cursor by reference; the overload above builds a new one for a single
// particle.
void cParticleGenerator::updateParticleSize(Particle* p, KeyCurveCursor& sizeCurve) {
    if ((p->spawnFlags & kSpawnSizeKeyed) && sizeCurve) {
        p->mSize = clampSize(sizeCurve.evalFloat(getCurveTime(sizeCurve.getCurve(), p), p->mSizeRandom));
    }
    // Written even when the size is not keyed, since the current slot would otherwise keep
    // whatever it held before.
    p->mSizeFixed[p->currentSlot()] = toFixed8(p->mSize);
}

// `mScaleRate` has two meanings: the random factor of the curve when the scale stays keyed,
// otherwise the step added per update. `updateParticleScale` tells them apart by the spawn bits.
float cParticleGenerator::initParticleScale(Particle* p, float minimum) {
    const uint8_t* block = mpParticleBlock;
    const KeyCurve* curve = (mEmitFlags & kEmitLite) ? nullptr : getParticleCurveAt(0x3A);
    float v;
    if (curve) {
        const float r = randomFloatB();
        v = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
        if (minimum > v) v = minimum;
        if (!curve->isTakenAtBirth()) {
            p->spawnFlags |= kSpawnScaleKeyed;
            p->mScaleRate = r;
        } else {
            // A curve taken at birth sets only the starting scale; the scale can still grow or
            // shrink by a rate drawn from the block.
            const float rate = randomFloatB() * blockF32(block, 0x34) + blockF32(block, 0x30);
            p->mScaleRate = rate;
            if (rate != 0.0f) p->spawnFlags |= kSpawnScaleRate;
        }
    } else {
        v = randomFloatB() * blockF32(block, 0x2C) + blockF32(block, 0x28);
        if (minimum > v) v = minimum;
        const float rate = randomFloatB() * blockF32(block, 0x34) + blockF32(block, 0x30);
        p->mScaleRate = rate;
        // A zero rate leaves the bit clear, so updates return early and both slots keep the birth
        // value.
        if (rate != 0.0f) p->spawnFlags |= kSpawnScaleRate;
    }
    p->mScale[0] = p->mScale[1] = v;
    return v;
}

bool cParticleGenerator::updateParticleScale(Particle* p, float minimum) {
    KeyCurveCursor curve = getScaleCurve();
    return updateParticleScale(p, minimum, curve);
}

// Returns false only when a rate step falls below `minimum` and is held there. A keyed scale is
// held to the same minimum but still returns true.
bool cParticleGenerator::updateParticleScale(Particle* p, float minimum, KeyCurveCursor& scaleCurve) {
    const uint32_t current = p->currentSlot();
    if (p->spawnFlags & kSpawnScaleKeyed) {
        float v = scaleCurve ? scaleCurve.evalFloat(getCurveTime(scaleCurve.getCurve(), p), p->mScaleRate)
                             : p->mScale[current];
        if (minimum > v) v = minimum;
        p->mScale[current] = v;
        return true;
    }
    if (!(p->spawnFlags & kSpawnScaleRate)) return true;
    bool result = true;
    float n = p->mScale[p->previousSlot()] + p->mScaleRate;
    if (minimum > n) {
        n = minimum;
        result = false;
    }
    // The step above used the undamped rate; the factor at 0x1C applies from the next update.
    // Scale 1.0 with rate 0.5 and factor 0.5 runs 1.5, 1.75, 1.875.
    p->mScaleRate = blockF32(mpParticleBlock, 0x1C) * p->mScaleRate;
    p->mScale[current] = n;
    return result;
}

// ---- rotation and vectors ------------------------------------------------------------------

void cParticleGenerator::updateParticleRotation(Particle* p, uint32_t curveOffset, float damping) {
    // `mRotationDelta` serves as the step or, for a keyed rotation, as the three random factors of
    // the curve.
    stepParticleVector(p, &p->mRotation[p->currentSlot()], p->mRotation[p->previousSlot()], &p->mRotationDelta,
                       curveOffset, damping);
}

// Frozen wins over keyed, and keyed over rate. With neither spawn bit set, or with a keyed bit but
// no curve, `out` is left untouched.
void cParticleGenerator::stepParticleVector(Particle* p, JxVector3* out, const JxVector3& previous, JxVector3* delta,
                                            uint32_t curveOffset, float damping) {
    if (p->flags & kFlagVectorFrozen) {
        // Clearing both bits makes the freeze last: the vector does not start moving again if the
        // frozen flag is later removed. The previous value is copied over so that both slots
        // agree.
        p->spawnFlags &= ~(kSpawnVectorKeyed | kSpawnVectorRate);
        *out = {previous.x, previous.y, previous.z, 0.0f};
        return;
    }
    if (p->spawnFlags & kSpawnVectorKeyed) {
        const KeyCurve* curve = getParticleCurve(curveOffset);
        if (!curve) return;
        JxVector3 v;
        // For a keyed vector `delta` holds random factors, so it is read here but neither added
        // nor damped.
        const float factors[3] = {delta->x, delta->y, delta->z};
        evalKeyRangeVec3(&v, curve, getCurveTime(curve, p), factors);
        // This stamp bit mirrors the keyed result in y and z; x keeps its sign.
        if (mSpawnStamp & 0x4000) {
            v.y = -v.y;
            v.z = -v.z;
        }
        *out = {v.x, v.y, v.z, 0.0f};
    } else if (p->spawnFlags & kSpawnVectorRate) {
        *out = {previous.x + delta->x, previous.y + delta->y, previous.z + delta->z, 0.0f};
        // Damping follows the step, so it acts on the next one. From x = 10 with delta 4 and
        // damping 0.5, x runs 14, 16, 17.
        float f = damping;
        // The motion work is looked up only for particles that carry the bounce flag.
        if (p->flags & kFlagBounceDamping) f *= getMotionWork(p)->mBounce;
        delta->x *= f;
        delta->y *= f;
        delta->z *= f;
    }
}

void cParticleGenerator::initParticleVectorPair(Particle* p, JxVector3* value, JxVector3* delta,
                                                const float valueRanges[6], const float deltaRanges[6],
                                                uint32_t curveOffset) {
    // Three consecutive counters are used and the last is left in `mRandomB`: starting from 10,
    // the draws use 11, 12 and 13, and the counter ends at 13.
    const uint32_t c = ++mRandomB;
    const KeyCurve* curve = getParticleCurve(curveOffset);
    if (curve) {
        // The factors run in reverse, x from c + 2 and z from c, while the range path below gives
        // x the draw at c. Swapping either order changes the values a given seed produces.
        const float factors[3] = {particleRandomFloat(c + 2), particleRandomFloat(c + 1), particleRandomFloat(c)};
        mRandomB = c + 2;
        JxVector3 v;
        evalKeyRangeVec3(&v, curve, getCurveTime(curve, p), factors);
        *value = {v.x, v.y, v.z, 0.0f};
        if (!curve->isTakenAtBirth()) {
            *delta = {factors[0], factors[1], factors[2], 0.0f};
            // Keyed from here on, so `delta` keeps the factors. The early return also skips the
            // three delta draws, leaving the counter three draws behind the other paths.
            p->spawnFlags |= kSpawnSecondVectorKeyed;
            return;
        }
    } else {
        *value = {particleRandomFloat(c) * valueRanges[1] + valueRanges[0],
                  particleRandomFloat(c + 1) * valueRanges[3] + valueRanges[2],
                  particleRandomFloat(c + 2) * valueRanges[5] + valueRanges[4], 0.0f};
        mRandomB = c + 2;
    }
    const float dx = randomFloatB() * deltaRanges[1] + deltaRanges[0];
    const float dy = randomFloatB() * deltaRanges[3] + deltaRanges[2];
    const float dz = randomFloatB() * deltaRanges[5] + deltaRanges[4];
    *delta = {dx, dy, dz, 0.0f};
}

// ---- UV scroll -----------------------------------------------------------------------------

bool cParticleGenerator::initParticleVec2Param(Particle* p, const uint8_t* descriptor, uint32_t position) {
    // Returns true if at least one axis stays keyed by a `KEY_STEP` curve. The descriptor holds
    // value pairs at 0x00 and 0x08, rate pairs at 0x10 and 0x18, the decay at 0x20, curve offsets
    // from 0x30 and additive switches from 0x38.
    UvScrollRecord* record = uvScrollRecord(p, position);
    for (float& v : record->mUv) v = 0.0f;
    record->mUvRateX = record->mUvRateY = 0.0f;
    record->mUvDecay = 1.0f;
    float* rates[2] = {&record->mUvRateX, &record->mUvRateY};
    bool stepped = false;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const uint32_t base = 8 * axis;         // value base / range
        const uint32_t rateBase = 0x10 + base;  // rate base / range
        const KeyCurve* curve = getParticleCurve(effect_io::readU32(descriptor, 0x30 + 4 * axis));
        // Additive means the curve supplies the amount of scroll per update instead of the
        // coordinate itself.
        const bool additive = effect_io::readU32(descriptor, 0x38 + 4 * axis) != 0;
        float value;
        float& rate = *rates[axis];
        if (curve) {
            const float r = randomFloatB();
            const float v = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
            if (!curve->isTakenAtBirth()) {
                // While keyed, the rate field stores the random factor that
                // `updateParticleFloatParam` hands back to the curve.
                rate = r;
                p->spawnFlags |= kSpawnUvKeyed[axis];
                // An additive axis starts from the descriptor's value range, because v is a step
                // and not a position.
                value = additive ? randomFloatB() * effect_io::readF32(descriptor, base + 4) +
                                       effect_io::readF32(descriptor, base)
                                 : v;
                if (curve->getKind() == KEY_STEP) stepped = true;
            } else {
                if (additive) {
                    value = randomFloatB() * effect_io::readF32(descriptor, base + 4) +
                            effect_io::readF32(descriptor, base);
                    // With an additive curve taken at birth, the curve's single value becomes the
                    // constant starting rate, and the descriptor's rate range is not drawn.
                    rate = v;
                } else {
                    value = v;
                    rate = randomFloatB() * effect_io::readF32(descriptor, rateBase + 4) +
                           effect_io::readF32(descriptor, rateBase);
                }
                if (rate != 0.0f) p->spawnFlags |= kSpawnUvRate[axis];
            }
        } else {
            value = randomFloatB() * effect_io::readF32(descriptor, base + 4) + effect_io::readF32(descriptor, base);
            rate = randomFloatB() * effect_io::readF32(descriptor, rateBase + 4) +
                   effect_io::readF32(descriptor, rateBase);
            if (rate != 0.0f) p->spawnFlags |= kSpawnUvRate[axis];
        }
        // `mUv` holds x and y of slot 0, then x and y of slot 1, matching the 2 * slot + axis
        // index used by the update.
        record->mUv[axis] = record->mUv[2 + axis] = value;
    }
    record->mUvDecay = effect_io::readF32(descriptor, 0x20);
    return stepped;
}

void cParticleGenerator::updateParticleFloatParam(Particle* p, const uint8_t* descriptor, uint32_t position) {
    UvScrollRecord* record = uvScrollRecord(p, position);
    const uint32_t c = p->currentSlot(), o = p->previousSlot();
    float* rates[2] = {&record->mUvRateX, &record->mUvRateY};
    for (uint32_t axis = 0; axis < 2; ++axis) {
        float& current = record->mUv[2 * c + axis];
        float& previous = record->mUv[2 * o + axis];
        if (p->spawnFlags & kSpawnUvKeyed[axis]) {
            const KeyCurve* curve = getParticleCurve(effect_io::readU32(descriptor, 0x30 + 4 * axis));
            // A missing curve leaves this axis alone but still lets the other one be updated.
            if (!curve) continue;
            const float v = evalKeyRangeFloat(curve, getCurveTime(curve, p), *rates[axis]);
            // A non-additive curve gives the coordinate directly and skips the wrap; only
            // accumulated coordinates reach `wrapScrollPair`.
            if (!effect_io::readU32(descriptor, 0x38 + 4 * axis)) {
                current = v;
                continue;
            }
            current = previous + v;
        } else if (p->spawnFlags & kSpawnUvRate[axis]) {
            // The rate is added before it decays: from 0.2 with rate 0.1 and decay 0.5 the
            // coordinate runs 0.3, then 0.35, before any wrap.
            current = previous + *rates[axis];
            *rates[axis] = record->mUvDecay * *rates[axis];
        } else {
            continue;
        }
        // Both slots are passed together because they form a pair: the previous slot is the base
        // of this step.
        wrapScrollPair(current, previous);
    }
}

// ---- colours and variation -----------------------------------------------------------------

void cParticleGenerator::takeFirstColors(const uint8_t* pair) {
    // Reads eight bytes, two colours of four bytes each. The pointer is kept as well as the
    // copies, so the source must stay alive for as long as `mpFirstColors` is used.
    std::memcpy(&mFirstColorA, pair, 4);
    std::memcpy(&mFirstColorB, pair + 4, 4);
    mpFirstColors = pair;
}

// Copies the second pair only; unlike `takeFirstColors`, no pointer to the source is kept.
void cParticleGenerator::takeSecondColors(const uint8_t* pair) {
    std::memcpy(&mSecondColorA, pair, 4);
    std::memcpy(&mSecondColorB, pair + 4, 4);
}

namespace {

// Colour pair `pair` of the generator by its colour mode: blended, chosen or the first colour.
uint32_t* pickColorPair(cParticleGenerator& g, uint32_t* out, uint32_t pair) {
    const uint32_t a = pair ? g.mSecondColorA : g.mFirstColorA, b = pair ? g.mSecondColorB : g.mFirstColorB;
    const uint32_t mode = g.mColorPickMode;
    // The low four mode bits select blending and win over 0x20, which picks one of the two colours
    // whole. With neither, the first colour is used and no random draw is made.
    if (mode & 0x0F) {
        const uint32_t c = ++g.mRandomB;
        float factors[4];
        if (mode & 0x10) {
            // One factor per byte, in reverse: starting from a counter of 10, byte 0 uses 14 and
            // byte 3 uses 11, and the counter ends at 14.
            for (uint32_t k = 0; k < 4; ++k) factors[k] = particleRandomFloat(c + 3 - k);
            g.mRandomB = c + 3;
        } else {
            // One shared factor moves all four bytes together and uses up a single draw.
            for (float& f : factors) f = particleRandomFloat(c);
        }
        uint8_t ab[4], bb[4], ob[4];
        std::memcpy(ab, &a, 4);
        std::memcpy(bb, &b, 4);
        for (uint32_t k = 0; k < 4; ++k) ob[k] = blendByte(ab[k], bb[k], factors[k]);
        std::memcpy(out, ob, 4);
    } else if (mode & 0x20) {
        *out = (g.randomWordB() & 1) ? a : b;
    } else {
        *out = a;
    }
    return out;
}

}  // namespace

uint32_t* cParticleGenerator::pickPrimaryColor(uint32_t* out) { return pickColorPair(*this, out, 0); }

uint32_t* cParticleGenerator::pickSecondaryColor(uint32_t* out) { return pickColorPair(*this, out, 1); }

void cParticleGenerator::pickVariation(Particle* p) {
    uint32_t v = mVariationBase;
    // A zero range must skip the modulo, which would divide by zero. The sum wraps within a byte:
    // base 250 plus a remainder of 8 gives 258, stored as 2.
    if (mVariationRange) v = (randomWordB() % mVariationRange + mVariationBase) & 0xFF;
    // Replaces only bits 16 to 23 of `flags`; the motion flags in the low bits are preserved.
    p->flags = (p->flags & ~0x00FF0000u) | (v & 0xFF) << 16;
}

// ---- draw side -----------------------------------------------------------------------------

uint32_t cParticleGenerator::getLODLevel(const cDraw* context) const {
    // The type comes from bits 8 to 11 of the word. Type 6 returns level 0 before the view or the
    // joint is read; for other types a missing view or effect system also gives 0. `context` must
    // not be null, nor `mpJoint` once a view is found.
    const uint32_t type = (mLodWord >> 8) & 0xF;
    if (type == 6) return 0;
    const sEffect* system = sEffect::getInstance();
    const JxMatrix44* view = context->getViewMatrix();
    if (!view) return 0;
    const float* joint = mpJoint->mMatrix.m[3];
    const float dx = joint[0] - view->m[3][0], dy = joint[1] - view->m[3][1], dz = joint[2] - view->m[3][2];
    return system ? system->getLODLevel(type, std::sqrt(dx * dx + dy * dy + dz * dz)) : 0;
}

void cParticleGenerator::bindPrimTexture(cPrim* batch) const {
    // Only the first of the four texture slots is used. Without a texture set all four are set to
    // null, so no texture from an earlier bind carries over.
    batch->setTextures(mpTextureSet ? mpTextureSet->getTexture(0) : nullptr, nullptr, nullptr, nullptr);
}
