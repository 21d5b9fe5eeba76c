/*
 * Builds the bytes of a static collision mesh, and of its tree and grid blocks, in memory.
 * writeSbc() first walks the parts to gather triangle boxes, part boxes and each part's tree block
 * or grid plan, then does the same one level up with the part boxes as items. Only then does it
 * write, because the header carries totals and a data size that depend on the finished blocks. The
 * sections follow one another without stored offsets, so their order and record sizes are the
 * format. Item numbers in trees, grids and the item map agree because all are made in triangle
 * order.
 */
#include "engine/collision/scroll/sbc_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/collision/scroll/bvh_collision.h"

namespace {

// Starts inverted, so the first add() takes over the other box whole and adding a box that is
// still empty changes nothing. A box that never received anything holds +/-FLT_MAX and must be
// replaced before it is written as a real extent.
struct SbcBox {
    float min[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void add(const SbcBox& o) {
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], o.min[a]);
            max[a] = std::max(max[a], o.max[a]);
        }
    }
};

// Appends the object's bytes as they lie in memory, so the argument's type alone decides how many
// bytes go out. That is why callers cast counts, such as uint16_t(c.size()), and why passing a
// float[8] writes 32 bytes at once.
template <class T>
void sbcPut(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void sbcPutZeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

// Turns item boxes into one block: a header followed by a node array. It keeps a reference to the
// boxes, so they must outlive it, and block() is meant to run once per builder because the node
// arrays are never cleared.
class SbcTreeBuilder {
public:
    SbcTreeBuilder(const std::vector<SbcBox>& boxes, int32_t kind) : mBoxes(boxes), mKind(kind) {}

    std::vector<uint8_t> block() {
        std::vector<uint32_t> items(mBoxes.size());
        std::iota(items.begin(), items.end(), 0u);
        SbcBox root;
        // The root bounds come from all items directly; build() stores only the boxes of children,
        // so no node holds the box of the whole.
        for (const SbcBox& b : mBoxes) root.add(b);
        if (!items.empty()) build(items);
        cBVHCollision::Header h{};
        h.magic = cBVHCollision::kMagic;
        h.version = cBVHCollision::kVersion;
        h.kind = mKind;
        h.root.min = {root.min[0], root.min[1], root.min[2], 0.0f};
        h.root.max = {root.max[0], root.max[1], root.max[2], 0.0f};
        // Without items the root box is still inverted, so a zero box is written in its place.
        if (items.empty()) h.root.min = h.root.max = {0, 0, 0, 0};
        h.nodeCount = int32_t(mKind == 1 ? mNodes4.size() : mNodes2.size());
        h.itemCount = uint32_t(mBoxes.size());
        if (items.empty()) {
            // One node with no children: walks over it report nothing.
            h.nodeCount = 1;
            if (mKind == 1) mNodes4.push_back({});
            else mNodes2.push_back({});
        }
        std::vector<uint8_t> out;
        sbcPut(out, h);
        // At most one of the two node arrays has entries, as mKind picks the same one throughout,
        // so these two loops never mix layouts.
        for (const auto& n : mNodes4) sbcPut(out, n);
        for (const auto& n : mNodes2) sbcPut(out, n);
        return out;
    }

private:
    SbcBox boundsOf(const std::vector<uint32_t>& items) const {
        SbcBox b;
        for (uint32_t i : items) b.add(mBoxes[i]);
        return b;
    }

    // Splits the items into `ways` runs along the longest axis of their centres.
    std::vector<std::vector<uint32_t>> split(std::vector<uint32_t> items, size_t ways) const {
        // Bounds of the item centres, not of the items: one huge box would otherwise dictate the
        // axis although it says little about how the items are spread.
        SbcBox c;
        for (uint32_t i : items)
            for (int a = 0; a < 3; ++a) {
                const float m = 0.5f * (mBoxes[i].min[a] + mBoxes[i].max[a]);
                c.min[a] = std::min(c.min[a], m);
                c.max[a] = std::max(c.max[a], m);
            }
        // The strict comparison keeps the earlier axis on a tie, so items that share one centre
        // are split along x.
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (c.max[a] - c.min[a] > c.max[axis] - c.min[axis]) axis = a;
        // min + max is twice the centre and sorts the same way. The sort is stable, so items with
        // equal centres stay in their incoming order and the same input gives the same tree.
        std::stable_sort(items.begin(), items.end(), [&](uint32_t l, uint32_t r) {
            return mBoxes[l].min[axis] + mBoxes[l].max[axis] < mBoxes[r].min[axis] + mBoxes[r].max[axis];
        });
        std::vector<std::vector<uint32_t>> runs;
        const size_t n = items.size();
        for (size_t k = 0; k < ways; ++k) {
            // Spreads the remainder over the runs: 10 items in 4 ways give the bounds 0, 2, 5, 7,
            // 10, so runs of 2, 3, 2 and 3. Runs come out empty only if there are more ways than
            // items, and those are dropped.
            const size_t from = n * k / ways, to = n * (k + 1) / ways;
            if (to > from) runs.emplace_back(items.begin() + long(from), items.begin() + long(to));
        }
        return runs;
    }

    static void setBox(cBVHCollision::Node4& node, int lane, const SbcBox& b) {
        node.minX[lane] = b.min[0];
        node.minY[lane] = b.min[1];
        node.minZ[lane] = b.min[2];
        node.maxX[lane] = b.max[0];
        node.maxY[lane] = b.max[1];
        node.maxZ[lane] = b.max[2];
    }

    // Appends the node for these items (pre-order) and answers its index.
    uint32_t build(const std::vector<uint32_t>& items) {
        if (mKind == 1) {
            // The index is taken before any child is built, so a parent always precedes its
            // children and the root is node 0.
            const uint32_t at = uint32_t(mNodes4.size());
            mNodes4.push_back({});
            const auto runs = items.size() <= 4 ? split(items, items.size()) : split(items, 4);
            // The low four bits mark lanes that lead to a node, the high four lanes that hold an
            // item. Six items split into runs of 1, 2, 1 and 2: lanes 0 and 2 are items (0x50),
            // lanes 1 and 3 nodes (0x0a), giving 0x5a. A lane without a run has neither bit.
            uint8_t flags = 0;
            for (size_t lane = 0; lane < runs.size(); ++lane) {
                uint16_t child;
                if (runs[lane].size() == 1) {
                    flags |= uint8_t(0x10u << lane);
                    child = uint16_t(runs[lane][0]);
                } else {
                    flags |= uint8_t(1u << lane);
                    child = uint16_t(build(runs[lane]));
                }
                // This reference may be taken only after the recursive build() above: that call
                // appends to mNodes4 and can move the array. The same holds for mNodes2 in the
                // binary branch.
                cBVHCollision::Node4& node = mNodes4[at];
                node.child[lane] = child;
                setBox(node, int(lane), boundsOf(runs[lane]));
            }
            // All four flag bytes get the same value.
            std::memset(mNodes4[at].flags, flags, 4);
            return at;
        }
        const uint32_t at = uint32_t(mNodes2.size());
        mNodes2.push_back({});
        const auto runs = split(items, std::min<size_t>(2, items.size()));
        // In the binary layout bits 0 and 1 mark sides A and B as nodes, bits 2 and 3 as items.
        // Three items split into runs of 1 and 2, so A is an item (4) and B a node (2), flags 6. A
        // single item fills side A alone.
        uint8_t flags = 0;
        for (size_t side = 0; side < runs.size(); ++side) {
            uint16_t child;
            if (runs[side].size() == 1) {
                flags |= uint8_t(4u << side);
                child = uint16_t(runs[side][0]);
            } else {
                flags |= uint8_t(1u << side);
                child = uint16_t(build(runs[side]));
            }
            const SbcBox b = boundsOf(runs[side]);
            cBVHCollision::Node2& node = mNodes2[at];
            JxAABB& box = side ? node.boxB : node.boxA;
            box.min = {b.min[0], b.min[1], b.min[2], 0.0f};
            box.max = {b.max[0], b.max[1], b.max[2], 0.0f};
            (side ? node.childB : node.childA) = child;
        }
        mNodes2[at].flags = flags;
        return at;
    }

    const std::vector<SbcBox>& mBoxes;
    int32_t mKind;
    std::vector<cBVHCollision::Node4> mNodes4;
    std::vector<cBVHCollision::Node2> mNodes2;
};

// Six floats make one box, minimum then maximum; a trailing incomplete group is ignored.
std::vector<SbcBox> sbcBoxesOf(const std::vector<float>& flat) {
    std::vector<SbcBox> boxes(flat.size() / 6);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            boxes[i].min[a] = flat[6 * i + a];
            boxes[i].max[a] = flat[6 * i + 3 + a];
        }
    return boxes;
}

bool sbcIsTree(uint32_t kind) { return kind == 0 || kind == 1; }

// Cells along one axis: about sqrt(items / 2) a side, one for an axis without extent.
uint16_t sbcGridCells(uint16_t asked, size_t items, float extent) {
    if (asked) return asked;
    // Written as a negation so that a NaN extent also ends up with one cell.
    if (!(extent > 0.0f)) return 1;
    // 50 items give sqrt(25) = 5 cells a side, so 25 cells with two items each on average; 51
    // items round up to 6. The clamp gives an empty part one cell and stops at 256.
    const double side = std::sqrt(double(items) / 2.0);
    return uint16_t(std::clamp<double>(std::ceil(side), 1.0, 256.0));
}

// The packed table bytes of a block (what it takes from a load block).
uint32_t sbcGridTableBytes(const std::vector<std::vector<uint32_t>>& cells, uint8_t format, bool packed) {
    if (!packed) return 0;
    size_t items = 0;
    for (const auto& c : cells) items += c.size();
    // Eight bytes is the cell record writeGrcoBlock() writes: a count, a zero and the first index.
    // Four cells listing 6 items in format 1 take 32 + 12 = 44 bytes. An item counts once for each
    // cell that lists it.
    return uint32_t(cells.size() * 8 + (format == 0 ? items * 4 : format == 1 ? items * 2 : 0));
}

// Everything about one grid that is needed at two distant places in the output: the item boxes go
// out next to the part structures, the cells at the very end.
struct SbcGridPlan {
    float box[6];
    uint16_t width, height;
    std::vector<std::vector<uint32_t>> cells;
    std::vector<float> itemBoxes;
};

SbcGridPlan sbcPlanGrid(const SbcBox& around, const std::vector<SbcBox>& items, uint16_t width, uint16_t height) {
    SbcGridPlan plan;
    for (int a = 0; a < 3; ++a) {
        plan.box[a] = around.min[a];
        plan.box[3 + a] = around.max[a];
    }
    // The grid lies in the x-z plane, so width follows the x extent and height the z extent; y is
    // only carried along in the box.
    plan.width = sbcGridCells(width, items.size(), around.max[0] - around.min[0]);
    plan.height = sbcGridCells(height, items.size(), around.max[2] - around.min[2]);
    for (const SbcBox& b : items)
        plan.itemBoxes.insert(plan.itemBoxes.end(), {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]});
    plan.cells = gridCellsOf(plan.itemBoxes, plan.box, plan.width, plan.height);
    return plan;
}

// The grid item records of a plan: box minimum, value (the item), box maximum.
void sbcPutGridItems(std::vector<uint8_t>& out, const SbcGridPlan& plan) {
    for (size_t i = 0; i < plan.itemBoxes.size() / 6; ++i) {
        const float* b = &plan.itemBoxes[6 * i];
        const float lo[3] = {b[0], b[1], b[2]}, hi[3] = {b[3], b[4], b[5]};
        sbcPut(out, lo);
        // The cast fixes the field at four bytes, which makes a record of 12 + 4 + 12 = 28 bytes;
        // a bare size_t would change its width with the platform.
        sbcPut(out, uint32_t(i));
        sbcPut(out, hi);
    }
}

}  // namespace

std::vector<uint8_t> writeBvhcBlock(const std::vector<float>& itemBoxes, int32_t kind) {
    const std::vector<SbcBox> boxes = sbcBoxesOf(itemBoxes);
    return SbcTreeBuilder(boxes, kind).block();
}

// Items are visited in ascending order, so each cell's list is ascending too and names an item at
// most once, while an item that spans several cells is listed in each of them.
std::vector<std::vector<uint32_t>> gridCellsOf(const std::vector<float>& itemBoxes, const float box[6],
                                               uint16_t width, uint16_t height) {
    std::vector<std::vector<uint32_t>> cells(size_t(width) * height);
    // Must come before the arithmetic below: a zero count would divide by zero and leave the clamp
    // with an upper bound of -1.
    if (cells.empty()) return cells;
    // The grid's own arithmetic: cell size and its reciprocal in floats, local coordinates
    // from the box minimum, truncation clamped to the grid.
    const float size[2] = {(box[3] - box[0]) / float(width), (box[5] - box[2]) / float(height)};
    // An axis without extent makes this infinite; a coordinate equal to the origin then gives 0 x
    // infinity, a NaN, which cellOf() sends to cell 0.
    const float inv[2] = {1.0f / size[0], 1.0f / size[1]};
    const float origin[2] = {box[0], box[2]};
    const uint16_t count[2] = {width, height};
    auto cellOf = [&](float v, int a) {
        const float local = (v - origin[a]) * inv[a];
        // The range is limited before the conversion because turning an out-of-range float or a
        // NaN into an integer is undefined. With a box from 0 to 10 in 5 cells, 3 lands in cell 1,
        // 6 in cell 3, and the far edge 10 computes 5 and is clamped to 4.
        int32_t c = !(local == local) ? 0 : local <= -32768.0f ? -32768 : local >= 32767.0f ? 32767 : int32_t(local);
        return std::clamp<int32_t>(c, 0, int32_t(count[a]) - 1);
    };
    for (size_t i = 0; i < itemBoxes.size() / 6; ++i) {
        const float* b = &itemBoxes[6 * i];
        const int32_t x0 = cellOf(b[0], 0), x1 = cellOf(b[3], 0), z0 = cellOf(b[2], 1), z1 = cellOf(b[5], 1);
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t x = x0; x <= x1; ++x) cells[size_t(x) + size_t(z) * width].push_back(uint32_t(i));
    }
    return cells;
}

std::vector<uint8_t> writeGrcoBlock(const float box[6], uint16_t width, uint16_t height, uint8_t format, bool packed,
                                    const std::vector<std::vector<uint32_t>>& cells) {
    std::vector<uint8_t> out;
    const uint8_t tag[4] = {'g', 'r', 'c', 'o'};
    out.insert(out.end(), tag, tag + 4);
    sbcPut(out, uint32_t(2009111700));
    const float b[8] = {box[0], box[1], box[2], 0.0f, box[3], box[4], box[5], 0.0f};
    sbcPut(out, b);
    sbcPut(out, width);
    sbcPut(out, height);
    sbcPut(out, format);
    sbcPut(out, uint8_t(packed ? 1 : 0));
    auto putItem = [&](uint32_t item) {
        if (format == 0) sbcPut(out, item);
        else if (format == 1) sbcPut(out, uint16_t(item));
    };
    if (packed) {
        // Running index into the shared item table. Cells of 2, 0 and 3 items get the first
        // indices 0, 2 and 2, and the closing value written after them is the total, 5.
        uint32_t first = 0;
        for (const auto& c : cells) {
            sbcPut(out, uint16_t(c.size()));
            sbcPut(out, uint16_t(0));
            sbcPut(out, first);
            first += uint32_t(c.size());
        }
        sbcPut(out, first);
        if (format <= 1)
            for (const auto& c : cells)
                for (uint32_t item : c) putItem(item);
        return out;
    }
    // A list block without items ends after its header, not even with counts, whereas a packed one
    // still writes its cell records.
    if (format > 1) return out;
    // x is the outer loop although cells are indexed row by row: a 2 x 2 grid is written in the
    // index order 0, 2, 1, 3.
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t z = 0; z < height; ++z) {
            const auto& c = cells[x + size_t(z) * width];
            sbcPut(out, uint32_t(c.size()));
            for (uint32_t item : c) putItem(item);
        }
    return out;
}

// Vertex numbers in a triangle are local to its part and must lie within that part's vertices,
// since they are used here as they come.
std::vector<uint8_t> writeSbc(const SbcWriterMesh& mesh) {
    std::vector<SbcBox> partBoxes;
    std::vector<std::vector<uint8_t>> partBlocks;
    std::vector<SbcGridPlan> partGrids;
    uint32_t triangles = 0, vertices = 0;
    SbcBox all;
    for (const SbcWriterPart& part : mesh.parts) {
        std::vector<SbcBox> triBoxes;
        for (const SbcWriterTriangle& t : part.triangles) {
            SbcBox b;
            for (uint16_t v : t.vertex)
                for (int a = 0; a < 3; ++a) {
                    b.min[a] = std::min(b.min[a], part.vertices[3 * v + a]);
                    b.max[a] = std::max(b.max[a], part.vertices[3 * v + a]);
                }
            triBoxes.push_back(b);
        }
        SbcBox pb;
        for (const SbcBox& b : triBoxes) pb.add(b);
        // A part without triangles gets a zero box in place of the inverted one, and that box also
        // takes part in the mesh bounds.
        if (triBoxes.empty()) pb = SbcBox{{0, 0, 0}, {0, 0, 0}};
        partBoxes.push_back(pb);
        all.add(pb);
        if (sbcIsTree(mesh.partKind)) partBlocks.push_back(SbcTreeBuilder(triBoxes, part.tree ? part.tree : mesh.partTree).block());
        if (mesh.partKind == 2) partGrids.push_back(sbcPlanGrid(pb, triBoxes, part.gridWidth, part.gridHeight));
        triangles += uint32_t(part.triangles.size());
        vertices += uint32_t(part.vertices.size() / 3);
    }
    std::vector<uint8_t> globalBlock;
    if (sbcIsTree(mesh.globalKind)) globalBlock = SbcTreeBuilder(partBoxes, mesh.globalTree).block();
    uint32_t dataSize = 0;
    // Counts the node bytes only; the block headers are written to the file but left out of this
    // size.
    for (const auto& b : partBlocks) dataSize += uint32_t(b.size() - sizeof(cBVHCollision::Header));
    if (!globalBlock.empty()) dataSize += uint32_t(globalBlock.size() - sizeof(cBVHCollision::Header));
    // Holds no plan or one, so that the loops below can treat the mesh's grid like those of the
    // parts.
    std::vector<SbcGridPlan> globalGrid;
    if (mesh.globalKind == 2) {
        SbcBox around = all;
        if (partBoxes.empty()) around = SbcBox{{0, 0, 0}, {0, 0, 0}};
        globalGrid.push_back(sbcPlanGrid(around, partBoxes, mesh.globalGridWidth, mesh.globalGridHeight));
    }
    std::vector<std::vector<uint8_t>> gridBlocks;
    for (const auto* plans : {&partGrids, &globalGrid})
        for (const SbcGridPlan& g : *plans) {
            gridBlocks.push_back(writeGrcoBlock(g.box, g.width, g.height, mesh.gridFormat, mesh.gridPacked, g.cells));
            dataSize += sbcGridTableBytes(g.cells, mesh.gridFormat, mesh.gridPacked);
        }

    std::vector<uint8_t> out;
    const uint8_t magic[4] = {'S', 'B', 'C', 0};
    out.insert(out.end(), magic, magic + 4);
    sbcPut(out, mesh.version);
    sbcPut(out, mesh.globalKind);
    sbcPut(out, mesh.partKind);
    sbcPut(out, uint16_t(mesh.parts.size()));
    sbcPut(out, uint16_t(mesh.attributes.size()));
    sbcPut(out, triangles);  // item-map entries: one per triangle
    sbcPut(out, triangles);
    sbcPut(out, vertices);
    sbcPutZeros(out, 16);
    const float bounds[8] = {all.min[0], all.min[1], all.min[2], 0.0f, all.max[0], all.max[1], all.max[2], 0.0f};
    sbcPut(out, bounds);
    sbcPut(out, dataSize);
    // Running starts of each part's range in the arrays shared by the mesh: parts of 2 and 5
    // triangles start at 0 and 2. The item map has one entry per triangle, so the same number
    // serves for both.
    uint32_t firstTriangle = 0, firstVertex = 0;
    for (size_t p = 0; p < mesh.parts.size(); ++p) {
        const SbcBox& b = partBoxes[p];
        const float box[8] = {b.min[0], b.min[1], b.min[2], 0.0f, b.max[0], b.max[1], b.max[2], 0.0f};
        // Each part record is 80 bytes, the zero runs included; changing one field's width shifts
        // everything after it.
        sbcPut(out, box);
        sbcPutZeros(out, 12);
        sbcPut(out, firstTriangle);  // first item-map entry
        sbcPut(out, uint16_t(mesh.partKind == 2 ? mesh.parts[p].triangles.size() : 0));  // grid items
        sbcPutZeros(out, 2);
        sbcPut(out, firstTriangle);
        sbcPutZeros(out, 4);
        sbcPut(out, firstVertex);
        sbcPutZeros(out, 16);
        firstTriangle += uint32_t(mesh.parts[p].triangles.size());
        firstVertex += uint32_t(mesh.parts[p].vertices.size() / 3);
    }
    for (const auto& b : partBlocks) out.insert(out.end(), b.begin(), b.end());
    for (const SbcGridPlan& g : partGrids) sbcPutGridItems(out, g);
    out.insert(out.end(), globalBlock.begin(), globalBlock.end());
    for (const SbcGridPlan& g : globalGrid) sbcPutGridItems(out, g);
    for (const SbcWriterPart& part : mesh.parts)
        for (const SbcWriterTriangle& t : part.triangles) {
            const float* v0 = &part.vertices[3 * t.vertex[0]];
            const float* v1 = &part.vertices[3 * t.vertex[1]];
            const float* v2 = &part.vertices[3 * t.vertex[2]];
            const float e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
            const float e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
            // Cross product of the two edges from vertex 0, so the winding picks the side:
            // (0,0,0), (1,0,0), (0,0,1) gives (0,-1,0).
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle without area keeps a zero normal, where dividing would write NaNs.
            if (len > 0)
                for (float& c : n) c /= len;
            sbcPut(out, n);
            sbcPut(out, t.vertex);
            sbcPut(out, t.attribute);
            sbcPutZeros(out, 12);
        }
    for (const SbcWriterPart& part : mesh.parts)
        for (size_t v = 0; v + 2 < part.vertices.size(); v += 3) {
            const float xyzw[4] = {part.vertices[v], part.vertices[v + 1], part.vertices[v + 2], 0.0f};
            sbcPut(out, xyzw);
        }
    for (uint32_t word : mesh.attributes) {
        sbcPut(out, word);
        sbcPutZeros(out, 28);
    }
    // Item-map entries of one triangle each: no second triangle (0xffff), the corner bytes
    // 0, 1, 2 and 0, and the triangle's attribute record.
    for (const SbcWriterPart& part : mesh.parts)
        for (size_t t = 0; t < part.triangles.size(); ++t) {
            // The number is local to the part; a reader adds the part's first triangle to it.
            sbcPut(out, uint16_t(t));
            sbcPut(out, uint16_t(0xffff));
            const uint8_t corners[4] = {0, 1, 2, 0};
            sbcPut(out, corners);
            sbcPut(out, part.triangles[t].attribute);
        }
    // The parts' grid blocks come first, in part order, then the mesh's, as they were gathered
    // above.
    for (const auto& b : gridBlocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}
