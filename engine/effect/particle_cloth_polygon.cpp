/*
 * Moves and draws cloth particles, each a sheet of S strands of N points held along one edge. A
 * record packs the particle, draw fields, body, two-slot grid, strand, flutter and phase lines,
 * and offsets are computed from the counts in the draw fields, so those are written first. A step
 * settles size, colour, edge width and matrix, then moves the anchors, advances the flutter, steps
 * the strand and copies its points into the current grid slot. Grid points are offsets from the
 * anchors; drawing blends both slots, rebuilds the anchors for the blended moment and adds them.
 */
#include "engine/effect/particle_cloth_polygon.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

using C = cParticleGeneratorClothPolygon;

namespace {

using particle_math::kMinLength;
using particle_math::lerp;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::lerpColour;
using particle_math::rotateRows;

// Fade flag for measuring distance and direction from each particle instead of once from the
// joint.
constexpr uint32_t kFadePerParticle = 0x4;
// Growth rate r of the map x = r * x * (1 - x) that drives the flutter. At 3.96 the sequence is
// chaotic yet bounded, since its peak is r / 4: 0.5 gives 0.99, and 0.99 gives about 0.039. Above
// 4 it could leave 0 .. 1 and run away.
constexpr float kFlutterRate = 3.96f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

constexpr uint32_t align16(uint32_t v) { return (v + 15u) & ~15u; }

JxVector3 vec(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 add(const JxVector3& a, const JxVector3& b) { return vec(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 scaled(const JxVector3& a, float s) {
    return vec(a.x * s, a.y * s, a.z * s);
}
JxVector3 row(const JxMatrix44& m, uint32_t r) { return vec(m.m[r][0], m.m[r][1], m.m[r][2]); }

// A phase wrapped into 0 .. 1.
float wrapPhase(float v) {
    // -0.25 gives 0.75. A negative whole number gives 1 rather than 0, and 1 itself passes through
    // below, so both ends of the range occur; the sine is the same at either.
    if (v < 0.0f) return 1.0f - (-v - std::trunc(-v));
    if (v > 1.0f) return v - std::trunc(v);
    return v;
}

// Strand i's anchor on the edge frame through position at.
JxVector3 anchorOf(const Strand& s, const JxVector3& at, const ClothAnchorLine& line, uint32_t i) {
    // Runs from 0 on the first strand to 1 on the last, sliding the anchor from the start of the
    // edge to its end.
    const float f = float(i) * s.cloth.columnStep;
    // The absolute value keeps the bulges on one side of the edge, the side the normal points to.
    const float w = std::fabs(tableSin(float(i) * s.cloth.scallopStep));
    return add(add(add(at, scaled(line.start, 1.0f - f)), scaled(line.end, f)), scaled(line.scallop, w));
}

// The counts come from the record itself, so the grid, strand, flutter and phase accessors give
// wrong addresses until initParticle has stored them.
uint32_t strandsOf(const Particle* p) { return strandDrawFields(p)->columns; }
uint32_t pointsOf(const Particle* p) { return strandDrawFields(p)->rows; }

const StrandParams* strandParams(const uint8_t* block) {
    return reinterpret_cast<const StrandParams*>(block + C::kParamStrand);
}

}  // namespace

// ---- record layout -------------------------------------------------------------------------

C::Layout C::layoutFor(uint32_t strands, uint32_t points) {
    Layout l{};
    l.body = uint32_t(sizeof(Particle) + sizeof(StrandDrawFields));
    l.grid = align16(l.body + uint32_t(sizeof(Body)));
    // 32 bytes a point: two slots of one 16-byte vector. Four strands of five points take 640
    // bytes.
    l.strand = l.grid + 32 * strands * points;
    l.flutter = l.strand + Strand::clothBytes(strands, points);
    l.phases = l.flutter + uint32_t(sizeof(ClothFlutter));
    // One float for each strand and then one for each point of a strand, the histories of the two
    // oscillators.
    l.bytes = align16(l.phases + 4 * (strands + points));
    return l;
}

uint32_t C::scratchBytes(uint32_t strands, uint32_t points) {
    // Four strands of five points need 7 * 5 * 32 = 1120 bytes. The points written by
    // writeClothPoints fill only the first 320; the same buffer then goes to the vertex writer.
    return ((2 * strands - 1) * points * 32 + 15) & ~15u;
}

C::Body* C::clothBodyOf(Particle* p) {
    return reinterpret_cast<Body*>(reinterpret_cast<uint8_t*>(p) + sizeof(Particle) + sizeof(StrandDrawFields));
}
const C::Body* C::clothBodyOf(const Particle* p) { return clothBodyOf(const_cast<Particle*>(p)); }

JxVector3* C::gridOf(Particle* p) {
    return reinterpret_cast<JxVector3*>(reinterpret_cast<uint8_t*>(p) + layoutFor(strandsOf(p), pointsOf(p)).grid);
}
const JxVector3* C::gridOf(const Particle* p) { return gridOf(const_cast<Particle*>(p)); }

Strand* C::strandOf(Particle* p) {
    return reinterpret_cast<Strand*>(reinterpret_cast<uint8_t*>(p) + layoutFor(strandsOf(p), pointsOf(p)).strand);
}
const Strand* C::strandOf(const Particle* p) { return strandOf(const_cast<Particle*>(p)); }

ClothFlutter* C::flutterOf(Particle* p) {
    return reinterpret_cast<ClothFlutter*>(reinterpret_cast<uint8_t*>(p) + layoutFor(strandsOf(p), pointsOf(p)).flutter);
}
const ClothFlutter* C::flutterOf(const Particle* p) { return flutterOf(const_cast<Particle*>(p)); }

float* C::phaseLineOf(Particle* p, uint32_t oscillator) {
    auto* line = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p) + layoutFor(strandsOf(p), pointsOf(p)).phases);
    // Oscillator 0 has a phase per strand and comes first; oscillator 1 has a phase per point and
    // starts right after those S floats.
    return oscillator ? line + strandsOf(p) : line;
}
const float* C::phaseLineOf(const Particle* p, uint32_t oscillator) {
    return phaseLineOf(const_cast<Particle*>(p), oscillator);
}

// Fills in what depends on the counts and zeroes the phases. It has to run after the strand and
// flutter records are cleared, or the stride and step would be lost, and it relies on init having
// refused N below 2, because the step divides by N - 1.
void C::layoutRows(Particle* p) {
    const uint32_t S = strandsOf(p), N = pointsOf(p);
    strandOf(p)->cloth.columnStride = static_cast<uint16_t>(32 * N + 16);
    flutterOf(p)->pointStep = 1.0f / float(N - 1);
    std::memset(phaseLineOf(p, 0), 0, 4 * (S + N));
}

// ---- set-up --------------------------------------------------------------------------------

bool C::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    // The block's size is checked before the counts and curve offsets are read from it.
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    const uint32_t S = b[kParamStrands], N = b[kParamPoints];
    // One strand has no width (its edge step divides by S - 1), one point no length.
    if (S < 2 || N < 2) return false;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(b, kParamRotationCurve), KEY_SIZE_VEC3) ||
        !checkParticleCurve(readU32(b, kParamLengthCurve), KEY_SIZE_FLOAT))
        return false;
    const uint64_t room = roomAfterBlock(*this);
    if (!anglesFit(*this, kParamDirectionAngles, room)) return false;
    if (!checkStrandParams(b, size_t(room), kParamStrand)) return false;
    const Layout l = layoutFor(S, N);
    // Records above 65535 bytes are refused. The grid alone reaches that at 2048 points, for
    // example 64 strands of 32.
    if (l.bytes > 0xFFFF) return false;
    return layoutWorkBuffer(l.bytes, 0);
}

void C::start() {
    cParticleGeneratorPolygon::start();
    if (!mpParticleBlock) return;
    // The polygon kind's start has just chosen a quad format; it is swapped for the cloth format
    // with the same fading, so this must come second.
    mVertexFormat = mVertexFormat == kFormatQuadsFaded ? kFormatClothFaded : kFormatCloth;
}

bool C::allocBuffers() {
    const uint8_t* b = mpParticleBlock;
    if (!b || !mpOwner) return false;
    // Drawing builds its points in a temporary buffer, so the owner is asked for the size here and
    // a failure stops the set-up early.
    if (!mpOwner->checkTempBuffSize(scratchBytes(b[kParamStrands], b[kParamPoints]))) return false;
    return allocWorkBuffer(0);
}

// Shifts what is held in world space: both position slots, so the next blended draw does not smear
// across the jump, and the strand's anchors. The grid needs no change because its points are
// relative to the anchors.
void C::translate(const JxVector3& d) {
    cParticleGenerator::translate(d);
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        for (JxVector3& slot : p->pos) slot = vec(slot.x + d.x, slot.y + d.y, slot.z + d.z);
        Strand* s = strandOf(p);
        for (uint32_t i = 0; i < s->cloth.columns; ++i) {
            JxVector3& a = s->columnAnchor(i);
            a = vec(a.x + d.x, a.y + d.y, a.z + d.z);
        }
    }
}

// ---- edge and grid -------------------------------------------------------------------------

void C::buildEdgeFrame(ClothAnchorLine& out, const JxMatrix44& m, float a, float amplitude) const {
    // The edge runs through the particle along one matrix row, with half-length a to either side:
    // plane 0 with a = 2 goes from -2 to +2 times row 1, with row 0 as the normal. Odd planes
    // below 6 reverse both the ends and the normal of the even plane before them, which turns the
    // cloth's face.
    const JxVector3 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), zero = vec(0, 0, 0);
    JxVector3 start = zero, end = zero, normal = zero;
    switch ((mModeWord >> 20) & 0xF) {
    case 0: start = scaled(r1, -a), end = scaled(r1, a), normal = r0; break;
    case 1: start = scaled(r1, a), end = scaled(r1, -a), normal = scaled(r0, -1.0f); break;
    case 2: start = scaled(r0, a), end = scaled(r0, -a), normal = r1; break;
    case 3: start = scaled(r0, -a), end = scaled(r0, a), normal = scaled(r1, -1.0f); break;
    case 4:
    case 6: start = scaled(r0, -a), end = scaled(r0, a), normal = r2; break;
    case 5: start = scaled(r0, a), end = scaled(r0, -a), normal = scaled(r2, -1.0f); break;
    default: break;  // planes 7-15: every anchor on the particle
    }
    out.start = start;
    out.end = end;
    out.axis = normal;
    // Planes without a normal also get no scallop, so the anchors really do coincide.
    out.scallop = scaled(normal, amplitude);
}

// Stores the time at which each strand curve is to be read in this step, so it has to run before
// initStrand or stepStrand. At birth setFlags marks the curves the record has; later steps refresh
// only those whose flag is still set. An offset of 0 means no curve.
void C::refreshStrandCurveTimes(Particle* p, Strand& s, bool setFlags) const {
    const StrandParams& prm = *strandParams(mpParticleBlock);
    const struct {
        uint32_t offset;
        uint32_t flag;
        uint16_t* time;
    } items[4] = {{prm.lengthCurve, Strand::kLengthCurve, &s.lengthTime},
                  {prm.dir1Curve, Strand::kDir1Curve, &s.dir1Time},
                  {prm.dir2Curve, Strand::kDir2Curve, &s.dir2Time},
                  {prm.biasCurve, Strand::kBiasCurve, &s.biasTime}};
    for (const auto& it : items) {
        if (!it.offset) continue;
        if (setFlags) s.flags |= it.flag;
        if (s.flags & it.flag)
            *it.time = uint16_t(getCurveTime(reinterpret_cast<const KeyCurve*>(mpParticleBlock + it.offset), p));
    }
}

// Works as a delay line: the new phase enters at element 0 and older ones move one place on, so
// the flutter travels across the strands for oscillator 0 and down the points for oscillator 1,
// one element a step.
void C::stepFlutter(Particle* p) {
    const Strand& s = *strandOf(p);
    ClothFlutter& f = *flutterOf(p);
    for (uint32_t k = 0; k < 2; ++k) {
        if (!(s.cloth.clothFlags & (1u << k))) continue;
        float* line = phaseLineOf(p, k);
        const uint32_t n = k ? pointsOf(p) : strandsOf(p);
        // Kept before the shift because the new head continues from the old one.
        const float first = line[0];
        // Goes from the end so that no value is overwritten before it is copied: 0.3, 0.2, 0.1
        // becomes 0.3, 0.3, 0.2, and the head is then replaced.
        for (uint32_t e = n - 1; e > 0; --e) line[e] = line[e - 1];
        f.state[k] = f.rate[k] * f.state[k] * (1.0f - f.state[k]);
        // The advance is a steady part plus a chaotic one. With a base step of 0.05, a scale of
        // 0.1 and a new state of 0.99 the phase moves on by 0.149.
        line[0] = wrapPhase(f.baseStep[k] + f.chaoticScale[k] * f.state[k] + first);
    }
}

// Takes the strand's points into one grid slot and adds the ripple there. The strand's own
// positions stay untouched, so the flutter never feeds back into the simulation. It needs
// edgeNormal and the phase lines of the current step.
void C::copyGrid(Particle* p, uint32_t slot) {
    const uint32_t S = strandsOf(p), N = pointsOf(p);
    Strand& s = *strandOf(p);
    const ClothFlutter& f = *flutterOf(p);
    const float* lineA = phaseLineOf(p, 0);
    const float* lineB = phaseLineOf(p, 1);
    const bool ripple = f.amplitude[0] != 0.0f || f.amplitude[1] != 0.0f;
    JxVector3* grid = gridOf(p);
    for (uint32_t i = 0; i < S; ++i) {
        const JxVector3* points = s.columnPositions(i);
        const float across = f.amplitude[0] * tableSin(kTwoPi * lineA[i]);
        for (uint32_t j = 0; j < N; ++j) {
            JxVector3 q = vec(points[j].x, points[j].y, points[j].z);
            if (ripple) {
                // The weight grows from 0 at the anchored end to 1 at the free end, so the held
                // edge does not flutter; with five points, point 2 gets half of the ripple.
                const float out = (across + f.amplitude[1] * tableSin(kTwoPi * lineB[j])) * float(j) * f.pointStep * mScale;
                q = add(q, scaled(f.edgeNormal, out));
            }
            grid[gridIndex(N, i, j, slot)] = q;
        }
    }
}

// The edge is rebuilt from the blended width and the caller's blended matrix, and only the offsets
// are taken from the grid. Output is strand after strand, point j of strand i at i * N + j, and
// out must have room for S * N vectors.
void C::writeClothPoints(const Particle* p, JxVector3* out, const JxMatrix44& m) const {
    const uint32_t S = strandsOf(p), N = pointsOf(p);
    const Body* body = clothBodyOf(p);
    const Strand& s = *strandOf(p);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    ClothAnchorLine line;
    buildEdgeFrame(line, m, lerp(body->width[before], body->width[now], t), flutterOf(p)->waveAmplitude);
    const JxVector3 at = p->lerpPosition(t);
    const JxVector3* grid = gridOf(p);
    for (uint32_t i = 0; i < S; ++i) {
        const JxVector3 anchor = anchorOf(s, at, line, i);
        for (uint32_t j = 0; j < N; ++j)
            out[i * N + j] =
                add(anchor, lerpVec(grid[gridIndex(N, i, j, before)], grid[gridIndex(N, i, j, now)], t));
    }
}

// ---- particles -----------------------------------------------------------------------------

bool C::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    const uint32_t S = b[kParamStrands], N = b[kParamPoints];
    const uint32_t now = p->currentSlot();
    StrandDrawFields* fields = strandDrawFields(p);
    std::memset(fields, 0, sizeof *fields);
    // From here on the accessors that depend on the counts can be used.
    fields->columns = uint8_t(S);
    fields->rows = uint8_t(N);
    Body* body = clothBodyOf(p);
    std::memset(body, 0, sizeof *body);

    // Pattern, draw key, size, colour and scale as the polygon kind (no UV scroll).
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    body->patternFlags = uint16_t(setup.flags);
    p->initPatternPlayback(body->pattern, getPatternResource(), setup);
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    p->word0 = key.blend;
    p->word1 = key.flags;
    fields->key = key;
    fields->patternFlags = uint16_t(setup.flags);
    fields->mirrorOdd = body->pattern.mMirrorOdd;
    fields->patternSign = body->pattern.mPatternSign;
    initParticleSize(p);
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    uint16_t colourKey = 0;
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &colourKey, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    if (colourCurve) body->colourKey = colourKey;
    initParticleScale(p, 0.0f);
    ValueRange3 rotation, rate;
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
    initParticleRotation(p, rotation, rate, readU32(b, kParamRotationCurve));

    // The edge's half-length: a curve read at birth or every step, or a base and a rate.
    {
        float a;
        bool drawRate = true;
        if (const KeyCurve* curve = getParticleCurve(readU32(b, kParamLengthCurve))) {
            const float f = randomFloatB();
            a = evalKeyRangeFloat(curve, getCurveTime(curve, p), f);
            if (a < 0.0f) a = 0.0f;
            // A curve read on every step keeps this particle's random fraction in widthRate, so it
            // holds the same place within the key's range for life. It has no rate, and the rate's
            // random number is not drawn.
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= kStepLengthCurve;
                body->widthRate = f;
                drawRate = false;
            }
        } else {
            a = randomFloatB() * readF32(b, kParamLength + 4) + readF32(b, kParamLength);
        }
        // A curve taken at birth gets here too: it sets the starting half-length and the rate then
        // changes it.
        if (drawRate) {
            body->widthRate = randomFloatB() * readF32(b, kParamLengthRate + 4) + readF32(b, kParamLengthRate);
            if (body->widthRate != 0.0f) p->spawnFlags |= kStepLengthRate;
        }
        body->width[0] = body->width[1] = a;
        body->height[0] = body->height[1] = 0.0f;
        body->heightRate = 0.0f;
    }
    p->dir[0] = p->dir[1] = travelDirection(p);
    JxMatrix44 m;
    buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        // An offset of 0 means the record has no angles of its own, which is passed on as null.
        direction->update(at ? b + at : nullptr, mpJoint);
        direction->world[0] = direction->world[1] = rotateRows(m, direction->local);
    }

    if (mKindWord & kKindColourHook) runClothColourHook(p, true);

    // The strand record: the cloth's columns, the standing wave and the flutter oscillators.
    Strand* s = strandOf(p);
    std::memset(s, 0, Strand::clothBytes(S, N));
    s->flags = Strand::makeFlags(STRAND_CLOTH, N, 0);
    const float waveAmplitude =
        randomFloatB() * readF32(b, kParamWaveAmplitude + 4) + readF32(b, kParamWaveAmplitude);
    const uint8_t flutterFlags = b[kParamFlutterFlags];
    s->setUpCloth(S, readF32(b, kParamForceReduction), b[kParamWaveSpacing], waveAmplitude, flutterFlags);
    ClothFlutter* f = flutterOf(p);
    std::memset(f, 0, sizeof *f);
    // Comes after both records are cleared and the cloth is set up, and before the anchors are
    // placed with the column stride.
    layoutRows(p);
    f->waveAmplitude = waveAmplitude;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = k ? kParamFlutterB : kParamFlutterA;
        // An oscillator that is off keeps its zero amplitude, and with both off copyGrid skips the
        // ripple altogether.
        if (flutterFlags & (1u << k)) {
            f->amplitude[k] = randomFloatB() * readF32(b, at + 4) + readF32(b, at);
            f->baseStep[k] = readF32(b, at + 8);
            f->chaoticScale[k] = readF32(b, at + 12);
            // Starts the chaotic state within 0.01 .. 0.99. From 0 it would stay at 0 for good,
            // and from 1 it would drop to 0 on the first step.
            float x = randomFloatB() * 0.98f + 0.01f;
            f->state[k] = x < 0.01f ? 0.01f : x > 0.99f ? 0.99f : x;
            f->rate[k] = kFlutterRate;
        }
    }
    refreshStrandCurveTimes(p, *s, true);
    ClothAnchorLine line;
    buildEdgeFrame(line, m, body->width[now], waveAmplitude);
    // The strand is started from its anchors, so these are placed before initStrand.
    s->placeClothAnchors(p->pos[now], line);
    f->edgeNormal = line.axis;
    initStrand(s, strandParams(b), p->pos[now], p->dir[now], p->flags & 0xFFFF);
    // Both slots get the birth shape, so a draw before the first step blends two equal grids.
    copyGrid(p, 0);
    copyGrid(p, 1);
    pickVariation(p);
    return (p->flags & Particle::kInUse) != 0;
}

// Advances one particle by a step; a false result makes moveParticles free it.
bool C::moveParticle(Particle* p) {
    Body* body = clothBodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    if ((p->flags & Particle::kPatternRunning) &&
        !stepPatternFrame(*this, p, body->pattern.mPattern))
        return false;
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, uint16_t(body->colourKey),
               &body->baseColour, (p->flags & kFlagFadeColour) != 0, &body->colour[now]);
    if (!stepScaleAndRotation(p, kParamRotationCurve, kParamDamping)) return false;
    // The edge's half-length.
    if (p->spawnFlags & kStepLengthCurve) {
        if (const KeyCurve* curve = getParticleCurve(readU32(b, kParamLengthCurve))) {
            const float a = evalKeyRangeFloat(curve, getCurveTime(curve, p), body->widthRate);
            // A curve that falls below 0 only closes the edge to a point and the particle lives
            // on, unlike the rate below.
            body->width[now] = a < 0.0f ? 0.0f : a;
        }
        p->flags |= kFlagChanged;
    } else if (p->spawnFlags & kStepLengthRate) {
        const float a = body->width[before] + body->widthRate;
        // Shrinking to nothing ends the particle: 0.5 with a rate of -0.2 gives 0.3, then 0.1, and
        // the third step ends it.
        if (a <= 0.0f) return false;
        body->width[now] = a;
        p->flags |= kFlagChanged;
    } else {
        // The slots alternate, so an unchanged width still has to be carried over; the current
        // slot holds the value from two steps ago.
        body->width[now] = body->width[before];
    }
    p->dir[now] = travelDirection(p);
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & 0x20000000)) {
        // Makes both directions equal, so drawing does not blend from the old one to the new.
        p->dir[before] = p->dir[now];
        p->flags |= kFlagChanged;
    }
    JxMatrix44 m;
    buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);

    Strand* s = strandOf(p);
    ClothFlutter* f = flutterOf(p);
    refreshStrandCurveTimes(p, *s, false);
    ClothAnchorLine line;
    buildEdgeFrame(line, m, body->width[now], f->waveAmplitude);
    const bool reset = mpOwner && (mpOwner->getControl() & uBaseEffect::kChainResetFlag);
    // The anchors move before stepStrand, which then works against this step's edge; reset passes
    // on the owner's request to restart the chain.
    s->moveClothAnchors(p->pos[now], line, reset);
    f->edgeNormal = line.axis;
    stepFlutter(p);
    stepStrand(s, strandParams(b), p->pos[now], p->dir[now], p->flags & 0xFFFF);
    // Only the current slot is written. The previous one keeps the last step's shape for drawing
    // to blend from.
    copyGrid(p, now);
    return true;
}

bool C::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    for (Particle* p = getActiveHead(); p;) {
        ++mParticleCount;
        if (Particle* next = p->next()) __builtin_prefetch(next);
        if (!moveParticle(p)) {
            // freeParticle returns the particle to go on with, as the freed one's link can no
            // longer be followed.
            p = freeParticle(p);
            continue;
        }
        p = p->next();
    }
    // A second pass, after the moves, so the hook works on the finished colour and size of the
    // particles that are left.
    if (mKindWord & kKindColourHook)
        for (Particle* p = getActiveHead(); p; p = p->next()) runClothColourHook(p, false);
    if (getActiveHead()) updateParticleEmitDirections();
    return true;
}

// Lets the owner change the current colour and size in place. At birth both is set and the result
// is copied to the other slot, so the first blend does not start from unadjusted values. An owner
// is required.
void C::runClothColourHook(Particle* p, bool both) {
    Body* body = clothBodyOf(p);
    const uint32_t now = p->currentSlot();
    mpOwner->adjustParticleColors(this, &body->colour[now], 1, &p->mSizeFixed[now]);
    if (both) {
        body->colour[now ^ 1] = body->colour[now];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
}

// ---- draw ----------------------------------------------------------------------------------

void C::draw(cDraw* context, uint32_t alpha, void* scratch) {
    if (mVertexFormat == kFormatCloth)
        drawFormat18(context, alpha, scratch);
    else if (mVertexFormat == kFormatClothFaded)
        drawFormat42(context, alpha, scratch);
}

void C::drawFormat18(cDraw* context, uint32_t alpha, void* scratch) { writeCloths(context, alpha, scratch, nullptr); }

void C::drawFormat42(cDraw* context, uint32_t alpha, void* scratch) {
    if (!scratch) return;
    ParticleDrawParam param;
    if (!fetchDrawParam(&param, nullptr)) return;
    writeCloths(context, alpha, scratch, &param);
}

void C::writeCloths(cDraw* context, uint32_t alpha, void* scratch, const ParticleDrawParam* fade) {
    if (!scratch || !context || !mpParticleBlock) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    const int32_t priority = getDrawPriority(context, batch);
    // The level is used as a mask on the particle's index: 1 draws the even indices, 3 draws one
    // in four.
    const uint32_t lod = getLODLevel(context) & 3;
    setDrawMaterial(batch);
    const float t = mLerpT;
    ClothDrawInfo info{0xFF000000u, priority, readU32(mpParticleBlock, kParamVertexWord), t, mLerpT256,
                       uint8_t((mDrawState & kDrawNormals) ? 1 : 0)};

    JxVector3 eye{};
    uint32_t sharedFactor = alpha;
    const bool perParticle = fade && (fade->flags & kFadePerParticle);
    ParticleDrawParam occlusion{};
    if (fade) {
        copyEyePosition(&eye, context);
        // A copy, because each particle writes its own position into it before attaching the
        // occlusion record.
        occlusion = *fade;
        if (!perParticle) {
            // Row 3 of the joint's matrix is its position.
            const float* joint = mpJoint->mMatrix.m[3];
            const JxVector3 toEye = vec(eye.x - joint[0], eye.y - joint[1], eye.z - joint[2]);
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            getEmitDirection(&emit, t);
            sharedFactor = scaleAlphaByFade(*fade, distance, normalised(toEye), emit, alpha);
            if (sharedFactor == 0) return;
        }
    }
    const rEffectAnim* anim = getPatternResource();
    auto* points = static_cast<JxVector3*>(scratch);

    Particle* first = getActiveHead();
    // The head of the list is tested here, since nextUnmasked only looks at the particles after
    // it.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const Body* body = clothBodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        uint32_t factor = sharedFactor;
        if (perParticle) {
            const JxVector3 toEye = vec(eye.x - at.x, eye.y - at.y, eye.z - at.z);
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = lerpVec(own->world[before], own->world[now], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            factor = scaleAlphaByFade(*fade, distance, normalised(toEye), emit, alpha);
            if (factor == 0) continue;
        }
        uint32_t colour = lerpColour(body->colour[before], body->colour[now], mLerpT256);
        // A factor of 256 leaves the alpha as it is; 128 with a factor of 128 gives 64. A result
        // of 0 skips the particle before its matrix and points are built.
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if (a == 0) continue;
        info.color = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;

        JxVector3 rotation, direction;
        p->lerpRotation(&rotation, t);
        p->lerpDirection(&direction, t);
        JxMatrix44 m;
        // The matrix is built for the moment being drawn, from blended rotation, direction and
        // scale, so the edge turns smoothly between steps.
        buildParticleMatrix(m, p->flags & 0xFFFF, rotation, direction, lerp(p->mScale[before], p->mScale[now], t));
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        m.m[3][3] = 1.0f;
        // The points go into the scratch buffer, which writePolygonVertices reads below, and the
        // next particle overwrites them.
        writeClothPoints(p, points, m);
        const uint8_t* cell = anim ? p->getPatternRecord(body->pattern.mPattern, anim, t) : nullptr;
        if (fade && (fade->flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(batch);
        }
        p->writePolygonVertices(batch, scratch, cell, info);
    }
}
