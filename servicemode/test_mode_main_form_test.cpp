#include "servicemode/test_mode_main_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/file/file.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "platform/desktop/desktop_board.h"
#include "platform/desktop/input_script.h"
#include "platform/io/board_driver.h"
#include "platform/io/rkv_io.h"
#include "platform/io/xio.h"
#include "servicemode/gdi_surface.h"
#include "servicemode/test_mode_backends.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_program.h"
#include "servicemode/zq_test_support.h"

namespace {

// Loads the generated Japanese language file into the program's store.
void loadGeneratedLanguage() {
    std::vector<uint8_t> bytes;
    const std::string path = std::string(JX_DATA_DIR) + "/TestModeLaungage/Laungage_jpn_sjis.txt";
    ASSERT_TRUE(os::readWholeFile(path.c_str(), CTestModeLanguage::kMaxFileSize, &bytes)) << path;
    ASSERT_TRUE(getTestModeLanguage().parse(std::string(bytes.begin(), bytes.end())));
}

std::string category(const char* name, int32_t index) {
    int32_t count = 0;
    const char* const* s = getCategoryByName(name, &count);
    return categoryString(s, count, index);
}

// The program's framework on a 640 x 480 screen, the buttons read through an I/O object whose
// boards the test plays (raw pad words of the input script), and recording callbacks.
class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        zq::resetSettings();
        loadGeneratedLanguage();
        setLargeScreen(false);
        setBuildStamp("Jan  1 2026", "12:00:00");
        ASSERT_TRUE(xio_set_board_driver(&board));
        io = createRkvIO("COM2", 0);
        ASSERT_NE(io, nullptr);
        ASSERT_EQ(io->open(), 0);
        zq::setTestModeIO(io);
        setExitState(kExitRunning);
        context = createTestModeFramework();
        context->setRenderText(&text);
        context->setRenderSprite(&sprite);
        context->setInput(&input);
    }
    void TearDown() override {
        destroyTestModeFramework();
        zq::setTestModeIO(nullptr);
        if (io) io->release();
        xio_set_board_driver(nullptr);
        // Back to the store a program starts with (unread, the default file), not a parsed-but-empty
        // one that a later load would take as done.
        getTestModeLanguage().restart(CTestModeLanguage::kDefaultPath);
        setBuildStamp(nullptr, nullptr);
        setLargeScreen(true);
        zq::resetSettings();
    }
    // One frame with the raw pad word `pad` held on side 1 (input script bits).
    int32_t frame(uint32_t pad = 0) {
        board.mInput[0][0] = desktopInputWordOfPad(pad);
        io->update();
        text.calls.clear();
        sprite.calls.clear();
        const int32_t result = context->step();
        context->draw();
        return result;
    }
    int32_t press(uint32_t pad) {
        const int32_t result = frame(pad);
        return result ? result : frame(0);
    }
    zq::ZQTestModeWindowList* menu() {
        return static_cast<zq::ZQTestModeSelectForm*>(context->getMainForm())->getList();
    }

    XioRegisterBoard board;
    RkvIO_FastIO* io = nullptr;
    zq::ZQTestModeContext* context = nullptr;
    zq::test::RecordingText text;
    zq::test::RecordingSprite sprite;
    zq::ZQTestModeInput_WinAPI input;
};

constexpr uint32_t kPadUp = 0x0010, kPadDown = 0x0040, kPadService = 0x0001, kPadStart = 0x0008;
constexpr uint32_t kPadButton1 = 0x8000;

TEST_F(MainMenuTest, SwitchesReachTheFrameworkAsButtons) {
    const struct {
        uint32_t pad;
        uint32_t buttons;
    } cases[] = {{kPadUp, zq::kButtonUp},
                 {kPadDown, zq::kButtonDown},
                 {kPadService, zq::kButtonDown},
                 {kPadStart, zq::kButtonCancel},
                 {kPadButton1, zq::kButtonDecide | zq::kButtonValueUp},
                 {0x0080, zq::kButtonLeft | zq::kButtonValueDown},
                 {0x0020, zq::kButtonRight | zq::kButtonValueUp},
                 {kPadTest, zq::kButtonTest | zq::kButtonDecide | zq::kButtonValueUp},
                 {0x1000, 0}};  // button 2 means nothing here
    frame();
    for (const auto& c : cases) {
        board.mInput[0][0] = desktopInputWordOfPad(c.pad);
        io->update();
        EXPECT_EQ(input.readRaw(), c.buttons) << "pad " << std::hex << c.pad;
    }
    board.mInput[1][0] = desktopInputWordOfPad(kPadStart);  // the second board counts as well
    board.mInput[0][0] = 0;
    io->update();
    EXPECT_EQ(input.readRaw(), uint32_t(zq::kButtonCancel));
}

TEST_F(MainMenuTest, NoButtonsWithoutAReadyIOObject) {
    frame();
    zq::setTestModeIO(nullptr);
    board.mInput[0][0] = desktopInputWordOfPad(kPadButton1);
    io->update();
    EXPECT_EQ(input.readRaw(), 0u);
    zq::setTestModeIO(io);
    EXPECT_NE(input.readRaw(), 0u);
}

TEST_F(MainMenuTest, ServiceButtonMovesTheCursorAndTheTestSwitchDecides) {
    frame();
    EXPECT_EQ(menu()->getCursor(), 0);
    press(kPadService);
    press(kPadService);
    EXPECT_EQ(menu()->getCursor(), 2);
    press(kPadUp);
    press(kPadUp);
    press(kPadUp);
    EXPECT_EQ(menu()->getCursor(), CTestModeForm_Main::kExitItem);  // wrapped to the last row
    EXPECT_EQ(frame(kPadTest), 1);  // the exit item ends the main menu
}

TEST_F(MainMenuTest, ExitItemEndsTheProgramOnceTheRecordsAreIdle) {
    frame();
    press(kPadUp);
    EXPECT_EQ(stepTestMode(), 0);  // nothing pressed: runs on
    EXPECT_EQ(getExitState(), kExitRunning);
    board.mInput[0][0] = desktopInputWordOfPad(kPadButton1);
    io->update();
    EXPECT_EQ(stepTestMode(), 0);  // the menu ends: the records are being written
    EXPECT_EQ(getExitState(), kExitSaving);
    text.calls.clear();
    drawTestMode();
    EXPECT_TRUE(text.calls.empty());  // nothing drawn while saving
    EXPECT_EQ(stepTestMode(), 1);     // every record set idle: quit
    EXPECT_EQ(getExitState(), kExitFinished);
    EXPECT_EQ(stepTestMode(), 0);
}

TEST_F(MainMenuTest, MenuTextsComeFromTheLanguageFile) {
    frame();
    frame();
    EXPECT_EQ(getTitleWindow(0)->getText(), category("MAIN_OTHER_NETWORK", 0));
    EXPECT_EQ(getTitleWindow(1)->getText(), category("MAIN_OTHER_NETWORK", 1));
    EXPECT_STREQ(getTitleWindow(2)->getText(), "");
    for (int32_t row = 0; row < 9; ++row)
        EXPECT_EQ(menu()->getCellText(row, 0), category("MAIN_ITEM_NETWORK", row));
    press(kPadDown);
    press(kPadDown);
    frame();
    EXPECT_EQ(getInstructionWindow()->getCellText(0, 0), category("MAIN_OTHER_NETWORK", 6));
    EXPECT_EQ(getInstructionWindow()->getCellText(1, 0), category("MAIN_OTHER_NETWORK", 7));
    // The explanation block shows the 12 strings after "[tag:SELECTION]", in yellow.
    const int32_t at = findStringInCategory("EXPLANE", "[tag:SELECTION]");
    ASSERT_GE(at, 0);
    EXPECT_EQ(getExplanationWindow()->getCellText(0, 0), category("EXPLANE", at + 1));
    EXPECT_EQ(getExplanationWindow()->getCellText(3, 2), category("EXPLANE", at + 12));
    EXPECT_FLOAT_EQ(getExplanationWindow()->getCellColour(0, 0).blue, 0);
    // The version window.
    const zq::test::TextCall* version = text.find("1.01JPN Jan  1 2026 12:00:00");
    ASSERT_NE(version, nullptr);
    EXPECT_FLOAT_EQ(version->request.red, 1);
    EXPECT_FLOAT_EQ(version->request.blue, 0);
}

TEST_F(MainMenuTest, ExplanationWithoutMarkerShowsTheFirst12Strings) {
    frame();
    setExplanation("NO_SUCH_GROUP", 0);
    getExplanationWindow()->update(context);
    EXPECT_EQ(getExplanationWindow()->firstString(), 0);
    EXPECT_EQ(getExplanationWindow()->getCellText(0, 0), category("EXPLANE", 0));
    setExplanation("EXIT", 3);
    EXPECT_EQ(getExplanationWindow()->firstString(),
              findStringInCategory("EXPLANE", "[tag:EXIT]") + 1);
}

TEST_F(MainMenuTest, InstructionBoxIsFramedOnlyWithText) {
    frame();
    frame();
    ASSERT_EQ(sprite.calls.size(), 4u);
    const float top = 0.2f - 0.03f, bottom = top + 2 * (32.0f / 480) + 0.06f;
    const zq::ZQTestModeSpriteRequest& first = sprite.calls[0];
    EXPECT_EQ(first.kind, zq::kSpriteLine);
    EXPECT_FLOAT_EQ(first.x1, -0.95f);
    EXPECT_FLOAT_EQ(first.x2, 0.95f);
    EXPECT_FLOAT_EQ(first.y1, top);
    EXPECT_FLOAT_EQ(sprite.calls[1].y1, bottom);
    EXPECT_FLOAT_EQ(sprite.calls[3].x1, 0.95f);
    // Without texts: no frame (drawn by the box without the menu's refresh).
    setInstructionTexts("", "", 4, 1);
    sprite.calls.clear();
    getInstructionWindow()->draw(context);
    EXPECT_TRUE(sprite.calls.empty());
    setInstructionTexts("x", nullptr, 4, 1);
    getInstructionWindow()->draw(context);
    ASSERT_EQ(sprite.calls.size(), 4u);
    EXPECT_FLOAT_EQ(sprite.calls[0].y1, 0.5f - 0.03f);
    EXPECT_EQ(getInstructionWindow()->getCellText(1, 0),
              std::string(""));  // null left it as it was
    // The second line alone is text enough for the frame.
    setInstructionTexts("", "y", 4, 0);
    sprite.calls.clear();
    getInstructionWindow()->draw(context);
    ASSERT_EQ(sprite.calls.size(), 4u);
    EXPECT_FLOAT_EQ(sprite.calls[0].y1, top);
}

TEST_F(MainMenuTest, TitleAndInstructionColours) {
    setTitleTexts("a", nullptr, "c", 2);
    EXPECT_STREQ(getTitleWindow(0)->getText(), "a");
    EXPECT_FLOAT_EQ(getTitleWindow(1)->getColour().blue, 0);  // yellow for all three
    setTitleTexts(nullptr, nullptr, nullptr, 4);
    EXPECT_FLOAT_EQ(getTitleWindow(2)->getColour().blue, 1);  // index 4: white
    EXPECT_STREQ(getTitleWindow(2)->getText(), "c");
    setInstructionTexts("x", "y", 4, 0);
    EXPECT_FLOAT_EQ(getInstructionWindow()->getCellColour(0, 0).green, 0);  // index 4: red
    setInstructionTexts("x", "y", 1, 0);
    EXPECT_FLOAT_EQ(getInstructionWindow()->getCellColour(1, 0).red, 0);  // black
}

// The main menu as the program draws it, compared with tests/golden/servicemode_main_menu.png.
TEST_F(MainMenuTest, GoldenScreenshot) {
    GdiFont font;
    if (!font.open()) GTEST_SKIP() << "no font file";
    GdiSurface surface(640, 480);
    surface.selectFont(&font);
    zq::ZQTestModeRenderText_WinAPI textOut(0, &surface);
    zq::ZQTestModeRenderSprite_WinAPI spriteOut(0, &surface);
    context->setRenderText(&textOut);
    context->setRenderSprite(&spriteOut);
    frame();
    press(kPadDown);
    surface.fillRect(0, 0, 640, 480, 0);  // as the program does before each frame's drawing
    frame();
    std::vector<gpu::Rgba8> rgba;
    for (int32_t i = 0; i < 640 * 480; ++i) {
        const uint32_t p = surface.pixels()[i];
        rgba.push_back({uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    }
    gpu::test::expectMatchesGolden("servicemode_main_menu.png", rgba, 640, 480, 0);
}

}  // namespace
