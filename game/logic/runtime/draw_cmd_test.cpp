/*
 * Checks the draw-command appenders against a list that each test gets fresh. One test appends one
 * command of each form and reads the records back in order; others fill the list to its limit,
 * reuse a record to see which words survive, and toggle the culling flag. The tests read the
 * records directly, so they depend on the field layout as well as on the functions.
 */
#include "game/logic/runtime/draw_cmd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The list holds 1024 records of 160 bytes, about 160 KiB, so it sits on the heap. make_unique
// value-initialises it, so every record, the count and the flag start at zero.
class DrawCmdTest : public ::testing::Test {
protected:
    std::unique_ptr<DrawCmdList> mList = std::make_unique<DrawCmdList>();
    DrawCmdList& list() { return *mList; }
};

// The x values are 1, 4, 7 and 10 and the v values 0.2, 0.4, 0.6 and 0.8, so a vertex copied from
// the wrong offset shows up as a wrong number.
constexpr float kVertices[20] = {1, 2, 3, 0.1f, 0.2f,  4,  5,  6,  0.3f, 0.4f,
                                 7, 8, 9, 0.5f, 0.6f, 10, 11, 12, 0.7f, 0.8f};

TEST_F(DrawCmdTest, EachAppenderWritesItsKindAndWords) {
    draw_cmd_add(list(), kVertices, 0xFF102030, 0x00020005);
    draw_cmd_add_sprite(list(), kVertices, 0x80FFFFFF, 7);
    draw_cmd_add_rect(list(), 10, 20, 30, 40, 50, 60, 0.25f, 0.5f, 0.75f, 1.0f, 0x11223344, 9);
    // Strip order here runs down the left edge, (0,0) then (0,10), and then down the right edge,
    // (10,0) then (10,10), with every z at 5.
    const float corners[12] = {0, 0, 5, 0, 10, 5, 10, 0, 5, 10, 10, 5};
    draw_cmd_add_quad(list(), corners, 0xFF00FF00);
    ASSERT_EQ(list().draw_cmd_count, 4u);

    const DrawCmd& quad = list().draw_cmd[0];
    EXPECT_EQ(quad.kind, kDrawCmdQuad);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quad.vertex[i].x, kVertices[5 * i]);
        EXPECT_EQ(quad.vertex[i].v, kVertices[5 * i + 4]);
    }
    EXPECT_EQ(quad.colour, 0xFF102030u);
    EXPECT_EQ(quad.texture, 0x00020005u);

    const DrawCmd& sprite = list().draw_cmd[1];
    EXPECT_EQ(sprite.kind, kDrawCmdSprite);
    EXPECT_EQ(sprite.vertex[0].x, 1.0f);
    EXPECT_EQ(sprite.vertex[3].x, 10.0f);
    EXPECT_EQ(sprite.vertex[3].v, 0.8f);

    const DrawCmd& rect = list().draw_cmd[2];
    EXPECT_EQ(rect.kind, kDrawCmdSprite);
    EXPECT_EQ(rect.vertex[0].z, 30.0f);
    EXPECT_EQ(rect.vertex[0].u, 0.25f);
    EXPECT_EQ(rect.vertex[3].x, 40.0f);
    EXPECT_EQ(rect.vertex[3].v, 1.0f);
    EXPECT_EQ(rect.texture, 9u);

    const DrawCmd& flat = list().draw_cmd[3];
    EXPECT_EQ(flat.kind, kDrawCmdFlat);
    EXPECT_EQ(flat.vertex[2].x, 10.0f);
    EXPECT_EQ(flat.vertex[3].y, 10.0f);
    EXPECT_EQ(flat.vertex[3].z, 5.0f);
    EXPECT_EQ(flat.texture, 0u);
}

// The 1025th command of a frame and every later one are dropped; the first 1024 stay.
TEST_F(DrawCmdTest, FullListDropsLaterCommands) {
    // The loop index goes in as the colour, so each record can be told apart: record 1023 must
    // still hold colour 1023 after the three surplus appends, not 0xDEAD.
    for (uint32_t i = 0; i < kDrawCmdMax; ++i)
        draw_cmd_add_rect(list(), float(i), 0, 0, 1, 1, 0, 0, 0, 1, 1, i, 1);
    draw_cmd_add(list(), kVertices, 0xDEAD, 1);
    draw_cmd_add_sprite(list(), kVertices, 0xDEAD, 1);
    const float corners[12] = {};
    draw_cmd_add_quad(list(), corners, 0xDEAD);
    EXPECT_EQ(list().draw_cmd_count, kDrawCmdMax);
    EXPECT_EQ(list().draw_cmd[kDrawCmdMax - 1].colour, kDrawCmdMax - 1);
    EXPECT_EQ(list().draw_cmd[0].vertex[0].x, 0.0f);
}

// A kind-1 command keeps whatever its middle vertices held before.
TEST_F(DrawCmdTest, SpriteKeepsTheMiddleVerticesOfTheRecord) {
    draw_cmd_add(list(), kVertices, 0, 0);
    // Setting the count back to 0 makes the next append reuse record 0, which still holds the
    // vertices of the textured quad. The middle vertices of the new block start at 200 and 300, so
    // reading 4 and 7 below proves they were not copied.
    list().draw_cmd_count = 0;
    const float other[20] = {100, 0, 0, 0, 0, 200, 201, 202, 203, 204,
                             300, 301, 302, 303, 304, 400, 0, 0, 0, 0};
    draw_cmd_add_sprite(list(), other, 0, 0);
    const DrawCmd& cmd = list().draw_cmd[0];
    EXPECT_EQ(cmd.vertex[0].x, 100.0f);
    EXPECT_EQ(cmd.vertex[3].x, 400.0f);
    EXPECT_EQ(cmd.vertex[1].x, 4.0f);
    EXPECT_EQ(cmd.vertex[2].x, 7.0f);
}

TEST_F(DrawCmdTest, SpriteCullingFlag) {
    EXPECT_EQ(sprite_culling_get(list()), 0u);
    sprite_culling_on(list());
    EXPECT_EQ(sprite_culling_get(list()), 1u);
    sprite_culling_off(list());
    EXPECT_EQ(sprite_culling_get(list()), 0u);
}

}  // namespace
