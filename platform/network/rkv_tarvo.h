// RkvTarvo: the game-side network client between the game's platform bridge and the client
// API. Events of the client API arrive on its dispatcher thread, are copied into message
// objects under the client's lock and are consumed on the game thread in `update`, under the
// same lock, by the client, its network status and its game status (which runs the two sides).
//
// Only one request waits for its answer at a time: the gated requests below answer 2 (busy)
// while another one waits. A request that gets no answer within the answer time-out frees the
// gate and is reported as a network error (code kRkvTarvoNoAnswer). With no service, or after
// the service went away (or was dropped for breaking the protocol), the client reopens the
// client API, first after the reconnect interval, then after twice the previous wait up to
// reconnectMaxMs, until a service has come online and ready again; until then it reports itself
// offline and plays go on without the network. After each open the gate waits for the service
// to come online, which it must within onlineMs or that is reported as a network error
// (kRkvTarvoNoAnswer); until it has, the gated requests answer -1 as without a connection.
//
// Times are 32-bit milliseconds of the current clock (os::milliseconds), compared modulo 2^32.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/network/rkv_tarvo_command.h"
#include "platform/network/rkv_tarvo_message.h"
#include "platform/network/timed_lock.h"

class IRkvIO;
class RkvTarvo;
class RkvTarvoNewtorkStatus;
class RkvTarvoGameStatus;

// Code of the network error that ends a request whose answer did not come.
inline constexpr int32_t kRkvTarvoNoAnswer = -2;

struct RkvTarvoTimeouts {
    uint32_t answerMs = 30000;     // a queued request waits this long for its answer
    uint32_t requestMs = 10000;    // a request that cannot be queued is given up after this
    uint32_t reconnectMs = 5000;   // first wait before reopening a missing client API
    uint32_t reconnectMaxMs = 60000;  // longest wait between attempts
    uint32_t onlineMs = 10000;     // an opened service comes online within this
    uint32_t lockMs = 1000;        // real-time bound on taking the client's lock
    uint32_t messageOffers = 300;  // dispatches a message is offered before it is dropped
};

// True when `now` is at least `ms` after `since` (32-bit ticks, modulo 2^32).
inline bool rkvTarvoElapsed(uint32_t now, uint32_t since, uint32_t ms) {
    return static_cast<uint32_t>(now - since) >= ms;
}

class RkvTarvoOnlineStatusListener {
public:
    explicit RkvTarvoOnlineStatusListener(RkvTarvo* client);
    virtual ~RkvTarvoOnlineStatusListener() = default;
    virtual void onOnline() {}
    virtual void onNetworkError(int32_t) {}
    virtual void onReady() {}
    virtual void update() {}
};

// The application's notification sink: 0 a choice moved, 1 a choice confirmed, 2 card read.
class RkvTarvoNotifySink {
public:
    virtual ~RkvTarvoNotifySink() = default;
    virtual void notify(int code) = 0;
};

// Builds the configuration that is uploaded after coming online.
class RkvTarvoConfigGenerator {
public:
    virtual ~RkvTarvoConfigGenerator() = default;
    // Bytes of the configuration of `kind`; negative when there is none.
    virtual int32_t size(int32_t kind) = 0;
    // Fills `buffer`; false on failure.
    virtual bool fill(int32_t kind, uint8_t* buffer, int32_t length) = 0;
};

// The application's ranking source; the status sequence waits until it has completed.
class RkvTarvoRankingSource {
public:
    virtual ~RkvTarvoRankingSource() = default;
    virtual bool isComplete() = 0;
};

// The application's event store: notices in effect and the pending event texts.
class RkvTarvoEventStore {
public:
    static constexpr size_t kKeyOffsetNotice = 8;
    static constexpr size_t kKeyOffsetEvent = 24;
    static constexpr size_t kPendingText = 1024;

    virtual ~RkvTarvoEventStore() = default;
    // Ready once no event text waits for its notice.
    virtual bool isReady() const { return mPending.empty(); }
    // Whether an event data record is one of the store's.
    virtual bool accepts(const uint8_t*) const { return true; }
    void addNotice(const uint8_t* record);
    void removeNotice(const uint8_t* record);
    void addEventData(const uint8_t* record);
    size_t noticeCount() const { return mNotices.size(); }
    size_t pendingCount() const { return mPending.size(); }

private:
    static std::string keyOf(const uint8_t* record, size_t offset, size_t recordSize);
    int findNotice(const std::string& key) const;

    std::vector<std::vector<uint8_t>> mNotices;
    std::vector<std::string> mPending;
};

// Pending messages and their receivers.
class RkvTarvoMailbox {
public:
    RkvTarvoMailbox() = default;
    ~RkvTarvoMailbox() { clear(); }
    RkvTarvoMailbox(const RkvTarvoMailbox&) = delete;
    RkvTarvoMailbox& operator=(const RkvTarvoMailbox&) = delete;

    void addReceiver(RkvTarvoMessageReciever* receiver) { mReceivers.push_back(receiver); }
    // Builds the event's message and appends it; false when none was built.
    bool post(int32_t ready, int32_t type, int32_t reserved);
    void append(RkvTarvoMessage* message);
    // Offers each pending message to the receivers in order; a consumed message is deleted,
    // one offered `maxOffers` times without a taker is dropped.
    void dispatch(uint32_t maxOffers);
    void clear();
    size_t pendingCount() const { return mPending.size(); }

private:
    struct Pending {
        RkvTarvoMessage* message;
        uint32_t offers;
    };
    std::vector<Pending> mPending;
    std::vector<RkvTarvoMessageReciever*> mReceivers;
};

class RkvTarvoPlayer;

class RkvTarvo : public RkvTarvoMessageReciever {
public:
    RkvTarvo(IRkvIO* io, RkvTarvoPlayer* players[2], RkvTarvoConfigGenerator* generator,
             const RkvTarvoTimeouts& timeouts = RkvTarvoTimeouts());
    ~RkvTarvo() override;
    RkvTarvo(const RkvTarvo&) = delete;
    RkvTarvo& operator=(const RkvTarvo&) = delete;

    void update();
    int onMessage(RkvTarvoMessage* message) override;

    // Service mode: attaches the card-read state to this client's card reads, ready for test
    // reading, and marks the client as running in the service mode. Called once after
    // construction.
    void startServiceMode();
    bool isServiceMode() const { return mServiceMode; }
    // The service mode's per-frame work (the same as update).
    void step() { update(); }
    // Drops the pending commands and restarts the network-status checks from the service
    // version; without a connection, the client API is reopened at the next step.
    void reconnect();
    // What the network-status checks gathered (all zero until answered).
    const uint8_t* getShopInfo() const;       // kTarvoStoreInfoSize bytes
    const uint8_t* getNetworkConfig() const;  // kRkvNetworkConfigSize bytes
    const char* getGlobalAddress() const;
    int32_t getResponseTime() const;
    const char* getServiceVersion() const;
    const char* getLibraryVersion() const { return mVersion.c_str(); }

    int getClientStatusCode();
    void requestPlayerBegin(int side);
    void requestPlayerContinue(int side);
    void requestPlayerEnd(int side);
    void sendPlayerInput(int side, uint32_t bits);
    int getMaintenanceState(int* minutes);
    int getPlayerStatus(int side, RkvTarvoPlayer** player, int* choice, int* remainingMs);
    int32_t getLastNetworkError() const;
    uint32_t getLastNetworkErrorTime() const;
    void suspendGameStatus();
    void resumeGameStatus();
    bool isPlayerSettled(int side);
    bool noPlayerEnding();
    bool isGameStatusIdle();
    void setEventSelection(int selection);
    void setTimeWindow(int startHour, int startMinute, int endHour, int endMinute,
                       int warningMinutes);
    const std::string& getVersionText() const { return mVersion; }
    void notify(int code);

    void setNotifySink(RkvTarvoNotifySink* sink) { mNotify = sink; }
    void setRankingSource(RkvTarvoRankingSource* source) { mRanking = source; }
    RkvTarvoRankingSource* getRankingSource() const { return mRanking; }
    void setEventStore(RkvTarvoEventStore* store) { mEventStore = store; }
    RkvTarvoEventStore* getEventStore() const { return mEventStore; }
    void setEventMode(int32_t mode) { mEventMode = mode; }
    int32_t getEventMode() const { return mEventMode; }
    RkvTarvoConfigGenerator* getConfigGenerator() const { return mGenerator; }
    uint32_t getTime() const { return mTime; }
    const RkvTarvoTimeouts& timeouts() const { return mTimeouts; }
    bool isReadyLatched() const { return mReadyLatch != 0; }
    // Messages waiting in the mailbox (taken under the lock; 0 when it cannot be had).
    size_t pendingMessages();

    RkvTarvoNewtorkStatus* networkStatus() const { return mNetworkStatus; }
    RkvTarvoGameStatus* gameStatus() const { return mGameStatus; }
    void addListener(RkvTarvoOnlineStatusListener* l) { mListeners.push_back(l); }

    // The client's own command slot (empty in the game).
    RkvTarvoCommandManager& ownCommands() { return mCommands; }

    // The event callback of the client API (dispatcher thread).
    static int eventCallback(int32_t ready, int32_t type, void* reserved);

private:
    void reopenClientApi();
    // Opens the client API with the gate waiting for the service to come online; true when open.
    bool openClientApi();
    void checkAnswerTimeout();

    TimedLock mLock;
    std::vector<RkvTarvoOnlineStatusListener*> mListeners;
    RkvTarvoNewtorkStatus* mNetworkStatus = nullptr;
    RkvTarvoGameStatus* mGameStatus = nullptr;
    RkvTarvoNotifySink* mNotify = nullptr;
    RkvTarvoRankingSource* mRanking = nullptr;
    RkvTarvoEventStore* mEventStore = nullptr;
    int32_t mReadyLatch = 0;
    RkvTarvoMailbox mMailbox;
    RkvTarvoConfigGenerator* mGenerator;
    std::string mVersion;
    int32_t mEventMode = 0;
    uint32_t mTime = 0;
    RkvTarvoCommandManager mCommands;
    RkvTarvoTimeouts mTimeouts;
    uint32_t mLastOpenAttempt = 0;
    uint32_t mReconnectDelay = 0;  // wait from the last attempt to the next
    IRkvIO* mIo;
    bool mServiceMode = false;
};

int rkvTarvoEventCallback(int32_t ready, int32_t type, void* reserved);

// The event type id the one outstanding request waits for, 0 when none.
extern std::atomic<int32_t> pendingAnswerType;

// A request through the gate: `send(arguments)` is the client API call, `answer` the event type
// its answer comes as. The gated requests below are this over their client API functions.
int rkvTarvoGatedRequest(int32_t answer, int (*send)(const void*), const void* arguments);
// The same over a callable: `send()` is the client API call.
template <class F>
int rkvTarvoGatedRequest(int32_t answer, const F& send) {
    return rkvTarvoGatedRequest(
        answer, [](const void* f) { return (*static_cast<const F*>(f))(); }, &send);
}

// Gated requests: -1 until the service came online after the client API's last open, 2 while a
// request waits for its answer; else the client API's result, and when that is 1 (queued) the gate waits
// for the answer's event type.
int sendServerVersionRequest();
int sendGameStatusReport(uint32_t kind, const char* text);
int sendGlobalIpAddressRequest();
int sendNetworkConfigRequest();
int sendNetworkInfoRequest();
int sendIncomeReport(const char* cardId, uint32_t count, uint32_t kind, const char* text);
int sendCardInfoRequest(const char* cardId, int32_t value, const char* text);
int sendInsertCardInfo(const char* cardId, int32_t count, int32_t value, const void* text,
                       int32_t length, int32_t flag);
int sendUpdateCardInfo(const char* cardId, int32_t value, const void* text, int32_t length,
                       int32_t flag);
int sendReissueCardTest(const char* cardId);
int sendReissueCard(const char* cardId, int32_t count);
int sendConfigUpload(int32_t kind, const void* data, int32_t length);
int sendNetworkAbleRequest();
int sendCurrentEventDataListRequest();
int sendIncomeMode(uint32_t mode);
int sendDisconnectRequest();
