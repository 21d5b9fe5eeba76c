// The settings records as they pass from the service mode to the game: the service mode writes
// them with its own data manager, the game's platform bridge reads them at its next start, and
// the game area hands them to the game logic. Both programs take or refuse a stored record
// alike, and every setting the operator saves shows in the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/host/game_area.h"
#include "game/host/host_play.h"
#include "game/host/keldar_system.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/state/game_state.h"
#include "os/file/file.h"
#include "platform/io/xio.h"
#include "platform/network/tarvo_api.h"
#include "platform/network/tarvo_test_support.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_test_support.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sm_test::bytesOf;
using sm_test::gameDefaults;
using sm_test::systemDefaults;

using tarvo_test::eventually;

// The service mode's records in a fresh directory, then the game's platform bridge over the same
// directory: the two programs one after the other, as the cabinet runs them.
class SettingsHandover : public sm_test::RecordsFixture {
protected:
    void TearDown() override {
        mRun.reset();
        mBridge.reset();
        xio_set_board_driver(nullptr);
        tarvoConfigure(TarvoSettings());
        sm_test::RecordsFixture::TearDown();
    }

    // The service mode ends: its records and the record library go.
    void endServiceMode() {
        destroySettingData();
        ASSERT_EQ(recordFileShutdown(), kRecordDone);
    }

    // The game's platform bridge over the service mode's record directory, with the cabinet's
    // two boards and no platform or network service.
    void createBridge() {
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        mNetwork.runDirectory = dir.path();
        mNetwork.socketPath = dir.native("tarvo.sock");
        tarvoConfigure(mNetwork);
        sKeldar::Setup setup;
        setup.link.runDirectory = dir.path();
        setup.link.lockTimeoutMs = 50;
        setup.records = settings;
        setup.ioPort = "COM9";
        setup.ioFlags = RkvIO_FastIO::kFlagNoBus;
        sKeldar::setSetup(setup);
        mBridge = std::make_unique<sKeldar>();
    }

    // The bridge's start-up as far as its settings read.
    void readAsTheGame() {
        createBridge();
        mBridge->startUnits(&mPlay);
        mBridge->setSoundList(&mSound);
        ASSERT_TRUE(eventually([&] {
            mBridge->update();
            return mBridge->mSettingsDone != 0;
        }));
    }

    // The bridge's copy of the system or the game record, as bytes.
    std::vector<uint8_t> bridgeRecord(bool system) {
        std::vector<uint8_t> bytes;
        const uint32_t count = system ? sKeldar::kSystemWords : sKeldar::kGameWords;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t word = mBridge->getSettingValue(
                system ? GameBridge::kSystemWord : GameBridge::kGameWord, i);
            const auto* p = reinterpret_cast<const uint8_t*>(&word);
            bytes.insert(bytes.end(), p, p + 4);
        }
        return bytes;
    }

    // The whole game as the program starts it: the bridge, the game area over the generated
    // data with the game logic, then the logic's first frames (its reset copies the settings).
    void startGame() {
        os::setClock(nullptr);  // the bridge's card client runs on real time
        createBridge();
        mRun = std::make_unique<runtime_test::AreaRun>();
        std::string error;
        ASSERT_TRUE(mRun->prepare(&RuntimeGameLogic::create, [&] { mBridge->update(); }, &error))
            << error;
        ASSERT_TRUE(eventually([&] {
            mBridge->update();
            return mBridge->mInitStep == 3 && mBridge->mIOReady && mBridge->mCardClientReady;
        }));
        mRun->area->start();
        for (int i = 0; i < 8; ++i) {
            mBridge->update();
            mRun->frame();
        }
        ASSERT_EQ(gs().task_slot[0].state, 0) << "the game's reset has run";
    }

    sim::XioBoardSim mBoard;
    TarvoSettings mNetwork;
    std::unique_ptr<sKeldar> mBridge;
    std::unique_ptr<runtime_test::AreaRun> mRun;
    HostPlayBlock mPlay;
    SoundReqList mSound = {};
};

// ---- one check of a stored record ------------------------------------------------------------

struct StoredRecord {
    std::string what;
    bool system;                 // the system record, else the game record
    std::vector<uint8_t> bytes;  // as stored
};

template <class Record>
std::vector<uint8_t> withWord(Record record, int32_t offset, int32_t value) {
    record.word[offset / 4] = value;
    return bytesOf(record);
}

template <class Record>
std::vector<uint8_t> everyWord(int32_t value) {
    Record record;
    for (int32_t& w : record.word) w = value;
    return bytesOf(record);
}

// Every ranged word just outside its range and off its step, whole records of one value, and
// records of another length.
std::vector<StoredRecord> badRecords() {
    std::vector<StoredRecord> cases;
    auto outside = [&](bool system, const SettingField* fields, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const SettingField& f = fields[i];
            const std::string name = (system ? "system word " : "game word ") +
                                     std::to_string(f.offset / 4);
            auto add = [&](const std::string& what, int32_t value) {
                cases.push_back({name + " " + what, system,
                                 system ? withWord(systemDefaults(), f.offset, value)
                                        : withWord(gameDefaults(), f.offset, value)});
            };
            add("below its range", f.minimum - 1);
            add("above its range", f.maximum + 1);
            if (f.step > 1) add("off its step", f.minimum + 1);
        }
    };
    outside(true, kSystemSettingFields, kSystemSettingFieldCount);
    outside(false, kGameSettingFields, kGameSettingFieldCount);
    for (bool system : {true, false}) {
        const std::string name = system ? "system record" : "game record";
        auto whole = [&](int32_t v) {
            return system ? everyWord<SYSTEMSETTING_VALUE>(v) : everyWord<GAMESETTING_VALUE>(v);
        };
        std::vector<uint8_t> good = system ? bytesOf(systemDefaults()) : bytesOf(gameDefaults());
        cases.push_back({name + ": every word 0x7fffffff", system, whole(0x7FFFFFFF)});
        cases.push_back({name + ": every word 255", system, whole(255)});
        cases.push_back({name + ": every word -1", system, whole(-1)});
        cases.push_back({name + ": short", system, std::vector<uint8_t>(good.begin(), good.end() - 4)});
        std::vector<uint8_t> longer = good;
        longer.push_back(0);
        cases.push_back({name + ": one byte long", system, longer});
    }
    return cases;
}

// Records that the operator's forms can produce: both programs take them.
std::vector<StoredRecord> goodRecords() {
    std::vector<StoredRecord> cases = {
        {"system defaults", true, bytesOf(systemDefaults())},
        {"game defaults", false, bytesOf(gameDefaults())},
    };
    for (bool top : {false, true}) {
        SYSTEMSETTING_VALUE s = systemDefaults();
        for (size_t i = 0; i < kSystemSettingFieldCount; ++i) {
            const SettingField& f = kSystemSettingFields[i];
            s.word[f.offset / 4] = top ? f.maximum : f.minimum;
        }
        GAMESETTING_VALUE g = gameDefaults();
        for (size_t i = 0; i < kGameSettingFieldCount; ++i) {
            const SettingField& f = kGameSettingFields[i];
            g.word[f.offset / 4] = top ? f.maximum : f.minimum;
        }
        const std::string end = top ? "largest" : "smallest";
        cases.push_back({"system: every word its " + end, true, bytesOf(s)});
        cases.push_back({"game: every word its " + end, false, bytesOf(g)});
    }
    // The reserved words are not checked (the service mode clears the first when it loads).
    SYSTEMSETTING_VALUE s = systemDefaults();
    s.word[0] = 77;
    s.word[9] = -3;
    cases.push_back({"system: reserved words set", true, bytesOf(s)});
    return cases;
}

TEST_F(SettingsHandover, ARecordEitherProgramRefusesIsRefusedByBothForTheNewestGoodOne) {
    for (const StoredRecord& bad : badRecords()) {
        SCOPED_TRACE(bad.what);
        // An older good record of the set, then the bad one as the newest file.
        SYSTEMSETTING_VALUE goodSystem = systemDefaults();
        goodSystem.word[kSysMasterVolume / 4] = 30;
        goodSystem.word[kSysCoinType / 4] = 1;
        goodSystem.word[kSysCoin / 4] = 4;
        GAMESETTING_VALUE goodGame = gameDefaults();
        goodGame.word[kGameDifficulty / 4] = 6;
        goodGame.word[kGameBattleNumber2 / 4] = 0;
        const char* set = bad.system ? "SystemSetting\\Log" : "GameSetting\\Log";
        const std::vector<uint8_t> good = bad.system ? bytesOf(goodSystem) : bytesOf(goodGame);
        store(set, good);
        store(set, bad.bytes);

        // The service mode.
        startData();
        const int index = bad.system ? 1 : 0;
        EXPECT_EQ(getDataManager()->getLoadState(index), zq::ZQDataManager::kLoadedOlder);
        EXPECT_EQ(bad.system ? bytesOf(system()) : bytesOf(game()), good);
        endServiceMode();

        // The game.
        readAsTheGame();
        // Older record used; the other set has no file.
        EXPECT_EQ(mBridge->settingsReadErrors, bad.system ? 0x12u : 0x21u);
        EXPECT_EQ(bridgeRecord(bad.system), good);
        mBridge.reset();

        // The next case starts from an empty directory.
        std::filesystem::remove_all(dir.native("D"));
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
    }
}

TEST_F(SettingsHandover, RecordsTheFormsCanProduceAreTakenByBoth) {
    for (const StoredRecord& good : goodRecords()) {
        SCOPED_TRACE(good.what);
        store(good.system ? "SystemSetting\\Log" : "GameSetting\\Log", good.bytes);
        startData();
        const int index = good.system ? 1 : 0;
        EXPECT_EQ(getDataManager()->getLoadState(index), zq::ZQDataManager::kLoaded);
        std::vector<uint8_t> expected = good.bytes;
        std::fill(expected.begin(), expected.begin() + 4, 0);  // the reserved first word
        EXPECT_EQ(good.system ? bytesOf(system()) : bytesOf(game()), expected);
        endServiceMode();

        readAsTheGame();
        EXPECT_EQ(mBridge->settingsReadErrors, good.system ? 0x10u : 0x1u) << "only the other set is missing";
        const std::vector<uint8_t> read = bridgeRecord(good.system);
        EXPECT_EQ(std::vector<uint8_t>(read.begin() + 4, read.end()),
                  std::vector<uint8_t>(good.bytes.begin() + 4, good.bytes.end()));
        mBridge.reset();
        std::filesystem::remove_all(dir.native("D"));
        ASSERT_EQ(recordFileInit(settings), kRecordDone);
    }
}

// ---- every saved setting reaches the game ----------------------------------------------------

// What the game does with one saved value, read from the running game.
struct SettingRow {
    const char* what;
    bool system;
    int32_t offset;  // of the word in its record
    int32_t value;
    // Extra words the setting needs to take effect (offset, value), in the same record.
    std::vector<std::pair<int32_t, int32_t>> with;
    // True when the game shows the value; `detail` says what it found.
    bool (*reached)(int32_t value, aGame& area, sKeldar& bridge, std::string* detail);
};

void PrintTo(const SettingRow& row, std::ostream* out) {
    *out << row.what << " " << row.value;
}

uint8_t blockByte(uint32_t offset) {
    return gs().settings_block[gs().settings_set % kSettingsBlocks][offset];
}

// Every settings block the game may use holds the value at `offset`.
bool everyBlockHolds(uint32_t offset, int32_t value, std::string* detail) {
    for (uint32_t b = 0; b < kSettingsBlocks; ++b) {
        if (gs().settings_block[b][offset] != value) {
            *detail = "block " + std::to_string(b) + " holds " +
                      std::to_string(gs().settings_block[b][offset]);
            return false;
        }
    }
    return true;
}

// The rounds a side must win, one-player (versus 0) or versus (1).
bool roundsToWin(int32_t value, uint8_t versus, std::string* detail) {
    const uint8_t saved = gs().versus_flag;
    gs().versus_flag = versus;
    const uint8_t rounds = rounds_setting();
    gs().versus_flag = saved;
    *detail = "rounds setting " + std::to_string(rounds) + " (" + std::to_string(rounds + 1) +
              " wins)";
    return rounds == value;
}

// A human fighter's defence at the round's set-up, by damage level (higher levels defend less).
int16_t humanDefence() {
    PlayerWork pw{};
    pw.number = 0;
    pw.human = 1;
    vitality_setup(&pw, 0);
    return pw.defence_base;
}

const SettingRow kRows[] = {
    {"difficulty",
     false,
     kGameDifficulty,
     6,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         *d = "difficulty " + std::to_string(settings_difficulty());
         return settings_difficulty() == uint32_t(v) && everyBlockHolds(settings_off::kDifficulty, v, d);
     }},
    {"damage level",
     false,
     kGameDamageLevel,
     3,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         *d = "defence " + std::to_string(humanDefence());
         return blockByte(settings_off::kDamage) == v && humanDefence() == 890 &&
                everyBlockHolds(settings_off::kDamage, v, d);
     }},
    {"damage level low",
     false,
     kGameDamageLevel,
     0,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         *d = "defence " + std::to_string(humanDefence());
         return blockByte(settings_off::kDamage) == v && humanDefence() == 1781;
     }},
    {"time limit",
     false,
     kGameTimeLimit,
     3,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         *d = "time speed " + std::to_string(timer_speed());
         return timer_speed() == v && everyBlockHolds(settings_off::kTimeSpeed, v, d);
     }},
    {"time limit, longest round",
     false,
     kGameTimeLimit,
     0,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         round_timer_reset(1);
         *d = "frames per count " + std::to_string(gs().timer_reload);
         return timer_speed() == v && gs().timer_reload == timer_speed_table[v];
     }},
    {"rounds to win, one player",
     false,
     kGameBattleNumber1,
     3,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) { return roundsToWin(v, 0, d); }},
    {"rounds to win, versus: one round",
     false,
     kGameBattleNumber2,
     0,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) { return roundsToWin(v, 1, d); }},
    {"rounds to win, versus: three rounds",
     false,
     kGameBattleNumber2,
     2,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) { return roundsToWin(v, 1, d); }},
    {"event mode",
     false,
     kGameEventMode,
     1,
     {},
     [](int32_t v, aGame& area, sKeldar&, std::string* d) {
         *d = "event mode " + std::to_string(area.logic().io().settings.cfg_event_mode);
         return area.logic().io().settings.cfg_event_mode == v;
     }},
    {"bonus game off",
     false,
     kGameBonusGame,
     0,
     {},
     [](int32_t v, aGame&, sKeldar&, std::string* d) {
         return everyBlockHolds(settings_off::kBonusGame, v, d);
     }},
    {"coins per credit",
     true,
     kSysCoin,
     3,
     {{kSysCoinType, 1}},
     [](int32_t v, aGame& area, sKeldar& bridge, std::string* d) {
         *d = "coin mode " + std::to_string(area.logic().io().settings.cfg_coin_mode) + ", " +
              std::to_string(bridge.mCoinsPerCredit) + " coins a credit";
         return area.logic().io().settings.cfg_coin_mode == v && bridge.mCoinsPerCredit == 4u &&
                !bridge.mFreePlay;
     }},
    {"free play",
     true,
     kSysCoin,
     10,
     {{kSysCoinType, 1}},
     [](int32_t, aGame& area, sKeldar& bridge, std::string* d) {
         *d = "free play " + std::to_string(area.logic().io().settings.cfg_free_play);
         return area.logic().io().settings.cfg_free_play == 1 && bridge.mFreePlay == 1;
     }},
    {"coin chutes common",
     true,
     kSysCoinShootType,
     0,
     {},
     [](int32_t, aGame& area, sKeldar& bridge, std::string* d) {
         *d = "chute " + std::to_string(area.logic().io().settings.cfg_chute);
         return area.logic().io().settings.cfg_chute == 0 &&
                bridge.getSettingValue(GameBridge::kSystemWord, 3) == 0;
     }},
    {"continue off",
     true,
     kSysSwitch52,
     0,
     {},
     [](int32_t, aGame& area, sKeldar&, std::string* d) {
         *d = "no continue " + std::to_string(area.logic().io().settings.cfg_no_continue);
         return area.logic().io().settings.cfg_no_continue == 1;
     }},
    {"attract sound off",
     true,
     kSysSwitch48,
     0,
     {},
     [](int32_t v, aGame& area, sKeldar&, std::string* d) {
         *d = "attract sound " + std::to_string(area.logic().io().settings.cfg_attract_sound);
         return area.logic().io().settings.cfg_attract_sound == v;
     }},
    {"master volume",
     true,
     kSysMasterVolume,
     80,
     {},
     [](int32_t v, aGame& area, sKeldar&, std::string* d) {
         *d = "total volume " + std::to_string(area.getVolume(0));
         return area.logic().io().settings.cfg_master_volume == v &&
                std::fabs(area.getVolume(0) - float(v) * std::pow(10.0f, 0.3f) * 0.01f) < 1e-5f;
     }},
};

class SettingReachesTheGame : public SettingsHandover,
                              public ::testing::WithParamInterface<SettingRow> {};

TEST_P(SettingReachesTheGame, SavedInServiceModeItShowsInTheGame) {
    const SettingRow& row = GetParam();
    // The operator's save: the record edited in the service mode's storage, then its writer.
    startData();
    void* record = getRecord(row.system ? "SYSTEMSETTING" : "GAMESETTING");
    ASSERT_NE(record, nullptr);
    recordWord(record, row.offset) = row.value;
    for (const auto& [offset, value] : row.with) recordWord(record, offset) = value;
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(getDataManager()->getResult(i), kRecordDone);
    endServiceMode();

    startGame();
    EXPECT_EQ(mBridge->settingsReadErrors, 0u);
    std::string detail;
    EXPECT_TRUE(row.reached(row.value, *mRun->area, *mBridge, &detail))
        << row.what << " saved as " << row.value << "; the game has " << detail;
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingReachesTheGame, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SettingRow>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// The name the service mode shows for each time-limit value states the length of the round the
// game then plays: the round clock counts 99 down at the value's speed, so the name is the
// seconds from the fight call to the time over (60 frames a second), in both language files.
class TimeLimitName : public SettingsHandover, public ::testing::WithParamInterface<int32_t> {
protected:
    // The round clock from its start to 0, in fighting frames, as the game runs it now.
    static uint32_t roundFrames() {
        gs().fight_active = 1;
        gs().demo_flag = gs().demo_select = gs().round_suspend = 0;
        gs().bonus_stage_word = gs().timer_frozen = gs().ko_slow_skip = 0;
        gs().hud_on = 0;
        gs().player_work[0].hold = gs().player_work[1].hold = 0;
        gs().settings_set = 1;
        round_timer_reset(1);
        EXPECT_EQ(gs().round_timer, 99);
        uint32_t frames = 0;
        while (gs().round_timer != 0 && frames < 20000) {
            round_timer_step();
            ++frames;
        }
        gs().fight_active = 0;
        return frames;
    }
    // The seconds a value name of the time limit gives, -1 without a number at its start.
    static long namedSeconds(const char* file, int32_t value) {
        const std::string path = std::string(JX_DATA_DIR) + "/TestModeLaungage/" + file;
        std::vector<uint8_t> bytes;
        if (!os::readWholeFile(path.c_str(), CTestModeLanguage::kMaxFileSize, &bytes)) return -1;
        CTestModeLanguage language;
        if (!language.parse(std::string(bytes.begin(), bytes.end()))) return -1;
        const int32_t at = language.findStringInCategory("GAMESETTING_VALUE", "[Tag:TIME_LIMIT]");
        int32_t count = 0;
        const char* const* names = language.getCategoryByName("GAMESETTING_VALUE", &count);
        if (at < 0 || at + 1 + value >= count) return -1;
        const std::string name = names[at + 1 + value];
        size_t digits = 0;
        while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
            ++digits;
        return digits ? std::stol(name.substr(0, digits)) : -1;
    }
};

TEST_P(TimeLimitName, TheValueNameIsTheLengthOfTheRoundTheGamePlays) {
    const int32_t value = GetParam();
    startData();
    void* record = getRecord("GAMESETTING");
    ASSERT_NE(record, nullptr);
    recordWord(record, kGameTimeLimit) = value;
    ASSERT_EQ(saveAllRecords(), 3);
    ASSERT_TRUE(sm_test::waitRecordsIdle());
    endServiceMode();

    startGame();
    ASSERT_EQ(mBridge->settingsReadErrors, 0u);
    const uint32_t frames = roundFrames();
    const long seconds = std::lround(double(frames) / 60.0);
    for (const char* file : {"Laungage_jpn_sjis.txt", "Laungage_eng_sjis.txt"})
        EXPECT_EQ(namedSeconds(file, value), seconds)
            << file << ": time limit " << value << " plays a round of " << frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Values, TimeLimitName, ::testing::Values(0, 1, 2, 3));

}  // namespace
