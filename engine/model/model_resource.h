// rModel: the model resource ("mod" file): the rest data of a skeleton, the draw calls
// (primitives) with their bound records, the parts table, the material names, the vertex and
// 16-bit index buffers and an optional vertex-update block; completeLoad binds the materials
// from the material resource ("mrl") of the same path.
//
// File (little-endian, offsets from the first byte of the file, blocks in this order and at
// ascending offsets): a 128-byte header (magic "MOD\0", version 210, counts, block offsets,
// bounds, detail distances), the bound-record count B at 0x80, then
//   joints      J joint records (24 bytes), J local bind matrices, J inverse bind matrices
//               (64 bytes each) and the 256-byte joint-number table (only when J > 0)
//   parts       P parts records (32 bytes; the first word is the parts number; only P > 0)
//   materials   M names of 128 bytes
//   primitives  N primitive records (48 bytes), directly followed by B bound records (144)
//   vertices    V bytes (only when V > 0)
//   indices     I 16-bit indices
//   update      present word; when nonzero: texture width and height (u16), N stream offsets,
//               the normal-update stream and the position-update stream, each after its size
// Everything but the buffers lives in one data block of 152 J + 144 B + 32 P + 48 N + 128 M
// bytes, in the order local binds, inverse binds, bound records, parts, primitives, joint
// records, names. Three primitive fields are filled in at load: the state-group number, the
// vertex layout (the shader system's handle for the file's identifier) and the reference to the
// primitive's first bound record, kept as its index in the bound-record array.
//
// load checks the whole file against itself before it keeps anything: a short file, offsets
// that do not ascend or run past the file, more than 255 joints, joint-number table, parent or
// symmetry indexes at or beyond the joint count, parent cycles, material indexes at or beyond
// the material count, parts numbers of 512 or more, bound records past B, index or vertex
// ranges outside their buffers (the position-update stream included) and update textures
// larger than 4096 fail the load with a message (getError) and leave the resource empty.
//
// Threads: load and completeLoad run on the resource system's loading thread; a loaded model is
// only read.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"

class JxPropertyList;
class JxStream;
class rMaterial;
namespace nDraw {
class IndexBuffer;
class Material;
class VertexBuffer;
}  // namespace nDraw

class rModel : public cResource {
    JX_DECLARE_CLASS(rModel)
public:
    static constexpr uint32_t kMagic = 0x00444F4D;  // "MOD\0"
    static constexpr uint16_t kVersion = 210;
    static constexpr uint32_t kHeaderBytes = 128;
    static constexpr uint8_t kNoJoint = 255;
    static constexpr uint32_t kMaxJoints = 255;
    static constexpr uint32_t kMaxPartsNo = 512;  // parts numbers are below this
    static constexpr uint32_t kMaxUpdateTextureSize = 4096;
    static constexpr uint32_t kMaterialRoom = 4;
    static constexpr uint32_t kMaterialNameBytes = 128;
    static constexpr uint32_t kJointTableBytes = 256;
    static constexpr uint32_t kPositionUpdateStride = 4;
    static constexpr uint32_t kNormalUpdateStride = 12;

    struct Header {
        uint32_t magic;
        uint16_t version;
        uint16_t jointNum;
        uint16_t primitiveNum;
        uint16_t materialNum;
        uint32_t vertexNum;
        uint32_t indexNum;
        uint32_t polygonNum;
        uint32_t vertexDataSize;
        uint32_t reserved1C;
        uint32_t partsNum;
        uint32_t jointOffset;
        uint32_t partsOffset;
        uint32_t materialOffset;
        uint32_t primitiveOffset;
        uint32_t vertexOffset;
        uint32_t indexOffset;
        uint32_t updateOffset;
        float sphere[4];
        float boxMin[4];
        float boxMax[4];
        int32_t lodMidDist;
        int32_t lodLowDist;
        uint32_t extra[2];
    };

    struct JointInfo {
        uint8_t mNo;        // joint number (the key of the joint-number table)
        uint8_t mParent;    // parent index, 255: root
        uint8_t mSymmetry;  // mirror counterpart's index, 255: none
        uint8_t mReserved[5];
        float mLength;
        float mOffset[3];  // from the parent in the rest pose
    };

    struct PartsInfo {
        uint32_t mNo;
        uint8_t mReserved[28];
    };

    struct Primitive {
        uint32_t mDrawMode;  // pass bits
        uint32_t mIndices;   // bits 0-11 parts number, 12-23 material index, 24-31 detail mask
        uint32_t mFlags;     // see the accessors
        uint32_t mReserved0C;
        uint32_t mVertexOffset;  // byte offset of the first vertex in the vertex buffer
        uint32_t mVertexLayout;  // file: layout identifier; loaded: the shader system's handle
        uint32_t mIndexStart;
        uint32_t mIndexCount;
        uint32_t mBaseVertex;
        uint8_t mReserved24;
        uint8_t mBoundNum;     // bound records of the primitive
        uint16_t mStateGroup;  // written at load
        uint32_t mReserved28;
        uint32_t mBoundRef;  // written at load: index of the first bound record

        uint32_t getPartsNo() const { return mIndices & 0xFFF; }
        uint32_t getMaterialNo() const { return (mIndices >> 12) & 0xFFF; }
        // Bit 0 level 1 (near), bit 1 level 2 (mid), bit 2 level 4 (far).
        uint32_t getLODMask() const { return mIndices >> 24; }
        bool isEnabled() const { return (mFlags & 0x1) != 0; }
        bool sortsByOwnCentre() const { return (mFlags & 0x4) != 0; }
        // 0 none, 1, 2, 3-4 weights, above 4 more.
        uint32_t getWeightCode() const { return (mFlags >> 3) & 0x1F; }
        uint32_t getDrawOrderOffset() const { return (mFlags >> 8) & 0xFF; }
        uint32_t getStride() const { return (mFlags >> 16) & 0xFF; }
        // 1 line list, 2 line strip, 3 triangle list, 4 triangle strip, other: point list.
        uint32_t getTopology() const { return (mFlags >> 24) & 0x3F; }
        bool isOutOfVertexUpdate() const { return (mFlags & 0x80000000u) != 0; }
    };

    struct BoundRecord {
        uint32_t mJoint;  // the joint whose matrix moves the sort centre
        uint32_t mReserved[3];
        float mSphere[4];  // centre and radius
        float mMin[4];     // fourth word not read
        float mMax[4];
        float mOBB[16];  // rows 0-2 the axes, row 3 the centre
        float mExtent[4];  // half extents, fourth word not read
    };

    static_assert(sizeof(Header) == 128);
    static_assert(sizeof(JointInfo) == 24);
    static_assert(sizeof(PartsInfo) == 32);
    static_assert(sizeof(Primitive) == 48);
    static_assert(sizeof(BoundRecord) == 144);

    rModel();
    ~rModel() override;

    // cResource: the base's properties, then "mJointNum", "mPrimitiveNum", "mPolygonNum",
    // "mVertexNum", "mIndexNum" and "mMaterialNum" (u32).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "mod"; }
    // Reads and checks a whole model; false (the resource left empty) on any fault.
    bool load(JxStream* stream) override;
    // Binds the materials of the material resource of the same path by name; a name the
    // resource does not hold, or no resource, gives the shader system's null material.
    bool completeLoad() override;
    bool save(JxStream*) override { return false; }
    // Frees everything load and completeLoad built.
    void unload() override;

    // Entry `index` of the material list (index below getMaterialNum()).
    virtual nDraw::Material* getMaterial(uint32_t index) const { return mpMaterials ? mpMaterials[index] : nullptr; }
    virtual rMaterial* getMaterialResource() const { return mpMaterialResource; }

    // The first primitive with this parts number; 0 when none has it.
    uint32_t findPrimitiveIndex(uint32_t partsNo) const;
    uint16_t getUpdateTextureWidth() const { return mUpdateWidth; }
    uint16_t getUpdateTextureHeight() const { return mUpdateHeight; }
    bool hasVertexUpdate() const { return mUpdatePresent != 0; }

    // Counts and records.
    uint32_t getJointNum() const { return mJointNum; }
    uint32_t getPrimitiveNum() const { return mPrimitiveNum; }
    uint32_t getMaterialNum() const { return mMaterialNum; }
    uint32_t getPartsNum() const { return mPartsNum; }
    uint32_t getBoundNum() const { return mBoundNum; }
    uint32_t getIndexNum() const { return mIndexNum; }
    uint32_t getVertexNum() const { return mVertexNum; }
    uint32_t getPolygonNum() const { return mPolygonNum; }
    uint32_t getVertexDataSize() const { return mVertexDataSize; }
    const JointInfo& getJointInfo(uint32_t j) const { return mpJointInfo[j]; }
    const JxMatrix44& getLocalBindMatrix(uint32_t j) const { return mpLocalBind[j]; }
    // The skinning offset (inverse bind) matrix of joint index j.
    const JxMatrix44& getJointMatrix(uint32_t j) const { return mpInverseBind[j]; }
    JxMatrix44& jointMatrix(uint32_t j) { return mpInverseBind[j]; }
    const Primitive& getPrimitive(uint32_t i) const { return mpPrimitives[i]; }
    // The first bound record of a primitive (the one drawing reads).
    const BoundRecord& getPrimitiveBound(uint32_t i) const { return mpBounds[mpPrimitives[i].mBoundRef]; }
    const BoundRecord& getBoundRecord(uint32_t b) const { return mpBounds[b]; }
    const PartsInfo& getPartsInfo(uint32_t p) const { return mpParts[p]; }
    // Material name i (at most 127 characters).
    const char* getMaterialName(uint32_t i) const { return mpMaterialNames + size_t(i) * kMaterialNameBytes; }
    const float* getSphere() const { return mSphere; }
    const JxVector4& getBoxMin() const { return mBoxMin; }
    const JxVector4& getBoxMax() const { return mBoxMax; }
    int32_t getLODMidDist() const { return mLODMidDist; }
    int32_t getLODLowDist() const { return mLODLowDist; }
    nDraw::IndexBuffer* getIndexBuffer() const { return mpIndexBuffer; }
    nDraw::VertexBuffer* getVertexBuffer() const { return mpVertexBuffer; }
    nDraw::VertexBuffer* getNormalUpdateStream() const { return mpNormalUpdate; }
    nDraw::VertexBuffer* getPositionUpdateStream() const { return mpPositionUpdate; }
    uint32_t getNormalUpdateSize() const { return mNormalUpdateSize; }
    uint32_t getPositionUpdateSize() const { return mPositionUpdateSize; }
    // Elements of the normal-update stream (12 bytes each): the count of its draws.
    uint32_t getNormalUpdateCount() const { return mNormalUpdateSize / kNormalUpdateStride; }
    // Byte offset of primitive i's data in the position-update stream.
    uint32_t getPositionUpdateOffset(uint32_t i) const { return mpUpdateOffsets[i]; }
    const std::string& getError() const { return mError; }

    // An in-memory model of `count` joints (at most 255) and nothing else: identity bind and
    // inverse bind matrices, roots without mirror partners, joint number n at index n.
    void setJointCount(uint32_t count);

    // Joint-number table: entry n is the index of the joint whose number is n, 255 = none.
    uint8_t mJointNoTable[kJointTableBytes];
    // Stored vertex positions are (position - corner) / extent: the corner is the box minimum
    // (fourth word 0) and the extent the largest box maximum component minus the smallest box
    // minimum component for a model with joints; zero and 1.0 without joints.
    JxVector3 mVertexOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float mVertexScale = 1.0f;

private:
    bool fail(const char* format, ...);
    // The data block for the counts; false when it cannot be had.
    bool allocateBlock(uint32_t joints, uint32_t bounds, uint32_t parts, uint32_t primitives,
                       uint32_t materials);

    JointInfo* mpJointInfo = nullptr;
    uint32_t mJointNum = 0;
    JxMatrix44* mpLocalBind = nullptr;
    JxMatrix44* mpInverseBind = nullptr;
    Primitive* mpPrimitives = nullptr;
    uint32_t mPrimitiveNum = 0;
    BoundRecord* mpBounds = nullptr;
    uint32_t mBoundNum = 0;
    uint32_t mMaterialNum = 0;
    uint32_t mPolygonNum = 0;
    uint32_t mVertexNum = 0;
    uint32_t mIndexNum = 0;
    uint32_t mPartsNum = 0;
    PartsInfo* mpParts = nullptr;
    uint32_t mVertexDataSize = 0;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    float mSphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mBoxMin = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mBoxMax = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mLODMidDist = 0;
    int32_t mLODLowDist = 0;
    uint32_t mExtra[2] = {0, 0};
    nDraw::Material* mMaterialRoom[kMaterialRoom] = {};
    rMaterial* mpMaterialResource = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    char* mpMaterialNames = nullptr;
    uint16_t mUpdateWidth = 0;
    uint16_t mUpdateHeight = 0;
    uint32_t* mpUpdateOffsets = nullptr;
    uint32_t mUpdatePresent = 0;
    nDraw::VertexBuffer* mpNormalUpdate = nullptr;
    nDraw::VertexBuffer* mpPositionUpdate = nullptr;
    uint32_t mNormalUpdateSize = 0;
    uint32_t mPositionUpdateSize = 0;
    void* mpBlock = nullptr;
    std::string mError;
};
