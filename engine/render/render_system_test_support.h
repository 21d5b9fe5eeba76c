// Test set-up of the full render system: a private settings file and small frame memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/jx_registry.h"
#include "engine/render/render_system.h"
#include "os/file/file_test_support.h"

namespace render_system_test {

inline sRender::Config smallConfig(uint32_t flags = 0) {
    sRender::Config config;
    config.flags = flags;
    config.commandMemory = 0x80000;  // two halves of 0x40000
    config.vertexMemory = 0x40000;
    config.indexMemory = 0x40000;  // 0x20000 indices
    config.hdr = 0;
    return config;
}

class FullRenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedPath = getRegistry().getPath();
        ASSERT_TRUE(getRegistry().setPath(mDir.native("config.ini").c_str()));
    }
    void TearDown() override {
        mRender.reset();
        getRegistry().setPath(mSavedPath.c_str());
    }
    // Frames hold only what the test's record hook records.
    void start(uint32_t flags = 0) {
        mRender = std::make_unique<sRender>(smallConfig(flags));
        mRender->setFramePasses(false);
    }
    // Applies the start-up reset and runs one frame.
    void settle() {
        mRender->updateDisplay();
        ASSERT_EQ(mRender->getDisplayFlags(), 0u);
    }
    void runFrame() {
        mRender->beginFrame();
        mRender->recordFrame();
        mRender->present();
    }

    os::test::TempDir mDir;
    std::string mSavedPath;
    std::unique_ptr<sRender> mRender;
};

}  // namespace render_system_test
