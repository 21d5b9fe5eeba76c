// uMovie: a unit that plays a Windows Media movie (rMovie) into a render-target texture. Its
// player (uMovie::Player, sound_movie_player.h) decodes on a thread of its own; the unit takes
// the frame that is due in its move, uploads the three YV12 planes into dynamic A8 textures
// (three triples, used in turn) and, when drawn, turns them to colour into the target with the
// movie shader. It is controlled through its property events ("Play", "Pause", "Stop",
// "ShutDown", "Seek") and values.
//
// Unit states ("mStatus"): 0 idle, 1 open requested, 2 opening, 3 ready, 4 playing, 5 pausing,
// 6 paused, 7 stopping, 8 stopped, 9 shut down, 10 seeking, 11 seeked.
//
// Threads: the game thread (move, events, draw); the player's thread only through the player.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/framework/unit.h"

class cResource;
class rMovie;
class sSound;
namespace nDraw {
class Texture;
}

class uMovie : public cUnit {
    JX_DECLARE_CLASS(uMovie)
public:
    class Player;

    enum Status : uint32_t {
        kIdle = 0,
        kOpenRequested = 1,
        kOpening = 2,
        kReady = 3,
        kPlaying = 4,
        kPausing = 5,
        kPaused = 6,
        kStopping = 7,
        kStopped = 8,
        kShutDown = 9,
        kSeeking = 10,
        kSeeked = 11,
    };
    static constexpr uint32_t kTextureFormatA8 = 18;
    static constexpr uint32_t kMaxFetches = 8;

    uMovie();
    ~uMovie() override;

    void registerProperties(JxPropertyList* list) override;
    // The update by state (see the file comment).
    void move() override;
    void draw(cDraw* context) override;

    // --- control (what the property events do) ---------------------------------------------
    void play();
    void pause();
    void stop();
    void shutDown();
    void seek();
    // Ignored unless the state is 0, 3 or 8; a reference to the movie is kept.
    void setMovie(rMovie* movie);
    void setTargetTexture(cResource* target);
    void setVolume(uint32_t volume);
    void setCategory(uint32_t category) { mCategory = category; }

    // Without a thread of its own the player is stepped by whoever calls stepPlayer (tests;
    // set before "Movie").
    void setThreadedPlayer(bool threaded) { mThreadedPlayer = threaded; }
    void stepPlayer();
    // The sound system the player uses (null: the instance).
    void setSound(sSound* sound) { mpSound = sound; }

    uint32_t getStatus() const { return mStatus; }
    uint32_t getPlayerStatus() const;
    bool getDelaySound() const { return mDelaySound; }
    Player* getPlayer() const { return mpPlayer.get(); }
    // The current triple's plane textures (0 Y, 1 U, 2 V); null before they exist.
    nDraw::Texture* getPlaneTexture(uint32_t plane) const;
    bool isFrameReady() const { return mFrameReady != 0; }
    const uint8_t* getPlaneBuffer(uint32_t plane) const;

    // --- properties ----------------------------------------------------------------------
    uint32_t mPresentationMode = 0;
    bool mLoop = false;
    bool mAudioEnable = true;
    bool mClear = true;
    uint32_t mVideoWidth = 0, mVideoHeight = 0;
    float mVideoFrameRate = 0.0f;
    uint32_t mAudioChannels = 0, mAudioSampleRate = 0, mAudioBitsPerSample = 0;
    uint32_t mDrawFrame = 0xFFFFFFFFu;
    float mClipDuration = 0.0f;
    uint32_t mStatus = kIdle;
    float mSeekTime = 0.0f;
    bool mDelayVideo = false;

private:
    void closePlayer();
    void clearDescriptions();
    void releaseTextures();
    bool createTextures();
    void playingUpdate();
    void upload();

    rMovie* mpMovie = nullptr;         // one reference
    rMovie* mpPendingMovie = nullptr;  // one reference
    cResource* mpTarget = nullptr;     // one reference
    std::unique_ptr<Player> mpPlayer;
    nDraw::Texture* mpPlanes[3][3] = {};  // [triple][Y, U, V]
    uint32_t mTriple = 0;
    std::vector<uint8_t> mBuffers[3];  // Y, U, V
    uint32_t mLastFetch = 0xFFFFFFFFu;
    int32_t mDelay = -1;
    uint32_t mPauseTime = 0;
    uint8_t mFrameReady = 0;
    uint8_t mFrameFetched = 0;
    uint32_t mVolume = 127;
    uint32_t mCategory = 1;
    bool mDelaySound = false;
    bool mThreadedPlayer = true;
    sSound* mpSound = nullptr;
};
