// The viewer's movie scene of the default data: the viewer area loads the unit document the
// generator writes, which makes a uMovie looping the test movie into its render target; the
// viewer plays it, and frame after frame new pictures are uploaded and drawn into the target.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/sound/sound_movie_unit.h"
#include "game/host/host_draw_backend.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_test_support.h"
#include "os/time/clock.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/movie_data.h"

namespace viewer_movie_test {

constexpr uint32_t kW = 640, kH = 480;

class ViewerMovieScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateMovieData})) << error;
        mClock.setSleepAdvances(false);
        mClock.setNow100ns(uint64_t(1000) * 10000);
        os::setClock(&mClock);
        mSystems.start();
    }
    void TearDown() override {
        mSystems.stop();
        os::setClock(nullptr);
        mEngine.stop();
    }
    // One 33 ms frame in the main system's order, the movie's player caught up first.
    void frame(aViewer& viewer) {
        mClock.advanceMs(33);
        if (uMovie* movie = viewer.getMovie())
            for (int i = 0; i < 64; ++i) movie->stepPlayer();
        viewer.update();
        mSystems.update();
        mEngine.plainFrame();
    }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    os::VirtualClock mClock;
    viewer_test::ViewerSystems mSystems;
    std::unique_ptr<sUnit>& mUnits = mSystems.units;
};

TEST_F(ViewerMovieScene, TheSceneMakesALoopingMovieThatTheViewerPlaysIntoItsTarget) {
    aViewer viewer;
    viewer.start();
    uMovie* movie = viewer.getMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(mUnits->getLine(aViewer::kMovieLine)->getFirst(), movie);
    EXPECT_TRUE(movie->mLoop);
    EXPECT_EQ(movie->getDrawView(), 1u);
    // The document requested the movie; the player comes at the first update (stepped here).
    EXPECT_EQ(movie->getStatus(), uMovie::kOpenRequested);
    movie->setThreadedPlayer(false);

    // Opening, then playing: the viewer presses "Play" once the movie is ready.
    for (int i = 0; i < 100 && movie->getStatus() != uMovie::kPlaying; ++i) frame(viewer);
    ASSERT_EQ(movie->getStatus(), uMovie::kPlaying);
    EXPECT_EQ(movie->mVideoWidth, datagen::kTestMovieWidth);
    EXPECT_EQ(movie->mVideoHeight, datagen::kTestMovieHeight);
    uint32_t last = movie->mDrawFrame;
    int advances = 0;
    for (int i = 0; i < 30; ++i) {
        frame(viewer);
        ASSERT_EQ(movie->getStatus(), uMovie::kPlaying) << i;
        if (movie->mDrawFrame != last && movie->mDrawFrame != 0xFFFFFFFFu) ++advances;
        EXPECT_TRUE(movie->mDrawFrame == last || movie->mDrawFrame == last + 1 || last == 0xFFFFFFFFu) << i;
        last = movie->mDrawFrame;
    }
    // About one picture a frame at 30 pictures a second and 33 ms frames.
    EXPECT_GE(advances, 25);
    EXPECT_TRUE(movie->isFrameReady());
    // Past the movie's four seconds it loops and goes on.
    for (int i = 0; i < 130; ++i) frame(viewer);
    EXPECT_EQ(movie->getStatus(), uMovie::kPlaying);
    EXPECT_GT(movie->mDrawFrame, 150u);

    viewer.releaseShaderArchive();
    EXPECT_EQ(viewer.getMovie(), nullptr);
    for (int i = 0; i < 3; ++i) frame(viewer);
}

TEST_F(ViewerMovieScene, WithoutTheSceneFileTheViewerHasNoMovie) {
    std::remove(datagen::DataSet(mEngine.dir().path())
                    .hostPath(std::string("nativePC\\") + aViewer::kMovieScenePath)
                    .c_str());
    aViewer viewer;
    viewer.start();
    EXPECT_EQ(viewer.getMovie(), nullptr);
    EXPECT_EQ(mUnits->getLine(aViewer::kMovieLine)->getFirst(), nullptr);
    viewer.update();
    viewer.releaseShaderArchive();
}

}  // namespace viewer_movie_test
