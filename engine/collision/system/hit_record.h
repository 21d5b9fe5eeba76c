// The hit records: what names the collision geometry a query touched and answers the
// questions every caller asks of it afterwards (normal, attribute word, triangle corners).
// One record type serves four kinds of target, looked at in this order by every getter: a
// height-field cell triangle, a triangle of a static object's part, a geometry entry of a
// scroll-collision geometry unit, a triangle of a live owner's skinned mesh.
//
// SbcInfoBase holds the identification alone; SbcInfo adds what it resolves to in the
// collision data and the hit object's transform; TriangleInfo and SbcLockInfo add vectors for
// their users. Queries that gather many hits store the identification as a 52-byte compact
// entry (SbcInfoEntry) in the result pool and expand it back into a full record.
//
// Records belong to one thread at a time and hold no references: a record must not outlive
// the removal of its target, and the collision data must not change while it is read.
#pragma once

#include <cstdint>

#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"

// The shared read-only identity matrix and zero vector empty records point at.
extern const JxMatrix44 kIdentityMatrix;
extern const JxVector3 kZeroVector;

// What a height-field entry answers about one of its cell triangles (the height-field table
// of the collision system holds these).
class sCollision::HeightFieldCells {
public:
    virtual ~HeightFieldCells() = default;
    // The corners (w 0) of triangle t (0 or 1) of cell (x, z).
    virtual void getCellTriangle(int32_t x, int32_t z, int32_t t, JxVector3 corners[3]) const = 0;
    // Its unit normal (w 0).
    virtual JxVector3 getCellNormal(int32_t x, int32_t z, int32_t t) const = 0;
    // The first word of its attribute record.
    virtual uint32_t getCellAttribute(int32_t x, int32_t z, int32_t t) const = 0;
};

class sCollision::SbcInfoBase : public JxObject {
    JX_DECLARE_CLASS(SbcInfoBase)
public:
    SbcInfoBase() = default;
    ~SbcInfoBase() override { SbcInfoBase::clear(); }
    SbcInfoBase(const SbcInfoBase& other) : JxObject() { copyFrom(other); }
    SbcInfoBase& operator=(const SbcInfoBase& other) {
        copyFrom(other);
        return *this;
    }

    // Back to no target: only the four target words are reset.
    virtual void clear();
    // Copies every identification field.
    void copyFrom(const SbcInfoBase& source);

    int32_t mSbcIndex = -1;
    int32_t mDataSbcIndex = -1;
    int32_t mPartIndex = 0;
    int32_t mPrimIndex = 0;
    int32_t mTriangleIndex = 0;
    uScrollCollisionGeometry* mpGeometryObject = nullptr;
    int32_t mHeightFieldIndex = -1;
    int32_t mCellX = 0;
    int32_t mCellZ = 0;
    int32_t mCellTriangle = 0;
    cSbcSkinMesh::cMeshOwner* mpOwnerMesh = nullptr;
    uint16_t mOwnerSubIndex = 0;
    uint8_t mOwnerValid = 0;
};

class sCollision::SbcInfo : public SbcInfoBase {
    JX_DECLARE_CLASS(SbcInfo)
public:
    SbcInfo() { resetTransform(); }
    ~SbcInfo() override { SbcInfo::clear(); }
    SbcInfo(const SbcInfo& other) : SbcInfoBase() { assign(other); }
    SbcInfo& operator=(const SbcInfo& other) {
        assign(other);
        return *this;
    }

    // Back to the empty record.
    void clear() override;
    // copyFrom, then every resolved field.
    void assign(const SbcInfo& source);

    // [SECTION] Setters (all but setPart clear first)
    // A static object's slot, with its move matrix read at slots s1 and s2 (0-2). The slot
    // must hold an object.
    void setSbc(int32_t slot, uint32_t s1, uint32_t s2);
    // Part p of the collision data of mDataSbcIndex; nothing else changes.
    void setPart(int32_t part);
    // Slot n, part p (below its part count), with the part's move matrix at slots s1 and s2.
    void setTriangle(int32_t slot, int32_t part, uint32_t s1, uint32_t s2);
    void setGeometryObject(uScrollCollisionGeometry* unit, uint32_t s1, uint32_t s2);
    void setHeightFieldTriangle(int32_t entry, int32_t triangle, int32_t x, int32_t z);
    void setOwnerTriangle(cSbcSkinMesh::cMeshOwner* owner, int32_t primitive, uint16_t sub, int32_t triangle);

    // [SECTION] Getters (four floats each, w 0 unless said)
    bool hasLiveOwner() const;
    void getNormal(JxVector3* out) const;
    void getLocalNormal(JxVector3* out) const;
    uint32_t getAttribute() const;
    // Corners in the part's own space; nothing written when the record names no triangle.
    void getTriangle(JxVector3* out0, JxVector3* out1, JxVector3* out2) const;
    // Corners in world space through the live current matrices.
    void getWorldTriangle(JxVector3* out0, JxVector3* out1, JxVector3* out2) const;
    // The owner triangle's corners as three consecutive vectors.
    void getOwnerTriangleBlock(JxVector3* out) const;
    // getWorldTriangle into three consecutive vectors.
    void getWorldTriangleBlock(JxVector3* out) const { getWorldTriangle(&out[0], &out[1], &out[2]); }

    const rCollision::Part* mpPartData = nullptr;
    const rCollision::Triangle* mpTriangle = nullptr;
    const JxVector4* mpVertices = nullptr;
    const rCollision::Attribute* mpAttribute = nullptr;
    uint32_t mGeometryIndex = 0;
    uint8_t mHasMatrix = 0;
    uint8_t mStill = 1;
    const JxMatrix44* mpMatrix = nullptr;
    const JxMatrix44* mpInverse = nullptr;
    const JxMatrix44* mpOldMatrix = nullptr;
    const JxMatrix44* mpOldInverse = nullptr;

    // The transform fields from a move matrix read at slots s1 and s2.
    void takeMoveMatrix(const nCollision::cScrCollisionMoveMatrix& m, uint32_t s1, uint32_t s2);
    // No transform: mHasMatrix 0, mStill 1, the four pointers on kIdentityMatrix.
    void takeIdentity();

private:
    void resetTransform();
    bool ownerCorners(JxVector3 corners[3]) const;
};

// A record with four vectors for its user: the contact point, the normal and the second
// contact point of the effect units' queries, and their corner block.
class sCollision::TriangleInfo : public SbcInfo {
    JX_DECLARE_CLASS(TriangleInfo)
public:
    TriangleInfo() = default;
    ~TriangleInfo() override = default;
    TriangleInfo(const TriangleInfo&) = default;
    TriangleInfo& operator=(const TriangleInfo&) = default;

    void getTriangleVertices(JxVector3* a, JxVector3* b, JxVector3* c) const {
        *a = corners[0];
        *b = corners[1];
        *c = corners[2];
    }

    alignas(16) JxVector3 position = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 position2 = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 extra = {0.0f, 0.0f, 0.0f, 0.0f};
    // What the effect units' stand-in worlds report beside the vectors: the fraction, the
    // attribute, which point is nearest, the corners and whether the hit is gatherable.
    float t = 0;
    uint32_t attr = 0;
    uint32_t kind = 0;
    JxVector3 corners[3] = {};
    uint32_t skip = 0;
};

class sCollision::SbcLockInfo : public SbcInfo {
    JX_DECLARE_CLASS(SbcLockInfo)
public:
    SbcLockInfo();
    ~SbcLockInfo() override = default;

    alignas(16) JxVector3 mVectors[7];
};

// The compact entry: the identification fields of SbcInfoBase laid out as a record (52 bytes,
// the first word standing for the record's table word), the two pointers as the collision
// system's 32-bit references.
struct sCollision::SbcInfoEntry {
    uint32_t mTableWord;  // where the record's table word sits; never written
    int32_t mSbcIndex;
    int32_t mDataSbcIndex;
    int32_t mPartIndex;
    int32_t mPrimIndex;
    int32_t mTriangleIndex;
    uint32_t mGeometryRef;
    int32_t mHeightFieldIndex;
    int32_t mCellX;
    int32_t mCellZ;
    int32_t mCellTriangle;
    uint32_t mOwnerRef;
    uint16_t mOwnerSubIndex;
    uint8_t mOwnerValid;
    uint8_t mPad;

    // The whole identification of a record (the owner fields too).
    void store(const SbcInfoBase& source);
    // The hit location of a record: slots, part, item, triangle, geometry unit, height-field
    // cell; the owner fields are left alone.
    void copyHitLocation(const SbcInfoBase& source);
    // Fills a full record from the entry, resolving the collision data of its slot.
    void expand(SbcInfo* out) const;
};
static_assert(sizeof(sCollision::SbcInfoEntry) == 52);
