// libFuzzer target: geometry resource files over arbitrary bytes. A load that succeeds must save
// a file that a fresh resource loads and saves again byte for byte, and its node must update
// (world shapes and boxes) without a model; a load that fails must leave no node.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/core/jx_stream.h"

namespace {

bool geo2FuzzLoad(rGeometry2& r, const uint8_t* data, size_t size) {
    uint8_t none = 0;
    JxMemoryStream stream(size ? const_cast<uint8_t*>(data) : &none, uint32_t(size), 1);
    return r.load(&stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rGeometry2 first;
    const bool ok = geo2FuzzLoad(first, data, size);
    if (!ok) {
        if (first.getGeometry() != nullptr) std::abort();
        return 0;
    }
    if (rGeometry2::cGeometryArray* node = first.getGeometry()) {
        node->resetSweptSpheres();
        node->update();
        node->updateAllBounds();
    }
    const std::vector<uint8_t> once = nCollision::saveGeometry2(first);
    if (!first.getGeometry()) return 0;
    if (once.empty()) std::abort();
    rGeometry2 second;
    if (!geo2FuzzLoad(second, once.data(), once.size())) std::abort();
    const std::vector<uint8_t> twice = nCollision::saveGeometry2(second);
    if (twice != once) {
        size_t at = 0;
        while (at < once.size() && at < twice.size() && once[at] == twice[at]) ++at;
        std::fprintf(stderr, "resaved file differs at byte %zu of %zu / %zu\n", at, once.size(), twice.size());
        for (size_t i = at > 24 ? at - 24 : 0; i < at + 8 && i < once.size() && i < twice.size(); ++i)
            std::fprintf(stderr, "%zu: %02x %02x\n", i, once[i], twice[i]);
        std::abort();
    }
    return 0;
}
