/*
 * Holds a movie either as bytes in memory, filled by load() or setData(), or as a path set by
 * setFilePath(), which drops the bytes.
 */
#include "engine/sound/sound_movie_resource.h"

#include "engine/core/jx_stream.h"

JX_DEFINE_CLASS(rMovie, cResource, 0);

rMovie::rMovie() { mAttr = kAttrNative; }

rMovie::~rMovie() { unload(); }

bool rMovie::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    const uint32_t end = stream->getSize(), base = stream->tell();
    const uint32_t size = end > base ? end - base : 0;
    if (size == 0) return false;
    std::vector<uint8_t> bytes(size);
    uint32_t got = 0;
    // A read may return less than was asked, so reading goes on until the size is reached or a
    // read gives 0. An incomplete file fails the load and leaves no bytes behind.
    while (got < size) {
        const uint32_t n = stream->read(bytes.data() + got, size - got);
        if (n == 0) break;
        got += n;
    }
    if (got != size) return false;
    mData = std::move(bytes);
    setSize(size);
    return true;
}

void rMovie::unload() {
    mData.clear();
    mData.shrink_to_fit();
}

void rMovie::setData(std::vector<uint8_t> bytes) {
    mData = std::move(bytes);
    mFilePath.clear();
    setSize(uint32_t(mData.size()));
}

void rMovie::setFilePath(const char* path) {
    mData.clear();
    mFilePath = path ? path : "";
}
