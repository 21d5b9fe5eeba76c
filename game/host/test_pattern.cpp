#include "game/host/test_pattern.h"

#include <cstring>

namespace host_test {

PatternTextures::PatternTextures() {
    // Slot 1: 128 x 128 16-bit, four coloured quadrants with a white grid every 16 texels.
    mPixels[1].resize(128 * 128 * 2);
    auto* t = reinterpret_cast<uint16_t*>(mPixels[1].data());
    const uint16_t quadrant[4] = {rgb555(230, 60, 50), rgb555(60, 200, 80), rgb555(60, 110, 230),
                                  rgb555(240, 210, 40)};
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            t[y * 128 + x] = (x % 16 == 0 || y % 16 == 0) ? rgb555(250, 250, 250)
                                                          : quadrant[(y / 64) * 2 + x / 64];
    mSlots[1] = {128, 128, 2, mPixels[1].data()};
    // Slot 2: 64 x 64 8-bit, diagonal bands through palette 1 (a rainbow ramp).
    mPixels[2].resize(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) mPixels[2][y * 64 + x] = uint8_t((x + y) * 2);
    mSlots[2] = {64, 64, 4, mPixels[2].data()};
    mPalettes[1].resize(256);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t p = i % 128, s = p * 6;  // six ramps of about 21 steps
        const uint32_t f = (s % 128) * 2;
        const uint32_t rgb[6][3] = {{255, f, 0},     {255 - f, 255, 0}, {0, 255, f},
                                    {0, 255 - f, 255}, {f, 0, 255},     {255, 0, 255 - f}};
        const auto& c = rgb[(s / 128) % 6];
        mPalettes[1][i] = rgb555(c[0], c[1], c[2]);
    }
    // Slot 3: 32 x 32 4-bit, a ring pattern through palette 2 (greys), index 0 transparent.
    mPixels[3].assign(32 * 32 / 2, 0);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        const int x = int(i % 32) - 16, y = int(i / 32) - 16;
        const uint8_t n = uint8_t(((x * x + y * y) / 24) % 16);
        mPixels[3][i / 2] |= uint8_t(i & 1 ? n << 4 : n);
    }
    mSlots[3] = {32, 32, 5, mPixels[3].data()};
    mPalettes[2].resize(16);
    for (uint32_t i = 0; i < 16; ++i) mPalettes[2][i] = i ? rgb555(i * 16, i * 16, 255 - i * 8) : 0;
}

const GameTextureSlot* PatternTextures::getTextureSlot(uint32_t slot) const {
    return slot >= 1 && slot <= 3 ? &mSlots[slot] : nullptr;
}

const uint16_t* PatternTextures::getPalette(uint32_t slot) const {
    return slot >= 1 && slot <= 2 ? mPalettes[slot].data() : nullptr;
}

void fillPattern(DrawCmdList& list, uint32_t frame) {
    list.draw_cmd_count = 0;
    auto flat = [&](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        const float c[12] = {x0, y0, z, x0, y1, z, x1, y0, z, x1, y1, z};
        draw_cmd_add_quad(list, c, colour);
    };
    // Back: a dark blue field and a row of grey bars (flat quads, kind 2).
    flat(0, 0, 384, 224, 100, 0xFF182040);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t g = 32 + i * 28;
        flat(8 + 46.0f * float(i), 200, 48 + 46.0f * float(i), 216, 90, 0xFF000000 | g * 0x010101u);
    }
    // Sprites (kind 1): quadrants of slot 1 as sub-rectangles, one flipped.
    draw_cmd_add_rect(list, 8, 8, 50, 72, 72, 50, 0, 0, 0.5f, 0.5f, 0xFFFFFFFF, 1);
    draw_cmd_add_rect(list, 80, 8, 50, 144, 72, 50, 1.0f, 0, 0.5f, 0.5f, 0xFFFFFFFF, 1);
    draw_cmd_add_rect(list, 8, 80, 50, 136, 208 - 16, 50, 0, 0, 1, 0.875f, 0xFFFFFFFF, 1);
    // 8-bit and 4-bit textures through their palettes.
    draw_cmd_add_rect(list, 160, 8, 40, 224, 72, 40, 0, 0, 1, 1, 0xFFFFFFFF, 2 | 1u << 16);
    draw_cmd_add_rect(list, 232, 8, 40, 296, 72, 40, 0, 0, 1, 1, 0xFFFFFFFF, 3 | 2u << 16);
    // A skewed quad (kind 0) of the whole 8-bit texture, tinted.
    const float skew[20] = {180, 90, 30, 0, 0,   160, 180, 30, 0, 1,
                            290, 100, 30, 1, 0, 270, 190, 30, 1, 1};
    draw_cmd_add(list, skew, 0xFFFFC0C0, 2 | 1u << 16);
    // Depth order: a red square listed first but nearer (z 10) over a green one listed later
    // (z 20); a translucent white bar nearest of all.
    flat(310, 90, 360, 140, 10, 0xFFE03030);
    flat(330, 110, 376, 170, 20, 0xFF30C040);
    flat(300 - float(frame % 32), 150, 380, 160, 5, 0x80FFFFFF);
    // A command of an unknown kind is counted but never drawn.
    flat(0, 0, 384, 224, 1, 0xFFFF00FF);
    list.draw_cmd[list.draw_cmd_count - 1].kind = 7;
}

}  // namespace host_test
