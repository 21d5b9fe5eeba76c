// Writes static collision meshes in the "sbc" form rCollision reads: each part gets a
// hierarchy over its triangles and the mesh one over its parts, four-wide (kind 1) or binary
// with both child boxes (kind 2), built top-down by splitting the items at the median of the
// longest axis of their centres. Item i of a part is item-map entry (first + i), which names
// the part's triangle i.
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
};

struct SbcWriterMesh {
    std::vector<SbcWriterPart> parts;
    std::vector<uint32_t> attributes;
    uint32_t partKind = 1;    // structure of the parts: 0 or 1 a hierarchy, 3 none
    uint32_t globalKind = 1;  // the same for the structure over the parts
    int32_t partTree = 1;     // hierarchy layout: 1 four-wide, 2 binary with both child boxes
    int32_t globalTree = 1;
    uint32_t version = 2011120600;
};

std::vector<uint8_t> writeSbc(const SbcWriterMesh& mesh);

// A BVHC block with its node array over the given item boxes (min x, y, z, max x, y, z per
// item); kind 1 or 2.
std::vector<uint8_t> writeBvhcBlock(const std::vector<float>& itemBoxes, int32_t kind);
