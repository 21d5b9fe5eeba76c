// The custom generator: the layout with the owner's bytes, the scratch request, and what an
// owner's hooks see and decide (birth, steps, the extra step, the draw, the colour hook); with a
// plain effect as owner every particle ends at its first step and nothing is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/particle_custom.h"
#include "engine/effect/particle_custom_test_support.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_test_support.h"

namespace {

using C = cParticleGeneratorCustom;
using kindtest::KindRig;

// An owner that keeps a phase and a step count in each particle's bytes, ends particles after
// `life` steps and records every hook call.
class HookOwner : public uEffect {
public:
    // Four 4-byte fields make 16 bytes, already a multiple of 16, so the default request is laid
    // out without padding.
    struct Bytes {
        float fade;
        float phase;
        uint32_t steps;
        uint32_t serial;
    };
    // Records the block so a test can check which one was shown, and how often the owner was
    // asked.
    uint32_t getCustomParticleBytes(const uint8_t* block) override {
        blocksAsked.push_back(block);
        return particleBytes;
    }
    uint32_t getCustomTempBytes(const uint8_t*) override { return tempBytes; }
    // Serials count births from 0 and the phase starts at a quarter per serial, so the second
    // particle begins at 0.25 and the two stay distinguishable.
    void initCustomParticle(cParticleManager* g, Particle* p, float fade) override {
        Bytes* b = bytesOf(g, p);
        b->fade = fade;
        b->phase = 0.25f * float(births);
        b->steps = 0;
        b->serial = births++;
    }
    // The count is raised before the comparison: with life 3 the first two steps return true and
    // the third returns false, which makes the generator free the particle.
    bool moveCustomParticle(cParticleManager* g, Particle* p) override {
        Bytes* b = bytesOf(g, p);
        b->phase += 0.5f;
        ++moves;
        return ++b->steps < life;
    }
    void moveCustomExtra(cParticleManager*) override { ++extraSteps; }
    // Collects the serials in list order, reading the particles without changing them.
    void drawCustom(cParticleManager* g, cDraw* context, uint32_t alpha, void* scratch) override {
        Draw d{context, alpha, scratch, {}};
        for (const Particle* p = static_cast<C*>(g)->getActiveHead(); p; p = p->next())
            d.serials.push_back(reinterpret_cast<const Bytes*>(static_cast<C*>(g)->getOwnerBytes(p))->serial);
        draws.push_back(d);
    }
    // Keeps the pointers it was given, so a test can compare them with the particle's own slots,
    // and writes a fixed colour that shows the hook's result was stored.
    void adjustParticleColors(cParticleManager*, uint32_t* colours, uint32_t count, int32_t* size) override {
        colourCalls.push_back({colours, count, size});
        *colours = 0xFF00FF00u;
    }
    // The cast holds because these tests play only kind 16 entries, so the manager passed to a
    // hook is a C.
    static Bytes* bytesOf(cParticleManager* g, Particle* p) {
        return reinterpret_cast<Bytes*>(static_cast<C*>(g)->getOwnerBytes(p));
    }

    struct Draw {
        cDraw* context;
        uint32_t alpha;
        void* scratch;
        std::vector<uint32_t> serials;
    };
    struct ColourCall {
        uint32_t* colours;
        uint32_t count;
        int32_t* size;
    };
    uint32_t particleBytes = sizeof(Bytes);
    uint32_t tempBytes = 0;
    uint32_t life = 3;
    uint32_t births = 0, moves = 0, extraSteps = 0;
    std::vector<const uint8_t*> blocksAsked;
    std::vector<Draw> draws;
    std::vector<ColourCall> colourCalls;
};

// The two first colours differ, so swapping them would show in the start test.
kindtest::EntrySpec customSpec() {
    kindtest::EntrySpec s;
    s.kind = 16;
    s.fill = [](EffectListBuilder& b, uint32_t block) {
        b.at(block)[C::kParamColourMode] = 0;
        b.setU32(block + C::kParamColours, 0xFF336699u);
        b.setU32(block + C::kParamColours + 4, 0xFF996633u);
    };
    return s;
}

struct CustomGenerator : ::testing::Test {
    KindRig rig;
    // Not owning: the rig holds the effect, and the next play replaces it, after which an earlier
    // pointer is dangling.
    HookOwner* hooks = nullptr;
    C* play(const kindtest::EntrySpec& spec, std::unique_ptr<HookOwner> owner) {
        // Taken before the move, which leaves the unique_ptr empty.
        hooks = owner.get();
        return rig.play<C>(spec, std::move(owner));
    }
};

TEST_F(CustomGenerator, EffectListsCreateTheKindWithItsFormatAndColours) {
    C* g = rig.play<C>(customSpec());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, 49);
    EXPECT_EQ(g->mFirstColorA, 0xFF336699u);
    EXPECT_EQ(g->mFirstColorB, 0xFF996633u);
    // The plain effect asks for no bytes of its own.
    EXPECT_EQ(g->getOwnerByteCount(), 0u);
    EXPECT_EQ(g->mWorkStride, C::kRecordSize);
}

TEST_F(CustomGenerator, APlainOwnerEndsEveryParticleAtItsFirstStepAndDrawsNothing) {
    C* g = rig.play<C>(customSpec());
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(KindRig::emit(g), nullptr);
    ASSERT_EQ(KindRig::live(g), 3u);
    // The step still reports true although it ended all three particles; false is not the sign of
    // an empty list.
    EXPECT_TRUE(KindRig::step(g));
    EXPECT_EQ(KindRig::live(g), 0u);
    EXPECT_EQ(g->getParticleCount(), 3u);  // every visited particle counts
    particletest::RecordingBatch rec;
    // A live particle is put back first, so the empty batch comes from the plain owner's draw hook
    // and not from an empty list.
    ASSERT_NE(KindRig::emit(g), nullptr);
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_TRUE(rec.tags().empty());
}

TEST_F(CustomGenerator, TheOwnersBytesAreRoundedUpToSixteen) {
    // Covers zero, both sides of a multiple of 16, and a larger odd size: 100 + 15 = 115, cut down
    // to 112.
    struct Case {
        uint32_t asked, laid;
    } cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (const Case& c : cases) {
        auto owner = std::make_unique<HookOwner>();
        owner->particleBytes = c.asked;
        C* g = play(customSpec(), std::move(owner));
        ASSERT_NE(g, nullptr) << c.asked;
        EXPECT_EQ(g->getOwnerByteCount(), c.laid) << c.asked;
        // The owner was shown the entry's particle block.
        ASSERT_EQ(hooks->blocksAsked.size(), 1u);
        EXPECT_EQ(hooks->blocksAsked[0], g->mpParticleBlock);
    }
}

TEST_F(CustomGenerator, AnOwnerAskingMoreBytesThanARecordCanHoldIsRefused) {
    auto owner = std::make_unique<HookOwner>();
    // Close to the 32-bit limit on purpose: adding 15 in 32 bits would wrap to 7 and round down to
    // 0, a layout that looks valid. In 64 bits the sum stays above 0xFFFF and init refuses it.
    owner->particleBytes = 0xFFFFFFF8u;
    EXPECT_EQ(play(customSpec(), std::move(owner)), nullptr);
}

TEST_F(CustomGenerator, TheScratchNeedIsCheckedAgainstTheEffectSystemsScratch) {
    struct Case {
        uint32_t need;
        // The rig sets the scratch size to 0x1000, and a need of exactly that size is accepted;
        // one byte more is refused.
        bool ready;
    } cases[] = {{0, true}, {0x1000, true}, {0x1001, false}};
    for (const Case& c : cases) {
        auto owner = std::make_unique<HookOwner>();
        owner->tempBytes = c.need;
        C* g = play(customSpec(), std::move(owner));
        EXPECT_EQ(g != nullptr, c.ready) << c.need;
        // The rig keeps the owner even when play returns null, so its error bit can still be read
        // after the failure.
        EXPECT_EQ((rig.owner->getControl() & uBaseEffect::kErrorTempBuffer) != 0, !c.ready) << c.need;
    }
}

TEST_F(CustomGenerator, TheOwnersHooksSetUpMoveAndDrawTheParticles) {
    // An envelope fade that starts below 1, so the birth fade the owner is given shows.
    auto spec = customSpec();
    // Blend kind 1 makes the list builder write a fade-in of 2, a hold of 6 and a fade-out of 2.
    spec.blendKind = 1;
    C* g = play(spec, std::make_unique<HookOwner>());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->getOwnerByteCount(), 16u);
    Particle* ab[2];
    float fades[2];
    for (uint32_t i = 0; i < 2; ++i) {
        ab[i] = g->allocParticle(0);
        ASSERT_NE(ab[i], nullptr);
        EmitContext c;
        // 7 is a marker the base initialiser must overwrite. If it came through unchanged, the
        // check below for a fade under 1 would fail.
        c.mFade = 7.0f;
        ASSERT_TRUE(g->initParticle(ab[i], &c));
        fades[i] = c.mFade;
    }
    Particle* a = ab[0];
    Particle* b = ab[1];
    EXPECT_LT(fades[0], 1.0f);
    // The owner has to receive the fade computed by the base initialiser, which therefore runs
    // before the owner's hook.
    EXPECT_FLOAT_EQ(HookOwner::bytesOf(g, a)->fade, fades[0]);
    EXPECT_FLOAT_EQ(HookOwner::bytesOf(g, b)->fade, fades[1]);
    EXPECT_EQ(HookOwner::bytesOf(g, b)->serial, 1u);

    // Two steps keep both; the third ends them (life 3).
    EXPECT_TRUE(KindRig::step(g));
    EXPECT_TRUE(KindRig::step(g));
    EXPECT_EQ(KindRig::live(g), 2u);
    // Two steps add 0.5 each: the first particle goes from 0 to 1, the second from 0.25 to 1.25.
    EXPECT_FLOAT_EQ(HookOwner::bytesOf(g, a)->phase, 1.0f);
    EXPECT_FLOAT_EQ(HookOwner::bytesOf(g, b)->phase, 1.25f);
    // Two particles times two steps; the hook runs once per particle and step.
    EXPECT_EQ(hooks->moves, 4u);

    // lateUpdate reaches the owner once per call, not once per particle.
    g->lateUpdate();
    EXPECT_EQ(hooks->extraSteps, 1u);

    particletest::RecordingBatch rec;
    uint8_t scratch[16];
    // Drawn before the third step, while both particles are alive, so the hook has two serials to
    // collect. Context, alpha and scratch must arrive unchanged.
    g->draw(&rec.context.draw, 200, scratch);
    ASSERT_EQ(hooks->draws.size(), 1u);
    EXPECT_EQ(hooks->draws[0].context, &rec.context.draw);
    EXPECT_EQ(hooks->draws[0].alpha, 200u);
    EXPECT_EQ(hooks->draws[0].scratch, scratch);
    EXPECT_EQ(hooks->draws[0].serials, (std::vector<uint32_t>{0, 1}));

    EXPECT_TRUE(KindRig::step(g));
    EXPECT_EQ(KindRig::live(g), 0u);
    // Three steps visited two particles each, yet the count is 2 and not 6: it covers the latest
    // step only, including particles that ended in it.
    EXPECT_EQ(g->getParticleCount(), 2u);
}

TEST_F(CustomGenerator, TheColourHookGetsEachParticlesWrittenSlotsOnceAStep) {
    auto spec = customSpec();
    // The original function is copied before spec.fill is replaced, so the new one can call it
    // without calling itself.
    const auto fill = spec.fill;
    spec.fill = [fill](EffectListBuilder& b, uint32_t block) {
        fill(b, block);
        b.at(block)[0x18] = 0x1;  // colour-hook nibble
    };
    C* g = play(spec, std::make_unique<HookOwner>());
    ASSERT_NE(g, nullptr);
    Particle* a = KindRig::emit(g);
    Particle* b = KindRig::emit(g);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(KindRig::step(g));
    ASSERT_EQ(hooks->colourCalls.size(), 2u);
    const Particle* ps[2] = {a, b};
    for (uint32_t i = 0; i < 2; ++i) {
        // Read after the step, because moving swaps the slots; the hook must have been given the
        // slot just written, not the previous one.
        const uint32_t now = ps[i]->currentSlot();
        EXPECT_EQ(hooks->colourCalls[i].colours, &ps[i]->bodyWords[now]);
        EXPECT_EQ(hooks->colourCalls[i].count, 1u);
        EXPECT_EQ(hooks->colourCalls[i].size, &ps[i]->mSizeFixed[now]);
        EXPECT_EQ(ps[i]->bodyWords[now], 0xFF00FF00u);
    }
}

TEST_F(CustomGenerator, WithoutAColourHookNibbleTheHookIsNotCalled) {
    C* g = play(customSpec(), std::make_unique<HookOwner>());
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    // The step itself must succeed, so the empty call list means the hook was skipped and not that
    // the move stopped early.
    ASSERT_TRUE(KindRig::step(g));
    EXPECT_TRUE(hooks->colourCalls.empty());
}

TEST_F(CustomGenerator, TranslateMovesBothPositionSlotsOfEveryParticle) {
    C* g = play(customSpec(), std::make_unique<HookOwner>());
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    g->translate({10.0f, 0.0f, -1.0f, 0.0f});
    // Both slots start at the same point and must move by the same amount: x is 1 + 10 = 11 and z
    // is 3 - 1 = 2. Shifting one slot alone would add a false displacement between two steps.
    for (const JxVector3& slot : p->pos) {
        EXPECT_FLOAT_EQ(slot.x, 11.0f);
        EXPECT_FLOAT_EQ(slot.y, 2.0f);
        EXPECT_FLOAT_EQ(slot.z, 2.0f);
    }
}

}  // namespace
