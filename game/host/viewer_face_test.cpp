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
#include "engine/render/material_generated.h"
#include "engine/render/scene_system.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture.h"
#include "game/host/viewer_figure.h"
#include "os/gpu/gpu_surface.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/face_data.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/shader_entry_table.h"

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

// The hat's felt, as the models scene's figure wears it: the kind-4 entry of its material file
// made a 4 x 4 texture of four float components (format 1), every texel the parameter's value
// (1, 0.75, 0.5, 1); the entry now samples it through the first two-dimensional texture's
// four-component object and a texture entry binds it under the first two-dimensional texture
// slot, which the colour state writes into the draw context.
TEST(ViewerFigureDress, TheHatsFeltBindsTheTextureGeneratedForIt) {
    namespace gen = nDraw::generated_texture;
    namespace se = datagen::shader_entry;
    datagen::test::DefaultDataEngine engine;
    std::string error;
    ASSERT_TRUE(engine.startScreen(64, 64, &error,
                                   {&datagen::generateModelData, &datagen::generateFaceData}))
        << error;
    {
        sScene scene(sScene::kDefaultCapacity);
        cResource* model =
            engine.resources().getResource(&rModel::DTI, datagen::kFigureModelPath, 1);
        ASSERT_NE(model, nullptr);
        struct Release {
            cResource* r;
            ~Release() { r->release(); }
        } release{model};
        uViewerFigure figure;
        figure.setModelResource(static_cast<rModel*>(model));
        figure.setState(cUnit::kStateActive);
        for (uint32_t i = 0; i < 3; ++i) {
            scene.beginFrame();
            scene.switchFrame();
            figure.move();
        }
        uActorModel* hat = figure.getDress().getHat();
        ASSERT_NE(hat, nullptr);
        ASSERT_NE(hat->getModelResource(), nullptr);
        // The hat model's own felt made the texture; the hat wears a clone of it, whose entries
        // (copied from the made ones) bind the same texture.
        const nDraw::Material* made = hat->getModelResource()->getMaterial(0);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->getGeneratedTextureCount(), 1u);
        ASSERT_EQ(hat->getMaterialNum(), 1u);
        nDraw::Material* felt = hat->getMaterial(0);
        ASSERT_NE(felt, nullptr);
        ASSERT_NE(felt, made);
        const nDraw::Material::GeneratedTexture& record = made->getGeneratedTextures()[0];
        ASSERT_NE(record.texture, nullptr);
        EXPECT_EQ(record.texture->getWidth(), 4u);
        EXPECT_EQ(record.texture->getHeight(), 4u);
        EXPECT_EQ(record.texture->getFormat(), 1u);
        EXPECT_EQ(record.cube, 0u);
        const gpu::Surface* level = record.texture->getDeviceTexture().tex2D->level(0);
        ASSERT_NE(level, nullptr);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                float texel[4];
                std::memcpy(texel, level->bits() + y * level->pitch() + 16 * x, sizeof texel);
                EXPECT_EQ(texel[0], 1.0f) << x << "," << y;
                EXPECT_EQ(texel[1], 0.75f) << x << "," << y;
                EXPECT_EQ(texel[2], 0.5f) << x << "," << y;
                EXPECT_EQ(texel[3], 1.0f) << x << "," << y;
            }

        const sShader2& shaders = engine.shaders();
        const uint32_t textureSlot = shaders.findShader(gen::kTextureIds2D[0]) & 0xFFF;
        const uint32_t samplingId = shaders.findShader(gen::kObjectIds2D[0][3]);
        ASSERT_NE(textureSlot, 0u);
        ASSERT_NE(samplingId, 0u);
        // The parameter's entry samples the texture; the texture follows as an entry of its own.
        const nDraw::Material::Entry* sampling =
            felt->findEntry(nDraw::Material::kEntryObject, se::kGeneratedTint);
        ASSERT_NE(sampling, nullptr);
        EXPECT_EQ(sampling->object, shaders.getEntryObject(samplingId & 0xFFF));
        const nDraw::Material::Entry* bound =
            felt->findEntry(nDraw::Material::kEntryTexture, textureSlot);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->object, record.texture);
        EXPECT_EQ(bound->id,
                  (gen::kTextureIds2D[0] & 0xFFFFF000u) | (record.texture->getCRC() & 0xFFF));

        // Drawn in a colour pass, the felt writes the texture's id into the context's slot.
        cDraw::ObjectSlot slot{};
        engine.frame([&](cDraw& d) {
            d.setPassKind(1);
            ASSERT_TRUE(felt->applyColorState(d, 0));
            slot = d.getObjectSlot(textureSlot);
        });
        EXPECT_EQ(slot.value, bound->id);
        EXPECT_NE(slot.object, 0u);
    }
    engine.stop();
}

}  // namespace
