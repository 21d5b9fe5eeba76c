/*
 * Draws ribbons that trail behind particles, each held as two edges, A and B, whose past positions
 * sit in a per-particle history with the newest first. A move step writes the size, colour, scale,
 * rotation and width of the current slot, then derives the two edge points from them and pushes
 * these onto the history. Previous and current slots are kept side by side so that drawing can
 * blend between two steps. When drawing, the history is gathered into caller-supplied scratch
 * memory, smoothed with cubic curves, cut into rows and optional width slices, and written as
 * 32-byte vertices. The scratch size and its layout are worked out in two separate functions that
 * must agree.
 */
#include "engine/effect/particle_polygon_strip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_trail_points.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

namespace {
namespace ribbon {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;
using particle_math::kMinLength;
using particle_math::lerp;
using particle_math::lerpColour;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::put16;
using particle_math::rotateRows;
using particle_math::truncInt;

using S = cParticleGeneratorPolygonStrip;

// Tested in the flags of the draw parameters: when set, the fade is worked out for each particle,
// else once for the whole generator.
constexpr uint32_t kFadePerParticle = 0x4;
// Upper limit that writeWidthSlices accepts; more slices than this draw nothing.
constexpr uint32_t kMaxSlices = 3;

// Reduces a random word to a key of 1 to 255 from its low byte, or to 0 or 256 when that byte is
// zero. 0x1234 gives 52, 0x0100 gives 256 and 0x0200 gives 0.
uint16_t colourKey(uint32_t word) {
    const uint32_t low = word & 0xFF;
    return uint16_t(low ? low : word & 0x100);
}

// 128 + 127.5 c, truncated: the byte of one unit-vector component.
uint8_t packUnit(float c) { return uint8_t(truncInt(c * 127.5f + 128.0f)); }

// True length, used for segment lengths that have to add up along the strip.
float distance(const JxVector3& a, const JxVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Squared length, which avoids the root when only a comparison is needed; limits compared with it
// must be squared too.
float distanceSq(const JxVector3& a, const JxVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// These helpers set the fourth component to zero, whatever the inputs hold there.
JxVector3 add(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
JxVector3 sub(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
JxVector3 scaled(const JxVector3& a, float k) { return {a.x * k, a.y * k, a.z * k, 0.0f}; }

// The colour with its alpha times factor / 256.
uint32_t scaleAlpha(uint32_t colour, uint32_t factor) {
    // A factor of 256 leaves alpha as it is, and 128 turns 255 into 127. The result is masked to a
    // byte, so a factor above 256 can wrap instead of saturating.
    const uint32_t a = ((colour >> 24) * factor) >> 8;
    return (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;
}

// Scratch layout of one particle's draw (see scratchBytes).
struct Scratch {
    // Edge A and edge B points of one particle, newest first, with historyRoom entries each. The
    // struct's order is not the memory order: the lengths come after both row arrays.
    JxVector3* a;
    JxVector3* b;
    float* lengths;
    JxVector3* rowsA;
    JxVector3* rowsB;
    StripCorner* corners;
};

// At least four points per edge, because buildStripQuads expands three gathered points to four in
// place.
uint32_t historyRoom(uint32_t c) { return std::max(c, 4u); }

// Carves the block in the order points, rows, lengths, corners. The sizes must match scratchBytes:
// a change to one without the other makes the arrays run past the buffer.
Scratch layScratch(void* base, uint32_t c, uint32_t n) {
    auto* bytes = static_cast<uint8_t*>(base);
    const uint32_t room = historyRoom(c);
    Scratch s;
    s.a = reinterpret_cast<JxVector3*>(bytes);
    s.b = s.a + room;
    s.rowsA = s.b + room;
    s.rowsB = s.rowsA + (n + 1);
    s.lengths = reinterpret_cast<float*>(s.rowsB + (n + 1));
    // Rounds the offset from the base up to a multiple of 16, as scratchBytes does. With room 10
    // and n 4 the offset is 320 + 160 + 40 = 520, so the corners start at 528.
    const size_t cornersAt = (size_t(reinterpret_cast<uint8_t*>(s.lengths + room) - bytes) + 15) & ~size_t{15};
    s.corners = reinterpret_cast<StripCorner*>(bytes + cornersAt);
    return s;
}

}  // namespace ribbon
}  // namespace

// ---- particle helpers ----------------------------------------------------------------------

const uint8_t* Particle::getStripPatternRecord(const rEffectAnim* resource, float t) const {
    // Returns null when there is no resource or no pattern is running, which getStripUVs takes as
    // the whole texture.
    if (!resource || !(flags & kPatternRunning)) return nullptr;
    return getPatternRecord(ribbon::S::bodyOf(this)->pattern, resource, t);
}

// Fills just the two colours and the size; the other fields are set once per draw by writeStrips
// and shared by the particles. Returns false when both ends are fully transparent, leaving the
// size of the previous particle in the record, so the caller must then skip the particle.
bool Particle::fillStripDrawRecord(StripDrawRecord* record, uint32_t t256, uint32_t alpha) const {
    const auto* body = ribbon::S::bodyOf(this);
    const uint32_t before = previousSlot(), now = currentSlot();
    record->headColour = ribbon::scaleAlpha(ribbon::lerpColour(body->colour[before][0], body->colour[now][0], t256), alpha);
    record->tailColour = ribbon::scaleAlpha(ribbon::lerpColour(body->colour[before][1], body->colour[now][1], t256), alpha);
    if ((record->headColour >> 24) == 0 && (record->tailColour >> 24) == 0) return false;
    record->size = uint32_t(lerpSize(t256)) & 0xFFFF;
    return true;
}

// ---- set-up --------------------------------------------------------------------------------

cParticleGeneratorPolygonStrip::~cParticleGeneratorPolygonStrip() = default;

// The base set-up runs first, since the block and its length have to be accepted before any field
// is read from it.
bool cParticleGeneratorPolygonStrip::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    using ribbon::readU16;
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    // Each curve is checked against the key size its reader uses, so initParticle and moveParticle
    // only meet curves that passed here.
    if (!checkParticleCurve(readU16(b, kParamHeadCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(b, kParamTailCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU16(b, kParamRotationCurve), KEY_SIZE_VEC3) ||
        !checkParticleCurve(readU16(b, kParamWidthCurve), KEY_SIZE_FLOAT))
        return false;
    if (!anglesFit(*this, kParamDirectionAngles, roomAfterBlock(*this))) return false;
    // 32 bytes per history step: one 16-byte point for edge A and one for edge B.
    return layoutWorkBuffer(kRecordSize, capacity() * 32);
}

void cParticleGeneratorPolygonStrip::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    applyDrawModeBits(ribbon::readU32(b, kParamDrawMode));
    // Selects the draw path: draw() sends the faded format through the draw parameters and the
    // plain one straight to writeStrips.
    mVertexFormat = updateEmitDirection() ? kFormatFaded : kFormatPlain;
    startFirstColours(*this, kParamColourMode, kParamColours);
    // The same low four bits decide in initParticle whether the tail has its own colour, so the
    // second colours are loaded only when they will be picked from.
    if (b[kParamStripMode] & 0xF) {
        takeSecondColors(b + kParamSecondColours);
    }
}

uint32_t cParticleGeneratorPolygonStrip::scratchBytes() const {
    // Both edges' gathered points (at least four each: three points are drawn as four), the
    // rows of one segment on both edges, the segment lengths, then the slice builder's corners.
    const uint32_t room = ribbon::historyRoom(capacity());
    // Two edges at 16 bytes a point, two rows arrays of rows() + 1 points, and one float per
    // point. The sum is rounded up to 16 to match where layScratch puts the corners.
    uint32_t bytes = 32 * room + 32 * (rows() + 1) + 4 * room;
    bytes = (bytes + 15) & ~15u;
    // writeWidthSlices writes 2 s + 4 corners, so 2 s + 8 leaves four to spare. Without slices no
    // corners are reserved and emitCorners gets its quad from the stack.
    if (const uint32_t s = slices()) bytes += (2 * s + 8) * uint32_t(sizeof(StripCorner));
    return bytes;
}

bool cParticleGeneratorPolygonStrip::allocBuffers() {
    // The owner's temporary buffer has to hold one particle's scratch; it is reused from particle
    // to particle during a draw.
    if (!mpOwner || !mpOwner->checkTempBuffSize(scratchBytes())) return false;
    return allocWorkBuffer(0);
}

// Moves the whole strip along with its particles. Without shifting the stored points as well, the
// ribbon would stretch from its old place to the new one.
void cParticleGeneratorPolygonStrip::translate(const JxVector3& d) {
    translateWithParticles(*this, d);
    const uint32_t c = capacity();
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        Body* body = bodyOf(p);
        // Both slots move, or the next blend between them would sweep across the whole offset.
        for (uint32_t s = 0; s < 2; ++s) {
            body->edgeA[s] = ribbon::add(body->edgeA[s], d);
            body->edgeB[s] = ribbon::add(body->edgeB[s], d);
        }
        JxVector3* a = historyA(p);
        JxVector3* b = historyB(p);
        // The full capacity is shifted, not just the first body->length entries; resetStrip fills
        // every entry, so all of them hold real points.
        for (uint32_t i = 0; i < c; ++i) {
            a[i] = ribbon::add(a[i], d);
            b[i] = ribbon::add(b[i], d);
        }
    }
}

// ---- edges and history ---------------------------------------------------------------------

void cParticleGeneratorPolygonStrip::updateEdges(Particle* p, uint32_t slot) const {
    // Derives both edge points of one slot from that slot's position, rotation, scale and width,
    // so those must be written first.
    Body* body = bodyOf(p);
    const JxVector3 direction = travelDirection(p);
    const float k = p->mScale[slot];
    JxMatrix44 m;
    buildParticleMatrixModel(m, p->flags & 0xFFFF, p->mRotation[slot], direction, {k, k, k, 0.0f});
    JxVector4 axis;
    // Four bits of the mode word choose the axis across which the strip is widened; the particle's
    // matrix then turns it.
    getAxisVector(axis, (mModeWord >> 20) & 0xF);
    const JxVector3 d = ribbon::rotateRows(m, {axis.x, axis.y, axis.z, 0.0f});
    const JxVector3& at = p->pos[slot];
    const float w = body->width[slot];
    const float ratio = body->edgeRatio;
    // The ratio splits the width around the particle. With ratio 0.25 and width 8, edge A lies 6
    // along d and edge B 2 behind it; 0.5 centres the strip. The span is the width times the
    // length of d for any ratio.
    body->edgeA[slot] = ribbon::add(at, ribbon::scaled(d, (1.0f - ratio) * w));
    body->edgeB[slot] = ribbon::sub(at, ribbon::scaled(d, ratio * w));
}

// Makes both slots equal, so a blend between them yields the same point for any time fraction.
void cParticleGeneratorPolygonStrip::copyEdgesToPrevious(Particle* p) const {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    body->edgeA[before] = body->edgeA[now];
    body->edgeB[before] = body->edgeB[now];
}

// Collapses the strip onto the current edges and draws a new freeze time. Position, rotation,
// scale and width of the current slot must be set before the call.
void cParticleGeneratorPolygonStrip::resetStrip(Particle* p) {
    Body* body = bodyOf(p);
    updateEdgesCurrent(p);
    copyEdgesToPrevious(p);
    const uint32_t now = p->currentSlot();
    JxVector3* a = historyA(p);
    JxVector3* b = historyB(p);
    // Every entry gets the current edge, so old points cannot reappear as the length grows again.
    for (uint32_t i = 0, c = capacity(); i < c; ++i) {
        a[i] = body->edgeA[now];
        b[i] = body->edgeB[now];
    }
    ++mRandomB;
    // The length starts at zero; gatherStripPoints needs two points, so nothing is drawn until
    // advanceStrip has pushed twice.
    body->length = 0;
    const uint8_t* blk = mpParticleBlock;
    const uint16_t base = ribbon::readU16(blk, kParamFreezeBase);
    const uint16_t range = ribbon::readU16(blk, kParamFreezeRange);
    // The range is inclusive: base 10 and range 5 give 10 to 15. Widening to 32 bits before adding
    // one keeps the divisor from wrapping to zero at range 0xFFFF.
    body->freeze = range ? uint16_t(base + randomWordB() % (uint32_t(range) + 1)) : base;
}

void cParticleGeneratorPolygonStrip::setInitialRotation(Particle* p, const JxVector3& angles,
                                                        const JxVector3& rate) const {
    // Both slots start with the same angles, so the first blend does not turn the particle from a
    // stale value.
    p->mRotation[0] = p->mRotation[1] = {angles.x, angles.y, angles.z, 0.0f};
    p->mRotationDelta = {rate.x, rate.y, rate.z, 0.0f};
}

// Counts down once per strip step and freezes the strip when the counter reaches zero. A counter
// of 3 freezes at the end of the third step; one that starts at zero never freezes.
void cParticleGeneratorPolygonStrip::tickFreeze(Particle* p) {
    Body* body = bodyOf(p);
    if (body->freeze == 0) return;
    if (--body->freeze != 0) return;
    // Equal slots hold the edges still while the time fraction keeps changing.
    copyEdgesToPrevious(p);
    p->spawnFlags |= kStepFrozen;
    // The movers keep a particle in state 0 without moving it.
    getMotionWork(p)->mState &= uint8_t(~3u);
}

// Adds the current edges to the front of the history. A frozen strip returns at once, so its
// history, length and counter stay as they were.
void cParticleGeneratorPolygonStrip::advanceStrip(Particle* p) {
    if (p->spawnFlags & kStepFrozen) return;
    // The reset comes before the push, so the step that follows it already starts a new trail of
    // length 1. It also draws the freeze time again.
    if (mpOwner && (mpOwner->getControl() & uBaseEffect::kChainResetFlag)) resetStrip(p);
    updateEdgesCurrent(p);
    // Under the same joint flag or kind bit that moveExtra tests, the previous slot's edges are
    // derived again as well, so that both slots use the present state of the generator.
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & kKindPostUpdate)) updateEdgesPrevious(p);
    Body* body = bodyOf(p);
    const uint32_t c = capacity();
    JxVector3* a = historyA(p);
    JxVector3* b = historyB(p);
    // Runs from the oldest entry down so each point is copied before it is overwritten; the
    // opposite order would spread entry 0 over the whole history.
    for (uint32_t i = c; i-- > 1;) {
        a[i] = a[i - 1];
        b[i] = b[i - 1];
    }
    if (c) {
        const uint32_t now = p->currentSlot();
        a[0] = body->edgeA[now];
        b[0] = body->edgeB[now];
    }
    // Grows by one per step up to the capacity: with capacity 4 the lengths are 1, 2, 3, 4, 4.
    // Once full, each push drops the oldest point.
    body->length = uint16_t(std::min<uint32_t>(body->length + 1u, c));
    // Comes after the push, so the step that freezes the strip still records its last position.
    tickFreeze(p);
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorPolygonStrip::initParticle(Particle* p, EmitContext* c) {
    using ribbon::readF32;
    using ribbon::readU16;
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    body->zero = 0;
    body->capacity = b[kParamCapacity];
    body->spare = b[kParamSpare];
    // The low four bits hold the colour mode; 0x40 is set for every particle.
    body->colourMode = uint8_t((b[kParamStripMode] & 0xF) | 0x40);
    body->edgeRatio = readF32(b, kParamEdgeRatio);
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    p->initPatternStrip(body->pattern, getPatternResource(), setup);
    body->patternFlags = uint16_t(setup.flags);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    const uint32_t now = p->currentSlot();
    // Head colour.
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamHeadCurve))) {
        // The key is kept in the record because moveParticle evaluates the curve with it again; a
        // new random key each step would make the colour flicker.
        body->colourKey[0] = ribbon::colourKey(randomWordB());
        evalKeyRangeColor(&body->baseColour[0], curve, getCurveTime(curve, p), body->colourKey[0]);
        // A curve taken at birth sets no step flag, so its colour is read just this once.
        if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepHeadCurve;
    } else {
        pickPrimaryColor(&body->baseColour[0]);
    }
    // The unfaded colour stays in baseColour, and the faded copy goes to both slots so the first
    // blend has no jump.
    fadeColor(&body->colour[0][0], body->baseColour[0], c->mFade);
    body->colour[1][0] = body->colour[0][0];
    // Tail colour: its own in a colour mode, else the head's.
    if (b[kParamStripMode] & 0xF) {
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamTailCurve))) {
            body->colourKey[1] = ribbon::colourKey(randomWordB());
            evalKeyRangeColor(&body->baseColour[1], curve, getCurveTime(curve, p), body->colourKey[1]);
            if (!curve->isTakenAtBirth()) p->spawnFlags |= kStepTailCurve;
        } else {
            pickSecondaryColor(&body->baseColour[1]);
        }
        fadeColor(&body->colour[0][1], body->baseColour[1], c->mFade);
        body->colour[1][1] = body->colour[0][1];
    } else {
        // Without a colour mode the tail repeats the head in both the base and the faded colours.
        body->baseColour[1] = body->baseColour[0];
        body->colour[0][1] = body->colour[1][1] = body->colour[now][0];
    }
    initParticleScale(p, 0.0f);
    // Rotation and its rate.
    ValueRange3 rotation, rate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
    initParticleRotation(p, rotation, rate, readU16(b, kParamRotationCurve));
    // Copies the angles chosen for the current slot into both slots.
    setInitialRotation(p, p->mRotation[now], p->mRotationDelta);
    // Width: a curve read at birth or every step, or a base and a rate.
    float w;
    // Stays true unless the width curve is stepped. A curve taken at birth therefore still gets a
    // width rate on top of its starting value.
    bool drawRate = true;
    if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamWidthCurve))) {
        const float u = randomFloatB();
        w = std::max(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), u));
        if (!curve->isTakenAtBirth()) {
            p->spawnFlags |= kStepWidthCurve;
            // For a stepped curve widthRate holds the random number for the key range, not a rate;
            // moveParticle passes it back to the curve every step.
            body->widthRate = u;
            drawRate = false;
        }
    } else {
        // Base plus a random share of the spread stored in the float after it.
        w = readF32(b, kParamWidth) + randomFloatB() * readF32(b, kParamWidth + 4);
    }
    if (drawRate) {
        body->widthRate = readF32(b, kParamWidthRate) + randomFloatB() * readF32(b, kParamWidthRate + 4);
        // A zero rate sets no flag, and moveParticle then just carries the width over.
        if (body->widthRate != 0.0f) p->spawnFlags |= kStepWidthRate;
    }
    body->width[0] = body->width[1] = w;
    // Has to follow position, scale, rotation and width, since the edges that fill the history are
    // computed from all of them.
    resetStrip(p);
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        // An offset of zero means there are no angles, and null is passed instead.
        const uint16_t at = readU16(b, kParamDirectionAngles);
        direction->update(at ? b + at : nullptr, mpJoint);
    }
    hookNewbornColours(*this, p, &bodyOf(p)->colour[0][0], 2);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// Brings every value of the current slot up to date, then advances the strip. A false return
// leaves before advanceStrip, so nothing is pushed for that step.
bool cParticleGeneratorPolygonStrip::moveParticle(Particle* p) {
    using ribbon::readF32;
    using ribbon::readU16;
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if (p->flags & Particle::kPatternRunning) {
        PatternState& s = body->pattern;
        if (!updatePatternFrame(p, &s.mCounter, s.mPatternRandom)) return false;
        // The frame is stored per slot, next to the one from the step before.
        s.mPatternFrame[now] = s.mCounter.mFrame;
    }
    updateParticleSize(p);
    stepCurveColour(*this, p, kParamHeadCurve, kStepHeadCurve, body->colourKey[0],
                    &body->baseColour[0]);
    stepCurveColour(*this, p, kParamTailCurve, kStepTailCurve, body->colourKey[1],
                    &body->baseColour[1]);
    const bool tail = (b[kParamStripMode] & 0xF) != 0;
    fadeStepColourPair(*this, p, (p->flags & kFlagFadeColour) != 0, tail, body->baseColour,
                       body->colour[now]);
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
    }
    if (p->spawnFlags & 0x200400) {
        updateParticleRotation(p, readU16(b, kParamRotationCurve), readF32(b, kParamDamping));
    } else {
        // Values without a stepper are copied forward, because the current slot would otherwise
        // keep what an earlier step left there.
        p->mRotation[now] = p->mRotation[before];
    }
    if (p->spawnFlags & kStepWidthCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU16(b, kParamWidthCurve)))
            body->width[now] = std::max(0.0f, evalKeyRangeFloat(curve, getCurveTime(curve, p), body->widthRate));
        p->flags |= kFlagChanged;
    } else if (p->spawnFlags & kStepWidthRate) {
        // Width 1.0 with rate -0.25 gives 0.75, 0.5 and 0.25, and the fourth step returns false. A
        // stepped curve is clamped at zero instead and does not end the move.
        const float w = body->width[before] + body->widthRate;
        if (w <= 0.0f) return false;
        body->width[now] = w;
    } else {
        body->width[now] = body->width[before];
    }
    advanceStrip(p);
    return true;
}

bool cParticleGeneratorPolygonStrip::moveParticles() {
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    finishMoves(
        *this, [](Particle* p) { return &bodyOf(p)->colour[0][0]; }, 2, true);
    return true;
}

// Derives the edges of both slots again after the scale and the extra data are updated. The
// history is left alone here; moveExtra writes the blended head into it. Frozen strips are skipped
// so they stay in place.
void cParticleGeneratorPolygonStrip::postUpdate() {
    updateScale();
    prepareExtraData(true);
    if (!(mStateFlags & kStateRunning)) return;
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        if (p->spawnFlags & kStepFrozen) continue;
        updateParticleExtra(p);
        updateEdgesPrevious(p);
        updateEdgesCurrent(p);
    }
}

// Replaces the newest history entry with the head blended for the present time fraction, so the
// strip's front keeps up with the particle between steps.
void cParticleGeneratorPolygonStrip::moveExtra() {
    const uint32_t c = capacity();
    if (c == 0) return;
    const float t = mLerpT;
    const bool follow = mpOwner && mpOwner->mDeltaTimeRate > 1.0f &&
                        ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & kKindPostUpdate));
    // Limits the shift to the steps the owner counted and to the capacity. With capacity 8 and
    // step count 3, entries 1 and 2 move and the older ones stay.
    const uint32_t m = std::min<uint32_t>(c, mpOwner ? mpOwner->mStepCount : 0u);
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        Body* body = bodyOf(p);
        if (p->spawnFlags & kStepFrozen) continue;
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        JxVector3* edges[2] = {historyA(p), historyB(p)};
        const JxVector3 heads[2] = {ribbon::lerpVec(body->edgeA[before], body->edgeA[now], t),
                                    ribbon::lerpVec(body->edgeB[before], body->edgeB[now], t)};
        for (uint32_t e = 0; e < 2; ++e) {
            // The offset must be taken before entry 0 is overwritten, as it is the distance from
            // the old head to the new one.
            const JxVector3 moved = ribbon::sub(heads[e], edges[e][0]);
            edges[e][0] = heads[e];
            if (follow)
                for (uint32_t i = 1; i < m; ++i) edges[e][i] = ribbon::add(edges[e][i], moved);
        }
    }
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorPolygonStrip::draw(cDraw* context, uint32_t alpha, void* scratch) {
    // The scratch must hold at least scratchBytes(). A vertex format other than the two tested
    // here draws nothing.
    if (!scratch) return;
    if (mVertexFormat == kFormatPlain)
        drawPlain(context, alpha, scratch);
    else if (mVertexFormat == kFormatFaded)
        drawFaded(context, alpha, scratch);
}

void cParticleGeneratorPolygonStrip::drawPlain(cDraw* context, uint32_t alpha, void* scratch) {
    writeStrips(context, alpha, scratch, nullptr);
}

void cParticleGeneratorPolygonStrip::drawFaded(cDraw* context, uint32_t alpha, void* scratch) {
    ParticleDrawParam param;
    // When no draw parameters can be fetched, nothing is drawn at all; there is no fallback to the
    // plain path.
    if (!fetchDrawParam(&param, nullptr)) return;
    writeStrips(context, alpha, scratch, &param);
}

// Shared by both draw paths; a null fade means plain. Sets up what is common to the generator,
// then handles each visible particle in turn.
void cParticleGeneratorPolygonStrip::writeStrips(cDraw* context, uint32_t alpha, void* scratch,
                                                 const ParticleDrawParam* fade) {
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch || !mpParticleBlock) return;
    const int32_t priority = getDrawPriority(context, batch);
    const uint32_t lod = getLODLevel(context) & 3;
    setDrawMaterial(batch);
    const float t = mLerpT;
    StripDrawRecord record{};
    record.priority = priority;
    record.blockTag = ribbon::readU32(mpParticleBlock, kParamBlockTag) & 0xFFFF;
    record.scratchBytes = scratchBytes();
    record.rows = rows();
    record.slices = slices();

    JxVector3 eye{};
    uint32_t shared = alpha;
    const bool perParticle = fade && (fade->flags & ribbon::kFadePerParticle);
    ParticleDrawParam occlusion{};
    if (fade) {
        // A private copy, because the occlusion position is overwritten for every particle while
        // the parameters passed in are constant.
        occlusion = *fade;
        copyEyePosition(&eye, context);
        if (!perParticle) {
            const float* joint = mpJoint->mMatrix.m[3];
            const JxVector3 toEye = {eye.x - joint[0], eye.y - joint[1], eye.z - joint[2], 0.0f};
            JxVector3 emit;
            getEmitDirection(&emit, t);
            // One factor for the whole generator, from the distance and direction between its
            // joint and the eye. Zero ends the draw before any particle is visited.
            shared = scaleAlphaByFade(*fade, std::sqrt(ribbon::distanceSq(toEye, {})), ribbon::normalised(toEye), emit,
                                      alpha);
            if (shared == 0) return;
        }
    }

    Particle* first = getActiveHead();
    // The first particle needs its own test, as the loop only filters those after it. A mask of 3
    // keeps indices that are multiples of 4; a mask of 0 keeps all.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const JxVector3 at = p->lerpPosition(t);
        uint32_t factor = shared;
        if (perParticle) {
            const JxVector3 toEye = ribbon::sub(eye, at);
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = ribbon::lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            factor = scaleAlphaByFade(*fade, std::sqrt(ribbon::distanceSq(toEye, {})), ribbon::normalised(toEye), emit,
                                      alpha);
            if (factor == 0) continue;
        }
        // Invisible particles are left out before the occlusion record, so none is attached for
        // them.
        if (!p->fillStripDrawRecord(&record, mLerpT256, factor)) continue;
        if (fade && (fade->flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(batch);
        }
        if (record.slices == 0)
            buildStripQuads(batch, p, record, scratch);
        else
            buildStripSlices(batch, p, record, scratch);
    }
}

// Copies the points to draw into scratch and returns how many there are, 0 when the history is too
// short. The history itself is not changed. A frozen strip uses fraction 0, so its tail does not
// slide.
uint32_t cParticleGeneratorPolygonStrip::gatherStripPoints(const Particle* p, JxVector3* a, JxVector3* b) const {
    const Body* body = bodyOf(p);
    const float t = (p->spawnFlags & kStepFrozen) ? 0.0f : mLerpT;
    const uint32_t c = capacity();
    const uint32_t L = body->length;
    if (L < 2 || c < 2) return 0;
    const uint32_t m = std::min(L, c);
    const JxVector3* ha = historyA(p);
    const JxVector3* hb = historyB(p);
    const bool full = L >= c;
    a[0] = ha[0];
    b[0] = hb[0];
    if (!mpOwner || mpOwner->mDeltaTimeRate <= 1.0f) {
        for (uint32_t i = 1; i + 1 < m; ++i) {
            a[i] = ha[i];
            b[i] = hb[i];
        }
        // The tail slides toward its neighbour before it drops out.
        a[m - 1] = full ? ribbon::lerpVec(ha[m - 1], ha[m - 2], t) : ha[m - 1];
        b[m - 1] = full ? ribbon::lerpVec(hb[m - 1], hb[m - 2], t) : hb[m - 1];
        return m;
    }
    // Running faster than a frame an update: points too close to the last kept one are dropped.
    const float limit = 0.1f * mScale * mScale;
    uint32_t kept = 1;
    for (uint32_t i = 1; i < m; ++i) {
        JxVector3 pa = ha[i], pb = hb[i];
        if (i == m - 1 && !full) {
            pa = ribbon::lerpVec(ha[i], ha[i - 1], t);
            pb = ribbon::lerpVec(hb[i], hb[i - 1], t);
        }
        // One edge far enough away is enough to keep the pair. Both edges are kept or dropped
        // together, so equal indices in a and b always belong to the same step.
        if (ribbon::distanceSq(pa, a[kept - 1]) > limit || ribbon::distanceSq(pb, b[kept - 1]) > limit) {
            a[kept] = pa;
            b[kept] = pb;
            ++kept;
        }
    }
    // Can be 1 when all points lie close together; buildStripQuads rejects anything below 2.
    return kept;
}

// Writes the texture rectangle as u0, v0, u1, v1 after mirroring, and returns the pattern flags
// because the caller still needs bit 0x1000. Without a pattern record the rectangle is 0 to 1 both
// ways.
uint32_t cParticleGeneratorPolygonStrip::getStripUVs(const Particle* p, float rect[4]) const {
    const Body* body = bodyOf(p);
    float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (const auto* cell = reinterpret_cast<const rEffectAnim::PatternRecord*>(
            p->getStripPatternRecord(getPatternResource(), mLerpT))) {
        ua = cell->u0;
        va = cell->v0;
        ub = cell->u1;
        vb = cell->v1;
    }
    const uint32_t flags = body->patternFlags;
    // Swapping the two ends of a range mirrors the texture without touching the corner code.
    if (flags & 0x100) std::swap(ua, ub);
    if (flags & 0x200) std::swap(va, vb);
    rect[0] = ua;
    rect[1] = va;
    rect[2] = ub;
    rect[3] = vb;
    return flags;
}

// Turns the gathered points into quads: two points make one straight quad, while three or more are
// smoothed and cut into n rows per segment.
void cParticleGeneratorPolygonStrip::buildStripQuads(cPrim* batch, const Particle* p, const StripDrawRecord& record,
                                                     void* scratch) const {
    const uint32_t c = capacity();
    const uint32_t n = record.rows;
    ribbon::Scratch s = ribbon::layScratch(scratch, c, n);
    uint32_t m = gatherStripPoints(p, s.a, s.b);
    if (m < 2) return;
    float rect[4];
    const uint32_t flags = getStripUVs(p, rect);
    const bool swapped = (flags & 0x1000) != 0;
    // Corner at strip position f (0 head .. 1 tail) on edge A or B.
    auto corner = [&](const JxVector3& at, float f, bool edgeB, uint32_t colour) {
        StripCorner k;
        k.position = {at.x, at.y, at.z, 0.0f};
        k.colour = colour;
        k.size = uint16_t(record.size);
        // Normally u runs from head to tail and v separates the edges. When swapped, v runs along
        // the strip, and edge A takes the right side of the rectangle and edge B the left.
        if (!swapped) {
            k.u = rect[0] + (rect[2] - rect[0]) * f;
            k.v = edgeB ? rect[3] : rect[1];
        } else {
            k.v = rect[1] + (rect[3] - rect[1]) * f;
            k.u = edgeB ? rect[0] : rect[2];
        }
        return k;
    };
    auto colourAt = [&](float f) {
        // Maps 0 to 1 onto the 0 to 256 weight of lerpColour, so the middle of the strip uses 128.
        return ribbon::lerpColour(record.headColour, record.tailColour, uint32_t(ribbon::truncInt(f * 256.0f)));
    };
    auto emit = [&](const StripCorner quad[4]) {
        // A quad goes out directly, or is first cut across its width when slices are asked for.
        if (record.slices == 0) {
            emitCorners(batch, p, quad, 4, record);
        } else {
            writeWidthSlices(batch, p, quad, record, s.corners);
        }
    };
    if (m == 2) {
        // Corner order is A near, A far, B near, B far; writeWidthSlices relies on it, pairing
        // corner k with k + 2.
        const StripCorner quad[4] = {corner(s.a[0], 0.0f, false, record.headColour),
                                     corner(s.a[1], 1.0f, false, record.tailColour),
                                     corner(s.b[0], 0.0f, true, record.headColour),
                                     corner(s.b[1], 1.0f, true, record.tailColour)};
        emit(quad);
        return;
    }
    if (m == 3) {
        // Three points become four: the middle one is replaced by the two third-points.
        for (JxVector3* e : {s.a, s.b}) {
            // The points are copied first since the writes below overlap them. Positions 0, 3 and
            // 6 become 0, 1, 4 and 6.
            const JxVector3 p0 = e[0], p1 = e[1], p2 = e[2];
            e[1] = ribbon::add(p0, ribbon::scaled(ribbon::sub(p1, p0), 1.0f / 3.0f));
            e[2] = ribbon::add(p1, ribbon::scaled(ribbon::sub(p2, p1), 1.0f / 3.0f));
            e[3] = p2;
        }
        m = 4;
    }
    const uint32_t segments = m - 1;
    float total = 0.0f;
    for (uint32_t i = 0; i < segments; ++i) {
        // The mean of both edges, so the two corners at a given row share one strip position even
        // where the outer edge of a bend is longer.
        s.lengths[i] = (ribbon::distance(s.a[i], s.a[i + 1]) + ribbon::distance(s.b[i], s.b[i + 1])) * 0.5f;
        total += s.lengths[i];
    }
    // Guards the divisions by total and by n below; a strip whose points all coincide draws
    // nothing.
    if (total == 0.0f || n == 0) return;
    // Lengths become shares of the whole: 1 and 3 turn into 0.25 and 0.75. Texture and colour thus
    // advance with distance, not with the number of points.
    for (uint32_t i = 0; i < segments; ++i) s.lengths[i] /= total;
    float along = 0.0f;
    for (uint32_t i = 0; i < segments; ++i) {
        for (uint32_t e = 0; e < 2; ++e) {
            const JxVector3* pts = e ? s.b : s.a;
            JxVector3* out = e ? s.rowsB : s.rowsA;
            JxVector3 q[4];
            // The curve needs a point on each side of the segment. At the ends one is made by
            // extending the strip in a straight line: first points 2 and 5 give -1.
            q[0] = i == 0 ? ribbon::sub(ribbon::scaled(pts[0], 2.0f), pts[1]) : pts[i - 1];
            q[1] = pts[i];
            q[2] = pts[i + 1];
            q[3] = i + 1 == segments ? ribbon::sub(ribbon::scaled(pts[segments], 2.0f), pts[segments - 1]) : pts[i + 2];
            CubicCurve3 curve;
            fitCubicThroughFourPoints(&curve, q);
            // Both ends are set to the exact points, not curve results, so neighbouring segments
            // share their corners and no gap opens between them.
            out[0] = pts[i];
            out[n] = pts[i + 1];
            for (uint32_t r = 1; r < n; ++r) {
                // The segment lies between parameters 1 and 2 of the curve, its second and third
                // points. With n 4, r 1 is evaluated at 1.25.
                const JxVector3 v = curve.evaluate(1.0f + float(r) / float(n));
                out[r] = {v.x, v.y, v.z, 0.0f};
            }
        }
        const float l = s.lengths[i];
        for (uint32_t r = 0; r < n; ++r) {
            // Start and end of the row as strip positions. With along 0.25, l 0.5 and n 2, the
            // second row spans 0.5 to 0.75.
            const float fa = along + float(r) * l / float(n);
            const float fb = along + float(r + 1) * l / float(n);
            const uint32_t ca = colourAt(fa), cb = colourAt(fb);
            const StripCorner quad[4] = {corner(s.rowsA[r], fa, false, ca), corner(s.rowsA[r + 1], fb, false, cb),
                                         corner(s.rowsB[r], fa, true, ca), corner(s.rowsB[r + 1], fb, true, cb)};
            emit(quad);
        }
        along += l;
    }
}

// Cuts one quad across its width into slices + 1 bands and sends them as a single strip.
bool cParticleGeneratorPolygonStrip::writeWidthSlices(cPrim* batch, const Particle* p, const StripCorner quad[4],
                                                      const StripDrawRecord& record, StripCorner* out) const {
    const uint32_t s = record.slices;
    if (s > ribbon::kMaxSlices) return false;
    out[0] = quad[0];
    out[1] = quad[1];
    for (uint32_t j = 1; j <= s; ++j) {
        // Even spacing between the edges: three slices lie at 0.25, 0.5 and 0.75, one at 0.5.
        const float f = float(j) / float(s + 1);
        for (uint32_t k = 0; k < 2; ++k) {
            // Colour and size are taken from edge A without blending, which suffices because
            // buildStripQuads gives both edges the same values at each strip position.
            StripCorner c = quad[k];
            c.position = ribbon::lerpVec(quad[k].position, quad[k + 2].position, f);
            c.u = ribbon::lerp(quad[k].u, quad[k + 2].u, f);
            c.v = ribbon::lerp(quad[k].v, quad[k + 2].v, f);
            out[2 * j + k] = c;
        }
    }
    out[2 * s + 2] = quad[2];
    out[2 * s + 3] = quad[3];
    return emitCorners(batch, p, out, 2 * s + 4, record);
}

// Writes the corners as vertices and queues one draw command. Every test that can reject the strip
// comes before the vertices are written, and false means nothing was queued.
bool cParticleGeneratorPolygonStrip::emitCorners(cPrim* batch, const Particle* p, const StripCorner* corners,
                                                 uint32_t count, const StripDrawRecord& record) const {
    int32_t priority = record.priority;
    // 0x7FFF marks a strip to be sorted by depth: the key comes from its first corner, so each
    // quad of a ribbon gets its own.
    if (priority == 0x7FFF) {
        const float at[3] = {corners[0].position.x, corners[0].position.y, corners[0].position.z};
        priority = batch->getSortKey(at);
    }
    if (priority < 0) return false;
    // Keeps the final value below 0x7FFF, the marker tested above.
    if (priority > 32766) priority = 32766;
    const uint32_t flags = p->word1;
    uint32_t state = 0;
    // The parameter reference is resolved before vertex space is taken, so a failure here uses
    // none.
    if (flags & cPrim::kParameterFlags) {
        state = batch->getParameterRef(flags);
        if (state == 0) return false;
    }
    cPrimBuffer& vertices = batch->getVertexWindow();
    uint8_t* out = vertices.alloc(32 * count);
    if (!out) return false;
    // Without lit shading the normal, mirror and tangent bytes carry zeros; with it, zero vectors
    // (the strip has no normal of its own).
    const bool normals = (mDrawState & kDrawNormals) != 0;
    // A zero component packs to 128, the middle of the byte range, while 1 gives 255 and -1 gives
    // 0.
    const uint8_t unit = normals ? ribbon::packUnit(0.0f) : 0;
    // Bits 16 to 23 of the particle's flags; the low 16 bits serve updateEdges.
    const uint8_t variation = uint8_t(p->flags >> 16);
    for (uint32_t i = 0; i < count; ++i) {
        const StripCorner& k = corners[i];
        uint8_t* v = out + 32 * i;
        std::memcpy(v, &k.position, 12);
        std::memcpy(v + 12, &k.colour, 4);
        // Texture coordinates are fixed point, with 1.0 stored as 4096.
        ribbon::put16(v + 16, ribbon::truncInt(k.u * 4096.0f));
        ribbon::put16(v + 18, ribbon::truncInt(k.v * 4096.0f));
        ribbon::put16(v + 20, int32_t(record.blockTag));
        // Moves the unsigned size into the signed 16-bit range: 0 is stored as -32768 and 0xFFFF
        // as 32767.
        ribbon::put16(v + 22, int32_t(k.size) - 0x8000);
        std::memset(v + 24, unit, 3);
        v[27] = normals ? 128 : 0;
        std::memset(v + 28, unit, 3);
        v[31] = variation;
    }
    // The vertices are complete before the commit, and the command that refers to them follows. In
    // its first word the low ten bits of the texture handle replace bits 16 to 25, bits 2 to 4 are
    // cleared and the lowest two set. Four corners give an index count of 6, ten give 12.
    vertices.commit();
    // The index count: the vertices rounded up to even, and the two that join strips.
    appendStripCommand(batch,
                       (p->word0 & ~((0x3FFu << 16) | 0x1Cu)) |
                           ((batch->getTextureHandle() & 0x3FFu) << 16) | 0x3u,
                       flags, state, priority, out, count, ((count + 1) & ~1u) + 2);
    return true;
}
