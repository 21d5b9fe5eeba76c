/*
 * Builds, from constants and formulas, the data for a small particle demonstration and writes it
 * into a DataSet. The painted sheet texture, the rectangle table that cuts it into patterns and
 * the effect list that picks patterns by entry number have to agree, though nothing in the code
 * checks that they do. Each emitter is appended to the list builder as four blocks, then tied to
 * its joint by a row of four packed words. The noise and seeds are fixed, so repeated runs paint
 * the same sheet.
 */
#include "tools/datagen/particle_showcase_data.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle_billboard.h"
#include "engine/render/texture_resource.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

// These sizes serve both the painting and the texture coordinates in buildParticleSheetAnim, so a
// change here has to be followed by its rectangles.
constexpr uint32_t kShowcaseWidth = 256, kShowcaseHeight = 128, kShowcaseLevels = 2;
constexpr const char* kShowcaseTexture = kParticleSheetTexture;
constexpr const char* kShowcaseAnim = kParticleSheetAnim;

// Shifting the bytes out lowest first gives a little-endian file on any host: 0x004E4145 is stored
// as 45 41 4E 00.
void sheetPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void sheetPut16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Copying the bits with memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
void sheetPutFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    sheetPut32(out, bits);
}

// A colour word as the vertices carry it: red, green, blue and alpha bytes in memory order.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

float sheetClamp(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// Eases from 0 at e0 to 1 at e1 with flat ends. The two edges must differ, or the division is by
// zero. With edges 0.15 and 0.95, x = 0.55 gives t = 0.5 and returns 0.5.
float sheetSmooth(float e0, float e1, float x) {
    const float t = sheetClamp((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
// Packs red above blue, the opposite of rgba(), so the two kinds of word can't be swapped.
// Channels are clamped before the conversion, because an out-of-range float would spill into its
// neighbour or be undefined; 0.5 rounds to 128.
uint32_t sheetArgb(float a, float r, float g, float b) {
    const auto c = [](float v) { return uint32_t(sheetClamp(v) * 255.0f + 0.5f); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A smooth value noise on a lattice of `cell` texels, from a fixed hash.
float sheetLattice(int32_t x, int32_t y, uint32_t seed) {
    // Unsigned arithmetic makes the overflow in these products well defined, and a negative
    // coordinate simply wraps before it is hashed.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Just the low 16 bits are kept, so the result runs from 0 to 1 with both ends included.
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
// Blends the four lattice values around the point, first along x, then along y. Neighbouring cells
// share their corner values and the weights flatten out there, so no seams show. At x = 1.5 the
// cell is 1 and both columns weigh half.
float sheetNoise(float x, float y, uint32_t seed) {
    const int32_t xi = int32_t(std::floor(x)), yi = int32_t(std::floor(y));
    const float fx = x - float(xi), fy = y - float(yi);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = sheetLattice(xi, yi, seed), b = sheetLattice(xi + 1, yi, seed);
    const float c = sheetLattice(xi, yi + 1, seed), d = sheetLattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

}  // namespace

// Returns the joint's record offset so that the caller can set further fields, as the spiral does
// for its spin.
uint32_t placeShowcaseJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x28, z);
    b.setF32(record + 0x3c, 1.0f);
    return record;
}

// Appends the main, particle, colour and motion blocks, then fills the entry's row. Several
// settings are stored as a start followed by a range, so a symmetric spread s is written as -s and
// 2s: 0.12 becomes -0.12 and 0.24, covering -0.12 to 0.12.
void addShowcaseBillboards(EffectListBuilder& b, uint16_t entry, uint8_t joint, const ShowcaseBillboards& s) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // no thinning by particle volume
    b.setU16(main + 0x0C, s.budget);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, uint32_t(s.seed));
    b.setF32(main + 0x40, 1.0f);
    b.setU16(main + 0x48, s.perFrame);
    b.setU16(main + 0x4A, s.perFrameRange);
    b.setU16(main + 0x4C, s.cycles);
    b.setU16(main + 0x50, s.duration);
    b.at(main + 0x78)[0] = s.volume;
    if (s.volume)  // the volume's extents, each scaled by 1 on its axis
        for (uint32_t a = 0; a < 3; ++a) {
            b.setF32(main + 0x60 + 8 * a, s.extents[a]);
            b.setF32(main + 0x88 + 8 * a, 1.0f);
        }
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    // The extra 0x40 bytes leave room for the distance-fade record below, which ends 0x20 bytes
    // past the fixed fields.
    const uint32_t particle = b.addBlock(cParticleGeneratorBillboard::kParamBytes + 0x40);
    b.setTexturedPaths(particle, kShowcaseTexture, "", "", kShowcaseAnim);
    b.at(particle)[0] = 1;  // view 0
    b.at(particle)[cParticleGeneratorBillboard::kParamPriority] = s.blendMode;
    b.setF32(particle + 0x20, 1.0f);  // size 1
    b.setF32(particle + 0x28, s.scale);
    b.setF32(particle + 0x2C, s.scaleRange);
    b.at(particle)[cParticleGeneratorBillboard::kParamColourMode] = 1;  // between the two colours
    b.setU32(particle + cParticleGeneratorBillboard::kParamColours, s.colourA);
    b.setU32(particle + cParticleGeneratorBillboard::kParamColours + 4, s.colourB);
    b.setU16(particle + 0x50, s.patternSpeed > 0.0f ? 0x1 : 0x0);  // running, held at the end
    b.at(particle)[0x52] = s.patternEntry;
    b.setF32(particle + 0x58, s.patternSpeed);
    b.setF32(particle + cParticleGeneratorBillboard::kParamRotation, s.rotation);
    // A zero rotation keeps the particles upright; any other value adds a range of a full turn, so
    // they start at mixed angles.
    b.setF32(particle + cParticleGeneratorBillboard::kParamRotation + 4, s.rotation == 0.0f ? 0.0f : 6.2831853f);
    b.setF32(particle + cParticleGeneratorBillboard::kParamRotationRate, -s.rotationRate);
    b.setF32(particle + cParticleGeneratorBillboard::kParamRotationRate + 4, 2.0f * s.rotationRate);
    b.setF32(particle + cParticleGeneratorBillboard::kParamDamping, 1.0f);
    if (s.gpu) b.setU32(particle + cParticleGeneratorBillboard::kParamModeWord, 0x10);
    if (s.fadeByDistance) {
        // The draw-parameter record right after the fixed fields: a distance fade that thins
        // puffs near the camera and far behind the scene.
        const uint32_t record = cParticleGeneratorBillboard::kParamBytes;
        b.setU16(particle + cParticleGeneratorBillboard::kParamFlags, 1);
        // The record's place is stored relative to the particle block, in 16 bits.
        b.setU16(particle + 0x3E, uint16_t(record));
        b.setU32(particle + record, 1u << 29);
        // Four distances in rising order: the puffs fade in from 60 to 140 units and out from 330
        // to 420.
        b.setF32(particle + record + 0x10, 60.0f);
        b.setF32(particle + record + 0x14, 140.0f);
        b.setF32(particle + record + 0x18, 330.0f);
        b.setF32(particle + record + 0x1C, 420.0f);
    }
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, s.fadeIn);
    b.setU16(colour + 0x04, s.hold);
    b.setU16(colour + 0x06, s.holdRange);
    b.setU16(colour + 0x08, s.fadeOut);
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
    // An entry's row is 16 bytes, so entry 2 fills offsets 32 to 47. Each word holds a block
    // offset in its upper 24 bits and a joint or kind in the low byte, which is why the row is
    // written after the blocks have their offsets.
    b.setU32(entry * 16u, main << 8 | joint);
    b.setU32(entry * 16u + 4, particle << 8 | 0);
    b.setU32(entry * 16u + 8, colour << 8 | 1u << 4);  // blend kind 1: the alpha fades
    b.setU32(entry * 16u + 12, motion << 8 | 1);       // accelerated flight
}

// Paints the disc at (0, 0), the streak at (64, 0) and the four puffs along the lower half.
// buildParticleSheetAnim repeats these places by hand, so move a picture in both.
std::vector<uint8_t> buildParticleSheetTexture() {
    TextureImage image;
    image.width = kShowcaseWidth;
    image.height = kShowcaseHeight;
    // A level of half the size: particles seen small read it instead of skipping across the
    // whole pictures; coarser levels would blend the streak's glow into the disc's edge.
    image.levels = kShowcaseLevels;
    // The empty texels are transparent but white, so filtering across a picture's edge doesn't
    // darken it.
    image.images.assign(1, std::vector<uint32_t>(size_t(kShowcaseWidth) * kShowcaseHeight, 0x00FFFFFFu));
    std::vector<uint32_t>& t = image.images[0];
    auto at = [&](uint32_t x, uint32_t y) -> uint32_t& { return t[size_t(y) * kShowcaseWidth + x]; };
    // The soft disc: white, its alpha falling smoothly from the centre.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // The half texel measures from texel centres, which keeps the disc symmetric: columns
            // 31 and 32 lie at -1/64 and +1/64.
            const float dx = (float(x) + 0.5f - 32.0f) / 32.0f, dy = (float(y) + 0.5f - 32.0f) / 32.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = 1.0f - sheetSmooth(0.15f, 0.95f, r);
            at(x, y) = sheetArgb(a, 1.0f, 1.0f, 1.0f);
        }
    // The spark streak: a thin white core in an orange glow, tapering at both ends.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const float dx = std::fabs(float(x) + 0.5f - 8.0f) / 8.0f;
            const float dy = std::fabs(float(y) + 0.5f - 32.0f) / 32.0f;
            const float length = 1.0f - sheetSmooth(0.4f, 1.0f, dy);
            const float core = (1.0f - sheetSmooth(0.0f, 0.3f, dx)) * length;
            const float glow = (1.0f - sheetSmooth(0.1f, 1.0f, dx)) * length;
            // Near the middle the sum reaches about 1.49, so it is clamped to full opacity.
            const float a = sheetClamp(core + 0.6f * glow);
            // Where the core is 1 the colour is white; where it is 0 only the orange (1, 0.75,
            // 0.35) remains.
            at(64 + x, y) = sheetArgb(a, 1.0f, 0.75f + 0.25f * core, 0.35f + 0.65f * core);
        }
    // Four smoke puffs: lumpy grey clouds that spread and thin frame by frame.
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const float dx = (float(x) + 0.5f - 32.0f) / 32.0f, dy = (float(y) + 0.5f - 32.0f) / 32.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                // The weights add up to 1, so n stays within 0 to 1. Adding f to the seeds gives
                // each frame its own lumps.
                const float n = 0.6f * sheetNoise(x / 8.0f, y / 8.0f, 11 + f) + 0.4f * sheetNoise(x / 4.0f, y / 4.0f, 29 + f);
                const float edge = 0.55f + 0.12f * float(f);
                // The noise shifts the radius by up to 0.175 either way, which breaks the round
                // outline. The edge grows from 0.55 in the first frame to 0.91 in the last.
                const float body = 1.0f - sheetSmooth(edge - 0.35f, edge + 0.05f, r + 0.35f * (n - 0.5f));
                const float a = body * (0.85f - 0.15f * float(f)) * (0.6f + 0.4f * n);
                const float shade = 0.55f + 0.35f * n;
                at(64 * f + x, 64 + y) = sheetArgb(a, shade, shade, shade * 1.02f);
            }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

// Lays out one 32-byte head per entry, then 24 bytes per rectangle, behind a 16-byte file header.
// Offsets count from the start of the body, not of the file: the three entries' rectangles begin
// at 96, 120 and 144, and the body is 240 bytes long.
std::vector<uint8_t> buildParticleSheetAnim() {
    struct Rect {
        uint32_t x, y, w, h;
    };
    // The order gives the pattern entry numbers the effect list uses: 0 the disc, 1 the streak, 2
    // the puffs.
    const std::vector<std::vector<Rect>> entries = {
        {{0, 0, 64, 64}}, {{64, 0, 16, 64}}, {{0, 64, 64, 64}, {64, 64, 64, 64}, {128, 64, 64, 64}, {192, 64, 64, 64}}};
    std::vector<uint8_t> body;
    uint32_t patterns = uint32_t(entries.size()) * 32;
    for (const auto& e : entries) {
        const size_t start = body.size();
        sheetPut32(body, patterns);
        sheetPut16(body, uint16_t(e.size()));
        // Pads the 6 bytes written so far to 16; the 16 that follow complete the head.
        body.resize(start + 16, 0);
        sheetPut32(body, e[0].x);
        sheetPut32(body, e[0].y);
        sheetPut16(body, uint16_t(e.size()));
        sheetPut16(body, uint16_t(e.size()));
        sheetPut16(body, uint16_t(e[0].w));
        sheetPut16(body, uint16_t(e[0].h));
        // Must equal the bytes the second loop writes per rectangle: four 16-bit values and four
        // floats.
        patterns += uint32_t(e.size()) * 24;
    }
    for (const auto& e : entries)
        for (const Rect& r : e) {
            sheetPut16(body, uint16_t(r.x));
            sheetPut16(body, uint16_t(r.y));
            sheetPut16(body, uint16_t(r.w));
            sheetPut16(body, uint16_t(r.h));
            // Texture coordinates are fractions of the sheet; the streak spans 64/256 = 0.25 to
            // 80/256 = 0.3125 across.
            sheetPutFloat(body, float(r.x) / kShowcaseWidth);
            sheetPutFloat(body, float(r.y) / kShowcaseHeight);
            sheetPutFloat(body, float(r.x + r.w) / kShowcaseWidth);
            sheetPutFloat(body, float(r.y + r.h) / kShowcaseHeight);
        }
    std::vector<uint8_t> file;
    sheetPut32(file, 0x004E4145);  // "EAN\0"
    sheetPut32(file, 0x20120224);
    sheetPut32(file, uint32_t(body.size()));
    sheetPut32(file, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<uint8_t> buildParticleShowcaseList() {
    EffectListBuilder b(4, 4);
    // Joint 0: the fountain, on the left. Joint 1: the spiral, on the right, turning about the
    // view axis. Joint 2: the smoke, behind and between them. Joint 3: a swarm of fireflies
    // above them all, drawn through a GPU particle context.
    placeShowcaseJoint(b, 0, 70.0f, 0.0f, 0.0f);
    const uint32_t spiral = placeShowcaseJoint(b, 1, -70.0f, 60.0f, 0.0f);
    b.at(spiral + 0x04)[0] = 0x04;
    const uint32_t spin = b.addJointSpin(spiral);
    // At this rate a full turn takes about 70 steps.
    b.setF32(spin + 0x28, 0.09f);  // about z, radians a step
    b.setF32(spin + 0x30, 1.0f);
    placeShowcaseJoint(b, 2, 0.0f, 10.0f, 60.0f);
    placeShowcaseJoint(b, 3, 0.0f, 112.0f, 20.0f);
    // The settings are matched by position, so a field inserted in the middle of
    // ShowcaseBillboards would shift the values after it in all four calls.
    addShowcaseBillboards(b, 0, 0,
                  {256, 3, 1, 4101, 1, 0, 2, 0.0f, rgba(0xC8, 0xE4, 0xFF, 0xFF), rgba(0x7F, 0xB0, 0xFF, 0xFF), 0.12f,
                   0.05f, 0.12f, 3.0f, 0.4f, 0.07f, 0.0f, 0.0f, 0.0f, 3, 62, 12, 14, false});
    addShowcaseBillboards(b, 1, 1,
                  {256, 4, 1, 7919, 3, 1, 0, 0.0f, rgba(0xFF, 0xB0, 0x50, 0xFF), rgba(0xFF, 0x70, 0x20, 0xFF), 0.2f,
                   0.05f, 0.03f, 0.9f, 0.15f, 0.0f, 0.0f, 1.0f, 0.05f, 2, 44, 10, 14, false});
    addShowcaseBillboards(b, 2, 2,
                  {96, 0, 1, 2711, 1, 2, 2, 0.04f, rgba(0xB8, 0xB8, 0xB8, 0xFF), rgba(0x8C, 0x8C, 0x90, 0xFF), 0.3f,
                   0.15f, 0.3f, 0.6f, 0.15f, -0.002f, 0.0f, 1.0f, 0.01f, 10, 60, 10, 24, true});
    // The additional last value turns on the GPU path, which the other three entries leave at its
    // default.
    addShowcaseBillboards(b, 3, 3,
                  {200, 2, 1, 3571, 3, 0, 2, 0.0f, rgba(0xD8, 0xFF, 0x90, 0xFF), rgba(0x90, 0xFF, 0xC8, 0xFF), 0.07f,
                   0.05f, 3.1f, 0.3f, 0.2f, -0.001f, 0.0f, 0.0f, 0.0f, 8, 70, 30, 20, false, true});
    return b.build();
}

// The path in this text has to keep naming the list that generateParticleShowcaseData writes, or
// the scene has no particles to play.
std::string viewerParticleScene() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Particles\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"effect\\list\\particles\"/>\r\n"
           "</class>\r\n";
}

// Stops at the first write that fails and returns false; files written before that are not taken
// back.
bool generateParticleShowcaseData(DataSet& set) {
    if (!set.write(kParticleSheetTexturePath, buildParticleSheetTexture())) return false;
    if (!set.write(kParticleSheetAnimPath, buildParticleSheetAnim())) return false;
    if (!set.write(kParticleShowcasePath, buildParticleShowcaseList())) return false;
    const std::string text = viewerParticleScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kParticles, text.data(), text.size());
}

}  // namespace datagen
