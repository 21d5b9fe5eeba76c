// The whole service-mode program, headless, driven by the cabinet's switches on the simulated
// boards: settings changed, saved and the program left; the record files then hold what the
// game reads. Golden images of a settings form and the I/O test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"
#include "os/input/input.h"
#include "os/window/window.h"
#include "platform/io/xio.h"
#include "servicemode/gdi_surface.h"
#include "servicemode/keyboard_board.h"
#include "servicemode/test_mode_form_setting.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"
#include "servicemode/test_mode_platform.h"
#include "servicemode/test_mode_program.h"
#include "servicemode/test_mode_test_support.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sim::XioSwitch;
using sm_test::bytesOf;

// A script of steps run one per frame when due: switch presses (held two frames, then two
// frames released) and waits for a condition of the program.
class SwitchScript {
public:
    explicit SwitchScript(sim::XioBoardSim& board) : mBoard(board) {}

    SwitchScript& tap(XioSwitch sw, int times = 1, uint32_t player = 0) {
        for (int i = 0; i < times; ++i) {
            mSteps.push_back([this, sw, player] {
                mBoard.press(0, player, sw);
                return true;
            });
            idle(2);
            mSteps.push_back([this, sw, player] {
                mBoard.release(0, player, sw);
                return true;
            });
            idle(2);
        }
        return *this;
    }
    SwitchScript& testSwitch() {
        mSteps.push_back([this] {
            mBoard.setTest(0, true);
            return true;
        });
        idle(2);
        mSteps.push_back([this] {
            mBoard.setTest(0, false);
            return true;
        });
        return idle(2);
    }
    SwitchScript& hold(XioSwitch sw, uint32_t board, uint32_t player) {
        mSteps.push_back([this, sw, board, player] {
            mBoard.press(board, player, sw);
            return true;
        });
        return *this;
    }
    SwitchScript& release(XioSwitch sw, uint32_t board, uint32_t player) {
        mSteps.push_back([this, sw, board, player] {
            mBoard.release(board, player, sw);
            return true;
        });
        return *this;
    }
    SwitchScript& idle(int frames) {
        for (int i = 0; i < frames; ++i) mSteps.push_back([] { return true; });
        return *this;
    }
    SwitchScript& waitUntil(std::function<bool()> done) {
        mSteps.push_back([done] {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the record worker runs
            return false;
        });
        return *this;
    }
    SwitchScript& then(std::function<void()> action) {
        mSteps.push_back([action] {
            action();
            return true;
        });
        return *this;
    }

    static void beforeFrame(void* user, uint64_t) {
        auto* self = static_cast<SwitchScript*>(user);
        if (self->mNext < self->mSteps.size() && self->mSteps[self->mNext]()) ++self->mNext;
    }
    bool finished() const { return mNext == mSteps.size(); }

private:
    sim::XioBoardSim& mBoard;
    std::vector<std::function<bool()>> mSteps;
    size_t mNext = 0;
};

class ProgramFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(xio_set_board_driver(&board));
        settings.headless = true;
        settings.pauseMs = 0;
        settings.frames = 120000;  // a bound only: the script leaves by the exit item
        settings.runDirectory = dir.path();
        settings.languageFile =
            std::string(JX_DATA_DIR) + "/TestModeLaungage/Laungage_jpn_sjis.txt";
        settings.musicDirectory = JX_DATA_DIR;
        settings.audioOutput = "null";
        settings.beforeFrame = &SwitchScript::beforeFrame;
        settings.beforeFrameUser = &script;
    }
    void TearDown() override { xio_set_board_driver(nullptr); }

    static CTestModeForm_Main* mainForm() {
        zq::ZQTestModeContext* c = getTestModeContext();
        return c ? static_cast<CTestModeForm_Main*>(c->getMainForm()) : nullptr;
    }
    static bool inMainMenu() { return mainForm() && mainForm()->getActiveChild() < 0; }
    // The save question of main-menu row `item` has shown its outcome.
    static std::function<bool()> saved(int item) {
        return [item] {
            auto* form = static_cast<CTestModeSettingForm*>(mainForm()->getChild(item));
            return form->getSaveForm()->getPhase() == zq::ZQTestModeForm_ProcYesNo::kPhaseSucceeded;
        };
    }
    struct Picture {
        std::vector<gpu::Rgba8> pixels;
        uint32_t width = 0, height = 0;
    };
    // Keeps the picture of the last frame drawn.
    void capture(Picture* picture) {
        script.then([picture] {
            const GdiSurface* s = getBackBuffer();
            picture->width = uint32_t(s->width());
            picture->height = uint32_t(s->height());
            std::vector<gpu::Rgba8>* out = &picture->pixels;
            out->resize(size_t(s->width()) * size_t(s->height()));
            for (size_t i = 0; i < out->size(); ++i) {
                const uint32_t p = s->pixels()[i];
                (*out)[i] = gpu::Rgba8{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
            }
        });
    }
    // Reads the records of the run directory as the game does.
    bool readAsGame(const char* setName, uint32_t size, std::vector<uint8_t>* out) {
        if (recordFileInit(testModeRecordSettings(dir.path())) != kRecordDone) return false;
        const bool ok = sm_test::readAsGame(setName, size, out);
        recordFileShutdown();
        return ok;
    }

    os::test::TempDir dir;
    sim::XioBoardSim board;
    SwitchScript script{board};
    TestModeProgramSettings settings;
};

TEST_F(ProgramFlowTest, SettingsChangedWithTheSwitchesReachTheGame) {
    Picture systemPicture, ioPicture;
    script.idle(10)
        .tap(XioSwitch::kDown, 5)
        .tap(XioSwitch::kPush1)  // system settings
        .tap(XioSwitch::kRight)  // coin type: individual
        .tap(XioSwitch::kDown)
        .tap(XioSwitch::kLeft);  // coin setting 10: free play
    capture(&systemPicture);
    script.tap(XioSwitch::kDown, 4)
        .tap(XioSwitch::kPush1)  // exit: the save question
        .tap(XioSwitch::kUp)
        .tap(XioSwitch::kPush1)  // yes
        .waitUntil(saved(5))
        .tap(XioSwitch::kPush1)
        .waitUntil(&inMainMenu)
        .tap(XioSwitch::kDown)
        .tap(XioSwitch::kPush1)  // game settings
        .tap(XioSwitch::kRight)  // difficulty 3
        .tap(XioSwitch::kDown, 6)
        .tap(XioSwitch::kLeft)  // bonus game off
        .tap(XioSwitch::kDown)
        .tap(XioSwitch::kPush1)
        .tap(XioSwitch::kUp)
        .tap(XioSwitch::kPush1)
        .waitUntil(saved(6))
        .tap(XioSwitch::kPush1)
        .waitUntil(&inMainMenu)
        .tap(XioSwitch::kUp, 5)
        .tap(XioSwitch::kPush1)  // I/O test
        .hold(XioSwitch::kStart, 0, 0)
        .hold(XioSwitch::kPush3, 0, 1)
        .hold(XioSwitch::kUp, 1, 0)
        .idle(4);
    capture(&ioPicture);
    script.release(XioSwitch::kStart, 0, 0)
        .release(XioSwitch::kPush3, 0, 1)
        .release(XioSwitch::kUp, 1, 0)
        .idle(2)
        .testSwitch()  // back to the menu
        .waitUntil(&inMainMenu)
        .tap(XioSwitch::kDown, 7)
        // Exit: every record is written and the program ends (headless, the next frame), the
        // button still held.
        .hold(XioSwitch::kPush1, 0, 0);

    ASSERT_EQ(runTestModeProgram(settings), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(getExitState(), kExitFinished);
    EXPECT_LT(getFrameCount(), settings.frames);  // ended by the exit item, not the bound

    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    SYSTEMSETTING_VALUE system = sm_test::systemDefaults();
    system.word[kSysCoinType / 4] = 1;
    system.word[kSysCoin / 4] = 10;
    EXPECT_EQ(back, bytesOf(system));
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    GAMESETTING_VALUE game = sm_test::gameDefaults();
    game.word[kGameDifficulty / 4] = 3;
    game.word[kGameBonusGame / 4] = 0;
    EXPECT_EQ(back, bytesOf(game));
    ASSERT_TRUE(readAsGame("Ranking\\Log", 8, &back));

    // Text and shapes are drawn by our own rasteriser and font: the pictures are exact. The
    // screen is the cabinet's small one (no platform resolution value here).
    ASSERT_EQ(systemPicture.width, 640u);
    gpu::test::expectMatchesGolden("servicemode_system_settings_640x480.png", systemPicture.pixels,
                                   systemPicture.width, systemPicture.height, 0);
    ASSERT_EQ(ioPicture.width, 640u);
    gpu::test::expectMatchesGolden("servicemode_io_test_640x480.png", ioPicture.pixels,
                                   ioPicture.width, ioPicture.height, 0);
}

TEST_F(ProgramFlowTest, EveryMenuOpensAndLeadsBack) {
    std::vector<int> opened;
    script.idle(10);
    for (int item = 0; item < 8; ++item) {
        script.tap(XioSwitch::kPush1)
            .waitUntil([item] { return mainForm()->getActiveChild() == item; })
            .then([&opened, item] { opened.push_back(item); })
            .idle(4);
        // The I/O test ends only on the test switch; the others on the start button.
        if (item == 1)
            script.testSwitch();
        else
            script.tap(XioSwitch::kStart);
        script.waitUntil(&inMainMenu).tap(XioSwitch::kDown);
    }
    script.hold(XioSwitch::kPush1, 0, 0);  // exit: the program ends the next frame
    ASSERT_EQ(runTestModeProgram(settings), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(opened, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Leaving writes the records, unchanged.
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(sm_test::systemDefaults()));
}

// In a window the keyboard plays the boards, as the program sets it up: the keyboard made before
// video starts, key events coming in through the window's native events (SDL's offscreen
// driver). The arrows move the main menu's cursor, Left Control takes the exit row.
TEST_F(ProgramFlowTest, KeysInTheWindowMoveTheMainMenu) {
    if (!os::initVideo("offscreen", true)) GTEST_SKIP() << "no SDL offscreen video";
    os::quitVideo();
    xio_set_board_driver(nullptr);
    os::input::reset();
    KeyboardBoard keyboard;
    ASSERT_TRUE(xio_set_board_driver(&keyboard));
    settings.headless = false;
    settings.video = "offscreen";
    settings.frameSleepMs = 0;
    struct Run {
        SwitchScript* script;
        KeyboardBoard* keyboard;
    } run{&script, &keyboard};
    settings.beforeFrame = [](void* user, uint64_t frame) {
        auto* r = static_cast<Run*>(user);
        SwitchScript::beforeFrame(r->script, frame);
        r->keyboard->sample();
    };
    settings.beforeFrameUser = &run;
    // A key pressed for two frames, then released for two.
    auto press = [this](uint32_t usage, bool down) {
        script.then([usage, down] {
            ASSERT_TRUE(os::injectKeyEvent(os::getActiveWindow(), usage, down));
        });
    };
    auto key = [&](uint32_t usage) {
        press(usage, true);
        script.idle(2);
        press(usage, false);
        script.idle(2);
    };
    constexpr uint32_t kDown = 81, kUp = 82, kLeftControl = 224;
    std::vector<int32_t> cursor;
    auto note = [&] { script.then([&] { cursor.push_back(mainForm()->getList()->getCursor()); }); };
    script.idle(10);
    note();
    key(kDown);
    key(kDown);
    note();
    key(kUp);
    note();
    key(kUp);
    key(kUp);  // wraps to the exit row
    note();
    press(kLeftControl, true);  // the program ends while it is held
    ASSERT_EQ(runTestModeProgram(settings), 0);
    xio_set_board_driver(nullptr);
    os::input::reset();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(cursor, (std::vector<int32_t>{0, 2, 1, 8}));
    EXPECT_EQ(getExitState(), kExitFinished);
    EXPECT_LT(getFrameCount(), settings.frames) << "left by the exit row";
}

TEST_F(ProgramFlowTest, ClosingTheWindowWritesNothing) {
    settings.frames = 30;
    script.idle(10).tap(XioSwitch::kDown, 5).tap(XioSwitch::kPush1).tap(XioSwitch::kRight);
    ASSERT_EQ(runTestModeProgram(settings), 0);
    std::vector<uint8_t> back;
    EXPECT_FALSE(readAsGame("SystemSetting\\Log", 80, &back));
}

TEST_F(ProgramFlowTest, DamagedRecordGivesFactoryValuesAndIsNotWrittenBack) {
    // A system record with the coin setting out of range, stored as any writer would.
    ASSERT_EQ(recordFileInit(testModeRecordSettings(dir.path())), kRecordDone);
    {
        SYSTEMSETTING_VALUE bad = sm_test::systemDefaults();
        bad.word[kSysCoin / 4] = 1000;
        RecordSet set;
        ASSERT_EQ(set.prepareRecord(&bad, sizeof bad), kRecordDone);
        ASSERT_EQ(set.requestWrite("SystemSetting\\Log", "tmlog", -1, true), kRecordDone);
        ASSERT_EQ(sm_test::finish(set), kRecordDone);
    }
    recordFileShutdown();
    script.idle(10).tap(XioSwitch::kUp).tap(XioSwitch::kPush1);  // the exit row
    ASSERT_EQ(runTestModeProgram(settings), 0);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(sm_test::systemDefaults()));
}

}  // namespace

// A language file that cannot be used gives way to the other one that ships, then to the
// program's own English texts, each said once on stderr: the main menu is never left empty. Each
// run's main menu is the English file's, pixel for pixel.
TEST_F(ProgramFlowTest, AnUnusableLanguageFileGivesWayToTheOtherOneThenToTheProgramsOwnTexts) {
    auto readData = [](const char* name) {
        std::ifstream in(std::string(JX_DATA_DIR) + "/TestModeLaungage/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string japanese = readData("Laungage_jpn_sjis.txt");
    const std::string english = readData("Laungage_eng_sjis.txt");
    ASSERT_FALSE(japanese.empty());
    ASSERT_FALSE(english.empty());
    std::string damaged = japanese;
    damaged[damaged.size() / 2] = char(0x80);  // no Shift-JIS byte
    const os::test::TempDir data;
    ASSERT_FALSE(data.path().empty());
    std::filesystem::create_directories(data.native("TestModeLaungage"));
    data.write("asked.txt", damaged);
    const std::string asked = data.native("asked.txt");
    const std::string shippedJapanese = data.native("TestModeLaungage/Laungage_jpn_sjis.txt");
    const std::string shippedEnglish = data.native("TestModeLaungage/Laungage_eng_sjis.txt");

    auto mainMenu = [&](const std::string& language, std::string* told) {
        settings.languageFile = language;
        settings.musicDirectory = data.path();
        settings.frames = 20;
        Picture picture;
        script.idle(12);
        capture(&picture);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runTestModeProgram(settings), 0);
        *told = testing::internal::GetCapturedStderr();
        EXPECT_GE(getTestModeLanguage().findCategory("YESNO"), 0) << language;
        return picture;
    };
    std::string told;
    data.write("TestModeLaungage/Laungage_eng_sjis.txt", english);
    const Picture reference = mainMenu(shippedEnglish, &told);
    ASSERT_FALSE(reference.pixels.empty());
    EXPECT_EQ(told, "");  // the texts and the font are there: the menu shows its items

    struct Case {
        bool japaneseShips, japaneseDamaged, englishShips;
        std::string message;
    };
    const std::string refused = "servicemode: language file \"" + asked +
                                "\" refused: line ";
    const Case cases[] = {
        // The other file that ships is taken: here the English one (the Japanese one damaged).
        {true, true, true, "; the texts of \"" + shippedEnglish + "\" are used\n"},
        // Neither file can be used: the program's own texts.
        {true, true, false, "; \"" + shippedEnglish + "\" not found; the program's own English texts are used\n"},
        {false, false, false, "; the program's own English texts are used\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(shippedJapanese);
        std::filesystem::remove(shippedEnglish);
        if (c.japaneseShips) data.write("TestModeLaungage/Laungage_jpn_sjis.txt", c.japaneseDamaged ? damaged : japanese);
        if (c.englishShips) data.write("TestModeLaungage/Laungage_eng_sjis.txt", english);
        const Picture menu = mainMenu(asked, &told);
        EXPECT_EQ(told.rfind(refused, 0), 0u) << told;
        EXPECT_NE(told.find(c.message), std::string::npos) << c.message << "\n" << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_TRUE(menu.pixels == reference.pixels) << "the main menu differs from the English one\n"
                                                     << told;
    }
}
