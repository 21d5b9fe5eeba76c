#include "engine/collision/geometry/epa_solver.h"

#include <cmath>
#include <emmintrin.h>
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
    const JxVector3 n = vecNormalize(vecCross(vecSub(mW[b], mW[a]), vecSub(mW[c], mW[a])));
    return addFacePlane(a, b, c, n.x, n.y, n.z, -vecDot(n, mW[a]));
}

// The fields are written one by one from the scalars: a face's plane arrives in separate
// words, and one wide load of words just stored one at a time waits for all of them.
JxCollisionEpa::Face* JxCollisionEpa::addFacePlane(uint32_t a, uint32_t b, uint32_t c, float nx, float ny, float nz,
                                                   float d) {
    return takeFace(a, b, c, nx, ny, nz, d);
}

inline JxCollisionEpa::Face* JxCollisionEpa::takeFace(uint32_t a, uint32_t b, uint32_t c, float nx, float ny, float nz,
                                                      float d) {
    if (!((nx * nx + ny * ny) + nz * nz >= kJxEpsilon)) return nullptr;
    Face* f;
    if (mPoolUsed < kMaxFaces)
        f = &mPool[mPoolUsed++];
    else if (mFreeCount > 0)
        f = mFree[--mFreeCount];
    else
        return nullptr;
    if (mLiveCount >= kMaxFaces) return nullptr;  // cannot happen: every live face is a distinct face
    f->normal.x = nx;
    f->normal.y = ny;
    f->normal.z = nz;
    f->normal.w = 0.0f;
    f->d = d;
    f->nearest.x = nx * -d;
    f->nearest.y = ny * -d;
    f->nearest.z = nz * -d;
    f->nearest.w = 0.0f;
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
    // The last position's mark moves to i and is cleared there (the marks past the count stay
    // clear).
    const uint32_t n = mLiveCount;
    const uint64_t lastBit = (mLiveGone[n >> 6] >> (n & 63)) & 1u;
    mLiveGone[i >> 6] = (mLiveGone[i >> 6] & ~(uint64_t(1) << (i & 63))) | (lastBit << (i & 63));
    mLiveGone[n >> 6] &= ~(uint64_t(1) << (n & 63));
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
    return nearestLive();
}

void JxCollisionEpa::dropGone() {
    // The walk of findClosestFace over the marks beside the list instead of the faces, a word
    // of marks at a time (every mark at or past the count is clear): from each marked position
    // the face leaves, the last live face takes its place and the position is looked at again.
    for (uint32_t word = 0; word < kMaxFaces / 64; ++word) {
        while (mLiveGone[word]) {
            const uint32_t i = word * 64 + uint32_t(__builtin_ctzll(mLiveGone[word]));
            mFree[mFreeCount++] = mLive[i];
            takeLastInto(i);
        }
    }
}

uint32_t JxCollisionEpa::nearestLive() {
    // The first nearest, over the distances kept in list order beside the faces: the least
    // distance below the far value (a NaN distance is never taken: the minimum keeps its other
    // operand), then the first position that holds it. The distances are read one word at a
    // time, as they were written (a wide load of words just stored one by one waits for them).
    const uint32_t n = mLiveCount;
    __m128 least0 = _mm_set_ss(kJxGjkFar);
    __m128 least1 = least0;
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        least0 = _mm_min_ss(_mm_load_ss(mLiveDist + i), least0);
        least1 = _mm_min_ss(_mm_load_ss(mLiveDist + i + 1), least1);
    }
    if (i < n) least0 = _mm_min_ss(_mm_load_ss(mLiveDist + i), least0);
    const float least = _mm_cvtss_f32(_mm_min_ss(least0, least1));
    if (!(least < kJxGjkFar)) return 0;
    for (i = 0; i < n; ++i)
        if (mLiveDist[i] == least) return i;
    return 0;
}

bool JxCollisionEpa::floodTaking(Face* f, uint32_t e, const JxVector3& w) {
    // The pending pairs in two runs, a face and its edge each in a word of its own (a pair read
    // back whole just after its narrow edge byte was written would wait for the store).
    Face* faces[kFloodStack];
    uint32_t edges[kFloodStack];
    uint32_t top = 0;
    faces[top] = f->neighbour[e];
    edges[top++] = f->edge[e];
    while (top > 0) {
        --top;
        Face* g = faces[top];
        const uint32_t k = edges[top];
        if (!g || g->obsolete) continue;
        const float s = vecDot(g->normal, w) + g->d;
        const bool hidden = g->originSide ? s < 0.0f : s > 0.0f;
        if (hidden) {
            if (mHorizonCount >= kMaxHorizon) return false;
            mHorizon[mHorizonCount].face = g;
            mHorizon[mHorizonCount].edge = static_cast<uint8_t>(k);
            mHorizonEnd[mHorizonCount] = g->vertex[k == 2 ? 0 : k + 1];
            mHorizonStart[mHorizonCount++] = g->vertex[k];
            continue;
        }
        g->obsolete = 1;
        mLiveGone[g->livePosition >> 6] |= uint64_t(1) << (g->livePosition & 63);
        if (top + 2 > kFloodStack) return false;
        const uint32_t e2 = (k + 2) % 3;
        const uint32_t e1 = (k + 1) % 3;
        faces[top] = g->neighbour[e2];
        edges[top++] = g->edge[e2];
        faces[top] = g->neighbour[e1];
        edges[top++] = g->edge[e1];
    }
    return true;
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
    const uint32_t count = mHorizonCount;
    if (count == 0) return true;
    // The new faces' planes, four faces at a time across the lanes: the same differences,
    // products, sums, square root and quotient as addFace takes for one face, in the same order,
    // so each lane holds addFace's values bit for bit.
    alignas(16) float planes[4][kMaxHorizon + 3];  // normal x, y, z and offset per face
    const __m128 cx = _mm_set1_ps(mW[m].x), cy = _mm_set1_ps(mW[m].y), cz = _mm_set1_ps(mW[m].z);
    const __m128 eps = _mm_set1_ps(kJxEpsilon);
    for (uint32_t i = 0; i < count; i += 4) {
        // The corners are gathered in registers: four words stored one by one and read back as
        // one wide load would wait for every store.
        const JxVector3* va[4];
        const JxVector3* vb[4];
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t at = i + l < count ? i + l : count - 1;
            va[l] = &mW[mHorizonEnd[at]];
            vb[l] = &mW[mHorizonStart[at]];
        }
        const __m128 ax = _mm_setr_ps(va[0]->x, va[1]->x, va[2]->x, va[3]->x);
        const __m128 ay = _mm_setr_ps(va[0]->y, va[1]->y, va[2]->y, va[3]->y);
        const __m128 az = _mm_setr_ps(va[0]->z, va[1]->z, va[2]->z, va[3]->z);
        const __m128 e1x = _mm_sub_ps(_mm_setr_ps(vb[0]->x, vb[1]->x, vb[2]->x, vb[3]->x), ax);
        const __m128 e1y = _mm_sub_ps(_mm_setr_ps(vb[0]->y, vb[1]->y, vb[2]->y, vb[3]->y), ay);
        const __m128 e1z = _mm_sub_ps(_mm_setr_ps(vb[0]->z, vb[1]->z, vb[2]->z, vb[3]->z), az);
        const __m128 e2x = _mm_sub_ps(cx, ax), e2y = _mm_sub_ps(cy, ay), e2z = _mm_sub_ps(cz, az);
        __m128 nx = _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y));
        __m128 ny = _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z));
        __m128 nz = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x));
        const __m128 len = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        // A normal shorter than the epsilon stays as it is (factor 1).
        const __m128 shortLen = _mm_cmplt_ps(len, eps);
        const __m128 k = _mm_or_ps(_mm_and_ps(shortLen, _mm_set1_ps(1.0f)),
                                   _mm_andnot_ps(shortLen, _mm_div_ps(_mm_set1_ps(1.0f), len)));
        nx = _mm_or_ps(_mm_and_ps(shortLen, nx), _mm_andnot_ps(shortLen, _mm_mul_ps(nx, k)));
        ny = _mm_or_ps(_mm_and_ps(shortLen, ny), _mm_andnot_ps(shortLen, _mm_mul_ps(ny, k)));
        nz = _mm_or_ps(_mm_and_ps(shortLen, nz), _mm_andnot_ps(shortLen, _mm_mul_ps(nz, k)));
        const __m128 na = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, ax), _mm_mul_ps(ny, ay)), _mm_mul_ps(nz, az));
        _mm_storeu_ps(planes[0] + i, nx);
        _mm_storeu_ps(planes[1] + i, ny);
        _mm_storeu_ps(planes[2] + i, nz);
        _mm_storeu_ps(planes[3] + i, _mm_xor_ps(na, _mm_set1_ps(-0.0f)));
    }
    Face* first = nullptr;
    Face* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Face* g = mHorizon[i].face;
        const uint32_t e = mHorizon[i].edge;
        Face* n = takeFace(mHorizonEnd[i], mHorizonStart[i], m, planes[0][i], planes[1][i], planes[2][i], planes[3][i]);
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

bool JxCollisionEpa::computeResult(const Face& face, JxContact& contactA, JxContact& contactB) const {
    const Face* f = &face;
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
