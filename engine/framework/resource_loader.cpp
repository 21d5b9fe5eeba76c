// The resource manager's loading threads: the loader thread that loads queued requests, the
// decompression threads, the archive job pipeline that couples them, and the stream through
// which a decompression thread inflates one archive entry.
#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/jx_file.h"
#include "engine/framework/resource_system.h"
#include "os/time/clock.h"

JX_DEFINE_CLASS(sResource::DecompressStream, JxStream, 0);

namespace {

constexpr uint32_t kLoaderIdealProcessor = 3;
// Time-out of one wait for a decompression thread before its liveness is checked again.
constexpr uint32_t kDonePollMs = 5;

void idle() {
    os::realClock().sleepMs(1);
}

// The longest a pipeline thread waits for the other side before it looks again.
constexpr std::chrono::milliseconds kPipelineWait(1);

constexpr uint32_t kAdlerBase = 65521;
// Blocks of at most 5536 bytes: the scalar sums stay below 2^32 between the modulo steps (each
// block's share is summed in 64 bits).
constexpr size_t kAdlerBlock = 5536;

// Adler-32 over whole blocks of 32 bytes with AVX2; leaves the rest (under 32 bytes).
__attribute__((target("avx2"))) void adlerBlocksAvx2(uint32_t* s1p, uint32_t* s2p,
                                                      const uint8_t** datap, size_t* np) {
    uint32_t s1 = *s1p, s2 = *s2p;
    const uint8_t* data = *datap;
    size_t n = *np;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    // Weights of the bytes of a block of 32 in the running sum: 32 down to 1.
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                         14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 32) {
        const size_t blocks = std::min(n, kAdlerBlock) / 32;
        __m256i sum = zero, prefixes = zero, weighted = zero;
        for (size_t i = 0; i < blocks; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i));
            prefixes = _mm256_add_epi64(prefixes, sum);
            sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(
                weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        alignas(32) uint64_t sums[4], prefix[4];
        alignas(32) uint32_t parts[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(prefix), prefixes);
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts), weighted);
        const uint64_t bytes = 32 * blocks;
        uint64_t high = uint64_t(s2) + bytes * s1 + 32 * (prefix[0] + prefix[1] + prefix[2] + prefix[3]);
        for (uint32_t part : parts) high += part;
        s1 = static_cast<uint32_t>((s1 + sums[0] + sums[1] + sums[2] + sums[3]) % kAdlerBase);
        s2 = static_cast<uint32_t>(high % kAdlerBase);
        data += bytes;
        n -= bytes;
    }
    *s1p = s1;
    *s2p = s2;
    *datap = data;
    *np = n;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

// --- threads --------------------------------------------------------------------------------------

void sResource::startThreads() {
    for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
        mStartEvents[i] = std::make_unique<os::Event>(os::EventReset::Auto, false);
        mDoneEvents[i] = std::make_unique<os::Event>(os::EventReset::Auto, false);
    }
    if (mLoaderThread.create(&loaderEntry, this, 0, true)) {
        mLoaderThread.setIdealProcessor(kLoaderIdealProcessor);
    }
    for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
        mDecompressRecords[i] = {this, i};
        mDecompressThreads[i].create(&decompressEntry, &mDecompressRecords[i], 0, true);
    }
    mThreadsStarted = true;
    if (mLoaderThread.valid()) mLoaderThread.resume();
    for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
        if (mDecompressThreads[i].valid()) mDecompressThreads[i].resume();
    }
}

uint32_t sResource::loaderEntry(void* manager) {
    os::setThreadName("ResourceLoader");
    static_cast<sResource*>(manager)->loaderThreadProc();
    return 0;
}

uint32_t sResource::decompressEntry(void* record) {
    os::setThreadName("ResourceInflate");
    auto* r = static_cast<DecompressRecord*>(record);
    r->owner->decompressThreadProc(r->index);
    return 0;
}

void sResource::stopThreads() {
    if (!mThreadsStarted || mThreadsStopped) return;
    mThreadsStopped = true;
    {
        cSystemLock lock(*this);
        mStop.store(true, std::memory_order_release);
        // Pending loads stop: the loader fails dropped requests, archives cancel.
        for (cResource* r : mTable) {
            if (r) r->addStateBits(cResource::kStateDropped);
        }
        for (cResource* r : mQueue) r->addStateBits(cResource::kStateDropped);
    }
    mQueueSemaphore.release(1);
    for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
        if (mStartEvents[i]) mStartEvents[i]->set();
    }
    for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
        if (mDecompressThreads[i].valid()) mDecompressThreads[i].join();
    }
    // The loader drains its queue first (dropped requests end failed without loading).
    if (mLoaderThread.valid()) {
        uint32_t code = 0;
        while (mLoaderThread.exitCode(&code) && code == os::kStillActive) idle();
        mLoaderThread.join();
    }
}

// --- loader thread --------------------------------------------------------------------------------

void sResource::loaderThreadProc() {
    for (;;) {
        mQueueSemaphore.wait();
        cResource* request = nullptr;
        {
            cSystemLock lock(*this);
            if (!mQueue.empty()) {
                request = mQueue.front();
                mQueue.pop_front();
            }
        }
        if (!request) {
            if (mStop.load(std::memory_order_acquire)) break;
            idle();
            continue;
        }
        loadQueued(request);
        release(request);  // the queue's reference
    }
}

void sResource::loadQueued(cResource* resource) {
    if (resource->isLoaded()) return;
    if (resource->isDropped()) {
        markFailed(resource);
        return;
    }
    // Overlapped reads: an archive loaded here is decoded through the pipeline.
    if (!loadFromFile(resource, JxFile::kModeReadAsync, 0)) markFailed(resource);
}

// --- decompression threads ------------------------------------------------------------------------

void sResource::decompressThreadProc(uint32_t index) {
    for (;;) {
        mStartEvents[index]->wait();
        if (mStop.load(std::memory_order_acquire)) {
            mDoneEvents[index]->set();
            break;
        }
        decodeJobs(index);
        mDoneEvents[index]->set();
    }
}

void sResource::decodeJobs(uint32_t index) {
    Pipeline& p = mPipeline;
    p.lock.lock();
    while (!p.cancel && !p.abort && p.nextJob < p.jobCount) {
        ArchiveJob* job = &p.jobs[p.nextJob];
        const bool wanted = job->resource && !job->resource->isLoaded();
        // Wait until the reader has read past the entry's start (or the data cannot come; the
        // stream then fails the load).
        if (wanted && job->packedSize && job->offset >= p.readPos && job->offset < p.dataEnd) {
            p.dataRead.wait_for(p.lock, kPipelineWait);
            continue;
        }
        ++p.nextJob;
        job->flags |= index << ArchiveJob::kThreadShift;
        p.lock.unlock();
        if (wanted) decodeJob(job);
        p.lock.lock();
        job->consumed = job->packedSize;
        job->flags |= ArchiveJob::kDone | (wanted ? ArchiveJob::kAttempted : 0);
        ++p.consumedChanges;
        p.consumed.notify_all();
    }
    p.lock.unlock();
}

void sResource::decodeJob(ArchiveJob* job) {
    cResource* r = job->resource;
    DecompressStream stream(&mPipeline, job);
    bool ok = stream.init() && r->load(&stream) && !stream.hasFailed();
    stream.end();
    if (ok) {
        r->setTag(nextLoadSerial());
    } else {
        markFailed(r);
    }
}

void sResource::waitDecompressDone(uint32_t index) {
    if (!mDoneEvents[index]) return;
    while (mDoneEvents[index]->wait(kDonePollMs) != os::WaitResult::Signalled) {
        if (!mDecompressThreads[index].isRunning()) return;
    }
}

// --- the archive pipeline -----------------------------------------------------------------------------

void sResource::beginArchive(JxStream* stream) {
    Pipeline& p = mPipeline;
    os::ScopedLock lock(p.lock);
    p.stream = stream;
    p.neededPos = 0;
    p.readPos = 0;
    p.dataEnd = 0xFFFFFFFFu;
    p.jobCount = 0;
    p.nextJob = 0;
    p.firstUnfinished = 0;
    p.cancel = false;
    p.abort = false;
    if (p.jobs) memset(p.jobs, 0, sizeof(ArchiveJob) * kMaxJobs);
}

cResource* sResource::addArchiveJob(const char* path, JxDTI* type, uint32_t offset,
                                    uint32_t packedSize, uint32_t size, uint32_t quality) {
    Pipeline& p = mPipeline;
    if (!p.jobs || uint64_t(offset) + packedSize > 0xFFFFFFFFu) return nullptr;
    {
        os::ScopedLock lock(p.lock);
        if (p.jobCount >= kMaxJobs) return nullptr;
        // Entries come in file order without overlapping: the reader never goes back.
        if (p.jobCount) {
            const ArchiveJob& last = p.jobs[p.jobCount - 1];
            if (offset < last.offset + last.packedSize) return nullptr;
        }
    }
    cResource* r = createNamed(type, path, size, quality);
    if (!r) return nullptr;
    os::ScopedLock lock(p.lock);
    if (p.jobCount >= kMaxJobs) {
        p.lock.unlock();
        release(r);
        p.lock.lock();
        return nullptr;
    }
    // An entry whose resource an earlier job already decodes is not decoded twice.
    bool duplicate = false;
    for (uint32_t i = 0; i < p.jobCount && !duplicate; ++i) duplicate = p.jobs[i].resource == r;
    p.jobs[p.jobCount++] = {duplicate ? nullptr : r, offset, size, packedSize, 0, 0};
    return r;
}

bool sResource::runArchiveJobs(cResource* archive) {
    Pipeline& p = mPipeline;
    if (!p.ring || !p.jobs || !p.stream) return false;
    bool threadsAlive = mThreadsStarted && !mStop.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < mDecompressThreadNum && threadsAlive; ++i) {
        threadsAlive = mDecompressThreads[i].isRunning();
    }
    bool ok = threadsAlive;

    if (ok) {
        for (uint32_t i = 0; i < mDecompressThreadNum; ++i) {
            mDoneEvents[i]->reset();
            mStartEvents[i]->set();
        }
        JxStream* stream = p.stream;
        const uint32_t start = stream->tell();
        const uint32_t fileSize = stream->getSize();
        const uint32_t remaining = fileSize > start ? fileSize - start : 0;
        {
            os::ScopedLock lock(p.lock);
            p.dataEnd = std::min(p.dataEnd, remaining);
        }
        uint32_t readPos = 0;  // the reader's copy of p.readPos (it is the only writer)
        uint32_t requested = kReadChunk;
        uint32_t got = stream->readAsync(p.ring + (readPos % p.ringSize), kReadChunk);
        bool pending = true;
        for (;;) {
            if (pending) stream->wait();
            bool allDone = false;
            uint32_t needed = 0;
            uint64_t consumedChanges = 0;
            {
                os::ScopedLock lock(p.lock);
                if (pending) {
                    // A short read ends the data; the rest of the chunk is not archive data.
                    if (got < requested) p.dataEnd = std::min(p.dataEnd, readPos + got);
                    readPos += requested;
                    p.readPos = readPos;
                    pending = false;
                    p.dataRead.notify_all();
                }
                consumedChanges = p.consumedChanges;
                p.cancel = (archive && archive->isDropped()) || mStop.load();
                uint32_t j = p.firstUnfinished ? p.firstUnfinished - 1 : 0;
                for (; j < p.jobCount; ++j) {
                    const ArchiveJob& job = p.jobs[j];
                    p.neededPos = job.offset + job.consumed;
                    if (!(job.flags & ArchiveJob::kDone)) break;
                    if (j >= p.firstUnfinished) {
                        p.firstUnfinished = j + 1;
                        if (job.resource && job.resource->isFailed()) ok = false;
                    }
                }
                needed = p.neededPos;
                allDone = p.firstUnfinished >= p.jobCount;
                if (p.cancel && p.nextJob == p.firstUnfinished) ok = false;
                // Leaving with work outstanding: no thread may wait for data any more.
                if (!ok || allDone) {
                    p.abort = true;
                    p.dataRead.notify_all();
                }
            }
            if (!ok || allDone) break;
            const uint32_t ahead = readPos > needed ? readPos - needed : 0;
            if (readPos < remaining && ahead < p.ringSize - 2 * kReadChunk) {
                if (readPos < needed) {
                    // Skip the gap of entries nobody wants, in whole chunks.
                    const uint32_t skip = (needed - readPos) & ~(kReadChunk - 1);
                    if (skip) {
                        stream->seek(static_cast<int32_t>(skip), JxStream::kSeekCurrent);
                        readPos += skip;
                        os::ScopedLock lock(p.lock);
                        p.readPos = readPos;
                        p.dataRead.notify_all();
                    }
                }
                requested = kReadChunk;
                got = stream->readAsync(p.ring + (readPos % p.ringSize), kReadChunk);
                pending = true;
            } else {
                // Nothing to read for now: wait until a job moves on.
                os::ScopedLock lock(p.lock);
                if (p.consumedChanges == consumedChanges) p.consumed.wait_for(p.lock, kPipelineWait);
            }
        }
        for (uint32_t i = 0; i < mDecompressThreadNum; ++i) waitDecompressDone(i);
    }

    if (ok) {
        for (uint32_t i = 0; i < p.jobCount; ++i) {
            ArchiveJob& job = p.jobs[i];
            if (!job.resource || !(job.flags & ArchiveJob::kAttempted)) continue;
            if (!job.resource->completeLoad()) {
                ok = false;
                break;
            }
            job.resource->addStateBits(cResource::kStateLoaded);
        }
    }
    if (!ok) {
        // Entries that did not become loaded are failed, so nobody waits for them and later
        // requests build them anew.
        for (uint32_t i = 0; i < p.jobCount; ++i) {
            cResource* r = p.jobs[i].resource;
            if (r && !r->isLoaded()) markFailed(r);
        }
    }
    return ok;
}

// --- DecompressStream ------------------------------------------------------------------------------------

sResource::DecompressStream::DecompressStream(Pipeline* pipeline, ArchiveJob* job)
    : mpPipeline(pipeline), mpJob(job), mSize(job ? job->size : 0) {}

sResource::DecompressStream::~DecompressStream() {
    end();
}

uint32_t sResource::DecompressStream::adler32(uint32_t adler, const uint8_t* data, size_t n,
                                              bool wide) {
    constexpr uint32_t kBase = kAdlerBase;
    constexpr size_t kBlock = kAdlerBlock;
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    if (wide && kHaveAvx2) adlerBlocksAvx2(&s1, &s2, &data, &n);
    const __m128i zero = _mm_setzero_si128();
    // Weights of bytes 0..7 and 8..15 of a block of 16 in the running sum: 16 down to 1.
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        const size_t blocks = std::min(n, kBlock) / 16;
        __m128i sum = zero;       // bytes, two 64-bit lanes
        __m128i prefixes = zero;  // `sum` before each block of 16, summed
        __m128i weighted = zero;  // bytes times their weight within their block of 16
        for (size_t i = 0; i < blocks; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
            prefixes = _mm_add_epi64(prefixes, sum);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted,
                                     _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
            weighted = _mm_add_epi32(weighted,
                                     _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
        }
        alignas(16) uint64_t sums[2], prefix[2];
        alignas(16) uint32_t weights[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
        _mm_store_si128(reinterpret_cast<__m128i*>(prefix), prefixes);
        _mm_store_si128(reinterpret_cast<__m128i*>(weights), weighted);
        const uint64_t bytes = 16 * blocks;
        const uint64_t high = uint64_t(s2) + bytes * s1 + 16 * (prefix[0] + prefix[1]) +
                              weights[0] + weights[1] + weights[2] + weights[3];
        s1 = static_cast<uint32_t>((s1 + sums[0] + sums[1]) % kBase);
        s2 = static_cast<uint32_t>(high % kBase);
        data += bytes;
        n -= bytes;
    }
    for (size_t i = 0; i < n; ++i) {
        s1 += data[i];
        s2 += s1;
    }
    return ((s2 % kBase) << 16) | (s1 % kBase);
}

bool sResource::DecompressStream::init() {
    end();
    mpZ = new z_stream_s{};
    mpZ->zalloc = Z_NULL;
    mpZ->zfree = Z_NULL;
    mpZ->opaque = Z_NULL;
    mHeaderRead = false;
    mCheck = 1;
    // Raw deflate data with zlib's largest window: header and check value are read here.
    if (inflateInit2(mpZ, -MAX_WBITS) != Z_OK) {
        delete mpZ;
        mpZ = nullptr;
        mFailed = true;
        return false;
    }
    return true;
}

void sResource::DecompressStream::end() {
    if (!mpZ) return;
    inflateEnd(mpZ);
    delete mpZ;
    mpZ = nullptr;
}

bool sResource::DecompressStream::feed() {
    Pipeline& p = *mpPipeline;
    os::ScopedLock lock(p.lock);
    if (mLastChunk) {
        mpJob->consumed += mLastChunk;
        mLastChunk = 0;
        ++p.consumedChanges;
        p.consumed.notify_all();
    }
    const uint32_t left = mpJob->packedSize - mpJob->consumed;
    if (left == 0) return false;  // the inflater wants more than the entry holds
    const uint32_t position = mpJob->offset + mpJob->consumed;
    uint32_t chunk = std::min(kReadChunk, left);
    const uint32_t ringOffset = position % p.ringSize;
    chunk = std::min(chunk, p.ringSize - ringOffset);
    for (;;) {
        // Data at or past the end of the archive never arrives: cut the chunk there.
        const uint32_t available = std::min(p.readPos, p.dataEnd);
        if (uint64_t(position) + chunk <= available) break;
        if (p.readPos >= p.dataEnd || p.cancel || p.abort) {
            if (position >= available) return false;
            chunk = available - position;
            break;
        }
        p.dataRead.wait_for(p.lock, kPipelineWait);
    }
    mpZ->next_in = p.ring + ringOffset;
    mpZ->avail_in = chunk;
    mLastChunk = chunk;
    return true;
}

bool sResource::DecompressStream::takeByte(uint8_t* b) {
    if (mpZ->avail_in == 0 && !feed()) return false;
    *b = *mpZ->next_in++;
    --mpZ->avail_in;
    return true;
}

bool sResource::DecompressStream::readHeader() {
    // Deflate with a window of at most 32 KiB, header check bits right, no preset dictionary.
    uint8_t method = 0, flags = 0;
    if (!takeByte(&method) || !takeByte(&flags)) return false;
    if ((method & 0x0F) != Z_DEFLATED || (method >> 4) + 8 > MAX_WBITS) return false;
    if ((method * 256u + flags) % 31 != 0 || (flags & 0x20) != 0) return false;
    mHeaderRead = true;
    return true;
}

bool sResource::DecompressStream::checkTrailer() {
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!takeByte(&b)) return false;
        stored = (stored << 8) | b;
    }
    return stored == mCheck;
}

uint32_t sResource::DecompressStream::read(void* buffer, uint32_t n) {
    if (n == 0 || !buffer || mFailed || !mpZ || !mpPipeline || !mpJob) return 0;
    if (mProduced >= mSize) return 0;
    const uint32_t count = std::min(n, mSize - mProduced);
    mpZ->next_out = static_cast<Bytef*>(buffer);
    mpZ->avail_out = count;
    bool ok = mHeaderRead || readHeader();
    for (; ok;) {
        const int rc = inflate(mpZ, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            mEnded = true;
            // An entry that ends before its size is corrupt; so is one whose check value
            // does not hold.
            ok = mpZ->avail_out == 0;
            if (ok) {
                mCheck = adler32(mCheck, static_cast<const uint8_t*>(buffer), count);
                ok = checkTrailer();
            }
            break;
        }
        if (mpZ->avail_out == 0) break;  // output full
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        // No input left (or no progress without more): hand over the next chunk.
        if (mpZ->avail_in == 0) {
            if (!feed()) {
                ok = false;
                break;
            }
        } else if (rc == Z_BUF_ERROR) {
            ok = false;
            break;
        }
    }
    const uint32_t produced = count - mpZ->avail_out;
    mProduced += produced;
    if (ok && !mEnded) mCheck = adler32(mCheck, static_cast<const uint8_t*>(buffer), produced);
    // The whole entry delivered: its stream must end here, with a good check value.
    if (ok && mProduced == mSize && !mEnded) ok = finish();
    {
        os::ScopedLock lock(mpPipeline->lock);
        if (mLastChunk) {
            mpJob->consumed += mLastChunk;
            mLastChunk = 0;
            ++mpPipeline->consumedChanges;
            mpPipeline->consumed.notify_all();
        }
    }
    if (!ok) {
        mFailed = true;
        return 0;
    }
    return produced;
}

bool sResource::DecompressStream::finish() {
    uint8_t scratch[1];
    for (;;) {
        mpZ->next_out = scratch;
        mpZ->avail_out = 1;
        const int rc = inflate(mpZ, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            mEnded = true;
            return mpZ->avail_out == 1 && checkTrailer();  // nothing beyond the entry's size
        }
        if (mpZ->avail_out == 0) return false;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
        if (mpZ->avail_in == 0) {
            if (!feed()) return false;
        } else if (rc == Z_BUF_ERROR) {
            return false;
        }
    }
}
