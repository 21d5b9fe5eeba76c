// sKeldar: the platform bridge. It stands between the game and the arcade platform: it opens the
// platform link, the record-file library and the I/O object, reads the operator's settings
// records (read only: the service-mode program writes them), turns the cabinet's switch words
// into raw pad words, counts coins and service coins per side and turns them into credits,
// reports coins and credits to the platform, and runs the card session with the card network
// client. It ends the run through the main system's quit on the test switch (the entry then
// runs the service-mode program), on a platform menu request while the game is idle, and on an
// I/O or coin-mechanism error (written to the platform's registry first).
//
// Where the machine has no JVS port there is no bus and no card reader; without the platform's
// service the link reports nothing; without the card network the client is offline. In each
// case the bridge runs and play goes on.
//
// One instance; game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/jx_string.h"
#include "engine/framework/system.h"
#include "game/host/card_overlay_source.h"
#include "game/host/game_bridge.h"
#include "platform/io/rkv_io.h"
#include "platform/link/platform_link.h"
#include "platform/records/record_file.h"
#include "platform/records/settings_record.h"

class KeldarPlayer;
class RkvTarvo;
class RkvTarvoConfigGenerator;
class RkvTarvoNotifySink;
struct SoundReqList;

// Process-wide values of the bridge (the entry reads the service request).
extern uint32_t serviceModeRequested;
extern uint32_t platformResolution;
extern int32_t platformActivity;
extern RkvPlatformLink* platformLink;

class sKeldar : public cSystem, public GameBridge, public CardOverlaySource {
    JX_DECLARE_CLASS(sKeldar)
public:
    // The card overlay's values of this frame.
    CardOverlayInfo cardOverlayInfo() const override;
    // What the program decides before the bridge exists.
    struct Setup {
        RkvLinkSettings link;
        // Maker, game id, pass phrase and drive letter default to the cabinet's values.
        RecordFileSettings records;
        std::string ioPort = "COM2";
        uint32_t ioFlags = 0;
        RkvIOSettings io;
        // Repeatable runs: the game thread waits (bounded) for the record reads it would
        // otherwise poll, so they end on the same frame however fast the worker runs.
        bool waitForWorkers = false;
    };
    static void setSetup(const Setup& setup);

    // Session states.
    enum SessionState : int32_t {
        kWaitClient = 0,
        kIdle = 1,
        kPlayBegun = 2,
        kMatch = 3,
        kEndReport = 5,
        kAfterPlay = 6,
        kAfterPlayWait = 7,
    };

    // System words (the 80-byte record) and game words (the 32-byte record).
    static constexpr uint32_t kSystemWords = kSystemSettingWords;
    static constexpr uint32_t kGameWords = kGameSettingWords;
    static constexpr int32_t kBeginWait = 30;
    static constexpr int32_t kResultFrames = 300;

    struct CabinetInput {
        uint32_t raw;
        uint32_t pad;
    };
    static const CabinetInput cabinetInputMap[14];
    // The raw pad bits of a JVS switch word.
    static uint32_t mapSwitchWord(uint32_t raw);

    sKeldar();
    ~sKeldar() override;

    static sKeldar* getInstance() { return sInstance; }

    void registerProperties(JxPropertyList* list) override;
    void clearAll() override {}
    void update() override;
    void addMenuItems(JxPropertyList*) override {}

    // GameBridge.
    uint32_t getPadWord(uint32_t side) override;
    void useCredits(uint32_t side, int32_t n) override;
    int32_t getSettingValue(SettingKind kind, uint32_t index) override;
    void startUnits(HostPlayBlock* play) override;
    void setSoundList(SoundReqList* list) override { mpSoundList = list; }

    // Points of a card holder after a match (role 0 winner, 1 loser), within 0..999999.
    static int32_t pointsAfterMatch(int32_t own, int32_t other, int32_t role);
    // value + 1 (negative counts as 0), at most 99999.
    static uint32_t countUp(int32_t value);
    // Network information number of a client network status kind and its minutes.
    static int32_t networkInformation(int32_t kind, int32_t minutes);

    // Start-up and per-frame parts (public for the tests).
    void readSettings();
    void pollInput();
    void readNode(int node);
    void updateCoins();
    void publishCoins();
    // Error 0: a coin mechanism; 1: the I/O boards or the JVS bus. `what` says which and how,
    // once, on stderr, before the program quits.
    void reportIOErrorAndQuit(int32_t error, const std::string& what);
    void createCardClient();
    void releaseCardClient();
    void updateCardSession();
    void updateInformation();

    // Fields (the bridge's record).
    int32_t mInitStep = 0;
    uint8_t mSettingsDone = 0;
    int32_t mSettingsStep = 0;
    int32_t mIOStatus = 0;
    int32_t mPlayerMode = 1;
    RkvIOBoardInfo mNodeCoinInfo[2] = {};
    uint8_t mTestSwitch[2] = {};
    uint32_t mRawSwitch[4] = {};
    uint32_t mPadBits[4] = {};
    uint32_t mPadBitsOld[4] = {};
    int32_t mCoinCounter[2][4] = {};
    int32_t mCoinSlotStatus[2][4] = {};
    uint8_t mCountersRead = 0;

    // Card session.
    int32_t mSessionState = kWaitClient;
    int32_t mBeginWait[2] = {};
    int32_t mClientStatus = 0;
    int32_t mConstInformation = 0;
    int32_t mConstInformationOption = 0;
    int32_t mPlayerInformation[2] = {};
    int32_t mPlayerAskInformation[2] = {};
    int32_t mPlayerCursor[2] = {};
    int32_t mPlayerTime[2] = {};
    uint32_t mPlayerWinCount[2] = {};
    uint32_t mPlayerLoseCount[2] = {};
    uint32_t mPlayerPoint[2] = {};
    uint32_t mPlayerPointOld[2] = {};
    JxString mPlayerName[2];
    int32_t mCenterInformationOption = 0;
    int32_t mResultCountdown[2] = {};
    uint8_t mResultLatch[2] = {};
    int32_t mResultSide = -1;
    uint8_t cardPlayActive[2] = {};
    uint8_t cardOffline = 0;

    // Settings copies and the read errors (bits 1/2/4 system, 0x10/0x20/0x40 game).
    int32_t mSystemSetting[kSystemWords] = {};
    int32_t mGameSetting[kGameWords] = {};
    uint32_t settingsReadErrors = 0;
    uint32_t mCoinCredit = 1;
    uint32_t mUserSelectEnable = 0;
    uint32_t mScreenVertical = 0;

    RkvPlatformLink* getLink() const { return mpLink.get(); }
    IRkvIO* getIO() const { return mpIO; }
    RkvTarvo* getCardClient() const { return mpClient; }
    KeldarPlayer* getCardHolder(int side) const { return mpHolder[side & 1]; }
    HostPlayBlock* getPlayBlock() const { return mpPlay; }
    // Uses `play` as the game's play bytes (tests without a game area).
    void setPlayBlock(HostPlayBlock* play) { mpPlay = play; }

private:
    // Side s's coin block, board and slot, and pad word index.
    CoinBlock& blockOf(uint32_t side);
    int nodeOf(uint32_t side) const { return mPlayerMode == 1 ? 0 : int(side); }
    int slotOf(uint32_t side) const { return mPlayerMode == 1 ? int(side) : 0; }
    uint32_t padIndexOf(uint32_t side) const { return side == 1 && mPlayerMode != 1 ? 2 : side; }
    int32_t platformPlayer(uint32_t side) const { return side == 0 ? 0 : mPlayerMode == 1 ? 1 : 2; }
    void finishSettingsRead(int result, const uint32_t bits[3], int32_t* copy, uint32_t bytes, const char* name);

    // Session routines.
    void waitClientReady();
    void startPlay();
    void duringPlay();
    void joinPlays(bool suspend);
    void endPlays();
    void finishReport();
    // A side's card play begins: the platform hears the play start and (online) the client
    // begins the side's play, the platform first from the idle session, the client first on a
    // join; `suspend` then stops the client's game status (online).
    void beginCardPlay(uint32_t side, bool suspend, bool platformFirst);
    void endCardPlay(uint32_t side);
    void recordMatch(uint32_t winner);
    bool holderReady(uint32_t side) const;
    void requestListEntry(uint32_t side);
    void updateListEntry(uint32_t side);

    static inline sKeldar* sInstance = nullptr;

    Setup mSetup;
    std::unique_ptr<RkvPlatformLink> mpLink;
    IRkvIO* mpIO = nullptr;
    std::unique_ptr<RecordSet> mpReader;
    bool mRecordsOpen = false;
    HostPlayBlock* mpPlay = nullptr;
    SoundReqList* mpSoundList = nullptr;
    RkvTarvo* mpClient = nullptr;
    KeldarPlayer* mpHolder[2] = {};
    RkvTarvoConfigGenerator* mpGenerator = nullptr;
    RkvTarvoNotifySink* mpSound = nullptr;
    bool mUnitsCreated = false;
    bool mQuitExplained = false;  // the I/O failure was told on stderr
};
