// Attach points on the owner's vertex resource: the choice made at a particle's birth (a point,
// an edge or strip position, or a place inside a triangle) and its evaluation every frame.

#include "engine/core/jx_math.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_generator.h"

namespace {

// Turns the attach settings in the generator's main block into a compact record of set, index,
// count, flags and two fractions, and turns that record back into a position and direction. At
// birth pickAttachPoint unpacks the record from the emit context, lets an init step fill it,
// evaluates it and packs it again. Later evaluation goes through evalAttach, which reads the
// record without changing it and draws no random numbers, so a particle keeps its chosen place.
// Init has to come before evaluation, because the evaluators rely on the stored count and flags.
// Both paths dispatch on the same kind byte.
constexpr uint32_t kMainAttachKind = 0x7C;
constexpr uint32_t kMainAttachFlags = 0x7D;
constexpr uint32_t kMainAttachSet = 0x7E;
constexpr uint32_t kMainDistribution = 0xA0;

// Attach flag byte (main block +0x7D).
constexpr uint8_t kInOrder = 0x01;
constexpr uint8_t kInReverse = 0x02;
constexpr uint8_t kClosedStrip = 0x08;
constexpr uint8_t kCentred = 0x10;
constexpr uint8_t kRandomSet = 0x20;
constexpr uint8_t kOnModel = 0x40;

constexpr float kThird = 0.33333334f;

}  // namespace

// Maps emission number e to an index in 0..m-1; m must not be zero, so callers test it first. With
// m = 4 and e = 5, in-order gives 1 and reverse gives 4 - 1 - 1 = 2. In-order wins if both bits
// are set, and a random word is drawn only when neither is.
uint32_t cParticleGenerator::pickAttachIndex(uint32_t e, uint32_t m) {
    const uint8_t flags = mpMainBlock[kMainAttachFlags];
    if (flags & kInOrder) return e % m;
    if (flags & kInReverse) return m - e % m - 1;
    return randomWordA() % m;
}

// Needs both the flag in the data and the owner's parent-model state, so the same effect data can
// give skinned or plain records depending on its owner.
bool cParticleGenerator::attachOnModel() const {
    return (mpMainBlock[kMainAttachFlags] & kOnModel) && (mpOwner->getStateWord() & uBaseEffect::kStateParentModel);
}

// The return value says whether the point is already in world space, not whether a point was
// found.
bool cParticleGenerator::pickAttachPoint(EmitContext* c, JxVector3* point, JxVector3* normal, uint32_t e) {
    // The context's local position and attach words hold the record.
    AttachPoint a;
    a.offset = c->mLocal;
    // Each word holds two 16-bit halves: set index low and flags high here, index low and count
    // high in the next word. Set 3 with flags 1 is 0x00010003. The packing below must mirror this.
    a.setIndex = uint16_t(c->mAttachFlags);
    a.flags = uint16_t(c->mAttachFlags >> 16);
    a.pointIndex = uint16_t(c->mAttachRef);
    a.pointCount = uint16_t(c->mAttachRef >> 16);
    a.t = c->mAttachParam[0];
    a.v = c->mAttachParam[1];
    bool inWorld = false;
    switch (mpMainBlock[kMainAttachKind]) {
        case ATTACH_POINT:
            inWorld = initPointAttach(&a, point, normal, e);
            break;
        case ATTACH_EDGE:
            initStripAttach(&a, e);
            inWorld = evalEdgeAttach(&a, point, normal);
            break;
        case ATTACH_STRIP:
            initStripAttach(&a, e);
            inWorld = evalStripAttach(&a, point, normal);
            break;
        case ATTACH_SMOOTH_STRIP:
            initStripAttach(&a, e);
            inWorld = evalSmoothAttach(&a, point, normal);
            break;
        case ATTACH_TRIANGLE:
            inWorld = initTriangleAttach(&a, point, normal, e);
            break;
        default:
            // An unknown kind leaves before the write-back, so the context's attach words stay as
            // they were.
            return false;
    }
    c->mAttachFlags = a.setIndex | uint32_t(a.flags) << 16;
    c->mAttachRef = a.pointIndex | uint32_t(a.pointCount) << 16;
    c->mAttachParam[0] = a.t;
    c->mAttachParam[1] = a.v;
    return inWorld;
}

bool cParticleGenerator::initPointAttach(AttachPoint* a, JxVector3* pos, JxVector3* normal, uint32_t e) {
    const rVertices* res = getVertices();
    const uint8_t flags = mpMainBlock[kMainAttachFlags];
    const uint32_t set = (flags & kRandomSet) ? randomWordA() % res->getSetCount() : effect_io::readU16(mpMainBlock, kMainAttachSet);
    uint32_t m = 0;
    res->getSetCounts(set, &m, nullptr);
    // An empty set gets index 0 and count 0, which also avoids a modulo by zero in the pick.
    a->pointIndex = uint16_t(m ? pickAttachIndex(e, m) : 0);
    a->pointCount = uint16_t(m);
    a->setIndex = uint16_t(set);
    // Only the skinned bit is recomputed; the other flag bits from the context are kept.
    a->flags = attachOnModel() ? (a->flags | AttachPoint::kSkinned) : (a->flags & ~AttachPoint::kSkinned);
    return evalPointAttach(a, pos, normal);
}

bool cParticleGenerator::initTriangleAttach(AttachPoint* a, JxVector3* pos, JxVector3* normal, uint32_t e) {
    const rVertices* res = getVertices();
    const uint8_t flags = mpMainBlock[kMainAttachFlags];
    const uint32_t fixedSet = effect_io::readU16(mpMainBlock, kMainAttachSet);
    uint32_t set = fixedSet;
    uint32_t c = 0;
    if (flags & kRandomSet) {
        set = randomWordA() % res->getSetCount();
        res->getSetCounts(set, nullptr, &c);
        // A randomly drawn set without triangles falls back to the fixed set, so the count has to
        // be fetched again below.
        if (c == 0) set = fixedSet;
    }
    res->getSetCounts(set, nullptr, &c);
    a->setIndex = uint16_t(set);
    // For this kind the index and count refer to triangles, not points.
    a->pointIndex = uint16_t(c ? pickAttachIndex(e, c) : 0);
    a->pointCount = uint16_t(c);
    if (flags & kCentred) {
        a->t = a->v = kThird;
    } else {
        a->t = randomFloatA();
        // Scaling the second draw by what the first left keeps t + v at or below 1, so the third
        // weight cannot go negative. With t = 0.6 and a draw of 0.5, v is 0.2 and the third weight
        // is 0.2.
        a->v = (1.0f - a->t) * randomFloatA();
    }
    a->flags = attachOnModel() ? (a->flags | AttachPoint::kSkinned) : (a->flags & ~AttachPoint::kSkinned);
    return evalTriangleAttach(a, pos, normal);
}

// Chooses a segment index and a fraction t along it for the edge and both strip kinds. A zero
// distribution places each particle by the pick flags; otherwise particles are spread over d
// evenly spaced slots.
void cParticleGenerator::initStripAttach(AttachPoint* a, uint32_t e) {
    const rVertices* res = getVertices();
    const uint8_t flags = mpMainBlock[kMainAttachFlags];
    const bool closed = (flags & kClosedStrip) != 0;
    const uint32_t d = effect_io::readU16(mpMainBlock, kMainDistribution);
    uint32_t s = effect_io::readU16(mpMainBlock, kMainAttachSet);
    uint32_t n = 0;
    res->getSetCounts(s, &n, nullptr);
    // m counts segments: five points make five when closed, because the last joins the first, and
    // four when open.
    uint32_t m = closed ? n : n - 1;
    uint32_t index = 0;
    float t = 0.0f;
    if (d == 0) {
        if (flags & kRandomSet) {
            s = randomWordA() % res->getSetCount();
            // Counts differ between sets, so n and m are reloaded before the index is picked.
            res->getSetCounts(s, &n, nullptr);
            m = closed ? n : n - 1;
        }
        index = m ? pickAttachIndex(e, m) : 0;
        t = (flags & kCentred) ? 0.5f : randomFloatA();
    } else {
        const uint32_t k = pickAttachIndex(e, d);
        if (flags & kRandomSet) {
            // x spreads the d slots over all the sets, and its whole part selects the set. With 3
            // sets, d = 6 and k = 3, x is 1.5, which is halfway through set 1.
            const float x = float(res->getSetCount() * k) / float(d);
            s = uint32_t(x);
            const float y = float(m) * (x - float(s));
            index = uint32_t(y);
            t = y - float(index);
        } else if (closed) {
            // Dividing by d, not d - 1, leaves a gap between the last slot and the first, which
            // would otherwise coincide on a closed strip. With n = 4, d = 8 and k = 3, y is 1.5:
            // segment 1, halfway.
            const float y = float(k * n) / float(d);
            index = uint32_t(y);
            t = y - float(index);
        } else if (k >= d - 1) {
            index = n - 1;
            t = 0.0f;
        } else {
            // Slots include both ends of the strip. With n = 5, d = 9 and k = 3, y is 4 * 3 / 8 =
            // 1.5, so index 1 and t 0.5.
            const float y = float((n - 1) * k) / float(d - 1);
            index = uint32_t(y);
            t = y - float(index);
        }
    }
    a->setIndex = uint16_t(s);
    a->pointCount = uint16_t(n);
    a->pointIndex = uint16_t(index);
    a->t = t;
    // Both bits are cleared first because the incoming flags come from the context and may already
    // have them set. The strip and smooth evaluators read the closed bit from the record, not from
    // the main block.
    uint16_t f = a->flags & ~(AttachPoint::kSkinned | AttachPoint::kClosed);
    if (attachOnModel()) f |= AttachPoint::kSkinned;
    if (closed) f |= AttachPoint::kClosed;
    a->flags = f;
}

// Evaluations: the plain variant (local space, offset added) answers false. The owner's
// skinned model is not available to this engine, so skinned records take the plain variant.

namespace {

// Adds the record's local offset and sets the fourth component to zero.
void addOffset(JxVector3* pos, const AttachPoint* a) {
    *pos = {pos->x + a->offset.x, pos->y + a->offset.y, pos->z + a->offset.z, 0.0f};
}

}  // namespace

bool cParticleGenerator::evalPointAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    const rVertices* res = getVertices();
    if (res && res->getPoint(a->setIndex, a->pointIndex, mRandomAxisScale, pos, dir)) addOffset(pos, a);
    return false;
}

bool cParticleGenerator::evalEdgeAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    const rVertices* res = getVertices();
    const uint32_t n = a->pointCount;
    // The modulo joins the last point to the first, which gives a closed strip its final segment.
    // Testing n first keeps it from dividing by zero.
    if (res && n && res->getEdgePoint(a->setIndex, a->pointIndex, (a->pointIndex + 1u) % n, a->t, mRandomAxisScale, pos, dir))
        addOffset(pos, a);
    return false;
}

bool cParticleGenerator::evalStripAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    const rVertices* res = getVertices();
    const uint32_t n = a->pointCount;
    if (!res || !n) return false;
    const uint32_t i = a->pointIndex;
    const uint32_t b = (i + 1) % n;
    const uint32_t c = (i + 2) % n;
    // On an open strip, c <= b means the third point has wrapped to the start. With n = 5 and i =
    // 3, b is 4 and c is 0, so the last segment is a straight edge rather than a curve bent
    // towards point 0.
    const bool ok = !(a->flags & AttachPoint::kClosed) && c <= b
                        ? res->getEdgePoint(a->setIndex, i, b, a->t, mRandomAxisScale, pos, dir)
                        : res->getHermitePoint(a->setIndex, i, b, c, a->t, mRandomAxisScale, pos, dir);
    if (ok) addOffset(pos, a);
    return false;
}

bool cParticleGenerator::evalSmoothAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    const rVertices* res = getVertices();
    const uint32_t n = a->pointCount;
    if (!res || n < 3) return false;
    const uint32_t i = a->pointIndex;
    float t = a->t;
    uint32_t q[4];
    uint32_t j = 1;
    if (a->flags & AttachPoint::kClosed) {
        // A closed strip always uses the second of four neighbours as the segment start, so j
        // stays 1; the special cases only wrap the indices round the ends.
        if (i == 0) {
            q[0] = n - 1, q[1] = 0, q[2] = 1, q[3] = 2;
        } else if (i == n - 2) {
            q[0] = n - 3, q[1] = n - 2, q[2] = n - 1, q[3] = 0;
        } else if (i == n - 1) {
            q[0] = n - 2, q[1] = n - 1, q[2] = 0, q[3] = 1;
        } else {
            q[0] = i - 1, q[1] = i, q[2] = i + 1, q[3] = i + 2;
        }
    } else {
        // Without wrapping, four distinct control points are needed, whereas a closed strip can
        // reuse one and manage with three.
        if (n < 4) return false;
        // The last point of an open strip (a distribution's end) is the end of the last
        // segment: fraction 1 along segment n - 2.
        uint32_t seg = i;
        if (seg >= n - 1) {
            seg = n - 2;
            t += 1.0f;
        }
        // j is the segment's place within the four-point window, shifted at the ends to keep the
        // window inside the strip. With n = 5, segment 0 uses points 0 to 3 with j = 0, and
        // segment 3 uses points 1 to 4 with j = 2.
        j = seg == 0 ? 0 : (seg == n - 2 ? 2 : 1);
        for (uint32_t k = 0; k < 4; ++k) q[k] = seg - j + k;
    }
    if (res->getCubicPoint(a->setIndex, q, j, t, mRandomAxisScale, pos, dir)) addOffset(pos, a);
    return false;
}

bool cParticleGenerator::evalTriangleAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    const rVertices* res = getVertices();
    // The third weight is derived, so the three sum to 1 and only two need storing.
    const float w[3] = {a->t, a->v, 1.0f - a->t - a->v};
    if (res && res->getTrianglePoint(a->setIndex, a->pointIndex, w, mRandomAxisScale, pos, dir)) addOffset(pos, a);
    return false;
}

// Expects a record already filled by the init step of the same kind, since index, count and
// fractions mean different things per kind.
bool cParticleGenerator::evalAttach(const AttachPoint* a, JxVector3* pos, JxVector3* dir) {
    switch (mpMainBlock[kMainAttachKind]) {
        case ATTACH_POINT:
            return evalPointAttach(a, pos, dir);
        case ATTACH_EDGE:
            return evalEdgeAttach(a, pos, dir);
        case ATTACH_STRIP:
            return evalStripAttach(a, pos, dir);
        case ATTACH_SMOOTH_STRIP:
            return evalSmoothAttach(a, pos, dir);
        case ATTACH_TRIANGLE:
            return evalTriangleAttach(a, pos, dir);
        default:
            return false;
    }
}
