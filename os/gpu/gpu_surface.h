// Surfaces and textures of the software graphics device, with Direct3D 9 semantics.
//
// A Surface is one image: width, height, format and a pitch (bytes between rows; rows of 4x4
// blocks for block formats), the row bytes rounded up to 4. Block-format surfaces keep their
// blocks as written and also an RGBA8 copy that unlockRect refreshes for the unlocked area: that
// copy is what sampling and copies read ("decoded at upload"). Depth-stencil surfaces are
// surfaces of a depth format (D24S8: depth in bits 8-31, stencil in bits 0-7; D16).
//
// Texture2D holds a chain of levels (level n is max(1, size >> n)); CubeTexture six faces of such
// chains; VolumeTexture a chain of Volumes, each depth slices stored one after another.
//
// One surface is locked at most once at a time; clears and copies refuse locked surfaces. Objects
// are not internally synchronised: one thread uses a surface at a time, reading included (a read
// may first write bytes a clear or a kept copy left pending).
#pragma once

#include "os/gpu/gpu_format.h"
#include "os/memory/pages.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

// Same fields and order as the Direct3D 9 records: right and bottom are exclusive.
struct Rect {
    int32_t left, top, right, bottom;
};
struct Box {
    int32_t left, top, right, bottom, front, back;
};
struct LockedRect {
    int32_t pitch;
    void* bits;
};
struct LockedBox {
    int32_t rowPitch;
    int32_t slicePitch;
    void* bits;
};

// Flags of Surface::clear (the Direct3D 9 values).
enum ClearFlags : uint32_t { ClearTarget = 1, ClearZBuffer = 2, ClearStencil = 4 };

// Texture filter values as Direct3D 9 numbers them; StretchRect uses None/Point and Linear.
enum class Filter : uint32_t { None = 0, Point = 1, Linear = 2 };

// Cube faces in Direct3D 9 order.
enum class CubeFace : uint32_t { PositiveX, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

// floor(log2 n) + 1, and 0 for 0: the number of levels of a full chain for the longest side n.
uint32_t bitLength(uint32_t n);

class Surface {
public:
    // Null for an unknown format or a zero size. Contents start zeroed.
    static std::unique_ptr<Surface> create(uint32_t width, uint32_t height, Format format);
    // Null unless the format is a depth format.
    static std::unique_ptr<Surface> createDepthStencil(uint32_t width, uint32_t height, Format format);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Format format() const { return format_; }
    uint32_t pitch() const { return pitch_; }
    // Raw storage: rowCount(format, height) rows of pitch bytes. Both finish work left pending
    // (see clearLater and adopt); the writable one makes the label unknown, for the writer to set.
    uint8_t* bits() {
        // Forgotten after the pending work is written: a clear written then notes its word.
        uint8_t* const bytes = writable();
        heldCount_ = 0;
        return bytes;
    }
    // The writable bits for a write inside r only: what is known of the pixels outside r
    // (holdsWord, owns) stays known, and with an owner other than 0 what that owner wrote too.
    // (Work pending on the bytes is written first: a clear written then notes what it holds.)
    uint8_t* bitsWithin(const Rect& r, uint64_t owner = 0) {
        uint8_t* const bytes = writable();
        forgetHeld(r, nullptr, owner);
        return bytes;
    }
    const uint8_t* bits() const {
        settle();
        return bits_;
    }
    // Where the bytes live, for keeping a pointer to read through later: pending work is not
    // finished (settle() before reading).
    const uint8_t* storage() const { return bits_; }
    // RGBA8 copy of a block-format surface, width pixels per row; null for other formats.
    const Rgba8* decoded() const { return decoded_.empty() ? nullptr : decoded_.data(); }

    // Locks the rectangle (the whole surface when null) and returns its first byte and the
    // pitch. Fails when already locked or when the rectangle is empty or not inside the surface;
    // block formats also need left and top on block edges, and right and bottom on block edges or
    // at the surface edge.
    bool lockRect(LockedRect* out, const Rect* rect);
    // Ends a lock; block formats decode the locked area. False when not locked.
    bool unlockRect();
    bool isLocked() const { return locked_; }

    // Clears the rectangle (the whole surface when null), clipped to the surface. A colour
    // surface takes argb (0xAARRGGBB) with ClearTarget; a depth surface takes z (clamped to 0..1)
    // with ClearZBuffer and the stencil with ClearStencil. False for a locked surface or a block
    // format asked to clear its colour.
    bool clear(const Rect* rect, uint32_t flags, uint32_t argb, float z, uint32_t stencil);

    // Depth (0..2^24-1 for D24S8, 0..65535 for D16) and stencil of a pixel of a depth surface;
    // 0 for other formats or outside the surface.
    uint32_t depthAt(uint32_t x, uint32_t y) const;
    uint32_t stencilAt(uint32_t x, uint32_t y) const;

    // Whole image as RGBA8, row by row. False (out emptied) for depth and signed formats.
    bool readRgba8(std::vector<Rgba8>& out) const;
    // Rows [y0, y0 + rows) of columns [x0, x0 + columns) as RGBA8 into out (columns per row).
    bool readRgba8(uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, Rgba8* out) const;

    // Whether clearing r (inside the surface) with these flags leaves nothing of the old content:
    // every pixel, and every channel of the format.
    bool clearsEverything(const Rect& r, uint32_t flags) const;

    // Content labels (gpu_label.h): what the surface holds, named so that work whose result it
    // already holds can be skipped. 0: not known.
    uint64_t label() const { return label_; }
    // Whether an operation with this key made content the surface held lately.
    bool madeBy(uint64_t key) const;
    // Whether adopt(label) would succeed.
    bool canAdopt(uint64_t label) const;
    // Makes the content the labelled one when the bytes or a kept copy of earlier content hold
    // it; the bytes change only when next used. False, changing nothing, otherwise. A key names
    // the operation that would have made it, as made() does.
    bool adopt(uint64_t label, uint64_t key = 0);
    // The whole surface cleared as clear(nullptr, flags, argb, z, stencil), under this label;
    // the bytes are written when next used, or never if they are overwritten first.
    void clearLater(uint64_t label, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    // The next write covers every byte: work pending for the old content is dropped.
    void willOverwrite();
    // The next write covers every pixel of r (inside the surface): a clear pending for the old
    // content is written outside r only. The content is unknown until the writer labels it.
    void willOverwrite(const Rect& r);
    // Whether every pixel of r holds `word` (of a 32-bit format) since clears wrote it there:
    // clearing r to it again writes nothing. Every write forgets what it may have touched.
    bool holdsWord(const Rect& r, uint32_t word) const;
    // The rectangles known to hold one word at every pixel since clears wrote it there (what
    // holdsWord answers from), at most `room` of them into rects and their words into words;
    // answers how many (none while locked). Valid until the surface is next written.
    uint32_t heldWords(Rect* rects, uint32_t* words, uint32_t room) const;
    // A writer's record of pixels it wrote (through bitsWithin with its owner number, not 0):
    // noteOwned(r, owner) says it wrote r; owns(r, owner) whether nothing else wrote any pixel
    // of r since, so that r still holds what the owner wrote.
    void noteOwned(const Rect& r, uint64_t owner) { addHeld(Rect{r}, 0, owner); }
    bool owns(const Rect& r, uint64_t owner) const;
    // The part of r (one rectangle) outside which every pixel still holds what `owner` wrote
    // there: empty, at r's corner, when owns(r, owner); r itself for owner 0.
    Rect unowned(const Rect& r, uint64_t owner) const;
    // Whether the content is known to be one word at every pixel of an A8R8G8B8 or X8R8G8B8
    // surface: a clear of the whole, or the zeroes a surface starts with, nothing written since
    // (pending work need not be finished); the word when it is.
    bool uniformWord(uint32_t* word) const {
        if (!uniform_ || locked_) return false;
        *word = uniformWord_;
        return true;
    }
    // Labels what a write through bits() just made, by an operation with this key. Content that
    // comes back after being overwritten is kept, so that its next return costs one copy; a copy
    // made or given back within the latest writes is not replaced for it.
    void made(uint64_t key, uint64_t label);
    // Kept copies of earlier content (for tests and limits).
    uint32_t keptCount() const;
    // Says that the content labelled `label` (the current one, just made) is the content
    // labelled `from` with the pixels of r (clipped to the surface) written and every other
    // byte as it was; `from` 0 with r the whole surface: content written whole, whatever was
    // there. When such a step comes back, its pixels of r are kept, so that content
    // `from` becomes `label` again by adopt, which copies them when the bytes are next used: a
    // run of draws repeated over one start (a still scene drawn again after its clear) costs
    // the copies of what each draw wrote, however many draws there are.
    // A draw that wrote fewer than an eighth of r's pixels (`written`) is cheaper drawn again
    // than copied: its step is not kept.
    void noteStep(uint64_t from, uint64_t label, const Rect& r, uint64_t written = UINT64_MAX);
    // Kept steps (for tests and limits).
    uint32_t keptStepCount() const { return uint32_t(steps_.size()); }
    // Makes this surface's content src's whole content by taking src's bytes, which copies
    // nothing: src's own content is written back from this surface's bytes when src is next
    // used, or never if src is overwritten whole first (a copy of a target the next draw
    // replaces). Surfaces whose content src's bytes held (src took theirs) now read it from this
    // surface's bytes in the same way. When this surface's own content goes while others read
    // it from its bytes (overwritten whole, replaced by a copy, destroyed), the first of them
    // takes the bytes back by exchanging storages, which copies nothing either. The label is left
    // unknown, for the caller to set. False, changing nothing, unless both have their own bytes
    // of one size and format, neither decoded nor locked nor of a depth format.
    bool takeContentOf(Surface& src);
    // Moves the content into `bytes` (of the storage's size) by exchanging storages, which
    // copies nothing: the surface reads its content back from `bytes` when next used, or never if
    // it is overwritten whole first. `bytes` must not change while the surface holds it. False,
    // changing nothing, unless the sizes match and the surface has bytes of its own, neither
    // decoded nor locked nor of a depth format.
    bool giveBytes(const std::shared_ptr<os::LargePageBytes>& bytes);
    // Whether the content is still exactly `bytes`, given to them (giveBytes) and untouched since.
    bool holdsGiven(const os::LargePageBytes* bytes) const {
        return pending_ == Pending::Given && pendingSteps_.empty() && given_.get() == bytes;
    }
    // Whether the bytes are another surface's until they are next used (takeContentOf).
    bool lent() const { return pending_ == Pending::Lent; }
    // How often lent content came back into this surface's own bytes.
    uint32_t takenBack() const { return takenBack_; }
    // The label again after the bytes were only read through the writable bits().
    void restoreLabel(uint64_t label);
    // Where the content may differ from an earlier one: the bytes of the content labelled `of`
    // equal those of the content labelled `base` outside the rectangles (clipped to the surface).
    static constexpr uint32_t kChangeRects = 4;
    struct Changes {
        uint64_t of = 0, base = 0;
        uint32_t count = 0;
        Rect rects[kChangeRects] = {};
        // Adds a rectangle, merging it into the one it grows least once all are used.
        void add(const Rect& r);
    };
    // The changes of the current content, or null when none are known.
    const Changes* changes() const { return label_ && changes_.of == label_ ? &changes_ : nullptr; }
    // Records changes of content changes.of (the current label, once the writer has set it).
    void setChanges(const Changes& changes) { changes_ = changes; }
    // Counts changes from the current content on (none so far), as after copying it whole.
    void restartChanges() const {
        changes_ = Changes{};
        changes_.of = changes_.base = label_;
    }
    // Work left pending on the bytes, taken off the surface to be written band by band of rows
    // (writePendingRows), on more than one thread: a draw split by rows has each thread write the
    // rows it then draws. Holds what it copies from until it is dropped.
    struct PendingRows {
        struct StepRows {
            Rect rect;
            const uint8_t* bytes;
        };
        uint8_t* bytes = nullptr;  // the surface's; null when there is nothing to write
        uint32_t pitch = 0, height = 0;
        Format format = Format::Unknown;
        // A clear of the pixels of clearRect (empty for none), or a copy of size bytes from `from`.
        Rect clearRect{};
        uint32_t flags = 0, argb = 0, stencil = 0;
        float z = 0.0f;
        const uint8_t* from = nullptr;
        size_t size = 0;
        std::shared_ptr<const os::LargePageBytes> given;
        // Then the pixels of these rectangles, in order; bytesPerPixel is theirs.
        std::vector<StepRows> steps;
        uint32_t bytesPerPixel = 0;
    };
    // As bits(), but the work pending on the bytes is taken into *out instead of written: the
    // surfaces reading their content from these bytes take theirs first, and everything else is
    // as after bits(). Every row of the bytes must then be written by writePendingRows (once,
    // whatever the band) before anything reads or writes it, and what the work copies from
    // (another surface's bytes, a kept copy, steps) stays until then. Null, with nothing taken,
    // when nothing is pending or the work is written only whole (bits() then writes it).
    uint8_t* takePendingRows(PendingRows* out);
    // Writes the rows y of the work with (y / bandRows) % bandCount == band, the same bytes
    // settle() writes there.
    static void writePendingRows(const PendingRows& work, uint32_t band, uint32_t bandCount,
                                 uint32_t bandRows);
    // Writes the rows top .. bottom - 1 of the work (those of them it has), the same bytes
    // settle() writes there.
    static void writePendingRowRange(const PendingRows& work, int64_t top, int64_t bottom);
    // Writes what pending work leaves to be written (bits() does as well). Surfaces are never
    // const objects themselves: settling only makes the bytes what the label already says.
    void settle() const {
        if (pending_ != Pending::None || !pendingSteps_.empty()) const_cast<Surface*>(this)->finishPending();
    }

private:
    friend class Volume;
    Surface(uint32_t width, uint32_t height, Format format, uint8_t* external);
    void finishPending();
    // Gives the surfaces whose content these bytes hold (takeContentOf) their own, before they change.
    void repay();
    // As repay, for content about to be dropped: the first reader takes these bytes themselves.
    void handBack();
    // Forgets the bytes of another surface this one's content was waiting for.
    void dropLent();
    // Leaves the holder's list of readers.
    void unlinkFromHolder();
    void remember(uint64_t key, uint64_t label);
    bool checkRect(const Rect& r) const;
    void refreshDecoded(const Rect& r);

    uint32_t width_, height_;
    Format format_;
    uint32_t pitch_;
    os::LargePageBytes storage_;  // empty when the bytes belong to a Volume
    uint8_t* bits_;
    std::vector<Rgba8> decoded_;
    bool locked_ = false;
    Rect lockedRect_{};

    // Content labels: label_ names the content, stored_ the bytes (they differ while work is
    // pending). recent_ holds the keys and labels of the latest writes, kept_ copies of content
    // that came back.
    // Lent: the content is the bytes of holder_, on whose list of readers (borrower_, then each
    // one's nextBorrower_) this surface is.
    // Given: the content is given_'s bytes (giveBytes).
    enum class Pending : uint8_t { None, Clear, Restore, Lent, Given };
    struct PendingClear {
        uint32_t flags, argb, stencil;
        float z;
    };
    struct Made {
        uint64_t key = 0, label = 0;
    };
    struct Kept {
        uint64_t label = 0, lastUse = 0;
        // On small pages: many are made while the screens load, when each large page first
        // touched can take milliseconds (a virtual machine that hands freed memory back to its
        // host faults it in again page by page).
        std::vector<uint8_t> bytes;
    };
    // A step (noteStep): content `label` is content `from` with the pixels of rect as in bytes.
    struct Step {
        uint64_t from = 0, label = 0, lastUse = 0;
        Rect rect{};
        std::vector<uint8_t> bytes;
    };
    // Copies used within the latest kRecent writes are not given up for new ones (steps: within
    // the writes remembered).
    static constexpr uint32_t kRecent = 16, kKeptMax = 3;
    // The writes remembered (recent_): a frame's run of draws into one target comes round again
    // only when all of it is remembered (a draw not remembered is named afresh, and so is every
    // draw after it, frame after frame), so this holds a scene of many parts: each shape, and
    // each part of a figure, is one draw. The steps kept (kStepsMax) bound the run replayed.
    static constexpr uint32_t kRemembered = 64;
    // At most this many steps, whose bytes together are at most kStepBytes times the surface's.
    static constexpr uint32_t kStepsMax = 24, kStepBytes = 2;
    uint64_t label_ = 0;
    uint64_t stored_ = 0;
    Pending pending_ = Pending::None;
    PendingClear pendingClear_{};
    uint32_t pendingKept_ = 0;
    Surface* holder_ = nullptr;
    Surface* borrower_ = nullptr;
    Surface* nextBorrower_ = nullptr;
    std::shared_ptr<const os::LargePageBytes> given_;
    uint32_t takenBack_ = 0;
    // Grown to kRemembered by the writes (most surfaces, texture levels, are never drawn).
    std::vector<Made> recent_;
    uint32_t recentNext_ = 0;
    std::vector<Kept> kept_;
    // Steps kept, and those adopted over the content the bytes are waiting for (pending_), to
    // be copied in order when the bytes are next used.
    std::vector<Step> steps_;
    std::vector<uint32_t> pendingSteps_;
    bool madeBack_ = false;  // whether the content the latest made() labelled came back
    int32_t findStep(uint64_t from, uint64_t label) const;
    uint64_t uses_ = 0;
    mutable Changes changes_;
    // uniformWord
    bool uniform_ = false;
    uint32_t uniformWord_ = 0;
    // Marks the content uniform when a colour clear of the whole with these flags makes it so.
    void noteClear(uint32_t flags, uint32_t argb);
    // Rectangles each holding one word at every pixel since a clear (holdsWord; owner 0), or
    // what an owner wrote (owns), the latest kHeld of them, oldest first.
    struct Held {
        Rect rect;
        uint32_t word;
        uint64_t owner;
    };
    static constexpr uint32_t kHeld = 16;
    Held held_[kHeld] = {};
    uint32_t heldCount_ = 0;
    // Forgets what is known of the pixels of r, but for cleared rectangles holding *keep and
    // what `owner` (when not 0) wrote.
    void forgetHeld(const Rect& r, const uint32_t* keep, uint64_t owner = 0);
    void addHeld(const Rect& r, uint32_t word, uint64_t owner);
    // The part of r not known to hold `word` (owner 0) or what `owner` wrote (empty at r's corner
    // when none).
    Rect unheldPart(const Rect& r, uint32_t word, uint64_t owner) const;
    uint8_t* writable() {
        if (borrower_) repay();
        settle();
        label_ = stored_ = 0;
        uniform_ = false;
        return bits_;
    }
};

// Copies srcRect of src into dstRect of dst (whole surfaces when null), scaling with point or
// linear filtering and converting formats through RGBA8. Linear filtering samples at pixel
// centres and clamps to the edges of the source rectangle. The destination must be a colour
// format; depth surfaces copy only to a depth surface of the same format and rectangle size.
// Fails for locked surfaces, rectangles outside their surface or empty, and overlapping
// rectangles of one surface.
// reused, when given, says whether the destination already held the result (nothing copied).
bool stretchRect(const Surface& src, const Rect* srcRect, Surface& dst, const Rect* dstRect, Filter filter,
                 bool* reused = nullptr);

class Texture2D {
public:
    // levels 0 makes a full chain. Null for an unknown format, a zero size, or more levels than
    // a full chain has.
    static std::unique_ptr<Texture2D> create(uint32_t width, uint32_t height, uint32_t levels, Format format);

    uint32_t width() const { return levels_[0]->width(); }
    uint32_t height() const { return levels_[0]->height(); }
    Format format() const { return levels_[0]->format(); }
    uint32_t levelCount() const { return uint32_t(levels_.size()); }
    // Null for a level beyond the chain.
    Surface* level(uint32_t level) const;
    bool lockRect(uint32_t level, LockedRect* out, const Rect* rect);
    bool unlockRect(uint32_t level);

private:
    Texture2D() = default;
    std::vector<std::unique_ptr<Surface>> levels_;
};

class CubeTexture {
public:
    static std::unique_ptr<CubeTexture> create(uint32_t edge, uint32_t levels, Format format);

    uint32_t edge() const { return faces_[0]->width(); }
    Format format() const { return faces_[0]->format(); }
    uint32_t levelCount() const { return levelCount_; }
    Surface* face(CubeFace face, uint32_t level) const;
    bool lockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect);
    bool unlockRect(CubeFace face, uint32_t level);

private:
    CubeTexture() = default;
    uint32_t levelCount_ = 0;
    std::vector<std::unique_ptr<Surface>> faces_;  // face by face, each level by level
};

// One level of a volume texture: depth slices of rowPitch * rowCount bytes, one after another.
class Volume {
public:
    static std::unique_ptr<Volume> create(uint32_t width, uint32_t height, uint32_t depth, Format format);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t depth() const { return depth_; }
    Format format() const { return format_; }
    uint32_t rowPitch() const { return rowPitch_; }
    uint32_t slicePitch() const { return slicePitch_; }
    // Slice z as a surface sharing this volume's bytes; null beyond the depth.
    Surface* slice(uint32_t z) const { return z < depth_ ? slices_[z].get() : nullptr; }

    // As Surface::lockRect, over a box (the whole volume when null).
    bool lockBox(LockedBox* out, const Box* box);
    bool unlockBox();
    bool isLocked() const { return locked_; }

private:
    Volume() = default;
    uint32_t width_ = 0, height_ = 0, depth_ = 0;
    Format format_ = Format::Unknown;
    uint32_t rowPitch_ = 0, slicePitch_ = 0;
    std::vector<uint8_t> storage_;
    std::vector<std::unique_ptr<Surface>> slices_;
    bool locked_ = false;
    Box lockedBox_{};
};

class VolumeTexture {
public:
    static std::unique_ptr<VolumeTexture> create(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                                 Format format);

    uint32_t width() const { return levels_[0]->width(); }
    uint32_t height() const { return levels_[0]->height(); }
    uint32_t depth() const { return levels_[0]->depth(); }
    Format format() const { return levels_[0]->format(); }
    uint32_t levelCount() const { return uint32_t(levels_.size()); }
    Volume* level(uint32_t level) const;
    bool lockBox(uint32_t level, LockedBox* out, const Box* box);
    bool unlockBox(uint32_t level);

private:
    VolumeTexture() = default;
    std::vector<std::unique_ptr<Volume>> levels_;
};

}  // namespace gpu
