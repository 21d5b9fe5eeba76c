// libFuzzer target: the JVS reply decoder over an arbitrary byte stream, in memory.
//
// Every completed frame must carry the sum its bytes give, stay within the reply data and
// leave the tail past its length zero; a frame built from the decoded data decodes back to the
// same data.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/io/jvs_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    JvsReplyDecoder decoder;
    decoder.reset();
    for (size_t i = 0; i < size; ++i) {
        const JvsReplyDecoder::Event event = decoder.feed(data[i]);
        if (event == JvsReplyDecoder::Event::kNone || event == JvsReplyDecoder::Event::kDamaged)
            continue;
        const size_t length = decoder.length();
        if (length == 0 || length > kJvsReplyData) abort();
        for (size_t k = length; k < kJvsReplyCapacity; ++k) {
            if (decoder.data()[k] != 0) abort();
        }
        const uint8_t status = decoder.data()[0];
        const bool good = status == 1 || status == 2 || status == 4;
        if ((event == JvsReplyDecoder::Event::kReply) != good) abort();
        if ((event == JvsReplyDecoder::Event::kNodeSumError) != (status == 3)) abort();
        if (length > kJvsMaxFrameData) continue;

        // Round trip through the frame builder.
        uint8_t frame[kJvsFrameCapacity];
        const size_t n = jvs_build_frame(0, decoder.data(), length, frame);
        if (n == 0 || n > kJvsFrameCapacity) abort();
        JvsReplyDecoder again;
        again.reset();
        JvsReplyDecoder::Event last = JvsReplyDecoder::Event::kNone;
        for (size_t k = 0; k < n; ++k) {
            last = again.feed(frame[k]);
            if (last != JvsReplyDecoder::Event::kNone && k + 1 != n) abort();
        }
        if (last != event || again.length() != length ||
            memcmp(again.data(), decoder.data(), length) != 0)
            abort();
    }
    return 0;
}
