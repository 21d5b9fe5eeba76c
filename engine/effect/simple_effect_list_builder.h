// SimpleEffectEntry and buildSimpleEffectList: effect lists of billboard, polygon and
// size-billboard entries for the simple effect, described by their parameter fields, for the
// default data, the tests, the fuzz seeds and the benchmark. Entry i lies on joint i, whose
// record carries the entry's placement offset; the parameter block is 0x200 bytes, followed by
// the fade block when the entry has one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/vector_types.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/simple_effect.h"

namespace simple_effect_list {

inline constexpr uint32_t kParamBlockBytes = 0x200;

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
    std::string anim;
    std::string texture;

    // Plain defaults: colour A opaque white, running looping animation, scale 1, corner scales 1.
    Entry() {
        words[uSimpleEffect::kParamColorA] = 0xFFFFFFFFu;
        halves[uSimpleEffect::kParamAnimFlags] = 0x3;
        floats[uSimpleEffect::kParamScale] = 1.0f;
        for (uint32_t i = 0; i < 4; ++i) floats[uSimpleEffect::kParamCornerScale + 4 * i] = 1.0f;
    }
};

inline std::vector<uint8_t> build(const std::vector<Entry>& entries, float fps = 60.0f) {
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

}  // namespace simple_effect_list
