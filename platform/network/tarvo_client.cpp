#include "platform/network/tarvo_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "os/ipc/ipc.h"
#include "os/system/single_instance.h"
#include "os/time/clock.h"

namespace {

constexpr char kEmptyText[] = "----";
constexpr uint32_t kDispatchSliceMs = 20;  // longest the dispatcher goes without a look round
constexpr uint32_t kReplyCardFirst = 273;
constexpr int kCardEvents[] = {7, 8, 9, 33, 10, 11, 12, 13, 36};

int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(pipeReadU32(p)); }

void copyText(char* dst, size_t size, const char* src) {
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Heap copy of reply data: one byte longer than the data and zero-filled.
void storeCopy(std::vector<uint8_t>* out, const uint8_t* data, size_t n) {
    out->assign(n + 1, 0);
    if (n > 0) memcpy(out->data(), data, n);
}

}  // namespace

std::string tarvoSocketPath(const TarvoSettings& settings) {
    if (!settings.socketPath.empty()) return settings.socketPath;
    const std::string dir = os::SingleInstance::prepareRunDirectory(
        settings.runDirectory.empty() ? nullptr : settings.runDirectory.c_str());
    if (dir.empty()) return std::string();
    return dir + "/" + os::ipcFileName(settings.pipeName.c_str());
}

uint32_t tarvoCardReplyType(uint32_t requestType) {
    static constexpr uint32_t kReplies[] = {273, 274, 275, 276, 277, 277, 278, 279, 280, 281};
    return requestType >= 9 && requestType <= 18 ? kReplies[requestType - 9] : 0;
}

int tarvoReplyEvent(uint32_t type) {
    if (type >= kReplyCardFirst && type <= 281) return kCardEvents[type - kReplyCardFirst];
    switch (type) {
    case 257: return 4;
    case 259: return 6;
    case 260: return 19;
    case 261: return 24;
    case 262: return 23;
    case 263: return 3;
    case 264: return 2;
    case 265: return 22;
    case 266: return 29;
    case 267: return 31;
    case 268: return 32;
    case 269: return 25;
    case 270: return 28;
    case 271: return 21;
    case 272: return 30;
    case 282: return 15;
    case 283: return 27;
    case 284: return 16;
    case 285: return 17;
    case 286: return 18;
    case 287: return 20;
    case 288: return 14;
    case 289: return 34;
    case 290: return 35;
    case 291: return 37;
    case 292: return 38;
    case 293: return 39;
    case 294: return 40;
    case 295: return 41;
    case 296: return 42;
    case 297: return 43;
    case 298: return 44;
    case 511: return 26;
    default: return 255;
    }
}

bool tarvoRequestLayout(uint32_t type, size_t* fixedLength, int* lengthOffset) {
    size_t fixed = 0;
    int offset = -1;
    switch (type) {
    case 1: fixed = 300; break;
    case 2: case 3: case 7: case 8: case 20: case 21: case 23: case 24: case 25: case 33:
    case 35: case 36: case 255: fixed = 0; break;
    case 4: case 5: case 6: fixed = 7; offset = 0; break;
    case 9: case 29: case 30: case 31: case 34: case 37: fixed = 27; offset = 20; break;
    case 10: case 11: case 12: fixed = 35; offset = 28; break;
    case 13: case 14: fixed = 36; break;
    case 15: case 16: case 17: fixed = 20; break;
    case 18: fixed = 16; break;
    case 19: fixed = 15; offset = 8; break;
    case 22: fixed = 17; break;
    case 26: fixed = 2132; break;
    case 27: fixed = 3163; offset = 2132; break;
    case 28: fixed = 11; offset = 4; break;
    case 32: case 40: fixed = 4; break;
    case 38: fixed = 3160; break;
    case 39: fixed = 4191; offset = 3160; break;
    default: return false;
    }
    *fixedLength = fixed;
    *lengthOffset = offset;
    return true;
}

TarvoClient::TarvoClient(TarvoEventCallback callback, const TarvoSettings& settings)
    : mCallback(callback), mSettings(settings), mHasCallback(callback != nullptr) {
    for (auto& t : mTexts) copyText(t, sizeof t, kEmptyText);
}

TarvoClient::~TarvoClient() {
    stopDispatcher();
    mPipe.close();
}

void TarvoClient::stopDispatcher() {
    mDispatcherStop.store(true);
    if (mDispatcher.valid()) mDispatcher.join();
    mDispatcher = os::Thread();
    mDispatching.store(false);
    reportRefusals();  // those counted after its last look round
}

void TarvoClient::refuse() {
    if (mDispatching.load()) {
        mPendingRefusals.fetch_add(1);
        // Counted as the dispatcher stopped: reported here unless stopDispatcher takes it.
        if (mDispatching.load()) return;
        reportRefusals();
        return;
    }
    notify(255);
}

void TarvoClient::reportRefusals() {
    for (uint32_t n = mPendingRefusals.load(); n > 0; n = mPendingRefusals.load())
        if (mPendingRefusals.compare_exchange_weak(n, n - 1)) notify(255);
}

uint32_t TarvoClient::nowMs() const {
    return mSettings.clockMs ? mSettings.clockMs() : os::milliseconds();
}

char* TarvoClient::slot(int32_t kind) {
    switch (kind) {
    case kTarvoKindSystem: return mTexts[0];
    case kTarvoKindCard: return mTexts[1];
    case kTarvoKindRanking: return mTexts[2];
    default: return mTexts[3];
    }
}

const char* TarvoClient::getText(int32_t kind) const {
    return const_cast<TarvoClient*>(this)->slot(kind);
}

void TarvoClient::setText(int32_t kind, uint32_t code) {
    tarvoStatusTextInto(kind, code, slot(kind), kTarvoTextSlot - 1);
}

void TarvoClient::notify(int event) {
    if (mHasCallback) mCallback(mReady.load(), event, nullptr);
}

const char* TarvoClient::copyCurrentCardId() {
    std::lock_guard<std::mutex> l(mValueLock);
    memcpy(mCardIdCopy, mCardId, sizeof mCardIdCopy);
    return mCardIdCopy;
}

bool TarvoClient::connect() {
    MessagePipeOptions options;
    options.writeTimeoutMs = mSettings.writeTimeoutMs;
    options.pieceTimeoutMs = mSettings.pieceTimeoutMs;
    options.lockTimeoutMs = mSettings.lockTimeoutMs;
    options.messageLimit = mSettings.messageLimit;
    options.endOnBrokenMessage = true;
    options.clockMs = mSettings.clockMs;
    mPipe.setOptions(options);
    mGreeted.store(false);
    mConnectedSince.store(nowMs());
    const std::string path = tarvoSocketPath(mSettings);
    bool ok = !path.empty() &&
              mPipe.open(MessagePipe::kModeClient, 1, path.c_str(), &onPipeStatus, this);
    if (ok) {
        mDispatcherStop.store(false);
        mDispatching.store(true);
        ok = mDispatcher.create([this] { dispatcherThread(); return 0u; });
        if (!ok) mDispatching.store(false);
    }
    if (!ok) {
        const uint32_t code = path.empty() ? MessagePipe::kErrorNotFound : mPipe.getLastError();
        mLastError.store(static_cast<int32_t>(code ? code : MessagePipe::kErrorFailed));
        setText(kTarvoKindSystemError, static_cast<uint32_t>(mLastError.load()));
        notify(255);
        mLastError.store(0);
        copyText(slot(kTarvoKindSystemError), kTarvoTextSlot, kEmptyText);
        return false;
    }
    uint8_t hello[300] = {};
    pipeWriteU32(hello, static_cast<uint32_t>(getpid()));
    char self[261] = {};
    const ssize_t n = readlink("/proc/self/exe", self, 260);
    if (n > 0) memcpy(hello + 4, self, static_cast<size_t>(n));
    memcpy(hello + 265, kTarvoLibraryVersion, sizeof kTarvoLibraryVersion);
    if (sendRequest(1, hello, sizeof hello) == 0) return false;
    return sendRequest(2, nullptr, 0) != 0;
}

void TarvoClient::shutdown() {
    if (mPipe.isConnected(0)) {
        uint8_t bye[kPipeHeaderSize];
        pipeWriteU32(bye, 255);
        pipeWriteU32(bye + 4, 0);
        TimedGuard l(mRequestLock, mSettings.lockTimeoutMs);
        if (l.owns()) enqueueMessage(bye, sizeof bye);
        l.unlock();
        // The goodbye is flushed while the service takes it, within the lock time-out.
        for (uint32_t waited = 0; mPipe.sendRing().count() > 0 && mPipe.isConnected(0) &&
                                  waited < mSettings.lockTimeoutMs;
             waited += 5)
            usleep(5000);
    } else {
        notify(255);
    }
    // The dispatcher stops before the pipe's table goes away; the ends of the pipe's loops are
    // then reported here.
    stopDispatcher();
    mPipe.close();
    reportPipeLosses();
}

int TarvoClient::enqueueMessage(const void* message, uint32_t length) {
    if (mPipe.getInstanceCount() < 1 || !mPipe.isConnected(0)) return -1;
    return mPipe.pushSend(message, length);
}

int TarvoClient::sendRequest(uint32_t type, const void* payload, size_t length) {
    if (!mPipe.isConnected(0)) {
        refuse();
        return -1;
    }
    TimedGuard l(mRequestLock, mSettings.lockTimeoutMs);
    if (!l.owns()) return 2;
    size_t fixed = 0;
    int lengthOffset = -1;
    bool valid = tarvoRequestLayout(type, &fixed, &lengthOffset) &&
                 (fixed == 0 || payload != nullptr) && length >= fixed;
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (valid && lengthOffset < 0) valid = length == fixed;
    if (valid && lengthOffset >= 0) valid = pipeReadU32(p + lengthOffset) == length - fixed;
    if (!valid) {
        l.unlock();
        refuse();
        return 0;
    }
    if (type >= 9 && type <= 18) {
        std::lock_guard<std::mutex> v(mValueLock);
        memcpy(mCardId, p + (type == 13 || type == 14 ? 16 : 0), 16);
        mCardId[16] = '\0';
    }
    const std::vector<uint8_t> m = pipeBuildMessage(type, payload, length);
    return enqueueMessage(m.data(), static_cast<uint32_t>(m.size()));
}

int TarvoClient::sendCardRequest(uint32_t type, const void* payload, size_t length) {
    int32_t expected = 0;
    // 2 holds the gate while the awaited answer and its start are recorded: the time-out check
    // acts only on 1, so it never weighs this request against the last one's start or event.
    if (!mCardOutstanding.compare_exchange_strong(expected, 2)) return 2;
    mCardTimedOut.store(false);
    mCardPendingEvent.store(tarvoReplyEvent(tarvoCardReplyType(type)));
    mCardPendingSince.store(nowMs());
    mCardOutstanding.store(1);  // before the request goes out, so an answer always finds it
    const int r = sendRequest(type, payload, length);
    if (r != 1) mCardOutstanding.store(0);  // nothing went out: nothing will answer
    return r;
}

void TarvoClient::dropCardResult() {
    mReplies.cardCode = 0;
    mReplies.card = {};
    mReplies.cardData.clear();
}

bool TarvoClient::parsePayload(uint32_t type, const uint8_t* p, size_t n, int* event) {
    TarvoReplies& r = mReplies;
    *event = tarvoReplyEvent(type);
    // The variable field of `need` fixed bytes whose length sits at `at`: false when it runs
    // past the message.
    auto tail = [&](size_t need, size_t at, size_t* len) {
        if (n < need) return false;
        *len = pipeReadU32(p + at);
        return *len <= n - need;
    };
    size_t len = 0;
    if (type >= kReplyCardFirst && type <= 281) {
        if (!tail(16, 12, &len)) return false;
        dropCardResult();
        r.cardCode = readI32(p);
        storeCopy(&r.cardData, p + 16, len);
        r.card = {readI32(p + 4), readI32(p + 8), static_cast<int32_t>(len), r.cardData.data()};
        mCardOutstanding.store(0);
        setText(kTarvoKindCard, static_cast<uint32_t>(r.cardCode));
        return true;
    }
    switch (type) {
    case 257: {
        if (n < 4) return false;
        const int32_t code = readI32(p);
        mReady.store(0);
        mStoreValue.store(0);
        mCardOutstanding.store(0);
        mSystemStatus.store(code);
        mMaintenance.store(static_cast<uint32_t>(code) == kTarvoStatusMaintenance);
        setText(kTarvoKindSystem, static_cast<uint32_t>(code));
        return true;
    }
    case 259: mMaintenance.store(0); return true;
    case 260:
        if (n < 20) return false;
        for (int i = 0; i < 5; ++i) r.maintenance[i] = readI32(p + 4 * i);
        return true;
    case 262:
    case 271:
        mReady.store(0);
        mStoreValue.store(0);
        mCardOutstanding.store(0);
        mMaintenance.store(0);
        return true;
    case 263:
        if (!tail(1156, 1152, &len)) return false;
        memcpy(r.storeInfo, p, kTarvoStoreInfoSize);
        storeCopy(&r.news, p + kTarvoStoreInfoSize, kTarvoNewsSize);
        r.newsFlag = 1;
        mStoreValue.store(readI32(p));
        mReady.store(1);
        return true;
    case 264:
        if (n < kTarvoStoreInfoSize) return false;
        memcpy(r.storeInfo, p, kTarvoStoreInfoSize);
        mStoreValue.store(readI32(p));
        mReady.store(1);
        return true;
    case 265:
    case 266:
        if (!tail(4, 0, &len)) return false;
        storeCopy(&r.notices, p + 4, len);
        r.noticeCount = static_cast<int32_t>(len / kTarvoNoticeRecord);
        return true;
    case 282:
        if (!tail(8, 4, &len)) return false;
        r.rankingCode = readI32(p);
        storeCopy(&r.rankingData, p + 8, len);
        r.ranking = {static_cast<int32_t>(len), r.rankingData.data()};
        setText(kTarvoKindRanking, static_cast<uint32_t>(r.rankingCode));
        return true;
    case 284:
        if (!tail(8, 4, &len)) return false;
        storeCopy(&r.networkData, p + 8, len);
        r.networkInfo = {static_cast<int32_t>(len / kTarvoNetworkRecord), r.networkData.data()};
        return true;
    case 285: {
        if (n < 8) return false;
        r.address = {};
        r.address.flag = readI32(p);
        r.address.value = readI32(p + 4);
        const size_t room = std::min(n - 8, sizeof r.address.text - 1);
        memcpy(r.address.text, p + 8, strnlen(reinterpret_cast<const char*>(p + 8), room));
        return true;
    }
    case 286:
        if (n < sizeof r.event18) return false;
        memcpy(r.event18, p, sizeof r.event18);
        return true;
    case 287:
        if (n < sizeof r.networkConfig) return false;
        memcpy(r.networkConfig, p, sizeof r.networkConfig);
        return true;
    case 288:
        if (n < sizeof r.serverVersion) return false;
        memcpy(r.serverVersion, p, sizeof r.serverVersion);
        r.serverVersion[sizeof r.serverVersion - 1] = '\0';
        return true;
    case 289:
    case 291:
    case 297:
        if (n < 4) return false;
        (type == 289 ? r.event34 : type == 291 ? r.event37 : r.event43) = readI32(p);
        return true;
    case 290:
        if (!tail(1044, 1040, &len)) return false;
        memset(r.event35Text, 0, sizeof r.event35Text);
        memcpy(r.event35Text, p, strnlen(reinterpret_cast<const char*>(p), 1023));
        r.event35ValueA = readI32(p + 1028);
        r.event35Code = readI32(p + 1032);
        r.event35ValueB = readI32(p + 1036);
        storeCopy(&r.event35Data, p + 1044, len);
        return true;
    case 292:
        if (n < 8) return false;
        r.income[0] = readI32(p);
        r.income[1] = readI32(p + 4);
        return true;
    case 296: {
        if (!tail(4, 0, &len)) return false;
        storeCopy(&r.eventData, p + 4, len);
        const uint8_t* first = r.eventData.data();
        const bool blank = len < 24 || (readI32(first + 4) == 0 && readI32(first + 16) == 0 &&
                                        readI32(first + 20) == 0);
        r.eventDataCount = blank ? 0 : static_cast<int32_t>(len / kTarvoEventDataRecord);
        return true;
    }
    case 298: {
        if (n < 4) return false;
        r.event44.clear();
        if (readI32(p) == 0) {
            r.event44Count = -1;
            return true;
        }
        if (n < 8) return false;
        const uint32_t c = pipeReadU32(p + 4);
        if (c > (n - 8) / 8) return false;
        storeCopy(&r.event44, p + 8, size_t(c) * 8);
        r.event44Count = static_cast<int32_t>(c);
        return true;
    }
    default: return true;  // no data, or an unknown type (event 255)
    }
}

bool TarvoClient::isStrayCardAnswer(const uint8_t* message, size_t size) {
    PipeHeader h;
    if (!pipeDecodeHeader(message, size, &h) || h.type < kReplyCardFirst || h.type > 281)
        return false;
    // Nothing waits: the late answer of the request that ended at its time-out (its only one).
    if (mCardOutstanding.load() == 0) return mCardTimedOut.exchange(false);
    return tarvoReplyEvent(h.type) != mCardPendingEvent.load();
}

int TarvoClient::parseReply(const uint8_t* message, size_t size) {
    PipeHeader h;
    if (!pipeDecodeHeader(message, size, &h)) return 0;
    int event = 0;
    if (!parsePayload(h.type, message + kPipeHeaderSize, h.length, &event)) return 0;
    // The answers to the hello: online, the store information, a system status.
    if (h.type == 257 || h.type == 259 || h.type == 263 || h.type == 264) mGreeted.store(true);
    return event;
}

void TarvoClient::clearReply(int event) {
    TarvoReplies& r = mReplies;
    switch (event) {
    case 2: memset(r.storeInfo, 0, sizeof r.storeInfo); break;
    case 3:
        memset(r.storeInfo, 0, sizeof r.storeInfo);
        r.news.clear();
        r.newsFlag = -1;
        break;
    case 4:
        mSystemStatus.store(0);
        copyText(slot(kTarvoKindSystem), kTarvoTextSlot, kEmptyText);
        break;
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 33: case 36:
        dropCardResult();
        copyText(slot(kTarvoKindCard), kTarvoTextSlot, kEmptyText);
        break;
    case 14: memset(r.serverVersion, 0, sizeof r.serverVersion); break;
    case 15:
        r.rankingCode = 0;
        r.ranking = {};
        r.rankingData.clear();
        copyText(slot(kTarvoKindRanking), kTarvoTextSlot, kEmptyText);
        break;
    case 16:
        r.networkData.clear();
        r.networkInfo = {-1, nullptr};
        break;
    case 17: r.address = {}; break;
    case 18: memset(r.event18, 0, sizeof r.event18); break;
    case 19: memset(r.maintenance, 0, sizeof r.maintenance); break;
    case 20: memset(r.networkConfig, 0, sizeof r.networkConfig); break;
    case 22:
    case 29:
        r.notices.clear();
        r.noticeCount = -1;
        break;
    case 34: r.event34 = 0; break;
    case 35:
        r.event35Data.clear();
        memset(r.event35Text, 0, sizeof r.event35Text);
        r.event35ValueA = r.event35ValueB = 0;
        r.event35Code = -1;
        break;
    case 37: r.event37 = 0; break;
    case 38: r.income[0] = r.income[1] = 0; break;
    case 42:
        r.eventData.clear();
        r.eventDataCount = 0;
        break;
    case 43: r.event43 = 0; break;
    case 44:
        r.event44.clear();
        r.event44Count = -1;
        break;
    default:
        mLastError.store(0);
        copyText(slot(kTarvoKindSystemError), kTarvoTextSlot, kEmptyText);
        break;
    }
}

void TarvoClient::onPipeStatus(int, uint32_t, void* argument) {
    static_cast<TarvoClient*>(argument)->onPipeClosed();
}

void TarvoClient::onPipeClosed() {
    mReady.store(0);
    mStoreValue.store(0);
    mCardOutstanding.store(0);
    mCardTimedOut.store(false);
    mMaintenance.store(0);
    // Reported on the dispatcher thread, so that callbacks never run on two threads at once.
    mPendingLosses.fetch_add(1);
}

void TarvoClient::checkCardAnswer() {
    if (mCardOutstanding.load() == 0) return;
    if (uint32_t(nowMs() - mCardPendingSince.load()) < mSettings.cardAnswerTimeoutMs) return;
    int32_t expected = 1;
    if (!mCardOutstanding.compare_exchange_strong(expected, 0)) return;
    mCardTimedOut.store(true);
    const int event = mCardPendingEvent.load();
    dropCardResult();
    mReplies.cardCode = kTarvoCardNoAnswer;
    mReplies.card.data = mEmpty;
    setText(kTarvoKindCard, kTarvoCardNoAnswer);
    notify(event);
    clearReply(event);
}

void TarvoClient::checkHelloAnswer() {
    if (mGreeted.load() || !mPipe.isConnected(0)) return;
    if (uint32_t(nowMs() - mConnectedSince.load()) >= mSettings.helloTimeoutMs)
        mPipe.endConnection(0);
}

void TarvoClient::dispatcherThread() {
    os::setThreadName("tarvo dispatch");
    std::vector<uint8_t> message;
    while (!mDispatcherStop.load()) {
        mPipe.waitReceived(kDispatchSliceMs);
        if (mPipe.takeReceived(&message) && mPipe.isConnected(0) &&
            !isStrayCardAnswer(message.data(), message.size())) {
            const int event = parseReply(message.data(), message.size());
            if (event != 0) {
                notify(event);
                clearReply(event);
            } else {
                mPipe.endConnection(0);  // a reply that breaks the protocol
            }
        }
        reportPipeLosses();
        reportRefusals();
        checkCardAnswer();
        checkHelloAnswer();
    }
    reportPipeLosses();
}

void TarvoClient::reportPipeLosses() {
    while (mPendingLosses.load() > 0) {
        mPendingLosses.fetch_sub(1);
        mSystemStatus.store(static_cast<int32_t>(kTarvoStatusNotInitialised));
        setText(kTarvoKindSystem, kTarvoStatusNotInitialised);
        if (mCallback) mCallback(0, 4, nullptr);
    }
}
