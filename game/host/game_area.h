// aGame: the area in which the whole game runs. Its preparation loads the game archive, reads the
// game data file whole and checks it, requests the sound banks and hands the operator's settings
// from the platform bridge to the game. Its start boots the game logic and creates the game
// screen unit with the filters that show it. Each game frame passes the cabinet's pad words and
// coins into the game, runs the game's frame, returns the credits the game used to the bridge
// and runs the sound pass.
//
// The game keeps to real time, as the music does: each update runs as many game frames as the
// main system's frame lasted in nominal frames (its delta time), the fractions carried over. A
// frame of one nominal frame runs one game frame; a late frame of three runs three (only the
// last one's picture is drawn); frames shorter than a nominal one run none now and then.
//
// Failures: a missing game archive, an unreadable or damaged game data file end the program
// with a message naming the file (through the failure handler); a sound bank that does not load
// is reported once and stays null (nothing plays from it).
//
// Game thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/area.h"
#include "game/host/game_logic.h"
#include "game/host/game_sound_pass.h"

class cResource;
class uQR5;

class aGame : public cArea {
    JX_DECLARE_CLASS(aGame)
public:
    static constexpr uint32_t kVoiceBanks = 20;
    static constexpr char kArchivePath[] = "arc\\game";
    static constexpr char kTargetHd[] = "Keldar\\rtt_hd";
    static constexpr char kTargetSd[] = "Keldar\\rtt_sd";
    // Preparation steps.
    enum Step : uint32_t {
        kStepCamera = 0,
        kStepArchive = 1,
        kStepGameData = 2,
        kStepSettings = 3,
        kStepDone = 4,
        kStepFailed = 100,
    };

    aGame();
    ~aGame() override;

    void registerProperties(JxPropertyList* list) override;
    // The preparation: true once done (step 4).
    bool loadShaderArchive() override;
    void start() override;
    void update() override;
    void releaseShaderArchive() override;

    bool prepare() { return loadShaderArchive(); }
    void end() { releaseShaderArchive(); }
    void loadArchive();
    void loadGameData();
    void applySettings();
    void soundPass();
    // Frame step 1: whether the frame is skipped (main paused, card client not ready, centre
    // information shown).
    bool isFrameSkipped() const;
    // The game frames this update owes to real time (see above); takes them from the credit.
    uint32_t takeGameFrames();
    double getFrameCredit() const { return mFrameCredit; }

    GameLogic& logic() { return *mLogic; }
    GameSoundPass& getSoundPass() { return mSoundPass; }
    cResource* getCommonBank() const { return mBanks[0]; }
    cResource* getVoiceBank(uint32_t character) const {
        return character < kVoiceBanks ? mBanks[1 + character] : nullptr;
    }
    cResource* getMusic() const { return mpMusic; }
    const std::vector<uint8_t>& getImage() const { return mImage; }
    uQR5* getScreenUnit() const { return mpScreen; }
    float getVolume(uint32_t which) const { return mVolume[which]; }

    // What ends the program when the area cannot go on (default: fatalError). Tests replace it.
    using FailureHandler = void (*)(const std::string& message);
    static void setFailureHandler(FailureHandler handler);
    static void fail(const std::string& message);

    static constexpr uint32_t kCoinModes = 20;
    static constexpr uint32_t kDefaultCoinMode = 11;
    // Coin mode from the platform's CoinCredit and system words 1 and 2 (a mode outside the
    // table gives the default mode).
    static uint32_t coinModeOf(int32_t coinCredit, int32_t systemWord1, int32_t systemWord2);

private:
    void failWith(const std::string& message);
    // One game frame: pads and coins in, the game's frame, credits out, the sound pass.
    void runGameFrame();
    // With the logic's `trace_modes` on, after a frame that changed the flow trace: prints
    // "arena: frame F flow G0.G1 entry S0.S1 bonus K ending E roll R" (the program's frame, the
    // fields of FlowTrace) to standard output.
    void traceFlow();
    void requestBanks();

    std::unique_ptr<GameLogic> mLogic;
    EngineSoundOut mSoundOut;
    GameSoundPass mSoundPass{&mSoundOut};
    std::vector<uint8_t> mImage;  // the game data file, whole
    cResource* mBanks[1 + kVoiceBanks] = {};
    cResource* mpMusic = nullptr;
    float mVolume[3] = {1.0f, 1.0f, 1.0f};  // total, music, effects
    cResource* mpArchive = nullptr;
    uint32_t mSubStep = 0;
    uQR5* mpScreen = nullptr;
    double mFrameCredit = 0.0;  // nominal frames not yet run as game frames, -0.5 to 0.5
    FlowTrace mTraced;          // the flow trace as last printed
};
