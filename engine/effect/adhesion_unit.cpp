/*
 * Keeps pools of marks and of clipped triangle pieces, and turns the pieces into vertices and
 * render commands. An owner calls allocBuffers, takes an element with allocElement, fills it
 * through the setters and passes triangles to addTriangle. That method cuts each triangle with
 * clipToBox, orders the points around the first one and takes a face from allocFace for each
 * triangle of the resulting fan. Drawing walks the sorted face list and reads each face's element
 * again, so a colour or parameter set after the triangles were added still shows. A separate
 * helper folds a point onto a plane.
 */
#include "engine/effect/adhesion_unit.h"

#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(uAdhesion, cUnit, 0);

namespace {

constexpr float kTinyLength = 1.1920929e-7f;
// Inside corners are pulled back to this value before the border crossings are computed, so a
// corner lying on a border is not found again as a crossing. With a corner at x = 1 and its
// neighbour at x = 0, t = (1 - 0.9999) / -0.9999 is negative and rejected; unclamped, t would be 0
// and accepted.
constexpr float kInsideClamp = 0.9999f;
// An edge whose projected x or y changes by no more than this is not cut at that axis's two
// borders, which keeps near-zero divisors out of t.
constexpr float kParallel = 0.0001f;
constexpr uint32_t kDrawModeAdhesion = 7;

// The state-record slots of the batch that the faces fill.
constexpr uint32_t kSlotPosition = 0;
constexpr uint32_t kSlotTexture2 = 2;
constexpr uint32_t kSlotExtraUV = 3;
constexpr uint32_t kSlotColorBlock = 7;

// p (x, y, z, w) times the row-vector matrix m.
void transform4(float out[4], const float p[4], const float m[16]) {
    // Each component reads all of p, so out must not be the same array as p.
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
}

// With row vectors the product applies a first and b second. Rows are written while a and b are
// still being read, so out must be neither of them.
void multiply44(float out[16], const float a[16], const float b[16]) {
    for (uint32_t r = 0; r < 4; ++r) transform4(out + 4 * r, a + 4 * r, b);
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(float out[3], const float a[3], const float b[3]) {
    // Held in locals until all three are computed, so out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Normalised in place; unchanged when shorter than kTinyLength.
void normalize3(float v[3]) {
    const float length = std::sqrt(dot3(v, v));
    // The negated comparison also leaves v unchanged when its length is NaN.
    if (!(length >= kTinyLength)) return;
    for (uint32_t i = 0; i < 3; ++i) v[i] /= length;
}

// The projective point (x, y, z, 1) x m divided by its w.
void unproject(float out[3], float x, float y, float z, const float m[16]) {
    const float p[4] = {x, y, z, 1.0f};
    float t[4];
    transform4(t, p, m);
    for (uint32_t i = 0; i < 3; ++i) out[i] = t[i] / t[3];
}

// The float truncated toward zero into the 32-bit range (NaN gives 0).
int32_t truncInt(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. The range tests come before the cast because
    // converting a float outside the int32_t range is undefined in C++.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// A unit component as a byte: trunc(v x 127.5 + 128), limited to 0..255.
uint8_t unitByte(float v) {
    // 1 gives trunc(255.5) = 255, 0 gives 128 and -1 gives trunc(0.5) = 0; the limits catch
    // components longer than a unit.
    const int32_t b = truncInt(v * 127.5f + 128.0f);
    return uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
}

void put16(uint8_t* p, int32_t v) {
    // Keeps the low 16 bits, so a value outside the 16-bit range wraps: 32768 is stored with the
    // bits of -32768.
    const auto u = uint16_t(uint32_t(v));
    std::memcpy(p, &u, 2);
}

// The ordering key of a face's group: texture 0 by its resource key, then the element's place in
// the pool (a deterministic stand-in for object identity).
struct GroupKey {
    uint64_t texture;
    int64_t element;
    // Equal keys compare as true, which puts a new face behind the earlier ones of its element.
    bool operator<=(const GroupKey& o) const {
        return texture < o.texture || (texture == o.texture && element <= o.element);
    }
};

}  // namespace

uAdhesion::uAdhesion() { mDrawMode = kDrawModeAdhesion; }

uAdhesion::~uAdhesion() { releaseBuffers(); }

void uAdhesion::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "mLightGroup", kJxPropU32, &mLightGroup, 0);
}

// ---- pools ----------------------------------------------------------------------------------

bool uAdhesion::allocBuffers(uint32_t elementCount, uint32_t faceCount) {
    releaseBuffers();
    JxAllocator* allocator = getDTIAllocator(&DTI);
    if (!allocator) return elementCount == 0 && faceCount == 0;
    if (elementCount > 0) {
        mpElements = static_cast<Element*>(allocator->allocate(sizeof(Element) * size_t(elementCount), 16));
        mpElementStack = static_cast<Element**>(allocator->allocate(sizeof(Element*) * size_t(elementCount), 16));
        if (!mpElements || !mpElementStack) {
            releaseBuffers();
            return false;
        }
        // Gives texMatrix a defined value until setProjection runs, since allocElement does not
        // set it.
        std::memset(static_cast<void*>(mpElements), 0, sizeof(Element) * size_t(elementCount));
        mElementCount = elementCount;
    }
    if (faceCount > 0) {
        mpFaces = static_cast<Face*>(allocator->allocate(sizeof(Face) * size_t(faceCount), 16));
        mpFaceStack = static_cast<Face**>(allocator->allocate(sizeof(Face*) * size_t(faceCount), 16));
        if (!mpFaces || !mpFaceStack) {
            releaseBuffers();
            return false;
        }
        std::memset(static_cast<void*>(mpFaces), 0, sizeof(Face) * size_t(faceCount));
        mFaceCount = faceCount;
    }
    // releaseBuffers left the stack tops null, so they must be set up again once the new arrays
    // and counts are in place.
    reset();
    return true;
}

void uAdhesion::releaseBuffers() {
    JxAllocator* allocator = getDTIAllocator(&DTI);
    if (allocator) {
        allocator->free(mpElements);
        allocator->free(mpElementStack);
        allocator->free(mpFaces);
        allocator->free(mpFaceStack);
    }
    mpElements = nullptr;
    mpElementStack = mpElementTop = nullptr;
    mpFaces = nullptr;
    mpFaceStack = mpFaceTop = nullptr;
    mpFaceList = mpLastFace = nullptr;
    mElementCount = mFaceCount = 0;
}

// Contents of elements and faces stay as they are; allocElement and addTriangle overwrite them.
// Element indices taken before this call must not be used afterwards, because the same places are
// handed out again.
void uAdhesion::reset() {
    // The top points one past the last free entry: taking one is --top, and top == base means none
    // are left. Pushing in rising order hands out the highest index first, so three elements come
    // out as 2, 1, 0.
    mpFaceTop = mpFaceStack;
    if (mpFaces)
        for (uint32_t i = 0; i < mFaceCount; ++i) *mpFaceTop++ = mpFaces + i;
    mpFaceList = mpLastFace = nullptr;
    mpElementTop = mpElementStack;
    if (mpElements)
        for (uint32_t i = 0; i < mElementCount; ++i) *mpElementTop++ = mpElements + i;
}

uAdhesion::Element* uAdhesion::getElement(int32_t index) const {
    if (!mpElements || index < 0 || uint32_t(index) >= mElementCount) return nullptr;
    return mpElements + index;
}

int32_t uAdhesion::getElementIndex(const Element* element) const {
    // The pointer must lie in this pool; that is not checked.
    return element && mpElements ? int32_t(element - mpElements) : -1;
}

int32_t uAdhesion::allocElement() {
    if (!mpElements || mpElementTop == mpElementStack) return -1;
    // A reused element still holds the values of its previous mark, so every field except
    // texMatrix is set again here.
    Element* e = *--mpElementTop;
    e->textures[0] = e->textures[1] = e->textures[2] = nullptr;
    e->color = 0xFFFFFFFFu;
    const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(e->uvRect, rect, sizeof(rect));
    std::memcpy(e->extraUV, rect, sizeof(rect));
    e->tex2Params[0] = e->tex2Params[1] = 0.0f;
    e->tex2Params[2] = 5.0f;
    e->lightMask = 0xFFFFFFFFu;
    e->flags = 1;
    e->paramByte = 0;
    e->paramWord = 256;
    e->paramShort = 0;
    e->renderWord[0] = 1u << 5;
    e->renderWord[1] = 0x80;
    return int32_t(e - mpElements);
}

uAdhesion::Face* uAdhesion::allocFace(Element* element) {
    if (!mpFaces || mpFaceTop == mpFaceStack) return nullptr;
    Face* face = *--mpFaceTop;
    // The key is read from the element at each comparison and not stored in the face. Texture 0
    // therefore has to be set before the element's first triangle: a later change alters the key
    // of faces already placed and can leave the list out of order. No texture counts as key 0, the
    // lowest.
    const auto keyOf = [this](const Element* e) {
        const rTexture* t = e->textures[0];
        return GroupKey{t ? t->getID() : 0, getElementIndex(e)};
    };
    const GroupKey own = keyOf(element);
    // After the last face whose group key is at most the new face's, or at the head. The list is
    // sorted, so the search may start at the face placed last when that one is not after it.
    Face* after = nullptr;
    Face* from = mpFaceList;
    if (mpLastFace && keyOf(mpLastFace->element) <= own) {
        after = mpLastFace;
        from = mpLastFace->next;
    }
    for (Face* f = from; f && keyOf(f->element) <= own; f = f->next) after = f;
    face->prev = after;
    face->next = after ? after->next : mpFaceList;
    if (face->next) face->next->prev = face;
    if (after) after->next = face;
    else mpFaceList = face;
    face->element = element;
    mpLastFace = face;
    return face;
}

// ---- element setters ------------------------------------------------------------------------

void uAdhesion::setProjection(int32_t index, const float viewProj[16], const float*) {
    Element* e = getElement(index);
    if (!e || !viewProj) return;
    // Maps clip x from -1..1 to 0..1 and clip y from -1..1 to 1..0. The offsets stand in the w
    // row, so they are scaled by w and become 0.5 after the division in drawFace. Clip (-0.5,
    // -0.5) gives (0.25, 0.75).
    static constexpr float kBias[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    multiply44(e->texMatrix, viewProj, kBias);
}

void uAdhesion::setTextures(int32_t index, rTexture* texture0, rTexture* texture1, rTexture* texture2) {
    Element* e = getElement(index);
    if (!e) return;
    e->textures[0] = texture0;
    e->textures[1] = texture1;
    e->textures[2] = texture2;
    // setRenderFlags replaces both render words whole, so the setter called last decides bits 30
    // and 31 of word 0 and bit 7 of word 1, which here follows the presence of texture 1.
    e->renderWord[0] &= ~0xC0000000u;
    e->renderWord[1] = texture1 ? (e->renderWord[1] | 0x80u) : (e->renderWord[1] & ~0x80u);
}

void uAdhesion::setTangentFlags(int32_t index, uint32_t bitangent, uint32_t flip) {
    Element* e = getElement(index);
    if (!e) return;
    // Just the lowest bit of each argument counts: 3 sets its flag and 2 clears it.
    e->flags = uint8_t((e->flags & ~(kFlagBitangent | kFlagTangentFlip)) | ((bitangent & 1) << 5) |
                       ((flip & 1) << 6));
}

void uAdhesion::setMaterialParams(int32_t index, float, uint32_t mode, float, float x, float y, float z) {
    Element* e = getElement(index);
    if (!e) return;
    e->tex2Params[0] = x;
    e->tex2Params[1] = y;
    e->tex2Params[2] = z;
    // Modes above 3 are stored as 3, and the extra-UV and tangent bits are kept.
    e->flags = uint8_t((e->flags & ~kFlagModeMask) | (mode < 3 ? mode : 3));
}

void uAdhesion::setColor(int32_t index, const uint32_t* color) {
    if (Element* e = getElement(index); e && color) e->color = *color;
}

void uAdhesion::setUVRect(int32_t index, const float* uvA, const float* uvB) {
    Element* e = getElement(index);
    if (!e || !uvA || !uvB) return;
    e->uvRect[0] = uvA[0];
    e->uvRect[1] = uvA[1];
    e->uvRect[2] = uvB[0];
    e->uvRect[3] = uvB[1];
}

void uAdhesion::setRenderFlags(int32_t index, uint32_t word0, uint32_t word1) {
    if (Element* e = getElement(index)) {
        e->renderWord[0] = word0;
        e->renderWord[1] = word1;
    }
}

void uAdhesion::setParamWord(int32_t index, uint16_t value) {
    if (Element* e = getElement(index)) e->paramWord = value;
}

void uAdhesion::setParamByte(int32_t index, uint8_t value) {
    if (Element* e = getElement(index)) e->paramByte = value;
}

void uAdhesion::setParamShort(int32_t index, int32_t value) {
    if (Element* e = getElement(index)) e->paramShort = value;
}

// ---- clipping -------------------------------------------------------------------------------

namespace {

// The clipped polygon of one triangle: world points in the order found.
struct Polygon {
    float points[uAdhesion::kMaxPolygonPoints + 1][3];
    uint32_t count = 0;

    void add(const float p[3]) {
        // Dropping points beyond the limit keeps count within the arrays that addTriangle sizes by
        // kMaxPolygonPoints.
        if (count >= uAdhesion::kMaxPolygonPoints) return;
        std::memcpy(points[count++], p, sizeof(points[0]));
    }
    void addLerp(const float* a, const float* b, float t) {
        const float p[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
                            a[2] + (b[2] - a[2]) * t};
        add(p);
    }
};

// 2D edge test of p against the edge a -> b.
float edgeSide(const float a[3], const float b[3], float x, float y) {
    // Positive when (x, y) lies left of a -> b with y up, negative on the right, zero on the line.
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
}

// Gathers three groups of points: triangle corners in the box, crossings of edges with its
// borders, and box corners in the triangle. They are not yet in polygon order. Only x and y decide
// what is inside; depth is not clipped.
void clipToBox(Polygon& poly, const float viewProj[16], const float clipToWorld[16], const float* tri) {
    const float* corner[3] = {tri, tri + 4, tri + 8};
    float q[3][3];
    uint32_t inside = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const float p[4] = {corner[i][0], corner[i][1], corner[i][2], 1.0f};
        float c[4];
        transform4(c, p, viewProj);
        for (uint32_t k = 0; k < 3; ++k) q[i][k] = c[k] / c[3];
        if (std::fabs(q[i][0]) <= 1.0f && std::fabs(q[i][1]) <= 1.0f) {
            poly.add(corner[i]);
            ++inside;
            q[i][0] = std::fmin(std::fmax(q[i][0], -kInsideClamp), kInsideClamp);
            q[i][1] = std::fmin(std::fmax(q[i][1], -kInsideClamp), kInsideClamp);
        }
    }
    // The box is convex, so three inside corners mean the whole triangle is inside.
    if (inside >= 3) return;
    // Crossings of the edges with the box's borders.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t j = (i + 1) % 3;
        const float dx = q[j][0] - q[i][0], dy = q[j][1] - q[i][1];
        if (std::fabs(dx) > kParallel) {
            for (const float e : {1.0f, -1.0f}) {
                // A crossing counts when it lies on the edge and its other coordinate is within
                // the box. The edge (0, 0) -> (2, 1) meets x = 1 at t = 0.5 with y = 0.5 and is
                // kept; it meets y = 1 at t = 1 with x = 2 and is rejected.
                const float t = (e - q[i][0]) / dx;
                if (t >= 0.0f && t <= 1.0f && std::fabs(q[i][1] + dy * t) <= 1.0f)
                    poly.addLerp(corner[i], corner[j], t);
            }
        }
        if (std::fabs(dy) > kParallel) {
            for (const float e : {1.0f, -1.0f}) {
                const float t = (e - q[i][1]) / dy;
                if (t >= 0.0f && t <= 1.0f && std::fabs(q[i][0] + dx * t) <= 1.0f)
                    poly.addLerp(corner[i], corner[j], t);
            }
        }
    }
    // Box corners inside the triangle, at the depth of its plane.
    float e1[3], e2[3], n[3];
    for (uint32_t k = 0; k < 3; ++k) {
        e1[k] = q[1][k] - q[0][k];
        e2[k] = q[2][k] - q[0][k];
    }
    cross3(n, e1, e2);
    const float d = -dot3(n, q[0]);
    static constexpr float kBoxCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& bc : kBoxCorners) {
        const float s0 = edgeSide(q[0], q[1], bc[0], bc[1]);
        const float s1 = edgeSide(q[1], q[2], bc[0], bc[1]);
        const float s2 = edgeSide(q[2], q[0], bc[0], bc[1]);
        // Both signs are accepted because the triangle may be wound either way when seen in the
        // box.
        const bool inPositive = s0 > 0.0f && s1 > 0.0f && s2 > 0.0f;
        const bool inNegative = s0 < 0.0f && s1 < 0.0f && s2 < 0.0f;
        if (!inPositive && !inNegative) continue;
        // Solves n . p + d = 0 for z. Up to rounding the three sides add up to n[2], so the
        // divisor is not zero when they share a sign.
        const float z = -(n[0] * bc[0] + n[1] * bc[1] + d) / n[2];
        float world[3];
        unproject(world, bc[0], bc[1], z, clipToWorld);
        poly.add(world);
    }
}

}  // namespace

bool uAdhesion::addTriangle(int32_t index, const float viewProj[16], const float* triangle,
                            const float normal[3], float offset) {
    Element* element = getElement(index);
    if (!element || !viewProj || !triangle || !normal) return false;
    // An owner gives every triangle of a mark the same box: its inverse and U direction are kept.
    if (!mBoxValid || std::memcmp(mBox, viewProj, sizeof(mBox)) != 0) {
        JxMatrix44 box;
        std::memcpy(&box, viewProj, sizeof(box));
        const JxMatrix44 inverted = inverse(box);
        std::memcpy(mBoxInverse, &inverted, sizeof(mBoxInverse));
        std::memcpy(mBox, viewProj, sizeof(mBox));
        float a[3], b[3];
        // U runs from the box's centre to the middle of its x = 1 side, both at depth 0.5.
        unproject(a, 0.0f, 0.0f, 0.5f, mBoxInverse);
        unproject(b, 1.0f, 0.0f, 0.5f, mBoxInverse);
        for (uint32_t k = 0; k < 3; ++k) mBoxU[k] = b[k] - a[k];
        normalize3(mBoxU);
        mBoxValid = true;
    }
    const float* clipToWorld = mBoxInverse;
    const float* u = mBoxU;

    Polygon poly;
    clipToBox(poly, viewProj, clipToWorld, triangle);
    const uint32_t n = poly.count;
    // Tested before a face is taken, so a refusal leaves the list untouched. It asks for n free
    // faces although the fan uses n - 2.
    if (n > getFreeFaces()) return false;
    if (n < 3) return true;

    // Points 1 .. n-1 ordered around point 0 by how many others lie on their positive side.
    uint32_t counts[kMaxPolygonPoints] = {};
    uint32_t order[kMaxPolygonPoints];
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            float ei[3], ej[3], c[3];
            for (uint32_t k = 0; k < 3; ++k) {
                ei[k] = poly.points[i][k] - poly.points[0][k];
                ej[k] = poly.points[j][k] - poly.points[0][k];
            }
            cross3(c, ei, ej);
            // Point 0 is a corner of a convex polygon, so the others span at most 180 degrees
            // around it and this side test orders them. Rising counts run clockwise when looking
            // against the normal. For (-0.5, -0.5), (0.5, -0.5), (0, 0.5) and normal (0, 0, 1) the
            // cross product is positive, so counts[1] = 1, counts[2] = 0 and the order is 0, 2, 1.
            if (dot3(normal, c) > 0.0f) ++counts[i];
            else ++counts[j];
        }
    }
    for (uint32_t pass = 1; pass < n; ++pass)
        for (uint32_t k = 1; k + 1 < n; ++k)
            if (counts[order[k]] > counts[order[k + 1]]) std::swap(order[k], order[k + 1]);

    // The normal is used as given, so the offset is measured in lengths of the normal.
    const float shift[3] = {normal[0] * offset, normal[1] * offset, normal[2] * offset};
    // Five points make three faces, from the sorted places (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (uint32_t k = 1; k + 1 < n; ++k) {
        Face* face = allocFace(element);
        if (!face) continue;
        const uint32_t corners[3] = {order[0], order[k], order[k + 1]};
        for (uint32_t v = 0; v < 3; ++v) {
            for (uint32_t c = 0; c < 3; ++c)
                face->positions[v][c] = poly.points[corners[v]][c] + shift[c];
            face->positions[v][3] = 0.0f;
        }
        std::memcpy(face->normal, normal, sizeof(face->normal));
        std::memcpy(face->tangent, u, sizeof(face->tangent));
    }
    return true;
}

float* foldPointOntoPlane(float out[4], const float plane[4], const float direction[3],
                          const float point[3]) {
    float n[3] = {plane[0], plane[1], plane[2]};
    float a[3] = {direction[0], direction[1], direction[2]};
    normalize3(a);
    normalize3(n);
    const float g = dot3(n, a);
    out[0] = point[0];
    out[1] = point[1];
    out[2] = point[2];
    out[3] = 0.0f;
    // Here the two planes are almost parallel and have no usable hinge; the divisor dot3(m, n)
    // below equals g x g - 1 and would be close to zero.
    if (g > 0.9999f || g < -0.9999f) return out;
    float k[3], m[3];
    // k runs along the hinge and m, at right angles to it, leads from the point to the hinge point
    // q. For plane y = 0, direction (0, 0, 1) and point (2, 3, 5): k = (-1, 0, 0), m = (0, -1, 0),
    // t = 3 and q = (2, 0, 5).
    cross3(k, a, n);
    cross3(m, a, k);
    const float t = -(dot3(n, point) + plane[3]) / dot3(m, n);
    const float q[3] = {point[0] + m[0] * t, point[1] + m[1] * t, point[2] + m[2] * t};
    // Rotation about the unit axis k / |k| by acos(g), which turns a into n (Rodrigues).
    normalize3(k);
    const float angle = std::acos(g);
    const float s = std::sin(angle), c = std::cos(angle);
    const float v[3] = {point[0] - q[0], point[1] - q[1], point[2] - q[2]};
    float kv[3];
    cross3(kv, k, v);
    const float kd = dot3(k, v) * (1.0f - c);
    for (uint32_t i = 0; i < 3; ++i) out[i] = q[i] + v[i] * c + kv[i] * s + k[i] * kd;
    return out;
}

// ---- drawing --------------------------------------------------------------------------------

void uAdhesion::draw(cDraw* context) {
    if (mpFaceList) drawFaces(context, 256);
}

void uAdhesion::drawFaces(cDraw* context, int32_t alphaFactor) {
    sPrimitive* primitives = sPrimitive::getInstance();
    if (!context || !primitives || !mpFaceList) return;
    cPrim* batch = primitives->beginPrim(*context, kScenePass, 0);
    if (!batch) return;
    if (mColorBlockEnable) {
        if (auto* block = static_cast<uint8_t*>(context->allocCommand(32))) {
            // The block holds a, b, mode, w0, w1, w2 and 8 zero bytes, an order different from
            // that of ColorBlock, so the members are copied one by one.
            std::memset(block, 0, 32);
            std::memcpy(block, &mColorBlock.a, 4);
            std::memcpy(block + 4, &mColorBlock.b, 4);
            std::memcpy(block + 8, &mColorBlock.mode, 4);
            std::memcpy(block + 12, &mColorBlock.w0, 4);
            std::memcpy(block + 16, &mColorBlock.w1, 4);
            std::memcpy(block + 20, &mColorBlock.w2, 4);
            batch->setParameter(kSlotColorBlock, context->toRef(block));
        }
    }
    for (const Face* face = mpFaceList; face; face = face->next)
        drawFace(*batch, *context, *face, alphaFactor);
}

void uAdhesion::drawFace(cPrim& batch, cDraw& context, const Face& face, int32_t alphaFactor) {
    const Element& e = *face.element;
    if (auto* block = static_cast<float*>(context.allocCommand(16))) {
        std::memcpy(block, face.positions[0], 12);
        const uint32_t mask = e.lightMask & mLightGroup;
        std::memcpy(block + 3, &mask, 4);
        batch.setParameter(kSlotPosition, context.toRef(block));
    }
    const uint32_t binding = batch.setTextures(e.textures[0], e.textures[1], e.textures[2], nullptr);
    if (e.textures[2]) {
        if (auto* block = static_cast<float*>(context.allocCommand(16))) {
            std::memcpy(block, e.tex2Params, 12);
            block[3] = 0.0f;
            batch.setParameter(kSlotTexture2, context.toRef(block));
        }
    }
    if (e.flags & kFlagExtraUV) {
        if (auto* block = static_cast<float*>(context.allocCommand(16))) {
            std::memcpy(block, e.extraUV, 16);
            batch.setParameter(kSlotExtraUV, context.toRef(block));
        }
    }
    // A factor of 256 keeps alpha as it is; 0x80 at factor 128 gives (128 x 128) >> 8 = 64. The
    // shift rounds down, so alpha 1 at factor 128 becomes 0 and the face is skipped.
    const int32_t alpha = (int32_t(e.color >> 24) * alphaFactor) >> 8;
    if (alpha == 0) return;
    const uint32_t color = (e.color & 0x00FFFFFFu) | (uint32_t(alpha & 0xFF) << 24);
    int32_t key = batch.getSortKey(face.positions[0]);
    if (key < 0) return;
    if (key > 32766) key = 32766;

    cPrimBuffer& buffer = batch.getVertexWindow();
    uint8_t* out = buffer.alloc(kFaceVertexBytes);
    if (!out) return;
    const float du = e.uvRect[2] - e.uvRect[0], dv = e.uvRect[3] - e.uvRect[1];
    const bool flip = (e.flags & kFlagTangentFlip) != 0;
    for (uint32_t v = 0; v < 3; ++v) {
        uint8_t* p = out + 32 * v;
        const float* pos = face.positions[v];
        const float point[4] = {pos[0], pos[1], pos[2], 1.0f};
        float t[4];
        transform4(t, point, e.texMatrix);
        const float uu = (t[0] / t[3]) * du + e.uvRect[0];
        const float vv = (t[1] / t[3]) * dv + e.uvRect[1];
        std::memcpy(p, pos, 12);
        std::memcpy(p + 12, &color, 4);
        // 4096 steps per unit: 0.25 is stored as 1024. Read as signed 16 bits this covers -8 to
        // just below 8, and put16 wraps beyond that.
        put16(p + 16, truncInt(uu * 4096.0f));
        put16(p + 18, truncInt(vv * 4096.0f));
        put16(p + 20, e.paramShort);
        // Moves 0..65535 to -32768..32767; the default 256 becomes -32512.
        put16(p + 22, int32_t(e.paramWord) - 32768);
        for (uint32_t c = 0; c < 3; ++c) {
            p[24 + c] = unitByte(face.normal[c]);
            p[28 + c] = unitByte(flip ? -face.tangent[c] : face.tangent[c]);
        }
        p[27] = (e.flags & kFlagBitangent) ? 129 : 128;
        p[31] = e.paramByte;
    }
    buffer.commit();

    PrimTag command = {};
    // Bits 2-4, 16-25 and 30-31 of render word 0 are replaced. Bits 0 and 1 need no clearing,
    // because layout code 3 sets both.
    command.header = (e.renderWord[0] & ~(0xC0000000u | (0x3FFu << 16) | 0x1Cu)) |
                     ((binding & 0x3FFu) << 16) | kLayoutCode;
    command.flags = e.renderWord[1];
    // The scene pass starts at bit 27, the batch's key fills bits 12-26 and the priority bits
    // 0-11, so pass outweighs key and key outweighs priority.
    command.sortKey = (((batch.mScenePass << 15) | (uint32_t(key) & 0x7FFFu)) << 12) |
                      (batch.mSortPriority & 0xFFFu);
    command.buffer = batch.getNumber() + 1;
    command.state = (command.flags & cPrim::kParameterFlags) ? batch.getParameterRef(command.flags) : 0;
    command.vertices = batch.getVertexRef(out);
    command.start = 0;
    command.vertexCount = 3;
    command.indexCount = 6;
    batch.appendRenderCommands(&command, 1);
}
