/*
 * Checks, with hand-worked numbers, the fade ramps, UV corners and stretched rows declared in the
 * header, and the Particle and generator members that read the line and primitive-model layouts.
 * The stateless helpers are called directly on literal inputs. The Particle members run on a
 * zeroed byte buffer viewed as a Particle: a test sets the flag that picks the current slot,
 * writes raw fields at fixed offsets, calls one member, and reads back its result or the bytes it
 * stored. Those offsets mirror the layout in use, so moving a field there means changing the
 * numbers here.
 */
#include "engine/effect/particle_draw_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/particle.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/frame_counter.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_test_support.h"

namespace {

// Type 1 rises as frame / end. Type 2 rises as frame / start, is full at start, then falls to 0 at
// end: frame 5 of 10..30 gives 5 / 10, frame 20 gives (30 - 20) / 20. Type 3 stays 0 up to start
// and reaches 1 at end. Type 4 rises as frame / start and ignores end, so 2 of 8 gives 0.25.
TEST(ParticleFadeRate, FloatRatesByType) {
    struct Case {
        uint32_t type, start, end, frame;
        float rate;
    };
    const Case cases[] = {
        {2, 10, 30, 20, 0.5f}, {2, 10, 30, 5, 0.5f},  {2, 10, 30, 10, 1.0f}, {2, 10, 30, 30, 0.0f},
        {1, 0, 40, 10, 0.25f}, {1, 0, 40, 40, 1.0f},  {1, 0, 40, 99, 1.0f},  {3, 10, 30, 10, 0.0f},
        {3, 10, 30, 20, 0.5f}, {3, 10, 30, 5, 0.0f},  {4, 8, 0, 2, 0.25f},   {4, 8, 0, 8, 1.0f},
        {0, 1, 2, 5, 0.0f},    {7, 0, 0, 1, 1.0f},    {5, 3, 4, 9, 1.0f},
        // Frame 0 is 0 whatever the type.
        {1, 0, 40, 0, 0.0f},   {4, 8, 0, 0, 0.0f},    {7, 0, 0, 0, 0.0f},
        // Equal ends: full from the start on, no division.
        {2, 10, 10, 10, 1.0f}, {2, 10, 10, 11, 1.0f}, {2, 10, 10, 5, 0.5f},  {3, 10, 10, 11, 1.0f},
        {3, 10, 10, 10, 0.0f}, {2, 0, 0, 3, 1.0f},    {3, 0, 0, 3, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(calcFadeRate(c.type, c.start, c.end, c.frame), c.rate)
            << c.type << " " << c.start << " " << c.end << " " << c.frame;
}

TEST(ParticleFadeRate, IntegerRatesByType) {
    struct Case {
        uint32_t type;
        int32_t start, end, frame, rate;
    };
    // Divisions truncate: type 2 at frame 29 gives 1 x 256 / 20 = 12, and type 4 at frame 1 of 3
    // gives 256 / 3 = 85. Frame 0 is tested before the type, so type 5 gives 0 there although
    // unknown types otherwise give 256.
    const Case cases[] = {
        {3, 10, 30, 20, 128}, {3, 10, 30, 10, 0},   {1, 0, 40, 10, 64},   {1, 0, 40, 41, 256},
        {2, 10, 30, 20, 128}, {2, 10, 30, 5, 128},  {2, 10, 30, 10, 256}, {2, 10, 30, 30, 0},
        {2, 10, 30, 29, 12},  {4, 3, 0, 1, 85},     {4, 3, 0, 3, 256},    {0, 1, 1, 1, 0},
        {6, 1, 1, 1, 256},    {5, 0, 0, 0, 0},      {2, 7, 7, 7, 256},    {3, 7, 7, 8, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calcFadeRate256(c.type, c.start, c.end, c.frame), c.rate)
            << c.type << " " << c.start << " " << c.end << " " << c.frame;
}

TEST(ParticleFadeRate, IntegerRatesStayInRangePastTheEnd) {
    // A prim model's rows may run past its grid, and its fade start past the last row: the ramps
    // then leave 0..256 (below 0, or many times 256), which the colour blend cannot take. They
    // hold at the nearer bound.
    struct Case {
        uint32_t type;
        int32_t start, end, frame, rate;
    };
    // The bound depends on the sign of the quotient, not on which side of the range the frame
    // lies. With start past end the divisor is negative, so type 3 at frame 8 of 6..4 gives -1 and
    // holds at 0, while type 2 gives 2 and holds at 256.
    const Case cases[] = {
        {3, 2, 4, 8, 256},          // past the end of the fade in: (8 - 2) / (4 - 2)
        {3, 0, 1, 47873, 256},      // row 47873 of a one-row grid
        {2, 514, 513, 48386, 256},  // start and row past a 513-row grid: 47873 x 256
        {3, 6, 4, 8, 0},            // the start past the end: (8 - 6) / (4 - 6)
        {2, 2, 4, 6, 0},            // past the end of the fade out: (4 - 6) / (4 - 2)
        {2, 6, 4, 8, 256},          // the start past the end: (4 - 8) / (4 - 6)
        {2, 1, 2, 60000, 0},        // far past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(calcFadeRate256(c.type, c.start, c.end, c.frame), c.rate)
            << c.type << " " << c.start << " " << c.end << " " << c.frame;
}

TEST(ParticleDrawData, PatternUvCorners) {
    const uint16_t rect[4] = {16, 32, 64, 16};
    JxVector4 top, bottom;
    makePatternUvCorners(&top, &bottom, rect);
    // The rectangle is x, y, width, height, not two corners: the right edge is 16 + 64 = 80 and
    // the lower edge 32 + 16 = 48.
    const float want[8] = {16, 32, 80, 32, 16, 48, 80, 48};
    const float got[8] = {top.x, top.y, top.z, top.w, bottom.x, bottom.y, bottom.z, bottom.w};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
}

// A 0x150-byte record laid out as the line and primitive-model kinds use it.
struct KindRecord {
    // Zero filled, so a field that a test does not set reads as 0. The 16-byte alignment is there
    // because the buffer is used as a Particle.
    alignas(16) uint8_t bytes[0x150] = {};
    Particle& particle() { return *reinterpret_cast<Particle*>(bytes); }
    template <class T>
    void put(uint32_t at, const T& v) {
        // Copies bytes instead of writing through a typed pointer, so T must be trivially
        // copyable. Nothing checks the range: at + sizeof(T) has to stay within 0x150.
        std::memcpy(bytes + at, &v, sizeof(T));
    }
    template <class T>
    T get(uint32_t at) const {
        T v;
        std::memcpy(&v, bytes + at, sizeof(T));
        return v;
    }
};

TEST(ParticleDrawData, LineColoursInterpolateFromThePreviousSlotByChannel) {
    KindRecord r;
    r.particle().flags = Particle::kPreviousSlotBit;  // current slot 0, previous 1
    r.put<uint32_t>(0x60, 0x10FF0080u);  // slot 0, first colour
    r.put<uint32_t>(0x68, 0x30010040u);  // slot 1, first colour
    // The two colours of a slot lie side by side and the slots are 8 bytes apart, so the second
    // colours are at 0x64 (slot 0) and 0x6C (slot 1).
    r.put<uint32_t>(0x64, 0xFF000000u);
    r.put<uint32_t>(0x6C, 0x00000000u);
    uint32_t out;
    r.particle().lerpLineColor0(&out, 128);
    // Per channel previous + ((current - previous) x 128 >> 8), arithmetic shift.
    EXPECT_EQ(out, 0x20800060u);
    r.particle().lerpLineColor0(&out, 0);
    EXPECT_EQ(out, 0x30010040u);
    // The weight runs to 256, not 255, so that the shift by 8 returns the current colour exactly:
    // 0x01 + (254 x 256 >> 8) = 0xFF.
    r.particle().lerpLineColor0(&out, 256);
    EXPECT_EQ(out, 0x10FF0080u);
    // The top channel goes from 0 to 0xFF: 255 x 64 >> 8 = 63 = 0x3F.
    r.particle().lerpLineColor1(&out, 64);
    EXPECT_EQ(out, 0x3F000000u);
}

TEST(ParticleDrawData, LineSettingsKeepTheOtherBits) {
    KindRecord r;
    r.put<uint32_t>(0x7C, 0xFFFFFFFFu);
    r.put<uint32_t>(0x9C, 0xAAAAAAAAu);
    uint8_t block[0x178] = {};
    block[0x170] = 0x11;
    block[0x171] = 0x22;
    block[0x172] = 0x33;
    block[0x173] = 0x44;
    const uint32_t w = 0x00000A5C;  // bits 0-3 0xC, 4-7 0x5, 8-11 0xA
    std::memcpy(block + 0x174, &w, 4);
    r.particle().copyLineSettings(block);
    // The word at 0x7C is replaced whole: three bytes from 0x170 to 0x172, then bits 0-3 of the
    // source word (0xC) in bits 24-27 and its bits 8-11 (0xA) in bits 28-31.
    EXPECT_EQ(r.get<uint32_t>(0x7C), 0xAC332211u);
    // The word at 0x9C takes the byte from 0x173 and source bits 4-7 (0x5) in bits 8-11. Its upper
    // 20 bits keep their old value.
    EXPECT_EQ(r.get<uint32_t>(0x9C), 0xAAAAA544u);
}

TEST(ParticleDrawData, ModelScaleVectorMirrorsX) {
    struct Case {
        uint32_t spawnFlags;
        float valueX, rateX;
    };
    // Spawn flag 0x4000 negates x of both the scale and its rate. With 0x800000 set as well, the
    // rate keeps its sign while the scale stays mirrored.
    for (const Case& c : {Case{0, 2.0f, 5.0f}, Case{0x4000, -2.0f, -5.0f}, Case{0x804000, -2.0f, 5.0f}}) {
        KindRecord r;
        r.particle().spawnFlags = c.spawnFlags;
        r.particle().initModelScaleVector({2.0f, 3.0f, 4.0f, 9.0f}, {5.0f, 6.0f, 7.0f, 9.0f});
        // Both slots get the same start value, so interpolating between them before the first
        // update gives no jump.
        for (uint32_t at : {0xC0u, 0xD0u}) {
            const JxVector3 v = r.get<JxVector3>(at);
            EXPECT_FLOAT_EQ(v.x, c.valueX) << c.spawnFlags;
            EXPECT_FLOAT_EQ(v.y, 3.0f);
            EXPECT_FLOAT_EQ(v.w, 0.0f);
        }
        const JxVector3 rate = r.get<JxVector3>(0x130);
        EXPECT_FLOAT_EQ(rate.x, c.rateX) << c.spawnFlags;
        EXPECT_FLOAT_EQ(rate.z, 7.0f);
        EXPECT_FLOAT_EQ(rate.w, 0.0f);
    }
}

TEST(ParticleDrawData, ScaledSizeInterpolatesTheSlotProducts) {
    KindRecord r;
    r.particle().flags = Particle::kCurrentSlotBit;  // current slot 1, previous 0
    r.put(0xC0, JxVector3{1.0f, 2.0f, 3.0f, 0.0f});
    r.put(0xD0, JxVector3{2.0f, 2.0f, 2.0f, 0.0f});
    r.put(0x40, 2.0f);
    r.put(0x44, 4.0f);
    JxVector3 out;
    // The vector is multiplied by its slot's size first and the products are blended: x goes from
    // 1 x 2 to 2 x 4, giving 3.5. Blending vector and size apart would give 1.25 x 2.5 = 3.125.
    r.particle().lerpScaledSize(&out, 0.25f);
    EXPECT_FLOAT_EQ(out.x, 2.0f + (8.0f - 2.0f) * 0.25f);
    EXPECT_FLOAT_EQ(out.y, 4.0f + (8.0f - 4.0f) * 0.25f);
    EXPECT_FLOAT_EQ(out.z, 6.0f + (8.0f - 6.0f) * 0.25f);
    EXPECT_FLOAT_EQ(out.w, 0.0f);
}

TEST(ParticleDrawData, ModelParamFadesTheAlphasAndStopsWhenBothVanish) {
    KindRecord r;
    r.particle().flags = Particle::kCurrentSlotBit;
    r.put<uint32_t>(0x100, 0x80102030u);  // slot 0 colours
    r.put<uint32_t>(0x104, 0x40000000u);
    r.put<uint32_t>(0x108, 0xFF102030u);  // slot 1 colours
    r.put<uint32_t>(0x10C, 0x40000000u);
    r.put<int32_t>(0x50, 256);
    r.put<int32_t>(0x54, 512);
    r.put(0xE0, JxVector4{0, 10, 20, 30});
    r.put(0xF0, JxVector4{4, 10, 40, 30});
    ModelInstanceParam out;
    // The 0xEE fill makes unwritten fields visible: it must survive in the unused word after a
    // successful call, and in size and params after a call that returns false.
    std::memset(&out, 0xEE, sizeof(out));
    ASSERT_TRUE(r.particle().fillModelParam(&out, 0.5f, 128, 128));
    EXPECT_EQ(out.color0, 0x5F102030u);  // alpha 0xBF x 128 >> 8
    EXPECT_EQ(out.color1, 0x20000000u);
    EXPECT_EQ(out.size, 384);
    EXPECT_FLOAT_EQ(out.params[0], 2.0f);
    EXPECT_FLOAT_EQ(out.params[2], 30.0f);
    EXPECT_EQ(out.unused, 0xEEEEEEEEu);
    std::memset(&out, 0xEE, sizeof(out));
    // A last argument of 0 takes both alphas to 0, and the call returns false before size and
    // params are filled. A caller must not use the record then.
    EXPECT_FALSE(r.particle().fillModelParam(&out, 0.5f, 128, 0));
    EXPECT_EQ(out.size, static_cast<int32_t>(0xEEEEEEEEu));
    uint32_t untouched;
    std::memcpy(&untouched, &out.params[0], 4);
    EXPECT_EQ(untouched, 0xEEEEEEEEu);
}

TEST(ParticleDrawData, StretchRowsSplitTheEdgesAndFadeEachSide) {
    // Edge 1 from (0, 0, 0) to (0, 10, 0), edge 2 from (4, 0, 0) to (4, 10, 0).
    const float segment[16] = {0, 0, 0, 0, 4, 0, 0, 0, 0, 10, 0, 0, 4, 10, 0, 0};
    const int32_t fade[4] = {256, 128, 0, 128};  // a0, b0, a1, b1
    uint8_t out[256];
    std::memset(out, 0, sizeof(out));
    // The function scales the alpha already in the record, so the vertices need one before the
    // call.
    for (int k = 0; k < 4; ++k) out[k * 64 + 15] = 200;
    // Row 1 at step 0.25 covers 0.25 to 0.5 of the edges. Records 0 and 1 are the near row on
    // edges 1 and 2, records 2 and 3 the far row, which gives y 2.5 and 5.
    fillStretchRows(out, segment, fade, 1, 0.25f);
    float y[4], x[4];
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&x[k], out + k * 64, 4);
        std::memcpy(&y[k], out + k * 64 + 4, 4);
    }
    EXPECT_FLOAT_EQ(y[0], 2.5f);
    EXPECT_FLOAT_EQ(y[1], 2.5f);
    EXPECT_FLOAT_EQ(x[1], 4.0f);
    EXPECT_FLOAT_EQ(y[2], 5.0f);
    EXPECT_FLOAT_EQ(y[3], 5.0f);
    // Edge 1 fades from 256 to 0: at 0.25 by 192, at 0.5 by 128; edge 2 stays at 128.
    EXPECT_EQ(out[15], 200 * 192 >> 8);
    EXPECT_EQ(out[64 + 15], 200 * 128 >> 8);
    EXPECT_EQ(out[128 + 15], 200 * 128 >> 8);
    EXPECT_EQ(out[192 + 15], 200 * 128 >> 8);
}

TEST(ParticleDrawData, ModelPatternRecordOfTheInterpolatedFrame) {
    rEffectAnim anim;
    ASSERT_TRUE(particletest::makePatternSheet(anim, {4, 8}));
    KindRecord r;
    r.particle().flags = Particle::kCurrentSlotBit;  // current slot 1, previous 0
    cFrameCounter counter{};
    counter.setup(&anim, 1, 0.0f, cFrameCounter::kRunning | cFrameCounter::kLoop, 1.0f);
    r.put(0xB0, counter);
    r.put(0x110, 2.0f);  // previous frame
    r.put(0x114, 4.0f);  // current frame
    // Frames 2 and 4 blended at 128 of 256 give frame 3, and the counter set up above supplies the
    // entry, 1.
    const auto* rec = reinterpret_cast<const rEffectAnim::PatternRecord*>(r.particle().getModelPatternRecord(&anim, 128));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->u0, 0.125f * 3.0f);  // frame 3 of entry 1
    EXPECT_EQ(rec->v0, 0.25f);
    EXPECT_EQ(r.particle().getModelPatternRecord(nullptr, 128), nullptr);
}

TEST(ParticleDrawData, LineStartWordsSetTheAxisNibbles) {
    struct LooseGenerator : cParticleGenerator {
        void draw(cDraw*, uint32_t, void*) override {}
    };
    struct Case {
        bool modeWord;
        uint32_t word;
        uint32_t modeBefore, modeAfter;
        bool flag;
    };
    // The low nibble of the word goes to bits 20-23 and the next one to bits 16-19, so 0x37
    // becomes 0x73 there. The mode word also carries bits 8-11 into bits 24-27. The travel mark
    // follows the resulting mode: the last case starts at 6, ends at 2 and is marked, while a
    // result of 6 is not.
    const Case cases[] = {
        {false, 0x37, 0x06000009u, 0x06730009u, false},
        {false, 0x37, 0x04000000u, 0x04730000u, true},
        {true, 0x637, 0x01000000u, 0x06730000u, false},
        {true, 0x237, 0x06000000u, 0x02730000u, true},
    };
    for (const Case& c : cases) {
        uint8_t record[0x54] = {};
        // The axis word is read at offset 4 and the mode word at 0x50, which is why the record is
        // 0x54 bytes long.
        std::memcpy(record + (c.modeWord ? 0x50 : 4), &c.word, 4);
        LooseGenerator g;
        g.mModeWord = c.modeBefore;
        g.mParticleFlags = 0;
        if (c.modeWord)
            g.applyLineModeWord(record);
        else
            g.applyLineAxisWord(record);
        EXPECT_EQ(g.mModeWord, c.modeAfter) << c.word;
        EXPECT_EQ(g.mLodWord, c.modeAfter);
        // The travel mark is a per-frame flag; the parameter block's flag word is left alone.
        EXPECT_EQ(g.mFrameFlags == 0x4000u, c.flag) << c.word;
        EXPECT_EQ(g.mParticleFlags, 0u);
    }
}

}  // namespace
