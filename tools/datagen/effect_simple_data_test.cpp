/*
 * Loads the built list and gives each entry to a simple effect unit, which must become ready and
 * choose the expected draw kind.
 */
#include "tools/datagen/effect_simple_data.h"

#include <gtest/gtest.h>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/simple_effect.h"

namespace {

TEST(EffectSimpleData, EveryEntryIsPlayableWithItsDrawKind) {
    effecttest::StubResources resources;  // counts the units' references to the list
    std::vector<uint8_t> file = datagen::buildSimpleGridList();
    auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
    ASSERT_NE(list, nullptr);
    JxMemoryStream in(file.data(), uint32_t(file.size()), JxMemoryStream::kModeRead);
    ASSERT_TRUE(list->load(&in));
    ASSERT_EQ(list->getListNum(), datagen::kEffectSimpleEntries);
    sEffect effects;
    // Indexed by entry number. The faded billboard, entry 3, expects 6 where the plain one, entry
    // 0, expects 0.
    const uint8_t kinds[] = {0, 2, 5, 6};
    for (uint32_t i = 0; i < datagen::kEffectSimpleEntries; ++i) {
        // Each unit lives for one pass of the loop, so none is left when the list is released.
        uSimpleEffect unit;
        unit.setListNo(i);
        unit.setEffectList(list);
        unit.setListNo(i);
        ASSERT_TRUE(unit.isReady()) << i;
        EXPECT_EQ(unit.mDrawKind, kinds[i]) << i;
    }
    list->release();
}

}  // namespace
