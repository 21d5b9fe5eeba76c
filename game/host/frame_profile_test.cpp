// The frame profile beside the rendering thread: a frame's row is written while the thread still
// plays (and holds the device), and what the thread played reaches the next row.
#include "game/host/frame_profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/render_system_test_support.h"

namespace {

using render_system_test::FullRenderFixture;

// The rows of a profile file, each as its numbers.
std::vector<std::vector<double>> profileRows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(FullRenderFixture, AProfileRowIsWrittenWhileTheRenderingThreadPlays) {
    start();
    settle();
    mRender->setParallelRendering(true);
    constexpr uint32_t kPass = 3;
    std::atomic<bool> gate{false}, playing{false};
    mRender->setPlaybackFunction([&](sRender& r, uint32_t) {
        playing = true;
        while (!gate.load()) std::this_thread::yield();
        double passes[sRender::FrameProfile::kPasses] = {};
        passes[kPass] = 2.5;
        r.addFrameProfile(passes, 0.0);
    });
    {
        FrameProfileLog profile(mRender.get());
        mRender->beginFrame();  // the thread plays the frame before, and waits at the gate
        while (!playing.load()) std::this_thread::yield();
        profile.beginFrame();
        profile.logicDone();
        mRender->recordFrame();
        profile.recordDone();
        std::future<void> row = std::async(std::launch::async, [&] { profile.endFrame(1); });
        // A bound against hanging, not a speed check.
        const bool written = row.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        gate = true;
        row.wait();
        EXPECT_TRUE(written) << "the row waited for the frame being played";
        mRender->present();
        profile.beginFrame();
        profile.logicDone();
        profile.recordDone();
        profile.endFrame(2);
        ASSERT_TRUE(profile.append(mDir.native("profile.csv")));
    }
    const auto rows = profileRows(mDir.native("profile.csv"));
    ASSERT_EQ(rows.size(), 2u);
    // frame, four stages, the device's present, then the passes.
    constexpr size_t kFirstPass = 6;
    ASSERT_GT(rows[1].size(), kFirstPass + kPass);
    EXPECT_EQ(rows[0][0], 1.0);
    EXPECT_EQ(rows[0][kFirstPass + kPass], 0.0);
    EXPECT_EQ(rows[1][0], 2.0);
    EXPECT_EQ(rows[1][kFirstPass + kPass], 2.5);
    EXPECT_GT(rows[1][5], 0.0);  // the present of the played frame
}

}  // namespace
