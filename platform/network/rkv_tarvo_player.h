// The two sides of the cabinet as the network client runs them: the player's card data
// (RkvTarvoPlayer, supplied by the application), the card-read state over the I/O object's
// card readers (CardReadRetry) and the side object that runs a play's begin, continue and end
// (RkvTarvoSide). Game thread only, inside the client's update.
#pragma once

#include <cstdint>

#include "platform/network/rkv_tarvo_command.h"

class IRkvIO;
class RkvTarvo;
class RkvTarvoMessage;
namespace Card {
class CCard;
}
namespace CardDetail {
class CCardDetail;
}
namespace CardController {
class CCardController;
}
namespace CardDetailController {
class CCardDetailController;
}

class RkvTarvoPlayer {
public:
    static constexpr int kDetails = 4;
    static constexpr int kDetail0Values = 3;
    static constexpr int kDetailValues = 8;

    RkvTarvoPlayer() = default;
    // Initialises a new card model (the application's defaults).
    virtual void initCard(Card::CCard* card);
    virtual ~RkvTarvoPlayer();
    RkvTarvoPlayer(const RkvTarvoPlayer&) = delete;
    RkvTarvoPlayer& operator=(const RkvTarvoPlayer&) = delete;

    // Deletes both models and clears the session flag.
    virtual void reset();
    // The card of the answer data, or a new empty card without data.
    virtual void setCard(CardController::CCardController* controller, const char* data);
    // The card detail of the answer data (or a new empty one); stores its score values for the
    // current detail index.
    virtual void setCardDetail(CardDetailController::CCardDetailController* controller,
                               const char* data);
    // The application's result text (operator delete frees it); null by default.
    virtual char* resultText();

    bool isReady(bool sessionRequired) const;
    void newCard();
    uint32_t detailNumber() const { return mDetailIndex == 0 ? 100u : uint32_t(mDetailIndex - 1); }
    void selectDetail(int index);

    Card::CCard* getCard() const { return mCard; }
    CardDetail::CCardDetail* getCardDetail() const { return mCardDetail; }
    int32_t getSessionFlag() const { return mSession; }
    void setSessionFlag(int32_t flag) { mSession = flag; }
    int32_t getInPlay() const { return mInPlay; }
    void setInPlay(int32_t flag) { mInPlay = flag; }
    int32_t getDetailIndex() const { return mDetailIndex; }
    void setDetailIndex(int32_t index) { mDetailIndex = index & 3; }
    uint32_t* detail0() { return mDetail0; }
    // The stored values of detail 1-3 (other indexes give detail 1's).
    uint16_t* detail(int index) { return mDetail[index >= 1 && index <= 3 ? index - 1 : 0]; }

private:
    Card::CCard* mCard = nullptr;
    CardDetail::CCardDetail* mCardDetail = nullptr;
    int32_t mSession = 0;
    int32_t mInPlay = 0;
    int32_t mDetailIndex = 0;
    uint32_t mDetail0[kDetail0Values] = {};
    uint16_t mDetail[3][kDetailValues] = {};
};

// The card reads of both sides over the I/O object's readers.
class CardReadRetry {
public:
    enum State : int32_t {
        kIdle = 0,
        kRequested = 1,
        kReading = 2,
        kRequestedBusy = 3,
        kGivingUp = 4,
    };
    static constexpr uint32_t kFirstReadMs = 1000000;
    static constexpr uint32_t kRetryReadMs = 1800000;

    bool request(int side);
    bool release(int side);
    void clearStarted(int side) { mSide[side & 1].started = 0; }
    void resetStarts();
    // The 16 characters read, when valid and idle; else null.
    const char* cardData(int side) const;
    int32_t state(int side) const { return mSide[side & 1].state; }
    bool started(int side) const { return mSide[side & 1].started != 0; }
    int32_t firstSide() const { return mFirstSide; }
    void update(IRkvIO* io);
    void setContinuous(int32_t on) { mContinuous = on; }
    void setContinuousStep(int32_t step) { mContinuousStep = step; }
    void reset();

private:
    void perSideStep(IRkvIO* io);
    void sharedStep(IRkvIO* io);
    void continuousStep(IRkvIO* io);
    void take(IRkvIO* io, int reader, int side);

    struct Side {
        int32_t state = kIdle;
        int32_t dataValid = 0;
        int32_t started = 0;
        char data[17] = {};
    };
    int32_t mBoards = 0;
    int32_t mContinuous = 0;
    int32_t mContinuousStep = 0;
    Side mSide[2];
    int32_t mFirstSide = -1;
};

namespace KTR {
namespace Info {
class CInfo;
}
}  // namespace KTR

class RkvTarvoSide;

// The lists of a side's command runs.
class RkvTarvoCommandList_PlayerBegin final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_PlayerBegin(RkvTarvoSide* side) : CommandList(side) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override;

private:
    RkvTarvoSide* side() const { return static_cast<RkvTarvoSide*>(mOwner); }
    RkvTarvoCommand* endCheck();
};

class RkvTarvoCommandList_PlayerContinue final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_PlayerContinue(RkvTarvoSide* side) : CommandList(side) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int, bool, RkvTarvoCommand*) override { return nullptr; }
};

class RkvTarvoCommandList_PlayerEnd final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_PlayerEnd(RkvTarvoSide* side) : CommandList(side) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override;
};

class RkvTarvoCommandList_UpdateSession final : public RkvTarvoCommandManager::CommandList {
public:
    explicit RkvTarvoCommandList_UpdateSession(RkvTarvoSide* side) : CommandList(side) {}
    void setup(RkvTarvoCommand* command) override;
    RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) override;
};

class RkvTarvoSide {
public:
    enum State : int32_t {
        kIdle = 0,
        kBeginRequested = 1,
        kBeginRunning = 2,
        kPlaying = 3,
        kContinueRunning = 4,
        kEndRunning = 5,
    };
    static constexpr uint32_t kCardTimeMs = 60000;
    static constexpr uint32_t kRefreshMs = 840000;

    RkvTarvoSide(RkvTarvo* client, int side, RkvTarvoPlayer* player);
    ~RkvTarvoSide();
    RkvTarvoSide(const RkvTarvoSide&) = delete;
    RkvTarvoSide& operator=(const RkvTarvoSide&) = delete;

    void requestBegin();
    void requestContinue();
    void requestEnd();
    void update(bool mayProceed);
    int onMessage(RkvTarvoMessage* message);
    void onNetworkError(int32_t code);
    void onReady();
    void input(uint32_t bits) { mMain.input(bits); }
    const char* cardId() const;
    bool isSettled() const { return mState == kIdle || mState == kPlaying; }
    bool isIdle() const { return mState == kIdle; }
    int32_t remainingTime() const;
    int getStatus(RkvTarvoPlayer** player, int* choice, int* remaining);

    int32_t getState() const { return mState; }
    int getSide() const { return mSideNo; }
    RkvTarvo* client() const { return mClient; }
    RkvTarvoPlayer* player() const { return mPlayer; }
    KTR::Info::CInfo* info() const { return mInfo; }
    CardReadRetry& cardRead() const;
    int32_t getSaved() const { return mSaved; }
    void setSaved(int32_t saved) { mSaved = saved; }
    uint32_t getLastRefresh() const { return mLastRefresh; }
    void setLastRefresh(uint32_t time) { mLastRefresh = time ? time : 1; }
    bool cardTimerRunning() const { return mCardTimerStart != uint32_t(-1); }
    void startCardTimer(uint32_t limitMs);
    RkvTarvoCommandManager& mainSlot() { return mMain; }
    RkvTarvoCommandManager& refreshSlot() { return mRefresh; }

private:
    void setMain(RkvTarvoCommand* command, RkvTarvoCommandManager::CommandList* list);

    uint32_t mCardTimerStart = uint32_t(-1);
    uint32_t mNow = uint32_t(-1);
    uint32_t mCardLimit = kCardTimeMs;
    int32_t mSaved = 0;
    int32_t mState = kIdle;
    int32_t mSideNo;
    RkvTarvo* mClient;
    KTR::Info::CInfo* mInfo;
    RkvTarvoCommandManager mMain;
    RkvTarvoCommandManager mRefresh;
    uint32_t mLastRefresh = 0;
    RkvTarvoPlayer* mPlayer;
    RkvTarvoCommandList_PlayerBegin mBeginList{this};
    RkvTarvoCommandList_PlayerContinue mContinueList{this};
    RkvTarvoCommandList_PlayerEnd mEndList{this};
    RkvTarvoCommandList_UpdateSession mSessionList{this};
};
