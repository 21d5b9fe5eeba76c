// The outline filter: its constant blocks (with zero for the reciprocals of equal bounds), its
// work textures by outline type, the filter and composite functions, and what a draw records.
#include "engine/scene/outline_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/filter_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

TEST(OutlineBlocks, DefaultsColoursThicknessAndEqualBounds) {
    uOutlineFilter f;
    EXPECT_EQ(f.mPriority, 0u);
    EXPECT_EQ(f.getOutlineType(), 0);
    float b[uOutlineFilter::kBlockFloats], flags[8];
    f.mColor[0] = {0.25f, 0.5f, 0.75f, 1.0f};
    f.mColor[2] = {1.0f, 0.0f, 0.0f, 1.0f};
    f.fillBlocks(b, flags, 720.0f, 1.5f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b[4 * i], 0.0f);
        EXPECT_FLOAT_EQ(b[4 * i + 1], 1.0f);
        EXPECT_FLOAT_EQ(b[4 * i + 2], 0.0f);
        EXPECT_FLOAT_EQ(b[4 * i + 3], 1.0f / 300.0f);
        EXPECT_EQ(b[16 + i], 0.0f);
        EXPECT_EQ(flags[i], 0.0f);  // kind 0: off
        EXPECT_EQ(flags[4 + i], 0.0f);
    }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(b[21 + 4 * k], 0.5f) << k;  // element 0 x4
    EXPECT_FLOAT_EQ(b[39], 4.0f / 1080.0f);
    EXPECT_FLOAT_EQ(b[37], 1.0f / 10000.0f);
    f.mMultiColor = true;
    f.mDetector[1].mType = 2;
    f.mDetector[2].mType = 4;
    f.mDetector[3].mType = 9;
    f.mDetector[0].mDepthEnd = f.mDetector[0].mDepthStart;
    f.mFadeEnd = f.mFadeStart;
    f.fillBlocks(b, flags, 720.0f, 1.5f);
    EXPECT_FLOAT_EQ(b[28], 1.0f);  // element 2's red
    EXPECT_FLOAT_EQ(b[17], 0.01f);
    EXPECT_EQ(b[18], 0.0f);
    EXPECT_EQ(flags[1], 1.0f);
    EXPECT_EQ(flags[2], 1.0f);
    EXPECT_EQ(flags[6], 1.0f);
    EXPECT_EQ(flags[3], 1.0f);  // an unknown kind counts as on
    EXPECT_EQ(b[3], 0.0f);
    EXPECT_EQ(b[37], 0.0f);
    for (float x : b) EXPECT_TRUE(std::isfinite(x));
}

TEST(OutlineFunctions, FilterAndCompositeTables) {
    const struct {
        int32_t type;
        uint32_t level, first, second;
    } rows[] = {{0, 0, 0, 0},       {1, 0, 1633, 0},    {1, 1, 1635, 1634}, {1, 5, 1637, 1636},
                {2, 0, 1638, 0},    {3, 1, 1639, 1640}, {4, 2, 1641, 1642}, {5, 0, 0, 0},
                {-1, 1, 0, 0}};
    for (const auto& r : rows) {
        uint32_t first = 1, second = 1;
        uOutlineFilter::filterFunctions(r.type, r.level, &first, &second);
        EXPECT_EQ(first, r.first) << r.type << "/" << r.level;
        EXPECT_EQ(second, r.second) << r.type << "/" << r.level;
    }
    EXPECT_EQ(uOutlineFilter::compositeFunction(0), 1647u);
    EXPECT_EQ(uOutlineFilter::compositeFunction(4), 1645u);
    EXPECT_EQ(uOutlineFilter::compositeFunction(3), 1644u);
}

class OutlineTextures : public nDraw::test::RenderFixture {};

TEST_F(OutlineTextures, ExistWhileTheTypeIsThreeOrMore) {
    uOutlineFilter f;
    EXPECT_EQ(f.mpTemp1, nullptr);
    f.setOutlineType(3);
    ASSERT_NE(f.mpTemp1, nullptr);
    ASSERT_NE(f.mpTempMini2, nullptr);
    EXPECT_EQ(f.mpTemp1->getWidth(), 1280u);
    EXPECT_EQ(f.mpTemp2->getHeight(), 720u);
    EXPECT_EQ(f.mpTempMini1->getWidth(), 640u);
    EXPECT_EQ(f.mpTempMini2->getHeight(), 360u);
    EXPECT_EQ(f.mpTemp1->getFormat(), 39u);
    EXPECT_TRUE(f.mpTemp1->isNamedTarget());
    f.setOutlineType(4);
    EXPECT_NE(f.mpTemp1, nullptr);
    nDraw::Texture* kept = f.mpTemp1;
    f.setOutlineType(4);
    EXPECT_EQ(f.mpTemp1, kept);
    f.setOutlineType(2);
    EXPECT_EQ(f.mpTemp1, nullptr);
    EXPECT_EQ(f.mpTempMini2, nullptr);
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* type = list.findPropertyByName("mOutlineType");
    ASSERT_NE(type, nullptr);
    type->setU32(5);
    EXPECT_EQ(f.getOutlineType(), 5);
    EXPECT_NE(f.mpTemp2, nullptr);
    for (const char* name : {"mGeometryThick", "mGeometryIDTest", "mDetector", "mFadeEnable",
                             "mFadeStart", "mFadeEnd", "mFadeLimite", "mFilterType",
                             "mFilterLevel", "mCompositeType", "mMultiColor", "mColor"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

// A scene with a readable depth texture, recorded with the stand-in shader source (every
// function has a program, so every pass records).
class OutlineDraw : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        mScene = new nDraw::Scene(64, 48, 0, 0, nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3, 0);
    }
    void TearDown() override {
        if (mScene) mScene->release();
        FilterFixture::TearDown();
    }
    template <class Inspect>
    void run(uOutlineFilter& f, Inspect inspect) {
        d().beginScene(mScene, 1, "Outline");
        d().setScenePass(21, true);
        d().setViewport(0, 0, 64, 48);
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        inspect(d(), before);
        d().endScene();
    }
    // Entries of a kind from `from` on, those inside branches included.
    static uint32_t kinds(const cDraw& d, uint32_t from, uint32_t kind) {
        uint32_t n = 0;
        auto count = [&](const cDraw::CommandEntry* e, uint32_t num, auto& self) -> void {
            for (uint32_t i = 0; i < num; ++i) {
                const auto* w = static_cast<const uint32_t*>(d.fromRef(e[i].command));
                if (!w) continue;
                if (cDraw::headerKind(w[0]) == kind) ++n;
                if (cDraw::headerKind(w[0]) == cDraw::kCmdBranch) {
                    const auto* b = reinterpret_cast<const cDraw::BranchCommand*>(w);
                    self(d.getEntryArea() + b->entries, b->count, self);
                }
            }
        };
        count(d.getEntries() + from, d.getTagNum() - from, count);
        return n;
    }
    nDraw::Scene* mScene = nullptr;
};

// A new filter draws nothing but leaves its blocks and function slots in the context.
TEST_F(OutlineDraw, NewFilterLeavesItsSettings) {
    uOutlineFilter f;
    run(f, [&](cDraw& d, uint32_t before) {
        EXPECT_EQ(d.getTagNum(), before);
        const float* b = d.getConstantBlock(uOutlineFilter::kSlotBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[3], 1.0f / 300.0f);
        const float* flags = d.getConstantBlock(uOutlineFilter::kSlotFlags);
        ASSERT_NE(flags, nullptr);
        EXPECT_EQ(flags[0], 0.0f);
        EXPECT_TRUE(holds(uOutlineFilter::kSlotComposite, 1624));
        EXPECT_TRUE(holds(uOutlineFilter::kSlotKind, uOutlineFilter::kKindNone));
    });
}

// Screen outline with every detector off: the detect target is cleared; with one on, a detect
// pass and a composite are drawn.
TEST_F(OutlineDraw, ScreenOutlineClearOrDetect) {
    uOutlineFilter f;
    f.setOutlineType(3);
    uint32_t clears = 0, draws = 0;
    bool hasDepth = false;
    run(f, [&](cDraw& d, uint32_t before) {
        hasDepth = d.getScene()->mpDepthTexture != nullptr;
        clears = kinds(d, before, cDraw::kCmdClear);
        draws = kinds(d, before, cDraw::kCmdDraw);
    });
    if (!hasDepth) GTEST_SKIP() << "the primary scene has no depth texture";
    EXPECT_GE(clears, 1u);
    EXPECT_EQ(draws, 1u);  // the composite only
    f.mDetector[0].mType = 1;
    run(f, [&](cDraw& d, uint32_t before) {
        clears = kinds(d, before, cDraw::kCmdClear);
        draws = kinds(d, before, cDraw::kCmdDraw);
    });
    EXPECT_EQ(draws, 2u);  // detect and composite
    f.mFilterType = 3;
    run(f, [&](cDraw& d, uint32_t before) { draws = kinds(d, before, cDraw::kCmdDraw); });
    EXPECT_EQ(draws, 5u);  // detect, first pass, reduction, one filter pass, composite
}

}  // namespace
