// libFuzzer target: an "sbch" height-field file over arbitrary bytes. A load that fails must
// leave the resource empty; a load that succeeds must let its walk and lookups reach only
// records that exist: every quad a box around everything reports is read whole (corners,
// normals, attributes), and every cell's lookups are made, as are some just outside the grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/scroll_fuzz_support.h"
#include "engine/collision/system/height_field.h"
#include "engine/core/jx_stream.h"

namespace {

struct SbchFuzzWalk {
    const rCollisionHeightField* res;
    float sum;
};

int32_t sbchFuzzQuad(void* user, uint32_t x, uint32_t z, uint32_t quad, void*, const GridStampInfo* stamp) {
    auto* w = static_cast<SbchFuzzWalk*>(user);
    if (quad >= w->res->getQuadNum()) std::abort();
    JxVector4 t0[3], t1[3], a, b, c, d;
    if (!w->res->getCellTriangles(t0, t1, &a, &b, &c, &d, quad)) std::abort();
    w->sum += t0[0].y + t1[2].y + a.x + d.z;
    if (const float* n = w->res->getCellNormal(int32_t(x), int32_t(z), 1)) w->sum += n[1];
    if (const rCollision::Attribute* at = w->res->getCellAttribute(int32_t(x), int32_t(z), 0)) w->sum += float(at->word & 1);
    w->sum += w->res->isCellUnvisited(int32_t(x), int32_t(z), *stamp) ? 1.0f : 0.0f;
    return 1;
}

int32_t sbchFuzzItem(void* user, void*, uint32_t quad, uint32_t) {
    const auto* res = static_cast<const rCollisionHeightField*>(user);
    if (quad >= res->getQuadNum()) std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JxGeomAABB everything = scrollFuzzEverythingBox();
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollisionHeightField res;
    if (!res.load(&stream)) {
        if (res.getGrid() || res.getQuads() || res.getQuadNum() || res.getHeights() || res.getAttributes()) std::abort();
        return 0;
    }
    SbchFuzzWalk walk{&res, 0.0f};
    res.traverse(&everything, &walk, sbchFuzzQuad, nullptr, 0);
    res.traverseQuads(&everything, &res, sbchFuzzItem, nullptr, 3);
    res.traverseQuadsFirst(&everything, &res, sbchFuzzItem, nullptr, 3);
    const cGridCollision* grid = res.getGrid();
    const GridStampInfo stamp{1, 0, 0};
    for (int32_t z = -1; z <= int32_t(grid->getHeight()); ++z)
        for (int32_t x = -1; x <= int32_t(grid->getWidth()); ++x) {
            const uint32_t quad = res.getGridCellItem(x, z);
            if (quad != rCollisionHeightField::kNoCell && quad >= res.getQuadNum()) std::abort();
            if (const float* n = res.getCellNormal(x, z, 0)) walk.sum += n[0];
            if (res.getCellAttribute(x, z, 1)) walk.sum += 1.0f;
            walk.sum += res.isCellUnvisited(x, z, stamp) ? 1.0f : 0.0f;
        }
    if (res.getEntry(res.getQuadNum())) std::abort();
    return walk.sum == 12345.0f ? 1 : 0;
}
