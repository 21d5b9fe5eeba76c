/*
 * Parses RIFF WAVE images held in memory and builds new ones. readWav checks the chunk structure
 * and fills a WavInfo whose format and data pointers refer to the caller's buffer, so that buffer
 * must outlive it; readWavPcm16 then turns the result into 16-bit samples, directly for PCM or
 * through the ADPCM decoder. In the other direction the two write functions prepare chunk bodies
 * and hand them to writeChunks, which lays out the file. Readers report failure by returning false
 * with an optional message, writers by returning an empty vector.
 */
#include "os/audio/audio_wav.h"

#include <algorithm>

#include "os/audio/audio_bytes.h"

namespace audio {

namespace {

using namespace bytes;

constexpr FourCC kRiff = {'R', 'I', 'F', 'F'};
constexpr FourCC kWave = {'W', 'A', 'V', 'E'};
constexpr size_t kMaxRiffBytes = 0xffffffffu;

FourCC readId(const uint8_t* p) { return {char(p[0]), char(p[1]), char(p[2]), char(p[3])}; }

void putId(std::vector<uint8_t>& v, const FourCC& id) {
    for (char c : id) v.push_back(uint8_t(c));
}

// Returns false so that a caller can set the message and leave in one statement; error may be
// null.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string idText(const FourCC& id) { return std::string(id.data(), id.size()); }

// Chunk size in the file: an 8-byte header, the body, and a pad byte after an odd body. A body of
// 5 takes 14 bytes.
size_t paddedChunkBytes(size_t body) { return 8 + body + (body & 1); }

// Writes the RIFF header, the given chunks in order and their pad bytes; empty when too large.
std::vector<uint8_t> writeChunks(
    const std::vector<std::pair<FourCC, std::pair<const uint8_t*, size_t>>>& chunks) {
    size_t total = 12;
    for (const auto& c : chunks) {
        // Checking each body before adding it keeps one huge size from wrapping the total.
        if (c.second.second > kMaxRiffBytes) return {};
        total += paddedChunkBytes(c.second.second);
    }
    if (total - 8 > kMaxRiffBytes) return {};
    std::vector<uint8_t> v;
    v.reserve(total);
    putId(v, kRiff);
    // The RIFF size leaves out its own 8 bytes. A 16-byte format and 4 data bytes give 12 + 24 +
    // 12 = 48 in total, so 40 is stored.
    putU32(v, uint32_t(total - 8));
    putId(v, kWave);
    for (const auto& [id, body] : chunks) {
        putId(v, id);
        // The size field holds the body without its pad byte; readWav adds the pad again when it
        // steps to the next chunk.
        putU32(v, uint32_t(body.second));
        if (body.second) v.insert(v.end(), body.first, body.first + body.second);
        if (body.second & 1) v.push_back(0);
    }
    return v;
}

}  // namespace

bool readWav(const uint8_t* bytes, size_t size, WavInfo& out, std::string* error) {
    if (!bytes || size < 12) return fail(error, "file too short for a RIFF header");
    if (readId(bytes) != kRiff || readId(bytes + 8) != kWave)
        return fail(error, "not a RIFF WAVE file");
    // Parsing stops at the RIFF size or the end of the buffer, whichever comes first, so bytes
    // appended after the RIFF data are ignored.
    const size_t end = std::min<size_t>(size, 8 + size_t(readU32(bytes + 4)));
    WavInfo info;
    bool haveFormat = false, haveData = false;
    size_t pos = 12;
    while (pos < end) {
        if (end - pos < 8) return fail(error, "truncated chunk header");
        const FourCC id = readId(bytes + pos);
        const size_t body = readU32(bytes + pos + 4);
        const size_t at = pos + 8;
        // Compared with the bytes left rather than by adding to at, so a huge size cannot wrap
        // past the test. Once this holds, the branches below need only check body before reading
        // their fields.
        if (body > end - at) return fail(error, "chunk '" + idText(id) + "' runs past the end");
        // Every chunk is recorded, also those with an id not handled below, as an offset into the
        // buffer.
        info.chunks.push_back({id, at, body});
        const uint8_t* p = bytes + at;
        if (id == kChunkFormat) {
            if (haveFormat) return fail(error, "second format chunk");
            if (body < 16) return fail(error, "format chunk shorter than 16 bytes");
            haveFormat = true;
            info.formatTag = readU16(p);
            info.channels = readU16(p + 2);
            info.sampleRate = readU32(p + 4);
            info.avgBytesPerSecond = readU32(p + 8);
            info.blockAlign = readU16(p + 12);
            info.bitsPerSample = readU16(p + 14);
            info.formatBytes = p;
            info.formatSize = body;
            if (info.channels == 0 || info.sampleRate == 0 || info.blockAlign == 0)
                return fail(error, "format chunk with 0 channels, rate or block align");
        } else if (id == kChunkData) {
            if (haveData) return fail(error, "second data chunk");
            haveData = true;
            info.data = p;
            info.dataSize = body;
        } else if (id == kChunkFact) {
            if (body < 4) return fail(error, "fact chunk shorter than 4 bytes");
            info.factFrames = readU32(p);
        } else if (id == kChunkSampler) {
            if (body < kSamplerHeaderBytes) return fail(error, "sampler chunk too short");
            const uint32_t count = readU32(p + 28);
            // Dividing avoids overflow from a large count. With the 36 header bytes and 24 bytes
            // per loop that makeSamplerChunk writes, a body of 84 holds (84 - 36) / 24 = 2 loops.
            if (count > (body - kSamplerHeaderBytes) / kSamplerLoopBytes)
                return fail(error, "sampler chunk does not hold its loops");
            // A later sampler chunk replaces the loops of an earlier one, whereas a second format
            // or data chunk is an error.
            info.loops.clear();
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* l = p + kSamplerHeaderBytes + kSamplerLoopBytes * i;
                info.loops.push_back({readU32(l), readU32(l + 4), readU32(l + 8), readU32(l + 12),
                                      readU32(l + 16), readU32(l + 20)});
            }
        }
        // Skips the pad byte of an odd body: at 20 with body 5 the next chunk starts at 26. If the
        // last chunk lacks its pad, pos lands one past end and the loop simply finishes.
        pos = at + body + (body & 1);
    }
    if (!haveFormat) return fail(error, "no format chunk");
    if (!haveData) return fail(error, "no data chunk");
    // Assigned only after all checks, so a failed parse leaves out untouched.
    out = std::move(info);
    return true;
}

// Expects a WavInfo filled by readWav, which has ruled out a zero block align, and the buffer it
// points into must still exist.
bool readWavPcm16(const WavInfo& info, std::vector<int16_t>& out, std::string* error) {
    if (info.formatTag == kWaveFormatPcm) {
        if (info.bitsPerSample != 16 || info.blockAlign != 2u * info.channels)
            return fail(error, "PCM data is not 16-bit with matching block align");
        // Dividing first drops a trailing partial frame: 10 bytes of stereo give 10 / 4 = 2
        // frames, or 4 samples.
        const size_t samples = info.dataSize / info.blockAlign * info.channels;
        out.resize(samples);
        for (size_t i = 0; i < samples; ++i) out[i] = int16_t(readU16(info.data + 2 * i));
        return true;
    }
    if (info.formatTag == kWaveFormatAdpcm) {
        AdpcmFormat format;
        if (!parseAdpcmFormat(info.formatBytes, info.formatSize, format, error)) return false;
        out.clear();
        // The fact chunk's frame count is passed as the limit; without that chunk UINT32_MAX
        // stands for no limit.
        if (!decodeAdpcm(info.data, info.dataSize, format, out, info.factFrames.value_or(UINT32_MAX)))
            return fail(error, "bad ADPCM block");
        return true;
    }
    return fail(error, "unsupported format tag " + std::to_string(info.formatTag));
}

std::vector<uint8_t> makeSamplerChunk(uint32_t sampleRate, const std::vector<WavSampleLoop>& loops) {
    std::vector<uint8_t> v;
    v.reserve(kSamplerHeaderBytes + kSamplerLoopBytes * loops.size());
    putU32(v, 0);                                                   // manufacturer
    putU32(v, 0);                                                   // product
    // Truncated to whole nanoseconds: 48000 Hz gives 20833. A rate of 0 is stored as 0 instead of
    // dividing by it.
    putU32(v, sampleRate ? uint32_t(1000000000ull / sampleRate) : 0);  // sample period, ns
    putU32(v, 60);                                                  // MIDI unity note
    putU32(v, 0);                                                   // pitch fraction
    putU32(v, 0);                                                   // SMPTE format
    putU32(v, 0);                                                   // SMPTE offset
    putU32(v, uint32_t(loops.size()));
    putU32(v, 0);  // sampler-specific data bytes
    for (const WavSampleLoop& l : loops) {
        putU32(v, l.cuePointId);
        putU32(v, l.type);
        putU32(v, l.start);
        putU32(v, l.end);
        putU32(v, l.fraction);
        putU32(v, l.playCount);
    }
    return v;
}

std::vector<uint8_t> writeWavPcm16(uint16_t channels, uint32_t sampleRate, const int16_t* pcm,
                                   size_t frames, const std::vector<WavExtraChunk>& extra) {
    // Bounds the sample bytes without overflow; stereo allows 4294967295 / 4 = 1073741823 frames.
    // writeChunks can still refuse the result once the headers are added.
    if (channels == 0 || frames > kMaxRiffBytes / (2u * channels)) return {};
    std::vector<uint8_t> format;
    putU16(format, kWaveFormatPcm);
    putU16(format, channels);
    putU32(format, sampleRate);
    putU32(format, uint32_t(uint64_t(sampleRate) * 2 * channels));
    putU16(format, 2u * channels);
    putU16(format, 16);
    std::vector<uint8_t> data;
    data.reserve(frames * channels * 2);
    for (size_t i = 0; i < frames * channels; ++i) putU16(data, uint16_t(pcm[i]));
    // The list holds pointers, not copies, so format, data and the extra bodies must stay
    // unchanged until writeChunks returns.
    std::vector<std::pair<FourCC, std::pair<const uint8_t*, size_t>>> chunks = {
        {kChunkFormat, {format.data(), format.size()}}, {kChunkData, {data.data(), data.size()}}};
    for (const WavExtraChunk& c : extra) chunks.push_back({c.id, {c.body.data(), c.body.size()}});
    return writeChunks(chunks);
}

std::vector<uint8_t> writeWavAdpcm(const AdpcmFormat& format, const uint8_t* data,
                                   size_t dataBytes, std::optional<uint32_t> factFrames,
                                   const std::vector<WavExtraChunk>& extra) {
    const std::vector<uint8_t> formatBytes = serializeAdpcmFormat(format);
    // Declared outside the condition because chunks keeps a pointer to its bytes until the file is
    // written.
    std::vector<uint8_t> fact;
    if (factFrames) putU32(fact, *factFrames);
    std::vector<std::pair<FourCC, std::pair<const uint8_t*, size_t>>> chunks = {
        {kChunkFormat, {formatBytes.data(), formatBytes.size()}}};
    if (factFrames) chunks.push_back({kChunkFact, {fact.data(), fact.size()}});
    chunks.push_back({kChunkData, {data, dataBytes}});
    for (const WavExtraChunk& c : extra) chunks.push_back({c.id, {c.body.data(), c.body.size()}});
    return writeChunks(chunks);
}

}  // namespace audio
