#include <gtest/gtest.h>

#include <string>

#include "engine/core/jx_stream.h"
#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"

namespace {

std::string save(sMain& m, bool config) {
    JxMemoryStream out;
    EXPECT_TRUE(config ? m.saveConfig(&out) : m.saveScene(&out));
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getSize());
}

bool load(sMain& m, std::string text, bool config) {
    JxMemoryStream in(text.data(), static_cast<uint32_t>(text.size()), JxMemoryStream::kModeRead);
    return config ? m.loadConfig(&in) : m.loadScene(&in);
}

bool mentions(const std::string& text, const char* property) {
    return text.find(std::string("name=\"") + property + "\"") != std::string::npos;
}

void setValues(sMain& m, float fps, float maxFps, bool frameWait, bool pause, float speed) {
    m.mFps = fps;
    m.mMaxFps = maxFps;
    m.resetFrameTiming(frameWait);
    m.mPause = pause;
    m.mGlobalSpeed = speed;
}

TEST_F(MainSystemTest, ConfigurationHoldsOnlyTheConfigurationValues) {
    sMain& m = makeMain();
    setValues(m, 30.0f, 120.0f, true, true, 2.0f);
    const std::string text = save(m, true);
    EXPECT_NE(text.find("Corvane Config 1.0"), std::string::npos);
    for (const char* p : {"mFps", "mMaxFps", "mFrameWait"}) EXPECT_TRUE(mentions(text, p)) << p;
    for (const char* p : {"mPause", "mGlobalSpeed", "mJobThreadNum", "mTimer", "mActualFps"})
        EXPECT_FALSE(mentions(text, p)) << p;

    setValues(m, 60.0f, 3000.0f, false, false, 0.5f);
    ASSERT_TRUE(load(m, text, true));
    EXPECT_EQ(m.mFps, 30.0f);
    EXPECT_EQ(m.mMaxFps, 120.0f);
    EXPECT_TRUE(m.mFrameWait);
    EXPECT_FALSE(m.mPause) << "not in the configuration";
    EXPECT_EQ(m.mGlobalSpeed, 0.5f);
}

TEST_F(MainSystemTest, SceneLeavesTheConfigurationOut) {
    sMain& m = makeMain();
    setValues(m, 30.0f, 120.0f, true, true, 2.0f);
    const std::string text = save(m, false);
    EXPECT_NE(text.find("Corvane Scene 1.0"), std::string::npos);
    for (const char* p : {"mPause", "mJobThreadNum"}) EXPECT_TRUE(mentions(text, p)) << p;
    for (const char* p : {"mFps", "mMaxFps", "mFrameWait", "mTimer", "mBuildVersion"})
        EXPECT_FALSE(mentions(text, p)) << p;

    setValues(m, 60.0f, 3000.0f, false, false, 0.5f);
    ASSERT_TRUE(load(m, text, false));
    EXPECT_TRUE(m.mPause);
    EXPECT_EQ(m.mFps, 60.0f) << "not in the scene";
    EXPECT_FALSE(m.mFrameWait);
}

TEST_F(MainSystemTest, UnreadableStreamsAndForeignDocumentsLoadNothing) {
    sMain& m = makeMain();
    setValues(m, 30.0f, 120.0f, true, false, 1.0f);
    std::string text = save(m, true);
    setValues(m, 50.0f, 500.0f, false, false, 1.0f);

    EXPECT_FALSE(m.loadConfig(nullptr));
    JxMemoryStream writeOnly;
    EXPECT_FALSE(m.loadConfig(&writeOnly));

    // A document of another class neither fills nor creates anything.
    const std::string ours = "type=\"sMain\"";
    const size_t at = text.find(ours);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, ours.size(), "type=\"JxMemoryStream\"");
    EXPECT_FALSE(load(m, text, true));
    EXPECT_FALSE(load(m, "<class name=\"Corvane Config 1.0\"", true));
    EXPECT_EQ(m.mFps, 50.0f);
    EXPECT_EQ(m.mMaxFps, 500.0f);
    EXPECT_EQ(sMain::getInstance(), &m);
}

}  // namespace
