#include "tools/datagen/adhesion_showcase_data.h"

#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_adhesion.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/polygon_showcase_data.h"

namespace datagen {

namespace {

using AD = cParticleGeneratorAdhesion;

std::string viewerAdhesionDocument() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Adhesion\" "
                       "type=\"uEffect\">\r\n\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" "
                       "path=\"") +
           kAdhesionShowcaseList + "\"/>\r\n</class>\r\n";
}

}  // namespace

std::vector<uint8_t> buildAdhesionShowcaseList() {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    const uint32_t joint = b.setJoint(0);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(joint + 0x08 + 8 * axis, 1.0f);
    b.setF32(joint + 0x20, kAdhesionOrigin[0]);
    b.setF32(joint + 0x24, kAdhesionOrigin[1]);
    b.setF32(joint + 0x28, kAdhesionOrigin[2]);
    b.setF32(joint + 0x3c, 1.0f);

    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 32);    // budget
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one decal a frame while emitting,
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, 12);    // then twelve frames apart
    b.setU32(main + 0x10, 0x0D31);

    const uint32_t param = b.addBlock(AD::kParamBytes);
    b.setTexturedPaths(param, kPolygonCheckerTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 14;  // scene pass
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, 1.0f);  // scale 1
    p[AD::kParamColourMode] = 0x20;  // one of the two colours
    b.setU32(param + AD::kParamColours, 0xFFFFFFFFu);
    b.setU32(param + AD::kParamColours + 4, 0xFFB0E0FFu);
    // The quad faces +y and projects down (plane 2, no travel axis), turning about y.
    b.setU32(param + AD::kParamShape, 0x602);
    p[0x1B] = 0x80;
    b.setF32(param + AD::kParamRotation + 12, 6.2831853f);
    b.setF32(param + AD::kParamRotationRate + 8, 0.01f);
    b.setF32(param + AD::kParamRotationRate + 12, 0.02f);
    b.setF32(param + AD::kParamDamping, 1.0f);
    b.setF32(param + AD::kParamWidth, 14.0f);
    b.setF32(param + AD::kParamWidth + 4, 6.0f);
    b.setF32(param + AD::kParamHeight, 14.0f);
    b.setF32(param + AD::kParamHeight + 4, 6.0f);
    for (uint32_t c = 0; c < 4; ++c) b.setF32(param + AD::kParamCornerScales + 4 * c, 1.0f);
    p[AD::kParamMode] = 0;       // one projector a decal
    p[AD::kParamEveryPass] = 1;  // projected again at every pass
    b.setF32(param + AD::kParamNear, 0.0f);
    b.setF32(param + AD::kParamDepth, kAdhesionDepth);

    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, kAdhesionLife);
    b.setU16(colour + 0x08, 10);

    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 2;           // the emitting axis +y,
    b.setF32(motion + 0x14, 1.35f);   // tilted far off it,
    b.setF32(motion + 0x1C, 6.2831853f);  // all round
    b.setF32(motion + 0x28, 4.0f);    // speed: each decal off the last one's place before the next
    b.setF32(motion + 0x2C, 0.8f);
    b.setU32(0, main << 8);
    b.setU32(4, param << 8 | 18);
    b.setU32(8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(12, motion << 8 | MOVE_ACCEL);
    return b.build();
}

bool generateAdhesionShowcaseData(DataSet& set) {
    if (!set.write(kAdhesionShowcasePath, buildAdhesionShowcaseList())) return false;
    const std::string text = viewerAdhesionDocument();
    return set.write(std::string("nativePC\\") + viewer_scenes::kAdhesion, text.data(), text.size());
}

}  // namespace datagen
