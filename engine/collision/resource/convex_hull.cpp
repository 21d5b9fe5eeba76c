/*
 * Fills, checks, saves and frees the packed arrays of a convex hull, and answers shape queries for
 * one hull placed by a matrix. readFile and assign write the arrays, and both refuse a neighbour
 * index outside the points, because findSupportIndex follows those indices with no bounds check of
 * its own. Both begin by emptying the old contents once past their first checks, so a failure does
 * not bring the earlier hull back. On the placement side setTransform keeps the matrix and its
 * inverse as a pair: directions enter local space through the inverse, and points leave it through
 * the matrix.
 */
#include "engine/collision/resource/convex_hull.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rConvexHull, cResource, 0);
JX_DEFINE_CLASS(cGeomConvexHull, JxGeomConvex, 0);

namespace {

// Start value for the box search in getAABB: the largest finite float, so the first finite corner
// replaces both extremes.
constexpr float kHullFloatMax = 3.4028235e38f;

// One block of the hull's arrays (16-byte aligned from the class's allocator); null when the
// size does not fit in 32 bits. An empty array still gets a block so a loaded hull is never
// left with null arrays.
void* hullAllocate(uint64_t bytes) {
    // Point storage meets this limit first: 0x10000000 points of 16 bytes need 2^32 bytes, one
    // more than a 32-bit size can hold.
    if (bytes > UINT32_MAX) return nullptr;
    return jxAllocateFor(rConvexHull::DTI, size_t(bytes ? bytes : 16));
}

// Treats a short read as failure. The length is tested before the cast, since a larger value would
// be cut to 32 bits and read too little.
bool hullReadExact(JxStreamReader& reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader.read(out, uint32_t(n)) == n;
}

}  // namespace

// [SECTION] rConvexHull

rConvexHull::rConvexHull() {
    setAttr(0x16);
    // The qualified name runs the base's version, not rConvexHull::unload. The member initialisers
    // have already made the array pointers null, so there is nothing of this class to free here.
    cResource::unload();
}

rConvexHull::~rConvexHull() { freeArrays(); }

// Nulls each pointer after freeing it, so repeated calls are harmless; a failed load, assign and
// the destructor may all reach it in turn. It copes with arrays only partly allocated. mMagic and
// mVersion are not reset.
void rConvexHull::freeArrays() {
    if (mpRowStarts) jxFreeFor(DTI, mpRowStarts);
    mpRowStarts = nullptr;
    if (mpNeighbours) jxFreeFor(DTI, mpNeighbours);
    if (mpNeighbourCounts) jxFreeFor(DTI, mpNeighbourCounts);
    if (mpPoints) jxFreeFor(DTI, mpPoints);
    mpNeighbours = nullptr;
    mpNeighbourCounts = nullptr;
    mpPoints = nullptr;
    mPointCount = 0;
    mNeighbourStride = 0;
    mBoxMin = JxVector3{0, 0, 0, 0};
    mBoxMax = JxVector3{0, 0, 0, 0};
    mSphere = JxSphere{0, 0, 0, 0};
}

void rConvexHull::unload() { freeArrays(); }

// readFile may stop with some arrays allocated and half filled, and the cleanup for all its early
// returns is here. A null stream also counts as a failed load and empties the hull.
bool rConvexHull::load(JxStream* stream) {
    if (readFile(stream)) return true;
    freeArrays();
    return false;
}

bool rConvexHull::readFile(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    uint32_t head[3];
    if (!hullReadExact(reader, head, 8)) return false;
    mMagic = head[0];
    // Only the low byte of the 32-bit field counts: 0x102 is read as version 2 and accepted, 0x003
    // is refused.
    mVersion = uint8_t(head[1] & 0xff);
    if (mMagic != kMagic || mVersion != kVersion) return false;
    freeArrays();
    if (!hullReadExact(reader, &head[2], 4)) return false;
    const uint32_t n = head[2];
    // The points, the counts and the stride must all be there before anything is allocated.
    const uint64_t fixed = uint64_t(n) * 16 + 4;
    // Per point 12 bytes of coordinates and 4 of count, plus 4 for the stride: 8 points need 132
    // more bytes. A stream that reports size 0 skips this test and relies on the exact reads
    // below.
    if (stream->getSize() && fixed > reader.getRemaining()) return false;
    mpPoints = static_cast<JxVector4*>(hullAllocate(uint64_t(n) * 16));
    mpNeighbourCounts = static_cast<uint32_t*>(hullAllocate(uint64_t(n) * 4));
    if (!mpPoints || !mpNeighbourCounts) return false;
    for (uint32_t i = 0; i < n; ++i) {
        float p[3];
        if (!hullReadExact(reader, p, 12)) return false;
        mpPoints[i] = JxVector4{p[0], p[1], p[2], 0.0f};
    }
    if (!hullReadExact(reader, mpNeighbourCounts, uint64_t(n) * 4)) return false;
    uint32_t stride = 0;
    if (!hullReadExact(reader, &stride, 4)) return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A row longer than the stride would spill into the next one.
        if (mpNeighbourCounts[i] > stride) return false;
        total += mpNeighbourCounts[i];
    }
    // The rows take 4 bytes per index and are followed by the ten floats of the bounds, 40 bytes.
    if (stream->getSize() && total * 4 + 40 > reader.getRemaining()) return false;
    // Keeps every row offset and the byte size of the table within 32 bits, also for a stream
    // whose size is 0 and which skipped the test above.
    if (total > UINT32_MAX / 4) return false;
    mpNeighbours = static_cast<uint32_t*>(hullAllocate(total * 4));
    mpRowStarts = static_cast<uint32_t*>(hullAllocate((uint64_t(n) + 1) * 4));
    if (!mpNeighbours || !mpRowStarts) return false;
    mPointCount = n;
    mNeighbourStride = stride;
    // The file stores no row offsets; they are rebuilt as running sums of the counts. Counts 3, 4,
    // 3 give the starts 0, 3, 7 and the closing entry 10.
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        mpRowStarts[i] = at;
        uint32_t* row = mpNeighbours + at;
        if (!hullReadExact(reader, row, uint64_t(mpNeighbourCounts[i]) * 4)) return false;
        // An index past the points would send the walk outside the arrays.
        for (uint32_t k = 0; k < mpNeighbourCounts[i]; ++k)
            if (row[k] >= n) return false;
        at += mpNeighbourCounts[i];
    }
    mpRowStarts[n] = at;
    float tail[10];
    if (!hullReadExact(reader, tail, sizeof tail)) return false;
    // The maximum corner comes before the minimum in the file; save writes the same order.
    mBoxMax = JxVector3{tail[0], tail[1], tail[2], 0.0f};
    mBoxMin = JxVector3{tail[3], tail[4], tail[5], 0.0f};
    mSphere = JxSphere{tail[6], tail[7], tail[8], tail[9]};
    return true;
}

// Must mirror readFile field by field. The w of the points and the row starts are left out, as
// loading restores both. An empty hull still yields 56 bytes: the 12-byte head, the stride and the
// bounds.
bool rConvexHull::save(JxStream* stream) {
    if (!stream) return false;
    JxStreamWriter writer(stream, 4096, 4096);
    writer.writeU32(mMagic);
    writer.writeU32(mVersion);
    writer.writeU32(mPointCount);
    for (uint32_t i = 0; i < mPointCount; ++i) {
        writer.writeF32(mpPoints[i].x);
        writer.writeF32(mpPoints[i].y);
        writer.writeF32(mpPoints[i].z);
    }
    for (uint32_t i = 0; i < mPointCount; ++i) writer.writeU32(mpNeighbourCounts[i]);
    writer.writeU32(mNeighbourStride);
    for (uint32_t i = 0; i < mPointCount; ++i) {
        const uint32_t* row = getNeighbourRow(i);
        for (uint32_t k = 0; k < mpNeighbourCounts[i]; ++k) writer.writeU32(row[k]);
    }
    const float tail[10] = {mBoxMax.x, mBoxMax.y, mBoxMax.z, mBoxMin.x, mBoxMin.y,
                            mBoxMin.z, mSphere.x,  mSphere.y,  mSphere.z,  mSphere.r};
    for (float f : tail) writer.writeF32(f);
    // Flushed before the failure flag is read, so that a write error on the last buffered bytes is
    // counted too.
    writer.flush();
    return !writer.hasFailed();
}

bool rConvexHull::assign(uint32_t n, const JxVector3* points, const uint32_t* counts, const uint32_t* indices,
                         const JxVector3& boxMin, const JxVector3& boxMax, const JxSphere& sphere) {
    // The old arrays go first, so counts and indices must not point into this same hull.
    freeArrays();
    uint32_t stride = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The stride is the largest count, so no row can exceed it and, unlike in readFile, no
        // check is needed.
        stride = counts[i] > stride ? counts[i] : stride;
        total += counts[i];
    }
    // Runs before anything is allocated, so refusing here leaves the hull empty without further
    // cleanup.
    for (uint64_t k = 0; k < total; ++k)
        if (indices[k] >= n) return false;
    mpPoints = static_cast<JxVector4*>(hullAllocate(uint64_t(n) * 16));
    mpNeighbourCounts = static_cast<uint32_t*>(hullAllocate(uint64_t(n) * 4));
    mpNeighbours = static_cast<uint32_t*>(hullAllocate(total * 4));
    mpRowStarts = static_cast<uint32_t*>(hullAllocate((uint64_t(n) + 1) * 4));
    // Also the overflow guard: hullAllocate gives null for sizes past 32 bits, which makes the
    // narrowing of the offsets below lossless. With n = 0 each array still gets a block and the
    // call succeeds, even with null inputs.
    if (!mpPoints || !mpNeighbourCounts || !mpNeighbours || !mpRowStarts) {
        freeArrays();
        return false;
    }
    mPointCount = n;
    mNeighbourStride = stride;
    uint64_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        mpPoints[i] = JxVector4{points[i].x, points[i].y, points[i].z, 0.0f};
        mpNeighbourCounts[i] = counts[i];
        mpRowStarts[i] = uint32_t(at);
        for (uint32_t k = 0; k < counts[i]; ++k) mpNeighbours[at + k] = indices[at + k];
        at += counts[i];
    }
    mpRowStarts[n] = uint32_t(at);
    mBoxMin = JxVector3{boxMin.x, boxMin.y, boxMin.z, 0.0f};
    mBoxMax = JxVector3{boxMax.x, boxMax.y, boxMax.z, 0.0f};
    mSphere = sphere;
    return true;
}

// [SECTION] cGeomConvexHull

cGeomConvexHull::cGeomConvexHull() : JxGeomConvex(kJxGeomConvexHull) {}

// Goes through setResource so that a reference still held is given back.
cGeomConvexHull::~cGeomConvexHull() { setResource(nullptr); }

namespace {

// The caller supplies the matrix to fill, and the returned pointer is that same buffer.
const void* hullGetTransform(void* owner, void* buffer) {
    return static_cast<cGeomConvexHull*>(owner)->getTransform(static_cast<JxMatrix44*>(buffer));
}

void hullSetTransform(void* owner, const void* value) {
    static_cast<cGeomConvexHull*>(owner)->setTransform(*static_cast<const JxMatrix44*>(value));
}

cResource* hullGetResource(void* owner) { return static_cast<cGeomConvexHull*>(owner)->getResource(); }

void hullSetResource(void* owner, cResource* value) {
    // Only a hull resource can be placed; anything else clears the hull's.
    rConvexHull* hull = value && value->getDTI()->isKindOf(&rConvexHull::DTI) ? static_cast<rConvexHull*>(value)
                                                                                : nullptr;
    static_cast<cGeomConvexHull*>(owner)->setResource(hull);
}

}  // namespace

void cGeomConvexHull::registerProperties(JxPropertyList* list) {
    if (!list) return;
    JxProperty resource;
    resource.initCustomAccessor(this, "Resource", "resource", jxPropertyFn(hullGetResource),
                                jxPropertyFn(hullSetResource), 0x10, nullptr, nullptr);
    // Additions go to the front of the list, so adding this one first leaves "Transform" at the
    // head and "Resource" last.
    list->addProperty(resource);
    list->addAccessor(this, "Transform", kJxPropMatrix44, hullGetTransform, hullSetTransform, 0);
}

void cGeomConvexHull::setResource(rConvexHull* resource) {
    // Without this return, setting the same resource again would release it before taking it anew,
    // and that could drop its last reference.
    if (resource == mpResource) return;
    // Only a reference the hull took is given back (none is taken without a resource manager).
    if (mpResource && mHoldsReference) mpResource->release();
    mpResource = resource;
    // Remembers whether addRef succeeded, so the later release matches it exactly.
    mHoldsReference = mpResource && mpResource->addRef();
}

// The only place that computes the inverse. findSupportIndex reads it, so mTransform should not be
// changed without it.
void cGeomConvexHull::setTransform(const JxMatrix44& m) {
    mTransform = m;
    mInverse = inverse(m);
}

JxMatrix44* cGeomConvexHull::getTransform(JxMatrix44* out) const {
    *out = mTransform;
    return out;
}

JxVector3 cGeomConvexHull::transformPoint(const JxVector3& p) const {
    const float(&m)[4][4] = mTransform.m;
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // A w of 0 sends the point to the origin instead of dividing by zero. With an identity matrix
    // whose m[3][3] is 2, z = 2 becomes 1.
    const float f = w == 0.0f ? 0.0f : 1.0f / w;
    return JxVector3{(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0]) * f,
                     (p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1]) * f,
                     (p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]) * f, 0.0f};
}

// Hill climbing: on a convex hull a point with no better neighbour is the farthest one, so the
// walk can stop there. It takes the first neighbour that improves, not the best. On the square
// (0,0), (1,0), (0,1), (1,1) with direction (1,1) it goes from point 0 to 1 (gain 1), then to 3
// (gain 1), and stops.
uint32_t cGeomConvexHull::findSupportIndex(const JxVector3& d) const {
    const rConvexHull* r = mpResource;
    if (!r || !r->getPointCount()) return 0;
    const float(&i)[4][4] = mInverse.m;
    const float s = d.x * i[0][3] + d.y * i[1][3] + d.z * i[2][3] + i[3][3];
    const float f = s == 0.0f ? 0.0f : 1.0f / s;
    // The translation row i[3] is left out because d is a direction, not a point; only the divisor
    // s uses i[3][3].
    const float dx = (d.x * i[0][0] + d.y * i[1][0] + d.z * i[2][0]) * f;
    const float dy = (d.x * i[0][1] + d.y * i[1][1] + d.z * i[2][1]) * f;
    const float dz = (d.x * i[0][2] + d.y * i[1][2] + d.z * i[2][2]) * f;
    const JxVector4* p = r->getPoints();
    const uint32_t* counts = r->getNeighbourCounts();
    const uint32_t n = r->getPointCount();
    uint32_t c = 0;
    // Each move strictly gains, so n steps are enough; the bound also ends the walk if rounding
    // ever made the gains run in a circle.
    for (uint32_t step = 0; step < n; ++step) {
        const uint32_t* row = r->getNeighbourRow(c);
        uint32_t next = c;
        for (uint32_t k = 0; k < counts[c]; ++k) {
            const uint32_t q = row[k];
            // mOffset is absent because shifting all points equally leaves their differences
            // unchanged.
            const float gain = dx * (p[q].x - p[c].x) + dy * (p[q].y - p[c].y) + dz * (p[q].z - p[c].z);
            // Strictly greater: a zero direction, or neighbours level with the current point,
            // cause no move.
            if (gain > 0.0f) {
                next = q;
                break;
            }
        }
        if (next == c) break;
        c = next;
    }
    return c;
}

JxVector3* cGeomConvexHull::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    // A hull with no points still has an allocated block whose entries were never filled, and
    // findSupportIndex answers 0 for it, so the count must be tested before indexing.
    if (!mpResource || !mpResource->getPointCount()) {
        *out = JxVector3{0, 0, 0, 0};
        return out;
    }
    const JxVector4& p = mpResource->getPoints()[findSupportIndex(dir)];
    *out = transformPoint(JxVector3{p.x + mOffset.x, p.y + mOffset.y, p.z + mOffset.z, 0.0f});
    return out;
}

JxVector3* cGeomConvexHull::getCenter(JxVector3* out) const {
    if (!mpResource) {
        *out = JxVector3{0, 0, 0, 0};
        return out;
    }
    const JxSphere& s = mpResource->getSphere();
    *out = transformPoint(JxVector3{s.x + mOffset.x, s.y + mOffset.y, s.z + mOffset.z, 0.0f});
    return out;
}

// Depends on the stored box alone, not on the points. Under a rotation the result encloses the
// turned box and can be looser than the box of the points themselves.
JxAABB* cGeomConvexHull::getAABB(JxAABB* out) const {
    if (!mpResource) {
        out->min = JxVector3{0, 0, 0, 0};
        out->max = JxVector3{0, 0, 0, 0};
        return out;
    }
    const JxVector3& bmin = mpResource->getBoxMin();
    const JxVector3& bmax = mpResource->getBoxMax();
    const JxVector3 lo{bmin.x + mOffset.x, bmin.y + mOffset.y, bmin.z + mOffset.z, 0.0f};
    const JxVector3 hi{bmax.x + mOffset.x, bmax.y + mOffset.y, bmax.z + mOffset.z, 0.0f};
    JxVector3 mn{kHullFloatMax, kHullFloatMax, kHullFloatMax, 0.0f};
    JxVector3 mx{-kHullFloatMax, -kHullFloatMax, -kHullFloatMax, 0.0f};
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the corner: k = 5 takes hi.x, lo.y, hi.z.
        const JxVector3 c{(k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z, 0.0f};
        const JxVector3 t = transformPoint(c);
        // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
        // spread into the result.
        mn = JxVector3{std::fmin(mn.x, t.x), std::fmin(mn.y, t.y), std::fmin(mn.z, t.z), 0.0f};
        mx = JxVector3{std::fmax(mx.x, t.x), std::fmax(mx.y, t.y), std::fmax(mx.z, t.z), 0.0f};
    }
    out->min = mn;
    out->max = mx;
    return out;
}

JxSphere* cGeomConvexHull::getBoundingSphere(JxSphere* out) const {
    if (!mpResource) {
        *out = JxSphere{0, 0, 0, 0};
        return out;
    }
    const JxSphere& s = mpResource->getSphere();
    const float cx = s.x + mOffset.x, cy = s.y + mOffset.y, cz = s.z + mOffset.z;
    const float(&m)[4][4] = mTransform.m;
    float longest = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float l = m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2] + m[r][3] * m[r][3];
        // Squared lengths are compared so that a single square root at the end is enough. Rows of
        // length 2, 2 and 3 scale the radius by 3.
        longest = l > longest ? l : longest;
    }
    *out = JxSphere{cx * m[0][0] + cy * m[1][0] + cz * m[2][0] + m[3][0],
                    cx * m[0][1] + cy * m[1][1] + cz * m[2][1] + m[3][1],
                    cx * m[0][2] + cy * m[1][2] + cz * m[2][2] + m[3][2], std::sqrt(longest) * s.r};
    return out;
}

void cGeomConvexHull::transform(const JxGeometry& source, const JxMatrix44& m) {
    // An exact class match, which the cast below relies on; a class derived from this one is
    // turned away as well.
    if (source.getDTI() != &DTI) return;
    const auto& other = static_cast<const cGeomConvexHull&>(source);
    // Row vectors apply the left factor first: the source's placement, then m. A source moved by 3
    // in y and an m moving by 1 give 4.
    setTransform(multiply(other.mTransform, m));
}

void cGeomConvexHull::copyFrom(const JxGeometry& source) {
    if (source.getDTI() != &DTI) return;
    const auto& other = static_cast<const cGeomConvexHull&>(source);
    mTransform = other.mTransform;
    // Copied along with the matrix, so the pair stays matched without inverting again.
    mInverse = other.mInverse;
}
