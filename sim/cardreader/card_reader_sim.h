// The reader process behind the software card reader's pipe: listens on the pipe in a run
// directory, answers find-card and read-card requests for two sides from the cards placed on
// them, and can misbehave: absent (not started), silent (takes requests, answers nothing),
// garbage (answers with a message of the wrong size), a reader error, or a card taken away
// between the find and the read.
//
// All members may be called from any thread while the reader runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/rfid_reader.h"

namespace sim {

enum class CardReaderFault : uint8_t {
    kNone,
    kSilent,          // requests are read and never answered
    kGarbage,         // answers have the wrong size
    kReaderError,     // find-card answers 0xFF, read-card answers status 2
    kRemovedMidRead,  // the card leaves the side right after a find-card reported it
};

class CardReaderSim {
public:
    explicit CardReaderSim(const RFIDPipeSettings& settings);
    ~CardReaderSim();
    CardReaderSim(const CardReaderSim&) = delete;
    CardReaderSim& operator=(const CardReaderSim&) = delete;

    // Creates the pipe and starts serving; false when the run directory or pipe is unusable.
    bool start();
    void stop();
    const std::string& getRunDirectory() const { return mRunDir; }

    // Places a card (id and 16 bytes of data, the data starting with the id) on a side.
    void placeCard(int side, const uint8_t (&id)[kCardIdSize],
                   const uint8_t (&data)[kCardDataSize]);
    void removeCard(int side);
    bool hasCard(int side);
    // Faults apply to the next `count` requests (negative: for ever).
    void inject(CardReaderFault fault, int count = -1);

    // Requests served so far (find-card and read-card), and the requests of other shapes.
    struct Request {
        uint8_t command;
        uint8_t side;
        uint8_t id[kCardIdSize];  // read-card's target id
    };
    std::vector<Request> getRequests();
    size_t getMalformedCount() const { return mMalformed.load(); }
    // Waits (bounded) until at least `count` requests have arrived.
    bool waitForRequests(size_t count, uint32_t timeoutMs);

private:
    struct Side {
        bool present = false;
        uint8_t id[kCardIdSize] = {};
        uint8_t data[kCardDataSize] = {};
    };
    struct State;
    void serve();
    // The reply to one request; empty when none goes out.
    std::vector<uint8_t> answer(const uint8_t* request, size_t size);
    CardReaderFault takeFault();

    RFIDPipeSettings mSettings;
    std::string mRunDir;
    State* mpState = nullptr;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<size_t> mMalformed{0};
    std::mutex mLock;
    std::condition_variable mChanged;
    Side mSide[2];
    CardReaderFault mFault = CardReaderFault::kNone;
    int mFaultCount = 0;
    std::vector<Request> mRequests;
};

}  // namespace sim
