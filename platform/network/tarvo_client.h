// TarvoClient: the game's client of the platform's network service. It sends requests over the
// message pipe, turns every reply into an event code, stores the reply's data, calls the game's
// event callback with the code on its dispatcher thread and clears the data again when the
// callback returns.
//
// Bounds: connecting never waits for a missing service (offline at once); the request lock is
// taken within lockTimeoutMs (else the send answers 2, busy); a card request that gets no answer
// within cardAnswerTimeoutMs of the clock ends with its event and card result 32 instead of
// keeping later card requests out for ever; its answer, should it come later, is dropped, as is
// a card answer of another kind than the waiting request's. A lost pipe is reported as event 4 on
// the dispatcher thread; the client does not reconnect (close and open a new one).
//
// A service that breaks the protocol is dropped, which then reads as a lost pipe: a message
// that is cut, oversized, stalled or does not match its header, a reply too short for its type,
// or no answer to the hello (online, store information or a system status) within
// helloTimeoutMs of the clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "os/thread/thread.h"
#include "platform/network/message_pipe.h"

// Called as fn(readyFlag, eventCode, null); the result is ignored.
using TarvoEventCallback = int (*)(int32_t ready, int32_t event, void* reserved);

struct TarvoSettings {
    std::string runDirectory;  // empty: os::SingleInstance's default run directory
    std::string pipeName = "\\\\.\\pipe\\tarvo_games";
    std::string socketPath;  // non-empty: used instead of the run directory and pipe name
    uint32_t lockTimeoutMs = 1000;          // request and send locks
    uint32_t writeTimeoutMs = 2000;         // a write the service does not take
    uint32_t pieceTimeoutMs = 5000;         // clock time between pieces of a long reply
    uint32_t cardAnswerTimeoutMs = 30000;   // clock time a card request waits for its result
    uint32_t helloTimeoutMs = 10000;        // clock time the service has to answer the hello
    size_t messageLimit = kPipeMessageLimit;
    std::function<uint32_t()> clockMs;  // empty: os::milliseconds
};

// The socket path the settings name.
std::string tarvoSocketPath(const TarvoSettings& settings);

inline constexpr const char kTarvoLibraryVersion[] = "2.78 2014/05/20";
inline constexpr uint32_t kTarvoStatusMaintenance = 0x20000001;
inline constexpr uint32_t kTarvoStatusNotInitialised = 0x20000002;
inline constexpr int32_t kTarvoCardNoAnswer = 32;  // card result of an unanswered card request
inline constexpr size_t kTarvoTextSlot = 1025;
inline constexpr size_t kTarvoStoreInfoSize = 120;
inline constexpr size_t kTarvoNewsSize = 1032;
inline constexpr size_t kTarvoNoticeRecord = 2056;
inline constexpr size_t kTarvoEventDataRecord = 2112;
inline constexpr size_t kTarvoNetworkRecord = 72;
inline constexpr size_t kTarvoEmptyBlock = 2048;

// Status kinds of tarvoStatusText and their text slots.
enum TarvoStatusKind : int32_t {
    kTarvoKindSystem = 0,
    kTarvoKindCard = 2,
    kTarvoKindRanking = 3,
    kTarvoKindSystemError = 4,
};

// Text of a status code: kinds 0, 2 and 3 answer a fixed text; kind 4 (a system error code)
// writes its text into `buffer` (cut to size - 1) and answers it, or null without a buffer.
const char* tarvoStatusText(int32_t kind, uint32_t code, char* buffer, size_t size);
// Copies the text of a code into a text slot of `size` bytes (cut to size - 1).
void tarvoStatusTextInto(int32_t kind, uint32_t code, char* slot, size_t size);

// Data blocks handed out by the getters: value 1, value 2, data length and data (card result);
// data length and data (ranking); record count and records (network information).
struct TarvoCardData {
    int32_t value1;
    int32_t value2;
    int32_t length;
    const uint8_t* data;
};
struct TarvoBlob {
    int32_t length;
    const uint8_t* data;
};
struct TarvoRecords {
    int32_t count;
    const uint8_t* records;
};
struct TarvoAddress {
    int32_t flag;
    int32_t value;
    char text[32];
};
static_assert(sizeof(TarvoAddress) == 40);

// Reply data, valid inside the event callback of its event.
struct TarvoReplies {
    uint8_t storeInfo[kTarvoStoreInfoSize] = {};
    int32_t newsFlag = -1;
    std::vector<uint8_t> news;
    int32_t noticeCount = -1;
    std::vector<uint8_t> notices;
    int32_t eventDataCount = 0;
    std::vector<uint8_t> eventData;
    int32_t rankingCode = 0;
    TarvoBlob ranking = {};
    std::vector<uint8_t> rankingData;
    int32_t cardCode = 0;
    TarvoCardData card = {};
    std::vector<uint8_t> cardData;
    uint8_t event18[84] = {};
    TarvoAddress address = {};
    TarvoRecords networkInfo = {-1, nullptr};
    std::vector<uint8_t> networkData;
    uint8_t networkConfig[232] = {};
    int32_t event34 = 0;
    int32_t event35Code = -1;
    char event35Text[1024] = {};
    int32_t event35ValueA = 0;
    int32_t event35ValueB = 0;
    std::vector<uint8_t> event35Data;
    int32_t income[2] = {};
    int32_t event44Count = -1;
    std::vector<uint8_t> event44;
    char serverVersion[33] = {};
    int32_t maintenance[5] = {};
    int32_t event37 = 0;
    int32_t event43 = 0;
};

class TarvoClient {
public:
    explicit TarvoClient(TarvoEventCallback callback, const TarvoSettings& settings = {});
    ~TarvoClient();
    TarvoClient(const TarvoClient&) = delete;
    TarvoClient& operator=(const TarvoClient&) = delete;

    // True when the pipe, the dispatcher and the first two requests are in place.
    bool connect();
    // Says goodbye, closes the pipe and stops the dispatcher.
    void shutdown();

    // 1 queued, 2 send ring full or request lock busy, 0 payload missing or malformed or type
    // unknown (event 255), -1 pipe not connected (event 255). The refusal's event 255 comes on
    // the dispatcher thread as every other event (on the caller's only with no dispatcher), so
    // a sender that holds the lock its callback takes is not made to wait for itself.
    int sendRequest(uint32_t type, const void* payload, size_t length);
    // 1 queued, 2 send ring full or busy, -1 pipe not connected.
    int enqueueMessage(const void* message, uint32_t length);
    // Requests 9-18: 2 while a card request is outstanding, else as sendRequest.
    int sendCardRequest(uint32_t type, const void* payload, size_t length);

    // Stores a reply's data; answers its event code, or 0 for a malformed reply.
    int parseReply(const uint8_t* message, size_t size);
    void clearReply(int event);

    const TarvoReplies& replies() const { return mReplies; }
    const uint8_t* emptyBlock() const { return mEmpty; }
    int32_t isReady() const { return mReady.load(); }
    int32_t isMaintenance() const { return mMaintenance.load(); }
    int32_t getStoreValue() const { return mStoreValue.load(); }
    int32_t getSystemStatus() const { return mSystemStatus.load(); }
    int32_t getLastError() const { return mLastError.load(); }
    bool isCardRequestOutstanding() const { return mCardOutstanding.load() != 0; }
    int32_t getIncomeMode() const { return mIncomeMode.load(); }
    void setIncomeMode(int32_t mode) { mIncomeMode.store(mode); }
    // Text slot of a status kind (0, 2, 3 or 4).
    const char* getText(int32_t kind) const;
    // Copies the current card id into its copy slot and answers the copy.
    const char* copyCurrentCardId();
    bool isConnected() const { return mPipe.isConnected(0); }
    MessagePipe& pipe() { return mPipe; }

private:
    static void onPipeStatus(int which, uint32_t lastError, void* argument);
    void onPipeClosed();
    void dispatcherThread();
    void stopDispatcher();
    // Reports each ended pipe loop as event 4 (on the dispatcher, or after it stopped).
    void reportPipeLosses();
    // A refused send's event 255: counted for the dispatcher while it runs, else reported here.
    void refuse();
    // Reports the counted refusals as event 255 (on the dispatcher, or after it stopped).
    void reportRefusals();
    void checkCardAnswer();
    void checkHelloAnswer();
    void notify(int event);
    void setText(int32_t kind, uint32_t code);
    char* slot(int32_t kind);
    uint32_t nowMs() const;
    bool parsePayload(uint32_t type, const uint8_t* p, size_t n, int* event);
    // A card answer no waiting request asked for (see the file comment); dispatcher thread.
    bool isStrayCardAnswer(const uint8_t* message, size_t size);
    void dropCardResult();

    MessagePipe mPipe;
    TarvoEventCallback mCallback;
    TarvoSettings mSettings;
    os::Thread mDispatcher;
    std::atomic<bool> mDispatcherStop{false};
    TimedLock mRequestLock;
    std::atomic<int32_t> mLastError{0};
    bool mHasCallback;
    std::atomic<int32_t> mStoreValue{0};
    std::atomic<int32_t> mCardOutstanding{0};
    std::atomic<int32_t> mCardPendingEvent{0};
    std::atomic<uint32_t> mCardPendingSince{0};
    std::atomic<bool> mCardTimedOut{false};   // the last card request ended at its time-out
    std::atomic<uint32_t> mPendingLosses{0};  // pipe loops that ended, not yet reported
    std::atomic<uint32_t> mPendingRefusals{0};  // refused sends, not yet reported
    std::atomic<bool> mDispatching{false};      // the dispatcher runs and reports refusals
    std::atomic<bool> mGreeted{false};          // the service answered the hello
    std::atomic<uint32_t> mConnectedSince{0};
    std::mutex mValueLock;
    uint8_t mEmpty[kTarvoEmptyBlock] = {};
    TarvoReplies mReplies;
    std::atomic<int32_t> mSystemStatus{0};
    std::atomic<int32_t> mReady{0};
    std::atomic<int32_t> mMaintenance{0};
    std::atomic<int32_t> mIncomeMode{1};
    char mCardId[17] = {};
    char mCardIdCopy[17] = {};
    char mTexts[4][kTarvoTextSlot];
};

// The reply the service gives to card request `type` (9-18), 0 for other types; and the event
// code of a reply type, 255 for types without one.
uint32_t tarvoCardReplyType(uint32_t requestType);
int tarvoReplyEvent(uint32_t replyType);
// Payload size of request `type` without its variable part, and the offset of its variable
// length field (-1 for fixed-size requests); false for types that are not requests.
bool tarvoRequestLayout(uint32_t type, size_t* fixedLength, int* lengthOffset);
