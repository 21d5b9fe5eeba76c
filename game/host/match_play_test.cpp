// A whole two-person match headless: the game area runs the game's logic with the platform bridge
// as its bridge, the cabinet's boards played by a scripted pair of players, the platform service
// simulated. Coins, start, join, select, intro, a round won by a knock-out, a round won on time,
// the match's end and result, the loser's play end and name entry, the winner's play through the
// computer's matches to the ending, its name entry into the records and the way back to the
// attract loop; the play states the game reports to the bridge and the commands the platform
// service receives on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/host/host_play.h"
#include "game/host/keldar_system.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"
#include "os/file/file_test_support.h"
#include "os/time/clock.h"
#include "platform/desktop/scripted_board.h"
#include "platform/io/board_driver.h"
#include "platform/link/platform_link_bytes.h"
#include "platform/network/tarvo_api.h"
#include "platform/network/tarvo_client.h"
#include "platform/network/tarvo_test_support.h"
#include "platform/records/record_file.h"
#include "sim/network/network_service_sim.h"
#include "sim/platform/platform_service_sim.h"

namespace {

// Switch words of the game (after the pad tables).
constexpr uint16_t kMpLP = 0x0010, kMpHK = 0x0400, kMpRight = 0x0008;
constexpr uint32_t kMpRawStart = 0x0008;

// The cabinet's two boards, one a side, set by the players' pad words and coins.
class MatchBoard final : public XioRegisterBoard {
public:
    void setPad(uint32_t side, uint32_t raw) { mInput[side][0] = ScriptedBoard::inputWord(raw); }
    void coin(uint32_t side) { ++mCoinCount[side][0]; }
};

class MatchPlayBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        mSetup.link.runDirectory = mDir.path();
        mSetup.link.lockTimeoutMs = 50;
        mSetup.records.driveRoot = mDir.native("records");
        mSetup.ioPort = "COM9";
        mNetwork.runDirectory = mDir.path();
        mNetwork.socketPath = mDir.native("tarvo.sock");
        tarvoConfigure(mNetwork);
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        mService = std::make_unique<sim::PlatformServiceSim>(mSetup.link);
        ASSERT_TRUE(mService->start());
        // The operator's game settings: the lowest damage level, the round clock at its slowest
        // (the knock-out needs the time), one round to win against the computer, two in a versus
        // match, no bonus game.
        const int32_t game[sKeldar::kGameWords] = {0, 2, 0, 0, 0, 1, 0, 0};
        ASSERT_EQ(recordFileInit(mSetup.records), 0);
        {
            RecordSet writer;
            ASSERT_EQ(writer.prepareRecord(game, sizeof game), 0);
            ASSERT_EQ(writer.requestWrite("GameSetting\\Log", "tmlog", -1, true), 0);
            ASSERT_TRUE(tarvo_test::eventually([&] { return !writer.isBusy(); }));
            ASSERT_EQ(writer.lastResult(), 0);
        }
        recordFileShutdown();
    }
    void TearDown() override {
        mRun.reset();
        mBridge.reset();
        mService.reset();
        xio_set_board_driver(nullptr);
        tarvoConfigure(TarvoSettings());
    }

    // The bridge, the area over the generated data and the game's start.
    void start() {
        gs().frame_counter =
            0;  // its power-on value (a run before this one in the process moved it)
        sKeldar::setSetup(mSetup);
        mBridge = std::make_unique<sKeldar>();
        mRun = std::make_unique<runtime_test::AreaRun>();
        std::string error;
        ASSERT_TRUE(mRun->prepare(
            &RuntimeGameLogic::create, [&] { mBridge->update(); }, &error))
            << error;
        ASSERT_TRUE(tarvo_test::eventually([&] {
            tick();
            mBridge->update();
            return mBridge->mInitStep == 3 && mBridge->mIOReady && mBridge->mCardClientReady;
        }));
        mRun->area->start();
    }
    // One frame as the program runs it: the boards, the bridge, the area.
    void frame(uint32_t pad0, uint32_t pad1) {
        tick();
        mBoard.setPad(0, pad0);
        mBoard.setPad(1, pad1);
        mBridge->update();
        mRun->frame();
    }
    // Before each of the bridge's updates (the time of a frame, where a fixture keeps a clock).
    virtual void tick() {}

    os::test::TempDir mDir;
    sKeldar::Setup mSetup;
    TarvoSettings mNetwork;
    MatchBoard mBoard;
    std::unique_ptr<sim::PlatformServiceSim> mService;
    std::unique_ptr<sKeldar> mBridge;
    std::unique_ptr<runtime_test::AreaRun> mRun;
};

// What one whole match showed, frame by frame.
struct MatchRecord {
    std::vector<uint8_t> states[2];  // each side's play states as they changed
    uint32_t frames = 0;             // until the attract loop came back
    bool knockOut = false;           // the versus match's first round ended by a knock-out
    bool timeOut = false;            // its second round by the clock
    uint8_t versusWins[2] = {};      // round wins when the versus match ended
    bool matchEnded = false;         // the win screen of the versus match came
    bool resultShown = false;        // the host was told to show the result
    bool named[2] = {};              // each side's name entry ran
    uint8_t names[2][3] = {};        // the names the entries stored (glyph codes)
    bool recorded[2] = {};           // each name stood in the records table after its entry
    bool inRecordsAtEnd[2] = {};     // and in the settings block's table back in the attract loop
};

// The names the scripted players enter: letter codes (0 is A).
constexpr uint16_t kMpNames[2][3] = {{0, 2, 4}, {1, 4, 3}};  // "ACE", "BED"

bool mpRecordsHold(const uint8_t* table, const uint8_t* initials) {
    for (uint32_t r = 0; r < kRecordRows; ++r)
        if (std::memcmp(table + r * kRecordRowBytes, initials, 3) == 0) return true;
    return false;
}

class MatchPlay : public MatchPlayBase {
protected:
    // Power-on to the attract loop after the play: both insert a coin, 1P starts, 2P joins at the
    // select, 1P takes a character with a projectile and 2P the first one; 1P walks in and
    // strikes until 2P is knocked out, in the next round strikes once and then both wait for the
    // clock; 2P's play ends with the match and 2P enters a name; 1P plays on against the computer
    // to the ending and enters its name.
    MatchRecord playWholeMatch() {
        MatchRecord rec;
        start();
        if (HasFatalFailure()) return rec;
        // The computer opponent stands still, so that 1P's scripted blows win every match to the
        // ending: the play follows the flow, not the fights.
        gs().fighter_hooks.cpu_input = nullptr;
        const HostPlayBlock& play = mRun->area->logic().io().play;
        uint8_t shownState[2] = {0xFF, 0xFF};
        uint32_t fightFrames = 0;
        bool played = false;
        for (uint32_t f = 0; f < kFrameLimit; ++f) {
            const bool versus =
                gs().versus_flag && gs().player_work[0].human && gs().player_work[1].human;
            const bool fight = gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kFight;
            fightFrames =
                fight && gs().round_flow_no[0] == round_phase::kFight && gs().pl_phase == 1
                    ? fightFrames + 1
                    : 0;
            uint32_t pad[2] = {};
            if (f == 60) mBoard.coin(0);
            if (f == 62) mBoard.coin(1);
            const bool tap = f % 20 < 2;
            if ((gs().G_No[0] == 1 || (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kTitle)) &&
                f > 100 && tap)
                pad[0] = kMpRawStart;
            if (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kSelect) {
                if (!gs().player_work[1].human && tap && f % 40 < 2) pad[1] = kMpRawStart;
                if (tap && f % 40 >= 20) pad[1] = flow_test::rawWord(kMpLP);
                if (tap) {
                    const int8_t row = gs().select_row[0], col = gs().select_col[0];
                    const bool thrower =
                        row >= 0 && row < int8_t(kSelectLines) && col >= 0 &&
                        col < int8_t(kSelectPlaces) &&
                        fight_script::projectileMotion(select_grid_master[row][col]) >= 0;
                    pad[0] = flow_test::rawWord(gs().select_side[0].step == 2 && !thrower ? kMpRight
                                                                                          : kMpLP);
                }
            }
            if (fightFrames > 0 && gs().player_work[0].human) {
                // The second versus round: one blow, then both stand until the time is up.
                const bool strike =
                    !(versus && gs().round_count == 1) || gs().player_work[1].vitality == kMpFull;
                const int32_t gap = (gs().player_work[1].x - gs().player_work[0].x) >> 16;
                if (strike)
                    // A pushed opponent may stop 32 pixels off: kick from there.
                    pad[0] = flow_test::rawWord(gap > 36               ? kMpRight
                                                : fightFrames % 16 < 2 ? kMpHK
                                                                       : 0);
            }
            for (uint32_t s = 0; s < 2; ++s)
                if (gs().entry_state[s].state == 2 && gs().entry_state[s].sub == 2) {
                    pad[s] = flow_test::nameEntryPad(s, f, kMpNames[s]);
                    rec.named[s] = true;
                }
            frame(pad[0], pad[1]);
            if (HasFatalFailure() || game_stopped()) break;

            for (uint32_t s = 0; s < 2; ++s) {
                if (play.side[s].playState != shownState[s])
                    rec.states[s].push_back(play.side[s].playState);
                shownState[s] = play.side[s].playState;
                if (rec.named[s] && gs().entry_state[s].state != 2 && !rec.recorded[s] &&
                    rec.names[s][0] == 0) {
                    std::memcpy(rec.names[s], gs().name_entry_name[s], 3);
                    rec.recorded[s] = mpRecordsHold(gs().working_records, gs().name_entry_name[s]);
                }
            }
            rec.resultShown |= play.hostShowResult != 0;
            if (versus && fight && gs().round_flow_no[0] == round_phase::kWon) {
                if (gs().round_count == 0 && gs().ko_happened) rec.knockOut = true;
                if (gs().round_count == 1 && !gs().ko_happened && gs().round_timer == 0)
                    rec.timeOut = true;
            }
            if (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kWin && !rec.matchEnded) {
                rec.matchEnded = true;
                std::memcpy(rec.versusWins, gs().round_wins, 2);
            }
            played |= gs().G_No[0] == 2;
            if (played && gs().G_No[0] == 1 && rec.frames == 0) {
                rec.frames = f + 1;
                for (uint32_t s = 0; s < 2; ++s)
                    rec.inRecordsAtEnd[s] = mpRecordsHold(
                        gs().settings_block[gs().settings_set % kSettingsBlocks] + kRecordsOffset,
                        rec.names[s]);
            }
            if (rec.frames && f + 1 == rec.frames + kAfterPlay) break;
        }
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        mRun.reset();
        mBridge.reset();
        return rec;
    }

    static constexpr uint32_t kFrameLimit = 150000;
    static constexpr uint32_t kAfterPlay = 30;  // frames run in the attract loop afterwards
    static constexpr int16_t kMpFull = 160;
};

TEST_F(MatchPlay, TwoPlayersPlayAWholeMatchIntoTheRecordsAndBackToTheAttractLoop) {
    const MatchRecord rec = playWholeMatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(rec.frames, 0u) << "the attract loop did not come back";
    EXPECT_TRUE(rec.knockOut) << "round 1 by a knock-out";
    EXPECT_TRUE(rec.timeOut) << "round 2 by the clock";
    EXPECT_TRUE(rec.matchEnded);
    EXPECT_EQ(rec.versusWins[0], 2);
    EXPECT_EQ(rec.versusWins[1], 0);
    EXPECT_TRUE(rec.resultShown);
    for (uint32_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(rec.named[s]);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(rec.names[s][i], name_letter_glyph(kMpNames[s][i]));
        EXPECT_TRUE(rec.recorded[s]) << "the name stands in the working records";
        EXPECT_TRUE(rec.inRecordsAtEnd[s]) << "and in the settings block's records";
    }
    // The play states of each side: entered by the game, begun by the bridge, chosen, counted by
    // the bridge; 2P's play ends alone when it loses the match, 1P's with the whole game at the
    // ending; the bridge then clears both.
    EXPECT_EQ(rec.states[0],
              (std::vector<uint8_t>{kPlayNone, kPlayEntered, kPlayCardBegun, kPlayChosen,
                                    kPlayCounted, kPlayAllEnded, kPlayNone}));
    EXPECT_EQ(rec.states[1],
              (std::vector<uint8_t>{kPlayNone, kPlayEntered, kPlayCardBegun, kPlayChosen,
                                    kPlayCounted, kPlaySideEnded, kPlayNone}));
    // The platform service heard each play's start and end, by player (2P is player 2 with two
    // boards), then the waits around the end report.
    ASSERT_TRUE(mService->waitForCommands(6, 5000));
    const std::vector<uint8_t> commands = mService->getCommands();
    std::vector<RkvCommand> heard;
    for (const uint8_t b : commands) heard.push_back(rkvDecodeCommand(b));
    ASSERT_EQ(heard.size(), 6u);
    const RkvCommandKind kinds[6] = {RkvCommandKind::kPlayStart, RkvCommandKind::kPlayStart,
                                     RkvCommandKind::kPlayEnd,   RkvCommandKind::kPlayEnd,
                                     RkvCommandKind::kWaitBegin, RkvCommandKind::kWaitEnd};
    const uint8_t players[4] = {0, 2, 2, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(heard[i].kind, kinds[i]) << i;
        if (i < 4) {
            EXPECT_EQ(heard[i].argument, players[i]) << i;
        }
    }
    EXPECT_EQ(mService->getUnknownCount(), 0u);
    std::printf("[ match    ] %u frames to the attract loop\n", rec.frames);
}

// A coin the board counted before a frame's read is in the credits the game's logic counts in
// that frame, with its coin event; later frames take it from the board no second time.
using CoinToGame = MatchPlayBase;

TEST_F(CoinToGame, ACoinCountedBeforeAFramesReadIsTheGamesCreditInThatFrame) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    for (uint32_t f = 0; f < 30; ++f) frame(0, 0);
    ASSERT_EQ(gs().coin_credits[0], 0);
    for (int8_t credits = 1; credits <= 3; ++credits) {
        SCOPED_TRACE(credits);
        mBoard.coin(0);
        frame(0, 0);
        EXPECT_EQ(gs().coin_credits[0], credits);
        EXPECT_NE(gs().coin_rec[0].event, 0);
        for (uint32_t f = 0; f < 4; ++f) frame(0, 0);
        EXPECT_EQ(gs().coin_credits[0], credits);
        EXPECT_EQ(gs().coin_rec[0].event, 0);
        EXPECT_EQ(mBoard.mCoinCount[0][0], 0u);
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// A network service that breaks the protocol in place of the card network: the bridge's client
// drops it, a coin and the start button lead to a game as without a network, and a good service
// that comes later is used.
class HostileNetworkPlay : public MatchPlayBase,
                           public ::testing::WithParamInterface<sim::NetworkServiceSim::Fault> {
protected:
    void SetUp() override {
        os::setClock(&mClock);
        MatchPlayBase::SetUp();
    }
    void TearDown() override {
        MatchPlayBase::TearDown();
        mNetworkSim.reset();
        os::setClock(nullptr);
    }
    // A frame's time passes; while a good service is awaited, only without a connection (its
    // answers come in real time).
    void tick() override {
        const TarvoClient* c = tarvoClient();
        if (!mAwaitGood || c == nullptr || !c->isConnected()) mClock.advanceMs(16);
    }

    os::VirtualClock mClock{uint64_t(1000) * 10000};
    std::unique_ptr<sim::NetworkServiceSim> mNetworkSim;
    bool mAwaitGood = false;
};

TEST_P(HostileNetworkPlay, CoinAndStartLeadToAGameAndAGoodServiceIsUsedLater) {
    mNetworkSim = std::make_unique<sim::NetworkServiceSim>(mNetwork);
    mNetworkSim->setFault(GetParam());
    ASSERT_TRUE(mNetworkSim->start());
    start();
    ASSERT_FALSE(HasFatalFailure()) << "the bridge waited for the service";
    EXPECT_EQ(mBridge->cardOffline, 0) << "a network client was opened";
    const HostPlayBlock& play = mRun->area->logic().io().play;
    uint32_t f = 0;
    for (; f < 5000 && play.side[0].playState < kPlayCardBegun; ++f) {
        if (f == 10) mBoard.coin(0);
        const bool attract =
            gs().G_No[0] == 1 || (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kTitle);
        frame(attract && f % 20 < 2 ? kMpRawStart : 0, 0);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    EXPECT_EQ(play.side[0].playState, kPlayCardBegun) << "after " << f << " frames";
    EXPECT_EQ(gs().G_No[0], 2) << "a game runs";
    EXPECT_EQ(mBridge->mCenterInformation, 0u) << "the game runs on";
    EXPECT_EQ(mBridge->mClientStatus, 2) << "the card network is offline";

    // The service is replaced by a good one: the client finds it and comes online.
    mNetworkSim = std::make_unique<sim::NetworkServiceSim>(mNetwork);
    ASSERT_TRUE(mNetworkSim->start());
    mAwaitGood = true;
    EXPECT_TRUE(tarvo_test::eventually([&] {
        frame(0, 0);
        return mBridge->mClientStatus == 1;
    }));
    EXPECT_GT(mNetworkSim->countRequests(24), 0u) << "the good service was asked";
}

INSTANTIATE_TEST_SUITE_P(Service, HostileNetworkPlay,
                         ::testing::Values(sim::NetworkServiceSim::Fault::kRandomBytes,
                                           sim::NetworkServiceSim::Fault::kStallMidMessage),
                         [](const auto& info) {
                             return info.param == sim::NetworkServiceSim::Fault::kRandomBytes
                                        ? std::string("RandomBytes")
                                        : std::string("StoppedMidMessage");
                         });

}  // namespace
