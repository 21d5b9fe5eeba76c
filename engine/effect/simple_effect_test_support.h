// Test, fuzz and benchmark support of the simple effect: effect lists of billboard, polygon and
// size-billboard entries with their parameter fields, pattern animations of chosen frames,
// vertex lists, and a recording draw set-up (primitive system, draw context and a camera).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/simple_effect_list_builder.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/simple_effect.h"

namespace simpletest {

inline constexpr const char* kAnimPath = "effect\\simple.ean";

// A list entry naming the test animation.
struct Entry : simple_effect_list::Entry {
    Entry() { anim = kAnimPath; }
};

inline std::vector<uint8_t> buildList(const std::vector<Entry>& entries, float fps = 60.0f) {
    return simple_effect_list::build(std::vector<simple_effect_list::Entry>(entries.begin(), entries.end()), fps);
}

// One animation entry per list of frames; each frame is (x, y, w, h) on a texture of `size`.
struct Frame {
    uint16_t x, y, w, h;
};
inline std::vector<uint8_t> buildAnimData(const std::vector<std::vector<Frame>>& entries, float size = 256.0f) {
    const uint32_t table = uint32_t(entries.size()) * rEffectAnim::kEntrySize;
    std::vector<uint8_t> data(table);
    for (size_t e = 0; e < entries.size(); ++e) {
        const uint32_t offset = uint32_t(data.size());
        std::memcpy(&data[e * rEffectAnim::kEntrySize], &offset, 4);
        const uint16_t count = uint16_t(entries[e].size());
        std::memcpy(&data[e * rEffectAnim::kEntrySize + 4], &count, 2);
        for (const Frame& f : entries[e]) {
            rEffectAnim::PatternRecord r{f.x, f.y, f.w, f.h, f.x / size, f.y / size, (f.x + f.w) / size, (f.y + f.h) / size};
            const auto* p = reinterpret_cast<const uint8_t*>(&r);
            data.insert(data.end(), p, p + sizeof(r));
        }
    }
    return data;
}

// Fills an animation resource with the entries.
inline bool fillAnim(rEffectAnim& anim, const std::vector<std::vector<Frame>>& entries) {
    const std::vector<uint8_t> data = buildAnimData(entries);
    if (!anim.allocData(uint32_t(data.size()))) return false;
    std::memcpy(anim.getData(), data.data(), data.size());
    return true;
}

// Fills a vertex resource with the points.
inline bool fillVertices(rVertices& vertices, const std::vector<JxVector3>& points) {
    if (!vertices.allocData(uint32_t(points.size() * rVertices::kVertexSize))) return false;
    std::vector<uint8_t> file;
    const auto put = [&file](uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    put(rVertices::kMagic);
    put(rVertices::kVersion);
    put(uint32_t(points.size() * rVertices::kVertexSize));
    put(uint32_t(points.size()));
    for (const JxVector3& p : points) {
        uint32_t w[3];
        std::memcpy(w, &p, 12);
        put(w[0]);
        put(w[1]);
        put(w[2]);
        put(0);
    }
    JxMemoryStream in(file.data(), uint32_t(file.size()), JxMemoryStream::kModeRead);
    return vertices.load(&in);
}

// A camera at `eye` looking at `target` (right-handed view, 60 degree field of view).
inline void cameraMatrices(const JxVector3& eye, const JxVector3& target, JxMatrix44& view, JxMatrix44& proj,
                           float aspect = 1.0f) {
    setLookAtRH(view, eye, target, JxVector3{0.0f, 1.0f, 0.0f, 0.0f});
    setPerspectiveFovRH(proj, 1.0f, 100000.0f, 1.0471976f, aspect);
}

}  // namespace simpletest
