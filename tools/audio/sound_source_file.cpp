/*
 * Builds complete sound files in memory by encoding PCM and adding the metadata that goes with it.
 * The ADPCM path checks the loop, encodes, and hands the blocks and three extra chunks to the wave
 * writer; the Vorbis path turns the tags into comments and leaves the rest to the encoder.
 */
#include "tools/audio/sound_source_file.h"

#include "os/audio/audio_wav.h"
#include "tools/audio/adpcm_encoder.h"

namespace tools {

std::vector<uint8_t> makeAdpcmSourceFile(const audio::AdpcmFormat& format, const int16_t* pcm,
                                         size_t frames, std::optional<FrameLoop> loop,
                                         const SourceTags::Time& time, uint32_t version) {
    if (loop && (loop->start >= loop->end || loop->end < 2)) return {};
    const std::vector<uint8_t> data = encodeAdpcm(format, pcm, frames);
    if (data.empty()) return {};
    audio::WavSampleLoop sampler;
    if (loop) {
        sampler.start = loop->start;
        // Stored inclusive: a loop over [128, 384) is written as 128..383.
        sampler.end = loop->end - 1;
    }
    // The year goes low byte first, so 2024 becomes E8 07; the closing zero fills the stamp up to
    // 8 bytes.
    const std::vector<uint8_t> stamp = {uint8_t(time.year),  uint8_t(time.year >> 8), time.month,
                                        time.day,            time.hour,               time.minute,
                                        time.second,         0};
    const std::vector<uint8_t> versionBytes = {uint8_t(version), uint8_t(version >> 8),
                                               uint8_t(version >> 16), uint8_t(version >> 24)};
    // The order matters, as readers find these chunks by their offset.
    const std::vector<audio::WavExtraChunk> extra = {
        {audio::kChunkSampler, audio::makeSamplerChunk(format.sampleRate, {sampler})},
        {audio::FourCC{'d', 'a', 't', 'e'}, stamp},
        {audio::FourCC{'v', 'e', 'r', 's'}, versionBytes},
    };
    // The nullopt leaves out the fact chunk, which would shift what follows it.
    return audio::writeWavAdpcm(format, data.data(), data.size(), std::nullopt, extra);
}

bool makeVorbisSourceFile(const int16_t* pcm, size_t frames, VorbisSettings settings,
                          const SourceTags& tags, std::vector<uint8_t>& out, std::string* error) {
    // settings is a copy, so the caller's comments stay as they were.
    settings.comments = sourceComments(tags);
    return encodeVorbis(pcm, frames, settings, out, error);
}

}  // namespace tools
