// libFuzzer target: geometry group ("geog") and gated group set ("geo3") files over arbitrary
// bytes; the magic picks the class (other bytes go to both). A load that succeeds must save a
// file that a fresh resource loads and saves again byte for byte; a failed load leaves nothing
// in the lists. Lookups by position and unique id stay inside the lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/core/jx_stream.h"

namespace {

template <class R>
bool geoGroupFuzzLoad(R& r, const uint8_t* data, size_t size) {
    uint8_t none = 0;
    JxMemoryStream stream(size ? const_cast<uint8_t*>(data) : &none, uint32_t(size), 1);
    return r.load(&stream);
}

void geoGroupFuzzGroup(const uint8_t* data, size_t size) {
    rGeometry2Group first;
    if (!geoGroupFuzzLoad(first, data, size)) {
        if (first.getGeometryResourceNum() != 0) std::abort();
        return;
    }
    for (uint32_t i = 0; i < first.getGeometryResourceNum(); ++i) {
        rGeometry2* r = first.getGeometryResource(i);
        if (r && r->mpParentResource != &first) std::abort();
        if (r && r->getGeometry()) r->getGeometry()->update();
    }
    const std::vector<uint8_t> once = nCollision::saveGeometryGroup(first);
    if (once.empty()) std::abort();
    rGeometry2Group second;
    if (!geoGroupFuzzLoad(second, once.data(), once.size())) std::abort();
    if (nCollision::saveGeometryGroup(second) != once) std::abort();
}

void geoGroupFuzzSet(const uint8_t* data, size_t size) {
    rGeometry3 first;
    if (!geoGroupFuzzLoad(first, data, size)) {
        if (first.getGroupNum() != 0) std::abort();
        return;
    }
    for (uint32_t id = 0; id < first.getUniqueIdCount() + 2; ++id) {
        rGeometry3::Group* g = first.getGroupByUniqueId(id);
        if (g) g->update();
    }
    if (first.getGroup(first.getGroupNum()) != nullptr) std::abort();
    const std::vector<uint8_t> once = nCollision::saveGeometry3(first);
    if (once.empty()) std::abort();
    rGeometry3 second;
    if (!geoGroupFuzzLoad(second, once.data(), once.size())) std::abort();
    if (nCollision::saveGeometry3(second) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "geog", 4) == 0) {
        geoGroupFuzzGroup(data, size);
    } else if (size >= 4 && std::memcmp(data, "geo3", 4) == 0) {
        geoGroupFuzzSet(data, size);
    } else {
        geoGroupFuzzGroup(data, size);
        geoGroupFuzzSet(data, size);
    }
    return 0;
}
