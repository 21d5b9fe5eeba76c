#include "tools/datagen/shaft_showcase_data.h"

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_light_shaft.h"
#include "engine/effect/particle_point.h"
#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

using L = cParticleGeneratorLightShaft;
using Pt = cParticleGeneratorPoint;

constexpr const char* kSheetTexture = "effect\\texture\\particle_sheet";
constexpr const char* kSheetAnim = "effect\\anim\\particle_sheet";

// Colour words of the slices: red, green, blue and alpha bytes in memory order.
constexpr uint32_t shaftRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

void placeShaftJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x28, z);
    b.setF32(record + 0x3c, 1.0f);
}

// Main block: budget, seed and emission (`perFrame` particles every `interval` frames).
uint32_t addShaftMain(EffectListBuilder& b, uint16_t budget, uint32_t seed, uint16_t perFrame, uint16_t interval) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // never thinned by the particle volume
    b.setU16(main + 0x0C, budget);
    b.setU32(main + 0x10, seed);
    b.setF32(main + 0x40, 1.0f);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    b.setU16(main + 0x48, perFrame);
    b.setU16(main + 0x50, 1);
    b.setU16(main + 0x54, interval);
    return main;
}

// The alpha envelope of the colour block: in, hold (and its range), out, in frames.
uint32_t addShaftEnvelope(EffectListBuilder& b, uint16_t in, uint16_t hold, uint16_t holdRange, uint16_t out) {
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, in);
    b.setU16(colour + 0x04, hold);
    b.setU16(colour + 0x06, holdRange);
    b.setU16(colour + 0x08, out);
    return colour;
}

// A distance-fade record at `record` in the block: full between the near end and the far
// start, gone from the far end; `perParticle` fades each particle by its own distance.
void setShaftDistanceFade(EffectListBuilder& b, uint32_t block, uint32_t record, float farStart, float farEnd,
                     bool perParticle) {
    b.at(block)[2] |= 1;  // the faded format
    b.setU16(block + 0x3E, uint16_t(record));
    b.setU32(block + record, 1u << 29 | (perParticle ? 0x4u : 0u));
    b.setF32(block + record + 0x18, farStart);
    b.setF32(block + record + 0x1C, farEnd);
}

void setShaftEntry(EffectListBuilder& b, uint32_t entry, uint32_t main, uint16_t joint, uint32_t particle,
              uint32_t kind, uint32_t colour, uint32_t motion, uint32_t moveType) {
    const uint32_t at = entry * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | joint);
    b.setU32(at + 4, particle << 8 | kind);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fades the alpha
    b.setU32(at + 12, motion << 8 | moveType);
}

// A fan of shafts hanging down from `joint`: a new one every 12 frames, each tilted at random
// about the view axis and towards the camera, turning slowly.
void addShafts(EffectListBuilder& b, uint32_t entry, uint16_t joint, uint32_t seed, bool faded) {
    const uint32_t main = addShaftMain(b, 8, seed, 1, 12);
    const uint32_t particle = b.addBlock(L::kParamBytes + 0x40);
    b.setTexturedPaths(particle, kSheetTexture, "", "", kSheetAnim);
    uint8_t* p = b.at(particle);
    p[0] = 1;                  // view 0
    p[1] = 16;                 // scene pass
    p[L::kParamPriority] = 3;  // additive
    b.setF32(particle + 0x20, 1.0f);  // size 1: full intensity
    b.setF32(particle + 0x28, 1.0f);  // scale 1
    b.setF32(particle + 0x2C, 0.25f);
    p[L::kParamColourMode] = 1;  // between the two colours
    b.setU32(particle + L::kParamColours, shaftRgba(0xFF, 0xD2, 0x90, 0x3C));
    b.setU32(particle + L::kParamColours + 4, shaftRgba(0xFF, 0xEC, 0xC4, 0x3C));
    b.setU16(particle + 0x50, 0);  // the disc, held
    b.setF32(particle + L::kParamRotation + 0, -0.25f);  // x: towards the camera
    b.setF32(particle + L::kParamRotation + 4, 0.5f);
    b.setF32(particle + L::kParamRotation + 16, -0.65f);  // z: the fan
    b.setF32(particle + L::kParamRotation + 20, 1.3f);
    b.setF32(particle + L::kParamRotationRate + 16, -0.0025f);
    b.setF32(particle + L::kParamRotationRate + 20, 0.005f);
    b.setF32(particle + L::kParamDamping, 1.0f);
    // Twelve slices along -Y from the joint, 12 wide there and 44 at the far end.
    b.setU32(particle + L::kParamDrawMode, 12u << 16 | 6u << 8 | 0u << 4 | 3u);
    b.setF32(particle + L::kParamFarAlpha, 0.2f);
    b.setF32(particle + L::kParamNear, 0.0f);
    b.setF32(particle + L::kParamFar, 140.0f);
    b.setF32(particle + L::kParamNearSize, 12.0f);
    b.setF32(particle + L::kParamFarSize, 44.0f);
    b.setF32(particle + L::kParamEaseA, 0.25f);  // a little closer together near the top
    b.setF32(particle + L::kParamEaseB, 0.6f);
    if (faded) setShaftDistanceFade(b, particle, L::kParamBytes, 200.0f, 480.0f, false);
    const uint32_t colour = addShaftEnvelope(b, 24, 50, 20, 30);
    const uint32_t motion = b.addBlock(0x80);
    setShaftEntry(b, entry, main, joint, particle, 21, colour, motion, MOVE_FOLLOW);
}

struct Motes {
    uint16_t budget, perFrame;
    uint32_t seed;
    uint8_t axis;  // emission axis code of the motion block
    float spread, speed, speedRange, gravity, accel;
    uint16_t hold;
    bool faded;
};

// A cloud of GPU points from `joint`.
void addPoints(EffectListBuilder& b, uint32_t entry, uint16_t joint, const Motes& s) {
    const uint32_t main = addShaftMain(b, s.budget, s.seed, s.perFrame, 1);
    constexpr uint32_t kRecord = 0x1A0;
    const uint32_t particle = b.addBlock(kRecord + 0x40);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[1] = 16;
    p[Pt::kParamPriority] = 3;        // additive
    b.setF32(particle + 0x20, 2.0f);  // two pixels
    b.setF32(particle + 0x24, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    p[Pt::kParamColourMode] = 1;
    // Red and blue alike: the words read the same in either byte order.
    b.setU32(particle + Pt::kParamColours, 0xD0F0E4F0u);
    b.setU32(particle + Pt::kParamColours + 4, 0xC0FFFFFFu);
    if (s.faded) setShaftDistanceFade(b, particle, kRecord, 360.0f, 640.0f, true);
    const uint32_t colour = addShaftEnvelope(b, 10, s.hold, 30, 30);
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = s.axis;
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -s.spread);
        b.setF32(motion + 0x14 + 8 * a, 2.0f * s.spread);
    }
    b.setF32(motion + 0x28, s.speed);
    b.setF32(motion + 0x2C, s.speedRange);
    b.setF32(motion + 0x30, s.gravity);
    b.setF32(motion + 0x40, s.accel);
    setShaftEntry(b, entry, main, joint, particle, 22, colour, motion, MOVE_ACCEL);
}

}  // namespace

std::vector<uint8_t> buildShaftShowcaseList() {
    EffectListBuilder b(4, 4);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    placeShaftJoint(b, 0, 105.0f, 165.0f, 60.0f);
    placeShaftJoint(b, 1, -105.0f, 165.0f, 60.0f);
    placeShaftJoint(b, 2, 105.0f, 10.0f, 40.0f);
    placeShaftJoint(b, 3, -80.0f, 20.0f, -60.0f);
    addShafts(b, kShaftEntryPlain, 0, 0x0A11, false);
    addShafts(b, kShaftEntryFaded, 1, 0x0B23, true);
    addPoints(b, kPointEntryPlain, 2, {400, 2, 0x0C37, 2, 1.0f, 1.1f, 0.5f, -0.004f, 0.0f, 150, false});
    addPoints(b, kPointEntryFaded, 3, {320, 2, 0x0D41, 4, 0.3f, 3.2f, 0.8f, 0.0f, 0.0f, 140, true});
    return b.build();
}

// The viewer's shafts scene: one effect playing the showcase list at the origin.
std::string viewerShaftScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Shafts\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kShaftShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateShaftShowcaseData(DataSet& set) {
    if (!set.write(kShaftShowcasePath, buildShaftShowcaseList())) return false;
    const std::string text = viewerShaftScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kShafts, text.data(), text.size());
}

}  // namespace datagen
