// libFuzzer target: a "hul" convex hull file over arbitrary bytes. A refused load must leave the
// resource empty; a load that succeeds must give rows within the stride and indices below the
// point count, so that support walks along any direction, the bounds and a save reach only
// what the hull holds, and the saved bytes load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/collision/resource/convex_hull.h"
#include "engine/core/jx_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rConvexHull res;
    if (!res.load(&stream)) {
        if (res.getPointCount() || res.getPoints() || res.getNeighbourCounts() || res.getNeighbourStride()) std::abort();
        return 0;
    }
    const uint32_t n = res.getPointCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (res.getNeighbourCounts()[i] > res.getNeighbourStride()) std::abort();
        for (uint32_t k = 0; k < res.getNeighbourCounts()[i]; ++k)
            if (res.getNeighbourRow(i)[k] >= n) std::abort();
    }
    cGeomConvexHull hull;
    hull.setResource(&res);
    float sum = 0.0f;
    const JxVector3 dirs[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0.3f, 0.5f, -0.8f, 0}, {0, 0, 0, 0}};
    for (const JxVector3& d : dirs) {
        JxVector3 s;
        hull.getSupport(&s, d);
        if (hull.findSupportIndex(d) >= (n ? n : 1)) std::abort();
        sum += s.x;
    }
    JxAABB box;
    hull.getAABB(&box);
    JxSphere sphere;
    hull.getBoundingSphere(&sphere);
    sum += box.min.x + sphere.r;
    JxMemoryStream out;
    if (!res.save(&out)) std::abort();
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    rConvexHull again;
    JxMemoryStream in(saved.data(), uint32_t(saved.size()), 1);
    if (!again.load(&in)) std::abort();
    JxMemoryStream out2;
    again.save(&out2);
    if (out2.tell() != saved.size() || std::memcmp(out2.getBuffer(), saved.data(), saved.size()) != 0) std::abort();
    hull.setResource(nullptr);
    return sum == 12345.0f ? 1 : 0;
}
