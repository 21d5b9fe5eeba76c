// libFuzzer target: the sound source loaders over arbitrary bytes from memory: every input as
// an ADPCM wave ("xsew"), and inputs that begin like an Ogg stream also as an Ogg Vorbis source
// ("sngw").
//
// A loaded source is opened and read to its end, its data start and loop start sought, its
// markers looked up; an Ogg source also decodes its blocks (bounded). The source's release
// frees everything it holds.
#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"

#include "engine/sound/sound_source.h"

namespace {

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

void decodeBlocks(rSoundSourceOggVorbis* source) {
    rSoundSourceOggVorbis::DataSource where{source, nullptr};
    uint32_t position = 0;
    where.position = &position;
    OggVorbis_File vf;
    OggVorbis_File* decoder = &vf;
    if (source->openDecoder(&where, decoder)) {
        std::vector<uint8_t> block(rSoundSourceOggVorbis::kDecodeFrames * 4 * 8);
        rSoundSourceOggVorbis::DecodeCursor cursor{block.data(), 0, 0, 0, uint32_t(block.size()),
                                                   decoder};
        for (int i = 0; i < 8 && cursor.position < source->getFormat()->samples; ++i)
            source->decodeBlock(&cursor);
        source->closeDecoder(decoder);
    }
}

}  // namespace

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
        auto* music = new rSoundSourceOggVorbis();
        JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        if (music->load(&stream)) {
            readThrough(music);
            decodeBlocks(music);
        }
        music->release();
    }
    return 0;
}
