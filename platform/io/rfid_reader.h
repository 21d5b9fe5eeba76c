// Card readers: one reader object serves both sides of the cabinet, each side with its own
// request record, which the I/O object starts through its card slots and advances once per
// frame with RFIDReader::poll.
//
// RFIDReaderHW drives the two reader nodes on the JVS bus: poll queues each side's commands
// (switch byte, card, output byte) and evaluates what the previous transfers answered, which
// RFIDReader::onReply stores on the JVS worker thread. RFIDReaderSW asks a reader process over
// a local message pipe, one request and one reply per step, each bounded by a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Request kinds (RFIDRequest::kind).
inline constexpr int32_t kCardIdle = 0;
inline constexpr int32_t kCardDetect = 1;   // wait for a card, get its id
inline constexpr int32_t kCardConfirm = 2;  // get the data of a given card
inline constexpr int32_t kCardRead = 3;     // wait for a card, get its id and data

// Request results (RFIDRequest::result).
inline constexpr int32_t kCardOk = 0;
inline constexpr int32_t kCardIoError = 1;
inline constexpr int32_t kCardReaderError = 2;
inline constexpr int32_t kCardTimeout = 3;  // time-out, no card or no match
inline constexpr int32_t kCardCancelled = 4;

// Answers of the start and cancel slots.
inline constexpr int kCardStarted = 0;
inline constexpr int kCardBusy = 3;
inline constexpr int kCardNoneRunning = 4;

inline constexpr size_t kCardIdSize = 8;
inline constexpr size_t kCardDataSize = 16;

// One side's card request.
struct RFIDRequest {
    int32_t done;       // 1 when a detect or read has ended
    int32_t dataValid;  // 1 when card data was delivered or a data read was attempted
    int32_t acknowledge;
    int32_t counter;  // bus: polls since the start; pipe: polls still to wait
    uint8_t targetId[kCardIdSize];
    uint8_t cardId[kCardIdSize];
    int32_t idPresent;
    int32_t reserved;  // always 0
    uint8_t cardData[kCardDataSize];
    uint32_t startTime;  // milliseconds
    uint32_t timeout;    // milliseconds
    int32_t kind;
    int32_t result;

    void clear();
};
static_assert(sizeof(RFIDRequest) == 72);

class RFIDReader {
public:
    virtual ~RFIDReader() = default;
    // One step of the side's request; see each reader.
    virtual void poll(int side, RFIDRequest& request) = 0;
    // 0 started (or ended at once with a result), 3 when a request already runs.
    virtual int startDetect(RFIDRequest& request, uint32_t timeoutMs) = 0;
    virtual int startConfirm(RFIDRequest& request, const uint8_t* id, uint32_t timeoutMs) = 0;
    virtual int startRead(RFIDRequest& request, uint32_t timeoutMs) = 0;
    // Ends a running request with result 4 (0); 4 when none runs.
    virtual int cancel(RFIDRequest& request);
    // A reply to one of the reader's bus commands: answers the reply bytes it takes, report
    // included, or -1. `reply` points after the report byte.
    virtual int onReply(uint8_t node, const uint8_t* command, const uint8_t* reply) = 0;
};

// JVS commands of a reader node and the sizes of their replies (report byte included).
inline constexpr uint8_t kReaderSwitchCommand = 0x26;  // 0x26 0x01: the switch byte
inline constexpr uint8_t kReaderCardCommand = 0x61;    // the 24-byte card buffer
inline constexpr uint8_t kReaderOutputCommand = 0x32;  // 0x32 0x01 L: the output byte
inline constexpr uint8_t kReaderCardPresent = 0x10;
inline constexpr uint8_t kReaderError = 0x20;
inline constexpr uint8_t kReaderOutputIdle = 0x80;
inline constexpr uint8_t kReaderOutputWaiting = 0xC0;
inline constexpr size_t kReaderCardBuffer = 24;
inline constexpr size_t kReaderCardIdOffset = 8;  // id at 8-15, data at 8-23

class RFIDReaderHW final : public RFIDReader {
public:
    void poll(int side, RFIDRequest& request) override;
    int startDetect(RFIDRequest& request, uint32_t timeoutMs) override;
    int startConfirm(RFIDRequest& request, const uint8_t* id, uint32_t timeoutMs) override;
    int startRead(RFIDRequest& request, uint32_t timeoutMs) override;
    int onReply(uint8_t node, const uint8_t* command, const uint8_t* reply) override;

    // The side's reader state as last reported, and the output byte last sent.
    uint8_t getSwitchByte(int side) const { return mSide[side & 1].switchByte; }
    const uint8_t* getCardBuffer(int side) const { return mSide[side & 1].card; }
    uint8_t getOutput(int side) const { return mSide[side & 1].output; }

private:
    int startWaiting(RFIDRequest& request, int32_t kind, uint32_t timeoutMs);

    struct Side {
        uint32_t switchByte = 0;
        uint8_t card[kReaderCardBuffer] = {};
        uint8_t output = 0;
    };
    Side mSide[2];
};

// Where the software reader's pipe is and how long one transfer may take.
struct RFIDPipeSettings {
    std::string runDirectory;  // empty: os::SingleInstance's default run directory
    std::string pipe = "\\\\.\\pipe\\ED1A8B17-4606-47f2-AE0C-CF29207A7F7E";
    uint32_t timeoutMs = 250;  // longest wait for room to send and for the reply, each
};

// Pipe protocol: requests and replies.
inline constexpr uint8_t kPipeFindCard = 0x00;
inline constexpr uint8_t kPipeReadCard = 0x01;
inline constexpr size_t kPipeFindRequestSize = 6;   // 0x00, side, 0, 0, 0, 0
inline constexpr size_t kPipeReadRequestSize = 10;  // 0x01, side, target id
inline constexpr size_t kPipeFindReplySize = 9;     // status, card id
inline constexpr size_t kPipeReadReplySize = 21;    // status, card data, 4 unused
inline constexpr uint8_t kPipeNoCard = 0x00;
inline constexpr uint8_t kPipeReaderError = 0xFF;
inline constexpr uint8_t kPipeReadOk = 0x01;

// What a pipe reply says, checked against its size.
struct RFIDPipeFind {
    int32_t result;  // kCardOk, kCardIoError (malformed), kCardReaderError
    bool cardPresent;
    uint8_t id[kCardIdSize];
};
RFIDPipeFind decodePipeFindReply(const uint8_t* reply, size_t size);
struct RFIDPipeRead {
    int32_t result;  // kCardOk, kCardIoError (malformed), kCardReaderError
    uint8_t data[kCardDataSize];
};
RFIDPipeRead decodePipeReadReply(const uint8_t* reply, size_t size);

class RFIDReaderSW final : public RFIDReader {
public:
    explicit RFIDReaderSW(const RFIDPipeSettings& settings = RFIDPipeSettings());
    ~RFIDReaderSW() override;

    void poll(int side, RFIDRequest& request) override;
    int startDetect(RFIDRequest& request, uint32_t timeoutMs) override;
    int startConfirm(RFIDRequest& request, const uint8_t* id, uint32_t timeoutMs) override;
    int startRead(RFIDRequest& request, uint32_t timeoutMs) override;
    // Takes one byte of any command: this reader has no bus nodes.
    int onReply(uint8_t node, const uint8_t* command, const uint8_t* reply) override;

    bool isPipeOpen() const;

private:
    struct Pipe;
    int startCountdown(RFIDRequest& request, int32_t kind, uint32_t timeoutMs);
    // One request and its reply; false when the pipe is closed or the transfer failed, after
    // which the connection is dropped (and opened afresh for the next request).
    bool transfer(const uint8_t* request, size_t requestSize, uint8_t* reply, size_t capacity,
                  size_t* replySize);
    void readCard(int side, RFIDRequest& request);

    RFIDPipeSettings mSettings;
    std::string mRunDir;
    std::unique_ptr<Pipe> mpPipe;
};
