// The frame recording of the full render system with the systems it draws: units in the
// "Common" and "Overlay" passes, the camera system's viewports into the primary scene, the
// system menu, and the primary scene's image copied out to the display last. Absent systems
// leave their passes out. Also the camera system's screen rectangle after a device reset, a
// frame finished while it is recorded, and the primitive system's link to the renderer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/tool_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_primitive_link.h"
#include "engine/render/render_record_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/render_system_test_support.h"
#include "engine/render/texture.h"

namespace {

constexpr uint32_t kTechnique = 0x12345;

// What a drawn unit found on the context.
struct UnitDraw {
    uint32_t view;
    uint32_t pass;
    bool hasScene;
    const nDraw::RenderTargetView* colourTarget;
    JxRect viewport;
    float viewX;  // translation x of the context's view matrix, 0 without a camera
};

// A draw of 10 + the view number vertices, so each pass's draw can be told apart.
void drawMarker(cDraw* context, uint32_t vertices) {
    context->setTechnique(kTechnique, 0);
    context->beginDraw();
    context->allocVertices(vertices, 16);
    context->endDraw();
}

// Draws a marker in every pass it is asked into and notes the context's state.
class uWireProbe : public cUnit {
    JX_DECLARE_CLASS(uWireProbe)
public:
    void draw(cDraw* context) override {
        const JxMatrix44* view = context->getViewMatrix();
        draws.push_back({context->getViewNumber(), context->getScenePass(),
                         context->getScene() != nullptr, context->getColourTarget(0),
                         context->getViewport(), view ? view->m[3][0] : 0.0f});
        drawMarker(context, 10 + context->getViewNumber());
    }
    std::vector<UnitDraw> draws;
};

// A camera whose view matrix is a translation by (-5, 0, 0).
class uWireCamera : public uCamera {
    JX_DECLARE_CLASS(uWireCamera)
public:
    JxMatrix44 getViewMatrix() override {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[3][0] = -5.0f;
        return m;
    }
    JxMatrix44 getProjectionMatrix() override { return JxMatrix44::identity(); }
};

// A tool system whose menu draws a marker of 30 vertices, after an optional action.
class sWireTool : public sToolBase {
    JX_DECLARE_CLASS(sWireTool)
public:
    void drawMenu(cDraw* draw) override {
        ++menus;
        if (onMenu) onMenu();
        drawMarker(draw, 30);
    }
    uint32_t menus = 0;
    std::function<void()> onMenu;
};

}  // namespace

JX_DEFINE_CLASS(uWireProbe, cUnit, 0);
JX_DEFINE_CLASS(uWireCamera, uCamera, 0);
JX_DEFINE_CLASS(sWireTool, sToolBase, 0);

namespace {

using render_record_test::HalfDecoder;

// The unit system's renderer side: every unit whose view mask holds the context's view.
class ViewBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw* context) override {
        return {0xffff, context->getViewNumber(), 0, 0};
    }
    void beginUnitDraw(cDraw*, uint32_t) override {}
    cDraw* getThreadContext(uint32_t) override { return nullptr; }
    void endUnitDraw(cDraw*, uint32_t) override {}
};

class RecordFrameTest : public render_system_test::FullRenderFixture {
protected:
    void SetUp() override {
        FullRenderFixture::SetUp();
        start(sRender::kCreateNoRenderingThread);
        settle();
        mRender->setFramePasses(true);
        mRender->mDraw.setShaderSource(&mShaders);
        sUnit::setDrawBackend(&mBackend);
    }
    void TearDown() override {
        sUnit::setDrawBackend(nullptr);
        mTool.reset();
        mCamera.reset();
        if (mUnits) mUnits->clearAll();
        mUnits.reset();
        FullRenderFixture::TearDown();
    }

    void addUnits() { mUnits = std::make_unique<sUnit>(); }
    // A probe drawn in viewport 0 and in the "Overlay" and "Common" views.
    uWireProbe* addProbe() {
        auto* probe = new uWireProbe;
        probe->mDrawMode = 1;
        EXPECT_TRUE(mUnits->addUnit(1, probe));
        probe->setState(cUnit::kStateActive);
        probe->setDrawFlag(true);
        probe->setDraw2Flag(true);
        probe->setDrawView((1u << 0) | (1u << sCamera::kOverlayView) |
                           (1u << sCamera::kCommonView));
        return probe;
    }
    // The camera system with a camera bound to viewport 0 (visible, full screen).
    void addCameraSystem() {
        mCamera = std::make_unique<sCamera>();
        if (!mUnits) return;
        auto* camera = new uWireCamera;
        EXPECT_TRUE(mUnits->addUnit(0, camera));
        camera->setState(cUnit::kStateActive);
        ASSERT_TRUE(mCamera->bindCamera(0, camera));
        mCamera->update();
    }

    // Records one frame and answers its played top-level entries ("text@pass").
    std::vector<HalfDecoder::Item> recordOne() {
        mRender->beginFrame();
        mRender->recordFrame();
        HalfDecoder decoder(*mRender, mRender->getCurrentHalf());
        return decoder.playedItems();
    }
    static std::vector<std::string> texts(const std::vector<HalfDecoder::Item>& items) {
        std::vector<std::string> out;
        for (const HalfDecoder::Item& item : items)
            out.push_back(item.text + "@" + std::to_string(item.key >> 27));
        return out;
    }

    draw_test::TestShaders mShaders;
    ViewBackend mBackend;
    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<sCamera> mCamera;
    std::unique_ptr<sWireTool> mTool;
};

// The primary scene's image copied out, then drawn onto the display's back buffer, which its
// presentation rectangle covers whole: nothing clears it first.
const std::vector<std::string> kDisplayOutput = {"copy@23", "draw(4)@23"};

TEST_F(RecordFrameTest, PassesOfAFrameWithACameraAndAUnitInCommonAndOverlay) {
    addUnits();
    uWireProbe* probe = addProbe();
    addCameraSystem();
    mTool = std::make_unique<sWireTool>();
    const std::vector<HalfDecoder::Item> items = recordOne();
    const std::vector<std::string> got = texts(items);
    mRender->present();

    // Sorted: the "Common" units and the viewport's scene in pass 0, then the overlay passes
    // in pass 23, the display output last.
    ASSERT_EQ(got.size(), 6u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "branch Common{draw(19);}@0");
    EXPECT_EQ(got[1].rfind("branch Scene{", 0), 0u) << got[1];
    EXPECT_NE(got[1].find("draw(10);"), std::string::npos)
        << "the unit drawn in viewport 0: " << got[1];
    EXPECT_EQ(got[2], "branch Overlay{draw(18);}@23");
    EXPECT_EQ(got[3], "branch SysMenu{draw(30);}@23");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 4, got.end()), kDisplayOutput);
    // The viewport's scene sorts by its priority behind the "Common" pass; the display output
    // by the highest priority behind everything else.
    EXPECT_EQ(items[1].key & 0x7FFFFFF, 7u);
    EXPECT_EQ(items[5].key & 0x7FFFFFF, cDraw::kHighestPriority);
    EXPECT_EQ(mTool->menus, 1u);
    // The display output drew onto the display's back buffer.
    EXPECT_EQ(mRender->mDraw.getColourTarget(0), mRender->getDisplayBackBuffer(0));

    // The unit saw each pass's set-up.
    nDraw::Scene* scene = mRender->getPrimaryScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(probe->draws.size(), 3u);
    const UnitDraw& common = probe->draws[0];
    EXPECT_EQ(common.view, sCamera::kCommonView);
    EXPECT_EQ(common.pass, 0u);
    EXPECT_FALSE(common.hasScene);
    const UnitDraw& viewport = probe->draws[1];
    EXPECT_EQ(viewport.view, 0u);
    EXPECT_TRUE(viewport.hasScene) << "drawn into the primary scene";
    EXPECT_FLOAT_EQ(viewport.viewX, -5.0f) << "with the bound camera's view";
    const UnitDraw& overlay = probe->draws[2];
    EXPECT_EQ(overlay.view, sCamera::kOverlayView);
    EXPECT_EQ(overlay.pass, 23u);
    EXPECT_EQ(overlay.colourTarget, scene->getFinalTarget()->getRenderTargetView(0));
    const JxPoint screen = mRender->getScreenSize();
    EXPECT_EQ(overlay.viewport.right, screen.x);
    EXPECT_EQ(overlay.viewport.bottom, screen.y);
    EXPECT_EQ(mRender->mDraw.getStackDepth(), 0u);
}

TEST_F(RecordFrameTest, AbsentSystemsLeaveTheirPassesOut) {
    struct Case {
        const char* name;
        bool units, camera, tool;
        std::vector<std::string> before;  // what precedes the display output
    };
    const Case cases[] = {
        {"nothing", false, false, false, {}},
        {"units only",
         true,
         false,
         false,
         {"branch Common{draw(19);}@0", "branch Overlay{draw(18);}@23"}},
        {"tool only", false, false, true, {"branch SysMenu{draw(30);}@23"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.units) {
            addUnits();
            addProbe();
        }
        if (c.camera) addCameraSystem();
        if (c.tool) mTool = std::make_unique<sWireTool>();
        std::vector<std::string> expected = c.before;
        expected.insert(expected.end(), kDisplayOutput.begin(), kDisplayOutput.end());
        EXPECT_EQ(texts(recordOne()), expected);
        mRender->present();
        mTool.reset();
        mCamera.reset();
        if (mUnits) mUnits->clearAll();
        mUnits.reset();
    }
}

TEST_F(RecordFrameTest, ScreenDrawnOntoAViewFillsTheWholeViewFromTheSceneOutput) {
    std::shared_ptr<gpu::Surface> surface = gpu::Surface::create(320, 180, gpu::Format::X8R8G8B8);
    ASSERT_NE(surface, nullptr);
    auto* view = new nDraw::RenderTargetView(surface, 320, 180);
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase == 1) r.drawToView(r.mDraw, view);
    });
    const std::vector<std::string> got = texts(recordOne());
    // The view's quad comes after the overlay, before the display output.
    const std::vector<std::string> expected = {"draw(4)@23", "copy@23", "draw(4)@23"};
    EXPECT_EQ(got, expected);
    mRender->present();

    // A null view or a frame without primary scene draws nothing.
    mRender->setRecordFunction([](sRender& r, uint32_t phase) {
        if (phase == 1) r.drawToView(r.mDraw, nullptr);
    });
    EXPECT_EQ(texts(recordOne()), kDisplayOutput);
    mRender->present();
    mRender->setRecordFunction(nullptr);
    view->release();
}

TEST_F(RecordFrameTest, ViewDrawTargetsTheViewOverItsWholeSize) {
    std::shared_ptr<gpu::Surface> surface = gpu::Surface::create(200, 120, gpu::Format::X8R8G8B8);
    auto* view = new nDraw::RenderTargetView(surface, 200, 120);
    nDraw::RenderTargetView* target = nullptr;
    JxRect viewport{};
    mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
        if (phase != 1) return;
        r.drawToView(r.mDraw, view);
        target = r.mDraw.getColourTarget(0);
        viewport = r.mDraw.getViewport();
    });
    recordOne();
    mRender->present();
    mRender->setRecordFunction(nullptr);
    EXPECT_EQ(target, view);
    EXPECT_EQ(viewport.left, 0);
    EXPECT_EQ(viewport.top, 0);
    EXPECT_EQ(viewport.right, 200);
    EXPECT_EQ(viewport.bottom, 120);
    view->release();
}

TEST_F(RecordFrameTest, CameraClearsWhatItsViewportsLeaveBlank) {
    addUnits();
    addCameraSystem();
    mCamera->getViewport(0).mMode = sCamera::kModeLeft;
    mCamera->mBlankColor = 0xff0000ff;  // red 1
    mCamera->update();
    const std::vector<std::string> got = texts(recordOne());
    mRender->present();
    // The right half is cleared in the overlay pass, before anything else drawn there.
    ASSERT_EQ(got.size(), 6u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "branch Common{}@0");
    EXPECT_EQ(got[1].rfind("branch Scene{", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "clear(1,draw(4))@23");
    EXPECT_EQ(got[3], "branch Overlay{}@23");
}

TEST_F(RecordFrameTest, RecordHookPhasesRunAmongTheFramesPassesOrAlone) {
    addUnits();
    uWireProbe* probe = addProbe();
    addCameraSystem();
    mRender->setRecordFunction(
        [](sRender& r, uint32_t phase) { drawMarker(&r.mDraw, 60 + phase); });
    // Phase 0 after the viewports (at the last viewport's priority), phase 1 after the overlay.
    std::vector<std::string> got = texts(recordOne());
    mRender->present();
    ASSERT_EQ(got.size(), 7u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "branch Common{draw(19);}@0");
    EXPECT_EQ(got[1].rfind("branch Scene{", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "draw(60)@0");
    EXPECT_EQ(got[3], "branch Overlay{draw(18);}@23");
    EXPECT_EQ(got[4], "draw(61)@23");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.end()), kDisplayOutput);
    EXPECT_EQ(probe->draws.size(), 3u);

    // Without the frame's own passes the hook's are the frame.
    probe->draws.clear();
    mRender->setFramePasses(false);
    EXPECT_EQ(texts(recordOne()), (std::vector<std::string>{"draw(60)@11", "draw(61)@11"}));
    mRender->present();
    EXPECT_TRUE(probe->draws.empty());
}

TEST_F(RecordFrameTest, CameraScreenRectFollowsEachDeviceReset) {
    mCamera = std::make_unique<sCamera>();
    struct Step {
        const char* name;
        uint32_t aspect;
    };
    const Step steps[] = {{"lost device", sRender::kAspectDefault},
                          {"4:3 screen", sRender::kAspect4x3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        mCamera->setScreenRect({1, 2, 3, 4});
        mRender->setAspect(step.aspect);
        const uint32_t resets = mRender->getResetCount();
        mRender->addDisplayFlags(sRender::kDisplayLost);
        mRender->updateDisplay();
        ASSERT_EQ(mRender->getDisplayFlags(), 0u);
        EXPECT_GT(mRender->getResetCount(), resets);
        const JxPoint screen = mRender->getScreenSize();
        const JxRect& rect = mCamera->getScreenRect();
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, screen.x);
        EXPECT_EQ(rect.bottom, screen.y);
    }
    // Without a reset the rectangle is left alone.
    mCamera->setScreenRect({1, 2, 3, 4});
    mRender->updateDisplay();
    EXPECT_EQ(mCamera->getScreenRect().right, 3);
}

TEST_F(RecordFrameTest, AResetToAScreenWithNoAreaLeavesTheCameraScreenRect) {
    mCamera = std::make_unique<sCamera>();
    struct Step {
        const char* name;
        uint32_t aspect;
        JxPoint backBuffer;
        JxPoint screen;  // what the aspect rule makes of the back buffer
    };
    // 4:3 of 8 x 2: height 2, width 8/3 rounded down to a multiple of 8.
    const Step steps[] = {{"no back buffer", sRender::kAspectDefault, {0, 0}, {0, 0}},
                          {"no screen width", sRender::kAspect4x3, {8, 2}, {0, 2}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        mRender->setAspect(step.aspect);
        mRender->updateDisplay();
        mCamera->setScreenRect({1, 2, 3, 4});
        mRender->toggleFullScreen(false, step.backBuffer, true);
        ASSERT_EQ(mRender->getScreenSize().x, step.screen.x);
        ASSERT_EQ(mRender->getScreenSize().y, step.screen.y);
        const uint32_t resets = mRender->getResetCount();
        mRender->updateDisplay();
        ASSERT_EQ(mRender->getDisplayFlags(), 0u);
        EXPECT_GT(mRender->getResetCount(), resets);
        const JxRect& rect = mCamera->getScreenRect();
        EXPECT_EQ(rect.left, 1);
        EXPECT_EQ(rect.top, 2);
        EXPECT_EQ(rect.right, 3);
        EXPECT_EQ(rect.bottom, 4);
    }
    // A screen with an area again takes the rectangle.
    mRender->setAspect(sRender::kAspectDefault);
    mRender->toggleFullScreen(false, {640, 480}, true);
    mRender->updateDisplay();
    EXPECT_EQ(mCamera->getScreenRect().right, 640);
    EXPECT_EQ(mCamera->getScreenRect().bottom, 480);
}

TEST_F(RecordFrameTest, FinishingTheFrameWhileItIsRecordedPlaysItAtItsPresent) {
    // What the shader system does when it switches packages in its per-frame update.
    std::vector<std::string> played;
    mRender->setPlaybackFunction([&](sRender& r, uint32_t half) {
        HalfDecoder decoder(r, half);
        std::string text;
        for (const HalfDecoder::Item& item : decoder.playedItems()) text += item.text + ";";
        played.push_back(text);
    });
    mTool = std::make_unique<sWireTool>();
    sRender& render = *mRender;
    mTool->onMenu = [&] {
        render.finishFrame();
        render.clearAll();
        EXPECT_TRUE(render.isFrameInFlight());
    };
    for (int i = 0; i < 3; ++i) {
        recordOne();
        EXPECT_TRUE(played.empty()) << "nothing played while recording";
        mRender->present();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0], "branch SysMenu{draw(30);};copy;draw(4);");
        played.clear();
    }
}

TEST_F(RecordFrameTest, PrimitiveSystemGetsTheRenderersLinkUnlessItHasItsOwn) {
    sPrimitive primitives;
    ASSERT_EQ(sPrimitive::getInstance(), &primitives);
    recordOne();
    mRender->present();
    EXPECT_EQ(&primitives.getLink(), &RenderPrimitiveLink::get());

    struct OwnLink : sPrimitive::Link {};
    OwnLink own;
    primitives.setLink(&own);
    recordOne();
    mRender->present();
    EXPECT_EQ(&primitives.getLink(), &own);
    primitives.setLink(nullptr);
}

TEST_F(RecordFrameTest, PrimitiveLinkReadsTheContextsSceneAndCamera) {
    nDraw::Scene* scene = mRender->getPrimaryScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->mpDepthTexture, nullptr);
    RenderPrimitiveLink& link = RenderPrimitiveLink::get();
    draw_test::ContextFixture f;
    sPrimitive::SceneTextures textures;

    // No scene, no camera.
    EXPECT_FALSE(link.getSceneTextures(f.draw, &textures));
    EXPECT_EQ(link.getViewMatrix(f.draw), nullptr);
    link.setScenePass(f.draw, 16, false);
    EXPECT_EQ(f.draw.getScenePass(), 16u);
    EXPECT_EQ(f.draw.getColourTarget(0), nullptr);

    f.draw.setViewNumber(sCamera::kCommonView);  // no per-frame scene preparation
    f.draw.beginScene(scene, 1, "Scene");
    ASSERT_TRUE(link.getSceneTextures(f.draw, &textures));
    EXPECT_EQ(textures.first, scene->mpDepthTexture);
    EXPECT_EQ(textures.second, scene->getPassResult(20));
    EXPECT_NE(textures.second, nullptr);
    EXPECT_EQ(textures.reduction, scene->mpMainTargetReduction != nullptr);

    link.setScenePass(f.draw, 16, false);
    EXPECT_EQ(f.draw.getScenePass(), 16u);
    EXPECT_EQ(f.draw.getColourTarget(0), scene->getTargetSurface(16, 0))
        << "the pass's targets bound";

    JxMatrix44 view = JxMatrix44::identity();
    view.m[3][1] = 7.0f;
    f.draw.setCamera(view, JxMatrix44::identity(), JxRect{0, 0, 64, 64}, 1.0f);
    const float* got = link.getViewMatrix(f.draw);
    ASSERT_NE(got, nullptr);
    EXPECT_FLOAT_EQ(got[13], 7.0f);
    f.draw.endScene();
}

}  // namespace
