/*
 * Places game objects on screen, keeps the matrices they are placed with, and holds a depth-sorted
 * list of box quads and shadows until it is flushed. A display call settles an object's attribute
 * and visibility, then passes it to the renderer of its graphics group, while boxes and shadows
 * wait in the list for `quad_list_flush`. All of it works on shared game state: the current
 * matrix, the depth table, the quad list and scratch objects. `display_objects_setup` and
 * `depth_table_init` have to run before objects are drawn, and a queued object must stay alive
 * until the flush.
 */
#include "game/logic/runtime/display.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Row 0 and column 0 are plain white. Elsewhere the level falls by 0x11 a column, from 0xEE in
// column 1 to 0 in column 15, and the row picks the channels that follow it: all three in row 1,
// all but blue in row 2, all but green in row 3, all but red in row 4. Row 2, column 5 gives level
// 0xAA and so 0x00AAAAFF.
constexpr uint32_t tintColour(uint32_t row, uint32_t column) {
    if (row == 0 || column == 0) return 0x00FFFFFF;
    const uint32_t level = 0x11 * (15 - column);
    const uint32_t r = (row == 1 || row == 2 || row == 3) ? level : 0xFF;
    const uint32_t g = (row == 1 || row == 2 || row == 4) ? level : 0xFF;
    const uint32_t b = (row == 1 || row == 3 || row == 4) ? level : 0xFF;
    return r << 16 | g << 8 | b;
}

// The top byte of `colour` is the alpha. `flags` must contain 0x20, or `quad_add_flagged` drops
// the quad.
struct BoxColour {
    uint32_t colour;
    uint32_t flags;
};
constexpr BoxColour kBoxColour[4] = {{0xFF000000, 0x60}, {0x90000000, 0x60}, {0x00555555, 0x60}, {0x00FFFFFF, 0x60}};

// Shadow sizes to take off, indexed by a quarter of the object's height above its shadow.
// `disp_shadow` handles quarters of 64 and up itself.
constexpr uint8_t kShadowShrink[64] = {0,  1,  2,  3,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  7,  7,
                                       8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 10, 11, 11, 11,
                                       11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13,
                                       13, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15};

constexpr float kItemDepthStep = 1.52587890625e-05f;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Plane 0: the game screen with y upward from its bottom edge, as the stage planes show it.
const float kScreenPlane[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, float(kScreenHeight), 0, 1};

// A null matrix argument means the shared current matrix, so callers can work on it without naming
// it.
float* mtx(float* m) {
    return m ? m : gs().cur_matrix;
}

// Display mode 2 shows the object on alternate frames; two objects whose `blink_phase` differs by
// one take turns.
bool blinkHidden(const ObjWork* obj) {
    return obj->disp_mode == 2 && ((obj->blink_phase + gs().frame_counter) & 1);
}

// Zero means no override. `attr_over1` is applied last, so it wins when both are set.
void applyOverrides(ObjWork* obj) {
    if (obj->attr_over2) obj->draw_attr = obj->attr_over2;
    if (obj->attr_over1) obj->draw_attr = obj->attr_over1;
}

// Transforms two opposite corners and builds the other two from their coordinates, which holds as
// long as the current matrix scales and moves but does not rotate. A negative width, as a mirrored
// box has, just swaps the sides.
void disp_box_quad(ObjWork* obj, float x, float y, float w, float h, uint32_t colour, uint32_t flags) {
    const float in[6] = {x, y, 0, x + w, y + h, 0};
    float out[6];
    mtx_transform_points(nullptr, in, out, 2);
    const float quad[12] = {out[0], out[1], out[2], out[3], out[1], out[2],
                            out[0], out[4], out[5], out[3], out[4], out[5]};
    quad_add_flagged(quad, 4, gs().depth_table[obj->prio & 127], flags, colour);
}

// A record drawn this frame: told to the observer when one is set.
int32_t drawn(const ObjWork* obj) {
    gs().disp_last_drawn = obj;
    if (gs().disp_observer) gs().disp_observer(obj);
    return kDispDrawn;
}

// Queues a box in the quad list, with its border layers, instead of drawing it at once. With the
// display off it still reports drawn, but the observer is not told.
int32_t boxDraw(ObjWork* obj, int32_t offset) {
    if (gs().disp_off) return kDispDrawn;
    if (obj->disp_mode == 0) return kDispHidden;
    const BoxColour& row = kBoxColour[obj->base_attr & 3];
    uint32_t colour = row.colour;
    // A zero `alpha` keeps the alpha of the colour row; another value replaces it.
    if (obj->alpha) colour = (colour & 0x00FFFFFF) | uint32_t(obj->alpha & 0xFF) << 24;
    if (obj->disp_mode == 2) {
        const uint8_t a = uint8_t(obj->alpha);
        const uint8_t c = uint8_t(gs().blink_clock);
        uint8_t value = uint8_t(colour >> 24);
        // Here `blink_phase` selects a triangle wave added to the object's alpha, peaking at 64,
        // 128 or 32 over 128, 256 or 64 clock steps. In phase 0 with alpha 100, clock 63 gives
        // 163, clock 64 gives 164 and clock 65 gives 163. The sums are taken modulo 256, so
        // subtracting 128 in phase 1 equals adding it.
        switch (obj->blink_phase) {
        case 0: value = (c & 0x40) ? uint8_t(a - (c & 0x3F) + 64) : uint8_t(a + (c & 0x3F)); break;
        case 1: value = (c & 0x80) ? uint8_t(a - (c & 0x7F) - 128) : uint8_t(a + (c & 0x7F)); break;
        case 2: value = (c & 0x20) ? uint8_t(a - (c & 0x1F) + 32) : uint8_t(a + (c & 0x1F)); break;
        default: break;
        }
        colour = (colour & 0x00FFFFFF) | uint32_t(value) << 24;
    }
    obj_set_transform(obj, offset);
    const float d = obj->facing == 0 ? 1.0f : -1.0f;
    disp_box_quad(obj, d * obj->box_x, obj->box_y, d * obj->box_w, obj->box_h, colour, row.flags);
    // Each step adds two overlapping quads, one wider and shorter than the box, one narrower and
    // taller, giving stepped corners. Step 0 widens by 2 a side and trims 2 from top and bottom,
    // then does the reverse; step 2 reaches out 6 and trims 8, because the trim doubles while the
    // reach grows by 2.
    for (int32_t i = 0; i < obj->data_no; ++i) {
        const int32_t e = 1 << (i + 1);
        disp_box_quad(obj, d * (obj->box_x - 2 * i - 2), float(obj->box_y + e), d * (obj->box_w + 4 * i + 4),
                      float(obj->box_h - 2 * e), colour, row.flags);
        disp_box_quad(obj, d * (obj->box_x + e), float(obj->box_y - 2 * i - 2), d * (obj->box_w - 2 * e),
                      float(obj->box_h + 4 * i + 4), colour, row.flags);
    }
    // Keeps the depth after the plane's transform for this priority. Later draws of the same
    // priority start from it until `depth_table_reset`.
    gs().depth_table[obj->prio & 127] = gs().cur_matrix[14];
    return drawn(obj);
}

}  // namespace

const uint32_t tint_table[5][16] = {
#define JX_TINT_ROW(r)                                                                                       \
    {tintColour(r, 0),  tintColour(r, 1),  tintColour(r, 2),  tintColour(r, 3),  tintColour(r, 4),           \
     tintColour(r, 5),  tintColour(r, 6),  tintColour(r, 7),  tintColour(r, 8),  tintColour(r, 9),           \
     tintColour(r, 10), tintColour(r, 11), tintColour(r, 12), tintColour(r, 13), tintColour(r, 14),          \
     tintColour(r, 15)}
    JX_TINT_ROW(0), JX_TINT_ROW(1), JX_TINT_ROW(2), JX_TINT_ROW(3), JX_TINT_ROW(4),
#undef JX_TINT_ROW
};

// ---- Matrices ----------------------------------------------------------------------------------

void mtx_identity(float* m) {
    std::memcpy(mtx(m), kIdentity, sizeof kIdentity);
}

// `v[3]` lands in the matrix's last element, so pass 1 there for a plain translation. `out` is
// written directly and may not be null.
void mtx_translation(float* out, const float v[4]) {
    std::memcpy(out, kIdentity, sizeof kIdentity);
    std::memcpy(out + 12, v, 4 * sizeof(float));
}

void mtx_store(float* dst) {
    std::memcpy(dst, gs().cur_matrix, sizeof gs().cur_matrix);
}

// `memmove` lets source and destination be the same matrix, such as the current one loaded into
// itself.
void mtx_load(float* dst, const float* src) {
    std::memmove(mtx(dst), src, sizeof gs().cur_matrix);
}

// Computes a = b * a. Points are row vectors, so `b` acts on a point first and the old `a` after
// it. The sum is built in a separate array because writing into `a` would spoil elements still to
// be read, also when `a` and `b` are the same matrix.
void mtx_multiply(float* a, const float* b) {
    a = mtx(a);
    b = b ? b : gs().cur_matrix;
    float out[16];
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            float sum = 0;
            for (uint32_t k = 0; k < 4; ++k) sum += b[i * 4 + k] * a[k * 4 + j];
            out[i * 4 + j] = sum;
        }
    std::memcpy(a, out, sizeof out);
}

void mtx_transform_point(const float* m, const float in[3], float out[3]) {
    mtx_transform_points(m, in, out, 1);
}

// Takes `n` packed x, y, z triples. A whole point is read before it is written, so `in` and `out`
// may be the same array. The translation sits in elements 12 to 14.
void mtx_transform_points(const float* m, const float* in, float* out, uint32_t n) {
    const float* t = m ? m : gs().cur_matrix;
    for (uint32_t p = 0; p < n; ++p) {
        const float x = in[3 * p], y = in[3 * p + 1], z = in[3 * p + 2];
        out[3 * p] = x * t[0] + y * t[4] + z * t[8] + t[12];
        out[3 * p + 1] = x * t[1] + y * t[5] + z * t[9] + t[13];
        out[3 * p + 2] = x * t[2] + y * t[6] + z * t[10] + t[14];
    }
}

// Both in place: the same sums as mtx_multiply with a scale or translation matrix.
void mtx_scale(float* m, float sx, float sy, float sz) {
    m = mtx(m);
    const float s[3] = {sx, sy, sz};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 4; ++j) m[i * 4 + j] = s[i] * m[i * 4 + j];
}

void mtx_translate(float* m, float x, float y, float z) {
    m = mtx(m);
    for (uint32_t j = 0; j < 4; ++j) m[12 + j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
}

// ---- Quad list ---------------------------------------------------------------------------------

void quad_list_reset() {
    // Old entries stay in the array; `quad_list_add` clears a slot before it uses it again.
    gs().quad_head = -1;
    gs().quad_count = 0;
}

uint32_t quad_list_count() {
    return gs().quad_count;
}

// Inserts in falling depth order, so the greatest depth is drawn first. Equal depths keep the
// order they were added in: depths 0.5, 0.2 and 0.5 come out as first, third, second. Returns 0
// and adds nothing when the list is full.
int32_t quad_list_add(const float* vertices, float depth, uintptr_t value, uint32_t kind) {
    if (gs().quad_count >= kQuadListMax) return 0;
    const int32_t index = int32_t(gs().quad_count);
    DisplayQuad& entry = gs().quad_entries[index];
    entry = DisplayQuad{};
    // Kind 0 copies four vertices and flattens them to one depth, with a colour in `value`. Other
    // kinds hold an object pointer in `value` and need just a y offset and a depth, both kept in
    // the first vertex.
    if (kind == 0) {
        std::memcpy(entry.vertex, vertices, sizeof entry.vertex);
        for (auto& v : entry.vertex) v[2] = depth;
    } else {
        entry.vertex[0][1] = vertices ? vertices[1] : 0;
        entry.vertex[0][2] = depth;
    }
    entry.value = value;
    entry.kind = kind;
    entry.next = -1;
    if (gs().quad_head < 0) {
        gs().quad_head = index;
    } else if (depth > gs().quad_entries[gs().quad_head].vertex[0][2]) {
        entry.next = gs().quad_head;
        gs().quad_head = index;
    } else {
        int32_t at = gs().quad_head;
        while (gs().quad_entries[at].next >= 0 &&
               !(depth > gs().quad_entries[gs().quad_entries[at].next].vertex[0][2]))
            at = gs().quad_entries[at].next;
        entry.next = gs().quad_entries[at].next;
        gs().quad_entries[at].next = index;
    }
    ++gs().quad_count;
    return 1;
}

// The vertex count is ignored; `quad` must hold four x, y, z vertices. Without flag 0x20 the
// result is 0, the same as for a full list.
int32_t quad_add_flagged(const float* quad, uint32_t, float depth, uint32_t flags, uint32_t colour) {
    if (!(flags & 0x20)) return 0;
    return quad_list_add(quad, depth, colour, 0);
}

// Shadows are worked out here from the object as it is now, not as it was when queued. The list is
// emptied afterwards, so a second flush draws nothing.
void quad_list_flush() {
    DrawCmdList& draw = game_host().draw;
    for (int32_t at = gs().quad_head; at >= 0; at = gs().quad_entries[at].next) {
        const DisplayQuad& entry = gs().quad_entries[at];
        if (entry.kind == 0) draw_cmd_add_quad(draw, &entry.vertex[0][0], uint32_t(entry.value));
        else disp_shadow(reinterpret_cast<ObjWork*>(entry.value), int32_t(entry.vertex[0][1]));
    }
    quad_list_reset();
}

// Repacks four vertices of six words into five, dropping the colour word. The first vertex's
// colour serves the whole quad; it is copied as bits because the float slot holds an integer
// pattern.
void sprite_submit(const float quad[24], int32_t texture) {
    float block[20];
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t k = 0; k < 5; ++k) block[v * 5 + k] = quad[v * 6 + k];
    uint32_t colour;
    std::memcpy(&colour, &quad[5], sizeof colour);
    ppg_draw_quad(block, colour, nullptr, texture, -1);
}

void sprite_submit_rect(const float rect[12], int32_t texture) {
    // Two corners of {x, y, z, u, v} and the colour word.
    const DrawCmdList& draw = game_host().draw;
    // The test takes the first corner as the one with the smaller x and y. A rectangle is dropped
    // when it lies wholly past one screen edge.
    if (sprite_culling_get(draw) &&
        (rect[0] >= kScreenWidth || rect[5] < 0 || rect[1] >= kScreenHeight || rect[6] < 0))
        return;
    // The corners go to vertices 0 and 3; vertices 1 and 2 stay zero.
    float block[20] = {};
    std::memcpy(block, rect, 5 * sizeof(float));
    std::memcpy(block + 15, rect + 5, 5 * sizeof(float));
    uint32_t colour;
    std::memcpy(&colour, &rect[10], sizeof colour);
    ppg_draw_sprite(block, colour, nullptr, texture, -1);
}

void group_palette_select(int32_t n) {
    ppg_palette_select(nullptr, n);
}

int32_t texture_upload(int32_t page, const uint8_t* pixels, uint32_t slot, uint32_t size) {
    ppg_cell_write(nullptr, page, pixels, slot, size);
    return 1;
}

// ---- Object display ----------------------------------------------------------------------------

void depth_table_init() {
    for (uint32_t p = 0; p < 128; ++p)
        gs().depth_base[p] = float(1 + 512 * p) * 1.5259021893143654e-05f;
    depth_table_reset();
}

void depth_table_reset() {
    std::memcpy(gs().depth_table, gs().depth_base, sizeof gs().depth_table);
}

// Replaces the current matrix. Layers from 1 to `kPlanes` use their stage plane; any other value
// falls back to the screen plane, which also keeps the index in range.
void obj_set_transform(ObjWork* obj, int32_t y_offset) {
    const int32_t plane = obj->bg_layer;
    if (plane >= 1 && plane <= int32_t(kPlanes))
        mtx_load(nullptr, gs().bg_matrix[plane - 1]);
    else mtx_load(nullptr, kScreenPlane);
    mtx_translate(nullptr, obj->disp_x, float(obj->disp_y + y_offset),
                  gs().depth_table[obj->prio & 127]);
    // Scaling comes after the translation in the code but acts on points first, so the object
    // zooms about its own origin. A zoom of 63 is full size, 127 is double and 0 is 1/64. The z
    // factor of 1 leaves the depth alone.
    if (obj->zoom_on) mtx_scale(nullptr, (obj->zoom_x + 1) / 64.0f, (obj->zoom_y + 1) / 64.0f, 1.0f);
}

// Objects tied to an owner borrow a row from the owner's block of eight: with owner number 1, kind
// 32 gets row 8, kind 64 row 9, and numbers 147 and 148 row 12. Without an owner, or with a
// different base attribute for kinds 32 and 64, the object's own attribute is used. Kind 1 also
// calls `pal_copy_row` for its row, 0 or 8, before returning it.
int32_t kind17_pal_row(ObjWork* obj) {
    const ObjWork* owner = obj->owner;
    switch (obj->kind) {
    case 1: {
        const int32_t row = (obj->number & 1) * 8;
        pal_copy_row(uint32_t(obj->draw_attr) & 0x1FF, uint32_t(row));
        return row;
    }
    case 8:
    case 16:
        if ((obj->number == 147 || obj->number == 148) && owner) return owner->number * 8 + 4;
        return obj->draw_attr;
    case 32:
        if (owner && obj->base_attr == owner->base_attr) return owner->number * 8;
        return obj->draw_attr;
    case 64:
        if (owner && obj->base_attr == owner->base_attr) return owner->number * 8 + 1;
        return obj->draw_attr;
    default: return obj->draw_attr;
    }
}

void disp_obj_group(ObjWork* obj, int32_t y_offset) {
    const uint32_t n = uint32_t(obj->gfx_group);
    // The unsigned cast turns a negative group into a huge number, so one comparison rejects both
    // ends before the arrays are indexed.
    if (n >= kGfxGroups || !gs().gfx_group_state[n].loaded || gs().disp_off) return;
    // This and the alpha below are written into the object itself and remain after the draw. The
    // mask must come before `render_attr` is taken from the attribute.
    obj->draw_attr &= 0x1FF;
    if (obj->attr_flags & 0x400) obj->alpha = 144;
    GfxGroup& group = gs().gfx_group[n];
    switch (group.kind) {
    case 17:
        obj->render_attr = int16_t(kind17_pal_row(obj));
        render_kind17(group, obj, y_offset);
        break;
    case 18:
        obj->render_attr = obj->draw_attr;
        render_kind18(group, obj, y_offset);
        break;
    case 20:
        obj->render_attr = obj->draw_attr;
        render_kind20(group, obj, y_offset);
        break;
    case 33:
        obj->render_attr = obj->draw_attr;
        render_kind33(group, obj, y_offset);
        break;
    case 36:
        obj->render_attr = obj->draw_attr;
        render_kind36(group, obj, y_offset);
        break;
    default: break;
    }
}

int32_t disp_obj(ObjWork* obj) {
    if (obj->gfx_group == 0) return kDispNoGroup;
    obj->draw_attr = obj->base_attr;
    // Flip and facing cancel out: with both at 1 the sum is 2 and bit 8 is not added.
    const bool odd = (obj->frame_flip + obj->facing) & 1;
    if (obj->kind == 1 && odd) obj->draw_attr |= 8;
    if (obj->kind == 32 && obj->owner && obj->base_attr == obj->owner->base_attr && odd) obj->draw_attr |= 8;
    // Overrides come after bit 8 is added, so an override replaces the whole attribute, that bit
    // included.
    applyOverrides(obj);
    if (obj->disp_mode == 0 || obj->frame.sprite == 0 || blinkHidden(obj)) return kDispHidden;
    disp_obj_group(obj, gs().stage_disp_offset_y);
    if (obj->shadow_on) disp_shadow_add(obj, gs().stage_disp_offset_y);
    return drawn(obj);
}

// Unlike `disp_obj`, this adds no stage offset and no bit 8, and a hidden object keeps its old
// `draw_attr`.
int32_t disp_obj_screen(ObjWork* obj) {
    if (obj->gfx_group == 0) return kDispNoGroup;
    if (obj->disp_mode == 0 || obj->frame.sprite == 0 || blinkHidden(obj)) return kDispHidden;
    obj->draw_attr = obj->base_attr;
    applyOverrides(obj);
    // Numbers 70 and 76 keep their own blend. For the rest, a dimmed screen sets the blend up to
    // priority 71 and leaves higher priorities as they are, while an undimmed screen clears it.
    if (obj->number != 70 && obj->number != 76) {
        if (gs().screen_dim && obj->prio <= 71) {
            obj->blend = 1;
            obj->blend_sub = 7;
        } else if (!gs().screen_dim) {
            obj->blend = obj->blend_sub = 0;
        }
    }
    disp_obj_group(obj, 0);
    if (obj->shadow_on) disp_shadow_add(obj, 0);
    return drawn(obj);
}

// Draws consecutive sprites as bands stacked downward by borrowing the object's sprite and y,
// which are put back at the end. With y 200 and a first band 64 high, the second is drawn at 136.
// The result is that of the last band tried.
int32_t panel_band_draw(ObjWork* obj) {
    const uint16_t first = obj->frame.sprite;
    if (first == 0) return disp_obj_screen(obj);
    const int16_t y = obj->disp_y;
    int32_t result = kDispHidden;
    int32_t below = 0;
    for (uint16_t k = 0; k < kPanelBands; ++k) {
        obj->frame.sprite = uint16_t(first + k);
        obj->disp_y = int16_t(y - below);  // screen y runs up
        result = disp_obj_screen(obj);
        if (result == kDispNoGroup) break;
        below += sprite_height(obj->frame.sprite);
    }
    obj->frame.sprite = first;
    obj->disp_y = y;
    return result;
}

// Chooses the group anew on each call: 2 for sprites from 29839 up whose low nine attribute bits
// are below 32, otherwise 14.
int32_t disp_obj_auto(ObjWork* obj) {
    obj->gfx_group = obj->frame.sprite < 29839 ? 14 : 2;
    if ((obj->base_attr & 0x1FF) >= 32) obj->gfx_group = 14;
    return disp_obj(obj);
}

// Draws the parts through one shared scratch object, so what a part needs from its parent must be
// copied here. The parent's own sprite is not tested, and the observer is told once, about the
// parent.
int32_t disp_obj_parts(ObjWork* obj) {
    if (obj->gfx_group == 0) return kDispNoGroup;
    obj->draw_attr = obj->base_attr;
    applyOverrides(obj);
    if (obj->disp_mode == 0 || blinkHidden(obj)) return kDispHidden;
    if (obj->parts_count <= 0) return kDispHidden;
    ObjWork& p = gs().parts_obj;
    p.bg_layer = obj->bg_layer;
    p.blend = obj->blend;
    p.blend_sub = obj->blend_sub;
    p.alpha = obj->alpha;
    p.gfx_group = obj->gfx_group;
    p.zoom_on = obj->zoom_on;
    p.zoom_x = obj->zoom_x;
    p.zoom_y = obj->zoom_y;
    p.rot_on = obj->rot_on;
    p.rot_angle = obj->rot_angle;
    p.part_no[0] = obj->part_no[0];
    p.part_no[1] = obj->part_no[1];
    p.facing = obj->facing;
    p.frame_flip = 0;
    // The count is capped at the size of the `parts` array.
    const int32_t count = obj->parts_count < int32_t(kObjParts) ? obj->parts_count : int32_t(kObjParts);
    for (int32_t i = 0; i < count; ++i) {
        const ObjPart& part = obj->parts[i];
        p.disp_x = int16_t(part.dx + obj->disp_x);
        p.disp_y = int16_t(part.dy + gs().stage_disp_offset_y + obj->disp_y);
        // Priorities wrap within 128 to stay valid depth table indices: priority 2 with step 1
        // gives part 3 priority 127.
        p.prio = int16_t((obj->prio - i * obj->parts_prio_step) & 127);
        p.draw_attr = int16_t(part.attr_add + obj->draw_attr);
        p.frame.sprite = part.sprite;
        // The stage offset is already in `disp_y`, so passing it again would shift the parts
        // twice.
        disp_obj_group(&p, 0);
    }
    return drawn(obj);
}

int32_t disp_obj_box(ObjWork* obj) {
    return boxDraw(obj, gs().stage_disp_offset_y);
}

int32_t disp_obj_box_screen(ObjWork* obj) {
    return boxDraw(obj, 0);
}

int32_t disp_obj_sequence8() {
    ObjWork& temp = gs().sequence8_obj;
    temp = ObjWork{};
    temp.disp_mode = 1;
    temp.gfx_group = 6;
    temp.base_attr = 2;
    // These eight go straight to the group renderer, so the observer is not told about them; the
    // sprites below pass through `disp_obj` and are reported. `draw_attr` has to be set by hand
    // here because `disp_obj` is what normally derives it.
    for (uint16_t sprite = 36896; sprite <= 36903; ++sprite) {
        temp.frame.sprite = sprite;
        temp.draw_attr = temp.base_attr;
        disp_obj_group(&temp, gs().stage_disp_offset_y);
        if (temp.shadow_on) disp_shadow_add(&temp, gs().stage_disp_offset_y);
    }
    temp.base_attr = 10;
    for (uint16_t sprite : {36905, 36906, 36907, 36908, 36909, 36910, 36912, 36914, 36916, 36918}) {
        gs().sequence8_obj.frame.sprite = sprite;
        disp_obj(&gs().sequence8_obj);
    }
    return 1;
}

// Queues the object's address rather than a copy. The y offset travels in the vertex, and the
// depth comes from the shadow's own priority.
void disp_shadow_add(ObjWork* obj, int32_t y_offset) {
    const float vertex[3] = {0, float(y_offset), 0};
    quad_list_add(vertex, gs().depth_table[obj->shadow_prio & 127],
                  reinterpret_cast<uintptr_t>(obj), 1);
}

void disp_shadow(ObjWork* obj, int32_t y_offset) {
    ObjWork& s = gs().shadow_obj;
    s.disp_x = int16_t(obj->shadow_dx * (obj->facing == 0 ? 1 : -1) + obj->disp_x);
    s.disp_y = obj->shadow_y;
    s.prio = int16_t(obj->shadow_prio & 127);
    s.bg_layer = obj->bg_layer;
    // `y` carries 16 fraction bits, dropped here to compare whole pixels. At height 40 the quarter
    // is 10 and the shrink 6, so a shadow of size 20 uses sprite 29448 + 14 = 29462. From height
    // 256 the shrink stays at 16.
    const int32_t h = (obj->y >> 16) - obj->shadow_y;
    int32_t shrink = 0;
    if (h > 0) {
        const int32_t q = h / 4;
        shrink = q >= 64 ? 16 : kShadowShrink[q];
    }
    int32_t n = obj->shadow_size - shrink;
    // Clamping keeps the sprite within 29448 to 29476, whatever the size and height.
    n = n < 0 ? 0 : n > 28 ? 28 : n;
    s.frame.sprite = uint16_t(29448 + n);
    s.draw_attr = 511;
    disp_obj_group(&s, y_offset);
}

// `disp_shadow` and `disp_obj_parts` fill in just what changes from draw to draw, so the kind of
// both scratch objects and the shadow's group and alpha last from here. Kind 16 with number 0
// makes `kind17_pal_row` return the attribute unchanged.
void display_objects_setup() {
    gs().shadow_obj = ObjWork{};
    gs().shadow_obj.draw_attr = 511;
    gs().shadow_obj.base_attr = 511;
    gs().shadow_obj.alpha = 144;
    gs().shadow_obj.gfx_group = 17;
    gs().shadow_obj.kind = 16;
    gs().shadow_obj.disp_mode = 1;
    gs().parts_obj = ObjWork{};
    gs().parts_obj.kind = 16;
    gs().parts_obj.disp_mode = 1;
}
