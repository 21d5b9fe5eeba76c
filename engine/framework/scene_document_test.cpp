#include "engine/framework/scene_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/jx_stream.h"
#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"

namespace {

class SceneDocumentTest : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        sMain::setSingleThreadMode(true);
    }

    static std::string save(sMain& m, bool config) {
        JxMemoryStream out;
        EXPECT_TRUE(config ? saveConfigDocument(&m, &out) : saveSceneDocument(&m, &out));
        return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
    }
    static bool load(sMain& m, const std::string& text, bool config) {
        std::string copy = text;
        JxMemoryStream in(copy.data(), static_cast<uint32_t>(copy.size()), JxMemoryStream::kModeRead);
        return config ? loadConfigDocument(&m, &in) : loadSceneDocument(&m, &in);
    }
    // Values the configuration holds (first three) and the scene holds (the others).
    static void set(sMain& m, float fps, float maxFps, bool frameWait, bool pause, float border) {
        m.mFps = fps;
        m.mMaxFps = maxFps;
        m.resetFrameTiming(frameWait);
        m.mPause = pause;
        m.mDeltaTimeLimite = border;
    }
    static void expectValues(const sMain& m, float fps, float maxFps, bool frameWait, bool pause) {
        EXPECT_EQ(m.mFps, fps);
        EXPECT_EQ(m.mMaxFps, maxFps);
        EXPECT_EQ(m.mFrameWait, frameWait);
        EXPECT_EQ(m.mPause, pause);
    }
};

TEST_F(SceneDocumentTest, DocumentsRoundTripIntoAnotherMainSystem) {
    auto first = std::make_unique<sMain>();
    set(*first, 30.0f, 120.0f, true, true, 8.0f);
    const std::string config = save(*first, true);
    const std::string scene = save(*first, false);
    EXPECT_NE(config.find("<class name=\"Corvane Config 1.0\" type=\"sMain\">"), std::string::npos);
    EXPECT_NE(scene.find("<class name=\"Corvane Scene 1.0\" type=\"sMain\">"), std::string::npos);
    first.reset();

    sMain& second = makeMain();
    set(second, 60.0f, 3000.0f, false, false, 16.0f);
    ASSERT_TRUE(load(second, config, true));
    expectValues(second, 30.0f, 120.0f, true, false);
    ASSERT_TRUE(load(second, scene, false));
    expectValues(second, 30.0f, 120.0f, true, true);
    EXPECT_EQ(second.mDeltaTimeLimite, 16.0f) << "not saved in either document";

    // Each document read as the other finds nothing it may apply.
    set(second, 50.0f, 500.0f, false, false, 16.0f);
    EXPECT_TRUE(load(second, config, false));
    EXPECT_TRUE(load(second, scene, true));
    expectValues(second, 50.0f, 500.0f, false, false);
}

TEST_F(SceneDocumentTest, MalformedDocumentsChangeNothing) {
    sMain& m = makeMain();
    set(m, 30.0f, 120.0f, true, true, 16.0f);
    const std::string config = save(m, true);
    const std::string scene = save(m, false);
    const std::string head = "<class name=\"Corvane Config 1.0\" type=\"sMain\">";
    const std::string fps = "<f32 name=\"mFps\" value=\"25\"/>";
    const std::string malformed[] = {
        "",
        "   \r\n\t",
        "Corvane Config 1.0",
        std::string("\0\xff\xfe<\x01", 5),
        "<array name=\"x\" type=\"f32\" count=\"0\"/>",
        head + fps,                                              // never closed
        head + fps + "</array>",                                 // wrong end tag
        head + "<f32 name=\"mFps\" value=\"25\"></bool></class>",  // crossed tags
        head + fps + "</class>" + head + fps + "</class>",       // a second root
        head + fps + "</class></class>",
        head + "<f32 name=\"mFps\" value=\"25",                  // cut inside a value
        head + fps + "<!-- open comment </class>",
    };
    for (bool asConfig : {true, false}) {
        for (const std::string& text : malformed) {
            set(m, 50.0f, 500.0f, false, false, 16.0f);
            EXPECT_FALSE(load(m, text, asConfig)) << text;
            expectValues(m, 50.0f, 500.0f, false, false);
        }
        // Every cut of a complete document.
        const std::string& whole = asConfig ? config : scene;
        const size_t end = whole.rfind("</class>");
        ASSERT_NE(end, std::string::npos);
        for (size_t n = 0; n < end + 8; ++n) {
            set(m, 50.0f, 500.0f, false, false, 16.0f);
            ASSERT_FALSE(load(m, whole.substr(0, n), asConfig)) << n;
            expectValues(m, 50.0f, 500.0f, false, false);
        }
        EXPECT_TRUE(load(m, whole.substr(0, end + 8), asConfig));
    }
}

TEST_F(SceneDocumentTest, UnusableStreamsAndObjectsFail) {
    sMain& m = makeMain();
    set(m, 30.0f, 120.0f, true, false, 16.0f);
    std::string config = save(m, true);
    set(m, 50.0f, 500.0f, false, false, 16.0f);

    EXPECT_FALSE(loadConfigDocument(&m, nullptr));
    EXPECT_FALSE(loadConfigDocument(nullptr, nullptr));
    JxMemoryStream writeOnly;
    EXPECT_FALSE(loadSceneDocument(&m, &writeOnly));
    EXPECT_FALSE(saveSceneDocument(nullptr, &writeOnly));
    EXPECT_FALSE(saveSceneDocument(&m, nullptr));
    JxMemoryStream readOnly(config.data(), static_cast<uint32_t>(config.size()),
                            JxMemoryStream::kModeRead);
    EXPECT_FALSE(saveConfigDocument(&m, &readOnly));

    // A complete document of another class loads nothing.
    const std::string ours = "type=\"sMain\"";
    config.replace(config.find(ours), ours.size(), "type=\"JxMemoryStream\"");
    EXPECT_FALSE(load(m, config, true));
    expectValues(m, 50.0f, 500.0f, false, false);
}

TEST(SceneDocument, CompletenessCheck) {
    struct Case {
        const char* text;
        bool complete;
    };
    const Case cases[] = {
        {"<class/>", true},
        {"<?xml version=\"1.0\"?>\n<class name=\"a\"><array><f32/></array></class>\n", true},
        {"<class><f32></f32></class>", true},
        {"<class><f32></class></f32>", false},
        {"<classref/>", false},
        {"<class/><class/>", false},
        {"<class>", false},
        {"</class>", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCompleteObjectDocument(c.text, static_cast<uint32_t>(std::strlen(c.text))),
                  c.complete)
            << c.text;
    EXPECT_FALSE(isCompleteObjectDocument(nullptr, 10));
}

}  // namespace
