// Convex hulls: the one collision primitive whose shape comes from a file.
//
// rConvexHull ("hul") holds a convex point cloud prepared offline: its points, the neighbour
// graph over them (row i lists the points adjacent to point i on the hull), and the local box
// and bounding sphere. cGeomConvexHull (geometry type 10) places one hull in the world through
// a 4x4 row-vector transform and answers the convex-shape questions from it: its support point
// climbs the neighbour graph from point 0 instead of visiting every point, its box and sphere
// come from the stored bounds.
//
// The loader checks what the support walk relies on: a neighbour count above the stride or a
// neighbour index outside the points refuses the file (the walk could otherwise leave its
// rows), as does a file shorter than its counts promise; a refused load leaves the resource
// empty. A hull without a resource answers the zero vector, the zero box and the zero sphere.
//
// Both are set up before queries run and then only read; queries on any thread take no lock.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/framework/resource.h"

class rConvexHull : public cResource {
    JX_DECLARE_CLASS(rConvexHull)
public:
    static constexpr uint32_t kMagic = 0x004C5548;  // "HUL" and a zero byte
    static constexpr uint8_t kVersion = 2;

    rConvexHull();
    ~rConvexHull() override;
    rConvexHull(const rConvexHull&) = delete;
    rConvexHull& operator=(const rConvexHull&) = delete;

    const char* getExtension() override { return "hul"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // Replaces the contents: n points, their neighbour rows (counts[i] indices each, packed one
    // row after another), the box and the sphere (centre, radius in w). False, resource empty,
    // when the rows break the invariants the support walk needs.
    bool assign(uint32_t n, const JxVector3* points, const uint32_t* counts, const uint32_t* indices,
                const JxVector3& boxMin, const JxVector3& boxMax, const JxSphere& sphere);

    // Builds the hull of a point cloud: its vertices (in the order the cloud first names them),
    // the edges of its triangulated faces as neighbour rows, the box of the vertices and a
    // sphere around the box centre through the farthest vertex. False, resource empty, for
    // fewer than four points or a flat cloud.
    bool buildFromPoints(const JxVector3* points, uint32_t n);

    uint32_t getMagic() const { return mMagic; }
    uint8_t getVersion() const { return mVersion; }
    uint32_t getPointCount() const { return mPointCount; }
    const JxVector4* getPoints() const { return mpPoints; }
    const uint32_t* getNeighbourCounts() const { return mpNeighbourCounts; }
    uint32_t getNeighbourStride() const { return mNeighbourStride; }
    // Row i of the neighbour table: its counts[i] indices. The rows are kept packed one after
    // another (the stride, the largest count, is kept as read): a file cannot make the table
    // larger than the indices it holds.
    const uint32_t* getNeighbourRow(uint32_t i) const { return mpNeighbours + mpRowStarts[i]; }
    const JxVector3& getBoxMin() const { return mBoxMin; }
    const JxVector3& getBoxMax() const { return mBoxMax; }
    const JxSphere& getSphere() const { return mSphere; }

private:
    bool readFile(JxStream* stream);
    void freeArrays();

    uint32_t mMagic = kMagic;
    uint8_t mVersion = kVersion;
    uint32_t mPointCount = 0;
    JxVector4* mpPoints = nullptr;
    uint32_t* mpNeighbourCounts = nullptr;
    uint32_t mNeighbourStride = 0;
    uint32_t* mpNeighbours = nullptr;
    uint32_t* mpRowStarts = nullptr;  // N + 1 offsets into mpNeighbours
    JxVector3 mBoxMin{};
    JxVector3 mBoxMax{};
    JxSphere mSphere{};
};

class cGeomConvexHull : public JxGeomConvex {
    JX_DECLARE_CLASS(cGeomConvexHull)
public:
    cGeomConvexHull();
    ~cGeomConvexHull() override;
    cGeomConvexHull(const cGeomConvexHull&) = delete;
    cGeomConvexHull& operator=(const cGeomConvexHull&) = delete;

    // "Transform" (matrix44) and "Resource" (resource), both through accessors; the bases'
    // properties are not exposed.
    void registerProperties(JxPropertyList* list) override;

    // Releases the current resource, keeps the new one with a reference of its own.
    void setResource(rConvexHull* resource);
    rConvexHull* getResource() const { return mpResource; }
    // Stores the transform and its inverse (the identity for a singular matrix).
    void setTransform(const JxMatrix44& m);
    JxMatrix44* getTransform(JxMatrix44* out) const;
    const JxMatrix44& getInverse() const { return mInverse; }

    // World box of the eight transformed corners of the local box; the zero box without a
    // resource.
    JxAABB* getAABB(JxAABB* out) const override;
    // Local sphere carried by the transform (no division), radius scaled by the longest of the
    // first three rows; the zero sphere without a resource.
    JxSphere* getBoundingSphere(JxSphere* out) const override;
    bool isDegenerate() const override { return false; }
    // The source hull's placement times m; other shapes are ignored.
    void transform(const JxGeometry& source, const JxMatrix44& m) override;
    // The source hull's transform and inverse; resource, offset and margin stay.
    void copyFrom(const JxGeometry& source) override;
    // A point inside the hull where searches start: the bounding sphere's centre carried by
    // the transform (the origin without a resource). The origin itself lies outside a hull
    // placed away from it, and a search started outside its shape goes wrong.
    JxVector3* getCenter(JxVector3* out) const override;
    // The hull point the neighbour walk from point 0 reaches along dir, transformed (w 0).
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override;

    // The index of the point the walk stops at (0 for a hull without points).
    uint32_t findSupportIndex(const JxVector3& dir) const;
    // A local point carried by the transform, divided by its w (0 when w is exactly 0).
    JxVector3 transformPoint(const JxVector3& p) const;

    JxVector3 mOffset{};

private:
    JxMatrix44 mTransform = JxMatrix44::identity();
    JxMatrix44 mInverse = JxMatrix44::identity();
    rConvexHull* mpResource = nullptr;
    bool mHoldsReference = false;
};
