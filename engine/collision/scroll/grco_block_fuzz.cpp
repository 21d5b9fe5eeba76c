// libFuzzer target: a 'grco' grid block over arbitrary bytes, read once with its tables on the
// heap and once into a load block. A refused block must leave the grid empty; an accepted one
// is walked with a box around everything, a segment and a ray across its box and a vertical ray
// through its middle: every visited cell must lie inside the grid, every item be one the cell
// lists, and the slot's query depth come back to 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/grid_collision.h"
#include "engine/collision/scroll/scroll_fuzz_support.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

namespace {

int32_t grcoFuzzCell(void* user, uint32_t x, uint32_t z, uint32_t item, void*, const GridStampInfo* stamp) {
    const auto* grid = static_cast<const cGridCollision*>(user);
    if (x >= grid->getWidth() || z >= grid->getHeight() || stamp->depth != 0) std::abort();
    if (item != cGridCollision::kNoItem) {
        bool listed = false;
        grid->forEachItem(x, z, [&](uint32_t i) { listed = listed || i == item; });
        if (!listed) std::abort();
    }
    return int32_t(item & 1);
}

void grcoFuzzWalk(const cGridCollision& grid, JxGeomAABB& everything) {
    // Cells without items cost one call each and take no room in the block: a 46-byte block
    // can promise four billion of them. Walks over those stay small.
    if (grid.getItemFormat() == cGridCollision::kNoItems && uint64_t(grid.getWidth()) * grid.getHeight() > (1u << 16))
        return;
    const JxAABB& b = grid.getBox();
    JxGeomLineSegment segment;
    segment.mLineSegment.p0 = b.min;
    segment.mLineSegment.p1 = b.max;
    JxGeomRay ray;
    ray.mRay.from = {b.min.x - 1.0f, 0.5f * (b.min.y + b.max.y), b.max.z + 1.0f, 0.0f};
    ray.mRay.dir = {b.max.x - b.min.x + 1.0f, 0.0f, b.min.z - b.max.z - 1.0f, 0.0f};
    JxGeomRayY down;
    down.mRayY = {0.5f * (b.min.x + b.max.x), b.max.y + 1.0f, 0.5f * (b.min.z + b.max.z), -1.0f};
    const JxGeometry* shapes[] = {&everything, &segment, &ray, &down};
    for (const JxGeometry* shape : shapes) {
        grid.traverseAll(shape, const_cast<cGridCollision*>(&grid), grcoFuzzCell, nullptr, 0);
        grid.traverse(shape, const_cast<cGridCollision*>(&grid), grcoFuzzCell, nullptr, 40, true);
        if (grid.getDepth(0) != 0 || grid.getDepth(40) != 0) std::abort();
    }
}

bool grcoFuzzEmpty(const cGridCollision& grid) {
    return !grid.getPackedCells() && !grid.getListCells() && !grid.getItems() && !grid.getWidth() && !grid.getHeight();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JxGeomAABB everything = scrollFuzzEverythingBox();
    std::vector<uint8_t> bytes(data, data + size);
    {
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        JxStreamReader reader(&stream, 4096);
        cGridCollision grid;
        if (grid.read(&reader, nullptr)) grcoFuzzWalk(grid, everything);
        else if (!grcoFuzzEmpty(grid)) std::abort();
    }
    // Into a load block no larger than the input: a block whose tables are larger is refused.
    std::vector<uint8_t> block(size + 16);
    LoadCursor cursor{block.data(), 0, uint32_t(size)};
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    JxStreamReader reader(&stream, 4096);
    cGridCollision grid;
    if (grid.read(&reader, &cursor)) {
        if (cursor.offset > cursor.size) std::abort();
        grcoFuzzWalk(grid, everything);
    } else if (!grcoFuzzEmpty(grid)) {
        std::abort();
    }
    return 0;
}
