// The operator's forms on the program's framework and records: settings edited with the
// buttons reach the record files as the game reads them, the save and factory-setting
// questions, and the test and network test forms against the board, card reader and network
// service simulators.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "os/file/file.h"
#include "platform/io/rkv_io.h"
#include "platform/network/rkv_card_read_state.h"
#include "platform/network/tarvo_api.h"
#include "platform/records/record_file_local.h"
#include "servicemode/test_mode_backends.h"
#include "servicemode/test_mode_form_save.h"
#include "servicemode/test_mode_form_setting.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"
#include "servicemode/test_mode_platform.h"
#include "servicemode/test_mode_test_forms.h"
#include "servicemode/test_mode_test_support.h"
#include "servicemode/zq_test_support.h"
#include "sim/cardreader/card_reader_sim.h"
#include "sim/network/network_service_sim.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sm_test::bytesOf;
using sm_test::gameDefaults;
using sm_test::systemDefaults;

// The cabinet's buttons as the input back-end makes them.
constexpr uint32_t kUp = zq::kButtonUp;
constexpr uint32_t kDown = zq::kButtonDown;
constexpr uint32_t kRight = zq::kButtonRight | zq::kButtonValueUp;  // lever right
constexpr uint32_t kLeft = zq::kButtonLeft | zq::kButtonValueDown;  // lever left
constexpr uint32_t kButton1 = zq::kButtonDecide | zq::kButtonValueUp;
constexpr uint32_t kStart = zq::kButtonCancel;
constexpr uint32_t kTest = zq::kButtonTest | zq::kButtonDecide | zq::kButtonValueUp;

// Main menu rows.
enum {
    kMonitor,
    kIoTest,
    kNetworkTest,
    kNetworkSetting,
    kSoundTest,
    kSystem,
    kGame,
    kFactory,
    kExit
};

class RecordingBgm final : public zq::ZQTestModeBGM {
public:
    void update(int32_t) override {}
    int32_t execute(const zq::ZQTestModeBGMRequest* r) override {
        calls.push_back(*r);
        return 0;
    }
    std::vector<zq::ZQTestModeBGMRequest> calls;
};

class FormsTest : public sm_test::RecordsFixture {
protected:
    void SetUp() override {
        RecordsFixture::SetUp();
        // The store is the program's one for the whole run: earlier tests leave it parsed (with
        // other texts, or cleared), and a parsed store does not read again; restart makes the
        // load read this file afresh.
        CTestModeLanguage& language = getTestModeLanguage();
        language.restart(std::string(JX_DATA_DIR) + "/TestModeLaungage/Laungage_jpn_sjis.txt");
        while (!loadLanguageFile()) {
        }
        ASSERT_GT(language.categoryCount(), 0) << language.error();
        setLargeScreen(false);
        startData();
    }
    void TearDown() override {
        destroyTestModeContext();
        zq::resetSettings();
        RecordsFixture::TearDown();
    }
    void openFramework() {
        context = createTestModeFramework();
        context->setRenderText(&text);
        context->setRenderSprite(&sprite);
        context->setInput(&input);
        context->setBGM(&bgm);
        frame();  // the input's first frame has no edges
    }
    int32_t frame(uint32_t raw = 0) {
        input.raw = raw;
        text.calls.clear();
        sprite.calls.clear();
        const int32_t result = context->step();
        context->draw();
        return result;
    }
    int32_t press(uint32_t raw, int times = 1) {
        int32_t result = 0;
        for (int i = 0; i < times; ++i) {
            result |= frame(raw);
            result |= frame(0);
        }
        return result;
    }
    CTestModeForm_Main* mainForm() {
        return static_cast<CTestModeForm_Main*>(context->getMainForm());
    }
    template <class Form>
    Form* child(int item) {
        return static_cast<Form*>(mainForm()->getChild(item));
    }
    // Opens main-menu row `item` from the top of the menu.
    void open(int item) {
        ASSERT_EQ(mainForm()->getActiveChild(), -1);
        while (mainForm()->getList()->getCursor() != item) press(kDown);
        press(kButton1);
        ASSERT_EQ(mainForm()->getActiveChild(), item);
    }
    // Runs `step` (a frame by default) until `done`; false after a minute of real time (the
    // record worker and the simulators run in real time; the bound only ends a broken build).
    template <class F, class S>
    bool until(F done, S step) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    template <class F>
    bool until(F done) {
        return until(done, [this] { frame(); });
    }
    // Answers yes on a save form and acknowledges the outcome; the frames the progress text
    // was shown.
    int answerYes(CTestModeForm_Save* save, int32_t* outcome) {
        EXPECT_EQ(save->getChoiceList()->getCursor(), 1);  // on "no" at first
        press(kUp);
        frame(kButton1);
        int progress = 0;
        EXPECT_TRUE(until([&] {
            if (save->getPhase() != zq::ZQTestModeForm_ProcYesNo::kPhaseRunning) return true;
            ++progress;
            return false;
        }));
        *outcome = save->getPhase();
        frame(0);
        press(kButton1);  // acknowledged
        return progress;
    }
    const char* language(const char* category, int32_t index) {
        int32_t count = 0;
        const char* const* strings = getCategoryByName(category, &count);
        return categoryString(strings, count, index);
    }

    zq::test::RecordingText text;
    zq::test::RecordingSprite sprite;
    zq::test::ScriptedInput input;
    RecordingBgm bgm;
    zq::ZQTestModeContext* context = nullptr;
};

// --- Settings forms and saving ---------------------------------------------------------------

TEST_F(FormsTest, SystemSettingsEditedAndSavedAreWhatTheGameReads) {
    openFramework();
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    EXPECT_EQ(form->getMode(), CTestModeSettingForm::kModeEditing);
    press(kRight);  // coin type: individual
    press(kDown);   // the coin row is selectable now
    ASSERT_EQ(form->getList()->getCursor(), 1);
    press(kLeft);     // coin 0 -> 10: free play
    press(kDown, 3);  // to the switch at offset 48
    press(kRight);    // 1 -> 0 (wraps)
    press(kDown);
    ASSERT_EQ(form->getList()->getCursor(), 5);
    press(kButton1);  // exit with changes: the save question
    ASSERT_EQ(form->getActiveChild(), 5);
    int32_t outcome = 0;
    const int progress = answerYes(form->getSaveForm(), &outcome);
    EXPECT_EQ(outcome, zq::ZQTestModeForm_ProcYesNo::kPhaseSucceeded);
    EXPECT_GE(progress, CTestModeForm_Save::kProgressFrames);
    frame();
    EXPECT_EQ(mainForm()->getActiveChild(), -1);  // back in the main menu

    SYSTEMSETTING_VALUE expected = systemDefaults();
    expected.word[kSysCoinType / 4] = 1;
    expected.word[kSysCoin / 4] = 10;
    expected.word[kSysSwitch48 / 4] = 0;
    EXPECT_EQ(bytesOf(system()), bytesOf(expected));
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(expected));
    // Every set is written, not only the changed one.
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    EXPECT_EQ(back, bytesOf(gameDefaults()));
    ASSERT_TRUE(readAsGame("Ranking\\Log", 8, &back));
}

TEST_F(FormsTest, GameSettingShowsValueNamesAndSaves) {
    openFramework();
    open(kGame);
    auto* form = child<CTestModeForm_GameSetting>(kGame);
    zq::ZQTestModeWindowList* list = form->getList();
    frame();
    // The difficulty's name for value 2, in yellow (the default).
    const int32_t marker = findStringInCategory("GAMESETTING_VALUE", "[Tag:DIFFICULTY]");
    ASSERT_GE(marker, 0);
    int32_t count = 0;
    const char* const* values = getCategoryByName("GAMESETTING_VALUE", &count);
    EXPECT_STREQ(list->getCellText(0, 1), values[marker + 1 + 2]);
    EXPECT_EQ(list->getCellColour(0, 1).blue, 0.0f);
    press(kRight);
    EXPECT_STREQ(list->getCellText(0, 1), values[marker + 1 + 3]);
    EXPECT_EQ(list->getCellColour(0, 1).blue, 1.0f);  // not the default: white
    press(kDown, 7);
    press(kButton1);
    int32_t outcome = 0;
    answerYes(form->getSaveForm(), &outcome);
    EXPECT_EQ(outcome, zq::ZQTestModeForm_ProcYesNo::kPhaseSucceeded);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    GAMESETTING_VALUE expected = gameDefaults();
    expected.word[kGameDifficulty / 4] = 3;
    EXPECT_EQ(back, bytesOf(expected));
}

TEST_F(FormsTest, LeavingWithoutChangesAsksNothing) {
    openFramework();
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    press(kRight);
    press(kLeft);  // changed and changed back
    press(kDown, 4);
    ASSERT_EQ(form->getList()->getCursor(), 5);
    press(kButton1);
    EXPECT_EQ(form->getActiveChild(), -1);  // no save question
    frame();
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_TRUE(mainForm()->isActive());
    std::vector<uint8_t> back;
    EXPECT_FALSE(readAsGame("SystemSetting\\Log", 80, &back));  // nothing written
}

TEST_F(FormsTest, CancelDropsTheEdits) {
    openFramework();
    open(kSystem);
    press(kRight);
    press(kStart);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_EQ(bytesOf(system()), bytesOf(systemDefaults()));
    // The next visit starts from the record.
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    EXPECT_EQ(recordWord(form->getEdited(), kSysCoinType), 0);
}

TEST_F(FormsTest, AnsweringNoKeepsTheRecordAndEndsTheForm) {
    openFramework();
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    press(kRight);
    press(kDown, 5);  // the coin row counts now
    press(kButton1);
    ASSERT_EQ(form->getActiveChild(), 5);
    press(kButton1);  // the cursor is on "no"
    frame();
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_EQ(bytesOf(system()), bytesOf(systemDefaults()));
}

// A settings form takes its titles and, for the row under the cursor, its two instruction lines
// from the category after its item category: strings 0 and 1, then 2c + 2 and 2c + 3 for row c.
// Rows that cannot be chosen (the coin row at coin type 0, the time rows with the window off)
// are passed over.
TEST_F(FormsTest, SettingsFormsTitleAndExplainTheRowUnderTheCursor) {
    const struct {
        int item;
        const char* itemCategory;
        std::vector<int32_t> rows;
    } forms[] = {
        {kSystem, "SYSTEMSETTING_ITEM", {0, 2, 3, 4, 5}},
        {kGame, "GAMESETTING_ITEM", {0, 1, 2, 3, 4, 5, 6, 7}},
        {kNetworkSetting, "NETWORKSETTING_ITEM", {0, 6}},
        {kSoundTest, "SOUNDTEST_ITEM", {0, 1, 2}},
    };
    openFramework();
    const int32_t valueSelection = findStringInCategory("EXPLANE", "[tag:VALUE_SELECTION]");
    ASSERT_GE(valueSelection, 0);
    for (const auto& f : forms) {
        SCOPED_TRACE(f.itemCategory);
        const int32_t category = findCategory(f.itemCategory);
        ASSERT_GE(category, 0);
        int32_t count = 0;
        const char* const* strings = getCategory(category + 1, &count);
        ASSERT_NE(strings, nullptr);
        const auto string = [&](int32_t i) { return categoryString(strings, count, i); };
        open(f.item);
        auto* form = child<CTestModeSettingForm>(f.item);
        frame();
        for (int32_t row : f.rows) {
            SCOPED_TRACE(row);
            ASSERT_EQ(form->getList()->getCursor(), row);
            EXPECT_STREQ(getTitleWindow(0)->getText(), string(0));
            EXPECT_STREQ(getTitleWindow(1)->getText(), string(1));
            EXPECT_STREQ(getTitleWindow(2)->getText(), "");
            EXPECT_STREQ(getInstructionWindow()->getCellText(0, 0), string(2 * row + 2));
            EXPECT_STREQ(getInstructionWindow()->getCellText(1, 0), string(2 * row + 3));
            EXPECT_EQ(getExplanationWindow()->firstString(), valueSelection + 1);
            press(kDown);
        }
        press(kStart);
        ASSERT_EQ(mainForm()->getActiveChild(), -1);
    }
}

TEST_F(FormsTest, CoinRowIsSkippedWhileTheCoinTypeIsZero) {
    openFramework();
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    frame();
    EXPECT_FALSE(form->getList()->isRowEnabled(1));
    press(kDown);
    EXPECT_EQ(form->getList()->getCursor(), 2);
}

// Button 1 brings decide and value up in one frame: on a value row the value goes up one step and
// the decide is ignored; the form stays open with no question.
TEST_F(FormsTest, Button1OnAValueRowRaisesTheValueAndOpensNothing) {
    const struct {
        int item;
        int32_t row;
        int32_t offset;
        int32_t before, after;
    } cases[] = {
        {kSystem, 0, kSysCoinType, 0, 1},
        {kGame, 0, kGameDifficulty, 2, 3},
        {kNetworkSetting, 0, kSysTimeWindowOn, 0, 1},
        {kSoundTest, 1, kSysMasterVolume, 50, 51},
    };
    openFramework();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        open(c.item);
        auto* form = child<CTestModeSettingForm>(c.item);
        frame();
        press(kDown, c.row);
        ASSERT_EQ(form->getList()->getCursor(), c.row);
        ASSERT_EQ(recordWord(form->getEdited(), c.offset), c.before);
        press(kButton1);
        EXPECT_EQ(recordWord(form->getEdited(), c.offset), c.after);
        EXPECT_EQ(form->getMode(), CTestModeSettingForm::kModeEditing);
        EXPECT_EQ(form->getActiveChild(), -1);
        frame();
        EXPECT_EQ(mainForm()->getActiveChild(), c.item);
        press(kStart);
        ASSERT_EQ(mainForm()->getActiveChild(), -1);
    }
}

// A value steps by its step; past an end it moves by the width of the range (maximum - minimum),
// which brings values on the step grid to the other end and keeps an off-grid value off it.
TEST(ValueControllerInteger, StepsAndWrapsByTheWidthOfTheRange) {
    const struct {
        int32_t minimum, maximum, step;
        int32_t value;
        bool up;
        int32_t after;
    } cases[] = {{0, 55, 5, 50, true, 55},  {0, 55, 5, 55, true, 0},   {0, 55, 5, 0, false, 55},
                 {0, 55, 5, 5, false, 0},   {0, 55, 5, 53, true, -2},  {0, 55, 5, 2, false, 57},
                 {10, 20, 3, 19, true, 9},  {10, 20, 3, 11, false, 21}, {10, 20, 3, 13, true, 16}};
    for (const auto& c : cases) {
        const SettingItemDesc desc{c.minimum, c.maximum, c.step, c.minimum, 0, nullptr, nullptr,
                                   nullptr};
        int32_t value = c.value;
        ValueController_Integer controller(desc, &value);
        if (c.up)
            controller.increment(nullptr, nullptr);
        else
            controller.decrement(nullptr, nullptr);
        EXPECT_EQ(value, c.after) << c.minimum << ".." << c.maximum << " from " << c.value;
        EXPECT_EQ(controller.isDefault(nullptr), c.after == c.minimum);
    }
}

TEST_F(FormsTest, NetworkSettingTimesWrapAtTheirEnds) {
    openFramework();
    open(kNetworkSetting);
    auto* form = child<CTestModeForm_NetworkSetting>(kNetworkSetting);
    frame();
    EXPECT_FALSE(form->getList()->isRowEnabled(1));
    press(kRight);  // the time window on
    const void* edited = form->getEdited();
    press(kDown);
    press(kLeft, 9);  // start hour 9 -> 0
    EXPECT_EQ(recordWord(edited, kSysStartHour), 0);
    press(kLeft);
    EXPECT_EQ(recordWord(edited, kSysStartHour), 23);
    press(kDown);
    press(kLeft);  // start minute 0 -> 55
    EXPECT_EQ(recordWord(edited, kSysStartMinute), 55);
    press(kRight);
    EXPECT_EQ(recordWord(edited, kSysStartMinute), 0);
    press(kDown, 3);
    press(kRight, 3);  // notice 15 -> 30 -> 0
    EXPECT_EQ(recordWord(edited, kSysNoticeMinutes), 30);
    press(kRight);
    EXPECT_EQ(recordWord(edited, kSysNoticeMinutes), 0);
}

TEST_F(FormsTest, FactorySettingRestoresEveryRecordAndWritesThem) {
    system().word[kSysCoinType / 4] = 1;
    game().word[kGameBonusGame / 4] = 0;
    ranking().word[1] = 99;
    openFramework();
    open(kFactory);
    auto* form = child<CTestModeForm_FactorySetting>(kFactory);
    press(kButton1);  // "no"
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_EQ(system().word[kSysCoinType / 4], 1);
    EXPECT_EQ(ranking().word[1], 99);

    open(kFactory);
    int32_t outcome = 0;
    answerYes(form, &outcome);
    EXPECT_EQ(outcome, zq::ZQTestModeForm_ProcYesNo::kPhaseSucceeded);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_EQ(bytesOf(system()), bytesOf(systemDefaults()));
    EXPECT_EQ(bytesOf(game()), bytesOf(gameDefaults()));
    EXPECT_EQ(ranking().word[1], 0);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    EXPECT_EQ(back, bytesOf(systemDefaults()));
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    EXPECT_EQ(back, bytesOf(gameDefaults()));
    ASSERT_TRUE(readAsGame("Ranking\\Log", 8, &back));
    EXPECT_EQ(back, bytesOf(RANKING_VALUE{{0, 0}}));
}

TEST_F(FormsTest, FailedWriteIsReportedAndTheEditsAreKept) {
    // The first write (the game settings') cannot land: its reserved name becomes a folder.
    static std::string root;
    static int writes;
    root = dir.path();
    writes = 0;
    recordFileSetWriteHook([](int step) {
        if (step != 1 || writes++ != 0) return;
        std::string dataDirectory;
        RecordFileSettings s;
        s.driveRoot = root;
        recordFileDataDirectory(s, &dataDirectory);
        const std::string folder = root + "/D/" + dataDirectory + "/GameSetting/";
        os::FileFinder finder;
        os::FindData data;
        if (finder.findFirst((folder + "*").c_str(), &data)) {
            do {
                if (data.name[0] == '.') continue;
                const std::string p = folder + data.name;
                ::unlink(p.c_str());
                ::mkdir(p.c_str(), 0700);
            } while (finder.findNext(&data));
        }
    });

    openFramework();
    open(kGame);
    auto* form = child<CTestModeForm_GameSetting>(kGame);
    press(kRight);
    press(kDown, 7);
    press(kButton1);
    int32_t outcome = 0;
    CTestModeForm_Save* save = form->getSaveForm();
    press(kUp);
    frame(kButton1);
    ASSERT_TRUE(
        until([&] { return save->getPhase() != zq::ZQTestModeForm_ProcYesNo::kPhaseRunning; }));
    outcome = save->getPhase();
    EXPECT_EQ(outcome, zq::ZQTestModeForm_ProcYesNo::kPhaseFailed);
    frame();
    EXPECT_STREQ(save->getResultList()->getCellText(0, 0), language("SAVE", 4));
    press(kButton1);
    frame();
    // Nothing lost: the record keeps the new value, and the other sets were written.
    EXPECT_EQ(game().word[kGameDifficulty / 4], 3);
    std::vector<uint8_t> back;
    EXPECT_TRUE(readAsGame("SystemSetting\\Log", 80, &back));
    // The next save (leaving the service mode) writes it.
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    ASSERT_TRUE(readAsGame("GameSetting\\Log", 32, &back));
    EXPECT_EQ(recordWord(back.data(), kGameDifficulty), 3);
}

TEST_F(FormsTest, SaveTextsFollowTheProcedure) {
    openFramework();
    open(kSystem);
    auto* form = child<CTestModeForm_SystemSetting>(kSystem);
    press(kRight);
    press(kDown, 5);
    press(kButton1);
    CTestModeForm_Save* save = form->getSaveForm();
    frame();
    EXPECT_STREQ(save->getMessageList()->getCellText(0, 0), language("SAVE", 0));
    EXPECT_STREQ(getInstructionWindow()->getCellText(0, 0), language("SAVE", 5));
    press(kUp);
    frame(kButton1);
    EXPECT_STREQ(save->getResultList()->getCellText(0, 0), language("SAVE", 2));
    // Once the writes have finished every frame is idle: the success comes on the 60th of them.
    ASSERT_TRUE(until([] { return isRecordIoIdle(); }, [] {}));
    int idleFrames = 0;
    while (save->getPhase() == zq::ZQTestModeForm_ProcYesNo::kPhaseRunning && idleFrames < 1000) {
        EXPECT_STREQ(save->getResultList()->getCellText(0, 0), language("SAVE", 2));
        frame();
        ++idleFrames;
    }
    EXPECT_EQ(idleFrames, 60);
    ASSERT_TRUE(
        until([&] { return save->getPhase() != zq::ZQTestModeForm_ProcYesNo::kPhaseRunning; }));
    frame();
    EXPECT_STREQ(save->getResultList()->getCellText(0, 0), language("SAVE", 3));
    EXPECT_TRUE(save->getResultList()->isVisible());
}

// --- Test forms ------------------------------------------------------------------------------

TEST_F(FormsTest, MonitorTestCyclesThroughThePatterns) {
    openFramework();
    open(kMonitor);
    auto* form = child<CTestModeForm_MonitorTest>(kMonitor);
    EXPECT_EQ(form->getPattern(), 0);
    for (int32_t expected : {1, 2, 3, 4, 5, 6}) {
        press(kButton1);
        EXPECT_EQ(form->getPattern() % 6, expected % 6);
    }
    frame();
    EXPECT_EQ(form->getPattern(), 0);  // back to the crosshatch
    press(kStart);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
}

// Each pattern's name in its label colour, the explanation of the pattern that the next decide
// shows, and the titles in white or, over the white, red and green screens, in black.
TEST_F(FormsTest, MonitorTestLabelsExplanationsAndTitlesFollowThePattern) {
    constexpr zq::ZQTestModeColour kMagenta = {1, 0, 1, 1}, kBlack = {0, 0, 0, 1},
                                   kWhite = {1, 1, 1, 1};
    const struct {
        zq::ZQTestModeColour label;
        const char* next;
        zq::ZQTestModeColour title;
    } patterns[6] = {
        {kMagenta, "COLORBAR", kWhite}, {kMagenta, "WHITE", kWhite}, {kBlack, "RED", kBlack},
        {kBlack, "GREEN", kBlack},      {kBlack, "BLUE", kBlack},    {kWhite, "CROSS", kWhite},
    };
    const auto same = [](const zq::ZQTestModeColour& a, const zq::ZQTestModeColour& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    };
    openFramework();
    open(kMonitor);
    auto* form = child<CTestModeForm_MonitorTest>(kMonitor);
    frame();
    for (int32_t round = 0; round < 7; ++round) {
        const int32_t p = round % 6;
        SCOPED_TRACE(p);
        ASSERT_EQ(form->getPattern(), p);
        EXPECT_STREQ(form->getLabel()->getText(), language("MONITORTEST_OTHER", p));
        EXPECT_TRUE(same(form->getLabel()->getColour(), patterns[p].label));
        char marker[40];
        std::snprintf(marker, sizeof marker, "[tag:%s]", patterns[p].next);
        const int32_t at = findStringInCategory("EXPLANE", marker);
        ASSERT_GE(at, 0) << marker;
        EXPECT_EQ(getExplanationWindow()->firstString(), at + 1);
        EXPECT_STREQ(getTitleWindow(0)->getText(), language("MONITORTEST_OTHER", 6));
        EXPECT_STREQ(getTitleWindow(1)->getText(), language("MONITORTEST_OTHER", 7));
        EXPECT_TRUE(same(getTitleWindow(0)->getColour(), patterns[p].title));
        press(kButton1);
    }
}

TEST_F(FormsTest, CrosshatchOnTheSmallScreen) {
    openFramework();
    open(kMonitor);
    frame();
    std::vector<int32_t> columns, rows;
    int greenPoints = 0, redPoints = 0;
    for (const auto& r : sprite.calls) {
        if (r.kind == zq::kSpriteLine && r.x1 == r.x2) columns.push_back(zq::pixelOf(r.x1, 640));
        if (r.kind == zq::kSpriteLine && r.y1 == r.y2) rows.push_back(zq::pixelOf(r.y1, 480));
        if (r.kind == zq::kSpritePoint) (r.green == 1 ? greenPoints : redPoints) += 1;
    }
    std::vector<int32_t> expected;
    for (int32_t x = 32; x < 640; x += 64) expected.push_back(x);
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_EQ(greenPoints, 4);
    EXPECT_EQ(redPoints, 4);
}

// The grid is 64 pixels wide and centred on either screen: on 640 x 480 the rows lie 48 pixels
// from the top and bottom edges, on 1280 x 768 rows and columns start 32 pixels in. The green
// points mark the four corner pixels, the red ones the pixels one step diagonally inside.
TEST_F(FormsTest, CrosshatchLinesAndCornerPointsLandOnTheirPixels) {
    struct Screen {
        bool large;
        int32_t width, height;
        int32_t firstColumn, firstRow;
    };
    // The small screen last: the fixture's own size is what the next test finds.
    const Screen screens[] = {{true, 1280, 768, 32, 32}, {false, 640, 480, 32, 48}};
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.width);
        setLargeScreen(s.large);
        openFramework();
        open(kMonitor);
        frame();
        std::vector<int32_t> columns, rows;
        std::vector<std::pair<int32_t, int32_t>> green, red;
        for (const auto& r : sprite.calls) {
            if (r.kind == zq::kSpriteLine && r.x1 == r.x2) {
                EXPECT_EQ(r.y1, -1.0f);
                EXPECT_EQ(r.y2, 1.0f);
                columns.push_back(zq::pixelOf(r.x1, s.width));
            } else if (r.kind == zq::kSpriteLine && r.y1 == r.y2) {
                EXPECT_EQ(r.x1, -1.0f);
                EXPECT_EQ(r.x2, 1.0f);
                rows.push_back(zq::pixelOf(r.y1, s.height));
            } else if (r.kind == zq::kSpritePoint) {
                const std::pair<int32_t, int32_t> at = {zq::pixelOf(r.x1, s.width),
                                                        zq::pixelOf(r.y1, s.height)};
                (r.green == 1 ? green : red).push_back(at);
            }
        }
        std::vector<int32_t> expectedColumns, expectedRows;
        for (int32_t x = s.firstColumn; x < s.width; x += 64) expectedColumns.push_back(x);
        for (int32_t y = s.firstRow; y < s.height; y += 64) expectedRows.push_back(y);
        EXPECT_EQ(columns, expectedColumns);
        EXPECT_EQ(rows, expectedRows);
        const int32_t w = s.width, h = s.height;
        EXPECT_EQ(green, (std::vector<std::pair<int32_t, int32_t>>{
                             {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}));
        EXPECT_EQ(red, (std::vector<std::pair<int32_t, int32_t>>{
                           {1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}}));
        destroyTestModeContext();
    }
}

TEST_F(FormsTest, ColourBarsAndPlainScreens) {
    openFramework();
    open(kMonitor);
    press(kButton1);
    frame();
    int rects = 0;
    for (const auto& r : sprite.calls) rects += r.kind == zq::kSpriteRect;
    EXPECT_EQ(rects, 16 * 7);
    // Column 15 of the white row has lost 15/15.
    const zq::ZQTestModeSpriteRequest* last = nullptr;
    for (const auto& r : sprite.calls)
        if (r.kind == zq::kSpriteRect && r.x1 >= 0.87f && r.y1 > -0.31f && r.y1 < -0.29f) last = &r;
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->red, 0.0f, 1e-5);
    press(kButton1);  // white screen
    frame();
    ASSERT_FALSE(sprite.calls.empty());
    EXPECT_EQ(sprite.calls[0].kind, zq::kSpriteRect);
    EXPECT_EQ(sprite.calls[0].x1, -1.0f);
    EXPECT_EQ(sprite.calls[0].blue, 1.0f);
}

// Sixteen columns an eighth of the screen wide, seven rows a sixth high from -0.8. Column 0 holds
// red, green, blue, white, red, green, blue; each further column moves every row by 1/15: the
// first four fade to black, the last three turn red into green, green into blue, blue into red.
TEST_F(FormsTest, ColourBarsFadeAndTurnColumnByColumn) {
    openFramework();
    open(kMonitor);
    press(kButton1);
    frame();
    struct Rgb {
        float red, green, blue;
    };
    const auto expected = [](int32_t row, int32_t col) -> Rgb {
        const float t = float(col) / 15.0f, fade = 1.0f - t;
        switch (row) {
            case 0:
                return {fade, 0, 0};
            case 1:
                return {0, fade, 0};
            case 2:
                return {0, 0, fade};
            case 3:
                return {fade, fade, fade};
            case 4:
                return {fade, t, 0};
            case 5:
                return {0, fade, t};
            default:
                return {t, 0, fade};
        }
    };
    bool seen[16][7] = {};
    for (const auto& r : sprite.calls) {
        if (r.kind != zq::kSpriteRect) continue;
        const int32_t col = int32_t(std::lround((r.x1 + 1.0f) * 8.0f));
        const int32_t row = int32_t(std::lround((r.y1 + 0.8f) * 6.0f));
        ASSERT_TRUE(col >= 0 && col < 16 && row >= 0 && row < 7) << r.x1 << ", " << r.y1;
        SCOPED_TRACE(testing::Message() << "column " << col << " row " << row);
        EXPECT_FALSE(seen[col][row]);
        seen[col][row] = true;
        EXPECT_NEAR(r.x2, float(col + 1) / 8.0f - 1.0f, 1e-5);
        EXPECT_NEAR(r.y2, float(row + 1) / 6.0f - 0.8f, 1e-5);
        const Rgb c = expected(row, col);
        EXPECT_NEAR(r.red, c.red, 1e-5);
        EXPECT_NEAR(r.green, c.green, 1e-5);
        EXPECT_NEAR(r.blue, c.blue, 1e-5);
        EXPECT_EQ(r.alpha, 1.0f);
    }
    for (int32_t col = 0; col < 16; ++col)
        for (int32_t row = 0; row < 7; ++row) EXPECT_TRUE(seen[col][row]) << col << ", " << row;
}

TEST_F(FormsTest, SoundTestPlaysAtTheMasterVolumeAndStopsWhenLeft) {
    openFramework();
    open(kSoundTest);
    auto* form = child<CTestModeForm_SoundTest>(kSoundTest);
    press(kButton1);  // play (value up leaves the track at 0)
    ASSERT_EQ(bgm.calls.size(), 1u);
    EXPECT_EQ(bgm.calls[0].command, zq::kBgmPlay);
    EXPECT_FLOAT_EQ(bgm.calls[0].volumeA, 0.5f);
    EXPECT_EQ(bgm.calls[0].track, 0);
    EXPECT_TRUE(form->isPlaying());
    press(kDown);
    press(kRight);  // 51 %: the music follows at once
    ASSERT_EQ(bgm.calls.size(), 2u);
    EXPECT_EQ(bgm.calls[1].command, zq::kBgmSetVolume);
    EXPECT_FLOAT_EQ(bgm.calls[1].volumeB, 0.51f);
    EXPECT_STREQ(form->getList()->getCellText(1, 1), "51 %");
    press(kDown);
    press(kButton1);  // exit: stops, and asks to save the volume
    EXPECT_EQ(bgm.calls.back().command, zq::kBgmStop);
    EXPECT_FALSE(form->isPlaying());
    EXPECT_EQ(form->getActiveChild(), 2);
    int32_t outcome = 0;
    answerYes(form->getSaveForm(), &outcome);
    EXPECT_EQ(system().word[kSysMasterVolume / 4], 51);
}

TEST_F(FormsTest, SoundTestCancelStopsTheMusic) {
    openFramework();
    open(kSoundTest);
    press(kButton1);
    press(kStart);
    EXPECT_EQ(bgm.calls.back().command, zq::kBgmStop);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
}

class IoTestFormTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        ASSERT_TRUE(xio_set_board_driver(&board));
        RkvIOSettings io;
        io.cardPipe.runDirectory = dir.path();
        io.cardPipe.timeoutMs = 2000;
        reader = std::make_unique<sim::CardReaderSim>(io.cardPipe);
        ASSERT_TRUE(reader->start());
        rkvio = createRkvIO("COM9", RkvIO_FastIO::kFlagNoBus | RkvIO_FastIO::kFlagPipeReader, io);
        ASSERT_NE(rkvio, nullptr);
        ASSERT_EQ(rkvio->open(), 0);
        zq::setTestModeIO(rkvio);
        TestModePlatformSetup setup;
        setup.runDirectory = dir.path();
        setup.io = rkvio;
        startNetworkClient(setup);
    }
    void TearDown() override {
        RkvCardReadState::instance().setTestRead(0);
        zq::setTestModeIO(nullptr);
        stopNetworkClient();
        if (rkvio) rkvio->release();
        reader->stop();
        xio_set_board_driver(nullptr);
        tarvoConfigure(TarvoSettings());
        FormsTest::TearDown();
    }
    // A frame as the program runs it: I/O, framework, client.
    void cabinetFrame(uint32_t raw = 0) {
        rkvio->update();
        frame(raw);
        stepNetworkClient();
    }

    sim::XioBoardSim board;
    std::unique_ptr<sim::CardReaderSim> reader;
    RkvIO_FastIO* rkvio = nullptr;
};

TEST_F(IoTestFormTest, ShowsSwitchesAndCardNumbers) {
    openFramework();
    open(kIoTest);
    auto* form = child<CTestModeForm_IOTest>(kIoTest);
    board.press(0, 0, sim::XioSwitch::kStart);
    board.press(0, 1, sim::XioSwitch::kPush1);
    board.press(1, 0, sim::XioSwitch::kLeft);
    uint8_t id[kCardIdSize], data[kCardDataSize];
    memcpy(id, "01234567", kCardIdSize);
    memcpy(data, "0123456789ABCDEF", 16);
    reader->placeCard(1, id, data);
    zq::ZQTestModeWindowList* list = form->getList();
    ASSERT_TRUE(until([&] { return std::string(list->getCellText(14, 1)) != "---"; },
                      [this] { cabinetFrame(); }));
    const std::string on = language("IOTEST_OTHER", 3), off = language("IOTEST_OTHER", 4);
    EXPECT_EQ(list->getCellText(1, 1), on);  // 1P start
    EXPECT_EQ(list->getCellText(7, 2), on);  // 2P button 1
    EXPECT_EQ(list->getCellText(5, 3), on);  // 3P left
    EXPECT_EQ(list->getCellText(1, 2), off);
    EXPECT_EQ(list->getCellText(12, 4), off);
    EXPECT_STREQ(list->getCellText(14, 1), "0123 4567 89AB CDEF");
    EXPECT_STREQ(list->getCellText(13, 1), "---");
    EXPECT_TRUE(RkvCardReadState::instance().isTestRead());

    // Only the test switch ends it.
    cabinetFrame(kButton1);
    cabinetFrame(0);
    cabinetFrame(kStart);
    cabinetFrame(0);
    EXPECT_EQ(mainForm()->getActiveChild(), kIoTest);
    cabinetFrame(kTest);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    EXPECT_FALSE(RkvCardReadState::instance().isTestRead());
}

// --- Network test ----------------------------------------------------------------------------

class NetworkTestFormTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        network.runDirectory = dir.path();
        service = std::make_unique<sim::NetworkServiceSim>(network);
    }
    void TearDown() override {
        stopNetworkClient();
        service.reset();
        tarvoConfigure(TarvoSettings());
        FormsTest::TearDown();
    }
    void startClient() {
        TestModePlatformSetup setup;
        setup.runDirectory = dir.path();
        startNetworkClient(setup);
    }
    void clientFrame(uint32_t raw = 0) {
        frame(raw);
        stepNetworkClient();
        // The client reopens a missing service after its reconnect time.
        clock.advanceMs(16);
    }
    template <class F>
    bool clientUntil(F done) {
        return until(done, [this] { clientFrame(); });
    }

    TarvoSettings network;
    std::unique_ptr<sim::NetworkServiceSim> service;
};

TEST_F(NetworkTestFormTest, ShowsTheServiceState) {
    ASSERT_TRUE(service->start());
    startClient();
    openFramework();
    open(kNetworkTest);
    auto* form = child<CTestModeForm_NetworkTest>(kNetworkTest);
    zq::ZQTestModeWindowList* info = form->getInformation();
    ASSERT_TRUE(
        clientUntil([&] { return std::string(info->getCellText(10, 1)) == "ARENA-NET 1.04.00"; }));
    EXPECT_STREQ(info->getCellText(0, 1), language("NETWORKTEST_INFORMATION_VALUE", 1));
    EXPECT_STREQ(info->getCellText(1, 1), "ARENA TEST STORE");
    EXPECT_STREQ(info->getCellText(2, 1), "STORE-4711");
    EXPECT_STREQ(info->getCellText(3, 1), "192.0.2.10");
    EXPECT_STREQ(info->getCellText(4, 1), "192.0.2.10");
    EXPECT_STREQ(info->getCellText(5, 1), "255.255.255.0");
    EXPECT_STREQ(info->getCellText(6, 1), "192.0.2.1");
    EXPECT_STREQ(info->getCellText(7, 1), "arena-cab-01");
    EXPECT_STREQ(info->getCellText(8, 1), "192.0.2.53");
    EXPECT_STREQ(info->getCellText(9, 1), "198.51.100.53");
    EXPECT_STREQ(info->getCellText(11, 1), getNetworkClient()->getLibraryVersion());
    EXPECT_STREQ(info->getCellText(12, 1), "1 msec");
    EXPECT_EQ(getInstructionWindow()->positionTop(), 0.5f);

    // Reconnect: the form stays and the checks run again.
    const size_t versions = service->countRequests(24);
    clientFrame(kButton1);
    clientFrame();
    EXPECT_EQ(mainForm()->getActiveChild(), kNetworkTest);
    ASSERT_TRUE(clientUntil([&] { return service->countRequests(24) > versions; }));
    ASSERT_TRUE(
        clientUntil([&] { return std::string(info->getCellText(10, 1)) == "ARENA-NET 1.04.00"; }));

    // Leaving asks nothing.
    clientFrame(kDown);
    clientFrame();
    clientFrame(kButton1);
    clientFrame();
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
    std::vector<uint8_t> back;
    EXPECT_FALSE(readAsGame("SystemSetting\\Log", 80, &back));
}

TEST_F(NetworkTestFormTest, SurvivesTheServicesAbsence) {
    startClient();
    openFramework();
    open(kNetworkTest);
    auto* form = child<CTestModeForm_NetworkTest>(kNetworkTest);
    zq::ZQTestModeWindowList* info = form->getInformation();
    ASSERT_TRUE(clientUntil([&] { return getNetworkClient()->getClientStatusCode() == 2; }));
    clientFrame();
    EXPECT_STREQ(info->getCellText(0, 1), language("NETWORKTEST_INFORMATION_VALUE", 2));
    EXPECT_STREQ(info->getCellText(10, 1), "");
    EXPECT_STREQ(info->getCellText(3, 1), "");
    clientFrame(kButton1);  // reconnect without a service
    for (int i = 0; i < 10; ++i) clientFrame();
    EXPECT_EQ(mainForm()->getActiveChild(), kNetworkTest);
    // The service comes: the form shows it.
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(
        clientUntil([&] { return std::string(info->getCellText(10, 1)) == "ARENA-NET 1.04.00"; }));
    press(kStart);
    EXPECT_EQ(mainForm()->getActiveChild(), -1);
}

TEST_F(NetworkTestFormTest, WithoutAClientTheRowsKeepTheirTexts) {
    openFramework();
    open(kNetworkTest);
    auto* form = child<CTestModeForm_NetworkTest>(kNetworkTest);
    frame();
    EXPECT_STREQ(form->getInformation()->getCellText(0, 1), language("NETWORKTEST_INFORMATION", 1));
}

}  // namespace
