/*
 * Decodes a whole Ogg Vorbis stream held in memory to interleaved 16-bit samples and stream
 * details. libvorbisfile pulls the bytes through callbacks that move a cursor over the caller's
 * buffer, and seeking lets it work out the total length. The result is built in a local object and
 * moved to the caller only after the last read succeeds.
 */
#include "tools/audio/vorbis_reader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tools {

namespace {

// Borrowed view of the input. Reading and seeking keep pos at or below size, so size - pos cannot
// wrap.
struct Memory {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

size_t readMemory(void* dst, size_t size, size_t count, void* source) {
    Memory& m = *static_cast<Memory*>(source);
    if (size == 0) return 0;
    // Counts whole items as fread does: with 10 bytes left and items of 4, it copies 8 and returns
    // 2.
    const size_t n = std::min(count, (m.size - m.pos) / size);
    if (n) std::memcpy(dst, m.bytes + m.pos, n * size);
    m.pos += n * size;
    return n;
}

int seekMemory(void* source, ogg_int64_t offset, int whence) {
    Memory& m = *static_cast<Memory*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m.pos)
                                                                     : ogg_int64_t(m.size);
    const ogg_int64_t to = base + offset;
    // The end itself is a valid target, as the library seeks there to learn the length.
    if (to < 0 || to > ogg_int64_t(m.size)) return -1;
    m.pos = size_t(to);
    return 0;
}

long tellMemory(void* source) { return long(static_cast<Memory*>(source)->pos); }

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool decodeVorbis(const uint8_t* bytes, size_t size, VorbisContent& out, std::string* error) {
    if (!bytes) return fail(error, "no data");
    Memory memory{bytes, size, 0};
    // No close callback, because the bytes stay the caller's.
    const ov_callbacks callbacks = {readMemory, seekMemory, nullptr, tellMemory};
    OggVorbis_File file;
    if (const int r = ov_open_callbacks(&memory, &file, nullptr, 0, callbacks); r != 0)
        return fail(error, "not a Vorbis stream (" + std::to_string(r) + ")");
    VorbisContent content;
    const vorbis_info* info = ov_info(&file, -1);
    const vorbis_comment* comment = ov_comment(&file, -1);
    if (!info || !comment) {
        ov_clear(&file);
        return fail(error, "stream without information");
    }
    // info and comment belong to the file object, so their values are copied before ov_clear.
    content.channels = uint32_t(info->channels);
    content.sampleRate = uint32_t(info->rate);
    content.nominalBitrate = info->bitrate_nominal;
    content.totalFrames = ov_pcm_total(&file, -1);
    for (int i = 0; i < comment->comments; ++i)
        content.comments.emplace_back(comment->user_comments[i], size_t(comment->comment_lengths[i]));
    char buffer[8192];
    int section = 0;
    for (;;) {
        const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (n == 0) break;
        if (n < 0) {
            ov_clear(&file);
            return fail(error, "decode error (" + std::to_string(n) + ")");
        }
        // Low byte first; the unsigned casts stop sign extension, so bytes 00 80 become 0x8000,
        // which is -32768.
        for (long i = 0; i + 1 < n; i += 2)
            content.pcm.push_back(int16_t(uint8_t(buffer[i]) | (uint8_t(buffer[i + 1]) << 8)));
    }
    ov_clear(&file);
    out = std::move(content);
    return true;
}

}  // namespace tools
