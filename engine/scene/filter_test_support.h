// Test set-up of the filter tests: a shader source with every entry of the shader system's
// table (ids as the filters name them, constant defaults for the filter blocks, stand-in state
// objects), and a context over a test frame memory with a headless render system behind it.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"

namespace filter_test {

class FilterShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 4096;
    // Fourth float of every constant default, so that tests see what was kept.
    static constexpr float kDefaultFill = 7.0f;

    FilterShaders() {
        for (uint32_t i = 0; i < kEntries; ++i)
            mDefaults[i] = {cDraw::kDefaultObjectTag | i, ((i * 2654435761u) & 0xFFFFF000u) | i};
        // Ids the filters' recorded words are checked against.
        const std::pair<uint32_t, uint32_t> ids[] = {
            {1160, 0x42C8B488}, {1192, 0x30AB74A8}, {2030, 0x417657EE}, {2031, 0x0FE307EF},
            {2032, 0x0200F7F0}, {2033, 0x854D77F1}, {2034, 0xB55D37F2}, {2035, 0xC90E87F3},
            {2036, 0x95B2C7F4}, {2037, 0x602737F5}, {2038, 0x5C4567F6}, {2039, 0x1A32C7F7},
            {1990, 0x5CBDA7C6}, {1991, 0xED10C7C7}, {1992, 0xC85AA7C8}, {1994, 0xCBDE97CA},
            {1995, 0x6605E7CB}, {1996, 0x2AE807CC}};
        for (const auto& [entry, id] : ids) mDefaults[entry].value = id;
        // Functions' own defaults carry only their index.
        for (uint32_t entry : {1993u, 2029u, 1195u, 507u, 1193u}) mDefaults[entry].value = entry;
        // Stand-in state objects of the entries the filters bind.
        for (uint32_t entry :
             {367u, 374u, 375u, 387u, 388u, 389u, 399u, 400u, 404u, 411u, 412u, 587u, 588u}) {
            nDraw::BlendStateDesc desc{};
            desc.mode = entry == 367 ? 0u : 2u;
            auto* state = new nDraw::BlendState(desc);
            mStates[entry] = state;
            mOwned.push_back(state);
        }
        auto* depth = new nDraw::DepthStencilState(nDraw::DepthStencilStateDesc{});
        auto* stencilled = new nDraw::DepthStencilState(nDraw::DepthStencilStateDesc{});
        auto* rasterizer = new nDraw::RasterizerState(nDraw::RasterizerStateDesc{});
        mStates[418] = depth;
        mStates[505] = stencilled;
        mStates[427] = rasterizer;
        mOwned.push_back(depth);
        mOwned.push_back(stencilled);
        mOwned.push_back(rasterizer);
        for (uint32_t entry : {349u, 508u, 671u, 672u, 673u, 678u}) {
            std::vector<uint32_t>& words = mConstants[entry];
            words.assign(entry == 508 ? 32 : entry == 671 ? 16 : entry == 678 ? 20 : 12, 0);
            for (size_t k = 3; k < words.size(); k += 4)
                words[k] = std::bit_cast<uint32_t>(kDefaultFill);
        }
    }
    ~FilterShaders() override {
        for (nDraw::Resource* state : mOwned) state->release();
    }
    FilterShaders(const FilterShaders&) = delete;
    FilterShaders& operator=(const FilterShaders&) = delete;
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t technique, uint32_t pass,
                                     const cDraw::ObjectSlot* slots, const uint32_t*, uint32_t,
                                     uint32_t) override {
        lastTechnique = technique;
        lastPass = pass;
        lastSlots.assign(slots, slots + kEntries);
        if (keepHistory) history.push_back(lastSlots);
        return &mProgram;
    }
    // The technique, pass and slots of the last program look-up (a draw's).
    uint32_t lastTechnique = 0;
    uint32_t lastPass = 0;
    std::vector<cDraw::ObjectSlot> lastSlots;
    // With keepHistory, the slots of every look-up, in order.
    bool keepHistory = false;
    std::vector<std::vector<cDraw::ObjectSlot>> history;
    const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const override {
        auto it = mConstants.find(entry);
        *words = it == mConstants.end() ? 0 : uint32_t(it->second.size());
        return it == mConstants.end() ? nullptr : it->second.data();
    }
    // A default object word names the state object of its entry, where it has one.
    const void* getSlotObject(uint32_t objectWord) const override {
        if (!(objectWord & cDraw::kDefaultObjectTag)) return nullptr;
        return stateOf(objectWord & ~cDraw::kDefaultObjectTag);
    }
    const void* stateOf(uint32_t entry) const {
        auto it = mStates.find(entry);
        return it == mStates.end() ? nullptr : it->second;
    }

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    std::map<uint32_t, std::vector<uint32_t>> mConstants;
    std::map<uint32_t, const void*> mStates;  // by entry, as the state classes' pointers
    std::vector<nDraw::Resource*> mOwned;
    uint16_t mSlots[1] = {790};
    cDraw::Program mProgram{0, nullptr, 0, 0, nullptr, nullptr, nullptr, mSlots, 1};
};

// A render system with a headless device, and a context recording with FilterShaders.
class FilterFixture : public nDraw::test::RenderFixture {
protected:
    void SetUp() override { startWith(0); }
    void startWith(uint32_t creationFlags) {
        start(1280, 720, creationFlags);
        mArea.assign(8192, {});
        mDraw = std::make_unique<cDraw>();
        mDraw->setFrameMemory(&mMemory);
        mDraw->setShaderSource(&mShaders);
        mDraw->begin(mArea.data(), uint32_t(mArea.size()));
    }
    void TearDown() override {
        mDraw.reset();
        stop();
    }

    cDraw& d() { return *mDraw; }
    cDraw::ObjectSlot slot(uint32_t index) const { return mDraw->getObjectSlot(index); }
    uint32_t valueOf(uint32_t entry) const { return mShaders.getDefaultSlots()[entry].value; }
    // Whether `index` holds the default object of `entry`.
    bool holds(uint32_t index, uint32_t entry) const {
        return slot(index).object == (cDraw::kDefaultObjectTag | entry);
    }
    const float* block(uint32_t index) const { return mDraw->getConstantBlock(index); }
    uint32_t technique() const { return mDraw->getState().core[cDraw::kTechniqueId]; }
    uint32_t techniquePass() const {
        return mDraw->getState().core[cDraw::kTechniquePassWord] >> 16;
    }
    const void* blendState() const { return mDraw->getState().blend; }
    uint32_t passWord() const { return mDraw->getState().core[cDraw::kPassWord]; }
    // The render-state block of the last recorded draw: blend factor, render-state word and the
    // blend, depth-stencil and rasterizer states it plays with.
    struct DrawStates {
        uint32_t blendFactor = 0;
        uint32_t renderState = 0;  // stencil reference in bits 0-7
        const void* blend = nullptr;
        const void* depthStencil = nullptr;
        const void* rasterizer = nullptr;
    };
    DrawStates lastDrawStates() const {
        DrawStates out;
        for (uint32_t i = mDraw->getTagNum(); i-- > 0;) {
            const auto* w =
                static_cast<const uint32_t*>(mDraw->fromRef(mDraw->getEntries()[i].command));
            if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdDraw) continue;
            const auto* r = static_cast<const uint32_t*>(mDraw->fromRef(w[2]));
            if (!r) break;
            out.blendFactor = r[0];
            out.renderState = r[1];
            out.blend = mMemory.resolveObject(r[2]);
            out.depthStencil = mMemory.resolveObject(r[3]);
            out.rasterizer = mMemory.resolveObject(r[4]);
            break;
        }
        return out;
    }
    // Commands recorded so far (draws, clears, copies), by kind.
    std::vector<uint32_t> commandKinds() const {
        std::vector<uint32_t> kinds;
        for (uint32_t i = 0; i < mDraw->getTagNum(); ++i) {
            const auto* w =
                static_cast<const uint32_t*>(mDraw->fromRef(mDraw->getEntries()[i].command));
            kinds.push_back(w ? cDraw::headerKind(w[0]) : 99u);
        }
        return kinds;
    }

    draw_test::TestFrameMemory mMemory;
    FilterShaders mShaders;
    std::vector<cDraw::CommandEntry> mArea;
    std::unique_ptr<cDraw> mDraw;
};

// One property a filter publishes after its base's: name, type (kAnyPropertyType: not
// checked), attribute, and the member a variable reads (null: not checked).
inline constexpr uint16_t kAnyPropertyType = 0xFFFF;
struct PublishedProperty {
    const char* name;
    uint16_t type;
    uint16_t attr;
    const void* data = nullptr;
};

// The list `filter` publishes is its screen-filter base's followed by exactly these rows, in
// their order, with their types, attributes and members.
template <class F>
void expectPublishedAfterBase(F& filter, const std::vector<PublishedProperty>& rows) {
    JxPropertyList base;
    filter.uFilter::registerProperties(&base);
    JxPropertyList list;
    filter.registerProperties(&list);
    ASSERT_EQ(list.getCount(), base.getCount() + rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const JxProperty* p = list.getAt(base.getCount() + i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, rows[i].name) << i;
        if (rows[i].type != kAnyPropertyType) {
            EXPECT_EQ(p->mType, rows[i].type) << rows[i].name;
        }
        EXPECT_EQ(p->mAttr, rows[i].attr) << rows[i].name;
        if (rows[i].data) {
            EXPECT_EQ(p->mpData, rows[i].data) << rows[i].name;
        }
    }
    list.releaseAll();
    base.releaseAll();
}

}  // namespace filter_test
