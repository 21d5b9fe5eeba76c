#include "platform/network/rkv_tarvo_commands.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/cardservice/ktr_session.h"
#include "platform/network/rkv_tarvo.h"
#include "platform/network/rkv_tarvo_player.h"
#include "platform/network/rkv_tarvo_status.h"

namespace {

// The card id a request goes with when its model has none: the framework's empty card.
constexpr char kNoCardId[] = "0000000000000000";

constexpr uint32_t kBitDecide = 0x10;
constexpr uint32_t kBitCancel = 0x20;

template <class M>
M* as(RkvTarvoMessage* message) {
    return static_cast<M*>(message);
}

int32_t textLength(const char* text) { return text ? int32_t(strlen(text)) : 0; }

}  // namespace

int RkvTarvoAnswerCommand::onMessage(RkvTarvoMessage* message) {
    if (mState != kRkvCmdRunning || message->getType() != answerType()) return 0;
    mState = onAnswer(message);
    return 1;
}

void RkvTarvoRecordCommand::cancel() {
    if (mStarted) mState = kRkvCmdCancelled;
}

// ---- Status and setup

int RkvTarvoCommand_WAIT_PLAYERSETTING::start() {
    if (checkNetwork(false)) return 1;
    if (!mClient->isPlayerSettled(0) || !mClient->isPlayerSettled(1)) return 2;
    mState = kRkvCmdDone;
    return 1;
}

int RkvTarvoCommand_WAIT_GETRANKING::start() {
    if (checkNetwork(true)) return 1;
    RkvTarvoRankingSource* source = mClient->getRankingSource();
    // A source that never completes is waited for no longer than a request.
    if (source && !source->isComplete() && mElapsed < mClient->timeouts().requestMs) return 2;
    mState = kRkvCmdDone;
    return 1;
}

RkvTarvoCommand_UPDATE_CONFIG::RkvTarvoCommand_UPDATE_CONFIG(int32_t kind,
                                                             RkvTarvoConfigGenerator* generator)
    : mKind(kind) {
    mLength = generator ? generator->size(kind) : -1;
    if (mLength >= 0) mBuffer = new (std::nothrow) uint8_t[size_t(mLength) + 1];
    if (mBuffer == nullptr || !generator->fill(kind, mBuffer, mLength)) mState = kRkvCmdCancelled;
}

RkvTarvoCommand_UPDATE_CONFIG::~RkvTarvoCommand_UPDATE_CONFIG() { delete[] mBuffer; }

int RkvTarvoCommand_UPDATE_CONFIG::start() {
    if (mState != kRkvCmdRunning || checkNetwork(true)) return 1;
    return sent(sendConfigUpload(mKind, mBuffer, mLength));
}

int RkvTarvoCommand_SERVICE_VER_REQUEST::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendServerVersionRequest());
}

int32_t RkvTarvoCommand_SERVICE_VER_REQUEST::onAnswer(RkvTarvoMessage* message) {
    mVersion = as<RkvTarvoMessage_SERVERVERSION>(message)->version;
    return kRkvCmdDone;
}

int RkvTarvoCommand_GET_NWINFO::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendNetworkInfoRequest());
}

int32_t RkvTarvoCommand_GET_NWINFO::onAnswer(RkvTarvoMessage* message) {
    memcpy(mRecord, as<RkvTarvoMessage_NWINFO>(message)->record, sizeof mRecord);
    return kRkvCmdDone;
}

int RkvTarvoCommand_GET_NETWORK_CONFIG::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendNetworkConfigRequest());
}

int32_t RkvTarvoCommand_GET_NETWORK_CONFIG::onAnswer(RkvTarvoMessage* message) {
    auto* m = as<RkvTarvoMessage_NETWORK_CONFIG>(message);
    memcpy(mConfig, m->config, sizeof mConfig);
    return m->valid ? kRkvCmdDone : kRkvCmdCancelled;
}

int RkvTarvoCommand_GET_GLOBAL_IP_ADDR::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendGlobalIpAddressRequest());
}

int32_t RkvTarvoCommand_GET_GLOBAL_IP_ADDR::onAnswer(RkvTarvoMessage* message) {
    auto* m = as<RkvTarvoMessage_GET_IPADDR>(message);
    memcpy(mText, m->text, sizeof mText);
    mValue = m->value;
    return m->valid ? kRkvCmdDone : kRkvCmdCancelled;
}

int RkvTarvoCommand_SET_INCOME_MODE::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendIncomeMode(1));
}

namespace {

void copyId(char (&out)[17], const char* id) {
    if (id) memcpy(out, id, strnlen(id, 16));
}

}  // namespace

RkvTarvoCommand_BEGIN_EVENTMODE::RkvTarvoCommand_BEGIN_EVENTMODE(const char* firstId,
                                                                 const char* secondId) {
    copyId(mFirst, firstId);
    copyId(mSecond, secondId);
}

int RkvTarvoCommand_BEGIN_EVENTMODE::start() {
    char text[32];
    snprintf(text, sizeof text, "EVENT:%s", mSecond);
    return sent(sendIncomeReport(mFirst[0] ? mFirst : nullptr, 7, 0, text));
}

RkvTarvoCommand_END_EVENTMODE::RkvTarvoCommand_END_EVENTMODE(const char* id) { copyId(mId, id); }

int RkvTarvoCommand_END_EVENTMODE::start() {
    if (mId[0] == 0) return sent(sendIncomeReport(nullptr, 7, 1, "EVENT:EVEN"));
    return sent(sendIncomeReport(mId, 7, 1, "EVENT:"));
}

int RkvTarvoCommand_GAMESTATUS::start() { return sent(sendGameStatusReport(mKind, nullptr)); }

int RkvTarvoCommand_RECONNECT::start() { return sent(sendNetworkAbleRequest()); }

int RkvTarvoCommand_DISCONNECT::start() { return sent(sendDisconnectRequest()); }

int RkvTarvoCommand_DESTROY_SESSION::start() {
    if (checkNetwork(mAllSides)) return 1;
    // A terminal without a card id of its own still ends its sessions.
    const char* id = cardId() ? cardId() : kNoCardId;
    const uint32_t player = mAllSides ? 0u : uint32_t(mSide + 1);
    requestOnce<SessionController::CSessionController>(
        [&](auto* c) { return c->BuildSessionRequest(player); });
    return sent(sendCardInfoRequest(id, 402, requestText()));
}

int RkvTarvoCommand_CURRENT_EVENTDATA_LIST::start() {
    if (checkNetwork(true)) return 1;
    return sent(sendCurrentEventDataListRequest());
}

int32_t RkvTarvoCommand_CURRENT_EVENTDATA_LIST::onAnswer(RkvTarvoMessage* message) {
    const RkvTarvoRecordCopy& r = as<RkvTarvoMessage_CURRENT_EVENTDATA_LIST>(message)->records;
    if (RkvTarvoEventStore* store = mClient->getEventStore())
        for (int32_t i = 0; i < r.count(); ++i) store->addEventData(r.record(i));
    return kRkvCmdDone;
}

int RkvTarvoCommand_WAIT_EVENT::start() {
    if (checkNetwork(true)) return 1;
    const RkvTarvoEventStore* store = mClient->getEventStore();
    if (mElapsed < kWaitMs && store && !store->isReady()) return 2;
    mState = kRkvCmdDone;
    return 1;
}

// ---- Play records

namespace {

// The card id of the player's card session, none without one.
const char* sessionCardId(RkvTarvoPlayer* player, const char* id) {
    return player && player->isReady(true) ? id : nullptr;
}

}  // namespace

int RkvTarvoCommand_BEGIN::start() {
    if (mClient->getEventMode()) {
        mState = kRkvCmdDone;
        return 1;
    }
    return sent(sendIncomeReport(sessionCardId(mPlayer, cardId()), uint32_t(mSide), 0, ""));
}

int RkvTarvoCommand_CONTINUE::start() {
    return sent(sendIncomeReport(sessionCardId(mPlayer, cardId()), uint32_t(mSide), 2, ""));
}

int RkvTarvoCommand_END::start() {
    if (mClient->getEventMode()) {
        mState = kRkvCmdDone;
        return 1;
    }
    return sent(sendIncomeReport(sessionCardId(mPlayer, cardId()), uint32_t(mSide), 1, ""));
}

// ---- Card commands

int RkvTarvoCommand_WAIT_KELDAR::start() {
    if (checkNetwork(false)) return 1;
    CardReadRetry& reads = mClient->gameStatus()->cardRead();
    switch (reads.state(mSide)) {
    case CardReadRetry::kIdle: reads.request(mSide); return 2;
    case CardReadRetry::kRequestedBusy: return 2;
    default: mState = kRkvCmdDone; return 1;
    }
}

void RkvTarvoCommand_WAIT_KELDAR::onInput(uint32_t bits) {
    if (bits & kBitCancel) cancel();
}

int RkvTarvoCommand_INSERT::start() {
    if (checkNetwork(false)) return 1;
    if (!requestText() && mPlayer) {
        mPlayer->newCard();
        requestOnce<CardController::CCardController>(
            [&](auto* c) { return c->BuildWriteRequest(mPlayer->getCard()); });
    }
    return sent(sendInsertCardInfo(cardId(), 1, 515, requestText(), textLength(requestText()), 0));
}

int32_t RkvTarvoCommand_INSERT::onAnswer(RkvTarvoMessage* message) {
    return as<RkvTarvoMessage_INSERTCARDINFO>(message)->valid ? kRkvCmdDone : kRkvCmdCancelled;
}

int RkvTarvoCommand_READ_KELDAR::start() {
    if (checkNetwork(false)) return 1;
    CardReadRetry& reads = mClient->gameStatus()->cardRead();
    if (reads.state(mSide) != CardReadRetry::kIdle) return 2;
    const char* data = reads.cardData(mSide);
    if (data == nullptr) {
        mState = kRkvCmdCancelled;
        return 1;
    }
    if (mInfo) mInfo->SetId(data);
    mState = kRkvCmdDone;
    mClient->notify(2);
    return 1;
}

void RkvTarvoCommand_READ_KELDAR::onInput(uint32_t bits) {
    if (mElapsed <= 1000 || !(bits & kBitCancel)) return;
    mClient->gameStatus()->cardRead().release(mSide);
    if (mInfo) mInfo->SetId(nullptr);
    cancel();
}

void RkvTarvoCommand_READ_KELDAR::onTick() { cancel(); }

int RkvTarvoCommand_REISSUE_TEST::start() {
    if (checkNetwork(false)) return 1;
    return sent(sendReissueCardTest(cardId()));
}

int32_t RkvTarvoCommand_REISSUE_TEST::onAnswer(RkvTarvoMessage* message) {
    return as<RkvTarvoMessage_REISSUECARDTESTINFO>(message)->valid ? kRkvCmdDone
                                                                    : kRkvCmdCancelled;
}

int RkvTarvoCommand_REISSUE::start() {
    if (checkNetwork(false)) return 1;
    return sent(sendReissueCard(cardId(), 1));
}

int32_t RkvTarvoCommand_REISSUE::onAnswer(RkvTarvoMessage* message) {
    return as<RkvTarvoMessage_REISSUECARDINFO>(message)->resultCode == 0 ? kRkvCmdDone
                                                                          : kRkvCmdCancelled;
}

int RkvTarvoCommand_SELECT::start() {
    if (checkNetwork(false)) {
        mResultCode = kRkvResultOffline;
        return 1;
    }
    requestOnce<CardController::CCardController>([](auto* c) { return c->BuildReadRequest(); });
    return sent(sendCardInfoRequest(cardId(), 259, requestText()));
}

int32_t RkvTarvoCommand_SELECT::onAnswer(RkvTarvoMessage* message) {
    auto* m = as<RkvTarvoMessage_GETCARDINFO>(message);
    mResultCode = m->resultCode;
    if (mPlayer)
        withController<CardController::CCardController>(
            [&](auto* c) { mPlayer->setCard(c, m->text.get()); });
    return kRkvCmdDone;
}

int RkvTarvoCommand_SELECT_DETAIL::start() {
    if (checkNetwork(false)) {
        mResultCode = kRkvResultOffline;
        return 1;
    }
    if (mPlayer)
        requestOnce<CardDetailController::CCardDetailController>(
            [&](auto* c) { return c->BuildPcolRequest(mPlayer->detailNumber(), 0, 0); });
    return sent(sendCardInfoRequest(cardId(), 260, requestText()));
}

int32_t RkvTarvoCommand_SELECT_DETAIL::onAnswer(RkvTarvoMessage* message) {
    auto* m = as<RkvTarvoMessage_GETCARDINFO>(message);
    mResultCode = m->resultCode;
    if (mPlayer)
        withController<CardDetailController::CCardDetailController>(
            [&](auto* c) { mPlayer->setCardDetail(c, m->text.get()); });
    return kRkvCmdDone;
}

int RkvTarvoCommand_UPDATE_DETAIL::start() {
    if (checkNetwork(false)) return 1;
    if (mPlayer)
        requestOnce<CardDetailController::CCardDetailController>(
            [&](auto* c) { return c->BuildDetailRequest(mPlayer->getCardDetail()); });
    return sent(sendUpdateCardInfo(cardId(), 772, requestText(), textLength(requestText()), 0));
}

int32_t RkvTarvoCommand_UPDATE_DETAIL::onAnswer(RkvTarvoMessage*) { return kRkvCmdDone; }

int RkvTarvoCommand_START_SESSION::start() {
    if (checkNetwork(false)) return 1;
    requestOnce<SessionController::CSessionController>(
        [&](auto* c) { return c->BuildSessionRequest(uint32_t(mSide + 1)); });
    return sent(sendCardInfoRequest(cardId(), 401, requestText()));
}

int32_t RkvTarvoCommand_START_SESSION::onAnswer(RkvTarvoMessage* message) {
    auto* m = as<RkvTarvoMessage_GETCARDINFO>(message);
    mResultCode = m->resultCode;
    mSession = 0;
    if (m->text) {
        mSession = withController<SessionController::CSessionController>([&](auto* c) {
            std::unique_ptr<KTR::Session::CSession> s(c ? c->ParseSession(m->text.get())
                                                        : nullptr);
            return s && s->IsValid() ? 1 : 0;
        });
    }
    return kRkvCmdDone;
}

// ---- Questions

int RkvTarvoCommand_ASK_BASE::start() {
    if (checkNetwork(false)) return 1;
    return 2;
}

void RkvTarvoCommand_ASK_BASE::onInput(uint32_t bits) {
    if (mState != kRkvCmdRunning) return;
    const uint32_t forward = mOrientation ? 2 : 8;
    const uint32_t backward = mOrientation ? 1 : 4;
    if (bits & kBitDecide) {
        mState = kRkvCmdDone;
        mClient->notify(1);
    } else if (bits & forward) {
        mChoice = mChoice + 1 >= mItems ? 0 : mChoice + 1;
        mClient->notify(0);
    } else if (bits & backward) {
        mChoice = mChoice <= 0 ? mItems - 1 : mChoice - 1;
        mClient->notify(0);
    }
}

void RkvTarvoCommand_ASK_BASE::onTick() {
    if (mState == kRkvCmdRunning && mElapsed > kAnswerMs) mState = kRkvCmdDone;
}

// ---- Messages

int RkvTarvoCommand_MSG::start() {
    if (mElapsed <= mDisplayMs) return 2;
    mState = kRkvCmdDone;
    return 1;
}

void RkvTarvoCommand_MSG::onInput(uint32_t bits) {
    if (mState == kRkvCmdRunning && mElapsed > 100 && (bits & kBitDecide)) mState = kRkvCmdDone;
}
