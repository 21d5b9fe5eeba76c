// The platform's network service as the game's client sees it: listens on the client's socket,
// answers the hello with "online" and the store information (which makes the client ready),
// answers each request with its reply type and a plausible body (XML for card sessions, card
// details and rankings, key/value text elsewhere), and can push unsolicited events.
//
// Faults: absent (not started), slow replies, a reply stalled after its first piece, the
// connection closed at the next request, malformed headers, lengths larger than the message,
// unknown reply types, random bytes in place of replies, and silence. Offline-but-ready answers the hello with the store
// information only, and every card, ranking and network request with an offline result.
//
// All members may be called from any thread while the service runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/tarvo_client.h"

namespace sim {

class NetworkServiceSim {
public:
    enum class Fault : uint8_t {
        kNone,
        kSlow,             // each reply waits setSlowMs first
        kStallMidMessage,  // the next reply stops after its first piece; then nothing is sent
        kCloseOnRequest,   // the connection is closed when the next request arrives
        kMalformedHeader,  // replies announce one byte fewer than they carry
        kLengthTooLarge,   // replies announce far more than they carry
        kUnknownType,      // replies come as type 300
        kRandomBytes,      // each reply is replaced by packets of random bytes (seeded)
        kSilent,           // requests are recorded and not answered
    };

    struct Request {
        uint32_t type;
        std::vector<uint8_t> payload;
    };

    static constexpr int32_t kStoreValue = 4711;
    static constexpr uint32_t kUnknownReply = 300;

    explicit NetworkServiceSim(const TarvoSettings& settings);
    ~NetworkServiceSim();
    NetworkServiceSim(const NetworkServiceSim&) = delete;
    NetworkServiceSim& operator=(const NetworkServiceSim&) = delete;

    bool start();
    void stop();
    const std::string& getPath() const { return mPath; }

    void setFault(Fault fault) { mFault.store(fault); }
    void setSlowMs(uint32_t ms) { mSlowMs.store(ms); }
    void setOfflineReady(bool offline) { mOffline.store(offline); }
    // Result code of card and ranking replies (1 done).
    void setResultCode(int32_t code) { mResultCode.store(code); }
    // Result code and data text of card replies, made from the request; unset: the result
    // code above and the built-in session XML.
    struct CardReply {
        int32_t code;
        std::string body;
    };
    void setCardReply(std::function<CardReply(const Request&)> reply);

    // Sends one message to the connected client now; false without a client.
    bool sendMessage(uint32_t type, const std::vector<uint8_t>& payload);
    // Sends raw packets as they are.
    bool sendPacket(const void* data, size_t size);
    // Closes the client's connection.
    void dropClient();
    bool hasClient() const { return mClientFd.load() >= 0; }
    bool waitForClient(uint32_t timeoutMs);

    std::vector<Request> getRequests();
    // Waits (bounded) until a request of `type` arrived; copies the last one.
    bool waitForRequest(uint32_t type, uint32_t timeoutMs, Request* out = nullptr);
    size_t countRequests(uint32_t type);

    // The reply the service gives to a request (type 0: none), before faults.
    Request replyFor(const Request& request) const;

private:
    void serve();
    void handle(const Request& request);
    void sendReply(const Request& reply);
    bool writeMessage(const std::vector<uint8_t>& message);
    void closeClientLocked();

    std::string mPath;
    int mListenFd = -1;
    std::atomic<int> mClientFd{-1};
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<Fault> mFault{Fault::kNone};
    std::atomic<uint32_t> mSlowMs{0};
    std::atomic<bool> mOffline{false};
    std::atomic<bool> mStalled{false};
    std::atomic<int32_t> mResultCode{1};
    std::mt19937 mRandom{20240607};  // guarded by mSendLock
    std::mutex mSendLock;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Request> mRequests;  // guarded by mLock
    mutable std::mutex mBodyLock;
    std::function<CardReply(const Request&)> mCardReply;  // guarded by mBodyLock
};

// Bodies the service sends (exposed for tests).
std::string cardSessionXml(const std::string& cardId, int32_t remaining);
std::string rankingXml(int32_t entries);

}  // namespace sim
