// The network client's two status objects. The network status runs the set-up sequence each
// time the network comes online, keeps its answers, follows announced maintenance and computes
// the daily operating window. The game status reports the start and end of each game, lets the
// sides begin once the start is reported and drives the card reads. Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/network/rkv_tarvo.h"
#include "platform/network/rkv_tarvo_player.h"

class RkvTarvoNewtorkStatus;

class RkvTarvoCommandList_NewtorkStatus final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_NewtorkStatus(RkvTarvoNewtorkStatus* owner)
        : CommandList(owner) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override;
};

class RkvTarvoNewtorkStatus final : public RkvTarvoOnlineStatusListener,
                                    public RkvTarvoMessageReciever {
public:
    static constexpr uint32_t kMaintenanceQuietMs = 300000;
    static constexpr uint32_t kStableMs = 5000;

    explicit RkvTarvoNewtorkStatus(RkvTarvo* client);
    ~RkvTarvoNewtorkStatus() override;

    void onOnline() override;
    void onNetworkError(int32_t code) override;
    void update() override;
    int onMessage(RkvTarvoMessage* message) override;
    // Drops the running status command and starts the checks again from the service version
    // (the answers kept so far stay until they are replaced).
    void restart();

    // Maintenance and closing-time state (see RkvTarvo::getMaintenanceState).
    int getMaintenanceState(int* minutes);
    void setTimeWindow(int startHour, int startMinute, int endHour, int endMinute, int warning);
    // -1 outside the warning time or with no window, 0 closed, else minutes to the end.
    int32_t windowMinutes() const;

    bool isFinished() const { return mFinished != 0; }
    // Ready: the client API is ready and no status command runs.
    bool isReady() const;
    int32_t getCountdown() const { return mCountdown; }
    int32_t getWindowMinutes() const { return mWindowMinutes; }
    int32_t getErrorCode() const { return mErrorCode; }
    uint32_t getErrorTime() const { return mErrorTime; }
    const std::string& getServerVersion() const { return mServerVersion; }
    const char* getAddressText() const { return mAddress; }
    int32_t getAddressValue() const { return mAddressValue; }
    const uint8_t* getStoreInfo() const { return mStoreInfo; }
    const uint8_t* getNetworkConfig() const { return mNetworkConfig; }
    const uint8_t* getNetworkInfo() const { return mNetworkInfo; }
    const uint8_t* getNews() const { return mNews; }
    void setTerminalCardId(const char* id);
    const char* getTerminalCardId() const { return mTerminalCardId; }
    KTR::Info::CInfo* info() const { return mInfo; }
    RkvTarvo* client() const { return mClient; }
    RkvTarvoCommandManager& slot() { return mSlot; }

private:
    friend class RkvTarvoCommandList_NewtorkStatus;
    void clearAnswers();
    void fillInfo();

    int32_t mFinished = 0;
    std::string mServerVersion;
    char mAddress[kRkvAddressTextSize + 1] = {};
    int32_t mAddressValue = 0;
    uint8_t mStoreInfo[kTarvoStoreInfoSize] = {};
    uint8_t mNetworkConfig[kRkvNetworkConfigSize] = {};
    uint8_t mNetworkInfo[kTarvoNetworkRecord] = {};
    uint8_t mNews[kTarvoNewsSize] = {};
    char mTerminalCardId[17] = {};
    uint32_t mMaintenanceStart = 0;
    int32_t mMaintenanceLimit = -1;
    int32_t mCountdown = -1;
    uint32_t mStableSince = 0;
    uint32_t mErrorTime = 0;
    int32_t mErrorCode = 0;
    int32_t mWindowMinutes = -1;
    int32_t mWindowStart = 0;
    int32_t mWindowEnd = 0;
    int32_t mWindowLength = 0;
    int32_t mWindowWarning = 0;
    int32_t mWindowOn = 0;
    KTR::Info::CInfo* mInfo;
    RkvTarvoCommandManager mSlot;
    RkvTarvo* mClient;
    RkvTarvoCommandList_NewtorkStatus mList{this};
};

// Fills an information model from the network status's store information, global address and
// network information.
void rkvTarvoFillInfo(KTR::Info::CInfo* info, const RkvTarvoNewtorkStatus& status);

class RkvTarvoGameStatus;

class RkvTarvoCommandList_Game final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_Game(RkvTarvoGameStatus* owner) : CommandList(owner) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override;
};

class RkvTarvoGameStatus final : public RkvTarvoOnlineStatusListener,
                                 public RkvTarvoMessageReciever {
public:
    enum State : int32_t { kIdle = 0, kStarting = 1, kPlaying = 2, kEnding = 3 };

    RkvTarvoGameStatus(RkvTarvo* client, IRkvIO* io, RkvTarvoPlayer* players[2]);
    ~RkvTarvoGameStatus() override;

    void onNetworkError(int32_t code) override;
    void onReady() override;
    void update() override;
    int onMessage(RkvTarvoMessage* message) override;

    void requestBegin(int side);
    int32_t getState() const { return mState; }
    RkvTarvoSide& side(int i) { return *mSides[i & 1]; }
    void setSuspended(bool suspended) { mSuspended = suspended; }
    void setEventSelection(int selection) { mSelection = selection; }
    int getEventSelection() const { return mSelection; }
    const char* cardId(int side) const { return mCardIds[side & 1]; }
    CardReadRetry& cardRead() { return mCardRead; }
    // The game logic's host flag: while set, the end of a game is not reported.
    void setHostFlag(bool set) { mHostFlag = set; }
    RkvTarvo* client() const { return mClient; }
    RkvTarvoCommandManager& slot() { return mSlot; }

private:
    friend class RkvTarvoCommandList_Game;
    void updateSides(bool mayProceed);

    int32_t mState = kIdle;
    RkvTarvoSide* mSides[2];
    IRkvIO* mIo;
    bool mSuspended = false;
    RkvTarvo* mClient;
    RkvTarvoCommandManager mSlot;
    char mCardIds[2][17] = {};
    int32_t mSelection = 0;
    bool mHostFlag = false;
    CardReadRetry mCardRead;
    RkvTarvoCommandList_Game mList{this};
};
