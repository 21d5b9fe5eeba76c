// The frame's draw-command list: everything the game logic shows leaves it as one of these
// commands, a textured or flat quad in game-screen pixels (384 x 224, origin top left) with a
// depth, a colour and a texture reference. The game area empties the list before every game
// frame; the game screen unit draws it after the frame, larger depths first.
//
// Records keep their 160-byte layout: words 23-39 are the game screen unit's work area.
// Plain data of the game state; game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kDrawCmdMax = 1024;

enum DrawCmdKind : uint32_t {
    kDrawCmdQuad = 0,    // four textured vertices
    kDrawCmdSprite = 1,  // textured axis-aligned rectangle: vertex 0 top left, vertex 3 bottom right
    kDrawCmdFlat = 2,    // untextured quad
};

struct DrawCmdVertex {
    float x, y, z, u, v;
};

// Work area of the game screen unit: the texture page, each vertex's surface position and its
// texel coordinates (0-32767 across a page).
struct DrawCmdWork {
    uint32_t page;
    int32_t sx[4];
    int32_t sy[4];
    int32_t tu[4];
    int32_t tv[4];
};

struct DrawCmd {
    uint32_t kind;
    DrawCmdVertex vertex[4];  // triangle-strip order: 0 and 1 share one edge, 2 and 3 the other
    uint32_t colour;          // 0xAARRGGBB
    uint32_t texture;         // low 16 bits the texture slot, high 16 bits the palette slot
    DrawCmdWork work;
};
static_assert(sizeof(DrawCmd) == 160);
static_assert(offsetof(DrawCmd, colour) == 21 * 4);
static_assert(offsetof(DrawCmd, texture) == 22 * 4);
static_assert(offsetof(DrawCmd, work) == 23 * 4);

struct DrawCmdList {
    DrawCmd draw_cmd[kDrawCmdMax];
    uint32_t draw_cmd_count = 0;
    uint32_t sprite_culling = 0;
};

// The appenders drop the command silently when the list is full.
// Twenty floats: four vertices of x, y, z, u, v; then the colour and the texture reference.
void draw_cmd_add(DrawCmdList& list, const float vertices[20], uint32_t colour, uint32_t texture);
// The same block; only vertex 0 (floats 0-4) and vertex 3 (floats 15-19) are taken.
void draw_cmd_add_sprite(DrawCmdList& list, const float vertices[20], uint32_t colour,
                         uint32_t texture);
// A textured rectangle from its two corners.
void draw_cmd_add_rect(DrawCmdList& list, float x0, float y0, float z0, float x1, float y1, float z1,
                       float u0, float v0, float u1, float v1, uint32_t colour, uint32_t texture);
// A flat quad: four corners of x, y, z in strip order.
void draw_cmd_add_quad(DrawCmdList& list, const float corners[12], uint32_t colour);

uint32_t sprite_culling_get(const DrawCmdList& list);
void sprite_culling_on(DrawCmdList& list);
void sprite_culling_off(DrawCmdList& list);
