// The card reader served by another process over a local message pipe.
#include <cstring>

#include "os/ipc/ipc.h"
#include "os/system/single_instance.h"
#include "os/time/clock.h"
#include "platform/io/rfid_reader.h"

struct RFIDReaderSW::Pipe {
    os::MessagePipe pipe;
};

RFIDReaderSW::RFIDReaderSW(const RFIDPipeSettings& settings)
    : mSettings(settings), mpPipe(std::make_unique<Pipe>()) {
    mRunDir = os::SingleInstance::prepareRunDirectory(mSettings.runDirectory.c_str());
    if (!mRunDir.empty()) mpPipe->pipe.connect(mRunDir, mSettings.pipe.c_str());
}

RFIDReaderSW::~RFIDReaderSW() = default;

bool RFIDReaderSW::isPipeOpen() const {
    return mpPipe->pipe.isOpen();
}

int RFIDReaderSW::startCountdown(RFIDRequest& request, int32_t kind, uint32_t timeoutMs) {
    if (request.kind != kCardIdle) return kCardBusy;
    request.kind = kind;
    if (kind == kCardConfirm || kind == kCardRead) request.dataValid = 0;
    if (kind != kCardConfirm) request.done = 0;
    request.counter = static_cast<int32_t>(os::milliseconds() % 60) + 10;
    request.timeout = timeoutMs;
    return kCardStarted;
}

int RFIDReaderSW::startDetect(RFIDRequest& request, uint32_t timeoutMs) {
    return startCountdown(request, kCardDetect, timeoutMs);
}

int RFIDReaderSW::startRead(RFIDRequest& request, uint32_t timeoutMs) {
    return startCountdown(request, kCardRead, timeoutMs);
}

int RFIDReaderSW::startConfirm(RFIDRequest& request, const uint8_t* id, uint32_t timeoutMs) {
    if (request.kind != kCardIdle) return kCardBusy;
    memcpy(request.targetId, id, kCardIdSize);
    return startCountdown(request, kCardConfirm, timeoutMs);
}

int RFIDReaderSW::onReply(uint8_t, const uint8_t*, const uint8_t*) {
    return 1;
}

bool RFIDReaderSW::transfer(const uint8_t* request, size_t requestSize, uint8_t* reply,
                            size_t capacity, size_t* replySize) {
    os::MessagePipe& pipe = mpPipe->pipe;
    if (!pipe.isOpen()) {
        if (mRunDir.empty() ||
            pipe.connect(mRunDir, mSettings.pipe.c_str()) != os::PipeResult::Done)
            return false;
    }
    pipe.discardInput();
    if (pipe.send(request, requestSize, mSettings.timeoutMs) == os::PipeResult::Done &&
        pipe.receive(reply, capacity, replySize, mSettings.timeoutMs) == os::PipeResult::Done) {
        return true;
    }
    // The conversation is out of step (or the peer left): start it afresh next time.
    pipe.close();
    return false;
}

void RFIDReaderSW::readCard(int side, RFIDRequest& request) {
    const int32_t wait = request.counter;
    request.counter -= 1;
    if (wait > 0) return;
    uint8_t message[kPipeReadRequestSize] = {kPipeReadCard, static_cast<uint8_t>(side)};
    memcpy(message + 2, request.targetId, kCardIdSize);
    uint8_t reply[kPipeReadReplySize];
    size_t size = 0;
    const RFIDPipeRead read = transfer(message, sizeof message, reply, sizeof reply, &size)
                                  ? decodePipeReadReply(reply, size)
                                  : decodePipeReadReply(nullptr, 0);
    // A failed read leaves no earlier card's data behind.
    memcpy(request.cardData, read.data, kCardDataSize);
    request.result = read.result;
    request.kind = kCardIdle;
    request.dataValid = 1;
}

void RFIDReaderSW::poll(int side, RFIDRequest& request) {
    if (request.kind == kCardDetect || request.kind == kCardRead) {
        if (request.counter > 0) {
            request.counter -= 1;
            return;
        }
        const bool read = request.kind == kCardRead;
        const uint8_t message[kPipeFindRequestSize] = {kPipeFindCard, static_cast<uint8_t>(side)};
        uint8_t reply[kPipeFindReplySize];
        size_t size = 0;
        const RFIDPipeFind find = transfer(message, sizeof message, reply, sizeof reply, &size)
                                      ? decodePipeFindReply(reply, size)
                                      : decodePipeFindReply(nullptr, 0);
        request.kind = kCardIdle;
        request.done = 1;
        request.result = find.result;
        request.idPresent = find.cardPresent ? 1 : 0;
        if (find.result != kCardOk) return;
        if (!find.cardPresent) {
            // A read that finds no card has read nothing.
            if (read) request.result = kCardTimeout;
            return;
        }
        memcpy(request.cardId, find.id, kCardIdSize);
        if (!read) return;
        memcpy(request.targetId, find.id, kCardIdSize);
        readCard(side, request);
        return;
    }
    if (request.kind == kCardConfirm) readCard(side, request);
}
