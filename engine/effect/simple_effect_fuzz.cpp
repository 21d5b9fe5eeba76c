// libFuzzer target: a simple effect over an arbitrary effect list and vertex list. The input is
// a 4-byte length L, L bytes of "efl" and the rest as "vts". When both load, every entry (up to
// 8) is played: the unit is given the list, the entry and the vertices, moved three times and
// drawn with every draw kind 0-11 into a recording primitive batch. No vertex written may hold
// a position that is not finite, and the particle count must match the list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/simple_effect.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/primitive_system.h"

namespace {

template <class R>
R* loadResource(const uint8_t* data, size_t size) {
    auto* r = static_cast<R*>(R::DTI.newInstance());
    if (!r) return nullptr;
    JxMemoryStream in(const_cast<uint8_t*>(data), uint32_t(size), JxMemoryStream::kModeRead);
    if (!r->load(&in)) {
        r->release();
        return nullptr;
    }
    return r;
}

void checkTags(sPrimitive& primitives, cPrim& batch) {
    const cPrimTagList& list = batch.getTagList();
    for (uint32_t i = 0; i < list.getTopCount(); ++i) {
        const PrimTag* tag = primitives.resolveTag(list.getTopEntries()[i]);
        const uint8_t* v = tag ? primitives.resolveVertices(*tag) : nullptr;
        if (!v || tag->vertexCount != 4) __builtin_trap();
        for (uint32_t k = 0; k < 4; ++k) {
            float xyz[3];
            std::memcpy(xyz, v + 32 * k, 12);
            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    uint32_t listBytes;
    std::memcpy(&listBytes, data, 4);
    if (listBytes > size - 4) return 0;
    effecttest::StubResources resources;
    sEffect effects;
    rEffectList* list = loadResource<rEffectList>(data + 4, listBytes);
    rVertices* vertices = loadResource<rVertices>(data + 4 + listBytes, size - 4 - listBytes);
    if (list && vertices && vertices->getVertexNum() <= 4096) {
        sPrimitive primitives(1u << 20, 48 * 8192);
        primitives.beginFrameFor(1);
        draw_test::TestFrameMemory memory;
        std::vector<cDraw::CommandEntry> area(8192);
        cDraw draw;
        draw.setFrameMemory(&memory);
        draw.begin(area.data(), uint32_t(area.size()));
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 30, -100, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 10000.0f, 1.0f, 1.0f);
        draw.setCamera(view, proj, JxRect{0, 0, 64, 64}, 100.0f);
        const uint32_t entries = list->getListNum() < 8 ? list->getListNum() : 8;
        for (uint32_t e = 0; e < entries; ++e) {
            uSimpleEffect unit;
            unit.setListNo(e);
            unit.setEffectList(list);
            unit.setListNo(e);
            unit.setVertices(vertices);
            for (uint32_t m = 0; m < 3; ++m) unit.move();
            if (unit.mParticleNum > vertices->getVertexNum()) __builtin_trap();
            if (!unit.isReady()) continue;
            const uint8_t kind = unit.mDrawKind;
            for (uint8_t k = 0; k < uSimpleEffect::kDrawKinds; ++k) {
                // The fade kinds need the entry's fade block; others draw any particle type.
                if (k >= uSimpleEffect::kFadeKindOffset && kind < uSimpleEffect::kFadeKindOffset) continue;
                unit.mDrawKind = k;
                if (primitives.prepareUnitDraw(&draw, nullptr, 0, 1) != 0) break;
                unit.draw(&draw);
                checkTags(primitives, *primitives.getBatch(0));
            }
            unit.setVertices(nullptr);
        }
    }
    if (list) list->release();
    if (vertices) vertices->release();
    return 0;
}
