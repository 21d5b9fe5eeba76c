/*
 * Appends draw commands to a fixed array of records. Each public appender claims a record through
 * one shared helper, returns at once if that yields null, and then fills in vertices, colour and
 * texture. The helper raises the count before those fields are written, so a claimed record
 * already belongs to the list. The sprite culling flag lives in the same list, and no appender
 * reads it.
 */
#include "game/logic/runtime/draw_cmd.h"

namespace {

// The next record, or null when the list is full. The words the caller does not set keep what
// the record held.
DrawCmd* append(DrawCmdList& list, uint32_t kind) {
    // With 1023 commands held, one more takes record 1023 and the count becomes 1024. After that
    // the count stops moving, so the index stays inside the array.
    if (list.draw_cmd_count >= kDrawCmdMax) return nullptr;
    DrawCmd* cmd = &list.draw_cmd[list.draw_cmd_count++];
    cmd->kind = kind;
    return cmd;
}

void setVertex(DrawCmd* cmd, uint32_t index, const float* f) {
    cmd->vertex[index] = {f[0], f[1], f[2], f[3], f[4]};
}

}  // namespace

void draw_cmd_add(DrawCmdList& list, const float vertices[20], uint32_t colour, uint32_t texture) {
    DrawCmd* cmd = append(list, kDrawCmdQuad);
    if (!cmd) return;
    for (uint32_t i = 0; i < 4; ++i) setVertex(cmd, i, vertices + 5 * i);
    cmd->colour = colour;
    cmd->texture = texture;
}

void draw_cmd_add_sprite(DrawCmdList& list, const float vertices[20], uint32_t colour,
                         uint32_t texture) {
    DrawCmd* cmd = append(list, kDrawCmdSprite);
    if (!cmd) return;
    setVertex(cmd, 0, vertices);
    setVertex(cmd, 3, vertices + 15);
    cmd->colour = colour;
    cmd->texture = texture;
}

void draw_cmd_add_rect(DrawCmdList& list, float x0, float y0, float z0, float x1, float y1, float z1,
                       float u0, float v0, float u1, float v1, uint32_t colour, uint32_t texture) {
    DrawCmd* cmd = append(list, kDrawCmdSprite);
    if (!cmd) return;
    cmd->vertex[0] = {x0, y0, z0, u0, v0};
    cmd->vertex[3] = {x1, y1, z1, u1, v1};
    cmd->colour = colour;
    cmd->texture = texture;
}

void draw_cmd_add_quad(DrawCmdList& list, const float corners[12], uint32_t colour) {
    DrawCmd* cmd = append(list, kDrawCmdFlat);
    if (!cmd) return;
    // Only positions are written, so u and v may hold leftovers from an earlier use of the record;
    // the texture is set to 0 below so that no old reference survives.
    for (uint32_t i = 0; i < 4; ++i) {
        cmd->vertex[i].x = corners[3 * i];
        cmd->vertex[i].y = corners[3 * i + 1];
        cmd->vertex[i].z = corners[3 * i + 2];
    }
    cmd->colour = colour;
    cmd->texture = 0;
}

uint32_t sprite_culling_get(const DrawCmdList& list) {
    return list.sprite_culling;
}

void sprite_culling_on(DrawCmdList& list) {
    list.sprite_culling = 1;
}

void sprite_culling_off(DrawCmdList& list) {
    list.sprite_culling = 0;
}
