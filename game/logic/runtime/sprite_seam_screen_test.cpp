// Scaled sprites drawn by the game screen unit on the headless device over the generated data: a
// cell's edge shows the cell's own texels, not those the unit packed next to it.
//
// The arrow of the test bank is a body cell (32 x 16: a red outline at its left column and its
// top and bottom rows, green inside) and a head cell (yellow). A blue checker cell drawn first
// is packed right before the body, so a texel taken from outside the body shows blue.
#include <gtest/gtest.h>

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/state/game_state.h"

namespace {

using gpu::Rgba8;

class SpriteSeamScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_EQ(data_bank_load(1, 3), 1);
        gfx_group_load(17);
        pal_defaults();
        // Row 0: the body's inside green, its outline (63) red, the head (40-47) yellow, the
        // checker (10 and 50) blue.
        for (uint32_t i = 1; i < 64; ++i) {
            const bool blue = i == 10 || i == 50, red = i == 63, yellow = i >= 40 && i <= 47;
            gs().pal_ram_b[0][i] = runtime_test::paletteColour(red || yellow ? 255 : 0,
                                                               blue || red ? 0 : 255, blue ? 255 : 0);
        }
        pal_upload_b(0, 1);
        frame();
    }
    static ObjWork object(uint16_t sprite, int16_t x, int16_t y, uint8_t zoom, uint8_t facing) {
        ObjWork o{};
        o.disp_mode = 1;
        o.kind = 16;
        o.gfx_group = 17;
        o.frame.sprite = sprite;
        o.disp_x = x;
        o.disp_y = y;
        o.prio = 40;
        o.facing = facing;
        if (zoom) {
            o.zoom_on = 1;
            o.zoom_x = o.zoom_y = zoom;
        }
        return o;
    }
    // The checker, then the arrow; the picture and the arrow body's screen rectangle.
    std::vector<Rgba8> draw(uint8_t zoom, uint8_t facing, RenderItem* body) {
        io().draw.draw_cmd_count = 0;
        render_items_reset();
        ObjWork checker = object(test_sprite::kChecker, 300, 30, 0, 0);
        ObjWork arrow = object(test_sprite::kArrow, 150, 100, zoom, facing);
        disp_obj_screen(&checker);
        const uint32_t first = gs().render_item_count;
        disp_obj_screen(&arrow);
        *body = gs().render_items[first];
        render_items_flush();
        return gamePicture();
    }
};

// Red over the black backdrop: a scaled edge may be blended toward the texture's clear texels
// (darker), but not toward another cell's colour.
bool red(const Rgba8& p) {
    return p.r > 96 && 2 * p.g < p.r && 2 * p.b < p.r;
}

bool green(const Rgba8& p) {
    return p.g > 160 && p.r < 96 && p.b < 96;
}

struct SeamCase {
    const char* name;
    uint8_t zoom;  // 0: scale 1; 95: 1.5; 127: 2
    uint8_t facing;
    int32_t scale2;  // screen pixels per two texels
};

TEST_F(SpriteSeamScreen, CellEdgesShowTheCellsOwnTexels) {
    const SeamCase cases[] = {
        {"scale 1", 0, 0, 2},           {"scale 1, mirrored", 0, 1, 2},
        {"scale 1.5", 95, 0, 3},        {"scale 1.5, mirrored", 95, 1, 3},
        {"scale 2", 127, 0, 4},         {"scale 2, mirrored", 127, 1, 4},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItem body{};
        const std::vector<Rgba8> px = draw(c.zoom, c.facing, &body);
        ASSERT_EQ(px.size(), 384u * 224u);
        const int32_t x0 = int32_t(body.x0), x1 = int32_t(body.x1);
        const int32_t y0 = int32_t(body.y0), y1 = int32_t(body.y1);
        ASSERT_EQ(x1 - x0, 32 * c.scale2 / 2);
        ASSERT_EQ(y1 - y0, 16 * c.scale2 / 2);
        auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * 384 + size_t(x)]; };
        // The outline column: the body's left edge, its right edge when mirrored.
        const int32_t outline = c.facing ? x1 - 1 : x0;
        const int32_t inside = c.facing ? x1 - 1 - c.scale2 : x0 + c.scale2;
        for (int32_t y = y0 + c.scale2; y < y1 - c.scale2; ++y) {
            EXPECT_TRUE(red(at(outline, y))) << "outline at row " << y - y0;
            EXPECT_TRUE(green(at(inside, y))) << "inside at row " << y - y0;
        }
        // The outline rows at the top and bottom, the last texel row included.
        for (int32_t x = x0 + c.scale2; x < x1 - c.scale2; ++x) {
            EXPECT_TRUE(red(at(x, y0))) << "top row at column " << x - x0;
            EXPECT_TRUE(red(at(x, y1 - 1))) << "bottom row at column " << x - x0;
        }
        // At scale 1 every pixel is one texel, unblended: the outline is the palette's red.
        if (c.zoom == 0) {
            const Rgba8 ink = at(outline, (y0 + y1) / 2);
            EXPECT_EQ(ink.r, 255);
            EXPECT_EQ(ink.g, 0);
            EXPECT_EQ(ink.b, 0);
        }
    }
}

// Drawn larger, a cell's outermost pixels are its own edge texels: unfiltered with the checker
// packed before the body or with the head after it. The left column and the top and bottom rows
// are pure red, the right column pure green, and no pixel over the first or last two texel
// columns holds any blue (the body's own blue is its tenth column).
TEST_F(SpriteSeamScreen, MagnifiedCellEdgesAreTheirEdgeTexels) {
    const SeamCase cases[] = {
        {"scale 1.5", 95, 0, 3},  {"scale 1.5, mirrored", 95, 1, 3},
        {"scale 2", 127, 0, 4},   {"scale 2, mirrored", 127, 1, 4},
        {"scale 3", 191, 0, 6},   {"scale 3, mirrored", 191, 1, 6},
    };
    auto is = [](const Rgba8& p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderItem body{};
        const std::vector<Rgba8> px = draw(c.zoom, c.facing, &body);
        ASSERT_EQ(px.size(), 384u * 224u);
        const int32_t x0 = int32_t(body.x0), x1 = int32_t(body.x1);
        const int32_t y0 = int32_t(body.y0), y1 = int32_t(body.y1);
        ASSERT_EQ(x1 - x0, 32 * c.scale2 / 2);
        ASSERT_EQ(y1 - y0, 16 * c.scale2 / 2);
        auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * 384 + size_t(x)]; };
        const int32_t outline = c.facing ? x1 - 1 : x0;
        const int32_t open = c.facing ? x0 : x1 - 1;
        for (int32_t y = y0; y < y1; ++y) {
            EXPECT_TRUE(is(at(outline, y), 255, 0, 0)) << "outline column at row " << y - y0;
            for (int32_t x = 0; x < c.scale2; ++x) {
                EXPECT_EQ(at(x0 + x, y).b, 0) << "blue at " << x << "," << y - y0;
                EXPECT_EQ(at(x1 - 1 - x, y).b, 0) << "blue at " << x1 - 1 - x - x0 << "," << y - y0;
            }
        }
        for (int32_t y = y0 + c.scale2; y < y1 - c.scale2; ++y)
            EXPECT_TRUE(is(at(open, y), 0, 255, 0)) << "open column at row " << y - y0;
        for (int32_t x = x0; x < x1; ++x) {
            EXPECT_TRUE(is(at(x, y0), 255, 0, 0)) << "top row at column " << x - x0;
            EXPECT_TRUE(is(at(x, y1 - 1), 255, 0, 0)) << "bottom row at column " << x - x0;
        }
    }
}

}  // namespace
