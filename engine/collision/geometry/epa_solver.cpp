#include "engine/collision/geometry/epa_solver.h"

#include <cmath>
#include <cstddef>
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
    // operand), then the first position that holds it. Whole runs of four are read four at a
    // time, the rest one at a time (nothing past the count is read).
    const uint32_t n = mLiveCount;
    const uint32_t whole = n & ~3u;
    __m128 least4 = _mm_set1_ps(kJxGjkFar);
    uint32_t i = 0;
    for (; i < whole; i += 4) least4 = _mm_min_ps(_mm_loadu_ps(mLiveDist + i), least4);
    least4 = _mm_min_ps(_mm_movehl_ps(least4, least4), least4);
    __m128 least1 = _mm_min_ss(_mm_shuffle_ps(least4, least4, 1), least4);
    for (; i < n; ++i) least1 = _mm_min_ss(_mm_load_ss(mLiveDist + i), least1);
    const float least = _mm_cvtss_f32(least1);
    if (!(least < kJxGjkFar)) return 0;
    const __m128 wanted = _mm_set1_ps(least);
    for (i = 0; i < whole; i += 4) {
        const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(mLiveDist + i), wanted));
        if (hit) return i + uint32_t(__builtin_ctz(unsigned(hit)));
    }
    for (; i < n; ++i)
        if (mLiveDist[i] == least) return i;
    return 0;
}

bool JxCollisionEpa::floodTaking(Face* f, const JxVector3& w) {
    // The three floods from f's edges 0, 1 and 2 in one walk: their starts lie at the bottom of
    // one stack, edge 0's on top, and each flood's own pairs go on above its start, so each
    // flood ends before the next start comes off, as three walks one after another would go.
    // The room of each flood is counted from its start, as its own stack would count it.
    // The pending pairs in two runs, a face and its edge each in a word of its own (a pair read
    // back whole just after its narrow edge byte was written would wait for the store).
    Face* faces[kFloodStack + 2];
    uint32_t edges[kFloodStack + 2];
    for (uint32_t i = 0; i < 3; ++i) {
        faces[i] = f->neighbour[2 - i];
        edges[i] = f->edge[2 - i];
    }
    uint32_t top = 3;
    // The starts not yet taken lie below `base`; a flood's own pairs lie at or above its start,
    // so a pair taken from below `base` is the next start.
    uint32_t base = 3;
    while (top > 0) {
        --top;
        if (top < base) base = top;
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
        if (top - base + 2 > kFloodStack) return false;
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

// The fields of a face that follow one another, written sixteen bytes at a time by the fan.
static_assert(offsetof(JxCollisionEpa::Face, d) == 16 && offsetof(JxCollisionEpa::Face, nearest) == 20 &&
                  offsetof(JxCollisionEpa::Face, distSq) == 36 && offsetof(JxCollisionEpa::Face, obsolete) == 40 &&
                  offsetof(JxCollisionEpa::Face, edge) == 41 && offsetof(JxCollisionEpa::Face, vertex) == 44,
              "face layout the fan writes");

bool JxCollisionEpa::buildFan(uint32_t m) {
    const uint32_t count = mHorizonCount;
    if (count == 0) return true;
    // The new faces' planes, four faces at a time across the lanes: the same differences,
    // products, sums, square root and quotient as addFace takes for one face, in the same order,
    // so each lane holds addFace's values bit for bit. Every face of the fan is known before it
    // is taken: across edge 0 the horizon face, across edge 1 the next new face (its edge 2),
    // across edge 2 the previous one (its edge 1), the last and the first closing the ring. The
    // faces are taken as addFace takes them (the pool, then the most recently freed), and a
    // degenerate face ends the fan where addFace would, the faces before it made and chained.
    const __m128 cx = _mm_set1_ps(mW[m].x), cy = _mm_set1_ps(mW[m].y), cz = _mm_set1_ps(mW[m].z);
    const __m128 eps = _mm_set1_ps(kJxEpsilon);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    Face* made[kMaxHorizon];
    uint32_t madeCount = 0;
    bool whole = true;
    // The counts in locals: the face stores could otherwise be taken to change them.
    uint32_t poolUsed = mPoolUsed;
    uint32_t freeCount = mFreeCount;
    uint32_t liveCount = mLiveCount;
    for (uint32_t i = 0; i < count && whole; i += 4) {
        const uint32_t lanes = count - i < 4 ? count - i : 4;
        const uint32_t l1 = lanes > 1 ? i + 1 : i, l2 = lanes > 2 ? i + 2 : i, l3 = lanes > 3 ? i + 3 : i;
        const uint32_t ends[4] = {mHorizonEnd[i], mHorizonEnd[l1], mHorizonEnd[l2], mHorizonEnd[l3]};
        const uint32_t starts[4] = {mHorizonStart[i], mHorizonStart[l1], mHorizonStart[l2], mHorizonStart[l3]};
        const JxVector3& a0 = mW[ends[0]];
        const JxVector3& a1 = mW[ends[1]];
        const JxVector3& a2 = mW[ends[2]];
        const JxVector3& a3 = mW[ends[3]];
        const JxVector3& b0 = mW[starts[0]];
        const JxVector3& b1 = mW[starts[1]];
        const JxVector3& b2 = mW[starts[2]];
        const JxVector3& b3 = mW[starts[3]];
        const __m128 ax = _mm_setr_ps(a0.x, a1.x, a2.x, a3.x);
        const __m128 ay = _mm_setr_ps(a0.y, a1.y, a2.y, a3.y);
        const __m128 az = _mm_setr_ps(a0.z, a1.z, a2.z, a3.z);
        const __m128 e1x = _mm_sub_ps(_mm_setr_ps(b0.x, b1.x, b2.x, b3.x), ax);
        const __m128 e1y = _mm_sub_ps(_mm_setr_ps(b0.y, b1.y, b2.y, b3.y), ay);
        const __m128 e1z = _mm_sub_ps(_mm_setr_ps(b0.z, b1.z, b2.z, b3.z), az);
        const __m128 e2x = _mm_sub_ps(cx, ax), e2y = _mm_sub_ps(cy, ay), e2z = _mm_sub_ps(cz, az);
        __m128 nx = _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y));
        __m128 ny = _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z));
        __m128 nz = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x));
        const __m128 len = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        // A normal shorter than the epsilon stays as it is (factor 1).
        const __m128 shortLen = _mm_cmplt_ps(len, eps);
        const __m128 k = _mm_or_ps(_mm_and_ps(shortLen, one), _mm_andnot_ps(shortLen, _mm_div_ps(one, len)));
        nx = _mm_or_ps(_mm_and_ps(shortLen, nx), _mm_andnot_ps(shortLen, _mm_mul_ps(nx, k)));
        ny = _mm_or_ps(_mm_and_ps(shortLen, ny), _mm_andnot_ps(shortLen, _mm_mul_ps(ny, k)));
        nz = _mm_or_ps(_mm_and_ps(shortLen, nz), _mm_andnot_ps(shortLen, _mm_mul_ps(nz, k)));
        // na = n . a = -d; the nearest point -d n = na n; the squared distance d d = na na.
        const __m128 na = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, ax), _mm_mul_ps(ny, ay)), _mm_mul_ps(nz, az));
        const __m128 d = _mm_xor_ps(na, sign);
        // addFace's test of the normal it keeps: at least the epsilon, squared.
        const __m128 kept = _mm_cmpge_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)), eps);
        uint32_t usable = uint32_t(_mm_movemask_ps(kept)) | (~0u << lanes);
        uint32_t take = lanes;
        if (usable != ~0u) {
            take = uint32_t(__builtin_ctz(~usable));
            whole = false;
        }
        // Per face: (n, 0), (d, nearest), and the distance beside the live list.
        __m128 r0 = nx, r1 = ny, r2 = nz, r3 = zero;
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        __m128 q0 = d, q1 = _mm_mul_ps(nx, na), q2 = _mm_mul_ps(ny, na), q3 = _mm_mul_ps(nz, na);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        const __m128 normals[4] = {r0, r1, r2, r3};
        const __m128 offsets[4] = {q0, q1, q2, q3};
        alignas(16) float distSq[4];
        alignas(16) float dist[4];
        _mm_store_ps(distSq, _mm_mul_ps(d, d));
        _mm_store_ps(dist, d);
        for (uint32_t l = 0; l < take; ++l) {
            Face* f;
            if (poolUsed < kMaxFaces)
                f = &mPool[poolUsed++];
            else if (freeCount > 0)
                f = mFree[--freeCount];
            else {
                whole = false;
                break;
            }
            const uint32_t h = i + l;
            _mm_storeu_ps(&f->normal.x, normals[l]);
            _mm_storeu_ps(&f->d, offsets[l]);
            f->nearest.w = 0.0f;
            f->distSq = distSq[l];
            f->obsolete = 0;
            f->vertex[0] = static_cast<uint16_t>(ends[l]);
            f->vertex[1] = static_cast<uint16_t>(starts[l]);
            f->vertex[2] = static_cast<uint16_t>(m);
            f->originSide = dist[l] < 0.0f ? 1 : 0;
            const uint32_t at = liveCount++;
            f->livePosition = static_cast<uint16_t>(at);
            mLiveDist[at] = distSq[l];
            mLive[at] = f;
            // Across edge 0: the horizon face, whose edge meets this one's edge 0.
            Face* g = mHorizon[h].face;
            const uint32_t e = mHorizon[h].edge;
            g->neighbour[e] = f;
            g->edge[e] = 0;
            f->neighbour[0] = g;
            f->edge[0] = static_cast<uint8_t>(e);
            made[madeCount++] = f;
        }
    }
    mPoolUsed = poolUsed;
    mFreeCount = freeCount;
    mLiveCount = static_cast<uint16_t>(liveCount);
    // The ring: edge 1 to the next face (its edge 2), edge 2 to the previous (its edge 1). A fan
    // cut short leaves the first face's edge 2 and the last face's edge 1 open.
    if (madeCount == 0) return whole;
    Face* previous = made[madeCount - 1];
    for (uint32_t i = 0; i < madeCount; ++i) {
        Face* f = made[i];
        f->neighbour[2] = previous;
        f->edge[2] = 1;
        previous->neighbour[1] = f;
        previous->edge[1] = 2;
        previous = f;
    }
    if (!whole) {
        made[0]->neighbour[2] = nullptr;
        made[0]->edge[2] = 0;
        made[madeCount - 1]->neighbour[1] = nullptr;
        made[madeCount - 1]->edge[1] = 0;
    }
    return whole;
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
