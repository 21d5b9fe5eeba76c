// The game area over a generated data set: preparation steps, the checked game data file,
// settings from the bridge, one frame's pad words, coins and credits, skipped frames, and
// sound requests of the game reaching the sound system.
#include "game/host/game_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/framework/main_system.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_memory_test_support.h"
#include "engine/sound/sound_system.h"
#include "game/host/arena_main_system.h"
#include "game/host/script_bridge.h"
#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/generated_data_cache.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/sound_data.h"

namespace {

std::vector<std::string> gFailures;
void recordFailure(const std::string& message) {
    gFailures.push_back(message);
}

// A logic whose frame runs a test's function.
class ScriptedLogic : public GameLogic {
public:
    GameHostIo& io() override { return *mIo; }
    const GameTextureSource* textures() const override { return nullptr; }
    void boot() override { ++boots; }
    void main() override {
        ++frames;
        if (onFrame) onFrame(*mIo);
    }
    int boots = 0;
    int frames = 0;
    std::function<void(GameHostIo&)> onFrame;

private:
    std::unique_ptr<GameHostIo> mIo = std::make_unique<GameHostIo>();
};

class GameAreaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new os::test::TempDir;
        sGenerated = datagen::test::copyGeneratedData(
            sDir->path(),
            {&datagen::generateSoundData, &datagen::generateHostData, &datagen::generateGameArchive},
            &sError);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sGenerated) << sError;
        gFailures.clear();
        aGame::setFailureHandler(&recordFailure);
        GameLogic::setFactory([this] {
            auto logic = std::make_unique<ScriptedLogic>();
            mLogic = logic.get();
            return logic;
        });
        GameBridge::setCurrent(&mBridge);
        useRoot(sDir->path());
    }
    void TearDown() override {
        sArenaMain::setFrameClock(nullptr);
        mArea.reset();
        mSound.reset();
        mResources.reset();
        GameBridge::setCurrent(nullptr);
        GameLogic::setFactory(nullptr);
        aGame::setFailureHandler(nullptr);
    }
    void useRoot(const std::string& root) {
        mArea.reset();
        mResources.reset();
        sResource::Setup setup;
        setup.rootDirectory = root.c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kMinRingSize, setup);
        mArea = std::make_unique<aGame>();
    }
    // Runs preparation steps until `done` holds; false if it never does. The files load on the
    // resource system's thread, however long that takes; the bound only stops a broken build.
    template <class F>
    bool prepareUntil(F done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Runs the preparation until it completes or fails; whether it completed.
    bool prepare() {
        bool completed = false;
        prepareUntil([&] {
            completed = mArea->prepare();
            return completed || !gFailures.empty();
        });
        return completed;
    }
    // The area prepared and started, its bridge playing `script`.
    void startWithScript(const char* text) {
        InputScript script;
        std::string error;
        ASSERT_TRUE(script.parse(text, &error)) << error;
        mBridge = ScriptBridge(script);
        ASSERT_TRUE(prepare());
        mArea->start();
    }
    // A copy of the data set with the game data file replaced.
    std::string rootWithDataFile(const std::vector<uint8_t>& bytes) {
        const std::string root = mCopy.path();
        std::string error;
        EXPECT_TRUE(datagen::test::copyGeneratedData(root, {&datagen::generateHostData}, &error)) << error;
        datagen::DataSet set(root);
        std::vector<uint8_t> archive;
        const std::string from = datagen::DataSet(sDir->path()).hostPath(datagen::kGameArchivePath);
        EXPECT_TRUE(os::readWholeFile(from.c_str(), 1u << 26, &archive));
        EXPECT_TRUE(set.write(datagen::kGameArchivePath, archive));
        std::ofstream(set.hostPath(datagen::kGameDataFilePath), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return root;
    }

    static os::test::TempDir* sDir;
    static bool sGenerated;
    static std::string sError;

    os::test::TempDir mCopy;
    ScriptBridge mBridge;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<aGame> mArea;
    ScriptedLogic* mLogic = nullptr;
    audio::EngineSettings mEngine;
    std::unique_ptr<sSound> mSound;
};

os::test::TempDir* GameAreaTest::sDir = nullptr;
bool GameAreaTest::sGenerated = false;
std::string GameAreaTest::sError;

TEST_F(GameAreaTest, PreparationReadsTheDataFileAndTheSettings) {
    ASSERT_TRUE(prepare()) << (gFailures.empty() ? "" : gFailures[0]);
    EXPECT_EQ(mArea->mRno, uint32_t(aGame::kStepDone));
    const GameHostIo& io = mLogic->io();
    for (uint32_t i : {0u, 1u, 700u, kGameDataFileCount - 1}) {
        SCOPED_TRACE(i);
        const uint8_t* image = io.file_image_table[i];
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(std::memcmp(image, "KVFL", 4), 0);
        uint32_t number = 0;
        std::memcpy(&number, image + 4, 4);
        EXPECT_EQ(number, i);
        EXPECT_GE(image, mArea->getImage().data());
        EXPECT_LE(image + 16, mArea->getImage().data() + mArea->getImage().size());
    }
    // The stand-in bridge's settings: one coin a credit (mode 11), a chute each.
    EXPECT_EQ(io.settings.cfg_coin_mode, 11);
    EXPECT_EQ(io.settings.cfg_chute, 2);
    EXPECT_EQ(io.settings.cfg_free_play, 0);
    EXPECT_EQ(io.settings.cfg_no_continue, 0);
    EXPECT_EQ(io.settings.cfg_attract_sound, 1);
    EXPECT_EQ(io.settings.cfg_master_volume, 50);
    EXPECT_EQ(io.settings.cfg_game_words[0], 2);
    EXPECT_EQ(mBridge.mStartUnits, 1);
    EXPECT_EQ(mBridge.mCoinsPerCredit, 1u);
    EXPECT_NEAR(mArea->getVolume(0), 0.9976f, 1e-3f);
    // Every bank loaded.
    EXPECT_NE(mArea->getCommonBank(), nullptr);
    EXPECT_NE(mArea->getVoiceBank(19), nullptr);
    EXPECT_NE(mArea->getMusic(), nullptr);
    mArea->end();
    EXPECT_EQ(mLogic->io().file_image_table[0], nullptr);
    EXPECT_EQ(mArea->getCommonBank(), nullptr);
}

// A headless run (a frame clock installed) takes the same steps every time: its preparation is
// done after the same count of steps however long the loader thread would take with the files.
TEST_F(GameAreaTest, AHeadlessRunIsReadyAfterTheSameStepsHoweverLongTheFilesTake) {
    os::VirtualClock frameClock;
    sArenaMain::setFrameClock(&frameClock);
    int steps = 1;
    while (!mArea->prepare() && gFailures.empty() && steps < 1000) ++steps;  // no wait between
    ASSERT_TRUE(gFailures.empty()) << gFailures[0];
    EXPECT_EQ(mArea->mRno, uint32_t(aGame::kStepDone));
    // The camera, the archive asked for and then found loaded, the data file, the settings.
    EXPECT_EQ(steps, 5);
}

TEST_F(GameAreaTest, SettingsWaitForTheBridgeAndMapItsWords) {
    mBridge.mIOReady = 0;
    ASSERT_TRUE(prepareUntil([&] {
        mArea->prepare();
        return mArea->mRno >= aGame::kStepSettings;
    }));
    ASSERT_EQ(mArea->mRno, uint32_t(aGame::kStepSettings));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(mArea->prepare());
    mBridge.mIOReady = 1;
    EXPECT_TRUE(mArea->prepare());
    // Coin modes: CoinCredit + 10 when system word 2 is 0, else system word 1.
    EXPECT_EQ(aGame::coinModeOf(0, 7, 0), 10u);
    EXPECT_EQ(aGame::coinModeOf(3, 7, 0), 13u);
    EXPECT_EQ(aGame::coinModeOf(3, 7, 1), 7u);
    EXPECT_EQ(coinModeEntry(10), 0x0101);
    EXPECT_EQ(coinModeEntry(13), 0x0301);
    EXPECT_EQ(coinModeEntry(4), 0x0501);
}

// A damaged or missing game data file ends the preparation with a message naming the file.
TEST_F(GameAreaTest, DamagedDataFileIsRefusedWithItsName) {
    std::vector<std::vector<uint8_t>> images(3, std::vector<uint8_t>(16, 7));
    std::vector<uint8_t> good = buildGameDataFile(images);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> huge = good;
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    std::vector<uint8_t> past = good;
    past[12] = 0xFF, past[13] = 0xFF, past[14] = 0xFF;
    const Case cases[] = {
        {"empty", {}, "shorter than its header"},
        {"count", huge, "entry count 4294967295 above 1535"},
        {"size past the end", past, "file 0 lies past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFailures.clear();
        useRoot(rootWithDataFile(c.bytes));
        EXPECT_FALSE(prepare());
        ASSERT_EQ(gFailures.size(), 1u);
        EXPECT_NE(gFailures[0].find("kv72zt/kv72zt.bin\" is corrupt"), std::string::npos) << gFailures[0];
        EXPECT_NE(gFailures[0].find(c.reason), std::string::npos) << gFailures[0];
        // No retry: the area stays stopped and reports nothing more.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(mArea->prepare());
        EXPECT_EQ(gFailures.size(), 1u);
        EXPECT_EQ(mLogic->io().file_image_table[0], nullptr);
    }
}

TEST_F(GameAreaTest, MissingArchiveAndDataFileAreReportedOnce) {
    os::test::TempDir empty;
    useRoot(empty.path());
    EXPECT_FALSE(prepare());
    ASSERT_EQ(gFailures.size(), 1u);
    // Named by the Linux path that was opened.
    EXPECT_NE(gFailures[0].find("game archive \"" + empty.path() + "/"), std::string::npos)
        << gFailures[0];
    EXPECT_NE(gFailures[0].find("/arc/game.arc\" does not load"), std::string::npos)
        << gFailures[0];
    EXPECT_EQ(gFailures[0].find('\\'), std::string::npos) << gFailures[0];
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(mArea->prepare());
    EXPECT_EQ(gFailures.size(), 1u);

    // Archive present, data file missing.
    gFailures.clear();
    const std::string root = rootWithDataFile({});
    std::remove(datagen::DataSet(root).hostPath(datagen::kGameDataFilePath).c_str());
    useRoot(root);
    EXPECT_FALSE(prepare());
    ASSERT_EQ(gFailures.size(), 1u);
    EXPECT_NE(gFailures[0].find("kv72zt.bin\" cannot be read"), std::string::npos) << gFailures[0];
}

TEST_F(GameAreaTest, BanksThatDoNotLoadAreReportedAndPlayNothing) {
    const std::string root = rootWithDataFile(buildGameDataFile({{1}}));
    useRoot(root);
    datagen::test::StderrCapture capture(mCopy.path() + "/stderr.txt");
    ASSERT_TRUE(prepare());
    const std::string said = capture.stop();
    EXPECT_NE(said.find("sound banks that do not load play nothing: \"sound\\se\\pl00\""),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\"sound\\bgm\\bgm\""), std::string::npos);
    EXPECT_EQ(mArea->getVoiceBank(0), nullptr);
    EXPECT_EQ(mArea->getMusic(), nullptr);
    // The common request comes from the game archive.
    EXPECT_NE(mArea->getCommonBank(), nullptr);
    EXPECT_EQ(said.find("\"sound\\se\\se\""), std::string::npos);
}

// One frame: pad words with their edges, coin bytes from the bridge's blocks (the coin event
// taken), the game's credits handed back to the bridge.
TEST_F(GameAreaTest, FramePassesPadsCoinsAndCredits) {
    ASSERT_NO_FATAL_FAILURE(startWithScript("1 1 +start +b1 coin coin\n1 2 service\n2 1 -start\n"));
    EXPECT_EQ(mLogic->boots, 1);
    mLogic->onFrame = [](GameHostIo& io) {
        if (io.play.side[0].credits) side_credit_use(io.play, 0, 1);
        draw_cmd_add_quad(io.draw, std::array<float, 12>{}.data(), 0);
    };
    mBridge.advanceFrame(1);
    mArea->update();
    const GameHostIo& io = mLogic->io();
    EXPECT_EQ(io.pad_raw[0].held, 0x8008u);
    EXPECT_EQ(io.pad_raw[0].pressed, 0x8008u);
    EXPECT_EQ(io.play.side[0].coins, 2);
    EXPECT_EQ(io.play.side[0].credits, 2);
    EXPECT_EQ(io.play.side[0].coinEvent, 1);
    EXPECT_EQ(io.play.side[1].coins, 1);
    EXPECT_EQ(io.play.side[1].coinEvent, 1);
    EXPECT_EQ(mBridge.mCoin[0].coinEvent, 0u);
    EXPECT_EQ(io.play.side[0].creditsUsed, 0);
    EXPECT_EQ(mBridge.mCoin[0].coins, 1);  // one credit taken
    EXPECT_EQ(mBridge.mCoin[0].credits, 1);
    EXPECT_EQ(io.draw.draw_cmd_count, 1u);

    mBridge.advanceFrame(2);
    mArea->update();
    EXPECT_EQ(io.pad_raw[0].held, 0x8000u);
    EXPECT_EQ(io.pad_raw[0].previous, 0x8008u);
    EXPECT_EQ(io.pad_raw[0].pressed, 0u);
    EXPECT_EQ(io.pad_raw[0].released, 0x0008u);
    EXPECT_EQ(io.play.side[0].coinEvent, 0);
    EXPECT_EQ(io.draw.draw_cmd_count, 1u);  // emptied before the frame, one added
    EXPECT_EQ(mLogic->frames, 2);
}

// A main system whose delta time the test sets: how long the last frame lasted, in nominal frames.
class TimedFrames {
public:
    TimedFrames() {
        sMain::setSingleThreadMode(true);
        mMain = std::make_unique<sMain>();
    }
    ~TimedFrames() {
        mMain.reset();
        sMain::setSingleThreadMode(false);
    }
    void lasted(float frames) { mMain->mDeltaTime = frames; }

private:
    std::unique_ptr<sMain> mMain;
};

// The game keeps to real time: each update runs the game frames that the main system's frame
// lasted, the fractions carried to the next update.
TEST_F(GameAreaTest, UpdatesRunTheGameFramesTheirFrameLasted) {
    ASSERT_TRUE(prepare());
    mArea->start();
    mBridge.advanceFrame(1);
    TimedFrames main;
    struct Case {
        const char* name;
        std::vector<float> lasted;
        std::vector<int> gameFrames;
    };
    const Case cases[] = {
        {"on time", {1.0f, 1.0f, 1.0f}, {1, 1, 1}},
        {"late frames of three", {3.0f, 3.0f}, {3, 3}},
        {"a frame and a half each", {1.5f, 1.5f, 1.5f, 1.5f}, {2, 1, 2, 1}},
        {"a third of a frame each", {1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f},
         {0, 1, 0, 0, 1, 0}},
        // A virtual clock's frames, a hair's breadth either side of one frame.
        {"one frame give or take", {1.000002f, 0.999996f, 1.000002f, 0.999996f}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.lasted.size(); ++i) {
            main.lasted(c.lasted[i]);
            const int before = mLogic->frames;
            mArea->update();
            EXPECT_EQ(mLogic->frames - before, c.gameFrames[i]) << "update " << i;
        }
        EXPECT_LT(std::fabs(mArea->getFrameCredit()), 0.01);
    }
}

// The game frames of one late update see a press once, take a coin once, and leave the last one's
// draws to be drawn.
TEST_F(GameAreaTest, ALateFrameSeesAPressAndACoinOnce) {
    ASSERT_NO_FATAL_FAILURE(startWithScript("1 1 +start coin\n"));
    TimedFrames main;
    main.lasted(4.0f);
    std::vector<uint32_t> pressed, coinEvents;
    mLogic->onFrame = [&](GameHostIo& io) {
        pressed.push_back(io.pad_raw[0].pressed);
        coinEvents.push_back(io.play.side[0].coinEvent);
        draw_cmd_add_quad(io.draw, std::array<float, 12>{}.data(), 0);
    };
    mBridge.advanceFrame(1);
    mArea->update();
    EXPECT_EQ(pressed, (std::vector<uint32_t>{0x0008u, 0, 0, 0}));
    EXPECT_EQ(coinEvents, (std::vector<uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(mLogic->io().pad_raw[0].held, 0x0008u);
    EXPECT_EQ(mLogic->io().draw.draw_cmd_count, 1u);
}

// While the bridge shows centre information or its card client is not ready the game stands
// still.
TEST_F(GameAreaTest, SkippedFramesLeaveTheGameUntouched) {
    ASSERT_TRUE(prepare());
    mArea->start();
    mBridge.advanceFrame(1);
    for (auto skip : {+[](GameBridge& b) { b.mCenterInformation = 61; },
                      +[](GameBridge& b) { b.mCardClientReady = 0; }}) {
        ScriptBridge fresh;
        mBridge = fresh;
        skip(mBridge);
        mBridge.mCoin[0].coinEvent = 1;
        mLogic->io().pad_raw[0].held = 0x55;
        const int before = mLogic->frames;
        mArea->update();
        EXPECT_EQ(mLogic->frames, before);
        EXPECT_EQ(mLogic->io().pad_raw[0].held, 0x55u);
        EXPECT_EQ(mBridge.mCoin[0].coinEvent, 1u);
    }
}

// The game's requests reach the sound system: a voice posted for side 0's character plays from
// that character's bank on handle 4, a common sound on its channel's handle.
TEST_F(GameAreaTest, SoundRequestsReachTheSoundSystem) {
    mSound = soundtest::makeMemorySound(mEngine);
    ASSERT_TRUE(mSound->isOperational());
    ASSERT_TRUE(prepare());
    mArea->start();
    mLogic->onFrame = [](GameHostIo& io) {
        io.sound.sound_req[0] = SoundReq{kSoundReqVoice0, 5, 0, {1, 0, 0, 12}, 0};
        io.sound.sound_req[1] = SoundReq{kSoundReqCommon, 0, 16, {0, 0, 3, 40}, 0};
    };
    mBridge.advanceFrame(1);
    mArea->update();
    for (int i = 0; i < 4; ++i) {
        mSound->updateFrame(10.0f, false);
        mSound->stepUpdate();
        mSound->stepLoad();
    }
    bool voice = false, common = false;
    for (uint32_t v = 0; v < sSound::kSeVoiceCount; ++v) {
        voice |= mSound->matchesRequest(v, mArea->getVoiceBank(5), 12, 4);
        common |= mSound->matchesRequest(v, mArea->getCommonBank(), 40, 3);
    }
    EXPECT_TRUE(voice);
    EXPECT_TRUE(common);
    EXPECT_EQ(mLogic->io().sound.sound_req[0].kind, 0);
    // The area's end stops every voice at once.
    mArea->end();
    bool any = false;
    for (uint32_t v = 0; v < sSound::kSeVoiceCount; ++v) any |= mSound->matchesRequest(v, nullptr, -1, -1);
    EXPECT_FALSE(any);
}

// The total volume factor follows the operator's master volume: 100 gives the sound system's
// +6 dB, 50 about 0 dB, 0 silence; music and effects stay 1.
TEST_F(GameAreaTest, MasterVolumeSetsTheSoundSystemsGains) {
    class VolumeBridge : public ScriptBridge {
    public:
        int32_t master = 0;
        int32_t getSettingValue(SettingKind kind, uint32_t index) override {
            return kind == kSystemWord && index == 4 ? master : ScriptBridge::getSettingValue(kind, index);
        }
    };
    mSound = soundtest::makeMemorySound(mEngine);
    for (auto [master, factor] : {std::pair{100, 1.9953f}, {50, 0.9976f}, {0, 0.0f}}) {
        SCOPED_TRACE(master);
        VolumeBridge bridge;
        bridge.master = master;
        GameBridge::setCurrent(&bridge);
        useRoot(sDir->path());
        ASSERT_TRUE(prepare());
        EXPECT_NEAR(mArea->getVolume(0), factor, 1e-3f);
        EXPECT_NEAR(mSound->getMasterVolume(sSound::kMasterTotal), factor, 1e-3f);
        EXPECT_EQ(mSound->getMasterVolume(sSound::kMasterBgm), 1.0f);
        EXPECT_EQ(mSound->getMasterVolume(sSound::kMasterSe), 1.0f);
        mArea.reset();
        GameBridge::setCurrent(&mBridge);
    }
}

}  // namespace
