// Shared helpers of the collision resource tests: a small skinned tube mesh as a dsbc source,
// an obc object with one shape of every accepted type, and byte round trips through memory.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/collision/resource/collision_object.h"
#include "engine/collision/resource/dynamic_sbc.h"
#include "engine/core/jx_stream.h"

// A tube along +y of `rings` rings of `sides` vertices, bound to two bones (bone 0 below the
// middle, bone 1 above, blended across the middle ring), in two parts (lower and upper half).
struct TubeMeshData {
    std::vector<rDynamicSbc::BoneIndices> bones;
    std::vector<JxVector4> positions, weights;
    std::vector<rDynamicSbc::Triangle> triangles;
    std::vector<rDynamicSbc::Bone> boneRecords;
    std::vector<rDynamicSbc::Attribute> attributes;
    std::vector<uint32_t> partNumbers, partCounts;
    std::vector<std::vector<uint32_t>> partLists;
    std::vector<const uint32_t*> partPointers;
    uint8_t jointMap[256];

    rDynamicSbc::Source source() {
        partPointers.clear();
        for (auto& l : partLists) partPointers.push_back(l.data());
        rDynamicSbc::Source s;
        s.vertexCount = uint32_t(positions.size());
        s.boneIndices = bones.data();
        s.positions = positions.data();
        s.weights = weights.data();
        s.triangleCount = uint32_t(triangles.size());
        s.triangles = triangles.data();
        s.boneCount = uint32_t(boneRecords.size());
        s.bones = boneRecords.data();
        s.attributeCount = uint32_t(attributes.size());
        s.attributes = attributes.data();
        s.partCount = uint32_t(partNumbers.size());
        s.partNumbers = partNumbers.data();
        s.partCounts = partCounts.data();
        s.partTriangles = partPointers.data();
        s.jointMap = jointMap;
        return s;
    }
};

inline TubeMeshData makeTubeMesh(uint32_t rings, uint32_t sides, float length, float radius, uint8_t joint0,
                                 uint8_t joint1) {
    TubeMeshData m;
    const float half = length * 0.5f;
    for (uint32_t r = 0; r < rings; ++r) {
        const float y = length * float(r) / float(rings - 1);
        // Weight of the upper bone: 0 below a quarter, 1 above three quarters, linear between.
        float w1 = (y - 0.25f * length) / (0.5f * length);
        w1 = w1 < 0 ? 0 : (w1 > 1 ? 1 : w1);
        for (uint32_t s = 0; s < sides; ++s) {
            const float a = 6.2831853f * float(s) / float(sides);
            m.positions.push_back(JxVector4{radius * std::cos(a), y, radius * std::sin(a), 1.0f});
            if (w1 <= 0.0f) {
                m.bones.push_back({{0, 1, 1, 0}});
                m.weights.push_back(JxVector4{1, 0, 0.5f, 0.5f});  // weights after a zero are not read
            } else if (w1 >= 1.0f) {
                m.bones.push_back({{1, 0, 0, 0}});
                m.weights.push_back(JxVector4{1, 0, 0, 0});
            } else {
                m.bones.push_back({{0, 1, 0, 0}});
                m.weights.push_back(JxVector4{1 - w1, w1, 0, 0});
            }
        }
    }
    m.partNumbers = {3, 7};
    m.partLists.resize(2);
    for (uint32_t r = 0; r + 1 < rings; ++r)
        for (uint32_t s = 0; s < sides; ++s) {
            const uint16_t a = uint16_t(r * sides + s), b = uint16_t(r * sides + (s + 1) % sides);
            const uint16_t c = uint16_t(a + sides), d = uint16_t(b + sides);
            const uint16_t attr = uint16_t(r * 2 < rings ? 0 : 1);
            const uint32_t part = (r + 1) * 2 <= rings ? 0 : 1;
            m.partLists[part].push_back(uint32_t(m.triangles.size()));
            // Wound so that (c2 - c0) x (c1 - c0) points out of the tube.
            m.triangles.push_back({{a, b, c}, attr});
            m.partLists[part].push_back(uint32_t(m.triangles.size()));
            m.triangles.push_back({{b, d, c}, attr});
        }
    for (auto& l : m.partLists) m.partCounts.push_back(uint32_t(l.size()));
    // Bind matrices: bone 0 at the origin, bone 1 at the middle (inverse of its bind placement).
    rDynamicSbc::Bone b0{JxMatrix44::identity(), {0, 0, 0, 0}};
    rDynamicSbc::Bone b1{JxMatrix44::identity(), {0, 0, 0, 0}};
    b1.bind.m[3][1] = -half;
    m.boneRecords = {b0, b1};
    rDynamicSbc::Attribute floor{};
    floor.word = 0x1;
    rDynamicSbc::Attribute wall{};
    wall.word = 0x4;
    m.attributes = {floor, wall};
    std::memset(m.jointMap, 0xff, sizeof m.jointMap);
    m.jointMap[joint0] = 0;
    m.jointMap[joint1] = 1;
    return m;
}

template <class R>
std::vector<uint8_t> collisionResourceBytes(R& r) {
    JxMemoryStream out;
    r.save(&out);
    return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell());
}

template <class R>
bool collisionResourceLoad(R& r, std::vector<uint8_t> bytes) {
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&in);
}

// Two parts: one of every accepted shape type (sphere, capsule, box, oriented box, triangle),
// and an empty one; three records.
inline void fillSampleObject(rCollisionObj& obj) {
    obj.reset(0x2063626f, 2, 3);
    for (uint32_t i = 0; i < 3 * 32; ++i) obj.getRecords()[i] = uint8_t(i * 7 + 1);
    rCollisionObj::cPartsData& p = *obj.getPart(0);
    p.mPartWord = 0x11;
    p.mBoxMin = JxVector3{-4, -1, -4, 0};
    p.mBoxMax = JxVector3{4, 6, 4, 0};
    auto* sphere = new JxGeomSphere();
    sphere->mSphere = JxSphere{1, 2, 3, 0.5f};
    auto* capsule = new JxGeomCapsule();
    capsule->mCapsule.p0 = JxVector3{0, 0, 0, 0};
    capsule->mCapsule.p1 = JxVector3{0, 3, 0, 0};
    capsule->mCapsule.radius = 0.4f;
    auto* box = new JxGeomAABB(JxAABB{{-1, -1, -1, 0}, {1, 2, 3, 0}});
    auto* obb = new JxGeomOBB();
    obb->mOBB.frame = JxMatrix44::identity();
    obb->mOBB.frame.m[3][0] = 2.0f;
    obb->mOBB.extent = JxVector3{0.5f, 1.0f, 1.5f, 0};
    auto* tri = new JxGeomTriangle();
    tri->mTriangle.p0 = JxVector3{0, 0, 0, 0};
    tri->mTriangle.p1 = JxVector3{1, 0, 0, 0};
    tri->mTriangle.p2 = JxVector3{0, 0, 1, 0};
    p.addGeometry(sphere, 100);
    p.addGeometry(capsule, 101);
    p.addGeometry(box, 102);
    p.addGeometry(obb, 103);
    p.addGeometry(tri, 104);
    obj.getPart(1)->mPartWord = 0x22;
}
