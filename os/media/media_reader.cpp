/*
 * Turns an ASF movie read from a byte Source into timed samples: 4:2:0 pictures and interleaved
 * 16-bit sound. Reader::open gives FFmpeg callbacks onto the Source, picks one video stream and at
 * most one audio stream, and leaves everything in a State. getNextSample takes from the State's
 * ready queue and, when that is empty, runs fill(), which reads packets and lets emitPicture and
 * emitAudio queue what the decoders give. Times count from the video stream's start, and samples
 * outside the range set by setRange are dropped after decoding. setRange may be called at any
 * point between samples, also after the end, because it resets the decoders, the queue and the end
 * flags together.
 */
#include "os/media/media_reader.h"

#include "os/media/media_picture_pool.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

// The bytes are used in place, so they must outlive this object. Null data gets size 0, which
// keeps read() from ever reaching the pointer.
MemorySource::MemorySource(const void* data, size_t size)
    : mData(static_cast<const uint8_t*>(data)), mSize(data ? int64_t(size) : 0) {}

// A short count is normal near the end and 0 means the end: with 100 bytes and the position at 90,
// a request for 32 gives 10, and the next gives 0.
int64_t MemorySource::read(void* destination, int64_t bytes) {
    if (bytes <= 0 || mPosition >= mSize) return 0;
    const int64_t n = std::min(bytes, mSize - mPosition);
    std::memcpy(destination, mData + mPosition, size_t(n));
    mPosition += n;
    return n;
}

bool MemorySource::seek(int64_t position) {
    if (position < 0) return false;
    // A position past the end is pulled back to the end and still succeeds; the next read then
    // returns 0.
    mPosition = std::min(position, mSize);
    return true;
}

int64_t MemorySource::size() const { return mSize; }

namespace {

constexpr int kMediaIoBufferBytes = 32 * 1024;

// Asked before a decoder is looked for, so a stream of another codec is refused even when this
// FFmpeg could decode it.
bool mediaVideoCodecAccepted(AVCodecID id) {
    return id == AV_CODEC_ID_WMV1 || id == AV_CODEC_ID_WMV2 || id == AV_CODEC_ID_WMV3 ||
           id == AV_CODEC_ID_VC1 || id == AV_CODEC_ID_WMV3IMAGE || id == AV_CODEC_ID_VC1IMAGE;
}

// An audio stream that fails this test is passed over and the movie can still open without sound.
bool mediaAudioCodecAccepted(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE ||
           id == AV_CODEC_ID_PCM_S16LE;
}

// Folds the 1 to 8 channels that openStreams lets through into mono, stereo or six: 4 channels
// become 2, and 8 become 6.
uint32_t mediaOutputChannels(int sourceChannels) {
    if (sourceChannels <= 1) return 1;
    if (sourceChannels < 6) return 2;
    return 6;
}

}  // namespace

// Writes the planes with no padding between rows. The caller's y must hold width * height bytes
// and u and v a quarter of that each, and the picture must have its planes. Halving loses nothing
// because openStreams refuses odd sides.
void Picture::copyTo(uint8_t* y, uint8_t* u, uint8_t* v) const {
    const size_t w = width, h = height;
    uint8_t* const out[3] = {y, u, v};
    for (uint32_t i = 0; i < 3; ++i) {
        const size_t rowBytes = i ? w / 2 : w, rows = i ? h / 2 : h;
        // Rows that already touch can go in one copy. With padding, say a stride of 704 for a
        // width of 640, one copy would carry the padding along, so such a plane goes row by row.
        if (strides[i] == rowBytes) {
            std::memcpy(out[i], planes[i], rowBytes * rows);
            continue;
        }
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(out[i] + r * rowBytes, planes[i] + r * strides[i], rowBytes);
    }
}

// YV12 stores V before U. For 4 x 2 the luma takes 8 bytes and each chroma plane 2, so V starts at
// 8, U at 10 and the whole is 12 bytes. A picture without planes gives a buffer of that size
// filled with zeros.
std::vector<uint8_t> Picture::packedYv12() const {
    const size_t ySize = size_t(width) * height, cSize = ySize / 4;
    std::vector<uint8_t> out(ySize + 2 * cSize);
    if (planes[0]) copyTo(out.data(), out.data() + ySize + cSize, out.data() + ySize);
    return out;
}

// Everything behind one open reader. FFmpeg keeps the address of this object for its callbacks,
// and the video decoder keeps that of `pictures`, so a State must never move: it sits on the heap
// and changes hands by its unique_ptr.
struct Reader::State {
    Source* source = nullptr;
    const std::atomic<bool>* quit = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    PicturePool pictures;  // the video decoder's buffers (outlives the codec contexts)
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    int64_t startTime = 0;  // of the container, 100 ns
    VideoInfo video;
    AudioInfo audio;
    int64_t duration = 0;
    // Decoded samples not yet taken, sound and pictures mixed in the order they were decoded, not
    // sorted by time.
    std::deque<Sample> ready;
    // Emptied samples whose buffers are reused, pictures and sound apart (their sizes differ).
    std::vector<Sample> spare[2];
    // endOfFile means that no packets are left; flushed means that the decoders and the resampler
    // have given up their last output too. Samples can still appear between the two.
    bool endOfFile = false;
    bool flushed = false;
    // Set at the start and by setRange; the next sample pushed, of either output, carries the flag
    // and clears it.
    bool discontinuity = true;
    bool videoDamaged = false;  // a video packet failed to decode: the next picture is damaged
    // The range takes in rangeStart and leaves out rangeEnd, both on the scale that ticks() gives.
    int64_t rangeStart = 0;
    int64_t rangeEnd = INT64_MAX;
    // Negative until the first sound after an open or a setRange, whose own timestamp then starts
    // the count.
    int64_t audioNext = -1;  // time of the next resampled audio frame, 100 ns

    // Also cleans up after an open that failed halfway, since these calls accept null members. The
    // codec contexts go in this body, before the member `pictures` is destroyed, and the format
    // goes before the I/O context it reads through.
    ~State() {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&videoCodec);
        avcodec_free_context(&audioCodec);
        avformat_close_input(&format);
        if (io) {
            // FFmpeg may have replaced the buffer handed over in open(), so the one to free is
            // whatever the context points to now.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // FFmpeg's read callback. The end must be reported as AVERROR_EOF, as a plain 0 is not a valid
    // answer from such a callback. The quit flag is looked at before the source is touched, so a
    // stop takes effect at the next read.
    static int readPacket(void* opaque, uint8_t* buffer, int bytes) {
        auto* self = static_cast<State*>(opaque);
        if (self->quit && self->quit->load(std::memory_order_relaxed)) return AVERROR_EXIT;
        const int64_t n = self->source->read(buffer, bytes);
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;
        return int(n);
    }

    static int64_t seekSource(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        const int64_t size = self->source->size();
        // AVSEEK_FORCE is a hint that may be combined with the other values, so it is masked off
        // before comparing. AVSEEK_SIZE then asks for the length and must not move the source.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size;
        int64_t target = offset;
        // The offset from the end is normally negative: a size of 1000 and an offset of -100 give
        // 900. The end itself is a valid target, anything beyond is not.
        if (whence == SEEK_END) target = size + offset;
        else if (whence != SEEK_SET) return AVERROR(EINVAL);
        if (target < 0 || target > size) return AVERROR(EINVAL);
        return self->source->seek(target) ? target : AVERROR(EIO);
    }

    static int interrupted(void* opaque) {
        auto* self = static_cast<State*>(opaque);
        return self->quit && self->quit->load(std::memory_order_relaxed) ? 1 : 0;
    }

    // Turns a stream timestamp into movie time. In a 1/1000 time base, 1500 is 15,000,000 units of
    // 100 ns; with a startTime of 5,000,000 the answer is 10,000,000. Sound from before the first
    // picture comes out negative. Callers must sort out AV_NOPTS_VALUE first.
    int64_t ticks(int64_t pts, AVRational base) const {
        return av_rescale_q(pts, base, AVRational{1, int(kTicksPerSecond)}) - startTime;
    }

    // A reused sample keeps its old time, duration and data, for the sake of the data's capacity.
    // Just the flags are cleared, so the caller must set the rest.
    Sample takeSample(Output output) {
        std::vector<Sample>& pool = spare[uint32_t(output)];
        if (pool.empty()) return Sample{};
        Sample s = std::move(pool.back());
        pool.pop_back();
        s.flags = 0;
        return s;
    }
    // The picture is let go at once, so that an idle sample does not keep a decoder buffer from
    // being reused. Up to four samples are kept for each output and the rest are freed. The mask
    // keeps the index within the two lists, since the sample may come from the caller of
    // getNextSample.
    void giveBack(Sample&& s) {
        s.picture = Picture{};
        std::vector<Sample>& pool = spare[uint32_t(s.output) & 1];
        if (pool.size() < 4) pool.push_back(std::move(s));
    }

    void push(Sample&& s) {
        if (discontinuity) {
            s.flags |= kSampleDiscontinuity;
            discontinuity = false;
        }
        ready.push_back(std::move(s));
    }

    // Writes `out` just on success, so on failure the State's codec pointer stays null and a later
    // stream can be tried.
    bool openCodec(AVStream* stream, AVCodecContext** out) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return false;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c) return false;
        // With one thread the decoder asks for its buffers on the thread that sends the packets.
        // PicturePool changes its layout and its pool without a lock and relies on this.
        c->thread_count = 1;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // getBuffer finds its pool through opaque, so the two are set together, before the
            // decoder is opened.
            c->opaque = &pictures;
            c->get_buffer2 = &PicturePool::getBuffer;
        }
        if (avcodec_parameters_to_context(c, stream->codecpar) < 0 ||
            avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            return false;
        }
        *out = c;
        return true;
    }

    // Needs audio.channels and an open audioCodec. It runs at open and again in setRange, which
    // frees the old resampler first. After a failure `resampler` may be left allocated but
    // unusable.
    bool openAudioResampler() {
        AVChannelLayout in{};
        if (audioCodec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
            av_channel_layout_check(&audioCodec->ch_layout)) {
            if (av_channel_layout_copy(&in, &audioCodec->ch_layout) < 0) return false;
        } else {
            // A decoder may know just the number of channels. The resampler needs real positions
            // to mix from, so the usual layout for that number is taken, 5.1 for six.
            av_channel_layout_default(&in, audioCodec->ch_layout.nb_channels);
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, int(audio.channels));
        // The result is held until both layouts are released, so success and failure share the
        // cleanup.
        const int made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, int(kAudioRate),
                                             &in, audioCodec->sample_fmt,
                                             audioCodec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        return made >= 0 && swr_init(resampler) >= 0;
    }

    // False with the reason in `why` (the first video stream's refusal, or that there is none).
    bool openStreams(std::string* why) {
        // Keeps the first refusal alone. It is reported if no later video stream is accepted, and
        // dropped otherwise.
        std::string videoRefused;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* st = format->streams[i];
            const AVCodecParameters* par = st->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0 &&
                !mediaVideoCodecAccepted(par->codec_id)) {
                if (videoRefused.empty())
                    videoRefused = std::string("its video codec ") +
                                   avcodec_get_name(par->codec_id) +
                                   " is not one of WMV1, WMV2, WMV3 or VC-1";
            } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0) {
                const std::string size =
                    std::to_string(par->width) + " x " + std::to_string(par->height);
                // The chroma planes are half as wide and half as high, so an odd side such as 481
                // has no whole half.
                if (par->width <= 0 || par->height <= 0 || par->width % 2 || par->height % 2) {
                    if (videoRefused.empty())
                        videoRefused = "its picture of " + size + " is not of even sides";
                    continue;
                }
                if (uint32_t(par->width) > kMaxPictureSide ||
                    uint32_t(par->height) > kMaxPictureSide) {
                    if (videoRefused.empty())
                        videoRefused = "its picture of " + size + " passes the limit of " +
                                       std::to_string(kMaxPictureSide) + " a side";
                    continue;
                }
                if (!openCodec(st, &videoCodec)) {
                    if (videoRefused.empty())
                        videoRefused = std::string("its ") + avcodec_get_name(par->codec_id) +
                                       " video cannot be decoded";
                    continue;
                }
                videoStream = int(i);
                video.width = uint32_t(par->width);
                video.height = uint32_t(par->height);
                // The rate serves as the length of pictures that carry none. 30000/1001 gives
                // 333,667 units of 100 ns. A rate that is missing, or outside 1 to 1000 a second,
                // is replaced by 30 a second, so timePerFrame is never zero.
                AVRational rate = st->r_frame_rate;
                if (rate.num <= 0 || rate.den <= 0) rate = st->avg_frame_rate;
                if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1.0 && av_q2d(rate) <= 1000.0)
                    video.timePerFrame = av_rescale(kTicksPerSecond, rate.den, rate.num);
                else
                    video.timePerFrame = kTicksPerSecond / 30;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && audioStream < 0 &&
                       mediaAudioCodecAccepted(par->codec_id)) {
                const int channels = par->ch_layout.nb_channels;
                if (channels < 1 || channels > 8 || par->sample_rate < 1000 ||
                    par->sample_rate > 192000)
                    continue;
                if (!openCodec(st, &audioCodec)) continue;
                // The channel counts come before the resampler, which is built from
                // audio.channels. If it fails, codec, resampler and `audio` are all put back, so
                // the movie reads as silent unless a later stream works. audioStream is set last
                // for the same reason.
                audio.present = true;
                audio.sourceChannels = uint32_t(channels);
                audio.channels = mediaOutputChannels(channels);
                if (!openAudioResampler()) {
                    avcodec_free_context(&audioCodec);
                    swr_free(&resampler);
                    audio = AudioInfo{};
                    continue;
                }
                audioStream = int(i);
            }
        }
        // The demuxer then drops the packets of streams nobody decodes, refused ones included, and
        // fill() does not see them.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != videoStream && int(i) != audioStream)
                format->streams[i]->discard = AVDISCARD_ALL;
        if (videoStream < 0 && why)
            *why = !videoRefused.empty() ? videoRefused
                   : audioStream >= 0    ? "it holds sound but no video"
                                         : "it holds no video stream";
        return videoStream >= 0;
    }

    // The decoded picture as the movie's 4:2:0 picture: the decoder's frame itself, taken by
    // reference, when it has that format and size; else converted into a frame of our own. None
    // when it cannot be made.
    Picture pictureOf(AVFrame* decoded) {
        const int w = int(video.width), h = int(video.height);
        AVFrame* held = av_frame_alloc();
        if (!held) return {};
        bool made = false;
        if (decoded->format == AV_PIX_FMT_YUV420P && decoded->width == w && decoded->height == h) {
            // Shares the decoder's buffer without copying pixels. The buffer goes back to its pool
            // when the last reference is dropped, which may be long after the decoder has moved
            // on.
            made = av_frame_ref(held, decoded) >= 0;
        } else if (decoded->width > 0 && decoded->height > 0) {
            held->format = AV_PIX_FMT_YUV420P;
            held->width = w;
            held->height = h;
            // Returns the same scaler while sizes and format stay the same, and otherwise frees it
            // and makes another, so the result must be stored back.
            scaler = sws_getCachedContext(scaler, decoded->width, decoded->height,
                                          AVPixelFormat(decoded->format), w, h, AV_PIX_FMT_YUV420P,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
            made = scaler && av_frame_get_buffer(held, 0) >= 0 &&
                   sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height,
                             held->data, held->linesize) > 0;
        }
        // copyTo reads a full row from each plane and Picture keeps its strides unsigned, so a
        // missing plane, a short row or a negative linesize is turned down here.
        for (int i = 0; i < 3 && made; ++i)
            made = held->data[i] && held->linesize[i] >= (i ? w / 2 : w);
        if (!made) {
            av_frame_free(&held);
            return {};
        }
        Picture p;
        p.width = video.width;
        p.height = video.height;
        for (int i = 0; i < 3; ++i) {
            p.planes[i] = held->data[i];
            p.strides[i] = uint32_t(held->linesize[i]);
        }
        // The frame belongs to the picture from here on, so copies of the picture share it and it
        // can outlive the reader.
        p.hold = std::shared_ptr<const void>(held, [](AVFrame* f) { av_frame_free(&f); });
        return p;
    }

    // Turns the decoded picture in `frame` into a video sample.
    void emitPicture() {
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                ? frame->best_effort_timestamp
                                : frame->pts;
        const AVRational base = format->streams[videoStream]->time_base;
        const int64_t time = pts == AV_NOPTS_VALUE ? 0 : ticks(pts, base);
        int64_t length = frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, base,
                                                                AVRational{1, int(kTicksPerSecond)})
                                                 : video.timePerFrame;
        // Rescaling a tiny duration can round to 0, and one past 64 bits comes out negative; both
        // fall back to the frame time.
        if (length <= 0) length = video.timePerFrame;
        // A picture that starts early but is still showing at the range start is kept, with its
        // own time. For a start of 10,000,000 and a length of 333,667, one at 9,800,000 stays and
        // one at 9,600,000 goes. Leaving here does not clear videoDamaged, so damage met while
        // skipping marks the first picture kept.
        if (time + length <= rangeStart || time >= rangeEnd) return;
        Sample s = takeSample(Output::Video);
        s.output = Output::Video;
        s.time = time;
        s.duration = length;
        if (frame->key_frame) s.flags |= kSampleCleanPoint;
        const bool damaged = videoDamaged || (frame->flags & AV_FRAME_FLAG_CORRUPT) ||
                             frame->decode_error_flags != 0;
        videoDamaged = false;
        s.picture = pictureOf(frame);
        // The sample is queued even when no picture could be made, so the timing has no hole.
        // Whoever takes it must check the picture before reading planes.
        if (!s.picture || damaged) s.flags |= kSampleDataLoss;
        push(std::move(s));
    }

    // Resamples `count` input frames (none: the resampler's tail) into one audio sample.
    void emitAudio(const uint8_t** input, int count, int64_t inputTime) {
        // An upper bound, in frames, that counts input still held in the resampler. The buffer is
        // sized by it and cut to the real count after the conversion.
        const int room = swr_get_out_samples(resampler, count);
        if (room <= 0) return;
        // Two bytes for each channel, interleaved: 12 bytes a frame for six channels. That is also
        // why a single output pointer is enough.
        const size_t frameBytes = audio.channels * 2;
        Sample s = takeSample(Output::Audio);
        s.output = Output::Audio;
        s.data.resize(size_t(room) * frameBytes);
        uint8_t* out[1] = {s.data.data()};
        const int made = swr_convert(resampler, out, room, input, count);
        if (made <= 0) {
            giveBack(std::move(s));
            return;
        }
        s.data.resize(size_t(made) * frameBytes);
        // Just the first timestamp is used. After it the time advances by the frames made, so
        // consecutive samples join exactly even when the file's timestamps wobble.
        if (audioNext < 0) audioNext = inputTime;
        s.output = Output::Audio;
        s.time = audioNext;
        s.duration = av_rescale(made, kTicksPerSecond, kAudioRate);
        s.flags |= kSampleCleanPoint;
        // Advanced before the range is checked, because dropped sound must still move the clock.
        audioNext += s.duration;
        const int64_t end = s.time + s.duration;
        if (end <= rangeStart || s.time >= rangeEnd) {
            giveBack(std::move(s));
            return;
        }
        // If the sample starts at 9,900,000 and the range at 10,000,000, 10 ms are cut, which is
        // kAudioRate / 100 frames. The time moves by the whole frames removed and the end stays
        // put, so the next sample still follows on. Sound that runs over the range end is not cut.
        if (s.time < rangeStart) {
            // Cut the frames before the range start.
            const int64_t skip = av_rescale(rangeStart - s.time, kAudioRate, kTicksPerSecond);
            const size_t bytes = std::min(s.data.size(), size_t(skip) * frameBytes);
            s.data.erase(s.data.begin(), s.data.begin() + std::ptrdiff_t(bytes));
            s.time += av_rescale(int64_t(bytes / frameBytes), kTicksPerSecond, kAudioRate);
            s.duration = end - s.time;
            if (s.data.empty()) {
                giveBack(std::move(s));
                return;
            }
        }
        push(std::move(s));
    }

    // Called after every packet sent, since a decoder may refuse input while finished frames wait
    // inside it. The loop ends when it wants more input or has been emptied.
    void drainVideo() {
        while (avcodec_receive_frame(videoCodec, frame) == 0) {
            emitPicture();
            av_frame_unref(frame);
        }
    }

    void drainAudio() {
        while (avcodec_receive_frame(audioCodec, frame) == 0) {
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                    ? frame->best_effort_timestamp
                                    : frame->pts;
            // Sound without a timestamp is taken to continue where the last sample ended, or to
            // start at 0.
            const int64_t time =
                pts == AV_NOPTS_VALUE ? std::max<int64_t>(audioNext, 0)
                                      : ticks(pts, format->streams[audioStream]->time_base);
            // The resampler was set up from the decoder context and reads the planes by that
            // layout. A frame that differs from the context in channels, rate or format is left
            // out.
            if (frame->nb_samples > 0 && frame->ch_layout.nb_channels ==
                                             audioCodec->ch_layout.nb_channels &&
                frame->sample_rate == audioCodec->sample_rate &&
                frame->format == audioCodec->sample_fmt) {
                emitAudio(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples,
                          time);
            }
            av_frame_unref(frame);
        }
    }

    // Reads packets until a sample is ready or the file has ended. False on a read error.
    bool fill() {
        // One packet may give no sample or several. The loop stops at the first packet that yields
        // any, which keeps the queue short.
        while (ready.empty() && !flushed) {
            if (endOfFile) {
                // A null packet tells the decoder that no more input comes, so it releases the
                // pictures it held back for reordering. The sound decoder is emptied the same way,
                // and then the resampler's tail is fetched.
                avcodec_send_packet(videoCodec, nullptr);
                drainVideo();
                if (audioCodec) {
                    avcodec_send_packet(audioCodec, nullptr);
                    drainAudio();
                    emitAudio(nullptr, 0, audioNext < 0 ? 0 : audioNext);
                }
                flushed = true;
                break;
            }
            const int got = av_read_frame(format, packet);
            // A file cut off in the middle of a packet can give another error than AVERROR_EOF.
            // With the I/O context at its end this counts as the end, and what was decoded is
            // still delivered.
            if (got == AVERROR_EOF || (got < 0 && avio_feof(format->pb))) {
                endOfFile = true;
                continue;
            }
            if (got < 0) return false;
            if (packet->stream_index == videoStream) {
                // A refused packet does not stop the movie; the next picture queued carries
                // kSampleDataLoss instead.
                if (avcodec_send_packet(videoCodec, packet) < 0) videoDamaged = true;
                drainVideo();
            } else if (packet->stream_index == audioStream) {
                // A packet the decoder refuses is left out: the sound has a gap.
                avcodec_send_packet(audioCodec, packet);
                drainAudio();
            }
            av_packet_unref(packet);
        }
        return true;
    }
};

Reader::Reader(std::unique_ptr<State> state) : mState(std::move(state)) {}
Reader::~Reader() = default;

// The source and the quit flag are kept by pointer and must outlive the reader. An early return
// destroys the State, which frees whatever was built so far.
std::unique_ptr<Reader> Reader::open(Source& source, const std::atomic<bool>* quit,
                                     std::string* why) {
    std::string reason;
    // Stopping makes reads fail, which would look like a broken file, so when quit is set that is
    // the reason given, whatever step failed.
    auto refuse = [&](std::string text) -> std::unique_ptr<Reader> {
        if (why) *why = quit && quit->load() ? std::string("the open was stopped") : std::move(text);
        return nullptr;
    };
    if (source.size() == 0) return refuse("the file is empty");
    auto st = std::make_unique<State>();
    st->source = &source;
    st->quit = quit;
    if (!source.seek(0)) return refuse("its bytes cannot be read");
    // This must come from av_malloc, because FFmpeg may free or replace it. It belongs to the I/O
    // context once that exists; until then it is freed by hand.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMediaIoBufferBytes));
    if (!buffer) return refuse("out of memory");
    st->io = avio_alloc_context(buffer, kMediaIoBufferBytes, 0, st.get(), &State::readPacket,
                                nullptr, &State::seekSource);
    if (!st->io) {
        av_free(buffer);
        return refuse("out of memory");
    }
    // The log level is shared by the whole process, so this silences FFmpeg for its other users
    // too.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    st->format = avformat_alloc_context();
    if (!st->format) return refuse("out of memory");
    // With pb set beforehand, avformat_open_input reads through the callbacks, which is why it
    // gets no file name. The custom I/O flag leaves closing pb to ~State.
    st->format->pb = st->io;
    st->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    st->format->interrupt_callback.callback = &State::interrupted;
    st->format->interrupt_callback.opaque = st.get();
    // Both limits bound how much is read to learn about the streams; the second is two seconds of
    // media.
    st->format->probesize = kMaxProbeBytes;
    st->format->max_analyze_duration = 2 * AV_TIME_BASE;
    const AVInputFormat* asf = av_find_input_format("asf");
    if (!asf) return refuse("this FFmpeg has no ASF reader");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "skip_estimate_duration_from_pts", "1", 0);
    // Options that were not used stay in the dictionary, so it is freed whether or not the open
    // worked.
    const int opened = avformat_open_input(&st->format, nullptr, asf, &options);
    av_dict_free(&options);
    if (opened < 0) {
        st->format = nullptr;  // freed by the failed open
        return refuse("it is not an ASF (Windows Media) file");
    }
    if (avformat_find_stream_info(st->format, nullptr) < 0)
        return refuse("its streams cannot be read");
    if (!st->openStreams(&reason)) return refuse(reason);
    // The movie starts with its first picture; sound before it is left out.
    const AVStream* videoStream = st->format->streams[st->videoStream];
    // A start of 500 in a 1/1000 time base becomes 5,000,000. Earlier sound then has negative
    // times, which emitAudio drops or trims against a range start of 0.
    if (videoStream->start_time != AV_NOPTS_VALUE && videoStream->start_time > 0)
        st->startTime = av_rescale_q(videoStream->start_time, videoStream->time_base,
                                     AVRational{1, int(kTicksPerSecond)});
    // A rescale past 64 bits answers the smallest value: a start so given counts as 0 and a
    // length as none, so that no subtraction below overflows.
    if (st->startTime < 0) st->startTime = 0;
    if (st->format->duration != AV_NOPTS_VALUE && st->format->duration > 0) {
        // The container's length counts from its own zero, so the start is taken off: 600,000,000
        // less 5,000,000 leaves 595,000,000. A length of 0 stands for unknown.
        const int64_t total = av_rescale(st->format->duration, kTicksPerSecond, AV_TIME_BASE);
        st->duration = total > st->startTime ? total - st->startTime : 0;
    }
    st->packet = av_packet_alloc();
    st->frame = av_frame_alloc();
    if (!st->packet || !st->frame) return refuse("out of memory");
    return std::unique_ptr<Reader>(new Reader(std::move(st)));
}

const VideoInfo& Reader::video() const { return mState->video; }
const AudioInfo& Reader::audio() const { return mState->audio; }
int64_t Reader::duration() const { return mState->duration; }

// Answers whether the name is known for that output. The value is ignored and nothing in the
// reader changes.
bool Reader::setOutputSetting(Output output, const char* name, uint32_t) {
    if (!name) return false;
    if (output == Output::Audio)
        return std::strcmp(name, "EnableDiscreteOutput") == 0 ||
               std::strcmp(name, "SpeakerConfig") == 0;
    return std::strcmp(name, "VideoSampleDurations") == 0;
}

// Takes movie time; a duration of 0 means up to the end of the movie.
bool Reader::setRange(int64_t start, int64_t duration) {
    State& s = *mState;
    if (start < 0 || duration < 0) return false;
    // The container counts from its own zero, so startTime is added back. A start of 20,000,000
    // with a startTime of 5,000,000 becomes 2,500,000 microseconds, the unit FFmpeg expects when
    // no stream is named.
    const int64_t target = av_rescale(start + s.startTime, AV_TIME_BASE, kTicksPerSecond);
    // The tries go from strict to loose, the last accepting a frame that is not a key frame. They
    // look backward because a landing before the start is harmless: the emit functions drop what
    // comes too early.
    if (avformat_seek_file(s.format, -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(s.format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(s.format, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        // No index to seek by: read again from the first packet and skip forward.
        if (avio_seek(s.format->pb, 0, SEEK_SET) < 0 ||
            av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }
    // Drops references and delayed frames from the old position. It also ends the draining state
    // left by the null packet, without which a reader that had reached its end would accept no
    // more packets.
    avcodec_flush_buffers(s.videoCodec);
    if (s.audioCodec) {
        avcodec_flush_buffers(s.audioCodec);
        // The resampler still holds sound from the old position, which would be mixed into the
        // new, so it is built afresh.
        swr_free(&s.resampler);
        if (!s.openAudioResampler()) return false;
    }
    // These samples belong to the old position. Their buffers are recycled, and the emptied
    // entries must then be cleared from the queue.
    for (Sample& r : s.ready) s.giveBack(std::move(r));
    s.ready.clear();
    s.endOfFile = false;
    s.flushed = false;
    s.discontinuity = true;
    s.videoDamaged = false;
    s.audioNext = -1;
    s.rangeStart = start;
    s.rangeEnd = duration > 0 ? start + duration : INT64_MAX;
    return true;
}

// Samples of both outputs come from the one queue, so the caller tells them apart by `output`.
// Once the end is reached, further calls keep answering EndOfStream until setRange.
ReadStatus Reader::getNextSample(Sample& sample) {
    State& s = *mState;
    if (s.ready.empty() && !s.fill()) return ReadStatus::Error;
    if (s.ready.empty()) return ReadStatus::EndOfStream;
    // Passing the previous sample back in lets its data buffer be used again. One without a data
    // buffer, as pictures are, is simply overwritten.
    if (sample.data.capacity()) s.giveBack(std::move(sample));
    sample = std::move(s.ready.front());
    s.ready.pop_front();
    return ReadStatus::Sample;
}

}  // namespace media
