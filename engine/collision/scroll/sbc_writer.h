// Writes static collision meshes in the "sbc" form rCollision reads: each part gets a
// hierarchy over its triangles and the mesh one over its parts, four-wide (kind 1) or binary
// with both child boxes (kind 2), built top-down by splitting the items at the median of the
// longest axis of their centres; or (structure kind 2) an x-z grid whose cells list every item
// whose box they touch, with one grid item record per item. Item i of a part is item-map entry
// (first + i), which names the part's triangle i.
#pragma once
#include <cstdint>
#include <vector>

struct SbcWriterTriangle {
    uint16_t vertex[3];  // into the part's vertices
    uint16_t attribute;  // into the mesh's attribute words
};

struct SbcWriterPart {
    std::vector<float> vertices;  // x, y, z per vertex
    std::vector<SbcWriterTriangle> triangles;
    int32_t tree = 0;  // hierarchy layout of this part; 0 takes the mesh's
    // Grid cells along x and z when parts have grids; 0 chooses about two triangles a cell.
    uint16_t gridWidth = 0, gridHeight = 0;
};

struct SbcWriterMesh {
    std::vector<SbcWriterPart> parts;
    std::vector<uint32_t> attributes;
    uint32_t partKind = 1;    // structure of the parts: 0 or 1 a hierarchy, 2 a grid, 3 none
    uint32_t globalKind = 1;  // the same for the structure over the parts
    int32_t partTree = 1;     // hierarchy layout: 1 four-wide, 2 binary with both child boxes
    int32_t globalTree = 1;
    uint32_t version = 2011120600;
    uint16_t globalGridWidth = 0, globalGridHeight = 0;  // 0 chooses from the part count
    uint8_t gridFormat = 1;    // grid items: 0 32-bit, 1 16-bit
    bool gridPacked = true;    // packed cells in the load block, else list cells
};

std::vector<uint8_t> writeSbc(const SbcWriterMesh& mesh);

// A BVHC block with its node array over the given item boxes (min x, y, z, max x, y, z per
// item); kind 1 or 2.
std::vector<uint8_t> writeBvhcBlock(const std::vector<float>& itemBoxes, int32_t kind);

// A 'grco' block over `cells` (index x + z x width, each the items of that cell) spanning the
// box (min x, y, z, max x, y, z). Packed blocks store the cells in index order and one item
// table; list blocks column by column. Format 2 stores no items.
std::vector<uint8_t> writeGrcoBlock(const float box[6], uint16_t width, uint16_t height, uint8_t format, bool packed,
                                    const std::vector<std::vector<uint32_t>>& cells);

// The cells of a grid over `box` that each item box (min x, y, z, max x, y, z per item) covers
// in x and z, found with the grid's own cell arithmetic so that every point of an item's box
// falls in one of its cells.
std::vector<std::vector<uint32_t>> gridCellsOf(const std::vector<float>& itemBoxes, const float box[6],
                                               uint16_t width, uint16_t height);
