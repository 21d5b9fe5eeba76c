// libFuzzer target: an "sbc" static collision file over arbitrary bytes. A load that fails must
// leave the resource empty; a load that succeeds must let every walk reach only records that
// exist: each part's tree is walked with a box around everything, and every reported triangle's
// vertices and attribute are read.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/scroll/scroll_fuzz_support.h"
#include "engine/core/jx_stream.h"

namespace {

struct SbcFuzzWalk {
    const rCollision* res;
    const JxGeometry* shape;
    uint32_t part;
    float sum;
};

int32_t sbcFuzzTriangle(void* user, void*, uint32_t item, uint32_t) {
    auto* w = static_cast<SbcFuzzWalk*>(user);
    const rCollision::Part& part = w->res->getParts()[w->part];
    const rCollision::Triangle& t = w->res->getTriangles()[part.firstTriangle + w->res->getItemMap()[part.firstItem + item].triangle];
    for (uint16_t v : t.vertex) w->sum += w->res->getVertices()[part.firstVertex + v].x;
    w->sum += float(w->res->getAttributes()[t.attribute].word & 1);
    return 0;
}

int32_t sbcFuzzPart(void* user, void* info, uint32_t item, uint32_t) {
    auto* w = static_cast<SbcFuzzWalk*>(user);
    if (item >= w->res->getPartCount()) std::abort();
    w->part = item;
    return w->res->traversePart(item, w->shape, w, sbcFuzzTriangle, info, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JxGeomAABB box = scrollFuzzEverythingBox();
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollision res;
    if (!res.load(&stream)) {
        if (res.getPartCount() || res.getTriangleCount() || res.getParts() || res.getLoadBlockSize()) std::abort();
        return 0;
    }
    SbcFuzzWalk walk{&res, &box, 0, 0.0f};
    res.traverseParts(&box, &walk, sbcFuzzPart, nullptr, 0);
    for (uint32_t p = 0; p < res.getPartCount(); ++p) {
        walk.part = p;
        res.traversePart(p, &box, &walk, sbcFuzzTriangle, nullptr, 45);
    }
    return walk.sum == 12345.0f ? 1 : 0;
}
