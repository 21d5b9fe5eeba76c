// Network commands: each runs one request of the game-side network client as a small state
// machine (issue the request when it starts, wait for its answer message, react to input, end
// done or cancelled). A command slot runs one command at a time; a command list decides from
// each finished command what comes next. Game thread only, inside the client's update.
#pragma once

#include <cstdint>

class RkvTarvo;
class RkvTarvoMessage;
class RkvTarvoPlayer;
namespace KTR {
namespace Info {
class CInfo;
}
}  // namespace KTR

enum RkvTarvoCommandType : int32_t {
    kRkvCmdWaitKeldar = 1,
    kRkvCmdWaitPlayerSetting = 3,
    kRkvCmdWaitGetRanking = 4,
    kRkvCmdUpdateConfig = 5,
    kRkvCmdServiceVerRequest = 6,
    kRkvCmdGetNwInfo = 7,
    kRkvCmdGetNetworkConfig = 8,
    kRkvCmdGetGlobalIpAddr = 9,
    kRkvCmdSetIncomeMode = 0xa,
    kRkvCmdBegin = 0xb,
    kRkvCmdContinue = 0xc,
    kRkvCmdEnd = 0xd,
    kRkvCmdBeginEventMode = 0xe,
    kRkvCmdEndEventMode = 0xf,
    kRkvCmdGameStatus = 0x10,
    kRkvCmdInsert = 0x12,
    kRkvCmdReadKeldar = 0x13,
    kRkvCmdReissueTest = 0x14,
    kRkvCmdReissue = 0x15,
    kRkvCmdSelect = 0x16,
    kRkvCmdSelectDetail = 0x17,
    kRkvCmdUpdateDetail = 0x18,
    kRkvCmdDisconnect = 0x19,
    kRkvCmdReconnect = 0x1a,
    kRkvCmdStartSession = 0x1b,
    kRkvCmdDestroySession = 0x1c,
    kRkvCmdAskUse = 0x1d,
    kRkvCmdAskInsert = 0x1e,
    kRkvCmdAskReissue = 0x1f,
    kRkvCmdMsgFinishReissue = 0x20,
    kRkvCmdMsgErrorSession = 0x21,
    kRkvCmdMsgNoCard = 0x22,
    kRkvCmdMsgNoCardOffline = 0x23,
    kRkvCmdMsgDisableCard = 0x24,
    kRkvCmdMsgReissuedCard = 0x25,
    kRkvCmdMsgSaved = 0x26,
    kRkvCmdCurrentEventDataList = 0x27,
    kRkvCmdWaitEvent = 0x28,
};

enum RkvTarvoCommandState : int32_t {
    kRkvCmdRunning = 0,
    kRkvCmdDone = 1,
    kRkvCmdCancelled = 2,
};

class RkvTarvoCommand {
public:
    RkvTarvoCommand() = default;
    virtual ~RkvTarvoCommand();
    RkvTarvoCommand(const RkvTarvoCommand&) = delete;
    RkvTarvoCommand& operator=(const RkvTarvoCommand&) = delete;

    // Non-zero when the message was consumed.
    virtual int onMessage(RkvTarvoMessage* message) = 0;
    // 1 when started; 2 not yet; the client API's 0 or -1 also mean "again next step".
    virtual int start() = 0;
    virtual void onInput(uint32_t bits);
    virtual void onTick();
    virtual void cancel();
    virtual int getAnswer();
    virtual int getType() const = 0;

    void setup(int side, RkvTarvoPlayer* player, KTR::Info::CInfo* info, RkvTarvo* client);
    void step();
    int deliver(RkvTarvoMessage* message);
    // True (and cancelled) unless the client is online, or `allowUnfinished` and its status
    // sequence has not finished yet.
    bool checkNetwork(bool allowUnfinished);

    int32_t getState() const { return mState; }
    bool isStarted() const { return mStarted != 0; }
    uint32_t getElapsed() const { return mElapsed; }
    int getSide() const { return mSide; }

protected:
    // The result of a gated request as `start` answers it. A request that cannot be queued
    // (no client or no connection) or keeps failing for the client's request time-out ends the
    // command as cancelled instead of being retried for ever.
    int sent(int result);
    // Takes over a request text built by the card-service controllers.
    void setRequestText(char* text);
    const char* requestText() const { return mRequestText; }
    // The card id of the command's information model; null without one or when empty.
    const char* cardId() const;
    // Runs `use` with a new card-service controller of type C for the command's card id and
    // information model (null when no memory), then deletes it.
    template <class C, class F>
    auto withController(F use) {
        struct Owner {
            C* c;
            ~Owner() { delete c; }
        } owner{C::Create(cardId(), mInfo)};
        return use(owner.c);
    }
    // The request text, built once by `build` with a new controller of type C.
    template <class C, class F>
    const char* requestOnce(F build) {
        if (mRequestText == nullptr)
            withController<C>([&](C* c) { setRequestText(c ? build(c) : nullptr); });
        return mRequestText;
    }

    int32_t mStarted = 0;
    uint32_t mStartTime = 0;
    uint32_t mElapsed = 0;
    char* mRequestText = nullptr;
    RkvTarvo* mClient = nullptr;
    RkvTarvoPlayer* mPlayer = nullptr;
    KTR::Info::CInfo* mInfo = nullptr;
    int32_t mSide = 0;
    int32_t mState = kRkvCmdRunning;
};

class RkvTarvoCommandManager {
public:
    class CommandList {
    public:
        explicit CommandList(void* owner) : mOwner(owner) {}
        virtual ~CommandList() = default;
        virtual void setup(RkvTarvoCommand* command) = 0;
        virtual RkvTarvoCommand* next(int type, bool cancelled, RkvTarvoCommand* finished) = 0;

    protected:
        void* mOwner;
    };

    RkvTarvoCommandManager() = default;
    ~RkvTarvoCommandManager() { clear(); }
    RkvTarvoCommandManager(const RkvTarvoCommandManager&) = delete;
    RkvTarvoCommandManager& operator=(const RkvTarvoCommandManager&) = delete;

    // One step of the current command; true when the slot is empty afterwards.
    bool step(CommandList& list);
    void set(RkvTarvoCommand* command, CommandList* list);
    int deliver(RkvTarvoMessage* message);
    int input(uint32_t bits);
    int tick();
    int cancel();
    int answer();
    void clear();

    RkvTarvoCommand* current() const { return mCurrent; }
    bool isEmpty() const { return mCurrent == nullptr; }
    int currentType() const;

private:
    RkvTarvoCommand* mCurrent = nullptr;
};
