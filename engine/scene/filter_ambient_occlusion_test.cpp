// The ambient-occlusion filter's draw: the passes each resolution scheme records (which maps
// the global term builds or borrows), the composite into the chosen channel of the ambient
// mask, the bounce passes in their own scene passes, and the guards (no scene, no depth or mask,
// a channel past 3).
#include "engine/scene/ambient_occlusion_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/scene/filter2_test_support.h"

namespace {

class OcclusionDraw : public filter2_test::PassFixture {
protected:
    struct Drawn {
        uint32_t scenePass;
        const void* blend;
    };
    // The draws recorded from command `from` on.
    std::vector<Drawn> drawsFrom(uint32_t from) {
        std::vector<Drawn> out;
        for (uint32_t i = from; i < d().getTagNum(); ++i) {
            const cDraw::CommandEntry& e = d().getEntries()[i];
            const auto* w = static_cast<const uint32_t*>(d().fromRef(e.command));
            if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdDraw) continue;
            const auto* r = static_cast<const uint32_t*>(d().fromRef(w[2]));
            out.push_back({e.key >> 27, r ? mMemory.resolveObject(r[2]) : nullptr});
        }
        return out;
    }
    static uint32_t countIn(const std::vector<Drawn>& v, uint32_t pass) {
        uint32_t n = 0;
        for (const Drawn& x : v) n += x.scenePass == pass;
        return n;
    }
};

// Draws per scheme, with and without the back faces: the global term of schemes 0, 2 and 4
// borrows the local maps (occlusion and blur only), scheme 4 reduces through the half-size
// depth, schemes past 4 draw as scheme 3. The composite is the last draw, in pass 10, through
// the write state of channel 0.
TEST_F(OcclusionDraw, PassesPerScheme) {
    ASSERT_NE(mScene->mpBackFaceDepthStencil, nullptr);
    struct Case {
        uint32_t resolution;
        bool backFace;
        uint32_t draws;
    } cases[] = {{0, true, 11}, {1, true, 14}, {2, true, 11}, {3, true, 14}, {4, true, 13},
                 {7, true, 14}, {0, false, 10}, {3, false, 12}, {4, false, 11}};
    for (const Case& c : cases) {
        uAmbientOcclusionFilter f;
        f.setResolution(c.resolution);
        f.setUseBackFace(c.backFace);
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        const std::vector<Drawn> v = drawsFrom(before);
        EXPECT_EQ(v.size(), c.draws) << c.resolution << " " << c.backFace;
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kOcclusionPass), c.draws) << c.resolution;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back().blend, mShaders.stateOf(uAmbientOcclusionFilter::kBlendMaskChannel));
        // The viewport the filter found is the one it leaves.
        const JxRect r = d().getViewport();
        EXPECT_EQ(r.right, kSceneW);
        EXPECT_EQ(r.bottom, kSceneH);
    }
}

// The composite writes the channel of mAmbientMaskGroup; past 3 there is no channel and no
// composite. Its constants are the two intensities.
TEST_F(OcclusionDraw, CompositeChannel) {
    for (uint32_t group = 0; group < 6; ++group) {
        uAmbientOcclusionFilter f;
        f.mAmbientMaskGroup = group;
        f.mIntensity = 0.75f;
        f.mBounceIntensity = 0.25f;
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        const std::vector<Drawn> v = drawsFrom(before);
        ASSERT_FALSE(v.empty());
        if (group <= 3) {
            EXPECT_EQ(v.size(), 14u) << group;
            EXPECT_EQ(v.back().blend,
                      mShaders.stateOf(uAmbientOcclusionFilter::kBlendMaskChannel + group))
                << group;
        } else {
            EXPECT_EQ(v.size(), 13u) << group;
            for (const Drawn& x : v)
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_NE(x.blend, mShaders.stateOf(uAmbientOcclusionFilter::kBlendMaskChannel + k));
        }
    }
    uAmbientOcclusionFilter f;
    f.mIntensity = 0.75f;
    f.mBounceIntensity = 0.25f;
    f.drawComposite(d());
    const float* b = block(uAmbientOcclusionFilter::kSlotCompositeBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[0], 0.75f);
    EXPECT_FLOAT_EQ(b[1], 0.25f);
}

// The bounce: each term also builds its bounce input; then both maps are redrawn as bounce
// light in pass 19 (each with its blur) and added in pass 21. Off, nothing goes to 19 or 21.
TEST_F(OcclusionDraw, BouncePasses) {
    for (uint32_t resolution : {0u, 3u, 4u}) {
        uAmbientOcclusionFilter f;
        f.setResolution(resolution);
        uint32_t before = d().getTagNum();
        f.draw(&d());
        std::vector<Drawn> v = drawsFrom(before);
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kBouncePass), 0u);
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kBounceCompositePass), 0u);
        const uint32_t plain = uint32_t(v.size());
        f.setIndirectBounce(true);
        ASSERT_NE(f.mpLocalBounceMap, nullptr);
        before = d().getTagNum();
        f.draw(&d());
        v = drawsFrom(before);
        // One bounce input per term that builds normals (the global one only with its own maps).
        const uint32_t inputs = resolution == 3 ? 2 : 1;
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kOcclusionPass), plain + inputs) << resolution;
        // Both terms, each a quad and its two blur passes (the global term borrowing the local
        // scratch map where it has none of its own).
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kBouncePass), 6u) << resolution;
        EXPECT_EQ(countIn(v, uAmbientOcclusionFilter::kBounceCompositePass), 1u) << resolution;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back().scenePass, uAmbientOcclusionFilter::kBounceCompositePass);
        EXPECT_EQ(v.back().blend, mShaders.stateOf(uAmbientOcclusionFilter::kBlendAdd));
    }
}

TEST_F(OcclusionDraw, DrawScales) {
    struct Case {
        uint32_t resolution, local, global;
    } cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 2, 2}, {3, 2, 4}, {4, 4, 4}, {5, 1, 1}, {99, 1, 1}};
    for (const Case& c : cases) {
        uAmbientOcclusionFilter f;
        f.setResolution(c.resolution);
        EXPECT_EQ(f.localDrawScale(), c.local) << c.resolution;
        EXPECT_EQ(f.globalDrawScale(), c.global) << c.resolution;
    }
}

// Without a scene, the scene's depth or its ambient mask nothing is recorded.
TEST_F(OcclusionDraw, NothingWithoutDepthOrMask) {
    uAmbientOcclusionFilter f;
    const uint32_t flags[] = {
        nDraw::Scene::kFlagHDR | nDraw::Scene::kFlagAmbientMask,       // no readable depth
        nDraw::Scene::kFlagReadableDepth | nDraw::Scene::kFlagHDR,     // no ambient mask
    };
    for (uint32_t sceneFlags : flags) {
        makeScene(sceneFlags);
        const uint32_t before = d().getTagNum();
        f.draw(&d());
        EXPECT_EQ(d().getTagNum(), before) << sceneFlags;
    }
    d().endScene();
    const uint32_t before = d().getTagNum();
    f.draw(&d());
    EXPECT_EQ(d().getTagNum(), before);
}

}  // namespace
