/*
 * Carries whole messages over local sockets, as a client with one connection or a server with
 * several instances. Each instance has a reader and a writer thread. pushSend() queues a message
 * that a writer cuts into pieces and sends to the connected peers; the readers put arriving pieces
 * together and queue the messages for takeReceived(). Both queues are shared by all instances.
 * Waits in the threads are cut into short slices, so that close() can set mStop, join the threads
 * and then free the sockets and queues.
 */
#include "platform/network/message_pipe.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "os/ipc/ipc.h"
#include "os/thread/thread.h"
#include "os/time/clock.h"

namespace {

constexpr int kPollSliceMs = 50;  // longest a pipe thread goes without looking at the stop flag

// Maps errno to the pipe's error codes. EAGAIN counts as refused because a non-blocking connect to
// a local socket reports a full backlog that way.
uint32_t errorOf(int err) {
    switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN: return MessagePipe::kErrorBrokenPipe;
    case ENOENT: return MessagePipe::kErrorNotFound;
    case ECONNREFUSED:
    case EAGAIN: return MessagePipe::kErrorRefused;
    case ETIMEDOUT: return MessagePipe::kErrorTimeout;
    default: return MessagePipe::kErrorFailed;
    }
}

}  // namespace

// --- MessageRing ------------------------------------------------------------------------------

void MessageRing::fill(Slot& slot, const void* data, uint32_t length) {
    // One byte more than the message, zeroed, so a zero follows the data. The size_t keeps the sum
    // from wrapping at the largest uint32_t.
    slot.data.reset(new uint8_t[size_t(length) + 1]());
    memcpy(slot.data.get(), data, length);
    slot.length = length;
}

// Adds the newest message. mFront points at the newest slot, so it steps back first; from an empty
// ring at 0 it goes to kCapacity - 1. The mask needs a kCapacity that is a power of two.
bool MessageRing::pushFront(const void* data, uint32_t length) {
    if (data == nullptr || length == 0) return false;
    std::lock_guard<std::mutex> l(mLock);
    // One slot stays free, since equal indexes mean an empty ring.
    if (((mBack - mFront) & (kCapacity - 1)) >= kCapacity - 1) return false;
    mFront = (mFront - 1) & (kCapacity - 1);
    fill(mSlots[mFront], data, length);
    return true;
}

// Puts the message at the oldest end, so it is the next one popOldest() takes. mBack is one past
// the oldest slot, hence filled first and moved after.
bool MessageRing::pushBack(const void* data, uint32_t length) {
    if (data == nullptr || length == 0) return false;
    std::lock_guard<std::mutex> l(mLock);
    if (((mBack - mFront) & (kCapacity - 1)) >= kCapacity - 1) return false;
    fill(mSlots[mBack], data, length);
    mBack = (mBack + 1) & (kCapacity - 1);
    return true;
}

// The pointer refers to the slot's own storage and is used after this lock is released, so nobody
// may pop or clear the slot until the caller is done. takeReceived() and writeLoop() hold their
// own timed lock across peek and pop for this.
const uint8_t* MessageRing::peekOldest(uint32_t* length) const {
    std::lock_guard<std::mutex> l(mLock);
    const Slot& s = mSlots[(mBack - 1) & (kCapacity - 1)];
    const bool present = mBack != mFront && s.length != 0 && s.data;
    if (length) *length = present ? s.length : 0;
    return present ? s.data.get() : nullptr;
}

const uint8_t* MessageRing::peekNewest(uint32_t* length) const {
    std::lock_guard<std::mutex> l(mLock);
    const Slot& s = mSlots[mFront];
    const bool present = mBack != mFront && s.length != 0 && s.data;
    if (length) *length = present ? s.length : 0;
    return present ? s.data.get() : nullptr;
}

bool MessageRing::popOldest() {
    std::lock_guard<std::mutex> l(mLock);
    if (mBack == mFront) return false;
    mBack = (mBack - 1) & (kCapacity - 1);
    // Assigning an empty slot frees the message at once rather than when the slot is next used.
    mSlots[mBack] = Slot();
    return true;
}

bool MessageRing::popNewest() {
    std::lock_guard<std::mutex> l(mLock);
    if (mBack == mFront) return false;
    mSlots[mFront] = Slot();
    mFront = (mFront + 1) & (kCapacity - 1);
    return true;
}

uint32_t MessageRing::count() const {
    std::lock_guard<std::mutex> l(mLock);
    return (mBack - mFront) & (kCapacity - 1);
}

void MessageRing::clear() {
    std::lock_guard<std::mutex> l(mLock);
    for (Slot& s : mSlots) s = Slot();
    mFront = mBack = 0;
}

// --- MessagePipe ------------------------------------------------------------------------------

struct MessagePipe::Instance {
    std::atomic<int> fd{-1};
    std::atomic<bool> connected{false};
    os::Thread reader;
    os::Thread writer;
};

MessagePipe::MessagePipe() = default;

MessagePipe::~MessagePipe() { close(); }

uint32_t MessagePipe::nowMs() const {
    return mOptions.clockMs ? mOptions.clockMs() : os::milliseconds();
}

// Starts anew after closing whatever was open. A client has one instance whatever the count says.
// A missing name or a server count below 1 fails with the last error still 0; socket and thread
// failures set it.
bool MessagePipe::open(int mode, int count, const char* name, StatusCallback callback,
                       void* argument) {
    close();
    mStop.store(false);
    mLastError.store(0);
    mDropped.store(0);
    mMode = mode == kModeClient ? kModeClient : kModeServer;
    const int n = mMode == kModeClient ? 1 : count;
    if (n < 1 || name == nullptr) return false;
    mInstances.reset(new (std::nothrow) Instance[n]);
    if (!mInstances) return false;
    mCount = n;
    mCallback = callback;
    mArgument = argument;
    mPath = name;
    if (mMode == kModeClient) {
        // Non-blocking connect: a missing or busy service fails at once.
        const int fd = os::connectLocalSocket(mPath);
        if (fd < 0) {
            mLastError.store(errno == ENAMETOOLONG ? kErrorNotFound : errorOf(errno));
            return false;
        }
        mInstances[0].fd.store(fd);
        mInstances[0].connected.store(true);
    } else {
        mListenFd = os::listenLocalSocket(mPath, n);
        if (mListenFd < 0) {
            mLastError.store(errno == ENAMETOOLONG ? kErrorNotFound : errorOf(errno));
            return false;
        }
    }
    for (int i = 0; i < mCount; ++i) {
        Instance& in = mInstances[i];
        if (!in.reader.create([this, i] { readerThread(i); return 0u; }) ||
            !in.writer.create([this, i] { writerThread(i); return 0u; })) {
            mLastError.store(kErrorFailed);
            return false;
        }
    }
    return true;
}

// Can be called repeatedly, also before any open(). The threads use the sockets, instances and
// queues, so these are freed after the joins. A status callback must not call it, as it would join
// the thread it runs on.
void MessagePipe::close() {
    mStop.store(true);
    {
        std::lock_guard<std::mutex> l(mWakeLock);
        mSendWake.notify_all();
        mReceiveWake.notify_all();
    }
    for (int i = 0; i < mCount; ++i) {
        Instance& in = mInstances[i];
        if (in.reader.valid()) in.reader.join();
        if (in.writer.valid()) in.writer.join();
        in.reader = os::Thread();
        in.writer = os::Thread();
        const int fd = in.fd.exchange(-1);
        if (fd >= 0) ::close(fd);
        in.connected.store(false);
    }
    if (mListenFd >= 0) {
        ::close(mListenFd);
        mListenFd = -1;
        unlink(mPath.c_str());
    }
    mInstances.reset();
    mCount = 0;
    mMode = kModeServer;
    mSend.clear();
    mReceive.clear();
}

bool MessagePipe::isConnected(int i) const {
    return i >= 0 && i < mCount && mInstances && mInstances[i].connected.load();
}

void MessagePipe::setConnected(int i, bool connected) {
    if (i >= 0 && i < mCount && mInstances) mInstances[i].connected.store(connected);
}

void MessagePipe::endConnection(int i) {
    const int fd = getHandle(i);
    // Shut down, not closed: the descriptor belongs to the instance, and its reader wakes on the
    // hang-up and ends the connection itself.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

int MessagePipe::getHandle(int i) const {
    return i >= 0 && i < mCount && mInstances ? mInstances[i].fd.load() : -1;
}

// Returns 1 when queued, 2 when the lock isn't had in time, the ring is full or the message is
// null or empty.
int MessagePipe::pushSend(const void* data, uint32_t length) {
    TimedGuard l(mSendLock, mOptions.lockTimeoutMs);
    if (!l.owns()) return 2;
    if (!mSend.pushFront(data, length)) return 2;
    l.unlock();
    // Notifying under mWakeLock, after the push, means a writer that has just found the ring empty
    // is already waiting and gets the wake-up.
    std::lock_guard<std::mutex> w(mWakeLock);
    mSendWake.notify_all();
    return 1;
}

bool MessagePipe::takeReceived(std::vector<uint8_t>* out) {
    TimedGuard l(mReceiveLock, mOptions.lockTimeoutMs);
    if (!l.owns()) return false;
    uint32_t length = 0;
    const uint8_t* m = mReceive.peekOldest(&length);
    if (m == nullptr) {
        mReceive.popOldest();  // a slot without a message counts as absent
        return false;
    }
    out->assign(m, m + length);
    mReceive.popOldest();
    return true;
}

void MessagePipe::waitReceived(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> l(mWakeLock);
    mReceiveWake.wait_for(l, std::chrono::milliseconds(timeoutMs),
                          [this] { return mStop.load() || mReceive.count() > 0; });
}

void MessagePipe::disconnect(Instance& in) {
    in.connected.store(false);
    // The exchange lets this run twice for one connection: the second call gets -1 and closes
    // nothing.
    const int fd = in.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

bool MessagePipe::acceptPeer(Instance& in) {
    pollfd p{mListenFd, POLLIN, 0};
    // With acceptWaitMs at 200 the wait is still 50 ms, so the reader looks at mStop between
    // tries.
    if (poll(&p, 1, static_cast<int>(std::min<uint32_t>(mOptions.acceptWaitMs, kPollSliceMs))) <= 0)
        return false;
    const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    // Stored before connected, so that a writer which sees the flag finds the descriptor.
    in.fd.store(fd);
    in.connected.store(true);
    return true;
}

// A server's reader accepts a peer, reads until that connection ends, frees it and accepts the
// next. A client's has the one connection made by open() and leaves when it ends.
void MessagePipe::readerThread(int index) {
    os::setThreadName("pipe reader");
    Instance& in = mInstances[index];
    bool looped = false;
    while (!mStop.load()) {
        if (mMode == kModeClient || in.connected.load()) {
            looped = true;
            mLastError.store(0);
            if (!readLoop(in)) {
                if (mMode == kModeClient) break;
                disconnect(in);
            }
        } else {
            acceptPeer(in);
        }
    }
    // As for the writer: a client's reader reports its end once even if it never ran.
    if (!looped && mMode == kModeClient && mCallback) mCallback(0, mLastError.load(), mArgument);
    in.connected.store(false);
    if (mMode != kModeClient) disconnect(in);
}

bool MessagePipe::readLoop(Instance& in) {
    PipeAssembler assembler(mOptions.messageLimit);
    // The spare byte tells a packet longer than a piece from one of exactly kPipePieceSize, as
    // recv() cuts a packet to the space given.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPipePieceSize + 1]);
    uint32_t lastPiece = nowMs();
    bool ok = true;
    // Counts a broken message; true when it ends the connection.
    auto broken = [&] {
        assembler.reset();
        mDropped.fetch_add(1);
        mAssembling.store(false);
        if (!mOptions.endOnBrokenMessage) return false;
        mLastError.store(kErrorBadMessage);
        shutdown(in.fd.load(), SHUT_RDWR);  // the peer hears of it at once
        ok = false;
        return true;
    };
    while (!mStop.load()) {
        pollfd p{in.fd.load(), POLLIN | POLLRDHUP, 0};
        const int r = poll(&p, 1, kPollSliceMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            mLastError.store(errorOf(errno));
            ok = false;
            break;
        }
        if (r == 0) {
            // The time runs from the last piece, not from the start of the message. The unsigned
            // difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
            if (assembler.isCollecting() &&
                uint32_t(nowMs() - lastPiece) >= mOptions.pieceTimeoutMs && broken())
                break;
            continue;
        }
        const ssize_t n = recv(p.fd, piece.get(), kPipePieceSize + 1, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            mLastError.store(errorOf(errno));
            ok = false;
            break;
        }
        // Nothing read and a hang-up is the peer's end. Zero without a hang-up is taken as an
        // empty packet and ignored below.
        if (n == 0 && (p.revents & (POLLHUP | POLLRDHUP))) {
            mLastError.store(kErrorBrokenPipe);
            ok = false;
            break;
        }
        if (n == 0) continue;
        if (size_t(n) > kPipePieceSize) {  // not a piece of ours: the packet was cut
            if (broken()) break;
            continue;
        }
        lastPiece = nowMs();
        const PipeAssembler::Result res = assembler.feed(piece.get(), size_t(n));
        // An oversized message ends the connection at its first piece; else it is skipped.
        if (res == PipeAssembler::Result::kDropped ||
            (assembler.isSkipping() && mOptions.endOnBrokenMessage)) {
            if (broken()) break;
            continue;
        }
        mAssembling.store(assembler.isCollecting());
        if (res != PipeAssembler::Result::kMessage) continue;
        const std::vector<uint8_t>& m = assembler.message();
        TimedGuard l(mReceiveLock, mOptions.lockTimeoutMs);
        if (l.owns()) {
            // A full ring drops the message.
            mReceive.pushFront(m.data(), static_cast<uint32_t>(m.size()));
            l.unlock();
            std::lock_guard<std::mutex> w(mWakeLock);
            mReceiveWake.notify_all();
        }
    }
    in.connected.store(false);
    mAssembling.store(false);
    // The first argument tells the two ends apart: 0 from a reader, 1 from a writer.
    if (mCallback) mCallback(0, mLastError.load(), mArgument);
    return ok;
}

void MessagePipe::writerThread(int index) {
    os::setThreadName("pipe writer");
    Instance& in = mInstances[index];
    bool looped = false;
    while (!mStop.load()) {
        if (mMode == kModeClient || in.connected.load()) {
            looped = true;
            if (!writeLoop()) {
                if (mMode == kModeClient) break;
                // The reader sees the shut-down socket and frees the instance.
                const int fd = in.fd.load();
                if (fd >= 0) shutdown(fd, SHUT_RDWR);
            }
        }
        std::unique_lock<std::mutex> l(mWakeLock);
        mSendWake.wait_for(l, std::chrono::milliseconds(kPollSliceMs),
                           [this] { return mStop.load(); });
    }
    // A client closed before its writer got to run still hears of the writer's end, once.
    if (!looped && mMode == kModeClient && mCallback) mCallback(1, mLastError.load(), mArgument);
    in.connected.store(false);
}

// Takes the oldest message, copies it out of the ring and sends it to each connected instance.
// Ends on a failed write or a stop; messages still queued at a stop are cleared by close().
bool MessagePipe::writeLoop() {
    bool ok = true;
    std::vector<uint8_t> message;
    while (ok && !mStop.load()) {
        {
            TimedGuard l(mSendLock, kPollSliceMs);
            if (!l.owns()) continue;
            uint32_t length = 0;
            const uint8_t* m = mSend.peekOldest(&length);
            if (m != nullptr) message.assign(m, m + length);
            // A slot without data would be met again at each turn, so it is popped too.
            if (m != nullptr || mSend.count() > 0) mSend.popOldest();
            if (m == nullptr) {
                l.unlock();
                std::unique_lock<std::mutex> w(mWakeLock);
                mSendWake.wait_for(w, std::chrono::milliseconds(kPollSliceMs),
                                   [this] { return mStop.load() || mSend.count() > 0; });
                continue;
            }
        }
        // Written outside the send lock: a slow peer never holds up the owner's pushes.
        for (int i = 0; i < mCount && ok; ++i) {
            Instance& in = mInstances[i];
            if (mMode != kModeClient && !in.connected.load()) continue;
            ok = writeMessage(in.fd.load(), message.data(), message.size());
        }
    }
    for (int i = 0; i < mCount && mMode == kModeClient; ++i) mInstances[i].connected.store(false);
    if (mCallback) mCallback(1, mLastError.load(), mArgument);
    return ok;
}

bool MessagePipe::writeMessage(int fd, const uint8_t* data, size_t size) {
    // Fixed once, so the limit covers the whole message and not each piece. It is looked at when
    // the socket has no room or the send was interrupted.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(mOptions.writeTimeoutMs);
    size_t offset = 0;
    while (offset < size) {
        const size_t piece = std::min(size - offset, kPipePieceSize);
        const ssize_t n = send(fd, data + offset, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(piece)) {
            offset += piece;
            continue;
        }
        // A send that takes part of a piece is a failure, not progress: the rest would reach the
        // peer as a separate piece.
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            mLastError.store(n >= 0 ? kErrorFailed : errorOf(errno));
            return false;
        }
        if (mStop.load() || std::chrono::steady_clock::now() >= deadline) {
            mLastError.store(kErrorTimeout);
            return false;
        }
        mWriteWaits.fetch_add(1);
        pollfd p{fd, POLLOUT, 0};
        // Waits for room one slice at most, so that mStop and the deadline are looked at again.
        // The result isn't needed, since the next send tells.
        poll(&p, 1, kPollSliceMs);
    }
    return true;
}
