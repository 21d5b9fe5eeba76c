// media::PicturePool: the buffers a reader's video decoder decodes its 4:2:0 pictures into, one
// buffer a picture (the three planes laid out in it as FFmpeg's own buffers lay them out).
//
// The buffers are carved from one span of pages asked to be backed by large pages, so that
// the first pictures of a newly opened movie (the decoder's references and a ring of pictures
// held ahead) are faulted in a large page at a time instead of 4 KB at a time; past the span's
// kSpanPictures buffers they come from the heap. Buffers are recycled through an AVBufferPool
// and may outlive the pool and its reader: the span is released when the last buffer and the
// pool are gone, on whichever thread drops the last reference.
//
// Private to os/media: the reader's decoder thread gets buffers; any thread may drop them.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace media {

class PicturePool {
public:
    static constexpr uint32_t kSpanPictures = 32;
    // Address space a span may take at most (it is committed only as touched).
    static constexpr size_t kMaxSpanBytes = size_t(512) << 20;

    PicturePool() = default;
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // The decoder's get_buffer2 (the codec context's opaque is the pool): 4:2:0 pictures of a
    // decoder that takes buffers of the caller's come from the pool, everything else from
    // FFmpeg's default.
    static int getBuffer(AVCodecContext* context, AVFrame* frame, int flags);

private:
    struct Span;
    // Lays out pictures of the frame's size; false when the size is unusable.
    bool prepare(AVCodecContext* context, int width, int height);
    void drop();

    AVBufferPool* mpPool = nullptr;
    int mWidth = 0, mHeight = 0;
    int mLinesize[3] = {};
    size_t mOffset[3] = {};
    size_t mBufferBytes = 0;
};

}  // namespace media
