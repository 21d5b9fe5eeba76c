// The viewer's shadow-system unit: the slot table's rows, which shadows it hands to the system,
// and the strength it gives each from the fade the system rates.
#include <gtest/gtest.h>

#include "engine/core/matrix44.h"
#include "engine/core/geometry.h"
#include "engine/framework/unit_system.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "game/host/viewer_shadow_system.h"
#include "game/host/viewer_status.h"

namespace viewer_shadow_system_test {

TEST(ViewerShadowSystem, SlotRows) {
    EXPECT_EQ(viewer_shadow_system::slotLine(0, 2, 0.956f, 1, 1.0f, 1), "slot 0  shadow 2  p 0.96  map 1  fade 1.00  shown");
    EXPECT_EQ(viewer_shadow_system::slotLine(sShadow::kNone, 0, 0.5f, sShadow::kNone, 0.25f, 3),
              "slot -  shadow 0  p 0.50  map -  fade 0.25  fading out");
    EXPECT_EQ(viewer_shadow_system::slotLine(1, -1, 0.0f, sShadow::kNone, 0.0f, 9),
              "slot 1  shadow -1  p 0.00  map -  fade 0.00  -");
    // Every character of a row has a glyph in the block font.
    for (char c : viewer_shadow_system::slotLine(0, 2, 0.5f, 1, 0.5f, 2) + "hiddenshownfading out-")
        if (c != ' ') {
            EXPECT_NE(viewer_status::glyph(c)[0] | viewer_status::glyph(c)[2] | viewer_status::glyph(c)[4], 0)
                << c;
        }
}

TEST(ViewerShadowSystem, AdoptsManagedSpotShadowsOnceAndFadesTheirStrength) {
    sUnit units(4, 8);
    sShadow system;
    auto* managed = new uSpotShadow;
    auto* plain = new uSpotShadow;
    auto* uniform = new uUniformShadow;
    managed->mManagedType = 3;
    uniform->mManagedType = 3;
    managed->mShadowAttn = 0.8f;
    auto* viewer = new uViewerShadowSystem;
    for (cUnit* u : {static_cast<cUnit*>(managed), static_cast<cUnit*>(plain), static_cast<cUnit*>(uniform),
                     static_cast<cUnit*>(viewer)})
        ASSERT_TRUE(units.addUnit(1, u));
    viewer->move();
    viewer->move();
    ASSERT_EQ(system.getNodeCount(), 1u);
    EXPECT_EQ(system.getNode(0)->mpShadow, managed);
    EXPECT_TRUE(system.mManagementEnable);
    EXPECT_EQ(system.getResourceNum(), 2u);
    // Not rated yet: no strength.
    EXPECT_EQ(managed->mShadowAttn, 0.0f);
    // Rated visible in view 0 (in front of a camera at the origin looking down -Z).
    managed->setState(cUnit::kStateActive);
    managed->setDrawFlag(true);
    managed->setDraw2Flag(true);
    managed->setDrawView(1);
    managed->mDrawMode = 1;
    managed->mLightPos = {0.0f, 0.0f, -500.0f, 0.0f};
    managed->mLightDir = {0.0f, 0.0f, -1.0f, 0.0f};
    managed->mShadowViewDistance = 200.0f;
    managed->moveLate();
    JxMatrix44 projection;
    setPerspectiveFovRH(projection, 1.0f, 10000.0f, 1.5707964f, 1.0f);
    JxFrustum frustum;
    frustum.setPerspective(1.5707964f, 1.0f, 1.0f, 10000.0f);
    JxVector4 planes[6];
    for (uint32_t i = 0; i < 6; ++i) planes[i] = frustum.getPlane(i);
    sShadowViewInfo views[sShadow::kViews];
    views[0].set(0, {0, 0, 100, 100}, JxMatrix44::identity(), projection, planes);
    system.updateViews(views);
    viewer->move();
    EXPECT_FLOAT_EQ(managed->mShadowAttn, 0.8f);  // appeared at once
    ASSERT_GE(viewer->getLines().size(), 1u);
    EXPECT_EQ(viewer->getLines()[0].substr(0, 17), "slot 0  shadow 0 ");
    for (cUnit* u : {static_cast<cUnit*>(managed), static_cast<cUnit*>(plain), static_cast<cUnit*>(uniform),
                     static_cast<cUnit*>(viewer)})
        delete u;
    EXPECT_EQ(system.getNode(0)->mpShadow, nullptr);
}

}  // namespace viewer_shadow_system_test
