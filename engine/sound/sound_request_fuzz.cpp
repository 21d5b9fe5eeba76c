// libFuzzer target: the sound request loader over arbitrary bytes, loaded from memory through a
// resource manager whose root holds the bank and sources the seeds name (sound_fuzz_support.h).
//
// A loaded request is read through: every entry found by its number, its bank and its speaker
// set with their speakers and curve points; then it is saved, and what it saves loads again
// with the same entries. Releasing the request must release every bank it took.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_fuzz_support.h"
#include "engine/sound/sound_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<sResource> manager = soundfuzz::makeManager();
    cResource* loaded = soundfuzz::loadFromMemory(*manager, &rSoundRequest::DTI, data, size);
    if (!loaded) return 0;
    auto* request = static_cast<rSoundRequest*>(loaded);
    volatile float sum = 0.0f;
    for (uint32_t i = 0; i < request->getRequestCount(); ++i) {
        const rSoundRequest::Entry& e = request->getEntries()[i];
        if (e.number != rSoundRequest::kNotIndexed && !request->findRequest(e.number))
            __builtin_trap();
        if (rSoundBank* bank = request->getBank(e)) {
            if (!bank->isLoaded()) __builtin_trap();
            bank->findGroup(e.groupNo);
        }
        sum = sum + soundfuzz::readSpeakerSet(request->getSpeakerTables(), request->getSpeakerSet(e));
    }
    std::vector<uint8_t> saved;
    if (!soundfuzz::saveToMemory(request, saved)) __builtin_trap();
    if (request->getRequestCount() != 0) {
        rSoundRequest again;
        JxMemoryStream in(saved.data(), uint32_t(saved.size()), JxMemoryStream::kModeRead);
        if (!again.load(&in) || again.getRequestCount() != request->getRequestCount())
            __builtin_trap();
        for (uint32_t i = 0; i < again.getRequestCount(); ++i) {
            const rSoundRequest::Entry& a = again.getEntries()[i];
            const rSoundRequest::Entry& b = request->getEntries()[i];
            if (a.number != b.number || a.groupNo != b.groupNo ||
                (a.speakerSetRef == rSoundRequest::kNoRef) != (b.speakerSetRef == rSoundRequest::kNoRef))
                __builtin_trap();
        }
    }
    request->release();
    return 0;
}
