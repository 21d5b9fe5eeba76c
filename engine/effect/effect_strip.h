// rEffectStrip: the effect strip resource ("efs"): a set of strip parts, each a list of
// vertices (position, joint numbers 0-3, normal, weights 1-3) and a list of triangles over them.
// Particles take points on a strip: a vertex, a point on the segment or curve through
// vertices, or a point in a triangle, in the strip's own space (scaled, plus an offset), rigidly
// attached to one joint of a model unit, or skinned to up to four of its joints.
//
// Parameter buffer: a u32 part offset per part, then each part at its offset: u32 vertex count
// V, u32 triangle count T, V x 32-byte vertex records, T x 8-byte triangle records (three u16
// vertex indices and an unused u16). A load accepts only buffers whose part table, parts and
// triangle indices lie within it, so callers may sample every part, vertex and triangle the
// counts name.
//
// File: 32-byte header (magic "EFS\0", version 0x20080912, buffer size, reserved word, part
// count, joint count, total vertex and index counts) followed by the buffer.
//
// Vectors are 16 bytes (x, y, z, w); every output gets w = 0. A scale multiplies the stored
// positions per component; an offset is added after the scale.
//
// Threads: loaded on the loader thread; the sampling operations only read the buffer and the
// model's matrices and may run on any thread while the model is not being updated.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/resource.h"

class uModel;

class rEffectStrip : public cResource {
    JX_DECLARE_CLASS(rEffectStrip)
public:
    static constexpr uint32_t kMagic = 0x00534645;  // "EFS\0"
    static constexpr uint32_t kVersion = 0x20080912;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kPartHeaderSize = 8;
    static constexpr uint32_t kVertexSize = 32;
    static constexpr uint32_t kTriangleSize = 8;
    static constexpr uint32_t kFreshAttr = 0x16;

    // One vertex record of a part (weight 0 is not read: the primary weight is one minus the
    // other three, in units of 1/255).
    struct VertexRecord {
        float pos[3];
        uint8_t joints[4];
        float normal[3];
        uint8_t weights[4];
    };
    static_assert(sizeof(VertexRecord) == kVertexSize);

    rEffectStrip();
    ~rEffectStrip() override;

    // The cResource properties, then "mParamBuffSize", "mPartsNum", "mJointNum",
    // "mTotalVertexNum" and "mTotalIndexNum" (u32, read-only like "mSize").
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "efs"; }
    bool completeLoad() override { return true; }
    bool createEmpty() override { return false; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // A zeroed buffer of `size` bytes in place of the old one; with a header, the four counts
    // from its offsets 16-28. False for size 0 or a failed allocation (the old buffer is gone).
    bool allocParamBuffer(uint32_t size, const uint8_t* header);
    uint8_t* getParamBuff() const { return mpParamBuff; }

    // Counts of part `part` (< mPartsNum).
    uint32_t getVertexNum(uint32_t part) const;
    uint32_t getTriangleNum(uint32_t part) const;

    // ---- Unbound sampling (strip space; normals as stored or blended and normalised) ----
    void getVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3& normal,
                   const JxVector3& scale) const;
    void getVertices(uint32_t part, JxVector3* pos, JxVector3* normals, const uint32_t* vertices,
                     uint32_t count, const JxVector3& scale) const;
    void getLinePoint(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                      JxVector3& normal, const JxVector3& scale) const;
    void getHermitePoint(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                         JxVector3& pos, JxVector3& normal, const JxVector3& scale) const;
    // The cubic through the four vertices at parameters 0-3, at u = (s + t) (the segment s
    // and the fraction t within it).
    void getCubicPoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t s,
                       float t, JxVector3& pos, JxVector3& normal, const JxVector3& scale) const;
    void getTrianglePoint(uint32_t part, uint32_t triangle, float b0, float b1, float b2,
                          JxVector3& pos, JxVector3& normal, const JxVector3& scale) const;

    // ---- Model-bound sampling: true when the result is in world space (a model was given) ----
    bool getBoundVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3& normal,
                        const JxVector3& offset, uModel* model, uint32_t jointNo,
                        const JxVector3& scale) const;
    bool getBoundVertexPosition(uint32_t part, uint32_t vertex, JxVector3& pos, uModel* model,
                                uint32_t jointNo, const JxVector3& scale) const;
    // V positions, one per vertex of the part in order.
    bool getBoundPartPositions(uint32_t part, JxVector3* pos, uModel* model, uint32_t jointNo,
                               const JxVector3& scale) const;
    bool getBoundVertices(uint32_t part, JxVector3* pos, JxVector3* normals,
                          const uint32_t* vertices, uint32_t count, const JxVector3& offset,
                          uModel* model, uint32_t jointNo, const JxVector3& scale) const;
    bool getBoundVertexPositions(uint32_t part, JxVector3* pos, const uint32_t* vertices,
                                 uint32_t count, uModel* model, uint32_t jointNo,
                                 const JxVector3& scale) const;
    bool getBoundLinePoint(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                           JxVector3& normal, const JxVector3& offset, uModel* model,
                           uint32_t jointNo, const JxVector3& scale) const;
    bool getBoundLinePosition(uint32_t part, uint32_t a, uint32_t b, float t, JxVector3& pos,
                              uModel* model, uint32_t jointNo, const JxVector3& scale) const;
    bool getBoundHermitePoint(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                              JxVector3& pos, JxVector3& normal, const JxVector3& offset,
                              uModel* model, uint32_t jointNo, const JxVector3& scale) const;
    bool getBoundHermitePosition(uint32_t part, uint32_t a, uint32_t b, uint32_t c, float t,
                                 JxVector3& pos, uModel* model, uint32_t jointNo,
                                 const JxVector3& scale) const;
    bool getBoundCubicPoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t s,
                            float t, JxVector3& pos, JxVector3& normal, const JxVector3& offset,
                            uModel* model, uint32_t jointNo, const JxVector3& scale) const;
    bool getBoundCubicPosition(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3, uint32_t s,
                               float t, JxVector3& pos, uModel* model, uint32_t jointNo,
                               const JxVector3& scale) const;
    bool getBoundTrianglePoint(uint32_t part, uint32_t triangle, float b0, float b1, float b2,
                               JxVector3& pos, JxVector3& normal, const JxVector3& offset,
                               uModel* model, uint32_t jointNo, const JxVector3& scale) const;

    // The skin matrix of vertex `vertex` of `part` on `model` (which must skin the strip):
    // the weighted sum of offset x joint matrices, rows 0-2 scaled per column by `scale`.
    JxMatrix44 calcSkinMatrix(uint32_t part, uint32_t vertex, uModel* model,
                              const JxVector3& scale) const;

    uint32_t mParamBuffSize = 0;
    uint32_t mPartsNum = 0;
    uint32_t mJointNum = 0;
    uint32_t mTotalVertexNum = 0;
    uint32_t mTotalIndexNum = 0;

private:
    enum class Binding { kNone, kSkinned, kRigid };
    struct Bound;

    void freeParamBuffer();
    const uint8_t* partAt(uint32_t part) const;
    const uint8_t* vertexAt(uint32_t part, uint32_t vertex) const;
    void triangleVertices(uint32_t part, uint32_t triangle, uint32_t ids[3]) const;
    Binding bindingFor(const uModel* model) const;
    // Position and normal of one vertex under the binding; `offset` null for the position-only
    // operations.
    void bindVertex(uint32_t part, uint32_t vertex, JxVector3& pos, JxVector3* normal,
                    const JxVector3* offset, uModel* model, uint32_t jointNo,
                    const JxVector3& scale) const;

    uint8_t* mpParamBuff = nullptr;
};

// Normalises (x, y, z) when its length is at least 2^-23; shorter vectors stay as they are.
JxVector3 normalizeStripNormal(const JxVector3& v);
