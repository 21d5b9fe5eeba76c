/*
 * Loads a font through FreeType and draws Shift-JIS text with it one character at a time. open
 * keeps the first candidate that passes every check, codePoint maps character bytes to Unicode,
 * and drawGlyph joins the two by decoding, rendering and copying one glyph. A caller walks a
 * string by adding the consumed bytes to the text and the returned advance to x, and stops when
 * nothing is consumed.
 */
#include "engine/font/overlay_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "engine/core/shift_jis_table.h"
#include "engine/core/text_encoding.h"

namespace {

FT_Library library(void* p) { return static_cast<FT_Library>(p); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }

}  // namespace

std::vector<std::string> OverlayFont::defaultPaths() {
    return {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
            "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
            "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"};
}

OverlayFont::~OverlayFont() { close(); }

// The face goes first, because FT_Done_FreeType also destroys the faces of its library. Clearing
// the pointers makes a second call harmless.
void OverlayFont::close() {
    if (mFace) FT_Done_Face(face(mFace));
    if (mLibrary) FT_Done_FreeType(library(mLibrary));
    mFace = mLibrary = nullptr;
    mPath.clear();
}

bool OverlayFont::open(const std::vector<std::string>& candidates, int32_t pixelHeight) {
    close();
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    // Stored before a face is found, so the close at the end of a failed search frees the library
    // too.
    mLibrary = lib;
    for (const std::string& path : candidates) {
        FT_Face f = nullptr;
        if (FT_New_Face(lib, path.c_str(), 0, &f) != 0) continue;
        // A file that loads may still lack a Unicode map or the wanted size; it is then released
        // and the next path is tried. Width 0 means the same as the height.
        if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelHeight)) != 0) {
            FT_Done_Face(f);
            continue;
        }
        mFace = f;
        mPath = path;
        return true;
    }
    close();
    return false;
}

uint32_t OverlayFont::codePoint(uint8_t first, int32_t second) {
    if (second < 0) {
        if (first == 0) return 0;
        // Single-byte entries start at byte 1, so 'A' (0x41) is entry 64. A length of 0 marks a
        // byte without a character.
        const JxShiftJisMapEntry& e = kJxShiftJisTable[first - 1];
        return e.length ? e.codePoint : 0;
    }
    const uint32_t key = uint32_t(first) << 8 | uint32_t(second & 0xFF);
    const JxShiftJisMapEntry* begin = kJxShiftJisTable + kJxShiftJisSingleByteCount;
    const JxShiftJisMapEntry* end = kJxShiftJisTable + kJxShiftJisTableSize;
    // The double-byte part has to be sorted by lead and trail byte for this search. Bytes 0x82
    // 0xA0 form the key 0x82A0. The search stops at the first key not below it, hence the equality
    // test afterwards.
    const JxShiftJisMapEntry* e = std::lower_bound(
        begin, end, key, [](const JxShiftJisMapEntry& m, uint32_t k) {
            return (uint32_t(m.first) << 8 | m.second) < k;
        });
    return e != end && (uint32_t(e->first) << 8 | e->second) == key ? e->codePoint : 0;
}

int32_t OverlayFont::drawGlyph(uint32_t* pixels, int32_t w, int32_t h, const char* text,
                               size_t length, int32_t x, size_t* consumed) {
    size_t taken = 0;
    int32_t advance = 0;
    if (text && length > 0 && text[0] != '\0') {
        const uint8_t b = uint8_t(text[0]);
        uint32_t cp = 0;
        // Counted even when nothing can be drawn, so a caller looping over the text still moves
        // on. Null, empty or ended text leaves it at 0.
        taken = 1;
        if (shiftJisCharClass(b, 0x40, nullptr) == 2) {
            // A lead byte: its trail byte only when one is there.
            const uint8_t trail = length > 1 ? uint8_t(text[1]) : 0;
            if (trail != 0 && isShiftJisChar(b, trail)) {
                taken = 2;
                cp = codePoint(b, trail);
            }
        } else {
            cp = codePoint(b, -1);
        }
        if (cp && mFace) {
            FT_Face f = face(mFace);
            if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
                const FT_GlyphSlot g = f->glyph;
                // FreeType gives advances in 1/64 pixel: 640 is 10 pixels.
                advance = int32_t(g->advance.x >> 6);
                const FT_Bitmap& bm = g->bitmap;
                const size_t bytes = size_t(bm.rows) * bm.width;
                const int32_t ascent = int32_t(f->size->metrics.ascender >> 6);
                // A null picture skips only the drawing, so the call can also measure text.
                if (bytes > 0 && bytes <= kGlyphLimit && bm.pixel_mode == FT_PIXEL_MODE_GRAY &&
                    pixels) {
                    const int32_t levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
                    for (uint32_t row = 0; row < bm.rows; ++row)
                        for (uint32_t col = 0; col < bm.width; ++col) {
                            const int32_t px = x + g->bitmap_left + int32_t(col);
                            // The baseline lies `ascent` rows below the top of the picture, and
                            // bitmap_top counts upwards from it.
                            const int32_t py = ascent - g->bitmap_top + int32_t(row);
                            if (px < 0 || py < 0 || px >= w || py >= h) continue;
                            const uint8_t* line = bm.buffer + ptrdiff_t(row) * bm.pitch;
                            // 65 grey levels, then alpha = level x 255 / 64.
                            const uint32_t level = (uint32_t(line[col]) * 64 + levels / 2) / levels;
                            // Uncovered pixels keep what the picture held, while covered ones are
                            // replaced, not blended.
                            if (level == 0) continue;
                            pixels[size_t(py) * w + px] = (level * 255 / 64) << 24 | 0xFFFFFFu;
                        }
                }
            }
        }
    }
    if (consumed) *consumed = taken;
    return advance;
}
