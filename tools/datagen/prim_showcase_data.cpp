#include "tools/datagen/prim_showcase_data.h"

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_prim_model.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/polygon_showcase_data.h"

namespace datagen {

namespace {

using PM = cParticleGeneratorPrimModel;
using S = PrimModelSettings;

// Colour words as the mesh vertices carry them: red, green, blue and alpha bytes in memory order.
constexpr uint32_t primRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

void placePrimJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x28, z);
    b.setF32(record + 0x3c, 1.0f);
}

// One showcase mesh.
struct PrimMesh {
    uint32_t format = 0, variant = 0, ringAxis = 2, viewFade = 0;
    uint16_t divisions = 16, first = 0, last = 15, rows = 4, firstRow = 0, lastRow = 3;
    uint16_t repeatU = 0, repeatV = 0;
    float shape[4] = {};       // the four shape values
    float shapeRate[4] = {};   // and their rates per step
    float tilt = 0.0f;         // about x, radians
    float spin = 0.0f;         // about y and z, radians a step
    uint32_t colourA = 0, colourB = 0;
    uint16_t gradient = 0;     // the colour-fade type across the rows
    bool edgeFade = false;
    bool faded = false;        // the draw-parameter fade by distance
    const char* texture = nullptr;
    uint32_t seed = 0;
};

// One mesh at a time a joint, but for a cross-fade: each lives 200 frames and 12 more for each
// later entry (fading in and out over 20), the next born as it starts to fade; the entries'
// lives differ, so their changes spread out.
void addPrim(EffectListBuilder& b, uint32_t entry, uint16_t joint, const PrimMesh& m) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // never thinned by the particle volume
    b.setU16(main + 0x0C, 2);
    b.setU32(main + 0x10, m.seed);
    b.setF32(main + 0x40, 1.0f);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    b.setU16(main + 0x48, 1);
    b.setU16(main + 0x50, 1);
    const uint16_t life = uint16_t(200 + 12 * entry);
    b.setU16(main + 0x54, uint16_t(life - 20));
    const uint32_t p = b.addBlock(PM::kParamBytes + 0x40);
    if (m.texture) b.setTexturedPaths(p, m.texture);
    uint8_t* block = b.at(p);
    block[0] = 1;                   // view 0
    block[1] = 16;                  // scene pass
    block[PM::kParamPriority] = 3;
    if (m.edgeFade) b.setU32(p + 0x04, 1u << 19);  // the flag word's edge fade
    b.setF32(p + 0x20, 1.0f);  // size 1: full alpha
    b.setF32(p + 0x28, 1.0f);  // scale 1
    block[PM::kParamColourMode] = 0x20;
    b.setU32(p + PM::kParamColours, m.colourA);
    b.setU32(p + PM::kParamColours + 4, m.colourA);
    b.setU32(p + PM::kParamSecondColours, m.colourB);
    b.setU32(p + PM::kParamSecondColours + 4, m.colourB);
    // Rotation order 0, no travel axis, no camera facing.
    b.setU32(p + PM::kParamModelWord, m.format | m.ringAxis << 4 | 6u << 12 | m.viewFade << 28);
    block[PM::kParamGradient] |= uint8_t(m.gradient & 0xF);
    block[PM::kParamVariant] = uint8_t(m.variant);
    b.setU16(p + S::kParamDivisions, m.divisions);
    b.setU16(p + S::kParamFirstColumn, m.first);
    b.setU16(p + S::kParamLastColumn, m.last);
    b.setU16(p + S::kParamRows, m.rows);
    b.setU16(p + S::kParamFirstRow, m.firstRow);
    b.setU16(p + S::kParamLastRow, m.lastRow);
    b.setU16(p + S::kParamUvRepeatU, m.repeatU);
    b.setU16(p + S::kParamUvRepeatV, m.repeatV);
    // The view fade: full up to 0.9 radians from the eye line, gone from 1.45.
    b.setF32(p + S::kParamViewFade, 0.9f);
    b.setF32(p + S::kParamViewFade + 4, 1.45f);
    b.setF32(p + S::kParamViewFade + 8, 0.3f);
    b.setF32(p + S::kParamViewFade + 12, 0.7f);
    for (uint32_t i = 0; i < 3; ++i) b.setF32(p + PM::kParamScale + 8 * i, 1.0f);
    b.setF32(p + PM::kParamRotation + 0, m.tilt);
    b.setF32(p + PM::kParamRotation + 12, 6.2831853f);  // y: any start
    b.setF32(p + PM::kParamRotationRate + 8, m.spin);
    b.setF32(p + PM::kParamRotationRate + 16, m.spin * 0.3f);
    b.setF32(p + PM::kParamDamping, 1.0f);
    const uint32_t shapeAt[4] = {0x1F0, 0x1F8, 0x210, 0x218};
    for (uint32_t i = 0; i < 4; ++i) {
        b.setF32(p + shapeAt[i], m.shape[i]);
        b.setF32(p + shapeAt[i] + 0x10, m.shapeRate[i]);
    }
    if (m.faded) {
        block[PM::kParamFlags] |= 1;
        const uint32_t record = PM::kParamBytes;
        b.setU16(p + PM::kParamDirectionAngles, uint16_t(record));
        b.setU32(p + record, 1u << 29);
        b.setF32(p + record + 0x18, 220.0f);
        b.setF32(p + record + 0x1C, 520.0f);
    }
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 20);   // in
    b.setU16(colour + 0x04, uint16_t(life - 40));  // hold
    b.setU16(colour + 0x08, 20);   // out
    const uint32_t motion = b.addBlock(0x80);
    const uint32_t at = entry * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | joint);
    b.setU32(at + 4, p << 8 | 6);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fades the alpha
    b.setU32(at + 12, motion << 8 | MOVE_FOLLOW);
}

}  // namespace

std::vector<uint8_t> buildPrimShowcaseList() {
    EffectListBuilder b(kPrimEntryCount, kPrimEntryCount);
    b.baseFps = 30.0f;
    // Three rows of three; the viewer's camera looks along +z, so +x is on its left.
    const float xs[3] = {120.0f, 0.0f, -120.0f}, ys[3] = {128.0f, 55.0f, -18.0f};
    for (uint16_t j = 0; j < kPrimEntryCount; ++j) placePrimJoint(b, j, xs[j % 3], ys[j / 3], 0.0f);

    PrimMesh annulus;
    annulus.shape[0] = 7.2f;  // inner radius
    annulus.shape[1] = 18.6f;  // outer radius
    annulus.shapeRate[0] = 0.03f;
    annulus.tilt = 0.5f;
    annulus.spin = 0.012f;
    annulus.colourA = primRgba(0xFF, 0xD8, 0x60, 0xF0);
    annulus.colourB = primRgba(0xE0, 0x30, 0x40, 0xA0);
    annulus.gradient = 1;
    annulus.seed = 0x1101;
    addPrim(b, kPrimEntryAnnulus, 0, annulus);

    PrimMesh cylinder;
    cylinder.format = 1;
    cylinder.ringAxis = 1;  // round y
    cylinder.divisions = 16;
    cylinder.last = 15;
    cylinder.rows = 3;
    cylinder.lastRow = 2;
    cylinder.repeatU = 3;
    cylinder.shape[0] = cylinder.shape[1] = 13.5f;
    cylinder.shape[2] = -15.6f;
    cylinder.shape[3] = 15.6f;
    cylinder.tilt = 0.35f;
    cylinder.spin = 0.015f;
    cylinder.colourA = primRgba(0xFF, 0xFF, 0xFF, 0xFF);
    cylinder.texture = kPolygonCheckerTexture;
    cylinder.seed = 0x1213;
    addPrim(b, kPrimEntryCylinder, 1, cylinder);

    PrimMesh cone;
    cone.ringAxis = 1;
    cone.viewFade = 1;
    cone.rows = 6;
    cone.lastRow = 5;
    cone.shape[0] = 1.1f;
    cone.shape[1] = 17.6f;
    cone.shape[2] = 16.6f;
    cone.shape[3] = -14.5f;
    cone.tilt = 0.6f;
    cone.spin = 0.01f;
    cone.colourA = primRgba(0x70, 0xE0, 0xFF, 0xFF);
    cone.colourB = primRgba(0x30, 0x60, 0xFF, 0xC0);
    cone.gradient = 1;
    cone.faded = true;
    cone.seed = 0x1327;
    addPrim(b, kPrimEntryCone, 2, cone);

    PrimMesh arc;
    arc.divisions = 16;
    arc.first = 3;
    arc.last = 12;
    arc.rows = 3;
    arc.lastRow = 2;
    arc.shape[0] = 9.4f;
    arc.shape[1] = 18.6f;
    arc.shape[2] = -3.1f;
    arc.shape[3] = 3.1f;
    arc.tilt = 0.4f;
    arc.spin = 0.02f;
    arc.edgeFade = true;
    arc.colourA = primRgba(0xA0, 0xFF, 0x90, 0xFF);
    arc.seed = 0x1431;
    addPrim(b, kPrimEntryArc, 3, arc);

    PrimMesh dome;
    dome.format = 2;
    dome.ringAxis = 1;  // poles up and down
    dome.divisions = 16;
    dome.last = 15;
    dome.rows = 8;
    dome.lastRow = 3;  // the top half
    dome.shape[0] = 18.6f;
    dome.shape[2] = 15.6f;
    dome.shape[3] = -6.2f;
    dome.tilt = 0.45f;
    dome.spin = 0.01f;
    dome.edgeFade = true;
    dome.colourA = primRgba(0xFF, 0xF0, 0xC0, 0xFF);
    dome.colourB = primRgba(0xFF, 0x80, 0x30, 0xFF);
    dome.gradient = 1;
    dome.seed = 0x1543;
    addPrim(b, kPrimEntryDome, 4, dome);

    PrimMesh band;
    band.format = 3;
    band.ringAxis = 1;
    band.divisions = 16;
    band.last = 15;
    band.rows = 8;
    band.firstRow = 2;
    band.lastRow = 5;
    band.repeatU = 3;
    band.repeatV = 3;
    band.shape[0] = 17.6f;
    band.shape[2] = 17.6f;
    band.tilt = 0.35f;
    band.spin = 0.015f;
    band.colourA = primRgba(0xFF, 0xFF, 0xFF, 0xFF);
    band.texture = kPolygonCheckerTexture;
    band.seed = 0x1657;
    addPrim(b, kPrimEntryBand, 5, band);

    PrimMesh wedge;
    wedge.format = 3;
    wedge.variant = 1;
    wedge.ringAxis = 2;  // the axis towards the camera: the picture faces it
    wedge.divisions = 16;
    wedge.first = 0;
    wedge.last = 11;
    wedge.rows = 8;
    wedge.lastRow = 7;
    wedge.shape[0] = 16.6f;
    wedge.shape[2] = 16.6f;
    wedge.tilt = 0.3f;
    wedge.spin = 0.008f;
    wedge.colourA = primRgba(0xFF, 0xFF, 0xFF, 0xFF);
    wedge.texture = kPolygonCheckerTexture;
    wedge.seed = 0x1761;
    addPrim(b, kPrimEntryWedge, 6, wedge);

    PrimMesh panels;
    panels.format = 4;
    panels.ringAxis = 1;  // width along x, length along y
    panels.divisions = 6;
    panels.last = 5;
    panels.rows = 5;
    panels.lastRow = 4;
    panels.shape[0] = 10.3f;   // narrow at the bottom
    panels.shape[1] = 36.2f;   // wide at the top
    panels.shape[2] = -15.1f;
    panels.shape[3] = 15.1f;
    panels.tilt = 0.3f;
    panels.spin = 0.014f;
    panels.colourA = primRgba(0xFF, 0x90, 0xD0, 0xFF);
    panels.colourB = primRgba(0x60, 0x40, 0xFF, 0x40);
    panels.gradient = 1;
    panels.seed = 0x1873;
    addPrim(b, kPrimEntryPanels, 7, panels);

    PrimMesh textured;
    textured.format = 5;
    textured.ringAxis = 1;
    textured.divisions = 4;
    textured.last = 3;
    textured.rows = 4;
    textured.lastRow = 3;
    textured.repeatU = 1;
    textured.repeatV = 1;
    textured.shape[0] = 33.1f;
    textured.shape[1] = 22.8f;
    textured.shape[2] = -15.1f;
    textured.shape[3] = 15.1f;
    textured.tilt = 0.25f;
    textured.spin = 0.012f;
    textured.colourA = primRgba(0xFF, 0xFF, 0xFF, 0xFF);
    textured.edgeFade = true;
    textured.texture = kPolygonCheckerTexture;
    textured.seed = 0x1987;
    addPrim(b, kPrimEntryTexturedPanel, 8, textured);
    return b.build();
}

// The viewer's primmodels scene: one effect playing the showcase list at the origin.
std::string viewerPrimScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Prim Models\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kPrimShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generatePrimShowcaseData(DataSet& set) {
    if (!set.write(kPrimShowcasePath, buildPrimShowcaseList())) return false;
    const std::string text = viewerPrimScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kPrimModels, text.data(), text.size());
}

}  // namespace datagen
