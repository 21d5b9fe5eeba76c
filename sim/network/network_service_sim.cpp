#include "sim/network/network_service_sim.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/network/pipe_message.h"

namespace sim {

namespace {

constexpr int kPollMs = 20;
constexpr int kWriteTimeoutMs = 2000;
constexpr uint32_t kHello = 1;
constexpr uint32_t kGoodbye = 255;

class Body {
public:
    Body& u32(uint32_t v) {
        const size_t at = mBytes.size();
        mBytes.resize(at + 4);
        pipeWriteU32(&mBytes[at], v);
        return *this;
    }
    Body& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // `text` in a zero-filled field of `field` bytes (cut to field - 1).
    Body& text(const std::string& s, size_t field) {
        const size_t at = mBytes.size();
        mBytes.resize(at + field, 0);
        memcpy(&mBytes[at], s.data(), std::min(s.size(), field - 1));
        return *this;
    }
    Body& bytes(const std::string& s) {
        mBytes.insert(mBytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> take() { return std::move(mBytes); }

private:
    std::vector<uint8_t> mBytes;
};

std::string cardIdOf(const std::vector<uint8_t>& payload, size_t at) {
    if (payload.size() < at + 16) return std::string();
    return std::string(reinterpret_cast<const char*>(payload.data() + at), 16);
}

}  // namespace

std::string cardSessionXml(const std::string& cardId, int32_t remaining) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n"
           "  <session id=\"S" + cardId + "\" status=\"open\"/>\n"
           "  <card id=\"" + cardId + "\" remaining=\"" + std::to_string(remaining) + "\">\n"
           "    <detail kind=\"profile\" name=\"PLAYER\" wins=\"12\" losses=\"3\"/>\n"
           "    <detail kind=\"fighter\" id=\"7\" level=\"4\"/>\n"
           "  </card>\n</response>\n";
}

std::string rankingXml(int32_t entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ranking>\n";
    for (int32_t i = 1; i <= entries; ++i)
        xml += "  <entry rank=\"" + std::to_string(i) + "\" name=\"PLAYER" + std::to_string(i) +
               "\" score=\"" + std::to_string(100000 - i * 1000) + "\"/>\n";
    return xml + "</ranking>\n";
}

NetworkServiceSim::NetworkServiceSim(const TarvoSettings& settings)
    : mPath(tarvoSocketPath(settings)) {}

NetworkServiceSim::~NetworkServiceSim() { stop(); }

bool NetworkServiceSim::start() {
    if (mRunning.load()) return true;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (mPath.empty() || mPath.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, mPath.data(), mPath.size());
    unlink(mPath.c_str());
    mListenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mListenFd < 0 || bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(mListenFd, 4) != 0) {
        if (mListenFd >= 0) ::close(mListenFd);
        mListenFd = -1;
        return false;
    }
    mStalled.store(false);
    mRunning.store(true);
    mThread = std::thread([this] { serve(); });
    return true;
}

void NetworkServiceSim::stop() {
    if (!mRunning.exchange(false)) return;
    mThread.join();
    {
        std::lock_guard<std::mutex> l(mSendLock);
        closeClientLocked();
    }
    ::close(mListenFd);
    mListenFd = -1;
    unlink(mPath.c_str());
}

void NetworkServiceSim::closeClientLocked() {
    const int fd = mClientFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void NetworkServiceSim::dropClient() {
    std::lock_guard<std::mutex> l(mSendLock);
    const int fd = mClientFd.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);  // the service thread sees the end and closes it
}

bool NetworkServiceSim::waitForClient(uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!hasClient()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<NetworkServiceSim::Request> NetworkServiceSim::getRequests() {
    std::lock_guard<std::mutex> l(mLock);
    return mRequests;
}

size_t NetworkServiceSim::countRequests(uint32_t type) {
    std::lock_guard<std::mutex> l(mLock);
    size_t n = 0;
    for (const Request& r : mRequests) n += r.type == type;
    return n;
}

bool NetworkServiceSim::waitForRequest(uint32_t type, uint32_t timeoutMs, Request* out) {
    std::unique_lock<std::mutex> l(mLock);
    const Request* found = nullptr;
    const bool ok = mChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = mRequests.rbegin(); it != mRequests.rend(); ++it)
            if (it->type == type) {
                found = &*it;
                return true;
            }
        return false;
    });
    if (ok && out) *out = *found;
    return ok;
}

bool NetworkServiceSim::writeMessage(const std::vector<uint8_t>& m) {
    const int fd = mClientFd.load();
    if (fd < 0) return false;
    size_t offset = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (offset < m.size()) {
        const size_t piece = std::min(m.size() - offset, kPipePieceSize);
        const ssize_t n = send(fd, m.data() + offset, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ssize_t(piece)) {
            offset += piece;
            continue;
        }
        if (n >= 0 || (errno != EAGAIN && errno != EINTR) ||
            std::chrono::steady_clock::now() >= end)
            return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kPollMs);
    }
    return true;
}

bool NetworkServiceSim::sendMessage(uint32_t type, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> l(mSendLock);
    return writeMessage(pipeBuildMessage(type, payload.data(), payload.size()));
}

bool NetworkServiceSim::sendPacket(const void* data, size_t size) {
    std::lock_guard<std::mutex> l(mSendLock);
    const int fd = mClientFd.load();
    return fd >= 0 && send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(size);
}

void NetworkServiceSim::sendReply(const Request& reply) {
    std::vector<uint8_t> m =
        pipeBuildMessage(reply.type, reply.payload.data(), reply.payload.size());
    switch (mFault.load()) {
    case Fault::kSlow:
        std::this_thread::sleep_for(std::chrono::milliseconds(mSlowMs.load()));
        break;
    case Fault::kStallMidMessage: {
        if (mStalled.exchange(true)) return;
        // A long message of which only the first piece is ever sent.
        m.resize(std::max<size_t>(m.size(), 3 * kPipePieceSize));
        pipeWriteU32(m.data() + 4, static_cast<uint32_t>(m.size() - kPipeHeaderSize));
        sendPacket(m.data(), kPipePieceSize);
        return;
    }
    case Fault::kMalformedHeader:
        pipeWriteU32(m.data() + 4, static_cast<uint32_t>(m.size() - kPipeHeaderSize - 1));
        break;
    case Fault::kLengthTooLarge:
        pipeWriteU32(m.data() + 4, 0xFFFFFFF0u);
        break;
    case Fault::kUnknownType: pipeWriteU32(m.data(), kUnknownReply); break;
    case Fault::kRandomBytes: {
        // Up to three packets of up to two pieces each.
        std::lock_guard<std::mutex> l(mSendLock);
        const int fd = mClientFd.load();
        for (uint32_t n = mRandom() % 3 + 1; n > 0 && fd >= 0; --n) {
            std::vector<uint8_t> packet(mRandom() % (2 * kPipePieceSize) + 1);
            for (uint8_t& b : packet) b = uint8_t(mRandom());
            send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        return;
    }
    default: break;
    }
    std::lock_guard<std::mutex> l(mSendLock);
    writeMessage(m);
}

void NetworkServiceSim::setCardReply(std::function<CardReply(const Request&)> reply) {
    std::lock_guard<std::mutex> l(mBodyLock);
    mCardReply = std::move(reply);
}

NetworkServiceSim::Request NetworkServiceSim::replyFor(const Request& q) const {
    const bool offline = mOffline.load();
    const int32_t code = mResultCode.load();
    Body b;
    if (tarvoCardReplyType(q.type) != 0) {
        const std::string id = cardIdOf(q.payload, q.type == 13 || q.type == 14 ? 16 : 0);
        if (offline) return {tarvoCardReplyType(q.type), b.i32(31).i32(0).i32(0).u32(0).take()};
        CardReply r{code, cardSessionXml(id, 50)};
        {
            std::lock_guard<std::mutex> l(mBodyLock);
            if (mCardReply) r = mCardReply(q);
        }
        const std::string& xml = r.body;
        b.i32(r.code).i32(50).i32(static_cast<int32_t>(q.type));
        b.u32(uint32_t(xml.size())).bytes(xml);
        return {tarvoCardReplyType(q.type), b.take()};
    }
    switch (q.type) {
    case 2: return {offline ? 0u : 270u, {}};
    case 3: {
        // The store's name and, from byte 35, its identifier text.
        b.i32(kStoreValue).text("ARENA TEST STORE", 31).text("STORE-4711", 85);
        b.text("title=Welcome\nbody=New fighters arrive this week.\n", kTarvoNewsSize);
        return {263, b.u32(0).take()};
    }
    case 4: case 5: case 6: return {272, {}};
    case 7: return {286, b.u32(1).text("link=up\nspeed=100\n", 80).take()};
    case 19: {
        b.text("event=spring\nstart=2026-04-01\n", 1024).u32(0).i32(3).i32(1).i32(2).u32(0);
        return {290, b.take()};
    }
    case 20: {
        if (offline) return {284, b.u32(0).u32(0).take()};
        b.u32(0).u32(2 * kTarvoNetworkRecord);
        b.text("name=eth0\naddress=192.0.2.10\n", kTarvoNetworkRecord);
        b.text("name=eth1\naddress=198.51.100.7\n", kTarvoNetworkRecord);
        return {284, b.take()};
    }
    case 21:
        if (offline) return {285, b.u32(0).u32(0).take()};
        return {285, b.u32(1).u32(1).text("192.0.2.10", 32).take()};
    case 22: {
        std::vector<uint8_t> record =
            Body().text("notice=Tournament on Sunday\n", kTarvoNoticeRecord).take();
        b.u32(uint32_t(record.size()));
        Request r{265, b.take()};
        r.payload.insert(r.payload.end(), record.begin(), record.end());
        return r;
    }
    case 23:
        // 228 bytes: a DHCP word, then 32-byte texts: host name, address, mask, two name
        // servers and the gateway.
        b.u32(1).text("on", 4).text("arena-cab-01", 32).text("192.0.2.10", 32);
        b.text("255.255.255.0", 32).text("192.0.2.53", 32).text("198.51.100.53", 32);
        return {287, b.text("192.0.2.1", 64).take()};
    case 24: return {288, b.text("ARENA-NET 1.04.00", 33).take()};
    case 25: return {283, {}};
    case 26: case 27: case 38: case 39: {
        if (offline) return {282, b.i32(41).u32(0).take()};
        const std::string xml = rankingXml(3);
        return {282, b.i32(code).u32(uint32_t(xml.size())).bytes(xml).take()};
    }
    case 28: return {291, b.i32(1).take()};
    case 29: case 30: case 31: case 34: {
        const int32_t count =
            q.payload.size() >= 20 ? int32_t(pipeReadU32(q.payload.data() + 16)) : 0;
        return {292, b.i32(count).i32(static_cast<int32_t>(q.type)).take()};
    }
    case 32: return {293, {}};
    case 33: return {289, b.i32(1).take()};
    case 35: return {297, b.i32(7).take()};
    case 36: {
        std::vector<uint8_t> record(kTarvoEventDataRecord, 0);
        pipeWriteU32(record.data() + 4, 1);
        pipeWriteU32(record.data() + 16, 20260401);
        pipeWriteU32(record.data() + 20, 20260430);
        memcpy(record.data() + 24, "event=spring", 12);
        Request r{296, b.u32(uint32_t(record.size())).take()};
        r.payload.insert(r.payload.end(), record.begin(), record.end());
        return r;
    }
    case 37: return {294, {}};
    case 40: return {298, b.u32(1).u32(2).u32(1).u32(100).u32(2).u32(200).take()};
    default: return {0, {}};
    }
}

void NetworkServiceSim::handle(const Request& q) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mRequests.push_back(q);
        mChanged.notify_all();
    }
    const Fault fault = mFault.load();
    if (fault == Fault::kCloseOnRequest) {
        mFault.store(Fault::kNone);
        dropClient();
        return;
    }
    if (fault == Fault::kSilent || (fault == Fault::kStallMidMessage && mStalled.load())) return;
    if (fault != Fault::kStallMidMessage) mStalled.store(false);
    if (q.type == kHello) {
        if (!mOffline.load()) sendReply({259, {}});
        Body b;
        sendReply({264, b.i32(kStoreValue).text("ARENA TEST STORE", 31).text("STORE-4711", 85).take()});
        return;
    }
    if (q.type == kGoodbye) return;
    const Request reply = replyFor(q);
    if (reply.type != 0) sendReply(reply);
}

void NetworkServiceSim::serve() {
    PipeAssembler assembler;
    std::vector<uint8_t> piece(kPipePieceSize + 1);
    while (mRunning.load()) {
        pollfd p[2] = {{mListenFd, POLLIN, 0}, {mClientFd.load(), POLLIN | POLLRDHUP, 0}};
        if (poll(p, p[1].fd >= 0 ? 2 : 1, kPollMs) <= 0) continue;
        if (p[0].revents & POLLIN) {
            const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                std::lock_guard<std::mutex> l(mSendLock);
                closeClientLocked();  // one client at a time: the newest
                mClientFd.store(fd);
                assembler.reset();
            }
            continue;
        }
        if (p[1].fd < 0 || p[1].revents == 0) continue;
        const ssize_t n = recv(p[1].fd, piece.data(), piece.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0 || (n == 0 && (p[1].revents & (POLLHUP | POLLRDHUP | POLLERR)))) {
            std::lock_guard<std::mutex> l(mSendLock);
            closeClientLocked();
            assembler.reset();
            continue;
        }
        if (n == 0 || size_t(n) > kPipePieceSize) continue;
        if (assembler.feed(piece.data(), size_t(n)) != PipeAssembler::Result::kMessage) continue;
        const std::vector<uint8_t>& m = assembler.message();
        PipeHeader h;
        if (!pipeDecodeHeader(m.data(), m.size(), &h)) continue;
        handle({h.type, std::vector<uint8_t>(m.begin() + kPipeHeaderSize, m.end())});
    }
}

}  // namespace sim
