// libFuzzer target: the card readers' reply decoders over arbitrary bytes.
//
// Input: the first byte picks the decoder (bit 0: find-card or read-card of the pipe reader;
// bit 1: the bus reader's reply to one of its node commands), the rest is the reply. A pipe
// reply of any size other than its own is an I/O error; one of the right size is decoded into
// the result its status byte gives, and nothing is read past its end. A bus reply lands in a
// buffer of the JVS reply capacity, as the bus master hands it over.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/io/jvs_frame.h"
#include "platform/io/rfid_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const uint8_t mode = data[0];
    // An exact copy, so that a read past the end is caught by the sanitizer.
    std::vector<uint8_t> reply(data + 1, data + size);
    const uint8_t* bytes = reply.empty() ? nullptr : reply.data();
    if (mode & 2) {
        uint8_t buffer[kJvsReplyCapacity] = {};
        if (bytes != nullptr) memcpy(buffer, bytes, reply.size() < kJvsReplyData ? reply.size() : kJvsReplyData);
        RFIDReaderHW reader;
        static const uint8_t kCommands[][3] = {{kReaderSwitchCommand, 0x01, 0},
                                               {kReaderCardCommand, 0, 0},
                                               {kReaderOutputCommand, 0x01, 0xC0},
                                               {0x99, 0, 0}};
        const int used = reader.onReply(1, kCommands[(mode >> 2) & 3], buffer);
        if (used != -1 && (used < 1 || used > 25)) abort();
        return 0;
    }
    if (mode & 1) {
        const RFIDPipeRead read = decodePipeReadReply(bytes, reply.size());
        if (reply.size() != kPipeReadReplySize) {
            if (read.result != kCardIoError) abort();
            return 0;
        }
        const bool ok = reply[0] == kPipeReadOk;
        if (read.result != (ok ? kCardOk : kCardReaderError)) abort();
        if (ok && memcmp(read.data, bytes + 1, kCardDataSize) != 0) abort();
        return 0;
    }
    const RFIDPipeFind find = decodePipeFindReply(bytes, reply.size());
    if (reply.size() != kPipeFindReplySize) {
        if (find.result != kCardIoError || find.cardPresent) abort();
        return 0;
    }
    if (reply[0] == kPipeReaderError) {
        if (find.result != kCardReaderError || find.cardPresent) abort();
        return 0;
    }
    if (find.result != kCardOk || find.cardPresent != (reply[0] != kPipeNoCard)) abort();
    if (find.cardPresent && memcmp(find.id, bytes + 1, kCardIdSize) != 0) abort();
    return 0;
}
