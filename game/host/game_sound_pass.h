// The game sound pass: at the end of every game-area frame it turns the game's sound requests
// (`sound_req`, `host_sound_list`) into calls on the sound system. It picks the bank and the
// voice handle of each sound, keeps the priority of the characters' voices, runs the side
// actions of a few common sounds that stop others, drives the music stream and reports the
// music's status back to the game.
//
// Handles: a sound of bank kind k (0 common, 1 and 2 the sides' voices) plays on handle
// 4 k + the request's channel offset (0, 3 or -3); common sounds 128-130 and the platform's
// sounds on handle 100; the music on handle 1.
//
// The sound records come from the default data set's sound table, which the data generator
// writes the banks from. Game thread only.
#pragma once

#include <cstdint>

#include "engine/sound/default_sound_manifest.h"
#include "game/logic/runtime/sound_req.h"

class cResource;

// The sound records the pass reads, by sound number (an unused record outside the table).
struct GameSoundTable {
    default_sound::SoundRecord (*common)(uint32_t number) = &default_sound::commonSound;
    default_sound::SoundRecord (*voice)(uint32_t number) = &default_sound::voiceSound;
};

// The sound-system calls the pass makes (arguments as the pass passes them; -1 numbers and
// handles match any, a null resource any resource).
class GameSoundOut {
public:
    virtual ~GameSoundOut() = default;
    virtual void playRequest(cResource* bank, int32_t number, int32_t handle) = 0;
    virtual void setPanRequest(cResource* bank, int32_t number, int32_t handle, int32_t pan) = 0;
    virtual void setParam17Request(cResource* bank, int32_t number, int32_t handle,
                                   uint8_t value) = 0;
    virtual void fadeOutRequest(cResource* bank, int32_t number, int32_t handle,
                                uint32_t time) = 0;
    virtual void releaseRequest(cResource* bank, int32_t number, int32_t handle) = 0;
    virtual void stopRequest(cResource* bank, int32_t number, int32_t handle) = 0;
    virtual void stopNow(cResource* bank, int32_t number, int32_t handle) = 0;
    virtual void playStream(cResource* music, int32_t number, int32_t handle) = 0;
    virtual void stopStream(cResource* music, int32_t number, int32_t handle) = 0;
    virtual void setStreamVolume(cResource* music, int32_t number, int32_t handle,
                                 float volume) = 0;
    virtual int32_t getVoiceStatus(cResource* music, int32_t number, int32_t handle) = 0;
};

// The calls made on the sound system's instance (nothing while there is none).
class EngineSoundOut : public GameSoundOut {
public:
    void playRequest(cResource* bank, int32_t number, int32_t handle) override;
    void setPanRequest(cResource* bank, int32_t number, int32_t handle, int32_t pan) override;
    void setParam17Request(cResource* bank, int32_t number, int32_t handle,
                           uint8_t value) override;
    void fadeOutRequest(cResource* bank, int32_t number, int32_t handle, uint32_t time) override;
    void releaseRequest(cResource* bank, int32_t number, int32_t handle) override;
    void stopRequest(cResource* bank, int32_t number, int32_t handle) override;
    void stopNow(cResource* bank, int32_t number, int32_t handle) override;
    void playStream(cResource* music, int32_t number, int32_t handle) override;
    void stopStream(cResource* music, int32_t number, int32_t handle) override;
    void setStreamVolume(cResource* music, int32_t number, int32_t handle, float volume) override;
    int32_t getVoiceStatus(cResource* music, int32_t number, int32_t handle) override;
};

class GameSoundPass {
public:
    static constexpr uint32_t kVoiceBanks = 20;
    static constexpr uint8_t kNoBank = 255;
    static constexpr int32_t kHoldFrames = 300;
    static constexpr int32_t kWindowFrames = 300;
    static constexpr int32_t kPlatformHandle = 100;
    static constexpr int32_t kMusicHandle = 1;

    // What the pass reads of the game besides its lists.
    struct GameFlags {
        uint8_t attractSound = 1;  // cfg_attract_sound
        uint8_t gameOn = 0;        // game_on
    };

    explicit GameSoundPass(GameSoundOut* out, GameSoundTable table = {})
        : mOut(out), mTable(table) {}

    // The banks the pass plays from (null: missing): the common bank, the voice banks of
    // characters 0-19 and the music stream request.
    void setBanks(cResource* common, cResource* const voices[kVoiceBanks], cResource* music);
    // The area's start: counters and window cleared, no side voice bank.
    void reset();
    // One frame's pass over the lists; requests are consumed (kind 0), waiting platform sounds
    // freed.
    void run(SoundReqList& lists, const GameFlags& flags);

    // Flag 0: releases the sound (-1 any number) on handles 0 and 4-8; else on 3, 8-12 and -3.
    void releaseSideHandles(uint32_t flag, cResource* bank, int32_t number);

    int32_t getHold(uint32_t kind) const { return mSoundHold[kind]; }
    int32_t getWindowNumber() const { return mWindowNumber; }
    int32_t getWindowTimer() const { return mWindowTimer; }
    uint8_t getSideVoiceBank(uint32_t side) const { return mSideVoiceBank[side]; }
    // The music status the game's `bgm_ready` reads.
    int32_t getMusicStatus() const { return mMusicStatus; }
    const SoundReq& getMusicPending() const { return mMusicPending; }

private:
    void request(SoundReq& req);
    void voice(SoundReq& req, uint32_t bankKind, int32_t handle);
    void common(SoundReq& req, int32_t handle);
    void music(const SoundReq& req);
    void releaseBank(cResource* bank, const int32_t* handles, uint32_t count);
    cResource* sideBank(uint32_t side) const;

    GameSoundOut* mOut;
    GameSoundTable mTable;
    cResource* mCommon = nullptr;
    cResource* mVoices[kVoiceBanks] = {};
    cResource* mMusic = nullptr;
    int32_t mSoundHold[3] = {};
    int32_t mWindowNumber = 0;
    int32_t mWindowTimer = 0;
    uint8_t mSideVoiceBank[2] = {kNoBank, kNoBank};
    SoundReq mMusicPending = {};
    int32_t mMusicStatus = 0;
};
