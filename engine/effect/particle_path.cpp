// The path position evaluators (strips of the path resource, the generator strand, position
// curves, the generator's axis), the offset of a path particle placed on the vertex resource,
// the path steps with their parameter advance and release into free flight, and the orbit
// offset of the orbit move types.
//
// A path particle keeps its path origin and parameter in its MotionWork tail (PathTail); the
// evaluators turn them into a world position for one position slot, answering
// PATH_END_REACHED when the path's end is reached.
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/model/model_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_matrix.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_placement.h"
#include "engine/effect/particle_strand.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

constexpr uint32_t kPathMainAttachKind = 0x7C;
constexpr uint32_t kPathMainAttachFlags = 0x7D;
// The flags byte is the second byte of the attach word, so its bit 2 is bit 10 of the word.
constexpr uint8_t kPathKeepJointRotation = 0x04;  // bit 10 of the attach word

// The strip descriptor packs the interpolation kind in its low byte, the flags above it and the
// strip number in its upper 16 bits.
constexpr uint32_t kPathStripInterpolationMask = 0xFF;
constexpr uint32_t kPathStripClosed = 1u << 11;
constexpr uint32_t kPathStripOnModel = 1u << 14;

// Collision block word 0 bit 11: path particles are not tested.
constexpr uint16_t kPathCollisionSkipsPaths = 0x0800;

JxVector3 pathWithW0(const JxVector3& v) { return {v.x, v.y, v.z, 0.0f}; }

JxVector3 pathScalePerAxis(const JxVector3& v, const JxVector3& s) { return {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f}; }

JxVector3 pathAxisVectorOf(uint32_t index) {
    JxVector4 a;
    getAxisVector(a, index);
    return {a.x, a.y, a.z, 0.0f};
}

// Turns a row vector without translating it, so callers add any translation themselves.
JxVector3 pathRowTimes(const JxVector3& v, const JxMatrix44& m) { return transformDir3(m, v); }

// The low four bits of mGenFlags select the Euler order and the next four the axis: 0x21 means
// order 1 and axis 2.
uint32_t pathRotationOrderOf(const cParticleGenerator& g) { return g.mGenFlags & 0xF; }
uint32_t pathAxisIndexOf(const cParticleGenerator& g) { return (g.mGenFlags >> 4) & 0xF; }

// o turned by the Euler rotation of the path angles.
JxVector3 pathOrientByAngles(const cParticleGenerator& g, const JxVector3& o, const JxVector3& angles) {
    JxMatrix44 e;
    makeEulerRotationMatrix(e, angles, pathRotationOrderOf(g));
    return pathRowTimes(o, e);
}

// The angles a path particle is oriented by (MOVE_POLYLINE keeps them where the others keep
// their acceleration).
JxVector3& anglesOfPath(MotionWork& m, uint32_t moveType) {
    // Answers a reference into the motion work, so a step can replace the angles for one
    // evaluation and put them back.
    return moveType == MOVE_POLYLINE ? pathOf(m).mAccelVec : pathOf(m).mPathAngles;
}

// True when the step has to work out the previous position again, and so must not rely on the one
// stored last frame.
bool pathIsLateMove(const cParticleGenerator& g) {
    return (g.mpJoint->mFlags & uEffectJoint::kEveryStep) != 0 || (g.mKindWord & cParticleManager::kKindPostUpdate) != 0;
}

// Answers 1 for a particle at rest, which is kept without being moved, 0 for a dead one, whose
// step fails, and -1 when the step should go on.
int pathGateMotion(const MotionWork& m) {
    const uint32_t state = m.motionState();
    if (state == MOTION_STATE_REST) return 1;
    if (state == MOTION_STATE_DEAD) return 0;
    return -1;
}

}  // namespace

// [SECTION] Strip paths

const rEffectStrip* cParticleGenerator::getPathStrip() const {
    return mpTextureSet ? static_cast<const rEffectStrip*>(mpTextureSet->moveStrip) : nullptr;
}

// Every missing piece and a strip number out of range answer 0, which the strip step takes as a
// lost strip and ends the particle.
uint32_t cParticleGenerator::getPathStripPoints() const {
    const rEffectStrip* strip = getPathStrip();
    if (!strip || !strip->getParamBuff() || !mpMotionBlock) return 0;
    const uint32_t number = readU16(mpMotionBlock, MOTION_STRIP_NUMBER);
    if (number >= strip->mPartsNum) return 0;
    return strip->getVertexNum(number);
}

// Builds a view of the table of running distances along the strip; nothing is copied, so it holds
// as long as the work buffer does. An open strip of 5 points with 4 samples per segment has 4 x 4
// = 16 entries, a closed one 5 x 4 = 20.
bool cParticleGenerator::getStripTable(StripTable* out) const {
    if (!mpMotionData || !mpWorkBuffer || !mpMotionBlock) return false;
    const uint32_t desc = readU32(mpMotionBlock, MOTION_STRIP_DESCRIPTOR);
    const uint32_t points = getPathStripPoints();
    // The counts are widened to 64 bits so that their product does not wrap before it is checked.
    const uint64_t samples = readU32(mpMotionBlock, MOTION_STRIP_SAMPLES);
    const uint64_t perPoint = (desc & kPathStripInterpolationMask) == PATH_STRAIGHT ? 1 : samples;
    const uint64_t segments = (desc & kPathStripClosed) ? points : (points ? points - 1 : 0);
    const uint64_t n = segments * perPoint;
    // The table follows the 32-byte random vector; it must lie inside the work buffer.
    const uint64_t before = static_cast<uint64_t>(mpMotionData - mpWorkBuffer) + 32;
    // The separate limit on n catches huge counts for which 4 * n itself would wrap. It also keeps
    // n within the integers that a float holds exactly, which the fractional table positions rely
    // on.
    if (before + 4 * n > mWorkSize || n > 0xFFFFFF) return false;
    out->entries = reinterpret_cast<const float*>(mpMotionData) + 8;
    out->count = static_cast<uint32_t>(n);
    out->perPoint = static_cast<uint32_t>(perPoint);
    out->points = points;
    out->closed = (desc & kPathStripClosed) != 0;
    // The entries are distances from the start, so the last one is the length of the whole path.
    out->total = n ? out->entries[n - 1] : 0.0f;
    return true;
}

namespace {

// The fractional table position of distance a, searching upwards from entry `hint`.
float pathSearchTable(const cParticleGenerator::StripTable& t, float a, float hint) {
    // A negative or NaN hint starts at entry 0, and one past the end is held to the count.
    uint32_t i = hint >= 0.0f ? truncSaturated<uint32_t>(hint) : 0;
    if (i > t.count) i = t.count;
    float q = i ? t.entries[i - 1] : 0.0f;
    // A distance behind the hint (a hop backwards) is searched from the start.
    if (q > a) {
        i = 0;
        q = 0.0f;
    }
    // Zero-length samples are skipped because the loop stops at an entry strictly greater than a.
    // That keeps the divisor below positive.
    while (i < t.count && !(t.entries[i] > a)) {
        q = t.entries[i];
        ++i;
    }
    if (i >= t.count) return static_cast<float>(t.count);
    // With entries 2, 5, 9 and a = 6 the loop stops at i = 2 with q = 5, giving 2 + (6 - 5) / (9 -
    // 5) = 2.25.
    return static_cast<float>(i) + (a - q) / (t.entries[i] - q);
}

// Point index k of the strip: wrapped on a closed strip, held to the ends on an open one (a
// strip too short for the interpolation repeats its end points).
uint32_t pathStripIndex(int64_t k, uint32_t points, bool closed) {
    const int64_t p = points;
    // The remainder keeps the sign of k in C++, so p is added before the second one: k = -1 with 5
    // points gives 4. The count must not be 0, which evalStripPath rules out first.
    if (closed) return static_cast<uint32_t>(((k % p) + p) % p);
    return static_cast<uint32_t>(k < 0 ? 0 : (k >= p ? p - 1 : k));
}

}  // namespace

// Turns the distance in mParam[s] into a table position, that into a segment and a fraction, and
// those into a point on the strip. The distance and the position are written back, so that the
// next step can go on from them. Without a table or points it answers 0 and leaves *out as it was.
uint32_t cParticleGenerator::evalStripPath(MotionWork* m, JxVector3* out, uint32_t s) {
    StripTable table;
    if (!getStripTable(&table) || table.points == 0) return 0;
    const rEffectStrip* strip = getPathStrip();
    const uint8_t* mb = mpMotionBlock;
    const uint32_t desc = readU32(mb, MOTION_STRIP_DESCRIPTOR);
    const uint32_t number = desc >> 16;
    PathTail& path = pathOf(*m);
    uModel* model = nullptr;
    if ((desc & kPathStripOnModel) && (mpOwner->getStateWord() & uBaseEffect::kStateParentModel) && mpOwner->mpParent) {
        model = static_cast<uModel*>(mpOwner->mpParent);
        // On a model the search starts at the first entry, without using a position found earlier.
        path.mParamHint[s] = 0.0f;
    }
    float a = m->mParam[s];
    float h = path.mParamHint[s];
    const uint32_t P = table.points;
    const uint32_t n = table.count;
    const float L = table.total;
    uint32_t bits = 0;
    float t;
    // A path without length is handled first, since the lap counts below divide by L.
    if (L == 0.0f) {
        t = 0.0f;
    } else if (table.closed) {
        if (a < 0.0f) {
            const float laps = static_cast<float>(truncSaturated<int64_t>(-a / L));
            // With L = 10 and a = -23 there are 2 whole laps, so a = 10 - (23 - 20) = 7. Exactly
            // -20 gives 10, the total itself, which ends up in the last branch below.
            a = L - (-a - laps * L);
            h = 0.0f;
        } else if (a >= L) {
            const float laps = static_cast<float>(truncSaturated<int64_t>(a / L));
            a = a - laps * L;
            // The wrapped distance lies elsewhere on the table, so the old hint no longer applies.
            h = 0.0f;
        }
        t = pathSearchTable(table, a, h);
    } else if (a < 0.0f) {
        // Before the start of an open strip the first point is held and no end is reported; just
        // the far end sets PATH_END_REACHED.
        t = 0.0f;
    } else if (a >= L) {
        t = static_cast<float>(n);
        bits = PATH_END_REACHED;
    } else {
        t = pathSearchTable(table, a, h);
    }
    // On a closed strip the wrapped distance is stored, so it does not grow lap by lap. An open
    // strip keeps its overshoot.
    m->mParam[s] = a;
    path.mParamHint[s] = t;

    const JxVector3& scale = mRandomAxisScale;
    const uint32_t joint = mAttachJoint;
    JxVector3 o = {0.0f, 0.0f, 0.0f, 0.0f};
    bool inWorld = false;
    if (t < static_cast<float>(n)) {
        // K cannot be 0 here: without samples the table is empty, n is 0 and this branch is not
        // entered.
        const uint32_t K = table.perPoint;
        uint32_t k = t > 0.0f ? truncSaturated<uint32_t>(t) : 0;
        if (k >= n) k = n - 1;
        const uint32_t j = k / K;
        // With K = 4 and t = 9.5, k is 9 and j is 2, and f = (1 + 0.5) / 4 = 0.375 of the way
        // along segment 2.
        const float f = (static_cast<float>(k % K) + (t - static_cast<float>(k))) / static_cast<float>(K);
        const bool closed = table.closed;
        auto at = [P, closed](int64_t i) { return pathStripIndex(i, P, closed); };
        switch (desc & kPathStripInterpolationMask) {
        case 1:
            inWorld = strip->getBoundLinePosition(number, at(j), at(int64_t{j} + 1), f, o, model, joint, scale);
            break;
        case 2: {
            const uint32_t j1 = (j + 1) % P;
            const uint32_t j2 = (j + 2) % P;
            // This form needs a point beyond the segment. On the last segment of an open strip j2
            // wraps to 0, for 5 points j1 = 4 and j2 = 0, so that segment is drawn as a straight
            // line.
            if (closed || j1 < j2)
                inWorld = strip->getBoundHermitePosition(number, at(j), j1, j2, f, o, model, joint, scale);
            else
                inWorld = strip->getBoundLinePosition(number, at(j), j1, f, o, model, joint, scale);
            break;
        }
        case 3: {
            // Four neighbouring points are passed and u names the span between them that holds the
            // segment, normally the middle one. At the ends of an open strip the window is shifted
            // inwards: with 6 points, segment 4 uses points 2 to 5 and span 2, which is 4 to 5.
            int64_t first = int64_t{j} - 1;
            uint32_t u = 1;
            if (!closed && j == 0) {
                first = 0;
                u = 0;
            } else if (!closed && j + 2 == P) {
                first = int64_t{P} - 4;
                u = 2;
            }
            inWorld = strip->getBoundCubicPosition(number, at(first), at(first + 1), at(first + 2), at(first + 3), u, f,
                                                   o, model, joint, scale);
            break;
        }
        default:
            break;
        }
    } else {
        // The end of the table: an open strip's last point; a closed strip's closing segment
        // ends where it began (a parameter wrapped from -k laps is the total itself).
        inWorld = strip->getBoundVertexPosition(number, table.closed ? 0 : P - 1, o, model, joint, scale);
    }
    // A point bound to the model is already in world space, so neither the path angles nor the
    // particle's path origin may be applied to it.
    if (model && inWorld) {
        *out = pathWithW0(o);
        return bits;
    }
    // The turn comes before the placement, so it acts about the path origin and not about the
    // world's.
    if (m->mFlags & MOTION_FLAG_PATH_ORIENTED) o = pathOrientByAngles(*this, o, path.mPathAngles);
    *out = placePathOffset(m, o);
    return bits;
}

// Shared last stage of the strip, curve and line evaluators: it adds the particle's own path
// origin to an offset and brings the sum into world space.
JxVector3 cParticleGenerator::placePathOffset(MotionWork* m, const JxVector3& o) {
    const PathTail& path = pathOf(*m);
    if (getVertices()) {
        JxVector3 out;
        // With a vertex resource the origin field holds an attach point and not a position, so it
        // must not be added as a vector.
        evalAttachOffset(&out, reinterpret_cast<const AttachPoint*>(&path.mOrigin), o);
        return out;
    }
    // Origin and offset are added first and scaled together, so the joint's scale also spreads the
    // particles' origins.
    return transformPoint3(mpJoint->mMatrix, pathScalePerAxis(vecAdd(path.mOrigin, o), mpJoint->mScale));
}

// [SECTION] Curve and line paths

uint32_t cParticleGenerator::evalCurvePath(MotionWork* m, const JxVector3& c, JxVector3* out) {
    if (!mpMotionData) return 0;
    const float* area = reinterpret_cast<const float*>(mpMotionData);
    // The first three floats of the motion data stretch the curve per axis, the same for all
    // particles of the generator.
    JxVector3 o = {c.x * area[0], c.y * area[1], c.z * area[2], 0.0f};
    if (m->mFlags & MOTION_FLAG_PATH_ORIENTED) o = pathOrientByAngles(*this, o, curvePathOf(*m).mPathAngles);
    *out = placePathOffset(m, o);
    // No end is reported here; stepAlongPath finds it by comparing the curve time with the last
    // key.
    return 0;
}

uint32_t cParticleGenerator::evalLinePath(MotionWork* m, JxVector3* out, uint32_t s) {
    if (!mpMotionData || !mpMotionBlock) return 0;
    const uint8_t* mb = mpMotionBlock;
    float a = m->mParam[s];
    // The configured length is scaled by the eighth float of the motion data, the last one of the
    // 32-byte random vector.
    const float E = reinterpret_cast<const float*>(mpMotionData)[7] * readF32(mb, MOTION_LINE_LENGTH);
    // The overshoot is kept when the particle is to be released at the end, because the release
    // takes its direction and possibly its speed from the last step. With E = 10 and a step from 9
    // to 12, clamping would shorten that step from 3 to 1.
    const bool clamp = !(mb[MOTION_RELEASE_MODE] != 0 && (mb[MOTION_PATH_END] & PATH_END_RELEASE));
    uint32_t bits = 0;
    // Unlike a strip, a line reports its end on both sides, so a particle running backwards can
    // finish too.
    if (a < 0.0f) {
        bits = PATH_END_REACHED;
        if (clamp) a = 0.0f;
    } else if (a > E) {
        bits = PATH_END_REACHED;
        if (clamp) a = E;
    }
    m->mParam[s] = a;
    JxVector3 o = vecScale(pathAxisVectorOf(pathAxisIndexOf(*this)), a);
    if (m->mFlags & MOTION_FLAG_PATH_ORIENTED) o = pathOrientByAngles(*this, o, pathOf(*m).mPathAngles);
    *out = placePathOffset(m, o);
    return bits;
}

// [SECTION] Offset on an attach point

JxVector3* cParticleGenerator::evalAttachOffset(JxVector3* out, const AttachPoint* a, const JxVector3& v) {
    JxVector3 p = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 n = {0.0f, 0.0f, 0.0f, 0.0f};
    // Kinds above ATTACH_TRIANGLE are not evaluated at all, which leaves p and n at zero.
    const bool inWorld = mpMainBlock[kPathMainAttachKind] <= ATTACH_TRIANGLE && evalAttach(a, &p, &n);
    const bool keepJoint = (mpMainBlock[kPathMainAttachFlags] & kPathKeepJointRotation) != 0;
    // Turns the generator's axis onto the normal of the attach point, so the offset stands on the
    // surface.
    const JxMatrix44 R = shortestArcMatrix(pathAxisVectorOf(pathAxisIndexOf(*this)), n);
    const JxMatrix44& joint = mpJoint->mMatrix;
    const JxVector3& scale = mpJoint->mScale;
    if (inWorld) {
        // p is already a world position here, so the scale and the turn apply to the offset alone.
        const JxVector3 vs = pathScalePerAxis(v, scale);
        *out = vecAdd(p, keepJoint ? pathRowTimes(vs, joint) : pathRowTimes(vs, R));
    } else {
        // In joint space the offset needs no turn of its own to follow the joint: the transform
        // below carries the joint's rotation, and scales p as well.
        const JxVector3 q = vecAdd(p, keepJoint ? v : pathRowTimes(v, R));
        *out = transformPoint3(joint, pathScalePerAxis(q, scale));
    }
    out->w = 0.0f;
    return out;
}

// [SECTION] Strand path

uint32_t cParticleGenerator::evalPolylinePath(MotionWork* m, JxVector3* out, uint32_t s, uint32_t b) {
    if (!mpMotionData || !mpMotionBlock) return 0;
    // The strand follows the 32-byte random vector.
    Strand* strand = reinterpret_cast<Strand*>(mpMotionData + 32);
    const uint32_t count = strand->getPointCount();
    if (count == 0) return 0;
    // b selects which generator slot's strand positions are used, so a previous position can be
    // taken from last frame's strand.
    const JxVector3* points = strand->positions(b & 1);
    // A point count of 0 is tested before subtracting, since it would wrap to a huge segment
    // count.
    const uint32_t segments = mpMotionBlock[MOTION_STRAND_POINTS] ? mpMotionBlock[MOTION_STRAND_POINTS] - 1u : 0u;
    // The configured count may exceed the points the strand really has, so the last index is held
    // to both.
    const uint32_t last = segments < count ? segments : count - 1;
    const JxVector3 root = translationOf(mpJoint->mMatrix);
    const float t = m->mParam[s];
    uint32_t bits = 0;
    JxVector3 p;
    // Written as a negated comparison so that a NaN distance also lands on the last point.
    if (!(t < strand->totalLength)) {
        p = vecAdd(points[last], root);
        bits = PATH_END_REACHED;
    } else {
        // The last point is the fallback: the summed lengths can round to slightly less than
        // totalLength, and then no segment is found.
        p = vecAdd(points[last], root);
        float sum = 0.0f;
        for (uint32_t i = 0; i < last; ++i) {
            const JxVector3 d = vecSub(points[i + 1], points[i]);
            const float length = vecLength(d);
            if (length > 0.0f && sum + length > t) {
                // With segments of length 3 and 4 and t = 5, the second one is chosen and the
                // point lies (5 - 3) / 4 = 0.5 along it.
                p = vecAdd(vecAdd(points[i], root), vecScale(d, (t - sum) / length));
                break;
            }
            sum += length;
        }
    }
    const PathTail& path = pathOf(*m);
    const JxMatrix44& joint = mpJoint->mMatrix;
    // Turned as a direction, without the joint's translation, because the root already brings that
    // in and it would count twice.
    const JxVector3 origin = pathRowTimes(pathScalePerAxis(path.mOrigin, mpJoint->mScale), joint);
    if (!(m->mFlags & MOTION_FLAG_PATH_ORIENTED)) {
        *out = vecAdd(p, origin);
    } else {
        const JxMatrix44 Q = shortestArcMatrix(pathAxisVectorOf(pathAxisIndexOf(*this)), strand->worldDir1);
        JxMatrix44 E;
        makeEulerRotationMatrix(E, path.mAccelVec, pathRotationOrderOf(*this));
        const JxMatrix44 J = inverse(joint);
        *out = vecAdd(origin, pathRowTimes(pathRowTimes(pathRowTimes(p, J), E), Q));
    }
    out->w = 0.0f;
    return bits;
}

// [SECTION] Parameter advance and release

void cParticleGenerator::advanceStripParam(MotionWork* m, uint32_t s) {
    if (!(m->mFlags & (MOTION_FLAG_HOP_FORWARD | MOTION_FLAG_HOP_BACKWARD))) {
        // The two slots are 0 and 1, so 1 - s is the previous one. The speed is added to its
        // distance, while a hop below sets an absolute distance.
        m->mParam[s] = m->mParam[1 - s] + m->mSpeed;
        return;
    }
    PathTail& path = pathOf(*m);
    const uint32_t c = path.mHopIndex;
    const uint32_t n = path.mHopCount;
    const bool closed = (readU32(mpMotionBlock, MOTION_STRIP_DESCRIPTOR) & kPathStripClosed) != 0;
    const bool forwards = (m->mFlags & MOTION_FLAG_HOP_FORWARD) != 0;
    uint32_t next;
    if (!closed)
        next = forwards ? (c + 1 > n ? n : c + 1) : (c > 0 ? c - 1 : 0);
    else
        next = forwards ? (c + 1 >= n ? 0 : c + 1) : (c < 2 ? n : c - 1);
    StripTable table;
    // Without a table the length is 0, which puts every hop at the start of the path.
    const float L = getStripTable(&table) ? table.total : 0.0f;
    JxEaseCurve ease;
    ease.a = readF32(mpMotionBlock, MOTION_HOP_EASE);
    ease.b = readF32(mpMotionBlock, MOTION_HOP_EASE + 4);
    const float x = n ? static_cast<float>(next) / static_cast<float>(n) : 0.0f;
    // The ease curve maps the share of stops to a share of the length, so evenly counted hops can
    // be unevenly spaced. For next = 1 of n = 4 it is read at 0.25.
    m->mParam[s] = ease.getValue(x) * L;
    path.mHopIndex = static_cast<uint16_t>(next);
}

// Turns the last path step d into the state of a free flight. The random draws come in a fixed
// order, speed, acceleration, gravity and fall, and some are skipped by mode or curve, so moving
// one changes the numbers that later draws get.
void cParticleGenerator::releaseFromPath(Particle* p, MotionWork* m, const JxVector3& d) {
    const uint8_t* mb = mpMotionBlock;
    const JxVector3 dir = vecNormalize(d);
    const float length = vecLength(d);
    if (const KeyCurve* speed = getMotionCurve(*this, MOTION_SPEED_CURVE)) {
        m->mSpeedRandom = randomFloatA();
        m->mSpeed = evalKeyRangeFloat(speed, getCurveTime(speed, p), m->mSpeedRandom);
        // A curve that is not fixed at birth is marked to be read again in later steps, with the
        // factor stored above.
        if (!speed->isTakenAtBirth()) m->mFlags |= MOTION_FLAG_SPEED_CURVE;
    } else {
        switch (mb[MOTION_RELEASE_MODE]) {
        // Mode 1 carries on at the pace of the last path step, so the particle leaves without a
        // visible change of speed.
        case 1: m->mSpeed = length; break;
        case 2: m->mSpeed = randomFloatA() * readF32(mb, MOTION_SPEED + 4) + readF32(mb, MOTION_SPEED); break;
        default: m->mSpeed = 0.0f; break;
        }
    }
    m->mAccel = randomFloatA() * readF32(mb, MOTION_PATH_ACCEL + 4) + readF32(mb, MOTION_PATH_ACCEL);
    m->mGravity = (randomFloatA() * readF32(mb, MOTION_GRAVITY + 4) + readF32(mb, MOTION_GRAVITY)) * mpOwner->mGravityCoef;
    if (m->mState & MOTION_STATE_FALL_SCALED) m->mGravity *= mpJoint->mScale.y;
    if (const KeyCurve* fall = getMotionCurve(*this, MOTION_FALL_CURVE)) {
        m->mGravityRandom = randomFloatA();
        m->mFall = evalKeyRangeFloat(fall, getCurveTime(fall, p), m->mGravityRandom) * mpJoint->mScale.y;
        if (!fall->isTakenAtBirth()) m->mFlags |= MOTION_FLAG_FALL_CURVE;
    } else {
        m->mFall = 0.0f;
    }
    m->mVelocity = vecScale(dir, m->mSpeed);
    m->mAccelVec = vecScale(dir, m->mAccel);
    // From the next step on the particle takes the free-flight branch of stepAlongPath.
    m->mFlags &= static_cast<uint16_t>(~MOTION_FLAG_ON_PATH);
}

// [SECTION] Path steps

namespace {

// The path position of move type T for slot s; `b` is the generator slot of the strand
// positions, `previousTime` evaluates a position curve one frame back.
template <uint32_t T>
uint32_t evalPathAt(cParticleGenerator& g, const Particle* p, MotionWork* m, JxVector3* out, uint32_t s, uint32_t b,
                    bool previousTime) {
    if constexpr (T == MOVE_STRIP) {
        return g.evalStripPath(m, out, s);
    } else if constexpr (T == MOVE_POLYLINE) {
        return g.evalPolylinePath(m, out, s, b);
    } else if constexpr (T == MOVE_LINE) {
        return g.evalLinePath(m, out, s);
    } else {
        JxVector3 c = {0.0f, 0.0f, 0.0f, 0.0f};
        // Without a position curve the offset stays zero and the particle sits at its path origin.
        if (const KeyCurve* curve = g.getPositionCurve()) {
            const uint32_t time = previousTime ? g.getCurveTimePrev(curve, p) : g.getCurveTime(curve, p);
            // The particle's stored random factors are used for every time, so the previous and
            // current positions lie on the same variant of the curve.
            evalKeyRangeVec3(&c, curve, time, curvePathOf(*m).mCurveRandom);
        }
        return g.evalCurvePath(m, c, out);
    }
}

JxVector3 pathDirectionAt(const cParticleGenerator& g, const MotionWork* m, uint32_t time) {
    const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE);
    JxVector3 a = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!curve) return a;
    if (m->mFlags & MOTION_FLAG_ANGLE_CURVE) {
        uint32_t words[3];
        // For an angle curve the bytes of mDirRandom hold integer words; copying them reads the
        // words without breaking the aliasing rules.
        std::memcpy(words, m->mDirRandom, sizeof(words));
        evalKeyRangeAngle(&a, curve, time, words);
    } else {
        evalKeyRangeVec3(&a, curve, time, m->mDirRandom);
    }
    a.w = 0.0f;
    return a;
}

// Common step of the four path moves. It settles rest, death and free flight, refreshes the
// previous position if needed, advances the parameter, evaluates the new position, then handles
// collision, path end and release before storing the result. False tells the caller that the
// particle is finished.
template <uint32_t T>
bool stepAlongPath(cParticleGenerator& g, Particle* p, MotionWork* m, bool resync) {
    const int gate = pathGateMotion(*m);
    if (gate >= 0) return gate != 0;
    // A released particle no longer uses its path; it moves on by its own velocity, or is just
    // brought up to date on a resync.
    if (!(m->mFlags & MOTION_FLAG_ON_PATH)) {
        if (resync) {
            g.resyncFree(p, m);
            return true;
        }
        return g.stepAccel(p, m);
    }
    if (T == MOVE_STRIP && g.getPathStripPoints() == 0) return false;  // the strip is gone
    const uint32_t pv = p->previousSlot();
    const uint32_t cv = p->currentSlot();
    JxVector3 prev = p->previous();
    JxVector3 cur = p->current();
    JxVector3& angles = anglesOfPath(*m, T);
    uint32_t F = 0;
    const bool late = pathIsLateMove(g);
    if (late) {
        // The angles are swapped in place for those of one frame back, because the evaluator reads
        // them from the motion work. They must be restored, or the current position would be built
        // with old angles.
        const JxVector3 kept = angles;
        if (m->mFlags & MOTION_FLAG_DIRECTION_CURVE) {
            const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE);
            if (curve) angles = pathDirectionAt(g, m, g.getCurveTimePrev(curve, p));
        }
        evalPathAt<T>(g, p, m, &prev, pv, g.previousSlotBit(), true);
        angles = kept;
    }
    if (resync) {
        // A resync evaluates the unchanged parameter again and marks the particle as jumped. It
        // does not advance, collide or count down the release timer.
        F = evalPathAt<T>(g, p, m, &cur, cv, g.currentSlotBit(), false) | PARTICLE_JUMPED;
    } else {
        if (m->mFlags & MOTION_FLAG_DIRECTION_CURVE) {
            const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE);
            if (curve) angles = pathDirectionAt(g, m, g.getCurveTime(curve, p));
        }
        if (T != MOVE_CURVE && (m->mFlags & MOTION_FLAG_SPEED_CURVE)) {
            const KeyCurve* speed = getMotionCurve(g, MOTION_SPEED_CURVE);
            if (speed) m->mSpeed = evalKeyRangeFloat(speed, g.getCurveTime(speed, p), m->mSpeedRandom);
        }
        if constexpr (T == MOVE_STRIP) {
            g.advanceStripParam(m, cv);
            PathTail& path = pathOf(*m);
            // The table search runs upwards, so a particle moving forwards goes on from the last
            // position, while one moving backwards starts at 0. This must precede the evaluation,
            // which reads the hint.
            path.mParamHint[cv] = m->mSpeed < 0.0f ? 0.0f : path.mParamHint[pv];
            // The acceleration is added after the move and first counts in the next frame, as it
            // does for the strand and the line.
            m->mSpeed += m->mAccel;
        } else if constexpr (T == MOVE_POLYLINE || T == MOVE_LINE) {
            m->mParam[cv] = m->mParam[pv] + m->mSpeed;
            m->mSpeed += m->mAccel;
        } else {
            if (const KeyCurve* curve = g.getPositionCurve()) {
                const uint32_t count = curve->getKeyCount();
                if (count != 0) {
                    uint32_t lastTime;
                    std::memcpy(&lastTime, curve->getKeys() + size_t{count - 1} * KEY_SIZE_VEC3, 4);
                    // The time is the first four bytes of a key. The end is reported once the
                    // curve time is past the last key, not on it.
                    if (g.getCurveTime(curve, p) > lastTime) F |= PATH_END_REACHED;
                }
            }
        }
        F |= evalPathAt<T>(g, p, m, &cur, cv, g.currentSlotBit(), false);
        if (m->motionState() == MOTION_STATE_COLLIDE) {
            const uint8_t* cb = g.getCollisionBlock();
            if (cb && !(readU16(cb, 0) & kPathCollisionSkipsPaths)) {
                // The test runs from the previous to the new position, and the collision may
                // change both the position and the step.
                JxVector3 step = vecSub(cur, prev);
                const JxVector3 disp = step;
                const uint32_t result = g.collideParticle(m, prev, disp, &cur, &step);
                if (result & COLLIDE_END) return false;
                F |= result;
                // After a hit the speed and fall curves are switched off, since reading them in
                // the next frame would overwrite what the collision set.
                if (result & COLLIDE_HIT)
                    m->mFlags &= static_cast<uint16_t>(~(MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE));
            }
        }
        const uint8_t* mb = g.mpMotionBlock;
        const uint8_t ends = mb[MOTION_PATH_END];
        if (F & PATH_END_REACHED) {
            // Killing comes before the release, so a path with both settings ends its particles.
            if (ends & PATH_END_KILL) return false;
            if (ends & PATH_END_RELEASE_FLAG) F |= COLLIDE_STOP_RELEASE;
        }
        if (mb[MOTION_RELEASE_MODE] != 0) {
            // Reaching the end cuts the remaining wait short, so the release happens in this same
            // frame.
            if ((F & PATH_END_REACHED) && (ends & PATH_END_RELEASE)) m->mTimer = 0;
            // A timer of 3 is counted down in three steps and the particle is released in the
            // fourth.
            if (m->mTimer != 0)
                --m->mTimer;
            else
                g.releaseFromPath(p, m, vecSub(cur, prev));
        }
    }
    // The refreshed previous position is stored just in the late case; otherwise the slot already
    // holds it.
    if (late) p->previous() = pathWithW0(prev);
    p->current() = pathWithW0(cur);
    const JxVector3 step = vecSub(cur, prev);
    // A near-zero step keeps the old travel vector, because orbitPositionAligned normalises it and
    // needs a usable direction.
    if (vecDot(step, step) > kEffectEpsilon) m->mTravel = pathWithW0(step);
    p->flags |= F | PARTICLE_MOVED;
    return true;
}

}  // namespace

const KeyCurve* cParticleGenerator::getPositionCurve() const {
    const uint32_t offset = mpMotionBlock ? readU32(mpMotionBlock, MOTION_PATH_CURVE) : 0;
    // The offset counts from the start of the motion block, and 0 means that there is no curve.
    return offset ? reinterpret_cast<const KeyCurve*>(mpMotionBlock + offset) : nullptr;
}

bool cParticleGenerator::stepStrip(Particle* p, MotionWork* m, bool resync) {
    return stepAlongPath<MOVE_STRIP>(*this, p, m, resync);
}

bool cParticleGenerator::stepPolyline(Particle* p, MotionWork* m, bool resync) {
    return stepAlongPath<MOVE_POLYLINE>(*this, p, m, resync);
}

bool cParticleGenerator::stepCurve(Particle* p, MotionWork* m, bool resync) {
    return stepAlongPath<MOVE_CURVE>(*this, p, m, resync);
}

bool cParticleGenerator::stepLine(Particle* p, MotionWork* m, bool resync) {
    return stepAlongPath<MOVE_LINE>(*this, p, m, resync);
}

// Picks the path step by move type at run time; types without a path have nothing to evaluate
// again and count as alive.
bool cParticleGenerator::stepPathResync(Particle* p, MotionWork* m, uint32_t moveType) {
    switch (moveType) {
    case MOVE_STRIP: return stepStrip(p, m, true);
    case MOVE_POLYLINE: return stepPolyline(p, m, true);
    case MOVE_CURVE: return stepCurve(p, m, true);
    case MOVE_LINE: return stepLine(p, m, true);
    default: return true;
    }
}

// [SECTION] Orbits

namespace {

// The orbit's local offset: radius along the orbit's sine and cosine, by the table.
JxVector3 pathOrbitLocal(const OrbitTail& o, const JxVector3& scale) {
    const uint32_t k = jxSinTableIndex(o.mOrbitPhase * kJxSinTableScale);
    const float s = gJxSinTable[k];
    // The cosine is read from the sine table a quarter turn further on. The mask wraps the index
    // past the end, which works because the table size is a power of two.
    const float c = gJxSinTable[(k + kJxSinTableSize / 4) & (kJxSinTableSize - 1)];
    // The orbit lies in the local xz plane and takes the x and z scale separately, so an uneven
    // scale turns the circle into an ellipse.
    return {scale.x * o.mOrbitRadius * s, 0.0f, scale.z * o.mOrbitRadius * c, 0.0f};
}

}  // namespace

// The anchor is the particle's position without its orbit. The local circle is tilted by the orbit
// angles before it is added.
JxVector3* MotionWork::orbitPosition(JxVector3* out, const JxVector3& scale, uint32_t order) {
    const OrbitTail& o = orbitOf(*this);
    JxMatrix44 e;
    makeEulerRotationMatrix(e, o.mOrbitAngles, order);
    *out = vecAdd(anchorOf(*this), transformDir3(e, pathOrbitLocal(o, scale)));
    return out;
}

// As orbitPosition, with one more turn that lays the chosen axis along the direction of travel, so
// the orbit follows the flight. It comes after the tilt, which therefore stays relative to that
// direction.
JxVector3* MotionWork::orbitPositionAligned(JxVector3* out, const JxVector3& scale, uint32_t order, uint32_t axis) {
    const OrbitTail& o = orbitOf(*this);
    JxMatrix44 e;
    makeEulerRotationMatrix(e, o.mOrbitAngles, order);
    const JxMatrix44 q = shortestArcMatrix(pathAxisVectorOf(axis), vecNormalize(mTravel));
    *out = vecAdd(anchorOf(*this), transformDir3(q, transformDir3(e, pathOrbitLocal(o, scale))));
    return out;
}

// Has to run after the base move has written the current position, and once per step: that
// position becomes the anchor and is then replaced by the orbiting one. A second call would take
// the orbit offset into the anchor.
bool cParticleGenerator::stepOrbitOffset(Particle* p, MotionWork* m, bool collide) {
    const uint8_t* mb = mpMotionBlock;
    anchorOf(*m) = pathWithW0(p->current());
    OrbitTail& o = orbitOf(*m);
    // Spin, growth and speed are each applied before they decay: a growth of 2 with a decay of 0.5
    // adds 2, then 1, then 0.5 to the radius.
    o.mOrbitAngles = pathWithW0(vecAdd(o.mOrbitAngles, o.mOrbitSpin));
    o.mOrbitSpin = {o.mOrbitSpin.x * readF32(mb, MOTION_ORBIT_SPIN_DECAY), o.mOrbitSpin.y * readF32(mb, MOTION_ORBIT_SPIN_DECAY + 4),
                    o.mOrbitSpin.z * readF32(mb, MOTION_ORBIT_SPIN_DECAY + 8), 0.0f};
    o.mOrbitRadius += o.mOrbitGrowth;
    o.mOrbitGrowth *= readF32(mb, MOTION_ORBIT_GROWTH_DECAY);
    o.mOrbitPhase += o.mOrbitSpeed;
    o.mOrbitSpeed *= readF32(mb, MOTION_ORBIT_SPEED_DECAY);
    JxVector3 pos;
    // Bit 0x08 of the orbit flags picks the form that follows the direction of travel.
    if (mb[MOTION_ORBIT_FLAGS] & 0x08)
        m->orbitPositionAligned(&pos, mpJoint->mScale, pathRotationOrderOf(*this), pathAxisIndexOf(*this));
    else
        m->orbitPosition(&pos, mpJoint->mScale, pathRotationOrderOf(*this));
    if (collide && m->motionState() == MOTION_STATE_COLLIDE) {
        // The collision is tested along the orbiting path, from the last stored position to the
        // new one, and not along the path of the anchor.
        const JxVector3 old = p->previous();
        JxVector3 step = vecSub(pos, old);
        const JxVector3 disp = step;
        const uint32_t result = collideParticle(m, old, disp, &pos, &step);
        // Leaves before the new position is stored, so a particle that ends here keeps the
        // position of its base move.
        if (result & COLLIDE_END) return false;
        if (result & COLLIDE_HIT) m->mFlags &= static_cast<uint16_t>(~(MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE));
        p->flags |= result;
    }
    p->current() = pathWithW0(pos);
    return true;
}
