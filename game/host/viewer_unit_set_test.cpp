// The viewer's unit set: a document's units created with it and handed over in order, a member
// of a class that is no unit refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/xml_serializer.h"
#include "engine/scene/shadow/shadow_region.h"
#include "game/host/viewer_unit_set.h"

namespace viewer_unit_set_test {

JxObject* loadDocument(std::string text) {
    JxMemoryStream stream(text.data(), static_cast<uint32_t>(text.size()), JxMemoryStream::kModeRead);
    JxXmlSerializer serializer;
    return serializer.loadXml(&stream, "set", nullptr, 0, false, &cUnit::DTI);
}

TEST(ViewerUnitSet, HandsOverItsUnitsInOrderAndRefusesMembersThatAreNoUnits) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<class name=\"Set\" type=\"uViewerUnitSet\">\r\n"
        "\t<array name=\"mpUnits\" type=\"classref\" count=\"3\">\r\n"
        "\t\t<classref type=\"uCapsuleShadowRegion\"><f32 name=\"mStart\" value=\"40\"/></classref>\r\n"
        "\t\t<classref type=\"JxMemoryStream\"></classref>\r\n"
        "\t\t<classref type=\"uPointShadowRegion\"><f32 name=\"mStart\" value=\"70\"/></classref>\r\n"
        "\t</array>\r\n</class>\r\n";
    JxObject* root = loadDocument(document);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->getDTI()->isKindOf(&uViewerUnitSet::DTI));
    auto* set = static_cast<uViewerUnitSet*>(root);
    EXPECT_EQ(set->mpUnits[1], nullptr);
    std::vector<cUnit*> units = set->takeUnits();
    ASSERT_EQ(units.size(), 2u);
    ASSERT_TRUE(units[0]->getDTI()->isKindOf(&uCapsuleShadowRegion::DTI));
    ASSERT_TRUE(units[1]->getDTI()->isKindOf(&uPointShadowRegion::DTI));
    EXPECT_EQ(static_cast<uCapsuleShadowRegion*>(units[0])->mStart, 40.0f);
    EXPECT_EQ(static_cast<uPointShadowRegion*>(units[1])->mStart, 70.0f);
    // Handed over once: the set holds none afterwards, and deleting it leaves them alive.
    EXPECT_TRUE(set->takeUnits().empty());
    delete set;
    EXPECT_EQ(static_cast<uCapsuleShadowRegion*>(units[0])->mStart, 40.0f);
    for (cUnit* u : units) delete u;
}

}  // namespace viewer_unit_set_test
