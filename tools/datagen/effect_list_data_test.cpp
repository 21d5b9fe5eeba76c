#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/particle_showcase_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace datagen {
namespace {

// Each default list loads; with the sheets, the spot and the child list at hand its entries are
// ready except the force entry, whose grass wind the data set does not carry.
TEST(EffectListData, DefaultListsLoadWithTheirTraits) {
    effecttest::StubResources manager;
    manager.provide(&rTexture::DTI, "effect\\texture\\numbered_4x4");
    manager.provide(&rTexture::DTI, "effect\\texture\\adhesion_spot");
    manager.provide(&rTexture::DTI, kParticleSheetTexture);
    manager.provide(&rEffectList::DTI, kEffectChildResource);
    if (JxDTI* anim = findDTIByName("rEffectAnim", getRootDTI())) {
        manager.provide(anim, "effect\\anim\\numbered_4x4");
        manager.provide(anim, kParticleSheetAnim);
    }
    const struct {
        std::vector<uint8_t> (*build)();
        uint16_t entries;
        uint16_t sets;
        std::vector<uint32_t> traits;
        bool childList;
    } lists[] = {
        {&buildSparksList, 2, 2, {0, 0}, true},
        {&buildChildList, 1, 1, {0}, false},
        {&buildSpawnerList, 1, 2, {0, 0}, true},
        {&buildTraitsList, 5, 5, {0x1, 0x2, 0x4, 0x8, 0x10}, false},
    };
    for (const auto& l : lists) {
        std::vector<uint8_t> bytes = l.build();
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        rEffectList list;
        ASSERT_TRUE(list.load(&stream));
        EXPECT_EQ(list.getListNum(), l.entries);
        ASSERT_EQ(list.getSetCount(), l.sets);
        EXPECT_EQ(list.getChildList() != nullptr, l.childList);
        for (uint32_t i = 0; i < l.entries; ++i) {
            const rEffectList::TextureSet* set = list.getSet(i);
            EXPECT_EQ(set->traits, l.traits[i]) << i;
            // The force entry's grass wind is not part of the data set.
            EXPECT_EQ(set->isReady(), set->traits != 0x10) << i << " status " << std::hex << set->status;
        }
    }
}

// The sparks' second joint sways by a looping position curve and spins: both records lie inside
// the list, and the curve keeps its time order.
TEST(EffectListData, SparksJointIsKeyed) {
    std::vector<uint8_t> bytes = buildSparksList();
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rEffectList list;
    ASSERT_TRUE(list.load(&stream));
    const uint8_t* record = list.getBody() + list.getJointRecord(1);
    uint16_t curve, spin;
    std::memcpy(&curve, record + 0x6a, 2);
    std::memcpy(&spin, record + 0x6e, 2);
    ASSERT_NE(curve, 0);
    ASSERT_NE(spin, 0);
    const size_t at = static_cast<size_t>(record - list.getBody()) + curve;
    EXPECT_TRUE(checkKeyCurve(list.getBody() + at, list.getBodySize() - at, KEY_SIZE_VEC3));
    const KeyCurve* c = reinterpret_cast<const KeyCurve*>(list.getBody() + at);
    EXPECT_EQ(c->getKeyCount(), 4u);
    EXPECT_TRUE(c->isLooped());
    EXPECT_EQ(c->getKind(), static_cast<uint32_t>(KEY_HERMITE));
    EXPECT_LE(static_cast<size_t>(record - list.getBody()) + spin + 0x38, list.getBodySize());
}

}  // namespace
}  // namespace datagen
