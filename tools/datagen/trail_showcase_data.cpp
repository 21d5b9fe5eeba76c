#include "tools/datagen/trail_showcase_data.h"

#include <cmath>
#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_trail.h"
#include "engine/render/texture_resource.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

namespace tb = trail_block;

// The gradient along u: deep blue, ember red, gold, white-hot.
uint32_t ribbonColour(float u) {
    static constexpr float kStops[4][3] = {{40, 64, 200}, {224, 72, 40}, {255, 196, 64}, {255, 250, 235}};
    const float x = u * 3.0f;
    const uint32_t i = x >= 3.0f ? 2 : uint32_t(x);
    const float t = x - float(i);
    uint32_t out = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        const float v = kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * t;
        out = out << 8 | uint32_t(v + 0.5f);
    }
    return out;
}

// Joint j at (x, 0, 0), unturned, of scale 1.
void setRestJoint(EffectListBuilder& b, uint16_t j, float x) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x3c, 1.0f);
}

// One fountain: entry i on joint i; `faded` draws the draw-parameter variant, faded by the
// distance from the eye.
void addFountain(EffectListBuilder& b, uint16_t i, bool faded, uint32_t seed) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);        // never thinned by the particle volume
    b.setU16(main + 0x0C, 24);       // budget
    b.setF32(main + 0x40, 1.0f);     // random scale
    b.setU16(main + 0x48, 1);        // one particle a frame while emitting,
    b.setU16(main + 0x50, 1);        // for one frame,
    b.setU16(main + 0x54, 5);        // then five frames apart
    b.setU32(main + 0x10, seed);     // one fixed seed

    const uint32_t param = b.addBlock(0x200);
    b.setTexturedPaths(param, kTrailRibbonTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;                                  // view 0
    p[1] = 16;                                 // scene pass
    b.setU16(param + tb::kFlagHalf, faded ? 1 : 0);
    p[tb::kSubPriority] = 3;                   // blend: source x alpha added
    b.setU32(param + tb::kParamFlags, 0);
    b.setF32(param + 0x20, 1.0f);              // intensity 1
    b.setF32(param + 0x28, 1.0f);              // scale 1
    p[tb::kColourMode] = 0x20;                 // one of the two colours
    b.setU32(param + tb::kFirstColours, faded ? 0xFFFFD8B0 : 0xFFFFFFFF);
    b.setU32(param + tb::kFirstColours + 4, faded ? 0xFFB0E0FF : 0xFFFFF0C0);
    // 24 points two frames apart, smoothed by two rows a segment, four spare points for u seams;
    // the envelope on.
    b.setU32(param + tb::kTrailWord, 24 | 2u << 16 | 4u << 20 | 1u << 24);
    b.setU16(param + tb::kStep, 2);
    b.setF32(param + tb::kJitter, 0.02f * kTrailScale);
    // One texture length (its aspect, 4, included) over about 14 fountain units of trail (as
    // long as 50 ribbon widths): u runs once from the tail to the head.
    b.setF32(param + tb::kRepeat, 0.0055f);
    b.setF32(param + tb::kWidth, 0.28f * kTrailScale);
    b.setF32(param + tb::kWidth + 4, 0.06f * kTrailScale);
    b.setF32(param + tb::kTaperRate, 0.004f * kTrailScale);  // the old part widens a little
    b.setU16(param + tb::kTaperAge, 12);
    b.setU16(param + tb::kFadeIn, 36);         // recording time
    b.setU16(param + tb::kFadeIn + 2, 8);
    b.setU16(param + tb::kHold, 8);
    b.setU16(param + tb::kFadeOut, 24);
    if (faded) {
        // Distance fade: full to the near distance, none from the far one.
        const uint32_t record = 0x1C0;
        b.setU16(param + tb::kDrawParam, uint16_t(record));
        b.setU32(param + record, 0x20000000);
        b.setF32(param + record + 0x10, 0.0f);
        b.setF32(param + record + 0x14, 0.0f);
        b.setF32(param + record + 0x18, kTrailFadeNear);
        b.setF32(param + record + 0x1C, kTrailFadeFar);
    }

    // Colour block: the envelope fade ends each particle once its trail has aged out.
    const uint32_t colour = b.addBlock(0x40);
    // (The hold outlasts every trail, shortened as the particle volume may shorten it.)
    b.setU16(colour + 0x00, 1);
    b.setU16(colour + 0x04, 400);
    b.setU16(colour + 0x08, 4);

    // Free flight up and out on a cone, bent back down by gravity.
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion)[0x05] = 4;           // the emitting axis +z, rotation order 0
    b.setF32(motion + 0x10, -1.15f);  // tilt from +z toward +y
    b.setF32(motion + 0x14, 0.3f);
    b.setF32(motion + 0x18, 0.0f);    // turn about the vertical
    b.setF32(motion + 0x1C, 6.2831853f);
    b.setF32(motion + 0x28, 0.32f * kTrailScale);   // speed
    b.setF32(motion + 0x2C, 0.08f * kTrailScale);
    b.setF32(motion + 0x30, 0.006f * kTrailScale);  // gravity
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | i);
    b.setU32(at + 4, param << 8 | 26);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

}  // namespace

std::vector<uint8_t> buildTrailRibbonTexture() {
    TextureImage image;
    image.width = kTrailRibbonWidth;
    image.height = kTrailRibbonHeight;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    for (uint32_t y = 0; y < image.height; ++y) {
        // Soft edges across the ribbon: solid in the middle half.
        const float across = std::fabs((float(y) + 0.5f) / float(image.height) * 2.0f - 1.0f);
        const float edge = across <= 0.5f ? 1.0f : std::fmax(0.0f, (1.0f - across) / 0.5f);
        for (uint32_t x = 0; x < image.width; ++x) {
            const float u = (float(x) + 0.5f) / float(image.width);
            uint32_t rgb = ribbonColour(u);
            float a = edge;
            // Tick marks every eighth of u, the one at u = 0 twice as wide; dark across the
            // middle so they read on the bright colours too.
            const uint32_t cell = image.width / 8;
            const uint32_t in = x % cell;
            const bool tick = x < 4 || (in < 2 && x >= cell);
            if (tick && across < 0.8f) {
                rgb = 0x202020;
                a = 1.0f;
            }
            image.images[0][size_t(y) * image.width + x] = uint32_t(a * 255.0f + 0.5f) << 24 | rgb;
        }
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildTrailShowcaseList(bool fadedOnly) {
    const uint16_t n = fadedOnly ? 1 : 2;
    EffectListBuilder b(n, n);
    b.baseFps = 30.0f;
    if (fadedOnly) {
        setRestJoint(b, 0, 0.0f);
        addFountain(b, 0, true, 0x0351);
    } else {
        // The viewer's camera looks along +z: +x is on its left.
        setRestJoint(b, 0, kTrailFountainOffset);
        setRestJoint(b, 1, -kTrailFountainOffset);
        addFountain(b, 0, false, 0x0123);
        addFountain(b, 1, true, 0x0351);
    }
    return b.build();
}

// The viewer's trails scene: one effect playing the showcase list at the origin.
std::string viewerTrailScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Trails\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kTrailShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateTrailShowcaseData(DataSet& set) {
    if (!set.write(kTrailRibbonTexturePath, buildTrailRibbonTexture()) ||
        !set.write(kTrailShowcasePath, buildTrailShowcaseList()))
        return false;
    const std::string text = viewerTrailScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kTrails, text.data(), text.size());
}

}  // namespace datagen
