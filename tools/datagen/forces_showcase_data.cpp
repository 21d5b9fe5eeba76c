#include "tools/datagen/forces_showcase_data.h"

#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_adhesion.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/polygon_showcase_data.h"

namespace datagen {

namespace {

using A = cParticleGeneratorAdhesion;

void setRestJoint(EffectListBuilder& b, uint16_t j, float x) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x3c, 1.0f);
}

// One fountain of cards: entry i on joint i, of generator kind `kind` (2 polygon, 18 adhesion).
void addFountain(EffectListBuilder& b, uint16_t i, uint32_t kind, uint32_t seed) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 28);    // budget
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one card a frame while emitting,
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, 4);     // then four frames apart
    b.setU32(main + 0x10, seed);

    const uint32_t param = b.addBlock(A::kParamBytes);
    b.setTexturedPaths(param, kPolygonCheckerTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[A::kParamPriority] = 3;
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, 1.0f);  // scale 1
    p[A::kParamColourMode] = 0x20;  // one of the two colours
    b.setU32(param + A::kParamColours, 0xFFE8FFD8);
    b.setU32(param + A::kParamColours + 4, 0xFFFFE0B0);
    // Cards facing the camera (alignment 1, plane XY), tumbling about their normal.
    b.setU32(param + A::kParamShape, 4u | 6u << 8 | 1u << 20);
    b.setF32(param + A::kParamRotationRate + 16, 0.06f);
    b.setF32(param + A::kParamRotationRate + 20, 0.08f);
    b.setF32(param + A::kParamRotation + 20, 6.2831853f);
    b.setF32(param + A::kParamDamping, 1.0f);
    b.setF32(param + A::kParamWidth, 0.45f * kForcesScale);
    b.setF32(param + A::kParamWidth + 4, 0.15f * kForcesScale);
    b.setF32(param + A::kParamHeight, 0.45f * kForcesScale);
    b.setF32(param + A::kParamHeight + 4, 0.15f * kForcesScale);
    for (uint32_t c = 0; c < 4; ++c) b.setF32(param + A::kParamCornerScales + 4 * c, 1.0f);
    // The adhesion kind's decal: one projector along the card's axis, down to 40 units.
    p[A::kParamMode] = 0;
    b.setF32(param + A::kParamNear, 0.0f);
    b.setF32(param + A::kParamDepth, kForcesDecalDepth);

    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, 90);
    b.setU16(colour + 0x08, 8);

    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 4;           // the emitting axis +z
    b.setF32(motion + 0x10, -1.4f);   // tilt from +z toward +y: nearly straight up
    b.setF32(motion + 0x14, 0.15f);
    b.setF32(motion + 0x1C, 6.2831853f);
    b.setF32(motion + 0x28, 0.28f * kForcesScale);  // speed
    b.setF32(motion + 0x2C, 0.06f * kForcesScale);
    b.setF32(motion + 0x30, 0.006f * kForcesScale);  // gravity
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | kind);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

}  // namespace

std::vector<uint8_t> buildForcesShowcaseList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    setRestJoint(b, 0, kForcesFountainOffset);
    setRestJoint(b, 1, -kForcesFountainOffset);
    addFountain(b, 0, 2, 0x0613);
    addFountain(b, 1, 18, 0x0613);
    return b.build();
}

// The viewer's forces scene: one effect playing the showcase list at the origin.
std::string viewerForcesScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Forces\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kForcesShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateForcesShowcaseData(DataSet& set) {
    if (!set.write(kForcesShowcasePath, buildForcesShowcaseList())) return false;
    const std::string text = viewerForcesScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kForces, text.data(), text.size());
}

}  // namespace datagen
