// libFuzzer target: a "dsbc" skinned collision mesh over arbitrary bytes. A refused load must
// leave the resource empty; a load that succeeds must keep every index inside its array (each
// is followed here as the skinning and the queries follow it), and its save must load again to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/collision/resource/dynamic_sbc.h"
#include "engine/core/jx_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rDynamicSbc res;
    if (!res.load(&stream)) {
        if (res.getVertexCount() || res.getTriangleCount() || res.getPartCount() || res.getPositions() ||
            res.getParts())
            std::abort();
        return 0;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < res.getPartCount(); ++i) {
        const rDynamicSbc::Part& p = res.getParts()[i];
        if (p.number >= 256) std::abort();
        for (uint32_t k = 0; k < p.count; ++k) {
            const rDynamicSbc::Triangle& t = res.getTriangles()[p.triangles[k]];
            for (uint16_t v : t.vertex) {
                const rDynamicSbc::BoneIndices& b = res.getBoneIndices()[v];
                for (uint8_t j : b.bone) sum += res.getBones()[j].bind.m[3][0];
                sum += res.getPositions()[v].x * res.getWeights()[v].x;
            }
            sum += float(res.getAttributes()[t.attribute].word & 1);
        }
    }
    for (uint32_t j = 0; j < 256; ++j)
        if (res.getJointMap()[j] != 0xff) sum += res.getBones()[res.getJointMap()[j]].bind.m[0][0];
    JxMemoryStream out;
    if (!res.save(&out)) std::abort();
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    rDynamicSbc again;
    JxMemoryStream in(saved.data(), uint32_t(saved.size()), 1);
    if (!again.load(&in)) std::abort();
    JxMemoryStream out2;
    again.save(&out2);
    if (out2.tell() != saved.size() || std::memcmp(out2.getBuffer(), saved.data(), saved.size()) != 0) std::abort();
    return sum == 12345.0f ? 1 : 0;
}
