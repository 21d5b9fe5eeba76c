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
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/simple_effect.h"

namespace simpletest {

inline constexpr uint32_t kParamBlockBytes = 0x200;
inline constexpr const char* kAnimPath = "effect\\simple.ean";

// One entry of a simple-effect list: its kind, seeds, placement and parameter fields by offset.
struct Entry {
    uint8_t kind = uSimpleEffect::kTypeBillboard;
    std::vector<int32_t> seeds = {7};
    JxVector3 placement = {0.0f, 0.0f, 0.0f, 0.0f};
    std::map<uint32_t, uint8_t> bytes;
    std::map<uint32_t, uint16_t> halves;
    std::map<uint32_t, uint32_t> words;
    std::map<uint32_t, float> floats;
    // With a fade block: its flags (0x2000 enables) and nearOut, nearIn, farIn, farOut.
    bool fadeBlock = false;
    uint16_t fadeFlags = uSimpleEffect::kFadeEnable;
    float fade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string anim = kAnimPath;
    std::string texture;

    // Plain defaults: colour A opaque white, running looping animation, scale 1, corner scales 1.
    Entry() {
        words[uSimpleEffect::kParamColorA] = 0xFFFFFFFFu;
        halves[uSimpleEffect::kParamAnimFlags] = 0x3;
        floats[uSimpleEffect::kParamScale] = 1.0f;
        for (uint32_t i = 0; i < 4; ++i) floats[uSimpleEffect::kParamCornerScale + 4 * i] = 1.0f;
    }
};

inline std::vector<uint8_t> buildList(const std::vector<Entry>& entries, float fps = 60.0f) {
    EffectListBuilder b(uint16_t(entries.size()), uint16_t(entries.size()));
    b.baseFps = fps;
    for (uint16_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const uint32_t joint = b.setJoint(i);
        b.setF32(joint + 0x20, e.placement.x);
        b.setF32(joint + 0x24, e.placement.y);
        b.setF32(joint + 0x28, e.placement.z);
        const uint32_t main = b.addMainBlock();
        b.at(main)[0x0f] = uint8_t(e.seeds.size());
        // Seeds beyond the main block are counted but not written.
        for (uint32_t s = 0; s < e.seeds.size() && 0x14 + 4 * s <= rEffectList::kMainBlockSize; ++s)
            b.setU32(main + 0x10 + 4 * s, uint32_t(e.seeds[s]));
        const uint32_t param = b.addBlock(kParamBlockBytes + (e.fadeBlock ? uSimpleEffect::kFadeBlockSize : 0));
        b.setTexturedPaths(param, e.texture, "", "", e.anim);
        for (const auto& [o, v] : e.bytes) b.at(param + o)[0] = v;
        for (const auto& [o, v] : e.halves) b.setU16(param + o, v);
        for (const auto& [o, v] : e.words) b.setU32(param + o, v);
        for (const auto& [o, v] : e.floats) b.setF32(param + o, v);
        if (e.fadeBlock) {
            const uint32_t fade = param + kParamBlockBytes;
            b.at(param + uSimpleEffect::kParamSubBlocks)[0] |= 1;
            b.setU16(param + uSimpleEffect::kParamFadeBlock, uint16_t(kParamBlockBytes));
            b.setU16(fade + uSimpleEffect::kFadeFlags, e.fadeFlags);
            for (uint32_t k = 0; k < 4; ++k) b.setF32(fade + uSimpleEffect::kFadeDistances + 4 * k, e.fade[k]);
        }
        b.setEntry(i, main, uint8_t(i), param, e.kind);
    }
    return b.build();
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
