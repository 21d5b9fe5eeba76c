/*
 * Fills, copies and reads records of what a collision query touched. Apart from setPart, the
 * setters clear the record, note which target it names and leave it with borrowed pointers or
 * indices into that target's data. The getters branch on those fields, height-field index first,
 * and the normal and attribute getters fall back to a fixed value when nothing can be resolved.
 * Part triangles answer from pointers kept in the record, while height-field cells and owner
 * triangles are looked up again at each call. For storage a record shrinks to a compact entry, and
 * expand() rebuilds its pointers through the sCollision singleton.
 */
#include "engine/collision/system/hit_record.h"

#include <cmath>

#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"

JX_DEFINE_CLASS(sCollision::SbcInfoBase, JxObject, 0);
JX_DEFINE_CLASS(sCollision::SbcInfo, sCollision::SbcInfoBase, 0);
JX_DEFINE_CLASS(sCollision::TriangleInfo, sCollision::SbcInfo, 0);
JX_DEFINE_CLASS(sCollision::SbcLockInfo, sCollision::SbcInfo, 0);

// constinit gives both constants their values before any dynamic initialisation runs, so a record
// built as a global elsewhere can already point at them.
constinit const JxMatrix44 kIdentityMatrix = JxMatrix44::identity();
constinit const JxVector3 kZeroVector = {0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// Row-vector product with the matrix's first three rows. Row 3, the translation, is left out,
// which is what a direction such as a normal needs.
JxVector3 hitRowCombination(const JxMatrix44& m, float x, float y, float z) {
    JxVector3 r;
    r.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
    r.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
    r.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
    r.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3];
    return r;
}

// Adds the translation row to the rotated point and ignores p.w. With identity rows and row 3 at
// (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
JxVector3 hitTransformPoint(const JxMatrix44& m, const JxVector4& p) {
    JxVector3 r = hitRowCombination(m, p.x, p.y, p.z);
    return {r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2], 0.0f};
}

JxVector3 hitCorner(const JxVector4* vertices, uint16_t index) {
    const JxVector4& v = vertices[index];
    return {v.x, v.y, v.z, 0.0f};
}

}  // namespace

// [SECTION] Base

void sCollision::SbcInfoBase::clear() {
    // The part, triangle, cell and data-slot fields keep their old values, and so does
    // mpOwnerMesh. It is mOwnerValid at 0 that retires that pointer, so test the flag before
    // following it.
    mSbcIndex = -1;
    mHeightFieldIndex = -1;
    mpGeometryObject = nullptr;
    mOwnerValid = 0;
}

void sCollision::SbcInfoBase::copyFrom(const SbcInfoBase& s) {
    mSbcIndex = s.mSbcIndex;
    mDataSbcIndex = s.mDataSbcIndex;
    mPartIndex = s.mPartIndex;
    mPrimIndex = s.mPrimIndex;
    mTriangleIndex = s.mTriangleIndex;
    mpGeometryObject = s.mpGeometryObject;
    mHeightFieldIndex = s.mHeightFieldIndex;
    mCellX = s.mCellX;
    mCellZ = s.mCellZ;
    mCellTriangle = s.mCellTriangle;
    mpOwnerMesh = s.mpOwnerMesh;
    mOwnerSubIndex = s.mOwnerSubIndex;
    mOwnerValid = s.mOwnerValid;
}

// [SECTION] Full record

void sCollision::SbcInfo::takeIdentity() {
    mHasMatrix = 0;
    mStill = 1;
    // The pointers go to the shared constant, never to null, so code that reads a matrix without
    // looking at mHasMatrix still gets a valid one.
    mpMatrix = mpInverse = mpOldMatrix = mpOldInverse = &kIdentityMatrix;
}

// mpTriangle and mpVertices are left as they were. The getters reach them only behind a non-null
// mpPartData, so nulling that one pointer is enough to hide them.
void sCollision::SbcInfo::resetTransform() {
    mpPartData = nullptr;
    mpAttribute = nullptr;
    takeIdentity();
}

void sCollision::SbcInfo::clear() {
    SbcInfoBase::clear();
    resetTransform();
}

// The matrix and data pointers are copied as pointers, so both records then watch the same
// matrices and neither owns them.
void sCollision::SbcInfo::assign(const SbcInfo& s) {
    copyFrom(s);
    mpPartData = s.mpPartData;
    mpTriangle = s.mpTriangle;
    mpVertices = s.mpVertices;
    mpAttribute = s.mpAttribute;
    mGeometryIndex = s.mGeometryIndex;
    mHasMatrix = s.mHasMatrix;
    mStill = s.mStill;
    mpMatrix = s.mpMatrix;
    mpInverse = s.mpInverse;
    mpOldMatrix = s.mpOldMatrix;
    mpOldInverse = s.mpOldInverse;
}

// s1 picks the current pair and s2 the old pair; expand() passes 0 and 2. The matrices stay in the
// move matrix, so the record sees later changes to them.
void sCollision::SbcInfo::takeMoveMatrix(const nCollision::cScrCollisionMoveMatrix& m, uint32_t s1, uint32_t s2) {
    mHasMatrix = m.mHasMatrix;
    mStill = m.mStill;
    // An index past the three slots reads slot 0: s2 = 5 gives the same pair as s2 = 0.
    s1 = s1 < 3 ? s1 : 0;
    s2 = s2 < 3 ? s2 : 0;
    mpMatrix = m.mpMatrix[s1];
    mpInverse = m.mpInverse[s1];
    mpOldMatrix = m.mpMatrix[s2];
    mpOldInverse = m.mpInverse[s2];
}

void sCollision::SbcInfo::setSbc(int32_t slot, uint32_t s1, uint32_t s2) {
    clear();
    // The slot number is stored before the lookup, so a slot without an object still leaves its
    // number here, with the identity transform from clear().
    mSbcIndex = mDataSbcIndex = slot;
    sCollision* system = sCollision::getInstance();
    if (Sbc* object = system ? system->getSbc(slot) : nullptr) takeMoveMatrix(object->mMoveMatrix, s1, s2);
}

// Relies on mDataSbcIndex from an earlier setter. A part out of range leaves the record exactly as
// it was, including a part bound before.
void sCollision::SbcInfo::setPart(int32_t part) {
    sCollision* system = sCollision::getInstance();
    const rCollision* data = system ? system->getSbcObject(mDataSbcIndex) : nullptr;
    if (!data || part < 0 || uint32_t(part) >= data->getPartCount()) return;
    mpPartData = &data->getParts()[part];
    mPartIndex = part;
    // The old triangle belonged to another part. Until the caller sets a new one, the normal
    // getters give the zero vector and getAttribute gives kAttributeBits.
    mpTriangle = nullptr;
    // Triangles number their corners from the part's first vertex, so the base pointer is moved
    // here once and the getters index it directly.
    mpVertices = data->getVertices() + mpPartData->firstVertex;
    mpAttribute = nullptr;
}

// Binds the part only: mpTriangle stays null for the caller to fill. If the object, its data or
// the part is missing, the slot and part numbers remain but mpPartData is null, so the getters
// treat the record as having no part.
void sCollision::SbcInfo::setTriangle(int32_t slot, int32_t part, uint32_t s1, uint32_t s2) {
    clear();
    mSbcIndex = mDataSbcIndex = slot;
    mPartIndex = part;
    mpTriangle = nullptr;
    mpAttribute = nullptr;
    sCollision* system = sCollision::getInstance();
    Sbc* object = system ? system->getSbc(slot) : nullptr;
    if (!object || !object->mpStaticData || part < 0 || uint32_t(part) >= object->mpStaticData->getPartCount())
        return;
    const rCollision* data = object->mpStaticData;
    mpPartData = &data->getParts()[part];
    mpVertices = data->getVertices() + mpPartData->firstVertex;
    // Uses the part's own move matrix, not the object's; without a part the identity from clear()
    // stays.
    if (Sbc::Parts* p = object->getPart(uint32_t(part))) takeMoveMatrix(p->mMoveMatrix, s1, s2);
}

// mGeometryIndex is not touched here, yet getAttribute reads it, so the caller sets it as well. A
// null unit leaves the record without a target.
void sCollision::SbcInfo::setGeometryObject(uScrollCollisionGeometry* unit, uint32_t s1, uint32_t s2) {
    clear();
    mpGeometryObject = unit;
    if (unit) takeMoveMatrix(unit->mMoveMatrix, s1, s2);
}

// The entry is not checked here; each getter looks it up again and handles a missing one itself.
void sCollision::SbcInfo::setHeightFieldTriangle(int32_t entry, int32_t triangle, int32_t x, int32_t z) {
    clear();
    mHeightFieldIndex = entry;
    mCellTriangle = triangle;
    mCellX = x;
    mCellZ = z;
    mHasMatrix = 0;
    mStill = 1;
}

// mPartIndex carries the primitive number for this kind of target. The record reports itself as
// moving while its matrix pointers stay on the identity, as the corners are read from vertices
// that are already skinned.
void sCollision::SbcInfo::setOwnerTriangle(cSbcSkinMesh::cMeshOwner* owner, int32_t primitive, uint16_t sub, int32_t triangle) {
    clear();
    mpOwnerMesh = owner;
    mPartIndex = primitive;
    mOwnerSubIndex = sub;
    mTriangleIndex = triangle;
    mOwnerValid = 1;
    mHasMatrix = 1;
    mStill = 0;
}

bool sCollision::SbcInfo::hasLiveOwner() const {
    // The flag and the pointer are tested before the owner is read. The low three bits of the
    // state word must be 0 to 2: a word of 0x0A gives 2 and passes, 0x0B gives 3 and does not.
    return mOwnerValid != 0 && mpOwnerMesh != nullptr && (mpOwnerMesh->getOwnerStateWord() & 7) <= 2;
}

// Call only after hasLiveOwner(), since the owner is followed unchecked. Returns false, with c
// unwritten, when one of the owner's tables is absent.
bool sCollision::SbcInfo::ownerCorners(JxVector3 c[3]) const {
    const cSbcSkinMesh::cMeshOwner* o = mpOwnerMesh;
    if (!o->mpFirstTriangle || !o->mppTriangleLists || !o->mpMeshTriangles || !o->mpSkinnedVertices) return false;
    // Two steps lead to the mesh triangle. With 4 primitives, sub-mesh 2 and primitive 1, the
    // offset is entry 2 x 4 + 1 = 9; if that holds 30, triangle index 5 reads item 35 of primitive
    // 1's list.
    const uint32_t offset = o->mpFirstTriangle[uint32_t(mOwnerSubIndex) * o->mPrimitiveCount + uint32_t(mPartIndex)];
    const uint32_t meshTriangle = o->mppTriangleLists[mPartIndex][offset + uint32_t(mTriangleIndex)];
    // Four 16-bit words per mesh triangle: triangle 12 starts at word 48, with its corners in 48
    // to 50 and its attribute record number in 51.
    const uint16_t* t = o->mpMeshTriangles + size_t{meshTriangle} * 4;
    for (int i = 0; i < 3; ++i) c[i] = hitCorner(o->mpSkinnedVertices, t[i]);
    return true;
}

void sCollision::SbcInfo::getNormal(JxVector3* out) const {
    if (mHeightFieldIndex != -1) {
        getLocalNormal(out);
        return;
    }
    if (mpPartData) {
        if (!mpTriangle) {
            *out = kZeroVector;
            return;
        }
        const float* n = mpTriangle->normal;
        // Turned by the matrix the record took when it was set, not by a fresh lookup as in
        // getWorldTriangle. The result is not normalised again, so it stays a unit vector only
        // under a matrix without scale.
        if (mpMatrix && mHasMatrix)
            *out = hitRowCombination(*mpMatrix, n[0], n[1], n[2]);
        else
            *out = {n[0], n[1], n[2], 0.0f};
        return;
    }
    getLocalNormal(out);
}

void sCollision::SbcInfo::getLocalNormal(JxVector3* out) const {
    if (mHeightFieldIndex != -1) {
        sCollision* system = sCollision::getInstance();
        const HeightFieldCells* cells = system ? system->getHeightField(mHeightFieldIndex) : nullptr;
        *out = cells ? cells->getCellNormal(mCellX, mCellZ, mCellTriangle) : kZeroVector;
        return;
    }
    if (mpPartData) {
        *out = mpTriangle ? JxVector3{mpTriangle->normal[0], mpTriangle->normal[1], mpTriangle->normal[2], 0.0f}
                          : kZeroVector;
        return;
    }
    if (hasLiveOwner()) {
        JxVector3 c[3];
        if (!ownerCorners(c)) {
            *out = kZeroVector;
            return;
        }
        // The order e2 x e1 decides which side the normal faces. Corners (0,0,0), (1,0,0), (0,0,1)
        // give (0,1,0); swapping the edges would flip it.
        const JxVector3 e2 = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z, 0.0f};
        const JxVector3 e1 = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z, 0.0f};
        JxVector3 n = {e2.y * e1.z - e2.z * e1.y, e2.z * e1.x - e2.x * e1.z, e2.x * e1.y - e2.y * e1.x, 0.0f};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A triangle with almost no area keeps its tiny raw vector, which avoids dividing by a
        // length near zero. Callers cannot count on unit length there.
        if (len >= 1.1920929e-7f) n = {n.x / len, n.y / len, n.z / len, 0.0f};
        *out = n;
        return;
    }
    *out = kZeroVector;
}

// kAttributeBits is the answer when a height-field entry, a part's attribute or an owner's tables
// cannot be resolved, and when the record has no target; only a geometry unit answers 0 instead.
uint32_t sCollision::SbcInfo::getAttribute() const {
    if (mHeightFieldIndex != -1) {
        sCollision* system = sCollision::getInstance();
        const HeightFieldCells* cells = system ? system->getHeightField(mHeightFieldIndex) : nullptr;
        return cells ? cells->getCellAttribute(mCellX, mCellZ, mCellTriangle) : kAttributeBits;
    }
    if (mpPartData) return mpAttribute ? mpAttribute->word : kAttributeBits;
    if (mpGeometryObject) {
        // An entry index past the unit's entries names no surface: attribute 0.
        return mGeometryIndex < mpGeometryObject->getEntryCount() ? mpGeometryObject->getEntryAttribute(mGeometryIndex)
                                                                  : 0u;
    }
    if (hasLiveOwner()) {
        const cSbcSkinMesh::cMeshOwner* o = mpOwnerMesh;
        if (!o->mpMeshTriangles || !o->mpAttributeRecords || !o->mpFirstTriangle || !o->mppTriangleLists)
            return kAttributeBits;
        // The attribute of the mesh triangle the record names, found as its corners are (the
        // sub-mesh offset and the part's triangle list), not of the mesh triangle whose number
        // happens to equal the index within the part.
        const uint32_t offset = o->mpFirstTriangle[uint32_t(mOwnerSubIndex) * o->mPrimitiveCount + uint32_t(mPartIndex)];
        const uint32_t meshTriangle = o->mppTriangleLists[mPartIndex][offset + uint32_t(mTriangleIndex)];
        const uint16_t record = o->mpMeshTriangles[size_t{meshTriangle} * 4 + 3];
        if (record >= o->mAttributeRecordCount) return kAttributeBits;
        uint32_t word;
        // Records are 32 bytes apart, so record 3 starts at byte 96. memcpy reads its first word
        // without assuming alignment.
        __builtin_memcpy(&word, o->mpAttributeRecords + size_t{record} * 32, 4);
        return word;
    }
    return kAttributeBits;
}

// A geometry entry has no corners to give, so the outputs stay untouched for it too; callers that
// may meet one should fill them beforehand.
void sCollision::SbcInfo::getTriangle(JxVector3* out0, JxVector3* out1, JxVector3* out2) const {
    if (mHeightFieldIndex != -1) {
        sCollision* system = sCollision::getInstance();
        const HeightFieldCells* cells = system ? system->getHeightField(mHeightFieldIndex) : nullptr;
        if (!cells) return;
        JxVector3 c[3];
        cells->getCellTriangle(mCellX, mCellZ, mCellTriangle, c);
        *out0 = c[0];
        *out1 = c[1];
        *out2 = c[2];
        return;
    }
    if (mpPartData) {
        if (!mpTriangle || !mpVertices) return;
        *out0 = hitCorner(mpVertices, mpTriangle->vertex[0]);
        *out1 = hitCorner(mpVertices, mpTriangle->vertex[1]);
        *out2 = hitCorner(mpVertices, mpTriangle->vertex[2]);
        return;
    }
    if (hasLiveOwner()) {
        JxVector3 c[3];
        if (!ownerCorners(c)) return;
        *out0 = c[0];
        *out1 = c[1];
        *out2 = c[2];
    }
}

void sCollision::SbcInfo::getWorldTriangle(JxVector3* out0, JxVector3* out1, JxVector3* out2) const {
    // Height-field and owner corners are passed on unchanged, with no matrix applied.
    if (mHeightFieldIndex != -1 || !mpPartData) {
        getTriangle(out0, out1, out2);
        return;
    }
    if (!mpTriangle || !mpVertices) return;
    const JxMatrix44* m = nullptr;
    sCollision* system = sCollision::getInstance();
    if (mHasMatrix && system) {
        if (Sbc* object = system->getSbc(mSbcIndex)) {
            Sbc::Parts* part = mPartIndex >= 0 ? object->getPart(uint32_t(mPartIndex)) : nullptr;
            // A part with its own matrix wins over its object. Slot 0 is read now, whatever slots
            // the record was filled with; if the object is gone, m stays null and the corners come
            // out in part space.
            m = part && part->mMoveMatrix.mHasMatrix ? part->mMoveMatrix.mpMatrix[0] : object->mMoveMatrix.mpMatrix[0];
        }
    }
    JxVector3* outs[3] = {out0, out1, out2};
    for (int i = 0; i < 3; ++i) {
        const JxVector4& v = mpVertices[mpTriangle->vertex[i]];
        *outs[i] = m ? hitTransformPoint(*m, v) : JxVector3{v.x, v.y, v.z, 0.0f};
    }
}

void sCollision::SbcInfo::getOwnerTriangleBlock(JxVector3* out) const {
    if (!hasLiveOwner()) return;
    JxVector3 c[3];
    if (!ownerCorners(c)) return;
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
}

// [SECTION] Records with vectors

sCollision::SbcLockInfo::SbcLockInfo() {
    for (auto& v : mVectors) v = kZeroVector;
}

// [SECTION] Compact entries

void sCollision::SbcInfoEntry::store(const SbcInfoBase& s) {
    // The location comes first, then the owner fields that copyHitLocation leaves alone. Without a
    // collision system both references are stored as 0.
    copyHitLocation(s);
    sCollision* system = sCollision::getInstance();
    mOwnerRef = system ? system->refOf(s.mpOwnerMesh) : 0;
    mOwnerSubIndex = s.mOwnerSubIndex;
    mOwnerValid = s.mOwnerValid;
    mPad = 0;
}

void sCollision::SbcInfoEntry::copyHitLocation(const SbcInfoBase& s) {
    mSbcIndex = s.mSbcIndex;
    mDataSbcIndex = s.mDataSbcIndex;
    mPartIndex = s.mPartIndex;
    mPrimIndex = s.mPrimIndex;
    mTriangleIndex = s.mTriangleIndex;
    sCollision* system = sCollision::getInstance();
    mGeometryRef = system ? system->refOf(s.mpGeometryObject) : 0;
    mHeightFieldIndex = s.mHeightFieldIndex;
    mCellTriangle = s.mCellTriangle;
    mCellX = s.mCellX;
    mCellZ = s.mCellZ;
}

// Does not clear out first. When the slot no longer resolves to an object, only mpGeometryObject
// is written and the other fields keep what the caller had in them.
void sCollision::SbcInfoEntry::expand(SbcInfo* out) const {
    sCollision* system = sCollision::getInstance();
    out->mpGeometryObject = system ? static_cast<uScrollCollisionGeometry*>(system->fromRef(mGeometryRef)) : nullptr;
    Sbc* object = system && mSbcIndex != -1 ? system->getSbc(mSbcIndex) : nullptr;
    if (!object) return;
    out->mSbcIndex = mSbcIndex;
    out->mDataSbcIndex = mDataSbcIndex;
    out->mPartIndex = mPartIndex;
    out->mPrimIndex = mPrimIndex;
    out->mTriangleIndex = mTriangleIndex;
    out->mHeightFieldIndex = mHeightFieldIndex;
    const rCollision* data = object->mpStaticData;
    if (data && mPartIndex >= 0 && uint32_t(mPartIndex) < data->getPartCount()) {
        const rCollision::Part& part = data->getParts()[mPartIndex];
        out->mpPartData = &part;
        // mTriangleIndex counts within the part: with firstTriangle 100, index 7 is triangle 107
        // of the data. The attribute is then found through that triangle, so this order matters.
        out->mpTriangle = &data->getTriangles()[part.firstTriangle + uint32_t(mTriangleIndex)];
        out->mpVertices = data->getVertices() + part.firstVertex;
        out->mpAttribute = &data->getAttributes()[out->mpTriangle->attribute];
        const Sbc::Parts* p = object->getPart(uint32_t(mPartIndex));
        // The part's matrix is preferred, then the object's, then none. Slot 0 serves as the
        // current pair and slot 2 as the old one, whatever slots the original record used.
        if (p && p->mMoveMatrix.mHasMatrix)
            out->takeMoveMatrix(p->mMoveMatrix, 0, 2);
        else if (object->mMoveMatrix.mHasMatrix)
            out->takeMoveMatrix(object->mMoveMatrix, 0, 2);
        else
            out->takeIdentity();
    }
    out->mHeightFieldIndex = mHeightFieldIndex;
    out->mCellTriangle = mCellTriangle;
    out->mCellX = mCellX;
    out->mCellZ = mCellZ;
}
