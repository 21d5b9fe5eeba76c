/*
 * Checks a trail's block, sizes its memory, sets up new particles and advances their point
 * histories frame by frame. moveParticles sends each live particle through moveParticle, which
 * refreshes pattern, colour and width and then hands over to stepHistory; a false return frees the
 * particle. stepHistory edits only the world-space points, and rebaseHistory then derives the
 * slot-relative arrays from them, so it has to follow any change of points or position. The
 * recorded age in the step words ties these together, because pointCount computes from it how many
 * points are in use.
 */
#include "engine/effect/particle_trail.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_uv.h"


namespace trail_update {

float trailF32(const uint8_t* b, uint32_t at) { return effect_io::readF32(b, at); }
uint16_t trailU16(const uint8_t* b, uint32_t at) { return effect_io::readU16(b, at); }
uint32_t trailU32(const uint8_t* b, uint32_t at) { return effect_io::readU32(b, at); }

constexpr float kTrailTiny = 1.1920929e-7f;
// Second flag word: the colour curve is read again every frame.
constexpr uint32_t kTrailColourKeyed = 0x20000;
// Second flag word: the scale is animated.
constexpr uint32_t kTrailScaleAnimated = 0x100100;
// Particle flag bit 0: ends the particle; bit 1: the emission released it; bit 6: faded by the
// per-particle fade value.
constexpr uint32_t kTrailFlagReleased = 0x2;
constexpr uint32_t kTrailFlagFaded = 0x40;

JxVector3 trailPoint3(const JxVector3& v) { return {v.x, v.y, v.z, 0.0f}; }

JxVector3 trailSub3(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

float trailLength3(const JxVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A vector shorter than kTrailTiny comes back unscaled, which avoids a division by zero; callers
// can therefore receive a near-zero vector instead of a unit one.
JxVector3 trailNormalized(const JxVector3& v) {
    const float l = trailLength3(v);
    return l >= kTrailTiny ? JxVector3{v.x / l, v.y / l, v.z / l, 0.0f} : trailPoint3(v);
}

// base + truncation of (range x r).
uint32_t trailRangedU16(const uint8_t* block, uint32_t at, float r) {
    // With base 10, range 5 and r = 0.5 the product 2.5 is cut to 2 and the result is 12.
    return uint32_t{trailU16(block, at)} + uint32_t(float(trailU16(block, at + 2)) * r);
}

}  // namespace trail_update

using namespace trail_update;

// With step 4 and capacity 8, a recorded age of 9 gives 9 / 4 + 2 = 4 points. A step of 0 is read
// as 1 so that the division stays defined.
uint32_t TrailParticle::pointCount() const {
    const uint32_t s = step() ? step() : 1;
    const uint32_t k = recordedAge() / s + 2;
    const uint32_t n = capacity();
    return k < n ? k : n;
}

// ---- layout and set-up ---------------------------------------------------------------------

JxVector3* cParticleGeneratorTrail::relativePoints(TrailParticle* p, uint32_t slot) const {
    // The kind area holds three consecutive arrays of capacity() vectors: relative to slot 0,
    // relative to slot 1, then world space. The layout depends on the particle's capacity, so
    // trailWord must be set before any of these accessors is used.
    return reinterpret_cast<JxVector3*>(getKindArea(p)) + size_t{slot} * p->capacity();
}
const JxVector3* cParticleGeneratorTrail::relativePoints(const TrailParticle* p, uint32_t slot) const {
    return reinterpret_cast<const JxVector3*>(getKindArea(p)) + size_t{slot} * p->capacity();
}
JxVector3* cParticleGeneratorTrail::absolutePoints(TrailParticle* p) const {
    return reinterpret_cast<JxVector3*>(getKindArea(p)) + size_t{2} * p->capacity();
}
const JxVector3* cParticleGeneratorTrail::absolutePoints(const TrailParticle* p) const {
    return reinterpret_cast<const JxVector3*>(getKindArea(p)) + size_t{2} * p->capacity();
}

// Read from the block, not from the particle's trailWord, where bits 16 to 19 are the recording,
// held, envelope and pattern flags.
uint32_t cParticleGeneratorTrail::rowsPerSegment() const {
    return mpParticleBlock ? (trailU32(mpParticleBlock, trail_block::kTrailWord) >> 16) & 0xF : 0;
}

uint32_t cParticleGeneratorTrail::sparePoints() const {
    return mpParticleBlock ? (trailU32(mpParticleBlock, trail_block::kTrailWord) >> 20) & 0xF : 0;
}

uint64_t cParticleGeneratorTrail::scratchBytes() const {
    if (!mpParticleBlock) return 0;
    const uint64_t n = trailU32(mpParticleBlock, trail_block::kTrailWord) & 0xFFFF;
    const uint64_t r = rowsPerSegment(), e = sparePoints();
    // Each of the n - 1 segments gets r extra points; the test on n keeps n - 1 from wrapping at
    // zero. For n = 10, r = 3, e = 2 this is 10 + 27 + 2 = 39 points, so 2496 bytes plus 160 for
    // smoothing.
    const uint64_t points = n + (n ? r * (n - 1) : 0) + e;
    return 64 * points + (r ? 16 * n : 0);
}

const uint8_t* cParticleGeneratorTrail::uvScrollDescriptor() const {
    const uint32_t at = mpParticleBlock ? trailU16(mpParticleBlock, trail_block::kUvScroll) : 0;
    return at ? mpParticleBlock + at : nullptr;
}

bool cParticleGeneratorTrail::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // The trail has no use without its block: the history's size and step come from it.
    if (!mpParticleBlock || !checkParticleParameters(trail_block::kBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    const uint32_t n = trailU32(b, trail_block::kTrailWord) & 0xFFFF;
    // A history holds at least the birth point and the head, and the step divides the age.
    if (n < 2 || trailU16(b, trail_block::kStep) == 0) return false;
    if (!checkParticleCurve(trailU16(b, trail_block::kColourCurve), KEY_SIZE_COLOR)) return false;
    const uint32_t scroll = trailU16(b, trail_block::kUvScroll);
    if (scroll) {
        const rEffectList* list = getList();
        // Bytes from the block's start to the end of the list body. The descriptor must fit in
        // them before its two curve offsets at 0x30 and 0x34 are read.
        const uint64_t room = list->getBodySize() - uint64_t(b - list->getBody());
        if (scroll + uint64_t{trail_block::kUvScrollBytes} > room) return false;
        for (uint32_t axis = 0; axis < 2; ++axis)
            if (!checkParticleCurve(trailU32(b + scroll, 0x30 + 4 * axis), KEY_SIZE_FLOAT)) return false;
    }
    // 48 bytes a point are the three 16-byte vectors of the history arrays; 32 more are reserved
    // when the block names a UV scroll.
    const uint32_t history = (48 * n + 15) & ~15u;
    return layoutWorkBuffer(sizeof(TrailParticle), history + (scroll ? 32 : 0));
}

void cParticleGeneratorTrail::start() {
    cParticleGenerator::start();
    mVertexFormat = updateEmitDirection() ? kFormatFaded : kFormatPlain;
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    // Without a pattern resource the rotation flag keeps its earlier value. initParticle uses the
    // flag to choose the texture aspect.
    if (getPatternResource()) {
        const bool rotated = (trailU32(b, trail_block::kPatternFlags) & (1u << 12)) != 0;
        mGenFlags = rotated ? (mGenFlags | kGenRotatedTexture) : (mGenFlags & ~kGenRotatedTexture);
    }
    mColorPickMode = b[trail_block::kColourMode];
    takeFirstColors(b + trail_block::kFirstColours);
}

bool cParticleGeneratorTrail::allocBuffers() {
    // The scratch request comes first, so a refusal returns before the work buffer is allocated.
    const uint64_t need = scratchBytes();
    if (need > 0xFFFFFFFFu || !mpOwner->checkTempBuffSize(static_cast<uint32_t>(need))) return false;
    return allocWorkBuffer(0);
}

// Positions of both slots and the world-space points move by the same amount, so the relative
// arrays stay valid and are not touched.
void cParticleGeneratorTrail::translate(const JxVector3& d) {
    cParticleGenerator::translate(d);
    for (Particle* q = mpActiveHead; q; q = q->next()) {
        auto* p = static_cast<TrailParticle*>(q);
        for (JxVector3& s : p->pos) s = {s.x + d.x, s.y + d.y, s.z + d.z, s.w};
        JxVector3* a = absolutePoints(p);
        for (uint32_t i = 0; i < p->capacity(); ++i) a[i] = {a[i].x + d.x, a[i].y + d.y, a[i].z + d.z, a[i].w};
    }
}

// ---- birth ---------------------------------------------------------------------------------

void cParticleGeneratorTrail::ownerHook(TrailParticle* p, bool intoBoth) {
    const uint32_t c = p->currentSlot();
    mpOwner->adjustParticleColors(this, &p->colour[c], 1, &p->mSizeFixed[c]);
    // At birth both slots get the adjusted values, so the slot that has no earlier frame does not
    // keep the unadjusted colour and size.
    if (intoBoth) {
        p->colour[c ^ 1] = p->colour[c];
        p->mSizeFixed[c ^ 1] = p->mSizeFixed[c];
    }
}

bool cParticleGeneratorTrail::initParticle(Particle* particle, EmitContext* context) {
    if (!cParticleGenerator::initParticle(particle, context)) return false;
    auto* p = static_cast<TrailParticle*>(particle);
    const uint8_t* b = mpParticleBlock;
    // The history: capacity, recording, envelope flags and step.
    TrailWords words;
    p->initTrailWords(words, b);
    p->trailWord = words.control;
    // The recorded age starts at 0, which makes pointCount give two points: the birth point and
    // the head.
    p->setTrailStepWords({0, words.second, static_cast<uint16_t>(words.control & 0xFFFF)});
    p->cutLength = 0.0f;
    if (p->trailWord & kTrailEnvelope) {
        p->taperRate = randomFloatB() * trailF32(b, trail_block::kTaperRate + 4) + trailF32(b, trail_block::kTaperRate);
        uint32_t a = trailRangedU16(b, trail_block::kTaperAge, randomFloatB());
        const uint32_t fadeIn = trailRangedU16(b, trail_block::kFadeIn, randomFloatB());
        const uint32_t hold = trailRangedU16(b, trail_block::kHold, randomFloatB());
        const uint32_t fadeOut = trailRangedU16(b, trail_block::kFadeOut, randomFloatB());
        // A rate that is zero, negative or not a number turns the taper off by giving it an age
        // that is not reached.
        if (!(p->taperRate > 0.0f)) a = kTrailNever;
        p->taperAge = static_cast<uint16_t>(a);
        p->fadeInEnd = static_cast<uint16_t>(fadeIn);
        // The spans are stored as running end ages: fade-in 5, hold 10 and fade-out 20 become 5,
        // 15 and 35.
        p->holdEnd = static_cast<uint16_t>(fadeIn + hold);
        p->fadeOutEnd = static_cast<uint16_t>(fadeIn + hold + fadeOut);
    } else {
        p->taperRate = 0.0f;
        p->taperAge = kTrailNever;
        // With a fade-in end of 0 the age test in stepHistory is never true, so recording goes on
        // only while the held bit is set.
        p->fadeInEnd = 0;
        p->holdEnd = kTrailNever;
        p->fadeOutEnd = kTrailNever;
    }
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    uint16_t kindField = 0;
    p->initPatternTrail(p->pattern, kindField, getPatternResource(), setup);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[trail_block::kSubPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    // The repeat factor counts texture lengths per unit of width; a texture set without a
    // texture counts as square.
    const float w = mpTextureSet ? mpTextureSet->getWidth() : 0.0f;
    const float h = mpTextureSet ? mpTextureSet->getHeight() : 0.0f;
    float aspect = 1.0f;
    // A 256 by 64 texture gives an aspect of 4, or 0.25 when rotated.
    if (w > 0.0f && h > 0.0f) aspect = rotatedTexture() ? h / w : w / h;
    p->repeat = (randomFloatB() * trailF32(b, trail_block::kRepeat + 4) + trailF32(b, trail_block::kRepeat)) * aspect;
    p->uvScrollAt = 0;
    if (const uint8_t* scroll = uvScrollDescriptor()) {
        p->uvScrollAt = static_cast<uint16_t>(mStride - 32);
        initParticleVec2Param(p, scroll, p->uvScrollAt);
    }
    initParticleSize(p);
    uint32_t colour;
    if (const KeyCurve* curve = getParticleCurveAt(trail_block::kColourCurve)) {
        const uint32_t word = randomWordB();
        // The seed lies between 0 and 256: a non-zero low byte is taken as it is (0x2A3 gives
        // 0xA3), and a zero low byte leaves bit 8 to decide between 0 and 256.
        const uint32_t seed = (word & 0xFF) ? (word & 0xFF) : (word & 0x100);
        evalKeyRangeColor(&colour, curve, getCurveTime(curve, p), seed);
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kTrailColourKeyed;
        // Kept so that moveParticle evaluates a keyed curve with the seed of the birth, not with a
        // new one each frame.
        p->colourSeed = static_cast<uint16_t>(seed);
    } else {
        pickPrimaryColor(&colour);
        p->colourSeed = 0;
    }
    p->baseColour = colour;
    p->colour[0] = p->colour[1] = colour;
    const float s = initParticleScale(p, 0.0f);
    p->widthFactor = randomFloatB() * trailF32(b, trail_block::kWidth + 4) + trailF32(b, trail_block::kWidth);
    p->width[0] = p->width[1] = p->widthFactor * mScale * s;
    resetHistory(p);
    if (EmitDirection* d = getParticleEmitDirection(p)) {
        const uint32_t at = trailU16(b, trail_block::kDrawParam);
        d->update(at ? b + at : nullptr, mpJoint);
    }
    if (mKindWord & 0x0F000000u) ownerHook(p, true);
    p->jitterAmplitude = trailF32(b, trail_block::kJitter);
    // There is no travel direction yet, so the z axis stands in. The amplitude has to be set
    // first, since rollJitter scales by it.
    rollJitter(p, {0.0f, 0.0f, 1.0f, 0.0f});
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// Puts every world-space point on the particle, so the relative ones are zero and the trail starts
// with no length. The particle's position and capacity must already be set.
void cParticleGeneratorTrail::resetHistory(TrailParticle* p) {
    const uint32_t n = p->capacity();
    JxVector3* r0 = relativePoints(p, 0);
    JxVector3* r1 = relativePoints(p, 1);
    JxVector3* a = absolutePoints(p);
    const JxVector3 at = trailPoint3(p->current());
    for (uint32_t i = 0; i < n; ++i) {
        r0[i] = r1[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        a[i] = at;
    }
}

// The result is k times the cross product of (s, c, 0) and v, so it is perpendicular to v. For v =
// (0, 0, 1), amplitude 2, r1 = 0.5 and r2 = 0.75, k is 1 and the jitter is about (0.5, -0.87, 0).
// The table index comes from seed, particle index and age, so equal inputs repeat the same vector.
void cParticleGeneratorTrail::rollJitter(TrailParticle* p, const JxVector3& v) {
    const uint32_t index = (mSeed & 0xFFFF) + p->index + p->age;
    const float r1 = particleRandomFloat(index);
    const float r2 = particleRandomFloat(index + 1);
    const float c = 2.0f * r2 - 1.0f;
    // The clamp at 0 keeps rounding from passing a negative value to the square root.
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float k = p->jitterAmplitude * r1;
    p->jitter = {k * (c * v.z), k * (-s * v.z), k * (s * v.y - c * v.x), 0.0f};
}

// ---- steps ---------------------------------------------------------------------------------

void cParticleGeneratorTrail::rebaseHistory(TrailParticle* p, bool both) {
    const uint32_t k = p->pointCount();
    JxVector3* a = absolutePoints(p);
    const JxVector3 current = trailPoint3(p->current());
    // The head is pinned to the particle before the subtraction, so its entry in the current
    // slot's relative array is zero.
    a[k - 1] = current;
    JxVector3* rc = relativePoints(p, p->currentSlot());
    for (uint32_t i = 0; i < k; ++i) rc[i] = trailSub3(a[i], current);
    if (!both) return;
    const JxVector3 previous = trailPoint3(p->previous());
    // Taking the previous position from the same world points makes position plus relative point
    // give the same place from either slot. Without this pass the previous slot keeps what an
    // earlier call wrote.
    JxVector3* rp = relativePoints(p, p->previousSlot());
    for (uint32_t i = 0; i < k; ++i) rp[i] = trailSub3(a[i], previous);
}

bool cParticleGeneratorTrail::stepHistory(TrailParticle* p) {
    // The held bit survives only while the kind asks for holding and the particle has not been
    // released; nothing in this step sets it again.
    if (!((mKindWord & kKindHold) && !(p->flags & kTrailFlagReleased))) p->trailWord &= ~kTrailHeld;
    Particle::TrailStepWords words = p->trailStepWords();
    if (!(p->trailWord & kTrailRecording)) {
        // The tail ages out over the hold and fade-out spans after the last recorded frame.
        if (uint32_t{p->fadeOutEnd} - p->fadeInEnd < p->age - words.steps) {
            // words.steps is the age of the last recorded frame. With fadeInEnd 5, fadeOutEnd 35
            // and recording stopped at age 40, the particle lasts through age 70 and is removed at
            // 71.
            p->flags |= Particle::kRemove;
            return false;
        }
    } else {
        const uint32_t step = words.stepsPerPoint;
        const uint32_t n = p->capacity();
        // On a boundary the point count grows by one, or the array shifts when full. Either way
        // the former head becomes a[k - 2], the newest fixed point. With step 4 and capacity 5,
        // age 12 fills the history and age 16 is the first to shift it.
        const uint32_t q = p->age / step, rem = p->age % step;
        uint32_t k = q + 2;
        const bool boundary = rem == 0;
        JxVector3* a = absolutePoints(p);
        if (k > n) {
            k = n;
            const JxVector3 old = a[0];
            if (boundary) {
                for (uint32_t i = 0; i + 1 < n; ++i) a[i] = a[i + 1];
            } else {
                // Point 0 slides toward point 1 and reaches it when the next boundary drops it.
                const float f = 1.0f / float(step - rem + 1);
                // For step 4 the factors are 1/4, 1/3 and 1/2, which move the point by equal
                // quarters of the original gap as long as a[1] stays still; the shift at the
                // boundary removes the last quarter.
                a[0] = {a[0].x + (a[1].x - a[0].x) * f, a[0].y + (a[1].y - a[0].y) * f,
                        a[0].z + (a[1].z - a[0].z) * f, 0.0f};
            }
            // Sums the length taken off the tail by slides and shifts alike, which is why the old
            // point is copied before either.
            p->cutLength += trailLength3(trailSub3(a[0], old));
        }
        JxVector3& drift = a[k - 2];
        drift = {drift.x + p->jitter.x, drift.y + p->jitter.y, drift.z + p->jitter.z, 0.0f};
        // Rolled after the drift above, so a new fixed point first moves by the old vector and
        // takes the new one from the next frame on.
        if (boundary) rollJitter(p, trailNormalized(trailSub3(trailPoint3(p->current()), a[k - 2])));
        words.steps = static_cast<uint16_t>(p->age);
        // Must be written before rebaseHistory, whose pointCount call reads the recorded age;
        // otherwise the head would go into the previous frame's last entry.
        p->setTrailStepWords(words);
        // Decided after this frame was recorded: with fadeInEnd 5 and no hold, the step at age 5
        // still records and is the last to do so.
        const bool recording = (p->trailWord & kTrailHeld) || p->age < p->fadeInEnd;
        p->trailWord = recording ? (p->trailWord | kTrailRecording) : (p->trailWord & ~kTrailRecording);
    }
    const bool both = (mpJoint && (mpJoint->mFlags & uEffectJoint::kEveryStep)) || (mKindWord & kKindPostUpdate);
    // Also runs once recording has stopped: the point count is then frozen, but the head entry
    // still follows the particle.
    rebaseHistory(p, both);
    return true;
}

// Writes only the current slot's values, so the previous slot keeps last frame's. The history step
// comes last, and false from the pattern, the scale or the history ends the particle.
bool cParticleGeneratorTrail::moveParticle(TrailParticle* p) {
    const uint32_t c = p->currentSlot();
    if (p->flags & Particle::kPatternRunning) {
        if (!updatePatternFrame(p, &p->pattern.mCounter, p->pattern.mPatternRandom)) return false;
        p->pattern.mPatternFrame[c] = p->pattern.mCounter.mFrame;
    }
    if (p->uvScrollAt) updateParticleFloatParam(p, uvScrollDescriptor(), p->uvScrollAt);
    updateParticleSize(p);
    if (p->spawnFlags & kTrailColourKeyed) {
        if (const KeyCurve* curve = getParticleCurveAt(trail_block::kColourCurve))
            evalKeyRangeColor(&p->baseColour, curve, getCurveTime(curve, p), p->colourSeed);
    }
    if (p->flags & kTrailFlagFaded) {
        float fade;
        std::memcpy(&fade, getFadeRecord(p), 4);
        // Fades from baseColour, not from the last faded result, so the fade does not build up
        // over frames.
        fadeColor(&p->colour[c], p->baseColour, fade);
    } else {
        p->colour[c] = p->baseColour;
    }
    if ((p->spawnFlags & kTrailScaleAnimated) && !updateParticleScale(p, 0.0f)) return false;
    p->width[c] = p->mScale[c] * p->widthFactor * mScale;
    return stepHistory(p);
}

bool cParticleGeneratorTrail::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* q = mpActiveHead; q;) {
        ++mParticleCount;
        if (!moveParticle(static_cast<TrailParticle*>(q))) {
            // The walk continues from the pointer freeParticle returns, since q must not be read
            // after it is freed. The count above already includes the particles removed here.
            q = freeParticle(q);
            continue;
        }
        q = q->next();
    }
    // A second pass, because moveParticle rewrites the current colour and would undo an adjustment
    // made before it.
    if (mKindWord & 0x0F000000u)
        for (Particle* q = mpActiveHead; q; q = q->next()) ownerHook(static_cast<TrailParticle*>(q), false);
    if (mExtraOffset && mpActiveHead) rotateParticleOffsets();
    return true;
}

void cParticleGeneratorTrail::postUpdate() {
    updateScale();
    if (mpMotionData) prepareExtraData(true);
    if (!mpActiveHead || !(mStateFlags & kStateRunning)) return;
    for (Particle* q = mpActiveHead; q; q = q->next()) {
        updateParticleExtra(q);
        // Runs after updateParticleExtra, so a position changed since the step is picked up by the
        // head and by the relative points of both slots.
        rebaseHistory(static_cast<TrailParticle*>(q), true);
    }
}
