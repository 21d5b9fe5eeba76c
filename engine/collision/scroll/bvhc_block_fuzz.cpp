// libFuzzer target: a "BVHC" hierarchy block over arbitrary bytes, read without a load block.
// A refused block must leave the tree empty; an accepted one is walked on a query stack and
// recursively with a box around everything, and every reported item must be below the item
// count.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/scroll_fuzz_support.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

namespace {

int32_t bvhcFuzzItem(void* user, void*, uint32_t item, uint32_t) {
    const auto* tree = static_cast<const cBVHCollision*>(user);
    if (item >= tree->getItemCount()) std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JxGeomAABB box = scrollFuzzEverythingBox();
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    JxStreamReader reader(&stream, 4096);
    cBVHCollision tree;
    if (!tree.read(&reader, nullptr)) {
        if (tree.getNodes2() || tree.getNodes4() || tree.getHeader().magic) std::abort();
        return 0;
    }
    const int32_t a = tree.traverse(&box, &tree, bvhcFuzzItem, nullptr, 0);
    const int32_t b = tree.traverse(&box, &tree, bvhcFuzzItem, nullptr, 45);
    if (a != b || cBVHCollision::getStackDepth(0) != 0) std::abort();
    tree.traverseFirst(&box, &tree, bvhcFuzzItem, nullptr, 0);
    return 0;
}
