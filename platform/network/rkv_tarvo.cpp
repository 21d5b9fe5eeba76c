/*
 * Carries service events from the dispatcher thread to the game thread and lets one request at a
 * time go out. eventCallback posts a message under mLock and then opens the gate,
 * pendingAnswerType, if the event is the awaited one. On the game thread, update reopens a lost
 * connection, times out the gate and dispatches the mailbox to the client, the network status and
 * the game status, in that order. The gate, its start time and the online flag are shared by the
 * whole process, so the send functions at the end need no client object.
 */
#include "platform/network/rkv_tarvo.h"

#include <algorithm>
#include <cstring>

#include "os/time/clock.h"
#include "platform/network/rkv_card_read_state.h"
#include "platform/network/rkv_tarvo_status.h"
#include "platform/network/tarvo_api.h"

std::atomic<int32_t> pendingAnswerType{0};

namespace {

std::atomic<RkvTarvo*> gInstance{nullptr};
std::atomic<uint32_t> gPendingSince{0};
std::atomic<bool> gServiceOnline{false};  // the service came online since the last open

}  // namespace

// The gate waits for the answer before the request goes out: the dispatcher thread may take the
// answer before the send returns, and a gate set after it would wait for an answer already gone
// until its time-out reported one missing. A request not queued opens it again.
int rkvTarvoGatedRequest(int32_t answer, int (*send)(const void*), const void* arguments) {
    // The test of the gate and its setting below are separate steps, so holding to one outstanding
    // request relies on the requests being made from one thread.
    if (!gServiceOnline.load()) return -1;
    if (pendingAnswerType.load() != 0) return 2;
    // The start time goes in before the gate, so a check that sees the new gate does not measure
    // from an older request's start.
    gPendingSince.store(os::milliseconds());
    pendingAnswerType.store(answer);
    const int r = send(arguments);
    if (r != 1) {
        // The exchange clears the gate only if it still holds this answer; an event on the
        // dispatcher thread may have cleared it meanwhile.
        int32_t expected = answer;
        pendingAnswerType.compare_exchange_strong(expected, 0);
    }
    return r;
}

// The client keeps the bare pointer and offers no way to remove it, so a listener has to live as
// long as the client is updated.
RkvTarvoOnlineStatusListener::RkvTarvoOnlineStatusListener(RkvTarvo* client) {
    if (client) client->addListener(this);
}

// ---- Mailbox

bool RkvTarvoMailbox::post(int32_t ready, int32_t type, int32_t reserved) {
    RkvTarvoMessage* m = createTarvoMessage(ready, type, reserved);
    if (m == nullptr) return false;
    append(m);
    return true;
}

// Takes ownership of the message. Null is ignored, so a failed nothrow allocation simply adds
// nothing.
void RkvTarvoMailbox::append(RkvTarvoMessage* message) {
    if (message) mPending.push_back({message, 0});
}

void RkvTarvoMailbox::dispatch(uint32_t maxOffers) {
    // The index advances only past a message that stays, because erasing one moves its successor
    // into the same place. With maxOffers at 300, a message nobody takes is offered in 300
    // dispatches and deleted at the end of the last.
    size_t i = 0;
    while (i < mPending.size()) {
        RkvTarvoMessage* m = mPending[i].message;
        bool consumed = false;
        // Receivers may post nothing here (the lock is held), so the list stays put.
        for (RkvTarvoMessageReciever* r : mReceivers)
            if (r->onMessage(m) != 0) {
                consumed = true;
                break;
            }
        if (consumed || ++mPending[i].offers >= maxOffers) {
            delete m;
            mPending.erase(mPending.begin() + ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

void RkvTarvoMailbox::clear() {
    for (Pending& p : mPending) delete p.message;
    mPending.clear();
}

// ---- Event store

std::string RkvTarvoEventStore::keyOf(const uint8_t* record, size_t offset, size_t recordSize) {
    // The key ends at the first zero byte, after kPendingText bytes or at the end of the record,
    // whichever comes first, so a text without a terminator is not read past its record.
    const char* k = reinterpret_cast<const char*>(record + offset);
    return std::string(k, strnlen(k, std::min(kPendingText, recordSize - offset)));
}

int RkvTarvoEventStore::findNotice(const std::string& key) const {
    for (size_t i = 0; i < mNotices.size(); ++i)
        if (keyOf(mNotices[i].data(), kKeyOffsetNotice, kTarvoNoticeRecord) == key) return int(i);
    return -1;
}

// A notice whose key is already stored changes nothing. A new one also ends the wait of the first
// pending event text with the same key, which is what lets isReady become true.
void RkvTarvoEventStore::addNotice(const uint8_t* record) {
    const std::string key = keyOf(record, kKeyOffsetNotice, kTarvoNoticeRecord);
    if (findNotice(key) >= 0) return;
    for (auto it = mPending.begin(); it != mPending.end(); ++it)
        if (*it == key) {
            mPending.erase(it);
            break;
        }
    mNotices.emplace_back(record, record + kTarvoNoticeRecord);
}

void RkvTarvoEventStore::removeNotice(const uint8_t* record) {
    const int i = findNotice(keyOf(record, kKeyOffsetNotice, kTarvoNoticeRecord));
    if (i >= 0) mNotices.erase(mNotices.begin() + i);
}

// The key waits only while no notice carries it. Notice and event data may therefore come in
// either order: a notice already stored keeps the key out of mPending, a later one takes it out.
void RkvTarvoEventStore::addEventData(const uint8_t* record) {
    if (!accepts(record)) return;
    const std::string key = keyOf(record, kKeyOffsetEvent, kTarvoEventDataRecord);
    if (findNotice(key) < 0) mPending.push_back(key);
}

// ---- Client

RkvTarvo::RkvTarvo(IRkvIO* io, RkvTarvoPlayer* players[2], RkvTarvoConfigGenerator* generator,
                   const RkvTarvoTimeouts& timeouts)
    : mGenerator(generator), mTimeouts(timeouts), mIo(io) {
    // Set before openClientApi, which uses mTime as the start of the wait for the service to come
    // online.
    mTime = os::milliseconds();
    // Published before the client API is opened, since events may arrive from then on and
    // eventCallback finds the client only through this pointer.
    gInstance.store(this);
    mNetworkStatus = new RkvTarvoNewtorkStatus(this);
    mGameStatus = new RkvTarvoGameStatus(this, io, players);
    // The order of registration is the order of offering: a message the client consumes in
    // onMessage is not offered to the two status objects.
    mMailbox.addReceiver(this);
    mMailbox.addReceiver(mNetworkStatus);
    mMailbox.addReceiver(mGameStatus);
    mLastOpenAttempt = mTime;
    mReconnectDelay = mTimeouts.reconnectMs;
    // A failed open becomes an ordinary message, so the listeners hear of it in a later update, on
    // the same path as an error from the service.
    if (!openClientApi()) {
        TimedGuard g(mLock, mTimeouts.lockMs);
        mMailbox.append(new (std::nothrow) RkvTarvoMessage_NETWORKERROR());
    }
    if (const char* v = tarvoGetLibraryVersion()) mVersion = v;
}

RkvTarvo::~RkvTarvo() {
    // The process-wide card state holds the card reads obtained from mGameStatus, so it is
    // detached before that object is deleted.
    if (mServiceMode) RkvCardReadState::instance().attach(nullptr, nullptr);
    gInstance.store(nullptr);
    // The dispatcher stops before the objects its callback reaches go away.
    tarvoClose();
    // The gate outlives the client; left set, it would make the requests of a later client wait
    // for an answer that belongs to this one.
    pendingAnswerType.store(0);
    delete mGameStatus;
    delete mNetworkStatus;
    mMailbox.clear();
}

int rkvTarvoEventCallback(int32_t ready, int32_t type, void* reserved) {
    return RkvTarvo::eventCallback(ready, type, reserved);
}

int RkvTarvo::eventCallback(int32_t ready, int32_t type, void*) {
    RkvTarvo* self = gInstance.load();
    bool posted = false;
    if (self) {
        // The message is posted before the gate opens below, so when the game thread sees the gate
        // open the answer is already in the mailbox.
        TimedGuard g(self->mLock, self->mTimeouts.lockMs);
        if (g.owns()) {
            self->mMailbox.post(ready, type, 0);  // types without a message are dropped
            posted = true;
        }
    }
    if (type == kRkvMsgNetworkOnline) gServiceOnline.store(true);
    if (type == kRkvMsgNetworkError) {
        // After a network error the gate opens whatever it was waiting for, even if the error
        // message could not be posted.
        pendingAnswerType.store(0);
    } else if (posted || self == nullptr) {
        // An answer that could not be posted leaves the gate to its time-out, which ends the
        // request that waits for it.
        int32_t expected = type;
        // Only the awaited type opens the gate; an unrelated event leaves the outstanding request
        // waiting.
        pendingAnswerType.compare_exchange_strong(expected, 0);
    }
    return 1;
}

bool RkvTarvo::openClientApi() {
    // The gate waits before the open: the service may answer before it returns.
    gServiceOnline.store(false);
    gPendingSince.store(mTime);
    pendingAnswerType.store(kRkvMsgNetworkOnline);
    if (tarvoOpen(rkvTarvoEventCallback) == 1) return true;
    pendingAnswerType.store(0);
    return false;
}

void RkvTarvo::reopenClientApi() {
    TarvoClient* c = tarvoClient();
    if (c != nullptr && c->isConnected()) return;
    // With the default times and no service, the waits before successive attempts are 5, 10, 20,
    // 40, 60 and again 60 seconds. The inner maximum below keeps the limit from falling under the
    // first wait: with reconnectMs 90000 and reconnectMaxMs 60000 the wait stays at 90000.
    if (!rkvTarvoElapsed(mTime, mLastOpenAttempt, mReconnectDelay)) return;
    mLastOpenAttempt = mTime;
    // Each attempt doubles the wait before the next, up to the limit; a service that came online
    // and ready sets it back (update).
    mReconnectDelay = std::min(mReconnectDelay * 2, std::max(mTimeouts.reconnectMaxMs,
                                                              mTimeouts.reconnectMs));
    // Outside the lock: closing waits for the dispatcher, whose callback takes the lock.
    tarvoClose();
    if (openClientApi() && mVersion.empty()) {
        if (const char* v = tarvoGetLibraryVersion()) mVersion = v;
    }
}

// Called with the lock held, because it appends to the mailbox. Waiting for the service to come
// online has its own limit, separate from that of an ordinary answer.
void RkvTarvo::checkAnswerTimeout() {
    const int32_t pending = pendingAnswerType.load();
    if (pending == 0) return;
    const uint32_t limit =
        pending == kRkvMsgNetworkOnline ? mTimeouts.onlineMs : mTimeouts.answerMs;
    if (!rkvTarvoElapsed(mTime, gPendingSince.load(), limit)) return;
    int32_t expected = pending;
    // If the answer arrived after the load above, the gate no longer holds the pending type, the
    // exchange fails and no error is reported.
    if (pendingAnswerType.compare_exchange_strong(expected, 0))
        mMailbox.append(new (std::nothrow) RkvTarvoMessage_NETWORKERROR(kRkvTarvoNoAnswer));
}

void RkvTarvo::update() {
    mTime = os::milliseconds();
    reopenClientApi();
    TimedGuard g(mLock, mTimeouts.lockMs);
    if (!g.owns()) return;  // the frame goes on without the network
    // Runs before the dispatch, so a time-out found in this frame reaches the listeners in the
    // same frame.
    checkAnswerTimeout();
    mMailbox.dispatch(mTimeouts.messageOffers);
    for (RkvTarvoOnlineStatusListener* l : mListeners) l->update();
    // Nothing clears the latch, so onReady is called once in the client's life, not again after a
    // reconnect.
    if (mReadyLatch == 0 && mNetworkStatus->isReady()) {
        for (RkvTarvoOnlineStatusListener* l : mListeners) l->onReady();
        mReadyLatch = 1;
    }
    // A service that came online and ready has proved itself: a loss reconnects at once.
    if (mNetworkStatus->isFinished() && mNetworkStatus->isReady())
        mReconnectDelay = mTimeouts.reconnectMs;
}

size_t RkvTarvo::pendingMessages() {
    TimedGuard g(mLock, mTimeouts.lockMs);
    return g.owns() ? mMailbox.pendingCount() : 0;
}

// Runs inside the mailbox's dispatch, with the lock held. The client's own commands see the
// message first; a return of 0 leaves it to the next receiver.
int RkvTarvo::onMessage(RkvTarvoMessage* message) {
    if (mCommands.deliver(message)) return 1;
    switch (message->getType()) {
    case kRkvMsgNetworkError: {
        const int32_t code = static_cast<RkvTarvoMessage_NETWORKERROR*>(message)->code;
        for (RkvTarvoOnlineStatusListener* l : mListeners) l->onNetworkError(code);
        // Errors the client appends itself do not pass through eventCallback, so the gate is
        // opened here as well.
        pendingAnswerType.store(0);
        return 1;
    }
    case kRkvMsgNetworkOnline:
        for (RkvTarvoOnlineStatusListener* l : mListeners) l->onOnline();
        return 1;
    default: return 0;
    }
}

void RkvTarvo::startServiceMode() {
    mServiceMode = true;
    RkvCardReadState::instance().attach(&mGameStatus->cardRead(), mIo);
}

void RkvTarvo::reconnect() {
    {
        // If the lock cannot be had in time, nothing is changed and the call has no effect. The
        // block ends the lock before the connection is looked at.
        TimedGuard g(mLock, mTimeouts.lockMs);
        if (!g.owns()) return;
        mCommands.clear();
        pendingAnswerType.store(0);
        mNetworkStatus->restart();
    }
    TarvoClient* c = tarvoClient();
    mReconnectDelay = mTimeouts.reconnectMs;
    // Moving the last attempt back by the whole delay makes the next update reopen at once. At
    // mTime 20000 with a delay of 5000 it becomes 15000, and an update at 20016 finds 5016
    // elapsed. A result below zero wraps and still compares correctly modulo 2^32.
    if (c == nullptr || !c->isConnected()) mLastOpenAttempt = mTime - mReconnectDelay;
}

const uint8_t* RkvTarvo::getShopInfo() const { return mNetworkStatus->getStoreInfo(); }
const uint8_t* RkvTarvo::getNetworkConfig() const { return mNetworkStatus->getNetworkConfig(); }
const char* RkvTarvo::getGlobalAddress() const { return mNetworkStatus->getAddressText(); }
int32_t RkvTarvo::getResponseTime() const { return mNetworkStatus->getAddressValue(); }
const char* RkvTarvo::getServiceVersion() const {
    return mNetworkStatus->getServerVersion().c_str();
}

// The tests go from the strongest condition down and the first that holds decides: 0 while the
// checks run, 2 when they finished without being ready, 3 at countdown zero, 4 when the window
// minutes are not negative, else 1. A countdown of 0 with 10 window minutes thus gives 3, not 4.
int RkvTarvo::getClientStatusCode() {
    if (!mNetworkStatus->isFinished()) return 0;
    if (!mNetworkStatus->isReady()) return 2;
    if (mNetworkStatus->getCountdown() == 0) return 3;
    return mNetworkStatus->getWindowMinutes() >= 0 ? 4 : 1;
}

void RkvTarvo::requestPlayerBegin(int side) {
    // Here and in the calls below, a side other than 0 or 1 is ignored, so the game status is not
    // asked for a side it does not have.
    if (side == 0 || side == 1) mGameStatus->requestBegin(side);
}

void RkvTarvo::requestPlayerContinue(int side) {
    if (side == 0 || side == 1) mGameStatus->side(side).requestContinue();
}

void RkvTarvo::requestPlayerEnd(int side) {
    if (side == 0 || side == 1) mGameStatus->side(side).requestEnd();
}

void RkvTarvo::sendPlayerInput(int side, uint32_t bits) {
    if (side == 0 || side == 1) mGameStatus->side(side).input(bits);
}

int RkvTarvo::getMaintenanceState(int* minutes) {
    return mNetworkStatus->getMaintenanceState(minutes);
}

int RkvTarvo::getPlayerStatus(int side, RkvTarvoPlayer** player, int* choice, int* remaining) {
    // For an invalid side the three outputs are left unwritten, so the caller must not read them
    // after a 0 from such a call.
    if (side != 0 && side != 1) return 0;
    return mGameStatus->side(side).getStatus(player, choice, remaining);
}

int32_t RkvTarvo::getLastNetworkError() const { return mNetworkStatus->getErrorCode(); }
uint32_t RkvTarvo::getLastNetworkErrorTime() const { return mNetworkStatus->getErrorTime(); }
void RkvTarvo::suspendGameStatus() { mGameStatus->setSuspended(true); }
void RkvTarvo::resumeGameStatus() { mGameStatus->setSuspended(false); }

bool RkvTarvo::isPlayerSettled(int side) {
    return (side == 0 || side == 1) && mGameStatus->side(side).isSettled();
}

bool RkvTarvo::noPlayerEnding() {
    return mGameStatus->side(0).getState() != RkvTarvoSide::kEndRunning &&
           mGameStatus->side(1).getState() != RkvTarvoSide::kEndRunning;
}

bool RkvTarvo::isGameStatusIdle() { return mGameStatus->getState() == RkvTarvoGameStatus::kIdle; }
void RkvTarvo::setEventSelection(int selection) { mGameStatus->setEventSelection(selection); }

void RkvTarvo::setTimeWindow(int startHour, int startMinute, int endHour, int endMinute,
                             int warningMinutes) {
    mNetworkStatus->setTimeWindow(startHour, startMinute, endHour, endMinute, warningMinutes);
}

void RkvTarvo::notify(int code) {
    // The sink is optional; without one the notification is dropped, not kept for later.
    if (mNotify) mNotify->notify(code);
}

// ---- Gated requests

int sendServerVersionRequest() {
    return rkvTarvoGatedRequest(kRkvMsgServerVersion, [] { return tarvoRequestServerVersion(); });
}
int sendGameStatusReport(uint32_t kind, const char* text) {
    // The lambdas here and below may capture by reference because the gate runs them before it
    // returns, or not at all: on -1 or 2 the client API is not called.
    return rkvTarvoGatedRequest(kRkvMsgGameStatus,
                                [&] { return tarvoReportGameStatus(kind, text); });
}
int sendGlobalIpAddressRequest() {
    return rkvTarvoGatedRequest(kRkvMsgGetIpAddr, [] { return tarvoRequestGlobalIpAddress(); });
}
int sendNetworkConfigRequest() {
    return rkvTarvoGatedRequest(kRkvMsgNetworkConfig, [] { return tarvoRequestNetworkConfig(); });
}
int sendNetworkInfoRequest() {
    return rkvTarvoGatedRequest(kRkvMsgNwInfo, [] { return tarvoRequestNetworkInfo(); });
}
int sendIncomeReport(const char* cardId, uint32_t count, uint32_t kind, const char* text) {
    return rkvTarvoGatedRequest(kRkvMsgIncomeResult,
                                [&] { return tarvoReportIncome(cardId, count, kind, text); });
}
int sendCardInfoRequest(const char* cardId, int32_t value, const char* text) {
    return rkvTarvoGatedRequest(kRkvMsgGetCardInfo,
                                [&] { return tarvoGetCardInfo(cardId, value, text); });
}
int sendInsertCardInfo(const char* cardId, int32_t count, int32_t value, const void* text,
                       int32_t length, int32_t flag) {
    return rkvTarvoGatedRequest(kRkvMsgInsertCardInfo, [&] {
        return tarvoInsertCardInfo(cardId, count, value, text, length, flag);
    });
}
int sendUpdateCardInfo(const char* cardId, int32_t value, const void* text, int32_t length,
                       int32_t flag) {
    return rkvTarvoGatedRequest(kRkvMsgUpdateCardInfo, [&] {
        return tarvoUpdateCardInfo(cardId, value, text, length, flag);
    });
}
int sendReissueCardTest(const char* cardId) {
    // The test and the real reissue wait for different event types, so an answer to one cannot
    // open the gate for the other.
    return rkvTarvoGatedRequest(kRkvMsgReissueCardTestInfo,
                                [&] { return tarvoReissueCardTest(cardId); });
}
int sendReissueCard(const char* cardId, int32_t count) {
    return rkvTarvoGatedRequest(kRkvMsgReissueCardInfo,
                                [&] { return tarvoReissueCard(cardId, count); });
}
int sendConfigUpload(int32_t kind, const void* data, int32_t length) {
    return rkvTarvoGatedRequest(kRkvMsgUploadConfig,
                                [&] { return tarvoUploadConfig(kind, data, length); });
}
int sendNetworkAbleRequest() {
    return rkvTarvoGatedRequest(kRkvMsgNetworkAble, [] { return tarvoRequestNetworkAble(); });
}
int sendCurrentEventDataListRequest() {
    return rkvTarvoGatedRequest(kRkvMsgCurrentEventDataList,
                                [] { return tarvoRequestCurrentEventDataList(); });
}
int sendIncomeMode(uint32_t mode) {
    return rkvTarvoGatedRequest(kRkvMsgIncomeMode, [&] { return tarvoSetIncomeMode(mode); });
}
int sendDisconnectRequest() {
    // The disconnect obeys the gate too: it gets 2 while another request waits, and the caller has
    // to try again.
    return rkvTarvoGatedRequest(kRkvMsgNetworkDisable, [] { return tarvoSendRequest3(); });
}
