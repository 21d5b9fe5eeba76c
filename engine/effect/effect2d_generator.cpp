// uEffect2D::Generator: set-up, emission schedule, placement, fade and motion of 2D particles.
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/effect2d_curves.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/model/model_resource.h"

using Generator = uEffect2D::Generator;
using Particle2D = uEffect2D::Particle;

namespace {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

// One full turn in radians; placeParticle() spreads shape 3 over it and uses a quarter of it for
// the radius.
constexpr float kTwoPi = 6.2831853f;
// Shortest length normalise() will divide by.
constexpr float kTiny = 1.1920929e-7f;

// Fade record of kinds 1, 2, 5, 6.
struct FadeTimed {
    // in, hold and out are lengths in steps; counter runs within the current phase. limit caps how
    // long a held particle may stay in phase 2, with 0 meaning no cap. Bit 0 of flags says the
    // particle obeys the generator's hold.
    uint16_t in, hold, out, counter, limit;
    uint8_t phase, flags;
    float factor;
};
// Fade record of kinds 3, 4.
struct FadeCurve {
    // random is drawn once at birth and reused at each evaluation, so the particle follows one
    // course through the curve.
    float factor, random;
    uint16_t out, counter;
    uint8_t phase;
};
// Fade record of kinds 7, 8.
struct FadeWave {
    // elapsed counts steps into the current period, and wave is the particle's own copy of the
    // first 32 bytes of the fade block.
    float factor;
    uint16_t counter;
    uint8_t phase, unused;
    uint16_t out, period, elapsed, unused2;
    uint8_t wave[32];
};
// These records are copied with memcpy to and from raw bytes inside the particle, so a change of
// size here must agree with the room that effect2dParticleSize() reserves.
static_assert(sizeof(FadeTimed) == 16 && sizeof(FadeCurve) <= 16 && sizeof(FadeWave) == 48);

// Motion record of kinds 1 and 2 (sixteen floats).
enum MotionField : uint32_t {
    // Indices into the float array returned by motionRecord(). Kind 1 and kind 2 share the layout
    // but not the meaning: kAccel is an acceleration along the direction for kind 1 and a velocity
    // multiplier for kind 2.
    kDirX = 0, kDirY, kSpeed, kAccel, kGravX, kGravY, kVelX, kVelY, kVecX, kVecY, kAccX, kAccY,
    kAngleRandom, kSpeedRandom, kForceRandom0, kForceRandom1
};

// Looks up the sine and takes the cosine from the same table 1024 entries further on. The mask
// wraps the index, which needs a table size that is a power of two.
void tableSinCos(float angle, float* s, float* c) {
    const uint32_t i = jxSinTableIndex(angle * kJxSinTableScale);
    *s = gJxSinTable[i];
    *c = gJxSinTable[(i + 1024) & (kJxSinTableSize - 1)];
}

bool isTimedFade(uint32_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 6; }

// Scales the vector to length 1. One shorter than kTiny is left as it is, so a zero vector stays
// zero instead of being divided by zero.
void normalise(float* x, float* y) {
    const float len = std::sqrt(*x * *x + *y * *y);
    if (len >= kTiny) {
        *x /= len;
        *y /= len;
    }
}

}  // namespace

// ---- random draws and ranged reads ----------------------------------------------------------

uint32_t Generator::nextWord() { return particleRandomWord(++cursor); }
// Words and floats share one cursor that moves before the read, so the order of draws is part of
// the result: an added or moved draw changes the values of those after it.
float Generator::nextFloat() { return particleRandomFloat(++cursor); }

// Reads a base and a range and returns a value from base to base + range, both included. With base
// 10, range 5 and word 17 it gives 10 + 17 % 6 = 15.
uint16_t Generator::sampleRange(const uint8_t* record) {
    // Drawn before the range is looked at, so a range of 0 uses up a draw as well and later draws
    // keep their places.
    const uint32_t word = nextWord();
    const uint16_t base = readU16(record, 0), range = readU16(record, 2);
    return range == 0 ? base : uint16_t(base + word % (uint32_t(range) + 1));
}

// A float base at `at` and its range four bytes later: base + draw * range. It uses one draw even
// when the range is 0.
float Generator::ranged(const uint8_t* block, uint32_t at) {
    return readF32(block, at) + nextFloat() * readF32(block, at + 4);
}

// Offsets count from the start of the block, and 0 stands for no curve.
const uint8_t* Generator::curveIn(const uint8_t* block, uint32_t offset) const {
    return block && offset != 0 ? block + offset : nullptr;
}

// ---- set-up ---------------------------------------------------------------------------------

void Generator::init(uEffect2D* unit, uint32_t cap, uint32_t size, uint8_t* poolStart) {
    // Clears the whole object first; the fields set below, and the zero state, counters and
    // startDelay that start() and emitCount() build on, depend on it.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    owner = unit;
    particleSize = uint16_t(size);
    capacity = uint16_t(cap);
    flags = kSimulate | kDraw | kInitBit;
    pool = poolStart;
    liveHead = liveTail = kNone;
    // All slots begin on the free list, chained by index. An empty pool has kNone at both ends, so
    // allocParticle() finds nothing to take.
    freeHead = cap ? 0 : kNone;
    freeTail = cap ? uint16_t(cap - 1) : kNone;
    for (uint32_t i = 0; i < cap; ++i) {
        Particle2D* p = particle(uint16_t(i));
        p->prev = i == 0 ? kNone : uint16_t(i - 1);
        p->next = i + 1 == cap ? kNone : uint16_t(i + 1);
        // The particle's own index, which the list code writes into its neighbours; it has to
        // survive for as long as the pool does.
        p->slot = uint16_t(i);
        p->state = 0;
    }
}

// Binds the generator to resource entry k and returns false when the entry cannot be played. The
// block checks come before start(), which reads the emission and kind blocks without testing them.
bool Generator::setup(uint32_t k, uint32_t j) {
    const rEffect2D* resource = owner->getResource();
    const rEffect2D::Slot* s = &resource->mpSlot[k];
    if (!s->isValid()) return false;
    slot = s;
    ordinal = uint16_t(j);
    entry = uint16_t(k);
    // The four words pick, in order, emission, shape, fade and motion; each gives a kind number
    // and the block that goes with it.
    const rEffect2D::Word words[4] = {resource->getWord(k, 0), resource->getWord(k, 1), resource->getWord(k, 2),
                                      resource->getWord(k, 3)};
    emissionMode = words[0].kind;
    shapeKind = words[1].kind;
    fadeKind = words[2].kind;
    motionKind = words[3].kind;
    emission = resource->getBlock(words[0]);
    kind = resource->getBlock(words[1]);
    fade = resource->getBlock(words[2]);
    motion = resource->getBlock(words[3]);
    // These two blocks are required. Fade and motion blocks may be null here and are tested
    // further down, once it is known whether they are needed.
    if (!emission || !kind) return false;
    if (shapeKind > 4) return false;
    // Model particles draw through standard materials only.
    if (shapeKind == 4) {
        const rModel* model = getModel();
        const sEffect* fx = sEffect::getInstance();
        if (!model || !fx) return false;
        for (uint32_t i = 0; i < model->getMaterialNum(); ++i)
            if (!fx->isSupportedMaterial(model->getMaterial(i))) return false;
    }
    wrapFlags = readU32(emission, 0x38);
    // The particle is sized with one more part each time. A part that adds bytes starts where the
    // previous size ended, and one that adds none gets offset 0, meaning absent. Sizes of 64, 64
    // and 80 would give shapeOffset 0, fadeOffset 64 and motionOffset 80.
    const uint32_t base = effect2dParticleSize(shapeKind, 0, 4, nullptr);
    const uint32_t withShape = effect2dParticleSize(shapeKind, 0, 4, kind);
    const uint32_t withFade = effect2dParticleSize(shapeKind, fadeKind, 4, kind);
    shapeOffset = uint16_t(withShape != base ? base : 0);
    fadeOffset = uint16_t(withFade != withShape ? withShape : 0);
    motionOffset = uint16_t(withFade);
    // Fade and motion records need their blocks.
    if ((fadeOffset && !fade) || ((motionKind == 1 || motionKind == 2) && !motion)) return false;
    start();
    if (shapeKind >= 1 && shapeKind <= 3) {
        // Shapes 1 to 3 need draw buffer space that depends on their point word. The unit keeps
        // the largest need among its generators, and a need beyond the effect system's temporary
        // buffer refuses the set-up.
        const uint32_t need = effect2dDrawNeed(readU32(kind, effect2d_format::pointWordOffset(shapeKind)));
        const sEffect* fx = sEffect::getInstance();
        if (need != 0 && (!fx || need > fx->mTempBuffSize)) return false;
        if (need > owner->mDrawBuffSize) owner->mDrawBuffSize = need;
    }
    return true;
}

// Fixes the choices that last for the generator's life, such as seed, delay, rotation and pass
// words, then calls resetTail() for the part that a reset repeats.
void Generator::start() {
    // A seed of 0 or more gives the same random sequence each time. A negative one asks the effect
    // system for a start between 0 and 4095, or uses 0 when there is no effect system.
    const int32_t seed = int32_t(readU32(emission, 0x0c));
    uint32_t c = uint32_t(seed);
    if (seed < 0) {
        sEffect* fx = sEffect::getInstance();
        c = (fx ? fx->getRandom((owner->getControl() & uEffect2D::kEventMode) != 0) : 0u) & 0xfff;
    }
    flags &= uint16_t(~(kCountCurve | kAreaCurve));
    // Leaves kToggleB set and kToggleA clear. step() flips both together, so from here on exactly
    // one of them is set.
    stateBits = uint8_t((stateBits & ~(kToggleA | kToggleB | kSequenceSource)) | kToggleB |
                        ((emission[0x52] & 1) ? kSequenceSource : 0));
    cursor = c;
    startCursor = uint16_t(c);
    // The block's delay is signed and is added to what startDelay already holds.
    startDelay = uint16_t(startDelay + int16_t(readU16(emission, 0x1c)));
    // The draws in this method read entries c + 1 to c + 3 directly and leave the cursor alone, so
    // a block without a delay range or count curve does not shift the draws that follow.
    if (const uint16_t range = readU16(emission, 0x1e))
        startDelay = uint16_t(startDelay + particleRandomWord(c + 1) % (uint32_t(range) + 1));
    emissionFrame = 0;
    const float a = particleRandomFloat(c + 2) * readF32(emission, 0x6c) + readF32(emission, 0x68);
    const float ca = std::cos(a), sa = std::sin(a);
    // Laid out for row vectors: placeParticle() computes x * row 0 + y * row 1. A quarter turn
    // takes the offset (1, 0) to (0, 1).
    const float rows[4][4] = {{ca, sa, 0, 0}, {-sa, ca, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(rotation, rows, sizeof(rotation));
    std::memset(worldOrigin, 0, sizeof(worldOrigin));
    translation[0] = owner->mScreenPos[0] + readF32(emission, 0x10);
    translation[1] = owner->mScreenPos[1] + readF32(emission, 0x14);
    if (readU32(emission, 0x60) != 0) {
        // Drawn once, so the count curve is read with the same random value on each emitting step.
        countRandom = particleRandomWord(c + 3);
        flags |= kCountCurve;
    }
    if (readU32(emission, 0x64) != 0) flags |= kAreaCurve;
    // Bits 8 to 11 of the word at 0x18 go into the low four bits; copyColors() takes the lowest
    // byte of that word as colorFlags.
    stateBits = uint8_t((stateBits & ~kHookMask) | ((readU32(kind, 0x18) >> 8) & 0xf));
    // Offset of the shader-parameter range record within the kind block; 0 means there is none.
    const uint16_t record = readU16(kind, 0x48);
    // The record's stored range until a step refreshes it from the record's curve; without a
    // curve the stored range is what the drawing sends.
    rangeWords[0] = record ? readU32(kind, record + 8) : 0;
    rangeWords[1] = record ? readU32(kind, record + 12) : 0;
    const bool renderTarget = owner->isRenderTargetMode();
    for (uint32_t i = 0; i < 3; ++i) {
        passWords[i] = 0;
        // Passes beyond the unit's pass count keep a word of 0.
        if (i >= owner->getPassCount()) continue;
        const uint32_t f = readU32(kind, 8 * i);
        // Each pass has its flags in the first word of an 8-byte entry, and they are translated
        // bit by bit. Flags 0x10 give 0x40 | 0x200001 = 0x200041. In render-target mode 0x200001
        // is withheld and 0x8 is forced, so the same flags give 0x48.
        uint32_t w = (f & 1) ? 0 : 0x40;
        if (f & 2) w |= 0x1;
        if (f & 4) w |= 0x2;
        if ((f & 8) || renderTarget) w |= 0x8;
        if ((f & 0x10) && !renderTarget) w |= 0x200001;
        if (f & 0x40) w |= 0x4;
        // Needs both the flag and a range record; the record's first word chooses between the two
        // bits.
        if ((f & 0x20) && record) w |= readU32(kind, record) == 1 ? 0x20000000 : 0x40000000;
        passWords[i] = w;
    }
    copyColors();
    // Comes last because it rewinds the cursor to the startCursor stored above.
    resetTail();
}

// Copies the colours and also keeps pointers to where they lie in the kind block, so that block
// must outlive the generator's use of them.
void Generator::copyColors() {
    colorFlags = kind[0x18];
    colors[0] = readU32(kind, 0x20);
    colors[1] = readU32(kind, 0x24);
    colorRecord = kind + 0x20;
    // Where the second colour record lies depends on the shape. Shapes 0 and 4 have none, and a
    // low nibble of 0 in the count leaves the second colours and their pointer untouched.
    uint32_t count = 0, at = 0;
    if (shapeKind == 1) {
        count = readU32(kind, 0x174) & 0xf;
        at = 0x178;
    } else if (shapeKind == 2) {
        count = readU16(kind, 0x172) & 0xf;
        at = 0x178;
    } else if (shapeKind == 3) {
        count = readU16(kind, 0x52) & 0xf;
        at = 0x58;
    }
    if (count != 0) {
        secondColors[0] = readU32(kind, at);
        secondColors[1] = readU32(kind, at + 4);
        secondColorRecord = kind + at;
    }
}

void Generator::resetTail() {
    // Going back to the same cursor makes a reset generator repeat its random sequence.
    cursor = startCursor;
    // A ramp with a negative step starts at the full range and shrinks; any other starts at 0.
    // Base 10, range 5 and step -1 give bursts of 15, 14, 13 and so on down to 10, where
    // phaseLength() holds them.
    burstRamp = emissionMode == 1 && readF32(emission, 0x30) < 0.0f ? float(readU16(emission, 0x2a)) : 0.0f;
    pauseRamp = emissionMode == 1 && readF32(emission, 0x34) < 0.0f ? float(readU16(emission, 0x2e)) : 0.0f;
    // Timed fades take the hold from bit 0 of their word at 0x0c; all other fades start held.
    const bool hold = isTimedFade(fadeKind) && fade ? (readU32(fade, 0x0c) & 1) != 0 : true;
    stateBits = uint8_t(hold ? (stateBits | kHold) : (stateBits & ~kHold));
}

// Makes emission run again from its delay. Live particles are left alone, and the rotation, delay
// and count random chosen by start() are kept.
void Generator::reset() {
    flags = uint16_t((flags & ~kFinished) | kSimulate | kDraw | kInitBit);
    state = 0;
    resetTail();
}

// Stops emission without touching live particles. State 5 emits nothing, and step() reports the
// end once it finds no particle left to update.
void Generator::finish() {
    flags |= kFinished;
    state = 5;
}

void Generator::freeAllParticles() {
    while (liveHead != kNone) freeParticle(particle(liveHead));
}

void Generator::updatePosition() {
    if (owner->getControl() & uEffect2D::kWorldPosMode) {
        // A joint index of 0 or more follows that joint of the parent. A negative index, no parent
        // or a parent that is not a uCoord falls back to the unit's own position; the type test
        // has to come before the cast.
        const int32_t joint = int32_t(readU32(emission, 0x3c));
        JxVector3 at = owner->mPos;
        if (owner->mpParent && joint >= 0 && owner->mpParent->getDTI()->isKindOf(&uCoord::DTI)) {
            const JxMatrix44& m = static_cast<uCoord*>(owner->mpParent)->getJointMatrix(joint);
            // The translation row of the joint matrix.
            at = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
        }
        worldOrigin[0] = at.x;
        worldOrigin[1] = at.y;
        worldOrigin[2] = at.z;
        worldOrigin[3] = 0.0f;
    }
    // Particles of motion kind 0 are placed from this on each step and so follow the unit; kinds 1
    // and 2 take it at birth and then move on their own.
    translation[0] = owner->mScreenPos[0] + readF32(emission, 0x10);
    translation[1] = owner->mScreenPos[1] + readF32(emission, 0x14);
}

// ---- particle lists -------------------------------------------------------------------------

Particle2D* Generator::allocParticle(uint32_t sequence) {
    // Takes the head of the free list, or returns null when the pool is used up. Freed particles
    // join at the tail, so the slot that has been free longest is reused first.
    Particle2D* p = particle(freeHead);
    if (!p) return nullptr;
    freeHead = p->next;
    if (freeHead == kNone) {
        freeTail = kNone;
    } else {
        particle(freeHead)->prev = kNone;
    }
    // Saved because the clearing below wipes the whole particle, including its shape, fade and
    // motion records.
    const uint16_t index = p->slot;
    std::memset(static_cast<void*>(p), 0, particleSize);
    p->slot = index;
    p->sequence = uint16_t(sequence);
    p->state = 1 | (1 << 2);  // live; newest copy 0, older copy 1
    p->fadeFactor = 1.0f;
    // Joining at the tail keeps the live list in order of birth.
    p->prev = liveTail;
    p->next = kNone;
    if (liveTail == kNone) {
        liveHead = index;
    } else {
        particle(liveTail)->next = index;
    }
    liveTail = index;
    ++liveCount;
    return p;
}

// Moves a particle from the live list to the tail of the free list and returns the live one after
// it, so a loop can free while it walks.
Particle2D* Generator::freeParticle(Particle2D* p) {
    // Must be fetched before p->next is overwritten below.
    Particle2D* next = particle(p->next);
    if (p->prev == kNone) {
        liveHead = p->next;
    } else {
        particle(p->prev)->next = p->next;
    }
    if (p->next == kNone) {
        liveTail = p->prev;
    } else {
        particle(p->next)->prev = p->prev;
    }
    p->state = uint16_t(p->state & ~1u);
    p->prev = freeTail;
    p->next = kNone;
    if (freeTail == kNone) {
        freeHead = p->slot;
    } else {
        particle(freeTail)->next = p->slot;
    }
    freeTail = p->slot;
    --liveCount;
    return next;
}

// ---- step -----------------------------------------------------------------------------------

namespace {

bool finite(const float* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

// Tests the floats that the particle's shape uses; step() frees a particle that fails, so a bad
// value does not carry over to the next step.
bool Generator::isDrawable(Particle2D* p) const {
    // Four floats from the first one cover x and y of both position copies.
    if (!finite(&p->pos[0][0], 4) || !std::isfinite(p->sizeBase)) return false;
    switch (shapeKind) {
    case 0: {
        const SpriteData& d = kindData<SpriteData>(p);
        if (!finite(d.sizeX, 2) || !finite(d.sizeY, 2) || !finite(d.rotation, 2) || !finite(d.anim.frame, 2))
            return false;
        break;
    }
    case 1: {
        const RibbonData& d = kindData<RibbonData>(p);
        if (!finite(d.widths.head, 2) || !finite(d.widths.tail, 2) || !finite(d.anim.frame, 2)) return false;
        break;
    }
    case 2:
        if (!finite(kindData<LineData>(p).anim.frame, 2)) return false;
        break;
    case 4: {
        const ModelData& d = kindData<ModelData>(p);
        if (!finite(&d.rotation[0][0], 8) || !finite(&d.scale[0][0], 8) || !finite(d.frame, 2))
            return false;
        // An extraOffset of 0 means the model particle has no chain record to test.
        if (d.extraOffset && !finite(chainRecord(p), 4)) return false;
        break;
    }
    default: break;
    }
    if (shapeOffset && shapeKind >= 1 && shapeKind <= 3) {
        const ChainColors& c = kindData<ChainColors>(p);
        // Modes 0 to 2 keep `count` groups of four floats in the chain record; other modes are not
        // read as floats here.
        if (c.mode <= 2 && !finite(chainRecord(p), 4u * c.count)) return false;
    }
    return true;
}

// Runs one frame: emit, update all live particles, then refresh the shader range. Particles born
// in this step are on the live list before the loop begins and so get their first update at once.
// Returns false when the generator has ended.
bool Generator::step() {
    stateBits ^= kToggleA | kToggleB;
    const uint32_t n = emitCount();
    for (uint32_t i = 0; i < n; ++i) {
        // The sequence number drives the even spacing in placeParticle(). Counting steps gives all
        // particles of one step the same number, while counting particles gives each the next one.
        Particle2D* p = allocParticle((stateBits & kSequenceSource) ? emissionSteps : emitted);
        // With the pool full the particle is dropped and not counted in emitted.
        if (!p) continue;
        initParticle(p);
        ++emitted;
    }
    // Counts steps that asked for particles, even if the pool had no room for them.
    if (n > 0) ++emissionSteps;
    touched = 0;
    for (Particle2D* p = firstLive(); p;) {
        // Swaps the newest and older copy numbers: a new particle's state 0b101 becomes 0b011,
        // which makes copy 1 the newest.
        p->state ^= 0x6;
        // The new copy starts at the last position, since moveParticle() adds the displacement to
        // it.
        std::memcpy(p->pos[p->newest()], p->pos[p->older()], sizeof(p->pos[0]));
        ++p->age;
        p->stepFlags = 0;
        bool alive = false;
        switch (shapeKind) {
        case 0: alive = updateSprite(p); break;
        case 1: alive = updateRibbon(p); break;
        case 2: alive = updateLine(p); break;
        case 3: alive = updatePlainLine(p); break;
        case 4:
            alive = updateModel(p);
            break;
        default: break;
        }
        // Counts particles that were updated, including those freed just below, so a finished
        // generator ends on the step after its last particle dies.
        ++touched;
        // Both branches yield the next live particle; p itself must not be used after being freed.
        p = alive && isDrawable(p) ? nextOf(p) : freeParticle(p);
    }
    refreshKindRange();
    if (touched == 0 && (flags & kFinished)) {
        flags &= uint16_t(~(kSimulate | kDraw | kInitBit));
        return false;
    }
    return true;
}

// Length of a burst or pause. A ramp step of 0 draws a random length; otherwise the ramp is added
// to the base and kept within the range. Base 10, range 4 and step 1.5 give 10, 11, 13, 14 and
// then 14 from there on.
uint16_t Generator::phaseLength(uint32_t at, float* ramp) {
    const float rampStep = readF32(emission, at + 8);
    if (rampStep == 0.0f) return sampleRange(emission + at);
    const int32_t base = readU16(emission, at), range = readU16(emission, at + 2);
    // Converting a float outside the integer range is undefined, so the sum is tested first. A NaN
    // fails both tests and ends up as base + range.
    const float sum = *ramp + float(base);
    // Past the integer range a sum still compares as a number: far below the base gives the base.
    const int32_t v = std::isfinite(sum) && std::fabs(sum) < 2.0e9f ? int32_t(sum)
                      : sum < 0.0f                                   ? base - 1
                                                                     : base + range + 1;
    // Once the ramp has left the range it is not advanced any more and the length stays at that
    // end.
    if (v < base) return uint16_t(base);
    if (v > base + range) return uint16_t(base + range);
    *ramp += rampStep;
    return uint16_t(v);
}

// Counts down the bursts and finishes after the last one. A burstsLeft of 0 is never counted down,
// so it repeats without end.
void Generator::burstEnd() {
    if (burstsLeft != 0 && --burstsLeft == 0) {
        flags |= kFinished;
        state = 5;
    } else {
        state = 2;
    }
}

// Returns how many particles to emit in this step. States: 0 load, 1 delay, 2 begin burst, 3 emit,
// 4 pause, 5 finished. Delay 2, burst 3 and pause 1 give two empty steps, three emitting ones, one
// empty one, and then the next burst.
uint32_t Generator::emitCount() {
    switch (state) {
    case 0:
        // emissionFrame stands still during the delay, so curves timed by it begin with the first
        // burst.
        emissionFrame = emitted = emissionSteps = 0;
        countdown = startDelay;
        state = 1;
        [[fallthrough]];
    case 1:
        if (countdown != 0) {
            --countdown;
            return 0;
        }
        // Mode 0 is a single shot: one burst of one step with one particle.
        burstsLeft = emissionMode == 0 ? 1 : sampleRange(emission + 0x24);
        state = 2;
        [[fallthrough]];
    case 2:
        countdown = emissionMode == 0 ? 1 : phaseLength(0x28, &burstRamp);
        if (countdown == 0) {
            // A burst of no steps ends at once.
            burstEnd();
            ++emissionFrame;
            return 0;
        }
        state = 3;
        [[fallthrough]];
    case 3: {
        uint32_t count;
        if (emissionMode == 0) {
            count = 1;
        } else if (flags & kCountCurve) {
            const uint8_t* curve = emission + readU32(emission, 0x60);
            // The curve takes the place of the random count range.
            count = effect2d_curve::evalU16(curve, getCurveTime(curve), countRandom);
        } else {
            count = sampleRange(emission + 0x20);
        }
        if (--countdown != 0) {
            ++emissionFrame;
            return count;
        }
        if (emissionMode == 0) {
            flags |= kFinished;
            ++emissionFrame;
            state = 5;
            return count;
        }
        // Chosen as the burst ends. A pause of 0 skips state 4, so the next burst begins on the
        // very next step.
        countdown = phaseLength(0x2c, &pauseRamp);
        if (countdown != 0) {
            ++emissionFrame;
            state = 4;
            return count;
        }
        burstEnd();
        ++emissionFrame;
        return count;
    }
    case 4:
        if (--countdown != 0) {
            ++emissionFrame;
            return 0;
        }
        burstEnd();
        ++emissionFrame;
        return 0;
    case 5: ++emissionFrame; return 0;
    default: return 0;
    }
}

// ---- birth ----------------------------------------------------------------------------------

void Generator::placeParticle(Particle2D* p, float* offsetDir) {
    // Shape 0 is a point; 1 and 2 fill a rectangle, spread by r along x or along y; 3 fills an
    // ellipse or a ring.
    const uint32_t shape = emission[0x50];
    float x = 0.0f, y = 0.0f;
    if (shape != 0) {
        const uint32_t div = readU32(emission, 0x54);
        float r;
        if (div != 0) {
            // Rectangles need both ends, an ellipse must not repeat its start. With div 4, shapes
            // 1 and 2 step through 0, 0.25, 0.5, 0.75 and 1, and shape 3 stops at 0.75. The 64-bit
            // sum keeps div + 1 from wrapping to 0 for the remainder.
            const uint64_t period = uint64_t(div) + (shape == 1 || shape == 2 ? 1 : 0);
            r = float(p->sequence % period) / float(div);
        } else {
            r = nextFloat();
        }
        float hw = readF32(emission, 0x40), hh = readF32(emission, 0x48);
        const bool curve = (flags & kAreaCurve) != 0;
        const uint8_t* area = curve ? emission + readU32(emission, 0x64) : nullptr;
        if (shape == 1 || shape == 2) {
            // Random position from -1 to 1 across the axis that r does not cover.
            const float q = 2.0f * nextFloat() - 1.0f;
            if (area) {
                float v[2];
                effect2d_curve::evalVec2(v, area, getParticleCurveTime(area, p), 0.0f, 0.0f);
                hw = v[0];
                hh = v[1];
            }
            x = (shape == 1 ? 2.0f * r - 1.0f : q) * hw;
            y = (shape == 1 ? q : 2.0f * r - 1.0f) * hh;
        } else if (shape == 3) {
            float s, c, fs, fc;
            tableSinCos(kTwoPi * r, &s, &c);
            // A sine over a quarter turn makes f fall from 1 to 0 and favours small values: a draw
            // of 1/3 is 30 degrees and gives f = 0.5, so larger draws land in the inner half.
            tableSinCos(nextFloat() * (kTwoPi / 4.0f), &fs, &fc);
            const float f = 1.0f - fs;
            if (area) {
                float v[2];
                effect2d_curve::evalVec2(v, area, getParticleCurveTime(area, p), f, f);
                x = c * v[0];
                y = s * v[1];
            } else {
                // The inner radius plus the share f of the ring's width, separately for x and y.
                x = (readF32(emission, 0x44) * f + hw) * c;
                y = (readF32(emission, 0x4c) * f + hh) * s;
            }
        }
    }
    const float ox = x * rotation[0][0] + y * rotation[1][0];
    const float oy = x * rotation[0][1] + y * rotation[1][1];
    p->stepFlags = 0;
    float dx = 0.0f, dy = 0.0f;
    const uint8_t direction = emission[0x51];
    // Direction 1 points away from the centre and 2 towards it. A particle born exactly at the
    // centre gets a zero direction.
    if (direction == 1 || direction == 2) {
        dx = ox;
        dy = oy;
        normalise(&dx, &dy);
        if (direction == 2) {
            dx = -dx;
            dy = -dy;
        }
    }
    // Tells initMotion() that offsetDir holds a direction to blend in; step() clears the flag
    // before the first update.
    if (direction != 0) p->stepFlags |= uEffect2D::kStepMoved;
    offsetDir[0] = ox;
    offsetDir[1] = oy;
    offsetDir[2] = dx;
    offsetDir[3] = dy;
    // Fills both copies, so that the older position is valid on the particle's first step.
    for (auto& copy : p->pos) {
        copy[0] = translation[0] + ox;
        copy[1] = translation[1] + oy;
    }
}

// Placement comes first because fade and motion use its flags and offsets. Changing the order
// would also change which random draws each part receives.
bool Generator::initParticle(Particle2D* p) {
    float offsetDir[4];
    placeParticle(p, offsetDir);
    initFade(p);
    initMotion(p, offsetDir);
    switch (shapeKind) {
    case 0: initSprite(p); break;
    case 1: initRibbon(p); break;
    case 2: initLine(p); break;
    case 3: initPlainLine(p); break;
    case 4:
        initModel(p);
        break;
    default: break;
    }
    return true;
}

// Picks the clock named by the curve: the unit's timer, the effect system's frame count, or by
// default the generator's emission frame.
uint32_t Generator::getCurveTime(const uint8_t* curve) const {
    switch (effect2d_curve::timeSource(curve)) {
    case 2:
    case 3: return owner->mTimer;
    case 4: {
        const sEffect* fx = sEffect::getInstance();
        return fx ? fx->mFrameCount : 0;
    }
    default: return emissionFrame;
    }
}

// As getCurveTime(), but the default clock is the particle's age, and source 1 has to name the
// emission frame.
uint32_t Generator::getParticleCurveTime(const uint8_t* curve, const Particle2D* p) const {
    switch (effect2d_curve::timeSource(curve)) {
    case 1: return emissionFrame;
    case 2:
    case 3: return owner->mTimer;
    case 4: {
        const sEffect* fx = sEffect::getInstance();
        return fx ? fx->mFrameCount : 0;
    }
    default: return p->age;
    }
}

// ---- fade -----------------------------------------------------------------------------------

void Generator::initFade(Particle2D* p) {
    // Without a fade record fadeFactor keeps the 1 set by allocParticle().
    if (!fadeOffset) return;
    uint8_t* record = fadeRecord(p);
    if (isTimedFade(fadeKind)) {
        FadeTimed f{};
        f.in = sampleRange(fade + 0x00);
        // The word at 0x0c packs three things: bit 0 is the hold, the rest of the low half the
        // offset of a hold curve, and the high half the limit. 0x00140081 means held, curve at
        // 0x80, limit 20.
        const uint32_t holdCurve = readU32(fade, 0x0c) & 0xfffe;
        if (holdCurve != 0) {
            const uint8_t* curve = fade + holdCurve;
            f.hold = effect2d_curve::evalU16(curve, getParticleCurveTime(curve, p), nextWord());
        } else {
            f.hold = sampleRange(fade + 0x04);
        }
        f.out = sampleRange(fade + 0x08);
        f.limit = uint16_t(readU32(fade, 0x0c) >> 16);
        f.flags = (stateBits & kHold) ? 1 : 0;
        // Kinds 5 and 6 first wait in phase 0 at factor 0, for at least one step.
        if (fadeKind >= 5) {
            f.counter = sampleRange(fade + 0x10);
            if (f.counter == 0) f.counter = 1;
            f.phase = 0;
            f.factor = 0.0f;
        } else if (f.in != 0) {
            f.phase = 1;
            f.counter = 0;
            // For in = 3 the factor begins at 1/4, and updateFade() takes it through 2/4 and 3/4
            // to 1.
            f.factor = 1.0f / float(f.in + 1);
        } else if (f.hold == 0) {
            f.phase = 3;
            f.counter = f.out ? f.out : 1;
            f.factor = 1.0f;
        } else {
            f.phase = 2;
            f.counter = f.hold;
            f.factor = 1.0f;
        }
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
    } else if (fadeKind == 3 || fadeKind == 4) {
        FadeCurve f{};
        f.out = sampleRange(fade + 0x00);
        f.counter = f.out;
        f.phase = 2;
        f.random = nextFloat();
        const uint8_t* curve = curveIn(fade, readU32(fade, 0x04));
        if (curve) {
            f.factor = std::fmax(0.0f, effect2d_curve::evalFloat(curve, getParticleCurveTime(curve, p), f.random));
            // Remembers that the curve changes over time; updateFade() evaluates it again only
            // when this bit is set.
            if (effect2d_curve::isAnimated(curve)) p->animated |= 0x100000;
        }
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
    } else if (fadeKind == 7 || fadeKind == 8) {
        FadeWave f{};
        std::memcpy(f.wave, fade, 32);
        f.period = sampleRange(fade + 0x20);
        f.out = sampleRange(fade + 0x24);
        f.counter = f.out;
        f.phase = 2;
        f.factor = effect2d_curve::evalWave(f.wave, 0.0f);
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
    }
}

namespace {

// Phases 2-4 of the curve and wave fades: the factor b of this step; false when the particle
// dies.
template <class Fade>
bool releasePhases(Fade& f, bool holding, bool release, float* b, uint16_t* stepFlags) {
    // Stays at full strength until the generator stops holding or the particle is released. The
    // step that notices this still returns 1; with no out time, the particle dies on the next one.
    if (f.phase == 2) {
        if (!holding || release) {
            if (f.out != 0) {
                f.phase = 3;
                f.counter = f.out;
            } else {
                f.phase = 4;
            }
        }
        *b = 1.0f;
        return true;
    }
    // With out = 4 the factor goes 3/4, 2/4, 1/4, and the fourth step ends the particle. This
    // phase is entered with a counter of at least 1, so the decrement cannot wrap.
    if (f.phase == 3) {
        if (--f.counter == 0) {
            f.phase = 4;
            *b = 0.0f;
            *stepFlags |= uEffect2D::kStepDie;
            return false;
        }
        *stepFlags |= uEffect2D::kStepFade;
        *b = float(f.counter) / float(f.out);
        return true;
    }
    *b = 0.0f;
    *stepFlags |= uEffect2D::kStepDie;
    return false;
}

}  // namespace

// Advances the fade by one step and returns false when the particle should die. The record is
// worked on as a local copy and must be written back on each path.
bool Generator::updateFade(Particle2D* p) {
    if (!fadeOffset) return true;
    uint8_t* record = fadeRecord(p);
    const bool holding = (stateBits & kHold) != 0;
    const bool release = (p->stepFlags & uEffect2D::kStepRelease) != 0;
    bool alive = true;
    if (isTimedFade(fadeKind)) {
        FadeTimed f;
        std::memcpy(&f, record, sizeof(f));
        // A released particle drops its hold for good, even while the generator goes on holding.
        if (release) f.flags &= uint8_t(~1u);
        switch (f.phase) {
        case 0:
            if (f.counter != 0) --f.counter;
            if (f.counter == 0) {
                if (f.in != 0) {
                    f.phase = 1;
                    f.counter = 0;
                    f.factor = 1.0f / float(f.in + 1);
                } else {
                    f.factor = 1.0f;
                    if (f.hold != 0) {
                        f.phase = 2;
                        f.counter = f.hold;
                    } else {
                        f.phase = 3;
                        f.counter = f.out ? f.out : 1;
                    }
                }
                p->stepFlags |= uEffect2D::kStepFade;
            }
            break;
        case 1:
            ++f.counter;
            if (f.counter < f.in) {
                f.factor = float(f.counter + 1) / float(f.in + 1);
            } else {
                f.factor = 1.0f;
                if (f.hold != 0) {
                    f.phase = 2;
                    f.counter = f.hold;
                } else if (holding && (f.flags & 1)) {
                    f.phase = 2;
                    f.counter = 1;
                } else if (f.out != 0) {
                    f.phase = 3;
                    f.counter = f.out;
                } else {
                    f.phase = 4;
                }
            }
            p->stepFlags |= uEffect2D::kStepFade;
            break;
        case 2:
            // While held, the hold counter stands still and limit counts down instead. A limit of
            // 20 ends the phase on the 20th held step; a limit of 0 leaves the hold open.
            if (!holding || !(f.flags & 1)) {
                if (f.counter != 0) --f.counter;
            } else if (f.limit != 0 && --f.limit == 0) {
                f.counter = 0;
            }
            if (f.counter == 0) {
                if (f.out != 0) {
                    f.phase = 3;
                    f.counter = f.out;
                } else {
                    f.phase = 4;
                }
            }
            break;
        case 3:
            if (f.counter != 0) --f.counter;
            if (f.counter != 0) {
                f.factor = float(f.counter) / float(f.out ? f.out : 1);
                p->stepFlags |= uEffect2D::kStepFade;
            } else {
                f.factor = 0.0f;
                f.phase = 4;
                p->stepFlags |= uEffect2D::kStepDie;
                alive = false;
            }
            break;
        default:
            p->stepFlags |= uEffect2D::kStepDie;
            alive = false;
            break;
        }
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
        return alive;
    }
    if (fadeKind == 3 || fadeKind == 4) {
        FadeCurve f;
        std::memcpy(&f, record, sizeof(f));
        float b;
        alive = releasePhases(f, holding, release, &b, &p->stepFlags);
        const uint8_t* curve = curveIn(fade, readU32(fade, 0x04));
        // A curve fade without its curve ends the particle on its first update.
        if (!curve) {
            f.factor = 0.0f;
            p->stepFlags |= uEffect2D::kStepDie;
            alive = false;
        } else if (p->animated & 0x100000) {
            const uint32_t t = getParticleCurveTime(curve, p);
            f.factor = std::fmax(0.0f, effect2d_curve::evalFloat(curve, t, f.random) * b);
            p->stepFlags |= uEffect2D::kStepFade;
            // A curve that does not loop ends the particle once it is past its last key and has
            // faded to 0. One that ends above 0 keeps the particle until the release phases finish
            // it.
            if (!effect2d_curve::isLooped(curve) && t >= effect2d_curve::lastKeyTime(curve, 12) && f.factor == 0.0f) {
                p->stepFlags |= uEffect2D::kStepDie;
                alive = false;
            }
        }
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
        return alive;
    }
    if (fadeKind == 7 || fadeKind == 8) {
        FadeWave f;
        std::memcpy(&f, record, sizeof(f));
        float b;
        alive = releasePhases(f, holding, release, &b, &p->stepFlags);
        ++f.elapsed;
        // A period of 0 steps plays as 1.
        const uint16_t period = f.period ? f.period : 1;
        f.factor = std::fmax(0.0f, effect2d_curve::evalWave(f.wave, float(f.elapsed) / float(period)) * b);
        p->stepFlags |= uEffect2D::kStepFade;
        // A nonzero word here makes the wave repeat, with elapsed brought back into the period.
        // Otherwise the wave runs on, and the particle dies when a full period has passed and the
        // factor is 0.
        if (readU32(f.wave, 12) != 0) {
            if (f.elapsed >= period) f.elapsed = uint16_t(f.elapsed % period);
        } else if (f.elapsed >= period && f.factor == 0.0f) {
            p->stepFlags |= uEffect2D::kStepDie;
            alive = false;
        }
        std::memcpy(record, &f, sizeof(f));
        p->fadeFactor = f.factor;
        return alive;
    }
    return true;
}

// Odd fade kinds scale the alpha byte, even ones the three colour bytes; without a fade kind the
// colour passes through.
uint32_t Generator::fadeColor(uint32_t color, float factor) const {
    const float scaled = factor * 256.0f;
    // Fixed point with 256 as one, so factor 1 leaves a channel exact: 255 * 256 >> 8 = 255.
    // Factor 0.5 gives 127. A NaN fails both comparisons and becomes 0.
    const uint32_t k = scaled >= 256.0f ? 256u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    if (fadeKind == 1 || fadeKind == 3 || fadeKind == 5 || fadeKind == 7) {
        return (color & 0x00ffffff) | ((((color >> 24) * k) >> 8) << 24);
    }
    if (fadeKind == 2 || fadeKind == 4 || fadeKind == 6 || fadeKind == 8) {
        uint32_t out = color & 0xff000000;
        for (uint32_t s = 0; s < 24; s += 8) out |= ((((color >> s) & 0xff) * k) >> 8) << s;
        return out;
    }
    return color;
}

// ---- motion ---------------------------------------------------------------------------------

void Generator::initMotion(Particle2D* p, const float* offsetDir) {
    float* m = motionRecord(p);
    const bool hasDir = (p->stepFlags & uEffect2D::kStepMoved) != 0;
    switch (motionKind) {
    // Keeps the direction and the offset from the emitter; moveParticle() adds the offset to the
    // current translation.
    case 0:
        m[0] = offsetDir[2];
        m[1] = offsetDir[3];
        m[2] = offsetDir[0];
        m[3] = offsetDir[1];
        break;
    case 1:
    case 2: {
        std::memset(m, 0, 64);
        // Curves for angle, speed and force exist for kind 1; kind 2 uses the ranges.
        const uint8_t* angleCurve = motionKind == 1 ? curveIn(motion, readU32(motion, 0x20)) : nullptr;
        float angle;
        if (angleCurve) {
            m[kAngleRandom] = nextFloat();
            angle = effect2d_curve::evalFloat(angleCurve, getParticleCurveTime(angleCurve, p), m[kAngleRandom]);
            if (effect2d_curve::isAnimated(angleCurve)) p->animated |= 0x200000;
        } else {
            angle = ranged(motion, 0x00);
        }
        float s, c;
        tableSinCos(angle, &s, &c);
        m[kDirX] = c;
        m[kDirY] = s;
        // Mixes the chosen angle with the placement direction by weight w: 0 keeps the angle, 1
        // uses the direction alone. An animated angle skips this, and its draw, because
        // moveParticle() sets the velocity from the curve.
        if (hasDir && !(p->animated & 0x200000)) {
            const float w = nextFloat() * readF32(emission, 0x5c) + readF32(emission, 0x58);
            m[kDirX] = (1.0f - w) * m[kDirX] + w * offsetDir[2];
            m[kDirY] = (1.0f - w) * m[kDirY] + w * offsetDir[3];
        }
        const uint8_t* speedCurve = motionKind == 1 ? curveIn(motion, readU32(motion, 0x24)) : nullptr;
        if (speedCurve) {
            m[kSpeedRandom] = nextFloat();
            m[kSpeed] = effect2d_curve::evalFloat(speedCurve, getParticleCurveTime(speedCurve, p), m[kSpeedRandom]);
            if (effect2d_curve::isAnimated(speedCurve)) p->animated |= 0x400000;
        } else {
            m[kSpeed] = ranged(motion, 0x08);
        }
        m[kAccel] = ranged(motion, 0x30);
        m[kGravX] = ranged(motion, 0x10);
        m[kGravY] = ranged(motion, 0x18);
        // Uses the blended direction as it stands; it is not brought back to length 1, so a blend
        // of differing directions also lowers the speed.
        m[kVelX] = m[kSpeed] * m[kDirX];
        m[kVelY] = m[kSpeed] * m[kDirY];
        if (motionKind == 1) {
            m[kVecX] = m[kAccel] * m[kDirX];
            m[kVecY] = m[kAccel] * m[kDirY];
            const uint8_t* force = curveIn(motion, readU32(motion, 0x28));
            if (force) {
                m[kForceRandom0] = nextFloat();
                m[kForceRandom1] = nextFloat();
                effect2d_curve::evalVec2(&m[kAccX], force, getParticleCurveTime(force, p), m[kForceRandom0],
                                         m[kForceRandom1]);
                if (effect2d_curve::isAnimated(force)) p->animated |= 0x800000;
            }
        }
        p->stepFlags |= uEffect2D::kStepMoved;
        break;
    }
    case 3: owner->initParticleMotion(this, p, m, offsetDir); break;
    default: break;
    }
}

// Moves the newest position copy, which step() has already filled with the last position, and then
// runs the fade, whose result decides whether the particle lives.
bool Generator::moveParticle(Particle2D* p) {
    float* m = motionRecord(p);
    float* pos = p->pos[p->newest()];
    switch (motionKind) {
    case 0:
        pos[0] = translation[0] + m[2];
        pos[1] = translation[1] + m[3];
        break;
    case 1: {
        // Accumulated gravity of kind 1 at kAccX/kAccY; the acceleration vector at kVecX/kVecY.
        const float dx = m[kVelX] + m[kAccX], dy = m[kVelY] + m[kAccY];
        m[kDirX] = dx;
        m[kDirY] = dy;
        normalise(&m[kDirX], &m[kDirY]);
        // The displacement was taken above, so what the curves set from here on shows in the next
        // step's movement.
        if (p->animated & 0x200000) {
            const uint8_t* angleCurve = motion + readU32(motion, 0x20);
            float s, c;
            tableSinCos(effect2d_curve::evalFloat(angleCurve, getParticleCurveTime(angleCurve, p), m[kAngleRandom]),
                        &s, &c);
            if (p->animated & 0x400000) {
                const uint8_t* speedCurve = motion + readU32(motion, 0x24);
                m[kSpeed] = effect2d_curve::evalFloat(speedCurve, getParticleCurveTime(speedCurve, p), m[kSpeedRandom]);
            }
            m[kVelX] = c * m[kSpeed];
            m[kVelY] = s * m[kSpeed];
        } else if (p->animated & 0x400000) {
            const uint8_t* speedCurve = motion + readU32(motion, 0x24);
            m[kSpeed] = effect2d_curve::evalFloat(speedCurve, getParticleCurveTime(speedCurve, p), m[kSpeedRandom]);
            // With only the speed animated the current heading is kept and its length replaced.
            float vx = m[kVelX], vy = m[kVelY];
            normalise(&vx, &vy);
            m[kVelX] = vx * m[kSpeed];
            m[kVelY] = vy * m[kSpeed];
        }
        // The force curve overwrites the gravity gathered so far, so just one step's gravity is
        // added to it below.
        if (p->animated & 0x800000) {
            const uint8_t* force = motion + readU32(motion, 0x28);
            effect2d_curve::evalVec2(&m[kAccX], force, getParticleCurveTime(force, p), m[kForceRandom0],
                                     m[kForceRandom1]);
        }
        m[kVelX] += m[kVecX];
        m[kVelY] += m[kVecY];
        m[kAccX] += m[kGravX];
        m[kAccY] += m[kGravY];
        pos[0] += dx;
        pos[1] += dy;
        p->stepFlags |= uEffect2D::kStepMoved;
        break;
    }
    case 2: {
        // Accumulated gravity of kind 2 at kVecX/kVecY.
        const float dx = m[kVelX] + m[kVecX], dy = m[kVelY] + m[kVecY];
        m[kDirX] = dx;
        m[kDirY] = dy;
        normalise(&m[kDirX], &m[kDirY]);
        // The next velocity is a share of this step's whole displacement, gravity included. With
        // kAccel 0.9, a displacement of 10 leaves a velocity of 9.
        m[kVelX] = m[kAccel] * dx;
        m[kVelY] = m[kAccel] * dy;
        m[kVecX] += m[kGravX];
        m[kVecY] += m[kGravY];
        pos[0] += dx;
        pos[1] += dy;
        p->stepFlags |= uEffect2D::kStepMoved;
        break;
    }
    case 3:
        // The unit may end the particle here, in which case the fade is not advanced.
        if (!owner->moveParticle(this, p, m)) return false;
        break;
    default: break;
    }
    return updateFade(p);
}

// ---- shader-parameter range -----------------------------------------------------------------

void Generator::refreshKindRange() {
    // Refreshes the two range words from the record's curve. Without a record or a curve, the
    // values loaded by start() stay.
    const uint16_t record = readU16(kind, 0x48);
    if (record == 0) return;
    const uint32_t offset = readU32(kind, record + 28);
    if (offset == 0) return;
    const uint8_t* curve = kind + offset;
    uint32_t t = getCurveTime(curve);
    // Clocks other than source 1 are read one step back, and time 0 stays 0 so that the unsigned
    // value does not wrap.
    if (t != 0 && effect2d_curve::timeSource(curve) != 1) --t;
    // Random values 0 and 1 give the two ends of the curve's range. Both are clamped to 0 to 1,
    // and high is never below low: 0.8 and 0.3 become 0.8 and 0.8. A NaN low becomes 0 and a NaN
    // high becomes low.
    float low = effect2d_curve::evalFloat(curve, t, 0.0f);
    low = std::isnan(low) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, low));
    float high = effect2d_curve::evalFloat(curve, t, 1.0f);
    high = std::isnan(high) ? low : std::fmin(1.0f, std::fmax(low, high));
    // The words hold raw float bits, the same form in which start() reads them from the record.
    std::memcpy(&rangeWords[0], &low, 4);
    std::memcpy(&rangeWords[1], &high, 4);
}
