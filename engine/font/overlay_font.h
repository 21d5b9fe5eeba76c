// A Japanese gothic TrueType font through FreeType, 20 pixels high unless opened with another
// height (the card overlay's names; the service mode's 16-pixel text), rendering Shift-JIS characters (mapped through the engine's code page 932 table) as
// white pixels whose alpha follows 65 grey levels, into a 32-bit picture with alpha.
//
// The font file is the first of the candidate paths that loads (by default the IPA Gothic
// font's usual places); with none the font is closed and draws nothing.
//
// Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OverlayFont {
public:
    static constexpr int32_t kHeight = 20;
    // Glyph bitmaps above this many bytes are not drawn (their advance still counts).
    static constexpr size_t kGlyphLimit = 512;

    static std::vector<std::string> defaultPaths();

    OverlayFont() = default;
    ~OverlayFont();
    OverlayFont(const OverlayFont&) = delete;
    OverlayFont& operator=(const OverlayFont&) = delete;

    // Opens the first candidate that loads, at `pixelHeight`; false (and a closed font) when
    // none does.
    bool open(const std::vector<std::string>& candidates, int32_t pixelHeight = kHeight);
    void close();
    bool isOpen() const { return mFace != nullptr; }
    const std::string& path() const { return mPath; }

    // Draws the character at the start of `text` (`length` bytes available; a Shift-JIS lead
    // byte with its trail byte is one character, a lead byte without one is consumed alone and
    // draws nothing) into `pixels` (w x h, 0xAARRGGBB rows) with its pen at x. The bytes taken
    // go to *consumed; answers the pen's advance in pixels (0 for a closed font).
    int32_t drawGlyph(uint32_t* pixels, int32_t w, int32_t h, const char* text, size_t length,
                      int32_t x, size_t* consumed);

    // The Unicode code point of a Shift-JIS character (one byte when `second` < 0); 0 when
    // the code page has none.
    static uint32_t codePoint(uint8_t first, int32_t second);

private:
    void* mLibrary = nullptr;
    void* mFace = nullptr;
    std::string mPath;
};
