// Test support: comparing a frame with a golden image under tests/golden (JX_GOLDEN_DIR).
//
// JX_UPDATE_GOLDEN=1 in the environment rewrites the image instead and skips the comparison.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_png.h"

namespace gpu::test {

// Expects every channel of every pixel within `tolerance` of the golden image `name`.
inline void expectMatchesGolden(const std::string& name, const std::vector<Rgba8>& frame, uint32_t width,
                                uint32_t height, int tolerance) {
    ASSERT_EQ(frame.size(), size_t(width) * height);
    std::string path(JX_GOLDEN_DIR);
    path.append("/").append(name);
    const char* update = std::getenv("JX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::string error;
        ASSERT_TRUE(writePng(path, width, height, frame.data(), width, &error)) << error;
        GTEST_SKIP() << "wrote " << path;
    }
    std::vector<Rgba8> golden;
    uint32_t w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(readPng(path, golden, &w, &h, &error)) << error << " (JX_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    int differing = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        differing += channelDifference(frame[i], golden[i]) > tolerance;
    const int worst = largestDifference(frame, golden).largest;
    EXPECT_EQ(differing, 0) << name << ": largest difference " << worst;
}

}  // namespace gpu::test
