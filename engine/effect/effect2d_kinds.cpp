// uEffect2D::Generator: birth and step of the shape kinds (sprite, ribbon, line, plain line,
// model).
#include <cmath>
#include <cstring>

#include "engine/effect/effect2d_curves.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_uv.h"
#include "engine/model/model_resource.h"

using Generator = uEffect2D::Generator;
using Particle2D = uEffect2D::Particle;

namespace {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

// Animated bits of the particle properties.
constexpr uint32_t kSizeSpeed = 0x10;
constexpr uint32_t kScaleSpeed = 0x20;
constexpr uint32_t kRotationSpeed = 0x40;
constexpr uint32_t kLengthSpeed = 0x80;
constexpr uint32_t kHeadWidthSpeed = 0x400;
constexpr uint32_t kTailWidthSpeed = 0x800;
// The curve bits from here on are set at birth, and only after curveIn has returned a curve that
// is animated. The step methods rely on this: when the bit is set they add the offset to kind
// directly, without testing for a missing curve again.
constexpr uint32_t kAlphaCurve = 0x1000;
constexpr uint32_t kColorCurve = 0x2000;
constexpr uint32_t kTailCurve = 0x4000;
constexpr uint32_t kFrameCurve = 0x8000;
constexpr uint32_t kSizeCurve = 0x10000;
constexpr uint32_t kAnimScaleCurve = 0x20000;
constexpr uint32_t kAnimRotationCurve = 0x40000;
constexpr uint32_t kLengthCurve = 0x80000;
constexpr uint32_t kHeadWidthCurve = 0x4000000;
constexpr uint32_t kTailWidthCurve = 0x8000000;

// NaN passes through unchanged, because both comparisons are false for it. Callers that can meet
// NaN therefore test with isfinite before or after the clamp.
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Colour-curve weight from a random word: its low byte, or 0 or 256 from bit 8 when that is 0.
uint16_t colorWeight(uint32_t word) { return uint16_t((word & 0xff) ? (word & 0xff) : (word & 0x100)); }

// Mixes the four bytes of two colours, each with its own weight from 0 (all a) to 256 (all b).
// Bytes 100 and 200 with weight 128 give 100 + 100 * 128 / 256 = 150. The division rounds towards
// zero, so small weights stay at a's value.
uint32_t blendColor(uint32_t a, uint32_t b, const int32_t k[4]) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t x = int32_t((a >> (8 * i)) & 0xff), y = int32_t((b >> (8 * i)) & 0xff);
        out |= uint32_t((x + (y - x) * k[i] / 256) & 0xff) << (8 * i);
    }
    return out;
}

// Offsets of the per-kind fields that differ between ribbons, lines and plain lines.
struct ChainLayout {
    uint32_t pointWord;   // point word
    uint32_t ownTail;     // u16 whose low nibble is the own-tail colour (and gradient) type
    uint32_t tailCurve;   // u32 offset of the tail colour curve
    uint32_t chainBlock;  // chain block
    // Offsets of two bytes that initChainHead copies as they are into the particle's colours;
    // lines and plain lines take both from the same byte.
    uint32_t kept0, kept1;
};

// Kind 1 is the ribbon and kind 2 the line; anything else gets the plain line's offsets, so this
// may be asked only for chain kinds. Its offsets count from the start of the kind block.
ChainLayout chainLayout(uint32_t shapeKind) {
    switch (shapeKind) {
    case 1: return {0x170, 0x174, 0x1a0, 0x1b0, 0x175, 0x177};
    case 2: return {0x170, 0x172, 0x174, 0x180, 0x173, 0x173};
    default: return {0x50, 0x52, 0x54, 0x60, 0x53, 0x53};
    }
}

}  // namespace

// ---- shared pieces --------------------------------------------------------------------------

void Generator::initPassWords(Particle2D* p, uint32_t frameFlags) {
    // Moves frame flag bits 8, 9 and 12 to bits 26, 27 and 28 of the first pass word. Flags of
    // 0x300 give 0x0c000000. The flags must be the ones returned by initFrameAnimation, since it
    // may set bits 8 and 9 at random.
    const uint32_t bits = ((frameFlags >> 8) & 1) << 26 | ((frameFlags >> 9) & 1) << 27 | ((frameFlags >> 12) & 1) << 28;
    for (uint32_t i = 0; i < owner->getPassCount() && i < 3; ++i) {
        // The low 11 bits of the kind's word land in bits 5 to 15, clear of the flag bits above: a
        // value of 3 becomes 0x60. The second word is the generator's own and is the same for all
        // its particles.
        p->passWords[i][0] = ((readU32(kind, 0x04 + 8 * i) & 0x7ff) << 5) | bits;
        p->passWords[i][1] = passWords[i];
    }
}

// Sets up the frame counter at birth and returns the flags with the random choices already made,
// so that the pass words and the counter agree on them.
uint32_t Generator::initFrameAnimation(Particle2D* p, FrameAnim& anim) {
    uint32_t ff = readU16(kind, 0x54);
    // Each option bit gives its flag an even chance, decided by bit 4 of a fresh random word. A
    // word is drawn only when the option is set, so adding, dropping or reordering a draw shifts
    // all later random values and changes what a given seed produces.
    if ((ff & 0x10) && (nextWord() & 0x10)) ff |= 0x4;
    if ((ff & 0x800) && (nextWord() & 0x10)) ff |= 0x200;
    if ((ff & 0x400) && (nextWord() & 0x10)) ff |= 0x100;
    const uint8_t* curve = curveIn(kind, readU16(kind, 0x46));
    const bool curveRate = (kind[0x1a] & 1) != 0;
    // The second byte is a span with both ends included: 2 and 3 give frames 2 to 5. The added 1
    // also keeps the divisor from being zero, and a span of 255 gives 256 because the sum is taken
    // in 32 bits.
    auto startRange = [&] { return float(kind[0x52] + nextWord() % (uint32_t(kind[0x53]) + 1)); };
    float start, rate = readF32(kind, 0x58);
    if (curve) {
        // The random factor is kept with the animation so that later steps evaluate the curve with
        // the same one; a new factor each step would make the particle jitter between the curve's
        // bounds.
        anim.random = nextFloat();
        const float v = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), anim.random);
        if (curveRate) {
            start = startRange();
            // A negative rate becomes 0, and so does NaN, because fmax returns its other argument
            // then. The start frame still comes from the block, as the curve describes the rate
            // alone.
            rate = std::fmax(0.0f, v);
        } else {
            start = clampf(v, 0.0f, readF32(kind, 0x5c));
        }
        if (effect2d_curve::isAnimated(curve)) p->animated |= kFrameCurve;
    } else {
        start = startRange();
    }
    // Needed after the clamp above, which lets NaN through.
    if (!std::isfinite(start)) start = 0.0f;
    if (!std::isfinite(rate)) rate = 0.0f;
    const uint32_t animEntry = kind[0x50] + nextWord() % (uint32_t(kind[0x51]) + 1);
    const auto* s = static_cast<const rEffect2D::Slot*>(slot);
    anim.counter.setup(static_cast<const rEffectAnim*>(s->reference), animEntry, start, ff, rate);
    // Both copies start equal, so the older one already holds a valid frame before the first step.
    anim.frame[0] = anim.frame[1] = anim.counter.mFrame;
    return ff;
}

// Advances the frame in one of three ways: an animated curve gives the frame itself, or gives the
// rate for this step, or the counter runs on with the rate from birth. False comes from the
// counter and ends the particle.
bool Generator::stepFrameAnimation(Particle2D* p, FrameAnim& anim) {
    bool alive = true;
    if (p->animated & kFrameCurve) {
        const uint8_t* curve = kind + readU16(kind, 0x46);
        const float v = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), anim.random);
        if (!(kind[0x1a] & 1)) {
            alive = anim.counter.setFrame(clampf(std::isfinite(v) ? v : 0.0f, 0.0f, readF32(kind, 0x5c)));
        } else {
            const float n = float(anim.counter.mCount);
            const float rate = std::isfinite(v) ? std::fmax(0.0f, v) : 0.0f;
            // Takes whole rounds out of the rate and leaves the remainder: with 8 frames and a
            // rate of 19, the step is 19 - 8 * 2 = 3.
            anim.counter.mStep = rate - n * std::trunc(rate / n);
            alive = anim.counter.advance();
        }
    } else {
        alive = anim.counter.advance();
    }
    anim.frame[p->newest()] = anim.counter.mFrame;
    return alive;
}

// Alpha is stored as an integer in units of 1/256, so 64.5 becomes 16512. The random factor is
// drawn and kept whether or not there is a curve, which keeps the number of draws the same in both
// cases.
void Generator::initAlpha(Particle2D* p) {
    const uint8_t* curve = curveIn(kind, readU16(kind, 0x40));
    float alpha;
    p->alphaRandom = nextFloat();
    if (curve) {
        alpha = clampf(effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), p->alphaRandom), 0.0f, 127.0f);
        if (effect2d_curve::isAnimated(curve)) p->animated |= kAlphaCurve;
    } else {
        // The second value is a span added to the first, not an upper bound: 100 and 20 with a
        // factor of 0.25 give 105.
        alpha = readF32(kind, 0x28) + p->alphaRandom * readF32(kind, 0x2c);
    }
    const float scaled = std::nearbyint(alpha * 256.0f);
    // Converting a float beyond the int32 range is undefined, so the value is first held within
    // two thousand million either way; NaN and infinity become 0.
    p->alphaBase = std::isfinite(scaled) ? int32_t(clampf(scaled, -2.0e9f, 2.0e9f)) : 0;
    p->alpha[0] = p->alpha[1] = p->alphaBase;
}

void Generator::stepAlpha(Particle2D* p) {
    if (p->animated & kAlphaCurve) {
        const uint8_t* curve = kind + readU16(kind, 0x40);
        const float alpha =
            clampf(effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), p->alphaRandom), 0.0f, 127.0f);
        p->alphaBase = int32_t(std::nearbyint(alpha * 256.0f));
    }
    // Written on every step, with a curve or without, so the newest copy never depends on what was
    // left in it.
    p->alpha[p->newest()] = p->alphaBase;
}

// Sets the start size and what will change it. With an animated curve, sizeSpeed does not hold a
// speed but the curve's random factor, and the early return leaves the speed bit clear so that it
// is not added as one. Widths, scales, rotations and texture scroll share fields in the same way.
void Generator::initSize(Particle2D* p) {
    const uint8_t* curve = curveIn(kind, readU16(kind, 0x44));
    if (curve) {
        const float r = nextFloat();
        p->sizeBase = std::fmax(0.0f, effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), r));
        if (effect2d_curve::isAnimated(curve)) {
            p->animated |= kSizeCurve;
            p->sizeSpeed = r;
            return;
        }
    } else {
        p->sizeBase = ranged(kind, 0x30);
    }
    // Reached without a curve and also with one taken at birth: such a curve replaces the start
    // size alone, and the size still changes by its speed.
    p->sizeSpeed = ranged(kind, 0x38);
    if (p->sizeSpeed != 0.0f) p->animated |= kSizeSpeed;
}

// Only a size driven by a speed can end the particle here; the size of an animated curve is not
// tested.
bool Generator::stepSize(Particle2D* p) {
    if (p->animated & kSizeCurve) {
        const uint8_t* curve = kind + readU16(kind, 0x44);
        p->sizeBase = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), p->sizeSpeed);
    } else if (p->animated & kSizeSpeed) {
        p->sizeBase += p->sizeSpeed;
        // The negated test also ends the particle when the size has become NaN.
        if (!(p->sizeBase > 0.0f)) return false;
        // The factor acts after the speed has been used, so the first step takes the full speed:
        // size 10, speed -2 and factor 0.5 give 8, 7, 6.5.
        p->sizeSpeed *= readF32(kind, 0x1c);
    }
    return true;
}

// With a low nibble of 0 the result is the first colour, or with flag 0x20 either colour at even
// odds. Otherwise it is a mix, where flag 0x10 gives each byte its own weight and so can produce
// hues that lie on no straight line between the two. The cases draw none, one or four random
// numbers.
uint32_t Generator::randomPick(uint32_t c0, uint32_t c1, uint32_t flagsLow) {
    if ((flagsLow & 0xf) == 0) {
        if (colorFlags & 0x20) return nextFloat() < 0.5f ? c1 : c0;
        return c0;
    }
    int32_t k[4];
    if (colorFlags & 0x10) {
        for (int32_t& v : k) v = int32_t(nextFloat() * 256.0f);
    } else {
        k[0] = k[1] = k[2] = k[3] = int32_t(nextFloat() * 256.0f);
    }
    return blendColor(c0, c1, k);
}

uint32_t Generator::pickConstantColor() { return randomPick(colors[0], colors[1], colorFlags); }

// The same flags as for the head are applied to the second pair of colours, but with fresh random
// numbers, so head and tail of one particle can end up at different mixes.
uint32_t Generator::pickTailColor() { return randomPick(secondColors[0], secondColors[1], colorFlags); }

// Writes the unfaded colour to base. The random weight is written only when there is a curve, and
// stepColor reads it only when animBit is set, which happens only in that case.
void Generator::initColor(Particle2D* p, uint32_t* base, uint16_t* random, uint32_t curveOffset, uint32_t animBit,
                          bool tail) {
    const uint8_t* curve = curveIn(kind, curveOffset);
    if (curve) {
        *random = colorWeight(nextWord());
        *base = effect2d_curve::evalColor(curve, getParticleCurveTime(curve, p), *random);
        if (effect2d_curve::isAnimated(curve)) p->animated |= animBit;
    } else {
        *base = tail ? pickTailColor() : pickConstantColor();
    }
}

// Returns the colour to show and keeps base unfaded. Fading base itself would apply the factor
// again on top of the previous step's fade, and the colour would die away too fast.
uint32_t Generator::stepColor(Particle2D* p, uint32_t* base, uint16_t random, uint32_t curveOffset,
                              uint32_t animBit) const {
    if (p->animated & animBit) {
        const uint8_t* curve = kind + curveOffset;
        *base = effect2d_curve::evalColor(curve, getParticleCurveTime(curve, p), random);
    }
    return (p->stepFlags & uEffect2D::kStepFade) ? fadeColor(*base, p->fadeFactor) : *base;
}

// The start range lies at the given offset and the speed range 8 bytes behind it, so a caller
// passing 0x180 gets its speed from 0x188. An animated curve returns early, with its random factor
// left in speed.
void Generator::initWidth(Particle2D* p, float* scale, float* speed, uint32_t at, uint32_t curveOffset,
                          uint32_t animBit, uint32_t speedBit) {
    const uint8_t* curve = curveIn(kind, curveOffset);
    if (curve) {
        const float r = nextFloat();
        *scale = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), r);
        if (effect2d_curve::isAnimated(curve)) {
            p->animated |= animBit;
            *speed = r;
            return;
        }
    } else {
        *scale = ranged(kind, at);
    }
    *speed = ranged(kind, at + 8);
    if (*speed != 0.0f) p->animated |= speedBit;
}

// The speed argument is the curve's random factor when animBit is set, and a plain step otherwise.
// It is passed by value because widths have no damping. False, once a stepped width is no longer
// above zero, ends the particle.
bool Generator::stepWidth(Particle2D* p, float* scale, float speed, uint32_t curveOffset, uint32_t animBit,
                          uint32_t speedBit) {
    if (p->animated & animBit) {
        const uint8_t* curve = kind + curveOffset;
        *scale = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), speed);
    } else if (p->animated & speedBit) {
        *scale += speed;
        if (!(*scale > 0.0f)) return false;
    }
    return true;
}

// ---- sprites --------------------------------------------------------------------------------

void Generator::initSprite(Particle2D* p) {
    SpriteData& d = kindData<SpriteData>(p);
    // This comes first because the pass words need the flags it returns.
    const uint32_t ff = initFrameAnimation(p, d.anim);
    initPassWords(p, ff);
    initAlpha(p);
    initColor(p, &d.baseColor, &d.colorRandom, readU16(kind, 0x42), kColorCurve, false);
    d.color[0] = d.color[1] = fadeColor(d.baseColor, p->fadeFactor);
    initSize(p);
    const uint8_t* scaleCurve = curveIn(kind, readU32(kind, 0x1a8));
    if (scaleCurve) {
        // While the scale curve is animated these two hold its random factors, one for each axis;
        // otherwise the speeds read further down replace them.
        d.scaleSpeedX = nextFloat();
        d.scaleSpeedY = nextFloat();
        float v[2];
        effect2d_curve::evalVec2(v, scaleCurve, getParticleCurveTime(scaleCurve, p), d.scaleSpeedX, d.scaleSpeedY);
        d.scaleX = std::fmax(0.0f, v[0]);
        d.scaleY = std::fmax(0.0f, v[1]);
        if (effect2d_curve::isAnimated(scaleCurve)) p->animated |= kAnimScaleCurve;
    } else {
        d.scaleY = ranged(kind, 0x180);
        d.scaleX = ranged(kind, 0x170);
    }
    // A curve taken at birth gives the start scale only; the speeds apply as without one.
    if (!(p->animated & kAnimScaleCurve)) {
        d.scaleSpeedX = ranged(kind, 0x178);
        d.scaleSpeedY = ranged(kind, 0x188);
        if (d.scaleSpeedX != 0.0f || d.scaleSpeedY != 0.0f) p->animated |= kScaleSpeed;
    }
    // Needs both the scale and the size from initSize: a scale of 1.5 and a size of 20 give 30.
    d.sizeX[0] = d.sizeX[1] = d.scaleX * p->sizeBase;
    d.sizeY[0] = d.sizeY[1] = d.scaleY * p->sizeBase;
    const uint8_t* rotationCurve = curveIn(kind, readU32(kind, 0x1ac));
    if (rotationCurve) {
        d.rotationSpeed = nextFloat();
        d.rotation[0] = d.rotation[1] =
            effect2d_curve::evalFloat(rotationCurve, getParticleCurveTime(rotationCurve, p), d.rotationSpeed);
        if (effect2d_curve::isAnimated(rotationCurve)) p->animated |= kAnimRotationCurve;
    } else {
        d.rotation[0] = d.rotation[1] = ranged(kind, 0x190);
    }
    // A rotation curve taken at birth gives the start angle only; the speed applies as without one.
    if (!(p->animated & kAnimRotationCurve)) {
        d.rotationSpeed = ranged(kind, 0x198);
        // The random number is drawn only when the kind asks for mixed directions; about half the
        // particles then turn the other way.
        if (readU32(kind, 0x1a4) != 0 && nextFloat() < 0.5f) d.rotationSpeed = -d.rotationSpeed;
        if (d.rotationSpeed != 0.0f) p->animated |= kRotationSpeed;
    }
}

// Advances a sprite by one step, writing the newest copies and leaving the older ones as the
// previous state. False ends the particle at once: the remaining values are then not updated and
// the hook is not called.
bool Generator::updateSprite(Particle2D* p) {
    SpriteData& d = kindData<SpriteData>(p);
    const uint32_t n = p->newest(), o = p->older();
    if (!moveParticle(p) || !stepFrameAnimation(p, d.anim)) return false;
    stepAlpha(p);
    d.color[n] = stepColor(p, &d.baseColor, d.colorRandom, readU16(kind, 0x42), kColorCurve);
    if (!stepSize(p)) return false;
    if (p->animated & kAnimScaleCurve) {
        const uint8_t* curve = kind + readU32(kind, 0x1a8);
        float v[2];
        effect2d_curve::evalVec2(v, curve, getParticleCurveTime(curve, p), d.scaleSpeedX, d.scaleSpeedY);
        // A curve may bring the scale to zero, or below it and be held at zero, without ending the
        // sprite. With speeds, as below, reaching zero on either axis ends it.
        d.scaleX = std::fmax(0.0f, v[0]);
        d.scaleY = std::fmax(0.0f, v[1]);
    } else if (p->animated & kScaleSpeed) {
        d.scaleX += d.scaleSpeedX;
        d.scaleY += d.scaleSpeedY;
        if (!(d.scaleX > 0.0f) || !(d.scaleY > 0.0f)) return false;
    }
    d.sizeX[n] = d.scaleX * p->sizeBase;
    d.sizeY[n] = d.scaleY * p->sizeBase;
    if (p->animated & kAnimRotationCurve) {
        const uint8_t* curve = kind + readU32(kind, 0x1ac);
        d.rotation[n] = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), d.rotationSpeed);
    } else {
        // The new angle builds on the older copy, and the speed is damped afterwards: angle 1.0,
        // speed 0.2 and factor 0.5 give 1.2, 1.3, 1.35. With an animated curve the damping must
        // not run, as it would alter the curve's random factor.
        d.rotation[n] = d.rotation[o] + d.rotationSpeed;
        d.rotationSpeed *= readF32(kind, 0x1a0);
    }
    // The hook runs last, so it gets this step's finished colour, alpha and position.
    if (stateBits & kHookMask) owner->onParticleUpdate(this, &d.color[n], 1, p->alpha[n], p->pos[n]);
    return true;
}

// ---- point chains ---------------------------------------------------------------------------

namespace {

struct ChainHead {
    float* points[2];  // the two copies of c points (x, y)
    float* extra;      // the mode's fields behind them (trail: the history)
};

// Splits a chain record of floats by its point count. With 3 points the copies begin at floats 0
// and 6 and the mode's fields at 12, so the count must not change once the record has been filled.
ChainHead chainHead(float* record, uint32_t c) { return {{record, record + 2 * c}, record + 4 * c}; }

}  // namespace

// Fills the chain record for mode 0 (trail), 1 (points from the kind block) or 2 (straight line).
// It has to follow initSize, because the points built at the end are scaled by the particle's
// size.
void Generator::initChain(Particle2D* p, ChainColors& c) {
    if (!shapeOffset || c.count == 0) return;
    const ChainLayout layout = chainLayout(shapeKind);
    const uint8_t* chain = kind + layout.chainBlock;
    const ChainHead h = chainHead(chainRecord(p), c.count);
    if (c.mode == 0) {
        // The whole history starts at the birth position, so the trail grows out of that spot as
        // the particle moves.
        const float* at = p->pos[p->newest()];
        for (uint32_t i = 0; i < c.count; ++i) {
            h.extra[2 * i] = at[0];
            h.extra[2 * i + 1] = at[1];
        }
        // Points are relative to the particle, so a trail of no length is all zeros. The 16 bytes
        // for each point cover both copies, which lie next to each other: 3 points take 48 bytes.
        std::memset(h.points[0], 0, 16u * c.count);
        return;
    }
    float* e = h.extra;
    if (c.mode == 1) {
        // scale x, scale y, their speeds (or curve randoms), rotation, its speed (or random)
        const uint8_t* scaleCurve = curveIn(kind, readU32(chain, 0x38));
        if (scaleCurve) {
            e[2] = nextFloat();
            e[3] = nextFloat();
            float v[2];
            effect2d_curve::evalVec2(v, scaleCurve, getParticleCurveTime(scaleCurve, p), e[2], e[3]);
            e[0] = std::fmax(0.0f, v[0]);
            e[1] = std::fmax(0.0f, v[1]);
            if (effect2d_curve::isAnimated(scaleCurve)) p->animated |= kAnimScaleCurve;
        } else {
            e[1] = ranged(chain, 0x10);
            e[0] = ranged(chain, 0x00);
        }
        // Curves taken at birth give start values only; their speeds apply as without a curve.
        if (!(p->animated & kAnimScaleCurve)) {
            e[2] = ranged(chain, 0x08);
            e[3] = ranged(chain, 0x18);
            if (e[2] != 0.0f || e[3] != 0.0f) p->animated |= kScaleSpeed;
        }
        const uint8_t* rotationCurve = curveIn(kind, readU32(chain, 0x3c));
        if (rotationCurve) {
            e[5] = nextFloat();
            e[4] = effect2d_curve::evalFloat(rotationCurve, getParticleCurveTime(rotationCurve, p), e[5]);
            if (effect2d_curve::isAnimated(rotationCurve)) p->animated |= kAnimRotationCurve;
        } else {
            // Points mode has no start angle of its own in the block, so without a curve the chain
            // begins unturned; the straight line below does read one.
            e[4] = 0.0f;
        }
        if (!(p->animated & kAnimRotationCurve)) {
            e[5] = ranged(chain, 0x28);
            if (readU32(chain, 0x34) != 0 && nextFloat() < 0.5f) e[5] = -e[5];
            if (e[5] != 0.0f) p->animated |= kRotationSpeed;
        }
    } else if (c.mode == 2) {
        // length scale, its speed (or random), rotation, its speed (or random)
        const uint8_t* lengthCurve = curveIn(kind, readU32(chain, 0x2c));
        if (lengthCurve) {
            e[1] = nextFloat();
            e[0] = effect2d_curve::evalFloat(lengthCurve, getParticleCurveTime(lengthCurve, p), e[1]);
            if (effect2d_curve::isAnimated(lengthCurve)) p->animated |= kLengthCurve;
        } else {
            e[0] = ranged(chain, 0x10);
        }
        if (!(p->animated & kLengthCurve)) {
            e[1] = ranged(chain, 0x18);
            if (e[1] != 0.0f) p->animated |= kLengthSpeed;
        }
        const uint8_t* rotationCurve = curveIn(kind, readU32(chain, 0x28));
        if (rotationCurve) {
            e[3] = nextFloat();
            e[2] = effect2d_curve::evalFloat(rotationCurve, getParticleCurveTime(rotationCurve, p), e[3]);
            if (effect2d_curve::isAnimated(rotationCurve)) p->animated |= kAnimRotationCurve;
        } else {
            e[2] = ranged(chain, 0x00);
        }
        if (!(p->animated & kAnimRotationCurve)) {
            e[3] = ranged(chain, 0x08);
            if (readU32(chain, 0x24) != 0 && nextFloat() < 0.5f) e[3] = -e[3];
            if (e[3] != 0.0f) p->animated |= kRotationSpeed;
        }
    } else {
        return;
    }
    // Both copies are built from the same fields, so the older points are valid and equal to the
    // newest before the first step.
    buildChainMatrix(p, c, 0);
    buildChainMatrix(p, c, 1);
}

// Advances the mode's fields and rebuilds the newest points. False is returned in one case, when
// the length of a straight line driven by its speed is no longer above zero; scales in points mode
// are not tested.
bool Generator::stepChain(Particle2D* p, ChainColors& c) {
    if (!shapeOffset || c.count == 0) return true;
    const ChainLayout layout = chainLayout(shapeKind);
    const uint8_t* chain = kind + layout.chainBlock;
    const ChainHead h = chainHead(chainRecord(p), c.count);
    const uint32_t n = p->newest();
    float* e = h.extra;
    if (c.mode == 0) {
        const float* at = p->pos[n];
        // Shifts the history back by one place and drops the oldest position. The ranges overlap,
        // which memmove allows and memcpy does not. The size relies on the test for a zero count
        // above: one point moves 0 bytes, but a count of 0 would wrap to a huge size.
        std::memmove(h.extra + 2, h.extra, 8u * (c.count - 1));
        h.extra[0] = at[0];
        h.extra[1] = at[1];
        for (uint32_t i = 0; i < c.count; ++i) {
            // The history is absolute and the points are relative: with the particle at (10, 0),
            // an earlier position of (7, 0) becomes (-3, 0). All points are recomputed each step
            // since the origin has moved, and point 0 is always (0, 0).
            h.points[n][2 * i] = h.extra[2 * i] - at[0];
            h.points[n][2 * i + 1] = h.extra[2 * i + 1] - at[1];
        }
        return true;
    }
    if (c.mode == 1) {
        if (p->animated & kAnimScaleCurve) {
            const uint8_t* curve = kind + readU32(chain, 0x38);
            float v[2];
            effect2d_curve::evalVec2(v, curve, getParticleCurveTime(curve, p), e[2], e[3]);
            e[0] = std::fmax(0.0f, v[0]);
            e[1] = std::fmax(0.0f, v[1]);
        } else if (p->animated & kScaleSpeed) {
            e[0] += e[2];
            e[1] += e[3];
        }
        if (p->animated & kAnimRotationCurve) {
            const uint8_t* curve = kind + readU32(chain, 0x3c);
            e[4] = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), e[5]);
        } else {
            // Damping belongs to this branch alone; with an animated curve the same field holds
            // its random factor and has to stay unchanged.
            e[4] += e[5];
            e[5] *= readF32(chain, 0x30);
        }
    } else if (c.mode == 2) {
        if (p->animated & kLengthCurve) {
            const uint8_t* curve = kind + readU32(chain, 0x2c);
            e[0] = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), e[1]);
        } else if (p->animated & kLengthSpeed) {
            e[0] += e[1];
            if (!(e[0] > 0.0f)) return false;
        }
        if (p->animated & kAnimRotationCurve) {
            const uint8_t* curve = kind + readU32(chain, 0x28);
            e[2] = effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), e[3]);
        } else {
            e[2] += e[3];
            e[3] *= readF32(chain, 0x20);
        }
    } else {
        return true;
    }
    buildChainMatrix(p, c, n);
    return true;
}

// Computes one copy of the points from the mode's fields. It serves modes 1 and 2, which keep
// their angle in different places; a trail has no angle there, so it must not come through here.
void Generator::buildChainMatrix(Particle2D* p, const ChainColors& c, uint32_t copy) {
    const ChainHead h = chainHead(chainRecord(p), c.count);
    const float* e = h.extra;
    const float angle = c.mode == 1 ? e[4] : e[2];
    float cs = std::cos(angle), sn = std::sin(angle);
    if ((p->stepFlags & uEffect2D::kStepMoved) && motionKind <= 2) {
        // Turn the x axis on to the direction of motion.
        const float* m = motionRecord(p);
        float dx = m[0], dy = m[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        // A motion this short has no usable direction, and dividing by its length could give NaN,
        // so the chain keeps its own angle.
        if (len >= 1.1920929e-7f) {
            dx /= len;
            dy /= len;
            // Adds the two angles by multiplying them as complex numbers: with an own angle of 0
            // the result is just the direction of motion. Both results are computed before either
            // is stored, because each needs the old sine and cosine.
            const float c2 = cs * dx - sn * dy, s2 = sn * dx + cs * dy;
            cs = c2;
            sn = s2;
        }
    }
    float* out = h.points[copy];
    if (c.mode == 1) {
        const uint8_t* chain = kind + chainLayout(shapeKind).chainBlock;
        // Scaling is done before the turn, so it acts along the chain's own axes and not along
        // those of the screen.
        const float sx = e[0] * p->sizeBase, sy = e[1] * p->sizeBase;
        for (uint32_t i = 0; i < c.count; ++i) {
            const float x = readF32(chain, 0x40 + 8 * i) * sx, y = readF32(chain, 0x44 + 8 * i) * sy;
            out[2 * i] = x * cs - y * sn;
            out[2 * i + 1] = x * sn + y * cs;
        }
        return;
    }
    // Straight line: evenly spaced along x; a chain of one point sits at the position.
    const float spacing = c.count >= 2 ? p->sizeBase * e[0] / float(c.count - 1) : 0.0f;
    // The first point sits at the particle and the last at the full length: size 10, scale 2 and 5
    // points give a spacing of 20 / 4 = 5 and points at 0, 5, 10, 15 and 20.
    for (uint32_t i = 0; i < c.count; ++i) {
        const float x = float(i) * spacing;
        out[2 * i] = x * cs;
        out[2 * i + 1] = x * sn;
    }
}

// ---- ribbons, lines, plain lines ------------------------------------------------------------

namespace {

// Colour gradient type (the own-tail colour nibble) in bits 0-3, for ribbons the width gradient
// type (the own-tail width nibble) in bits 4-7.
uint32_t tailTypes(const uint8_t* kind, uint32_t shapeKind) {
    const uint32_t colour = readU16(kind, chainLayout(shapeKind).ownTail) & 0xf;
    // A colour type of 2 and a width type of 3 give 0x32. Callers test the nibbles separately,
    // with 0xf for the colour and 0xf0 for the width.
    return shapeKind == 1 ? colour | ((readU32(kind, 0x174) >> 16) & 0xf) << 4 : colour;
}

}  // namespace

// The part of birth that ribbons, lines and plain lines share, up to the size and before the chain
// itself. A null anim means that the kind has no frame animation; the flags are then 0, and bits
// 26 to 28 of the pass words stay clear.
void Generator::initChainHead(Particle2D* p, ChainColors& c, FrameAnim* anim) {
    const ChainLayout layout = chainLayout(shapeKind);
    const uint32_t word = readU32(kind, layout.pointWord);
    c.mode = uint8_t(word & 0xf);
    // The mode is the word's low nibble and the count its second byte: 0x0502 means mode 2 with 5
    // points.
    c.count = uint8_t(word >> 8);
    c.kept0 = kind[layout.kept0];
    c.kept1 = kind[layout.kept1];
    c.ownTail = tailTypes(kind, shapeKind);
    initPassWords(p, anim ? initFrameAnimation(p, *anim) : 0);
    initAlpha(p);
    initColor(p, &c.headBase, &c.headRandom, readU16(kind, 0x42), kColorCurve, false);
    if (c.ownTail & 0xf) {
        initColor(p, &c.tailBase, &c.tailRandom, readU32(kind, layout.tailCurve), kTailCurve, true);
    } else {
        c.tailBase = c.headBase;
    }
    for (auto& pair : c.colors) {
        // Entry 0 of a pair is the head and entry 1 the tail; the stored bases stay unfaded for
        // stepColor.
        pair[0] = fadeColor(c.headBase, p->fadeFactor);
        pair[1] = fadeColor(c.tailBase, p->fadeFactor);
    }
    initSize(p);
}

void Generator::initLine(Particle2D* p) {
    ChainColors& c = kindData<ChainColors>(p);
    initChainHead(p, c, shapeKind == 2 ? &kindData<LineData>(p).anim : nullptr);
    initChain(p, c);
}

void Generator::initRibbon(Particle2D* p) {
    ChainColors& c = kindData<ChainColors>(p);
    initChainHead(p, c, &kindData<RibbonData>(p).anim);
    RibbonWidths& w = kindData<RibbonData>(p).widths;
    initWidth(p, &w.headScale, &w.headSpeed, 0x180, readU32(kind, 0x1a4), kHeadWidthCurve, kHeadWidthSpeed);
    // Without a width type of its own, the tail takes over the head's width and draws no random
    // numbers for itself.
    if (c.ownTail & 0xf0) {
        initWidth(p, &w.tailScale, &w.tailSpeed, 0x190, readU32(kind, 0x1a8), kTailWidthCurve, kTailWidthSpeed);
    } else {
        w.tailScale = w.headScale;
        w.tailSpeed = w.headSpeed;
    }
    w.head[0] = w.head[1] = w.headScale * p->sizeBase;
    w.tail[0] = w.tail[1] = w.tailScale * p->sizeBase;
    // Comes last, since the points need the size set through initChainHead.
    initChain(p, c);
}

// Plain lines share the line's code, which tells the two apart by shapeKind for the offsets and
// the frame animation.
void Generator::initPlainLine(Particle2D* p) { initLine(p); }

bool Generator::updateLine(Particle2D* p) {
    ChainColors& c = kindData<ChainColors>(p);
    const ChainLayout layout = chainLayout(shapeKind);
    const uint32_t n = p->newest();
    if (!moveParticle(p)) return false;
    if (shapeKind == 2 && !stepFrameAnimation(p, kindData<LineData>(p).anim)) return false;
    stepAlpha(p);
    c.colors[n][0] = stepColor(p, &c.headBase, c.headRandom, readU16(kind, 0x42), kColorCurve);
    // Without its own colour type the tail takes the head's finished colour, fade included, so it
    // must be set after the head's.
    c.colors[n][1] = (c.ownTail & 0xf) ? stepColor(p, &c.tailBase, c.tailRandom, readU32(kind, layout.tailCurve), kTailCurve)
                                     : c.colors[n][0];
    // The size is stepped before the chain, because the points are scaled by it; the other order
    // would draw them one step behind.
    if (!stepSize(p) || !stepChain(p, c)) return false;
    if (stateBits & kHookMask) owner->onParticleUpdate(this, c.colors[n], 2, p->alpha[n], p->pos[n]);
    return true;
}

bool Generator::updateRibbon(Particle2D* p) {
    ChainColors& c = kindData<ChainColors>(p);
    RibbonData& r = kindData<RibbonData>(p);
    const uint32_t n = p->newest();
    if (!moveParticle(p) || !stepFrameAnimation(p, r.anim)) return false;
    stepAlpha(p);
    c.colors[n][0] = stepColor(p, &c.headBase, c.headRandom, readU16(kind, 0x42), kColorCurve);
    // The literal 0x1a0 is the tail curve offset that chainLayout gives for ribbons and that birth
    // uses; the two have to change together.
    c.colors[n][1] = (c.ownTail & 0xf) ? stepColor(p, &c.tailBase, c.tailRandom, readU32(kind, 0x1a0), kTailCurve)
                                     : c.colors[n][0];
    if (!stepSize(p)) return false;
    RibbonWidths& w = r.widths;
    if (!stepWidth(p, &w.headScale, w.headSpeed, readU32(kind, 0x1a4), kHeadWidthCurve, kHeadWidthSpeed)) return false;
    if (c.ownTail & 0xf0) {
        if (!stepWidth(p, &w.tailScale, w.tailSpeed, readU32(kind, 0x1a8), kTailWidthCurve, kTailWidthSpeed))
            return false;
    } else {
        // Copied again on every step so that a tail without its own width follows the head as it
        // grows or shrinks.
        w.tailScale = w.headScale;
    }
    // The stored scales are free of the size, which is multiplied in here, after both have been
    // stepped.
    w.head[n] = w.headScale * p->sizeBase;
    w.tail[n] = w.tailScale * p->sizeBase;
    if (!stepChain(p, c)) return false;
    if (stateBits & kHookMask) owner->onParticleUpdate(this, c.colors[n], 2, p->alpha[n], p->pos[n]);
    return true;
}

bool Generator::updatePlainLine(Particle2D* p) { return updateLine(p); }

// ---- models ---------------------------------------------------------------------------------

static_assert(uEffect2D::kHeaderSize + sizeof(uEffect2D::ModelData) <= 224,
              "a model particle's base is 224 bytes");

namespace {

// Animated bits of the model's texture scroll.
constexpr uint32_t kScrollSpeedU = 0x100;
constexpr uint32_t kScrollSpeedV = 0x200;
// This value and the two model curve bits below repeat the ribbon's width bits. That causes no
// clash because a particle belongs to one shape kind, but model code must not call the width
// helpers with those bits.
constexpr uint32_t kModelRotationSpeed = 0x400;
constexpr uint32_t kScrollCurveU = 0x1000000;
constexpr uint32_t kScrollCurveV = 0x2000000;
constexpr uint32_t kModelScaleCurve = 0x4000000;
constexpr uint32_t kModelRotationCurve = 0x8000000;
// The texture-scroll block's bound: its value pairs and damping.
constexpr uint32_t kScrollBlockBytes = 0x40;

}  // namespace

rModel* Generator::getModel() const {
    const auto* s = static_cast<const rEffect2D::Slot*>(slot);
    // The cast is valid only for kind 4, whose slot refers to a model; other kinds keep something
    // else there, such as a frame animation. Callers must be ready for null.
    return s && shapeKind == 4 ? static_cast<rModel*>(s->reference) : nullptr;
}

void Generator::initModel(Particle2D* p) {
    ModelData& d = kindData<ModelData>(p);
    // The primitive frame: flags, the start frame and the rate, from the frame curve (the
    // frame, limited to the kind block's largest, or with 0x1a bit 0 the rate) or the block;
    // the primitive of the start frame's parts number.
    uint32_t ff = readU16(kind, 0xf2);
    // Flag 0x4 makes stepModelFrame run backwards, so this option sends about half the models that
    // way.
    if ((ff & 0x10) && (nextWord() & 0x10)) ff |= 0x4;
    const uint8_t* frameCurve = curveIn(kind, readU16(kind, 0x46));
    const bool curveRate = (kind[0x1a] & 1) != 0;
    float start, rate = readF32(kind, 0xf4);
    if (frameCurve) {
        d.frameRandom = nextFloat();
        const float v = effect2d_curve::evalFloat(frameCurve, getParticleCurveTime(frameCurve, p),
                                                  d.frameRandom);
        if (curveRate) {
            start = float(sampleRange(kind + 0xfc));
            rate = v;
        } else {
            start = clampf(v, 0.0f, readF32(kind, 0xf8));
        }
        if (effect2d_curve::isAnimated(frameCurve)) p->animated |= kFrameCurve;
    } else {
        d.frameRandom = 0.0f;
        start = float(sampleRange(kind + 0xfc));
    }
    if (!std::isfinite(start)) start = 0.0f;
    if (!std::isfinite(rate)) rate = 0.0f;
    d.frameFlags = uint16_t(ff);
    d.frameRate = rate;
    d.frame[0] = d.frame[1] = start;
    const rModel* model = getModel();
    // Rounds to the nearest parts number, halves upwards, so a start of 2.5 looks up 3. Without a
    // model the index is 0.
    d.primitive = uint8_t(model ? model->findPrimitiveIndex(uint32_t(std::lround(start))) : 0);
    d.drawingByte = uint8_t(readU32(kind, 0xf0) & 0xf);
    d.drawingWord = readU32(kind, 0x104);
    // Model frame flags are not passed on here, so the bits that other kinds take from them stay
    // clear.
    initPassWords(p, 0);
    initAlpha(p);
    initColor(p, &d.baseColor, &d.colorRandom, readU16(kind, 0x42), kColorCurve, false);
    d.color[0] = d.color[1] = fadeColor(d.baseColor, p->fadeFactor);
    initSize(p);
    float scale[3], rotation[3];
    // Scale and turn: from their three-component curves (random factors in the speeds' place)
    // or ranged; a curve taken at birth gives the start values only.
    const uint8_t* scaleCurve = curveIn(kind, readU32(kind, 0x10c));
    if (scaleCurve) {
        for (float& r : d.scaleSpeed) r = nextFloat();
        effect2d_curve::evalVec3(scale, scaleCurve, getParticleCurveTime(scaleCurve, p),
                                 d.scaleSpeed);
        if (effect2d_curve::isAnimated(scaleCurve)) p->animated |= kModelScaleCurve;
    } else {
        for (uint32_t i = 0; i < 3; ++i) scale[i] = ranged(kind, 0x90 + 8 * i);
    }
    if (!(p->animated & kModelScaleCurve)) {
        for (uint32_t i = 0; i < 3; ++i) {
            d.scaleSpeed[i] = ranged(kind, 0xa8 + 8 * i);
            // One bit stands for all three axes; an axis with a speed of zero then just adds zero.
            if (d.scaleSpeed[i] != 0.0f) p->animated |= kScaleSpeed;
        }
    }
    const uint8_t* rotationCurve = curveIn(kind, readU32(kind, 0x108));
    // updateModel adds these speeds without testing a bit, so they must be zero for a model that
    // does not turn.
    for (float& v : d.rotationSpeed) v = 0.0f;
    if (rotationCurve) {
        for (float& r : d.rotationSpeed) r = nextFloat();
        effect2d_curve::evalVec3(rotation, rotationCurve, getParticleCurveTime(rotationCurve, p),
                                 d.rotationSpeed);
        // When the curve was taken at birth, the random factors have done their work and must be
        // cleared, or the model would turn by them on each step.
        if (effect2d_curve::isAnimated(rotationCurve))
            p->animated |= kModelRotationCurve;
        else
            for (float& v : d.rotationSpeed) v = 0.0f;
    } else {
        for (uint32_t i = 0; i < 3; ++i) rotation[i] = ranged(kind, 0xc0 + 8 * i);
    }
    const uint32_t modelFlags = readU32(kind, 0xf0);
    if ((modelFlags & 0x20) && !(p->animated & kModelRotationCurve)) {
        // One sign is used for all three axes, which reverses the rotation as a whole and does not
        // mix directions between axes.
        float sign = 1.0f;
        if ((modelFlags & 0x40) && nextFloat() < 0.5f) sign = -1.0f;
        for (uint32_t i = 0; i < 3; ++i) d.rotationSpeed[i] = ranged(kind, 0xd8 + 8 * i) * sign;
        p->animated |= kModelRotationSpeed;
    }
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t i = 0; i < 3; ++i) {
            d.scale[c][i] = scale[i];
            d.rotation[c][i] = rotation[i];
        }
        // The fourth component of scale carries the particle's size, so initSize has to come
        // before this.
        d.scale[c][3] = p->sizeBase;
        d.rotation[c][3] = 0.0f;
    }
    // Zero marks a particle without texture scroll. updateModel goes by this field alone, so it is
    // set even when there is no scroll block.
    d.extraOffset = 0;
    const uint32_t scrollAt = readU32(kind, 0x118);
    if (scrollAt != 0 && shapeOffset) {
        d.extraOffset = shapeOffset;
        auto* r = reinterpret_cast<UvScrollRecord*>(chainRecord(p));
        const uint8_t* block = kind + scrollAt;
        // Per value: a curve (animated: its random kept in the speed's place; the start ranged
        // when the curve adds to the older value, else the curve's value; taken at birth: the
        // start from the curve, ranged on top when additive, and a ranged speed when not), or
        // a ranged start and speed.
        float start[2];
        for (uint32_t axis = 0; axis < 2; ++axis) {
            // Axis 0 is U and axis 1 is V. The field holds a speed, or the curve's random factor
            // when the curve is animated.
            float& rate = axis ? r->mUvRateY : r->mUvRateX;
            const uint8_t* curve = curveIn(kind, readU32(block, 0x30 + 4 * axis));
            const bool additive = readU32(block, 0x38 + 4 * axis) != 0;
            if (curve && effect2d_curve::isAnimated(curve)) {
                rate = nextFloat();
                start[axis] = additive ? ranged(block, 8 * axis)
                                       : effect2d_curve::evalFloat(
                                             curve, getParticleCurveTime(curve, p), rate);
                p->animated |= axis ? kScrollCurveV : kScrollCurveU;
                continue;
            }
            if (curve) {
                const float value =
                    effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), nextFloat());
                start[axis] = additive ? value + ranged(block, 8 * axis) : value;
                // A curve value of 0.2 with a ranged 0.5 starts an additive scroll at 0.7, which
                // then stands still because its speed is 0.
                rate = additive ? 0.0f : ranged(block, 0x10 + 8 * axis);
            } else {
                start[axis] = ranged(block, 8 * axis);
                rate = ranged(block, 0x10 + 8 * axis);
            }
            if (rate != 0.0f) p->animated |= axis ? kScrollSpeedV : kScrollSpeedU;
        }
        // The array holds U and V of copy 0, then U and V of copy 1, and is indexed as 2 * copy +
        // axis.
        r->mUv[0] = r->mUv[2] = start[0];
        r->mUv[1] = r->mUv[3] = start[1];
        r->mWord = 0;
        r->mUvDecay = readF32(block, 0x20);
    }
}

bool Generator::stepModelFrame(Particle2D* p, ModelData& d) {
    // Unlike the other pairs, the frames are not indexed by newest(): entry 0 is always the
    // current frame and entry 1 the one before.
    d.frame[1] = d.frame[0];
    // With no model, or one without parts, the count is taken as 1, so that the range of frames is
    // never empty.
    const rModel* model = getModel();
    // The frames are the model's parts numbers.
    const float count = float(model && model->getPartsNum() ? model->getPartsNum() : 1);
    const bool curveRate = (kind[0x1a] & 1) != 0;
    float& frame = d.frame[0];
    // A curve that gives the frame itself works even when flag 0x1, which lets the frame run, is
    // clear.
    if ((p->animated & kFrameCurve) && !curveRate) {
        const uint8_t* curve = kind + readU16(kind, 0x46);
        const float v =
            effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), d.frameRandom);
        frame = std::isfinite(v) ? clampf(v, 0.0f, readF32(kind, 0xf8)) : 0.0f;
    } else if (d.frameFlags & 0x1) {
        if (p->animated & kFrameCurve) {
            const uint8_t* curve = kind + readU16(kind, 0x46);
            const float v =
                effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), d.frameRandom);
            d.frameRate = std::isfinite(v) ? v : 0.0f;
        }
        const bool backwards = (d.frameFlags & 0x4) != 0;
        frame += backwards ? -d.frameRate : d.frameRate;
        const bool past = backwards ? frame < 0.0f : frame >= count;
        if (past) {
            if (d.frameFlags & 0x2) {
                // One wrap keeps the fraction: with 8 parts, frame 7.5 and rate 1, 8.5 becomes
                // 0.5. A rate beyond the count can still be outside after that, as 27.5 becomes
                // 19.5, and then starts over at 0.
                frame += backwards ? count : -count;
                if (!(frame >= 0.0f && frame < count)) frame = 0.0f;
            } else if (d.frameFlags & 0x8) {
                // Flag 0x8, looked at only when looping is off, ends the particle together with
                // its animation.
                return false;
            } else {
                // Otherwise the frame stops at the end it was heading for. Clearing flag 0x1 in
                // the particle's own flags makes later steps return early, unless a frame curve
                // drives it.
                frame = backwards ? 0.0f : count - 1.0f;
                d.frameFlags = uint16_t(d.frameFlags & ~0x1);
            }
        }
    } else {
        return true;
    }
    if (model) d.primitive = uint8_t(model->findPrimitiveIndex(uint32_t(std::lround(frame))));
    return true;
}

// Steps a model in the same order as a sprite, with three axes for scale and turn and an optional
// texture scroll. Each false ends the particle before the hook is called.
bool Generator::updateModel(Particle2D* p) {
    ModelData& d = kindData<ModelData>(p);
    const uint32_t n = p->newest(), o = p->older();
    if (!moveParticle(p)) return false;
    if (!stepModelFrame(p, d)) return false;
    stepAlpha(p);
    d.color[n] = stepColor(p, &d.baseColor, d.colorRandom, readU16(kind, 0x42), kColorCurve);
    if (!stepSize(p)) return false;
    if (p->animated & kModelScaleCurve) {
        const uint8_t* curve = kind + readU32(kind, 0x10c);
        effect2d_curve::evalVec3(d.scale[n], curve, getParticleCurveTime(curve, p), d.scaleSpeed);
    } else {
        for (uint32_t i = 0; i < 3; ++i)
            d.scale[n][i] = d.scale[o][i] + ((p->animated & kScaleSpeed) ? d.scaleSpeed[i] : 0.0f);
    }
    // This covers scales from a curve as well as from speeds, so in contrast to a sprite a curve
    // that reaches zero on one axis ends the model. NaN ends it too.
    for (uint32_t i = 0; i < 3; ++i)
        if (!(d.scale[n][i] > 0.0f)) return false;
    if (p->animated & kModelRotationCurve) {
        const uint8_t* curve = kind + readU32(kind, 0x108);
        effect2d_curve::evalVec3(d.rotation[n], curve, getParticleCurveTime(curve, p),
                                 d.rotationSpeed);
    } else {
        // The speeds have no damping here, so a model turns evenly: 0.1 for each step gives 0.5
        // after five.
        for (uint32_t i = 0; i < 3; ++i) d.rotation[n][i] = d.rotation[o][i] + d.rotationSpeed[i];
    }
    d.scale[n][3] = p->sizeBase;
    d.rotation[n][3] = 0.0f;
    if (d.extraOffset) {
        auto* r = reinterpret_cast<UvScrollRecord*>(reinterpret_cast<uint8_t*>(p) + d.extraOffset);
        const uint8_t* block = kind + readU32(kind, 0x118);
        for (uint32_t axis = 0; axis < 2; ++axis) {
            float& rate = axis ? r->mUvRateY : r->mUvRateX;
            float& newest = r->mUv[2 * n + axis];
            float& older = r->mUv[2 * o + axis];
            if (p->animated & (axis ? kScrollCurveV : kScrollCurveU)) {
                const uint8_t* curve = kind + readU32(block, 0x30 + 4 * axis);
                const float value =
                    effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), rate);
                // An additive curve gives the change for this step: with an older value of 0.3 and
                // a curve value of 0.05 the scroll moves to 0.35, while a plain curve sets it to
                // 0.05.
                newest = readU32(block, 0x38 + 4 * axis) != 0 ? older + value : value;
            } else {
                newest = older + rate;
                // Kept out of the curve branch, where the field is the curve's random factor and
                // has to survive from step to step.
                rate *= r->mUvDecay;
            }
            // Both copies are passed together, after the newest has been worked out, because they
            // are adjusted as a pair.
            wrapScrollPair(newest, older);
        }
    }
    if (stateBits & kHookMask)
        owner->onParticleUpdate(this, &d.color[n], 1, p->alpha[n], p->pos[n]);
    return true;
}
