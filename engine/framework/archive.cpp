/*
 * Loads archives into an array of resources and writes new ones: a header, an entry table, then
 * one zlib stream per entry. Loading checks the header and branches on its magic: a reference list
 * is resolved by key through the resource manager, while a data archive is inflated entry by entry
 * through a DecompressStream or handed to the manager as jobs. Both paths fill mpResources, and
 * unload releases each non-null slot. DecompressStream alternates between two chunk buffers, so
 * one can be inflated while the other fills. ArchiveWriter needs begin, then one add per announced
 * entry, then finish, which goes back to write the real table.
 */
#include "engine/framework/archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"

JX_DEFINE_CLASS(rArchive, cResource, 0);
JX_DEFINE_ABSTRACT_CLASS(rArchive::DecompressStream, JxStream, 0);
JX_DEFINE_CLASS(rArchive::CompressStream, JxStream, 0);

namespace {

// Archives being loaded on this thread, outermost first.
thread_local uint32_t tArchiveNesting = 0;

// Holds one nesting level for its lifetime, so every return path of load gives the level back. A
// copy would decrement without having incremented, hence the deleted copy operations.
struct NestingScope {
    NestingScope() { ++tArchiveNesting; }
    ~NestingScope() { --tArchiveNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// A block from the TEMPORARY allocator, freed at the end of the scope.
class TemporaryBlock {
public:
    // A size of zero gives a null block without allocating, which is why callers test the byte
    // count together with get() before reporting a lack of memory.
    explicit TemporaryBlock(size_t size)
        : mpBlock(size ? getAllocator(kJxAllocTemporary)->allocate(size, 16) : nullptr) {}
    ~TemporaryBlock() { getAllocator(kJxAllocTemporary)->free(mpBlock); }
    // A copy would free the same block a second time.
    TemporaryBlock(const TemporaryBlock&) = delete;
    TemporaryBlock& operator=(const TemporaryBlock&) = delete;
    void* get() const { return mpBlock; }

private:
    void* mpBlock;
};

// The concrete resource class with this id, or null.
JxDTI* findEntryType(const sResource& manager, uint32_t classId) {
    // A class that exists but has no type info in the manager is treated like an unknown one.
    JxDTI* type = findDTI(classId);
    return type && manager.findTypeInfo(type) ? type : nullptr;
}

uint32_t getResourceNumProperty(void* owner) {
    return static_cast<rArchive*>(owner)->getResourceNum();
}
uint32_t getTotalSizeProperty(void* owner) {
    return static_cast<rArchive*>(owner)->getTotalSize();
}
JxObject* getResourceProperty(void* owner, uint32_t index) {
    return static_cast<rArchive*>(owner)->getResource(index);
}
// The property's contents come from load alone, so writes through the list are ignored.
void setResourceProperty(void*, JxObject*, uint32_t) {}
void setResourceCountProperty(void*, uint32_t) {}

}  // namespace

// --- rArchive ---------------------------------------------------------------------------------

rArchive::rArchive() {
    mAttr = kAttrNative;
}

rArchive::~rArchive() {
    unload();
}

void rArchive::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addAccessor(this, "ResourceNum", kJxPropU32, &getResourceNumProperty, nullptr, 0x0083);
    list->addAccessor(this, "TotalSize", kJxPropU32, &getTotalSizeProperty, nullptr, 0x0083);
    list->addVariable(this, "mElapsedTime", kJxPropF32, &mElapsedTime, 0x0003);
    list->addMarker("ResourceList", kJxPropGroup);
    list->addArrayAccessor(this, "Resources", kJxPropClassRef, &getResourceProperty,
                           &setResourceProperty, &getResourceNumProperty, &setResourceCountProperty,
                           0x00a3);
    list->addMarker("", kJxPropGroupEnd);
}

// A nested archive counts as 8 bytes plus 8 per entry, not as the resources it holds: one with 3
// entries adds 32. A resource that fills two slots is counted twice.
uint32_t rArchive::getTotalSize() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < ResourceNum; ++i) {
        const cResource* r = mpResources[i];
        if (!r) continue;
        if (r->getDTI()->isKindOf(&rArchive::DTI))
            total += 8 + 8 * static_cast<const rArchive*>(r)->ResourceNum;
        else
            total += r->getSize();
    }
    return total;
}

// Works on a partly filled array, because load zeroes the slots first, and may be called
// repeatedly, since it leaves a null array and a count of zero.
void rArchive::unload() {
    if (mpResources) {
        for (uint32_t i = 0; i < ResourceNum; ++i)
            if (cResource* r = mpResources[i]) r->release();
        jxFreeFor(DTI, mpResources);
    }
    mpResources = nullptr;
    ResourceNum = 0;
}

// Drops whatever was loaded so far, so a failed load leaves an empty archive plus the reason. The
// constant false lets callers return the call directly.
bool rArchive::fail(const char* reason) {
    unload();
    mpLoadError = reason;
    return false;
}

bool rArchive::load(JxStream* stream) {
    unload();
    mpLoadError = nullptr;
    if (!stream || !stream->isReadable()) return fail("archive stream not readable");
    // The counter holds the loads already open on this thread, so at most kMaxNesting of them can
    // be on the stack at once.
    if (tArchiveNesting >= kMaxNesting) return fail("archives nested too deep");
    NestingScope nesting;

    // The archive may start in the middle of the stream. Entry offsets count from this position,
    // not from the start of the stream.
    const uint32_t base = stream->tell();
    const uint32_t total = stream->getSize();
    if (total < base) return fail("archive stream position beyond its size");
    const uint64_t size = total - base;

    ArchiveHeader header;
    if (stream->read(&header, sizeof(header)) != sizeof(header)) return fail("short header");
    if (ArchiveError error = checkArchiveHeader(header)) return fail(error);
    const uint32_t count = header.count;
    const bool references = header.magic == kArchiveReferenceMagic;
    const uint64_t tableEnd = references
                                  ? sizeof(header) + uint64_t{count} * sizeof(ArchiveReference)
                                  : archiveTableEnd(count);
    // Tested before the array is allocated, so a count that the stream cannot hold costs no
    // memory.
    if (tableEnd > size) return fail("entry table beyond the end of the archive");
    if (!sResource::getInstance()) return fail("no resource manager");

    if (count) {
        mpResources = static_cast<cResource**>(jxAllocateFor(DTI, count * sizeof(cResource*)));
        if (!mpResources) return fail("out of memory");
        // Null marks a slot as not loaded. unload depends on this when a load stops halfway, and
        // skipped entries keep the null for good.
        std::memset(mpResources, 0, count * sizeof(cResource*));
    }
    // Set only once the array exists, because unload and both decoders use it as the bound for
    // mpResources.
    ResourceNum = count;
    return references ? loadReferences(stream, count) : loadData(stream, base, count);
}

// Fills the slots with resources the manager finds by key; nothing is inflated. The archive keeps
// the reference that find returns and gives it back in unload. A null result stays in its slot and
// does not fail the load.
bool rArchive::loadReferences(JxStream* stream, uint32_t count) {
    const uint32_t bytes = count * sizeof(ArchiveReference);
    TemporaryBlock block(bytes);
    if (bytes && !block.get()) return fail("out of memory");
    if (stream->read(block.get(), bytes) != bytes) return fail("truncated reference list");
    sResource* manager = sResource::getInstance();
    const ArchiveReference* records = static_cast<const ArchiveReference*>(block.get());
    for (uint32_t i = 0; i < count; ++i) {
        cResource* r = manager->find(records[i].getKey());
        // A list naming itself would keep itself alive.
        if (r == this) {
            r->release();
            r = nullptr;
        }
        mpResources[i] = r;
    }
    return true;
}

bool rArchive::loadData(JxStream* stream, uint32_t base, uint32_t count) {
    const uint32_t bytes = count * sizeof(ArchiveEntry);
    // The decoders read the entries directly from this block, so it has to live until they return.
    TemporaryBlock block(bytes);
    if (bytes && !block.get()) return fail("out of memory");
    if (stream->read(block.get(), bytes) != bytes) return fail("truncated entry table");
    const ArchiveEntry* entries = static_cast<const ArchiveEntry*>(block.get());
    if (ArchiveError error = checkArchiveTable(entries, count, stream->getSize() - base))
        return fail(error);

    // Jobs are used only when the stream can read asynchronously and the archive does not ask for
    // sequential loading.
    if ((mAttr & kAttrSequential) || !stream->isAsync())
        return decodeSequential(stream, base, entries);
    return decodeParallel(stream, base, entries);
}

// Loads the entries in table order on the calling thread. An unknown class ends the whole load,
// even for an entry of size zero, whereas decodeParallel leaves such a slot null. An empty entry
// of a known class is skipped.
bool rArchive::decodeSequential(JxStream* stream, uint32_t base, const ArchiveEntry* entries) {
    sResource* manager = sResource::getInstance();
    // One reader serves all entries, so a chunk read for one entry can also supply the start of
    // the next.
    DecompressStream reader(stream, this, base);
    if (!reader.isValid()) return fail("out of memory");
    for (uint32_t i = 0; i < ResourceNum; ++i) {
        if (isDropped()) return fail("archive dropped while loading");
        const ArchiveEntry& e = entries[i];
        JxDTI* type = findEntryType(*manager, e.classId);
        if (!type) return fail("entry of an unknown resource class");
        if (e.getSize() == 0) continue;
        if (!reader.setEntry(e.offset, e.packedSize, e.getSize()))
            return fail("inflater cannot start");
        const uint32_t quality = archiveEntryQuality(getQuality(), e.getQualityOffset());
        mpResources[i] = manager->createFromStream(&reader, type, e.path, quality);
        reader.close();
        if (!mpResources[i]) return fail("entry failed to load");
    }
    return true;
}

bool rArchive::decodeParallel(JxStream* stream, uint32_t base, const ArchiveEntry* entries) {
    sResource* manager = sResource::getInstance();

    // Entries that become jobs: a known class, data to inflate, and the first of their key (a
    // second entry for the same resource shares it without a job of its own).
    struct Plan {
        // Position in both the entry table and mpResources; it differs from the position in the
        // plan once an entry has been skipped.
        uint32_t index;
        JxDTI* type;
        bool job;
    };
    std::vector<Plan> plan;
    std::unordered_set<uint64_t> keys;
    uint32_t jobs = 0;
    for (uint32_t i = 0; i < ResourceNum; ++i) {
        const ArchiveEntry& e = entries[i];
        JxDTI* type = findEntryType(*manager, e.classId);
        if (!type || e.getSize() == 0) continue;
        char path[cResource::kPathSize];
        if (!sResource::normalizePath(path, e.path)) continue;
        // The key is built from the normalized path, so two spellings that normalize alike count
        // as one resource. For entries A, B, A the flags are true, true, false, and jobs ends at
        // 2.
        const bool job = keys.insert(sResource::makeKey(type, path)).second;
        plan.push_back({i, type, job});
        if (job) ++jobs;
    }
    // Neither the stream nor mpResources has been touched yet, so the sequential path can still
    // take over the whole archive.
    if (jobs > sResource::kMaxJobs) return decodeSequential(stream, base, entries);
    // The first entry of each key is a job, so no jobs means an empty plan: every slot stays null
    // and the load succeeds.
    if (jobs == 0) return true;

    uint32_t first = 0;
    for (const Plan& p : plan)
        if (p.job) {
            first = entries[p.index].offset;
            break;
        }
    // The stream is placed at the first job's data, and job offsets are given relative to that
    // point. With first at 4096, an entry at 6144 is passed as 2048.
    const uint32_t start = base + first;
    if (stream->seek(static_cast<int32_t>(start), JxStream::kSeekBegin) != start)
        return fail("archive stream cannot seek");
    manager->beginArchive(stream);
    for (const Plan& p : plan) {
        const ArchiveEntry& e = entries[p.index];
        const uint32_t quality = archiveEntryQuality(getQuality(), e.getQualityOffset());
        mpResources[p.index] = p.job ? manager->addArchiveJob(e.path, p.type, e.offset - first,
                                                              e.packedSize, e.getSize(), quality)
                                     : manager->createNamed(p.type, e.path, e.getSize(), quality);
    }
    // A failure here goes through fail, which releases every slot filled in the loop above.
    if (!manager->runArchiveJobs(this)) return fail("entry failed to load");
    return true;
}

// --- rArchive::DecompressStream ---------------------------------------------------------------

rArchive::DecompressStream::DecompressStream(JxStream* source, rArchive* archive, uint32_t base)
    : mpSource(source), mpArchive(archive), mBase(base) {
    JxAllocator* allocator = getAllocator(kJxAllocTemporary);
    mpBuffer[0] = static_cast<uint8_t*>(allocator->allocate(kChunkSize, 16));
    mpBuffer[1] = static_cast<uint8_t*>(allocator->allocate(kChunkSize, 16));
    // mFileSize, mReadPos and mStart count from the archive's base; only calls on the source use
    // absolute positions. Reading starts where the source stands now, normally just past the
    // table.
    const uint32_t size = source->getSize();
    const uint32_t position = source->tell();
    mFileSize = size > base ? size - base : 0;
    mReadPos = position > base ? std::min(position - base, mFileSize) : 0;
    mSeekable = source->isSeekable();
    mAsync = source->isAsync();
    mpZ = new (std::nothrow) z_stream_s{};
}

rArchive::DecompressStream::~DecompressStream() {
    // A pending read still writes into one of the buffers, so it must finish before they are
    // freed.
    finishPending();
    endInflater();
    delete mpZ;
    JxAllocator* allocator = getAllocator(kJxAllocTemporary);
    allocator->free(mpBuffer[0]);
    allocator->free(mpBuffer[1]);
}

// Prepares the inflater for one entry without any reading; the data is located on the first read.
// The chunk buffers and a pending read are left as they are, so they can serve this entry too.
bool rArchive::DecompressStream::setEntry(uint32_t offset, uint32_t packedSize,
                                          uint32_t unpackedSize) {
    endInflater();
    mOffset = offset;
    mPackedSize = packedSize;
    mUnpackedSize = unpackedSize;
    mProduced = 0;
    mPackedLeft = packedSize;
    mNextIn = offset;
    mLocated = false;
    mEnded = false;
    // Assume failure until the inflater has started, so after an early return read delivers
    // nothing.
    mFailed = true;
    // The sum is taken in 64 bits: in 32 bits, 4294967040 + 512 would wrap to 256 and pass.
    if (!isValid() || !mpZ || uint64_t{offset} + packedSize > mFileSize) return false;
    *mpZ = z_stream_s{};
    if (inflateInit(mpZ) != Z_OK) return false;
    mInflating = true;
    mFailed = false;
    return true;
}

// Inflates a whole entry into out, which is resized and zeroed first. Damage at the end of the
// zlib stream makes the last read return 0, so produced stays short and the result is false.
bool rArchive::DecompressStream::readEntry(const ArchiveEntry& entry, std::vector<uint8_t>* out) {
    const uint32_t size = entry.getSize();
    out->assign(size, 0);
    if (size == 0) return true;
    if (!setEntry(entry.offset, entry.packedSize, size)) return false;
    uint32_t produced = 0;
    while (produced < size) {
        const uint32_t n = read(out->data() + produced, size - produced);
        if (n == 0) break;
        produced += n;
    }
    close();
    return produced == size && !mFailed;
}

void rArchive::DecompressStream::endInflater() {
    if (!mInflating) return;
    inflateEnd(mpZ);
    mInflating = false;
}

// Ends this entry's inflater but keeps the buffered chunks for the next setEntry.
void rArchive::DecompressStream::close() {
    endInflater();
    mpSource->flush();
}

void rArchive::DecompressStream::finishPending() {
    if (!mPending) return;
    mpSource->wait();
    mPending = false;
}

// Fills the current buffer from mReadPos. For an asynchronous read the positions move on at once,
// using the count readAsync returns, but the bytes may be used only after finishPending.
void rArchive::DecompressStream::startRead(bool async) {
    const uint32_t n = std::min(kChunkSize, mFileSize - mReadPos);
    const uint32_t window = mCurrent;
    mStart[window] = mReadPos;
    ++mChunkReads;
    uint32_t got;
    if (async && mAsync) {
        got = mpSource->readAsync(mpBuffer[window], n);
        mPending = true;
    } else {
        got = mpSource->read(mpBuffer[window], n);
    }
    got = std::min(got, n);
    mFilled[window] = got;
    mReadPos += got;
    // A source that delivers less than it announced has nothing more to give.
    if (got < n) mFileSize = mReadPos;
}

// Called right after feed has taken input from the current buffer. It flips to the other one and
// starts the next chunk there, so the bytes zlib is still consuming are not overwritten. At the
// end of the file the new buffer is marked empty, which stops feedNext.
void rArchive::DecompressStream::advance() {
    mCurrent ^= 1;
    mConsumedPos = mReadPos;
    if (mReadPos < mFileSize) {
        startRead(true);
    } else {
        finishPending();
        mFilled[mCurrent] = 0;
    }
}

// Gives zlib the bytes from position to the end of the chunk or of the entry, whichever comes
// first. The window must hold position. For a window starting at 8192 with 4096 bytes, position
// 10240 and 5000 packed bytes left, skip is 2048 and n is 2048, leaving 2952 and mNextIn at 12288.
void rArchive::DecompressStream::feed(uint32_t window, uint32_t position) {
    const uint32_t skip = position - mStart[window];
    const uint32_t n = std::min(mFilled[window] - skip, mPackedLeft);
    mpZ->next_in = mpBuffer[window] + skip;
    mpZ->avail_in = n;
    mPackedLeft -= n;
    mNextIn = position + n;
}

bool rArchive::DecompressStream::locateEntry() {
    const uint32_t other = mCurrent ^ 1;
    // The buffer used last often holds the next entry's start as well. It needs no wait, and no
    // advance, since the current buffer already has the read-ahead.
    if (holds(other, mOffset)) {
        feed(other, mOffset);
        return true;
    }
    // From here on the current buffer is examined or refilled and the source may be moved, so no
    // read may be in flight.
    finishPending();
    if (!holds(mCurrent, mOffset)) {
        if (mSeekable) {
            // Reads start on a chunk boundary counted from the base. With chunks of 4096, offset
            // 10000 gives start 8192, and feed then skips 1808 bytes.
            const uint32_t start = mOffset - mOffset % kChunkSize;
            const uint32_t target = mBase + start;
            if (mpSource->seek(static_cast<int32_t>(target), kSeekBegin) != target) return false;
            // startRead records mReadPos as the chunk's start, so it must be set before the call.
            mReadPos = start;
            if (mReadPos >= mFileSize) return false;
            startRead(false);
        } else {
            // Forward only: read on from where the source stands until the entry's piece.
            if (mOffset < mReadPos) return false;
            do {
                if (mReadPos >= mFileSize) return false;
                startRead(false);
            } while (!holds(mCurrent, mOffset));
        }
        if (!holds(mCurrent, mOffset)) return false;
    }
    feed(mCurrent, mOffset);
    advance();
    return true;
}

// Moves on to the read-ahead chunk when zlib has used up its input. The chunk must begin exactly
// where the last feed stopped, or the zlib stream would have a gap.
bool rArchive::DecompressStream::feedNext() {
    finishPending();
    if (mFilled[mCurrent] == 0 || mStart[mCurrent] != mNextIn) return false;
    feed(mCurrent, mNextIn);
    advance();
    return true;
}

uint32_t rArchive::DecompressStream::failRead() {
    mFailed = true;
    return 0;
}

// Delivers up to n unpacked bytes of the current entry. A return of 0 means the end, a failure or
// no entry. On failure the buffer may already hold some output, which is not counted.
uint32_t rArchive::DecompressStream::read(void* buffer, uint32_t n) {
    if (n == 0 || !mInflating || mFailed || mEnded || mProduced >= mUnpackedSize) return 0;
    if (mpArchive && mpArchive->isDropped()) return failRead();
    // Never asks for more than the entry declares: with 900 of 1000 bytes produced, a request for
    // 256 is cut to 100.
    const uint32_t want = std::min(n, mUnpackedSize - mProduced);
    z_stream& z = *mpZ;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = want;
    if (!mLocated) {
        if (mPackedSize == 0 || !locateEntry()) return failRead();
        mLocated = true;
    }
    while (z.avail_out > 0) {
        if (!inflateSome()) return failRead();
        if (mEnded) break;
    }
    const uint32_t produced = want - z.avail_out;
    mProduced += produced;
    if (mEnded && mProduced < mUnpackedSize) {
        // The zlib stream ended early: what it gave is delivered, nothing more will come.
        mFailed = true;
    } else if (mProduced == mUnpackedSize && !mEnded) {
        // The entry is complete; its zlib stream must end here, checksum included.
        uint8_t extra;
        // zlib may still have the checksum to process after the last data byte. It is offered one
        // spare output byte; if that gets filled, the stream holds more than the declared size and
        // the read fails.
        while (!mEnded) {
            z.next_out = &extra;
            z.avail_out = 1;
            if (!inflateSome() || z.avail_out == 0) return failRead();
        }
    }
    return produced;
}

bool rArchive::DecompressStream::inflateSome() {
    z_stream& z = *mpZ;
    // New input is fetched only when the old is used up. With no packed bytes left, inflate is
    // still called, because it can hold output it has not yet delivered.
    if (z.avail_in == 0 && mPackedLeft > 0 && !feedNext()) return false;
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
        mEnded = true;
        return true;
    }
    // Z_BUF_ERROR: no progress, the packed data ended inside the zlib stream.
    return result == Z_OK;
}

// --- rArchive::CompressStream -----------------------------------------------------------------

rArchive::CompressStream::CompressStream() {
    mpZ = new (std::nothrow) z_stream_s{};
    mStarted = mpZ && deflateInit(mpZ, kLevel) == Z_OK;
    if (mStarted) {
        // Compressed output collects in mBlock and goes to the destination a full block at a time;
        // only close writes a partial one.
        mpZ->next_out = mBlock;
        mpZ->avail_out = kBlockSize;
    }
}

rArchive::CompressStream::~CompressStream() {
    // close already ends the deflater, so this is only for a stream that was never closed.
    if (mStarted && !mClosed) deflateEnd(mpZ);
    delete mpZ;
}

// Sends the first n bytes of mBlock on and makes the whole block available again. Only bytes the
// destination accepted are added to mPacked.
bool rArchive::CompressStream::writeBlock(uint32_t n) {
    if (n && (!mpDestination || mpDestination->write(mBlock, n) != n)) {
        mFailed = true;
        return false;
    }
    mPacked += n;
    mpZ->next_out = mBlock;
    mpZ->avail_out = kBlockSize;
    return true;
}

// Returns n or 0, never a partial count. Accepted bytes may still sit inside zlib or in mBlock, so
// success and the packed size are final only after close.
uint32_t rArchive::CompressStream::write(const void* data, uint32_t n) {
    mTotal += n;
    if (!mStarted || mClosed || mFailed) {
        mFailed = true;
        return 0;
    }
    if (n == 0) return 0;
    mpZ->next_in = static_cast<Bytef*>(const_cast<void*>(data));
    mpZ->avail_in = n;
    while (mpZ->avail_in > 0) {
        if (deflate(mpZ, Z_NO_FLUSH) != Z_OK) {
            mFailed = true;
            return 0;
        }
        if (mpZ->avail_out == 0 && !writeBlock(kBlockSize)) return 0;
    }
    return n;
}

// Drains zlib into the destination and ends the deflater, also after a failure. A second call only
// flushes the destination. Errors show in the stream's state, as nothing is returned.
void rArchive::CompressStream::close() {
    if (mStarted && !mClosed) {
        mpZ->next_in = nullptr;
        mpZ->avail_in = 0;
        while (!mFailed) {
            const int result = deflate(mpZ, Z_FINISH);
            if (result == Z_STREAM_END) {
                writeBlock(kBlockSize - mpZ->avail_out);
                break;
            }
            // While finishing, Z_OK with a full block means more output is waiting. Any other
            // result short of the stream's end is a failure.
            if (result != Z_OK || mpZ->avail_out != 0) {
                mFailed = true;
                break;
            }
            writeBlock(kBlockSize);
        }
        deflateEnd(mpZ);
        mClosed = true;
    }
    if (mpDestination) mpDestination->flush();
}

// --- ArchiveWriter ----------------------------------------------------------------------------

ArchiveError ArchiveWriter::begin(JxStream* out, uint32_t count) {
    // Stays null until the header and table are written, so add and finish refuse to run after a
    // failed begin.
    mpOut = nullptr;
    if (!out || !out->isWritable() || !out->isSeekable())
        return "archive output is not a writable, seekable stream";
    // The header stores the count in 16 bits.
    if (count > 0xffff) return "more than 65535 entries";
    const ArchiveHeader header{kArchiveMagic, kArchiveVersion, static_cast<uint16_t>(count)};
    mBase = out->tell();
    mCount = count;
    mAdded = 0;
    mTable.assign(count, ArchiveEntry{});
    if (out->write(&header, sizeof(header)) != sizeof(header)) return "archive write failed";
    const uint32_t bytes = count * sizeof(ArchiveEntry);
    // This blank table only reserves the space; offsets and packed sizes are not known until the
    // entries have been added.
    if (bytes && out->write(mTable.data(), bytes) != bytes) return "archive write failed";
    mEnd = archiveTableEnd(count);
    mpOut = out;
    return nullptr;
}

// Compresses one entry straight to the output. Its offset is taken from mEnd, not from the stream,
// so nothing else may write to or move the output between begin and finish. The entry counts only
// once mAdded is raised at the end.
ArchiveError ArchiveWriter::add(const char* path, uint32_t classId, uint32_t qualityOffset,
                                const void* data, uint32_t size) {
    if (!mpOut) return "archive writer not begun";
    if (mAdded >= mCount) return "more entries than announced";
    if (!path) return "empty entry path";
    // One byte of the field is left for the terminating zero.
    if (std::strlen(path) >= kArchivePathSize) return "entry path longer than 63 characters";
    if (ArchiveError error = checkArchivePath(path, kArchivePathSize)) return error;
    if (qualityOffset > kArchiveMaxQualityOffset) return "quality offset above 7";
    if (size > kArchiveSizeMask) return "entry of 512 MiB or more";
    if (size && !data) return "entry without data";
    if (mEnd > UINT32_MAX) return "archive of 4 GiB or more";

    ArchiveEntry& e = mTable[mAdded];
    std::memset(e.path, 0, kArchivePathSize);
    std::memcpy(e.path, path, std::strlen(path));
    e.classId = classId;
    e.setSize(size, qualityOffset);
    e.offset = static_cast<uint32_t>(mEnd);
    rArchive::CompressStream deflater;
    deflater.setDestination(mpOut);
    if (size && deflater.write(data, size) != size) return "compressing an entry failed";
    // Also runs for an entry of size zero, which therefore gets a complete but empty zlib stream
    // and a packed size above zero.
    deflater.close();
    // Checked after close, because the last blocks are written there and can still fail.
    if (!deflater.isValid()) return "compressing an entry failed";
    e.packedSize = deflater.getPackedSize();
    mEnd += e.packedSize;
    if (mEnd > UINT32_MAX) return "archive of 4 GiB or more";
    ++mAdded;
    return nullptr;
}

// Overwrites the blank table with the filled one, then returns to the archive's end, so whatever
// the caller writes next follows the archive. Clearing mpOut means the writer needs a new begin
// before further use.
ArchiveError ArchiveWriter::finish() {
    if (!mpOut) return "archive writer not begun";
    if (mAdded != mCount) return "fewer entries than announced";
    const uint32_t tablePos = mBase + sizeof(ArchiveHeader);
    const uint32_t endPos = mBase + static_cast<uint32_t>(mEnd);
    if (mpOut->seek(static_cast<int32_t>(tablePos), JxStream::kSeekBegin) != tablePos)
        return "archive output cannot seek";
    const uint32_t bytes = mCount * sizeof(ArchiveEntry);
    if (bytes && mpOut->write(mTable.data(), bytes) != bytes) return "archive write failed";
    if (mpOut->seek(static_cast<int32_t>(endPos), JxStream::kSeekBegin) != endPos)
        return "archive output cannot seek";
    mpOut->flush();
    mpOut = nullptr;
    return nullptr;
}
