/*
 * Feeds the bytes that the sheet and list builders return straight to the engine's own loaders, so
 * neither test writes a data file or compares a picture. The first test reads the pattern entries
 * back and checks their rectangles. The second needs that same animation loaded into a stub
 * resource manager before an effect starts the list, then steps frames by hand and walks the
 * generators that result.
 */
#include "tools/datagen/particle_showcase_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/render/texture_resource.h"

namespace datagen {
namespace {

// The sheet's pattern entries: the disc, the streak, the four smoke frames, each rectangle
// inside the 256 x 128 texture.
TEST(ParticleShowcaseData, SheetAnimationNamesTheThreePictures) {
    std::vector<uint8_t> bytes = buildParticleSheetAnim();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rEffectAnim anim;
    ASSERT_TRUE(anim.load(&stream));
    const struct {
        uint32_t entry, frames;
        uint16_t x, y, w, h;  // of frame 0
    } entries[] = {{0, 1, 0, 0, 64, 64}, {1, 1, 64, 0, 16, 64}, {2, 4, 0, 64, 64, 64}};
    for (const auto& e : entries) {
        const rEffectAnim::AnimEntry* entry = anim.getEntry(e.entry);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->frameCount, e.frames);
        const rEffectAnim::PatternRecord* p = anim.getPattern(e.entry, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, e.x);
        EXPECT_EQ(p->y, e.y);
        EXPECT_EQ(p->w, e.w);
        EXPECT_EQ(p->h, e.h);
        for (uint32_t f = 0; f < e.frames; ++f) {
            const rEffectAnim::PatternRecord* r = anim.getPattern(e.entry, f);
            ASSERT_NE(r, nullptr);
            // The right and bottom edges are exclusive, so touching the border passes: a 64-wide
            // frame at x 192 ends at exactly 256.
            EXPECT_LE(r->x + r->w, 256u);
            EXPECT_LE(r->y + r->h, 128u);
        }
    }
}

// Played by an effect, the list makes four billboard generators (the smoke faded by distance,
// the fireflies on the GPU path) that all emit.
TEST(ParticleShowcaseData, ListPlaysFourBillboardGeneratorsThatEmit) {
    effecttest::StubResources manager;
    // Resources are provided under the names the lists use, without the native folder or an
    // extension.
    manager.provide(&rTexture::DTI, "effect\\texture\\particle_sheet");
    auto* anim = static_cast<rEffectAnim*>(manager.provide(&rEffectAnim::DTI, "effect\\anim\\particle_sheet"));
    std::vector<uint8_t> sheet = buildParticleSheetAnim();
    JxMemoryStream in(sheet.data(), uint32_t(sheet.size()), 1);
    ASSERT_TRUE(anim->load(&in));
    sEffect effects;
    sGpuParticle gpu;
    rEffectList* list = effecttest::loadList(buildParticleShowcaseList(), "effect\\list\\particles.efl");
    ASSERT_NE(list, nullptr);
    auto effect = std::make_unique<uEffect>();
    effect->setState(cUnit::kStateActive);
    effect->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    ASSERT_TRUE(effect->isReady());
    for (int f = 0; f < 30; ++f) effecttest::runFrame(effect.get());
    // Indexed by position in the effect's generator chain, so the order matters: fountain, sparks,
    // smoke, fireflies.
    const uint8_t formats[4] = {cParticleGeneratorBillboard::kFormatQuads, cParticleGeneratorBillboard::kFormatQuads,
                                cParticleGeneratorBillboard::kFormatQuadsFaded, cParticleGeneratorBillboard::kFormatGpu};
    uint32_t i = 0;
    for (cParticleManager* g = effect->getGenerators(); g; g = g->mpNext, ++i) {
        // Stops a fifth generator from reading past formats; too few are caught after the loop,
        // where three would leave i at 3.
        ASSERT_LT(i, 4u);
        EXPECT_EQ(g->getDTI(), &cParticleGeneratorBillboard::DTI) << i;
        EXPECT_EQ(g->mVertexFormat, formats[i]) << i;
        EXPECT_GT(g->getParticleCount(), 0u) << i;
    }
    EXPECT_EQ(i, 4u);
    // The effect goes first, so it is no longer playing the list when the test releases it.
    effect.reset();
    list->release();
}

}  // namespace
}  // namespace datagen
