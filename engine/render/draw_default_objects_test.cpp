// Binding blocks resolve the shader system's tagged default object words into what playback
// reads: object references of sampler states and frame-memory copies of constant defaults.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/draw_test_support.h"
#include "engine/render/shader_system.h"
#include "engine/render/shader_test_support.h"
#include "engine/render/state_object.h"

namespace {

using draw_test::TestFrameMemory;

constexpr uint32_t kTag = cDraw::kDefaultObjectTag;

// Entries: 1 a small constant buffer (6 words), 2 a sampler, 3 a constant buffer past 15
// register groups (1000 words), 4 a tagged entry with no object (a blend state, say), 5 a
// constant buffer without data. The program binds 1-5 and 6, whose default is an untagged
// word that must pass through.
class TaggedShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 8;
    TaggedShaders() : mLarge(1000) {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {kTag | i, i};
        mDefaults[6] = {0x40, 6};
        for (uint32_t i = 0; i < 6; ++i) mSmall[i] = 100 + i;
        for (uint32_t i = 0; i < mLarge.size(); ++i) mLarge[i] = 5000 + i;
        mProgram.slots = mSlots;
        mProgram.slotCount = 6;
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        return &mProgram;
    }
    const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const override {
        *words = entry == 1 ? 6 : entry == 3 ? uint32_t(mLarge.size()) : 0;
        return entry == 1 ? mSmall : entry == 3 ? mLarge.data() : nullptr;
    }
    const void* getDefaultObject(uint32_t entry) const override {
        ++objectLookups;
        return entry == 2 ? &sampler : nullptr;
    }
    int sampler = 0;  // stands for the sampler state object
    mutable uint32_t objectLookups = 0;
    uint32_t mSmall[6];

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    std::vector<uint32_t> mLarge;
    uint16_t mSlots[6] = {1, 2, 3, 4, 5, 6};
    cDraw::Program mProgram;
};

struct DefaultObjects : ::testing::Test {
    DefaultObjects() : area(1024) {
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), uint32_t(area.size()));
    }
    // The binding block of one recorded draw.
    const uint32_t* drawOnce() {
        draw.beginDraw();
        void* vertices = draw.allocVertices(3, 16);
        draw.endDraw();
        if (!vertices) return nullptr;
        const auto* command = static_cast<const uint32_t*>(
            draw.fromRef(draw.getEntries()[draw.getTagNum() - 1].command));
        return static_cast<const uint32_t*>(draw.fromRef(command[3]));
    }
    const uint32_t* block(uint32_t word) const {
        return static_cast<const uint32_t*>(draw.fromRef(word & ~15u));
    }
    TestFrameMemory memory;
    TaggedShaders shaders;
    std::vector<cDraw::CommandEntry> area;
    cDraw draw;
};

TEST_F(DefaultObjects, BindingBlockResolvesEveryKindOfDefault) {
    const uint32_t* binding = drawOnce();
    ASSERT_NE(binding, nullptr);
    const uint32_t* values = binding + 3;

    // Small constant buffer: one group of 16 registers, zero past the defaults.
    EXPECT_EQ(values[0] & 15u, 1u);
    EXPECT_EQ((values[0] & ~15u) % 16, 0u);
    const uint32_t* small = block(values[0]);
    ASSERT_NE(small, nullptr);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(small[i], i < 6 ? 100 + i : 0u) << i;
    EXPECT_NE(small, shaders.mSmall);  // a copy in frame memory

    EXPECT_EQ(memory.resolveObject(values[1]), &shaders.sampler);

    // Beyond 15 groups no limit is given; the whole block is copied.
    EXPECT_EQ(values[2] & 15u, 0u);
    const uint32_t* large = block(values[2]);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large[0], 5000u);
    EXPECT_EQ(large[999], 5999u);

    EXPECT_EQ(values[3], 0u);  // names nothing playback binds
    EXPECT_EQ(values[4], 0u);  // constant buffer without data
    EXPECT_EQ(values[5], 0x40u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(values[i] & kTag, 0u) << i;
}

TEST_F(DefaultObjects, ResolvedOncePerFrameAndAgainInTheNext) {
    const uint32_t* first = drawOnce();
    ASSERT_NE(first, nullptr);
    const uint32_t smallRef = first[3];
    const uint32_t lookups = shaders.objectLookups;
    // A changed slot records a new block; the defaults keep their copies.
    draw.setObjectSlot(6, 0x80, 6);
    const uint32_t* second = drawOnce();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(second[3], smallRef);
    EXPECT_EQ(second[5], first[5]);
    EXPECT_EQ(second[8], 0x80u);
    // Only the entries without an object ask again (2 resolved once).
    EXPECT_EQ(shaders.objectLookups, lookups + 2);

    // Next frame: the memory is reused and overwritten; the copy is made again.
    memory.resetFrame();
    std::memset(memory.base(), 0xEE, 1u << 16);
    draw.begin(area.data(), uint32_t(area.size()));
    const uint32_t* next = drawOnce();
    ASSERT_NE(next, nullptr);
    const uint32_t* small = block(next[3]);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small[0], 100u);
    EXPECT_EQ(small[6], 0u);
}

TEST_F(DefaultObjects, ExhaustedMemoryRefusesTheDraw) {
    // One page: the state blocks and the small copy fit, the 4000-byte copy does not.
    TestFrameMemory tiny(8192);
    cDraw context;
    context.setFrameMemory(&tiny);
    context.setShaderSource(&shaders);
    std::vector<cDraw::CommandEntry> entries(64);
    context.begin(entries.data(), uint32_t(entries.size()));
    context.beginDraw();
    EXPECT_FALSE(context.isShaderReady());
    EXPECT_EQ(context.allocVertices(3, 16), nullptr);
    context.endDraw();
    EXPECT_GT(context.getDroppedCommands(), 0u);
    EXPECT_EQ(context.getTagNum(), 0u);
}

// sShader2 answers sampler entries only: constant buffers come through their defaults, and
// render states are no binding objects.
using ShaderDefaultObjects = shader_test::ShaderFixture;

TEST_F(ShaderDefaultObjects, SamplerEntriesOnly) {
    using namespace shader_test;
    const void* sampler = mShaders->getDefaultObject(kSampLinear);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler, mShaders->getEntryObject(kSampLinear));
    EXPECT_NE(
        dynamic_cast<const nDraw::SamplerState*>(static_cast<const nDraw::Resource*>(sampler)),
        nullptr);
    for (uint32_t entry : {uint32_t(kCBScreen), uint32_t(kBlendAdd), uint32_t(kFLight),
                           uint32_t(kLayoutPos), uint32_t(kTechMain), uint32_t(kOptFog), 0u, 4000u})
        EXPECT_EQ(mShaders->getDefaultObject(entry), nullptr) << entry;
    EXPECT_EQ(mShaders->getDefaultSlots()[kSampLinear].object,
              cDraw::kDefaultObjectTag | kSampLinear);
}

}  // namespace

// A slot bound to another entry's default takes that entry's object id as its value word, so
// program keys tell the bound functions apart; its own default keeps the shader system's word.
TEST(SlotDefaults, AnotherEntrysDefaultTakesItsObjectId) {
    struct IdShaders : draw_test::TestShaders {
        uint32_t getObjectId(uint32_t entry) const override { return 0xABCDE000u | entry; }
    } shaders;
    TestFrameMemory memory;
    std::vector<cDraw::CommandEntry> area(64);
    cDraw draw;
    draw.setFrameMemory(&memory);
    draw.setShaderSource(&shaders);
    draw.begin(area.data(), uint32_t(area.size()));

    draw.setSlotDefault(20, 21);
    EXPECT_EQ(draw.getObjectSlot(20).object, 0x1000u + 21);
    EXPECT_EQ(draw.getObjectSlot(20).value, 0xABCDE000u | 21);
    draw.setSlotDefault(20, 20);
    EXPECT_EQ(draw.getObjectSlot(20).object, 0x1000u + 20);
    EXPECT_EQ(draw.getObjectSlot(20).value, 20u);
    // Outside the table nothing changes.
    draw.setSlotDefault(20, draw_test::TestShaders::kEntries);
    EXPECT_EQ(draw.getObjectSlot(20).value, 20u);
}

TEST_F(ShaderDefaultObjects, ObjectIdsAreTheIdsOfTheEntries) {
    using namespace shader_test;
    for (uint32_t entry : {uint32_t(kFLight), uint32_t(kSampLinear), uint32_t(kCBScreen)})
        EXPECT_EQ(mShaders->getObjectId(entry), mShaders->makeId(entry)) << entry;
    // A function's own default value is its index, not its id.
    EXPECT_EQ(mShaders->getDefaultSlots()[kFLight].value, uint32_t(kFLight));
    EXPECT_NE(mShaders->getObjectId(kFLight), uint32_t(kFLight));
}
