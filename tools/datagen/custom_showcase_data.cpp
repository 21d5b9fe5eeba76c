#include "tools/datagen/custom_showcase_data.h"

#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_custom.h"
#include "game/host/viewer_rose_effect.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {

namespace {

using Rose = uViewerRoseEffect::RoseParams;

struct RoseEntry {
    float x, y, z;
    uint16_t budget, perFrame;
    uint32_t seed;
    Rose rose;
    uint16_t fadeIn, hold, fadeOut;
};

constexpr RoseEntry kRoses[] = {
    // Eight petals (k 4) of soft discs; each disc runs a sixth of a turn, the starts spread by
    // the golden angle, so the petals fill evenly. Budgets and disc sizes are kept small enough
    // for the viewer's frame rate on two cores.
    {0.0f, 60.0f, 0.0f, 200, 2, 0x0A51,
     {80.0f, 4.0f, 0.011f, 2.3999632f, 96, 0xE0DCC8FFu, 0xF03818C0u, 0.12f, 0.06f, 1, 0, {}}, 14, 66, 16},
    // Five petals (k 5) of additive sparks nearer the camera, turning the other way.
    {0.0f, 60.0f, -30.0f, 150, 2, 0x0B62,
     {38.0f, 5.0f, -0.016f, 2.3999632f, 72, 0xFF60D0FFu, 0xFF1080FFu, 0.06f, 0.035f, 3, 0, {}}, 8, 50, 14},
};

void placeJoint(EffectListBuilder& b, uint16_t joint, const RoseEntry& e) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, e.x);
    b.setF32(record + 0x24, e.y);
    b.setF32(record + 0x28, e.z);
    b.setF32(record + 0x3c, 1.0f);
}

void addRose(EffectListBuilder& b, uint16_t i, const RoseEntry& e) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // no thinning by particle volume
    b.setU16(main + 0x0C, e.budget);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, e.seed);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, e.perFrame);
    b.setU16(main + 0x50, 1);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    const uint32_t param = b.addBlock(uViewerRoseEffect::kBlockBytes);
    b.setTexturedPaths(param, kParticleSheetTexture, "", "", kParticleSheetAnim);
    b.at(param)[0] = 1;  // view 0
    b.setF32(param + 0x20, 1.0f);
    b.setF32(param + 0x28, 1.0f);
    std::memcpy(b.at(param + uViewerRoseEffect::kRoseParams), &e.rose, sizeof e.rose);
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, e.fadeIn);
    b.setU16(colour + 0x04, e.hold);
    b.setU16(colour + 0x08, e.fadeOut);
    const uint32_t motion = b.addBlock(0x80);
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | 16);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the alpha fades in and out
    // The owner's own motion: the base movers leave the particles where the rose puts them.
    b.setU32(at + 12, motion << 8 | MOVE_CUSTOM);
}

}  // namespace

std::vector<uint8_t> buildCustomShowcaseList() {
    constexpr uint16_t kCount = uint16_t(sizeof kRoses / sizeof kRoses[0]);
    EffectListBuilder b(kCount, kCount);
    b.baseFps = 30.0f;
    for (uint16_t i = 0; i < kCount; ++i) placeJoint(b, i, kRoses[i]);
    for (uint16_t i = 0; i < kCount; ++i) addRose(b, i, kRoses[i]);
    return b.build();
}

std::string viewerCustomScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Roses\" type=\"uViewerRoseEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kCustomShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateCustomShowcaseData(DataSet& set) {
    if (!set.write(kCustomShowcasePath, buildCustomShowcaseList())) return false;
    const std::string text = viewerCustomScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kCustom, text.data(), text.size());
}

}  // namespace datagen
