#include "platform/io/rfid_reader.h"

#include <cstring>

#include "os/time/clock.h"
#include "platform/io/jvs.h"

void RFIDRequest::clear() {
    memset(this, 0, sizeof *this);
}

int RFIDReader::cancel(RFIDRequest& request) {
    if (request.kind == kCardIdle) return kCardNoneRunning;
    request.kind = kCardIdle;
    request.done = 1;
    request.idPresent = 1;
    request.result = kCardCancelled;
    return kCardStarted;
}

// --- bus reader ------------------------------------------------------------------------------

namespace {

// A detect or read is evaluated from the fifth poll on, once the transfers since the start
// have brought the reader's own state.
constexpr int32_t kSettlePolls = 3;

// The reader node of a side: the highest address serves side 0.
int readerNode(int side) {
    return jvs_get_node_count() - side;
}

}  // namespace

int RFIDReaderHW::startWaiting(RFIDRequest& request, int32_t kind, uint32_t timeoutMs) {
    if (request.kind != kCardIdle) return kCardBusy;
    request.counter = 0;
    if (kind == kCardRead) request.dataValid = 0;  // no earlier card's data for this read
    if (jvs_get_state() <= kJvsStateStarting) {
        request.done = 1;
        request.result = kCardIoError;
        return kCardStarted;
    }
    request.kind = kind;
    request.done = 0;
    request.startTime = os::milliseconds();
    request.timeout = timeoutMs;
    return kCardStarted;
}

int RFIDReaderHW::startDetect(RFIDRequest& request, uint32_t timeoutMs) {
    return startWaiting(request, kCardDetect, timeoutMs);
}

int RFIDReaderHW::startRead(RFIDRequest& request, uint32_t timeoutMs) {
    return startWaiting(request, kCardRead, timeoutMs);
}

int RFIDReaderHW::startConfirm(RFIDRequest& request, const uint8_t* id, uint32_t timeoutMs) {
    if (request.kind != kCardIdle) return kCardBusy;
    if (jvs_get_state() <= kJvsStateStarting) {
        request.counter = 0;
        request.done = 1;
        request.result = kCardIoError;
        return kCardStarted;
    }
    request.kind = kCardConfirm;
    memcpy(request.targetId, id, kCardIdSize);
    request.counter = 0;
    request.dataValid = 0;
    request.startTime = os::milliseconds();
    request.timeout = timeoutMs;
    return kCardStarted;
}

void RFIDReaderHW::poll(int side, RFIDRequest& request) {
    Side& s = mSide[side & 1];
    const uint8_t* bufferId = s.card + kReaderCardIdOffset;
    switch (request.kind) {
        case kCardDetect:
        case kCardRead:
            if (request.counter <= kSettlePolls) break;
            if (s.switchByte & kReaderCardPresent) {
                // Id and data come from the same card buffer.
                if (request.kind == kCardRead) {
                    memcpy(request.cardData, bufferId, kCardDataSize);
                    request.dataValid = 1;
                }
                request.kind = kCardIdle;
                request.done = 1;
                request.idPresent = 1;
                request.result = kCardOk;
                memcpy(request.cardId, bufferId, kCardIdSize);
            } else if (s.switchByte & kReaderError) {
                request.result = kCardReaderError;
                request.idPresent = 0;
                request.kind = kCardIdle;
            } else if (os::milliseconds() - request.startTime > request.timeout) {
                request.result = kCardTimeout;
                request.acknowledge = 1;
                request.idPresent = 0;
                request.kind = kCardIdle;
            }
            break;
        case kCardConfirm:
            request.result = kCardTimeout;
            // The card on the reader must still be the one asked for, not merely the last
            // card found.
            if (request.idPresent == 1 &&
                memcmp(request.cardId, request.targetId, kCardIdSize) == 0 &&
                (s.switchByte & kReaderCardPresent) &&
                memcmp(bufferId, request.targetId, kCardIdSize) == 0) {
                memcpy(request.cardData, bufferId, kCardDataSize);
                request.dataValid = 1;
                request.result = kCardOk;
            }
            request.kind = kCardIdle;
            break;
        default:
            break;
    }

    const uint8_t output = request.kind != kCardIdle && request.counter > kSettlePolls
                               ? kReaderOutputWaiting
                               : kReaderOutputIdle;
    const int node = readerNode(side);
    if (node > 0) {
        const uint8_t sw[] = {kReaderSwitchCommand, 0x01};
        const uint8_t card[] = {kReaderCardCommand};
        const uint8_t out[] = {kReaderOutputCommand, 0x01, output};
        const auto address = static_cast<uint8_t>(node);
        jvs_queue(address, nullptr, 0);
        jvs_queue(address, sw, sizeof sw);
        jvs_queue(address, card, sizeof card);
        jvs_queue(address, out, sizeof out);
    }
    s.output = output;
    request.acknowledge = 0;
    request.counter += 1;
}

int RFIDReaderHW::onReply(uint8_t node, const uint8_t* command, const uint8_t* reply) {
    const int side = jvs_get_node_count() - node;
    Side* s = side == 0 || side == 1 ? &mSide[side] : nullptr;
    switch (command[0]) {
        case kReaderSwitchCommand:
            if (s) s->switchByte = reply[0];
            return 2;
        case kReaderOutputCommand:
            return 1;
        case kReaderCardCommand:
            if (s) memcpy(s->card, reply, kReaderCardBuffer);
            return 1 + static_cast<int>(kReaderCardBuffer);
        default:
            return -1;
    }
}

// --- pipe replies ----------------------------------------------------------------------------

RFIDPipeFind decodePipeFindReply(const uint8_t* reply, size_t size) {
    RFIDPipeFind find = {};
    if (reply == nullptr || size != kPipeFindReplySize) {
        find.result = kCardIoError;
        return find;
    }
    if (reply[0] == kPipeReaderError) {
        find.result = kCardReaderError;
        return find;
    }
    find.result = kCardOk;
    find.cardPresent = reply[0] != kPipeNoCard;
    if (find.cardPresent) memcpy(find.id, reply + 1, kCardIdSize);
    return find;
}

RFIDPipeRead decodePipeReadReply(const uint8_t* reply, size_t size) {
    RFIDPipeRead read = {};
    if (reply == nullptr || size != kPipeReadReplySize) {
        read.result = kCardIoError;
        return read;
    }
    if (reply[0] != kPipeReadOk) {
        read.result = kCardReaderError;
        return read;
    }
    read.result = kCardOk;
    memcpy(read.data, reply + 1, kCardDataSize);
    return read;
}
