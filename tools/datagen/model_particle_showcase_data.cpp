#include "tools/datagen/model_particle_showcase_data.h"

#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_model_generator.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/model_data.h"

namespace datagen {

namespace {

using MG = cParticleGeneratorModel;

constexpr float kShowcaseScale = 12.0f;

void setModelParticleJoint(EffectListBuilder& b, uint16_t j, float x) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x3c, 1.0f);
}

// One fountain of solids: entry i on joint i.
void addSolidFountain(EffectListBuilder& b, uint16_t i, bool faded, uint32_t seed, uint32_t colourA,
                      uint32_t colourB) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 24);    // budget
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);     // one solid a frame while emitting,
    b.setU16(main + 0x50, 1);     // for one frame,
    b.setU16(main + 0x54, 7);     // then seven frames apart
    b.setU32(main + 0x10, seed);

    const uint32_t param = b.addBlock(MG::kParamBytes);
    b.setPathField(param + 0x50, kGemModelPath);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[MG::kParamFlags] = faded ? 1 : 0;
    p[MG::kParamPriority] = 3;
    b.setU32(param + MG::kParamDrawWord, 1);  // light group 1
    b.setF32(param + 0x20, 1.0f);             // size 1: full intensity
    b.setF32(param + 0x28, 1.0f);             // scale 1
    p[MG::kParamModeWord] = 0x20;             // one of the two colours
    b.setU32(param + MG::kParamColours, colourA);
    b.setU32(param + MG::kParamColours + 4, colourB);
    for (uint32_t k = 0; k < 3; ++k) b.setF32(param + MG::kParamScale3 + 8 * k, 1.0f);
    // Tumbling: any start angle, turning about x and y.
    for (uint32_t k = 0; k < 3; ++k) b.setF32(param + MG::kParamRotation + 8 * k + 4, 6.2831853f);
    b.setF32(param + MG::kParamRotationRate + 0, 0.03f);
    b.setF32(param + MG::kParamRotationRate + 4, 0.05f);
    b.setF32(param + MG::kParamRotationRate + 8, 0.05f);
    b.setF32(param + MG::kParamRotationRate + 12, 0.04f);
    b.setF32(param + MG::kParamRotationDamping, 1.0f);
    // Rotation order 0, no travel axis, no facing; the first solid any of the four.
    b.setU32(param + MG::kParamFrameWord, 6u << 4 | 3u << 22);
    if (!faded) {
        b.setU32(param + MG::kParamFrameFlags, MG::kFrameAnimate | MG::kFrameLoop);
        b.setF32(param + MG::kParamFrameRate, kModelParticleFrameRate);
    }
    b.setF32(param + MG::kParamValue, 1.0f);
    b.setF32(param + MG::kParamDrawRadius, 100.0f);
    if (faded) {
        // Distance fade: full to the near distance, none from the far one.
        const uint32_t record = b.addBlock(0x30);
        b.setU16(param + 0x3E, uint16_t(record - param));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, kModelParticleFadeNear);
        b.setF32(record + 0x1C, kModelParticleFadeFar);
    }

    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, 360);
    b.setU16(colour + 0x08, 4);

    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 4;           // the emitting axis +z
    b.setF32(motion + 0x10, -1.15f);  // tilt from +z toward +y
    b.setF32(motion + 0x14, 0.3f);
    b.setF32(motion + 0x1C, 6.2831853f);
    b.setF32(motion + 0x28, 0.30f * kShowcaseScale);  // speed
    b.setF32(motion + 0x2C, 0.08f * kShowcaseScale);
    b.setF32(motion + 0x30, 0.006f * kShowcaseScale);  // gravity
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | 5);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

std::string viewerModelParticleDocument() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Model Particles\" "
                       "type=\"uEffect\">\r\n\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" "
                       "path=\"") +
           kModelParticleShowcaseList + "\"/>\r\n</class>\r\n";
}

}  // namespace

std::vector<uint8_t> buildModelParticleShowcaseList() {
    EffectListBuilder b(2, 2);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    setModelParticleJoint(b, 0, kModelParticleFountainOffset);
    setModelParticleJoint(b, 1, -kModelParticleFountainOffset);
    addSolidFountain(b, 0, false, 0x0B17, 0xFFFF9A40u, 0xFF48C0FFu);
    addSolidFountain(b, 1, true, 0x0C29, 0xFF70E070u, 0xFFB070FFu);
    return b.build();
}

bool generateModelParticleShowcaseData(DataSet& set) {
    if (!set.write(std::string("nativePC\\") + kGemModelPath + ".mod", buildModelFile(gemModelFile())) ||
        !set.write(std::string("nativePC\\") + kGemModelPath + ".mrl", gemMaterialFile()) ||
        !set.write(kModelParticleShowcasePath, buildModelParticleShowcaseList()))
        return false;
    const std::string text = viewerModelParticleDocument();
    return set.write(std::string("nativePC\\") + viewer_scenes::kModelParticles, text.data(), text.size());
}

}  // namespace datagen
