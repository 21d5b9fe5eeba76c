// The point generator: its GPU point context, the record it pushes per particle, the draw key and
// priority of the submit, the alpha, and when the plain and faded builders submit at all.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/base_effect.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_point.h"

namespace {

using Pt = cParticleGeneratorPoint;

// A point context that records what the builders hand it.
class RecordingPointContext : public sGpuParticle::Context {
public:
    explicit RecordingPointContext(uint32_t capacity) : Context(kKindShared, capacity, 0) {}
    // The answer comes from a field, so a test can make the context refuse at begin without
    // another subclass.
    uint32_t begin(cDraw*) override {
        ++begins;
        return beginAnswer;
    }
    // Stores the record before judging it, so refused pushes stay visible to the test. With a
    // capacity of 2 the first two pushes answer kOk and the third, which makes the size 3, answers
    // kRefused.
    uint32_t push(cDraw*, const GpuParticleVertex& record) override {
        records.push_back(record);
        return records.size() > getCapacity() ? kRefused : kOk;
    }
    uint32_t draw(cDraw*, uint32_t pass, int32_t count, const ParticleDrawKey* key, int32_t priority) override {
        // Copies the key by value, because the pointer belongs to the caller and may not outlive
        // the call. A null key is not allowed here.
        submits.push_back({pass, count, *key, priority});
        return kOk;
    }
    struct Submit {
        uint32_t pass;
        int32_t count;
        ParticleDrawKey key;
        int32_t priority;
    };
    uint32_t beginAnswer = kOk;
    uint32_t begins = 0;
    std::vector<GpuParticleVertex> records;
    std::vector<Submit> submits;
};

struct PointRig : billboardtest::RigOf<Pt> {
    explicit PointRig(uint32_t budget = 8) : RigOf(budget) { kind = 22; }
    // Members are destroyed before the base that holds the generator, so the pointer to the
    // recorder has to be replaced here or it would dangle during the base's teardown. A rig that
    // never recorded leaves the pointer alone.
    ~PointRig() {
        if (recording) gen.mpGpuContext = own;
    }
    // Starts with a GPU particle system, then hands the generator the recording context.
    bool startRecorded() {
        if (!start()) return false;
        // Kept so that the destructor can hand the generator back the context it was started with.
        own = gen.mpGpuContext;
        recording = std::make_unique<RecordingPointContext>(gen.mParticleMax);
        // The field is a void pointer that is read back as a Context pointer. This works while
        // Context is the recorder's first and only base; another base placed ahead of it would
        // shift the address.
        gen.mpGpuContext = recording.get();
        return true;
    }
    // Exists from the rig's construction, so it is there before start() runs. A test that wants no
    // system resets it first.
    std::unique_ptr<sGpuParticle> system = std::make_unique<sGpuParticle>();
    std::unique_ptr<RecordingPointContext> recording;
    void* own = nullptr;
};

TEST(PointGenerator, BuffersTakeAPointContextForTheBudget) {
    PointRig rig(6);
    ASSERT_TRUE(rig.start());
    auto* context = static_cast<sGpuParticle::Context*>(rig.gen.mpGpuContext);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, rig.system->getFirstContext());
    EXPECT_NE(dynamic_cast<sGpuParticle::PointContext*>(context), nullptr);
    EXPECT_EQ(context->getCapacity(), 6u);
    EXPECT_EQ(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
}

TEST(PointGenerator, WithoutAGpuParticleSystemTheBuffersFailAndTheOwnerKnowsWhy) {
    PointRig rig;
    // Has to happen before start(), which is where the buffers look for the system.
    rig.system.reset();
    EXPECT_FALSE(rig.start());
    EXPECT_NE(rig.owner.mControl & uBaseEffect::kErrorNoGpuContext, 0u);
}

TEST(PointGenerator, TheFlagPicksThePlainOrFadedFormat) {
    for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        PointRig rig;
        rig.u8(Pt::kParamFlags, flags);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.gen.mVertexFormat, flags ? Pt::kFormatPointsFaded : Pt::kFormatPoints);
    }
}

TEST(PointGenerator, OneRecordPerParticleWithPositionColourAndSize) {
    PointRig rig;
    // 2.5 times 256 is 640, the value expected in the size field below.
    rig.f32(0x20, 2.5f);  // 8.8 size 640
    rig.u32(0x48, 0xFF336699).u32(0x4C, 0xFF336699);
    ASSERT_TRUE(rig.startRecorded());
    Particle* p = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // Only the previous slot is moved to the origin. The two slots then differ, and a lerp of 0.5
    // must give half of the emitted position: 0.5, 1.0, 1.5.
    p->pos[p->previousSlot()] = {0.0f, 0.0f, 0.0f, 0.0f};
    rig.gen.mLerpT = 0.5f;
    rig.draw();
    ASSERT_EQ(rig.recording->records.size(), 1u);
    const GpuParticleVertex& r = rig.recording->records[0];
    EXPECT_EQ(r.position[0], 0.5f);
    EXPECT_EQ(r.position[1], 1.0f);
    EXPECT_EQ(r.position[2], 1.5f);
    EXPECT_EQ(r.colour, 0xFF336699u);
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&r) + 0x10, 4);
    EXPECT_EQ(word, 0x80008000u);
    // The size is stored with a bias of 0x8000: 640 - 32768 is -32128, which is 0x8280 in 16 bits.
    EXPECT_EQ(r.size, uint16_t(640 - 0x8000));
    EXPECT_EQ(r.rotation, 0x8000u);
    EXPECT_EQ(rig.recording->begins, 1u);
}

TEST(PointGenerator, TheSubmitCarriesThePriorityByteAsTheKeysFirstWord) {
    PointRig rig;
    rig.u8(Pt::kParamPriority, 3);
    ASSERT_TRUE(rig.startRecorded());
    rig.gen.mDrawState = 0x1234;
    rig.emit();
    rig.emit();
    rig.draw();
    ASSERT_EQ(rig.recording->submits.size(), 1u);
    const RecordingPointContext::Submit& s = rig.recording->submits[0];
    // The priority byte 3 sits five bits up in the word: 3 * 32 = 96 = 0x60.
    EXPECT_EQ(s.key.blend, 0x60u);
    EXPECT_EQ(s.key.flags, 0x1234u);
    // Two particles share one submit, so the count is 2 and not two submits of 1.
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.pass, rig.gen.mScenePass);
    // The expected value comes from the generator itself, so this checks that the priority is
    // passed on, not how it is worked out.
    EXPECT_EQ(s.priority, rig.gen.getDepthPriority(&rig.context()));
}

TEST(PointGenerator, TheOwnerAlphaScalesTheParticleAlpha) {
    PointRig rig;
    rig.u32(0x48, 0x80FFFFFF).u32(0x4C, 0x80FFFFFF);
    ASSERT_TRUE(rig.startRecorded());
    rig.emit();
    // Both alphas are 128, and 128 * 128 / 256 = 64 = 0x40. The colour channels must stay at 0xFF.
    rig.draw(128);
    ASSERT_EQ(rig.recording->records.size(), 1u);
    EXPECT_EQ(rig.recording->records[0].colour, 0x40FFFFFFu);
    // An alpha of 0 skips the particle.
    rig.recording->records.clear();
    // 128 * 1 / 256 truncates to 0, so the particle is visible to neither the push nor the record
    // list.
    rig.draw(1);
    EXPECT_TRUE(rig.recording->records.empty());
}

TEST(PointGenerator, PlainPointsSubmitEvenWithoutParticlesFadedOnesDoNot) {
    struct Case {
        uint8_t flags;
        size_t submits;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        PointRig rig;
        rig.u8(Pt::kParamFlags, c.flags);
        ASSERT_TRUE(rig.startRecorded());
        rig.draw();
        ASSERT_EQ(rig.recording->submits.size(), c.submits);
        if (c.submits) {
            EXPECT_EQ(rig.recording->submits[0].count, 0);
        }
        // Holds for both formats: with no particle to write, begin is not called even when the
        // plain builder submits a count of 0.
        EXPECT_EQ(rig.recording->begins, 0u);
    }
}

TEST(PointGenerator, AContextThatCannotBeginEndsTheDraw) {
    PointRig rig;
    ASSERT_TRUE(rig.startRecorded());
    rig.emit();
    // Set after the particle exists, so an empty generator cannot be the reason for the empty
    // lists.
    rig.recording->beginAnswer = sGpuParticle::Context::kNoRoom;
    rig.draw();
    EXPECT_TRUE(rig.recording->records.empty());
    EXPECT_TRUE(rig.recording->submits.empty());
}

TEST(PointGenerator, PushesAFullContextRefusesAreStillCounted) {
    PointRig rig(4);
    ASSERT_TRUE(rig.startRecorded());
    for (int i = 0; i < 4; ++i) rig.emit();
    rig.recording = std::make_unique<RecordingPointContext>(2);
    // The assignment above destroyed the recorder the generator was pointing at, so the pointer
    // must be renewed before the draw.
    rig.gen.mpGpuContext = rig.recording.get();
    rig.draw();
    EXPECT_EQ(rig.recording->records.size(), 4u);
    ASSERT_EQ(rig.recording->submits.size(), 1u);
    // Two of the four pushes were refused by the capacity of 2, yet the submit still counts all
    // four.
    EXPECT_EQ(rig.recording->submits[0].count, 4);
}

TEST(PointGenerator, TheFadedFormatFadesByDistance) {
    // Full alpha up to 50 from the eye, none from 150: the eye stands 100 from the particles.
    struct Case {
        float farStart, farEnd;
        uint32_t alpha;
    } cases[] = {{200.0f, 300.0f, 255}, {50.0f, 150.0f, 127}, {20.0f, 60.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farEnd);
        PointRig rig;
        std::vector<uint8_t> record(0x30, 0);
        const uint32_t flags = ParticleDrawParam::kDistanceFade;
        std::memcpy(record.data(), &flags, 4);
        // The far band takes the last two floats. At distance 100 the band 50 to 150 is half used
        // up, so (150 - 100) / 100 leaves 0.5 of 255, about 127.
        const float bands[4] = {0.0f, 0.0f, c.farStart, c.farEnd};
        std::memcpy(record.data() + 0x10, bands, sizeof bands);
        const uint32_t at = rig.append(record);
        // The record is found through its offset in the 16-bit field at 0x3E, and the flag selects
        // the faded builder that reads it.
        rig.u16(0x3E, uint16_t(at)).u8(Pt::kParamFlags, 1);
        ASSERT_TRUE(rig.startRecorded());
        rig.emit();
        rig.draw();
        if (c.alpha == 0) {
            EXPECT_TRUE(rig.recording->records.empty());
            EXPECT_TRUE(rig.recording->submits.empty());
            // Nothing was pushed in this case, so reading the first record below would run past
            // the end of the vector.
            continue;
        }
        ASSERT_EQ(rig.recording->records.size(), 1u);
        EXPECT_NEAR(double(rig.recording->records[0].colour >> 24), double(c.alpha), 1.0);
    }
}

// Leaves the stack below the caller full of set bits, so that a record the draw reads without
// writing it first shows as a fade of every flag rather than as the zeros it may happen to find.
[[gnu::noinline]] void dirtyTheStack() {
    // volatile keeps the writes, which nothing reads and which could otherwise be dropped.
    volatile uint8_t bytes[8192];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xFF;
}

TEST(PointGenerator, TheFadedFormatWithoutADrawParameterRecordFadesNothing) {
    PointRig rig(2);
    rig.u8(Pt::kParamFlags, 1)
        .u32(Pt::kParamColours, 0xC0102030)
        .u32(Pt::kParamColours + 4, 0xC0102030);
    ASSERT_TRUE(rig.startRecorded());
    // The plain format would pass the colour checks without touching a fade record, so the faded
    // one is confirmed first.
    ASSERT_EQ(rig.gen.mVertexFormat, Pt::kFormatPointsFaded);
    rig.emit({0.0f, 0.0f, 0.0f, 0.0f});
    // Stands 40 away from the first particle, so a fade by distance would be likely to give the
    // two different alphas.
    rig.emit({0.0f, 0.0f, 40.0f, 0.0f});
    // Has to stay directly before the draw, since any call in between could overwrite the filled
    // stack.
    dirtyTheStack();
    rig.draw();
    ASSERT_EQ(rig.recording->records.size(), 2u);
    for (const GpuParticleVertex& r : rig.recording->records) EXPECT_EQ(r.colour, 0xC0102030u);
    EXPECT_EQ(rig.recording->submits.size(), 1u);
}

TEST(PointGenerator, TheStepFadesTheColourByTheParticlesFadeWhenAsked) {
    struct Case {
        uint32_t particleFlags;
        uint32_t colour;
    } cases[] = {{0, 0x80FFFFFF}, {Pt::kFlagFadeColour, 0x40FFFFFF}};
    for (const Case& c : cases) {
        PointRig rig;
        rig.u32(0x48, 0x80FFFFFF).u32(0x4C, 0x80FFFFFF);
        ASSERT_TRUE(rig.startRecorded());
        rig.gen.mKindWord = (1u << 12) | 22;  // blend kind 1 fades the alpha
        // Set before emit, so that the particle is born with the flag.
        rig.gen.mParticleFlags = c.particleFlags;
        Particle* p = rig.emit();
        const float half = 0.5f;
        // The fade of 0.5 turns alpha 0x80 into 0x40 when the flag is set; without it the colour
        // must come through unchanged.
        std::memcpy(rig.gen.getFadeRecord(p), &half, 4);
        ASSERT_TRUE(rig.step(p));
        EXPECT_EQ(Pt::bodyOf(p)->colour[p->currentSlot()], c.colour);
    }
}

}  // namespace

namespace {

TEST(PointGenerator, PerParticleFadesWithoutOwnDirectionsUseTheGeneratorsDirection) {
    // A per-particle angle fade (flag 4): full within 0.5 rad of the emission direction, none
    // beyond 1.0 rad. Without records of their own the points take the generator's direction,
    // +Z when it keeps none; the eye at z = -100 lies along -Z: nothing is pushed.
    PointRig rig;
    std::vector<uint8_t> record(0x30, 0);
    const uint32_t flags = 0x4 | 0x80;
    std::memcpy(record.data(), &flags, 4);
    const float angles[2] = {0.5f, 1.0f};
    std::memcpy(record.data() + 0x20, angles, 8);
    const uint32_t at = rig.append(record);
    rig.u16(0x3E, uint16_t(at)).u8(Pt::kParamFlags, 1);
    ASSERT_TRUE(rig.startRecorded());
    rig.emit();
    ASSERT_EQ(rig.gen.getParticleEmitDirection(rig.gen.getActiveHead()), nullptr);
    rig.draw();
    EXPECT_TRUE(rig.recording->records.empty());
    // From the other side the direction faces the eye.
    rig.camera({0.0f, 0.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    // The same particle is drawn again. The angle between +Z and the eye is now 0, under the 0.5
    // limit, so one record appears in the still empty list.
    rig.draw();
    EXPECT_EQ(rig.recording->records.size(), 1u);
}

}  // namespace
