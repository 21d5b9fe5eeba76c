/*
 * Builds the default data's 2D effects as byte images and writes them to a DataSet. Each build
 * function fills an Effect2DBuilder's header and entries, putting values at byte offsets in the
 * emission, kind, fade and motion blocks, and then serialises it with build(). The offsets are
 * part of the format, and the shape, fade and motion kinds decide how the corresponding block is
 * read, so a kind and its block have to change together. generateEffect2DData runs the build
 * functions and also writes the render-target textures that the target burst draws into.
 */
#include "tools/datagen/effect_2d_data.h"

#include "engine/effect/effect2d_builder.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"

namespace datagen {

namespace {

constexpr float kTwoPi = 6.2831853f;
// The word is stored low byte first: 0xff2080ff becomes ff 80 20 ff, that is r 255, g 128, b 32, a
// 255. Read as ARGB, red and blue would be swapped.
constexpr uint32_t kOrange = 0xff2080ff;  // bytes r, g, b, a
constexpr uint32_t kYellow = 0xff40ffff;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBlue = 0xffff6020;

Effect2DBlock sheetKind(uint32_t shapeKind, uint32_t pointWord = 0) {
    return Effect2DBuilder::kindBlock(shapeKind, pointWord, kEffect2DSheetAnim, kEffect2DSheetTexture);
}

// A sprite burst from an ellipse ring, outwards under gravity, fading out.
Effect2DBuilder::Entry sparks(float x, float y) {
    // The ring's centre is a parameter because the callers use different spaces: (320, 240) is the
    // middle of the default screen, (128, 128) the middle of a 256 x 256 render target.
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(256);
    e.emission.u32(0x0c, 100).f32(0x10, x).f32(0x14, y);
    e.emission.rangeU16(0x20, 24, 8).rangeU16(0x24, 1).rangeU16(0x28, 4).rangeU16(0x2c, 1);
    // The ring's radii are at 0x40 and 0x48; 40 against 24 makes it an ellipse, where
    // modelSpinBuilder gives both the same value for a circle.
    e.emission.f32(0x40, 40.0f).f32(0x44, 10.0f).f32(0x48, 24.0f).f32(0x4c, 6.0f).u8(0x50, 3).u8(0x51, 1);
    e.emission.range(0x58, 1.0f);
    e.kind = sheetKind(0);
    e.kind.u8(0x18, 0x1).u32(0x20, kOrange).u32(0x24, kYellow);
    e.kind.range(0x30, 0.2f, 0.1f).range(0x38, -0.002f).f32(0x1c, 1.0f);
    e.kind.u16(0x54, 0x3).f32(0x58, 0.5f).u8(0x52, 0).u8(0x53, 15);
    e.kind.range(0x198, -0.1f, 0.2f).f32(0x1a0, 0.98f);
    e.fadeKind = 1;
    e.fade = Effect2DBlock(0x14).rangeU16(0x04, 20, 20).rangeU16(0x08, 30);
    e.motionKind = 1;
    e.motion = Effect2DBlock(0x38).range(0x08, 1.5f, 1.5f).range(0x18, 0.04f).range(0x30, -0.01f);
    return e;
}

}  // namespace

// Returns the builder before build(), so that a caller can still change the header or an entry, as
// the golden tests do to make the burst wrap at the frame's edges.
Effect2DBuilder sparkBurstBuilder() {
    Effect2DBuilder b;
    b.entries = {sparks(320.0f, 240.0f)};
    return b;
}

std::vector<uint8_t> buildSparkBurst2D() { return sparkBurstBuilder().build(); }

Effect2DBuilder ribbonTrailBuilder() {
    Effect2DBuilder b;
    Effect2DBuilder::Entry e;
    e.emissionMode = 0;
    e.emission = Effect2DBuilder::emissionBlock(1);
    e.emission.f32(0x10, 320.0f).f32(0x14, 200.0f);
    // Trail of 12 points, 3 subdivisions; trimmed; own tail colour and width.
    e.shapeKind = 1;
    // The high byte of the point word is the number of points and the next four bits the
    // subdivisions: 0x0c30 is 12 points and 3 subdivisions.
    e.kind = sheetKind(1, 0x0c30);
    e.kind.u32(0x18, 0x20000).u32(0x20, kWhite).u32(0x24, kWhite);
    // Both colours of each pair are equal, so nothing varies at random: the band only turns from
    // the head's white to the tail's blue.
    e.kind.u32(0x174, 0x00110001).u32(0x178, kBlue).u32(0x17c, kBlue);
    e.kind.range(0x180, 6.0f).range(0x190, 1.0f).u16(0x54, 0x3).f32(0x58, 0.25f);
    // Constant speed along an angle that turns once every 60 steps: a circle of radius ~48.
    e.motionKind = 1;
    e.motion = Effect2DBlock(0x38).range(0x08, 5.0f);
    // The curve is stored in the motion block itself and 0x20 takes what addCurve returns, so both
    // calls must be on the same block. 100 turns over 6000 steps is one turn in 60; at speed 5 the
    // path is 300 long, and 300 / 2 pi gives a radius of about 47.7. At step 40 the head is two
    // thirds round.
    e.motion.u32(0x20, e.motion.addCurve(KeyCurveWriter().floatKey(0, 0.0f).floatKey(6000, 100.0f * kTwoPi)));
    b.entries = {e};
    return b;
}

std::vector<uint8_t> buildRibbonTrail2D() { return ribbonTrailBuilder().build(); }

std::vector<uint8_t> buildLineChains2D() {
    Effect2DBuilder b;
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(32);
    e.emission.u32(0x0c, 7).f32(0x10, 320.0f).f32(0x14, 240.0f).u8(0x50, 1).f32(0x40, 120.0f).f32(0x48, 60.0f);
    e.emission.rangeU16(0x28, 1).rangeU16(0x2c, 5);
    // Straight line of 6 points, turning.
    e.shapeKind = 2;
    // 0x06 in the high byte gives the 6 points.
    e.kind = Effect2DBuilder::kindBlock(2, 0x0602, kEffect2DLineAnim, kEffect2DLineTexture);
    e.kind.range(0x30, 10.0f);
    e.kind.range(0x180 + 0x10, 3.0f).range(0x180 + 0x08, 0.05f, 0.05f).f32(0x180 + 0x20, 0.99f);
    e.fadeKind = 2;
    e.fade = Effect2DBlock(0x14).rangeU16(0x04, 40).rangeU16(0x08, 20);
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38).range(0x00, 0.0f, kTwoPi).range(0x08, 2.0f).range(0x30, 0.98f);
    b.entries = {e};
    return b.build();
}

std::vector<uint8_t> buildWaveLines2D() {
    Effect2DBuilder b;
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(16);
    e.emission.u32(0x0c, 21).f32(0x10, 320.0f).f32(0x14, 240.0f).u8(0x50, 2).u32(0x54, 7).f32(0x40, 200.0f);
    e.emission.f32(0x48, 150.0f).rangeU16(0x24, 1).rangeU16(0x28, 8);
    // A zigzag polygon of 5 points.
    e.shapeKind = 3;
    // The 5 in the high byte must agree with the number of points written below.
    e.kind = sheetKind(3, 0x0501);
    e.kind.u32(0x20, kBlue).range(0x30, 1.0f);
    static constexpr float kZig[5][2] = {{-40, 0}, {-20, 12}, {0, -12}, {20, 12}, {40, 0}};
    // Each point takes 8 bytes, x and then y, relative to the particle: the first is at 0xa0 and
    // 0xa4, the fifth at 0xc0 and 0xc4. The zigzag is 80 wide and 24 high about its particle.
    for (uint32_t i = 0; i < 5; ++i) e.kind.f32(0x60 + 0x40 + 8 * i, kZig[i][0]).f32(0x60 + 0x44 + 8 * i, kZig[i][1]);
    e.fadeKind = 7;
    // This fade kind has fields up to the range at 0x24, so its block is 0x28 bytes instead of the
    // 0x14 used by the other fades here. The levels 0.2, 1, 0.2, 1 make the alpha dip and recover.
    e.fade = Effect2DBlock(0x28).f32(0x04, 0.33f).f32(0x08, 0.66f).u32(0x0c, 1);
    e.fade.f32(0x10, 0.2f).f32(0x14, 1.0f).f32(0x18, 0.2f).f32(0x1c, 1.0f).rangeU16(0x20, 40).rangeU16(0x24, 20);
    b.entries = {e};
    return b.build();
}

Effect2DBuilder modelSpinBuilder() {
    Effect2DBuilder b;
    Effect2DBuilder::Entry e;
    // Five particles on a ring, emitted one a step and kept: no fade, no motion.
    e.emission = Effect2DBuilder::emissionBlock(kEffect2DModelCount);
    e.emission.u32(0x0c, 5)
        .f32(0x10, 320.0f)
        .f32(0x14, 240.0f)
        .u8(0x50, 3)
        .u32(0x54, kEffect2DModelCount);
    e.emission.f32(0x40, kEffect2DModelRing).f32(0x48, kEffect2DModelRing);
    e.shapeKind = 4;
    e.kind = Effect2DBuilder::kindBlock(4);
    e.kind.name(0x50, kEffect2DModelName);
    // Tints blended at random between a warm and a cool white; the solid of each particle
    // (parts 0-3) at random; each axis turning at its own speed, in a random sense.
    e.kind.u8(0x18, 0x1).u32(0x20, 0xff60c0ff).u32(0x24, 0xffffb060);
    const float scale = kEffect2DModelScale;
    e.kind.range(0x90, scale).range(0x98, scale).range(0xa0, scale);
    e.kind.range(0xc0, 0.0f, kTwoPi).range(0xc8, 0.0f, kTwoPi).range(0xd0, 0.0f, kTwoPi);
    e.kind.range(0xd8, 0.02f, 0.03f).range(0xe0, 0.03f, 0.03f).range(0xe8, 0.01f, 0.02f);
    // Rotation order 0 (X-Y-Z), speeds on with a random sign, a depth clear per square.
    e.kind.u32(0xf0, 0x20 | 0x40 | 0x10).rangeU16(0xfc, 0, 3).u32(0x110, kEffect2DModelSide);
    e.kind.u32(0x100, 0xffffffff);
    b.entries = {e};
    return b;
}

std::vector<uint8_t> buildModelSpin2D() {
    return modelSpinBuilder().build();
}

// Reuses the spark entry but names three targets in the header, which is what puts the effect in
// render-target mode.
std::vector<uint8_t> buildTargetBurst2D() {
    Effect2DBuilder b;
    b.entries = {sparks(128.0f, 128.0f)};
    // The sparks draw into the normal and mask maps too (white, with their alpha).
    b.entries[0].kind.name(0xb0, kEffect2DSheetTexture).name(0xf0, kEffect2DSheetTexture);
    // Names sit in 64-byte slots, at 0x40, 0x80 and 0xc0 for the base, normal and mask maps. A
    // slot whose first byte is 0 leaves that target out.
    for (uint32_t k = 0; k < 3; ++k) b.header.name(0x40 + 64 * k, kEffect2DTargetNames[k]);
    // The clear colours are in r, g, b, a byte order as well: opaque black for the base map, and
    // 0xffff8080 = (128, 128, 255, 255), the flat normal, for the normal map.
    b.header.u32(0x08, 0xff000000).u32(0x0c, 0xffff8080).u8(0x1c, 1).u8(0x1d, 0).f32(0x10, 1.0f).f32(0x14, 0.5f);
    return b.build();
}

// One 16-byte header describes all three targets, which differ only in path.
std::vector<uint8_t> buildEffect2DTarget() {
    Effect2DBlock d(16);
    d.u32(0, rRenderTargetTexture::kMagic)
        .u32(4, rRenderTargetTexture::kVersion | rRenderTargetTexture::kKind2D << 28)
        .u32(8, kEffect2DTargetSize << 6 | kEffect2DTargetSize << 19)  // the full mip chain
        .u32(12, rRenderTargetTexture::kRenderTargetBit | nDraw::kFormatA8R8G8B8 << 8);
    return d.bytes();
}

bool generateEffect2DData(DataSet& set) {
    struct File {
        const char* path;
        std::vector<uint8_t> (*build)();
    };
    for (const File& f :
         {File{kEffect2DSparksPath, &buildSparkBurst2D},
          File{kEffect2DRibbonPath, &buildRibbonTrail2D},
          File{kEffect2DChainsPath, &buildLineChains2D}, File{kEffect2DWavePath, &buildWaveLines2D},
          File{kEffect2DTargetPath, &buildTargetBurst2D},
          File{kEffect2DModelPath, &buildModelSpin2D},
          File{"nativePC\\effect\\target\\e2d_base.rtex", &buildEffect2DTarget},
          File{"nativePC\\effect\\target\\e2d_normal.rtex", &buildEffect2DTarget},
          File{"nativePC\\effect\\target\\e2d_mask.rtex", &buildEffect2DTarget}}) {
        // Stops at the first failed write; files written before it stay in the set.
        if (!set.write(f.path, f.build())) return false;
    }
    return true;
}

}  // namespace datagen
