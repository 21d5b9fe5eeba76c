// libFuzzer target: the strip loader over arbitrary bytes. A loaded strip is sampled at every
// part, vertex, segment and triangle its counts name, unbound and skinned to a small model, and
// no output may be NaN when the stored values are finite; the save/reload round trip must give
// the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/effect/effect_resource_fuzz_support.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/effect_test_support.h"
#include "engine/model/model_unit.h"

namespace {

bool finite(const JxVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether every stored float of the part is small enough that sums of a few products stay finite.
bool tame(const rEffectStrip& strip, uint32_t part) {
    const uint8_t* p = strip.getParamBuff();
    uint32_t offset;
    std::memcpy(&offset, p + 4 * part, 4);
    const uint32_t n = strip.getVertexNum(part);
    for (uint32_t v = 0; v < n; ++v) {
        for (const uint32_t field : {0u, 4u, 8u, 16u, 20u, 24u}) {
            float f;
            std::memcpy(&f, p + offset + 8 + 32 * v + field, 4);
            if (!(std::fabs(f) < 1e6f)) return false;
        }
    }
    return true;
}

void sample(const rEffectStrip& strip, uModel* model) {
    const JxVector3 scale = {1.5f, -2.0f, 0.5f, 0.0f}, offset = {1.0f, 2.0f, 3.0f, 0.0f};
    for (uint32_t part = 0; part < strip.mPartsNum && part < 64; ++part) {
        const uint32_t n = strip.getVertexNum(part), t = strip.getTriangleNum(part);
        const bool check = tame(strip, part);
        JxVector3 pos, nor;
        for (uint32_t v = 0; v < n && v < 256; ++v) {
            const uint32_t b = (v + 1) % n, c = (v + 2) % n;
            strip.getVertex(part, v, pos, nor, scale);
            strip.getLinePoint(part, v, b, 0.3f, pos, nor, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getHermitePoint(part, v, b, c, 0.6f, pos, nor, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getCubicPoint(part, v, b, c, (v + 3) % n, v % 3, 0.4f, pos, nor, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getBoundCubicPoint(part, v, b, c, (v + 3) % n, 2, 0.7f, pos, nor, offset, model, 2, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getBoundVertex(part, v, pos, nor, offset, model, 3, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getBoundHermitePoint(part, v, b, c, 0.5f, pos, nor, offset, model, 1, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
        }
        for (uint32_t k = 0; k < t && k < 256; ++k) {
            strip.getTrianglePoint(part, k, 0.2f, 0.3f, 0.5f, pos, nor, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
            strip.getBoundTrianglePoint(part, k, 0.2f, 0.3f, 0.5f, pos, nor, offset, model, 0, scale);
            if (check && (!finite(pos) || !finite(nor))) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    effecttest::StubResources resources;
    auto* resource = static_cast<rModel*>(resources.provide(&rModel::DTI, "model"));
    resource->setJointCount(4);
    uModel model;
    model.setModel(resource);
    effect_fuzz::loadAndRoundTrip<rEffectStrip>(data, size, [&](const rEffectStrip& strip) {
        sample(strip, nullptr);
        sample(strip, &model);
    });
    model.setModel(nullptr);
    return 0;
}
