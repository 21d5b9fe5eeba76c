// Height fields: static ground given as a regular x-z grid of heights. Each grid cell is a quad
// of two triangles whose corners take their heights from one shared table. The resource
// rCollisionHeightField is read from an "sbch" file; it embeds a cGridCollision whose packed
// cells list the quad of each cell, and answers the questions of the queries and hit records:
// which quad lies under a cell, the corners, normals and attributes of its triangles, and a
// walk over the quads a query shape touches that reports each quad once per query.
//
// cSbcHeightField is the collision system's table of height-field entries (registered as
// "sCollision::cSbcHeightField"); each cSbcHeightField::cHeightField refers to one resource.
//
// The loader trusts nothing it reads: a file must hold every record its counts promise before
// anything is allocated; a short file, a grid that is not packed or lists a quad past the
// count, a quad whose attributes or corners lie outside their tables, or a height table too
// small for the grid is refused and the resource left empty. Lookups outside the grid or past
// the counts answer null or kNoCell.
#pragma once
#include <cstdint>

#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/grid_collision.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/jx_array.h"
#include "engine/framework/resource.h"

class JxGeometry;

// Visitor of the height-field walk: (user, column x, row z, quad, data, stamp); non-zero is a
// hit.
using HeightFieldVisitor = int32_t (*)(void* user, uint32_t x, uint32_t z, uint32_t quad, void* data,
                                       const GridStampInfo* stamp);

class rCollisionHeightField : public cResource {
    JX_DECLARE_CLASS(rCollisionHeightField)
public:
    static constexpr uint32_t kMagic = 0x48434253;  // "SBCH" read as a little-endian word
    static constexpr uint32_t kVersion = 2010092900;
    static constexpr uint32_t kQuadFileSize = 69;
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr uint32_t kNoCell = 0xffffffffu;

    // One grid cell's pair of triangles.
    struct alignas(16) Quad {
        float mNormal0[3] = {0, 0, 0};
        uint16_t mAttribute0 = 0;
        uint16_t mAttribute1 = 0;
        float mNormal1[3] = {0, 0, 0};
        uint8_t mUse0 = 1;
        uint8_t mUse1 = 1;
        uint8_t mPlanar = 0;
        uint8_t mFlat = 0;
        rCollision::GridItem mItem{};
        int16_t mX0 = 0, mZ0 = 0, mX1 = 0, mZ1 = 0;
        uint8_t mDiagonal = 0;
    };
    static_assert(sizeof(Quad) == 416);

    rCollisionHeightField();
    ~rCollisionHeightField() override;

    const char* getExtension() override { return "sbch"; }
    bool createEmpty() override { return false; }
    bool completeLoad() override { return true; }
    bool load(JxStream* stream) override;
    // Writes the file form; false (nothing written) without the grid and all three tables.
    bool save(JxStream* stream) override;
    void unload() override;

    // The quad of cell (x, z); kNoCell outside the grid or for a cell that lists none.
    uint32_t getGridCellItem(int32_t x, int32_t z) const;
    // Quad n; null past the count.
    const Quad* getEntry(uint32_t n) const { return n < mQuadNum ? &mpQuads[n] : nullptr; }
    // The normal (three floats) and the attribute record of triangle t (0 or 1) of the quad
    // of cell (x, z); null where there is no such cell or triangle.
    const float* getCellNormal(int32_t x, int32_t z, uint32_t t) const;
    const rCollision::Attribute* getCellAttribute(int32_t x, int32_t z, uint32_t t) const;
    // The three corners of triangle t of quad n (w 0); false (nothing written) past the count.
    bool getCellTriangle(JxVector4 out[3], uint32_t n, uint32_t t) const;
    // Both triangles of quad n and its four corners A (x0, z0), B (x0, z1), C (x1, z0) and
    // D (x1, z1); false past the count.
    bool getCellTriangles(JxVector4 block0[3], JxVector4 block1[3], JxVector4* a, JxVector4* b, JxVector4* c,
                          JxVector4* d, uint32_t n) const;
    // The quad of cell (x, z) does not carry this query's stamp yet; false without a cell.
    bool isCellUnvisited(int32_t x, int32_t z, const GridStampInfo& stamp) const;
    // Walks the grid and calls the visitor once per quad and query; the OR of its results, 0
    // without a grid. Slot -1 is the calling thread's.
    int32_t traverse(const JxGeometry* shape, void* user, HeightFieldVisitor visitor, void* data, int32_t slot) const;
    // The same walk on the tree walks' item callback: each quad once, only when the shape's own
    // box test passes the quad's box, reported by its number; the first-hit walk calls nothing
    // after its first non-zero result and answers it.
    int32_t traverseQuads(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                          int32_t slot) const;
    int32_t traverseQuadsFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                               int32_t slot) const;

    uint32_t getMagic() const { return mMagic; }
    uint32_t getVersion() const { return mVersion; }
    const cGridCollision* getGrid() const { return mpGrid; }
    const Quad* getQuads() const { return mpQuads; }
    uint32_t getQuadNum() const { return mQuadNum; }
    const rCollision::Attribute* getAttributes() const { return mpAttributes; }
    uint32_t getAttributeNum() const { return mAttributeNum; }
    const float* getHeights() const { return mpHeights; }
    uint32_t getHeightNum() const { return mHeightNum; }
    // Corner (x, z) in the world.
    JxVector4 getCorner(int32_t x, int32_t z) const;

private:
    bool readFile(JxStream* stream);
    bool checkRecords() const;
    template <bool kFirst>
    int32_t walkQuads(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info, int32_t slot) const;

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    cGridCollision* mpGrid = nullptr;
    Quad* mpQuads = nullptr;
    uint32_t mQuadNum = 0;
    rCollision::Attribute* mpAttributes = nullptr;
    uint32_t mAttributeNum = 0;
    float* mpHeights = nullptr;
    uint32_t mHeightNum = 0;
};

// The collision system's table of height fields; entry n is height field n of the hit records.
class cSbcHeightField : public JxObject {
    JX_DECLARE_CLASS(cSbcHeightField)
public:
    // One height field: active flag, scroll filter and the resource it holds one reference of.
    class cHeightField : public JxObject {
        JX_DECLARE_CLASS(cHeightField)
    public:
        cHeightField();
        // Releases the resource reference.
        ~cHeightField() override;
        cHeightField(const cHeightField&) = delete;
        cHeightField& operator=(const cHeightField&) = delete;

        rCollisionHeightField* getResource() const { return mpResource; }
        // Takes over one reference the caller holds; the one held before is released.
        void setResource(rCollisionHeightField* resource);

        uint8_t mActive = 1;
        nCollision::cScrCommonFilter mFilter;
        rCollisionHeightField* mpResource = nullptr;
    };

    cSbcHeightField();
    ~cSbcHeightField() override = default;

    uint32_t getHeightFieldCount() const { return mHeightFieldArray.getLength(); }
    // Entry n; null past the count.
    cHeightField* getHeightField(uint32_t n) const { return static_cast<cHeightField*>(mHeightFieldArray.getAt(n)); }
    // Appends an entry the table then owns; false when the table cannot grow.
    bool add(cHeightField* entry) { return mHeightFieldArray.push(entry); }
    // Deletes every entry.
    void clear() { mHeightFieldArray.deleteAll(false); }

    JxArray mHeightFieldArray;
};
