#include "tools/datagen/swarm_showcase_data.h"

#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/effect/particle_node.h"
#include "game/host/viewer_scenes.h"

namespace datagen {

namespace {

using Mass = cParticleGeneratorMassBillboard;
using Node = cParticleNode;

constexpr const char* kSwarmSheetTexture = "effect\\texture\\particle_sheet";
constexpr const char* kSwarmSheetAnim = "effect\\anim\\particle_sheet";

// Colour words: red, green, blue and alpha bytes in memory order.
constexpr uint32_t swarmRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

void placeSwarmJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x28, z);
    b.setF32(record + 0x3c, 1.0f);
}

// Main block: budget, seed and emission (`perFrame` particles every `interval` frames, for
// `cycles` cycles, 0 without end).
uint32_t addSwarmMain(EffectListBuilder& b, uint16_t budget, uint32_t seed, uint16_t perFrame, uint16_t interval,
                      uint16_t cycles = 0) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // never thinned by the particle volume
    b.setU16(main + 0x0C, budget);
    b.setU32(main + 0x10, seed);
    b.setF32(main + 0x40, 1.0f);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    b.setU16(main + 0x48, perFrame);
    b.setU16(main + 0x4C, cycles);
    b.setU16(main + 0x50, 1);
    b.setU16(main + 0x54, interval);
    return main;
}

// The alpha envelope of the colour block: in, hold (and its range), out, in frames.
uint32_t addSwarmEnvelope(EffectListBuilder& b, uint16_t in, uint16_t hold, uint16_t holdRange, uint16_t out) {
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, in);
    b.setU16(colour + 0x04, hold);
    b.setU16(colour + 0x06, holdRange);
    b.setU16(colour + 0x08, out);
    return colour;
}

void setSwarmEntry(EffectListBuilder& b, uint32_t entry, uint32_t main, uint16_t joint, uint32_t block, uint32_t kind,
                   uint32_t colour, uint32_t blendKind, uint32_t motion, uint32_t moveType) {
    const uint32_t at = entry * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | joint);
    b.setU32(at + 4, block << 8 | kind);
    b.setU32(at + 8, colour << 8 | blendKind << 4);
    b.setU32(at + 12, motion << 8 | moveType);
}

// An accelerating motion block: random velocity per axis within +-spread (axis code `axis`),
// speed and its range, gravity.
uint32_t addSwarmMotion(EffectListBuilder& b, uint8_t axis, float spread, float speed, float speedRange, float gravity) {
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = axis;
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -spread);
        b.setF32(motion + 0x14 + 8 * a, 2.0f * spread);
    }
    b.setF32(motion + 0x28, speed);
    b.setF32(motion + 0x2C, speedRange);
    b.setF32(motion + 0x30, gravity);
    return motion;
}

struct Swarm {
    uint16_t budget, perFrame;
    uint32_t seed;
    float scale, scaleRange;
    uint32_t colours[2];
    float speed, speedRange, gravity;
    uint16_t in, hold, out;
    bool faded;
};

// A mass-billboard block of the sheet's disc, held on its first frame.
uint32_t addMassBlock(EffectListBuilder& b, const Swarm& s) {
    constexpr uint32_t kRecord = 0xE0;  // after the paths
    const uint32_t particle = b.addBlock(kRecord + 0x40);
    b.setPathField(particle + 0x60, kSwarmSheetAnim);
    b.setPathField(particle + 0xA0, kSwarmSheetTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;                     // view 0
    p[1] = 16;                    // scene pass
    p[Mass::kParamPriority] = 3;  // additive
    b.setF32(particle + 0x20, 1.0f);  // size 1: full alpha
    b.setF32(particle + 0x28, s.scale);
    b.setF32(particle + 0x2C, s.scaleRange);
    p[Mass::kParamColourMode] = 1;  // between the two colours
    b.setU32(particle + Mass::kParamColours, s.colours[0]);
    b.setU32(particle + Mass::kParamColours + 4, s.colours[1]);
    if (s.faded) {
        // Full up to 280 from the eye, gone by 560: each particle by its own distance.
        p[Mass::kParamFlags] |= 1;
        b.setU16(particle + Mass::kParamDirectionAngles, uint16_t(kRecord));
        b.setU32(particle + kRecord, 1u << 29 | 0x4u);
        b.setF32(particle + kRecord + 0x18, 280.0f);
        b.setF32(particle + kRecord + 0x1C, 560.0f);
    }
    return particle;
}

void addSwarm(EffectListBuilder& b, uint32_t entry, uint16_t joint, const Swarm& s) {
    const uint32_t main = addSwarmMain(b, s.budget, s.seed, s.perFrame, 1);
    const uint32_t particle = addMassBlock(b, s);
    const uint32_t colour = addSwarmEnvelope(b, s.in, s.hold, 40, s.out);
    const uint32_t motion = addSwarmMotion(b, 2, 1.0f, s.speed, s.speedRange, s.gravity);
    setSwarmEntry(b, entry, main, joint, particle, 8, colour, 1, motion, MOVE_ACCEL);
}

struct NodeLook {
    uint16_t budget;
    uint32_t seed;
    uint8_t priority, basis, spread;
    uint16_t duration;
    float centre[4][3], width[4][3], colour[4][4], size[4], turn[4];
};

uint32_t addNode(EffectListBuilder& b, uint32_t entry, uint16_t joint, const NodeLook& n, uint32_t subKind = 0) {
    const uint32_t main = addSwarmMain(b, n.budget, n.seed, 0, 1);
    const uint32_t block = b.addBlock(0x200);
    b.setPathField(block + 0x60, kSwarmSheetAnim);
    b.setPathField(block + 0xA0, kSwarmSheetTexture);
    uint8_t* p = b.at(block);
    p[0] = 1;
    p[1] = 16;
    p[Node::kNodePriority] = n.priority;
    b.setF32(block + Node::kNodeRotationOffset, 1.0f);  // the record's alpha scale (see the header)
    float curves[4][4][4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 3; ++c) {
            curves[Node::kCentre][k][c] = n.centre[k][c];
            curves[Node::kSpreadCurve][k][c] = n.width[k][c];
        }
        for (uint32_t c = 0; c < 4; ++c) curves[Node::kColour][k][c] = n.colour[k][c];
        curves[Node::kShape][k][0] = n.size[k];
        curves[Node::kShape][k][1] = n.turn[k];
    }
    std::memcpy(b.at(block + Node::kNodeCurves), curves, sizeof curves);
    b.setU16(block + Node::kNodeFlags, 1);  // running at once
    b.setU16(block + Node::kNodeDuration, n.duration);
    p[Node::kNodeBasis] = n.basis;
    p[Node::kNodeSpread] = n.spread;
    const uint32_t colour = b.addBlock(0x40);
    setSwarmEntry(b, entry, main, joint, block, 25, colour, 0, 0, subKind);
    return block;
}

// An endless node (sub-kind 16): its particles are pushed once, with life lengths of
// `duration` + a random share of `durationRange` clock units and sizes of `size` + a random share
// of `sizeSpan` cell widths; the device runs them along the curves without end.
void addEndlessNode(EffectListBuilder& b, uint32_t entry, uint16_t joint, const NodeLook& n, uint16_t durationRange,
                    float size, float sizeSpan) {
    const uint32_t block = addNode(b, entry, joint, n, 16);
    b.setU16(block + Node::kNodeDuration + 2, durationRange);
    b.setF32(block + Node::kNodeSize, size);
    b.setF32(block + Node::kNodeSize + 4, sizeSpan);
}

}  // namespace

std::vector<uint8_t> buildSwarmShowcaseList() {
    EffectListBuilder b(5, 5);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    placeSwarmJoint(b, 0, 20.0f, 70.0f, 20.0f);
    placeSwarmJoint(b, 1, -115.0f, 80.0f, 60.0f);
    placeSwarmJoint(b, 2, 120.0f, 10.0f, 40.0f);
    placeSwarmJoint(b, 3, 0.0f, -5.0f, -40.0f);
    addSwarm(b, kSwarmEntryPlain, 0,
             {360, 3, 0x5A01, 0.035f, 0.025f, {swarmRgba(0xFF, 0xB0, 0x40, 0x90), swarmRgba(0xFF, 0x60, 0x90, 0x90)},
              0.7f, 0.5f, 0.0f, 20, 80, 30, false});
    addSwarm(b, kSwarmEntryFaded, 1,
             {240, 2, 0x5B02, 0.035f, 0.02f, {swarmRgba(0x70, 0xC0, 0xFF, 0x90), swarmRgba(0xB0, 0x80, 0xFF, 0x90)},
              0.6f, 0.4f, 0.0f, 20, 80, 30, true});
    // A ring of sparks that rises and widens, white-gold to a fading orange.
    addNode(b, kSwarmEntryRing, 2,
            {140, 0x5C03, 3, 0, 1, 240,
             {{0, 0, 0}, {0, 30, 0}, {0, 70, 0}, {0, 110, 0}},
             {{15, 2, 15}, {45, 4, 45}, {70, 6, 70}, {85, 8, 85}},
             {{255, 250, 220, 0}, {255, 220, 120, 255}, {255, 150, 60, 200}, {255, 90, 30, 0}},
             {0.08f, 0.10f, 0.09f, 0.04f},
             {0.0f, 1.0f, 2.0f, 3.0f}});
    // A fountain of greenish motes in a box, through its keys with the Lagrange basis.
    addNode(b, kSwarmEntryFountain, 3,
            {120, 0x5D04, 3, 1, 0, 180,
             {{0, 0, 0}, {0, 35, 0}, {0, 50, 0}, {0, 40, 0}},
             {{3, 1, 3}, {10, 6, 10}, {22, 8, 22}, {34, 4, 34}},
             {{120, 255, 160, 0}, {150, 255, 190, 230}, {180, 255, 220, 160}, {200, 255, 240, 0}},
             {0.065f, 0.055f, 0.05f, 0.03f},
             {0.0f, -2.0f, -4.0f, -6.0f}});
    // An endless halo of pale blue sparks on the right, rising through an ellipsoid that widens
    // and fading in and out along the way; each spark keeps its own pace.
    placeSwarmJoint(b, 4, -85.0f, -45.0f, 20.0f);
    addEndlessNode(b, kSwarmEntryEndless, 4,
                   {120, 0x6007, 3, 0, 1, 200,
                    {{0, 0, 0}, {0, 20, 0}, {0, 40, 0}, {0, 60, 0}},
                    {{8, 4, 8}, {30, 10, 30}, {45, 16, 45}, {55, 20, 55}},
                    {{140, 180, 255, 0}, {180, 210, 255, 255}, {220, 230, 255, 220}, {255, 255, 255, 0}},
                    {0.0f, 0.0f, 0.0f, 0.0f},
                    {0.0f, 0.0f, 0.0f, 0.0f}},
                   120, 0.07f, 0.04f);
    return b.build();
}

std::vector<uint8_t> buildSwarmBurstList() {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    // The root sends out eight children every 45 frames, each flying outward and falling.
    b.unitGeneratorType = 1;
    b.unitMoveType = MOVE_ACCEL;
    placeSwarmJoint(b, 0, 0.0f, 110.0f, 30.0f);
    b.unitGeneratorMain = addSwarmMain(b, 0, 0x5E05, 8, 45);
    b.unitGeneratorMove = addSwarmMotion(b, 2, 4.0f, 6.0f, 1.5f, -0.12f);
    // Each child: a trail of 24 mass billboards, two a frame over its first 12 frames of
    // flight (a puff made at once would stay where the child was born), each fading out over
    // a second.
    const uint32_t main = addSwarmMain(b, 24, 0x5F06, 2, 200, 1);
    b.setU16(main + 0x50, 12);
    const uint32_t particle = addMassBlock(
        b, {24, 24, 0x5F06, 0.05f, 0.02f, {swarmRgba(0xFF, 0xD0, 0x70, 0x90), swarmRgba(0xFF, 0x80, 0x40, 0x90)},
            0.25f, 0.2f, 0.0f, 0, 4, 26, false});
    const uint32_t colour = addSwarmEnvelope(b, 0, 10, 8, 30);
    const uint32_t motion = addSwarmMotion(b, 2, 1.0f, 0.8f, 0.4f, 0.0f);
    setSwarmEntry(b, 0, main, 0, particle, 8, colour, 1, motion, MOVE_ACCEL);
    return b.build();
}

// A viewer document: one effect playing `list` at the origin.
std::string viewerSwarmScene(const char* list, const char* name) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"") + name +
           "\" type=\"uEffect\">\r\n\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" +
           list + "\"/>\r\n</class>\r\n";
}

bool generateSwarmShowcaseData(DataSet& set) {
    if (!set.write(kSwarmShowcasePath, buildSwarmShowcaseList())) return false;
    if (!set.write(kSwarmBurstPath, buildSwarmBurstList())) return false;
    const std::string swarm = viewerSwarmScene(kSwarmShowcaseList, "Viewer Swarm");
    const std::string burst = viewerSwarmScene(kSwarmBurstList, "Viewer Swarm Burst");
    return set.write(std::string("nativePC\\") + viewer_scenes::kSwarm, swarm.data(), swarm.size()) &&
           set.write(std::string("nativePC\\") + viewer_scenes::kSwarmBurst, burst.data(), burst.size());
}

}  // namespace datagen
