#include "tools/datagen/strip_showcase_data.h"

#include <cmath>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_line_shape.h"
#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

using StripKind = cParticleGeneratorBillboardStrip;

constexpr const char* kStripSheetTexture = "effect\\texture\\particle_sheet";
constexpr const char* kStripSheetAnim = "effect\\anim\\particle_sheet";

// A colour word as the vertices carry it: red, green, blue and alpha bytes in memory order.
constexpr uint32_t stripRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

constexpr uint32_t kStripHelixPoints = 32;
constexpr uint32_t kStripSpokePoints = 14;
constexpr float kStripHelixRadius = 18.0f;
constexpr float kStripHelixRise = 2.9f;    // per point
constexpr float kStripSpokeLength = 46.0f;

void placeStripJoint(EffectListBuilder& b, uint16_t j, float x) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, kStripHeight);
    b.setF32(record + 0x3c, 1.0f);
}

struct StripEntry {
    uint8_t chainType;
    uint8_t points;
    uint32_t recordBytes;
    bool faded;
    uint16_t budget;
    uint16_t interval;     // frames between births
    uint16_t cycles;       // 0: endless
    float scale;
    uint32_t first, second;
    uint8_t gradientType, gradientStart, subdivision;
    uint32_t seed;
};

// The blocks of one strip entry on joint `i`; answers the chain record's offset.
uint32_t addStrip(EffectListBuilder& b, uint16_t i, const StripEntry& s) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, s.budget);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, s.seed);
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one strip a birth,
    b.setU16(main + 0x4C, s.cycles);
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, s.interval);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance

    const uint32_t param = b.addBlock(StripKind::kParamChainBlock + s.recordBytes);
    b.setTexturedPaths(param, kStripSheetTexture, "", "", kStripSheetAnim);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[StripKind::kParamFlags] = s.faded ? 1 : 0;
    p[StripKind::kParamPriority] = 3;  // additive
    p[0x1B] = 0x80;            // the chain's turn has a per-frame rate
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, s.scale);
    b.setU32(param + StripKind::kParamColours, s.first);
    b.setU32(param + StripKind::kParamColours + 4, s.first);
    b.setU32(param + StripKind::kParamSecondColours, s.second);
    b.setU32(param + StripKind::kParamSecondColours + 4, s.second);
    b.setF32(param + StripKind::kParamFactor, 1.0f);
    b.setF32(param + StripKind::kParamDamping, 1.0f);
    p = b.at(param);
    p[0x52] = 0;  // the sheet's soft disc, held
    p[StripKind::kParamChainType] = s.chainType;
    p[StripKind::kParamPointCount] = s.points;
    p[StripKind::kParamGradient] = s.gradientType;
    p[StripKind::kParamGradient + 1] = s.gradientStart;
    p[StripKind::kParamSubdivision] = s.subdivision;
    if (s.faded) {
        // Distance fade: full to the near distance, none from the far one.
        const uint32_t record = b.addBlock(0x30);
        b.setU16(param + 0x3E, uint16_t(record - param));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, kStripFadeNear);
        b.setF32(record + 0x1C, kStripFadeFar);
    }

    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 12);   // fade in,
    b.setU16(colour + 0x04, 150);  // hold,
    b.setU16(colour + 0x08, 30);   // fade out
    const uint32_t motion = b.addBlock(0x80);
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | 19);
    b.setU32(at + 8, colour << 8 | (s.cycles ? 0u : 1u << 4));  // the spokes fade in and out
    b.setU32(at + 12, motion << 8 | MOVE_FOLLOW);
    return param + StripKind::kParamChainBlock;
}

}  // namespace

std::vector<uint8_t> buildStripShowcaseList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    placeStripJoint(b, 0, kStripOffset);
    placeStripJoint(b, 1, -kStripOffset);

    // The helix: one strip for the effect's whole life, a template chain turning about y.
    StripEntry helix{};
    helix.chainType = SHAPE_TEMPLATE;
    helix.points = kStripHelixPoints;
    helix.recordBytes = SHAPE_TEMPLATE_POINTS + 16 * kStripHelixPoints;
    helix.budget = 1;
    helix.interval = 1;
    helix.cycles = 1;
    helix.scale = 0.11f;
    helix.first = stripRgba(255, 140, 40, 255);
    helix.second = stripRgba(40, 110, 255, 255);
    helix.gradientType = 1;  // from the first point to the last
    helix.subdivision = 1;
    helix.seed = 0x0613;
    const uint32_t h = addStrip(b, 0, helix);
    // The particle's scale sizes its discs and, with the chain's own scale, its chain: the
    // chain's scale undoes the discs'.
    for (uint32_t a = 0; a < 3; ++a) b.setF32(h + SHAPE_TEMPLATE_SCALE + 8 * a, 1.0f / helix.scale);
    b.setF32(h + SHAPE_TEMPLATE_ROTATION_DELTA + 8, 0.025f);  // y turn per frame
    b.setU32(h + SHAPE_TEMPLATE_AXES, 0x600);                 // no alignment axis
    b.setF32(h + SHAPE_TEMPLATE_DAMPING, 1.0f);
    for (uint32_t k = 0; k < kStripHelixPoints; ++k) {
        const float angle = 0.42f * float(k);
        const uint32_t q = h + SHAPE_TEMPLATE_POINTS + 16 * k;
        b.setF32(q, kStripHelixRadius * std::cos(angle));
        b.setF32(q + 4, kStripHelixRise * (float(k) - 0.5f * float(kStripHelixPoints - 1)));
        b.setF32(q + 8, kStripHelixRadius * std::sin(angle));
    }

    // The spokes: straight chains along y, each born upright and turning about z at one rate, so
    // that those born later trail evenly behind: a turning wheel.
    StripEntry spokes{};
    spokes.chainType = SHAPE_SEGMENT;
    spokes.points = kStripSpokePoints;
    spokes.recordBytes = SHAPE_SEGMENT_RECORD_SIZE;
    spokes.faded = true;
    spokes.budget = 24;
    spokes.interval = 8;
    spokes.scale = 0.1f;
    spokes.first = stripRgba(255, 255, 255, 255);
    spokes.second = stripRgba(40, 230, 255, 255);
    spokes.gradientType = 2;  // in to the middle point, out to the rim
    spokes.gradientStart = kStripSpokePoints / 2;
    spokes.seed = 0x0727;
    const uint32_t s = addStrip(b, 1, spokes);
    b.setF32(s + SHAPE_SEGMENT_ROTATION_DELTA + 16, 0.09f);  // z turn per step
    b.setU16(s + SHAPE_SEGMENT_AXES, 0x602);  // along +y, no alignment axis
    b.setF32(s + SHAPE_SEGMENT_DAMPING, 1.0f);
    b.setF32(s + SHAPE_SEGMENT_LENGTH, kStripSpokeLength / spokes.scale);
    b.setF32(s + SHAPE_SEGMENT_LENGTH + 4, 0.0f);
    return b.build();
}

// The viewer's strips scene: one effect playing the showcase list at the origin.
std::string viewerStripScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
           "<class name=\"Viewer Strips\" type=\"uEffect\">\r\n" +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kStripShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateStripShowcaseData(DataSet& set) {
    if (!set.write(kStripShowcasePath, buildStripShowcaseList())) return false;
    const std::string text = viewerStripScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kStrips, text.data(), text.size());
}

}  // namespace datagen
