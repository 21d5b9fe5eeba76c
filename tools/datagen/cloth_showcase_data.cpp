#include "tools/datagen/cloth_showcase_data.h"

#include <cstdlib>
#include <string>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_cloth_polygon.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_fade.h"
#include "engine/render/texture_resource.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

using C = cParticleGeneratorClothPolygon;

// How a banner's pole moves.
enum class Pole { Swing, Rock, Wide };

struct Banner {
    float x, y;             // the pole's middle, on the joint
    uint8_t strands, points;
    float halfLength;       // half the pole
    float length;           // of the strands
    uint32_t colour;        // tints the texture
    uint8_t waveSpacing;    // 0: a straight edge
    float waveAmplitude;
    bool faded;
    Pole pole;
    uint32_t seed;
};

// Left, middle and right as the viewer's camera sees them (it looks along +z: +x is on its left).
constexpr Banner kBanners[] = {
    {70.0f, 84.0f, 14, 10, 18.0f, 56.0f, 0xFF3434D8, 0, 0.0f, false, Pole::Swing, 0x0C17},
    {0.0f, 80.0f, 11, 8, 16.0f, 44.0f, 0xFFE87040, 1, 2.5f, false, Pole::Rock, 0x0D29},
    {-65.0f, 74.0f, 8, 6, 12.0f, 32.0f, 0xFF40C0F0, 0, 0.0f, true, Pole::Wide, 0x0E3B},
};
constexpr uint16_t kBannerCount = uint16_t(sizeof kBanners / sizeof kBanners[0]);

void setRestJoint(EffectListBuilder& b, uint16_t j, float x, float y) {
    const uint32_t record = b.setJoint(j);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x3c, 1.0f);
}

// A looping smooth curve of the particle's age through (time, value) pairs.
KeyCurveWriter loopingFloat(std::initializer_list<std::pair<uint32_t, float>> keys) {
    KeyCurveWriter c(KEY_HERMITE, true, 0);
    for (const auto& [time, value] : keys) c.floatKey(time, value);
    return c;
}

// The pole a banner hangs from: a short strip of cloth across the banner's top edge, a little
// wider than it, turning with it and never fluttering.
constexpr uint32_t kPoleColour = 0xFF2C4C70;  // stained wood
constexpr float kPoleThickness = 3.0f;
constexpr float kPoleOverhang = 4.0f;

// Banner i (pole false: entry i on joint i) or the pole above it (entry and joint i plus the
// banner count, half the pole's thickness above the banner's joint so that the strip it hangs is
// centred on the banner's top edge); a cloth that lives until the effect ends.
void addBanner(EffectListBuilder& b, uint16_t i, const Banner& banner, bool pole) {
    const uint16_t slot = pole ? uint16_t(i + kBannerCount) : i;
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);     // never thinned by the particle volume
    b.setU16(main + 0x0C, 1);     // one cloth
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.setU16(main + 0x48, 1);
    b.setU16(main + 0x50, 1);
    b.setU16(main + 0x54, 60);
    b.setU32(main + 0x10, pole ? banner.seed ^ 0x5A5A : banner.seed);

    const uint32_t param = b.addBlock(C::kParamBytes);
    b.setTexturedPaths(param, kClothBannerTexture);
    uint8_t* p = b.at(param);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[C::kParamFlags] = banner.faded ? 1 : 0;
    p[C::kParamPriority] = banner.faded ? 1 : 11;  // blended when faded, else opaque
    // A lit shader kind (shaded by the grid's normals, which the vertices carry with the
    // tangents), drawn without the depth test: the banners stand apart, and the device fills
    // untested quads much faster.
    b.setU32(param + 0x04, 0x90);
    b.setU32(param + 0x08, 1);
    b.setF32(param + 0x20, 1.0f);  // size 1
    b.setF32(param + 0x28, 1.0f);  // scale 1
    p[C::kParamColourMode] = 0x20;
    const uint32_t colour = pole ? kPoleColour : banner.colour;
    b.setU32(param + C::kParamColours, colour);
    b.setU32(param + C::kParamColours + 4, colour);
    // The edge from +X to -X (the camera's left to right), the cloth facing -Z (the camera).
    b.setU16(param + C::kParamShape, 0x605);
    p[C::kParamStrands] = pole ? 6 : banner.strands;
    p[C::kParamPoints] = pole ? 2 : banner.points;
    b.setF32(param + C::kParamForceReduction, 0.5f);
    p[C::kParamFlutterFlags] = pole ? 0 : 3;
    p[C::kParamWaveSpacing] = pole ? 0 : banner.waveSpacing;
    b.setF32(param + C::kParamDamping, 1.0f);
    // Flutter: amplitude base and range, base phase step, chaotic scale.
    const float flutter[2][4] = {{2.4f, 0.6f, 0.045f, 0.05f}, {1.6f, 0.4f, 0.07f, 0.04f}};
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t w = 0; w < 4; ++w)
            b.setF32(param + (k ? C::kParamFlutterB : C::kParamFlutterA) + 4 * w, flutter[k][w]);
    b.setF32(param + C::kParamWaveAmplitude, pole ? 0.0f : banner.waveAmplitude);
    b.setF32(param + C::kParamLength, pole ? banner.halfLength + kPoleOverhang : banner.halfLength);
    // The pole swings about the vertical (wide for the pennant) or rocks like a beam.
    {
        KeyCurveWriter c(KEY_HERMITE, true, 0);
        const float a = banner.pole == Pole::Swing ? 0.5f : banner.pole == Pole::Rock ? 0.22f : 0.7f;
        const auto at = [&](float v) {
            return banner.pole == Pole::Rock ? JxVector3{0.0f, 0.0f, v, 0.0f} : JxVector3{0.0f, v, 0.0f, 0.0f};
        };
        const uint32_t period = banner.pole == Pole::Swing ? 240 : banner.pole == Pole::Rock ? 180 : 200;
        c.vec3Key(0, at(0.0f)).vec3Key(period / 4, at(a)).vec3Key(period / 2, at(0.0f));
        c.vec3Key(3 * period / 4, at(-a)).vec3Key(period, at(0.0f));
        b.addCurve(param, C::kParamRotationCurve, c, true);
    }
    // The strands hang along -Y and blow toward -X (the camera's right), more so toward the hem;
    // the bias between the two gusts.
    const uint32_t strand = param + C::kParamStrand;
    b.setU16(strand + 0x02, 40);                 // warm-up steps: born hanging
    b.setU32(strand + 0x04, 3u | 1u << 8);       // direction 1 -Y, direction 2 -X
    b.setF32(strand + 0x08, pole ? kPoleThickness : banner.length);
    b.setF32(strand + 0x18, 0.15f);              // bias (the curve below takes over)
    b.setF32(strand + 0x20, 0.35f);              // acceleration
    b.setF32(strand + 0x28, 0.86f);              // retention
    b.setF32(strand + 0x30, 0.35f);              // stiffness
    b.setF32(strand + 0x78, 1.0f);
    b.setF32(strand + 0x80, 1.0f);
    const float phase = float(i) * 0.07f;
    b.addCurve(param, C::kParamStrand + 0x86,
               loopingFloat({{0, 0.08f + phase}, {50, 0.2f}, {95, 0.12f - phase}, {150, 0.24f}, {210, 0.08f + phase}}),
               false);
    if (banner.faded) {
        // Distance fade: full to the near distance, none from the far one.
        const uint32_t record = b.addBlock(0x30);
        b.setU16(param + 0x3E, uint16_t(record - param));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, kClothFadeNear);
        b.setF32(record + 0x1C, kClothFadeFar);
    }

    const uint32_t envelope = b.addBlock(0x40);
    b.setU16(envelope + COLOR_FADE_IN, 20);
    b.setU16(envelope + COLOR_HOLD, 1);
    b.setU16(envelope + COLOR_FADE_OUT, 20);
    b.setU32(envelope + COLOR_HOLD_WORD, FADE_HOLD_UNTIL_RELEASE);

    const uint32_t motion = b.addBlock(0x80);
    const uint32_t at = uint32_t{slot} * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | slot);
    b.setU32(at + 4, param << 8 | 17);
    b.setU32(at + 8, envelope << 8 | 1u << 4);  // blend kind 1: the envelope fade
    b.setU32(at + 12, motion << 8 | MOVE_FOLLOW);
}

}  // namespace

std::vector<uint8_t> buildClothBannerTexture() {
    TextureImage image;
    image.width = image.height = kClothBannerSize;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    const int n = int(kClothBannerSize);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint32_t rgb = 0xC8C0B0;  // linen
            const int dx = std::abs(2 * x + 1 - n), dy = std::abs(2 * y + 1 - n);
            if (x < 3 || y < 3 || x >= n - 3 || y >= n - 3)
                rgb = 0x201810;  // hem
            else if (x + y < 16)
                rgb = 0xF07818;  // the notch mark at u 0, v 0
            else if (dx + dy < 30)
                rgb = dx + dy < 18 ? 0xFFFFFF : 0x383028;  // the diamond and its rim
            else if ((y >= 12 && y < 16) || (y >= n - 16 && y < n - 12))
                rgb = 0x504840;  // bands
            image.images[0][size_t(y) * n + x] = 0xFF000000u | rgb;
        }
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildClothShowcaseList() {
    // The banners' entries first, then their poles' (drawn after them, over their top edges).
    EffectListBuilder b(2 * kBannerCount, 2 * kBannerCount);
    b.baseFps = 30.0f;
    for (uint16_t i = 0; i < kBannerCount; ++i) {
        setRestJoint(b, i, kBanners[i].x, kBanners[i].y);
        setRestJoint(b, i + kBannerCount, kBanners[i].x, kBanners[i].y + 0.5f * kPoleThickness);
    }
    for (const bool pole : {false, true})
        for (uint16_t i = 0; i < kBannerCount; ++i) addBanner(b, i, kBanners[i], pole);
    return b.build();
}

std::string viewerClothScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Cloth\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kClothShowcaseList +
           "\"/>\r\n</class>\r\n";
}

bool generateClothShowcaseData(DataSet& set) {
    if (!set.write(kClothBannerTexturePath, buildClothBannerTexture()) ||
        !set.write(kClothShowcasePath, buildClothShowcaseList()))
        return false;
    const std::string text = viewerClothScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kCloth, text.data(), text.size());
}

}  // namespace datagen
