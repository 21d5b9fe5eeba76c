/*
 * Encodes pictures and 16-bit sound into an ASF movie held in memory, using FFmpeg's WMV2 encoder
 * and either WMA or plain PCM. create sets up the muxer and encoders and writes the header;
 * addPicture and addAudio then feed frames, and finish flushes both encoders, writes the trailer
 * and hands over the bytes. Encoded packets go through drain into the muxer, whose output reaches
 * the byte vector through the writePacket and seekBytes callbacks. A failed add, or a finished
 * movie, makes later calls refuse.
 */
#include "os/media/media_writer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace media {

namespace {
constexpr int kWriterIoBufferBytes = 32 * 1024;
}

// Owns every FFmpeg object. FFmpeg's I/O context holds a raw pointer to it for the callbacks, so
// it must stay at one heap address; moving the unique_ptr does not change that.
struct Writer::State {
    WriterSettings settings;
    std::vector<uint8_t> bytes;
    // Where the muxer writes next. It can lie before the end of `bytes` after a seek back.
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // The frame and the packet are reused for both streams; each use has to leave them
    // unreferenced for the next.
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t pictures = 0;
    // The sound decoder gives its first samples one encoder block late: the pictures are put
    // that much later (in the stream's time base), so that picture and sound line up.
    int64_t videoOffset = 0;
    // Frames sent to the sound encoder so far, which is also the timestamp of the next block.
    int64_t audioFrames = 0;
    std::vector<int16_t> pending;  // interleaved audio not yet a whole encoder frame
    bool headerWritten = false;
    bool failed = false;

    // Also cleans up a half-built state, so create can return at any step: pointers not yet set
    // are null. The buffer is freed through `io` because FFmpeg may have replaced the one it was
    // given, and before `io` itself, which does not free it.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Overwrites or extends the vector at the current position. With 100 bytes held and the
    // position at 90, a write of 20 grows it to 110.
    static int writePacket(void* opaque, uint8_t* data, int n) {
        auto* self = static_cast<State*>(opaque);
        const size_t end = size_t(self->position) + size_t(n);
        if (self->bytes.size() < end) self->bytes.resize(end);
        std::memcpy(self->bytes.data() + self->position, data, size_t(n));
        self->position = int64_t(end);
        return n;
    }

    // Lets the muxer go back and fill in header fields known only at the end. A size query answers
    // without moving the position.
    static int64_t seekBytes(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return int64_t(self->bytes.size());
        int64_t target = offset;
        if (whence == SEEK_CUR) target = self->position + offset;
        else if (whence == SEEK_END) target = int64_t(self->bytes.size()) + offset;
        if (target < 0) return AVERROR(EINVAL);
        self->position = target;
        return target;
    }

    // Moves every packet the encoder has ready into the muxer. It is called after each send, so
    // the encoder has room for the next frame.
    bool drain(AVCodecContext* codec, AVStream* stream, int64_t offset = 0) {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // Needing more input and being fully flushed are both normal ends; other negative
            // codes are failures.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            // The encoder counts in its own time base and the muxer chose the stream's, so times
            // are converted first and `offset` is added in stream units.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next turn.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }

    // Encodes `count` frames of interleaved sound. The callers pass a whole encoder block wherever
    // the encoder has a fixed block size.
    bool encodeAudioFrame(const int16_t* data, int count) {
        frame->nb_samples = count;
        frame->format = audio->sample_fmt;
        if (av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout) < 0) return false;
        frame->sample_rate = audio->sample_rate;
        if (av_frame_get_buffer(frame, 0) < 0) return false;
        const int channels = audio->ch_layout.nb_channels;
        if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            // The WMA encoder takes one plane of floats per channel, so the values are separated
            // and scaled: 16384 becomes 0.5 and -32768 becomes -1.
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
                for (int i = 0; i < count; ++i) out[i] = float(data[i * channels + c]) / 32768.0f;
            }
        } else {
            std::memcpy(frame->data[0], data, size_t(count) * size_t(channels) * 2);
        }
        // The time base is one over the sample rate, so a frame count serves as the timestamp.
        frame->pts = audioFrames;
        audioFrames += count;
        const bool ok = avcodec_send_frame(audio, frame) >= 0 && drain(audio, audioStream);
        // The encoder holds its own reference if it still needs the data; this drops ours and
        // resets the fields, so they are set anew for each frame.
        av_frame_unref(frame);
        return ok;
    }
};

Writer::Writer(std::unique_ptr<State> state) : mState(std::move(state)) {}
Writer::~Writer() = default;

std::unique_ptr<Writer> Writer::create(const WriterSettings& settings) {
    // Sides must be even because each chroma plane has half the width and height. The frame rate
    // becomes the denominator of a time base, so it cannot be 0.
    if (settings.width == 0 || settings.height == 0 || settings.width % 2 ||
        settings.height % 2 || settings.frameRate == 0 || settings.audioChannels > 8)
        return nullptr;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto st = std::make_unique<State>();
    st->settings = settings;
    const AVOutputFormat* asf = av_guess_format("asf", nullptr, nullptr);
    if (!asf || avformat_alloc_output_context2(&st->format, asf, nullptr, nullptr) < 0)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kWriterIoBufferBytes));
    if (!buffer) return nullptr;
    st->io = avio_alloc_context(buffer, kWriterIoBufferBytes, 1, st.get(), nullptr,
                                &State::writePacket, &State::seekBytes);
    // Until the context exists nothing owns the buffer, so this path frees it by hand.
    if (!st->io) {
        av_free(buffer);
        return nullptr;
    }
    st->format->pb = st->io;
    st->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    const AVCodec* wmv = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (!wmv) return nullptr;
    st->video = avcodec_alloc_context3(wmv);
    if (!st->video) return nullptr;
    st->video->width = int(settings.width);
    st->video->height = int(settings.height);
    st->video->time_base = AVRational{1, int(settings.frameRate)};
    st->video->framerate = AVRational{int(settings.frameRate), 1};
    st->video->pix_fmt = AV_PIX_FMT_YUV420P;
    // The key frame interval is one second of pictures at most, which gives seeks a place to
    // start.
    st->video->gop_size = int(settings.frameRate);
    // Without B-frames, packets come out in display order.
    st->video->max_b_frames = 0;
    st->video->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    // A constant quantiser instead of a bit rate; lower values mean better quality, and values
    // outside 2 to 31 are clamped.
    st->video->global_quality = FF_QP2LAMBDA * int(std::clamp(settings.videoQuantiser, 2u, 31u));
    if (st->format->oformat->flags & AVFMT_GLOBALHEADER)
        st->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(st->video, wmv, nullptr) < 0) return nullptr;
    st->videoStream = avformat_new_stream(st->format, nullptr);
    if (!st->videoStream ||
        avcodec_parameters_from_context(st->videoStream->codecpar, st->video) < 0)
        return nullptr;
    st->videoStream->time_base = st->video->time_base;
    st->videoStream->avg_frame_rate = st->video->framerate;

    if (settings.audioChannels > 0) {
        // FFmpeg's WMA encoder takes at most two channels, so more are stored as PCM.
        const bool wma = settings.audioChannels <= 2;
        const AVCodec* codec =
            avcodec_find_encoder(wma ? AV_CODEC_ID_WMAV2 : AV_CODEC_ID_PCM_S16LE);
        if (!codec) return nullptr;
        st->audio = avcodec_alloc_context3(codec);
        if (!st->audio) return nullptr;
        av_channel_layout_default(&st->audio->ch_layout, int(settings.audioChannels));
        st->audio->sample_rate = int(settings.audioRate);
        st->audio->sample_fmt = wma ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        st->audio->bit_rate = wma ? int64_t(settings.audioBitRate) : 0;
        st->audio->time_base = AVRational{1, int(settings.audioRate)};
        st->audio->flags |= AV_CODEC_FLAG_BITEXACT;
        if (st->format->oformat->flags & AVFMT_GLOBALHEADER)
            st->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(st->audio, codec, nullptr) < 0) return nullptr;
        st->audioStream = avformat_new_stream(st->format, nullptr);
        if (!st->audioStream ||
            avcodec_parameters_from_context(st->audioStream->codecpar, st->audio) < 0)
            return nullptr;
        st->audioStream->time_base = st->audio->time_base;
    }
    st->frame = av_frame_alloc();
    st->packet = av_packet_alloc();
    if (!st->frame || !st->packet) return nullptr;
    if (avformat_write_header(st->format, nullptr) < 0) return nullptr;
    // This has to follow the header, because writing it can change the stream's time base. In
    // milliseconds, a block of 2048 frames at 48000 Hz delays the pictures by 43.
    if (st->audio && st->audio->codec_id == AV_CODEC_ID_WMAV2 && st->audio->frame_size > 0)
        st->videoOffset = av_rescale_q(st->audio->frame_size, st->audio->time_base,
                                       st->videoStream->time_base);
    st->headerWritten = true;
    return std::unique_ptr<Writer>(new Writer(std::move(st)));
}

bool Writer::addPicture(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    State& s = *mState;
    if (s.failed) return false;
    AVFrame* f = s.frame;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = s.video->width;
    f->height = s.video->height;
    if (av_frame_get_buffer(f, 0) < 0) return !(s.failed = true);
    const size_t w = size_t(f->width), h = size_t(f->height);
    // Rows are copied one by one, since the frame's rows may be padded while the input's are
    // packed.
    for (size_t r = 0; r < h; ++r)
        std::memcpy(f->data[0] + r * size_t(f->linesize[0]), y + r * w, w);
    for (size_t r = 0; r < h / 2; ++r) {
        std::memcpy(f->data[1] + r * size_t(f->linesize[1]), u + r * (w / 2), w / 2);
        std::memcpy(f->data[2] + r * size_t(f->linesize[2]), v + r * (w / 2), w / 2);
    }
    f->pts = s.pictures++;
    const bool ok = avcodec_send_frame(s.video, f) >= 0 && s.drain(s.video, s.videoStream, s.videoOffset);
    av_frame_unref(f);
    if (!ok) s.failed = true;
    return ok;
}

// Takes `count` frames of interleaved sound of any length and encodes only whole blocks. With
// blocks of 2048, a first call of 1600 frames encodes nothing; a second makes 3200, of which one
// block goes out and 1152 wait.
bool Writer::addAudio(const int16_t* frames, size_t count) {
    State& s = *mState;
    if (s.failed || !s.audio) return false;
    const size_t channels = s.settings.audioChannels;
    s.pending.insert(s.pending.end(), frames, frames + count * channels);
    // PCM has no fixed block size (frame_size is 0), so it is cut into blocks of 1024.
    const size_t frameSize = s.audio->frame_size > 0 ? size_t(s.audio->frame_size) : 1024;
    size_t at = 0;
    while (s.pending.size() - at >= frameSize * channels) {
        if (!s.encodeAudioFrame(s.pending.data() + at, int(frameSize))) return !(s.failed = true);
        at += frameSize * channels;
    }
    // The used part is removed once after the loop, so the rest is moved only once per call.
    s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(at));
    return true;
}

std::vector<uint8_t> Writer::finish() {
    State& s = *mState;
    if (s.failed) return {};
    if (s.audio) {
        const size_t channels = s.settings.audioChannels;
        if (!s.pending.empty()) {
            // Without a fixed block size the remainder is its own block, and the resize below adds
            // nothing.
            const size_t frameSize =
                s.audio->frame_size > 0 ? size_t(s.audio->frame_size) : s.pending.size() / channels;
            // The last block is padded with silence to a whole encoder frame.
            s.pending.resize(frameSize * channels, 0);
            if (!s.encodeAudioFrame(s.pending.data(), int(frameSize))) return {};
            s.pending.clear();
        }
        // A null frame tells the encoder that no more input comes, so that drain gets the packets
        // it still holds.
        if (avcodec_send_frame(s.audio, nullptr) < 0 || !s.drain(s.audio, s.audioStream)) return {};
    }
    if (avcodec_send_frame(s.video, nullptr) < 0 || !s.drain(s.video, s.videoStream, s.videoOffset)) return {};
    if (av_write_trailer(s.format) < 0) return {};
    // Pushes what the I/O buffer still holds into `bytes`, which must happen before the vector is
    // moved out.
    avio_flush(s.format->pb);
    s.failed = true;  // finished: nothing more is taken
    return std::move(s.bytes);
}

}  // namespace media
