/*
 * Assembles effect lists field by field: a generator is a main block, a particle block, a colour
 * envelope and a motion block added to an EffectListBuilder, and setLineEntry then ties their
 * offsets to a joint. addLines, addTexlines and addLineFlare differ in the particle block and
 * share the other helpers, so a change to a helper reaches both the showcase and the variant
 * lists. The textured generators pick patterns of buildLineSheetAnim by index, over a sheet that
 * is not written here. generateLineShowcaseData stores the pattern file, the showcase list and the
 * scene; variant lists are only returned to the caller.
 */
#include "tools/datagen/line_showcase_data.h"

#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_lens_flare.h"
#include "engine/effect/particle_line_generator.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_texline.h"
#include "game/host/viewer_scenes.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {

namespace {

using Ln = cParticleGeneratorLine;
using Tx = cParticleGeneratorTexline;
using Fl = cParticleGeneratorLensFlare;

// buildLineSheetAnim divides by this size to get texture coordinates, so it must match the sheet
// the patterns lie on.
constexpr uint32_t kLineSheetWidth = 256;
constexpr uint32_t kLineSheetHeight = 128;

// Colour words: red, green, blue and alpha bytes in memory order.
constexpr uint32_t lineRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

// The shifts put the low byte first on any host: 0x20120224 goes out as 24 02 12 20.
void linePut32(std::vector<uint8_t>& out, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
void linePut16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void linePutFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    // Copying the bits keeps to the aliasing rules, which a pointer cast would break. 0.25 has the
    // bits 0x3E800000 and goes out as 00 00 80 3E.
    std::memcpy(&bits, &v, 4);
    linePut32(out, bits);
}

void placeLineJoint(EffectListBuilder& b, uint16_t joint, float x, float y, float z) {
    const uint32_t record = b.setJoint(joint);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(record + 0x08 + 8 * axis, 1.0f);
    b.setF32(record + 0x20, x);
    b.setF32(record + 0x24, y);
    b.setF32(record + 0x28, z);
    b.setF32(record + 0x3c, 1.0f);
}

// The budget must cover the particles alive at once. The spark lines emit 3 a frame and live at
// most 2 + 24 + 10 + 12 = 48 frames, which makes 144 of their 160; the GPU segments reach 6 * 38 =
// 228 of 240. A longer envelope or a higher rate needs a larger budget.
uint32_t addLineMain(EffectListBuilder& b, uint16_t budget, uint32_t seed, uint16_t perFrame, uint16_t interval) {
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);  // never thinned by the particle volume
    b.setU16(main + 0x0C, budget);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, seed);
    b.setF32(main + 0x40, 1.0f);
    b.at(main + 0x30)[0] = 0x60;  // drawn whole at any distance
    b.setU16(main + 0x48, perFrame);
    b.setU16(main + 0x50, 1);
    b.setU16(main + 0x54, interval);
    return main;
}

// Times are in frames at the list's base rate of 30 per second. They are stored in 16 bits, so
// none can exceed 65535.
uint32_t addLineEnvelope(EffectListBuilder& b, uint16_t in, uint16_t hold, uint16_t holdRange, uint16_t out) {
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x00, in);
    b.setU16(colour + 0x04, hold);
    b.setU16(colour + 0x06, holdRange);
    b.setU16(colour + 0x08, out);
    return colour;
}

struct LineFlight {
    uint8_t axis;  // emission axis code
    float spread, speed, speedRange, gravity;
};

uint32_t addLineMotion(EffectListBuilder& b, const LineFlight& f) {
    const uint32_t motion = b.addBlock(0xD0);
    b.at(motion + 0x05)[0] = f.axis;
    // Each axis takes a lowest angle and the width of the range above it: a spread of 0.25 is
    // stored as -0.25 and 0.5 and covers -0.25 to 0.25. A spread of 3.1, close to pi, throws
    // particles in nearly all directions.
    for (uint32_t a = 0; a < 3; ++a) {
        b.setF32(motion + 0x10 + 8 * a, -f.spread);
        b.setF32(motion + 0x14 + 8 * a, 2.0f * f.spread);
    }
    b.setF32(motion + 0x28, f.speed);
    b.setF32(motion + 0x2C, f.speedRange);
    b.setF32(motion + 0x30, f.gravity);
    return motion;
}

// Call this last, once all four blocks exist, because it stores their offsets. Each word holds an
// offset in its upper 24 bits and a small code in the low 8: a main block at 0x120 on joint 2
// gives 0x12002. A joint or kind above 255 would spill into the offset.
void setLineEntry(EffectListBuilder& b, uint32_t entry, uint32_t main, uint16_t joint, uint32_t particle,
                  uint32_t kind, uint32_t colour, uint32_t motion) {
    const uint32_t at = entry * rEffectList::kEntrySize;
    b.setU32(at, main << 8 | joint);
    b.setU32(at + 4, particle << 8 | kind);
    b.setU32(at + 8, colour << 8 | 1u << 4);  // blend kind 1: the envelope fades the alpha
    b.setU32(at + 12, motion << 8 | MOVE_ACCEL);
}

// A shape word: the particle's own history of n points, the gradient, no point tables.
constexpr uint32_t lineTrailShape(uint32_t n, uint32_t mode, uint32_t pivot) {
    // Each field must stay inside its bits: n and pivot below 256, mode below 16. With n 12, mode
    // 3 and pivot 4 the word is 0x43040C00, with SHAPE_TRAIL added.
    return SHAPE_TRAIL | n << 8 | pivot << 16 | mode << 24 | 4u << 28;
}

struct LineSpec {
    uint16_t budget, perFrame;
    uint32_t seed;
    uint32_t points;
    uint32_t first, second;
    float width;
    LineFlight flight;
    uint16_t hold;
    bool gpu;
    bool faded = false;
    bool stored = false;  // a straight chain from the joint to the particle (kind 14)
};

// A distance fade at `record` of the block: full up to 280 units from the eye, gone from 400.
void setLineDistanceFade(EffectListBuilder& b, uint32_t block, uint32_t record) {
    // The bit is ORed in, so others already set in this byte survive. The block must already reach
    // past the record, whose offset is counted from the block's start and has to fit 16 bits.
    b.at(block)[line_kind::kParamFlagHalf] |= 1;  // the faded formats
    b.setU16(block + line_kind::kParamDirection, uint16_t(record));
    b.setU32(block + record, 1u << 29 | 0x4);      // by distance, each particle its own
    b.setF32(block + record + 0x18, 280.0f);
    b.setF32(block + record + 0x1C, 400.0f);
}

// The shape word of a straight chain of n points between the joint and the particle.
constexpr uint32_t lineChainShape(uint32_t n, uint32_t mode, uint32_t pivot) {
    return SHAPE_CHAIN | n << 8 | pivot << 16 | mode << 24 | uint32_t(CHAIN_STRAIGHT) << 28;
}

void addLines(EffectListBuilder& b, uint32_t entry, uint16_t joint, const LineSpec& s) {
    const uint32_t main = addLineMain(b, s.budget, s.seed, s.perFrame, 1);
    // The room for the fade record is reserved even when the lines don't fade, so the block's size
    // is the same for every variant.
    constexpr uint32_t kFadeRecord = Ln::kParamBytes + 0x80;
    const uint32_t particle = b.addBlock(kFadeRecord + 0x30);
    uint8_t* p = b.at(particle);
    p[0] = 1;   // view 0
    p[1] = 16;  // scene pass
    p[line_kind::kParamPriority] = 3;  // additive
    b.setF32(particle + 0x20, s.width);
    b.setF32(particle + 0x28, 1.0f);
    // This word is all that separates the GPU segments from the same entry drawn as CPU lines; the
    // test comparing the two relies on that.
    if (s.gpu) b.setU32(particle + line_kind::kParamModeWord, 0x10);
    b.setU32(particle + line_kind::kParamColours, s.first);
    b.setU32(particle + line_kind::kParamColours + 4, s.first);
    b.setU32(particle + Ln::kParamShapeWord,
             s.stored ? lineChainShape(s.points, 1, 0) : lineTrailShape(s.points, 1, 0));
    if (s.faded) setLineDistanceFade(b, particle, kFadeRecord);
    b.setU32(particle + Ln::kParamSecondColours, s.second);
    b.setU32(particle + Ln::kParamSecondColours + 4, s.second);
    const uint32_t colour = addLineEnvelope(b, 2, s.hold, 10, 12);
    // Stored chains are kind 14 and trails kind 4. The shape word above is chosen by the same
    // flag, and the two must agree.
    setLineEntry(b, entry, main, joint, particle, s.stored ? 14 : 4, colour, addLineMotion(b, s.flight));
}

struct TexlineSpec {
    uint32_t seed;
    uint32_t mode, pivot;
    uint32_t first, second;
    LineFlight flight;
    bool faded = false;
    bool stored = false;
};

void addTexlines(EffectListBuilder& b, uint32_t entry, uint16_t joint, const TexlineSpec& s) {
    const uint32_t main = addLineMain(b, 48, s.seed, 1, 2);
    constexpr uint32_t kFadeRecord = Tx::kParamBytes + 0x80;
    const uint32_t particle = b.addBlock(kFadeRecord + 0x30);
    b.setTexturedPaths(particle, kParticleSheetTexture, "", "", kLineSheetAnim);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[1] = 16;
    p[line_kind::kParamPriority] = 3;  // additive
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    b.setU16(particle + 0x50, 0);  // the frame held
    // Pattern 2 is the two columns at x 71 of the sheet. A textured line samples the frame's left
    // edge, so pattern 1, the whole streak, would show its border and not its bright middle.
    b.at(particle)[0x52] = 2;      // the streak's core
    b.setU32(particle + line_kind::kParamColours, s.first);
    b.setU32(particle + line_kind::kParamColours + 4, s.first);
    b.setU32(particle + Tx::kParamShapeWord,
             s.stored ? lineChainShape(12, s.mode, s.pivot) : lineTrailShape(12, s.mode, s.pivot));
    if (s.faded) setLineDistanceFade(b, particle, kFadeRecord);
    b.setU32(particle + Tx::kParamSecondColours, s.second);
    b.setU32(particle + Tx::kParamSecondColours + 4, s.second);
    const uint32_t colour = addLineEnvelope(b, 4, 40, 10, 14);
    setLineEntry(b, entry, main, joint, particle, s.stored ? 13 : 3, colour, addLineMotion(b, s.flight));
}

// Pivots are in texels from the pattern's corner, and those used are the centres: 32, 32 for the
// 64 x 64 disc and 8, 32 for the 16 x 64 streak. Rotation is in radians, so 1.5707963 lays the
// upright streak on its side.
struct LineFlarePiece {
    uint8_t pattern;
    uint32_t colour;
    uint16_t pivotX, pivotY;
    float size, place, rotation;
};

void addLineFlare(EffectListBuilder& b, uint32_t entry, uint16_t joint) {
    const LineFlarePiece pieces[] = {
        {0, lineRgba(0xFF, 0xF0, 0xC8, 0xE0), 32, 32, 1.4f, 0.0f, 0.0f},
        {1, lineRgba(0xFF, 0xE0, 0xA0, 0xC0), 8, 32, 1.8f, 0.0f, 1.5707963f},
        {0, lineRgba(0xFF, 0xB0, 0x60, 0x70), 32, 32, 0.35f, 0.3f, 0.0f},
        {0, lineRgba(0x90, 0xFF, 0xA0, 0x60), 32, 32, 0.6f, 0.55f, 0.0f},
        {0, lineRgba(0x70, 0xA0, 0xFF, 0x50), 32, 32, 0.25f, 0.75f, 0.0f},
        {0, lineRgba(0xC0, 0x80, 0xFF, 0x48), 32, 32, 1.0f, 1.0f, 0.0f},
    };
    // The count sizes the block and is also stored in it as one byte. Six pieces take 6 * 32 = 192
    // bytes after the fixed part.
    const uint32_t n = uint32_t(sizeof pieces / sizeof pieces[0]);
    const uint32_t main = addLineMain(b, 1, 0x0F11, 1, 1);
    const uint32_t particle = b.addBlock(Fl::kParamElements + 32 * n);
    b.setPathField(particle + Fl::kParamAnimPath, kLineSheetAnim);
    b.setPathField(particle + Fl::kParamTexturePath, kParticleSheetTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[1] = 16;
    p[Fl::kParamPriority] = 3;  // additive
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    p[Fl::kParamElementCount] = uint8_t(n);
    p[Fl::kParamAxes] = 0x20;  // along z
    b.setU16(particle + Fl::kParamEdgeFade, 80);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = particle + Fl::kParamElements + 32 * i;
        b.at(at)[0] = pieces[i].pattern;
        b.setU32(at + 4, pieces[i].colour);
        b.setU16(at + 8, pieces[i].pivotX);
        b.setU16(at + 10, pieces[i].pivotY);
        b.setF32(at + 16, pieces[i].size);
        b.setF32(at + 20, pieces[i].place);
        b.setF32(at + 24, pieces[i].rotation);
    }
    // One source that stays: in over half a second, then held.
    const uint32_t colour = addLineEnvelope(b, 15, 60000, 0, 15);
    // With no spread, speed or gravity the single source stays on its joint.
    setLineEntry(b, entry, main, joint, particle, 7, colour, addLineMotion(b, {2, 0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace

std::vector<uint8_t> buildLineSheetAnim() {
    struct Rect {
        uint32_t x, y, w, h;
    };
    // The position here is the pattern number used by addTexlines and addLineFlare, so a new
    // pattern belongs at the end.
    const Rect entries[] = {{0, 0, 64, 64}, {64, 0, 16, 64}, {71, 0, 2, 64}, {31, 0, 2, 64}};
    std::vector<uint8_t> body;
    const uint32_t count = uint32_t(sizeof entries / sizeof entries[0]);
    // Offsets count from the start of the body, not the file. Four 32-byte entries come first, so
    // the 24-byte patterns start at 128, 152, 176 and 200.
    uint32_t patterns = count * 32;
    for (const Rect& e : entries) {
        const size_t start = body.size();
        linePut32(body, patterns);
        linePut16(body, 1);
        // Zero-fills the entry from byte 6 to byte 16; the 16 bytes that follow complete the 32
        // counted above.
        body.resize(start + 16, 0);
        linePut32(body, e.x);
        linePut32(body, e.y);
        linePut16(body, 1);
        linePut16(body, 1);
        linePut16(body, uint16_t(e.w));
        linePut16(body, uint16_t(e.h));
        patterns += 24;
    }
    // This pass must keep the order of the first, which has already stored where each pattern
    // lies. For pattern 2, u runs from 71 / 256 to 73 / 256 and v from 0 to 0.5.
    for (const Rect& r : entries) {
        linePut16(body, uint16_t(r.x));
        linePut16(body, uint16_t(r.y));
        linePut16(body, uint16_t(r.w));
        linePut16(body, uint16_t(r.h));
        linePutFloat(body, float(r.x) / kLineSheetWidth);
        linePutFloat(body, float(r.y) / kLineSheetHeight);
        linePutFloat(body, float(r.x + r.w) / kLineSheetWidth);
        linePutFloat(body, float(r.y + r.h) / kLineSheetHeight);
    }
    std::vector<uint8_t> file;
    linePut32(file, 0x004E4145);  // "EAN\0"
    linePut32(file, 0x20120224);
    linePut32(file, uint32_t(body.size()));
    linePut32(file, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<uint8_t> buildLineShowcaseList(bool gpuAsCpu) {
    // Five joints and five entries, with entry i on joint i.
    EffectListBuilder b(5, 5);
    b.baseFps = 30.0f;
    // The viewer's camera looks along +z: +x is on its left.
    placeLineJoint(b, 0, 95.0f, 10.0f, 20.0f);
    placeLineJoint(b, 1, -95.0f, 70.0f, 20.0f);
    placeLineJoint(b, 2, 25.0f, 0.0f, 0.0f);
    placeLineJoint(b, 3, -25.0f, 0.0f, 0.0f);
    placeLineJoint(b, 4, 120.0f, 160.0f, 120.0f);
    addLines(b, kLineEntryPlain, 0,
             {160, 3, 0x1A21, 8, lineRgba(0xFF, 0xF0, 0x60, 0xFF), lineRgba(0xFF, 0x30, 0x10, 0x40), 1.0f,
              {2, 0.25f, 4.0f, 1.2f, 0.12f}, 24, false});
    addLines(b, kLineEntryGpu, 1,
             {240, 6, 0x1B37, 2, lineRgba(0xFF, 0xFF, 0xFF, 0xFF), lineRgba(0x40, 0x80, 0xFF, 0x20), 1.0f,
              {2, 3.1f, 3.0f, 2.0f, 0.0f}, 14, !gpuAsCpu});
    addTexlines(b, kTexlineEntryRamp, 2,
                {0x1C43, 1, 0, lineRgba(0xFF, 0xFF, 0xFF, 0xFF), lineRgba(0xFF, 0x30, 0xD0, 0x60),
                 {2, 0.2f, 3.6f, 0.8f, 0.08f}});
    // Mode 3 with pivot 4 holds the first colour up to the fourth of the 12 points; the ramp above
    // uses mode 1, which blends along the whole length.
    addTexlines(b, kTexlineEntryPivot, 3,
                {0x1D59, 3, 4, lineRgba(0x60, 0xF0, 0xFF, 0xFF), lineRgba(0x40, 0xFF, 0x60, 0x80),
                 {2, 0.2f, 3.6f, 0.8f, 0.08f}});
    addLineFlare(b, kFlareEntry, 4);
    return b.build();
}

// Only the list's single entry changes with the variant. The default case takes the textured
// formats, so a new plain-line variant needs a label of its own above it.
std::vector<uint8_t> buildLineVariantList(LineVariant variant) {
    EffectListBuilder b(1, 1);
    b.baseFps = 30.0f;
    placeLineJoint(b, 0, 0.0f, 20.0f, 20.0f);
    const LineSpec sparks{160, 3, 0x1E21, 8, lineRgba(0xFF, 0xF0, 0x60, 0xFF), lineRgba(0xFF, 0x30, 0x10, 0x40), 1.0f,
                          {2, 0.4f, 4.0f, 1.2f, 0.10f}, 24, false};
    const TexlineSpec streaks{0x1F43, 1, 0, lineRgba(0xFF, 0xFF, 0xFF, 0xFF), lineRgba(0xFF, 0x30, 0xD0, 0x60),
                              {2, 0.35f, 3.6f, 0.8f, 0.08f}};
    switch (variant) {
        case LineVariant::LineFaded:
        case LineVariant::StoredLine:
        case LineVariant::StoredLineFaded:
        case LineVariant::GpuLineFaded: {
            LineSpec s = sparks;
            // StoredLine gives a chain without fade, LineFaded a fading trail, and StoredLineFaded
            // sets both flags.
            s.faded = variant != LineVariant::StoredLine;
            s.stored = variant == LineVariant::StoredLine || variant == LineVariant::StoredLineFaded;
            s.gpu = variant == LineVariant::GpuLineFaded;
            if (s.gpu) {
                // The burst of the showcase's GPU segments.
                s.points = 2;
                // The rate, budget and hold change together, so that 6 a frame over at most 38
                // frames still fits. The seed stays that of the sparks.
                s.perFrame = 6;
                s.budget = 240;
                s.first = lineRgba(0xFF, 0xFF, 0xFF, 0xFF);
                s.second = lineRgba(0x40, 0x80, 0xFF, 0x20);
                s.flight = {2, 3.1f, 3.0f, 2.0f, 0.0f};
                s.hold = 14;
            }
            addLines(b, 0, 0, s);
            break;
        }
        default: {
            TexlineSpec s = streaks;
            s.faded = variant != LineVariant::StoredTexline;
            s.stored = variant != LineVariant::TexlineFaded;
            addTexlines(b, 0, 0, s);
            break;
        }
    }
    return b.build();
}

// The viewer's lines scene: one effect playing the showcase list at the origin.
std::string viewerLineScene() {
    // The first piece is made a std::string so that + joins text; two plain literals can't be
    // added. The path goes in unescaped, so it must hold no XML special characters.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Viewer Lines\" type=\"uEffect\">\r\n") +
           "\t<custom name=\"mpEffectList\" ctype=\"resource\" rtype=\"rEffectList\" path=\"" + kLineShowcaseList +
           "\"/>\r\n</class>\r\n";
}

// Stops at the first write that fails and doesn't take back the earlier ones, so a false result
// can leave the set partly filled.
bool generateLineShowcaseData(DataSet& set) {
    if (!set.write(kLineSheetAnimPath, buildLineSheetAnim())) return false;
    if (!set.write(kLineShowcasePath, buildLineShowcaseList())) return false;
    const std::string text = viewerLineScene();
    return set.write(std::string("nativePC\\") + viewer_scenes::kLines, text.data(), text.size());
}

}  // namespace datagen
