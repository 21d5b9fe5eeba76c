// The service mode's back buffer and its drawing, with the conventions of the drawing layer the
// framework was made for: a line leaves out its end pixel, a filled rectangle leaves out its
// right column and bottom row, an ellipse fills the inside of its box (right and bottom edges
// excluded) and is outlined with the current pen, and text is placed by its top-left corner and
// measured with the font's advances. Pixels are 0xAARRGGBB words, alpha always 0xFF; colours
// are 0x00RRGGBB.
//
// Text: Shift-JIS bytes drawn with a TrueType font (IPA Gothic) through the engine's code page
// 932 table, 16 pixels high; a half-width character takes 8 pixels, a full-width one 16. Without
// a font file text draws nothing and measures 8 pixels a byte.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OverlayFont;

class GdiFont {
public:
    static constexpr int32_t kCellWidth = 8;
    static constexpr int32_t kCellHeight = 16;

    GdiFont();
    ~GdiFont();
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;

    // The first candidate that loads (empty: the usual places of the IPA Gothic font).
    bool open(const std::vector<std::string>& candidates = {});
    bool isOpen() const;
    const std::string& path() const;

    int32_t measure(const char* text) const;
    // The text's coverage as kCellHeight rows of `measure` bytes (0-255).
    std::vector<uint8_t> render(const char* text, int32_t* width) const;

private:
    std::unique_ptr<OverlayFont> mFont;
};

class GdiSurface {
public:
    GdiSurface(int32_t width, int32_t height);

    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }
    uint32_t* pixels() { return mPixels.data(); }
    const uint32_t* pixels() const { return mPixels.data(); }
    uint32_t pixel(int32_t x, int32_t y) const;

    // The selected font (null: text draws nothing) and pen colour (black at start).
    void selectFont(const GdiFont* font) { mFont = font; }
    const GdiFont* font() const { return mFont; }
    void setPenColour(uint32_t rgb) { mPen = rgb; }

    void setPixel(int32_t x, int32_t y, uint32_t rgb);
    // [left, right) x [top, bottom).
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t rgb);
    // From (x1, y1) towards (x2, y2), the end pixel left out.
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb);
    // Filled with `rgb` inside the box [left, right) x [top, bottom), outlined with the pen.
    void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t rgb);
    // Text with its cell's top-left corner at (x, y), background left as it is.
    void textOut(int32_t x, int32_t y, const char* text, uint32_t rgb);
    int32_t textWidth(const char* text) const;

private:
    int32_t mWidth;
    int32_t mHeight;
    std::vector<uint32_t> mPixels;
    const GdiFont* mFont = nullptr;
    uint32_t mPen = 0;
};

// 0x00RRGGBB of colour components 0..1 (truncated, clamped).
uint32_t rgbOf(float red, float green, float blue);
