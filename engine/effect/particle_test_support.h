// Test support of the particle code: the quad test kind and its helpers
// (particle_quad_kind.h) and RecordingBatch, a primitive system and draw context whose batch
// keeps what particle draws wrote (tags, vertices, attached constant records).
#pragma once

#include <cstring>
#include <vector>

#include "engine/effect/particle_quad_kind.h"
#include "engine/render/primitive_system.h"
#include "engine/render/primitive_test_support.h"

namespace particletest {

// A primitive system and one draw context; the context's batch records what draws write.
struct RecordingBatch {
    prim_test::PrimSystem prim;
    prim_test::PrimContext context;

    RecordingBatch() { prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 0); }
    cPrim& batch() { return *prim.system.getBatch(0); }
    // A new frame, as the main system's frame begin and a unit draw give it: the batches and the
    // tag and vertex pools back to their starts, one group opened on the context's batch.
    // (Emptying the batch alone leaves its tag groups open and the pools used, so frame after
    // frame the groups stack up and the pools run dry.)
    void beginFrame() {
        prim.system.beginFrameFor(1);
        prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 0);
    }
    // Tags of the open group, in the order written.
    std::vector<PrimTag> tags() {
        std::vector<PrimTag> out;
        const PrimTagFrame& f = batch().getTagList().getTopFrame();
        for (uint32_t i = 0; i < f.count; ++i) out.push_back(f.tagStart[i]);
        return out;
    }
    // The vertices a tag names.
    std::vector<QuadVertex> vertices(const PrimTag& tag) {
        const uint8_t* start = prim.system.getVertexManager()->getStart() + tag.vertices;
        std::vector<QuadVertex> out(tag.vertexCount);
        std::memcpy(out.data(), start, out.size() * sizeof(QuadVertex));
        return out;
    }
};

}  // namespace particletest
