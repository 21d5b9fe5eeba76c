// rCollision: a static collision mesh loaded from an "sbc" file. Triangles are divided into
// parts; each part has an acceleration structure of its own and one more structure spans the
// parts. Everything the file brings lives in one load block sized from the header before
// anything else is read.
//
// The loader trusts nothing it reads: every take from the load block is checked against the
// block size, the block itself may not promise more bytes than the stream holds, a short
// stream fails the read, and every index a query could follow (a part's item-map, triangle and
// vertex ranges, the item-map entries' triangles, the triangles' vertices and attributes, the
// trees' items) is bounded by the counts. A file that lies is refused and the resource is left
// empty.
#pragma once
#include <cstdint>

#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/grid_collision.h"
#include "engine/collision/scroll/load_cursor.h"
#include "engine/framework/resource.h"

class JxStreamReader;

class rCollision : public cResource {
    JX_DECLARE_CLASS(rCollision)
public:
    static constexpr uint32_t kVersionBase = 2011120600;  // any version up to base + 99 reads
    // Structure kinds of the header: 0 and 1 a hierarchy, 2 a grid, anything else none.
    static constexpr uint32_t kKindGrid = 2;

    struct Header {
        uint8_t magic[4];
        uint32_t version;
        uint32_t globalKind;
        uint32_t partKind;
        uint16_t partCount;
        uint16_t attributeCount;
        uint32_t itemMapCount;
        uint32_t triangleCount;
        uint32_t vertexCount;
        uint32_t word20;
        uint8_t reserved24[12];
        JxVector3 boundsMin;
        JxVector3 boundsMax;
    };
    static_assert(sizeof(Header) == 80);

    // A grid item: 28 bytes in the file (box minimum, value, box maximum), then in memory the
    // query stamps, one per thread slot and nesting depth (slot x 2 + depth), zeroed on load.
    // A grid cell of a part lists record numbers; the record's value is the item its walk
    // reports (an item-map entry relative to the part's first, or for the global grid a part).
    struct alignas(16) GridItem {
        float boxMin[3];
        int32_t value = -1;
        float boxMax[3];
        uint32_t stamps[cGridCollision::kSlots * cGridCollision::kDepths];
    };
    static constexpr uint32_t kGridItemFileSize = 28;

    // A part: 80 bytes in the file. The file's three 32-bit run-time words are widened to
    // pointers in memory; every other field is carried as stored.
    struct alignas(16) Part {
        JxVector3 boxMin;
        JxVector3 boxMax;
        cBVHCollision* bvh;
        cGridCollision* grid;
        GridItem* gridItems;
        uint32_t firstItem;      // first item-map entry
        uint16_t gridItemCount;
        uint16_t reserved32;
        uint32_t firstTriangle;
        uint32_t reserved38;
        uint32_t firstVertex;
        uint8_t reserved40[16];
    };
    static constexpr uint32_t kPartFileSize = 80;

    struct Triangle {
        float normal[3];
        uint16_t vertex[3];  // relative to the part's first vertex
        uint16_t attribute;
        uint8_t reserved14[12];
    };
    static_assert(sizeof(Triangle) == 32);

    struct Attribute {
        uint32_t word;
        uint8_t reserved04[28];
    };
    static_assert(sizeof(Attribute) == 32);

#pragma pack(push, 1)
    struct ItemMapEntry {
        uint16_t triangle;  // relative to the part's first triangle
        uint8_t reserved02[8];
    };
#pragma pack(pop)
    static_assert(sizeof(ItemMapEntry) == 10);

    rCollision();
    ~rCollision() override;

    const char* getExtension() override { return "sbc"; }
    bool load(JxStream* stream) override;
    void unload() override;

    // Reads a whole file. `available` is the number of bytes the stream still holds (when
    // known): a header whose arrays would need more is refused before anything is allocated.
    bool readSbc(JxStreamReader* reader, uint64_t available = UINT64_MAX);

    // Walks over the parts (item numbers are part indices) and over one part's triangles (item
    // numbers are item-map entries relative to the part's first). A single part is decided by
    // its own box. Over a grid each item is reported once per walk, only when the shape's own
    // box test passes its grid item's box (thread slots 0 to 40); the first-hit walks call
    // nothing after the first non-zero result. Without a structure nothing is reported.
    int32_t traverseParts(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                          uint32_t slot) const;
    int32_t traversePartsFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                               uint32_t slot) const;
    int32_t traversePart(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                         void* info, uint32_t slot) const;
    int32_t traversePartFirst(uint32_t part, const JxGeometry* shape, void* user, ScrItemCallback callback,
                              void* info, uint32_t slot) const;
    // One part's triangles for a nearest-hit segment cast: a part with a file hierarchy walks it
    // by the segment's slab test (cBVHCollision::traverseSegmentCast: its boxes widened by
    // `widening`, nothing entered beyond *best); any other part walks with `shape` as
    // traversePart does.
    int32_t traversePartSegment(uint32_t part, const JxLineSegment& segment, float widening, const float* best,
                                const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                uint32_t slot) const;

    const Header& getHeader() const { return mHeader; }
    uint32_t getPartCount() const { return mHeader.partCount; }
    uint32_t getAttributeCount() const { return mHeader.attributeCount; }
    uint32_t getItemMapCount() const { return mHeader.itemMapCount; }
    uint32_t getTriangleCount() const { return mHeader.triangleCount; }
    uint32_t getVertexCount() const { return mHeader.vertexCount; }
    const Part* getParts() const { return mpParts; }
    const Attribute* getAttributes() const { return mpAttributes; }
    const ItemMapEntry* getItemMap() const { return mpItemMap; }
    const Triangle* getTriangles() const { return mpTriangles; }
    const JxVector4* getVertices() const { return mpVertices; }
    const cBVHCollision* getGlobalBVH() const { return mpGlobalBVH; }
    const cGridCollision* getGlobalGrid() const { return mpGlobalGrid; }
    const GridItem* getGlobalGridItems() const { return mpGlobalGridItems; }
    // Size of the load block of the loaded file (0 when empty).
    uint32_t getLoadBlockSize() const { return mLoadBlockSize; }

private:
    bool allocLoadBlock(uint64_t blockSize, LoadCursor* cursor);
    bool checkIndices() const;
    bool checkPartItems(const Part& part, uint32_t items) const;
    bool refuse();

    Header mHeader{};
    cBVHCollision* mpGlobalBVH = nullptr;
    cGridCollision* mpGlobalGrid = nullptr;
    GridItem* mpGlobalGridItems = nullptr;
    Part* mpParts = nullptr;  // also the start of the load block
    Attribute* mpAttributes = nullptr;
    ItemMapEntry* mpItemMap = nullptr;
    Triangle* mpTriangles = nullptr;
    JxVector4* mpVertices = nullptr;
    void* mpExtraBuffer = nullptr;
    uint32_t mLoadBlockSize = 0;
};
