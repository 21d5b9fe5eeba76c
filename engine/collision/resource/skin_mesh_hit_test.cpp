// A hit record naming a skinned mesh's triangle: the attribute comes from the mesh triangle the
// record names (through the sub-mesh's offset and the part's triangle list, as its corners do),
// and an attribute record number past the mesh's records reads as no surface.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/collision/system/hit_record.h"

TEST(SkinMeshHitRecord, AttributeFollowsTheNamedMeshTriangle) {
    // Part 0's list names mesh triangles 2 and 1; sub-mesh 1 starts at its second entry.
    const uint32_t first[2] = {0, 1};
    const uint32_t list0[2] = {2, 1};
    const uint32_t* lists[1] = {list0};
    // Mesh triangles: 0 (record 0), 1 (record 1), 2 (record 2, corners 0 1 2).
    const uint16_t tris[12] = {0, 1, 2, 0, 0, 1, 2, 1, 0, 1, 2, 2};
    const JxVector4 verts[3] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
    uint8_t attrs[96] = {};
    for (uint32_t r = 0; r < 3; ++r) {
        const uint32_t word = 0x100u + r;
        std::memcpy(attrs + 32 * r, &word, 4);
    }
    sCollision::cSbcSkinMesh::cMeshOwner owner;
    owner.mpFirstTriangle = first;
    owner.mPrimitiveCount = 1;
    owner.mppTriangleLists = lists;
    owner.mpMeshTriangles = tris;
    owner.mpSkinnedVertices = verts;
    owner.mpAttributeRecords = attrs;
    owner.mAttributeRecordCount = 3;
    struct Case {
        uint16_t sub;
        int32_t triangle;
        uint32_t word;
    };
    // (sub 0, index 0) is mesh triangle 2, (0, 1) and (1, 0) mesh triangle 1.
    const Case cases[] = {{0, 0, 0x102}, {0, 1, 0x101}, {1, 0, 0x101}};
    for (const Case& c : cases) {
        sCollision::SbcInfo r;
        r.setOwnerTriangle(&owner, 0, c.sub, c.triangle);
        EXPECT_EQ(r.getAttribute(), c.word) << c.sub << " " << c.triangle;
    }
    // A record number past the mesh's records: no surface.
    owner.mAttributeRecordCount = 2;
    sCollision::SbcInfo r;
    r.setOwnerTriangle(&owner, 0, 0, 0);
    EXPECT_EQ(r.getAttribute(), sCollision::kAttributeBits);
    // A dead owner: the record falls through to no surface.
    owner.mStateWord = 3;
    EXPECT_EQ(r.getAttribute(), sCollision::kAttributeBits);
}
