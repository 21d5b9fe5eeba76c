// The models scene's figure dressed: its face plays the default face data, its belt's control
// plays the belt's scroll from the figure's frame and its hat rides the head; the names the
// dressing asks for are the data generator's.
#include "game/host/viewer_face.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/model/actor_model.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_unit.h"
#include "engine/model/material_control.h"
#include "engine/render/material.h"
#include "engine/render/scene_system.h"
#include "game/host/viewer_figure.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/face_data.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"

namespace {

TEST(ViewerFigureDress, NamesAreTheDataGeneratorsOwn) {
    EXPECT_STREQ(ViewerFigureDress::kFacePath, datagen::kFigureFacePath);
    EXPECT_STREQ(ViewerFigureDress::kHatPath, datagen::kHatModelPath);
    EXPECT_EQ(ViewerFigureDress::kBeltMaterialID, datagen::figure::kBeltMaterialID);
    EXPECT_STREQ(ViewerFigureDress::kBeltAnimation, datagen::figure::kBeltAnimation);
    EXPECT_EQ(ViewerFigureDress::kHeadJointNo, datagen::figure::kJoints[4].no);
    EXPECT_STREQ(datagen::figure::kJoints[4].name, "head");
}

TEST(ViewerFigureDress, FaceBeltAndHatOnTheSceneFigure) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.startScreen(64, 64, &error, {&datagen::generateModelData, &datagen::generateFaceData})) << error;
    {
        sScene scene(sScene::kDefaultCapacity);
        cResource* model = engine.resources().getResource(&rModel::DTI, datagen::kFigureModelPath, 1);
        ASSERT_NE(model, nullptr);
        // The figure goes before its model.
        struct Release {
            cResource* r;
            ~Release() { r->release(); }
        } release{model};
        uViewerFigure figure;
        figure.setModelResource(static_cast<rModel*>(model));
        figure.setState(cUnit::kStateActive);
        ViewerFigureDress& dress = figure.getDress();
        // The first blink closes the lids; the belt plays its scroll at the figure's frame.
        const uint32_t blink = uint32_t(datagen::face::kBlinkFrames[0]);
        // The face samples its frame, then advances: frame `blink` is sampled by move blink + 1.
        for (uint32_t i = 0; i <= blink; ++i) {
            scene.beginFrame();
            scene.switchFrame();
            figure.move();
        }
        ASSERT_NE(dress.getFace()->getAnimation(), nullptr);
        EXPECT_NE(dress.getFace()->getPattern(), nullptr);
        EXPECT_FLOAT_EQ(figure.findJoint(8)->mScale.y, 1.0f);  // sampled at the blink frame
        const nDraw::Material* belt = figure.getMaterial(datagen::figure::kBeltMaterial);
        ASSERT_NE(belt, nullptr);
        EXPECT_EQ(belt->getAnimationSlot(0).track, 0);
        EXPECT_EQ(belt->getAnimationSlot(0).time, float((blink + 1) % datagen::figure::kBeltScrollFrames));
        uActorModel* hat = dress.getHat();
        ASSERT_EQ(hat->getJointNum(), 1u);
        const JxMatrix44& head = figure.findJoint(ViewerFigureDress::kHeadJointNo)->mWorldMat;
        EXPECT_EQ(std::memcmp(&hat->getJoint(0).mWorldMat, &head, sizeof head), 0);
    }
    engine.stop();
}

}  // namespace
