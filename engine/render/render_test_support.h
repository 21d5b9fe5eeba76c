// Test helpers of the renderer: a render system over a small headless device.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "engine/render/render_system.h"
#include "os/gpu/gpu_device.h"

namespace render_test {

inline std::unique_ptr<gpu::Device> makeHeadlessDevice() {
    gpu::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 32;
    return gpu::Device::create(params, gpu::CreateMultithreaded);
}

// A render system with a headless device, frame clock at 0.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mDevice = makeHeadlessDevice();
        ASSERT_NE(mDevice, nullptr);
        mRender = std::make_unique<sRender>(0);
        mRender->setDevice(mDevice.get());
    }
    void TearDown() override {
        mRender.reset();
        mDevice.reset();
    }

    std::unique_ptr<gpu::Device> mDevice;
    std::unique_ptr<sRender> mRender;
};

}  // namespace render_test
