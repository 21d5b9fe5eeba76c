// rMovie: a Windows Media movie ("wmv") for uMovie, under the native folder ("movie\test" is
// nativePC\movie\test.wmv). A load from the resource system keeps the file's bytes in memory;
// a movie made with setFilePath instead names a file that the player reads as it plays (the
// data pointer is then null).
//
// Threads: loaded on the loader thread; afterwards only read, from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource.h"

class rMovie : public cResource {
    JX_DECLARE_CLASS(rMovie)
public:
    rMovie();
    ~rMovie() override;

    const char* getExtension() override { return "wmv"; }
    bool load(JxStream* stream) override;
    void unload() override;

    // The movie's bytes in memory (null when it is read from a file).
    const uint8_t* getData() const { return mData.empty() ? nullptr : mData.data(); }
    uint32_t getDataSize() const { return uint32_t(mData.size()); }
    // The file read when there is no data in memory ("" for none).
    const char* getFilePath() const { return mFilePath.c_str(); }

    // Builds the movie outside the resource system (tools and tests).
    void setData(std::vector<uint8_t> bytes);
    void setFilePath(const char* path);

private:
    std::vector<uint8_t> mData;
    std::string mFilePath;
};
