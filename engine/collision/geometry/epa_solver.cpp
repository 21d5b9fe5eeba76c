#include "engine/collision/geometry/epa_solver.h"

#include <cmath>
#include <xmmintrin.h>

#include "engine/core/allocator.h"

namespace {

constexpr size_t kEpaVertexBlock = 3 * JxCollisionEpa::kMaxVertices * sizeof(JxVector3);
constexpr size_t kEpaFaceBlock = JxCollisionEpa::kMaxFaces * sizeof(JxCollisionEpa::Face);

void* epaAllocate(size_t size) {
    JxAllocator* a = getAllocator(kJxAllocCollision);
    return a ? a->allocate(size, 16) : nullptr;
}

void epaFree(void* block) {
    if (!block) return;
    if (JxAllocator* a = getAllocator(kJxAllocCollision)) a->free(block);
}

}  // namespace

JxVector3 jxEpaSpanDirection(const JxVector3& u) {
    const float ax = std::fabs(u.x);
    const float ay = std::fabs(u.y);
    const float az = std::fabs(u.z);
    JxVector3 axis;
    if (ay > ax)
        axis = az > ax ? vec3(1, 0, 0) : vec3(0, 0, 1);
    else
        axis = az > ay ? vec3(0, 1, 0) : vec3(0, 0, 1);
    return vecCross(u, axis);
}

JxVector3 jxEpaTurn120(const JxVector3& u, const JxVector3& v) {
    // The unit quaternion (u sin 60, cos 60), the half angle rounded to single precision and
    // its sine and cosine taken in double precision.
    const float half = 1.0471975803375244f;
    const float s = static_cast<float>(std::sin(static_cast<double>(half)));
    const float c = static_cast<float>(std::cos(static_cast<double>(half)));
    const JxVector3 q = vecScale(u, s);
    // v' = v + 2c (q x v) + 2 q x (q x v)
    const JxVector3 t = vecScale(vecCross(q, v), 2.0f);
    return vecAdd(vecAdd(v, vecScale(t, c)), vecCross(q, t));
}

bool JxCollisionEpa::allocate() {
    if (hasBlocks()) return true;
    void* vertices = mW ? static_cast<void*>(mW) : epaAllocate(kEpaVertexBlock);
    void* faces = mPool ? static_cast<void*>(mPool) : epaAllocate(kEpaFaceBlock);
    if (!vertices || !faces) {
        epaFree(vertices);
        epaFree(faces);
        mW = mP = mQ = nullptr;
        mPool = nullptr;
        return false;
    }
    mW = static_cast<JxVector3*>(vertices);
    mP = mW + kMaxVertices;
    mQ = mP + kMaxVertices;
    mPool = static_cast<Face*>(faces);
    return true;
}

void JxCollisionEpa::release() {
    epaFree(mW);
    epaFree(mPool);
    mW = mP = mQ = nullptr;
    mPool = nullptr;
    mVertexCount = 0;
    mPoolUsed = 0;
    mLiveCount = 0;
    mFreeCount = 0;
    mHorizonCount = 0;
}

void JxCollisionEpa::addVertex(const JxVector3& w, const JxVector3& p, const JxVector3& q) {
    mW[mVertexCount] = vec3(w.x, w.y, w.z);
    mP[mVertexCount] = vec3(p.x, p.y, p.z);
    mQ[mVertexCount] = vec3(q.x, q.y, q.z);
    ++mVertexCount;
}

JxCollisionEpa::Face* JxCollisionEpa::addFace(uint32_t a, uint32_t b, uint32_t c) {
    JxVector3 n = vecNormalize(vecCross(vecSub(mW[b], mW[a]), vecSub(mW[c], mW[a])));
    if (!(vecDot(n, n) >= kJxEpsilon)) return nullptr;
    Face* f;
    if (mPoolUsed < kMaxFaces)
        f = &mPool[mPoolUsed++];
    else if (mFreeCount > 0)
        f = mFree[--mFreeCount];
    else
        return nullptr;
    if (mLiveCount >= kMaxFaces) return nullptr;  // cannot happen: every live face is a distinct face
    const float d = -vecDot(n, mW[a]);
    f->normal = n;
    f->d = d;
    f->nearest = vecScale(n, -d);
    f->distSq = d * d;
    f->obsolete = 0;
    f->edge[0] = f->edge[1] = f->edge[2] = 0;
    f->vertex[0] = static_cast<uint16_t>(a);
    f->vertex[1] = static_cast<uint16_t>(b);
    f->vertex[2] = static_cast<uint16_t>(c);
    f->neighbour[0] = f->neighbour[1] = f->neighbour[2] = nullptr;
    f->originSide = d < 0.0f ? 1 : 0;
    f->livePosition = mLiveCount;
    mLiveDist[mLiveCount] = f->distSq;
    mLive[mLiveCount++] = f;
    return f;
}

void JxCollisionEpa::link(Face* f, uint32_t e, Face* g, uint32_t eg) {
    f->neighbour[e] = g;
    f->edge[e] = static_cast<uint8_t>(eg);
    g->neighbour[eg] = f;
    g->edge[eg] = static_cast<uint8_t>(e);
}

void JxCollisionEpa::takeLastInto(uint32_t i) {
    --mLiveCount;
    Face* last = mLive[mLiveCount];
    mLive[i] = last;
    mLiveDist[i] = mLiveDist[mLiveCount];
    last->livePosition = static_cast<uint16_t>(i);
}

uint32_t JxCollisionEpa::findClosestFace() {
    // The obsolete faces leave first, each replaced by the last live face and its position
    // looked at again: the list the one walk over it would leave, freed in the same order.
    for (uint32_t i = 0; i < mLiveCount;) {
        Face* f = mLive[i];
        if (f->obsolete) {
            mFree[mFreeCount++] = f;
            takeLastInto(i);
            continue;
        }
        ++i;
    }
    // Then the first nearest, over the distances kept in list order beside the faces, four
    // at a time: the least distance below the far value (a NaN distance is never taken: the
    // minimum keeps its other operand), then the first position that holds it.
    const uint32_t n = mLiveCount;
    const uint32_t padded = (n + 3) & ~3u;
    for (uint32_t i = n; i < padded; ++i) mLiveDist[i] = kJxGjkFar;
    __m128 least = _mm_set1_ps(kJxGjkFar);
    for (uint32_t i = 0; i < padded; i += 4) least = _mm_min_ps(_mm_loadu_ps(mLiveDist + i), least);
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    if (!(_mm_cvtss_f32(least) < kJxGjkFar)) return 0;
    for (uint32_t i = 0; i < padded; i += 4) {
        const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(mLiveDist + i), least));
        if (hit) return i + uint32_t(__builtin_ctz(unsigned(hit)));
    }
    return 0;
}

bool JxCollisionEpa::floodSilhouette(Face* f, uint32_t e, const JxVector3& w) {
    HorizonEdge stack[kFloodStack];
    uint32_t top = 0;
    stack[top++] = {f->neighbour[e], f->edge[e]};
    while (top > 0) {
        const HorizonEdge entry = stack[--top];
        Face* g = entry.face;
        if (!g || g->obsolete) continue;
        const uint32_t k = entry.edge;
        const float s = vecDot(g->normal, w) + g->d;
        const bool hidden = g->originSide ? s < 0.0f : s > 0.0f;
        if (hidden) {
            if (mHorizonCount >= kMaxHorizon) return false;
            mHorizon[mHorizonCount++] = {g, static_cast<uint8_t>(k)};
            continue;
        }
        g->obsolete = 1;
        if (top + 2 > kFloodStack) return false;
        const uint32_t e2 = (k + 2) % 3;
        const uint32_t e1 = (k + 1) % 3;
        stack[top++] = {g->neighbour[e2], g->edge[e2]};
        stack[top++] = {g->neighbour[e1], g->edge[e1]};
    }
    return true;
}

bool JxCollisionEpa::isOriginOnSameSide(const JxVector3& a, const JxVector3& b, const JxVector3& c,
                                        const JxVector3& x) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(b, a), vecSub(c, a)));
    return vecDot(vecSub(x, a), n) * -vecDot(a, n) > 0.0f;
}

bool JxCollisionEpa::containsOrigin(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& d) {
    return isOriginOnSameSide(a, b, c, d) && isOriginOnSameSide(a, c, d, b) && isOriginOnSameSide(a, d, b, c) &&
           isOriginOnSameSide(b, c, d, a);
}

bool JxCollisionEpa::startAcrossSegment(const JxCollisionGjk::Simplex& s) {
    const JxVector3 w[3] = {mW[0], mW[1], mW[2]};
    const JxVector3 p[3] = {mP[0], mP[1], mP[2]};
    const JxVector3 q[3] = {mQ[0], mQ[1], mQ[2]};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t j = (i + 1) % 3;
        if (!containsOrigin(w[i], w[j], s.w[0], s.w[1])) continue;
        mVertexCount = 0;
        addVertex(w[i], p[i], q[i]);
        addVertex(w[j], p[j], q[j]);
        addVertex(s.w[0], s.p[0], s.q[0]);
        addVertex(s.w[1], s.p[1], s.q[1]);
        return true;
    }
    return false;
}

bool JxCollisionEpa::buildStartFaces() {
    Face* f0 = addFace(0, 1, 2);
    Face* f1 = f0 ? addFace(0, 3, 1) : nullptr;
    Face* f2 = f1 ? addFace(0, 2, 3) : nullptr;
    Face* f3 = f2 ? addFace(1, 3, 2) : nullptr;
    if (!f3) return false;
    link(f0, 0, f1, 2);
    link(f0, 1, f3, 2);
    link(f0, 2, f2, 0);
    link(f1, 0, f2, 2);
    link(f1, 1, f3, 0);
    link(f2, 1, f3, 1);
    return true;
}

void JxCollisionEpa::retireFace(uint32_t k) {
    Face* f = mLive[k];
    takeLastInto(k);
    f->obsolete = 1;
    mFree[mFreeCount++] = f;
}

bool JxCollisionEpa::buildFan(uint32_t m) {
    Face* first = nullptr;
    Face* previous = nullptr;
    for (uint32_t i = 0; i < mHorizonCount; ++i) {
        Face* g = mHorizon[i].face;
        const uint32_t e = mHorizon[i].edge;
        Face* n = addFace(g->vertex[(e + 1) % 3], g->vertex[e], m);
        if (!n) return false;
        link(g, e, n, 0);
        if (previous)
            link(n, 2, previous, 1);
        else
            first = n;
        previous = n;
    }
    link(previous, 1, first, 2);
    return true;
}

bool JxCollisionEpa::computeResult(uint32_t k, JxContact& contactA, JxContact& contactB) const {
    const Face* f = mLive[k];
    if (!f) return false;
    const uint32_t ia = f->vertex[0];
    const uint32_t ib = f->vertex[1];
    const uint32_t ic = f->vertex[2];
    const JxVector3 e1 = vecSub(mW[ib], mW[ia]);
    const JxVector3 e2 = vecSub(mW[ic], mW[ia]);
    const JxVector3 r = vecSub(f->nearest, mW[ia]);
    const JxVector3 c1 = vecCross(f->normal, e1);
    const JxVector3 c2 = vecCross(f->normal, e2);
    const float div1 = vecDot(c2, e1);
    const float div2 = vecDot(c1, e2);
    if (!(std::fabs(div1) >= kJxEpsilon) || !(std::fabs(div2) >= kJxEpsilon)) return false;
    const float s = vecDot(c2, r) / div1;
    const float t = vecDot(c1, r) / div2;
    const JxVector3 pa =
        vecAdd(mP[ia], vecAdd(vecScale(vecSub(mP[ib], mP[ia]), s), vecScale(vecSub(mP[ic], mP[ia]), t)));
    const JxVector3 pb =
        vecAdd(mQ[ia], vecAdd(vecScale(vecSub(mQ[ib], mQ[ia]), s), vecScale(vecSub(mQ[ic], mQ[ia]), t)));
    // The normal is the face's own, pointing away from the origin for A (from A toward B).
    // The direction between the two deepest points would carry the push of vertices found
    // along different directions, which turns it by tens of degrees in shallow contacts.
    const float len = vecLength(vecSub(pb, pa));
    const JxVector3 dir = f->d <= 0.0f ? f->normal : vec3(-f->normal.x, -f->normal.y, -f->normal.z);
    contactA.set(pa, dir, -len, 0.0f, 1);
    contactB.set(pb, vec3(-dir.x, -dir.y, -dir.z), -len, 0.0f, 1);
    return true;
}
