#include "engine/core/virtual_allocator.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "os/memory/pages.h"

JX_DEFINE_CLASS(JxVirtualAllocator, JxAllocator, 0);

static_assert(sizeof(JxVirtualAllocator::Header) == 32);
static_assert(offsetof(JxVirtualAllocator::Header, granules) == 16);
static_assert(offsetof(JxVirtualAllocator::Header, self) == 28);

namespace {

using Header = JxVirtualAllocator::Header;
constexpr uint32_t kHeaderSize = sizeof(Header);
constexpr uint32_t kPage = JxVirtualAllocator::kPageSize;
constexpr uint32_t kNull = JxVirtualAllocator::kNullRef;
constexpr uint32_t kLastSentinel = JxVirtualAllocator::kSentinelRef + 17;
constexpr uint64_t kMaxSpan = 0xffff0000u;

bool isSentinel(uint32_t ref) {
    return ref >= JxVirtualAllocator::kSentinelRef;
}

// Smallest i with 2^i >= usable granules, at most 15.
uint32_t sizeClass(uint64_t usable) {
    uint32_t c = usable <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(usable - 1));
    return c < 15 ? c : 15;
}

uint64_t roundUp(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

JxVirtualAllocator::~JxVirtualAllocator() {
    release();
}

void JxVirtualAllocator::init(const char* name, uint32_t memoryType, uint32_t size,
                              uint32_t flags) {
    setup(name, memoryType, size, flags, kDefaultSpan, nullptr);
}

void JxVirtualAllocator::initWithRegion(const char* name, uint32_t, uint32_t size,
                                        uint32_t spanSize, void* region) {
    setup(name, 0, size, kJxAllocLockMultithread, spanSize, region);
}

void JxVirtualAllocator::initWithSpan(const char* name, uint32_t memoryType, uint32_t size,
                                      uint32_t spanSize) {
    setup(name, memoryType, size, kJxAllocLockMultithread, spanSize, nullptr);
}

void JxVirtualAllocator::release() {
    if (mpSpan && mOwnsRegion) os::releasePages(mpSpan, mSpanSize);
    if (mpBitmap) freeRegion(0, mpBitmap);
    mpSpan = mpBitmap = nullptr;
    mBitmapBytes = mCommittedPages = 0;
    mLowest = kNullRef;
}

void JxVirtualAllocator::setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
                               uint32_t spanSize, void* region) {
    release();
    JxAllocator::init(name, memoryType, size, flags);
    uint64_t span = roundUp(spanSize ? spanSize : kDefaultSpan, kPage);
    if (span > kMaxSpan) span = kMaxSpan;
    uint64_t commitSize = roundUp(size, kPage);
    if (commitSize > span) commitSize = span;
    mSpanSize = static_cast<uint32_t>(span);
    mCommitSize = static_cast<uint32_t>(commitSize);
    mMaxCommittedPages = mCommitSize / kPage;
    mTotalSize = mCommitSize;
    mOwnsRegion = region ? 0 : 1;
    if (region && reinterpret_cast<uintptr_t>(region) % os::pageSize() != 0) return;
    mpSpan = static_cast<uint8_t*>(region ? region : os::reservePages(mSpanSize));
    if (!mpSpan) return;

    const uint32_t pages = mSpanSize / kPage;
    mBitmapBytes = (pages + 7) / 8;
    mpBitmap = static_cast<uint8_t*>(allocRegion(0, mBitmapBytes));
    if (!mpBitmap || !os::commitPages(mpSpan, kPage)) {
        release();
        return;
    }
    std::memset(mpBitmap, 0, mBitmapBytes);
    mpBitmap[0] = 1;
    mCommittedPages = 1;

    for (uint32_t i = 0; i < kSentinelCount; ++i) {
        mSentinels[i] = {};
        mSentinels[i].word[2] = i ? kSentinelRef + i - 1 : kNull;
        mSentinels[i].word[3] = i + 1 < kSentinelCount ? kSentinelRef + i + 1 : kNull;
    }
    Header* f = node(0);
    *f = {};
    f->word[0] = f->word[1] = kNull;
    f->granules = mSpanSize / kGranule;
    f->spare = f->granules - 2;
    f->self = kNull;
    fileFree(0);
    mLowest = kNull;
    mUsedSize = mMaxUsedSize = kHeaderSize;
}

Header* JxVirtualAllocator::node(uint32_t ref) {
    if (isSentinel(ref)) return &mSentinels[ref - kSentinelRef];
    return reinterpret_cast<Header*>(mpSpan + ref);
}

const Header* JxVirtualAllocator::node(uint32_t ref) const {
    if (isSentinel(ref)) return &mSentinels[ref - kSentinelRef];
    return reinterpret_cast<const Header*>(mpSpan + ref);
}

bool JxVirtualAllocator::isPageCommitted(uint32_t page) const {
    if (!mpBitmap || page >= mSpanSize / kPage) return false;
    return (mpBitmap[page >> 3] >> (page & 7)) & 1;
}

void JxVirtualAllocator::unlinkFree(uint32_t ref) {
    Header* h = node(ref);
    node(h->word[2])->word[3] = h->word[3];
    node(h->word[3])->word[2] = h->word[2];
    h->word[2] = h->word[3] = kNull;
}

void JxVirtualAllocator::fileFree(uint32_t ref) {
    Header* h = node(ref);
    const uint32_t sRef = kSentinelRef + sizeClass(h->spare);
    Header* s = node(sRef);
    h->word[2] = sRef;
    h->word[3] = s->word[3];
    node(s->word[3])->word[2] = ref;
    s->word[3] = ref;
}

bool JxVirtualAllocator::commit(uint32_t offset, uint32_t length) {
    const uint32_t first = offset / kPage;
    const uint32_t last = static_cast<uint32_t>((uint64_t{offset} + length - 1) / kPage);
    uint32_t count = 0;
    for (uint32_t p = first; p <= last; ++p)
        if (!isPageCommitted(p)) ++count;
    if (count == 0) return true;
    if (mCommittedPages + count > mMaxCommittedPages) return false;
    if (!os::commitPages(mpSpan + uint64_t{first} * kPage, uint64_t{last - first + 1} * kPage))
        return false;
    for (uint32_t p = first; p <= last; ++p)
        mpBitmap[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));
    mCommittedPages += count;
    return true;
}

void JxVirtualAllocator::decommitInside(uint32_t firstPage, uint32_t endPage) {
    const uint32_t pages = mSpanSize / kPage;
    if (endPage > pages) endPage = pages;
    uint32_t p = firstPage;
    while (p < endPage) {
        if (!isPageCommitted(p)) {
            ++p;
            continue;
        }
        uint32_t runEnd = p;
        while (runEnd < endPage && isPageCommitted(runEnd)) {
            mpBitmap[runEnd >> 3] &= static_cast<uint8_t>(~(1u << (runEnd & 7)));
            ++runEnd;
        }
        os::decommitPages(mpSpan + uint64_t{p} * kPage, uint64_t{runEnd - p} * kPage);
        mCommittedPages -= runEnd - p;
        p = runEnd;
    }
}

void* JxVirtualAllocator::allocate(size_t size, uint32_t alignment, uint32_t, uint32_t) {
    if (alignment == 0) alignment = kGranule;
    if (!std::has_single_bit(alignment)) return nullptr;
    if (size == 0) size = 1;
    uint8_t* data = nullptr;
    {
        Guard guard(*this);
        if (!mpSpan || size > mSpanSize || alignment > mSpanSize) return nullptr;
        const uint64_t g = (roundUp(size, alignment) + kGranule - 1) / kGranule;
        const uint32_t c = sizeClass(g);
        const uint64_t effAlign = alignment < kGranule ? kGranule : alignment;
        const auto base = reinterpret_cast<uintptr_t>(mpSpan);

        uint32_t fRef = kNull;
        uint64_t pad = 0;
        for (uint32_t r = mSentinels[c].word[3]; r != kLastSentinel; r = node(r)->word[3]) {
            if (isSentinel(r)) continue;
            const uint64_t dataStart = base + r + kHeaderSize;
            pad = (roundUp(dataStart, effAlign) - dataStart) / kGranule;
            if (node(r)->spare >= g + pad) {
                fRef = r;
                break;
            }
        }
        if (fRef == kNull) return nullptr;

        Header* f = node(fRef);
        const uint32_t needed = static_cast<uint32_t>(2 + pad + g);
        const uint32_t remain = f->granules - needed;
        if (!commit(fRef, needed * kGranule + (remain >= 3 ? kHeaderSize : 0))) return nullptr;

        const uint32_t prevUse = f->word[0];
        const uint32_t nextUse = f->word[1];
        unlinkFree(fRef);
        subUsed(kHeaderSize);

        const uint32_t hRef = fRef + static_cast<uint32_t>(pad) * kGranule;
        Header* h = node(hRef);
        *h = {};
        h->word[0] = prevUse;
        h->word[1] = nextUse;
        h->word[2] = h->word[3] = kNull;
        h->granules = needed;
        h->lead = static_cast<uint32_t>(pad);
        h->self = hRef;
        if (prevUse != kNull) {
            node(prevUse)->word[1] = hRef;
            node(prevUse)->word[3] = kNull;
        }
        if (nextUse != kNull) {
            node(nextUse)->word[0] = hRef;
            node(nextUse)->word[2] = kNull;
        }
        if (mLowest == kNull || hRef < mLowest) mLowest = hRef;

        if (remain >= 3) {
            const uint32_t rRef = fRef + needed * kGranule;
            Header* rest = node(rRef);
            *rest = {};
            rest->word[0] = hRef;
            rest->word[1] = nextUse;
            rest->granules = remain;
            rest->spare = remain - 2;
            rest->self = kNull;
            fileFree(rRef);
            addUsed(kHeaderSize);
            h->word[3] = rRef;
            if (nextUse != kNull) node(nextUse)->word[2] = rRef;
        } else {
            h->spare = remain;
        }
        addUsed((h->granules + h->spare) * kGranule);
        data = mpSpan + hRef + kHeaderSize;
    }
    if (mAttr & kJxAllocZeroFill) std::memset(data, 0, size);
    return data;
}

uint32_t JxVirtualAllocator::findHeader(const void* block) const {
    if (!mpSpan || !block) return kNull;
    const auto addr = reinterpret_cast<uintptr_t>(block);
    const auto base = reinterpret_cast<uintptr_t>(mpSpan);
    if (addr < base + kHeaderSize || addr >= base + mSpanSize || (addr - base) % kGranule)
        return kNull;
    const uint32_t hRef = static_cast<uint32_t>(addr - base) - kHeaderSize;
    // Never read a header on a page that is not committed.
    if (!isPageCommitted(hRef / kPage) || !isPageCommitted((hRef + kHeaderSize - 1) / kPage))
        return kNull;
    const Header* h = node(hRef);
    if (h->self != hRef || h->granules < 3 || uint64_t{h->lead} * kGranule > hRef) return kNull;
    // A live block is linked from its previous block in use, or is the lowest one.
    const uint32_t prev = h->word[0];
    if (prev == kNull) return mLowest == hRef ? hRef : kNull;
    if (prev >= hRef || prev % kGranule || !isPageCommitted(prev / kPage)) return kNull;
    return node(prev)->word[1] == hRef ? hRef : kNull;
}

void JxVirtualAllocator::free(void* block) {
    if (!block) return;
    Guard guard(*this);
    const uint32_t hRef = findHeader(block);
    if (hRef == kNull) {
        reportForeignFree(this, block);
        return;
    }
    Header* h = node(hRef);
    const uint32_t prevUse = h->word[0];
    const uint32_t nextUse = h->word[1];
    const uint32_t prevFree = h->word[2];
    const uint32_t nextFree = h->word[3];
    const uint32_t extent = (h->granules + h->spare) * kGranule;

    if (prevUse != kNull) node(prevUse)->word[1] = nextUse;
    if (nextUse != kNull) node(nextUse)->word[0] = prevUse;
    if (mLowest == hRef) mLowest = nextUse;

    const uint32_t start = hRef - h->lead * kGranule;
    uint64_t end = uint64_t{start} + extent;
    subUsed(extent);
    h->self = kNull;
    if (nextFree != kNull) {
        end = uint64_t{nextFree} + uint64_t{node(nextFree)->granules} * kGranule;
        unlinkFree(nextFree);
        subUsed(kHeaderSize);
    }
    uint32_t mRef = start;
    if (prevFree != kNull) {
        unlinkFree(prevFree);
        subUsed(kHeaderSize);
        mRef = prevFree;
    }

    Header* m = node(mRef);
    *m = {};
    m->word[0] = prevUse;
    m->word[1] = nextUse;
    m->word[2] = m->word[3] = kNull;
    m->granules = static_cast<uint32_t>((end - mRef) / kGranule);
    m->spare = m->granules - 2;
    m->self = kNull;
    if (prevUse != kNull) node(prevUse)->word[3] = mRef;
    if (nextUse != kNull) node(nextUse)->word[2] = mRef;

    decommitInside((mRef + kHeaderSize) / kPage + 1, static_cast<uint32_t>(end / kPage));
    fileFree(mRef);
    addUsed(kHeaderSize);
}

size_t JxVirtualAllocator::getSize(void* block) {
    Guard guard(*this);
    const uint32_t hRef = findHeader(block);
    if (hRef == kNull) return 0;
    const Header* h = node(hRef);
    return static_cast<size_t>(h->granules - h->lead) * kGranule - kHeaderSize;
}

bool JxVirtualAllocator::verify() const {
    auto fail = [this](const char* what, uint32_t ref) {
        std::fprintf(stderr, "virtual allocator \"%s\": %s at offset %u\n", getName(), what, ref);
        return false;
    };
    if (!mpSpan) return true;
    uint64_t pos = 0;
    uint64_t usedBytes = 0;
    uint32_t freeBlocks = 0;
    uint32_t prevUse = kNull;
    // Checks the free block at `pos` that ends at `end` between two blocks in use.
    auto checkFree = [&](uint32_t ref, uint64_t end, uint32_t after) {
        if (ref != pos) return fail("free block missing or misplaced", static_cast<uint32_t>(pos));
        if (!isPageCommitted(ref / kPage)) return fail("free header not committed", ref);
        const Header* f = node(ref);
        if (f->word[0] != prevUse || f->word[1] != after)
            return fail("free block's neighbours wrong", ref);
        if (f->granules < 3 || uint64_t{f->granules} * kGranule != end - pos ||
            f->spare != f->granules - 2)
            return fail("free block's size wrong", ref);
        if (prevUse != kNull && node(prevUse)->word[3] != ref)
            return fail("following-free link wrong", prevUse);
        ++freeBlocks;
        pos = end;
        return true;
    };
    const uint32_t limit = mSpanSize / (3 * kGranule) + kSentinelCount;
    uint32_t steps = 0;
    for (uint32_t u = mLowest; u != kNull; u = node(u)->word[1]) {
        if (u >= mSpanSize || u % kGranule || !isPageCommitted(u / kPage) || ++steps > limit)
            return fail("block in use out of place", u);
        const Header* h = node(u);
        if (h->self != u) return fail("self word wrong", u);
        if (h->word[0] != prevUse) return fail("broken chain back link", u);
        if (h->spare >= 3) return fail("too many spare granules", u);
        const uint64_t start = u - uint64_t{h->lead} * kGranule;
        if (start < pos) return fail("blocks overlap", u);
        if (start > pos) {
            if (!checkFree(h->word[2], start, u)) return false;
        } else if (h->word[2] != kNull) {
            return fail("preceding-free link without a free block", u);
        } else if (prevUse != kNull && node(prevUse)->word[3] != kNull) {
            return fail("following-free link without a free block", prevUse);
        }
        for (uint64_t p = start / kPage;
             p <= (start + uint64_t{h->granules} * kGranule - 1) / kPage; ++p)
            if (!isPageCommitted(static_cast<uint32_t>(p))) return fail("block not committed", u);
        usedBytes += uint64_t{h->granules + h->spare} * kGranule;
        pos = start + uint64_t{h->granules + h->spare} * kGranule;
        prevUse = u;
    }
    if (pos < mSpanSize) {
        uint32_t tail = prevUse != kNull ? node(prevUse)->word[3] : 0;
        if (!checkFree(tail, mSpanSize, kNull)) return false;
    } else if (pos > mSpanSize) {
        return fail("blocks past the span", static_cast<uint32_t>(pos));
    }
    if (usedBytes + uint64_t{freeBlocks} * kHeaderSize != mUsedSize)
        return fail("used count differs from the blocks", mUsedSize);

    uint32_t listed = 0;
    uint32_t listClass = 0;
    uint32_t back = kSentinelRef;
    steps = 0;
    for (uint32_t r = mSentinels[0].word[3]; r != kLastSentinel;) {
        if ((!isSentinel(r) && (r >= mSpanSize || r % kGranule || !isPageCommitted(r / kPage))) ||
            ++steps > limit)
            return fail("free list leaves the span or loops", r);
        const Header* h = node(r);
        if (h->word[2] != back) return fail("broken free-list back link", r);
        if (isSentinel(r)) {
            if (r != kSentinelRef + listClass + 1) return fail("sentinel out of order", r);
            ++listClass;
        } else {
            if (h->self != kNull || sizeClass(h->spare) != listClass)
                return fail("free block in the wrong class", r);
            ++listed;
        }
        back = r;
        r = h->word[3];
    }
    if (listed != freeBlocks) return fail("free list and chain disagree", listed);

    uint32_t bits = 0;
    for (uint32_t i = 0; i < mBitmapBytes; ++i) bits += std::popcount(mpBitmap[i]);
    if (bits != mCommittedPages) return fail("bitmap and committed count disagree", bits);
    if (mCommittedPages > (mMaxCommittedPages ? mMaxCommittedPages : 1))
        return fail("committed pages above the limit", mCommittedPages);
    return true;
}
