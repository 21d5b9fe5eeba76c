// The generator's motion data played by its owner effect: the strand of base move type 4 hangs
// from the owner joint, is set up on the first frame and stepped on the later ones in alternate
// slots; the length table of base move type 3 is measured from the path strip once; strand
// records and curves outside the list refuse the generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_strip.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_strand.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"

namespace generator_strand_test {
namespace {

using particletest::QuadTestGenerator;
using particletest::QuadTestOwner;

struct StrandListOptions {
    uint8_t points = 8;
    float length = 4.0f;
    bool lengthCurve = false;
    uint16_t lengthCurveOffset = 0;  // raw field value; 0: as lengthCurve says
    uint32_t moveType = 4;
    // Move type 3: the strip.
    uint32_t pathWord = PATH_STRAIGHT;
    uint32_t samples = 4;
};

// One quad-kind entry on joint 0 with a motion block of the move type.
std::vector<uint8_t> strandList(const StrandListOptions& options) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t axis = 0; axis < 3; ++axis) b.setF32(joint + 0x08 + 8 * axis, 1.0f);  // joint scale 1
    const uint32_t main = b.addMainBlock();
    const uint32_t particle = b.addBlock(0x180);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t motion = b.addBlock(0x120);
    if (options.moveType == 3) b.setPathField(motion + 0x80, "path\\spiral.efs");
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 22);
    b.setU32(8, colour << 8);
    b.setU32(12, motion << 8 | options.moveType);
    b.setU16(main + 0x0C, 4);
    b.setU32(main + 0x08, 4);
    b.setF32(main + 0x40, 1.0f);  // random scale
    b.at(particle)[0] = 1;
    if (options.moveType == 4) {
        b.at(motion)[0x78] = options.points;
        b.setF32(motion + 0x68, 1.0f);  // the random vector's magnitude scales the strand
        const uint32_t p = motion + 0x80;
        b.setF32(p + 0x08, options.length);
        b.setF32(p + 0x20, 0.05f);  // acceleration
        b.setF32(p + 0x28, 0.9f);   // retention
        b.setF32(p + 0x30, 0.5f);   // stiffness
        b.setU32(p + 0x04, 3);      // along -Y
        b.setF32(p + 0x78, 1.0f);
        b.setF32(p + 0x80, 1.0f);
        if (options.lengthCurve) b.addCurve(motion, 0x80 + 0x84, KeyCurveWriter().floatKey(0, 2.0f).floatKey(10, 12.0f));
        if (options.lengthCurveOffset) b.setU16(p + 0x84, options.lengthCurveOffset);
    } else {
        b.setU32(motion + 0x78, options.pathWord);  // strip number 0 in the high half
        b.setU32(motion + 0x7C, options.samples);
    }
    return b.build();
}

// An open strip: (0,0,0), (3,0,0), (3,4,0).
std::vector<uint8_t> stripFile() {
    const float pts[3][3] = {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};
    std::vector<uint8_t> buffer(4 + 8 + 3 * 32, 0);
    const uint32_t offset = 4, count = 3, triangles = 0;
    std::memcpy(buffer.data(), &offset, 4);
    std::memcpy(buffer.data() + 4, &count, 4);
    std::memcpy(buffer.data() + 8, &triangles, 4);
    for (uint32_t k = 0; k < 3; ++k) {
        rEffectStrip::VertexRecord v{};
        std::memcpy(v.pos, pts[k], sizeof(v.pos));
        v.weights[0] = 0;
        std::memcpy(buffer.data() + 12 + 32 * k, &v, 32);
    }
    std::vector<uint8_t> f(32, 0);
    const uint32_t header[8] = {rEffectStrip::kMagic, rEffectStrip::kVersion, uint32_t(buffer.size()), 0, 1, 0, 3, 0};
    std::memcpy(f.data(), header, sizeof(header));
    f.insert(f.end(), buffer.begin(), buffer.end());
    return f;
}

struct GeneratorStrandFixture : particletest::GeneratorFixture<QuadTestGenerator, QuadTestOwner> {
    QuadTestGenerator* play(const std::vector<uint8_t>& image) {
        return static_cast<QuadTestGenerator*>(particletest::playList(lists, owner, image));
    }
};

uint16_t readU16At(const cParticleGenerator* g, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, g->mpMotionBlock + at, 2);
    return v;
}

float segmentLength(const JxVector3* p, uint32_t i) {
    const float x = p[i].x - p[i - 1].x, y = p[i].y - p[i - 1].y, z = p[i].z - p[i - 1].z;
    return std::sqrt(x * x + y * y + z * z);
}

TEST_F(GeneratorStrandFixture, StrandHangsFromTheJointAndKeepsLastFramesPointsInTheOtherSlot) {
    QuadTestGenerator* g = play(strandList({}));
    ASSERT_NE(g, nullptr);
    Strand* s = g->getGeneratorStrand();
    ASSERT_NE(s, nullptr);
    const uint32_t randomB = g->mRandomB;
    effecttest::runFrame(owner.get());
    EXPECT_TRUE(g->mGenFlags & cParticleGenerator::kGenMotionPrepared);
    EXPECT_EQ(s->getType(), uint32_t(STRAND_GENERATOR));
    EXPECT_EQ(s->getPointCount(), 8u);
    EXPECT_EQ(g->mRandomB, randomB);  // the generator strand draws from counter A
    std::vector<JxVector3> last(8);
    for (int frame = 0; frame < 30; ++frame) {
        const uint32_t slot = g->currentSlotBit();
        std::memcpy(last.data(), s->positions(slot), 8 * sizeof(JxVector3));
        effecttest::runFrame(owner.get());
        const uint32_t now = g->currentSlotBit();
        ASSERT_NE(now, slot);
        // The previous frame's points stay untouched in the other slot.
        EXPECT_EQ(std::memcmp(s->positions(slot), last.data(), 8 * sizeof(JxVector3)), 0) << frame;
        const JxVector3* p = s->positions(now);
        EXPECT_EQ(p[0].x, 0.0f);
        EXPECT_EQ(p[0].y, 0.0f);
        for (uint32_t i = 1; i < 8; ++i) EXPECT_NEAR(segmentLength(p, i), 4.0f / 7.0f, 1e-5f) << frame;
        EXPECT_LT(p[7].y, p[6].y);  // hanging along -Y
    }
    const JxVector3 joint = g->mpJoint->getPosition();
    EXPECT_EQ(s->anchor.x, joint.x);
    EXPECT_EQ(s->anchor.y, joint.y);
    // The work buffer holds the 32-byte random vector, the strand header and 48 bytes a point.
    EXPECT_EQ(g->mWorkSize, 48u * 8 + 176);
    // The late step does not step the strand again: a joint moved after the frame leaves the
    // anchor for the next frame's step.
    g->mpJoint->mMatrix.m[3][0] += 5.0f;
    g->postUpdate();
    EXPECT_EQ(s->anchor.x, joint.x);
}

TEST_F(GeneratorStrandFixture, TranslateCarriesTheStrandAnchorWithTheGenerator) {
    QuadTestGenerator* g = play(strandList({}));
    ASSERT_NE(g, nullptr);
    Strand* s = g->getGeneratorStrand();
    ASSERT_NE(s, nullptr);
    for (int frame = 0; frame < 3; ++frame) effecttest::runFrame(owner.get());
    const JxVector3 before = s->anchor;
    const float tx = g->mMatrix.m[3][0];
    g->translate({10.0f, -20.0f, 30.0f, 0.0f});
    EXPECT_FLOAT_EQ(s->anchor.x, before.x + 10.0f);
    EXPECT_FLOAT_EQ(s->anchor.y, before.y - 20.0f);
    EXPECT_FLOAT_EQ(s->anchor.z, before.z + 30.0f);
    EXPECT_FLOAT_EQ(g->mMatrix.m[3][0], tx + 10.0f);
}

TEST_F(GeneratorStrandFixture, LengthCurveIsReadAtTheGeneratorsTimeEveryStep) {
    StrandListOptions options;
    options.lengthCurve = true;
    QuadTestGenerator* g = play(strandList(options));
    ASSERT_NE(g, nullptr);
    Strand* s = g->getGeneratorStrand();
    for (int frame = 0; frame < 6; ++frame) {
        effecttest::runFrame(owner.get());
        EXPECT_TRUE(s->flags & Strand::kLengthCurve);
        const KeyCurve* curve = reinterpret_cast<const KeyCurve*>(g->mpMotionBlock + readU16At(g, 0x80 + 0x84));
        const float expected = 2.0f + float(g->getGeneratorCurveTime(curve));
        EXPECT_FLOAT_EQ(s->length, expected) << frame;
    }
}

TEST_F(GeneratorStrandFixture, StrandRecordsOutsideTheListRefuseTheGenerator) {
    StrandListOptions options;
    options.lengthCurveOffset = 0xFFF0;
    EXPECT_EQ(play(strandList(options)), nullptr);
    options.lengthCurveOffset = 0;
    EXPECT_NE(play(strandList(options)), nullptr);
}

struct StripPathFixture : GeneratorStrandFixture {
    StripPathFixture() {
        auto* strip = static_cast<rEffectStrip*>(resources.provide(&rEffectStrip::DTI, "path\\spiral.efs"));
        std::vector<uint8_t> bytes = stripFile();
        JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        EXPECT_TRUE(strip && strip->load(&in));
    }
};

TEST_F(StripPathFixture, LengthTableIsMeasuredOnceFromThePathStrip) {
    struct Case {
        uint32_t pathWord, samples;
        std::vector<float> table;
    } cases[] = {{PATH_STRAIGHT, 4, {3.0f, 7.0f}},
                 {PATH_STRAIGHT | 0x800, 1, {3.0f, 7.0f, 12.0f}},  // closed
                 {PATH_HERMITE, 1, {3.0f, 7.0f}},
                 {PATH_HERMITE, 2, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        StrandListOptions options;
        options.moveType = 3;
        options.pathWord = c.pathWord;
        options.samples = c.samples;
        QuadTestGenerator* g = play(strandList(options));
        ASSERT_NE(g, nullptr) << c.pathWord;
        ASSERT_EQ(g->getStripLengthEntries(), c.table.size()) << c.pathWord;
        effecttest::runFrame(owner.get());
        float* t = const_cast<float*>(g->getStripLengthTable());
        ASSERT_NE(t, nullptr);
        for (uint32_t k = 0; k < c.table.size(); ++k)
            if (c.table[k] != 0.0f) {
                EXPECT_NEAR(t[k], c.table[k], 1e-5f) << c.pathWord << " " << k;
            }
        if (c.samples == 2) {
            // The curved first segment is longer than its chord; the open end takes equal steps.
            EXPECT_GT(t[1], 3.0f);
            EXPECT_NEAR(t[2] - t[1], 2.0f, 1e-5f);
            EXPECT_NEAR(t[3] - t[1], 4.0f, 1e-5f);
        }
        // Measured once: later frames do not fetch the strip again.
        t[0] = -1.0f;
        effecttest::runFrame(owner.get());
        EXPECT_EQ(t[0], -1.0f);
        EXPECT_EQ(g->getStripKeptPoints(), nullptr);
    }
}

TEST_F(StripPathFixture, WithoutATemporaryBufferTheTableStaysZero) {
    effects.setTempBuffSize(16);  // too small for the strip's three points
    StrandListOptions options;
    options.moveType = 3;
    QuadTestGenerator* g = play(strandList(options));
    ASSERT_NE(g, nullptr);
    effecttest::runFrame(owner.get());
    const float* t = g->getStripLengthTable();
    ASSERT_NE(t, nullptr);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(t[k], 0.0f) << k;
    EXPECT_EQ(findPathParameter(t, g->getStripLengthEntries(), 2.0f, 0.0f), 2.0f);
}

}  // namespace
}  // namespace generator_strand_test
