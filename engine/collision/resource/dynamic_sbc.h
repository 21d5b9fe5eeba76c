// rDynamicSbc ("dsc" files, magic "dsbc"): a skinned collision mesh. Vertices with bind-pose
// positions and up to four bone weights, triangles of three 16-bit vertex indices and an
// attribute record index, bones with a bind matrix each, surface attribute records, numbered
// parts listing triangle indices, and a 256-entry map from model joint number to bone index.
// The resource only holds the data; the dynamic static-collision unit skins it every frame.
//
// The loader trusts nothing it reads: the counts must fit in the file before anything is
// allocated, and every index must point into its array (triangle vertices below V, vertex bones
// and joint-map entries below B or 0xFF in the map, triangle attributes below A, part triangles
// below T, part numbers below 256); a file that breaks any of these is refused and the resource
// left empty.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"

class rDynamicSbc : public cResource {
    JX_DECLARE_CLASS(rDynamicSbc)
public:
    static constexpr uint32_t kMagic = 0x63627364;  // "dsbc" read as a little-endian word
    static constexpr uint32_t kVersion = 2010092400;
    static constexpr uint32_t kHeaderSize = 28;
    static constexpr uint32_t kJointMapSize = 256;

    struct Triangle {
        uint16_t vertex[3];
        uint16_t attribute;
    };
    struct BoneIndices {
        uint8_t bone[4];
    };
    struct Bone {
        JxMatrix44 bind;   // bind-pose point to the bone's space (row vectors)
        float extra[4];    // kept as read; nothing uses it
    };
    struct Attribute {
        uint32_t word;     // the attribute word the queries match
        uint32_t rest[7];
    };
    struct Part {
        uint32_t number = 0;
        uint32_t* triangles = nullptr;
        uint32_t count = 0;
    };
    static_assert(sizeof(Triangle) == 8 && sizeof(BoneIndices) == 4 && sizeof(Bone) == 80 && sizeof(Attribute) == 32);

    rDynamicSbc();
    ~rDynamicSbc() override;
    rDynamicSbc(const rDynamicSbc&) = delete;
    rDynamicSbc& operator=(const rDynamicSbc&) = delete;

    const char* getExtension() override { return "dsc"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // Fills the resource from arrays (the counts as given; parts' lists copied); false, empty,
    // when an index breaks the rules the loader enforces.
    struct Source {
        uint32_t vertexCount = 0;
        const BoneIndices* boneIndices = nullptr;
        const JxVector4* positions = nullptr;
        const JxVector4* weights = nullptr;
        uint32_t triangleCount = 0;
        const Triangle* triangles = nullptr;
        uint32_t boneCount = 0;
        const Bone* bones = nullptr;
        uint32_t attributeCount = 0;
        const Attribute* attributes = nullptr;
        uint32_t partCount = 0;
        const uint32_t* partNumbers = nullptr;
        const uint32_t* partCounts = nullptr;
        const uint32_t* const* partTriangles = nullptr;
        const uint8_t* jointMap = nullptr;  // 256 entries; null: all 0xFF
    };
    bool assign(const Source& source);

    uint32_t getVertexCount() const { return mVertexCount; }
    uint32_t getTriangleCount() const { return mTriangleCount; }
    uint32_t getBoneCount() const { return mBoneCount; }
    uint32_t getAttributeCount() const { return mAttributeCount; }
    uint32_t getPartCount() const { return mPartCount; }
    const Triangle* getTriangles() const { return mpTriangles; }
    const BoneIndices* getBoneIndices() const { return mpBoneIndices; }
    const JxVector4* getPositions() const { return mpPositions; }
    const JxVector4* getWeights() const { return mpWeights; }
    const Bone* getBones() const { return mpBones; }
    const Attribute* getAttributes() const { return mpAttributes; }
    const Part* getParts() const { return mpParts; }
    const uint8_t* getJointMap() const { return mJointMap; }

private:
    bool readFile(JxStream* stream);
    bool checkIndices() const;

    Triangle* mpTriangles = nullptr;
    BoneIndices* mpBoneIndices = nullptr;
    JxVector4* mpPositions = nullptr;
    JxVector4* mpWeights = nullptr;
    uint32_t mVertexCount = 0;
    uint32_t mTriangleCount = 0;
    Bone* mpBones = nullptr;
    uint32_t mBoneCount = 0;
    Attribute* mpAttributes = nullptr;
    uint32_t mAttributeCount = 0;
    Part* mpParts = nullptr;
    uint32_t mPartCount = 0;
    uint8_t mJointMap[kJointMapSize];
};
