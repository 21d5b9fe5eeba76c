/*
 * Turns a frame's draw commands into page-space texture coordinates, surface positions and a
 * far-to-near drawing order, and copies the texels they use onto texture pages. prepareFrame
 * drives it all: it switches to the other bank, runs prepareCommand on each command, which packs
 * its texels and copies them through the PageSink, then sorts the order by depth. Axis-aligned
 * sprites share row pages by height, while other textured quads keep their texture's own layout on
 * a page per slot. Notes of what each page holds outlive the frame, so texels already in place are
 * not copied again.
 */
#include "game/host/game_screen_pack.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The game keeps red in bits 0-4 and blue in bits 10-14; the pages' format has them the other way.
inline uint16_t pageColour(uint16_t game) {
    // The mask 0x83E0 keeps bit 15 and the green bits 5-9 in place. Pure red 0x001F becomes
    // 0x7C00, and 0x7C00 becomes 0x001F.
    return uint16_t((game & 0x83E0) | (game & 0x1F) << 10 | (game >> 10 & 0x1F));
}

// n game colours into the page format; out may be in.
void pageColours(const uint16_t* in, uint16_t* out, uint32_t n) {
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i kept = _mm_set1_epi16(int16_t(0x83E0)), field = _mm_set1_epi16(0x1F);
    // Eight colours are loaded in full before their result is stored, which is what lets out be
    // the same array as in.
    for (; x + 8 <= n; x += 8) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i red = _mm_slli_epi16(_mm_and_si128(g, field), 10);
        const __m128i blue = _mm_and_si128(_mm_srli_epi16(g, 10), field);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_and_si128(g, kept), _mm_or_si128(red, blue)));
    }
#endif
    // Takes the last n % 8 colours, or all of them where SSE2 is not available.
    for (; x < n; ++x) out[x] = pageColour(in[x]);
}

// Ascending order matters: packTexels takes the first class that is high enough, so a sprite 20
// texels high goes into the 32 rows. One higher than 256 finds no class and is not packed.
constexpr uint32_t kRowHeights[GameScreenPacker::kRowClasses] = {1, 8, 16, 32, 64, 128, 256};

// The largest palette index among the indexed texels of a rectangle (formats 4 and 5).
uint32_t largestIndex(const GameTextureSlot& slot, uint32_t u0, uint32_t v0, uint32_t dw, uint32_t dh) {
    uint32_t top = 0;
    for (uint32_t row = 0; row < dh; ++row) {
        const size_t first = size_t(v0 + row) * slot.width + u0;
        if (slot.format == 4) {
            const uint8_t* p = slot.pixels + first;
            uint32_t x = 0;
#if defined(__SSE2__)
            __m128i most = _mm_setzero_si128();
            for (; x + 16 <= dw; x += 16)
                most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)));
            alignas(16) uint8_t lanes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
            for (uint8_t lane : lanes) top = std::max<uint32_t>(top, lane);
#endif
            for (; x < dw; ++x) top = std::max<uint32_t>(top, p[x]);
        } else {
            for (uint32_t x = 0; x < dw; ++x) {
                // Texels are counted through the whole picture and not from the start of a row.
                // With a width of 5, row 1 begins at texel 5, the high nibble of byte 2.
                const size_t t = first + x;
                const uint8_t byte = slot.pixels[t >> 1];
                top = std::max<uint32_t>(top, (t & 1) ? byte >> 4 : byte & 0xF);
            }
        }
        // No index can be larger than this for the format, so the remaining rows need no look.
        if (top == (slot.format == 4 ? 255u : 15u)) break;
    }
    return top;
}

// Rounds towards zero: 2.9 gives 2 and -0.6 gives 0, so a coordinate less than one texel below
// zero still counts as texel 0.
int32_t truncated(float value) {
    return int32_t(value);
}

int32_t scaleTexel(int32_t t) {
    // Maps 0..kPageSize onto 0..kTexelFull, so half a page gives half of kTexelFull. The product
    // is formed in 64 bits before the division, to keep precision without overflowing.
    return int32_t((int64_t(t) * GameScreenPacker::kTexelFull) / int32_t(GameScreenPacker::kPageSize));
}

}  // namespace

GameScreenPacker::GameScreenPacker() {
    for (uint32_t b = 0; b < kBanks; ++b) initBank(b);
}

// Unlike resetBank this also sets firstWholePage, which stays the same from frame to frame.
void GameScreenPacker::initBank(uint32_t bank) {
    Bank& b = mBanks[bank & 1];
    b.pageCounter = 1;
    for (uint32_t i = 0; i < kRowClasses; ++i) b.rows[i] = {kRowHeights[i], 0, 0, nextPage(bank)};
    b.commands = 0;
    b.firstWholePage = kFirstWholePage;
}

void GameScreenPacker::resetBank(uint32_t bank) {
    Bank& b = mBanks[bank & 1];
    b.pageCounter = 1;
    // Each height class starts at the top left of a page of its own. Pages are handed out in the
    // same order every frame, so an unchanged command list lands in the same places and pageHolds
    // can recognise it.
    for (uint32_t i = 0; i < kRowClasses; ++i) b.rows[i] = {kRowHeights[i], 0, 0, nextPage(bank)};
    b.wholeCount = 0;
    b.flatCount = 0;
}

uint32_t GameScreenPacker::nextPage(uint32_t bank) {
    Bank& b = mBanks[bank & 1];
    // Row pages are numbered 1 to kLastRowPage; 0 means that they are used up.
    if (b.pageCounter > kLastRowPage) return 0;
    return b.pageCounter++;
}

// Changes the list's commands in place (kind, corners and work) but leaves them in their order;
// only the bank's order array is sorted. Returns the number of commands taken, at most
// kDrawCmdMax.
uint32_t GameScreenPacker::prepareFrame(DrawCmdList& list, const GameTextureSource* textures,
                                        PageSink* pages) {
    // Switching comes first because the steps below write to mBanks[mCurrent]; the order and
    // counts of the bank used before stay as they were.
    mCurrent ^= 1;
    resetBank(mCurrent);
    Bank& b = mBanks[mCurrent];
    // Another source's stamps say nothing of what the pages hold.
    if (textures != mTextures)
        for (auto& bankNotes : mNotes)
            for (PageNote& note : bankNotes) note = PageNote{};
    mTextures = textures;
    mPages = pages;
    const uint32_t count = std::min(list.draw_cmd_count, kDrawCmdMax);
    b.commands = count;
    if (count == 0) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        b.order[i] = uint16_t(i);
        prepareCommand(list.draw_cmd[i]);
    }
    // The depths move with their commands in an array of their own, read in order.
    float depth[kDrawCmdMax];
    for (uint32_t i = 0; i < count; ++i) depth[i] = list.draw_cmd[i].vertex[0].z;
    sortByDepth(b.order, depth, count);
    return count;
}

// Sorts the largest depth first, so nearer commands are drawn over farther ones. Equal depths do
// not keep their list order: depths 10, 10, 20 give the order 2, 1, 0. Another sorting method
// could therefore change which of two equally deep commands ends up on top.
void GameScreenPacker::sortByDepth(uint16_t* order, float* depth, uint32_t n) {
    for (uint32_t a = 0; a + 1 < n; ++a) {
        // Each exchange takes the next later depth larger than the one now at a: those are
        // found four at a time.
        uint32_t c = a + 1;
        for (;;) {
#if defined(__SSE2__)
            // Reloaded on each round, since the exchange below has put a larger depth at a.
            const __m128 held = _mm_set1_ps(depth[a]);
            while (c + 4 <= n) {
                const int larger = _mm_movemask_ps(_mm_cmplt_ps(held, _mm_loadu_ps(depth + c)));
                if (larger) {
                    // The lowest set bit is the first of the four depths that is larger. The
                    // scalar loop below then stops on it at once.
                    c += uint32_t(__builtin_ctz(unsigned(larger)));
                    break;
                }
                c += 4;
            }
#endif
            while (c < n && !(depth[a] < depth[c])) ++c;
            if (c >= n) break;
            std::swap(order[a], order[c]);
            std::swap(depth[a], depth[c]);
            ++c;
        }
    }
}

void GameScreenPacker::prepareCommand(DrawCmd& cmd) {
    // Page 0 stays in place for flat quads, for unknown kinds and whenever packTexels gives up
    // early.
    cmd.work.page = 0;
    DrawCmdVertex* v = cmd.vertex;
    switch (cmd.kind) {
    case kDrawCmdQuad:
        // Corners run top left, bottom left, top right, bottom right. A quad whose sides are
        // upright and level becomes a sprite here, so its texels can share a row page.
        if (v[0].x == v[1].x && v[2].x == v[3].x && v[0].y == v[2].y && v[1].y == v[3].y)
            cmd.kind = kDrawCmdSprite;
        packTexels(cmd);
        break;
    case kDrawCmdSprite:
        // A sprite is defined by corners 0 and 3 alone; the other two are derived from them.
        v[1].x = v[0].x;
        v[1].y = v[3].y;
        v[2].x = v[3].x;
        v[2].y = v[0].y;
        packTexels(cmd);
        break;
    case kDrawCmdFlat: {
        static constexpr int32_t kU[4] = {0, 0, kTexelFull, kTexelFull};
        static constexpr int32_t kV[4] = {0, kTexelFull, 0, kTexelFull};
        for (uint32_t i = 0; i < 4; ++i) {
            cmd.work.tu[i] = kU[i];
            cmd.work.tv[i] = kV[i];
        }
        ++mBanks[mCurrent].flatCount;
        break;
    }
    default:
        // An unknown kind keeps whatever surface positions its work fields had.
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        cmd.work.sx[i] = truncated(float(kSurfaceX) + v[i].x);
        cmd.work.sy[i] = truncated(float(kSurfaceY) + v[i].y);
    }
}

// Picks a page and place for the command's texels, writes the page coordinates and has the texels
// copied. Where it returns early, work.tu and work.tv are not written.
void GameScreenPacker::packTexels(DrawCmd& cmd) {
    const uint32_t slotNumber = cmd.texture & 0xFFFF;
    const uint32_t paletteNumber = cmd.texture >> 16;
    if (slotNumber < 1 || slotNumber > 255 || !mTextures) return;
    const GameTextureSlot* slot = mTextures->getTextureSlot(slotNumber);
    if (!slot || !slot->pixels || slot->width > kPageSize || slot->height > kPageSize) return;
    const float w = float(slot->width), h = float(slot->height);
    const DrawCmdVertex* v = cmd.vertex;
    // Corners 0 and 3 span the texel rectangle, in either direction. At width 64, u from 0.75 to
    // 0.25 gives 48 and 16: uLow is 16, dw is 32 and flipU is set.
    const int32_t u0 = truncated(v[0].u * w), u3 = truncated(v[3].u * w);
    const int32_t v0 = truncated(v[0].v * h), v3 = truncated(v[3].v * h);
    const int32_t uLow = std::min(u0, u3), vLow = std::min(v0, v3);
    const uint32_t dw = uint32_t(std::max(u0, u3) - uLow);
    const uint32_t dh = uint32_t(std::max(v0, v3) - vLow);
    if (dw == 0 && dh == 0) return;
    const bool flipU = u3 < u0, flipV = v3 < v0;
    // Texels outside the texture are not read.
    if (uLow < 0 || vLow < 0 || uint32_t(uLow) + dw > slot->width ||
        uint32_t(vLow) + dh > slot->height)
        return;

    Bank& b = mBanks[mCurrent];
    uint32_t page = 0;
    uint32_t px = 0, py = 0;
    int32_t tu[4], tv[4];
    if (cmd.kind == kDrawCmdSprite && dh > 0) {
        RowClass* row = nullptr;
        for (RowClass& r : b.rows)
            if (r.height >= dh) {
                row = &r;
                break;
            }
        if (!row || dw > kPageSize) return;
        // A sprite is never split: one that does not fit in the rest of the row starts the next
        // row, and a row that does not fit on the page starts a new page.
        if (row->x + dw > kPageSize) {
            row->y += row->height;
            row->x = 0;
        }
        if (row->y + row->height > kPageSize) {
            row->y = 0;
            row->page = nextPage(mCurrent);
        }
        page = row->page;
        px = row->x;
        py = row->y;
        row->x += dw;
        tu[0] = int32_t(px), tu[3] = int32_t(px + dw);
        // The texels are copied unflipped, so mirroring is done by exchanging coordinates. At px
        // 100 and dw 32, a flipped sprite runs from 132 to 100.
        if (flipU) std::swap(tu[0], tu[3]);
        tv[0] = int32_t(py), tv[3] = int32_t(py + dh);
        if (flipV) std::swap(tv[0], tv[3]);
        tu[1] = tu[0], tv[1] = tv[3], tu[2] = tu[3], tv[2] = tv[0];
    } else {
        // Commands with the same slot share one page within a frame. Pages follow the order of
        // first use, starting at firstWholePage.
        const uint16_t key = uint16_t(slotNumber - 1);
        uint32_t index = b.wholeCount;
        for (uint32_t i = 0; i < b.wholeCount; ++i)
            if (b.whole[i] == key) index = i;
        if (index == b.wholeCount) {
            if (b.wholeCount >= kMaxWholeTextures) return;
            b.whole[b.wholeCount++] = key;
        }
        page = b.firstWholePage + index;
        // A free quad needs the coordinates of all four corners, as its sides may be slanted.
        for (uint32_t i = 0; i < 4; ++i) {
            tu[i] = truncated(v[i].u * w);
            tv[i] = truncated(v[i].v * h);
        }
        if (cmd.kind == kDrawCmdSprite) {
            tu[1] = tu[0], tv[1] = tv[3], tu[2] = tu[3], tv[2] = tv[0];
        }
        // A whole texture keeps its own texel positions on its page.
        px = uint32_t(uLow);
        py = uint32_t(vLow);
    }
    if (page >= kPagesPerBank) return;
    cmd.work.page = page;
    for (uint32_t i = 0; i < 4; ++i) {
        cmd.work.tu[i] = scaleTexel(tu[i]);
        cmd.work.tv[i] = scaleTexel(tv[i]);
    }
    copyTexels(*slot, slotNumber, paletteNumber, page, px, py, uint32_t(uLow), uint32_t(vLow), dw, dh);
}

// Tells whether the placement is already on the page. A content stamp of 0, or one other than that
// noted after our last copy, means the page can no longer be vouched for, so its list is dropped.
bool GameScreenPacker::pageHolds(PageNote& note, uint64_t content, const Placement& p) {
    if (content == 0 || content != note.content) {
        note.held.clear();
        note.next = 0;
        return false;
    }
    const uint32_t n = uint32_t(note.held.size());
    // The search starts after the last hit and wraps round. Placements asked for in the same order
    // as before are thus found at the first try.
    for (uint32_t k = 0, i = note.next; k < n; ++k, ++i) {
        if (i >= n) i = 0;
        if (note.held[i] == p) {
            note.next = i + 1;
            return true;
        }
    }
    return false;
}

void GameScreenPacker::notePlacement(PageNote& note, const Placement& p) {
    // The new texels overwrite whatever they overlap, so those records must go. Rectangles that
    // merely touch, such as x 0-32 and 32-64, do not overlap.
    std::erase_if(note.held, [&p](const Placement& h) {
        return h.x < p.x + p.w && p.x < h.x + h.w && h.y < p.y + p.h && p.y < h.y + h.h;
    });
    // Without stamps the texels cannot be known the same later; past the bound the page
    // forgets rather than search longer.
    const bool known = p.textureStamp != 0 && (p.palette == nullptr || p.paletteStamp != 0);
    if (known && note.held.size() < kHeldPlacements) note.held.push_back(p);
}

void GameScreenPacker::copyTexels(const GameTextureSlot& slot, uint32_t slotNumber,
                                  uint32_t paletteNumber, uint32_t page, uint32_t px, uint32_t py,
                                  uint32_t u0, uint32_t v0, uint32_t dw, uint32_t dh) {
    if (!mPages || dw == 0 || dh == 0) return;
    const bool indexed = slot.format == 4 || slot.format == 5;
    const uint16_t* palette = indexed && paletteNumber ? mTextures->getPalette(paletteNumber) : nullptr;
    if (slot.format < 2 || slot.format > 5 || (indexed && !palette)) return;
    if (px + dw > kPageSize || py + dh > kPageSize) return;
    // Holds everything that decides the copied texels, stamps included: the same pointers with
    // changed pixels or palette must not count as the same picture.
    const Placement placed{px, py, dw, dh, slot.pixels, palette, slot.width, slot.format, u0, v0,
                           mTextures->getTextureStamp(slotNumber),
                           indexed ? mTextures->getPaletteStamp(paletteNumber) : 0};
    PageNote& note = mNotes[mCurrent][page];
    // Checked before mapping, so a page that already holds the texels is neither mapped nor
    // written.
    if (pageHolds(note, mPages->pageContent(mCurrent, page), placed)) return;
    uint16_t* texels = mPages->mapPage(mCurrent, page);
    if (!texels) return;
    // An indexed picture's palette colours are converted once, as far as its largest index.
    uint16_t colours[256];
    if (indexed) pageColours(palette, colours, largestIndex(slot, u0, v0, dw, dh) + 1);
    for (uint32_t row = 0; row < dh; ++row) {
        uint16_t* out = texels + size_t(py + row) * kPageSize + px;
        const size_t first = size_t(v0 + row) * slot.width + u0;
        switch (slot.format) {
        case 2:
        case 3:
            pageColours(reinterpret_cast<const uint16_t*>(slot.pixels) + first, out, dw);
            break;
        case 4:
            for (uint32_t x = 0; x < dw; ++x) out[x] = colours[slot.pixels[first + x]];
            break;
        case 5:
            // Two texels a byte, the low nibble first; an odd first texel skips the low nibble.
            for (uint32_t x = 0; x < dw; ++x) {
                const size_t t = first + x;
                const uint8_t byte = slot.pixels[t >> 1];
                out[x] = colours[(t & 1) ? byte >> 4 : byte & 0xF];
            }
            break;
        default:
            break;
        }
    }
    // The order matters: the stamp is read once the write is finished, so that the next pageHolds
    // compares with the page as this copy left it.
    mPages->unmapPage(mCurrent, page);
    notePlacement(note, placed);
    note.content = mPages->pageContent(mCurrent, page);
}
