#include "platform/network/rkv_tarvo_player.h"

#include <cstring>

#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/io/rkv_io.h"
#include "platform/network/rkv_tarvo_commands.h"
#include "platform/network/rkv_tarvo_status.h"

// ---- Player

void RkvTarvoPlayer::initCard(Card::CCard*) {}

RkvTarvoPlayer::~RkvTarvoPlayer() {
    delete mCard;
    delete mCardDetail;
}

void RkvTarvoPlayer::reset() {
    delete mCard;
    mCard = nullptr;
    delete mCardDetail;
    mCardDetail = nullptr;
    mSession = 0;
}

void RkvTarvoPlayer::setCard(CardController::CCardController* controller, const char* data) {
    Card::CCard* card = controller && data ? controller->ParseCard(data) : nullptr;
    if (card == nullptr) card = Card::CCard::Create();
    delete mCard;
    mCard = card;
}

void RkvTarvoPlayer::setCardDetail(CardDetailController::CCardDetailController* controller,
                                   const char* data) {
    CardDetail::CCardDetail* d = controller && data ? controller->ParseCardDetail(data) : nullptr;
    if (d == nullptr) d = CardDetail::CCardDetail::Create();
    delete mCardDetail;
    mCardDetail = d;
    if (d == nullptr) return;
    if (mDetailIndex == 0) {
        mDetail0[0] = uint32_t(d->GetScoreI1());
        mDetail0[1] = d->GetScoreUi1();
        mDetail0[2] = d->GetScoreUi2();
        return;
    }
    uint16_t* v = detail(mDetailIndex);
    const uint32_t values[kDetailValues] = {d->GetScoreUi1(), d->GetScoreUi2(), d->GetScoreUi3(),
                                            d->GetScoreUi4(), d->GetScoreUi5(), d->GetScoreUi6(),
                                            d->GetFcol1(),    d->GetFcol2()};
    for (int i = 0; i < kDetailValues; ++i) v[i] = uint16_t(values[i]);
}

char* RkvTarvoPlayer::resultText() { return nullptr; }

bool RkvTarvoPlayer::isReady(bool sessionRequired) const {
    return mCard && mCardDetail && (!sessionRequired || mSession != 0);
}

void RkvTarvoPlayer::newCard() {
    delete mCard;
    mCard = Card::CCard::Create();
    if (mCard) initCard(mCard);
}

void RkvTarvoPlayer::selectDetail(int index) {
    mDetailIndex = index & 3;
    if (mCardDetail == nullptr) mCardDetail = CardDetail::CCardDetail::Create();
    CardDetail::CCardDetail* d = mCardDetail;
    if (d == nullptr) return;
    d->SetPcol1(detailNumber());
    d->SetPcol2(0);
    d->SetPcol3(0);
    if (mDetailIndex == 0) {
        d->SetScoreI1(int32_t(mDetail0[0]));
        d->SetScoreUi1(mDetail0[1]);
        d->SetScoreUi2(mDetail0[2]);
        return;
    }
    const uint16_t* v = detail(mDetailIndex);
    d->SetScoreUi1(v[0]);
    d->SetScoreUi2(v[1]);
    d->SetScoreUi3(v[2]);
    d->SetScoreUi4(v[3]);
    d->SetScoreUi5(v[4]);
    d->SetScoreUi6(v[5]);
    d->SetFcol1(v[6]);
    d->SetFcol2(v[7]);
}

// ---- Card reads

bool CardReadRetry::request(int side) {
    Side& s = mSide[side & 1];
    if (s.state != kIdle) return false;
    s.state = kRequested;
    s.dataValid = 0;
    s.started = 0;
    if (mFirstSide < 0) mFirstSide = side & 1;
    return true;
}

bool CardReadRetry::release(int side) {
    Side& s = mSide[side & 1];
    if (s.state == kIdle) return false;
    s.state = kGivingUp;
    s.dataValid = 0;
    s.started = 0;
    return true;
}

void CardReadRetry::resetStarts() {
    mSide[0].started = 0;
    mSide[1].started = 0;
    mFirstSide = -1;
}

const char* CardReadRetry::cardData(int side) const {
    const Side& s = mSide[side & 1];
    return s.dataValid && s.state == kIdle ? s.data : nullptr;
}

void CardReadRetry::reset() { *this = CardReadRetry(); }

void CardReadRetry::take(IRkvIO* io, int reader, int side) {
    Side& s = mSide[side & 1];
    uint8_t data[kCardDataSize] = {};
    s.dataValid = io->getCardData(reader, data) == 0;
    memcpy(s.data, data, sizeof data);
    s.data[16] = 0;
    s.state = kIdle;
}

void CardReadRetry::update(IRkvIO* io) {
    if (io == nullptr) return;
    if (mBoards == 0) {
        const int n = io->getBoardCount();
        if (n <= 0) return;
        mBoards = n;
    }
    if (mContinuous)
        continuousStep(io);
    else if (mBoards == 1)
        sharedStep(io);
    else
        perSideStep(io);
}

void CardReadRetry::perSideStep(IRkvIO* io) {
    for (int i = 0; i < 2; ++i) {
        Side& s = mSide[i];
        if (io->getCardBusy(i) != kCardIdle) {
            if (s.state == kRequested) s.state = kRequestedBusy;
            if (s.state == kGivingUp) {
                io->cancelCard(i);
                s.state = kIdle;
            }
            continue;
        }
        switch (s.state) {
        case kRequested:
        case kRequestedBusy:
            if (io->startCardRead(i, kFirstReadMs) == 0) s.state = kReading;
            break;
        case kReading:
            if (io->getCardResult(i) == kCardOk)
                take(io, i, i);
            else
                io->startCardRead(i, kRetryReadMs);
            break;
        case kGivingUp: s.state = kIdle; break;  // nothing runs that needs cancelling
        default: break;
        }
    }
}

void CardReadRetry::sharedStep(IRkvIO* io) {
    for (int i = 0; i < 2; ++i) {
        Side& s = mSide[i];
        if (s.state == kRequested) s.state = kRequestedBusy;
        if (s.state == kGivingUp) {
            // A read of the other side that this cancels is started again below.
            io->cancelCard(0);
            s.state = kIdle;
        }
    }
    if (io->getCardBusy(0) != kCardIdle) return;
    for (int i = 0; i < 2; ++i) {
        if (mSide[i].state != kReading) continue;
        if (io->getCardResult(0) == kCardOk) {
            take(io, 0, i);
        } else {
            io->startCardRead(0, kRetryReadMs);
        }
        break;
    }
    if (mSide[0].started || mSide[1].started) return;
    const int first = mFirstSide < 0 ? 0 : mFirstSide;
    for (int k = 0; k < 2; ++k) {
        const int i = (first + k) & 1;
        Side& s = mSide[i];
        if (s.state != kRequestedBusy && s.state != kRequested) continue;
        if (io->startCardRead(0, kRetryReadMs) == 0) {
            s.state = kReading;
            s.started = 1;
        }
        break;
    }
}

void CardReadRetry::continuousStep(IRkvIO* io) {
    const int boards = mBoards < 2 ? mBoards : 2;
    switch (mContinuousStep) {
    case 0:
        for (int b = 0; b < boards; ++b) io->cancelCard(b);
        break;
    case 1:
        for (int b = 0; b < boards; ++b) {
            io->startCardRead(b, 10000);
            mSide[b].dataValid = 0;
        }
        mContinuousStep = 2;
        break;
    default:
        for (int b = 0; b < boards; ++b) {
            if (io->getCardBusy(b) != kCardIdle) continue;
            if (io->getCardResult(b) == kCardOk) take(io, b, b);
            io->startCardRead(b, kRetryReadMs);
        }
        break;
    }
}

// ---- Side

RkvTarvoSide::RkvTarvoSide(RkvTarvo* client, int side, RkvTarvoPlayer* player)
    : mSideNo(side), mClient(client), mInfo(KTR::Info::CInfo::Create()), mPlayer(player) {}

RkvTarvoSide::~RkvTarvoSide() {
    mMain.clear();
    mRefresh.clear();
    delete mInfo;
}

CardReadRetry& RkvTarvoSide::cardRead() const { return mClient->gameStatus()->cardRead(); }

void RkvTarvoSide::setMain(RkvTarvoCommand* command, RkvTarvoCommandManager::CommandList* list) {
    mMain.set(command, list);
}

void RkvTarvoSide::requestBegin() {
    if (mState != kIdle) return;
    if (mPlayer) {
        mPlayer->reset();
        mPlayer->setInPlay(1);
    }
    mState = kBeginRequested;
}

void RkvTarvoSide::requestContinue() {
    if (mState != kPlaying) return;
    mState = kContinueRunning;
    setMain(new RkvTarvoCommand_CONTINUE, &mContinueList);
}

void RkvTarvoSide::requestEnd() {
    mLastRefresh = 0;
    if (mPlayer && mPlayer->isReady(true)) {
        if (mState != kPlaying) return;
        mState = kEndRunning;
        cardRead().clearStarted(mSideNo);
        mPlayer->selectDetail(0);
        setMain(new RkvTarvoCommand_UPDATE_DETAIL, &mEndList);
    } else {
        mState = kEndRunning;
        cardRead().clearStarted(mSideNo);
        setMain(new RkvTarvoCommand_END, &mEndList);
    }
    if (mPlayer) mPlayer->setInPlay(0);
}

void RkvTarvoSide::startCardTimer(uint32_t limitMs) {
    mCardTimerStart = mClient->getTime();
    mNow = mCardTimerStart;
    mCardLimit = limitMs;
}

void RkvTarvoSide::update(bool mayProceed) {
    mRefresh.step(mSessionList);
    switch (mState) {
    case kBeginRequested:
        if (!mayProceed) break;
        mState = kBeginRunning;
        mCardTimerStart = uint32_t(-1);
        mNow = uint32_t(-1);
        if (mClient->getClientStatusCode() == 1)
            setMain(new RkvTarvoCommand_WAIT_KELDAR, &mBeginList);
        else
            setMain(new RkvTarvoCommand_BEGIN, &mBeginList);
        break;
    case kBeginRunning:
        if (mMain.step(mBeginList)) mState = kPlaying;
        break;
    case kPlaying:
        if (mLastRefresh != 0 && mRefresh.isEmpty() &&
            rkvTarvoElapsed(mClient->getTime(), mLastRefresh, kRefreshMs))
            mRefresh.set(new RkvTarvoCommand_START_SESSION, &mSessionList);
        break;
    case kContinueRunning:
        if (mMain.step(mContinueList)) mState = kPlaying;
        break;
    case kEndRunning:
        if (mMain.step(mEndList)) mState = kIdle;
        break;
    default: break;
    }
    mNow = mClient->getTime();
    if (cardTimerRunning() && rkvTarvoElapsed(mNow, mCardTimerStart, mCardLimit)) mMain.tick();
}

int RkvTarvoSide::onMessage(RkvTarvoMessage* message) {
    if (mRefresh.deliver(message)) return 1;
    return mMain.deliver(message);
}

void RkvTarvoSide::onNetworkError(int32_t) {
    if (mState == kBeginRunning || mState == kContinueRunning || mState == kEndRunning)
        mMain.cancel();
}

void RkvTarvoSide::onReady() {
    if (mInfo) rkvTarvoFillInfo(mInfo, *mClient->networkStatus());
}

const char* RkvTarvoSide::cardId() const {
    if (mPlayer == nullptr || mPlayer->getCard() == nullptr || mInfo == nullptr) return nullptr;
    return mInfo->GetId()[0] ? mInfo->GetId() : nullptr;
}

int32_t RkvTarvoSide::remainingTime() const {
    if (!cardTimerRunning()) return -1;
    const int32_t left = int32_t(mCardLimit) - int32_t(mNow - mCardTimerStart);
    return left > 0 ? left : 0;
}

int RkvTarvoSide::getStatus(RkvTarvoPlayer** player, int* choice, int* remaining) {
    if (remaining) *remaining = -1;
    RkvTarvoCommand* c = mMain.current();
    if (c == nullptr) return 0;
    int status = 0;
    bool withTime = true;
    bool question = false;
    switch (c->getType()) {
    case kRkvCmdWaitKeldar: status = c->getElapsed() < 50 ? 0 : 1; break;
    case kRkvCmdReadKeldar: status = 2; break;
    case kRkvCmdReissueTest:
    case kRkvCmdReissue:
    case kRkvCmdSelect:
    case kRkvCmdSelectDetail: status = 3; break;
    case kRkvCmdAskUse: status = 4, question = true; break;
    case kRkvCmdAskInsert: status = 5, question = true; break;
    case kRkvCmdAskReissue: status = 6, question = true; break;
    case kRkvCmdMsgFinishReissue:
        status = static_cast<RkvTarvoCommand_MSG_FINISH_REISSUE*>(c)->getError() ? 8 : 7;
        break;
    case kRkvCmdMsgErrorSession: status = 9; break;
    case kRkvCmdMsgNoCard: status = 10, withTime = false; break;
    case kRkvCmdMsgNoCardOffline: status = 11; break;
    case kRkvCmdMsgDisableCard: status = 12; break;
    case kRkvCmdMsgReissuedCard: status = 13; break;
    case kRkvCmdUpdateDetail: status = 14, withTime = false; break;
    case kRkvCmdMsgSaved: status = mSaved ? 15 : 16, withTime = false; break;
    default: return 0;
    }
    if (withTime && remaining) *remaining = remainingTime();
    if (question) {
        if (player) *player = mPlayer;
        if (choice) *choice = c->getAnswer();
    }
    return status;
}

// ---- Lists of a side

namespace {

void setupFor(RkvTarvoSide* side, RkvTarvoCommand* command) {
    command->setup(side->getSide(), side->player(), side->info(), side->client());
}

}  // namespace

void RkvTarvoCommandList_PlayerBegin::setup(RkvTarvoCommand* command) {
    RkvTarvoSide* s = side();
    setupFor(s, command);
    switch (command->getType()) {
    case kRkvCmdWaitKeldar:
    case kRkvCmdMsgNoCard:
    case kRkvCmdMsgNoCardOffline:
        if (s->player()) s->player()->reset();
        break;
    case kRkvCmdBegin:
        s->cardRead().release(s->getSide());
        s->cardRead().clearStarted(s->getSide());
        if (s->player()) s->player()->setSessionFlag(1);
        break;
    default: break;
    }
}

RkvTarvoCommand* RkvTarvoCommandList_PlayerBegin::endCheck() {
    if (side()->remainingTime() != 0) return new RkvTarvoCommand_WAIT_KELDAR;
    return new RkvTarvoCommand_MSG_NOCARD;
}

RkvTarvoCommand* RkvTarvoCommandList_PlayerBegin::next(int type, bool cancelled,
                                                       RkvTarvoCommand* finished) {
    RkvTarvoSide* s = side();
    switch (type) {
    case kRkvCmdWaitKeldar:
        if (!s->cardTimerRunning()) s->startCardTimer(RkvTarvoSide::kCardTimeMs);
        if (cancelled) return new RkvTarvoCommand_MSG_NOCARD;
        return new RkvTarvoCommand_READ_KELDAR;
    case kRkvCmdReadKeldar:
        if (cancelled) return new RkvTarvoCommand_MSG_NOCARD;
        return new RkvTarvoCommand_REISSUE_TEST;
    case kRkvCmdReissueTest:
        if (cancelled) return new RkvTarvoCommand_SELECT;
        return new RkvTarvoCommand_ASK_REISSUE;
    case kRkvCmdAskReissue:
        if (finished->getAnswer() == 1) return new RkvTarvoCommand_ASK_INSERT;
        return new RkvTarvoCommand_REISSUE;
    case kRkvCmdReissue: return new RkvTarvoCommand_MSG_FINISH_REISSUE(cancelled ? 1 : 0);
    case kRkvCmdMsgFinishReissue:
        if (!static_cast<RkvTarvoCommand_MSG_FINISH_REISSUE*>(finished)->getError())
            return new RkvTarvoCommand_SELECT;
        return endCheck();
    case kRkvCmdInsert: return new RkvTarvoCommand_SELECT;
    case kRkvCmdSelect:
        switch (static_cast<RkvTarvoCommand_SELECT*>(finished)->getResultCode()) {
        case 0:
            if (s->player()) s->player()->setDetailIndex(0);
            return new RkvTarvoCommand_SELECT_DETAIL;
        case 20: return new RkvTarvoCommand_MSG_REISSUED_CARD;
        case 23: return new RkvTarvoCommand_ASK_INSERT;
        case kRkvResultOffline: return new RkvTarvoCommand_MSG_NOCARD_OFFLINE;
        default: return new RkvTarvoCommand_MSG_DISABLE_CARD;
        }
    case kRkvCmdSelectDetail: {
        if (static_cast<RkvTarvoCommand_SELECT_DETAIL*>(finished)->getResultCode() != 0 ||
            s->player() == nullptr)
            return new RkvTarvoCommand_MSG_NOCARD_OFFLINE;
        const int index = s->player()->getDetailIndex() + 1;
        if (index >= RkvTarvoPlayer::kDetails) return new RkvTarvoCommand_ASK_USE;
        s->player()->setDetailIndex(index);
        return new RkvTarvoCommand_SELECT_DETAIL;
    }
    case kRkvCmdAskInsert:
        if (finished->getAnswer() == 1) return endCheck();
        return new RkvTarvoCommand_INSERT;
    case kRkvCmdAskUse:
        if (finished->getAnswer() == 1) return endCheck();
        return new RkvTarvoCommand_START_SESSION;
    case kRkvCmdStartSession:
        if (static_cast<RkvTarvoCommand_START_SESSION*>(finished)->getSession() == 0)
            return new RkvTarvoCommand_MSG_ERROR_SESSION;
        s->setLastRefresh(s->client()->getTime());
        return new RkvTarvoCommand_BEGIN;
    case kRkvCmdMsgNoCard:
    case kRkvCmdMsgNoCardOffline: return new RkvTarvoCommand_BEGIN;
    case kRkvCmdMsgErrorSession:
    case kRkvCmdMsgDisableCard:
    case kRkvCmdMsgReissuedCard: return endCheck();
    default: return nullptr;
    }
}

void RkvTarvoCommandList_PlayerContinue::setup(RkvTarvoCommand* command) {
    setupFor(static_cast<RkvTarvoSide*>(mOwner), command);
}

void RkvTarvoCommandList_PlayerEnd::setup(RkvTarvoCommand* command) {
    setupFor(static_cast<RkvTarvoSide*>(mOwner), command);
}

RkvTarvoCommand* RkvTarvoCommandList_PlayerEnd::next(int type, bool cancelled, RkvTarvoCommand*) {
    RkvTarvoSide* s = static_cast<RkvTarvoSide*>(mOwner);
    RkvTarvoPlayer* p = s->player();
    switch (type) {
    case kRkvCmdEnd:
        if (p && p->isReady(true)) return new RkvTarvoCommand_DESTROY_SESSION(false);
        return nullptr;
    case kRkvCmdUpdateDetail:
        if (!cancelled && p && p->getDetailIndex() + 1 < RkvTarvoPlayer::kDetails) {
            p->selectDetail(p->getDetailIndex() + 1);
            return new RkvTarvoCommand_UPDATE_DETAIL;
        }
        s->setSaved(cancelled ? 0 : 1);
        return new RkvTarvoCommand_END;
    case kRkvCmdDestroySession:
        if (p) p->reset();
        return new RkvTarvoCommand_MSG_SAVED;
    default: return nullptr;
    }
}

void RkvTarvoCommandList_UpdateSession::setup(RkvTarvoCommand* command) {
    setupFor(static_cast<RkvTarvoSide*>(mOwner), command);
}

RkvTarvoCommand* RkvTarvoCommandList_UpdateSession::next(int type, bool, RkvTarvoCommand*) {
    RkvTarvoSide* s = static_cast<RkvTarvoSide*>(mOwner);
    if (type == kRkvCmdStartSession) s->setLastRefresh(s->client()->getTime());
    return nullptr;
}
