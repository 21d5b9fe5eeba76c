// libFuzzer target: the stream request loader over arbitrary bytes, loaded from memory through
// a resource manager whose root holds the sources the seeds name (sound_fuzz_support.h).
//
// A loaded request is read through: every entry found by its number, its stream and speaker
// set; every stream's source is asked for (streamed ones load on first use) and its format
// refreshed from it. Then it is saved, and what it saves loads again with the same entries.
// Releasing the request must release every source it took.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sound/sound_fuzz_support.h"
#include "engine/sound/sound_source.h"
#include "engine/sound/sound_stream_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<sResource> manager = soundfuzz::makeManager();
    cResource* loaded =
        soundfuzz::loadFromMemory(*manager, &rSoundStreamRequest::DTI, data, size);
    if (!loaded) return 0;
    auto* request = static_cast<rSoundStreamRequest*>(loaded);
    volatile float sum = 0.0f;
    for (uint32_t i = 0; i < request->getRequestCount(); ++i) {
        const rSoundStreamRequest::Entry& e = request->getEntries()[i];
        if (e.number != rSoundStreamRequest::kNotIndexed && !request->findRequest(e.number))
            __builtin_trap();
        if (rSoundStreamRequest::Stream* s = request->getStream(e)) sum = sum + float(s->mSamples);
        sum = sum + soundfuzz::readSpeakerSet(request->getSpeakerTables(), request->getSpeakerSet(e));
    }
    for (uint32_t i = 0; i < request->getStreamCount(); ++i) {
        rSoundStreamRequest::Stream* s = &request->getStreams()[i];
        if (rSoundSource* source = request->getStreamSource(s)) {
            if (request->getStreamSource(s) != source) __builtin_trap();
            request->refreshStream(s, nullptr);
        }
    }
    std::vector<uint8_t> saved;
    if (!soundfuzz::saveToMemory(request, saved)) __builtin_trap();
    if (request->getRequestCount() != 0) {
        rSoundStreamRequest again;
        JxMemoryStream in(saved.data(), uint32_t(saved.size()), JxMemoryStream::kModeRead);
        if (!again.load(&in) || again.getRequestCount() != request->getRequestCount() ||
            again.getStreamCount() != request->getStreamCount())
            __builtin_trap();
    }
    request->release();
    return 0;
}
