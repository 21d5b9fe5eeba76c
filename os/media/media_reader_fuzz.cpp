// libFuzzer target: the movie reader over arbitrary bytes. Opens them (with a seek to the middle
// and back when they open) and reads every sample; a picture is always a whole YV12 frame and a
// sound block whole 16-bit frames of the announced channels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "os/media/media_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    media::MemorySource source(data, size);
    auto reader = media::Reader::open(source);
    if (!reader) return 0;
    const media::VideoInfo video = reader->video();
    if (video.width == 0 || video.height == 0 || video.width % 2 || video.height % 2 ||
        video.width > media::kMaxPictureSide || video.height > media::kMaxPictureSide)
        abort();
    const size_t pictureBytes = size_t(video.width) * video.height * 3 / 2;
    const size_t frameBytes = size_t(reader->audio().channels) * 2;
    media::Sample sample;
    for (int pass = 0; pass < 2; ++pass) {
        // A bound on the work a small input can make: a few thousand samples.
        for (int i = 0; i < 4000; ++i) {
            const media::ReadStatus status = reader->getNextSample(sample);
            if (status != media::ReadStatus::Sample) break;
            if (sample.output == media::Output::Video &&
                (sample.picture ? sample.picture.packedYv12().size() != pictureBytes
                                : !(sample.flags & media::kSampleDataLoss)))
                abort();
            if (sample.output == media::Output::Audio &&
                (frameBytes == 0 || sample.data.size() % frameBytes != 0))
                abort();
        }
        if (!reader->setRange(reader->duration() / 2)) break;
    }
    return 0;
}
