// Mass-billboard and node effects replay: the same list and seed hand their GPU contexts the
// same records, draw parameters and draws in two runs, another seed does not, and effects moved
// on four threads draw what they draw when moved on one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/effect/particle_node.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace {

using Mass = cParticleGeneratorMassBillboard;

constexpr const char* kMassTexture = "effect\\texture\\massdet";
constexpr const char* kMassAnim = "effect\\anim\\massdet";

// One 64-bit FNV-1a pass, xor before multiply. The running hash comes in and goes out, so calls
// chain: the result depends on the bytes and on the order in which they are fed.
uint64_t massFnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// A billboard context that hashes what it is handed.
class HashingBillboards : public sGpuParticle::Context {
public:
    HashingBillboards() : Context(kKindShared, 4096, 0) {}
    // Values go into the hash, pointers do not: the addresses of the draw and the texture may
    // differ between runs without a difference in output. pattern must hold at least two elements.
    uint32_t setDrawParams(cDraw*, rTexture*, const int32_t* pattern, uint32_t a, uint32_t b, uint32_t c) override {
        const uint32_t words[5] = {uint32_t(pattern[0]), uint32_t(pattern[1]), a, b, c};
        hash = massFnv(hash, words, sizeof words);
        return kOk;
    }
    uint32_t begin(cDraw*) override { return kOk; }
    // Hashes the raw bytes of the record, so a field added to GpuParticleVertex is covered at
    // once, and its bytes, padding included, must be reproducible.
    uint32_t push(cDraw*, const GpuParticleVertex& record) override {
        hash = massFnv(hash, &record, sizeof record);
        ++count;
        return kOk;
    }
    // The key is hashed by content, so it must not be null. Records, parameters and draws feed one
    // hash, which makes their relative order part of the result.
    uint32_t draw(cDraw*, uint32_t pass, int32_t n, const ParticleDrawKey* key, int32_t priority) override {
        hash = massFnv(hash, &pass, sizeof pass);
        hash = massFnv(hash, &n, sizeof n);
        hash = massFnv(hash, key, sizeof *key);
        hash = massFnv(hash, &priority, sizeof priority);
        return kOk;
    }
    uint64_t hash = 0xCBF29CE484222325ull;
    uint32_t count = 0;
};

void placeMassJoint(EffectListBuilder& b) {
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
}

// Entry 0: mass billboards born four a frame with random scale, colour and speed, a colour
// curve per particle; entry 1: a node of 40 particles spread in a box, its seed from the list.
std::vector<uint8_t> massList(uint32_t seed) {
    EffectListBuilder b(2, 1);
    placeMassJoint(b);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, 4);
    b.setU16(main + 0x0C, 200);
    b.at(main + 0x0F)[0] = 1;
    b.setU32(main + 0x10, seed);
    b.setF32(main + 0x40, 1.0f);
    b.at(main + 0x30)[0] = 0x60;
    b.setU16(main + 0x48, 4);
    b.setU16(main + 0x50, 1);
    const uint32_t particle = b.addBlock(0x140);
    b.setPathField(particle + 0x60, kMassAnim);
    b.setPathField(particle + 0xA0, kMassTexture);
    b.at(particle)[0] = 1;
    b.at(particle)[Mass::kParamPriority] = 1;
    b.setF32(particle + 0x20, 1.0f);
    b.setF32(particle + 0x24, 0.5f);
    b.setF32(particle + 0x28, 0.5f);
    b.setF32(particle + 0x2C, 0.5f);
    b.at(particle)[Mass::kParamColourMode] = 1;
    b.setU32(particle + Mass::kParamColours, 0xFF2080FF);
    b.setU32(particle + Mass::kParamColours + 4, 0x80FF8020);
    const uint32_t colour = b.addBlock(0x40);
    b.setU16(colour + 0x04, 40);
    const uint32_t motion = particletest::addSpreadMotion(b, 0xD0, 2.0f, 1.0f, 0.5f, 0.0f);
    // Each entry has four words at the front of the list, entry 0 at 0 to 12 and entry 1 at 16 to
    // 28. A word is a block offset shifted up by 8 over a low byte: a block at 0x120 with kind 8
    // becomes 0x12008. Offsets must stay below 2^24 or the shift drops their top bits.
    b.setU32(0, main << 8);
    b.setU32(4, particle << 8 | 8);
    b.setU32(8, colour << 8 | 1u << 4);
    b.setU32(12, motion << 8 | MOVE_ACCEL);
    // The node.
    const uint32_t nodeMain = b.addMainBlock();
    b.setU32(nodeMain + 0x08, 4);
    b.setU16(nodeMain + 0x0C, 40);
    // Derived from the list seed but different from it: 500 gives the billboards 500 and the node
    // 3503, so changing the argument changes both entries.
    b.setU32(nodeMain + 0x10, seed * 7 + 3);
    b.setF32(nodeMain + 0x40, 1.0f);
    b.setF32(nodeMain + 0x44, 0.5f);
    const uint32_t node = b.addBlock(0x200);
    b.setPathField(node + 0x60, kMassAnim);
    b.setPathField(node + 0xA0, kMassTexture);
    b.at(node)[0] = 1;
    b.at(node)[cParticleNode::kNodePriority] = 1;
    b.setF32(node + cParticleNode::kNodeRotationOffset, 1.0f);
    b.setF32(node + cParticleNode::kNodeRotationOffset + 4, 0.5f);
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 3; ++c) b.setF32(node + cParticleNode::kNodeCurves + 64 + 16 * k + 4 * c, 10.0f + k);
        for (uint32_t c = 0; c < 4; ++c) b.setF32(node + cParticleNode::kNodeCurves + 128 + 16 * k + 4 * c, 200.0f);
        b.setF32(node + cParticleNode::kNodeCurves + 192 + 16 * k, 1.0f + 0.5f * float(k));
    }
    b.setU16(node + cParticleNode::kNodeFlags, 1);
    b.setU16(node + cParticleNode::kNodeDuration, 40);
    const uint32_t nodeColour = b.addBlock(0x40);
    b.setU32(16, nodeMain << 8);
    b.setU32(20, node << 8 | 25);
    b.setU32(24, nodeColour << 8);
    b.setU32(28, 0);
    return b.build();
}

// One started effect and the hashing context its generators draw into. The destructor body hands
// each generator its former context back while both still exist; the members then go in reverse
// order, context before owner, so without this the effect would be torn down with generators
// pointing at a freed context.
struct Played {
    std::unique_ptr<uEffect> owner;
    std::vector<std::pair<cParticleManager*, void*>> own;
    std::unique_ptr<HashingBillboards> context = std::make_unique<HashingBillboards>();
    ~Played() {
        for (auto& [g, c] : own) g->mpGpuContext = c;
    }
};

class MassNodeDeterminism : public ::testing::Test {
protected:
    void SetUp() override {
        mResources.provide(&rTexture::DTI, kMassTexture);
        auto* anim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, kMassAnim));
        ASSERT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 32, 32}, {32, 0, 32, 32}}}));
    }
    void TearDown() override {
        // Effects are destroyed before the lists they were started from are released.
        mPlayed.clear();
        for (rEffectList* l : mLists) l->release();
    }
    rEffectList* list(uint32_t seed) {
        rEffectList* l = effecttest::loadList(massList(seed));
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    // The returned pointer stays valid while mPlayed grows, as the vector holds unique_ptrs and
    // just these move. Effects of earlier runs live until TearDown, so a later run plays beside
    // them.
    Played* start(rEffectList* l) {
        mPlayed.push_back(std::make_unique<Played>());
        Played& p = *mPlayed.back();
        p.owner = std::make_unique<uEffect>();
        p.owner->setState(cUnit::kStateActive);
        p.owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_TRUE(p.owner->isReady());
        // Collects one bit per generator kind. The check below wants exactly 8 and 25, the low
        // bytes of the words at 4 and 20 in massList, so a missing generator is caught here and
        // not as an odd hash.
        uint32_t kinds = 0;
        for (cParticleManager* g = p.owner->getGenerators(); g; g = g->mpNext) {
            kinds |= 1u << (g->getKindNo() & 31);
            p.own.emplace_back(g, g->mpGpuContext);
            g->mpGpuContext = p.context.get();
        }
        EXPECT_EQ(kinds, 1u << 8 | 1u << 25);
        return &p;
    }
    static uint64_t drawHash(Played& played, uint32_t* count) {
        particletest::RecordingBatch rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 20.0f, -100.0f, 0.0f}, {0.0f, 10.0f, 0.0f, 0.0f}, view, proj);
        // Camera and 256 by 256 viewport are the same on each call, so view-dependent output
        // cannot set two hashes apart.
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        // Starting afresh makes the result describe this draw alone, not the frames drawn before
        // it.
        played.context->hash = 0xCBF29CE484222325ull;
        played.context->count = 0;
        played.owner->draw(&rec.context.draw);
        *count = played.context->count;
        return played.context->hash;
    }
    // Moves and draws 60 frames with one hash per frame, so a difference that later evens out is
    // still seen. most is only raised here; the caller must set it to 0 first.
    static std::vector<uint64_t> play(Played& played, uint32_t* most) {
        std::vector<uint64_t> draws;
        for (int f = 0; f < 60; ++f) {
            effecttest::runFrame(played.owner.get());
            uint32_t n = 0;
            draws.push_back(drawHash(played, &n));
            if (n > *most) *most = n;
        }
        return draws;
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    sGpuParticle mGpu;
    std::vector<rEffectList*> mLists;
    std::vector<std::unique_ptr<Played>> mPlayed;
};

TEST_F(MassNodeDeterminism, TwoRunsHandOverTheSameRecordsAndAnotherSeedDoesNot) {
    rEffectList* l = list(500);
    uint32_t most = 0;
    const std::vector<uint64_t> first = play(*start(l), &most);
    // Two runs that push nothing would also compare equal. The peak has to pass 100, beyond what
    // 40 node particles reach at one record each.
    EXPECT_GT(most, 100u);  // both kinds push
    uint32_t again = 0;
    EXPECT_EQ(play(*start(l), &again), first);
    uint32_t other = 0;
    EXPECT_NE(play(*start(list(900)), &other), first);
}

TEST_F(MassNodeDeterminism, EffectsMovedOnFourThreadsDrawAsOnOne) {
    rEffectList* lists[4] = {list(11), list(22), list(33), list(44)};
    auto run = [&](uint32_t threads) {
        std::vector<Played*> played;
        for (rEffectList* l : lists) played.push_back(start(l));
        // Each job moves one effect through its 60 frames, so no effect is shared between jobs.
        // Drawing follows on the calling thread, and just the state after the last frame is
        // hashed.
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 60; ++f) effecttest::runFrame(played[i]->owner.get());
        });
        std::vector<uint64_t> draws;
        for (Played* p : played) {
            uint32_t n = 0;
            draws.push_back(drawHash(*p, &n));
            EXPECT_GT(n, 0u);
        }
        return draws;
    };
    const std::vector<uint64_t> one = run(1);
    EXPECT_EQ(run(4), one);
}

}  // namespace
