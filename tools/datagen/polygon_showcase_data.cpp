#include "tools/datagen/polygon_showcase_data.h"

#include <cmath>
#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_polygon.h"
#include "engine/effect/particle_polygon_kinds.h"
#include "engine/render/texture_resource.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

using P = cParticleGeneratorPolygon;
using A = cParticleGeneratorAxisPolygon;

void setRestJoint(EffectListBuilder& b, uint16_t j, float x, float y = 0.0f) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x3c, 1.0f);
}

// The distance fade of the faded entries, in a record after the particle block.
void addPolygonDistanceFade(EffectListBuilder& b, uint32_t param) {
    const uint32_t record = b.addBlock(0x30);
    b.setU16(param + 0x3E, uint16_t(record - param));
    b.setU32(record, 0x20000000);
    b.setF32(record + 0x18, kPolygonFadeNear);
    b.setF32(record + 0x1C, kPolygonFadeFar);
}

// An emitter of entry i on joint i: `every` frames one card along `axis` (getAxisVector's
// numbering) at `speed` per step, tilted off it by up to `spread` radians (all round it with
// `around`), under `gravity`; cards live `life` frames, fading in over the first four.
void addPolygonEntry(EffectListBuilder& b, uint16_t i, uint32_t param, uint32_t kind, uint32_t subKind,
                     uint32_t seed, uint16_t budget, uint16_t every, uint16_t life, uint8_t axis, float spread,
                     bool around, float speed, float gravity) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // never thinned by the particle volume
    b.setU16(main + 0x0C, budget);
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, 1);
    b.setU16(main + 0x50, 1);
    b.setU16(main + 0x54, every);
    b.setU32(main + 0x10, seed);
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, life);
    b.setU16(colour + 0x08, 4);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = axis;
    b.setF32(motion + 0x14, spread);
    if (around) b.setF32(motion + 0x1C, 6.2831853f);
    b.setF32(motion + 0x28, speed);
    b.setF32(motion + 0x30, gravity);
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | kind);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | subKind | MOVE_ACCEL);
}

// The particle block fields every showcase card shares: the checker, size and scale 1, one of
// two colours, full corner scales.
uint32_t addPolygonCardBlock(EffectListBuilder& b, uint32_t size, bool faded, uint32_t colourA, uint32_t colourB) {
    const uint32_t param = b.addBlock(size);
    b.setTexturedPaths(param, kPolygonCheckerTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[P::kParamFlags] = faded ? 1 : 0;
    p[P::kParamPriority] = 3;
    b.setF32(param + 0x20, 1.0f);
    b.setF32(param + 0x28, 1.0f);
    p[P::kParamColourMode] = 0x20;
    b.setU32(param + P::kParamColours, colourA);
    b.setU32(param + P::kParamColours + 4, colourB);
    b.setF32(param + P::kParamDamping, 1.0f);
    for (uint32_t c = 0; c < 4; ++c) b.setF32(param + P::kParamCornerScales + 4 * c, 1.0f);
    return param;
}

// A row of axis-scaled cards: entry i drifting along `axis`, stretched 2.2 to 2.6 times along
// their x axis at birth and narrowing by a rate that takes them through 0 to the mirror image
// within their life; turning slowly about their normal.
void addAxisRow(EffectListBuilder& b, uint16_t i, bool faded, uint8_t axis, uint32_t seed) {
    const uint32_t param = addPolygonCardBlock(b, 0x240, faded, faded ? 0xFFE0FFD8 : 0xFFFFFFFF, faded ? 0xFFD0F0B8 : 0xFFD8F0FF);
    // Cards in the camera's plane (alignment 1, plane XY).
    b.setU32(param + P::kParamShape, 4u | 6u << 8 | 1u << 20);
    b.setF32(param + P::kParamRotation + 20, 6.2831853f);
    b.setF32(param + P::kParamRotationRate + 16, 0.012f);
    b.setF32(param + P::kParamRotationRate + 20, 0.01f);
    b.setF32(param + P::kParamWidth, 0.4f * kPolygonScale);
    b.setF32(param + P::kParamHeight, 0.4f * kPolygonScale);
    const float axisScale[6] = {2.0f, 0.4f, 1.0f, 0.0f, 1.0f, 0.0f};
    const float axisRate[6] = {-0.045f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < 6; ++k) {
        b.setF32(param + A::kParamAxisScale + 4 * k, axisScale[k]);
        b.setF32(param + A::kParamAxisScaleRate + 4 * k, axisRate[k]);
    }
    if (faded) addPolygonDistanceFade(b, param);
    addPolygonEntry(b, i, param, 23, 0, seed, 16, 8, 150, axis, 0.0f, false, 0.2f * kPolygonScale, 0.0f);
}

// One fountain of cards: entry i on joint i; `faded` draws the draw-parameter variant, faded by
// the distance from the eye, each card cut into 3 x 3 cells.
void addFountain(EffectListBuilder& b, uint16_t i, bool faded, uint32_t seed) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 24);    // budget
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one card a frame while emitting,
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, 6);     // then six frames apart
    b.setU32(main + 0x10, seed);

    const uint32_t param = b.addBlock(0x200);
    b.setTexturedPaths(param, kPolygonCheckerTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[P::kParamFlags] = faded ? 1 : 0;
    p[P::kParamPriority] = 3;
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, 1.0f);  // scale 1
    p[P::kParamColourMode] = 0x20;  // one of the two colours
    b.setU32(param + P::kParamColours, faded ? 0xFFC0E0FF : 0xFFFFFFFF);
    b.setU32(param + P::kParamColours + 4, faded ? 0xFFFFE8C0 : 0xFFD0F4FF);
    // Cards in the camera's plane (alignment 1, plane XY), spinning about their normal; the
    // faded ones cut into a 3 x 3 grid.
    b.setU32(param + P::kParamShape, 4u | 6u << 8 | 1u << 20 | (faded ? 2u : 0u) << 24);
    b.setF32(param + P::kParamRotationRate + 16, 0.08f);  // z turn rate and its range
    b.setF32(param + P::kParamRotationRate + 20, 0.10f);
    b.setF32(param + P::kParamRotation + 16, 0.0f);
    b.setF32(param + P::kParamRotation + 20, 6.2831853f);
    b.setF32(param + P::kParamDamping, 1.0f);
    b.setF32(param + P::kParamWidth, 0.5f * kPolygonScale);
    b.setF32(param + P::kParamWidth + 4, 0.2f * kPolygonScale);
    b.setF32(param + P::kParamHeight, 0.5f * kPolygonScale);
    b.setF32(param + P::kParamHeight + 4, 0.2f * kPolygonScale);
    b.setF32(param + P::kParamWidthRate, -0.0025f * kPolygonScale);  // the cards shrink as they fall
    b.setF32(param + P::kParamHeightRate, -0.0025f * kPolygonScale);
    for (uint32_t c = 0; c < 4; ++c) b.setF32(param + P::kParamCornerScales + 4 * c, 1.0f);
    if (faded) {
        // Distance fade: full to the near distance, none from the far one.
        // (The record lies after the block: the polygon's own fields fill the block's end.)
        const uint32_t record = b.addBlock(0x30);
        b.setU16(param + 0x3E, uint16_t(record - param));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, kPolygonFadeNear);
        b.setF32(record + 0x1C, kPolygonFadeFar);
    }

    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, 400);
    b.setU16(colour + 0x08, 4);

    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 4;           // the emitting axis +z
    b.setF32(motion + 0x10, -1.15f);  // tilt from +z toward +y
    b.setF32(motion + 0x14, 0.3f);
    b.setF32(motion + 0x1C, 6.2831853f);
    b.setF32(motion + 0x28, 0.32f * kPolygonScale);  // speed
    b.setF32(motion + 0x2C, 0.08f * kPolygonScale);
    b.setF32(motion + 0x30, 0.006f * kPolygonScale);  // gravity
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | 2);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

}  // namespace

std::vector<uint8_t> buildPolygonCheckerTexture() {
    TextureImage image;
    image.width = image.height = kPolygonCheckerSize;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    const uint32_t n = kPolygonCheckerSize;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t rgb;
            if (x < 4 || y < 4 || x >= n - 4 || y >= n - 4)
                rgb = 0x1C1C28;  // frame
            else if (x < 20 && y < 20 && x + y < 28)
                rgb = 0xF07818;  // the corner mark at u 0, v 0
            else
                rgb = ((x / 8 + y / 8) & 1) ? 0x2A9C9C : 0xF4EAD0;
            image.images[0][size_t(y) * n + x] = 0xFF000000u | rgb;
        }
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildPolygonShowcaseList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    setRestJoint(b, 0, kPolygonFountainOffset);
    setRestJoint(b, 1, -kPolygonFountainOffset);
    addFountain(b, 0, false, 0x0417);
    addFountain(b, 1, true, 0x0529);
    return b.build();
}

std::vector<uint8_t> buildPolygonAxesList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    // +x is on the camera's left: the left row drifts along +x, the right one along -x.
    setRestJoint(b, 0, kPolygonRowStart, kPolygonRowHeight);
    setRestJoint(b, 1, -kPolygonRowStart, kPolygonRowHeight);
    addAxisRow(b, 0, false, 0, 0x0631);
    addAxisRow(b, 1, true, 1, 0x0743);
    return b.build();
}

std::vector<uint8_t> buildPolygonLiteList() {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    setRestJoint(b, 0, 0.0f, kPolygonColumnBase);
    const uint32_t param = addPolygonCardBlock(b, 0x200, false, 0xFFA0D0FF, 0xFFFFD0A0);
    b.setU32(param + P::kParamShape, 4u | 6u << 8);  // plane XY, no camera alignment
    b.setF32(param + P::kParamRotation + 20, 6.2831853f);
    b.setF32(param + P::kParamRotationRate + 16, -0.05f);
    b.setF32(param + P::kParamRotationRate + 20, 0.1f);
    b.setF32(param + P::kParamWidth, 0.35f * kPolygonScale);
    b.setF32(param + P::kParamWidth + 4, 0.3f * kPolygonScale);
    b.setF32(param + P::kParamHeight, 0.35f * kPolygonScale);
    b.setF32(param + P::kParamHeight + 4, 0.3f * kPolygonScale);
    // Rising (+y), a little spread, slowing under a faint downward pull.
    addPolygonEntry(b, 0, param, 2, 16, 0x0857, 24, 7, 120, 2, 0.25f, true, 0.16f * kPolygonScale,
                    0.0006f * kPolygonScale);
    return b.build();
}

namespace {

// A viewer document: one effect playing `list` at the origin.
std::string viewerPolygonDocument(const char* name, const char* list) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name +
           "\" type=\"uEffect\">\r\n\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" +
           list + "\"/>\r\n</class>\r\n";
}

}  // namespace

bool generatePolygonShowcaseData(DataSet& set) {
    if (!set.write(kPolygonCheckerTexturePath, buildPolygonCheckerTexture()) ||
        !set.write(kPolygonShowcasePath, buildPolygonShowcaseList()) ||
        !set.write(kPolygonAxesPath, buildPolygonAxesList()) || !set.write(kPolygonLitePath, buildPolygonLiteList()))
        return false;
    // The viewer's polygons scene: one effect per list at the origin.
    const struct {
        const char* document;
        const char* name;
        const char* list;
    } documents[] = {
        {viewer_scenes::kPolygons, "Viewer Polygons", kPolygonShowcaseList},
        {viewer_scenes::kPolygonAxes, "Viewer Axis Polygons", kPolygonAxesList},
        {viewer_scenes::kPolygonLite, "Viewer Lite Polygons", kPolygonLiteList},
    };
    for (const auto& d : documents) {
        const std::string text = viewerPolygonDocument(d.name, d.list);
        if (!set.write(std::string("nativePC\\") + d.document, text.data(), text.size())) return false;
    }
    return true;
}

}  // namespace datagen
