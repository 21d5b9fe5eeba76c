// The tiny chain's collision passes: node against node (self, other groups), the model's
// collision shapes, the static world or a ground plane, and the registered colliders; with the
// push, reflection and friction responses.
#include <xmmintrin.h>

#include <cmath>
#include <new>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/result_pool.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/cns_tiny_chain.h"


namespace {

using CNode = uCnsTinyChain::cChainNode;

JxVector4 colPoint(const float p[3], float s) { return {p[0] * s, p[1] * s, p[2] * s, 0.0f}; }

// Treats p as a row vector: rows 0 to 2 of m hold the axes and row 3 the translation. The fourth
// component comes out as 0, as it does for the points colPoint makes.
JxVector4 colTransform(const JxVector4& p, const JxMatrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// Turns a contact into a displacement vector. Its length is the separation when the normal is unit
// length, so the response methods can add it straight to a node's position.
JxVector4 contactPush(const JxContact& c) {
    return {c.normal.x * c.separation, c.normal.y * c.separation, c.normal.z * c.separation, 0.0f};
}

}  // namespace

// mpModelCol, when set, replaces the chain's own model as the source of joints. colScale makes the
// same choice, so the shapes' joints and scale come from one model; change both together.
uModel* uCnsTinyChain::colModel() const { return mpModelCol ? mpModelCol : mpModel; }

float uCnsTinyChain::colScale() const { return mpModelCol ? mModelColScale : mModelScale; }

// The record's offset is scaled first and then carried by the joint's world matrix. A joint that
// isn't found falls back to the model's world matrix, and with no model at all the identity is
// used.
JxSphere uCnsTinyChain::getColSphere(const void* record) const {
    const auto& e = *static_cast<const ChainShapeInfoRecord*>(record);
    uModel* m = colModel();
    const float s = colScale();
    uModel::Joint* j = m ? m->findJoint(e.jointNo) : nullptr;
    const JxMatrix44& w = j ? j->mWorldMat : (m ? m->mWorldMatrix : JxMatrix44::identity());
    const JxVector4 c = colTransform(colPoint(e.point1, s), w);
    return {c.x, c.y, c.z, e.radius * s};
}

// Each end is attached to its own joint, so the capsule stretches and turns as the two joints move
// apart. A joint that isn't found falls back to the model's world matrix for that end alone.
JxCapsule uCnsTinyChain::getColCapsule(const void* record) const {
    const auto& e = *static_cast<const ChainShapeInfoRecord*>(record);
    uModel* m = colModel();
    const float s = colScale();
    const JxMatrix44& base = m ? m->mWorldMatrix : JxMatrix44::identity();
    uModel::Joint* ja = m ? m->findJoint(e.jointNo) : nullptr;
    uModel::Joint* jb = m ? m->findJoint(e.jointNo2) : nullptr;
    JxCapsule c{};
    c.p0 = chain_math::v3(colTransform(colPoint(e.point1, s), ja ? ja->mWorldMat : base));
    c.p1 = chain_math::v3(colTransform(colPoint(e.point2, s), jb ? jb->mWorldMat : base));
    c.radius = e.radius * s;
    return c;
}

JxOBB uCnsTinyChain::getColOBB(const void* record) const {
    const auto& e = *static_cast<const ChainShapeInfoRecord*>(record);
    uModel* m = colModel();
    const float s = colScale();
    // The x rotation first, then y, then z, about fixed axes.
    JxMatrix44 local = multiply(multiply(cns::rotX(e.angles[0]), cns::rotY(e.angles[1])), cns::rotZ(e.angles[2]));
    const JxVector4 c = colPoint(e.point1, s);
    local.m[3][0] = c.x;
    local.m[3][1] = c.y;
    local.m[3][2] = c.z;
    uModel::Joint* j = m ? m->findJoint(e.jointNo) : nullptr;
    JxOBB box{};
    // With row vectors the left matrix applies first, so the box is turned and offset inside the
    // joint's space and then carried into the world by the joint.
    box.frame = j ? multiply(local, j->mWorldMat) : local;
    box.extent = {e.point2[0], e.point2[1], e.point2[2], 0.0f};
    return box;
}

namespace {

// True when some axis separates the two boxes. Boxes that only touch count as overlapping, and a
// NaN bound makes its comparisons false, so doubtful cases go on to the exact test instead of
// being dropped.
bool tinyBoundsApart(const JxVector4& alo, const JxVector4& ahi, const JxVector4& blo, const JxVector4& bhi) {
    return alo.x > bhi.x || blo.x > ahi.x || alo.y > bhi.y || blo.y > ahi.y || alo.z > bhi.z || blo.z > ahi.z;
}

// Builds one shape in world space with the axis-aligned box that tinyBoundsApart tests. Kinds
// other than 0, 1 and 3 become 255, which the collision loops skip.
void tinyFillColShape(const uCnsTinyChain& u, const ChainShapeInfoRecord& e, uCnsTinyChain::ColShape& o) {
    o.kind = e.kind;
    if (e.kind == 0) {
        o.sphere = u.getColSphere(&e);
        const float r = o.sphere.r;
        o.lo = {o.sphere.x - r, o.sphere.y - r, o.sphere.z - r, 0};
        o.hi = {o.sphere.x + r, o.sphere.y + r, o.sphere.z + r, 0};
    } else if (e.kind == 1) {
        o.capsule = u.getColCapsule(&e);
        const JxCapsule& c = o.capsule;
        o.lo = {std::fmin(c.p0.x, c.p1.x) - c.radius, std::fmin(c.p0.y, c.p1.y) - c.radius,
                std::fmin(c.p0.z, c.p1.z) - c.radius, 0};
        o.hi = {std::fmax(c.p0.x, c.p1.x) + c.radius, std::fmax(c.p0.y, c.p1.y) + c.radius,
                std::fmax(c.p0.z, c.p1.z) + c.radius, 0};
    } else if (e.kind == 3) {
        o.obb = u.getColOBB(&e);
        float reach[3] = {};
        // The box's half size along world axis a is the sum of what its three half extents
        // contribute there. For half extents (2, 1, 1) turned 45 degrees about z, the x reach is
        // 0.707 * 2 + 0.707 * 1, about 2.12.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) reach[a] += std::fabs(o.obb.frame.m[k][a] * (&o.obb.extent.x)[k]);
        const JxMatrix44& f = o.obb.frame;
        o.lo = {f.m[3][0] - reach[0], f.m[3][1] - reach[1], f.m[3][2] - reach[2], 0};
        o.hi = {f.m[3][0] + reach[0], f.m[3][1] + reach[1], f.m[3][2] + reach[2], 0};
    } else {
        o.kind = 255;
    }
}

}  // namespace

// Stores the shapes as the joints stand now, so it has to run again after the joints move and
// before the model passes read it. The flag is cleared first: with no resource, or with more than
// kColCache shapes, the early return leaves the cache invalid and colShape builds shapes on
// demand.
void uCnsTinyChain::buildColCache() {
    mColCacheValid = false;
    rChainShape* res = getModelColRes();
    if (!res || res->getShapeNum() > kColCache) return;
    for (uint32_t k = 0; k < res->getShapeNum(); ++k) tinyFillColShape(*this, *res->getShape(k), mColCache[k]);
    mColCacheValid = true;
}

// The result refers either to the cache or to scratch, so without a cache the next call with the
// same scratch overwrites it. The caller must have checked that the shape resource exists and that
// k is below its shape count.
const uCnsTinyChain::ColShape& uCnsTinyChain::colShape(uint32_t k, ColShape& scratch) const {
    if (mColCacheValid) return mColCache[k];
    // Callers pass raw storage, so the object has to be constructed here before it is filled.
    new (&scratch) ColShape();
    tinyFillColShape(*this, *getModelColRes()->getShape(k), scratch);
    return scratch;
}

// Node against node

void uCnsTinyChain::cChainGroup::collideSphereNodes(cChainNode* q, cChainNode** nodes, uint32_t first, uint32_t end) {
    const float k = mpChain->mModelScale;
    for (uint32_t i = first; i < end; ++i) {
        cChainNode* s = nodes[i];
        if (!(s->mR > 0.0f)) continue;
        const JxVector4 pq = q->pos(), ps = s->pos();
        JxContact rec{};
        if (!contactSphereSphere({pq.x, pq.y, pq.z, q->mR * k}, {ps.x, ps.y, ps.z, s->mR * k}, &rec, nullptr)) continue;
        const float d = rec.separation;
        const float sm = q->mMass + s->mMass;
        // The overlap is shared in inverse proportion to mass, so the lighter node moves further.
        // With masses 1 for q and 3 for s and d = 0.4, q moves 0.4 * 3 / 4 = 0.3 and s the other
        // 0.1. A zero mass sum would divide by zero, so it splits evenly. The share of a node that
        // isn't free is dropped, not handed to the other.
        const float u = sm != 0.0f ? d * s->mMass / sm : d * 0.5f;
        const JxVector4 n = chain_math::v4(rec.normal);
        if (q->isFree()) q->setPos(cns::add(q->pos(), cns::mul(n, u)));
        if (s->isFree()) s->setPos(cns::sub(s->pos(), cns::mul(n, d - u)));
    }
}

void uCnsTinyChain::cChainGroup::collideCapsuleNodes(cChainNode* q, cChainNode* next, cChainNode** nodes,
                                                     uint32_t first, uint32_t end) {
    const float k = mpChain->mModelScale;
    if (end == 0) return;
    // Each capsule runs from a node to its successor and takes the first node's radius, so the
    // last node of the range only serves as an end point.
    for (uint32_t i = first; i + 1 < end; ++i) {
        cChainNode* s = nodes[i];
        if (!(s->mR > 0.0f)) continue;
        JxCapsule a{}, b{};
        a.p0 = chain_math::v3(q->pos());
        a.p1 = chain_math::v3(next->pos());
        a.radius = q->mR * k;
        b.p0 = chain_math::v3(s->pos());
        b.p1 = chain_math::v3(nodes[i + 1]->pos());
        b.radius = s->mR * k;
        JxContact rec{};
        if (!contactCapsuleCapsule(a, b, &rec, nullptr)) continue;
        const float d = rec.separation;
        const float sm = q->mMass + s->mMass;
        const float u = sm != 0.0f ? d * s->mMass / sm : d * 0.5f;
        // The normal pushes q's capsule out of the other one, so the second push is negated. The
        // two lengths, u and d - u, add up to the whole separation.
        pushCapsule(q, next, a.radius * a.radius, cns::mul(chain_math::v4(rec.normal), u), &rec);
        pushCapsule(s, nodes[i + 1], b.radius * b.radius, cns::mul(chain_math::v4(rec.normal), -(d - u)), &rec);
    }
}

// Splits a push between the capsule's ends so that the one nearer the contact takes more. An end's
// weight is its squared distance to the contact less r2, clamped to 0..1, and each end receives
// the other's weight over the sum. With wa = 0.25 and wb = 1, a takes 1 / 1.25 = 0.8 of the push
// and b 0.2. Without a contact each takes half.
void uCnsTinyChain::cChainGroup::pushCapsule(cChainNode* a, cChainNode* b, float r2, const JxVector4& push,
                                             const JxContact* contact) {
    float wa = 1.0f, wb = 1.0f;
    if (contact) {
        const JxVector4 c = chain_math::v4(contact->point);
        const JxVector4 da = cns::sub(c, a->pos()), db = cns::sub(c, b->pos());
        wa = cns::dot3(da, da) - r2;
        wb = cns::dot3(db, db) - r2;
        wa = wa < 0.0f ? 0.0f : wa;
        wb = wb < 0.0f ? 0.0f : wb;
        // A contact within the radius of both ends gives no weights to share by. Returning here
        // also keeps the division by sum below from being zero over zero.
        if (wa == 0.0f && wb == 0.0f) return;
        wa = wa > 1.0f ? 1.0f : wa;
        wb = wb > 1.0f ? 1.0f : wb;
    }
    const float sum = wa + wb;
    if (a->isFree()) a->setPos(cns::add(a->pos(), cns::mul(push, wb / sum)));
    if (b->isFree()) b->setPos(cns::add(b->pos(), cns::mul(push, wa / sum)));
}

void uCnsTinyChain::cChainGroup::collideSelf() {
    const uint32_t n = mNodeNum;
    if (n < 3) return;
    // Partners start at i + 2, because neighbours sit next to each other in the chain and capsules
    // i and i + 1 share a node. With five nodes, sphere 0 meets nodes 2, 3 and 4, while capsule
    // 0-1 meets capsules 2-3 and 3-4.
    for (uint32_t i = 0; i + 2 < n; ++i) {
        cChainNode* q = node(i);
        if (!(q->mR > 0.0f)) continue;
        if (q->ShapeObject == 1) collideSphereNodes(q, mpChainNodes, i + 2, n);
        else if (q->ShapeObject == 2 && i != n - 3) collideCapsuleNodes(q, node(i + 1), mpChainNodes, i + 2, n);
    }
}

// Every node of this group that has a radius meets the whole of the other group. This group's node
// alone decides whether the pair is tested as spheres or capsules, so calling it with the groups
// swapped can give a different result.
void uCnsTinyChain::cChainGroup::collideChain(cChainGroup* other) {
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* q = node(i);
        if (!(q->mR > 0.0f)) continue;
        if (q->ShapeObject == 1) collideSphereNodes(q, other->mpChainNodes, 0, other->mNodeNum);
        else if (q->ShapeObject == 2 && i + 1 < mNodeNum)
            collideCapsuleNodes(q, node(i + 1), other->mpChainNodes, 0, other->mNodeNum);
    }
}

// Responses

void uCnsTinyChain::cChainGroup::applyReflection(JxVector4& p, JxVector4& old, const JxVector4& n) {
    const float rc = mReflectCoef;
    if (rc == 0.0f) return;
    const JxVector4 v = cns::sub(p, old);
    if (!(cns::dot3(v, n) < 0.0f)) return;
    const float ln = cns::length3(n);
    const JxVector4 u = ln < cns::kEps ? n : cns::mul(n, 1.0f / ln);
    const JxVector4 r = cns::sub(old, p);
    const JxVector4 rn = cns::mul(u, cns::dot3(r, u));
    const JxVector4 rt = cns::sub(r, rn);
    // Once the caller has added n, p - old keeps the sideways movement and has the normal part
    // reversed and scaled. With p - old = (1, -2, 0), n pointing up and a combined factor of 0.5,
    // the movement afterwards is (1, 1, 0).
    old = cns::sub(cns::add(cns::add(p, n), rt), cns::mul(rn, mpChain->mReflectScaling * rc));
}

// Slows sliding by moving old towards p along the surface; p itself stays put. It expects p with
// the push already added.
void uCnsTinyChain::cChainGroup::applyFriction(const JxVector4& p, JxVector4& old, const JxVector4& n) {
    const float f = mFrictionCoef;
    if (f == 0.0f) return;
    const JxVector4 v = cns::sub(p, old);
    const float v2 = cns::dot3(v, v), n2 = cns::dot3(n, n);
    // These are squared lengths, so a movement or push shorter than about 0.03 gets no friction.
    // The test also keeps the two normalisations below from dividing by zero.
    if (v2 <= 0.001f || n2 <= 0.001f) return;
    const JxVector4 vh = cns::mul(v, 1.0f / std::sqrt(v2));
    const JxVector4 nh = cns::mul(n, 1.0f / std::sqrt(n2));
    // Near 0 when the movement runs along the normal and 1 when it lies wholly in the surface, so
    // grazing movement is braked hardest.
    const float t = 1.0f - std::fabs(cns::dot3(vh, nh));
    if (t <= 0.001f) return;
    const JxVector4 tang = cns::sub(v, cns::mul(nh, cns::dot3(v, nh)));
    const float tl = cns::length3(tang);
    if (tl <= cns::kEps) return;
    float by = f * t * std::sqrt(v2);
    // Capping at the tangential length lets friction stop the slide but never reverse it. For v =
    // (3, 4, 0), an upward normal and f = 0.5, t is 0.2 and by is 0.5 * 0.2 * 5 = 0.5, which cuts
    // the slide from 3 to 2.5.
    if (by > tl) by = tl;
    old = cns::add(old, cns::mul(tang, by / tl));
}

// The order matters: reflection reads the position before the push, friction the one after it.
// Both change only mOldPos, so the node itself moves by exactly the push.
void uCnsTinyChain::cChainGroup::respondSphere(cChainNode* n, const JxVector4& push) {
    if (!n->isFree()) return;
    JxVector4 p = n->pos();
    applyReflection(p, n->mOldPos, push);
    p = cns::add(p, push);
    n->setPos(p);
    applyFriction(p, n->mOldPos, push);
}

// Shares the push between the ends by the same weights as pushCapsule, but sends each share
// through respondSphere so that both ends also get reflection and friction. A null contact splits
// the push in half.
void uCnsTinyChain::cChainGroup::respondCapsule(cChainNode* a, cChainNode* b, float r2, const JxVector4& push,
                                                const JxContact* contact) {
    float wa = 1.0f, wb = 1.0f;
    if (contact) {
        const JxVector4 c = chain_math::v4(contact->point);
        const JxVector4 da = cns::sub(c, a->pos()), db = cns::sub(c, b->pos());
        wa = cns::dot3(da, da) - r2;
        wb = cns::dot3(db, db) - r2;
        wa = wa < 0.0f ? 0.0f : wa;
        wb = wb < 0.0f ? 0.0f : wb;
        if (wa == 0.0f && wb == 0.0f) return;
        wa = wa > 1.0f ? 1.0f : wa;
        wb = wb > 1.0f ? 1.0f : wb;
    }
    const float sum = wa + wb;
    respondSphere(a, cns::mul(push, wb / sum));
    respondSphere(b, cns::mul(push, wa / sum));
}

// Model collision

bool uCnsTinyChain::cChainGroup::clearOfModelShapes() const {
    const uCnsTinyChain& u = *mpChain;
    if (!u.mColCacheValid || !u.getModelColRes()) return false;
    // The box of every node's box as the model passes make them (a capsule node's box is that
    // of its two ends: the ends' boxes' bounds are its bounds), x, y and z in one register
    // (the fourth lane, the position row's fourth word, is left out of the test for NaN).
    __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY), nan = _mm_setzero_ps();
    // Grows the group's box by one node and notes any NaN separately. The min and max instructions
    // return their second operand when either is NaN, so a bad position would otherwise vanish
    // from the bounds unnoticed.
    auto take = [&](const cChainNode* n, __m128 r) {
        const __m128 p = _mm_loadu_ps(n->mMat.m[3]);
        const __m128 a = _mm_sub_ps(p, r), b = _mm_add_ps(p, r);
        nan = _mm_or_ps(nan, _mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b)));
        lo = _mm_min_ps(a, lo);
        hi = _mm_max_ps(b, hi);
    };
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        const cChainNode* n = node(i);
        if (n->mR == 0.0f) continue;
        const __m128 r = _mm_set1_ps(std::fabs(n->mR));
        if (n->ShapeObject == 1) {
            take(n, r);
        } else if (n->ShapeObject == 2 && i + 1 < mNodeNum) {
            take(n, r);
            // The far end is taken with this node's radius, because the capsule has one radius
            // along its whole length.
            take(node(i + 1), r);
        }
    }
    // A NaN in x, y or z makes the box meaningless, so the group is reported as not clear and the
    // detailed tests decide.
    if (_mm_movemask_ps(nan) & 0x7) return false;
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    const JxVector4 lov = {l[0], l[1], l[2], 0.0f}, hiv = {h[0], h[1], h[2], 0.0f};
    const uint32_t shapes = u.getModelColRes()->getShapeNum();
    for (uint32_t k = 0; k < shapes; ++k) {
        const ColShape& o = u.mColCache[k];
        if (o.kind != 255 && !tinyBoundsApart(lov, hiv, o.lo, o.hi)) return false;
    }
    return true;
}

// The sphere and its bounds are taken once on entry. Every shape is therefore tested against that
// starting position, and the pushes of several hits add up on the node.
void uCnsTinyChain::cChainGroup::collideModelSphere(uint32_t i) {
    rChainShape* res = mpChain->getModelColRes();
    if (!res) return;
    cChainNode* n = node(i);
    const JxVector4 p = n->pos();
    const JxSphere sphere = {p.x, p.y, p.z, n->mR};
    const float r = std::fabs(n->mR);
    const JxVector4 lo = {p.x - r, p.y - r, p.z - r, 0}, hi = {p.x + r, p.y + r, p.z + r, 0};
    // Storage colShape builds a shape in when the shapes are not cached (constructed only then).
    alignas(ColShape) unsigned char scratchBytes[sizeof(ColShape)];
    auto& scratch = *reinterpret_cast<ColShape*>(scratchBytes);
    for (uint32_t k = 0; k < res->getShapeNum(); ++k) {
        const ColShape& o = mpChain->colShape(k, scratch);
        if (o.kind == 255 || tinyBoundsApart(lo, hi, o.lo, o.hi)) continue;
        JxContact rec{};
        bool hit = false;
        if (o.kind == 0) hit = contactSphereSphere(sphere, o.sphere, &rec, nullptr);
        else if (o.kind == 1) hit = contactCapsuleSphere(o.capsule, sphere, nullptr, &rec);
        else if (o.kind == 3) hit = contactOBBSphere(o.obb, sphere, nullptr, &rec);
        if (hit) respondSphere(n, contactPush(rec));
    }
}

// Tests the segment from node i to node i + 1 with node i's radius, so the last node has no
// capsule of its own. As with the spheres, the capsule isn't rebuilt after a hit, while
// respondCapsule moves the real nodes.
void uCnsTinyChain::cChainGroup::collideModelCapsule(uint32_t i) {
    rChainShape* res = mpChain->getModelColRes();
    if (!res || i + 1 >= mNodeNum) return;
    cChainNode* a = node(i);
    cChainNode* b = node(i + 1);
    JxCapsule cap{};
    cap.p0 = chain_math::v3(a->pos());
    cap.p1 = chain_math::v3(b->pos());
    cap.radius = a->mR;
    const float r = std::fabs(a->mR);
    const JxVector4 lo = {std::fmin(cap.p0.x, cap.p1.x) - r, std::fmin(cap.p0.y, cap.p1.y) - r, std::fmin(cap.p0.z, cap.p1.z) - r, 0};
    const JxVector4 hi = {std::fmax(cap.p0.x, cap.p1.x) + r, std::fmax(cap.p0.y, cap.p1.y) + r, std::fmax(cap.p0.z, cap.p1.z) + r, 0};
    // Storage colShape builds a shape in when the shapes are not cached (constructed only then).
    alignas(ColShape) unsigned char scratchBytes[sizeof(ColShape)];
    auto& scratch = *reinterpret_cast<ColShape*>(scratchBytes);
    for (uint32_t k = 0; k < res->getShapeNum(); ++k) {
        const ColShape& o = mpChain->colShape(k, scratch);
        if (o.kind == 255 || tinyBoundsApart(lo, hi, o.lo, o.hi)) continue;
        JxContact rec{};
        bool hit = false;
        if (o.kind == 0) hit = contactCapsuleSphere(cap, o.sphere, &rec, nullptr);
        else if (o.kind == 1) hit = contactCapsuleCapsule(cap, o.capsule, &rec, nullptr);
        else if (o.kind == 3) hit = contactOBBCapsule(o.obb, cap, nullptr, &rec);
        if (hit) respondCapsule(a, b, a->mR * a->mR, contactPush(rec), &rec);
    }
}

// Static collision

void uCnsTinyChain::cChainGroup::collideScroll() {
    uCnsTinyChain& u = *mpChain;
    if (u.mAttr & kAttrGroundOnly) {
        const float h = u.mGroundLevel;
        for (uint32_t i = 0; i < mNodeNum; ++i) {
            cChainNode* n = node(i);
            if (n->mR == 0.0f) continue;
            const float y = n->mMat.m[3][1];
            if (n->ShapeScroll == 1) {
                // Pushes the sphere up until its lowest point rests on the ground. With h = 0, y =
                // 0.3 and a radius of 0.5, the lowest point is at -0.2 and the push is 0.2.
                if (h > y - n->mR) respondSphere(n, {0.0f, h - (y - n->mR), 0.0f, 0.0f});
            } else if (n->ShapeScroll == 2 && i + 1 < mNodeNum) {
                if (h > y - n->mR) n->mMat.m[3][1] = h;
                cChainNode* nx = node(i + 1);
                if (h > nx->mMat.m[3][1] - n->mR) nx->mMat.m[3][1] = h;
            }
        }
        return;
    }
    sCollision* system = sCollision::getInstance();
    if (!system) return;
    // The per-node queries skip nodes without a radius; the queries against a batch's hits run
    // for every node.
    auto query = [&](cChainNode* n, uint32_t i, const sCollision::cResultBuffer* hits) {
        if (!hits && n->mR == 0.0f) return;
        const JxVector4 p = n->pos();
        if (n->ShapeScroll == 1) {
            JxVector3 target = chain_math::v3(p);
            const JxSphere s = {0.0f, 0.0f, 0.0f, n->mR};
            const int32_t r = hits ? system->adjustSphereWithCandidates(&target, chain_math::v3(n->mPrePos), s, hits, u.mScrColParam)
                                   : system->adjustSphere(&target, chain_math::v3(n->mPrePos), s, u.mScrColParam);
            if (r != 0) respondSphere(n, cns::sub(chain_math::v4(target), p));
        } else if (n->ShapeScroll == 2 && i + 1 < mNodeNum) {
            cChainNode* nx = node(i + 1);
            JxCapsule c{};
            c.p0 = {0, 0, 0, 0};
            // The capsule is given relative to node i, with its first end at the origin, so target
            // stands for that node's position. No contact point comes back, which is why the push
            // is split evenly between the ends.
            c.p1 = chain_math::v3(cns::sub(nx->pos(), p));
            c.radius = n->mR;
            JxVector3 target = chain_math::v3(p);
            const int32_t r = hits ? system->adjustCapsuleWithCandidates(&target, chain_math::v3(n->mPrePos), c, hits, u.mScrColParam)
                                   : system->adjustCapsule(&target, chain_math::v3(n->mPrePos), c, u.mScrColParam);
            if (r != 0) respondCapsule(n, nx, n->mR * n->mR, cns::sub(chain_math::v4(target), p), nullptr);
        }
    };
    // Without this flag each node queries the world by itself. With it, one query collects
    // candidates for the whole group and the nodes are then tested against those alone.
    if (!(mChainAttr & 0x40)) {
        for (uint32_t i = 0; i < mNodeNum; ++i) query(node(i), i, nullptr);
        return;
    }
    JxAABB box;
    // Starts inverted, so the first node's bounds replace both corners.
    box.min = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f};
    box.max = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f};
    bool any = false;
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        if (!n->isFree() || n->mR == 0.0f) continue;
        any = true;
        // Both the current and the previous position go in, so the box covers the node's whole
        // path and the candidates include what it may have crossed on the way.
        for (const JxVector4& p : {n->pos(), n->mPrePos}) {
            box.min = {std::fmin(box.min.x, p.x - n->mR), std::fmin(box.min.y, p.y - n->mR),
                       std::fmin(box.min.z, p.z - n->mR), 0.0f};
            box.max = {std::fmax(box.max.x, p.x + n->mR), std::fmax(box.max.y, p.y + n->mR),
                       std::fmax(box.max.z, p.z + n->mR), 0.0f};
        }
    }
    if (!any) return;
    JxGeomAABB shape(box);
    sCollision::cResultBuffer hits;
    system->findHits(shape, &hits, u.mScrColParam);
    for (uint32_t i = 0; i < mNodeNum; ++i) query(node(i), i, &hits);
    // Released only after the loop, since each query above reads the candidates.
    hits.release();
}

// Colliders

void uCnsTinyChain::cChainGroup::collideColliders() {
    sCollision* system = sCollision::getInstance();
    if (!system || !system->mpCollider) return;
    sCollision::Collider& collider = *system->mpCollider;
    // mPage is one more than the page index passed below, so 0 means there is no page to test.
    if (collider.mPage == 0) return;
    // The collider has to follow the nodes' current positions, and its bounds have to be rebuilt
    // from that, before the page test can use them.
    refreshCollider();
    mCollider.updateAllBounds();
    collider.testNodeAgainstPage(&mCollider, mColType, collider.mPage - 1, mpChain, &uCnsTinyChain::onColliderHit, 0, 3);
    // Responses wait until the page test is over, so no node moves while its collider is still
    // being tested. Nodes flagged 0x20 then take their mColPush in the order respondSphere uses:
    // reflection, push, friction.
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        if (!(n->mHitFlags & 0x20)) continue;
        if (n->isFree()) {
            JxVector4 p = n->pos();
            applyReflection(p, n->mOldPos, n->mColPush);
            p = cns::add(p, n->mColPush);
            n->setPos(p);
            applyFriction(p, n->mOldPos, n->mColPush);
        }
        // Cleared for nodes that aren't free as well, so a push that was not applied can't carry
        // over into a later pass.
        n->mColPush = {0, 0, 0, 0};
    }
}
