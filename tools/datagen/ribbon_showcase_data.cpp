#include "tools/datagen/ribbon_showcase_data.h"

#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_polygon_strip.h"
#include "engine/effect/particle_polyline.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/trail_showcase_data.h"

namespace datagen {

namespace {

using Strip = cParticleGeneratorPolygonStrip;
using Line = cParticleGeneratorPolyline;

// A colour word as the vertices carry it: red, green, blue and alpha bytes in memory order.
constexpr uint32_t ribbonRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

// Lengths of the fountains in world units, sized for the viewer's camera 300 units away.
constexpr float kRibbonSpeed = 3.6f;
constexpr float kRibbonGravity = 0.07f;
constexpr uint32_t kRibbonStripPoints = 18;
constexpr uint32_t kRibbonLinePoints = 20;

// Joint j at (x, 0, 0), unturned, of scale 1.
void placeRibbonJoint(EffectListBuilder& b, uint16_t j, float x) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x3c, 1.0f);
}

// The main, colour and motion blocks and the entry words of fountain i of kind `kind`; the
// particle block is the caller's.
void addRibbonEntry(EffectListBuilder& b, uint16_t i, uint32_t kind, uint32_t param, uint32_t seed, uint16_t hold) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 10);    // budget
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one particle a frame while emitting,
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, 8);     // then eight frames apart
    b.setU32(main + 0x10, seed);  // one fixed seed
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    // Colour block: the envelope fade.
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 2);
    b.setU16(colour + 0x04, hold);
    b.setU16(colour + 0x08, 8);
    // Free flight up and out on a cone, bent back down by gravity.
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 4;           // the emitting axis +z, rotation order 0
    b.setF32(motion + 0x10, -1.2f);   // tilt from +z toward +y
    b.setF32(motion + 0x14, 0.25f);
    b.setF32(motion + 0x1C, 6.2831853f);  // turn about the vertical
    b.setF32(motion + 0x28, kRibbonSpeed);
    b.setF32(motion + 0x2C, 0.6f);
    b.setF32(motion + 0x30, kRibbonGravity);
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | kind);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

// The distance fade of a faded entry: full to the near distance, none from the far one.
void addDistanceFade(EffectListBuilder& b, uint32_t param) {
    const uint32_t record = b.addBlock(0x30);
    b.setU16(param + 0x3E, uint16_t(record - param));
    b.setU32(record, 0x20000000);
    b.setF32(record + 0x18, kRibbonFadeNear);
    b.setF32(record + 0x1C, kRibbonFadeFar);
}

// A polygon-strip fountain: bands white-hot at the head cooling through gold to a blue tail,
// narrowing until they end.
void addStripFountain(EffectListBuilder& b, uint16_t i, bool faded, uint32_t seed, uint8_t = 0) {
    const uint32_t param = b.addBlock(0x200);
    b.setTexturedPaths(param, kTrailRibbonTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[Strip::kParamFlags] = faded ? 1 : 0;
    p[Strip::kParamPriority] = 3;  // additive
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, 1.0f);  // scale 1
    b.setU16(param + 0x50, 0x100);  // the gradient's hot end at the head
    b.setU32(param + Strip::kParamColours, ribbonRgba(235, 250, 255, 255));
    b.setU32(param + Strip::kParamColours + 4, ribbonRgba(235, 250, 255, 255));
    b.setU32(param + Strip::kParamSecondColours, ribbonRgba(30, 60, 255, 96));
    b.setU32(param + Strip::kParamSecondColours + 4, ribbonRgba(30, 60, 255, 96));
    p = b.at(param);
    p[Strip::kParamCapacity] = kRibbonStripPoints;
    p[Strip::kParamStripMode] = 0x01;  // a tail colour, no width slices
    p[Strip::kParamRows] = 2;
    b.setU32(param + Strip::kParamDrawMode, 0x600);  // width along +x, no travel axis
    b.setF32(param + Strip::kParamEdgeRatio, 0.5f);
    b.setF32(param + Strip::kParamDamping, 1.0f);
    b.setF32(param + Strip::kParamWidth, 3.5f);
    b.setF32(param + Strip::kParamWidth + 4, 1.0f);
    b.setF32(param + Strip::kParamWidthRate, -0.055f);  // narrowing to its end in about two seconds
    if (faded) addDistanceFade(b, param);
    addRibbonEntry(b, i, 15, param, seed, 400);
}

// A polyline fountain: each particle's path as a ribbon widening from a hot orange head to a
// violet tail, the trail ribbon running once along it. `format` other than 0 picks the variant of
// that vertex format instead (see buildRibbonFormatList).
void addLineFountain(EffectListBuilder& b, uint16_t i, bool faded, uint32_t seed, uint8_t format = 0) {
    const bool patterns = format == 1 || format == 15 || format == 24 || format == 26 || format == 39 || format == 48;
    const bool stored = format == 15 || format == 19 || format == 39 || format == 43;
    const bool gpu = format == 24 || format == 48;
    const uint32_t param = b.addBlock(0x200);
    if (patterns)
        b.setTexturedPaths(param, kParticleSheetTexture, "", "", kParticleSheetAnim);
    else
        b.setTexturedPaths(param, kTrailRibbonTexture);
    uint8_t* p = b.at(param);
    if (patterns) p[0x52] = 1;  // the sheet's spark streak
    if (gpu) p[Line::kParamDrawPath] = 0x10;
    p[0] = 1;
    p[1] = 16;
    b.setU16(param + Line::kParamFlags, faded ? 1 : 0);
    p[Line::kParamPriority] = 3;
    b.setF32(param + 0x20, 1.0f);
    b.setF32(param + 0x28, 1.0f);
    b.setU16(param + Line::kParamPatternFlags, 0x200);  // u runs from the tail: the head hot
    b.setU32(param + Line::kParamColours, ribbonRgba(255, 210, 80, 255));
    b.setU32(param + Line::kParamColours + 4, ribbonRgba(255, 210, 80, 255));
    b.setU32(param + Line::kParamSecondColours, ribbonRgba(150, 70, 255, 160));
    b.setU32(param + Line::kParamSecondColours + 4, ribbonRgba(150, 70, 255, 160));
    p = b.at(param);
    p[Line::kParamShapeKind] = stored ? SHAPE_CHAIN : SHAPE_TRAIL;
    p[Line::kParamPoints] = stored ? 8 : kRibbonLinePoints;
    // Colour and width from the first point to the last, no point tables (stored chains: laid
    // straight from the particle to its anchor at the fountain's foot), one smoothing row.
    b.setU32(param + Line::kParamModes, 0x1 | 0x1u << 4 | (stored ? 0x3u : 0x4u) << 8 | 0x1u << 12);
    b.setF32(param + Line::kParamStartWidth, 0.8f);
    b.setF32(param + Line::kParamEndWidth, 3.0f);
    b.setF32(param + Line::kParamEndWidth + 4, 0.8f);
    // One texture length (its aspect, 4, included) over about 70 units of a ribbon 0.8 wide.
    b.setF32(param + Line::kParamUvLength, 0.0028f);
    if (faded) addDistanceFade(b, param);
    addRibbonEntry(b, i, stored ? 12 : 1, param, seed, 46);
}

}  // namespace

std::vector<uint8_t> buildRibbonShowcaseList(int only) {
    const uint16_t n = only >= 0 ? 1 : 4;
    EffectListBuilder b(n, n);
    b.baseFps = 30.0f;
    using Add = void (*)(EffectListBuilder&, uint16_t, bool, uint32_t, uint8_t);
    const struct {
        Add add;
        bool faded;
        float x;
        uint32_t seed;
    } fountains[4] = {{&addStripFountain, false, kRibbonOuterOffset, 0x0B21},
                      {&addStripFountain, true, kRibbonInnerOffset, 0x0B43},
                      {&addLineFountain, true, -kRibbonInnerOffset, 0x0C15},
                      {&addLineFountain, false, -kRibbonOuterOffset, 0x0C37}};
    // The viewer's camera looks along +z: +x is on its left.
    for (uint16_t k = 0, j = 0; k < 4; ++k) {
        if (only >= 0 && only != k) continue;
        placeRibbonJoint(b, j, only >= 0 ? 0.0f : fountains[k].x);
        fountains[k].add(b, j, fountains[k].faded, fountains[k].seed, 0);
        ++j;
    }
    return b.build();
}

std::vector<uint8_t> buildRibbonFormatList(uint8_t format) {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    placeRibbonJoint(b, 0, 0.0f);
    if (format == 8 || format == 32)
        addStripFountain(b, 0, format == 32, 0x0B21);
    else
        addLineFountain(b, 0, format >= 26, 0x0C15, format);
    return b.build();
}

// The viewer's ribbons scene: one effect playing the showcase list at the origin.
std::string viewerRibbonScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
           "<class name=\"Viewer Ribbons\" type=\"uEffect\">\r\n" +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kRibbonShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateRibbonShowcaseData(DataSet& set) {
    if (!set.write(kRibbonShowcasePath, buildRibbonShowcaseList())) return false;
    const std::string text = viewerRibbonScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kRibbons, text.data(), text.size());
}

}  // namespace datagen
