/*
 * Loads sound files, keeps their format, loops and markers in mFormat and the marker table, and
 * hands bytes or decoded samples to the voices. load chooses where the data lives: a file stream
 * leaves it on disk behind mpReader, while other streams are copied into mpMemory. It then calls
 * the subclass's readHeader, which reads a RIFF layout for ADPCM or goes through libvorbis for
 * Ogg. Both go through read, which hides where the bytes come from and works only between open and
 * a matching close. Users who share a source keep apart by passing their own position; a null
 * position means the shared mReadCursor.
 */
#include "engine/sound/sound_source.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/framework/resource_system.h"
#include "os/audio/audio_adpcm.h"

JX_DEFINE_ABSTRACT_CLASS(rSoundSource, cResource, kJxDTIAbstract);
JX_DEFINE_CLASS(rSoundSourcePC, rSoundSource, 0);
JX_DEFINE_CLASS(rSoundSourceMSADPCM, rSoundSourcePC, 0);
JX_DEFINE_CLASS(rSoundSourceOggVorbis, rSoundSourcePC, 0);

// The source's own reader over its file.
struct rSoundSource::FileReader {
    // Must stay declared before stream, which is built on its address and has to be destroyed
    // first.
    JxFile file;
    JxFileStream stream{&file};
};

namespace {

// Builds the value byte by byte, so it works for any host byte order and any alignment. The casts
// come before the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Parses up to `width` characters of `text` (length `length`) from `start` in `base`; the
// parse stops at the first character that is not a digit of the base.
uint32_t parseNumber(const char* text, size_t length, size_t start, size_t width, int base) {
    // A field that starts past the end of the text reads as 0, so a truncated comment gives zeros
    // in its missing fields.
    if (start >= length) return 0;
    const size_t n = std::min(width, length - start);
    // The text need not end in a zero byte, and fixed-width fields may touch each other, so the
    // digits are cut out into a terminated buffer first. With "Ver=0001", start 4, width 4 and
    // base 16, strtoul sees "0001" and gives 1.
    char buffer[24];
    const size_t copy = std::min(n, sizeof(buffer) - 1);
    std::memcpy(buffer, text + start, copy);
    buffer[copy] = '\0';
    return uint32_t(std::strtoul(buffer, nullptr, base));
}

bool contains(const char* text, size_t length, const char* key) {
    const size_t keyLength = std::strlen(key);
    if (keyLength > length) return false;
    for (size_t i = 0; i + keyLength <= length; ++i) {
        if (std::memcmp(text + i, key, keyLength) == 0) return true;
    }
    return false;
}

}  // namespace

// --- rSoundSource ------------------------------------------------------------------------------

rSoundSource::rSoundSource() {
    mAttr = kResourceAttr;
}

rSoundSource::~rSoundSource() {
    // Blocks still in use by an opened voice are left alone.
    if (mOpenCount.load() == 0) {
        freeData();
        freeMarkers();
        freePeriods();
    }
}

void* rSoundSource::allocate(size_t size) {
    // A zero size still asks for one byte, so that an empty sound is not mistaken for a failed
    // allocation by callers that test the pointer.
    return jxAllocateFor(rSoundSource::DTI, size ? size : 1, rSoundSource::DTI.getId());
}

void rSoundSource::freeBlock(void* block) {
    if (block) jxFreeFor(rSoundSource::DTI, block);
}

void rSoundSource::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    void* self = this;
    list->addVariable(self, "Channels", kJxPropU32, &mFormat.channels, 1);
    list->addVariable(self, "SampleRate", kJxPropU32, &mFormat.sampleRate, 1);
    list->addVariable(self, "BitPerSample", kJxPropU32, &mFormat.bitsPerSample, 1);
    list->addVariable(self, "BitRate", kJxPropU32, &mFormat.bitRate, 1);
    list->addVariable(self, "Duration", kJxPropF32, &mFormat.duration, 1);
    list->addVariable(self, "Samples", kJxPropU32, &mFormat.samples, 1);
    list->addVariable(self, "Format", kJxPropU32, &mFormat.format, 1);
    list->addVariable(self, "MarkerNum", kJxPropU32, &mFormat.markerNum, 1);
}

void rSoundSource::freeData() {
    // Memory that is not owned is only forgotten here, not released.
    if (mOwnsMemory) freeBlock(mpMemory);
    mpMemory = nullptr;
    mMemorySize = 0;
    mOwnsMemory = false;
    delete mpReader;
    mpReader = nullptr;
}

void rSoundSource::freeMarkers() {
    freeBlock(mpMarkers);
    mpMarkers = nullptr;
    freeBlock(mpMarkerIndex);
    mpMarkerIndex = nullptr;
    mMarkerIndexLength = 0;
    mFormat.markerNum = 0;
}

void rSoundSource::freePeriods() {
    freeBlock(mpPeriods);
    mpPeriods = nullptr;
    mFormat.periodNum = 0;
}

bool rSoundSource::load(JxStream* stream) {
    // This lock has to allow the same thread to take it again: readHeader calls open and close,
    // which lock it too, while load still holds it. loadToMemory relies on the same thing.
    os::ScopedLock hold(mLock);
    freeData();
    freeMarkers();
    freePeriods();
    if (!stream) return false;
    JxDTI* type = stream->getDTI();
    if (type && type->isKindOf(&JxFileStream::DTI)) {
        // Streams: later reads reopen the file by path.
        if (mOpenCount.load() != 0) return false;
        mpReader = new (std::nothrow) FileReader;
        if (!mpReader) return false;
        mFormat.dataSize = stream->getSize();
        // The header is read through the stream the load was given, already open on the file.
        mpLoadStream = stream;
        const bool ok = readHeader();
        mpLoadStream = nullptr;
        return ok;
    }
    // Any other stream (memory streams included) is copied into a block of our own, so the
    // data outlives the stream.
    const uint32_t size = stream->getSize();
    uint8_t* block = static_cast<uint8_t*>(allocate(size));
    if (!block) return false;
    if (size != 0 && stream->read(block, size) != size) {
        freeBlock(block);
        return false;
    }
    mpMemory = block;
    mOwnsMemory = true;
    mMemorySize = size;
    mFormat.dataSize = size;
    // If the header is refused the block stays attached; the next load or the destructor releases
    // it.
    return readHeader();
}

bool rSoundSource::open() {
    os::ScopedLock hold(mLock);
    if (!mpMemory && !mpReader) return false;
    // fetch_add returns the old count, so 0 marks the first user, the one that has to open the
    // file. Later users share that open file.
    const bool first = mOpenCount.fetch_add(1) == 0;
    if (first && mpReader && mpLoadStream) {
        // The given stream may not stand at its start, so its real place is taken over; read
        // compares against it to decide whether a seek is needed.
        mFilePosition = mpLoadStream->tell();
    } else if (first && mpReader) {
        JxString path;
        sResource* manager = sResource::getInstance();
        bool opened = manager && manager->makeFilePath(&path, this) &&
                      mpReader->file.open(path.c_str(), JxFile::kModeRead);
        if (!opened) {
            std::fprintf(stderr, "sound source: cannot open %s (plays silence)\n",
                         path.c_str() ? path.c_str() : getPath());
            // Takes back the count added above, so that a later open tries the file again as the
            // first user.
            mOpenCount.store(0);
            return false;
        }
        mFilePosition = 0;
    }
    return true;
}

bool rSoundSource::close() {
    os::ScopedLock hold(mLock);
    if ((!mpMemory && !mpReader) || mOpenCount.load() <= 0) return false;
    // The old count of 1 marks the last user, who closes the file. During a load the reader's file
    // was never opened, so there is nothing to close.
    if (mOpenCount.fetch_sub(1) == 1 && mpReader && !mpLoadStream) mpReader->file.close();
    return true;
}

uint32_t rSoundSource::clampPosition(uint32_t position) const {
    // With nobody holding the source open the position passes through unchanged. Otherwise it is
    // held to the last byte: with a dataSize of 1000, position 1000 becomes 999.
    if (mOpenCount.load() <= 0) return position;
    return position < mFormat.dataSize ? position : mFormat.dataSize - 1;
}

uint32_t rSoundSource::read(void* destination, uint32_t count, uint32_t* position) {
    if (mOpenCount.load() <= 0 || !destination) return 0;
    uint32_t* cursor = position ? position : &mReadCursor;
    uint32_t delivered = 0;
    if (mpMemory) {
        // A cursor at or past the end delivers nothing; this test also keeps the subtraction on
        // the next line from wrapping.
        if (*cursor >= mMemorySize) return 0;
        delivered = std::min(count, mMemorySize - *cursor);
        std::memcpy(destination, mpMemory + *cursor, delivered);
    } else if (mpReader) {
        // All users of a streamed source share one file position, so the seek and the read that
        // follows must not be split by another thread.
        os::ScopedLock hold(mFileLock);
        JxStream& stream = mpLoadStream ? *mpLoadStream : mpReader->stream;
        // mFilePosition remembers where the last read ended, so one user reading in sequence never
        // seeks. When two users alternate, each finds the other's position here and seeks back to
        // its own.
        if (*cursor != mFilePosition) {
            stream.seek(int32_t(*cursor), JxStream::kSeekBegin);
            mFilePosition = *cursor;
        }
        // May be fewer bytes than asked for; both mFilePosition and the caller's cursor move on by
        // what really arrived.
        delivered = stream.read(destination, count);
        mFilePosition += delivered;
    }
    *cursor += delivered;
    return delivered;
}

bool rSoundSource::loadToMemory() {
    os::ScopedLock hold(mLock);
    if (mpMemory) return true;
    const uint32_t size = mFormat.dataSize;
    uint8_t* block = static_cast<uint8_t*>(allocate(size));
    if (!block) return false;
    if (!open()) {
        freeBlock(block);
        return false;
    }
    mReadCursor = clampPosition(0);
    // read still goes through mpReader here, because mpMemory is set only after the whole file has
    // arrived. On a short read the source therefore stays streamed.
    const uint32_t got = size ? read(block, size, nullptr) : 0;
    const bool closed = close();
    if (!closed || got != size) {
        freeBlock(block);
        return false;
    }
    delete mpReader;
    mpReader = nullptr;
    mpMemory = block;
    mMemorySize = size;
    mOwnsMemory = true;
    return true;
}

uint32_t rSoundSource::seekDataStart(uint32_t* position) {
    // The offset is returned even when the source is closed; only the cursor is left untouched
    // then.
    const uint32_t offset = getDataOffset();
    if (mOpenCount.load() > 0) *(position ? position : &mReadCursor) = clampPosition(offset);
    return offset;
}

uint32_t rSoundSource::seekLoopStart(uint32_t* position) {
    // Without a loop the raw loopStart field comes back instead of a byte offset, and no cursor
    // moves.
    if (!hasLoop()) return mFormat.loopStart;
    const uint32_t offset = getLoopStartOffset();
    if (mOpenCount.load() > 0) *(position ? position : &mReadCursor) = clampPosition(offset);
    return offset;
}

bool rSoundSource::getMemoryData(const uint8_t** data, uint32_t* samples, uint32_t unused) {
    (void)unused;
    // A streamed source gives a null pointer yet the method still returns true, so callers must
    // test the pointer. The sample count is 0 for ADPCM, whose header reader does not fill it.
    if (data) *data = mpMemory ? mpMemory + getDataOffset() : nullptr;
    if (samples) *samples = mFormat.samples;
    return true;
}

// --- markers -------------------------------------------------------------------------------------

bool rSoundSource::buildMarkerIndex() {
    // Builds a table from marker id to marker index, as long as the largest usable id plus one.
    // Ids 3, 1, 3 give four entries: none, 1, none, 2; the later of two equal ids wins. Ids of
    // kMaxMarkerId or more get no entry, and with no usable id the table is a single empty entry.
    uint32_t largest = 0;
    bool any = false;
    for (uint32_t i = 0; i < mFormat.markerNum; ++i) {
        const uint32_t id = mpMarkers[i].id;
        if (id < kMaxMarkerId && (!any || id > largest)) {
            largest = id;
            any = true;
        }
    }
    const uint32_t length = any ? largest + 1 : 1;
    freeBlock(mpMarkerIndex);
    mpMarkerIndex = static_cast<uint16_t*>(allocate(length * sizeof(uint16_t)));
    // Set to 0 before the allocation is checked, so that after a failure findMarkerById finds
    // nothing instead of using the old length.
    mMarkerIndexLength = 0;
    if (!mpMarkerIndex) return false;
    std::fill(mpMarkerIndex, mpMarkerIndex + length, kNoMarker);
    for (uint32_t i = 0; i < mFormat.markerNum; ++i) {
        if (mpMarkers[i].id < length) mpMarkerIndex[mpMarkers[i].id] = uint16_t(i);
    }
    mMarkerIndexLength = uint16_t(length);
    return true;
}

uint16_t rSoundSource::findMarkerById(uint16_t id) const {
    if (!mpMarkerIndex || id >= mMarkerIndexLength) return kNoMarker;
    return mpMarkerIndex[id];
}

uint16_t rSoundSource::findMarkerAfter(uint32_t position) const {
    return findMarkerAfter(position, true);
}

uint16_t rSoundSource::findMarkerAfter(uint32_t position, bool mayWrap) const {
    const uint32_t count = mFormat.markerNum & 0xFFFF;
    // Markers at or past the end of the loop, or of the sound when it has no loop, are never
    // reached by playback and so are never returned.
    const uint32_t end = hasLoop() ? mFormat.loopEnd : mFormat.samples;
    if (!mpMarkers || count == 0 || position >= end || mpMarkers[0].position >= end) {
        return kNoMarker;
    }
    if (position <= mpMarkers[0].position) return 0;
    const uint16_t last = uint16_t(count - 1);
    if (position >= mpMarkers[last].position) {
        // From the loop start the search may wrap once; a second wrap would come back here with
        // the same position (the last marker sits at the loop start), so that marker is it.
        if (!mayWrap) return last;
        return findMarkerFromLoopStart(last);
    }
    // Bisection over markers that must be in rising order of position. The low marker always lies
    // before the position and the high one at or after it. With markers at 100, 200, 300 and
    // position 150, the middle is index 1, high becomes 1, and index 1 is returned.
    uint32_t low = 0;
    uint32_t high = last;
    for (uint32_t round = 0; round < count && high - low > 1; ++round) {
        const uint32_t middle = (low + high) / 2;
        if (position <= mpMarkers[middle].position) {
            high = middle;
        } else {
            low = middle;
        }
    }
    // The next marker lies beyond the end, so the search goes on from the loop start. This cannot
    // repeat forever: in a search that began at the loop start, the low marker lies before it and
    // the call returns kNoMarker.
    if (mpMarkers[high].position >= end) return findMarkerFromLoopStart(uint16_t(low));
    return uint16_t(high);
}

uint16_t rSoundSource::findMarkerFromLoopStart(uint16_t index) const {
    if (!mpMarkers) return 0;
    // Only a marker inside the loop can lead back to the loop start. One before it gives
    // kNoMarker.
    if (!hasLoop() || index >= (mFormat.markerNum & 0xFFFF) ||
        mpMarkers[index].position < mFormat.loopStart) {
        return kNoMarker;
    }
    return findMarkerAfter(mFormat.loopStart, false);
}

uint32_t rSoundSource::getMarkerPosition(uint16_t index) const {
    // 0 stands for a bad index or a marker outside the loop, but it is also a legal position, so
    // callers cannot tell these apart by the result.
    if (!mpMarkers || index >= (mFormat.markerNum & 0xFFFF)) return 0;
    if (hasLoop() && mpMarkers[index].position >= mFormat.loopEnd) return 0;
    return mpMarkers[index].position;
}

// --- rSoundSourceMSADPCM -------------------------------------------------------------------------

rSoundSourceMSADPCM::rSoundSourceMSADPCM() {
    mAttr = kResourceAttr;
}

// These offsets count from the start of the format chunk's body, which readHeader copies into
// mAdpcmFormat; before a load they have no meaning.
uint16_t rSoundSourceMSADPCM::getBlockAlign() const { return readLE16(mAdpcmFormat + 12); }
uint16_t rSoundSourceMSADPCM::getSamplesPerBlock() const { return readLE16(mAdpcmFormat + 18); }
uint32_t rSoundSourceMSADPCM::getSampleRate() const { return readLE32(mAdpcmFormat + 4); }

bool rSoundSourceMSADPCM::readHeader() {
    // The fixed pieces around the two sized chunks.
    constexpr uint64_t kFixedBytes = 124;
    if (!open()) return false;
    uint8_t riff[12];
    uint8_t chunk[8];
    uint8_t sampler[kSamplerBytes];
    uint8_t stamp[8];
    uint8_t version[4];
    bool ok = true;
    // The pieces lie in two runs (the file's start, the chunks after the data): each run comes
    // in one read into a window, and the pieces are taken from there.
    uint8_t window[256];
    uint32_t windowStart = 0, windowLength = 0;
    // Copies the next n bytes at mReadCursor and moves it on. A piece not wholly inside the window
    // makes the window refill from that place, so a piece must not be larger than the window.
    // After the first failure later calls do nothing, which lets the caller queue several and test
    // ok once.
    auto take = [&](void* out, uint32_t n) {
        if (!ok) return;
        const uint32_t at = mReadCursor;
        if (at < windowStart || uint64_t(at) + n > uint64_t(windowStart) + windowLength) {
            // The refill moves a copy of the cursor, since mReadCursor has to end just behind the
            // piece and not behind the window.
            uint32_t cursor = at;
            windowStart = at;
            // No more than the file holds: a read past its end costs a call for nothing.
            const uint32_t left = at < mFormat.dataSize ? mFormat.dataSize - at : 0;
            windowLength = read(window, std::min<uint32_t>(sizeof window, left), &cursor);
        }
        const uint32_t offset = at - windowStart;
        const uint32_t delivered = offset < windowLength ? std::min(n, windowLength - offset) : 0;
        std::memcpy(out, window + offset, delivered);
        mReadCursor = at + delivered;
        if (delivered != n) ok = false;
    };
    mReadCursor = clampPosition(0);
    take(riff, sizeof(riff));
    take(chunk, sizeof(chunk));
    const uint32_t formatSize = ok ? readLE32(chunk + 4) : 0;
    take(mAdpcmFormat, kAdpcmFormatBytes);
    // Both sized chunks and the pieces after them must lie inside the file.
    if (ok && (formatSize < kAdpcmFormatBytes - 2 ||
               kFixedBytes + formatSize > mFormat.dataSize)) {
        ok = false;
    }
    uint32_t dataSize = 0;
    if (ok) {
        // Positions are set from the stated chunk size, not from the bytes just taken, because the
        // format chunk may be longer than the part kept. The 20 bytes are the 12-byte RIFF header
        // and one 8-byte chunk header.
        mReadCursor = clampPosition(20 + formatSize);
        take(chunk, sizeof(chunk));
        dataSize = readLE32(chunk + 4);
        // Added up in 64 bits, so a huge size in the file cannot wrap and pass. Once it holds, the
        // 32-bit sum used for the next position cannot wrap either.
        if (ok && kFixedBytes + uint64_t(formatSize) + dataSize > mFormat.dataSize) ok = false;
    }
    if (ok) {
        mReadCursor = clampPosition(28 + formatSize + dataSize);
        take(chunk, sizeof(chunk));
        take(sampler, sizeof(sampler));
        take(chunk, sizeof(chunk));
        take(stamp, sizeof(stamp));
        take(chunk, sizeof(chunk));
        take(version, sizeof(version));
    }
    close();
    if (!ok) return false;
    // The format must be one the voices can play.
    audio::AdpcmFormat parsed;
    if (!audio::parseAdpcmFormat(mAdpcmFormat, kAdpcmFormatBytes - 2, parsed)) return false;
    mVersion = readLE32(version);
    if (mVersion != 1) return false;
    mTime.year = readLE16(stamp);
    mTime.month = stamp[2];
    mTime.day = stamp[3];
    mTime.hour = stamp[4];
    mTime.minute = stamp[5];
    mTime.second = stamp[6];
    mTime.spare = stamp[7];
    const uint32_t loopEnd = readLE32(sampler + 48);
    mFormat.channels = readLE16(mAdpcmFormat + 2);
    mFormat.bitsPerSample = 16;
    mFormat.bitRate = 0;
    mFormat.duration = 0.0f;
    mFormat.format = kFormatAdpcm;
    mFormat.samples = 0;
    mFormat.loopStart = readLE32(sampler + 44);
    // The file names the last sample of the loop, while loopEnd here is one past it: a stored 999
    // becomes 1000. A stored 0 stays 0.
    mFormat.loopEnd = loopEnd != 0 ? loopEnd + 1 : 0;
    mFormat.compressedSize = dataSize;
    // The sound data follows the RIFF header and two chunk headers, 28 bytes, plus the format
    // body: a format size of 50 puts it at 78.
    mDataOffset = 28 + formatSize;
    return true;
}

// --- rSoundSourceOggVorbis -----------------------------------------------------------------------

namespace {

using DataSource = rSoundSourceOggVorbis::DataSource;

size_t oggRead(void* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<DataSource*>(user);
    const uint64_t bytes = uint64_t(size) * count;
    if (size == 0 || bytes == 0) return 0;
    // Very large requests are cut to the largest signed 32-bit value; libvorbis accepts a short
    // count. The result is in items of the given size, as with fread.
    const uint32_t ask = bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(bytes);
    return source->source->read(buffer, ask, source->position) / size;
}

int oggSeek(void* user, ogg_int64_t offset, int origin) {
    auto* source = static_cast<DataSource*>(user);
    const int64_t size = source->source->getFormat()->dataSize;
    int64_t target;
    switch (origin) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = int64_t(*source->position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: target = 0; break;
    }
    // A source that is not open accepts only a seek to 0, without moving the cursor.
    if (source->source->getOpenCount() <= 0) return target == 0 ? 0 : -1;
    // The end itself is a valid place: the decoder finds the stream's length by seeking there
    // and asking for the position.
    if (target < 0 || target > size) {
        *source->position = uint32_t(size > 0 ? size - 1 : 0xFFFFFFFFu);
        return -1;
    }
    *source->position = uint32_t(target);
    // libvorbis takes -1 as failure, so returning the new offset instead of 0 still counts as
    // success.
    return int(target);
}

// ov_clear calls this, but the source's open count belongs to whoever called open, so the methods
// below pair it with close themselves.
int oggClose(void*) { return 0; }

long oggTell(void* user) {
    return long(*static_cast<DataSource*>(user)->position);
}

constexpr ov_callbacks kCallbacks = {oggRead, oggSeek, oggClose, oggTell};

constexpr uint32_t kQualityRates[3][10] = {
    {60000, 70000, 80000, 86000, 96000, 110000, 120000, 140000, 160000, 239920},
    {80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 499821},
    {360000, 420000, 480000, 516000, 576000, 660000, 720000, 840000, 960000, 1439525},
};

}  // namespace

rSoundSourceOggVorbis::rSoundSourceOggVorbis() {
    mAttr = kResourceAttr;
}

uint32_t rSoundSourceOggVorbis::qualityLevel(uint32_t channels, uint32_t bitRate) {
    // Rows are for mono, stereo and six channels; any other count uses the mono row. Only an exact
    // rate matches: two channels at 128000 sit at index 3 and give level 4, and an unlisted rate
    // gives 0.
    const uint32_t row = channels == 2 ? 1 : (channels == 6 ? 2 : 0);
    for (uint32_t i = 0; i < 10; ++i) {
        if (kQualityRates[row][i] == bitRate) return i + 1;
    }
    return 0;
}

bool rSoundSourceOggVorbis::matchesQuality(uint32_t level) {
    return qualityLevel(mFormat.channels, mFormat.bitRate) == level;
}

bool rSoundSourceOggVorbis::applyComment(const char* text, size_t length, uint32_t* periodFill,
                                         uint32_t* markerFill, bool* stop) {
    // The value is read from right after the key's length, so the key is expected at the very
    // start of the comment. "LoopStart=44100" is parsed from offset 10. Keys are case-sensitive.
    auto valueAt = [&](const char* key) { return std::strlen(key); };
    if (contains(text, length, "LoopStart=")) {
        mFormat.loopStart = parseNumber(text, length, valueAt("LoopStart="), 10, 10);
    } else if (contains(text, length, "LoopEnd=")) {
        mFormat.loopEnd = parseNumber(text, length, valueAt("LoopEnd="), 10, 10);
    } else if (contains(text, length, "Ver=")) {
        mVersion = parseNumber(text, length, valueAt("Ver="), 4, 16);
        // No other version is read: the remaining comments are skipped and readHeader then fails.
        if (mVersion != 1) *stop = true;
    } else if (contains(text, length, "PeriodNum=")) {
        // The count has to come before the "P=" entries, which are ignored while there is no
        // table. If the allocation fails the count stays 0 and the sound loads without periods.
        freePeriods();
        // No more periods can be filled than the file has comments: a larger count is cut there.
        const uint32_t count =
            std::min(parseNumber(text, length, valueAt("PeriodNum="), 10, 10), mCommentCount);
        *periodFill = 0;
        if (count != 0) {
            mpPeriods = static_cast<Period*>(allocate(size_t(count) * sizeof(Period)));
            if (mpPeriods) {
                std::memset(mpPeriods, 0, size_t(count) * sizeof(Period));
                mFormat.periodNum = count;
            }
        }
    } else if (mpPeriods && contains(text, length, "P=")) {
        // Entries beyond the announced count are ignored.
        if (*periodFill < mFormat.periodNum) {
            const size_t start = valueAt("P=");
            Period& entry = mpPeriods[(*periodFill)++];
            // "P=1000,250" gives position 1000, as the parse stops at the comma, and length 250.
            // Without a comma the length is 0.
            entry.position = parseNumber(text, length, start, 10, 10);
            const char* comma = static_cast<const char*>(
                start < length ? std::memchr(text + start, ',', length - start) : nullptr);
            entry.length = comma ? parseNumber(text, length, size_t(comma - text) + 1, 10, 10) : 0;
        }
    } else if (contains(text, length, "Time=")) {
        const size_t start = valueAt("Time=");
        // Fixed-width digits without separators: four for the year, then two for each field down
        // to the seconds.
        mTime.year = uint16_t(parseNumber(text, length, start, 4, 10));
        mTime.month = uint8_t(parseNumber(text, length, start + 4, 2, 10));
        mTime.day = uint8_t(parseNumber(text, length, start + 6, 2, 10));
        mTime.hour = uint8_t(parseNumber(text, length, start + 8, 2, 10));
        mTime.minute = uint8_t(parseNumber(text, length, start + 10, 2, 10));
        mTime.second = uint8_t(parseNumber(text, length, start + 12, 2, 10));
    } else if (contains(text, length, "MarkerNum=")) {
        // Hexadecimal, unlike the period count: "MarkerNum=0010" announces 16 markers. Four digits
        // keep the count within 16 bits, which the marker indices need.
        const uint32_t count = parseNumber(text, length, valueAt("MarkerNum="), 4, 16);
        if (count != 0) {
            freeMarkers();
            mpMarkers = static_cast<Marker*>(allocate(size_t(count) * sizeof(Marker)));
            // Unlike the periods, a marker table that cannot be allocated fails the whole load.
            if (!mpMarkers) return false;
            std::memset(mpMarkers, 0, size_t(count) * sizeof(Marker));
            *markerFill = 0;
        }
        mFormat.markerNum = count;
    } else if (mpMarkers && contains(text, length, "M=")) {
        // Entries beyond the announced count are ignored.
        if (*markerFill < mFormat.markerNum) {
            const size_t start = valueAt("M=");
            Marker& entry = mpMarkers[(*markerFill)++];
            // Two hex digits of id, then eight of position: "M=0300000064" is id 3 at position
            // 100.
            entry.id = uint8_t(parseNumber(text, length, start, 2, 16));
            entry.position = parseNumber(text, length, start + 2, 8, 16);
        }
    }
    return true;
}

bool rSoundSourceOggVorbis::readHeader() {
    if (!open()) return false;
    resetCursor(&mReadCursor);
    DataSource dataSource{this, &mReadCursor};
    OggVorbis_File decoder;
    if (ov_open_callbacks(&dataSource, &decoder, nullptr, 0, kCallbacks) != 0) {
        close();
        return false;
    }
    // Every failure after the decoder has opened must go this way, so that its buffers are freed
    // and the open count is given back.
    auto fail = [&]() {
        ov_clear(&decoder);
        close();
        return false;
    };
    vorbis_info* info = ov_info(&decoder, -1);
    vorbis_comment* comment = ov_comment(&decoder, -1);
    if (!info || !comment || info->channels <= 0) return fail();
    mFormat.channels = uint32_t(info->channels);
    mFormat.bitsPerSample = 0;
    mFormat.bitRate = uint32_t(info->bitrate_nominal);
    mFormat.duration = float(ov_time_total(&decoder, -1));
    mFormat.format = kFormatOggVorbis;
    mFormat.samples = uint32_t(ov_pcm_total(&decoder, -1));
    // Set before the comments are read, since those overwrite the loop only when they name one.
    mFormat.loopStart = kNoLoop;
    mFormat.loopEnd = kNoLoop;
    mFormat.compressedSize = uint32_t(ov_raw_total(&decoder, -1));
    mFormat.periodNum = 0;
    mVersion = 0;
    uint32_t periodFill = 0;
    uint32_t markerFill = 0;
    const int count = comment->user_comments && comment->comment_lengths ? comment->comments : 0;
    mCommentCount = count > 0 ? uint32_t(count) : 0;
    for (int i = 0; i < count; ++i) {
        const char* text = comment->user_comments[i];
        const int length = comment->comment_lengths[i];
        if (!text || length <= 0) continue;
        bool stop = false;
        if (!applyComment(text, size_t(length), &periodFill, &markerFill, &stop)) return fail();
        if (stop) break;
    }
    // mVersion was reset to 0 above, so a file without a "Ver=" comment is refused as well.
    if (mVersion != 1) return fail();
    if (mpPeriods && periodFill == 0) freePeriods();
    // Markers that no "M=" comment filled stay at id 0, position 0; the announced count is kept.
    if (mpMarkers && !buildMarkerIndex()) {
        // Without its index the table is dropped too, and the sound still loads, just without
        // markers.
        freeBlock(mpMarkers);
        mpMarkers = nullptr;
        mFormat.markerNum = 0;
    }
    if (!mpMarkers) mFormat.markerNum = 0;
    ov_clear(&decoder);
    close();
    return true;
}

bool rSoundSourceOggVorbis::openDecoder(DataSource* dataSource, OggVorbis_File* decoder) {
    // The null tests come first so that a refused call leaves the open count alone. On success the
    // source stays open until closeDecoder, and the data source with its cursor must live that
    // long, because the decoder keeps a pointer to it.
    if (!dataSource || !decoder || !open()) return false;
    // Only a data source that points at mReadCursor is rewound by this; another cursor must
    // already be at 0.
    mReadCursor = clampPosition(0);
    if (ov_open_callbacks(dataSource, decoder, nullptr, 0, kCallbacks) != 0) {
        close();
        return false;
    }
    return true;
}

void rSoundSourceOggVorbis::closeDecoder(OggVorbis_File* decoder) {
    ov_clear(decoder);
    close();
}

void rSoundSourceOggVorbis::seekDecoder(OggVorbis_File* decoder, uint32_t frame) {
    ov_pcm_seek(decoder, ogg_int64_t(frame));
}

uint32_t rSoundSourceOggVorbis::readFloat(OggVorbis_File* decoder, float* destination,
                                          uint32_t frames) {
    // Turns the decoder's separate channel planes into interleaved frames, so the destination
    // needs room for frames times channels floats.
    const uint32_t channels = getChannels();
    uint32_t delivered = 0;
    while (delivered < frames) {
        float** pcm = nullptr;
        const int want = int(std::min(frames - delivered, kDecodeFrames));
        const long got = ov_read_float(decoder, &pcm, want, &mBitstream);
        // 0 is the end of the stream and a negative value a decoding error; both end the loop, and
        // the caller sees fewer frames than asked for.
        if (got <= 0) break;
        // The decoder's own channel count bounds the planes read.
        vorbis_info* info = ov_info(decoder, -1);
        const uint32_t planes = info ? uint32_t(info->channels) : 0;
        for (long f = 0; f < got; ++f) {
            for (uint32_t c = 0; c < channels; ++c) {
                *destination++ = c < planes ? pcm[c][f] : 0.0f;
            }
        }
        delivered += uint32_t(got);
    }
    return delivered;
}

bool rSoundSourceOggVorbis::decodeBlock(DecodeCursor* cursor) {
    // At the end of the sound nothing is touched, neither the buffer nor lastFrames, and the
    // result is still true.
    if (cursor->position >= mFormat.samples) return true;
    const uint32_t channels = getChannels();
    if (channels == 0 || !cursor->buffer) return true;
    const uint32_t limit = std::min(mFormat.loopEnd, mFormat.samples);
    // The buffer is sized for the 4-byte floats decoded first, not for the 16-bit result. With
    // 4096 bytes and two channels that is 512 frames, which end up in the first 2048 bytes.
    uint32_t frames = cursor->bufferSize / (channels * 4);
    if (uint64_t(cursor->position) + frames >= limit) {
        // A block stops at the loop end instead of running across it: at position 900 with a limit
        // of 1000, a 512-frame block is cut to 100 frames.
        frames = limit > cursor->position ? limit - cursor->position : 0;
    }
    if (frames > 0) {
        // Clearing first makes the frames the decoder did not deliver come out as silence, since
        // the conversion below covers all requested frames.
        std::memset(cursor->buffer, 0, cursor->bufferSize);
        float* floats = reinterpret_cast<float*>(cursor->buffer);
        const uint32_t got = readFloat(cursor->decoder, floats, frames);
        cursor->position += got;
        cursor->lastFrames = got;
        int16_t* out = reinterpret_cast<int16_t*>(cursor->buffer);
        const uint32_t samples = frames * channels;
        // Converts in place, and must run forwards: sample i is read from byte 4i and written to
        // byte 2i, so a write never reaches a float that is still to be read.
        for (uint32_t i = 0; i < samples; ++i) {
            float value;
            std::memcpy(&value, cursor->buffer + size_t(i) * 4, 4);
            value = std::clamp(value, -1.0f, 1.0f);
            // After the clamp, 1.0 becomes 32767 and -1.0 becomes -32767, so the cast cannot
            // overflow.
            const int16_t s = int16_t(value * 32767.0f);
            std::memcpy(out + i, &s, 2);
        }
    }
    if (cursor->position >= mFormat.loopEnd) {
        // The decoder and the cursor must move together, so that the next block starts with the
        // frame the position names.
        ov_pcm_seek(cursor->decoder, ogg_int64_t(mFormat.loopStart));
        cursor->position = mFormat.loopStart;
    }
    return true;
}
