#include "os/gpu/gpu_surface.h"

#include "os/gpu/gpu_dxt.h"
#include "os/gpu/gpu_label.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace gpu {
namespace {

uint32_t pitchFor(Format format, uint32_t width) { return (rowBytes(format, width) + 3) & ~3u; }

uint32_t levelSize(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

// Level count for a requested count; 0 when the request exceeds a full chain.
uint32_t chainLength(uint32_t requested, uint32_t longest) {
    uint32_t full = bitLength(longest);
    if (requested == 0) return full;
    return requested <= full ? requested : 0;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The word a clear of a 32-bit format writes and the bits of each old word it keeps; false for
// other formats. *nothing: the flags leave every bit alone.
bool clearWordOf(Format format, uint32_t flags, uint32_t argb, float z, uint32_t stencil, uint32_t* word,
                 uint32_t* keep, bool* nothing) {
    *word = *keep = 0;
    *nothing = false;
    switch (format) {
        case Format::A8R8G8B8:
            *nothing = !(flags & ClearTarget);
            *word = argb;
            return true;
        case Format::X8R8G8B8:
            *nothing = !(flags & ClearTarget);
            *word = argb | 0xFF000000u;
            return true;
        case Format::D24S8: {
            *nothing = !(flags & (ClearZBuffer | ClearStencil));
            const float zc = std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, 1.0f);
            *word = uint32_t(double(zc) * 16777215.0 + 0.5) << 8 | (stencil & 0xff);
            *keep = (flags & ClearZBuffer ? 0 : 0xffffff00u) | (flags & ClearStencil ? 0 : 0xffu);
            return true;
        }
        default: {
            // Any other colour format of four bytes a pixel (R32F, G16R16, A2R10G10B10, ...): the
            // pixel the clear colour encodes to, every bit written.
            const FormatInfo* info = formatInfo(format);
            if (!info || !info->isColour || info->bytesPerPixel != 4) return false;
            *nothing = !(flags & ClearTarget);
            const Rgba8 colour = rgbaFromArgb(argb);
            uint8_t pixel[4] = {};
            if (!encodePixels(format, &colour, 1, pixel)) return false;
            std::memcpy(word, pixel, 4);
            return true;
        }
    }
}

// Whether a clear of a 32-bit format writes every bit of each pixel, and the word it writes.
bool clearWord(Format format, uint32_t flags, uint32_t argb, float z, uint32_t stencil, uint32_t* word) {
    uint32_t keep;
    bool nothing;
    return clearWordOf(format, flags, argb, z, stencil, word, &keep, &nothing) && !nothing && !keep;
}

#if defined(__SSE2__)
// fillClearWords's whole groups of eight words with AVX stores, four groups a step while they
// last; answers the words written (a multiple of eight).
__attribute__((target("avx"))) size_t fillClearWordsAvx(uint8_t* p, size_t count, uint32_t word) {
    const __m256 v = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(word)));
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        float* at = reinterpret_cast<float*>(p + i * 4);
        _mm256_storeu_ps(at, v);
        _mm256_storeu_ps(at + 8, v);
        _mm256_storeu_ps(at + 16, v);
        _mm256_storeu_ps(at + 24, v);
    }
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(reinterpret_cast<float*>(p + i * 4), v);
    return i;
}
#endif

// Writes `count` copies of a 32-bit word from p on (any alignment), in the byte order of the host:
// eight or four words a store where the processor has the lanes, the last few one at a time.
void fillClearWords(uint8_t* p, size_t count, uint32_t word) {
    typedef uint32_t LooseWord __attribute__((aligned(1), may_alias));
    LooseWord* w = reinterpret_cast<LooseWord*>(p);
    size_t i = 0;
#if defined(__SSE2__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx && count >= 8) i = fillClearWordsAvx(p, count, word);
    const __m128i v = _mm_set1_epi32(int32_t(word));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), v);
#endif
    for (; i < count; ++i) w[i] = word;
}

// Clears a rectangle (inside the surface) of a 32-bit format by words; false for other formats.
bool clearWords(uint8_t* bits, uint32_t pitch, Format format, const Rect& r, uint32_t flags, uint32_t argb, float z,
                uint32_t stencil) {
    uint32_t word, keep;
    bool nothing;
    if (!clearWordOf(format, flags, argb, z, stencil, &word, &keep, &nothing)) return false;
    if (nothing) return true;
    const size_t n = size_t(r.right - r.left);
    if (!keep) {
        // Rows that meet end to end (the whole width of a surface whose pitch is its rows'
        // bytes) are one run; each run is filled with the word, nothing read.
        const bool joined = r.left == 0 && size_t(pitch) == n * 4;
        const size_t runs = joined ? 1 : size_t(r.bottom - r.top);
        const size_t count = joined ? n * size_t(r.bottom - r.top) : n;
        for (size_t k = 0; k < runs; ++k) {
            uint8_t* row = bits + (size_t(r.top) + k) * pitch + size_t(r.left) * 4;
            if ((word & 0xff) * 0x01010101u == word) {
                std::memset(row, int(word & 0xff), count * 4);
            } else {
                fillClearWords(row, count, word);
            }
        }
        return true;
    }
#if defined(__SSE2__)
    const __m128i keepLanes = _mm_set1_epi32(int32_t(keep)), put = _mm_set1_epi32(int32_t(word & ~keep));
#endif
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bits + size_t(y) * pitch + size_t(r.left) * 4;
        size_t i = 0;
#if defined(__SSE2__)
        // Four words a step, each (old & keep) | (word & ~keep) as below.
        for (; i + 4 <= n; i += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(row + i * 4);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keepLanes), put));
        }
#endif
        for (; i < n; ++i) {
            uint32_t old;
            std::memcpy(&old, row + i * 4, 4);
            old = (old & keep) | (word & ~keep);
            std::memcpy(row + i * 4, &old, 4);
        }
    }
    return true;
}

}  // namespace

uint32_t bitLength(uint32_t n) {
    uint32_t bits = 0;
    for (; n; n >>= 1) ++bits;
    return bits;
}

// ---- Surface ---------------------------------------------------------------------------------

Surface::Surface(uint32_t width, uint32_t height, Format format, uint8_t* external)
    : width_(width), height_(height), format_(format), pitch_(pitchFor(format, width)) {
    if (external) {
        bits_ = external;
    } else {
        // Large surfaces on large pages where the system gives them (os::LargePageBytes): fewer
        // faults when first written, fewer address translations missed by the passes that sweep them.
        storage_.assign(size_t(pitch_) * rowCount(format, height), 0);
        bits_ = storage_.data();
    }
    if (isBlockFormat(format)) {
        decoded_.assign(size_t(width) * height, Rgba8{0, 0, 0, 0});
        refreshDecoded(Rect{0, 0, int32_t(width), int32_t(height)});
    }
    uniform_ = !external && (format == Format::A8R8G8B8 || format == Format::X8R8G8B8);
}

void Surface::noteClear(uint32_t flags, uint32_t argb) {
    if (!(flags & ClearTarget) || (format_ != Format::A8R8G8B8 && format_ != Format::X8R8G8B8)) return;
    uniform_ = true;
    uniformWord_ = format_ == Format::X8R8G8B8 ? argb | 0xFF000000u : argb;
}

Rect Surface::unheldPart(const Rect& r, uint32_t word, uint64_t owner) const {
    // Mostly one rectangle holds all of r.
    for (uint32_t i = 0; i < heldCount_; ++i) {
        const Held& h = held_[i];
        if (h.owner == owner && (owner || h.word == word) && h.rect.left <= r.left && h.rect.top <= r.top &&
            h.rect.right >= r.right && h.rect.bottom >= r.bottom)
            return Rect{r.left, r.top, r.left, r.top};
    }
    // Bands of r that a held rectangle covers across r's whole width or height come off, until
    // none does (what is left is not always the least: the record stays simple).
    Rect rest = r;
    for (bool shrunk = true; shrunk && rest.left < rest.right && rest.top < rest.bottom;) {
        shrunk = false;
        for (uint32_t i = 0; i < heldCount_; ++i) {
            const Rect& h = held_[i].rect;
            if (held_[i].owner != owner || (!owner && held_[i].word != word) || !overlaps(h, rest)) continue;
            const bool across = h.left <= rest.left && h.right >= rest.right;
            const bool down = h.top <= rest.top && h.bottom >= rest.bottom;
            if (across && h.top <= rest.top) rest.top = h.bottom;
            else if (across && h.bottom >= rest.bottom) rest.bottom = h.top;
            else if (down && h.left <= rest.left) rest.left = h.right;
            else if (down && h.right >= rest.right) rest.right = h.left;
            else continue;
            shrunk = true;
        }
    }
    if (rest.left >= rest.right || rest.top >= rest.bottom) return Rect{r.left, r.top, r.left, r.top};
    return rest;
}

bool Surface::holdsWord(const Rect& r, uint32_t word) const {
    const Rect rest = unheldPart(r, word, 0);
    return !locked_ && (rest.left >= rest.right || rest.top >= rest.bottom);
}

bool Surface::owns(const Rect& r, uint64_t owner) const {
    const Rect rest = unowned(r, owner);
    return owner && !locked_ && (rest.left >= rest.right || rest.top >= rest.bottom);
}

Rect Surface::unowned(const Rect& r, uint64_t owner) const {
    return owner && !locked_ ? unheldPart(r, 0, owner) : r;
}

namespace {

// Adds h to the n held rectangles of list (of room for `room`), joined to one it continues or
// contains; dropped when there is no room (the record only forgets).
template <typename HeldT>
void addHeldTo(HeldT* list, uint32_t& n, uint32_t room, const HeldT& h) {
    const Rect& r = h.rect;
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (uint32_t i = 0; i < n; ++i) {
        Rect& e = list[i].rect;
        if (list[i].word != h.word || list[i].owner != h.owner) continue;
        if (e.left <= r.left && e.top <= r.top && e.right >= r.right && e.bottom >= r.bottom) return;
        const bool columns = e.left == r.left && e.right == r.right, rows = e.top == r.top && e.bottom == r.bottom;
        if ((columns && e.top <= r.bottom && r.top <= e.bottom) || (rows && e.left <= r.right && r.left <= e.right) ||
            (r.left <= e.left && r.top <= e.top && r.right >= e.right && r.bottom >= e.bottom)) {
            e = Rect{std::min(e.left, r.left), std::min(e.top, r.top), std::max(e.right, r.right),
                     std::max(e.bottom, r.bottom)};
            return;
        }
    }
    if (n < room) list[n++] = h;
}

}  // namespace

void Surface::forgetHeld(const Rect& r, const uint32_t* keep, uint64_t owner) {
    // The rectangles r meets leave the list; what of them lies above, below, left and right of r
    // comes back.
    Held gone[kHeld];
    uint32_t n = 0, goneCount = 0;
    for (uint32_t i = 0; i < heldCount_; ++i) {
        const Held& h = held_[i];
        const bool kept = h.owner ? h.owner == owner : keep && h.word == *keep;
        if (kept || !overlaps(h.rect, r))
            held_[n++] = h;
        else
            gone[goneCount++] = h;
    }
    heldCount_ = n;
    for (uint32_t i = 0; i < goneCount; ++i) {
        const Rect& e = gone[i].rect;
        const int32_t top = std::max(e.top, r.top), bottom = std::min(e.bottom, r.bottom);
        const Rect parts[4] = {{e.left, e.top, e.right, r.top},
                               {e.left, r.bottom, e.right, e.bottom},
                               {e.left, top, r.left, bottom},
                               {r.right, top, e.right, bottom}};
        for (const Rect& part : parts) addHeldTo(held_, heldCount_, kHeld, Held{part, gone[i].word, gone[i].owner});
    }
}

void Surface::addHeld(const Rect& r, uint32_t word, uint64_t owner) {
    if (storage_.empty()) return;
    // The oldest gives way (they are kept in order).
    if (heldCount_ == kHeld) {
        const Rect rest = unheldPart(r, word, owner);
        if (rest.left < rest.right && rest.top < rest.bottom) std::copy(held_ + 1, held_ + kHeld, held_), --heldCount_;
    }
    addHeldTo(held_, heldCount_, kHeld, Held{r, word, owner});
}

Surface::~Surface() {
    handBack();
    dropLent();
}

std::unique_ptr<Surface> Surface::create(uint32_t width, uint32_t height, Format format) {
    if (!isKnownFormat(format) || width == 0 || height == 0 || width > 16384 || height > 16384) return nullptr;
    return std::unique_ptr<Surface>(new Surface(width, height, format, nullptr));
}

std::unique_ptr<Surface> Surface::createDepthStencil(uint32_t width, uint32_t height, Format format) {
    if (!isDepthFormat(format)) return nullptr;
    return create(width, height, format);
}

bool Surface::checkRect(const Rect& r) const {
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || uint32_t(r.right) > width_ ||
        uint32_t(r.bottom) > height_)
        return false;
    if (isBlockFormat(format_)) {
        if ((r.left & 3) || (r.top & 3)) return false;
        if ((r.right & 3) && uint32_t(r.right) != width_) return false;
        if ((r.bottom & 3) && uint32_t(r.bottom) != height_) return false;
    }
    return true;
}

bool Surface::lockRect(LockedRect* out, const Rect* rect) {
    repay();
    Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
    if (!out || locked_ || !checkRect(r)) return false;
    const FormatInfo* info = formatInfo(format_);
    size_t offset = info->blockBytes
                        ? size_t(r.top / 4) * pitch_ + size_t(r.left / 4) * info->blockBytes
                        : size_t(r.top) * pitch_ + size_t(r.left) * info->bytesPerPixel;
    out->pitch = int32_t(pitch_);
    out->bits = bits() + offset;
    locked_ = true;
    lockedRect_ = r;
    return true;
}

bool Surface::unlockRect() {
    if (!locked_) return false;
    locked_ = false;
    if (!decoded_.empty()) refreshDecoded(lockedRect_);
    // Whatever the lock wrote is new content.
    label_ = stored_ = freshLabel();
    return true;
}

// ---- content labels --------------------------------------------------------------------------

bool Surface::madeBy(uint64_t key) const {
    if (!key) return false;
    for (const Made& m : recent_)
        if (m.key == key) return true;
    return false;
}

bool Surface::canAdopt(uint64_t label) const {
    if (!label || locked_ || !decoded_.empty() || storage_.empty()) return false;
    if (label == label_ || label == stored_) return true;
    for (const Kept& k : kept_)
        if (k.label == label) return true;
    return findStep(label_, label) >= 0;
}

int32_t Surface::findStep(uint64_t from, uint64_t label) const {
    if (!label) return -1;
    // Content written whole is a step from any content.
    for (uint32_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].label == label && ((from && steps_[i].from == from) || !steps_[i].from)) return int32_t(i);
    return -1;
}

void Surface::remember(uint64_t key, uint64_t label) {
    if (!recent_.empty()) {
        const Made& last = recent_[(recentNext_ + recent_.size() - 1) % recent_.size()];
        if (last.key == key && last.label == label) return;
    }
    if (recent_.size() < kRemembered) {
        recent_.push_back(Made{key, label});
        recentNext_ = 0;
        return;
    }
    recent_[recentNext_] = Made{key, label};
    recentNext_ = (recentNext_ + 1) % kRemembered;
}

bool Surface::adopt(uint64_t label, uint64_t key) {
    if (!canAdopt(label)) return false;
    if (key) remember(key, label);
    if (label == label_) return true;
    bool kept = label == stored_;
    for (const Kept& k : kept_) kept = kept || k.label == label;
    if (!kept) {
        // A step from the current content: its pixels are copied over that content when the
        // bytes are next used. Content waiting for another surface's bytes takes them first.
        const int32_t step = findStep(label_, label);
        repay();
        if (!steps_[size_t(step)].from) {
            // Written whole: nothing of the content before it is needed.
            handBack();
            dropLent();
            pending_ = Pending::None;
            pendingSteps_.clear();
        } else if (pending_ == Pending::Lent || pending_ == Pending::Given) {
            settle();
        }
        pendingSteps_.push_back(uint32_t(step));
        steps_[size_t(step)].lastUse = ++uses_;
        label_ = label;
        uniform_ = false;
        heldCount_ = 0;
        return true;
    }
    repay();
    dropLent();
    uniform_ = false;
    heldCount_ = 0;
    pendingSteps_.clear();
    if (label == stored_) {
        pending_ = Pending::None;
    } else {
        for (uint32_t i = 0; i < kept_.size(); ++i)
            if (kept_[i].label == label) {
                pending_ = Pending::Restore;
                pendingKept_ = i;
                kept_[i].lastUse = ++uses_;
            }
    }
    label_ = label;
    return true;
}

void Surface::clearLater(uint64_t label, uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
    if (locked_) return;
    if (adopt(label)) return;
    handBack();
    dropLent();
    if (!decoded_.empty() || storage_.empty()) {
        clear(nullptr, flags, argb, z, stencil);
        return;
    }
    pending_ = Pending::Clear;
    pendingSteps_.clear();
    pendingClear_ = PendingClear{flags, argb, stencil, z};
    label_ = label;
    uniform_ = false;
    heldCount_ = 0;
    noteClear(flags, argb);
}

void Surface::Changes::add(const Rect& r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    auto unite = [](const Rect& a, const Rect& b) {
        return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom)};
    };
    if (count < kChangeRects) {
        rects[count++] = r;
        return;
    }
    auto area = [](const Rect& a) { return int64_t(a.right - a.left) * (a.bottom - a.top); };
    uint32_t best = 0;
    int64_t growth = INT64_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t g = area(unite(rects[i], r)) - area(rects[i]);
        if (g < growth) growth = g, best = i;
    }
    rects[best] = unite(rects[best], r);
}

void Surface::willOverwrite() {
    handBack();
    dropLent();
    pending_ = Pending::None;
    pendingSteps_.clear();
    label_ = stored_ = 0;
    uniform_ = false;
    heldCount_ = 0;
}

void Surface::willOverwrite(const Rect& r) {
    if (r.left <= 0 && r.top <= 0 && uint32_t(r.right) >= width_ && uint32_t(r.bottom) >= height_) {
        willOverwrite();
        return;
    }
    // The bands below are the pending clear's alone: steps over it are copied first.
    if (!pendingSteps_.empty()) settle();
    if (pending_ == Pending::Clear && !locked_) {
        // The bands above, below, left and right of r.
        pending_ = Pending::None;
        const PendingClear c = pendingClear_;
        const int32_t w = int32_t(width_), h = int32_t(height_);
        const Rect bands[4] = {{0, 0, w, r.top}, {0, r.bottom, w, h}, {0, r.top, r.left, r.bottom},
                               {r.right, r.top, w, r.bottom}};
        for (const Rect& b : bands)
            if (b.left < b.right && b.top < b.bottom) clear(&b, c.flags, c.argb, c.z, c.stencil);
    }
    label_ = stored_ = 0;
    uniform_ = false;
    heldCount_ = 0;
}

void Surface::finishPending() {
    const Pending what = pending_;
    pending_ = Pending::None;
    const uint64_t label = label_;
    if (what == Pending::Clear) {
        const PendingClear c = pendingClear_;
        // Steps adopted over the clear are copied over it below: a clear of everything would
        // otherwise drop them as old content, leaving their label on the bare clear.
        std::vector<uint32_t> over;
        over.swap(pendingSteps_);
        clear(nullptr, c.flags, c.argb, c.z, c.stencil);
        pendingSteps_.swap(over);
        if (!pendingSteps_.empty()) {
            // What the clear noted of its word no longer holds where the steps write.
            uniform_ = false;
            heldCount_ = 0;
        }
    } else if (what == Pending::Restore) {
        const std::vector<uint8_t>& from = kept_[pendingKept_].bytes;
        std::memcpy(storage_.data(), from.data(), std::min(from.size(), storage_.size()));
    } else if (what == Pending::Given) {
        std::memcpy(storage_.data(), given_->data(), storage_.size());
        given_.reset();
    } else if (what == Pending::Lent) {
        Surface* from = holder_;
        unlinkFromHolder();
        ++takenBack_;
        std::memcpy(storage_.data(), from->storage_.data(), storage_.size());
    }
    const uint32_t bpp = pendingSteps_.empty() ? 0 : formatInfo(format_)->bytesPerPixel;
    for (const uint32_t i : pendingSteps_) {
        const Step& step = steps_[i];
        const size_t row = size_t(step.rect.right - step.rect.left) * bpp;
        for (int32_t y = step.rect.top; y < step.rect.bottom; ++y)
            std::memcpy(storage_.data() + size_t(y) * pitch_ + size_t(step.rect.left) * bpp,
                        step.bytes.data() + size_t(y - step.rect.top) * row, row);
    }
    pendingSteps_.clear();
    label_ = stored_ = label;
}

uint8_t* Surface::takePendingRows(PendingRows* out) {
    *out = PendingRows{};
    if (pending_ == Pending::None && pendingSteps_.empty()) return nullptr;
    const FormatInfo* info = formatInfo(format_);
    if (locked_ || !decoded_.empty() || storage_.empty() || !info || info->blockBytes ||
        !info->bytesPerPixel)
        return nullptr;
    PendingRows& w = *out;
    // Whether the work is a clear of every pixel to one whole word (clearedWord), and nothing else.
    bool clearsWord = false;
    uint32_t clearedWord = 0;
    if (pending_ == Pending::Clear) {
        // Steps over a clear (rare: a kept draw taken back over a clear not yet written), and
        // clears of formats other than words, are left to settle(), which writes them whole.
        const PendingClear& c = pendingClear_;
        uint32_t word, keep;
        bool nothing;
        if (!pendingSteps_.empty() ||
            !clearWordOf(format_, c.flags, c.argb, c.z, c.stencil, &word, &keep, &nothing))
            return nullptr;
        // What the clear of the whole writes: the part not known to hold its word already.
        const Rect all{0, 0, int32_t(width_), int32_t(height_)};
        uint32_t fill = 0;
        clearsWord = clearWord(format_, c.flags, c.argb, c.z, c.stencil, &fill);
        clearedWord = fill;
        const Rect rest = clearsWord ? unheldPart(all, fill, 0) : all;
        if (!nothing) w.clearRect = rest;
        w.flags = c.flags;
        w.argb = c.argb;
        w.stencil = c.stencil;
        w.z = c.z;
    }
    if (borrower_) repay();
    if (pending_ == Pending::Restore) {
        const std::vector<uint8_t>& from = kept_[pendingKept_].bytes;
        w.from = from.data();
        w.size = std::min(from.size(), storage_.size());
    } else if (pending_ == Pending::Given) {
        w.given = std::move(given_);
        w.from = w.given->data();
        w.size = storage_.size();
    } else if (pending_ == Pending::Lent) {
        Surface* from = holder_;
        unlinkFromHolder();
        ++takenBack_;
        w.from = from->storage_.data();
        w.size = storage_.size();
    }
    pending_ = Pending::None;
    w.bytesPerPixel = info->bytesPerPixel;
    for (const uint32_t i : pendingSteps_)
        w.steps.push_back(PendingRows::StepRows{steps_[i].rect, steps_[i].bytes.data()});
    pendingSteps_.clear();
    w.bytes = storage_.data();
    w.pitch = pitch_;
    w.height = height_;
    w.format = format_;
    // As bits() leaves the surface, but for a clear of every pixel to one word: once its rows
    // are written, as they must be before anything reads them, every pixel holds the word.
    heldCount_ = 0;
    if (clearsWord && w.steps.empty())
        addHeld(Rect{0, 0, int32_t(width_), int32_t(height_)}, clearedWord, 0);
    return writable();
}

uint32_t Surface::heldWords(Rect* rects, uint32_t* words, uint32_t room) const {
    if (locked_) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < heldCount_ && n < room; ++i) {
        if (held_[i].owner) continue;
        rects[n] = held_[i].rect;
        words[n++] = held_[i].word;
    }
    return n;
}

void Surface::writePendingRows(const PendingRows& w, uint32_t band, uint32_t bandCount,
                               uint32_t bandRows) {
    if (!w.bytes || !bandCount || !bandRows) return;
    for (uint64_t y0 = uint64_t(band) * bandRows; y0 < w.height; y0 += uint64_t(bandCount) * bandRows)
        writePendingRowRange(w, int64_t(y0), int64_t(y0 + bandRows));
}

void Surface::writePendingRowRange(const PendingRows& w, int64_t rowTop, int64_t rowBottom) {
    if (!w.bytes) return;
    const int32_t top = int32_t(std::clamp<int64_t>(rowTop, 0, w.height)),
                  bottom = int32_t(std::clamp<int64_t>(rowBottom, 0, w.height));
    if (top >= bottom) return;
    const size_t pitch = w.pitch;
    const Rect& c = w.clearRect;
    const Rect cleared{c.left, std::max(c.top, top), c.right, std::min(c.bottom, bottom)};
    if (cleared.left < cleared.right && cleared.top < cleared.bottom)
        clearWords(w.bytes, w.pitch, w.format, cleared, w.flags, w.argb, w.z, w.stencil);
    if (w.from) {
        const size_t begin = size_t(top) * pitch, end = std::min(size_t(bottom) * pitch, w.size);
        if (begin < end) std::memcpy(w.bytes + begin, w.from + begin, end - begin);
    }
    for (const PendingRows::StepRows& step : w.steps) {
        const Rect& r = step.rect;
        const size_t row = size_t(r.right - r.left) * w.bytesPerPixel;
        for (int32_t y = std::max(r.top, top); y < std::min(r.bottom, bottom); ++y)
            std::memcpy(w.bytes + size_t(y) * pitch + size_t(r.left) * w.bytesPerPixel,
                        step.bytes + size_t(y - r.top) * row, row);
    }
}

void Surface::repay() {
    // Each reader's settle takes it off the list.
    while (borrower_) borrower_->settle();
}

void Surface::handBack() {
    Surface* first = borrower_;
    if (!first) return;
    // A holder's bytes are its content, which is the readers' content: the first takes them, in
    // exchange for its own, and the others read them from it from now on.
    borrower_ = nullptr;
    Surface* others = first->nextBorrower_;
    first->nextBorrower_ = nullptr;
    first->holder_ = nullptr;
    first->pending_ = Pending::None;
    storage_.swap(first->storage_);
    bits_ = storage_.data();
    first->bits_ = first->storage_.data();
    stored_ = first->stored_;
    first->stored_ = first->label_;
    ++first->takenBack_;
    for (Surface* s = others; s; s = s->nextBorrower_) s->holder_ = first;
    first->borrower_ = others;
}

void Surface::unlinkFromHolder() {
    Surface** link = &holder_->borrower_;
    while (*link && *link != this) link = &(*link)->nextBorrower_;
    if (*link) *link = nextBorrower_;
    nextBorrower_ = nullptr;
    holder_ = nullptr;
}

void Surface::dropLent() {
    if (pending_ == Pending::Given) {
        given_.reset();
        pending_ = Pending::None;
        return;
    }
    if (pending_ != Pending::Lent) return;
    unlinkFromHolder();
    pending_ = Pending::None;
}

bool Surface::takeContentOf(Surface& src) {
    if (&src == this || src.width_ != width_ || src.height_ != height_ || src.format_ != format_ ||
        src.pitch_ != pitch_ || storage_.empty() || src.storage_.empty() || storage_.size() != src.storage_.size() ||
        !decoded_.empty() || !src.decoded_.empty() || locked_ || src.locked_ || isDepthFormat(format_))
        return false;
    // This surface's content is about to be replaced: its readers take its bytes, its own
    // pending work is dropped, and stored_ names the bytes it then has. The source's bytes must
    // be its content; the readers of that content come along with them.
    handBack();
    dropLent();
    pending_ = Pending::None;
    pendingSteps_.clear();
    if (src.pending_ != Pending::None || !src.pendingSteps_.empty()) {
        src.repay();
        src.settle();
    }
    const uint64_t mine = stored_;
    storage_.swap(src.storage_);
    bits_ = storage_.data();
    src.bits_ = src.storage_.data();
    src.stored_ = mine;
    for (Surface* s = src.borrower_; s; s = s->nextBorrower_) s->holder_ = this;
    src.nextBorrower_ = src.borrower_;
    src.borrower_ = nullptr;
    src.pending_ = Pending::Lent;
    src.holder_ = this;
    borrower_ = &src;
    label_ = stored_ = 0;
    heldCount_ = 0;  // the source's content stays, and what it knows of it
    uniform_ = src.uniform_;
    uniformWord_ = src.uniformWord_;
    return true;
}

bool Surface::giveBytes(const std::shared_ptr<os::LargePageBytes>& bytes) {
    if (!bytes || storage_.empty() || bytes->size() != storage_.size() || !decoded_.empty() || locked_ ||
        isDepthFormat(format_))
        return false;
    // The bytes given are the content: another surface's content they hold goes back to it first,
    // and pending work is finished.
    repay();
    settle();
    storage_.swap(*bytes);
    bits_ = storage_.data();
    uniform_ = false;
    heldCount_ = 0;
    given_ = bytes;
    pending_ = Pending::Given;
    stored_ = 0;
    return true;
}

void Surface::made(uint64_t key, uint64_t label) {
    if (!decoded_.empty() || storage_.empty()) return;
    // A write that touched no byte left pending work undone: the bytes it was to start from are
    // its result.
    settle();
    label_ = stored_ = label;
    madeBack_ = false;
    if (!label) return;
    ++uses_;
    bool back = false;  // made before, and overwritten since
    for (const Made& m : recent_) back = back || m.label == label;
    madeBack_ = back;
    remember(key, label);
    if (!back) return;
    for (Kept& k : kept_)
        if (k.label == label) {
            k.lastUse = ++uses_;
            return;
        }
    Kept* slot = nullptr;
    if (kept_.size() < kKeptMax) {
        slot = &kept_.emplace_back();
    } else {
        slot = &kept_[0];
        for (Kept& k : kept_)
            if (k.lastUse < slot->lastUse) slot = &k;
        // Contents that come back in a cycle longer than the copies would each replace a copy
        // before its return, every copy made for nothing: copies kept or taken within the
        // last kRecent writes stay, and the content that comes back is drawn again.
        if (uses_ - slot->lastUse <= kRecent) return;
    }
    slot->label = label;
    slot->lastUse = ++uses_;
    slot->bytes.assign(storage_.begin(), storage_.end());
}

uint32_t Surface::keptCount() const { return uint32_t(kept_.size()); }

void Surface::noteStep(uint64_t from, uint64_t label, const Rect& rect, uint64_t written) {
    if (!label || label != label_ || label != stored_ || from == label || pending_ != Pending::None ||
        !pendingSteps_.empty() || locked_ || !decoded_.empty() || storage_.empty())
        return;
    const FormatInfo* info = formatInfo(format_);
    if (!info || info->blockBytes || !info->bytesPerPixel) return;
    Rect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, int32_t(width_)),
           std::min(rect.bottom, int32_t(height_))};
    if (r.left >= r.right || r.top >= r.bottom) r = Rect{};
    if (!from) {
        // Content written whole is a step of the whole surface, unless a kept copy holds it.
        if (r.left != 0 || r.top != 0 || uint32_t(r.right) != width_ || uint32_t(r.bottom) != height_) return;
        for (const Kept& k : kept_)
            if (k.label == label) return;
    }
    if (from && written < UINT64_MAX / 8 && written * 8 < uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top))
        return;
    const int32_t known = findStep(from, label);
    if (known >= 0) {
        steps_[size_t(known)].lastUse = ++uses_;
        return;
    }
    // Only steps that came back: a draw made once is not kept for a return that never comes.
    if (!madeBack_) return;
    const size_t row = size_t(r.right - r.left) * info->bytesPerPixel;
    const size_t bytes = row * size_t(r.bottom - r.top);
    const size_t budget = size_t(kStepBytes) * storage_.size();
    if (bytes > budget) return;
    size_t held = bytes;
    for (const Step& s : steps_) held += s.bytes.size();
    // Room by the steps used longest ago; steps used within the writes remembered stay (a run
    // longer than the room would replace each before its return: the run's first steps are
    // kept, and its later draws drawn).
    auto freeSlot = [&]() -> Step* {
        for (Step& s : steps_)
            if (!s.label) return &s;
        return steps_.size() < kStepsMax ? &steps_.emplace_back() : nullptr;
    };
    Step* slot = nullptr;
    while (held > budget || !(slot = freeSlot())) {
        Step* oldest = nullptr;
        for (Step& s : steps_)
            if (s.label && (!oldest || s.lastUse < oldest->lastUse)) oldest = &s;
        if (!oldest || uses_ - oldest->lastUse <= kRemembered) return;
        held -= oldest->bytes.size();
        *oldest = Step{};
    }
    slot->from = from;
    slot->label = label;
    slot->lastUse = ++uses_;
    slot->rect = r;
    slot->bytes.resize(bytes);
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memcpy(slot->bytes.data() + size_t(y - r.top) * row,
                    storage_.data() + size_t(y) * pitch_ + size_t(r.left) * info->bytesPerPixel, row);
}

void Surface::restoreLabel(uint64_t label) {
    if (pending_ == Pending::None && pendingSteps_.empty()) label_ = stored_ = label;
}

void Surface::refreshDecoded(const Rect& r) {
    decodeDxtRegion(format_, bits_, pitch_, width_, height_, uint32_t(r.left), uint32_t(r.top), uint32_t(r.right),
                    uint32_t(r.bottom), decoded_.data(), width_);
}

bool Surface::clear(const Rect* rect, uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
    if (locked_) return false;
    Rect r = rect ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, int32_t(width_));
    r.bottom = std::min(r.bottom, int32_t(height_));
    if (isBlockFormat(format_)) return (flags & ClearTarget) == 0;
    if (r.left >= r.right || r.top >= r.bottom) return true;
    const FormatInfo* info = formatInfo(format_);
    uint32_t fill = 0;
    const bool whole = clearWord(format_, flags, argb, z, stencil, &fill);
    // Only the part not known to hold the word yet is written.
    const Rect rest = whole ? unheldPart(r, fill, 0) : r;
    if (rest.left >= rest.right || rest.top >= rest.bottom) return true;
    const bool everything = clearsEverything(rest, flags);
    if (everything) willOverwrite();
    // Rectangles holding the word go on holding it.
    forgetHeld(rest, whole ? &fill : nullptr);
    uint8_t* const base = writable();
    if (clearWords(base, pitch_, format_, rest, flags, argb, z, stencil)) {
        if (everything) noteClear(flags, argb);
        if (whole) addHeld(r, fill, 0);
        return true;
    }
    const uint32_t bpp = info->bytesPerPixel;
    uint8_t pixel[16];
    uint8_t keepMask[16];  // bits of each byte the clear leaves alone
    std::memset(keepMask, 0, sizeof keepMask);
    if (info->isDepth) {
        if (!(flags & (ClearZBuffer | ClearStencil))) return true;
        float zc = std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, 1.0f);
        uint32_t word;
        if (format_ == Format::D24S8) {
            uint32_t depth = uint32_t(double(zc) * 16777215.0 + 0.5);
            word = depth << 8 | (stencil & 0xff);
            uint32_t keep = (flags & ClearZBuffer ? 0 : 0xffffff00u) | (flags & ClearStencil ? 0 : 0xffu);
            for (int i = 0; i < 4; ++i) keepMask[i] = uint8_t(keep >> (8 * i));
            for (int i = 0; i < 4; ++i) pixel[i] = uint8_t(word >> (8 * i));
        } else {
            if (!(flags & ClearZBuffer)) return true;
            word = uint32_t(double(zc) * 65535.0 + 0.5);
            pixel[0] = uint8_t(word);
            pixel[1] = uint8_t(word >> 8);
        }
    } else if (info->isColour) {
        if (!(flags & ClearTarget)) return true;
        Rgba8 colour = rgbaFromArgb(argb);
        encodePixels(format_, &colour, 1, pixel);
    } else {
        return false;
    }
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = base + size_t(y) * pitch_ + size_t(r.left) * bpp;
        for (int32_t x = r.left; x < r.right; ++x, p += bpp)
            for (uint32_t i = 0; i < bpp; ++i) p[i] = uint8_t((p[i] & keepMask[i]) | (pixel[i] & ~keepMask[i]));
    }
    return true;
}

bool Surface::clearsEverything(const Rect& r, uint32_t flags) const {
    if (r.left != 0 || r.top != 0 || uint32_t(r.right) != width_ || uint32_t(r.bottom) != height_) return false;
    const FormatInfo* info = formatInfo(format_);
    if (info->isDepth) {
        const uint32_t all = info->hasStencil ? (ClearZBuffer | ClearStencil) : ClearZBuffer;
        return (flags & all) == all;
    }
    return info->isColour && (flags & ClearTarget);
}

uint32_t Surface::depthAt(uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_) return 0;
    const uint8_t* p = bits() + size_t(y) * pitch_;
    if (format_ == Format::D24S8) {
        p += size_t(x) * 4;
        return (uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16);
    }
    if (format_ == Format::D16) {
        p += size_t(x) * 2;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    }
    return 0;
}

uint32_t Surface::stencilAt(uint32_t x, uint32_t y) const {
    if (format_ != Format::D24S8 || x >= width_ || y >= height_) return 0;
    return bits()[size_t(y) * pitch_ + size_t(x) * 4];
}

bool Surface::readRgba8(uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, Rgba8* out) const {
    if (x0 > width_ || y0 > height_ || columns > width_ - x0 || rows > height_ - y0) return false;
    if (!decoded_.empty()) {
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(out + size_t(y) * columns, decoded_.data() + size_t(y0 + y) * width_ + x0,
                        columns * sizeof(Rgba8));
        return true;
    }
    const FormatInfo* info = formatInfo(format_);
    if (!info->isColour) return false;
    for (uint32_t y = 0; y < rows; ++y)
        decodePixels(format_, bits() + size_t(y0 + y) * pitch_ + size_t(x0) * info->bytesPerPixel, columns,
                     out + size_t(y) * columns);
    return true;
}

bool Surface::readRgba8(std::vector<Rgba8>& out) const {
    out.resize(size_t(width_) * height_);
    if (readRgba8(0, 0, width_, height_, out.data())) return true;
    out.clear();
    return false;
}

// ---- StretchRect -----------------------------------------------------------------------------

namespace {

// whole: the copy covers all of dst (another surface), and drops work pending for its old content.
bool copyRect(const Surface& src, const Rect& s, Surface& dst, const Rect& d, Filter filter, bool whole) {
    auto overwrite = [&] {
        if (whole) dst.willOverwrite();
    };
    auto inside = [](const Surface& surface, const Rect& r) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               uint32_t(r.right) <= surface.width() && uint32_t(r.bottom) <= surface.height();
    };
    if (src.isLocked() || dst.isLocked() || !inside(src, s) || !inside(dst, d)) return false;
    if (&src == &dst && overlaps(s, d)) return false;
    const uint32_t sw = uint32_t(s.right - s.left), sh = uint32_t(s.bottom - s.top);
    const uint32_t dw = uint32_t(d.right - d.left), dh = uint32_t(d.bottom - d.top);

    if (isDepthFormat(src.format()) || isDepthFormat(dst.format())) {
        if (src.format() != dst.format() || sw != dw || sh != dh) return false;
        overwrite();
        const uint32_t bpp = formatInfo(src.format())->bytesPerPixel;
        for (uint32_t y = 0; y < sh; ++y)
            std::memmove(dst.bits() + size_t(d.top + y) * dst.pitch() + size_t(d.left) * bpp,
                         src.bits() + size_t(s.top + y) * src.pitch() + size_t(s.left) * bpp, size_t(sw) * bpp);
        return true;
    }
    if (!isColourFormat(dst.format())) return false;
    // An unscaled copy between surfaces of one format is the bytes themselves: exact for every
    // format (the 8-bit decode and encode below would round float and 16-bit channels).
    if (src.format() == dst.format() && sw == dw && sh == dh && !isBlockFormat(src.format())) {
        overwrite();
        const uint32_t bpp = formatInfo(src.format())->bytesPerPixel;
        for (uint32_t y = 0; y < sh; ++y)
            std::memmove(dst.bits() + size_t(d.top + y) * dst.pitch() + size_t(d.left) * bpp,
                         src.bits() + size_t(s.top + y) * src.pitch() + size_t(s.left) * bpp, size_t(sw) * bpp);
        return true;
    }

    std::vector<Rgba8> source(size_t(sw) * sh);
    if (!src.readRgba8(uint32_t(s.left), uint32_t(s.top), sw, sh, source.data())) return false;
    overwrite();
    std::vector<Rgba8> row(dw);
    const uint32_t dstBpp = formatInfo(dst.format())->bytesPerPixel;
    auto store = [&](uint32_t y) {
        encodePixels(dst.format(), row.data(), dw, dst.bits() + size_t(d.top + y) * dst.pitch() + size_t(d.left) * dstBpp);
    };

    if (filter != Filter::Linear) {
        // Source pixel under the centre of each destination pixel.
        std::vector<uint32_t> columns(dw);
        for (uint32_t x = 0; x < dw; ++x) columns[x] = uint32_t((uint64_t(2 * x + 1) * sw) / (2 * uint64_t(dw)));
        for (uint32_t y = 0; y < dh; ++y) {
            const Rgba8* line = source.data() + size_t((uint64_t(2 * y + 1) * sh) / (2 * uint64_t(dh))) * sw;
            for (uint32_t x = 0; x < dw; ++x) row[x] = line[columns[x]];
            store(y);
        }
        return true;
    }

    // Linear: the centre of destination pixel i lands at source position (i + 0.5) * sw / dw,
    // that is (2i + 1) * sw - dw in units of 1 / (2 dw) from the first source centre. Weights have
    // 8 fractional bits; neighbours outside the rectangle clamp to its edge.
    struct Tap {
        uint32_t i0, i1, w;  // w weights i1, 256 - w weights i0
    };
    auto taps = [](uint32_t out, uint32_t in) {
        std::vector<Tap> result(out);
        const int64_t unit = 2 * int64_t(out);
        for (uint32_t i = 0; i < out; ++i) {
            int64_t p = int64_t(2 * i + 1) * in - out;
            int64_t whole = p >= 0 ? p / unit : -((-p + unit - 1) / unit);
            int64_t frac = p - whole * unit;
            uint32_t w = uint32_t((frac * 256 + unit / 2) / unit);
            auto clampIndex = [&](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, int64_t(in) - 1)); };
            result[i] = Tap{clampIndex(whole), clampIndex(whole + 1), w};
        }
        return result;
    };
    const std::vector<Tap> tx = taps(dw, sw), ty = taps(dh, sh);
    for (uint32_t y = 0; y < dh; ++y) {
        const Rgba8* line0 = source.data() + size_t(ty[y].i0) * sw;
        const Rgba8* line1 = source.data() + size_t(ty[y].i1) * sw;
        const uint32_t wy1 = ty[y].w, wy0 = 256 - wy1;
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t wx1 = tx[x].w, wx0 = 256 - wx1;
            const Rgba8 a = line0[tx[x].i0], b = line0[tx[x].i1], c = line1[tx[x].i0], e = line1[tx[x].i1];
            auto blend = [&](uint8_t Rgba8::*channel) {
                uint32_t top = uint32_t(a.*channel) * wx0 + uint32_t(b.*channel) * wx1;
                uint32_t bottom = uint32_t(c.*channel) * wx0 + uint32_t(e.*channel) * wx1;
                return uint8_t((top * wy0 + bottom * wy1 + 32768) >> 16);
            };
            row[x] = Rgba8{blend(&Rgba8::r), blend(&Rgba8::g), blend(&Rgba8::b), blend(&Rgba8::a)};
        }
        store(y);
    }
    return true;
}

// The label of a copy of src's content `from` into dst's content `before` (0 for a whole copy).
uint64_t copyLabel(uint64_t from, uint64_t before, const Surface& src, const Surface& dst, const Rect& s, const Rect& d,
                   Filter filter) {
    return LabelHash(0x73747265746368ull)
        .word(from)
        .word(before)
        .word(uint64_t(src.format()) << 32 | uint32_t(dst.format()))
        .word(uint64_t(dst.width()) << 32 | dst.height())
        .word(uint64_t(uint32_t(s.left)) << 32 | uint32_t(s.top))
        .word(uint64_t(uint32_t(s.right)) << 32 | uint32_t(s.bottom))
        .word(uint64_t(uint32_t(d.left)) << 32 | uint32_t(d.top))
        .word(uint64_t(uint32_t(d.right)) << 32 | uint32_t(d.bottom))
        .word(uint32_t(filter))
        .value();
}

// A whole unscaled byte copy into a destination that holds the same copy of the content the
// source's changes start from: only the changed rows of the rectangles are copied.
bool copyChanges(const Surface& src, const Rect& s, Surface& dst, bool whole, Filter filter) {
    const Surface::Changes* c = src.changes();
    if (!c || !whole || src.isLocked() || dst.isLocked() || src.format() != dst.format() ||
        (src.format() != Format::A8R8G8B8 && src.format() != Format::A8B8G8R8) || src.width() != dst.width() ||
        src.height() != dst.height() || s.left != 0 || s.top != 0 || uint32_t(s.right) != src.width() ||
        uint32_t(s.bottom) != src.height())
        return false;
    if (!dst.label() || dst.label() != copyLabel(c->base, 0, src, dst, s, s, filter)) return false;
    for (uint32_t i = 0; i < c->count; ++i) {
        const Rect& q = c->rects[i];
        const Rect r{std::max(q.left, 0), std::max(q.top, 0), std::min(q.right, s.right), std::min(q.bottom, s.bottom)};
        if (r.left >= r.right || r.top >= r.bottom) continue;
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(dst.bits() + size_t(y) * dst.pitch() + size_t(r.left) * 4,
                        src.bits() + size_t(y) * src.pitch() + size_t(r.left) * 4, size_t(r.right - r.left) * 4);
    }
    return true;
}

}  // namespace

bool stretchRect(const Surface& src, const Rect* srcRect, Surface& dst, const Rect* dstRect, Filter filter,
                 bool* reused) {
    const Rect s = srcRect ? *srcRect : Rect{0, 0, int32_t(src.width()), int32_t(src.height())};
    const Rect d = dstRect ? *dstRect : Rect{0, 0, int32_t(dst.width()), int32_t(dst.height())};
    if (reused) *reused = false;
    // The copy's result is named by the source's content and everything else the copy reads.
    const bool whole = d.left == 0 && d.top == 0 && uint32_t(d.right) == dst.width() &&
                       uint32_t(d.bottom) == dst.height() && &src != &dst;
    const uint64_t before = whole ? 0 : dst.label();
    uint64_t label = 0;
    if (src.label() && (whole || before)) {
        label = copyLabel(src.label(), before, src, dst, s, d, filter);
        // Only a copy that succeeded made the label, and the same copy succeeds again unless a
        // surface is locked now.
        if (!src.isLocked() && dst.canAdopt(label)) {
            dst.adopt(label);
            if (reused) *reused = true;
            return true;
        }
    }
    if (label && copyChanges(src, s, dst, whole, filter)) {
        dst.made(label, label);
        src.restartChanges();
        return true;
    }
    // A whole surface copied whole, byte for byte: the destination takes the source's bytes.
    const bool entire = whole && s.left == 0 && s.top == 0 && uint32_t(s.right) == src.width() &&
                        uint32_t(s.bottom) == src.height() && src.format() == dst.format() &&
                        (src.format() == Format::A8R8G8B8 || src.format() == Format::A8B8G8R8);
    if (entire && dst.takeContentOf(const_cast<Surface&>(src))) {
        dst.made(label, label);
        if (label) src.restartChanges();
        return true;
    }
    if (!copyRect(src, s, dst, d, filter, whole)) return false;
    dst.made(label, label);
    if (label && whole) src.restartChanges();
    return true;
}

// ---- Textures --------------------------------------------------------------------------------

std::unique_ptr<Texture2D> Texture2D::create(uint32_t width, uint32_t height, uint32_t levels, Format format) {
    if (!isKnownFormat(format) || width == 0 || height == 0) return nullptr;
    uint32_t count = chainLength(levels, std::max(width, height));
    if (count == 0) return nullptr;
    std::unique_ptr<Texture2D> texture(new Texture2D);
    for (uint32_t l = 0; l < count; ++l) {
        auto surface = Surface::create(levelSize(width, l), levelSize(height, l), format);
        if (!surface) return nullptr;
        texture->levels_.push_back(std::move(surface));
    }
    return texture;
}

Surface* Texture2D::level(uint32_t level) const { return level < levels_.size() ? levels_[level].get() : nullptr; }

bool Texture2D::lockRect(uint32_t level, LockedRect* out, const Rect* rect) {
    Surface* surface = this->level(level);
    return surface && surface->lockRect(out, rect);
}

bool Texture2D::unlockRect(uint32_t level) {
    Surface* surface = this->level(level);
    return surface && surface->unlockRect();
}

std::unique_ptr<CubeTexture> CubeTexture::create(uint32_t edge, uint32_t levels, Format format) {
    if (!isKnownFormat(format) || edge == 0) return nullptr;
    uint32_t count = chainLength(levels, edge);
    if (count == 0) return nullptr;
    std::unique_ptr<CubeTexture> texture(new CubeTexture);
    texture->levelCount_ = count;
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < count; ++l) {
            auto surface = Surface::create(levelSize(edge, l), levelSize(edge, l), format);
            if (!surface) return nullptr;
            texture->faces_.push_back(std::move(surface));
        }
    return texture;
}

Surface* CubeTexture::face(CubeFace face, uint32_t level) const {
    uint32_t f = uint32_t(face);
    if (f >= 6 || level >= levelCount_) return nullptr;
    return faces_[f * levelCount_ + level].get();
}

bool CubeTexture::lockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect) {
    Surface* surface = this->face(face, level);
    return surface && surface->lockRect(out, rect);
}

bool CubeTexture::unlockRect(CubeFace face, uint32_t level) {
    Surface* surface = this->face(face, level);
    return surface && surface->unlockRect();
}

std::unique_ptr<Volume> Volume::create(uint32_t width, uint32_t height, uint32_t depth, Format format) {
    if (!isKnownFormat(format) || width == 0 || height == 0 || depth == 0 || width > 16384 || height > 16384 ||
        depth > 2048)
        return nullptr;
    std::unique_ptr<Volume> volume(new Volume);
    volume->width_ = width;
    volume->height_ = height;
    volume->depth_ = depth;
    volume->format_ = format;
    volume->rowPitch_ = pitchFor(format, width);
    volume->slicePitch_ = volume->rowPitch_ * rowCount(format, height);
    volume->storage_.assign(size_t(volume->slicePitch_) * depth, 0);
    for (uint32_t z = 0; z < depth; ++z)
        volume->slices_.emplace_back(
            new Surface(width, height, format, volume->storage_.data() + size_t(z) * volume->slicePitch_));
    return volume;
}

bool Volume::lockBox(LockedBox* out, const Box* box) {
    Box b = box ? *box : Box{0, 0, int32_t(width_), int32_t(height_), 0, int32_t(depth_)};
    if (!out || locked_ || b.front < 0 || b.front >= b.back || uint32_t(b.back) > depth_) return false;
    LockedRect rect;
    Surface& first = *slices_[uint32_t(b.front)];
    const Rect area{b.left, b.top, b.right, b.bottom};
    if (!first.lockRect(&rect, &area)) return false;
    first.unlockRect();  // only the offset was wanted; the volume keeps the lock itself
    out->rowPitch = int32_t(rowPitch_);
    out->slicePitch = int32_t(slicePitch_);
    out->bits = rect.bits;
    locked_ = true;
    lockedBox_ = b;
    return true;
}

bool Volume::unlockBox() {
    if (!locked_) return false;
    locked_ = false;
    if (isBlockFormat(format_)) {
        const Rect r{lockedBox_.left, lockedBox_.top, lockedBox_.right, lockedBox_.bottom};
        for (int32_t z = lockedBox_.front; z < lockedBox_.back; ++z) slices_[uint32_t(z)]->refreshDecoded(r);
    }
    return true;
}

std::unique_ptr<VolumeTexture> VolumeTexture::create(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                                     Format format) {
    if (!isKnownFormat(format) || width == 0 || height == 0 || depth == 0) return nullptr;
    uint32_t count = chainLength(levels, std::max({width, height, depth}));
    if (count == 0) return nullptr;
    std::unique_ptr<VolumeTexture> texture(new VolumeTexture);
    for (uint32_t l = 0; l < count; ++l) {
        auto volume = Volume::create(levelSize(width, l), levelSize(height, l), levelSize(depth, l), format);
        if (!volume) return nullptr;
        texture->levels_.push_back(std::move(volume));
    }
    return texture;
}

Volume* VolumeTexture::level(uint32_t level) const { return level < levels_.size() ? levels_[level].get() : nullptr; }

bool VolumeTexture::lockBox(uint32_t level, LockedBox* out, const Box* box) {
    Volume* volume = this->level(level);
    return volume && volume->lockBox(out, box);
}

bool VolumeTexture::unlockBox(uint32_t level) {
    Volume* volume = this->level(level);
    return volume && volume->unlockBox();
}

}  // namespace gpu
