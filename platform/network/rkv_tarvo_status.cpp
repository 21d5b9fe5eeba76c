/*
 * Runs two chains of commands, one for the network set-up and one for the reports of a game. In
 * both, a slot holds the running command, update() steps it, onMessage() offers it messages first,
 * and next() picks its successor or returns null to end the chain. The network chain copies the
 * answers into the status object, which keeps them until a network error clears them. The game
 * chain decides through mState when the two sides may proceed. A network error ends either chain
 * early, so that play is not held up by the service.
 */
#include "platform/network/rkv_tarvo_status.h"

#include <cstring>
#include <string>

#include "os/time/clock.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/network/pipe_message.h"
#include "platform/network/rkv_tarvo_commands.h"
#include "platform/network/tarvo_api.h"

namespace {

constexpr uint32_t kMaintenanceCode = kTarvoStatusMaintenance;
constexpr int32_t kMinutesPerDay = 1440;

// The value of "key=" in a text of lines, bounded by `size`.
std::string lineValue(const uint8_t* block, size_t size, const char* key) {
    const std::string text(reinterpret_cast<const char*>(block),
                           strnlen(reinterpret_cast<const char*>(block), size));
    const std::string k = std::string(key) + "=";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, k.size(), k) == 0)
            return text.substr(at + k.size(), end - at - k.size());
        at = end + 1;
    }
    return std::string();
}

}  // namespace

void rkvTarvoFillInfo(KTR::Info::CInfo* info, const RkvTarvoNewtorkStatus& status) {
    if (info == nullptr) return;
    const uint8_t* store = status.getStoreInfo();
    info->SetStoreId(int32_t(pipeReadU32(store)));
    // One byte longer than the name field and zeroed, so a name that fills its field still ends in
    // a zero.
    char name[kTarvoStoreInfoSize - 4 + 1] = {};
    memcpy(name, store + 4, strnlen(reinterpret_cast<const char*>(store + 4), sizeof name - 1));
    info->SetStoreName(name);
    info->SetStoreIpAddr(status.getAddressText());
    const uint8_t* network = status.getNetworkInfo();
    // The pointer comes from a temporary string and is valid until this call returns.
    info->SetLocalIpAddr(lineValue(network, kTarvoNetworkRecord, "address").c_str());
    info->SetMacAddr(lineValue(network, kTarvoNetworkRecord, "mac").c_str());
}

// ---- Network status

RkvTarvoNewtorkStatus::RkvTarvoNewtorkStatus(RkvTarvo* client)
    : RkvTarvoOnlineStatusListener(client), mInfo(KTR::Info::CInfo::Create()), mClient(client) {}

RkvTarvoNewtorkStatus::~RkvTarvoNewtorkStatus() {
    // Commands were given mInfo in setup(), so they go before it is deleted.
    mSlot.clear();
    delete mInfo;
}

void RkvTarvoNewtorkStatus::setTerminalCardId(const char* id) {
    // Clearing first removes the tail of a longer earlier id. At most 16 characters are kept, and
    // null leaves the id empty.
    memset(mTerminalCardId, 0, sizeof mTerminalCardId);
    if (id) memcpy(mTerminalCardId, id, strnlen(id, sizeof mTerminalCardId - 1));
}

void RkvTarvoNewtorkStatus::onOnline() {
    // onNetworkError() records a code only while this is 0, so coming online arms it for the next
    // error.
    mErrorCode = 0;
    restart();
}

void RkvTarvoNewtorkStatus::restart() {
    mSlot.clear();
    // Until the sequence ends, getMaintenanceState() answers 0.
    mFinished = 0;
    mSlot.set(new RkvTarvoCommand_SERVICE_VER_REQUEST, &mList);
}

void RkvTarvoNewtorkStatus::clearAnswers() {
    mServerVersion.clear();
    memset(mAddress, 0, sizeof mAddress);
    mAddressValue = 0;
    memset(mStoreInfo, 0, sizeof mStoreInfo);
    memset(mNetworkConfig, 0, sizeof mNetworkConfig);
    memset(mNetworkInfo, 0, sizeof mNetworkInfo);
    memset(mNews, 0, sizeof mNews);
}

// mCountdown is -1 with no maintenance, 0 during it, and otherwise the milliseconds left. A
// maintenance code starts it at once and is not recorded as an error; another code drops a running
// countdown.
void RkvTarvoNewtorkStatus::onNetworkError(int32_t code) {
    // Compared as unsigned, so a status with its top bit set would still match.
    if (uint32_t(code) == kMaintenanceCode) {
        mCountdown = 0;
        mMaintenanceLimit = 0;
    } else {
        mCountdown = -1;
        mMaintenanceLimit = -1;
        if (mErrorCode == 0) {
            mErrorTime = mClient->getTime();
            mErrorCode = code;
        }
    }
    mSlot.clear();
    // Counts as finished although the sequence was cut short; otherwise the state would stay at
    // "still checking" while offline.
    mFinished = 1;
    clearAnswers();
}

bool RkvTarvoNewtorkStatus::isReady() const { return tarvoIsReady() > 0 && mSlot.isEmpty(); }

void RkvTarvoNewtorkStatus::update() {
    const uint32_t now = mClient->getTime();
    mSlot.step(mList);
    if (mCountdown != 0) {
        if (mMaintenanceLimit != -1 && mMaintenanceLimit != 0) {
            // The unsigned difference stays right when the millisecond clock wraps.
            const int32_t since = int32_t(now - mMaintenanceStart);
            if (tarvoIsMaintenance() > 0 || mMaintenanceLimit < since) {
                mMaintenanceLimit = -1;
                mCountdown = 0;
            } else {
                mCountdown = mMaintenanceLimit - since;
            }
        } else if (tarvoIsMaintenance() > 0) {
            mCountdown = 0;
        }
    } else if (mClient->isGameStatusIdle() &&
               uint32_t(now - mMaintenanceStart) > kMaintenanceQuietMs && tarvoIsReady() > 0) {
        // 0 means that no stable period is being timed, so a clock reading of 0 is stored as 1.
        if (mStableSince == 0) mStableSince = now ? now : 1;
        if (uint32_t(now - mStableSince) > kStableMs) {
            mCountdown = -1;
            mStableSince = 0;
        }
    } else {
        // An interruption starts the 5000 ms over, so maintenance ends after one unbroken idle and
        // ready stretch.
        mStableSince = 0;
    }
    mWindowMinutes = windowMinutes();
}

int RkvTarvoNewtorkStatus::onMessage(RkvTarvoMessage* message) {
    // The running command has first claim on a message. A return of 1 means taken, 0 leaves it for
    // another receiver.
    if (mSlot.deliver(message)) return 1;
    RkvTarvoEventStore* store = mClient->getEventStore();
    switch (message->getType()) {
    case kRkvMsgTenpoInfo:
        memcpy(mStoreInfo, static_cast<RkvTarvoMessage_TENPOINFO*>(message)->storeInfo,
               sizeof mStoreInfo);
        return 1;
    case kRkvMsgNewsDown:
        memcpy(mNews, static_cast<RkvTarvoMessage_NEWSDOWN*>(message)->news, sizeof mNews);
        return 1;
    case kRkvMsgMaintenanceInfo: {
        auto* m = static_cast<RkvTarvoMessage_MAINTENANCE_INFO*>(message);
        if (m->timeToMaintenance >= 0) {  // an empty announcement announces nothing
            // Counting from the time of receipt includes the time the message spent waiting to be
            // handled.
            mMaintenanceStart = m->receivedAt;
            // One minute is added to the announced time: 10 minutes, 600000 ms, become 660000, and
            // the state first shows 11 minutes.
            mMaintenanceLimit = m->timeToMaintenance + 60000;
        }
        return 1;
    }
    case kRkvMsgEventNotice: {
        const RkvTarvoRecordCopy& r = static_cast<RkvTarvoMessage_EVENTNOTICE*>(message)->notices;
        if (store)
            for (int32_t i = 0; i < r.count(); ++i) store->addNotice(r.record(i));
        return 1;
    }
    case kRkvMsgEventNoticeIneffective: {
        const RkvTarvoRecordCopy& r =
            static_cast<RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE*>(message)->notices;
        if (store)
            for (int32_t i = 0; i < r.count(); ++i) store->removeNotice(r.record(i));
        return 1;
    }
    case kRkvMsgNetworkAble: return 1;
    default: return 0;
    }
}

// The first condition that holds decides: unfinished set-up, running maintenance, then readiness
// and the window. `minutes` may be null.
int RkvTarvoNewtorkStatus::getMaintenanceState(int* minutes) {
    if (!mFinished) return 0;
    if (mCountdown == 0) return 4;
    const int32_t w = mWindowMinutes;
    if (mCountdown < 0) {
        if (!isReady()) return 2;
        if (w == 0) return 6;
        if (w < 0) return 1;
        if (minutes) *minutes = w;
        return 5;
    }
    // Rounds up to whole minutes: 30000 ms give (30 + 59) / 60 = 1.
    const int32_t m = (mCountdown / 1000 + 59) / 60;
    if (minutes) *minutes = m;
    if (w == 0) return 6;
    // Whichever ends first is reported, and a tie goes to maintenance: with m = 11, w = 11 gives 3
    // and w = 10 gives 5.
    if (w < 0 || w >= m) return 3;
    if (minutes) *minutes = w;
    return 5;
}

void RkvTarvoNewtorkStatus::setTimeWindow(int startHour, int startMinute, int endHour,
                                          int endMinute, int warning) {
    const int32_t start = int16_t(startHour) * 60 + int16_t(startMinute);
    const int32_t end = int16_t(endHour) * 60 + int16_t(endMinute);
    mWindowStart = start;
    mWindowEnd = end;
    if (start == end) {
        mWindowOn = 0;
        return;
    }
    mWindowLength = end - start;
    // A window may cross midnight: 22:00 to 02:00 is 120 - 1320 = -1200, plus 1440 makes 240
    // minutes.
    if (mWindowLength < 0) mWindowLength += kMinutesPerDay;
    mWindowWarning = int16_t(warning);
    // Keeps the warning from starting before the window does.
    if (mWindowWarning > mWindowLength) mWindowWarning = mWindowLength;
    mWindowOn = 1;
}

int32_t RkvTarvoNewtorkStatus::windowMinutes() const {
    if (!mWindowOn) return -1;
    const os::SystemTime t = os::localTime();
    const int32_t now = t.hour * 60 + t.minute;
    // Minutes since the start, again across midnight. For 22:00 to 02:00 with 30 warning minutes,
    // 01:40 is 220 minutes in, past 240 - 30 = 210, so 20 are left; 03:00 is 300 in and closed.
    int32_t elapsed = now - mWindowStart;
    if (elapsed < 0) elapsed += kMinutesPerDay;
    if (elapsed > mWindowLength) return 0;
    if (elapsed >= mWindowLength - mWindowWarning) return mWindowLength - elapsed;
    return -1;
}

void RkvTarvoCommandList_NewtorkStatus::setup(RkvTarvoCommand* command) {
    auto* s = static_cast<RkvTarvoNewtorkStatus*>(mOwner);
    // Written again for each command, so an id set after the sequence began still reaches the
    // commands that follow.
    if (s->mInfo) s->mInfo->SetId(s->mTerminalCardId);
    command->setup(0, nullptr, s->mInfo, s->mClient);
}

RkvTarvoCommand* RkvTarvoCommandList_NewtorkStatus::next(int type, bool cancelled,
                                                         RkvTarvoCommand* finished) {
    auto* s = static_cast<RkvTarvoNewtorkStatus*>(mOwner);
    RkvTarvoCommand* n = nullptr;
    switch (cancelled ? 0 : type) {  // a cancelled command ends the sequence
    case kRkvCmdServiceVerRequest:
        s->mServerVersion =
            static_cast<RkvTarvoCommand_SERVICE_VER_REQUEST*>(finished)->getVersion();
        n = new RkvTarvoCommand_GET_GLOBAL_IP_ADDR;
        break;
    case kRkvCmdGetGlobalIpAddr: {
        auto* c = static_cast<RkvTarvoCommand_GET_GLOBAL_IP_ADDR*>(finished);
        memcpy(s->mAddress, c->getText(), sizeof s->mAddress);
        s->mAddressValue = c->getValue();
        n = new RkvTarvoCommand_GET_NETWORK_CONFIG;
        break;
    }
    case kRkvCmdGetNetworkConfig:
        memcpy(s->mNetworkConfig,
               static_cast<RkvTarvoCommand_GET_NETWORK_CONFIG*>(finished)->getConfig(),
               sizeof s->mNetworkConfig);
        n = new RkvTarvoCommand_GET_NWINFO;
        break;
    case kRkvCmdGetNwInfo:
        memcpy(s->mNetworkInfo, static_cast<RkvTarvoCommand_GET_NWINFO*>(finished)->getRecord(),
               sizeof s->mNetworkInfo);
        // Needs both the address and the network information, so it waits for this step. The
        // commands after it then get the filled model.
        rkvTarvoFillInfo(s->mInfo, *s);
        n = new RkvTarvoCommand_SET_INCOME_MODE;
        break;
    case kRkvCmdSetIncomeMode: n = new RkvTarvoCommand_DESTROY_SESSION(true); break;
    case kRkvCmdDestroySession:
        n = new RkvTarvoCommand_UPDATE_CONFIG(0, s->mClient->getConfigGenerator());
        break;
    case kRkvCmdUpdateConfig: n = new RkvTarvoCommand_WAIT_GETRANKING; break;
    case kRkvCmdWaitGetRanking:
        // Without an event store the sequence ends here.
        if (s->mClient->getEventStore()) n = new RkvTarvoCommand_CURRENT_EVENTDATA_LIST;
        break;
    case kRkvCmdCurrentEventDataList: n = new RkvTarvoCommand_WAIT_EVENT; break;
    // No case here returns a disconnect command; one put into the slot leads through the reconnect
    // back into the full sequence.
    case kRkvCmdDisconnect: n = new RkvTarvoCommand_RECONNECT; break;
    case kRkvCmdReconnect: n = new RkvTarvoCommand_SERVICE_VER_REQUEST; break;
    default: break;
    }
    if (n == nullptr) s->mFinished = 1;
    return n;
}

// ---- Game status

RkvTarvoGameStatus::RkvTarvoGameStatus(RkvTarvo* client, IRkvIO* io, RkvTarvoPlayer* players[2])
    : RkvTarvoOnlineStatusListener(client), mIo(io), mClient(client) {
    for (int i = 0; i < 2; ++i)
        mSides[i] = new RkvTarvoSide(client, i, players ? players[i] : nullptr);
}

RkvTarvoGameStatus::~RkvTarvoGameStatus() {
    // next() reads the sides, so the chain ends before they are deleted.
    mSlot.clear();
    delete mSides[0];
    delete mSides[1];
}

void RkvTarvoGameStatus::onNetworkError(int32_t code) {
    mSides[0]->onNetworkError(code);
    mSides[1]->onNetworkError(code);
    mSlot.cancel();
    // The sides wait for the start sequence; moving on lets them begin without the service.
    if (mState == kStarting) mState = kPlaying;
    if (mState == kEnding) mState = kIdle;
}

void RkvTarvoGameStatus::onReady() {
    mSides[0]->onReady();
    mSides[1]->onReady();
}

int RkvTarvoGameStatus::onMessage(RkvTarvoMessage* message) {
    if (mSlot.deliver(message)) return 1;
    if (mSides[0]->onMessage(message)) return 1;
    return mSides[1]->onMessage(message);
}

void RkvTarvoGameStatus::requestBegin(int side) {
    // Just the first side to begin from idle reports a start; a side that joins later shares that
    // game.
    if (mState == kIdle) {
        mState = kStarting;
        mSlot.set(new RkvTarvoCommand_GAMESTATUS(0), &mList);
    }
    mSides[side & 1]->requestBegin();
}

void RkvTarvoGameStatus::updateSides(bool mayProceed) {
    mSides[0]->update(mayProceed);
    mSides[1]->update(mayProceed);
}

void RkvTarvoGameStatus::update() {
    // Card reading goes on while the game status is suspended.
    mCardRead.update(mIo);
    if (mSuspended) return;
    bool mayProceed = false;
    switch (mState) {
    case kStarting:
        if (mSlot.step(mList)) {
            mCardRead.resetStarts();
            mState = kPlaying;
            updateSides(false);
            return;
        }
        // The chain now waits for the players' settings, and the next command sends the sides'
        // card ids, so the sides must run during this wait.
        mayProceed = mSlot.currentType() == kRkvCmdWaitPlayerSetting;
        break;
    case kPlaying:
        mayProceed = true;
        if (mSides[0]->isIdle() && mSides[1]->isIdle() && !mHostFlag) {
            mState = kEnding;
            mSlot.clear();
            if (!mClient->getEventMode()) {
                mSlot.set(new RkvTarvoCommand_GAMESTATUS(1), &mList);
            } else if (mSelection >= -1 && mSelection <= 1) {
                mSlot.set(new RkvTarvoCommand_END_EVENTMODE(mSelection < 0 ? nullptr
                                                                           : mCardIds[mSelection]),
                          &mList);
            }
        }
        break;
    case kEnding:
        if (mSlot.step(mList)) {
            mState = kIdle;
            updateSides(false);
            return;
        }
        break;
    default: break;
    }
    updateSides(mayProceed);
}

void RkvTarvoCommandList_Game::setup(RkvTarvoCommand* command) {
    command->setup(0, nullptr, nullptr, static_cast<RkvTarvoGameStatus*>(mOwner)->mClient);
}

RkvTarvoCommand* RkvTarvoCommandList_Game::next(int type, bool, RkvTarvoCommand*) {
    auto* g = static_cast<RkvTarvoGameStatus*>(mOwner);
    switch (type) {
    case kRkvCmdWaitPlayerSetting:
        for (int i = 0; i < 2; ++i) {
            memset(g->mCardIds[i], 0, sizeof g->mCardIds[i]);
            // Kept as a copy for the end of the event mode, when the sides may no longer hold
            // their ids. An empty entry is passed on as null.
            if (const char* id = g->mSides[i]->cardId())
                memcpy(g->mCardIds[i], id, strnlen(id, 16));
        }
        return new RkvTarvoCommand_BEGIN_EVENTMODE(g->mCardIds[0][0] ? g->mCardIds[0] : nullptr,
                                                   g->mCardIds[1][0] ? g->mCardIds[1] : nullptr);
    case kRkvCmdEndEventMode: return new RkvTarvoCommand_GAMESTATUS(1);
    case kRkvCmdGameStatus:
        // The same command reports start and end, and the state tells them apart; in kEnding the
        // chain stops here.
        if (g->mState != RkvTarvoGameStatus::kEnding && g->mClient->getEventMode())
            return new RkvTarvoCommand_WAIT_PLAYERSETTING;
        return nullptr;
    default: return nullptr;
    }
}
