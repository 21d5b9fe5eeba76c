// Emission: the counted and the single-shot state machines, range sampling, thinning by
// particle volume, and the generator's emission direction.
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"

namespace {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

// Main block fields of the emission.
enum : uint32_t {
    // The duration, interval, per-frame, cycle and restart fields are u16 pairs, a base and then a
    // spread; the two steps are floats, and the count curve is a u16 offset from the main block's
    // own start, 0 for none.
    kPerFrame = 0x48,
    kCycles = 0x4c,
    kDuration = 0x50,
    kInterval = 0x54,
    kDurationStep = 0x58,
    kIntervalStep = 0x5c,
    kRestartDelay = 0xac,
    kCountCurve = 0xb4,
};

// The counted machine runs begin, delay, new cycle, emitting and, where there is one, interval,
// then goes back to new cycle. The single shot goes from delay straight to emitting.
enum : uint8_t {
    EMIT_BEGIN = 0,
    EMIT_DELAY = 1,
    EMIT_NEW_CYCLE = 2,
    EMIT_EMITTING = 3,
    EMIT_INTERVAL = 4,
    EMIT_ENDED = 5,
    EMIT_RESTART = 6,
};

}  // namespace

// The spread is inclusive: base 7 and spread 4 with word 12 give 7 + 12 % 5 = 9, and 11 is the
// highest result. The sum is cut to 16 bits.
uint16_t sampleRangeU16(const uint8_t* range, uint32_t w) {
    const uint32_t base = readU16(range, 0);
    const uint32_t spread = readU16(range, 2);
    return static_cast<uint16_t>(spread == 0 ? base : base + w % (spread + 1));
}

void cParticleGenerator::resetEmission() {
    const uint32_t blend = (mKindWord >> 12) & 0xf;
    bool hold = true;
    // Other blend kinds hold by default. For these four, bit 0 of the colour block's word decides,
    // and a missing colour block means no hold.
    if (blend == 1 || blend == 2 || blend == 5 || blend == 6)
        hold = mpColorBlock && (readU32(mpColorBlock, 0x0c) & 1);
    mKindWord = hold ? (mKindWord | kKindHold) : (mKindWord & ~kKindHold);
    mGenFlags &= ~kGenMotionPrepared;
    mpCountCurve = findEmissionCurve();
    const uint8_t* main = mpMainBlock;
    // A negative step starts its accumulator at the spread, so the first phase is the longest and
    // later ones shrink towards the base.
    mDurationAcc = main && readF32(main, kDurationStep) < 0.0f
                       ? static_cast<float>(readU16(main, kDuration + 2))
                       : 0.0f;
    mIntervalAcc = main && readF32(main, kIntervalStep) < 0.0f
                       ? static_cast<float>(readU16(main, kInterval + 2))
                       : 0.0f;
}

// Draws one word from counter A even when the spread is 0, so the number of draws does not depend
// on the data's values.
uint16_t cParticleGenerator::sampleMainRange(uint32_t field) {
    return sampleRangeU16(mpMainBlock + field, randomWordA());
}

namespace {

// The phase length of a duration or interval record with its step and accumulator.
uint16_t nextPhase(const uint8_t* record, float step, float& acc, uint16_t sampled) {
    if (step == 0.0f) return sampled;
    const int32_t base = readU16(record, 0);
    const int32_t top = base + readU16(record, 2);
    // The accumulator grows by the data's step: past the integers it holds at an end of the range.
    const int32_t v = truncSaturated<int32_t>(acc + static_cast<float>(base));
    // The returns at either end skip the addition, which freezes the accumulator. Base 10, spread
    // 20 and step 5 give 10, 15, 20, 25, 30; the next sum is 35, so 30 is returned from then on.
    if (v < base) return static_cast<uint16_t>(base);
    if (v > top) return static_cast<uint16_t>(top);
    acc += step;
    return static_cast<uint16_t>(v);
}

}  // namespace

void cParticleGenerator::nextDuration() {
    const float step = readF32(mpMainBlock, kDurationStep);
    // Only an unstepped phase samples, so stepped ones leave counter A untouched.
    const uint16_t sampled = step == 0.0f ? sampleMainRange(kDuration) : 0;
    mEmitTimer = nextPhase(mpMainBlock + kDuration, step, mDurationAcc, sampled);
}

// False means there is no pause, and emitCount then ends the cycle in the same frame.
bool cParticleGenerator::nextInterval() {
    const float step = readF32(mpMainBlock, kIntervalStep);
    const uint16_t sampled = step == 0.0f ? sampleMainRange(kInterval) : 0;
    mEmitTimer = nextPhase(mpMainBlock + kInterval, step, mIntervalAcc, sampled);
    return mEmitTimer != 0;
}

// Volume 0 keeps about a quarter of the particles, volume 1 about half, and higher volumes keep
// all. The frames to skip and the remainder carried persist between calls in bits 8-15 and 16-23
// of mEmitFlags.
uint32_t cParticleGenerator::thinEmission(uint32_t n) {
    const uint32_t volume = mSeed >> 28;
    if (volume > 1) return n;
    uint32_t skip = (mEmitFlags >> 8) & 0xff;
    uint32_t carry = (mEmitFlags >> 16) & 0xff;
    const uint32_t share = volume == 0 ? 4 : 2;
    uint32_t out;
    if (skip != 0) {
        --skip;
        out = 0;
    } else if (n == 0) {
        out = 0;
    } else if (n < share) {
        // Small counts are thinned over time: at volume 0, n = 1 sets skip to 2 and yields 1, 0,
        // 0, 1.
        skip = volume == 0 ? 3 - n : 1;
        out = 1;
    } else if (carry != 0) {
        // The remainder is paid back whole on the next call: at volume 0, n = 6 yields 1 with
        // carry 2, then 2 + 1 = 3.
        out = carry + n / share;
        carry = 0;
    } else {
        carry = n % share;
        out = n / share;
    }
    mEmitFlags = (mEmitFlags & ~0xffff00u) | ((skip & 0xff) << 8) | ((carry & 0xff) << 16);
    return out;
}

const KeyCurve* cParticleGenerator::findEmissionCurve() const {
    const rEffectList* list = getList();
    if (!mpMainBlock || !list) return nullptr;
    const uint16_t offset = readU16(mpMainBlock, kCountCurve);
    if (offset == 0) return nullptr;
    // The offset is relative to the main block, so it is rebased to the list body before the
    // bounds test; the curve check then gets only the bytes that remain.
    const uint64_t at = static_cast<uint64_t>(mpMainBlock - list->getBody()) + offset;
    if (at >= list->getBodySize()) return nullptr;
    const uint8_t* curve = list->getBody() + at;
    return checkKeyCurve(curve, list->getBodySize() - at, KEY_SIZE_U16)
               ? reinterpret_cast<const KeyCurve*>(curve)
               : nullptr;
}

// findEmissionCurve answers null both for no curve and for a bad one; this tells them apart,
// failing only when a named curve does not fit.
bool cParticleGenerator::checkEmissionCurve() const {
    return !mpMainBlock || readU16(mpMainBlock, kCountCurve) == 0 || findEmissionCurve() != nullptr;
}

void cParticleGenerator::endCycle() {
    // A sampled cycle count of 0 repeats endlessly. A count of 1 drops to 0 here and kills the
    // generator after its first cycle.
    if (mRepeatLeft == 0) {
        mEmitState = EMIT_NEW_CYCLE;
        return;
    }
    if (--mRepeatLeft != 0) {
        mEmitState = EMIT_NEW_CYCLE;
        return;
    }
    kill(0);
}

void cParticleGenerator::beginEmission(bool thinning) {
    mFrame = 0;
    mEmitFrames = 0;
    mEmitted = 0;
    mEmitTimer = mpJoint ? mpJoint->mDelay : 0;
    // Only the counted machine thins, so only it clears the skip and carry bytes.
    if (thinning) mEmitFlags &= ~0xffff00u;
    mEmitState = EMIT_DELAY;
}

namespace {

// The ended and restart states, alike in both machines; true when the state was one of them.
bool stepEndStates(cParticleGenerator& g) {
    if (g.mEmitState == EMIT_ENDED) {
        ++g.mFrame;
        return true;
    }
    if (g.mEmitState != EMIT_RESTART) return false;
    // Restart goes to the delay state, not to begin, so mFrame keeps counting. This frame emits
    // nothing itself: a restart delay of 2 leaves three empty frames between emissions.
    g.mEmitTimer = g.sampleMainRange(kRestartDelay);
    ++g.mFrame;
    g.mEmitState = EMIT_DELAY;
    return true;
}

// The delay state's countdown: true while frames are left to wait (this frame takes one).
bool waitDelay(cParticleGenerator& g) {
    if (g.mEmitTimer == 0) return false;
    --g.mEmitTimer;
    return true;
}

}  // namespace

uint32_t cParticleGenerator::emitCount() {
    if (!mpMainBlock || stepEndStates(*this)) return 0;
    const bool running = (mStateFlags & kStateRunning) != 0;
    // States that take no time continue into the next, so with no delay the first call can begin,
    // start a cycle and emit. Each return ends one frame.
    for (;;) {
        switch (mEmitState) {
            case EMIT_BEGIN:
                beginEmission(true);
                continue;
            case EMIT_DELAY:
                // The running test comes first, so a stopped generator does not use up its delay.
                if (!running || waitDelay(*this)) return 0;
                startEvents();
                mRepeatLeft = sampleMainRange(kCycles);
                mEmitState = EMIT_NEW_CYCLE;
                continue;
            case EMIT_NEW_CYCLE:
                nextDuration();
                // The word is drawn once per cycle, so every frame of the cycle evaluates the
                // curve with the same random value.
                if ((mStateFlags & kStateCurveCount) && (mMainFlags & 0x200))
                    mCurveRandom = static_cast<uint16_t>(randomWordA());
                mEmitState = EMIT_EMITTING;
                continue;
            case EMIT_EMITTING: {
                if (!running) return 0;
                uint32_t n;
                if (mStateFlags & kStateCurveCount) {
                    n = mpCountCurve
                            ? evalKeyRangeU16(mpCountCurve, getGeneratorCurveTime(mpCountCurve),
                                              mCurveRandom)
                            : 0;
                } else {
                    n = sampleMainRange(kPerFrame);
                }
                if (!(mMainFlags & 0x4)) n = thinEmission(n);
                --mEmitTimer;
                // The frame that uses up the duration still returns its count; the pause starts on
                // the next call. Duration 1 with interval 2 gives n, 0, 0, n.
                if (mEmitTimer == 0) {
                    if (nextInterval())
                        mEmitState = EMIT_INTERVAL;
                    else
                        endCycle();
                }
                ++mFrame;
                return n;
            }
            case EMIT_INTERVAL:
                if (!running) return 0;
                if (--mEmitTimer == 0) endCycle();
                ++mFrame;
                return 0;
            default:
                return 0;
        }
    }
}

uint32_t cParticleGenerator::emitOnce() {
    if (!mpMainBlock || stepEndStates(*this)) return 0;
    const bool running = (mStateFlags & kStateRunning) != 0;
    switch (mEmitState) {
        case EMIT_BEGIN:
            beginEmission(false);
            [[fallthrough]];
        case EMIT_DELAY:
            if (!running || waitDelay(*this)) return 0;
            startEvents();
            mEmitState = EMIT_EMITTING;
            [[fallthrough]];
        case EMIT_EMITTING:
            // The kill comes with the only particle, so the emitting state lasts no longer than
            // this call.
            kill(0);
            ++mFrame;
            return 1;
        default:
            return 0;
    }
}

void EmitDirection::update(const uint8_t* params, const uEffectJoint* joint) {
    // A block that names no direction parameters leaves the record empty, as the generator's
    // own record stays when its block names none.
    if (!params) {
        local = world[0] = world[1] = JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const uint32_t word = readU32(params, 0);
    const JxVector3 angles{readF32(params, 4), readF32(params, 8), readF32(params, 12), 0.0f};
    JxVector4 axis;
    rotateAxisByEuler(axis, angles, (word >> 12) & 0xf, (word >> 8) & 0xf);
    local = {axis.x, axis.y, axis.z, 0.0f};
    const JxMatrix44& m = joint ? joint->mMatrix : JxMatrix44::identity();
    // The direction is a row vector times the joint's upper 3x3 part. The translation row is left
    // out, so the joint's position has no effect, and the result is not normalised.
    const JxVector3 w{local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0],
                      local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1],
                      local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2], 0.0f};
    world[0] = w;
    world[1] = w;
}

bool cParticleGenerator::updateEmitDirection() {
    const uint16_t flags = mpParticleBlock ? readU16(mpParticleBlock, 0x02) : 0;
    if (!(flags & 0x1)) return false;
    // Bit 0 alone gives the answer; bit 6 only asks for a rebuild, and the answer stays true even
    // if that rebuild is skipped.
    if (!(flags & 0x40)) return true;
    const rEffectList* list = getList();
    if (mpEmitDirection && list) {
        const uint16_t at = readU16(mpParticleBlock, 0x3e);
        const uint64_t pos = static_cast<uint64_t>(mpParticleBlock - list->getBody()) + at;
        // The record needs 16 bytes, a word and three floats, inside the list. With offset 0 or
        // too few bytes the previous direction is kept, not cleared.
        if (at != 0 && pos + 16 <= list->getBodySize()) mpEmitDirection->update(mpParticleBlock + at, mpJoint);
    }
    return true;
}
