// libFuzzer target: the vertex-list loader over arbitrary bytes. Every vertex of a loaded list is
// read as the simple effect reads it (count x 16 bytes), which must lie inside the data block;
// the list is saved and the saved file loads again and saves the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_resource_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    effect_fuzz::loadAndRoundTrip<rVertices>(data, size, [](const rVertices& vertices) {
        if (uint64_t(vertices.getVertexNum()) * rVertices::kVertexSize > vertices.getDataSize())
            __builtin_trap();
        volatile float sum = 0;
        for (uint32_t i = 0; i < vertices.getVertexNum(); ++i) {
            float xyz[3];
            std::memcpy(xyz, vertices.getData() + i * rVertices::kVertexSize, sizeof(xyz));
            sum = sum + xyz[0] + xyz[1] + xyz[2];
        }
        (void)sum;
    });
    return 0;
}
