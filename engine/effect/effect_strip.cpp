/*
 * Loads and saves strip geometry as one raw buffer and computes points on it, either in strip
 * space or attached to a model. load checks the buffer once, and the samplers then index it
 * without further range checks, so a part, vertex or triangle number must be below its count.
 * Unbound samplers fetch the scaled vertices and blend them. Bound samplers pass each vertex
 * through bindVertex first and blend the results, since the vertices of one segment may follow
 * different joints. Their return value tells which space the result is in, not whether the call
 * succeeded.
 */
#include "engine/effect/effect_strip.h"

#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/collision/geometry/cubic_curve.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/model/model_unit.h"

JX_DEFINE_CLASS(rEffectStrip, cResource, 0);

using effect_file::readU16;
using effect_file::readU32;
using effect_file::writeU32;

namespace {

constexpr uint16_t kReadOnlyAttr = 0x0003;  // as the base's "mSize"
constexpr float kWeightUnit = 0.003921569f;   // 1/255
constexpr float kNormalEpsilon = 1.1920929e-7f;

// Copies exactly 12 bytes because the next four in a vertex record are joint numbers or weights,
// which must not end up in w. Going through memcpy also puts no alignment demand on the part
// offsets.
JxVector3 readVec3(const uint8_t* p) {
    JxVector3 v;
    std::memcpy(&v, p, 12);
    v.w = 0.0f;
    return v;
}

JxVector3 mulComponents(const JxVector3& a, const JxVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, 0.0f}; }
JxVector3 add(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
JxVector3 sub(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
JxVector3 scaled(const JxVector3& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }

JxVector3 lerp(const JxVector3& a, const JxVector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// h10 (b - a) + h00 a + h01 b + h11 (c - b).
JxVector3 hermite(const JxVector3& a, const JxVector3& b, const JxVector3& c, float t) {
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h11 = t3 - t2;
    return add(add(add(scaled(sub(b, a), h10), scaled(a, h00)), scaled(b, h01)), scaled(sub(c, b), h11));
}

// The curve parameter of segment s and fraction t: the whole curve spans 0..3.
float cubicParameter(uint32_t s, float t) { return (float(s) * 0.33333334f + t * 0.33333334f) * 3.0f; }

// Used for normals as well as positions; the result is rebuilt so that w is 0 whatever the curve
// evaluation leaves there.
JxVector3 cubicAt(const JxVector3 p[4], float u) {
    JxCubicCurve3 curve;
    initCubicCurve3(&curve, p[0], p[1], p[2], p[3]);
    const JxVector3 v = curve.evaluate(u);
    return {v.x, v.y, v.z, 0.0f};
}

// When the three weights add up to 1 the result lies in the plane of the triangle, and weights of
// 1/3 each give its centroid. The sum is not checked or corrected here.
JxVector3 blend3(const JxVector3 p[3], float b0, float b1, float b2) {
    return add(add(scaled(p[0], b0), scaled(p[1], b1)), scaled(p[2], b2));
}

// Whether the buffer's part table, every part and every triangle index lie within it.
bool isValidBuffer(const uint8_t* buffer, uint32_t size, uint32_t parts) {
    if (uint64_t(parts) * 4 > size) return false;
    for (uint32_t i = 0; i < parts; ++i) {
        const uint32_t offset = readU32(buffer + 4 * i);
        if (uint64_t(offset) + rEffectStrip::kPartHeaderSize > size) return false;
        const uint8_t* part = buffer + offset;
        const uint32_t v = readU32(part), t = readU32(part + 4);
        // Distance from the start of the part to its triangle records, which follow the vertex
        // records directly.
        const uint64_t triangles = rEffectStrip::kPartHeaderSize + uint64_t(v) * rEffectStrip::kVertexSize;
        // The test before this one ensures offset does not exceed size, so the right side cannot
        // wrap.
        if (triangles + uint64_t(t) * rEffectStrip::kTriangleSize > size - offset) return false;
        for (uint32_t k = 0; k < t; ++k) {
            const uint8_t* tri = part + triangles + k * rEffectStrip::kTriangleSize;
            for (uint32_t c = 0; c < 3; ++c) {
                // Indices are relative to the part, so the limit is this part's own vertex count.
                // A part without vertices can therefore have no triangles.
                if (readU16(tri + 2 * c) >= v) return false;
            }
        }
    }
    return true;
}

}  // namespace

JxVector3 normalizeStripNormal(const JxVector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Blending opposite normals can cancel them to nearly nothing; returning the short vector
    // avoids a division by zero.
    if (length < kNormalEpsilon) return {v.x, v.y, v.z, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

rEffectStrip::rEffectStrip() { mAttr = kFreshAttr; }

rEffectStrip::~rEffectStrip() { freeParamBuffer(); }

void rEffectStrip::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addVariable(this, "mParamBuffSize", kJxPropU32, &mParamBuffSize, kReadOnlyAttr);
    list->addVariable(this, "mPartsNum", kJxPropU32, &mPartsNum, kReadOnlyAttr);
    list->addVariable(this, "mJointNum", kJxPropU32, &mJointNum, kReadOnlyAttr);
    list->addVariable(this, "mTotalVertexNum", kJxPropU32, &mTotalVertexNum, kReadOnlyAttr);
    list->addVariable(this, "mTotalIndexNum", kJxPropU32, &mTotalIndexNum, kReadOnlyAttr);
}

// Clears the pointer but not the size or the counts, so a caller that keeps the object in use must
// set those itself.
void rEffectStrip::freeParamBuffer() {
    if (mpParamBuff) getDTIAllocator(&DTI)->free(mpParamBuff);
    mpParamBuff = nullptr;
}

// With a null header the four counts keep their previous values, and the caller is responsible for
// making them match the new buffer. The header is read at the file's own offsets, so it must point
// to the full 32 bytes.
bool rEffectStrip::allocParamBuffer(uint32_t size, const uint8_t* header) {
    if (size == 0) return false;
    // The old buffer is released before the new one is requested, so the two never occupy memory
    // together, at the price of losing the old one on failure.
    freeParamBuffer();
    mParamBuffSize = 0;
    mpParamBuff = effect_file::allocZeroed(getDTIAllocator(&DTI), size);
    if (!mpParamBuff) return false;
    mParamBuffSize = size;
    if (header) {
        mPartsNum = readU32(header + 16);
        mJointNum = readU32(header + 20);
        mTotalVertexNum = readU32(header + 24);
        mTotalIndexNum = readU32(header + 28);
    }
    return true;
}

// Everything is checked in the temporary copy first, so a file rejected by those checks leaves the
// current strip untouched. Once allocParamBuffer is reached the old strip can be lost, and a
// failure there resets the object completely.
bool rEffectStrip::load(JxStream* stream) {
    const effect_file::WholeFile file(stream);
    const uint8_t* p = file.data();
    if (!p || file.size() < kHeaderSize) return false;
    if (readU32(p) != kMagic || readU32(p + 4) != kVersion) return false;
    const uint32_t size = readU32(p + 8);
    // The header has already been found to fit, so the subtraction cannot wrap. A file may be
    // longer than its buffer size says; the excess is ignored.
    if (size > file.size() - kHeaderSize) return false;
    // The part count is passed from the file header because mPartsNum still describes the previous
    // strip at this point.
    if (!isValidBuffer(p + kHeaderSize, size, readU32(p + 16))) return false;
    // A buffer size of 0 with 0 parts gets through the validation and is turned down here.
    if (!allocParamBuffer(size, p)) {
        unload();
        return false;
    }
    std::memcpy(mpParamBuff, p + kHeaderSize, size);
    setSize(size);
    return true;
}

// Writes the header from the members and the buffer as it stands, without validating it again.
// Code that edits the buffer through getParamBuff must keep the offsets, counts and indices
// consistent, or load will refuse the saved file.
bool rEffectStrip::save(JxStream* stream) {
    if (!mpParamBuff || !stream) return false;
    const effect_file::Image image(kHeaderSize + mParamBuffSize);
    uint8_t* p = image.data();
    if (!p) return false;
    writeU32(p, kMagic);
    writeU32(p + 4, kVersion);
    writeU32(p + 8, mParamBuffSize);
    // The reserved word is written as 0 and load does not look at it.
    writeU32(p + 12, 0);
    writeU32(p + 16, mPartsNum);
    writeU32(p + 20, mJointNum);
    writeU32(p + 24, mTotalVertexNum);
    writeU32(p + 28, mTotalIndexNum);
    std::memcpy(p + kHeaderSize, mpParamBuff, mParamBuffSize);
    return image.writeTo(stream);
}

// Returns the counts and attributes to their values after construction, so the object can be
// loaded again.
void rEffectStrip::unload() {
    freeParamBuffer();
    mParamBuffSize = mPartsNum = mJointNum = mTotalVertexNum = mTotalIndexNum = 0;
    mAttr = kFreshAttr;
}

// The table entry is a byte offset from the start of the buffer, not from the end of the table.
// Needs a loaded buffer and a part below mPartsNum, since a null buffer is not caught here.
const uint8_t* rEffectStrip::partAt(uint32_t part) const { return mpParamBuff + readU32(mpParamBuff + 4 * part); }

const uint8_t* rEffectStrip::vertexAt(uint32_t part, uint32_t vertex) const {
    return partAt(part) + kPartHeaderSize + vertex * kVertexSize;
}

void rEffectStrip::triangleVertices(uint32_t part, uint32_t triangle, uint32_t ids[3]) const {
    // The triangle records have no offset of their own: their start follows from the vertex count.
    // In a part of 3 vertices, triangle 1 begins at 8 + 96 + 8 = 112 bytes from the part.
    const uint8_t* tri = partAt(part) + kPartHeaderSize + getVertexNum(part) * kVertexSize + triangle * kTriangleSize;
    for (uint32_t c = 0; c < 3; ++c) ids[c] = readU16(tri + 2 * c);
}

uint32_t rEffectStrip::getVertexNum(uint32_t part) const { return readU32(partAt(part)); }

uint32_t rEffectStrip::getTriangleNum(uint32_t part) const { return readU32(partAt(part) + 4); }

// ---- Unbound sampling -----------------------------------------------------------------------

void rEffectStrip::getVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3& normal,
                             const JxVector3& scale) const {
    const uint8_t* v = vertexAt(part, vertex);
    pos = mulComponents(scale, readVec3(v));
    // The normal sits after the 12 position bytes and 4 joint numbers. It is returned as stored,
    // neither scaled nor normalised.
    normal = readVec3(v + 16);
}

void rEffectStrip::getVertices(uint32_t part, JxVector3* pos, JxVector3* normals, const uint32_t* vertices,
                               uint32_t count, const JxVector3& scale) const {
    for (uint32_t i = 0; i < count; ++i) getVertex(part, vertices[i], pos[i], normals[i], scale);
}

void rEffectStrip::getLinePoint(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                                JxVector3& normal, const JxVector3& scale) const {
    const uint32_t ids[2] = {a, b};
    JxVector3 p[2], n[2];
    getVertices(part, p, n, ids, 2, scale);
    pos = lerp(p[0], p[1], t);
    // Blending two unit normals shortens the result, so it is normalised again; at the midpoint
    // between perpendicular ones the length is about 0.707.
    normal = normalizeStripNormal(lerp(n[0], n[1], t));
}

void rEffectStrip::getHermitePoint(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                                   JxVector3& pos, JxVector3& normal, const JxVector3& scale) const {
    const uint32_t ids[3] = {a, b, c};
    JxVector3 p[3], n[3];
    getVertices(part, p, n, ids, 3, scale);
    pos = hermite(p[0], p[1], p[2], t);
    normal = normalizeStripNormal(hermite(n[0], n[1], n[2], t));
}

void rEffectStrip::getCubicPoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t s,
                                 float t, JxVector3& pos, JxVector3& normal, const JxVector3& scale) const {
    const uint32_t ids[4] = {i0, i1, i2, i3};
    JxVector3 p[4], n[4];
    getVertices(part, p, n, ids, 4, scale);
    // Positions and normals are evaluated at the same parameter, so the normal belongs to the
    // returned point.
    const float u = cubicParameter(s, t);
    pos = cubicAt(p, u);
    normal = normalizeStripNormal(cubicAt(n, u));
}

void rEffectStrip::getTrianglePoint(uint32_t part, uint32_t triangle, float b0, float b1, float b2,
                                    JxVector3& pos, JxVector3& normal, const JxVector3& scale) const {
    uint32_t ids[3];
    triangleVertices(part, triangle, ids);
    JxVector3 p[3], n[3];
    getVertices(part, p, n, ids, 3, scale);
    pos = blend3(p, b0, b1, b2);
    normal = normalizeStripNormal(blend3(n, b0, b1, b2));
}

// ---- Model-bound sampling -------------------------------------------------------------------

rEffectStrip::Binding rEffectStrip::bindingFor(const uModel* model) const {
    if (!model) return Binding::kNone;
    if (mJointNum != 0 && model->getModel() && model->getJointNum() >= mJointNum) return Binding::kSkinned;
    return Binding::kRigid;
}

JxMatrix44 rEffectStrip::calcSkinMatrix(uint32_t part, uint32_t vertex, uModel* model,
                                        const JxVector3& scale) const {
    const uint8_t* v = vertexAt(part, vertex);
    const rModel* resource = model->getModel();
    // Starts from all zeros because the joints are accumulated into it; an identity start would
    // add an unweighted copy.
    JxMatrix44 k{};
    // Adds w x (offset matrix x world matrix) of the joint the number maps to; a number the model
    // cannot answer adds nothing.
    const auto addJoint = [&](uint8_t jointNo, float w) {
        // The joint number stored in the vertex is looked up in the model resource's table, and
        // the result indexes both the resource's matrices and the unit's joints. It is checked
        // against both counts because the two are queried separately.
        const uint8_t j = resource->mJointNoTable[jointNo];
        if (j >= resource->getJointNum() || j >= model->getJointNum()) return;
        const JxMatrix44 m = multiply(resource->getJointMatrix(j), model->getJoint(j).mWorldMat);
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t c = 0; c < 4; ++c) k.m[r][c] += w * m.m[r][c];
        }
    };
    // Slots 1 to 3 are added first so that slot 0 can take the remainder. Weights of 51, 51 and 0
    // give 0.2 + 0.2, which leaves 0.6 for the primary joint, and the total stays at one despite
    // the rounding to bytes.
    float used = 0.0f;
    for (uint32_t slot = 1; slot < 4; ++slot) {
        const uint8_t weight = v[28 + slot];
        if (weight == 0) continue;
        const float w = float(weight) * kWeightUnit;
        addJoint(v[12 + slot], w);
        // The weight counts as used even if addJoint skipped the joint, so the primary joint does
        // not take over its share.
        used += w;
    }
    addJoint(v[12], 1.0f - used);
    // Scaling the columns applies the scale to the output axes after the joints have rotated the
    // vertex. Row 3 is left out, so the scale does not touch the joints' translation.
    for (uint32_t r = 0; r < 4; ++r) {
        k.m[r][0] *= scale.x;
        k.m[r][1] *= scale.y;
        k.m[r][2] *= scale.z;
    }
    return k;
}

// Common path of the bound samplers, handling one vertex at a time. The normal pointer may be null
// when only a position is wanted, which skips its transform. Model may be null too, and the result
// then stays in strip space.
void rEffectStrip::bindVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3* normal,
                              const JxVector3* offset, uModel* model, uint32_t jointNo,
                              const JxVector3& scale) const {
    const uint8_t* v = vertexAt(part, vertex);
    const JxVector3 p = readVec3(v), n = readVec3(v + 16);
    JxVector3 local = mulComponents(scale, p);
    if (offset) local = add(*offset, local);
    switch (bindingFor(model)) {
        case Binding::kNone:
            pos = local;
            // Without a model the stored normal is handed out unchanged, whereas the two model
            // cases normalise theirs after the transform.
            if (normal) *normal = n;
            return;
        case Binding::kSkinned: {
            const rModel* resource = model->getModel();
            // The scale is already part of this matrix, which is why the unscaled p is used below
            // instead of local.
            const JxMatrix44 k = calcSkinMatrix(part, vertex, model, scale);
            // Each component divided by the scale, not multiplied by its rounded reciprocal.
            const JxVector3 d = sub(p, resource->mVertexOffset);
            const float vs = resource->mVertexScale;
            // Takes the stored position into the model resource's vertex space: with an offset of
            // 2 and a scale of 4, a coordinate of 10 becomes (10 - 2) / 4 = 2. The vertex scale
            // must not be 0.
            const JxVector3 q = {d.x / vs, d.y / vs, d.z / vs, 0.0f};
            pos = transformPoint3(k, q);
            if (normal) *normal = normalizeStripNormal(transformDir3(k, n));
            return;
        }
        case Binding::kRigid: {
            // Only the low byte of the joint number counts, so 0x105 looks up joint 5. When the
            // unit has no such joint, the matrix the model gives for -1 is used.
            const uModel::Joint* joint = model->findJoint(jointNo & 0xff);
            const JxMatrix44& m = joint ? joint->mWorldMat : model->getJointMatrix(-1);
            pos = transformPoint3(m, local);
            if (normal) *normal = normalizeStripNormal(transformDir3(m, n));
            return;
        }
    }
}

bool rEffectStrip::getBoundVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3& normal,
                                  const JxVector3& offset, uModel* model, uint32_t jointNo,
                                  const JxVector3& scale) const {
    bindVertex(part, vertex, pos, &normal, &offset, model, jointNo, scale);
    return model != nullptr;
}

// Passes no offset, so the position is only scaled before binding; a caller that needs an offset
// has to use getBoundVertex.
bool rEffectStrip::getBoundVertexPosition(uint32_t part, uint32_t vertex, JxVector3& pos, uModel* model,
                                          uint32_t jointNo, const JxVector3& scale) const {
    bindVertex(part, vertex, pos, nullptr, nullptr, model, jointNo, scale);
    return model != nullptr;
}

bool rEffectStrip::getBoundPartPositions(uint32_t part, JxVector3* pos, uModel* model, uint32_t jointNo,
                                         const JxVector3& scale) const {
    // The caller's array must have room for this many positions, as no capacity is passed in.
    const uint32_t count = getVertexNum(part);
    for (uint32_t i = 0; i < count; ++i) bindVertex(part, i, pos[i], nullptr, nullptr, model, jointNo, scale);
    return model != nullptr;
}

bool rEffectStrip::getBoundVertices(uint32_t part, JxVector3* pos, JxVector3* normals,
                                    const uint32_t* vertices, uint32_t count, const JxVector3& offset,
                                    uModel* model, uint32_t jointNo, const JxVector3& scale) const {
    // The binding is chosen anew for each vertex, but it depends only on the strip and the model,
    // so all vertices of one call are bound the same way.
    for (uint32_t i = 0; i < count; ++i) bindVertex(part, vertices[i], pos[i], &normals[i], &offset, model, jointNo, scale);
    return model != nullptr;
}

bool rEffectStrip::getBoundVertexPositions(uint32_t part, JxVector3* pos, const uint32_t* vertices,
                                           uint32_t count, uModel* model, uint32_t jointNo,
                                           const JxVector3& scale) const {
    for (uint32_t i = 0; i < count; ++i) bindVertex(part, vertices[i], pos[i], nullptr, nullptr, model, jointNo, scale);
    return model != nullptr;
}

bool rEffectStrip::getBoundLinePoint(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                                     JxVector3& normal, const JxVector3& offset, uModel* model,
                                     uint32_t jointNo, const JxVector3& scale) const {
    const uint32_t ids[2] = {a, b};
    JxVector3 p[2], n[2];
    getBoundVertices(part, p, n, ids, 2, offset, model, jointNo, scale);
    // The ends are already in their final space here, so the point lies on the straight line
    // between the two bound vertices even if different joints move them.
    pos = lerp(p[0], p[1], t);
    normal = normalizeStripNormal(lerp(n[0], n[1], t));
    return model != nullptr;
}

bool rEffectStrip::getBoundLinePosition(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                                        uModel* model, uint32_t jointNo, const JxVector3& scale) const {
    const uint32_t ids[2] = {a, b};
    JxVector3 p[2];
    getBoundVertexPositions(part, p, ids, 2, model, jointNo, scale);
    pos = lerp(p[0], p[1], t);
    return model != nullptr;
}

bool rEffectStrip::getBoundHermitePoint(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                                        JxVector3& pos, JxVector3& normal, const JxVector3& offset,
                                        uModel* model, uint32_t jointNo, const JxVector3& scale) const {
    const uint32_t ids[3] = {a, b, c};
    JxVector3 p[3], n[3];
    getBoundVertices(part, p, n, ids, 3, offset, model, jointNo, scale);
    pos = hermite(p[0], p[1], p[2], t);
    // The Hermite weights can be negative, so the blended normal may differ from unit length in
    // either direction before this step.
    normal = normalizeStripNormal(hermite(n[0], n[1], n[2], t));
    return model != nullptr;
}

bool rEffectStrip::getBoundHermitePosition(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                                           JxVector3& pos, uModel* model, uint32_t jointNo,
                                           const JxVector3& scale) const {
    const uint32_t ids[3] = {a, b, c};
    JxVector3 p[3];
    // Fetches positions without normals, which saves the normal transform and square root per
    // vertex.
    getBoundVertexPositions(part, p, ids, 3, model, jointNo, scale);
    pos = hermite(p[0], p[1], p[2], t);
    return model != nullptr;
}

bool rEffectStrip::getBoundCubicPoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                                      uint32_t s, float t, JxVector3& pos, JxVector3& normal,
                                      const JxVector3& offset, uModel* model, uint32_t jointNo,
                                      const JxVector3& scale) const {
    const uint32_t ids[4] = {i0, i1, i2, i3};
    JxVector3 p[4], n[4];
    getBoundVertices(part, p, n, ids, 4, offset, model, jointNo, scale);
    const float u = cubicParameter(s, t);
    // The curve is fitted through the bound vertices, so it bends with the model instead of being
    // a transformed copy of the strip's own curve.
    pos = cubicAt(p, u);
    normal = normalizeStripNormal(cubicAt(n, u));
    return model != nullptr;
}

bool rEffectStrip::getBoundCubicPosition(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                                         uint32_t s, float t, JxVector3& pos, uModel* model, uint32_t jointNo,
                                         const JxVector3& scale) const {
    const uint32_t ids[4] = {i0, i1, i2, i3};
    JxVector3 p[4];
    getBoundVertexPositions(part, p, ids, 4, model, jointNo, scale);
    pos = cubicAt(p, cubicParameter(s, t));
    return model != nullptr;
}

bool rEffectStrip::getBoundTrianglePoint(uint32_t part, uint32_t triangle, float b0, float b1, float b2,
                                         JxVector3& pos, JxVector3& normal, const JxVector3& offset,
                                         uModel* model, uint32_t jointNo, const JxVector3& scale) const {
    uint32_t ids[3];
    // The indices come from the triangle record and were checked against the part's vertex count
    // during load, so they can go straight to getBoundVertices.
    triangleVertices(part, triangle, ids);
    JxVector3 p[3], n[3];
    getBoundVertices(part, p, n, ids, 3, offset, model, jointNo, scale);
    pos = blend3(p, b0, b1, b2);
    normal = normalizeStripNormal(blend3(n, b0, b1, b2));
    return model != nullptr;
}
