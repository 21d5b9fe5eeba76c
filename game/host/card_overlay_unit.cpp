/*
 * Turns the card session's values into a list of textured and plain quads each frame and hands
 * them to the primitive system. start() loads the pictures, makes one texture per side for the
 * names and opens the font. move() takes a snapshot from the source, redraws a name whose text
 * changed and copies its pixels into the texture. draw() takes a snapshot of its own, has layout()
 * build the quads and submits them in that order. The name widths set in move() decide in layout()
 * whether and how wide a name appears, so a name needs a move() before it can show.
 */
#include "game/host/card_overlay_unit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "game/host/card_overlay_table.h"
#include "game/host/host_prim.h"
#include "game/host/keldar_player.h"
#include "engine/font/overlay_font.h"

JX_DEFINE_CLASS(uKeldar, cUnit, 0);

namespace {

constexpr uint32_t kNameFormat = 39;  // 32-bit colour with alpha
constexpr int32_t kLayoutWidth = 1280;
constexpr int32_t kSmallWidth = 640;

// Guards gFontPaths, which setFontPaths() replaces and start() copies.
std::mutex gFontLock;
std::vector<std::string> gFontPaths = OverlayFont::defaultPaths();

rTexture* loadTexture(const char* name) {
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    cResource* r = resources->getResource(&rTexture::DTI, name, sResource::kLoadNow);
    // A resource that came back without its data is given up here, so callers see either a loaded
    // texture or null, and a later start() tries again.
    if (r && !r->isLoaded()) {
        r->release();
        r = nullptr;
    }
    return static_cast<rTexture*>(r);
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <class T>
void release(T*& p) {
    if (p) p->release();
    p = nullptr;
}

}  // namespace

// The lines of one frame: cells, digits, names and boxes in screen pixels.
struct uKeldar::Layout {
    int32_t w, h;
    bool hd;     // the 1280-wide layout
    float scale; // 2/3 at 640 wide
    float box;   // letterbox (h - 720) / 2 in the 1280 layout
    // Two entries, one per side, borrowed from the unit: the drawn width of each name in texels, 0
    // for no name.
    const int32_t* nameWidth;
    std::vector<OverlayQuad>& out;

    // One piece of a line: a table cell in a colour, or an empty space. `gap` counts only when
    // `cell` is negative.
    struct Item {
        int16_t cell;  // -1: a gap of `gap` pixels
        float gap;
        uint32_t colour;
    };
    using Line = std::vector<Item>;

    // Cells 0-3 keep their texel size in both layouts; the rest shrink with the scale. A digit 14
    // texels wide takes 14 pixels at 1280 and about 9.3 at 640.
    float cellW(int cell) const {
        const float s = cell >= 4 ? scale : 1.0f;
        return float(overlayCellTable[cell].w) * s;
    }
    float cellH(int cell) const {
        const float s = cell >= 4 ? scale : 1.0f;
        return float(overlayCellTable[cell].h) * s;
    }
    // Appends one rectangle: x and y in screen pixels, u and v in texels of the source. List order
    // is drawing order, so callers add backgrounds before the texts on them.
    void quad(OverlayQuad::Source source, int cell, float x0, float y0, float x1, float y1,
              float u0, float v0, float u1, float v1, uint32_t colour) {
        // The top byte of the colour is its alpha; a fully transparent quad would show nothing and
        // is left out.
        if ((colour >> 24) == 0) return;
        out.push_back({source, int16_t(cell), x0, y0, x1, y1, u0, v0, u1, v1, colour});
    }
    // Cells 4 and above are centred vertically on y; answers x + the width drawn.
    float cell(int c, float x, float y, uint32_t colour = uKeldar::kWhite) {
        // A cell outside the table draws nothing and leaves x as it was, so the rest of a line
        // closes up.
        if (c < 0 || c >= int(kOverlayCells)) return x;
        const OverlayCell& e = overlayCellTable[c];
        const float cw = cellW(c), ch = cellH(c);
        const float top = c >= 4 ? y - ch / 2 : y;
        quad(OverlayQuad::kSystem, c, x, top, x + cw, top + ch, e.x, e.y, e.x + e.w, e.y + e.h, colour);
        return x + cw;
    }
    // `c` must be a valid cell: its width is read from the table before cell() checks the range.
    float cellCentred(int c, float x, float y, uint32_t colour = uKeldar::kWhite) {
        return cell(c, x - cellW(c) / 2, y, colour);
    }
    // The width and height are given for the 1280 layout and scaled here, while cx and top are
    // already screen positions. A width of 390 becomes 260 at 640.
    void darkBox(float cx, float top, float bw, float bh) {
        bw *= scale, bh *= scale;
        quad(OverlayQuad::kBox, -1, cx - bw / 2, top, cx + bw / 2, top + bh, 0, 0, 0, 0, uKeldar::kDarkBox);
    }
    // Digits of a text such as "12" or "75.0" ('.' is cell 65) appended to a line.
    static void digits(Line& line, const char* text, uint32_t colour = uKeldar::kWhite) {
        // Characters with no cell, such as a minus sign or lower-case letters, are skipped. "75.0"
        // becomes the cells 51, 49, 65, 44.
        for (const char* p = text; *p; ++p) {
            if (*p >= '0' && *p <= '9') line.push_back({int16_t(kOverlayDigitCell + (*p - '0')), 0, colour});
            else if (*p >= 'A' && *p <= 'F') line.push_back({int16_t(kOverlayDigitCell + 10 + (*p - 'A')), 0, colour});
            else if (*p == '.') line.push_back({65, 0, colour});
        }
    }
    // Negative values show as 0.
    static void number(Line& line, int32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", std::max(value, 0));
        digits(line, text);
    }
    // Must add up the same advances as line() below, or centred lines would sit off centre.
    float width(const Line& line) const {
        float total = 0;
        for (const Item& i : line) total += i.cell >= 0 ? cellW(i.cell) : i.gap;
        return total;
    }
    float line(const Line& items, float x, float y) {
        for (const Item& i : items) x = i.cell >= 0 ? cell(i.cell, x, y, i.colour) : x + i.gap;
        return x;
    }
    void lineCentred(const Line& items, float cx, float y) { line(items, cx - width(items) / 2, y); }

    // The side's name left-aligned in a field of the picture's width centred on x, with its
    // shadow; `fit` scales it as the holder line does (starting at x).
    void name(uint32_t side, float x, float y, bool fit = false) {
        // No name, or one not drawn yet, leaves neither text nor shadow.
        const int32_t nw = nameWidth[side];
        if (nw <= 0) return;
        float dw = float(nw) * scale, dh = float(uKeldar::kNameHeight) * scale;
        float left = x - float(uKeldar::kNameWidth) / 2 * scale;
        // The holder line uses a fixed size in both layouts: a name 160 texels wide is drawn 139
        // pixels wide, whatever the scale.
        if (fit) {
            dw = float(nw) * 278.0f / 320.0f;
            dh = 17.375f;
            left = x;
        }
        const auto source = side ? OverlayQuad::kName1 : OverlayQuad::kName0;
        const float top = y - dh / 2;
        // The black copy goes first, two pixels right and down, so the white one added after it
        // covers all but its edge.
        quad(source, -1, left + 2, top + 2, left + 2 + dw, top + 2 + dh, 0, 0, float(nw),
             float(uKeldar::kNameHeight), uKeldar::kBlack);
        quad(source, -1, left, top, left + dw, top + dh, 0, 0, float(nw), float(uKeldar::kNameHeight),
             uKeldar::kWhite);
    }
    // Draws "< YES / NO >" with the chosen word highlighted: cursor 0 is YES, any other value NO.
    void answer(float cx, float y, int32_t cursor) {
        const uint32_t yes = cursor == 0 ? uKeldar::kHighlight : uKeldar::kWhite;
        const uint32_t no = cursor != 0 ? uKeldar::kHighlight : uKeldar::kWhite;
        lineCentred({{41, 0, uKeldar::kWhite}, {39, 0, yes}, {42, 0, uKeldar::kWhite}, {40, 0, no},
                     {43, 0, uKeldar::kWhite}},
                    cx, y);
    }
    // With 3 wins and 1 loss the line reads 3 W 1 L, a gap, then WIN 75.0 %. With no matches at
    // all the rate is 0.0, which avoids a division by zero.
    void record(float cx, float y, int32_t wins, int32_t losses) {
        Line l;
        number(l, wins);
        l.push_back({62, 0, uKeldar::kWhite});
        number(l, losses);
        l.push_back({63, 0, uKeldar::kWhite});
        l.push_back({-1, cellW(64), 0});
        l.push_back({64, 0, uKeldar::kWhite});
        const double w = double(uint32_t(wins)), total = w + double(uint32_t(losses));
        char rate[32];
        std::snprintf(rate, sizeof rate, "%2.1f", total > 0 ? w / total * 100.0 : 0.0);
        digits(l, rate);
        l.push_back({66, 0, uKeldar::kWhite});
        lineCentred(l, cx, y);
    }
    void points(float cx, float y, int32_t value) {
        Line l{{70, 0, uKeldar::kWhite}};
        number(l, value);
        l.push_back({67, 0, uKeldar::kWhite});
        lineCentred(l, cx, y);
    }
    void pointsChange(float cx, float y, int32_t before, int32_t after) {
        Line l{{70, 0, uKeldar::kWhite}};
        number(l, before);
        l.push_back({68, 0, uKeldar::kWhite});
        number(l, after);
        l.push_back({67, 0, uKeldar::kWhite});
        lineCentred(l, cx, y);
    }
    // Centres name and points as one group: the scaled name width, cut to whole pixels, plus the
    // rest gives the left edge, and the rest starts where the name ends. The leading gap, as wide
    // as the '.' cell, keeps them apart.
    void holder(uint32_t side, float cx, float y, int32_t value) {
        const float nw = float(int32_t(float(nameWidth[side]) * 278.0f / 320.0f));
        Line rest{{-1, cellW(65), 0}, {70, 0, uKeldar::kWhite}};
        number(rest, value);
        const float left = cx - (nw + width(rest)) / 2;
        name(side, left, y, true);
        line(rest, left + nw, y);
    }
};

// Takes effect for units that have not yet made their font; start() does not open the font again
// once it exists.
void uKeldar::setFontPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(gFontLock);
    gFontPaths = paths;
}

uKeldar::uKeldar() {
    mDrawMode = 1;
    // Puts the unit in the overlay camera's view alone, as one bit of the view mask.
    setDrawView(1u << sCamera::kOverlayView);
}

uKeldar::~uKeldar() {
    release(mpSystem);
    release(mpCountHd);
    release(mpCountSd);
    for (nDraw::Texture*& t : mpNameTexture) release(t);
    delete mpFont;
}

// The font object stays even when no file could be opened, so the pointer alone does not tell
// whether names can be drawn.
bool uKeldar::hasFont() const { return mpFont && mpFont->isOpen(); }

// The cursor, time and countdown fields are written by layout(), so these properties show the
// state of the last layout.
void uKeldar::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mCursor[0]", kJxPropS32, &mCursor[0], 0);
    list->addVariable(this, "mCursor[1]", kJxPropS32, &mCursor[1], 0);
    list->addVariable(this, "mTime[0]", kJxPropS32, &mTime[0], 0);
    list->addVariable(this, "mTime[1]", kJxPropS32, &mTime[1], 0);
    list->addVariable(this, "mCountDown", kJxPropS32, &mCountDown, 0);
    cUnit::registerProperties(list);
}

// May run again: textures and font that exist are kept, while the names are reset. Width 0 then
// hides whatever a name texture still holds until setName() draws a new one.
void uKeldar::start() {
    if (!mpSystem) mpSystem = loadTexture(kOverlaySystemTexture);
    if (!mpCountHd) mpCountHd = loadTexture(kOverlayCountHdTexture);
    if (!mpCountSd) mpCountSd = loadTexture(kOverlayCountSdTexture);
    for (uint32_t side = 0; side < 2; ++side) {
        mNamePixels[side].assign(size_t(kNameWidth) * kNameHeight, 0);
        // Created from the zeroed pixels, so the texture is transparent before the first name is
        // copied in.
        if (!mpNameTexture[side])
            mpNameTexture[side] = nDraw::Texture::init2D(kNameWidth, kNameHeight, 1, 1, kNameFormat, 0,
                                                         0, nullptr, mNamePixels[side].data());
        mName[side].clear();
        mNameWidth[side] = 0;
        mNameDirty[side] = false;
    }
    if (!mpFont) {
        std::vector<std::string> paths;
        {
            // The lock covers just the copy; the font files are opened after it is released.
            std::lock_guard<std::mutex> lock(gFontLock);
            paths = gFontPaths;
        }
        // Kept even if open() fails, so a later start() neither searches again nor repeats the
        // message.
        mpFont = new OverlayFont;
        if (!mpFont->open(paths))
            std::fprintf(stderr, "arena: card overlay: no font file found (%zu tried); names are not shown\n",
                         paths.size());
    }
}

void uKeldar::setName(uint32_t side, const char* name) {
    // Keeps the index within the two sides.
    side &= 1;
    // At most 32 bytes of the bridge's text are read, and only whole, printable characters drawn.
    char clean[kNameBytes + 1];
    const std::string text(clean, sanitizeCardName(name, kNameBytes, clean, sizeof clean));
    // Drawing glyphs is skipped while the text is unchanged, which is the usual frame. Empty
    // pixels mean start() has not run, so the buffer must still be made even for an empty name.
    if (text == mName[side] && !mNamePixels[side].empty()) return;
    mName[side] = text;
    mNamePixels[side].assign(size_t(kNameWidth) * kNameHeight, 0);
    int32_t x = 0;
    for (size_t i = 0; i < text.size() && mpFont;) {
        size_t used = 0;
        x += mpFont->drawGlyph(mNamePixels[side].data(), kNameWidth, kNameHeight, text.data() + i,
                               text.size() - i, x, &used);
        // A glyph that reports no bytes used still moves on by one, or the loop would never end.
        i += used ? used : 1;
    }
    // The pen may run past the right edge; the width is also the right texture coordinate, so it
    // must stay within the texture.
    mNameWidth[side] = std::min(x, kNameWidth);
    // The pixels reach the texture in move(), not here.
    mNameDirty[side] = true;
}

void uKeldar::move() {
    // Without a source the names stay as they are, but a pending copy below is still made.
    if (mpSource) {
        const CardOverlayInfo info = mpSource->cardOverlayInfo();
        for (uint32_t side = 0; side < 2; ++side) setName(side, info.side[side].mPlayerName);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        nDraw::Texture* t = mpNameTexture[side];
        if (!mNameDirty[side] || !t) continue;
        const nDraw::MappedSubresource mapped = t->map(0, 0, nullptr);
        // The dirty flag stays set when mapping fails, so the copy is tried again at the next
        // move.
        if (!mapped.pData) continue;
        // Copied row by row, because the mapped rows may be longer than the 4 bytes per pixel of
        // the picture.
        for (int32_t y = 0; y < kNameHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        mNamePixels[side].data() + size_t(y) * kNameWidth, kNameWidth * 4);
        t->unmap(0);
        mNameDirty[side] = false;
    }
}

// Besides filling `out`, this updates mCountDown, mCursor and mTime. Quads are appended, so the
// caller empties the list first.
void uKeldar::layout(const CardOverlayInfo& info, int32_t w, int32_t h, std::vector<OverlayQuad>& out) {
    const bool hd = w == kLayoutWidth;
    // At 1280 x 768 the box is 24, the bar above and below a 720-line picture; at 640 wide it is 0
    // and the scale 2/3. Any other width uses the small layout's positions at full scale.
    Layout L{w, h, hd, w == kSmallWidth ? 2.0f / 3.0f : 1.0f, hd ? float((h - 720) / 2) : 0.0f,
             mNameWidth, out};
    const float fw = float(w), fh = float(h);

    // Countdown.
    mCountDown = info.platformActivity;
    if (mCountDown >= 0) {
        // Rounds up to whole seconds, so 9001 ms shows 10, 9000 shows 9, and 0 appears only when
        // the time is up. The cap at 99 fits the two digit places.
        const int32_t seconds = std::min((mCountDown + 999) / 1000, 99);
        // draw() picks the count texture by the same width test; the two must agree, or the digits
        // would be cut from the wrong places.
        const OverlayCount& c = w == kSmallWidth ? kOverlayCountSd : kOverlayCountHd;
        L.quad(OverlayQuad::kCount, -1, 0, c.screenBandY, c.bandW, c.screenBandY + c.bandH, 0, 0,
               c.bandW, c.bandH, kWhite);
        const auto digit = [&](int32_t n, int16_t x) {
            L.quad(OverlayQuad::kCount, -1, x, c.digitTop, x + c.digitW, c.digitTop + c.digitH,
                   c.digitX[n], c.digitY[n], c.digitX[n] + c.digitW, c.digitY[n] + c.digitH, kWhite);
        };
        // Below ten seconds the tens place stays empty and the units digit keeps its position.
        if (seconds / 10 > 0) digit(seconds / 10, c.tensX);
        digit(seconds % 10, c.unitsX);
    }

    // Client status icon.
    if (info.mClientStatus >= 1 && info.mClientStatus <= 2) {
        // Status 1 and 2 select cells 0 and 1 here and the smaller cells 2 and 3 in the other
        // layout. Cells below 4 are placed by their top edge, so at 1280 x 768 the icon's top is
        // at 712.
        if (hd) L.cell(info.mClientStatus - 1, 160, fh - L.box - 32);
        else L.cell(info.mClientStatus + 1, 0, fh - 24);
    }

    // Network information line.
    const int32_t n = info.mConstInformation;
    const int32_t v = std::clamp(info.mConstInformationOption, 0, 99);
    // Centre of a line whose lower edge touches the letterbox bar: 768 - 24 - 12 = 732 at 1280 x
    // 768.
    const float lineY = fh - L.box - L.cellH(9) / 2;
    using Line = Layout::Line;
    Line constLine;
    const auto add = [](Line& l, std::initializer_list<int> cells) {
        for (int c : cells) l.push_back({int16_t(c), 0, kWhite});
    };
    // The number is the first cell of the message, and some messages need more cells or a value:
    // 13 with option 5 reads IN 5 MIN. TO MAINTENANCE. Message 61 is drawn directly at a higher
    // place and leaves constLine empty, as unknown numbers do.
    switch (n) {
    case 9: case 14: add(constLine, {n}); break;
    case 10: add(constLine, {10, 11}); break;
    case 13: add(constLine, {12}); Layout::number(constLine, v); add(constLine, {13}); break;
    case 15: add(constLine, {12}); Layout::number(constLine, v); add(constLine, {15, 16}); break;
    case 17: add(constLine, {17, 71}); break;
    case 61: L.cellCentred(61, fw / 2, hd ? fh - L.box - 105 : fh - 70); break;
    default: break;
    }
    if (!constLine.empty()) L.lineCentred(constLine, fw / 2, lineY);

    // Side panels.
    const auto panel = [&](uint32_t side, int32_t number, int32_t seconds) {
        const CardOverlayInfo::Side& s = info.side[side];
        // Row height of the panel: 24 pixels for a text cell at 1280, 16 at 640.
        const float sh = number >= 0 && number < int32_t(kOverlayCells) ? L.cellH(number) : 24 * L.scale;
        float x = hd ? 400.0f + 480.0f * side : 160.0f + 320.0f * side;
        float y = hd ? fh / 2 - 48 : fh / 2 - 32;
        // These messages are a single line at the bottom of the side, without box or seconds; y is
        // then the line's centre rather than the top of a box.
        const bool bottom = (number >= 30 && number <= 32) || number == 61 || number == 62;
        if (bottom) y = hd ? fh - L.box - 12 : fh - 8;
        // The points change has its own place and box. At 1280 x 768 the first side is centred on
        // (540, 108) and the second on (588, 204), so the two stand one above the other.
        if (number == 68) {
            x = hd ? (side ? 412.0f : 364.0f) + 176.0f : (side ? 168.0f : 136.0f) + 117.33f;
            y = hd ? L.box + 180 - (side ? 0 : 96) : (side ? 120.0f : 56.0f);
            L.darkBox(x, y - sh / 2 - 4, 352, 72);
            L.name(side, x, y);
            L.pointsChange(x, y + sh, s.mPlayerPointOld, s.mPlayerPoint);
            return;
        }
        if (!bottom) {
            L.darkBox(x, y, 390, 168);
            if (seconds >= 0) {
                Line secs;
                Layout::number(secs, std::min(seconds, 99));
                // Right-aligned: subtracting the width makes the digits end 8 pixels inside the
                // box's right edge, with one digit or two.
                L.line(secs, x + 195 * L.scale - 8 - L.width(secs), y + 5 * sh);
            }
        }
        // Centre of the first row, since cells are placed by their vertical centre; row i lies at
        // m + i * sh.
        const float m = y + sh / 2;
        switch (number) {
        case 18:
            for (int i = 0; i < 4; ++i) L.cellCentred(i < 3 ? 18 + i : 60, x, m + i * sh);
            break;
        case 21:
            L.cellCentred(21, x, y + sh), L.cellCentred(20, x, y + 2 * sh), L.cellCentred(60, x, y + 3 * sh);
            break;
        case 27: L.cellCentred(27, x, m + sh), L.cellCentred(26, x, m + 2 * sh); break;
        case 30: case 31: case 32: case 61: L.cellCentred(number, x, y); break;
        case 33:
            L.name(side, x, y - sh + 8);
            L.record(x, m, s.mPlayerWinCount, s.mPlayerLoseCount);
            L.points(x, m + sh, s.mPlayerPoint);
            L.cellCentred(33, x, m + 2 * sh);
            // Uses the stored cursor, which the loop below refreshes from the snapshot before it
            // calls the panel for a question.
            L.answer(x, m + 3 * sh, mCursor[side]);
            break;
        case 34:
            L.cellCentred(34, x, y + sh), L.cellCentred(35, x, y + 2 * sh);
            L.answer(x, y + 3 * sh, mCursor[side]);
            break;
        case 36:
            for (int i = 0; i < 3; ++i) L.cellCentred(36 + i, x, m + i * sh);
            L.answer(x, m + 3 * sh, mCursor[side]);
            break;
        case 62: L.holder(side, x, y, s.mPlayerPoint); break;
        // A message without a layout of its own is one line, centred two rows below the top of the
        // box.
        default: L.cellCentred(number, x, y + 2 * sh); break;
        }
    };
    for (uint32_t side = 0; side < 2; ++side) {
        const CardOverlayInfo::Side& s = info.side[side];
        int32_t number = s.mPlayerInformation;
        // A question takes the place of the side's plain message, and only then is the cursor
        // taken over.
        if (s.mPlayerAskInformation != 0) {
            mCursor[side] = s.mPlayerCursor;
            number = s.mPlayerAskInformation;
        }
        // 0 means no message, and the upper bound keeps the number within the cell table, which
        // panel() relies on.
        if (number > 0 && number < int32_t(kOverlayCells)) panel(side, number, s.mPlayerTime);
        // With no time running the last value stays in mTime.
        if (s.mPlayerTime >= 0) mTime[side] = s.mPlayerTime;
    }

    // Centre message.
    if (info.mCenterInformation == 4 || info.mCenterInformation == 5) {
        // Added after the side panels, so it darkens them too. Its 960 x 675 size does not follow
        // the scale.
        L.quad(OverlayQuad::kBox, -1, fw / 2 - 480, fh / 2 - 337.5f, fw / 2 + 480, fh / 2 + 337.5f, 0, 0,
               0, 0, kDarkBox);
        if (info.mCenterInformation == 4) {
            L.cellCentred(4, fw / 2, fh / 2);
        } else {
            Line l;
            add(l, {5, 6, 7});
            char code[16];
            // Eight digits with leading zeros, so 255 shows as 000000FF. Upper case is required,
            // as digits() drops lower-case letters.
            std::snprintf(code, sizeof code, "%08X", uint32_t(info.mCenterInformationOption));
            Layout::digits(l, code);
            add(l, {8});
            L.lineCentred(l, fw / 2, fh / 2);
        }
    }

    // Points change after a match.
    if (info.hostPlayEndState == 2)
        for (uint32_t side = 0; side < 2; ++side)
            if (mNameWidth[side] > 0) panel(side, 68, -1);
}

void uKeldar::draw(cDraw* context) {
    const sRender* render = sRender::getInstance();
    const JxPoint size = render ? render->getScreenSize() : JxPoint{0, 0};
    // The size is stored even when nothing is drawn.
    mScreenWidth = size.x;
    mScreenHeight = size.y;
    if (!context || !mpSource) return;
    std::vector<OverlayQuad>& quads = mQuads;
    // The list is a member, so its memory is reused from frame to frame.
    quads.clear();
    // Runs before the batch is requested, so the countdown, cursor and time fields stay current
    // even when no batch is given.
    layout(mpSource->cardOverlayInfo(), mScreenWidth, mScreenHeight, quads);
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, kPass, 0) : nullptr;
    if (!batch) return;
    rTexture* count = mScreenWidth == kSmallWidth ? mpCountSd : mpCountHd;
    // Each quad gets a depth one lower than the quad before it, which carries the layout's order
    // into the sort key.
    uint32_t depth = 0x4000;
    for (const OverlayQuad& q : quads) {
        // Without the system picture only the countdown is shown: the boxes and names belong
        // with the texts of that picture.
        if (!mpSystem && q.source != OverlayQuad::kCount) continue;
        uint32_t handle = 0;
        switch (q.source) {
        case OverlayQuad::kSystem:
            if (!mpSystem) continue;
            handle = host_prim::textureHandle(*batch, mpSystem);
            break;
        case OverlayQuad::kCount:
            if (!count) continue;
            handle = host_prim::textureHandle(*batch, count);
            break;
        case OverlayQuad::kName0:
        case OverlayQuad::kName1: {
            nDraw::Texture* t = mpNameTexture[q.source == OverlayQuad::kName1];
            if (!t) continue;
            handle = host_prim::textureHandle(*batch, t);
            break;
        }
        // A box has no picture: its handle stays 0 and the colour alone fills it.
        case OverlayQuad::kBox:
            break;
        }
        // Texture coordinates are whole texels from the tables and the name size, so the cut to 16
        // bits loses nothing.
        const auto u = [](float f) { return int16_t(f); };
        // Corners go top left, bottom left, top right, bottom right; another order would give a
        // crossed shape.
        const host_prim::Corner corners[4] = {{q.x0, q.y0, u(q.u0), u(q.v0)},
                                              {q.x0, q.y1, u(q.u0), u(q.v1)},
                                              {q.x1, q.y0, u(q.u1), u(q.v0)},
                                              {q.x1, q.y1, u(q.u1), u(q.v1)}};
        // The key holds the pass from bit 27 up and the 15-bit depth in bits 12 to 26; the mask
        // keeps the depth out of the pass.
        host_prim::addQuad(*batch, host_prim::kAlpha, handle, corners, q.colour,
                           kPass << 27 | (depth & 0x7FFF) << 12);
        // Stops at 1, so a very long list cannot wrap around to a huge depth.
        if (depth > 1) --depth;
    }
}
