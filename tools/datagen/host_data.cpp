/*
 * Paints the host's pictures pixel by pixel and packs them, together with the numbered game data
 * images and two render target descriptions, into files of the set. The make and build functions
 * only return their result; generateHostData and generateGameArchive are the ones that touch the
 * DataSet. Canvas is the painter shared by the picture makers and writes straight into the image
 * they are about to return. generateGameArchive also reads a sound request back from the set's
 * directory, so that file must be written before it runs.
 */
#include "tools/datagen/host_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/render/render_target_texture.h"
#include "engine/sound/default_sound_manifest.h"
#include "engine/render/texture_resource.h"
#include "game/host/card_overlay_table.h"
#include "game/host/game_data_file.h"
#include "game/host/side_panel_table.h"
#include "os/file/file.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"
#include "tools/datagen/shader_data.h"
#include "tools/datagen/sound_data.h"

namespace datagen {

namespace {

constexpr uint32_t kGlyphW = 5, kGlyphH = 7;

// Appends the value low byte first whatever the machine's byte order, so 16 becomes 10 00 00 00.
void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Scales each colour channel by a percentage and forces full alpha, dropping the alpha of the
// input: 0x804020 at 50 percent gives 0xFF402010. Keep percent at 100 or below, as the mask would
// wrap a larger channel instead of capping it.
uint32_t shade(uint32_t colour, uint32_t percent) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= ((colour >> s & 0xFF) * percent / 100 & 0xFF) << s;
    return out;
}

// Half way between the colour and white.
uint32_t tint(uint32_t colour) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= (((colour >> s & 0xFF) + 255) / 2) << s;
    return out;
}

// Borrows the pixel vector, which must already hold w * h entries, row by row, and must outlive
// the canvas. Drawing replaces pixels and never blends, so later shapes cover earlier ones, alpha
// included.
struct Canvas {
    uint32_t w, h;
    std::vector<uint32_t>& px;
    void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t c) {
        for (uint32_t y = y0; y < y1 && y < h; ++y)
            for (uint32_t x = x0; x < x1 && x < w; ++x) px[size_t(y) * w + x] = c;
    }
    // A disc of radius r (pixels whose centres fall inside) centred on (cx, cy), in halves of
    // a pixel so that an even-sized cell has its centre between pixels.
    void disc(uint32_t cx2, uint32_t cy2, uint32_t r2, uint32_t c) {
        // Centre and radius come in doubled units. The start is clamped to 0 because an unsigned
        // difference would wrap when the disc reaches past the left or top edge.
        const auto from = [](uint32_t c2, uint32_t r) { return c2 > r ? (c2 - r) / 2 : 0; };
        const uint32_t y1 = std::min(h, (cy2 + r2) / 2 + 1), x1 = std::min(w, (cx2 + r2) / 2 + 1);
        for (uint32_t y = from(cy2, r2); y < y1; ++y)
            for (uint32_t x = from(cx2, r2); x < x1; ++x) {
                // In doubled units the centre of pixel x is 2x + 1, so the test needs no
                // fractions. With cx2 = 16 and r2 = 14, pixel 0 lies 15 away and is outside, while
                // pixel 1 lies 13 away and is inside near the middle row.
                const int64_t dx = int64_t(2 * x + 1) - cx2, dy = int64_t(2 * y + 1) - cy2;
                if (dx * dx + dy * dy <= int64_t(r2) * r2) px[size_t(y) * w + x] = c;
            }
    }
    // Text centred on x = w / 2 with its top at y, each glyph pixel `scale` pixels, with a dark
    // outline so it reads on any colour.
    void text(const std::string& s, uint32_t y, uint32_t scale, uint32_t colour) {
        textAt(s, w / 2, y, scale, colour);
    }
    static uint32_t textWidth(const std::string& s, uint32_t scale) {
        // The last glyph has no gap after it, hence the subtraction: two letters at scale 6 take 2
        // * 36 - 6 = 66 pixels. Empty text returns early because 0 - scale would wrap.
        return s.empty() ? 0 : uint32_t(s.size()) * (kGlyphW + 1) * scale - scale;
    }
    // The same centred on x = centre.
    void textAt(const std::string& s, uint32_t centre, uint32_t y, uint32_t scale, uint32_t colour) {
        const uint32_t advance = (kGlyphW + 1) * scale;
        const uint32_t width = textWidth(s, scale);
        // Text too wide for its centre starts at 0 and is cut off at the right by fill. Otherwise
        // a width of 66 around centre 100 starts at 67.
        const uint32_t left = width < 2 * centre ? (2 * centre - width) / 2 : 0;
        // The whole outline is laid down first. In a single pass the outline of one glyph pixel
        // would paint over the coloured neighbours already drawn.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < s.size(); ++i) {
                const uint8_t* rows = fontGlyph(s[i]);
                // A character without a glyph draws nothing but still takes up its advance, since
                // x is computed from i.
                if (!rows) continue;
                for (uint32_t gy = 0; gy < kGlyphH; ++gy)
                    for (uint32_t gx = 0; gx < kGlyphW; ++gx) {
                        // The leftmost column of a glyph row is bit 4, the rightmost bit 0.
                        if (!(rows[gy] >> (kGlyphW - 1 - gx) & 1)) continue;
                        const uint32_t x = left + uint32_t(i) * advance + gx * scale;
                        const uint32_t top = y + gy * scale;
                        if (pass == 0)
                            fill(x - 2, top - 2, x + scale + 2, top + scale + 2, 0xFF101018u);
                        else
                            fill(x, top, x + scale, top + scale, colour);
                    }
            }
    }
};

}  // namespace

TextureImage makeSidePanelPicture(uint32_t entry, uint32_t side) {
    const SidePanelEntry& e = kSidePanelTable[entry < kSidePanelEntries ? entry : 0];
    TextureImage image;
    image.width = kSidePanelWidth;
    image.height = kSidePanelHeight;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height));
    // The canvas refers to images[0], so the image is sized before this and the vector must not be
    // resized while drawing goes on.
    Canvas c{image.width, image.height, image.images[0]};
    // Background: the character's colour, darker downwards, in bands.
    for (uint32_t y = 0; y < image.height; ++y)
        c.fill(0, y, image.width, y + 1, shade(e.colour, 85 - 45 * y / image.height));
    // A frame, thicker on the side that meets the game picture.
    c.fill(0, 0, image.width, 6, 0xFFE8E8E8u);
    c.fill(0, image.height - 6, image.width, image.height, 0xFFE8E8E8u);
    if (side == 0)
        c.fill(image.width - 10, 0, image.width, image.height, 0xFFE8E8E8u);
    else
        c.fill(0, 0, 10, image.height, 0xFFE8E8E8u);
    // Entries 0 and 1 invite the player to press start; numbering begins after them, so entry 2
    // shows NO.01.
    const bool common = entry < 2;
    c.text(side ? "2P" : "1P", 30, 6, 0xFFFFFFFFu);
    const std::string name = sidePanelName(entry);
    // Longer names drop a scale step: seven letters take 123 pixels at scale 3 instead of 164 at
    // scale 4.
    c.text(name, 120, name.size() > 6 ? 3 : 4, 0xFFFFFFFFu);
    // The initial, large.
    c.text(std::string(1, name[0]), 220, 16, tint(e.colour));
    if (common) {
        c.text("PRESS", 440, 4, 0xFFFFF060u);
        c.text("START", 480, 4, 0xFFFFF060u);
    } else {
        char number[16];
        std::snprintf(number, sizeof number, "NO.%02u", entry - 1);
        c.text(number, 440, 4, 0xFFFFFFFFu);
        c.text(sidePanelCode(entry), 490, 3, 0xFFE0E0E0u);
    }
    return image;
}

TextureImage makeOverlaySystemPicture() {
    TextureImage image;
    image.width = image.height = kOverlaySystemSize;
    // Starts fully transparent, so whatever no cell covers stays see-through.
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    Canvas c{image.width, image.height, image.images[0]};
    for (uint32_t i = 0; i < kOverlayCells; ++i) {
        const OverlayCell& e = overlayCellTable[i];
        // The status icons: a round lamp in a dark rim with a glint, green when online, red
        // otherwise.
        if (i < 4) {
            const bool online = i % 2 == 0;
            // Doubled units put the centre exactly in the middle of the cell, even for an odd
            // width. The radius stops one pixel short of the cell's side edges, and the lamp drawn
            // over it is two pixels smaller, which leaves the dark rim.
            const uint32_t cx2 = 2 * e.x + e.w, cy2 = 2 * e.y + e.h, r2 = e.w - 2;
            c.disc(cx2, cy2, r2, 0xFF101018u);
            c.disc(cx2, cy2, r2 - 4, online ? 0xFF30C040u : 0xFFD03030u);
            c.disc(cx2 - e.w / 4, cy2 - e.h / 4, e.w / 6, online ? 0xFFB0F0B0u : 0xFFF0A0A0u);
            continue;
        }
        const std::string text = e.text;
        // Uses scale 2 where the text fits with two pixels to spare: five letters are 58 wide and
        // need a cell of at least 60. Scale 1 is the floor and is used even if the text is still
        // too wide.
        uint32_t scale = 2;
        while (scale > 1 && Canvas::textWidth(text, scale) + 2 > uint32_t(e.w)) --scale;
        const uint32_t top = e.y + (e.h - kGlyphH * scale) / 2;
        c.textAt(text, e.x + e.w / 2, top, scale, 0xFFFFFFFFu);
    }
    return image;
}

TextureImage makeOverlayCountPicture(bool large) {
    const OverlayCount& k = large ? kOverlayCountHd : kOverlayCountSd;
    TextureImage image;
    image.width = k.textureW;
    image.height = k.textureH;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    Canvas c{image.width, image.height, image.images[0]};
    // The band: translucent dark with a light edge and its caption.
    c.fill(0, 0, k.bandW, k.bandH, 0xB0101020u);
    c.fill(0, 0, k.bandW, 4, 0xFFE0E0E0u);
    c.fill(0, k.bandH - 4, k.bandW, k.bandH, 0xFFE0E0E0u);
    // The caption is centred at five eighths of the band, right of its middle: x = 500 for a band
    // 800 wide.
    c.textAt("GAME ENDS IN", uint32_t(k.bandW) / 2 + uint32_t(k.bandW) / 8, large ? 100 : 60,
             large ? 6u : 3u, 0xFFFFF060u);
    for (uint32_t n = 0; n < 10; ++n) {
        const uint32_t x = k.digitX[n], y = k.digitY[n];
        const uint32_t scale = large ? 12 : 7;
        c.textAt(std::string(1, char('0' + n)), x + k.digitW / 2,
                 y + (k.digitH - kGlyphH * scale) / 2, scale, 0xFFFFFFFFu);
    }
    return image;
}

// The index in the returned vector is the file number. The generated images go in first, and the
// loop then fills only the slots still empty, so reversing the two steps would put placeholders
// where the helpers expect free slots.
std::vector<std::vector<uint8_t>> makeGameDataImages() {
    std::vector<std::vector<uint8_t>> images(kGameDataFileCount);
    addGameLogicImages(images);
    addScriptImages(images);
    // Every file nothing generates is an empty placeholder of its number.
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        std::vector<uint8_t>& image = images[i];
        if (!image.empty()) continue;
        // A placeholder is 16 bytes, the four-letter tag and three words; only the first word
        // differs from file to file.
        image = {'K', 'V', 'F', 'L'};
        putWord(image, i);
        putWord(image, 16);
        putWord(image, 0);
    }
    return images;
}

std::vector<uint8_t> buildRenderTargetFile(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    putWord(out, rRenderTargetTexture::kMagic);
    putWord(out, rRenderTargetTexture::kVersion | rRenderTargetTexture::kKind2D << 28);
    // Width sits in bits 6 to 18 and height in bits 19 to 31, so either can be at most 8191 before
    // the mask cuts it. 1280 by 768 packs to 0x18014001.
    putWord(out, 1u | (width & 0x1fff) << 6 | (height & 0x1fff) << 19);
    putWord(out, 1u | kTextureFormatArgb << 8 | rRenderTargetTexture::kRenderTargetBit);
    return out;
}

bool generateGameArchive(DataSet& set) {
    std::vector<uint8_t> common;
    const std::string path = set.hostPath(nativeFilePath(default_sound::kCommonRequestPath, "srqr"));
    // Reads the request from disk, not from memory, with a limit of 64 MiB. An empty file is
    // treated like a missing one.
    if (!os::readWholeFile(path.c_str(), 64u << 20, &common) || common.empty())
        return set.fail("game archive: the common sound request is missing");
    std::string error;
    const std::vector<uint8_t> archive =
        buildDataArchive({{default_sound::kCommonRequestPath, "rSoundRequest", &common}}, &error);
    if (archive.empty()) return set.fail("game archive: " + error);
    return set.write(kGameArchivePath, archive);
}

bool generateHostData(DataSet& set) {
    // The || chain stops at the first failed write, so later files are not attempted.
    if (!set.write(kGameDataFilePath, buildGameDataFile(makeGameDataImages())) ||
        !set.write(kRenderTargetHdPath, buildRenderTargetFile(1280, 768)) ||
        !set.write(kRenderTargetSdPath, buildRenderTargetFile(640, 480)))
        return false;
    const uint32_t version = rTexture::kVersionSrgb;
    const struct {
        const char* name;
        TextureImage image;
    } overlay[] = {{kOverlaySystemTexture, makeOverlaySystemPicture()},
                   {kOverlayCountHdTexture, makeOverlayCountPicture(true)},
                   {kOverlayCountSdTexture, makeOverlayCountPicture(false)}};
    for (const auto& o : overlay)
        if (!set.write(std::string("nativePC\\") + o.name + ".tex", buildTextureFile(o.image, version)))
            return false;
    // Starts at 1, so no picture is made for entry 0. The others get two each: side 0 is labelled
    // 1P with its thick edge on the right, side 1 is 2P with it on the left.
    for (uint32_t entry = 1; entry < kSidePanelEntries; ++entry)
        for (uint32_t side = 0; side < 2; ++side) {
            const std::string picture = "nativePC\\" + sidePanelPictureName(entry, side) + ".tex";
            if (!set.write(picture, buildTextureFile(makeSidePanelPicture(entry, side), version)))
                return false;
        }
    return true;
}

}  // namespace datagen
