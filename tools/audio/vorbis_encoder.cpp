/*
 * Turns interleaved 16-bit samples into a complete Ogg Vorbis stream in memory, and formats source
 * tags as comment strings that can be passed in with the settings. libvorbis analyses the samples
 * into packets, and libogg gathers these into pages appended to a byte vector. Three header
 * packets come first, then audio in chunks, then an end signal and a last flush. One local object
 * holds the library state, so an early return releases what was set up.
 */
#include "tools/audio/vorbis_encoder.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The page points into buffers of the ogg stream that later calls may reuse, so both parts are
// copied at once.
void appendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// The libvorbis and libogg state of one encode, released in reverse order of setup.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Set right after each setup call, so the destructor clears only state that exists. The info
    // and comment structs need no flag because the constructor sets them up.
    bool haveDsp = false, haveBlock = false, haveStream = false;

    Encoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder() {
        if (haveStream) ogg_stream_clear(&stream);
        if (haveBlock) vorbis_block_clear(&block);
        if (haveDsp) vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    // The library structs hold raw pointers, also to one another, so a copy would release the same
    // memory twice.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Moves every finished packet into pages appended to `out`.
    void drain(std::vector<uint8_t>& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here because the bitrate layer hands packets out below, in
            // managed and variable mode alike.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                // The stream copies the packet. pageout yields a page only once enough data has
                // gathered, so a remainder can wait for a later call or the final flush.
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) appendPage(out, page);
            }
        }
    }
};

}  // namespace

bool encodeVorbis(const int16_t* pcm, size_t frames, const VorbisSettings& settings,
                  std::vector<uint8_t>& out, std::string* error) {
    if (settings.channels < 1 || settings.channels > 255 || settings.sampleRate == 0)
        return fail(error, "bad channel count or sample rate");
    if (frames > 0 && !pcm) return fail(error, "no samples");
    Encoder e;
    const long channels = long(settings.channels), rate = long(settings.sampleRate);
    // The -1 values leave the maximum and minimum rate unset; a zero or negative nominal rate
    // selects quality mode.
    const int init = settings.nominalBitrate > 0
                         ? vorbis_encode_init(&e.info, channels, rate, -1, settings.nominalBitrate, -1)
                         : vorbis_encode_init_vbr(&e.info, channels, rate, settings.quality);
    if (init != 0) return fail(error, "vorbis encoder setup failed (" + std::to_string(init) + ")");
    for (const std::string& c : settings.comments) vorbis_comment_add(&e.comment, c.c_str());
    if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return fail(error, "vorbis analysis init failed");
    e.haveDsp = true;
    vorbis_block_init(&e.dsp, &e.block);
    e.haveBlock = true;
    ogg_stream_init(&e.stream, settings.serialNumber);
    e.haveStream = true;

    std::vector<uint8_t> bytes;
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &id, &comments, &codebooks);
    ogg_stream_packetin(&e.stream, &id);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&e.stream, &page)) appendPage(bytes, page);  // audio starts a page

    constexpr size_t kChunkFrames = 1024;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        float** buffer = vorbis_analysis_buffer(&e.dsp, int(n));
        const int16_t* src = pcm + done * settings.channels;
        for (size_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < settings.channels; ++c)
                buffer[c][i] = float(src[i * settings.channels + c]) / 32768.0f;
        vorbis_analysis_wrote(&e.dsp, int(n));
        e.drain(bytes);
        done += n;
    }
    // Zero frames marks the end of the input, which lets the encoder release its last blocks and
    // mark the final packet.
    vorbis_analysis_wrote(&e.dsp, 0);
    e.drain(bytes);
    while (ogg_stream_flush(&e.stream, &page)) appendPage(bytes, page);
    // Replaced only on success, so a failed call leaves the caller's vector as it was.
    out = std::move(bytes);
    return true;
}

std::vector<std::string> sourceComments(const SourceTags& tags) {
    std::vector<std::string> c;
    char text[64];
    std::snprintf(text, sizeof text, "Ver=%04X", tags.version & 0xffffu);
    c.push_back(text);
    if (tags.time) {
        const SourceTags::Time& t = *tags.time;
        // The remainders keep each field at its fixed width, so the stamp has 14 digits whatever
        // the values.
        std::snprintf(text, sizeof text, "Time=%04u%02u%02u%02u%02u%02u", unsigned(t.year % 10000),
                      unsigned(t.month % 100), unsigned(t.day % 100), unsigned(t.hour % 100),
                      unsigned(t.minute % 100), unsigned(t.second % 100));
        c.push_back(text);
    }
    // Presence decides, not the value, so a loop start of 0 is still written.
    if (tags.loopStart) c.push_back("LoopStart=" + std::to_string(*tags.loopStart));
    if (tags.loopEnd) c.push_back("LoopEnd=" + std::to_string(*tags.loopEnd));
    if (!tags.periods.empty()) {
        c.push_back("PeriodNum=" + std::to_string(tags.periods.size()));
        for (const SourceTags::Period& p : tags.periods)
            c.push_back("P=" + std::to_string(p.position) + "," + std::to_string(p.length));
    }
    if (!tags.markers.empty()) {
        std::snprintf(text, sizeof text, "MarkerNum=%04X", unsigned(tags.markers.size() & 0xffff));
        c.push_back(text);
        for (const SourceTags::Marker& m : tags.markers) {
            // Fixed widths make a separator needless: id 5 at frame 1000 gives M=05000003E8.
            std::snprintf(text, sizeof text, "M=%02X%08X", unsigned(m.id), unsigned(m.position));
            c.push_back(text);
        }
    }
    return c;
}

}  // namespace tools
