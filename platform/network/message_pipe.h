// MessagePipe: the message transport to the network service, over a local sequenced-packet
// socket (AF_UNIX, SOCK_SEQPACKET), one packet per piece of a message. Client mode connects to
// an existing socket; server mode listens and serves up to n peers. Each instance has a reader
// and a writer thread; two MessageRing queues carry whole messages between them and the owner.
//
// Every wait is bounded: connecting fails at once when nobody listens; a write the peer does not
// take within writeTimeoutMs fails the connection; a long message whose next piece does not come
// within pieceTimeoutMs (on the settings' clock) is dropped; the send lock is taken within
// lockTimeoutMs or the push reports the ring busy. Threads stop through an atomic flag and are
// joined by close().
//
// A message the peer breaks (a packet longer than a piece, a length over the limit or not met,
// pieces that stop) is dropped; with endOnBrokenMessage it ends the connection instead, as a
// lost peer does, with the last error kErrorBadMessage.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/network/pipe_message.h"
#include "platform/network/timed_lock.h"

// A bounded double-ended queue of whole messages (7 at most). The newest is added at the front;
// the oldest is taken from the back. Each stored copy is one byte longer than the message and
// zero-filled. Thread-safe.
class MessageRing {
public:
    static constexpr uint32_t kCapacity = 8;

    MessageRing() = default;
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    // Copies the message in; false when the ring is full or the message is empty.
    bool pushFront(const void* data, uint32_t length);
    bool pushBack(const void* data, uint32_t length);
    // The message and its length (0 and null when there is none). The pointer stays valid until
    // that message is popped.
    const uint8_t* peekOldest(uint32_t* length) const;
    const uint8_t* peekNewest(uint32_t* length) const;
    // False when there is nothing to remove.
    bool popOldest();
    bool popNewest();
    uint32_t count() const;
    void clear();

private:
    struct Slot {
        uint32_t length = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    static void fill(Slot& slot, const void* data, uint32_t length);

    mutable std::mutex mLock;
    Slot mSlots[kCapacity];
    uint32_t mFront = 0;
    uint32_t mBack = 0;
};

struct MessagePipeOptions {
    uint32_t writeTimeoutMs = 2000;   // real time a peer may keep a write waiting
    uint32_t pieceTimeoutMs = 5000;   // clock time between the pieces of a long message
    uint32_t lockTimeoutMs = 1000;    // longest wait for the send or receive lock
    uint32_t acceptWaitMs = 500;      // server mode: one wait for a peer
    size_t messageLimit = kPipeMessageLimit;
    bool endOnBrokenMessage = false;    // a broken message ends the connection
    std::function<uint32_t()> clockMs;  // empty: os::milliseconds
};

class MessagePipe {
public:
    static constexpr int kModeServer = 0;
    static constexpr int kModeClient = 1;
    // Codes stored as the last error.
    static constexpr uint32_t kErrorBrokenPipe = 109;
    static constexpr uint32_t kErrorTimeout = 1460;
    static constexpr uint32_t kErrorNotFound = 2;
    static constexpr uint32_t kErrorRefused = 1225;
    static constexpr uint32_t kErrorFailed = 31;
    static constexpr uint32_t kErrorBadMessage = 13;

    // Called as callback(which, lastError, argument) when a reader (0) or writer (1) loop ends.
    using StatusCallback = void (*)(int which, uint32_t lastError, void* argument);

    MessagePipe();
    ~MessagePipe();
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;

    // Takes effect at the next open.
    void setOptions(const MessagePipeOptions& options) { mOptions = options; }

    // `name` is the socket's path. True when the endpoint and its threads are up; on false the
    // caller closes the endpoint.
    bool open(int mode, int count, const char* name, StatusCallback callback, void* argument);
    // Stops, joins and releases everything; may be called more than once.
    void close();

    // Owner side. pushSend: 1 queued, 2 ring full or send lock busy.
    int pushSend(const void* data, uint32_t length);
    // Takes the oldest received message into *out; false when there is none.
    bool takeReceived(std::vector<uint8_t>* out);
    // Waits (real time, bounded) until a message was received or the pipe was stopped.
    void waitReceived(uint32_t timeoutMs);

    MessageRing& receiveRing() { return mReceive; }
    MessageRing& sendRing() { return mSend; }

    int getInstanceCount() const { return mCount; }
    bool isConnected(int i) const;
    void setConnected(int i, bool connected);
    // Shuts instance i's connection down: its loops end and report as for a lost peer.
    void endConnection(int i);
    int getHandle(int i) const;
    uint32_t getLastError() const { return mLastError.load(); }
    int getMode() const { return mMode; }
    // Long messages given up (pieces late, length lies, oversized) since open.
    uint32_t getDroppedCount() const { return mDropped.load(); }
    // Times a write had to wait for the peer to take more.
    uint32_t getWriteWaitCount() const { return mWriteWaits.load(); }
    // True while a long message waits for its next piece.
    bool isAssembling() const { return mAssembling.load(); }

private:
    struct Instance;

    uint32_t nowMs() const;
    void readerThread(int index);
    void writerThread(int index);
    bool readLoop(Instance& in);
    bool writeLoop();
    bool writeMessage(int fd, const uint8_t* data, size_t size);
    bool acceptPeer(Instance& in);
    void disconnect(Instance& in);

    MessageRing mReceive;
    MessageRing mSend;
    TimedLock mReceiveLock;
    TimedLock mSendLock;
    int mMode = kModeServer;
    std::unique_ptr<Instance[]> mInstances;
    int mCount = 0;
    StatusCallback mCallback = nullptr;
    void* mArgument = nullptr;
    std::atomic<uint32_t> mLastError{0};
    std::atomic<bool> mStop{false};
    std::atomic<uint32_t> mDropped{0};
    std::atomic<bool> mAssembling{false};
    std::atomic<uint32_t> mWriteWaits{0};
    int mListenFd = -1;
    std::string mPath;
    MessagePipeOptions mOptions;
    std::mutex mWakeLock;
    std::condition_variable mSendWake;
    std::condition_variable mReceiveWake;
};
