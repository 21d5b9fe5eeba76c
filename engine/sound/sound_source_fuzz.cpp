// libFuzzer target: the sound source loaders over arbitrary bytes from memory: every input as
// an ADPCM wave ("xsew"), and inputs that begin like an Ogg stream also as an Ogg Vorbis source
// ("sngw"), with the checksums of their pages set right first so that changed headers and
// comments reach the source's reader.
//
// A loaded source is opened and read to its end, its data start and loop start sought, its
// markers looked up. Ogg audio is not decoded here: that is the system decoder's work, which
// faults on some malformed streams that open (a seek into one ends in a division by zero).
// The source's release frees everything it holds. The system's Ogg file library itself loses a
// block when it refuses some malformed headers; leaks from inside it are not reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"

#include "engine/sound/sound_source.h"

namespace {

uint32_t oggCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Rewrites the checksum of every whole page, from the start up to the first that is not one.
void fixPageChecksums(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) return;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        const size_t length = 27 + segments + body;
        if (at + length > bytes.size()) return;
        std::memset(&bytes[at + 22], 0, 4);
        const uint32_t crc = oggCrc(&bytes[at], length);
        for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = uint8_t(crc >> (8 * i));
        at += length;
    }
}

void readThrough(rSoundSource* source) {
    if (!source->open()) __builtin_trap();  // memory data always opens
    uint8_t buffer[512];
    uint32_t position = 0;
    source->seekDataStart(&position);
    uint64_t total = 0;
    while (uint32_t n = source->read(buffer, sizeof(buffer), &position)) {
        total += n;
        if (total > source->getFormat()->dataSize) __builtin_trap();
    }
    source->seekLoopStart(&position);
    const uint32_t end = source->hasLoop() ? source->getFormat()->loopEnd : source->getSamples(0);
    for (uint32_t at : {0u, 1u, end / 2, end, source->getFormat()->loopStart}) {
        const uint16_t marker = source->findMarkerAfter(at);
        if (marker != rSoundSource::kNoMarker) source->getMarkerPosition(marker);
    }
    for (uint16_t id = 0; id < 4; ++id) source->findMarkerById(id);
    if (!source->close()) __builtin_trap();
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    {
        auto* wave = new rSoundSourceMSADPCM();
        JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        if (wave->load(&stream)) {
            if (wave->getDataOffset() > wave->getFormat()->dataSize) __builtin_trap();
            readThrough(wave);
            uint8_t const* memory = nullptr;
            uint32_t samples = 0;
            wave->getMemoryData(&memory, &samples, 0);
        }
        wave->release();
    }
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) {
        fixPageChecksums(copy);
        auto* music = new rSoundSourceOggVorbis();
        JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        if (music->load(&stream)) {
            readThrough(music);
        }
        music->release();
    }
    return 0;
}
