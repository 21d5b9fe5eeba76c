#include "engine/sound/sound_movie_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/render/texture.h"
#include "engine/framework/resource_test_support.h"
#include "engine/render/texture_test_support.h"
#include "engine/sound/sound_movie_player.h"
#include "engine/sound/sound_movie_resource.h"
#include "engine/sound/sound_system.h"
#include "os/audio/audio_engine.h"
#include "os/media/media_test_support.h"
#include "os/time/clock.h"

namespace {

using media::test::ClipDesc;
using media::test::clipLuma;
using media::test::makeClip;
using Player = uMovie::Player;

double meanOf(const uint8_t* p, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s / double(n);
}

// The number of the clip picture whose luma is nearest to `luma`.
int pictureOf(double luma, uint32_t frames) {
    int best = -1;
    double bestError = 1e9;
    for (uint32_t n = 0; n < frames; ++n) {
        const double e = std::fabs(luma - clipLuma(n));
        if (e < bestError) {
            bestError = e;
            best = int(n);
        }
    }
    return bestError < 4.0 ? best : -1;
}

// A movie unit on a headless device, a virtual clock and a sound system on a manual engine;
// the player has no thread: every update steps it until it waits.
class MovieUnitTest : public nDraw::test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        sResource::Setup resources;
        resources.rootDirectory = root.path().c_str();
        resources.processorCount = 2;
        resources.setEngineDirectory = false;
        manager = std::make_unique<sResource>(sResource::kMinRingSize, resources);
        clock.setSleepAdvances(false);
        clock.setNow100ns(uint64_t(1000) * 10000);
        os::setClock(&clock);
        engine.output = "memory";
        engine.manual = true;
        sSound::Setup setup;
        setup.startThreads = false;
        setup.engine = &engine;
        sound = std::make_unique<sSound>(setup);
        unit = std::make_unique<uMovie>();
        unit->setThreadedPlayer(false);
        unit->setSound(sound.get());
    }
    void TearDown() override {
        unit.reset();
        sound.reset();
        manager.reset();
        os::setClock(nullptr);
        RenderFixture::TearDown();
    }

    void load(const ClipDesc& desc) { loadBytes(makeClip(desc)); }
    // Loads the bytes as the resource "movie\\clipN" and gives it to the unit.
    void loadBytes(const std::vector<uint8_t>& bytes) {
        const std::string name = "movie\\clip" + std::to_string(files++);
        root.write("nativePC\\" + name + ".wmv", bytes.data(), bytes.size());
        cResource* r = manager->getResource(&rMovie::DTI, name.c_str(), sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        unit->setMovie(static_cast<rMovie*>(r));
        r->release();
    }
    uint32_t now() const { return os::milliseconds(); }
    // One game frame: the player's thread catches up, then the unit's update.
    void update() {
        for (int i = 0; i < 64; ++i) unit->stepPlayer();
        unit->move();
    }
    // Updates every `stepMs` until `done` holds (at most `limitMs`); false on the limit.
    bool runUntil(const std::function<bool()>& done, uint32_t stepMs = 1, uint32_t limitMs = 20000) {
        for (uint32_t t = 0; t <= limitMs; t += stepMs) {
            if (done()) return true;
            clock.advanceMs(stepMs);
            update();
        }
        return done();
    }
    bool openToReady() {
        return runUntil([&] { return unit->getStatus() == uMovie::kReady || unit->getStatus() == 0; });
    }
    // The clip picture the current Y texture holds (-1: none of them).
    int shownPicture(uint32_t frames) const {
        nDraw::Texture* t = unit->getPlaneTexture(0);
        if (!t) return -1;
        const nDraw::MappedSubresource m = t->map(0, 0, nullptr);
        if (!m.pData) return -1;
        double sum = 0;
        for (uint32_t r = 0; r < t->getHeight(); ++r)
            sum += meanOf(static_cast<const uint8_t*>(m.pData) + size_t(r) * m.RowPitch, t->getWidth());
        t->unmap(0);
        return pictureOf(sum / t->getHeight(), frames);
    }
    // Plays and records (time after Play, picture) for every frame uploaded until `untilMs`.
    std::vector<std::pair<uint32_t, int>> playAndRecord(uint32_t untilMs, uint32_t frames,
                                                        uint32_t stepMs = 1) {
        std::vector<std::pair<uint32_t, int>> shown;
        const uint32_t start = now();
        unit->play();
        uint32_t drawn = unit->mDrawFrame;
        while (now() - start <= untilMs) {
            update();
            if (unit->mDrawFrame != drawn && unit->mDrawFrame != 0xFFFFFFFFu) {
                drawn = unit->mDrawFrame;
                shown.emplace_back(now() - start, shownPicture(frames));
            }
            clock.advanceMs(stepMs);
        }
        return shown;
    }

    os::VirtualClock clock;
    audio::EngineSettings engine;
    std::unique_ptr<sSound> sound;
    std::unique_ptr<uMovie> unit;
    ResTempRoot root;
    std::unique_ptr<sResource> manager;
    uint32_t files = 0;
};

TEST_F(MovieUnitTest, OpeningTakesTheDescriptionsAndMakesA8PlaneTextures) {
    ClipDesc desc;
    desc.width = 640;
    desc.height = 480;
    desc.frames = 3;
    desc.channels = 2;
    load(desc);
    EXPECT_EQ(unit->getStatus(), uMovie::kOpenRequested);
    ASSERT_TRUE(openToReady());
    ASSERT_EQ(unit->getStatus(), uMovie::kReady);
    EXPECT_EQ(unit->mVideoWidth, 640u);
    EXPECT_EQ(unit->mVideoHeight, 480u);
    // Three pictures at 0, 33 and 67 ms (ASF keeps milliseconds) give the rate.
    EXPECT_NEAR(unit->mVideoFrameRate, 30.0f, 1.0f);
    // Three pictures, and the sound to the end of its last encoded block.
    EXPECT_GE(unit->mClipDuration, 0.1f);
    EXPECT_LE(unit->mClipDuration, 0.2f);
    EXPECT_EQ(unit->mAudioChannels, 2u);
    EXPECT_EQ(unit->mAudioSampleRate, 48000u);
    EXPECT_EQ(unit->mAudioBitsPerSample, 16u);
    EXPECT_EQ(unit->getPlayerStatus(), Player::kReady);
    const uint32_t sizes[3][2] = {{640, 480}, {320, 240}, {320, 240}};
    for (uint32_t p = 0; p < 3; ++p) {
        nDraw::Texture* t = unit->getPlaneTexture(p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), sizes[p][0]);
        EXPECT_EQ(t->getHeight(), sizes[p][1]);
        EXPECT_EQ(t->getFormat(), 18u);
        EXPECT_EQ(t->getUsageType(), 1u);
        EXPECT_EQ(t->getLevelCount(), 1u);
    }
}

TEST_F(MovieUnitTest, AFrameIsShownWhenDueOrAtTheNextUpdateInPresentationMode1) {
    ClipDesc desc;
    desc.frameRate = 25;  // pictures at 0, 40, 80 ms
    desc.frames = 6;
    desc.channels = 0;
    for (const uint32_t mode : {0u, 1u}) {
        unit = std::make_unique<uMovie>();
        unit->setThreadedPlayer(false);
        unit->setSound(sound.get());
        unit->mPresentationMode = mode;
        load(desc);
        ASSERT_TRUE(openToReady());
        const auto shown = playAndRecord(300, desc.frames);
        ASSERT_GE(shown.size(), 2u) << mode;
        EXPECT_EQ(shown[0].second, 0);
        EXPECT_EQ(shown[1].second, 1);
        if (mode == 0) {
            // Picture 1 (40 ms) comes with the first update more than 40 ms after the clock
            // started (the first update, right after Play).
            EXPECT_EQ(shown[1].first, 41u);
            ASSERT_EQ(shown.size(), 6u);
            for (size_t i = 2; i < shown.size(); ++i) EXPECT_EQ(shown[i].first, 40u * i + 1) << i;
        } else {
            // One picture every update, whatever its time.
            EXPECT_EQ(shown[1].first, shown[0].first + 1);
        }
    }
}

TEST_F(MovieUnitTest, LateFramesAreSkippedAndTheLastOfThemShown) {
    ClipDesc desc;
    desc.frameRate = 25;
    desc.frames = 6;
    desc.channels = 0;
    load(desc);
    ASSERT_TRUE(openToReady());
    const uint32_t start = now();
    unit->play();
    update();  // picture 0 taken (due 0)
    clock.advanceMs(1);
    update();  // picture 0 shown, picture 1 taken (due 40)
    clock.advanceMs(40);
    update();  // picture 1 shown, picture 2 taken (due 80)
    EXPECT_EQ(shownPicture(6), 1);
    EXPECT_FALSE(unit->mDelayVideo);
    // At 220 ms pictures 3, 4 and 5 (due 120, 160, 200) are all late: one update takes them
    // all, skipping two, and the next shows the third.
    clock.setNow100ns(uint64_t(start + 220) * 10000);
    update();
    EXPECT_EQ(shownPicture(6), 2);
    EXPECT_TRUE(unit->mDelayVideo);
    const uint32_t drawn = unit->mDrawFrame;
    clock.advanceMs(1);
    update();
    EXPECT_EQ(unit->mDrawFrame, drawn + 1);
    EXPECT_EQ(shownPicture(6), 5);
    // After the last sample's end the movie stops, and comes back stopped (ready to play).
    ASSERT_TRUE(runUntil([&] { return unit->getStatus() == uMovie::kStopped; }));
}

TEST_F(MovieUnitTest, APauseShiftsTheClockByItsLength) {
    ClipDesc desc;
    desc.frameRate = 25;
    desc.frames = 8;
    desc.channels = 0;
    load(desc);
    ASSERT_TRUE(openToReady());
    const uint32_t start = now();
    unit->play();
    update();
    clock.advanceMs(1);
    update();  // picture 0 shown, picture 1 (due 40) taken
    clock.advanceMs(9);
    unit->pause();
    EXPECT_EQ(unit->getStatus(), uMovie::kPausing);
    ASSERT_TRUE(runUntil([&] { return unit->getStatus() == uMovie::kPaused; }));
    EXPECT_EQ(unit->mDrawFrame, 1u);
    clock.setNow100ns(uint64_t(start + 10 + 2000) * 10000);
    unit->play();
    EXPECT_EQ(unit->getStatus(), uMovie::kPlaying);
    std::vector<uint32_t> times;
    uint32_t drawn = unit->mDrawFrame;
    for (int i = 0; i < 200; ++i) {
        update();
        if (unit->mDrawFrame != drawn) {
            drawn = unit->mDrawFrame;
            times.push_back(now() - start);
        }
        clock.advanceMs(1);
    }
    // Picture 1, taken before the pause, comes at once; picture 2 (due 80) 2 s later than it
    // would have.
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(times[0], 2010u);
    EXPECT_EQ(times[1], 2081u);
}

TEST_F(MovieUnitTest, ALoopingMovieWrapsToItsFirstPictureWithTimesStillRising) {
    ClipDesc desc;
    desc.frameRate = 25;
    desc.frames = 4;
    desc.channels = 0;
    unit->mLoop = true;
    load(desc);
    ASSERT_TRUE(openToReady());
    const auto shown = playAndRecord(1000, desc.frames);
    ASSERT_GE(shown.size(), 20u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].second, int(i % 4)) << i << " at " << shown[i].first;
        if (i > 0) {
            EXPECT_GT(shown[i].first, shown[i - 1].first) << i;
            // No gap at the wrap: every picture 40 ms after the one before.
            if (i > 1) {
                EXPECT_NEAR(double(shown[i].first - shown[i - 1].first), 40.0, 1.0) << i;
            }
        }
    }
}

TEST_F(MovieUnitTest, SettingTheMovieWhilePlayingIsIgnored) {
    ClipDesc desc;
    desc.frames = 10;
    desc.channels = 0;
    load(desc);
    ASSERT_TRUE(openToReady());
    unit->play();
    update();
    const Player* player = unit->getPlayer();
    loadBytes(makeClip(desc));
    EXPECT_EQ(unit->getStatus(), uMovie::kPlaying);
    update();
    EXPECT_EQ(unit->getStatus(), uMovie::kPlaying);
    EXPECT_EQ(unit->getPlayer(), player);
    EXPECT_EQ(unit->getPlayerStatus(), Player::kPlaying);
}

TEST_F(MovieUnitTest, BytesThatDoNotOpenCloseThePlayerAndLeaveTheUnitIdle) {
    std::vector<std::vector<uint8_t>> cases;
    cases.emplace_back(5000, uint8_t(0x5A));
    std::vector<uint8_t> good = makeClip(ClipDesc{});
    cases.emplace_back(good.begin(), good.begin() + 300);
    // A picture whose 16 slots would pass the budget is refused before anything is allocated.
    ClipDesc huge;
    huge.width = 2048;
    huge.height = 2048;
    huge.frames = 1;
    huge.channels = 0;
    cases.push_back(makeClip(huge));
    ASSERT_FALSE(cases.back().empty());
    // Each says on stderr once why it is not played, naming its file; asked for again, it
    // is refused without a word.
    const char* reasons[] = {"it is not an ASF (Windows Media) file",
                             "it is not an ASF (Windows Media) file",
                             "its picture of 2048 x 2048 needs more than the 64 MB its frames may take"};
    const uint32_t firstFile = files;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            testing::internal::CaptureStderr();
            if (round == 0) {
                loadBytes(cases[i]);
            } else {
                const std::string name = "movie\\clip" + std::to_string(firstFile + i);
                cResource* r = manager->getResource(&rMovie::DTI, name.c_str(), sResource::kLoadNow);
                ASSERT_NE(r, nullptr);
                unit->setMovie(static_cast<rMovie*>(r));
                r->release();
            }
            update();
            EXPECT_EQ(unit->getStatus(), uMovie::kOpening) << i;
            const bool idle = runUntil([&] { return unit->getStatus() == uMovie::kIdle; }, 1, 100);
            const std::string told = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(idle) << i;
            EXPECT_EQ(unit->getPlayer(), nullptr);
            EXPECT_EQ(unit->mVideoWidth, 0u);
            EXPECT_EQ(unit->getPlaneTexture(0), nullptr);
            EXPECT_EQ(unit->mDrawFrame, 0xFFFFFFFFu);
            if (round == 1) {
                EXPECT_EQ(told, "") << i;
                continue;
            }
            const std::string file = "clip" + std::to_string(firstFile + i) + ".wmv\": not played: ";
            EXPECT_NE(told.find(file + reasons[i] + "\n"), std::string::npos) << i << ": " << told;
            EXPECT_EQ(told.find("not played"), told.rfind("not played")) << i << ": " << told;
        }
    }
}

TEST_F(MovieUnitTest, PlayerCommandsFollowTheirStateConditions) {
    ClipDesc desc;
    desc.frames = 40;
    desc.channels = 2;
    load(desc);
    ASSERT_TRUE(openToReady());
    Player& player = *unit->getPlayer();
    // Pause and stop do nothing before playing.
    player.pause();
    player.stop();
    EXPECT_EQ(player.getState(), Player::kReady);
    unit->play();
    update();
    EXPECT_EQ(player.getState(), Player::kPlaying);
    // Seeking restarts buffering from the seek time; the unit waits for it.
    unit->mSeekTime = 0.5f;
    unit->seek();
    EXPECT_EQ(unit->getStatus(), uMovie::kSeeking);
    ASSERT_TRUE(runUntil([&] { return unit->getStatus() == uMovie::kSeeked; }));
    const std::vector<int64_t> due = player.bufferedDueTimes();
    ASSERT_FALSE(due.empty());
    EXPECT_NEAR(double(due[0]), 500.0, 34.0);
    unit->play();
    update();
    clock.advanceMs(1);
    update();
    EXPECT_EQ(shownPicture(desc.frames), 15);
    unit->shutDown();
    EXPECT_EQ(unit->getStatus(), uMovie::kShutDown);
    ASSERT_TRUE(runUntil([&] { return unit->getStatus() == uMovie::kIdle; }, 1, 100));
}


// Two units with players on threads of their own take 10,000 random commands and updates; every
// state stays one of the unit's, and shutting down ends both players (their threads joined when
// the units go). Run under ThreadSanitizer this finds races between the game and player threads.
TEST_F(MovieUnitTest, RandomCommandsOnTwoThreadedUnits) {
    ClipDesc desc;
    desc.frames = 20;
    desc.channels = 2;
    const std::vector<uint8_t> clip = makeClip(desc);
    std::unique_ptr<uMovie> units[2];
    for (auto& u : units) {
        u = std::make_unique<uMovie>();
        u->setSound(sound.get());
        u->mLoop = true;
    }
    auto give = [&](uMovie& u) {
        const std::string name = "movie\\random" + std::to_string(files++);
        root.write("nativePC\\" + name + ".wmv", clip.data(), clip.size());
        cResource* r = manager->getResource(&rMovie::DTI, name.c_str(), sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        u.setMovie(static_cast<rMovie*>(r));
        r->release();
    };
    for (auto& u : units) give(*u);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 10000; ++i) {
        uMovie& u = *units[next() % 2];
        switch (next() % 10) {
            case 0: u.play(); break;
            case 1: u.pause(); break;
            case 2: u.stop(); break;
            case 3:
                u.mSeekTime = float(next() % 800) / 1000.0f;
                u.seek();
                break;
            case 4: u.setVolume(next() % 128); break;
            case 5:
                if (next() % 50 == 0) u.shutDown();
                break;
            case 6:
                if (u.getStatus() == uMovie::kIdle || next() % 20 == 0) give(u);
                break;
            default:
                clock.advanceMs(next() % 20);
                sound->renderOutput(480);
                u.move();
                break;
        }
        ASSERT_LE(u.getStatus(), uMovie::kSeeked);
        ASSERT_LE(u.getPlayerStatus(), Player::kClosed);
    }
    for (auto& u : units) u->shutDown();
    for (int i = 0; i < 20000; ++i) {
        if (units[0]->getStatus() == uMovie::kIdle && units[1]->getStatus() == uMovie::kIdle) break;
        for (auto& u : units) u->move();
        os::realClock().sleepMs(1);
    }
    for (auto& u : units) {
        EXPECT_EQ(u->getStatus(), uMovie::kIdle);
        EXPECT_EQ(u->getPlayer(), nullptr);
    }
}

}  // namespace

// Without a resource manager the player takes no reference on its movie, so it gives none back:
// the movie stays its creator's to release.
TEST(MoviePlayerOwnership, WithoutAManagerThePlayerLeavesTheMovieToItsCreator) {
    ASSERT_EQ(sResource::getInstance(), nullptr);
    rMovie* movie = new rMovie;
    movie->setData(std::vector<uint8_t>(64, 0x5a));  // bytes that do not open
    {
        uMovie::Player::Options options;
        options.movie = movie;
        options.threaded = false;
        options.audioEnable = false;
        uMovie::Player player(options);
        for (int i = 0; i < 4; ++i) player.step();
        player.shutDown();
        for (int i = 0; i < 16 && player.getState() != uMovie::Player::kClosed; ++i) player.step();
        EXPECT_EQ(player.getState(), uMovie::Player::kClosed);
    }
    EXPECT_EQ(movie->getRefCount(), 1);
    movie->release();
}
