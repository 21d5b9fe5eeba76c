// libFuzzer target: packets from the network service as the client's reader joins and parses
// them.
//
// The input is a run of packets, each a 16-bit little-endian length (taken modulo 4097) and that
// many bytes. Every packet goes through the piece assembler (with a 64 KiB limit); every whole
// message it produces goes through the header check and the client's reply parser, whose data
// is then cleared as after a callback. A message never exceeds the limit, a message that fails
// the header check never produces an event, and the parser never reads beyond the message.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/network/pipe_message.h"
#include "platform/network/tarvo_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TarvoClient client(nullptr);
    constexpr size_t kLimit = size_t(1) << 16;
    PipeAssembler assembler(kLimit);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = (data[at] | data[at + 1] << 8) % (kPipePieceSize + 1);
        at += 2;
        if (length > size - at) length = size - at;
        // A copy of exactly the packet, so that reading past it is caught.
        const std::vector<uint8_t> packet(data + at, data + at + length);
        at += length;
        if (assembler.feed(packet.data(), packet.size()) != PipeAssembler::Result::kMessage)
            continue;
        const std::vector<uint8_t> m(assembler.message());
        if (m.size() > kLimit) abort();
        PipeHeader h;
        const bool whole = pipeDecodeHeader(m.data(), m.size(), &h);
        const int event = client.parseReply(m.data(), m.size());
        if (!whole && event != 0) abort();
        if (event < 0 || event > 255) abort();
        if (event != 0) client.clearReply(event);
        if (client.replies().noticeCount < -1 || client.replies().event44Count < -1) abort();
    }
    return 0;
}
