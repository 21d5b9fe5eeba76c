// libFuzzer target: an "obc" collision object file over arbitrary bytes. A refused load must
// leave the resource empty; a load that succeeds holds only shapes of the accepted types, each
// with its word, answers their bounds, and saves to bytes that load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/collision/resource/collision_object.h"
#include "engine/core/jx_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollisionObj res;
    if (!res.load(&stream)) {
        if (res.getPartCount() || res.getRecordCount() || res.getPart(0)) std::abort();
        return 0;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < res.getPartCount(); ++i) {
        const rCollisionObj::cPartsData* p = res.getPart(i);
        if (!p) std::abort();
        for (uint32_t k = 0; k < p->getGeometryCount(); ++k) {
            const JxGeometry* g = p->getGeometry(k);
            if (!g || !rCollisionObj::isAcceptedShapeType(g->getType())) std::abort();
            JxAABB box;
            g->getAABB(&box);
            sum += box.min.x + float(p->getGeometryWord(k) & 1);
        }
    }
    for (uint32_t i = 0; i < res.getRecordCount() * 32; ++i) sum += res.getRecords()[i];
    JxMemoryStream out;
    if (!res.save(&out)) std::abort();
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + out.tell());
    rCollisionObj again;
    JxMemoryStream in(saved.data(), uint32_t(saved.size()), 1);
    if (!again.load(&in)) std::abort();
    JxMemoryStream out2;
    again.save(&out2);
    if (out2.tell() != saved.size() || std::memcmp(out2.getBuffer(), saved.data(), saved.size()) != 0) std::abort();
    return sum == 12345.0f ? 1 : 0;
}
