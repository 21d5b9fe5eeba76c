// The line, texline and lens-flare kinds: set-up checks of their blocks, the vertex format each
// start picks, the colours along a line (gradients, both alphas gone), the vertex and command
// words, the depth priority, smoothing and the translate; the texture coordinates of textured
// lines and a gradient over a single point; the lens flare's elements on the line through the
// centre, their fades and priorities and the view's flare scale; and the same frames drawing the
// same bytes, moved on one thread or four.
#include "engine/effect/particle_line_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_lens_flare.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/particle_texline.h"
#include "engine/effect/particle_value_math.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace line_generator_test {
namespace {

using Ln = cParticleGeneratorLine;
using Tx = cParticleGeneratorTexline;
using Fl = cParticleGeneratorLensFlare;

// Fixture resource names: the list builders write these paths into texline and flare blocks, and
// the LineKinds constructor provides resources under the same two names. Both sides have to use
// one spelling.
constexpr const char* kLineTexture = "effect\\texture\\linetest";
constexpr const char* kLineAnim = "effect\\anim\\linetest";

// One 64-bit FNV-1a pass: each byte is xored in before the multiplication. The running hash comes
// in as h and goes back out, so calls chain and their order matters; n = 0 returns h unchanged.
uint64_t lineFnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// One line-kind entry on joint 0: a segment of `points` points along +x (or a particle history
// with `trail`), a first and a second colour.
struct LineSpec {
    uint32_t kind = 4;          // 4, 14 (lines), 3, 13 (texlines)
    uint8_t flags = 0;          // block byte 2: bit 0 the faded formats
    uint32_t particleFlags = 0; // block word 4
    uint32_t modeWord = 0;      // block word 0x18: 0x10 the GPU path
    // Goes into bits 8-15 of the shape word unmasked, so it must stay at 255 or below. 256 would
    // become pivot + 1 with no points; the largest count used here is 200.
    uint32_t points = 4;
    // Mode and pivot share the shape word with the point count: the pivot has 8 bits, the mode 4.
    // Mode 0 means no gradient, and then the second colour plays no part.
    uint32_t gradientMode = 1, pivot = 0;
    uint32_t rows = 0;
    uint32_t lineMode = 4;
    uint32_t shapeKind = SHAPE_SEGMENT;
    // The alphas differ too (0xFF and 0xC0), so a gradient between the defaults changes all four
    // channels.
    uint32_t first = 0xFF102030, second = 0xC0F0E0D0;
    uint16_t patternFlags = 0;  // block u16 0x50
    float width = 1.0f;
    float length = 3.0f;
    int32_t tag = 0x1234ABCD;
    bool secondCurve = false;   // a second colour curve (white) read every step
    // Written as they are, with no curve behind them, so a test can point them past the end of the
    // list. The value 0 can't be asked for explicitly: it skips the write.
    uint16_t firstCurveAt = 0, secondCurveAt = 0;  // raw curve offsets, 0: none
    bool fountain = false;      // several particles thrown up, a new seed each list
    uint32_t seed = 0;
    uint16_t budget = 4;
};

bool isTexline(uint32_t kind) { return kind == 3 || kind == 13; }

// The main block settings shared by line and flare lists. The fountain's fields, the seed among
// them, are written only for a fountain, so a seed given without `fountain` has no effect.
void mainBlock(EffectListBuilder& b, uint32_t main, uint16_t budget, bool fountain, uint32_t seed) {
    b.setU16(main + 0x0C, budget);
    b.setU32(main + 0x08, 4);
    b.setF32(main + 0x40, 1.0f);
    if (fountain) {
        b.at(main + 0x0F)[0] = 1;
        b.setU32(main + 0x10, seed);
        b.setU16(main + 0x48, 1);
        b.setU16(main + 0x50, 1);
        b.setU16(main + 0x54, 2);
    }
}

// Must agree with the move type the caller puts in the fourth header word: the spread motion goes
// with MOVE_ACCEL, the unwritten block with MOVE_FOLLOW. Both callers therefore choose both from
// the same `fountain` value.
uint32_t motionBlock(EffectListBuilder& b, bool fountain) {
    return fountain ? particletest::addSpreadMotion(b, 0x80, 0.6f, 1.2f, 0.4f, 0.02f)
                    : b.addBlock(0x80);
}

// Builds the list image in memory: the blocks are added first, then the four header words that
// point at them, then the particle block's fields, and last the optional curve and fade record,
// which add further data. The result goes to play().
std::vector<uint8_t> lineList(const LineSpec& s) {
    const bool tex = isTexline(s.kind);
    // Lines and texlines keep the same settings at different offsets, so everything from the shape
    // word on is addressed through the layout. The fields below it share their offsets and use the
    // line_kind constants.
    const LineBlockLayout& layout = tex ? Tx::kLayout : Ln::kLayout;
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    // layout.shapeRecord is the least size of the block, as the shape record comes last; 0x100
    // more bytes give that record room. For kind 4 that makes 0x60 + 0x100 = 0x160 bytes.
    const uint32_t particle = b.addBlock(layout.shapeRecord + 0x100);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = motionBlock(b, s.fountain);
    mainBlock(b, main, s.budget, s.fountain, s.seed);
    b.setU32(0, main << 8);
    // A header word packs a block's offset in its upper 24 bits and a type in its low byte, here
    // the particle kind. Kind 14 with the block at 0x200 would give 0x0002000E.
    b.setU32(4, particle << 8 | s.kind);
    b.setU32(8, colour << 8 | (s.fountain ? 1u << 4 : 0));
    b.setU32(12, motion << 8 | (s.fountain ? MOVE_ACCEL : MOVE_FOLLOW));
    if (s.fountain) {
        b.setU16(colour + 0x00, 1);
        b.setU16(colour + 0x04, 30);
        b.setU16(colour + 0x08, 4);
    }
    // Texlines need a texture and an animation to start and draw; the plain lines name neither,
    // and their commands carry texture handle 0.
    if (tex) b.setTexturedPaths(particle, kLineTexture, "", "", kLineAnim);
    // This raw pointer is used just for the three byte writes below. Everything later goes by
    // offset, so nothing depends on the builder's storage staying in place when more blocks are
    // added.
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[line_kind::kParamFlagHalf] = s.flags;
    p[line_kind::kParamPriority] = 0x21;
    b.setU32(particle + 0x04, s.particleFlags);
    b.setU32(particle + line_kind::kParamTag, uint32_t(s.tag));
    b.setU32(particle + line_kind::kParamModeWord, s.modeWord);
    b.setF32(particle + 0x20, s.width);
    b.setF32(particle + 0x28, 1.0f);
    // Both entries of the pair get the same colour, so whichever the start's pick mode takes, a
    // newborn particle has exactly s.first and the tests can compare for equality. The second pair
    // below is filled the same way.
    b.setU32(particle + line_kind::kParamColours, s.first);
    b.setU32(particle + line_kind::kParamColours + 4, s.first);
    // A texline field only: the line layout has its shape word at 0x50.
    if (tex) b.setU16(particle + 0x50, s.patternFlags);
    // From the low end: shape kind 8 bits, points 8, pivot 8, gradient mode 4, line mode 4. The
    // defaults give 0x41000400 | SHAPE_SEGMENT: 4 points, pivot 0, mode 1, line mode 4. Nothing is
    // masked, so a value too large for its field changes its neighbour.
    b.setU32(particle + layout.shapeWord,
             s.shapeKind | s.points << 8 | s.pivot << 16 | s.gradientMode << 24 | s.lineMode << 28);
    // A full 32-bit write, though only the low nibble counts. In the line layout it spans
    // 0x54-0x57 and so covers the second curve's offset at 0x56. It has to come before the code
    // below that sets that offset, or it would clear it again.
    b.setU32(particle + layout.rows, s.rows);
    b.setU32(particle + layout.secondColours, s.second);
    b.setU32(particle + layout.secondColours + 4, s.second);
    const uint32_t record = particle + layout.shapeRecord;
    // Only the segment shape gets its record filled in. For a trail or a chain the record stays as
    // addBlock left it, and s.length has no effect.
    if (s.shapeKind == SHAPE_SEGMENT) {
        b.setU16(record + SHAPE_SEGMENT_AXES, 0x600);
        b.setF32(record + SHAPE_SEGMENT_LENGTH, s.length);
        b.setF32(record + SHAPE_SEGMENT_DAMPING, 1.0f);
        b.setF32(record + SHAPE_SEGMENT_RATE_DECAY, 1.0f);
    }
    if (s.firstCurveAt) b.setU16(particle + line_kind::kParamColourCurve, s.firstCurveAt);
    if (s.secondCurveAt) b.setU16(particle + layout.secondCurve, s.secondCurveAt);
    // Both keys are plain white, so the curve has one value at any time. White differs from the
    // default first and second colours, so a colour read from this curve can be told apart in the
    // vertices.
    if (s.secondCurve) {
        KeyCurveWriter curve;
        curve.colorKey(0, 0xFFFFFFFFu, 0xFFFFFFFFu).colorKey(4, 0xFFFFFFFFu, 0xFFFFFFFFu);
        b.addCurve(particle, layout.secondCurve, curve, false);
    }
    if (s.flags & 1) {
        // Per-particle fade (bit 2) by angle (0x80): full up to 0.5 rad, none from 2.0 rad.
        const uint32_t at = b.addBlock(0x30);
        // The record is found through a 16-bit offset counted from the start of the particle
        // block, not of the list, hence the subtraction. The record must therefore lie after the
        // block and less than 64 KB from it.
        b.setU16(particle + line_kind::kParamDirection, uint16_t(at - particle));
        b.setU32(at, 0x4 | 0x80);
        b.setF32(at + 0x20, 0.5f);
        b.setF32(at + 0x24, 2.0f);
    }
    return b.build();
}

// Settings of one lens flare entry on joint 0. The defaults give three visible elements, one on
// the source, one on the view's centre and one mirrored beyond it.
struct FlareSpec {
    // Goes into the block as one byte. flareList fills in three records at most, so a higher count
    // makes the generator look at records that were never written or lie past the block.
    uint32_t elements = 3;
    // The distance in screen units over which a source outside the view fades out: at 20 beyond
    // the border half of the alpha is left, from 40 on nothing.
    uint16_t edge = 40;
    uint32_t colour = 0xFF8040C0;
    // An element's place on the line from the source through the view's centre. With the source at
    // screen x = 170, 0 puts it at 170, 0.5 at 128 and 1 at 256 - 170 = 86.
    float place[3] = {0.0f, 0.5f, 1.0f};
    uint32_t alpha2 = 0xFF;  // the third element's alpha byte
    uint32_t particleFlags = 0;  // block word 4: bit 0 the priority 0x7fff
    uint8_t axes = 0x20;         // bits 0-3 rotation order, bits 4-7 axis index
    bool fountain = false;
    uint32_t seed = 0;
};

// The flare's counterpart of lineList, with the same header words and motion choice but its own
// particle block.
std::vector<uint8_t> flareList(const FlareSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    // Room for four element records of 32 bytes whatever s.elements says. That lets a test ask for
    // exactly as many as fit, or for more than the list holds.
    const uint32_t particle = b.addBlock(Fl::kParamElements + 32 * 4);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = motionBlock(b, s.fountain);
    mainBlock(b, main, 4, s.fountain, s.seed);
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 7);
    b.setU32(8, colour << 8 | (s.fountain ? 1u << 4 : 0));
    b.setU32(12, motion << 8 | (s.fountain ? MOVE_ACCEL : MOVE_FOLLOW));
    if (s.fountain) {
        b.setU16(colour + 0x00, 1);
        b.setU16(colour + 0x04, 30);
        b.setU16(colour + 0x08, 4);
    }
    b.setPathField(particle + Fl::kParamAnimPath, kLineAnim);
    b.setPathField(particle + Fl::kParamTexturePath, kLineTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[Fl::kParamPriority] = 0x21;
    b.setU32(particle + 0x04, s.particleFlags);
    // The priority that particle flag bit 1 makes the generator use as it is. The value is unlike
    // the sub-priority 0x21 and the 0 of the other mode, so a test can see which one reached the
    // sort key.
    b.setU16(particle + 0x14, 0x123);
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x28, 1.0f);
    // Fetched again after the path and field writes above, so the pointer does not have to survive
    // them.
    p = b.at(particle);
    p[Fl::kParamElementCount] = uint8_t(s.elements);
    p[Fl::kParamAxes] = s.axes;
    b.setU16(particle + Fl::kParamEdgeFade, s.edge);
    // Two limits: s.place has three entries, and no record beyond the requested count is written.
    for (uint32_t i = 0; i < 3 && i < s.elements; ++i) {
        const uint32_t at = particle + Fl::kParamElements + 32 * i;
        // Only the third element's alpha byte is replaced. With alpha2 = 0 the default 0xFF8040C0
        // becomes 0x008040C0: the same colour, wholly transparent.
        b.setU32(at + 4, i == 2 ? (s.colour & 0x00FFFFFFu) | s.alpha2 << 24 : s.colour);
        // The pivot in texels, (8, 4), inside a frame of 32 x 16. It is off the centre in both
        // directions, so the corner offsets on opposite sides differ and a swapped sign or axis
        // shows.
        b.setU16(at + 8, 8);
        b.setU16(at + 10, 4);
        // A different variation byte and size factor for each element: element 1 gets 0x41 and
        // 2.0. The vertices can so be matched to the element they came from.
        b.at(at)[12] = uint8_t(0x40 + i);
        b.setF32(at + 16, 1.0f + float(i));
        b.setF32(at + 20, s.place[i]);
        // The rotation's constant part and its gain per unit of eye distance. At the fixture's
        // distance of 100 they make 0.5 + 0.01 x 100 = 1.5 radians.
        b.setF32(at + 24, 0.5f);
        b.setF32(at + 28, 0.01f);
    }
    return b.build();
}

// Common ground of the tests: play() starts an effect from a list image, generator() gets its
// generator, emit() adds a particle, and draw() returns the commands of one draw, whose vertices
// are then copied out by vertices(). Effects and lists stay alive until the test ends, so
// generators of earlier loop turns remain valid.
class LineKinds : public ::testing::Test {
protected:
    LineKinds() {
        // The limit that a generator's scratch request is checked against at set-up. Tests that
        // probe the limit set another value before they call play(). The draws themselves are
        // handed mScratch instead.
        mEffects.setTempBuffSize(0x10000);
        mResources.provide(&rTexture::DTI, kLineTexture);
        mAnim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, kLineAnim));
        // One frame of 32 x 16 texels at (16, 8).
        EXPECT_TRUE(simpletest::fillAnim(*mAnim, {{{16, 8, 32, 16}}}));
        // Eye on the -z axis, 100 from the origin. The expected flare rotation is worked out from
        // this distance.
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    // The effects go first, since they still use their lists. Left to the member destructors, they
    // would be destroyed after this body had released the lists.
    ~LineKinds() override {
        mOwners.clear();
        for (rEffectList* l : mLists) l->release();
    }
    void camera(const JxVector3& eye) { mRec.lookFrom(eye); }
    // Starts an effect that the fixture keeps. A list that does not load is a test failure; a
    // start that is refused just returns null, so that refusals can be expected. The list is
    // stored before the start, so it is released in either case.
    uEffect* play(const std::vector<uint8_t>& image) {
        rEffectList* list = effecttest::loadList(image);
        EXPECT_NE(list, nullptr);
        if (!list) return nullptr;
        mLists.push_back(list);
        auto owner = std::make_unique<uEffect>();
        if (!particletest::startOwner(*owner, list)) return nullptr;
        mOwners.push_back(std::move(owner));
        return mOwners.back().get();
    }
    // The effect's first generator as a G; null when the start was refused or the generator is of
    // another class. The lists built here have one entry, so the first generator is the one under
    // test.
    template <class G>
    G* generator(const std::vector<uint8_t>& image) {
        uEffect* owner = play(image);
        return owner ? dynamic_cast<G*>(owner->getGenerators()) : nullptr;
    }
    Particle* emit(cParticleGenerator* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) {
        return particletest::emitInto(g, &at, true);
    }
    // Draws one frame by itself. beginFrame comes first so that the tags hold this draw alone, and
    // the interpolation is set to the full step (1.0 and 256 of 256) so that the vertices show one
    // state and no blend of two. Alpha 256 leaves colours unchanged.
    std::vector<PrimTag> draw(cParticleGenerator* g, uint32_t alpha = 256, bool withScratch = true) {
        mRec.beginFrame();
        g->mLerpT = 1.0f;
        g->mLerpT256 = 256;
        g->draw(&mRec.context.draw, alpha, withScratch ? mScratch : nullptr);
        return mRec.tags();
    }
    rEffectAnim* anim() { return mAnim; }
    // Copies a command's vertices out, so they can be compared with those of a later draw.
    // tag.vertices is a byte offset into the vertex memory, and V must have the size of the
    // vertices written there, or the copy takes in bytes of something else.
    template <class V>
    std::vector<V> vertices(const PrimTag& tag) {
        const uint8_t* start = mRec.prim.system.getVertexManager()->getStart() + tag.vertices;
        std::vector<V> out(tag.vertexCount);
        std::memcpy(out.data(), start, out.size() * sizeof(V));
        return out;
    }

    effecttest::StubResources mResources;
    rEffectAnim* mAnim = nullptr;
    // Declared before mOwners and therefore destroyed after it, so the effects never outlive the
    // effect system.
    sEffect mEffects;
    particletest::RecordingBatch mRec;
    std::vector<rEffectList*> mLists;
    std::vector<std::unique_ptr<uEffect>> mOwners;
    // 32768 bytes, enough for 512 points of 64 bytes. Any particle drawn through draw() has to fit
    // its points and smoothing inputs in here; the largest in this file takes 21 x 64 + 6 x 16 =
    // 1440 bytes.
    alignas(16) uint8_t mScratch[64 * 512] = {};
};

// ---- set-up --------------------------------------------------------------------------------

TEST_F(LineKinds, ColourCurvesOutsideTheListAreRefusedAtSetUp) {
    // Per kind, the untouched list must start first, so that the refusals after it can come from
    // the curve offset alone. 0xFFF0 is counted from the particle block and ends far beyond these
    // small lists.
    for (uint32_t kind : {4u, 14u, 3u, 13u}) {
        SCOPED_TRACE(kind);
        LineSpec s;
        s.kind = kind;
        EXPECT_NE(play(lineList(s)), nullptr);
        s.firstCurveAt = 0xFFF0;
        EXPECT_EQ(play(lineList(s)), nullptr);
        // Back to no first curve, or the next refusal would prove nothing about the second one.
        s.firstCurveAt = 0;
        s.secondCurveAt = 0xFFF0;
        EXPECT_EQ(play(lineList(s)), nullptr);
    }
}

// The count is checked against the data behind it: 4 records take 128 bytes, exactly the room in
// the block, while 255 would take 8160 bytes, more than the whole list.
TEST_F(LineKinds, ALensFlareWithoutElementsOrWithElementsPastTheListIsRefused) {
    FlareSpec s;
    EXPECT_NE(generator<Fl>(flareList(s)), nullptr);
    s.elements = 0;
    EXPECT_EQ(play(flareList(s)), nullptr);
    // Four records fit the block (one of them empty); 255 do not.
    s.elements = 4;
    EXPECT_NE(generator<Fl>(flareList(s)), nullptr);
    s.elements = 255;
    EXPECT_EQ(play(flareList(s)), nullptr);
}

TEST_F(LineKinds, EachStartPicksTheFormatOfItsKindSubKindAndFlag) {
    // Has to exist before the first play(): the GPU cases take their line context from it during
    // buffer set-up and would otherwise be refused. The CPU formats do not need it.
    sGpuParticle gpu;
    const struct {
        uint32_t kind;
        uint8_t flags;
        uint32_t mode;
        uint8_t format;
    } cases[] = {
        {4, 0, 0, Ln::kFormatLine},      {4, 1, 0, Ln::kFormatLineFaded},
        {4, 0, 0x10, Ln::kFormatGpuLine}, {4, 1, 0x10, Ln::kFormatGpuLineFaded},
        {14, 0, 0, Ln::kFormatStoredLine}, {14, 1, 0, Ln::kFormatStoredLineFaded},
        {14, 0, 0x10, Ln::kFormatStoredLine},  // kind 14 has no GPU path
        {3, 0, 0, Tx::kFormatTexline},   {3, 1, 0, Tx::kFormatTexlineFaded},
        {13, 0, 0, Tx::kFormatStoredTexline}, {13, 1, 0, Tx::kFormatStoredTexlineFaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << int(c.flags) << " " << c.mode);
        LineSpec s;
        s.kind = c.kind;
        s.flags = c.flags;
        s.modeWord = c.mode;
        uEffect* owner = play(lineList(s));
        ASSERT_NE(owner, nullptr);
        cParticleManager* g = owner->getGenerators();
        EXPECT_EQ(g->mVertexFormat, c.format);
        // Only the GPU formats hold a line context.
        const bool gpuFormat = c.format == Ln::kFormatGpuLine || c.format == Ln::kFormatGpuLineFaded;
        // Compared both ways: a GPU format without a context fails, and so does a context held by
        // another format, such as kind 14 with the GPU bit set.
        EXPECT_EQ(g->mpGpuContext != nullptr, gpuFormat);
    }
    EXPECT_EQ(generator<Fl>(flareList({}))->mVertexFormat, Fl::kFormatFlare);
}

// The effect is started by hand, as play() would drop a refused effect and its error bits with it.
// The list still goes to mLists for release, which happens after the local owner is gone.
TEST_F(LineKinds, TheGpuPathWithoutAGpuParticleSystemFailsItsSetUp) {
    LineSpec s;
    s.modeWord = 0x10;
    rEffectList* list = effecttest::loadList(lineList(s));
    ASSERT_NE(list, nullptr);
    mLists.push_back(list);
    uEffect owner;
    owner.setState(cUnit::kStateActive);
    owner.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(owner.isReady());
    EXPECT_NE(owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
}

TEST_F(LineKinds, TheScratchRequestCoversTheSmoothedPoints) {
    // 8 points smoothed with 3 rows: 8 + 7 x 3 = 29 points of 64 bytes and 8 inputs of 16.
    EXPECT_EQ(line_kind::scratchBytes(8, 3), 29u * 64 + 8 * 16);
    EXPECT_EQ(line_kind::scratchBytes(8, 0), 8u * 64);
    LineSpec s;
    s.points = 200;
    s.rows = 15;
    // 200 points with 15 rows make 200 + 199 x 15 = 3185 points, so 203840 + 3200 = 207040 bytes.
    // A buffer 16 bytes smaller is refused and one of exactly that size accepted, which fixes the
    // request from both sides. Nothing is drawn here, as mScratch would be too small.
    mEffects.setTempBuffSize(line_kind::scratchBytes(200, 15) - 16);
    EXPECT_EQ(play(lineList(s)), nullptr);
    mEffects.setTempBuffSize(line_kind::scratchBytes(200, 15));
    EXPECT_NE(play(lineList(s)), nullptr);
    // Kind 14 asks for 64 bytes a point whatever its sub-kind says (the GPU path's 32 are kind 4's).
    sGpuParticle gpu;
    LineSpec stored;
    stored.kind = 14;
    stored.modeWord = 0x10;
    stored.points = 200;
    // 12784 bytes. At 32 bytes a point the request would be 6400 and would fit, so the refusal
    // shows that 64 is used.
    mEffects.setTempBuffSize(64 * 200 - 16);
    EXPECT_EQ(play(lineList(stored)), nullptr);
    mEffects.setTempBuffSize(64 * 200);
    EXPECT_NE(play(lineList(stored)), nullptr);
}

// The same kind is tried twice, first with a segment shape and then with a straight chain, to show
// that the tables depend on the shape and not on the kind alone.
TEST_F(LineKinds, OnlyAChainLineModeMakesPointTables) {
    for (uint32_t kind : {14u, 13u}) {
        SCOPED_TRACE(kind);
        LineSpec s;
        s.kind = kind;
        s.lineMode = 4;
        uEffect* none = play(lineList(s));
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(static_cast<cParticleGenerator*>(none->getGenerators())->mpPointTables, nullptr);
        s.shapeKind = SHAPE_CHAIN;
        s.lineMode = CHAIN_STRAIGHT;
        uEffect* chain = play(lineList(s));
        ASSERT_NE(chain, nullptr);
        auto* g = static_cast<cParticleGenerator*>(chain->getGenerators());
        EXPECT_NE(g->mpPointTables, nullptr);
        // The stored chain runs from the joint to the particle, stepped once a frame.
        Particle* p = emit(g, {0.0f, 9.0f, 0.0f, 0.0f});
        // Writes the chain's points into the tables that the draw reads. It must run after the
        // emission and before the draw, or the stored line would not yet reach the particle.
        g->lateUpdate();
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        const uint8_t* v = mRec.prim.system.getVertexManager()->getStart() + tags[0].vertices;
        float first[3], last[3];
        // The first 12 bytes are the position in the line vertex and the texline vertex alike, and
        // both take 32 bytes, so raw offsets serve both kinds.
        std::memcpy(first, v, 12);
        std::memcpy(last, v + 32 * (tags[0].vertexCount - 1), 12);
        // The absolute value leaves open from which end the chain is stored; only its span from
        // the joint at y = 0 to the particle at y = 9 counts.
        EXPECT_NEAR(std::fabs(first[1] - last[1]), 9.0f, 1e-4f);
        (void)p;
    }
}

TEST_F(LineKinds, TheLineModeBitsOfAnotherShapeBuildNoStoredChain) {
    // Only the chain shape has a line mode: on a segment shape the word's top bits name none, so
    // the stored kinds make no point tables, step no chain over the segment's state (shorter than
    // a tether's for two points) and, with no stored points, draw nothing.
    const uint32_t modes[] = {CHAIN_TETHER, CHAIN_ARC, CHAIN_JITTER_ARC, CHAIN_STRAIGHT};
    for (uint32_t kind : {14u, 13u}) {
        for (uint32_t mode : modes) {
            SCOPED_TRACE(testing::Message() << kind << " " << mode);
            LineSpec s;
            s.kind = kind;
            s.points = 2;
            s.lineMode = mode;
            uEffect* e = play(lineList(s));
            ASSERT_NE(e, nullptr);
            auto* g = static_cast<cParticleGenerator*>(e->getGenerators());
            EXPECT_EQ(g->mpPointTables, nullptr);
            // Several particles at different places, so that a chain pass that did run would have
            // something to connect.
            for (int i = 0; i < 4; ++i) ASSERT_NE(emit(g, {float(i), 9.0f, 0.0f, 0.0f}), nullptr);
            g->lateUpdate();
            EXPECT_TRUE(draw(g).empty());
        }
    }
}

TEST_F(LineKinds, ATetherChainMarksTheDrawWordOfItsParticles) {
    // The chain shape in its first mode (the tether) sets bit 26 of the generator's draw word, so
    // of every particle's second command word; the other chain modes and shapes leave it clear.
    const struct {
        uint32_t shapeKind, lineMode;
        bool marked;
    } cases[] = {
        {SHAPE_CHAIN, CHAIN_TETHER, true},
        {SHAPE_CHAIN, CHAIN_ARC, false},
        {SHAPE_CHAIN, CHAIN_STRAIGHT, false},
        {SHAPE_SEGMENT, 4, false},
    };
    for (uint32_t kind : {4u, 14u, 3u, 13u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << kind << " " << c.shapeKind << " " << c.lineMode);
            LineSpec s;
            s.kind = kind;
            s.shapeKind = c.shapeKind;
            s.lineMode = c.lineMode;
            uEffect* owner = play(lineList(s));
            ASSERT_NE(owner, nullptr);
            auto* g = static_cast<cParticleGenerator*>(owner->getGenerators());
            Particle* p = emit(g);
            ASSERT_NE(p, nullptr);
            // The bit is line_kind::kDrawTetherChain, written out as a number so that a change of
            // the constant is noticed. It is read from the particle, which shows that the emission
            // carried it over from the generator.
            EXPECT_EQ((p->word1 & (1u << 26)) != 0, c.marked);
        }
    }
}

// A line context that begins at once and counts the segments each draw is told of.
class CountingLineContext : public sGpuParticle::LineContext {
public:
    // Takes the place of the generator's own context for one draw. It reports success without
    // touching the GPU and only adds up the segment counts it is given.
    CountingLineContext() : LineContext(64, 0) {}
    uint32_t begin(cDraw*) override { return 0; }
    uint32_t draw(cDraw*, uint32_t, int32_t count, const ParticleDrawKey*, int32_t) override {
        told += count;
        return 0;
    }
    int32_t told = 0;
};

TEST_F(LineKinds, AnUnstoredChainDrawsNothing) {
    // Only the stored kinds read a chain's points (from the point tables); the other kinds find
    // no offset arrays in a chain's kind area, which holds the line mode's state or nothing.
    sGpuParticle gpu;
    const struct {
        uint32_t kind, modeWord;
    } kinds[] = {{4, 0}, {4, 0x10}, {3, 0}};  // line, line on the GPU path, texline
    for (const auto& k : kinds) {
        // The casts give the list a single element type; the enumerators and 4u would not form one
        // by themselves.
        for (uint32_t mode : {uint32_t(CHAIN_TETHER), uint32_t(CHAIN_STRAIGHT), 4u}) {
            SCOPED_TRACE(testing::Message() << k.kind << " " << k.modeWord << " " << mode);
            // Designated initialisers have to follow the order in which LineSpec declares its
            // members, so kind comes before modeWord, and lineMode before shapeKind.
            uEffect* e = play(lineList({.kind = k.kind,
                                        .modeWord = k.modeWord,
                                        .points = 8,
                                        .lineMode = mode,
                                        .shapeKind = SHAPE_CHAIN}));
            ASSERT_NE(e, nullptr);
            auto* g = static_cast<cParticleGenerator*>(e->getGenerators());
            for (int i = 0; i < 4; ++i) ASSERT_NE(emit(g, {float(i), 9.0f, 0.0f, 0.0f}), nullptr);
            g->lateUpdate();
            // The real context is remembered and put back right after the draw. `counting` ends
            // with this loop turn, and the generator must not be left with a pointer to it when
            // the effect is torn down later.
            void* own = g->mpGpuContext;
            CountingLineContext counting;
            if (own) g->mpGpuContext = &counting;
            EXPECT_TRUE(draw(g).empty());
            g->mpGpuContext = own;
            // Segments of the GPU path go to the context and not into the batch, so the empty tag
            // list alone would not show that they were left out. For the other kinds the count is
            // 0 anyway.
            EXPECT_EQ(counting.told, 0);
        }
    }
}

// ---- colours, vertices and commands ----------------------------------------------------------

TEST_F(LineKinds, AGradientRunsFromTheFirstToTheSecondColourAlongTheLine) {
    LineSpec s;
    s.points = 5;
    s.first = 0xFF000000;
    s.second = 0xFF0000FF;
    Ln* g = generator<Ln>(lineList(s));
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<LineVertex> v = vertices<LineVertex>(tags[0]);
    ASSERT_EQ(v.size(), 5u);
    // Mode 1 over 4 segments: 0, 1/4, 1/2, 3/4, 1 of the way (red 0 to 255: + (255 x f >> 8)).
    const uint32_t reds[5] = {0, 63, 127, 191, 255};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i].colour, 0xFF000000u | reds[i]) << i;
}

TEST_F(LineKinds, WithoutAGradientEveryPointHasTheFirstColourWhateverTheSecondSays) {
    for (uint32_t kind : {4u, 3u}) {
        SCOPED_TRACE(kind);
        LineSpec s;
        s.kind = kind;
        s.gradientMode = 0;
        // The curve's white would show in the second colour if it were read although there is no
        // gradient.
        s.secondCurve = true;
        cParticleGenerator* g = kind == 4 ? static_cast<cParticleGenerator*>(generator<Ln>(lineList(s)))
                                          : static_cast<cParticleGenerator*>(generator<Tx>(lineList(s)));
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        const LineFields* f = line_kind::fieldsOf(p);
        // Both slots are checked, because a draw blends between them: a wrong second colour in
        // either would reach the vertices at some interpolation.
        EXPECT_EQ(f->colour[0][1], s.first);
        EXPECT_EQ(f->colour[1][1], s.first);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        const uint8_t* at = mRec.prim.system.getVertexManager()->getStart() + tags[0].vertices;
        for (uint32_t i = 0; i < tags[0].vertexCount; ++i) {
            uint32_t c;
            // The colour lies at byte 12 of both vertex types, so one loop over raw 32-byte steps
            // covers lines and texlines.
            std::memcpy(&c, at + 32 * i + 12, 4);
            EXPECT_EQ(c, s.first) << i;
        }
    }
}

// The test is made after the draw's alpha has been applied, so a faint colour can vanish too. It
// needs the default gradient: without one the second colour would not count. The start reads the
// colours, hence a new effect for every case.
TEST_F(LineKinds, ALineIsSkippedOnlyWhenBothItsColoursFadeToNothing) {
    const struct {
        uint32_t first, second;
        uint32_t alpha;
        size_t drawn;
    } cases[] = {
        {0x00FFFFFF, 0x00FFFFFF, 256, 0},  // both colours transparent
        {0x00FFFFFF, 0x80FFFFFF, 256, 1},  // the second one shows
        {0x80FFFFFF, 0x00FFFFFF, 256, 1},
        {0x01FFFFFF, 0x01FFFFFF, 128, 0},  // 1 x 128 >> 8 = 0 for both
        {0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second << " " << c.alpha);
        LineSpec s;
        s.first = c.first;
        s.second = c.second;
        Ln* g = generator<Ln>(lineList(s));
        ASSERT_NE(g, nullptr);
        emit(g);
        EXPECT_EQ(draw(g, c.alpha).size(), c.drawn);
    }
}

TEST_F(LineKinds, VerticesCarryTheTagTheWidthAndTheVariationAndCommandsTheCounts) {
    LineSpec s;
    s.points = 6;
    s.width = 1.5f;
    Ln* g = generator<Ln>(lineList(s));
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g, {2.0f, 1.0f, 0.0f, 0.0f});
    // The variation sits in bits 16-23 of the particle's flags. It is set by hand to a known 0x5A,
    // with the old bits cleared first, and must come out in the vertex's last byte.
    p->flags = (p->flags & ~Particle::kVariationMask) | 0x5A0000;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = tags[0];
    EXPECT_EQ(t.header & 0x1F, 1u);                 // line strip kind, bit 0 set
    EXPECT_EQ((t.header >> 5) & 0x7FF, 0x21u);      // the sort priority byte
    EXPECT_EQ((t.header >> 16) & 0x3FF, 0u);        // lines name no texture
    EXPECT_EQ(t.vertexCount, 6u);
    // A line strip counts two indices more than it has points, here 6 + 2.
    EXPECT_EQ(t.indexCount, 8u);
    EXPECT_EQ(t.start, 0u);
    const uint8_t* at = mRec.prim.system.getVertexManager()->getStart() + t.vertices;
    for (uint32_t i = 0; i < 6; ++i) {
        const uint8_t* v = at + 32 * i;
        int16_t tag, width;
        std::memcpy(&tag, v + 20, 2);
        std::memcpy(&width, v + 22, 2);
        // The block's 0x1234ABCD is cut to its low 16 bits. The comparison is unsigned because the
        // field is signed and holds a negative number here.
        EXPECT_EQ(uint16_t(tag), 0xABCDu);
        // The width is stored with an offset of 32768 to fit a signed field: 1.5 x 256 = 384 is
        // written as -32384.
        EXPECT_EQ(int32_t(width) + 32768, 384);  // 1.5 in 8.8
        EXPECT_EQ(v[31], 0x5A);
        // The bytes of zero0 (16-19) and zero1 (24-30). They have to be written as 0, as the
        // vertex memory may hold data of earlier draws.
        for (uint32_t k : {16u, 17u, 18u, 19u, 24u, 25u, 26u, 27u, 28u, 29u, 30u}) EXPECT_EQ(v[k], 0) << k;
    }
    // The points lie on the segment from the particle along +x.
    const std::vector<LineVertex> v = vertices<LineVertex>(t);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].y, 1.0f, 1e-5f);
        if (i) {
            EXPECT_GT(v[i].x, v[i - 1].x);
        }
    }
}

TEST_F(LineKinds, APriorityOf0x7fffIsTheDepthOfTheFirstPointAndNeverWritten) {
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // A priority other than 0x7fff passes through without a look at the point, and a negative one
    // stays negative, which keeps the particle from being drawn.
    EXPECT_EQ(line_kind::particlePriority(5, &mRec.batch(), origin), 5);
    EXPECT_EQ(line_kind::particlePriority(-1, &mRec.batch(), origin), -1);
    for (float z : {-50.0f, 0.0f, 400.0f}) {
        const float at[3] = {0.0f, 0.0f, z};
        // The expectation is built from the batch's own depth key, so it holds for any camera. The
        // cap at 0x7FFE keeps a computed key from being equal to 0x7FFF, the value that asks for a
        // depth key.
        int32_t expected = mRec.batch().getSortKey(at);
        if (expected > 0x7FFE) expected = 0x7FFE;
        const int32_t got = line_kind::particlePriority(0x7FFF, &mRec.batch(), at);
        EXPECT_EQ(got, expected < 0 ? -1 : expected) << z;
        EXPECT_NE(got, 0x7FFF);
    }
    // Through a draw: particle flag bit 0 asks for 0x7fff, and the command sorts by its first point.
    LineSpec s;
    s.particleFlags = 1;
    Ln* g = generator<Ln>(lineList(s));
    ASSERT_NE(g, nullptr);
    emit(g, {0.0f, 0.0f, 30.0f, 0.0f});
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<LineVertex> v = vertices<LineVertex>(tags[0]);
    const float first[3] = {v[0].x, v[0].y, v[0].z};
    // The priority takes bits 12-26 of the sort key. The expected value uses the vertex as it was
    // drawn and not the emission point, since the depth is that of the line's first point.
    EXPECT_EQ(int32_t((tags[0].sortKey >> 12) & 0x7FFF), line_kind::particlePriority(0x7FFF, &mRec.batch(), first));
}

TEST_F(LineKinds, AFormatTheKindDoesNotServeOrNoScratchBufferDrawsNothing) {
    LineSpec s;
    Ln* line = generator<Ln>(lineList(s));
    ASSERT_NE(line, nullptr);
    emit(line);
    // Drawn normally once, so that the empty draws after it are due to the missing buffer or the
    // changed format and not to a line that never showed.
    EXPECT_EQ(draw(line).size(), 1u);
    EXPECT_EQ(draw(line, 256, false).size(), 0u);
    // The format is swapped on a running generator: the draw picks its builder by format and has
    // to ignore one that belongs to the other class, as its particle records and vertices differ.
    line->mVertexFormat = Tx::kFormatTexline;
    EXPECT_EQ(draw(line).size(), 0u);
    s.kind = 3;
    Tx* tex = generator<Tx>(lineList(s));
    ASSERT_NE(tex, nullptr);
    emit(tex);
    EXPECT_EQ(draw(tex).size(), 1u);
    tex->mVertexFormat = Ln::kFormatLine;
    EXPECT_EQ(draw(tex).size(), 0u);
}

TEST_F(LineKinds, SmoothingMakesRowsBetweenFourOrMorePointsAndLeavesFewerAsTheyAre) {
    const struct {
        uint32_t points, rows, drawn;
    } cases[] = {{4, 2, 4 + 3 * 2}, {6, 3, 6 + 5 * 3}, {3, 2, 3}, {2, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " " << c.rows);
        LineSpec s;
        s.points = c.points;
        s.rows = c.rows;
        Ln* g = generator<Ln>(lineList(s));
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].vertexCount, c.drawn);
        EXPECT_EQ(tags[0].indexCount, c.drawn + 2);
    }
}

TEST_F(LineKinds, ATranslateMovesTheLinesWithTheGenerator) {
    LineSpec s;
    // A trail's points are the particle's past positions, kept apart from the particle itself. If
    // translate moved only the particle, its tail would stay behind.
    s.shapeKind = SHAPE_TRAIL;
    s.points = 4;
    Ln* g = generator<Ln>(lineList(s));
    ASSERT_NE(g, nullptr);
    emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    const std::vector<LineVertex> before = vertices<LineVertex>(draw(g).at(0));
    g->translate({10.0f, -4.0f, 0.5f, 0.0f});
    const std::vector<LineVertex> after = vertices<LineVertex>(draw(g).at(0));
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(after[i].x, before[i].x + 10.0f);
        EXPECT_FLOAT_EQ(after[i].y, before[i].y - 4.0f);
        EXPECT_FLOAT_EQ(after[i].z, before[i].z + 0.5f);
    }
}

// ---- textured lines --------------------------------------------------------------------------

TEST_F(LineKinds, TexlinesStretchTheFrameAlongVOrAlongUWhenSwapped) {
    const rEffectAnim::PatternRecord* frame = anim()->getPattern(0, 0);
    ASSERT_NE(frame, nullptr);
    const float ua = frame->u0, ub = frame->u1, va = frame->v0, vb = frame->v1;
    ASSERT_LT(ua, ub);
    ASSERT_LT(va, vb);
    const struct {
        uint16_t flags;
        float u0, v0, u1, v1;  // first and last point
        bool alongU;
    } cases[] = {
        {0x0000, ua, va, ua, vb, false},
        {0x0200, ua, vb, ua, va, false},  // mirrored v
        {0x1000, ua, vb, ub, vb, true},   // swapped: along u
        {0x1100, ub, vb, ua, vb, true},   // swapped and mirrored u
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LineSpec s;
        s.kind = 3;
        s.points = 4;
        s.patternFlags = c.flags;
        Tx* g = generator<Tx>(lineList(s));
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        // The counterpart of the plain lines, whose handle must be 0.
        EXPECT_NE((tags[0].header >> 16) & 0x3FF, 0u);  // the texture's handle
        const std::vector<TexlineVertex> v = vertices<TexlineVertex>(tags[0]);
        ASSERT_EQ(v.size(), 4u);
        // Texture coordinates are fixed point with 4096 for 1.0, truncated as in the generator;
        // rounding here could be off by one.
        EXPECT_EQ(v[0].u, int16_t(particle_math::truncInt(c.u0 * 4096.0f)));
        EXPECT_EQ(v[0].v, int16_t(particle_math::truncInt(c.v0 * 4096.0f)));
        EXPECT_EQ(v[3].u, int16_t(particle_math::truncInt(c.u1 * 4096.0f)));
        EXPECT_EQ(v[3].v, int16_t(particle_math::truncInt(c.v1 * 4096.0f)));
        // Point 2 of 4 sits 2/4 of the way, not 2/3.
        const float mid = c.alongU ? c.u0 + (c.u1 - c.u0) * 0.5f : c.v0 + (c.v1 - c.v0) * 0.5f;
        // The last point takes the exact end of the frame while the ones before it step by 1/n.
        // Steps of 1/(n - 1) would put point 2 at 0.667 and fail.
        EXPECT_EQ(c.alongU ? v[2].u : v[2].v, int16_t(particle_math::truncInt(mid * 4096.0f)));
    }
}

// A single point is first and last at once, and the rule for the last point wins: v is at v1 and
// not at v0.
TEST_F(LineKinds, ATexlineOfOnePointTakesTheEndOfTheFrame) {
    LineSpec s;
    s.kind = 3;
    s.points = 1;
    Tx* g = generator<Tx>(lineList(s));
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<TexlineVertex> v = vertices<TexlineVertex>(tags[0]);
    ASSERT_EQ(v.size(), 1u);
    const rEffectAnim::PatternRecord* frame = anim()->getPattern(0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(v[0].u, int16_t(particle_math::truncInt(frame->u0 * 4096.0f)));
    EXPECT_EQ(v[0].v, int16_t(particle_math::truncInt(frame->v1 * 4096.0f)));
    // Keeps the check above meaningful: with equal ends it would pass for either of them.
    EXPECT_NE(frame->v0, frame->v1);
}

TEST_F(LineKinds, AGradientOverOneProducedPointStartsAtZero) {
    // One point, smoothed (produced points scale the pivot by (m - 1) / (n - 1)): the point has
    // the gradient's value at its start, the first colour.
    for (uint32_t kind : {3u, 4u}) {
        SCOPED_TRACE(kind);
        LineSpec s;
        s.kind = kind;
        s.points = 1;
        s.rows = 2;
        s.pivot = 3;
        // Gradient mode and pivot are set to values for which a wrong start of the gradient would
        // change the colour. The rows have no effect on the vertex count, as a single point is not
        // smoothed.
        s.gradientMode = 2;
        uEffect* owner = play(lineList(s));
        ASSERT_NE(owner, nullptr);
        auto* g = static_cast<cParticleGenerator*>(owner->getGenerators());
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        ASSERT_EQ(tags[0].vertexCount, 1u);
        uint32_t c;
        std::memcpy(&c, mRec.prim.system.getVertexManager()->getStart() + tags[0].vertices + 12, 4);
        EXPECT_EQ(c, s.first);
    }
    LinePoint points[1] = {};
    const uint32_t colours[2] = {0xFF000000, 0xFFFFFFFF};
    // Calls the fill directly with m = n = 1, where scaling the pivot by (m - 1) / (n - 1) would
    // be 0 / 0. The shape word says mode 3, pivot 7, one point. Black to white makes any step away
    // from the first colour visible.
    line_kind::fillPoints(points, 1, 1, colours, 3u << 24 | 7u << 16 | 1u << 8, true, 256);
    EXPECT_EQ(points[0].colour, 0xFF000000u);
}

// ---- lens flares -----------------------------------------------------------------------------

class LensFlare : public LineKinds {
protected:
    // The flare's element vertices by element, from one draw.
    std::vector<std::vector<LensFlareVertex>> elements(Fl* g, uint32_t alpha = 256) {
        // Checks what the commands have in common and returns four corners per command. The index
        // counts drawn elements: one that is skipped leaves no gap, and the elements after it move
        // up.
        std::vector<std::vector<LensFlareVertex>> out;
        for (const PrimTag& t : draw(g, alpha)) {
            EXPECT_EQ(t.header & 0x1F, 0xDu);
            EXPECT_EQ((t.header >> 5) & 0x7FF, 0x21u) << "the block's sub-priority";
            EXPECT_EQ(t.flags & 0x80400000u, 0x80400000u);
            EXPECT_EQ(t.vertexCount, 4u);
            EXPECT_EQ(t.indexCount, 6u);
            out.push_back(vertices<LensFlareVertex>(t));
        }
        return out;
    }
    // A flare generator with one particle at the world point that the camera sees at (x, y).
    Fl* flareAt(const FlareSpec& s, const JxVector3& at) {
        // Null when the list is refused. Every call starts a new effect, so flares from earlier
        // calls do not show in the next draw.
        Fl* g = generator<Fl>(flareList(s));
        if (g) emit(g, at);
        return g;
    }
};

TEST_F(LensFlare, ElementsLieOnTheLineThroughTheCentreAndMidwayOnTheCentre) {
    for (const JxVector3& at : {JxVector3{20.0f, 10.0f, 0.0f, 0.0f}, JxVector3{-30.0f, 25.0f, 10.0f, 0.0f}}) {
        Fl* g = flareAt({}, at);
        ASSERT_NE(g, nullptr);
        JxVector4 screen;
        // The expected places come from the same camera that the draw uses. The recorded view is
        // 256 x 256, so its centre is (128, 128).
        mRec.context.draw.worldToScreen(&screen, at);
        const auto e = elements(g);
        ASSERT_EQ(e.size(), 3u);
        for (const auto& corners : e)
            for (const LensFlareVertex& v : corners) EXPECT_EQ(v.x, corners[0].x);
        EXPECT_FLOAT_EQ(e[0][0].x, screen.x);
        EXPECT_FLOAT_EQ(e[0][0].y, screen.y);
        EXPECT_NEAR(e[1][0].x, 128.0f, 1e-3f);
        EXPECT_NEAR(e[1][0].y, 128.0f, 1e-3f);
        EXPECT_NEAR(e[2][0].x, 256.0f - screen.x, 1e-3f);
        EXPECT_NEAR(e[2][0].y, 256.0f - screen.y, 1e-3f);
    }
}

TEST_F(LensFlare, CornersCarryTexelsPivotOffsetsSizeAndRotation) {
    Fl* g = flareAt({}, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    const auto e = elements(g);
    ASSERT_EQ(e.size(), 3u);
    // The frame (16, 8, 32 x 16), pivot (8, 4): corners 128 - 2, 128 + 6; 128 - 1, 128 + 3.
    const uint16_t u[4] = {16, 48, 16, 48}, v[4] = {8, 8, 24, 24};
    // A corner byte is 128 plus a quarter of the texel distance from the pivot: (0 - 8) / 4 = -2
    // gives 126 and (32 - 8) / 4 = 6 gives 134; in y (0 - 4) / 4 = -1 gives 127 and (16 - 4) / 4 =
    // 3 gives 131.
    const uint8_t cx[4] = {126, 134, 126, 134}, cy[4] = {127, 127, 131, 131};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(e[1][k].u, u[k]);
        EXPECT_EQ(e[1][k].v, v[k]);
        EXPECT_EQ(e[1][k].cornerX, cx[k]);
        EXPECT_EQ(e[1][k].cornerY, cy[k]);
        EXPECT_EQ(e[1][k].marker, 0x90);
        EXPECT_EQ(e[1][k].variation, 0x41);
        EXPECT_EQ(e[1][k].zero, 0);
    }
    // Element i's size factor 1 + i at scale 1: 256 (1 + i) - 32768.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(e[i][0].scale, uint16_t(256 * (1 + i) - 32768));
    // Rotation 0.5 + 0.01 x the eye distance (100), in 4096ths of a turn.
    const int32_t turn = int32_t((0.01f * 100.0f + 0.5f) * 651.8986f);
    // Takes the offset of 32768 off again; the added 65536 covers a stored value that lies in the
    // lower half of the 16-bit range. One step of difference is allowed for truncation.
    EXPECT_NEAR(int32_t(e[0][0].rotation) - 32768 + 65536 * (e[0][0].rotation < 32768), turn & 0xFFF, 1);
}

TEST_F(LensFlare, StartTakesTheAxisIndexAndRotationOrderFromTheAxesByte) {
    FlareSpec s;
    s.axes = 0x31;
    Fl* g = generator<Fl>(flareList(s));
    ASSERT_NE(g, nullptr);
    // The two nibbles change places on the way into the mode word: 0x31 has order 1 below index 3,
    // while bits 16-23 of the mode word read 0x13. The two values differ so that a mix-up is seen.
    EXPECT_EQ((g->mModeWord >> 16) & 0xF, 3u) << "axis index";
    EXPECT_EQ((g->mModeWord >> 20) & 0xF, 1u) << "rotation order";
    EXPECT_EQ(g->mVertexFormat, Fl::kFormatFlare);
}

TEST_F(LensFlare, AnElementWithoutAlphaWritesNothing) {
    FlareSpec s;
    s.alpha2 = 0;
    Fl* g = flareAt(s, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    const auto e = elements(g);
    EXPECT_EQ(e.size(), 2u);
}

TEST_F(LensFlare, SourcesOutsideTheViewFadeOverTheEdgeDistance) {
    // The alpha of the first element for a source at the given point: 0 when the flare draws
    // nothing, -1 when it could not be made, so a refused start can't pass for a faded flare.
    auto alphaAt = [&](const JxVector3& at) -> int32_t {
        Fl* g = flareAt({}, at);
        if (!g) return -1;
        const auto e = elements(g);
        return e.empty() ? 0 : int32_t(e[0][0].colour >> 24);
    };
    // On the plane z = 0 the screen position is linear in world x and y: two probes give it.
    JxVector4 o, ax, ay;
    mRec.context.draw.worldToScreen(&o, {0.0f, 0.0f, 0.0f, 0.0f});
    mRec.context.draw.worldToScreen(&ax, {10.0f, 0.0f, 0.0f, 0.0f});
    mRec.context.draw.worldToScreen(&ay, {0.0f, 10.0f, 0.0f, 0.0f});
    // Screen units per world unit on each axis. worldFor turns the mapping round, which lets the
    // cases below be written as screen positions.
    const float kx = (ax.x - o.x) / 10.0f, ky = (ay.y - o.y) / 10.0f;
    auto worldFor = [&](float px, float py) { return JxVector3{(px - o.x) / kx, (py - o.y) / ky, 0.0f, 0.0f}; };
    const int32_t inside = alphaAt(worldFor(128.0f, 128.0f));
    EXPECT_EQ(inside, 0xFF);
    EXPECT_EQ(alphaAt(worldFor(128.0f, 255.5f)), inside);       // on the edge: no fade
    EXPECT_EQ(alphaAt(worldFor(128.0f, 256.0f + 41.0f)), 0);    // D = 40 or more below
    EXPECT_EQ(alphaAt(worldFor(-41.0f, 128.0f)), 0);            // x past D fades to nothing
    const int32_t half = alphaAt(worldFor(-20.0f, 128.0f));     // halfway into the fade in x
    EXPECT_EQ(half, 0x7F);  // trunc((1 - 20 / 40) x 256) x 255 >> 8
    // The same distances past the right and the top edge fade the same.
    EXPECT_EQ(alphaAt(worldFor(256.0f + 20.0f, 128.0f)), 0x7F);
    EXPECT_EQ(alphaAt(worldFor(128.0f, -20.0f)), 0x7F);
    EXPECT_EQ(alphaAt(worldFor(256.0f + 41.0f, 128.0f)), 0);
    // Past D in y the flare is gone though its x alone would leave it some alpha.
    EXPECT_GT(alphaAt(worldFor(-10.0f, 128.0f)), 0);
    EXPECT_EQ(alphaAt(worldFor(-10.0f, 256.0f + 45.0f)), 0);
}

TEST_F(LensFlare, APriorityOf0x7fffGivesTheElementsPriority0) {
    FlareSpec s;
    s.particleFlags = 1;
    Fl* g = flareAt(s, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    const std::vector<PrimTag> deep = draw(g);
    ASSERT_EQ(deep.size(), 3u);
    // Unlike a line, which turns 0x7fff into the depth of its first point, the flare sorts all its
    // elements at 0.
    for (const PrimTag& t : deep) EXPECT_EQ((t.sortKey >> 12) & 0x7FFF, 0u);
    // With flag bit 1 the block's priority word is taken as it is.
    s.particleFlags = 2;
    Fl* fixed = flareAt(s, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(fixed, nullptr);
    for (const PrimTag& t : draw(fixed)) EXPECT_EQ((t.sortKey >> 12) & 0x7FFF, 0x123u);
}

TEST_F(LensFlare, ViewsFromEightOnUseTheFirstViewsFlareScale) {
    Fl* g = flareAt({}, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    // First all scales are made 1, then two are changed, so each expected value points to one
    // entry. View 5 must give its own 1, and views 8 and 200, which have no entry of their own,
    // the 2 of view 0.
    for (float& s : mEffects.mLensFlareScale) s = 1.0f;
    mEffects.mLensFlareScale[0] = 2.0f;
    mEffects.mLensFlareScale[3] = 3.0f;
    const struct {
        uint32_t view;
        float scale;
    } cases[] = {{0, 2.0f}, {3, 3.0f}, {5, 1.0f}, {8, 2.0f}, {200, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        mRec.context.draw.setViewNumber(c.view);
        const auto e = elements(g);
        ASSERT_EQ(e.size(), 3u);
        // The first element has size factor 1, so its stored scale is the view's scale alone: 2.0
        // gives 512 - 32768.
        EXPECT_EQ(e[0][0].scale, uint16_t(int32_t(256.0f * c.scale) - 32768));
    }
    mRec.context.draw.setViewNumber(0);
}

// ---- the same frames, the same bytes ----------------------------------------------------------

class LineDeterminism : public LineKinds {
protected:
    // One fountain list by number: 0 a smoothed line, 1 a texline, 2 a lens flare. The lines are
    // trails, so their points depend on the whole motion so far and a difference in an early frame
    // can still show later.
    std::vector<uint8_t> fountainList(uint32_t which, uint32_t seed) {
        if (which == 2) {
            FlareSpec f;
            f.fountain = true;
            f.seed = seed;
            return flareList(f);
        }
        LineSpec s;
        s.kind = which == 0 ? 4 : 3;
        s.fountain = true;
        s.seed = seed;
        s.budget = 24;
        s.shapeKind = SHAPE_TRAIL;
        s.points = 6;
        s.rows = which == 0 ? 2 : 0;
        s.pivot = 2;
        s.gradientMode = 2;
        return lineList(s);
    }
    // Commands (without where the batch put their vertices) and vertex bytes of one draw.
    uint64_t drawHash(uEffect* owner, uint32_t* commands) {
        // Goes through the effect's own draw and not the fixture's, so the interpolation stays as
        // the frames have left it.
        mRec.beginFrame();
        owner->draw(&mRec.context.draw);
        // The FNV-1a start value. All commands of a draw are hashed in one chain, so their order
        // counts as well as their contents.
        uint64_t h = 0xCBF29CE484222325ull;
        *commands = 0;
        for (const PrimTag& tag : mRec.tags()) {
            // Where the batch put the vertices and the parameter copy is no part of the draw.
            PrimTag copy = tag;
            copy.vertices = 0;
            // Reduced to whether there is a parameter copy at all, as its address may change from
            // run to run.
            copy.state = copy.state != 0;
            copy.spare = 0;
            h = lineFnv(h, &copy, sizeof copy);
            h = lineFnv(h, mRec.prim.system.getVertexManager()->getStart() + tag.vertices, 32 * tag.vertexCount);
            ++*commands;
        }
        return h;
    }
};

// The runs share one fixture, and the effects of earlier runs are still alive during later ones.
// Equal hashes therefore also show that an effect's random numbers and motion come from its own
// seed and not from anything shared.
TEST_F(LineDeterminism, TwoRunsDrawTheSameBytesAndAnotherSeedDoesNot) {
    for (uint32_t which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        auto run = [&](uint32_t seed, uint32_t* most) {
            uEffect* owner = play(fountainList(which, seed));
            // EXPECT and not ASSERT, as an ASSERT can't be used in a lambda that returns a value.
            // The loop condition then skips the frames of a missing effect.
            EXPECT_NE(owner, nullptr);
            std::vector<uint64_t> draws;
            for (int f = 0; f < 40 && owner; ++f) {
                effecttest::runFrame(owner);
                uint32_t n = 0;
                draws.push_back(drawHash(owner, &n));
                if (n > *most) *most = n;
            }
            return draws;
        };
        uint32_t most = 0, again = 0, other = 0;
        const std::vector<uint64_t> first = run(700, &most);
        // Without this, two runs that draw nothing would count as equal. More than two commands in
        // some frame also shows that several particles or elements were in play.
        EXPECT_GT(most, 2u);
        EXPECT_EQ(run(700, &again), first);
        EXPECT_NE(run(901, &other), first);
    }
}

// Six effects, two of each type, all with different seeds. Starting and drawing stay on the
// calling thread; only the frame steps are spread out, and one work item steps one effect through
// all its 40 frames.
TEST_F(LineDeterminism, EffectsMovedOnFourThreadsDrawAsOnOne) {
    auto run = [&](uint32_t threads) {
        std::vector<uEffect*> owners;
        for (uint32_t i = 0; i < 6; ++i) owners.push_back(play(fountainList(i % 3, 40 + i)));
        for (uEffect* o : owners) EXPECT_NE(o, nullptr);
        effecttest::onThreads(owners.size(), threads, [&](size_t i) {
            for (int f = 0; f < 40; ++f) effecttest::runFrame(owners[i]);
        });
        std::vector<uint64_t> draws;
        for (uEffect* o : owners) {
            uint32_t n = 0;
            draws.push_back(drawHash(o, &n));
            // Rules out that the two runs agree because nothing was left to draw after the last
            // frame.
            EXPECT_GT(n, 0u);
        }
        return draws;
    };
    const std::vector<uint64_t> one = run(1);
    EXPECT_EQ(run(4), one);
}

}  // namespace
}  // namespace line_generator_test
