#include "os/media/media_picture_pool.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include "os/memory/pages.h"

namespace media {

// Pages holding `count` buffers of `stride` bytes; `used` of them handed to the pool so far.
// Only the pool's own thread hands them out; the pool frees the span once, at its end.
struct PicturePool::Span {
    uint8_t* base = nullptr;
    size_t bytes = 0;
    size_t stride = 0;
    uint32_t count = 0;
    uint32_t used = 0;

    static AVBufferRef* alloc(void* opaque, size_t size) {
        auto* span = static_cast<Span*>(opaque);
        if (span->base && span->used < span->count && size <= span->stride) {
            uint8_t* at = span->base + size_t(span->used) * span->stride;
            // The span's pages stay until the pool ends: a buffer's own free does nothing.
            AVBufferRef* ref = av_buffer_create(at, size, [](void*, uint8_t*) {}, nullptr, 0);
            if (ref) ++span->used;
            return ref;
        }
        return av_buffer_allocz(size);
    }
    static void poolFree(void* opaque) {
        auto* span = static_cast<Span*>(opaque);
        os::releasePages(span->base, span->bytes);
        delete span;
    }
};

PicturePool::~PicturePool() { drop(); }

void PicturePool::drop() {
    av_buffer_pool_uninit(&mpPool);
    mWidth = mHeight = 0;
}

bool PicturePool::prepare(AVCodecContext* context, int width, int height) {
    drop();
    int w = width, h = height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &w, &h, align);
    // Widen until every plane's rows meet the alignment, as FFmpeg's own buffers are made.
    int linesize[4] = {};
    for (;;) {
        if (av_image_fill_linesizes(linesize, AV_PIX_FMT_YUV420P, w) < 0) return false;
        bool aligned = true;
        for (int i = 0; i < 3; ++i) aligned = aligned && align[i] > 0 && linesize[i] % align[i] == 0;
        if (aligned) break;
        w += w & ~(w - 1);
    }
    const ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], 0};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, AV_PIX_FMT_YUV420P, h, strides) < 0) return false;
    // Each plane padded as FFmpeg pads its own (16 bytes and an alignment's worth), and starting
    // on the alignment.
    const size_t alignment = size_t(std::max(64, align[0]));
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        mOffset[i] = at;
        mLinesize[i] = linesize[i];
        at += (sizes[i] + 16 + alignment - 1 + alignment - 1) / alignment * alignment;
    }
    mBufferBytes = at;
    auto* span = new (std::nothrow) Span;
    if (!span) return false;
    span->stride = mBufferBytes;
    span->count = uint32_t(std::min<size_t>(kSpanPictures, kMaxSpanBytes / mBufferBytes));
    span->bytes = span->stride * span->count;
    if (span->count) span->base = static_cast<uint8_t*>(os::allocPages(span->bytes));
    if (span->base) os::adviseLargePages(span->base, span->bytes);
    mpPool = av_buffer_pool_init2(mBufferBytes, span, &Span::alloc, &Span::poolFree);
    if (!mpPool) {
        Span::poolFree(span);
        return false;
    }
    mWidth = width;
    mHeight = height;
    return true;
}

int PicturePool::getBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* self = static_cast<PicturePool*>(context->opaque);
    if (!self || frame->format != AV_PIX_FMT_YUV420P || frame->width <= 0 || frame->height <= 0 ||
        !context->codec || !(context->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(context, frame, flags);
    if ((frame->width != self->mWidth || frame->height != self->mHeight || !self->mpPool) &&
        !self->prepare(context, frame->width, frame->height))
        return avcodec_default_get_buffer2(context, frame, flags);
    frame->buf[0] = av_buffer_pool_get(self->mpPool);
    if (!frame->buf[0]) return AVERROR(ENOMEM);
    for (int i = 0; i < 3; ++i) {
        frame->data[i] = frame->buf[0]->data + self->mOffset[i];
        frame->linesize[i] = self->mLinesize[i];
    }
    for (int i = 3; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace media
