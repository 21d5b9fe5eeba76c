// The platform bridge against the simulated platform service, the XIO board simulator, the
// record files, and (for the card session) the network service and card reader simulators.
#include "game/host/keldar_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "engine/core/allocator_test_support.h"
#include "engine/framework/main_system_test_support.h"
#include "game/host/game_area.h"
#include "game/host/host_play.h"
#include "game/host/keldar_player.h"
#include "platform/desktop/scripted_board.h"
#include "platform/io/xio.h"
#include "game/host/service_run.h"
#include "platform/records/record_file.h"
#include "game/logic/runtime/sound_req.h"
#include "os/file/file_test_support.h"
#include "os/serial/serial_line.h"
#include "os/thread/event.h"
#include "platform/cardservice/card_detail.h"
#include "platform/io/jvs.h"
#include "platform/io/jvs_internal.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/rkv_tarvo_player.h"
#include "platform/network/rkv_tarvo_status.h"
#include "platform/network/rkv_tarvo_test_support.h"
#include "platform/network/tarvo_api.h"
#include "sim/jvs/jvs_bus_sim.h"
#include "sim/platform/platform_service_sim.h"
#include "sim/xio/xio_board_sim.h"

namespace {

using sim::XioSwitch;

constexpr uint32_t kPadStart = 0x0008, kPadService = 0x0001, kPadButton1 = 0x8000;

// Waits (bounded, in real time) for a condition that a worker thread makes true.
template <class F>
bool within(F done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class KeldarTest : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        makeMain();
        ASSERT_FALSE(mDir.path().empty());
        mSetup.link.runDirectory = mDir.path();
        mSetup.link.lockTimeoutMs = 50;
        mSetup.records.driveRoot = mDir.native("records");
        mSetup.ioPort = "COM9";
        mSetup.ioFlags = RkvIO_FastIO::kFlagNoBus;
        mNetwork.runDirectory = mDir.path();
        mNetwork.socketPath = mDir.native("tarvo.sock");
        tarvoConfigure(mNetwork);
        ASSERT_TRUE(xio_set_board_driver(&mBoard));
        serviceModeRequested = 0;
    }
    void TearDown() override {
        mBridge.reset();
        mService.reset();
        xio_set_board_driver(nullptr);
        tarvoConfigure(TarvoSettings());
        serviceModeRequested = 0;
        // A service run ends by destroying every allocator, as the program does before it exits.
        jx::test::restoreDefaultAllocators();
        MainSystemTest::TearDown();
    }

    void startService() {
        mService = std::make_unique<sim::PlatformServiceSim>(mSetup.link);
        ASSERT_TRUE(mService->start());
    }
    // Creates the bridge and runs its start-up until it polls the boards every frame.
    void startBridge() {
        sKeldar::setSetup(mSetup);
        mBridge.reset(new sKeldar);
        mBridge->startUnits(&mPlay);
        mBridge->setSoundList(&mSound);
        ASSERT_TRUE(within([&] {
            mBridge->update();
            return mBridge->mInitStep == 3 && mBridge->mIOReady && mBridge->mCardClientReady;
        }));
    }
    // The game area's choice of coin mode.
    void setCoinMode(uint32_t mode) {
        const uint16_t entry = coinModeEntry(mode);
        mBridge->mFreePlay = mode == 10;
        mBridge->mCoinMode9 = mode == 9;
        mBridge->mCoinsPerCredit = entry >> 8;
        mBridge->mCreditsPerUnit = entry & 0xFF;
    }
    void frame(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; ++i) mBridge->update();
    }
    void tap(uint32_t board, XioSwitch sw) {
        mBoard.press(board, 0, sw);
        frame();
        mBoard.release(board, 0, sw);
        frame();
    }
    bool registryValue(const char* name, int32_t* value) {
        uint32_t v = 0;
        if (!mService || !mService->getRegistryValue(name, &v)) return false;
        *value = int32_t(v);
        return true;
    }

    os::test::TempDir mDir;
    sKeldar::Setup mSetup;
    TarvoSettings mNetwork;
    sim::XioBoardSim mBoard;
    std::unique_ptr<sim::PlatformServiceSim> mService;
    std::unique_ptr<sKeldar> mBridge;
    HostPlayBlock mPlay;
    SoundReqList mSound = {};
};

// ---- start-up and input --------------------------------------------------------------------

TEST_F(KeldarTest, OnADesktopWithoutServicesTheBridgeRunsOfflineAndIsTheCurrentBridge) {
    startBridge();
    EXPECT_EQ(GameBridge::getCurrent(), mBridge.get());
    EXPECT_EQ(platformLink, mBridge->getLink());
    EXPECT_FALSE(mBridge->getLink()->isPipeOpen());
    EXPECT_EQ(mBridge->cardOffline, 1);
    EXPECT_EQ(mBridge->mCenterInformation, 0u) << "play goes on";
    EXPECT_EQ(mBridge->mClientStatus, 2) << "the overlay shows the client offline";
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kIdle);
    EXPECT_EQ(mBridge->mPlayerMode, 2);
    // No records: the factory defaults, and both reads noted as missing.
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 3), 1);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 4), 50);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 1), 2);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kCoinCredit, 0), 1);
    EXPECT_EQ(mBridge->settingsReadErrors, 0x11u);
    mBridge.reset();
    EXPECT_EQ(GameBridge::getCurrent(), nullptr);
    EXPECT_EQ(platformLink, nullptr);
}

// A bridge of a run started again after service mode shows no countdown of the earlier run.
TEST_F(KeldarTest, ANewBridgeForgetsTheLastRunsPlatformActivity) {
    platformActivity = 5000;
    sKeldar::setSetup(mSetup);
    mBridge.reset(new sKeldar);
    EXPECT_EQ(platformActivity, -1);
}

TEST_F(KeldarTest, TheCardOverlayReadsTheBridgesSessionValues) {
    startBridge();
    mBridge->mConstInformation = 3;
    mBridge->mCenterInformation = 5;
    mBridge->mCenterInformationOption = 0x1234;
    mBridge->mPlayerInformation[1] = 2;
    mBridge->mPlayerAskInformation[0] = 33;
    mBridge->mPlayerTime[0] = 9;
    mBridge->mPlayerWinCount[1] = 7;
    mBridge->mPlayerPoint[1] = 4321;
    mBridge->mPlayerName[0] = "MAX";
    const CardOverlayInfo info = mBridge->cardOverlayInfo();
    EXPECT_EQ(info.mConstInformation, 3);
    EXPECT_EQ(info.mCenterInformation, 5);
    EXPECT_EQ(info.mCenterInformationOption, 0x1234);
    EXPECT_EQ(info.mClientStatus, 2);
    EXPECT_EQ(info.side[1].mPlayerInformation, 2);
    EXPECT_EQ(info.side[0].mPlayerAskInformation, 33);
    EXPECT_EQ(info.side[0].mPlayerTime, 9);
    EXPECT_EQ(info.side[1].mPlayerWinCount, 7);
    EXPECT_EQ(info.side[1].mPlayerPoint, 4321);
    EXPECT_STREQ(info.side[0].mPlayerName, "MAX");
    EXPECT_EQ(info.side[1].mPlayerName, nullptr) << "no holder, no name";
}

TEST_F(KeldarTest, EachCabinetSwitchSetsItsRawPadBitOnItsSide) {
    startBridge();
    const struct {
        XioSwitch sw;
        uint32_t pad;
    } cases[] = {
        {XioSwitch::kStart, 0x0008}, {XioSwitch::kService, 0x0001}, {XioSwitch::kUp, 0x0010},
        {XioSwitch::kDown, 0x0040},  {XioSwitch::kLeft, 0x0080},    {XioSwitch::kRight, 0x0020},
        {XioSwitch::kPush1, 0x8000}, {XioSwitch::kPush2, 0x1000},   {XioSwitch::kPush3, 0x0200},
        {XioSwitch::kPush4, 0x4000}, {XioSwitch::kPush5, 0x2000},   {XioSwitch::kPush6, 0x0800},
        {XioSwitch::kPush7, 0x0100}, {XioSwitch::kPush8, 0x0400},
    };
    for (const auto& c : cases) {
        for (uint32_t side = 0; side < 2; ++side) {
            mBoard.press(side, 0, c.sw);
            frame();
            EXPECT_EQ(mBridge->getPadWord(side), c.pad) << "switch " << int(c.sw) << " side " << side;
            EXPECT_EQ(mBridge->getPadWord(side ^ 1), 0u);
            mBoard.release(side, 0, c.sw);
            frame();
        }
    }
}

// ---- coins and credits ---------------------------------------------------------------------

struct CoinCase {
    const char* name;
    int32_t coinCredit;  // the platform's value; mode = value + 10
    int32_t chutes;      // system word 3
    uint32_t coins[2];   // inserted into each side's counter
    uint32_t services[2];
    GameBridge::CoinBlock expect[2];
};

class KeldarCoins : public KeldarTest, public ::testing::WithParamInterface<CoinCase> {};

TEST_P(KeldarCoins, CoinsAndServiceCoinsBecomeCredits) {
    const CoinCase& c = GetParam();
    startBridge();
    mBridge->mSystemSetting[3] = c.chutes;
    setCoinMode(aGame::coinModeOf(c.coinCredit, 0, 0));
    for (uint32_t side = 0; side < 2; ++side) {
        if (c.coins[side]) mBoard.insertCoin(side, 0, c.coins[side]);
        frame(3);
        for (uint32_t i = 0; i < c.services[side]; ++i) tap(side, XioSwitch::kService);
    }
    frame(3);
    for (uint32_t side = 0; side < 2; ++side) {
        const GameBridge::CoinBlock& b = mBridge->mCoin[side];
        EXPECT_EQ(b.coins, c.expect[side].coins) << c.name << " side " << side;
        EXPECT_EQ(b.serviceCoins, c.expect[side].serviceCoins) << c.name << " side " << side;
        EXPECT_EQ(b.credits, c.expect[side].credits) << c.name << " side " << side;
        EXPECT_EQ(b.takeState, 0u);
    }
    // Whatever was inserted is taken from the board's counters (free play takes nothing).
    if (c.coinCredit == 0) return;
    EXPECT_EQ(mBoard.mCoinCount[0][0], 0u);
    EXPECT_EQ(mBoard.mCoinCount[1][0], 0u);
}

GameBridge::CoinBlock block(uint16_t coins, uint16_t service, uint16_t credits) {
    GameBridge::CoinBlock b;
    b.coins = coins;
    b.serviceCoins = service;
    b.credits = credits;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeldarCoins,
    ::testing::Values(
        CoinCase{"one coin a credit", 1, 1, {2, 1}, {1, 0}, {block(2, 1, 3), block(1, 0, 1)}},
        CoinCase{"free play ignores coins and service", 0, 1, {2, 1}, {1, 1}, {block(0, 0, 0), block(0, 0, 0)}},
        CoinCase{"three coins a credit", 3, 1, {7, 0}, {0, 0}, {block(7, 0, 2), block(0, 0, 0)}},
        CoinCase{"nine credits at most", 1, 1, {12, 0}, {1, 0}, {block(9, 0, 9), block(0, 0, 0)}},
        CoinCase{"service up to the cap", 1, 1, {8, 0}, {2, 0}, {block(8, 1, 9), block(0, 0, 0)}},
        CoinCase{"common chutes feed the first block", 1, 0, {1, 2}, {0, 1}, {block(3, 1, 4), block(0, 0, 0)}},
        CoinCase{"out-of-range platform value is one coin a credit", 50, 1, {2, 0}, {0, 0}, {block(2, 0, 2), block(0, 0, 0)}}),
    [](const ::testing::TestParamInfo<CoinCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A coin the board counted before a frame's read is a credit in that same frame, and the board
// gives it up once: also when the exchange after the take fails, before the board took it (the
// take goes with the next exchange) or after (the counter read fails, the last counts stay).
TEST_F(KeldarTest, ACoinIsACreditInTheFrameThatReadsItAndIsTakenOnce) {
    constexpr uint32_t kCounter = kXioBoardBase[0] + kXioCoinOffset;  // board 0, counter 0
    const struct {
        const char* exchange;
        uint32_t reg;   // the access that fails in the exchange after the take, 0 for none
        uint32_t skip;  // accesses to it that still work
    } cases[] = {
        {"the next exchange works", 0, 0},
        {"the next exchange fails before the board takes the coin", kXioStatusRegister[0], 0},
        {"the next exchange fails after the board took the coin", kCounter, 1},
    };
    startBridge();
    setCoinMode(aGame::coinModeOf(1, 0, 0));  // one coin a credit
    uint16_t credits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exchange);
        mBoard.insertCoin(0, 0);
        frame();
        ++credits;
        EXPECT_EQ(mBridge->mCoin[0].credits, credits);
        EXPECT_EQ(mBridge->mCoin[0].coinEvent, 1u);
        mBridge->mCoin[0].coinEvent = 0;  // the game area takes it
        if (c.reg) mBoard.failAccess(c.reg, c.skip);
        frame(4);
        EXPECT_EQ(mBridge->mCoin[0].credits, credits);
        EXPECT_EQ(mBridge->mCoin[0].coinEvent, 0u);
        EXPECT_EQ(mBoard.mCoinCount[0][0], 0u);
    }
}

TEST_F(KeldarTest, CreditsUsedTakeServiceCoinsFirstAndNothingInFreePlay) {
    startBridge();
    setCoinMode(13);  // three coins a credit
    mBoard.insertCoin(0, 0, 6);
    frame(3);
    tap(0, XioSwitch::kService);
    tap(0, XioSwitch::kService);
    ASSERT_EQ(mBridge->mCoin[0].credits, 2);
    mBridge->useCredits(0, 1);
    EXPECT_EQ(mBridge->mCoin[0].serviceCoins, 0);
    EXPECT_EQ(mBridge->mCoin[0].coins, 5);
    EXPECT_EQ(mBridge->mCoin[0].credits, 1);
    frame();
    EXPECT_EQ(mBridge->mCoin[0].credits, 1);
    mBridge->useCredits(0, 0);
    mBridge->useCredits(0, -2);
    EXPECT_EQ(mBridge->mCoin[0].coins, 5);
    setCoinMode(10);
    mBridge->useCredits(0, 1);
    EXPECT_EQ(mBridge->mCoin[0].coins, 5);
}

TEST_F(KeldarTest, ACoinJamReportsTheLastCountsToThePlatformAndQuits) {
    startService();
    startBridge();
    setCoinMode(13);
    mBoard.insertCoin(0, 0, 7);
    frame(4);
    ASSERT_EQ(mBridge->mCoin[0].credits, 2);
    EXPECT_FALSE(mMain->isExiting());
    mBoard.mCoinCondition[1][0] = true;
    testing::internal::CaptureStderr();
    frame(3);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mMain->isExiting());
    EXPECT_EQ(
        said,
        "arena: coin failure, the game quits: the coin mechanism of I/O board 1 slot 0 reports "
        "its counter disconnected\n")
        << "said once, whatever the frames after";
    int32_t result = 0, coins = -1, credits = -1;
    ASSERT_TRUE(registryValue("GameResult", &result));
    EXPECT_EQ(result, -2);
    // The platform was told 7 coins = 2 credits and 1 coin over.
    ASSERT_TRUE(registryValue("IOErrorCoin", &coins));
    ASSERT_TRUE(registryValue("IOErrorCredit", &credits));
    EXPECT_EQ(coins, 1);
    EXPECT_EQ(credits, 2);
}

TEST_F(KeldarTest, AnIOBoardFailureReportsTheBoardErrorAndQuits) {
    startService();
    startBridge();
    mBoard.mStatus[1] = 0x00030000;  // board 1 reports itself absent while the game runs
    testing::internal::CaptureStderr();
    frame(4);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mMain->isExiting());
    int32_t result = 0;
    ASSERT_TRUE(registryValue("GameResult", &result));
    EXPECT_EQ(result, -3);
    EXPECT_EQ(
        said,
        "arena: I/O failure, the game quits: the number of ready I/O boards changed from 2 to 1\n")
        << "said once, whatever the frames after";
}

// The cabinet's JVS bus on a pseudo-terminal: when it fails while the game runs, the game quits
// as for any I/O board failure and says once on stderr what failed, where and on which port.
TEST_F(KeldarTest, ABusFailureSaysWhatFailedOnStderrOnceAndQuits) {
    struct Case {
        const char* name;
        void (*fail)(sim::JvsBusSim& bus);
        const char* says;
    };
    const Case cases[] = {
        {"node 0 silent", [](sim::JvsBusSim& bus) { bus.setNode0Present(false); },
         "transfer: node 0, commands from 0x01: no reply"},
        {"a reader stopped", [](sim::JvsBusSim& bus) { bus.unplug(1); },
         "transfer: node 1, commands from 0x26: no reply"},
        {"sense line lost", [](sim::JvsBusSim& bus) { bus.stickSense(0); },
         "transfer: the sense line shows a node without an address (reset or replugged)"},
    };
    startService();
    JvsTimings quick;
    quick.resetWaitMs = 50;
    quick.readTimeoutMs = 1000;  // a reply comes well within it even when the simulator is slow
    quick.node0PauseMs = 5;
    jvs_set_timings(quick);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::JvsBusSim bus;
        bus.addNode();
        bus.addNode();
        ASSERT_TRUE(bus.start());
        os::setSerialPortPath("COM9", bus.slavePath().c_str());
        ASSERT_TRUE(mService->setRegistryValue("GameResult", 0));
        mSetup.ioFlags = 0;
        startBridge();
        frame(3);
        EXPECT_FALSE(mMain->isExiting());
        c.fail(bus);
        testing::internal::CaptureStderr();
        const bool quit = within(
            [&] {
                frame();
                return mMain->isExiting();
            },
            60);
        frame(3);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(quit);
        int32_t result = 0;
        ASSERT_TRUE(registryValue("GameResult", &result));
        EXPECT_EQ(result, -3);
        EXPECT_EQ(said, "arena: I/O failure, the game quits: JVS bus on COM9 (" + bus.slavePath() +
                            "): " + c.says + "\n");
        mBridge.reset();
        makeMain();  // a fresh run for the next case
        bus.stop();
        os::setSerialPortPath("COM9", nullptr);
    }
    jvs_set_timings(JvsTimings());
}

// ---- test switch and the service-mode program ----------------------------------------------

TEST_F(KeldarTest, TheTestSwitchEndsTheRunAndTheServiceProgramRunsByItsPath) {
    startService();
    startBridge();
    frame();
    EXPECT_EQ(serviceModeRequested, 0u);
    mBoard.setTest(0, true);
    frame();
    EXPECT_EQ(serviceModeRequested, 1u);
    EXPECT_TRUE(mMain->isExiting());
    mBridge.reset();

    // A stand-in service program that leaves a mark.
    const std::string program = mDir.native("servicemode");
    const std::string mark = mDir.native("ran");
    {
        std::ofstream out(program);
        out << "#!/bin/sh\necho \"$@\" > '" << mark << "'\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ServiceRunSettings service;
    service.program = program;
    service.pauseMs = 0;
    service.link = mSetup.link;
    EXPECT_TRUE(runServiceMode(service));
    // It shares the game's run directory.
    std::string arguments;
    std::getline(std::ifstream(mark), arguments);
    EXPECT_EQ(arguments, "--run-dir " + mSetup.link.runDirectory);
    ASSERT_TRUE(mService->waitForCommands(2, 5000));
    EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{12, 14}));
    int32_t result = -1;
    ASSERT_TRUE(registryValue("GameResult", &result));
    EXPECT_EQ(result, 0);
}

// A service program that cannot be started is skipped; the platform hears the start and the end
// of the service run all the same, and gets the result 0.
TEST_F(KeldarTest, AServiceProgramThatCannotStartIsSkippedAndItsEndStillReported) {
    ServiceRunSettings service;
    service.pauseMs = 0;
    service.link = mSetup.link;
    for (const std::string& program : {mDir.native("no-such-program"), std::string()}) {
        mService.reset();
        startService();
        ASSERT_TRUE(mService->setRegistryValue("GameResult", 77));
        service.program = program;
        EXPECT_FALSE(runServiceMode(service)) << program;
        ASSERT_TRUE(mService->waitForCommands(2, 5000)) << program;
        EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{12, 14})) << program;
        int32_t result = -1;
        EXPECT_TRUE(registryValue("GameResult", &result)) << program;
        EXPECT_EQ(result, 0) << program;
    }
    // A bare name is never looked up through the search path.
    EXPECT_FALSE(runProgramAndWait("sh"));
    EXPECT_EQ(defaultServiceProgram("/opt/arena/bin/arena"), "/opt/arena/bin/servicemode");
}

// The program run after the test switch: the configured one, else the first executable file of
// the one beside the game and the build tree's; none when neither is there.
TEST(ServiceProgram, FoundBesideTheGameOrWhereTheBuildPutsIt) {
    os::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir(dir.native("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.native("build").c_str(), 0755), 0);
    const std::string self = dir.native("bin/arena");
    const std::string beside = dir.native("bin/servicemode");
    const std::string built = dir.native("build/servicemode");
    auto place = [](const std::string& path, mode_t mode) {
        std::ofstream(path) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    EXPECT_EQ(findServiceProgram("", self, built), "") << "none there";
    EXPECT_EQ(findServiceProgram("/opt/x/servicemode", self, built), "/opt/x/servicemode");
    place(built, 0644);
    EXPECT_EQ(findServiceProgram("", self, built), "") << "not executable";
    place(built, 0755);
    EXPECT_EQ(findServiceProgram("", self, built), built);
    EXPECT_EQ(findServiceProgram("", self, ""), "");
    place(beside, 0755);
    EXPECT_EQ(findServiceProgram("", self, built), beside);
    ASSERT_EQ(mkdir(dir.native("other").c_str(), 0755), 0);
    EXPECT_EQ(findServiceProgram("", dir.native("other/arena"), dir.native("other")), "")
        << "a directory is no program";
}

TEST_F(KeldarTest, TheTestSwitchBeforeTheCardClientIsReadyDoesNothing) {
    sKeldar::setSetup(mSetup);
    mBridge.reset(new sKeldar);
    mBridge->startUnits(&mPlay);
    mBoard.setTest(0, true);
    for (int i = 0; i < 3; ++i) mBridge->update();  // settings not read yet
    EXPECT_EQ(serviceModeRequested, 0u);
    EXPECT_FALSE(mMain->isExiting());
}

// ---- platform menu request -----------------------------------------------------------------

TEST_F(KeldarTest, StartAndButtonOneLetThePlatformTakeOverOnlyWhenIdleWithoutMoney) {
    startService();
    ASSERT_TRUE(mService->setRegistryValue("UserSelectEnable", 1));
    mService->setRelease(true);
    startBridge();
    setCoinMode(11);
    mBoard.insertCoin(0, 0, 1);
    frame(3);
    mBoard.press(0, 0, XioSwitch::kStart);
    mBoard.press(0, 0, XioSwitch::kPush1);
    frame(3);
    EXPECT_FALSE(mMain->isExiting()) << "a credit is held";
    mBridge->useCredits(0, 1);
    frame();
    EXPECT_TRUE(mMain->isExiting());
    int32_t result = -1;
    ASSERT_TRUE(registryValue("GameResult", &result));
    EXPECT_EQ(result, 0);
}

TEST_F(KeldarTest, InFreePlayThePlatformMenuIsNeverAsked) {
    startService();
    ASSERT_TRUE(mService->setRegistryValue("UserSelectEnable", 1));
    mService->setRelease(true);
    startBridge();
    setCoinMode(10);
    mBoard.press(0, 0, XioSwitch::kStart);
    mBoard.press(0, 0, XioSwitch::kPush1);
    frame(3);
    EXPECT_FALSE(mMain->isExiting());
}

// ---- settings records ----------------------------------------------------------------------

class KeldarRecords : public KeldarTest {
protected:
    void writeRecord(const char* set, const void* data, uint32_t size) {
        ASSERT_EQ(recordFileInit(mSetup.records), 0);
        {
            RecordSet writer;
            ASSERT_EQ(writer.prepareRecord(data, size), 0);
            ASSERT_EQ(writer.requestWrite(set, "tmlog", -1, true), 0);
            ASSERT_TRUE(within([&] { return !writer.isBusy(); }));
            ASSERT_EQ(writer.lastResult(), 0);
        }
        recordFileShutdown();
    }
};

TEST_F(KeldarRecords, TheOperatorsRecordsReplaceTheDefaults) {
    int32_t system[20] = {0, 5, 1, 0, 80, 90, 70, 100, 0, 0, 0, 0, 0, 1, 0, 9, 0, 0, 0, 15};
    int32_t game[8] = {0, 3, 2, 1, 1, 1, 1, 1};
    writeRecord("SystemSetting\\Log", system, sizeof system);
    writeRecord("GameSetting\\Log", game, sizeof game);
    startBridge();
    EXPECT_EQ(mBridge->settingsReadErrors, 0u);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 1), 5);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 4), 80);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 12), 0);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 1), 3);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 6), 1);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 99), 0);
}

TEST_F(KeldarRecords, RecordsWrittenAsTheServiceModeWritesThemSetFreePlay) {
    // The service mode's way: appended, committed under ".\<set>\Log", 20 files kept.
    const int32_t system[20] = {0, 10, 1, 1, 50, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0, 0, 15};
    const int32_t game[8] = {0, 3, 1, 1, 1, 1, 0, 0};
    ASSERT_EQ(recordFileInit(mSetup.records), 0);
    {
        RecordSet systemSet, gameSet;
        ASSERT_EQ(systemSet.appendRecord(system, sizeof system), 0);
        ASSERT_EQ(systemSet.commitRecord(".\\SystemSetting\\Log", "tmlog", 20, nullptr), 0);
        ASSERT_EQ(gameSet.appendRecord(game, sizeof game), 0);
        ASSERT_EQ(gameSet.commitRecord(".\\GameSetting\\Log", "tmlog", 20, nullptr), 0);
        ASSERT_TRUE(within([&] { return !systemSet.isBusy() && !gameSet.isBusy(); }));
        ASSERT_EQ(systemSet.lastResult(), 0);
        ASSERT_EQ(gameSet.lastResult(), 0);
    }
    recordFileShutdown();
    startBridge();
    EXPECT_EQ(mBridge->settingsReadErrors, 0u);
    const int32_t coin = mBridge->getSettingValue(GameBridge::kSystemWord, 1);
    const int32_t coinType = mBridge->getSettingValue(GameBridge::kSystemWord, 2);
    EXPECT_EQ(aGame::coinModeOf(0, coin, coinType), 10u);  // free play
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 1), 3);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kGameWord, 7), 0);
}

TEST_F(KeldarRecords, ARecordReadAfterNewerDamagedFilesIsUsedAndNoted) {
    int32_t system[20] = {0, 4, 1, 1, 60, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0, 0, 15};
    writeRecord("SystemSetting\\Log", system, sizeof system);
    // A newer file of the set that fails its check.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int32_t bad[20] = {};
    writeRecord("SystemSetting\\Log", bad, sizeof bad);
    std::string newest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mSetup.records.driveRoot))
        if (entry.is_regular_file() && entry.path().string() > newest) newest = entry.path().string();
    ASSERT_FALSE(newest.empty());
    {
        std::fstream f(newest, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3);
        f.put('\x5A');
    }
    startBridge();
    EXPECT_EQ(mBridge->settingsReadErrors & 0x2u, 0x2u);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 4), 60);
}

// A settings record the game cannot take is not passed over in silence: one line on stderr says
// which set was damaged and that the factory settings are used; good records say nothing.
TEST_F(KeldarRecords, ASettingsRecordThatIsNotUsedIsToldOnce) {
    struct Case {
        const char* name;
        const char* set;
        std::vector<int32_t> record;
        const char* told;  // null: nothing
    };
    const Case cases[] = {
        {"difficulty out of range", "GameSetting\\Log", {0, 99, 2, 1, 1, 1, 1, 1},
         "arena: every game settings record file is damaged or out of range; factory settings are used\n"},
        {"system record of the wrong size", "SystemSetting\\Log", {0, 7, 1, 0, 60, 100, 100, 100, 0, 0},
         "arena: every system settings record file is damaged or out of range; factory settings are used\n"},
        {"good game record", "GameSetting\\Log", {0, 3, 2, 1, 1, 1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRecord(c.set, c.record.data(), uint32_t(c.record.size() * sizeof(int32_t)));
        testing::internal::CaptureStderr();
        startBridge();
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.told) {
            EXPECT_EQ(err.find("record file"), std::string::npos) << err;
        } else {
            const size_t at = err.find(c.told);
            ASSERT_NE(at, std::string::npos) << err;
            EXPECT_EQ(err.find(c.told, at + 1), std::string::npos) << "told once: " << err;
            EXPECT_EQ(err.find("record file", at + std::strlen(c.told)), std::string::npos) << err;
        }
        mBridge.reset();
        std::filesystem::remove_all(mSetup.records.driveRoot);
    }
}

TEST_F(KeldarRecords, ARecordOfTheWrongSizeLeavesTheDefaults) {
    int32_t shortRecord[10] = {0, 7, 1};
    writeRecord("SystemSetting\\Log", shortRecord, sizeof shortRecord);
    startBridge();
    EXPECT_NE(mBridge->settingsReadErrors & 0x7u, 0u);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 1), 0);
    EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 4), 50);
}

// Holds the record worker inside a read until the gate opens.
int heldRead(const uint8_t*, uint32_t, const char*, void* gate) {
    static_cast<os::Event*>(gate)->wait();
    return 1;
}

// A repeatable run reads the settings on the same frame however long the record worker takes:
// once free, once held by another set's read that a thread lets go a little later.
TEST_F(KeldarRecords, RepeatableRunsReadTheSettingsOnTheSameFrameHoweverSlowTheWorker) {
    int32_t system[20] = {0, 4, 1, 1, 60, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0, 0, 15};
    writeRecord("SystemSetting\\Log", system, sizeof system);
    mSetup.waitForWorkers = true;
    sKeldar::setSetup(mSetup);
    uint32_t frames[2] = {};
    for (const bool held : {false, true}) {
        mBridge.reset();
        mBridge.reset(new sKeldar);
        mBridge->startUnits(&mPlay);
        mBridge->setSoundList(&mSound);
        os::Event gate(os::EventReset::Manual, true);
        RecordSet holder;
        std::thread opener;
        if (held) {
            gate.reset();
            ASSERT_EQ(holder.requestRead("SystemSetting\\Log", "tmlog", heldRead, &gate, true), 0);
            opener = std::thread([&gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate.set();
            });
        }
        uint32_t& n = frames[held];
        const bool done = within([&] {
            mBridge->update();
            ++n;
            return mBridge->mSettingsDone != 0;
        });
        if (opener.joinable()) opener.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(mBridge->getSettingValue(GameBridge::kSystemWord, 4), 60) << held;
    }
    EXPECT_EQ(frames[0], frames[1]);
}

// ---- points and counters -------------------------------------------------------------------

TEST(KeldarPoints, PointsAfterAMatch) {
    const struct {
        int32_t own, other, role, expect;
    } cases[] = {
        {1000, 900, 0, 1061},  {900, 1000, 1, 839},   {900, 1000, 0, 967}, {1000, 900, 1, 933},
        {40, 900, 1, 39},      {0, 0, 0, 65},         {0, 0, 1, 0},        {-5, 0, 0, 65},
        {999998, 0, 0, 999999}, {999999, 900000, 0, 999999}, {5000, 0, 0, 5001}, {0, 5000, 0, 128},
        {600, 0, 1, 518},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sKeldar::pointsAfterMatch(c.own, c.other, c.role), c.expect)
            << c.own << " vs " << c.other << " role " << c.role;
    EXPECT_EQ(sKeldar::countUp(-3), 1u);
    EXPECT_EQ(sKeldar::countUp(5), 6u);
    EXPECT_EQ(sKeldar::countUp(99999), 99999u);
    EXPECT_EQ(sKeldar::networkInformation(3, 4), 10);
    EXPECT_EQ(sKeldar::networkInformation(3, 5), 13);
    EXPECT_EQ(sKeldar::networkInformation(6, 0), 17);
    EXPECT_EQ(sKeldar::networkInformation(1, 0), 0);
}

TEST(KeldarCoinMode, ModesOutsideTheTableFallBackToOneCoinACredit) {
    EXPECT_EQ(aGame::coinModeOf(0, 0, 0), 10u);
    EXPECT_EQ(aGame::coinModeOf(9, 0, 0), 19u);
    EXPECT_EQ(aGame::coinModeOf(10, 0, 0), 11u);
    EXPECT_EQ(aGame::coinModeOf(-11, 0, 0), 11u);
    EXPECT_EQ(aGame::coinModeOf(0, 20, 1), 11u);
    EXPECT_EQ(aGame::coinModeOf(0, -1, 1), 11u);
    EXPECT_EQ(aGame::coinModeOf(0, 19, 1), 19u);
}

// ---- card session --------------------------------------------------------------------------

// The session without a card network: the platform hears each play's start and end.
TEST_F(KeldarTest, OfflineASidesPlayIsReportedToThePlatformFromEntryToEnd) {
    startService();
    startBridge();
    ASSERT_EQ(mBridge->cardOffline, 1);
    side_play_entry(mPlay, 0);
    host_game_on(mPlay);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kPlayBegun);
    EXPECT_EQ(mBridge->cardPlayActive[0], 1);
    host_play_phase_begin(mPlay);
    frame();
    EXPECT_EQ(mPlay.side[0].playState, kPlayCardBegun) << "offline: no wait for the card";
    side_char_chosen(mPlay, 0, 4);
    frame();
    EXPECT_EQ(mPlay.side[0].playState, kPlayCounted);
    ASSERT_NE(mBridge->getCardHolder(0), nullptr);
    EXPECT_EQ(mBridge->getCardHolder(0)->characterCount(4), 1);
    host_play_phase_done(mPlay);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kMatch);
    all_play_end(mPlay);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kEndReport);
    host_game_off(mPlay);
    frame(4);
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kIdle);
    ASSERT_TRUE(mService->waitForCommands(4, 5000));
    EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{0, 8, 253, 254}));
}

// A side that enters while the after-play mark is up and the game logic still runs its game: the
// platform hears the mark released before that side's play start.
TEST_F(KeldarTest, AnEntryDuringTheAfterPlayMarkReleasesTheMarkBeforeThePlayStart) {
    startService();
    startBridge();
    ASSERT_EQ(mBridge->cardOffline, 1);
    side_play_entry(mPlay, 0);
    host_game_on(mPlay);
    frame();
    host_play_phase_begin(mPlay);
    frame();
    side_char_chosen(mPlay, 0, 4);
    frame();
    host_play_phase_done(mPlay);
    frame();
    all_play_end(mPlay);
    frame();
    ASSERT_EQ(mBridge->mSessionState, sKeldar::kEndReport);
    frame();
    ASSERT_EQ(mBridge->mSessionState, sKeldar::kAfterPlay);
    side_play_entry(mPlay, 1);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kPlayBegun);
    EXPECT_EQ(mBridge->cardPlayActive[1], 1);
    ASSERT_EQ(mBridge->mPlayerMode, 2);  // two I/O nodes: side 1 is platform player 2
    ASSERT_TRUE(mService->waitForCommands(5, 5000));
    EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{0, 8, 253, 254, 2}));
}

// Two card holders, side 1 loses a match that is not an event match: side 0 gets a win and the
// winner's points, side 1 a loss and the loser's, in the holders' records (what the client saves)
// and in the published values; only side 1's play ends and the session goes back to the match.
TEST_F(KeldarTest, ALostMatchIsCountedInBothHoldersRecordsAndEndsTheLosersPlayOnly) {
    startService();
    startBridge();
    ASSERT_EQ(mBridge->cardOffline, 1);
    KeldarPlayer* holder[2] = {mBridge->getCardHolder(0), mBridge->getCardHolder(1)};
    ASSERT_NE(holder[0], nullptr);
    ASSERT_NE(holder[1], nullptr);
    holder[0]->setPoints(1000), holder[0]->setWins(4), holder[0]->setLosses(2);
    holder[1]->setPoints(900), holder[1]->setWins(1), holder[1]->setLosses(99999);
    side_play_entry(mPlay, 0);
    side_play_entry(mPlay, 1);
    host_game_on(mPlay);
    frame();
    host_play_phase_begin(mPlay);
    frame();
    ASSERT_EQ(mBridge->cardPlayActive[0] + mBridge->cardPlayActive[1], 2);
    ASSERT_EQ(mPlay.side[1].playState, kPlayCardBegun);
    side_char_chosen(mPlay, 0, 7);
    // The bridge counts the copy of the chosen byte.
    mPlay.side[1].playState = kPlayChosen;
    mPlay.side[1].chosen = 0;
    mPlay.side[1].chosenCopy = 13;
    host_play_phase_done(mPlay);
    frame();
    EXPECT_EQ(holder[0]->characterCount(7), 1);
    EXPECT_EQ(holder[1]->characterCount(12), 1);
    ASSERT_EQ(mBridge->mSessionState, sKeldar::kMatch);

    side_play_end(mPlay, 1);
    frame();
    EXPECT_EQ(holder[0]->wins(), 5u);
    EXPECT_EQ(holder[0]->losses(), 2u);
    EXPECT_EQ(holder[0]->points(), 1061u);
    EXPECT_EQ(holder[1]->wins(), 1u);
    EXPECT_EQ(holder[1]->losses(), 99999u) << "losses stop at 99999";
    EXPECT_EQ(holder[1]->points(), 839u);
    EXPECT_EQ(mBridge->mPlayerWinCount[0], 5u);
    EXPECT_EQ(mBridge->mPlayerLoseCount[1], 99999u);
    EXPECT_EQ(mBridge->mPlayerPointOld[0], 1000u);
    EXPECT_EQ(mBridge->mPlayerPointOld[1], 900u);
    EXPECT_EQ(mBridge->mPlayerPoint[0], 1061u);
    EXPECT_EQ(mBridge->mPlayerPoint[1], 839u);
    EXPECT_EQ(mBridge->cardPlayActive[0], 1);
    EXPECT_EQ(mBridge->cardPlayActive[1], 0);
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kEndReport);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kMatch) << "side 0 plays on";
    // The record the client saves carries the new values.
    holder[0]->selectDetail(0);
    ASSERT_NE(holder[0]->getCardDetail(), nullptr);
    EXPECT_EQ(holder[0]->getCardDetail()->GetScoreI1(), 1061);
    EXPECT_EQ(holder[0]->getCardDetail()->GetScoreUi1(), 5u);
    // Side 0 plays as player 0, side 1 (two boards) as player 2: starts 0 and 2, side 1's end 10.
    ASSERT_TRUE(mService->waitForCommands(3, 5000));
    EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{0, 2, 10}));
}

class KeldarCardSession : public KeldarTest {
protected:
    void SetUp() override {
        KeldarTest::SetUp();
        mNetwork.cardAnswerTimeoutMs = 3600000;
        tarvoConfigure(mNetwork);
        mNetworkSim = std::make_unique<sim::NetworkServiceSim>(mNetwork);
        mNetworkSim->setCardReply([this](const rkv_test::Request& q) { return mCards.answer(q); });
        ASSERT_TRUE(mNetworkSim->start());
        mSetup.ioFlags = RkvIO_FastIO::kFlagNoBus | RkvIO_FastIO::kFlagPipeReader;
        mSetup.io.cardPipe.runDirectory = mDir.path();
        mSetup.io.cardPipe.timeoutMs = 2000;
        mReader = std::make_unique<sim::CardReaderSim>(mSetup.io.cardPipe);
        ASSERT_TRUE(mReader->start());
    }
    void TearDown() override {
        mBridge.reset();
        mReader->stop();
        mNetworkSim.reset();
        KeldarTest::TearDown();
    }
    // Frames until `done`, the clock moving one frame each while no answer is awaited.
    template <class F>
    bool runUntil(F done) {
        return within([&] {
            if (pendingAnswerType.load() == 0) mClock.advanceMs(16);
            frame();
            return done();
        });
    }
    void placeCard(int side) {
        uint8_t id[kCardIdSize];
        uint8_t data[kCardDataSize];
        memcpy(id, rkv_test::cardOf(side), sizeof id);
        memcpy(data, rkv_test::cardOf(side), sizeof data);
        mReader->placeCard(side, id, data);
    }

    std::unique_ptr<sim::NetworkServiceSim> mNetworkSim;
    rkv_test::CardService mCards;
    std::unique_ptr<sim::CardReaderSim> mReader;
};

TEST_F(KeldarCardSession, ACardHoldersPlayRunsFromInsertThroughPlayToItsSavedEnd) {
    startService();
    startBridge();
    ASSERT_EQ(mBridge->cardOffline, 0);
    ASSERT_TRUE(runUntil([&] { return mBridge->mClientStatus == 1; }));
    EXPECT_EQ(mBridge->mCenterInformation, 0u);

    // Insert: the side enters with its card on the reader and is asked to use it.
    placeCard(0);
    side_play_entry(mPlay, 0);
    host_game_on(mPlay);
    frame();
    EXPECT_EQ(mBridge->mSessionState, sKeldar::kPlayBegun);
    host_play_phase_begin(mPlay);  // the client's game status runs again
    ASSERT_TRUE(runUntil([&] { return mBridge->mPlayerAskInformation[0] == 33; }));
    EXPECT_STREQ(mBridge->mPlayerName[0].c_str(), "MAX");
    EXPECT_EQ(mPlay.side[0].playState, kPlayEntered) << "the play waits for the card";
    mBoard.press(0, 0, XioSwitch::kPush1);  // decide
    frame();
    mBoard.release(0, 0, XioSwitch::kPush1);
    ASSERT_TRUE(runUntil([&] { return mPlay.side[0].playState == kPlayCardBegun; }));
    EXPECT_TRUE(mBridge->getCardHolder(0)->isReady(true));
    EXPECT_STREQ(mBridge->mPlayerName[0].c_str(), "MAX");

    // Play: the chosen character is counted on the card.
    side_char_chosen(mPlay, 0, 2);
    frame();
    EXPECT_EQ(mBridge->getCardHolder(0)->characterCount(2), 1);
    host_play_phase_done(mPlay);
    frame();
    ASSERT_EQ(mBridge->mSessionState, sKeldar::kMatch);

    // End: the card's session is closed at the service and its result shown.
    auto closes = [&] {
        size_t n = 0;
        for (const rkv_test::Request& r : mNetworkSim->getRequests())
            if (r.type == 9 && rkv_test::valueAt(r.payload, 16) == 402 &&
                std::string(r.payload.begin(), r.payload.begin() + 16) == rkv_test::cardOf(0))
                ++n;
        return n;
    };
    const size_t closesBefore = closes();
    side_play_end(mPlay, 0);
    frame();
    EXPECT_EQ(mBridge->mResultSide, 0);
    host_game_off(mPlay);
    ASSERT_TRUE(runUntil([&] { return mBridge->mSessionState == sKeldar::kIdle; }));
    EXPECT_EQ(mBridge->cardPlayActive[0], 0);
    EXPECT_GT(closes(), closesBefore);
    ASSERT_TRUE(mService->waitForCommands(4, 5000));
    EXPECT_EQ(mService->getCommands(), (std::vector<uint8_t>{0, 8, 253, 254}));
}

TEST_F(KeldarCardSession, TheGameEndIsReportedOnlyOnceTheGameLogicHasLeftItsGame) {
    startService();
    startBridge();
    ASSERT_TRUE(runUntil([&] { return mBridge->mClientStatus == 1; }));
    RkvTarvoGameStatus* game = mBridge->getCardClient()->gameStatus();

    // A card holder plays while the game logic keeps its game running.
    placeCard(0);
    side_play_entry(mPlay, 0);
    host_game_on(mPlay);
    frame();
    host_play_phase_begin(mPlay);
    ASSERT_TRUE(runUntil([&] { return mBridge->mPlayerAskInformation[0] == 33; }));
    mBoard.press(0, 0, XioSwitch::kPush1);  // decide
    frame();
    mBoard.release(0, 0, XioSwitch::kPush1);
    ASSERT_TRUE(runUntil([&] { return mPlay.side[0].playState == kPlayCardBegun; }));
    side_char_chosen(mPlay, 0, 2);
    frame();
    host_play_phase_done(mPlay);
    frame();
    ASSERT_EQ(mBridge->mSessionState, sKeldar::kMatch);
    ASSERT_EQ(game->getState(), RkvTarvoGameStatus::kPlaying);

    // The side's play ends and its side falls idle; the game logic still runs its game.
    side_play_end(mPlay, 0);
    ASSERT_TRUE(runUntil([&] { return game->side(0).isIdle() && game->side(1).isIdle(); }));
    for (int i = 0; i < 30; ++i) {
        mClock.advanceMs(16);
        frame();
        ASSERT_EQ(game->getState(), RkvTarvoGameStatus::kPlaying) << "frame " << i;
    }

    // Once the game logic has left its game, the end is reported and the status falls idle.
    host_game_off(mPlay);
    ASSERT_TRUE(runUntil([&] { return game->getState() != RkvTarvoGameStatus::kPlaying; }));
    ASSERT_TRUE(runUntil([&] { return game->getState() == RkvTarvoGameStatus::kIdle; }));
}

TEST_F(KeldarCardSession, ANetworkErrorHoldsTheGameForTenSecondsOfClientTime) {
    startBridge();
    ASSERT_TRUE(runUntil([&] { return mBridge->mClientStatus == 1; }));
    mNetworkSim.reset();  // the service goes away
    ASSERT_TRUE(runUntil([&] { return mBridge->mCenterInformation == 5; }));
    EXPECT_NE(mBridge->mCenterInformationOption, 0);
    const uint32_t raised = mBridge->getCardClient()->getLastNetworkErrorTime();
    ASSERT_TRUE(runUntil([&] { return mBridge->mCenterInformation != 5; }));
    EXPECT_GE(mBridge->getCardClient()->getTime() - raised, 10000u);
}

TEST_F(KeldarTest, TheClientsSoundsArePlatformSoundRequests) {
    startBridge();
    mBridge->getCardClient()->notify(1);
    mBridge->getCardClient()->notify(7);
    EXPECT_EQ(mSound.host_sound_list[0].state, 1);
    EXPECT_EQ(mSound.host_sound_list[0].number, 97);
    EXPECT_EQ(mSound.host_sound_list[1].state, 0);
}

}  // namespace

namespace {

// An input script plays the boards: its switches and coins reach the bridge's pad words and
// coin blocks.
TEST_F(KeldarTest, AnInputScriptPlaysTheBoardsForTheBridge) {
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("2 1 coin\n2 2 +start +b1\n4 2 -start service\n", &error)) << error;
    ScriptedBoard board(script);
    xio_set_board_driver(nullptr);
    ASSERT_TRUE(xio_set_board_driver(&board));
    startBridge();
    setCoinMode(11);
    for (uint64_t f = 1; f <= 6; ++f) {
        board.advanceFrame(f);
        frame();
        if (f == 2) {
            EXPECT_EQ(mBridge->getPadWord(1), kPadStart | kPadButton1);
        }
        if (f == 4) {
            EXPECT_EQ(mBridge->getPadWord(1), kPadButton1 | kPadService);
        }
    }
    EXPECT_EQ(mBridge->getPadWord(1), kPadButton1);
    EXPECT_EQ(mBridge->mCoin[0].coins, 1);
    EXPECT_EQ(mBridge->mCoin[0].credits, 1);
    EXPECT_EQ(mBridge->mCoin[1].serviceCoins, 1);
    EXPECT_EQ(mBridge->mCoin[1].credits, 1);
    EXPECT_EQ(board.mCoinCount[0][0], 0u) << "the coin was taken from the board";
    mBridge.reset();
    xio_set_board_driver(nullptr);
}

}  // namespace
