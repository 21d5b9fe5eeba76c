// The cloth polygon generator: set-up refusals (counts, record size, data outside the list), the
// record and scratch sizes, the edge frame and its standing wave, the flutter oscillators, the
// steps (half-length, jumps with and without a chain reset, translation) and the quads the
// builders write; the same seed draws the same bytes on one thread or four.
#include "engine/effect/particle_cloth_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/base_effect.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace cloth_test {
namespace {

// clothList writes this path into the block and the fixture's constructor provides a texture under
// it, so both must keep using the one constant.
constexpr const char* kTexturePath = "effect\\tex\\cloth";
// Goes into the block's vertex word and is expected back in the low 16 bits of every vertex's
// word, so it has to fit in 16 bits.
constexpr uint32_t kWord = 0x0000BEEF;

using C = cParticleGeneratorClothPolygon;

// One cloth in numbers. The defaults give an edge from x = -2 to 2 with four strands, each of two
// segments of length 1, and no wave or flutter, so a cloth at rest has exact expected positions.
// Tests that loop over cases assign spec = {} first, because a value left from one case would
// reach the next list.
struct ClothSpec {
    uint8_t strands = 4, points = 3;
    uint8_t flags = 0;            // block byte 2: bit 0 the faded format
    // Split by the layout of kParamShape, 0x604 is edge plane 4, rotation order 0 and travel axis
    // value 6. A test that changes the plane must keep the 0x600.
    uint32_t shape = 0x604;       // edge plane 4 (edge along X, normal +Z), no travel axis
    // The rate is added once a step: 1.0 with a rate of -0.4 is 0.6 after the first step.
    float halfLength = 2.0f, halfLengthRate = 0.0f;
    float strandLength = 2.0f;    // hanging along -Y
    uint8_t waveSpacing = 0;
    float waveAmplitude = 0.0f;
    uint8_t flutter = 0;
    // Base and range: at birth oscillator A gets an amplitude in 0.3 .. 0.4 and B one in 0.2 ..
    // 0.25.
    float flutterAmplitude[2] = {0.3f, 0.2f}, flutterRange[2] = {0.1f, 0.05f};
    // The phase line test spells these defaults out as 0.05 + 0.02 x k instead of reading them
    // from the spec, so the two places have to change together.
    float flutterStep[2] = {0.05f, 0.07f};  // base phase step of each oscillator
    float forceReduction = 0.0f;
    uint32_t drawFlags = 0;       // mDrawState bits added after start
    uint32_t strandLengthCurve = 0, rotationCurve = 0, lengthCurve = 0;  // raw offsets, 0: none
    bool drawParam = false;       // a per-particle distance fade: full to 50, none from 150
    bool fountain = false;        // emitted by the list: one a frame, thrown up with random spread
    uint32_t seed = 0;
    uint16_t budget = 4;
};

// Turns a spec into the bytes of a list with one particle entry of kind 17. Fields are addressed
// as the entry's offset plus the generator's own kParam constants, so the list follows the header
// when the block layout moves.
std::vector<uint8_t> clothList(const ClothSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle = particletest::addParticleEntry(
                                  b, 17, C::kParamBytes, s.budget,
                                  {.on = s.fountain, .seed = s.seed, .interval = 3, .pull = false})
                                  .particle;
    // The + 4 fields of length and wave amplitude are ranges. They give the seed something to
    // vary: half-lengths from a base of 2.0 with range 0.5, wave amplitudes from the spec's base
    // with range 0.4. Without the fountain these ranges are not written here, and tests can expect
    // exact values.
    if (s.fountain) {
        b.setF32(particle + C::kParamRotationRate + 4, 0.05f);  // y turns
        b.setF32(particle + C::kParamRotationRate + 12, 0.05f);
        b.setF32(particle + C::kParamDamping, 1.0f);
        b.setF32(particle + C::kParamLength + 4, 0.5f);
        b.setF32(particle + C::kParamWaveAmplitude + 4, 0.4f);
    }
    b.setTexturedPaths(particle, kTexturePath);
    // The pointer is taken after the texture paths are added and is last used before addBlock
    // below, so it need not survive a growth of the builder. The set calls work from offsets
    // instead.
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[C::kParamFlags] = s.flags;
    b.setU32(particle + C::kParamVertexWord, kWord);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    // Both colour words are equal, since the draw test expects exactly this colour on every
    // vertex.
    b.setU32(particle + C::kParamColours, 0xFF8040C0);
    b.setU32(particle + C::kParamColours + 4, 0xFF8040C0);
    // A 16-bit field: the two bytes right behind it, 0x1A2 and 0x1A3, are S and N.
    b.setU16(particle + C::kParamShape, uint16_t(s.shape));
    p[C::kParamStrands] = s.strands;
    p[C::kParamPoints] = s.points;
    b.setF32(particle + C::kParamForceReduction, s.forceReduction);
    p[C::kParamFlutterFlags] = s.flutter;
    p[C::kParamWaveSpacing] = s.waveSpacing;
    // Each oscillator has four floats in a row, amplitude base, range, base step and chaotic
    // scale, with A at 0x1B0 and B 16 bytes later.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = k ? C::kParamFlutterB : C::kParamFlutterA;
        b.setF32(particle + at, s.flutterAmplitude[k]);
        b.setF32(particle + at + 4, s.flutterRange[k]);
        b.setF32(particle + at + 8, s.flutterStep[k]);
        b.setF32(particle + at + 12, 0.1f);                     // chaotic scale
    }
    b.setF32(particle + C::kParamWaveAmplitude, s.waveAmplitude);
    b.setF32(particle + C::kParamLength, s.halfLength);
    b.setF32(particle + C::kParamLengthRate, s.halfLengthRate);
    if (s.rotationCurve) b.setU32(particle + C::kParamRotationCurve, s.rotationCurve);
    if (s.lengthCurve) b.setU32(particle + C::kParamLengthCurve, s.lengthCurve);
    // The strands: hanging along -Y, no warm-up, stiff and damped.
    const uint32_t strand = particle + C::kParamStrand;
    b.setU32(strand + 0x04, 3);
    b.setF32(strand + 0x08, s.strandLength);
    b.setF32(strand + 0x20, 0.05f);  // acceleration
    b.setF32(strand + 0x28, 0.9f);   // retention
    b.setF32(strand + 0x30, 0.5f);   // stiffness
    b.setF32(strand + 0x78, 1.0f);
    b.setF32(strand + 0x80, 1.0f);
    // This offset has 16 bits, unlike the two 32-bit curve offsets above. A value of 0x10000 would
    // be cut to 0, which means no curve, so the case of a strand curve past the list uses 0xFFF0.
    if (s.strandLengthCurve) b.setU16(strand + 0x84, uint16_t(s.strandLengthCurve));
    if (s.drawParam) {
        // The fade record is a block of its own. The particle block refers to it at 0x3E by a
        // 16-bit distance from the block's start, not by an offset into the list.
        const uint32_t record = b.addBlock(0x30);
        b.setU16(particle + 0x3E, uint16_t(record - particle));
        b.setU32(record, 0x4 | 0x20000000);
        // Full up to 50 and gone from 150, so a cloth at distance 100 keeps (150 - 100) / (150 -
        // 50) = half its alpha.
        b.setF32(record + 0x18, 50.0f);
        b.setF32(record + 0x1C, 150.0f);
    }
    return b.build();
}

// The fourth float only fills the vector up to 16 bytes; it is set to 0 so that no vector carries
// an undefined value.
JxVector3 pt(float x, float y, float z) { return {x, y, z, 0.0f}; }

// The usual course of a test: fill spec, call play, which builds the list and starts a generator
// from it, then emit one particle and drive it by hand with step and draw. Changing spec after
// play has no effect on the running generator.
struct ClothGenerator : particletest::GeneratorFixture<C> {
    ClothSpec spec;
    // 4096 vectors of 16 bytes are 65536 bytes. The 4 x 3 cloths drawn into this buffer need 672.
    std::vector<JxVector3> scratch = std::vector<JxVector3>(4096);

    ClothGenerator() {
        // Has to come before play, because set-up is refused when the scratch request cannot be
        // served. 65536 bytes cover even 31 strands of 31 points, which ask for 60512.
        effects.setTempBuffSize(0x10000);
        resources.provide(&rTexture::DTI, kTexturePath);
        // With the eye at z = -100, a cloth at z lies 100 + z away, which the distance fade test
        // counts on.
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    // The draw flags are no part of the list and are added to the started generator. A refused
    // set-up returns null, which the refusal tests look for. A test that needs its own kind of
    // owner passes it as effect.
    C* play(const std::vector<uint8_t>& image, std::unique_ptr<uEffect> effect = nullptr) {
        C* g = start(image, std::move(effect));
        if (g) g->mDrawState |= spec.drawFlags;
        return g;
    }
    C* play() { return play(clothList(spec)); }
    // An alpha of 256 is the full value, so 128 is half. The buffer is a parameter so that a test
    // can also pass null.
    std::vector<PrimTag> draw(C* g, void* buffer, uint32_t alpha = 256) {
        return drawWith(g, buffer, alpha);
    }
    // Both cloth formats, 18 and 42, are read back through this one vertex type.
    std::vector<ClothVertex> vertices(const PrimTag& tag) {
        return rec.verticesAs<ClothVertex>(tag);
    }
};

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(ClothGenerator, CountsBelowTwoRecordsPastTheStrideLimitAndDataOutsideTheListAreRefused) {
    // The 16-bit stride decides the large cases. For 32 x 32 the grid takes 32768 bytes and the
    // strand rows 32 x 1040 = 33280, together 66048 and already past 65535. For 31 x 31 they take
    // 30752 + 31248 = 62000, which leaves room for the other parts.
    struct Case {
        const char* name;
        uint8_t strands, points;
        uint32_t strandCurve, rotationCurve, lengthCurve;
        bool ready;
    } cases[] = {
        {"two strands of two points", 2, 2, 0, 0, 0, true},
        {"one strand (edge step 1 / 0)", 1, 6, 0, 0, 0, false},
        {"one point a strand (point step 1 / 0)", 6, 1, 0, 0, 0, false},
        {"no strands", 0, 6, 0, 0, 0, false},
        {"no points", 6, 0, 0, 0, 0, false},
        {"31 strands of 31 points fit the 16-bit stride", 31, 31, 0, 0, 0, true},
        {"32 strands of 32 points do not", 32, 32, 0, 0, 0, false},
        {"255 strands of 255 points do not", 255, 255, 0, 0, 0, false},
        {"strand length curve past the list", 4, 3, 0xFFF0, 0, 0, false},
        {"rotation curve past the list", 4, 3, 0, 0x10000, 0, false},
        {"half-length curve past the list", 4, 3, 0, 0, 0xFFFFFFF0u, false},
    };
    // 32 x 32 asks for 63 x 32 x 32 = 64512 bytes of scratch, well inside these 262144, so its
    // refusal comes from the record's stride and not from the temporary memory.
    effects.setTempBuffSize(0x40000);
    for (const Case& c : cases) {
        spec = {};
        spec.strands = c.strands;
        spec.points = c.points;
        spec.strandLengthCurve = c.strandCurve;
        spec.rotationCurve = c.rotationCurve;
        spec.lengthCurve = c.lengthCurve;
        // Comparing with c.ready covers both directions: the two cloths that fit must start, and
        // the others must give null.
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(ClothGenerator, RecordStrideAndScratchRequestFollowTheCounts) {
    // The three leading parts are summed and rounded up to 16 once, so that the grid's 16-byte
    // vectors start aligned.
    const uint32_t head = (uint32_t(sizeof(Particle) + sizeof(StrandDrawFields) + sizeof(C::Body)) + 15u) & ~15u;
    struct Case {
        uint8_t strands, points;
        uint32_t scratch;  // ((2S - 1) x N x 32 + 15) AND NOT 15
    } cases[] = {{2, 2, 192}, {4, 3, 672}, {16, 12, 11904}, {31, 31, 60512}};
    effects.setTempBuffSize(0x10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.strands) << " x " << int(c.points));
        spec = {};
        spec.strands = c.strands;
        spec.points = c.points;
        C* g = play();
        ASSERT_NE(g, nullptr);
        const uint32_t S = c.strands, N = c.points;
        // Head, grid, the strand record (160 + S (32 N + 16)), the flutter (64) and the phase lines.
        const uint32_t bytes = (head + 32 * S * N + 160 + S * (32 * N + 16) + 64 + 4 * (S + N) + 15) & ~15u;
        // For 4 x 3 the parts after the head are 384 (grid), 160 + 448 (strand record), 64
        // (flutter) and 28 (phase lines), 1084 bytes in all. That rounds up to 1088, as the head
        // is already a multiple of 16.
        EXPECT_EQ(g->mStride, bytes);
        EXPECT_EQ(C::layoutFor(S, N).bytes, bytes);
        // The formula leaves 32 x (S - 1) bytes more than the points, normals and face normals
        // take. For 4 x 3 they take 16 x (24 + 12) = 576 of the 672 bytes.
        EXPECT_EQ(C::scratchBytes(S, N), c.scratch);
        // The generator must ask its owner for exactly what scratchBytes reports, since a draw
        // writes into a buffer of the size asked for.
        EXPECT_EQ(owner->mTempBuffRequest, c.scratch);
        // The scratch holds the points, their normals and two face normals a cell.
        EXPECT_GE(c.scratch, 16 * (2 * S * N + 2 * (S - 1) * (N - 1)));
    }
    // A scratch request the effect system cannot serve refuses the set-up.
    effects.setTempBuffSize(4096);
    // A large cloth is needed here: 16 x 12 asks for 11904 bytes and cannot be served from 4096,
    // while the default cloth's 672 would still fit.
    spec = {};
    spec.strands = 16;
    spec.points = 12;
    EXPECT_EQ(play(), nullptr);
    // The error bit ties the null above to the scratch request and not to some other refusal.
    EXPECT_NE(owner->getControl() & uBaseEffect::kErrorTempBuffer, 0u);
}

// The strand rows of a particle: each strand's block 32 N + 16 bytes apart, the point step
// 1 / (N - 1), both phase lines cleared; the strands' anchors sit at those strides.
TEST_F(ClothGenerator, TheRowLayoutSetsStrideAndPointStepAndClearsThePhaseLines) {
    // Strides are 32 N + 16: 112 for three points, 1008 for 31. The number of strands does not
    // enter into them, only the number of points.
    struct Case {
        uint8_t strands, points;
        uint16_t stride;
        float pointStep;
    } cases[] = {{2, 2, 80, 1.0f}, {4, 3, 112, 0.5f}, {5, 7, 240, 1.0f / 6.0f}, {31, 31, 1008, 1.0f / 30.0f}};
    effects.setTempBuffSize(0x10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.strands) << " x " << int(c.points));
        spec = {};
        spec.strands = c.strands;
        spec.points = c.points;
        spec.flutter = 3;
        C* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        // Birth laid the rows out; spoil them, then lay them out again.
        Strand* s = C::strandOf(p);
        EXPECT_EQ(s->cloth.columnStride, c.stride);
        // Read while the stride is still right. Strand anchors are found through columnStride, so
        // with the 1 written next this call would look in the wrong place.
        const JxVector3 before = s->columnAnchor(c.strands - 1);
        s->cloth.columnStride = 1;
        C::flutterOf(p)->pointStep = 9.0f;
        float* phases = C::phaseLineOf(p, 0);
        // Line B's N floats follow directly on line A's S floats, so one pointer and S + N entries
        // cover both; for 4 x 3 that is seven.
        for (uint32_t k = 0; k < uint32_t(c.strands) + c.points; ++k) phases[k] = 0.25f;
        C::layoutRows(p);
        EXPECT_EQ(s->cloth.columnStride, c.stride);
        EXPECT_FLOAT_EQ(C::flutterOf(p)->pointStep, c.pointStep);
        for (uint32_t k = 0; k < uint32_t(c.strands) + c.points; ++k) EXPECT_EQ(phases[k], 0.0f) << k;
        // With the stride restored the same anchor must come back byte for byte: laying out the
        // rows sets how they are found and leaves their contents alone.
        const JxVector3 after = s->columnAnchor(c.strands - 1);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        // The grid and the strand record before the phase lines are untouched: the last anchor
        // lies just before the flutter record.
        EXPECT_LE(reinterpret_cast<uint8_t*>(&s->columnAnchor(c.strands - 1)) + 16,
                  reinterpret_cast<uint8_t*>(C::flutterOf(p)));
    }
}

// Bit 0 of the block's flag byte settles the vertex format when the generator starts: 0 gives 18,
// 1 gives 42.
TEST_F(ClothGenerator, FormatFlagPicksTheClothFormats) {
    for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        spec.flags = flags;
        C* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, flags ? C::kFormatClothFaded : C::kFormatCloth);
    }
}

// ---- the edge -----------------------------------------------------------------------------------

TEST_F(ClothGenerator, AnchorsLieOnTheEdgeAndTheWavePushesEveryWPlusFirstStrandOut) {
    // The expected values follow |sin(pi x i / (W + 1))| for strand i. With W = 1, strand 3 gives
    // |sin(3 pi / 2)| = 1, so every hump points the same way. With W = 3, strand 1 gives sin(pi /
    // 4) = 0.7071.
    struct Case {
        const char* name;
        uint8_t spacing;
        float expectedOut[5];  // displacement along +Z of strands 0-4, in amplitudes
    } cases[] = {
        {"no wave", 0, {0, 0, 0, 0, 0}},
        {"every second strand out", 1, {0, 1, 0, 1, 0}},
        {"spacing 3: zero at every fourth strand", 3, {0, 0.70710677f, 1, 0.70710677f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec = {};
        // Five strands leave four gaps, so a spacing of 3 makes exactly one hump, with both ends
        // of the cloth on the straight edge.
        spec.strands = 5;
        spec.waveSpacing = c.spacing;
        spec.waveAmplitude = 0.5f;
        C* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        const JxVector3 at = p->current();
        Strand* s = C::strandOf(p);
        // The step between strands is a fraction of the edge, 1 / (S - 1).
        EXPECT_FLOAT_EQ(s->cloth.columnStep, 0.25f);
        for (uint32_t i = 0; i < 5; ++i) {
            const JxVector3 a = s->columnAnchor(i);
            // The edge is 4 long and has four gaps, which puts strand i one unit further along X
            // than the strand before it.
            EXPECT_NEAR(a.x - at.x, -2.0f + float(i), 1e-5f) << i;
            EXPECT_NEAR(a.y - at.y, 0.0f, 1e-6f) << i;
            EXPECT_NEAR(a.z - at.z, 0.5f * c.expectedOut[i], 2e-3f) << i;
        }
        EXPECT_FLOAT_EQ(C::flutterOf(p)->waveAmplitude, 0.5f);
    }
}

// Calls buildEdgeFrame directly, without a particle. The matrix sends each row to a different
// world axis, so an edge or normal taken from the wrong row, or with the wrong sign, lands on
// another value.
TEST_F(ClothGenerator, EdgePlanesSetTheEdgeAndItsNormal) {
    C* g = play();
    ASSERT_NE(g, nullptr);
    // Rows of a turned matrix: R0 = +Y, R1 = +Z, R2 = +X.
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = 0, m.m[0][1] = 1;
    m.m[1][1] = 0, m.m[1][2] = 1;
    m.m[2][2] = 0, m.m[2][0] = 1;
    // In terms of the rows: planes 0 and 1 run the edge along R1 with normal +R0 and -R0, planes 2
    // and 3 along R0 with normal +R1 and -R1, planes 4 and 5 along R0 with normal +R2 and -R2.
    // Each odd plane also swaps start and end. Plane 6 equals 4, and from 7 on edge and normal are
    // zero.
    struct Case {
        uint32_t plane;
        JxVector3 start, end, normal;
    } cases[] = {
        {0, pt(0, 0, -2), pt(0, 0, 2), pt(0, 1, 0)},  {1, pt(0, 0, 2), pt(0, 0, -2), pt(0, -1, 0)},
        {2, pt(0, 2, 0), pt(0, -2, 0), pt(0, 0, 1)},  {3, pt(0, -2, 0), pt(0, 2, 0), pt(0, 0, -1)},
        {4, pt(0, -2, 0), pt(0, 2, 0), pt(1, 0, 0)},  {5, pt(0, 2, 0), pt(0, -2, 0), pt(-1, 0, 0)},
        {6, pt(0, -2, 0), pt(0, 2, 0), pt(1, 0, 0)},  {7, pt(0, 0, 0), pt(0, 0, 0), pt(0, 0, 0)},
        {15, pt(0, 0, 0), pt(0, 0, 0), pt(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        // The plane sits in bits 20 to 23 of the mode word. Only those four bits are replaced, so
        // a single generator can go through all the planes with its other modes unchanged.
        g->mModeWord = (g->mModeWord & ~0x00F00000u) | c.plane << 20;
        ClothAnchorLine line;
        g->buildEdgeFrame(line, m, 2.0f, 0.5f);
        const JxVector3* got[3] = {&line.start, &line.end, &line.axis};
        const JxVector3* want[3] = {&c.start, &c.end, &c.normal};
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k]->x, want[k]->x) << k;
            EXPECT_EQ(got[k]->y, want[k]->y) << k;
            EXPECT_EQ(got[k]->z, want[k]->z) << k;
        }
        // The scallop vector is the normal times the amplitude: plane 4 gives (1, 0, 0) x 0.5 =
        // (0.5, 0, 0).
        EXPECT_EQ(line.scallop.x, c.normal.x * 0.5f);
        EXPECT_EQ(line.scallop.z, c.normal.z * 0.5f);
    }
}

// From plane 7 on the edge has no length and no normal, so even a wave amplitude of 0.5 moves
// nothing: it is multiplied by a zero vector.
TEST_F(ClothGenerator, AnEdgePlaneOfSevenOrMorePutsEveryAnchorOnTheParticle) {
    for (const uint32_t plane : {7u, 9u, 15u}) {
        spec = {};
        spec.shape = 0x600 | plane;
        spec.waveSpacing = 1;
        spec.waveAmplitude = 0.5f;
        C* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        // Both position slots are set, so it does not matter which of them the step starts from.
        p->pos[0] = p->pos[1] = pt(4, 5, 6);
        ASSERT_TRUE(step(g, p));
        for (uint32_t i = 0; i < spec.strands; ++i) {
            const JxVector3 a = C::strandOf(p)->columnAnchor(i);
            EXPECT_EQ(a.x, 4.0f) << plane << " " << i;
            EXPECT_EQ(a.y, 5.0f);
            EXPECT_EQ(a.z, 6.0f);
        }
    }
}

// ---- flutter ------------------------------------------------------------------------------------

TEST_F(ClothGenerator, FlutterFlagsSetTheOscillatorsAndTheirPhaseLinesTravel) {
    struct Case {
        uint8_t flags;
        bool a, b;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        spec = {};
        spec.flutter = c.flags;
        C* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        const ClothFlutter& f = *C::flutterOf(p);
        const bool on[2] = {c.a, c.b};
        for (uint32_t k = 0; k < 2; ++k) {
            // An oscillator that is off has amplitude 0, and its phase line has to stay at zero
            // through all the steps below.
            if (!on[k]) {
                EXPECT_EQ(f.amplitude[k], 0.0f) << k;
                continue;
            }
            EXPECT_GE(f.amplitude[k], spec.flutterAmplitude[k]);
            EXPECT_LE(f.amplitude[k], spec.flutterAmplitude[k] + spec.flutterRange[k]);
            // With a rate of 3.96 the map peaks at x = 0.5 with 3.96 x 0.25 = 0.99, and from
            // either end of 0.01 .. 0.99 it gives about 0.039. A state that starts in the range
            // therefore stays in it and never reaches 0, where the map would stop.
            EXPECT_GE(f.state[k], 0.01f);
            EXPECT_LE(f.state[k], 0.99f);
            EXPECT_EQ(f.rate[k], 3.96f);
        }
        EXPECT_EQ(C::strandOf(p)->cloth.clothFlags, c.flags);
        // Every step each line moves one entry along and its first entry advances by the base
        // step and the chaotic scale x the new state, wrapped into 0 .. 1.
        std::vector<float> before[2];
        for (int frame = 0; frame < 30; ++frame) {
            for (uint32_t k = 0; k < 2; ++k) {
                const float* line = C::phaseLineOf(p, k);
                before[k].assign(line, line + (k ? spec.points : spec.strands));
            }
            // f refers to the record itself, which the step overwrites, so the old states have to
            // be copied first, like the phase lines above.
            const float x[2] = {f.state[0], f.state[1]};
            ASSERT_TRUE(step(g, p));
            for (uint32_t k = 0; k < 2; ++k) {
                const float* line = C::phaseLineOf(p, k);
                const uint32_t n = k ? spec.points : spec.strands;
                if (!on[k]) {
                    for (uint32_t e = 0; e < n; ++e) EXPECT_EQ(line[e], 0.0f);
                    continue;
                }
                // A phase that enters at entry 0 reaches entry e after e steps, which is what
                // makes the ripple travel across the strands and down the points.
                for (uint32_t e = 1; e < n; ++e) EXPECT_EQ(line[e], before[k][e - 1]) << frame;
                const float state = 3.96f * x[k] * (1.0f - x[k]);
                EXPECT_FLOAT_EQ(f.state[k], state);
                // Example for A: x = 0.5 gives state 0.99, so a first phase of 0.9 becomes 0.05 +
                // 0.099 + 0.9 = 1.049 and wraps to 0.049. The advance is at most 0.07 + 0.099, so
                // taking off one turn is enough.
                float v = (0.05f + 0.02f * float(k)) + 0.1f * state + before[k][0];
                if (v > 1.0f) v -= 1.0f;
                EXPECT_NEAR(line[0], v, 1e-6f) << frame;
                EXPECT_GE(line[0], 0.0f);
                EXPECT_LE(line[0], 1.0f);
            }
        }
    }
}

// Negative base steps outweigh the chaotic part, which is at most 0.099, so the phases run
// backwards. For A with state 0.5, a phase of 0.1 goes to 0.1 - 0.3 + 0.05 = -0.15 and wraps to
// 0.85.
TEST_F(ClothGenerator, ABackwardPhaseStepWrapsBelowZeroToTheTopOfTheRange) {
    spec.flutter = 3;
    spec.flutterStep[0] = -0.3f, spec.flutterStep[1] = -0.45f;
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    const ClothFlutter& f = *C::flutterOf(p);
    // Each frame lowers A's phase by at least 0.2 and B's by more, so twelve frames cross zero at
    // least twice from any starting phase.
    for (int frame = 0; frame < 12; ++frame) {
        const float first[2] = {C::phaseLineOf(p, 0)[0], C::phaseLineOf(p, 1)[0]};
        ASSERT_TRUE(step(g, p));
        for (uint32_t k = 0; k < 2; ++k) {
            // Step + 0.1 x state lies in (-0.45, -0.2): from a phase in 0 .. 1 the sum falls
            // below 0 at most one turn and comes back up by one.
            float v = spec.flutterStep[k] + 0.1f * f.state[k] + first[k];
            if (v < 0.0f) v += 1.0f;
            EXPECT_NEAR(C::phaseLineOf(p, k)[0], v, 1e-6f) << frame << " " << k;
        }
    }
}

// The expected ripple is rebuilt from the oscillators' amplitudes and phases and added to the
// simulated strand points. Both the grid and the strand positions are offsets from the strand's
// anchor, so they can be compared directly.
TEST_F(ClothGenerator, FlutterRipplesTheGridAlongTheEdgeNormalButNotTheTopRow) {
    // The ripple grows with the generator's scale.
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        spec = {};
        spec.flutter = 3;
        C* g = play();
        ASSERT_NE(g, nullptr);
        // Set before emit, so that the birth and all the steps use the same scale.
        g->mScale = scale;
        Particle* p = emit(g);
        // The phase lines take in one new entry a step. Twelve steps are more than enough to carry
        // phases to the end of the four strand entries and the three point entries.
        for (int frame = 0; frame < 12; ++frame) ASSERT_TRUE(step(g, p));
        const uint32_t S = spec.strands, N = spec.points, now = p->currentSlot();
        const ClothFlutter& f = *C::flutterOf(p);
        const JxVector3* grid = C::gridOf(p);
        bool moved = false;
        for (uint32_t i = 0; i < S; ++i)
            for (uint32_t j = 0; j < N; ++j) {
                const JxVector3 q = grid[C::gridIndex(N, i, j, now)];
                const JxVector3 simulated = C::strandOf(p)->columnPositions(i)[j];
                // The factor j / (N - 1) is 0, 0.5 and 1 for the three points, so the ripple grows
                // from the edge to the free end.
                const float out = (f.amplitude[0] * tableSin(6.2831853f * C::phaseLineOf(p, 0)[i]) +
                                   f.amplitude[1] * tableSin(6.2831853f * C::phaseLineOf(p, 1)[j])) *
                                  float(j) / float(N - 1) * scale;
                EXPECT_NEAR(q.x, simulated.x, 1e-6f);
                EXPECT_NEAR(q.y, simulated.y, 1e-6f);
                EXPECT_NEAR(q.z, simulated.z + out, 1e-5f) << i << " " << j;  // the edge normal is +Z
                if (j == 0) {
                    // An exact comparison holds here, since the ripple at the top point is
                    // multiplied by zero.
                    EXPECT_EQ(q.z, simulated.z);
                }
                // Without this flag the comparisons above would also pass for a cloth that does
                // not ripple at all.
                moved = moved || std::fabs(out) > 1e-3f;
            }
        EXPECT_TRUE(moved);
    }
}

// ---- steps --------------------------------------------------------------------------------------

TEST_F(ClothGenerator, HalfLengthStepsByItsRateAndTheParticleEndsAtZero) {
    // The half-length goes 1.0, 0.6, 0.2 and then below zero, so the third step is the one that
    // returns false.
    spec.halfLength = 1.0f;
    spec.halfLengthRate = -0.4f;
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_TRUE(step(g, p));
    EXPECT_FLOAT_EQ(C::clothBodyOf(p)->width[p->currentSlot()], 0.6f);
    // The edge shrank with it: strand 0 hangs at -0.6, the last at +0.6.
    EXPECT_NEAR(C::strandOf(p)->columnAnchor(0).x, -0.6f, 1e-6f);
    EXPECT_NEAR(C::strandOf(p)->columnAnchor(spec.strands - 1).x, 0.6f, 1e-6f);
    ASSERT_TRUE(step(g, p));
    EXPECT_FALSE(step(g, p));
}

// Pins the boundary: a half-length of exactly 0 ends the particle as a negative one does. The
// values 1.0 and 0.5 are exact in floating point, so the subtraction really gives 0.
TEST_F(ClothGenerator, AHalfLengthThatReachesExactlyZeroEndsTheParticle) {
    spec.halfLength = 1.0f;
    spec.halfLengthRate = -0.5f;
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_TRUE(step(g, p));
    EXPECT_EQ(C::clothBodyOf(p)->width[p->currentSlot()], 0.5f);
    EXPECT_FALSE(step(g, p));  // 0.5 - 0.5 = 0
}

// The segments keep their length while the cloth hangs still: a straight grid under the edge.
TEST_F(ClothGenerator, AClothAtRestHangsStraightBelowItsEdge) {
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    for (int frame = 0; frame < 20; ++frame) ASSERT_TRUE(step(g, p));
    const uint32_t N = spec.points;
    const JxVector3* grid = C::gridOf(p);
    for (uint32_t i = 0; i < spec.strands; ++i)
        for (uint32_t j = 0; j < N; ++j) {
            const JxVector3 q = grid[C::gridIndex(N, i, j, p->currentSlot())];
            // Grid points are offsets from their own strand's anchor, so x is 0 for every strand
            // and not just for one in the middle.
            EXPECT_NEAR(q.x, 0.0f, 1e-5f);
            EXPECT_NEAR(q.y, -1.0f * float(j), 1e-5f);  // length 2 over two segments
            EXPECT_NEAR(q.z, 0.0f, 1e-5f);
        }
}

// After a jump of the particle, the cloth swings behind it; with the owner's chain reset it is
// laid out again at the new place and follows without swinging.
TEST_F(ClothGenerator, AChainResetFollowsAJumpWithoutSwinging) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        C* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(step(g, p));
        // Writing both slots makes this a jump and not a fast movement between two slots. Strand 0
        // has its anchor 2 to the left of the particle, at x = 18.
        p->pos[0] = p->pos[1] = pt(20, 0, 0);
        // The flag has to be on the owner before the step, which is when the strands are either
        // laid out again or simulated.
        owner->setControl(uBaseEffect::kChainResetFlag, reset);
        ASSERT_TRUE(step(g, p));
        const uint32_t N = spec.points, now = p->currentSlot();
        Strand* s = C::strandOf(p);
        EXPECT_NEAR(s->columnAnchor(0).x, 18.0f, 1e-5f);  // the anchors went with the particle
        const JxVector3 tip = C::gridOf(p)[C::gridIndex(N, 0, N - 1, now)];
        if (reset) {
            // The tip is measured from its anchor, so a cloth laid out afresh has it at (0, -2)
            // wherever the particle went.
            EXPECT_NEAR(tip.x, 0.0f, 1e-5f);
            EXPECT_NEAR(tip.y, -2.0f, 1e-5f);
        } else {
            // The simulated points stay behind while the anchors move 20 units, so the tip trails
            // by more than 1.5 of the strand's length of 2.
            EXPECT_LT(tip.x, -1.5f);  // dragged behind, the strand almost level
        }
    }
}

// Positions and anchors are in world space and must move. The grid holds offsets from the anchors,
// so it follows without being touched.
TEST_F(ClothGenerator, TranslateMovesPositionsAndEveryAnchor) {
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    std::vector<JxVector3> anchors;
    for (uint32_t i = 0; i < spec.strands; ++i) anchors.push_back(C::strandOf(p)->columnAnchor(i));
    g->translate(pt(10, 20, 30));
    EXPECT_EQ(p->pos[0].x, 10.0f);
    // The other slot has to move as well; if only one did, the next step would take the difference
    // for movement.
    EXPECT_EQ(p->pos[1].z, 30.0f);
    for (uint32_t i = 0; i < spec.strands; ++i) {
        const JxVector3 a = C::strandOf(p)->columnAnchor(i);
        EXPECT_EQ(a.x, anchors[i].x + 10.0f);
        EXPECT_EQ(a.y, anchors[i].y + 20.0f);
        EXPECT_EQ(a.z, anchors[i].z + 30.0f);
    }
}

// ---- draws --------------------------------------------------------------------------------------

TEST_F(ClothGenerator, DrawsAQuadACellAtTheGridsPointsAndNothingWithoutScratch) {
    // Set because the test reads the normals and tangents back from the vertices.
    spec.drawFlags = C::kDrawNormals;
    C* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(step(g, p));
    EXPECT_TRUE(draw(g, nullptr).empty());
    const std::vector<PrimTag> tags = draw(g, scratch.data());
    const uint32_t S = spec.strands, N = spec.points;
    // Each cell is a primitive of its own: 4 x 3 points give 3 x 2 = 6.
    ASSERT_EQ(tags.size(), (S - 1) * (N - 1));
    // Quads column by column, rows down; each the points (i, j - 1), (i + 1, j - 1), (i, j),
    // (i + 1, j) of the anchor plus the grid.
    Strand* s = C::strandOf(p);
    const JxVector3* grid = C::gridOf(p);
    // q follows the order of writing, with the strands outside and the points inside, so cell (i =
    // 1, j = 1) is quad 2.
    uint32_t q = 0;
    for (uint32_t i = 0; i + 1 < S; ++i)
        for (uint32_t j = 1; j < N; ++j, ++q) {
            EXPECT_EQ(tags[q].vertexCount, 4u);
            EXPECT_EQ(tags[q].indexCount, 6u);
            const std::vector<ClothVertex> v = vertices(tags[q]);
            const uint32_t corner[4][2] = {{i, j - 1}, {i + 1, j - 1}, {i, j}, {i + 1, j}};
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t ci = corner[c][0], cj = corner[c][1];
                const JxVector3 a = s->columnAnchor(ci), d = grid[C::gridIndex(N, ci, cj, p->currentSlot())];
                // The world point is the strand's anchor plus the grid's offset, read from the
                // slot of the last step.
                EXPECT_NEAR(v[c].x, a.x + d.x, 1e-5f) << q << " " << c;
                EXPECT_NEAR(v[c].y, a.y + d.y, 1e-5f) << q << " " << c;
                EXPECT_NEAR(v[c].z, a.z + d.z, 1e-5f) << q << " " << c;
                EXPECT_EQ(v[c].color, 0xFF8040C0u);
                EXPECT_EQ(uint16_t(v[c].word), kWord);
                // A flat cloth in the XY plane faces +Z (edge along +X, strands down -Y).
                EXPECT_EQ(v[c].normal[2], uint8_t(int32_t(127.5f + 128.0f)));
                // Unit components are packed as 127.5 x value + 128 and cut to a byte, so 1
                // becomes 255.5 and then 255.
                EXPECT_EQ(v[c].tangent[0], uint8_t(int32_t(127.5f + 128.0f)));
                // U across the strands, V down the points.
                EXPECT_EQ(v[c].u, int16_t(4096 * ci / (S - 1))) << ci;
                // 4096 stands for one whole texture. V is 0, 2048 and 4096 for three points; U for
                // four strands is 0, 1365, 2730 and 4096, with the fractions cut off.
                EXPECT_EQ(v[c].v, int16_t(4096 * cj / (N - 1))) << cj;
            }
        }
    // Half the owner's alpha halves the colour's alpha; none draws nothing.
    const std::vector<PrimTag> half = draw(g, scratch.data(), 128);
    ASSERT_FALSE(half.empty());
    // 255 x 128 / 256 = 127.5, which is cut to 0x7F. The other three colour bytes keep their
    // values.
    EXPECT_EQ(vertices(half[0])[0].color, 0x7F8040C0u);
    EXPECT_TRUE(draw(g, scratch.data(), 0).empty());
}

TEST_F(ClothGenerator, TheFadedFormatFadesEachClothByItsDistance) {
    spec.flags = 1;
    spec.drawParam = true;
    C* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, C::kFormatClothFaded);
    Particle* p = emit(g);
    // The distances are 40, 100 and 160: before the fade, halfway through it and past its end,
    // where the cloth is left out instead of being drawn with alpha 0.
    struct Case {
        float z;        // the cloth's distance from the eye at -100 is 100 + z
        bool drawn;
        uint32_t alpha;  // of the vertex colour when drawn
    } cases[] = {{-60.0f, true, 0xFF}, {0.0f, true, 0x7F}, {60.0f, false, 0}};
    // The faded format has its own draw path, so drawing nothing without a scratch buffer is
    // tested for it separately.
    EXPECT_TRUE(draw(g, nullptr).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        p->pos[0] = p->pos[1] = pt(0, 0, c.z);
        const std::vector<PrimTag> tags = draw(g, scratch.data());
        ASSERT_EQ(!tags.empty(), c.drawn);
        if (c.drawn) {
            // One step of tolerance, because half of 255 falls between 127 and 128.
            EXPECT_NEAR(double(vertices(tags[0])[0].color >> 24), double(c.alpha), 1.0);
        }
    }
}

// An owner whose colour hook turns every colour green and sets the size to 2.0.
class HookedEffect : public uEffect {
public:
    // Counted so that a test can tell a hook that never ran from one whose result was lost.
    uint32_t calls = 0;
    void adjustParticleColors(cParticleManager*, uint32_t* colours, uint32_t count, int32_t* size) override {
        ++calls;
        // Writes exactly count entries: the colours lie inside the particle's record with other
        // fields around them.
        for (uint32_t i = 0; i < count; ++i) colours[i] = 0xFF00FF00;
        *size = 512;
    }
};

// The hook runs at birth and every step when the kind word asks for it, on the cloth's own
// colour slots: the draw fields beside them keep the grid's counts.
TEST_F(ClothGenerator, TheOwnersColourHookRunsAtBirthAndEveryStepWhenTheKindAsks) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        spec = {};
        // The fountain makes the list emit its own particles, so birth and steps go through the
        // owner's frames and not through the fixture's emit and step.
        spec.fountain = true;
        spec.budget = 8;
        auto hooked = std::make_unique<HookedEffect>();
        // The plain pointer is taken before the owner moves into the fixture, which keeps the
        // effect alive for the rest of the iteration.
        HookedEffect* hook = hooked.get();
        C* g = play(clothList(spec), std::move(hooked));
        ASSERT_NE(g, nullptr);
        // This bit of the kind word asks for the hook. It is set before the first frame, so
        // particles are already born with it.
        if (asked) g->mKindWord |= 0x1000000;
        for (int f = 0; f < 6; ++f) effecttest::runFrame(owner.get());
        Particle* p = g->getActiveHead();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hook->calls > 0, asked);
        const uint32_t now = p->currentSlot();
        EXPECT_EQ(C::clothBodyOf(p)->colour[now] == 0xFF00FF00u, asked);
        EXPECT_EQ(p->mSizeFixed[now] == 512, asked);
        EXPECT_EQ(strandDrawFields(p)->columns, spec.strands);
        EXPECT_EQ(strandDrawFields(p)->rows, spec.points);
        if (asked) {
            EXPECT_EQ(C::clothBodyOf(p)->colour[now ^ 1], 0xFF00FF00u);
            const std::vector<PrimTag> tags = draw(g, scratch.data());
            ASSERT_FALSE(tags.empty());
            // The vertex holds the size with 0x8000 taken off, so 512 is stored as -32256.
            EXPECT_EQ(vertices(tags[0])[0].size, int16_t(512 - 0x8000));
            EXPECT_EQ(vertices(tags[0])[0].color & 0x00FFFFFFu, 0x0000FF00u);
        }
    }
}

// ---- replay -------------------------------------------------------------------------------------

struct ClothReplay : ClothGenerator {
    // Commands (without where the batch put the vertices) and vertex bytes of one draw.
    uint64_t drawHash(uEffect& effect, uint32_t* count) {
        // Every draw sets the same camera again, so two hashes differ only when the effects drew
        // something different.
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 20.0f, -60.0f, 0.0f}, {0.0f, 5.0f, 0.0f, 0.0f}, view, proj);
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        rec.beginFrame();
        effect.draw(&rec.context.draw);
        *count = uint32_t(rec.tags().size());
        return rec.hashTags(particletest::kFnvBasis, 32, 128);
    }
    // Six strands of five points make 5 x 4 = 20 quads a cloth, the figure that the tests below
    // use to count cloths. Flutter, wave and the fountain's ranges are all on, so a replay covers
    // each use of the random streams that the spec can switch on.
    rEffectList* fountain(uint32_t seed) {
        ClothSpec s;
        s.fountain = true;
        s.seed = seed;
        s.flutter = 3;
        s.waveSpacing = 1;
        s.strands = 6;
        s.points = 5;
        s.budget = 8;
        rEffectList* l = effecttest::loadList(clothList(s));
        // EXPECT is used because ASSERT needs a function that returns void; a failed load is
        // passed on to the caller as null.
        EXPECT_NE(l, nullptr);
        if (l) lists.push_back(l);
        return l;
    }
    // Hides the fixture's start and makes a separate owner each time, so that several effects can
    // live side by side.
    static std::unique_ptr<uEffect> start(rEffectList* l) {
        auto o = std::make_unique<uEffect>();
        o->setState(cUnit::kStateActive);
        o->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_TRUE(o->isReady());
        return o;
    }
};

TEST_F(ClothReplay, TwoRunsDrawTheSameBytesAndAnotherSeedDoesNot) {
    rEffectList* l = fountain(700);
    // Each run makes a new owner for the list and collects one hash a frame. peak keeps the
    // largest primitive count of any frame.
    auto run = [&](rEffectList* list, uint32_t* peak) {
        auto o = start(list);
        std::vector<uint64_t> draws;
        for (int f = 0; f < 40; ++f) {
            effecttest::runFrame(o.get());
            uint32_t n = 0;
            draws.push_back(drawHash(*o, &n));
            if (n > *peak) *peak = n;
        }
        return draws;
    };
    uint32_t peak = 0, again = 0, other = 0;
    const std::vector<uint64_t> first = run(l, &peak);
    // Without this, runs that draw nothing would compare as equal.
    EXPECT_GE(peak, 3u * 20u);  // several cloths of 5 x 4 quads
    EXPECT_EQ(run(l, &again), first);
    // A single differing frame among the 40 is enough to make the two vectors unequal.
    EXPECT_NE(run(fountain(900), &other), first);
}

// A restart rewinds the random streams and the emission: the same cloths again, frame by frame.
TEST_F(ClothReplay, ARestartReplaysTheSameDraws) {
    rEffectList* l = fountain(700);
    auto o = start(l);
    std::vector<uint64_t> first, again;
    uint32_t n = 0, peak = 0;
    for (int f = 0; f < 40; ++f) {
        effecttest::runFrame(o.get());
        first.push_back(drawHash(*o, &n));
        peak = std::max(peak, n);
    }
    EXPECT_GE(peak, 3u * 20u);
    // The same owner goes on after 40 frames, with cloths still in the air. The second pass
    // matches only if those are gone and the emission starts over.
    o->restart();
    for (int f = 0; f < 40; ++f) {
        effecttest::runFrame(o.get());
        again.push_back(drawHash(*o, &n));
    }
    EXPECT_EQ(again, first);
}

TEST_F(ClothReplay, EffectsMovedOnFourThreadsDrawAsOnOne) {
    // Four different seeds, so that state shared or mixed up between the effects would change at
    // least one of the results.
    rEffectList* l[4] = {fountain(11), fountain(22), fountain(33), fountain(44)};
    auto run = [&](uint32_t threads) {
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* list : l) owners.push_back(start(list));
        // The owners are started beforehand on the calling thread. Each index then moves only its
        // own effect, so the threads share just the loaded lists and the engine's common state.
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 40; ++f) effecttest::runFrame(owners[i].get());
        });
        // The draws run one after another once the threads are done, because all of them go
        // through the fixture's single recorder. One hash after 40 frames is enough, as the cloth
        // simulation carries its state from step to step.
        std::vector<uint64_t> draws;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t n = 0;
            draws.push_back(drawHash(*owners[i], &n));
            EXPECT_GT(n, 20u) << i;
        }
        return draws;
    };
    EXPECT_EQ(run(4), run(1));
}

}  // namespace
}  // namespace cloth_test
