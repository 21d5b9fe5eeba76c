// rNulls ("nls"): a set of null points, 240-byte records with a type word, loaded and saved as
// they are. rVertices ("vts"): a vertex list, one 16-byte record (x, y, z, unused word) per
// vertex, from which the simple effect makes its particles.
//
// Files (little-endian):
//   nls: magic "NLS\0", u16 version 5, u16 record count c, u32 type word, c x 240 bytes.
//   vts: magic "VTS\0", u32 version 0x20080811, u32 data size N, u32 vertex count, N bytes.
// A load that fails leaves the resource as it was; a "vts" whose vertex count needs more than
// its N bytes is refused.
//
// Point sets: generators that place particles on a vertex resource read its data block as a
// table of point sets: u32 set count S, S u32 offsets (from the data start) of the sets; a set
// is u32 point count, u32 triangle count, its 32-byte points (position x, y, z, a float,
// normal x, y, z, a float) and its 8-byte triangles (three u16 point indices, a u16).
// checkPointSets tells whether the whole table lies inside the data; the point operations
// answer false, outputs untouched, for a set or index outside it.
//
// Threads: loaded on the loader thread; afterwards only read.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/framework/resource.h"

class rNulls : public cResource {
    JX_DECLARE_CLASS(rNulls)
public:
    static constexpr uint32_t kMagic = 0x00534C4E;
    static constexpr uint16_t kVersion = 5;
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 240;
    static constexpr uint32_t kFreshAttr = 18;

    rNulls();
    ~rNulls() override;

    // The cResource properties, then "NullsCount" and "mType" (read-only u32).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "nls"; }
    bool load(JxStream* stream) override;
    // Header and records as two writes; true only when every byte was written. False, nothing
    // written, when the count names records that are not loaded.
    bool save(JxStream* stream) override;
    // Frees the records; the count and the type word stay.
    void unload() override;

    const uint8_t* getRecords() const { return mpRecords; }
    uint32_t getRecordBytes() const { return mpRecords ? NullsCount * kRecordSize : 0; }

    uint32_t NullsCount = 0;
    uint32_t mType = 1;

private:
    void freeRecords();

    uint8_t* mpRecords = nullptr;
};

class rVertices : public cResource {
    JX_DECLARE_CLASS(rVertices)
public:
    static constexpr uint32_t kMagic = 0x00535456;
    static constexpr uint32_t kVersion = 0x20080811;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kVertexSize = 16;
    static constexpr uint32_t kFreshAttr = 0x16;

    rVertices();
    ~rVertices() override;

    // The cResource properties, then "mResourceSize" and "mVertexNum" (getters; the setters do
    // nothing).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "vts"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // A zero-filled data block of `size` bytes in place of the old one; false (old block kept)
    // when size is 0 or the allocation fails.
    bool allocData(uint32_t size);

    const uint8_t* getData() const { return mData.data(); }
    uint8_t* getData() { return mData.data(); }
    uint32_t getDataSize() const { return mData.size(); }
    uint32_t getVertexNum() const { return mVertexNum; }
    // The data size plus the size of the object itself.
    uint32_t getResourceSize() const { return mData.size() + uint32_t(sizeof(rVertices)); }

    // [SECTION] Point sets (vertex_points.cpp)

    // Set count of the point-set table (0 when the data cannot hold one).
    uint32_t getSetCount() const;
    // Point and triangle counts of set s; false when the set lies outside the data.
    bool getSetCounts(uint32_t s, uint32_t* points, uint32_t* triangles) const;
    // True when every set with its points and triangles lies inside the data and every
    // triangle names points of its set.
    bool checkPointSets() const;
    // The point operations: positions multiplied per axis by `scale`, w 0.
    // Point i: its position and stored normal.
    bool getPoint(uint32_t s, uint32_t i, const JxVector3& scale, JxVector3* pos, JxVector3* normal) const;
    // a + (b - a) t; the normals blended the same way and normalised.
    bool getEdgePoint(uint32_t s, uint32_t a, uint32_t b, float t, const JxVector3& scale, JxVector3* pos,
                      JxVector3* normal) const;
    // Cubic Hermite from a to b with tangents b - a and c - b; normal by the same curve,
    // normalised.
    bool getHermitePoint(uint32_t s, uint32_t a, uint32_t b, uint32_t c, float t, const JxVector3& scale,
                         JxVector3* pos, JxVector3* normal) const;
    // The cubic through points q[0..3] (at parameters 0-3) at j + t; normal likewise, normalised.
    bool getCubicPoint(uint32_t s, const uint32_t q[4], uint32_t j, float t, const JxVector3& scale,
                       JxVector3* pos, JxVector3* normal) const;
    // Triangle k's corners weighted w[0..2]; normals likewise, normalised.
    bool getTrianglePoint(uint32_t s, uint32_t k, const float w[3], const JxVector3& scale, JxVector3* pos,
                          JxVector3* normal) const;

private:
    effect_file::DataBlock mData{DTI};
    uint32_t mVertexNum = 0;
};
