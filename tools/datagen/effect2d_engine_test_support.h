// The default data's engine for the 2D effect tests on the headless device: the shader data,
// the effect resources, the 2D effects (with their render targets) and the gem model written and
// the render, shader and primitive systems started on a w x h back buffer, with an effect system; a
// unit playing an e2d image from memory, and a driver that runs it to a step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_system.h"
#include "engine/render/primitive_system.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_2d_data.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/model_particle_showcase_data.h"

namespace datagen::test {

class Effect2DEngineTest : public ::testing::Test {
protected:
    void start(uint32_t width, uint32_t height) {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateEffectResourceData, &generateEffect2DData,
                                              &generateModelParticleShowcaseData}))
            << error;
        ASSERT_TRUE(mEngine.startSystems(width, height, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mEffects = std::make_unique<sEffect>();
    }
    void TearDown() override {
        mUnit.reset();
        if (mResource) mResource->release();
        mResource = nullptr;
        mEffects.reset();
    }

    // The image loaded as the resource (the one before released) and a new active unit that
    // does not play it yet.
    uEffect2D& load(const std::vector<uint8_t>& image) {
        mUnit.reset();
        if (mResource) mResource->release();
        mResource = static_cast<rEffect2D*>(rEffect2D::DTI.newInstance());
        std::vector<uint8_t> bytes = image;
        JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        EXPECT_TRUE(mResource->load(&in));
        mUnit = std::make_unique<uEffect2D>();
        mUnit->setState(cUnit::kStateActive);
        return *mUnit;
    }

    // Runs the unit one step a frame to `steps` steps, then puts it a quarter step on.
    static void runTo(uEffect2D& unit, uint32_t steps) {
        while (unit.mTimer < steps) {
            unit.move();
            unit.moveLate();
        }
        unit.mTimeInterpolationRate = 0.25f;
        unit.mInterpolation256 = 64;
    }

    DefaultDataEngine mEngine;
    sPrimitive* mPrimitives = nullptr;
    std::unique_ptr<sEffect> mEffects;
    rEffect2D* mResource = nullptr;
    std::unique_ptr<uEffect2D> mUnit;
};

}  // namespace datagen::test
