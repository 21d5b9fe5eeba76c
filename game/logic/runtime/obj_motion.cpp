/*
 * Moves objects in fixed-point steps and works out the speeds, directions and distances those
 * steps need. The aiming functions set speed, acceleration and a small position correction once;
 * obj_move_x and obj_move_y, called once a frame, then carry the object to its target. Their sums
 * hold only because a step adds speed to position before acceleration to speed. Direction and
 * distance lookups halve lengths to index angle_table, whose entries select rows of dir_table.
 * Character data is copied into an object from the pointer records in gs() and the matching row of
 * char_attr_table.
 */
#include "game/logic/runtime/obj_motion.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

void setFraction(int32_t& v, uint16_t f) {
    v = int32_t((uint32_t(v) & 0xFFFF0000u) | f);
}

// Reduces (a, b) until both fit the angle table.
void reduce(int32_t& a, int32_t& b) {
    // Both lengths must be non-negative. Halving them together roughly keeps their ratio: (1000,
    // 300) becomes (125, 37) after three rounds.
    while ((a > b ? a : b) > 127) {
        a >>= 1;
        b >>= 1;
    }
}

// Holds references, so the solvers write straight into the object and one routine serves both x
// and y.
struct Axis {
    int32_t& pos;
    int32_t& vel;
    int32_t& acc;
};

// Linear (other modes), from rest (1) or to rest (2): n steps of obj_move_x reach D.
void axisByMode(Axis s, int32_t n, int64_t d, int16_t mode) {
    // m is 1 + 2 + ... + n, the number of accelerations covered by n steps from rest. For n = 4
    // and d = 103, m is 10: mode 1 steps 10, 20, 30, 40 and mode 2 the reverse, and the remaining
    // 3 goes into the position at once. Division truncates toward zero, so the remainder has the
    // sign of d and negative distances also come out exact.
    const int64_t m = int64_t(n) * (n + 1) / 2;
    if (mode == 1) {
        s.vel = s.acc = int32_t(d / m);
        s.pos = add32(s.pos, d % m);
    } else if (mode == 2) {
        s.vel = int32_t(n * (d / m));
        s.acc = int32_t(-(d / m));
        s.pos = add32(s.pos, d % m);
    } else {
        s.vel = int32_t(d / n);
        s.acc = 0;
        s.pos = add32(s.pos, d % n);
    }
}

int64_t distanceTo(int32_t pos, int16_t target) {
    // Counts whole pixels and ignores the fraction of pos, which the callers set beforehand. 64
    // bits are needed because a difference of 65535 pixels does not fit a 16.16 word.
    return int64_t(int32_t(target) - pixel(pos)) << 16;
}

}  // namespace

// The tables, computed with the C library's trigonometry when the game is built.
#include "obj_motion_tables.inc"

const int16_t char_attr_table[kCharDataRecords][4] = {
    {0, 0, 0, 0},
    {0x4200, 0x2000, 38, 2},
    {0x4200, 0x2000, 50, 2},
    {0x4200, 0x2000, 52, 2},
    {0x4200, 0x2000, 42, 2},
    {0x4200, 0x2000, 48, 2},
    {0x4200, 0x2000, 54, 2},
    {0x4200, 0x2000, 56, 2},
    {0x4200, 0x2000, 40, 2},
    {0x4200, 0x2000, 46, 2},
    {0x4200, 0x2000, 44, 2},
    {0x4200, 0x2000, 28, 2},
    {0x4200, 0x2000, 38, 2},
    {0x4200, 0x2000, 48, 2},
    {0x4200, 0x2000, 48, 2},
    {0x4200, 0x2000, 54, 2},
    {0x4200, 0x2000, 48, 2},
    {0x4200, 0x2000, 28, 2},
    {0x4200, 0x2000, 50, 2},
    {0x4200, 0x2000, 50, 2},
    {0x4200, 0x2000, 54, 2},
    {0x4200, 0x2000, 56, 2},
    {0x4200, 0x2000, 44, 2},  // character 19's record; its priority is ours
};

// ---- Velocity step -----------------------------------------------------------------------------

void obj_move_x(ObjWork* obj) {
    // Position takes the old speed first. Swapping these two lines would shift every aimed landing
    // by n accelerations.
    obj->x = add32(obj->x, obj->vx);
    obj->vx = add32(obj->vx, obj->ax);
}

void obj_move_y(ObjWork* obj) {
    obj->y = add32(obj->y, obj->vy);
    obj->vy = add32(obj->vy, obj->ay);
}

// ---- Directions and distances ------------------------------------------------------------------

int32_t get_angle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Differences wrap to 16 bits but are held in 32, so -32768 can still be negated below.
    int32_t dx = int16_t(x2 - x1), dy = int16_t(y2 - y1);
    int32_t base = 0;
    bool negate = false;
    if (dx < 0 && dy >= 0) {
        dx = -dx;
        negate = true;
    } else if (dx >= 0 && dy < 0) {
        dy = -dy;
        base = 128;
        negate = true;
    } else if (dx < 0 && dy < 0) {
        dx = -dx;
        dy = -dy;
        base = 128;
    }
    reduce(dx, dy);
    // The table covers the quadrant from +y to +x; the others are mirrored from it. For (-3, 0)
    // the entry is 51, and -51 & 255 gives 205.
    const int32_t result = base + angle_table[dx][dy];
    return negate ? (-result) & 255 : result;
}

int32_t get_dir32(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Adding 4 rounds to the nearest of 32 directions, and the mask turns angles 252 to 255 back
    // into direction 0.
    return ((get_angle(x1, y1, x2, y2) + 4) >> 3) & 31;
}

uint32_t get_distance(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    int32_t a = int16_t(x2 - x1), b = int16_t(y2 - y1);
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    // Only the copies are halved for the lookup; the full lengths are projected onto the direction
    // found. The sum can pass 2^31, hence the unsigned arithmetic.
    int32_t ra = a, rb = b;
    reduce(ra, rb);
    const uint32_t t = angle_table[ra][rb];
    return (uint32_t(a) * uint32_t(dir_table[t][0]) + uint32_t(b) * uint32_t(dir_table[t][1])) >> 16;
}

void obj_move_by_angle(ObjWork* obj, int16_t speed) {
    // The 64 object directions are every fourth row of the table. Speed is 8.8, so 0x200 along +x
    // gives 512 * 65536 >> 8, two pixels.
    const auto& d = dir_table[4 * (obj->direction & 63)];
    obj->x = add32(obj->x, (int64_t(speed) * d[0]) >> 8);
    obj->y = add32(obj->y, (int64_t(speed) * d[1]) >> 8);
}

// ---- Prediction and aiming ---------------------------------------------------------------------

int32_t obj_predict_y(const ObjWork* obj, int32_t t) {
    if (t == 0) return pixel(obj->y);
    // This is the continuous formula, so it differs from t calls of obj_move_y by t / 2
    // accelerations.
    return int32_t((int64_t(obj->y) + int64_t(t) * obj->vy + (int64_t(t) * t / 2) * obj->ay) >> 16);
}

int32_t obj_predict_dir(const ObjWork* obj, int32_t t) {
    // Without this case the zero offset would look up entry (0, 0) and give direction 4.
    if (t == 0) return 0;
    const int64_t px = (int64_t(obj->x) + int64_t(t) * obj->vx + int64_t(t) * obj->ax * t / 2) >> 16;
    const int64_t py = (int64_t(obj->y) + int64_t(t) * obj->vy + int64_t(t) * obj->ay * t / 2) >> 16;
    return get_dir32(pixel(obj->x), pixel(obj->y), int16_t(px), int16_t(py));
}

int32_t obj_apex_y(const ObjWork* obj) {
    if (pixel(obj->vy) > 0 && pixel(obj->ay) < 0) {
        // t is the number of whole steps until the speed is used up, and t * (t - 1) / 2 matches
        // the stepping of obj_move_y.
        const int64_t t = -(int64_t(obj->vy) / obj->ay);
        return int32_t((int64_t(obj->y) + t * obj->vy + (t * (t - 1) / 2) * obj->ay) >> 16);
    }
    return pixel(obj->y);
}

namespace {

void aimAxis(Axis s, int32_t n, int16_t target) {
    const int64_t m = int64_t(n) * (n + 1) / 2;
    // The existing acceleration is kept, so its share of the path is taken off first and the rest
    // is spread evenly over n steps. The remainder, smaller than n, goes into the position.
    const int64_t o = distanceTo(s.pos, target) - int64_t(s.acc) * m;
    s.vel = int32_t(s.acc + o / n);
    s.pos = add32(s.pos, o % n);
}

}  // namespace

void obj_aim_to(ObjWork* obj, int32_t n, int16_t x, int16_t y) {
    setFraction(obj->x, 0);
    setFraction(obj->y, 0);
    if (n <= 0) {
        obj->vx = obj->vy = 0;
        return;
    }
    aimAxis({obj->x, obj->vx, obj->ax}, n, x);
    aimAxis({obj->y, obj->vy, obj->ay}, n, y);
}

void obj_aim_to_y(ObjWork* obj, int32_t n, int16_t y) {
    setFraction(obj->y, 0);
    if (n <= 0) {
        obj->vy = 0;
        return;
    }
    aimAxis({obj->y, obj->vy, obj->ay}, n, y);
}

void obj_move_to(ObjWork* obj, int32_t n, int16_t x, int16_t y, int16_t mode_x, int16_t mode_y) {
    // Starting in the middle of a pixel and travelling whole pixels makes the object land in the
    // middle of one too.
    setFraction(obj->x, 0x8000);
    setFraction(obj->y, 0x8000);
    obj->stop_x = obj->stop_y = 0;
    if (n <= 0) {
        obj->vx = obj->vy = obj->ax = obj->ay = 0;
        return;
    }
    axisByMode({obj->x, obj->vx, obj->ax}, n, distanceTo(obj->x, x), mode_x);
    axisByMode({obj->y, obj->vy, obj->ay}, n, distanceTo(obj->y, y), mode_y);
}

void obj_move_to_from_vel(ObjWork* obj, int32_t n, int16_t x, int16_t y, int16_t mode_x, int16_t mode_y) {
    setFraction(obj->x, 0);
    setFraction(obj->y, 0);
    if (n <= 0) {
        obj->ax = obj->ay = 0;
        return;
    }
    const int64_t m = int64_t(n) * (n + 1) / 2;
    const auto axis = [&](Axis s, int16_t target, int16_t mode) {
        const int64_t d = distanceTo(s.pos, target);
        // The mode counts only for an axis at rest; a moving axis gets a constant acceleration
        // that makes up the difference.
        if (s.vel == 0) {
            axisByMode(s, n, d, mode);
            return;
        }
        const int64_t c = d - int64_t(s.vel) * n;
        s.acc = int32_t(c / m);
        s.vel = int32_t(s.vel + c / m);
        s.pos = add32(s.pos, c % m);
    };
    axis({obj->x, obj->vx, obj->ax}, x, mode_x);
    axis({obj->y, obj->vy, obj->ay}, y, mode_y);
}

// ---- Character data ----------------------------------------------------------------------------

static_assert(sizeof gs().char_data_records / sizeof gs().char_data_records[0] == kCharDataRecords);

void obj_load_char_data(ObjWork* obj) {
    const uint32_t k = obj->data_no;
    if (k >= kCharDataRecords) return;
    // Pointer i of the record goes to tables[kSlots[i]], so pointer 2 lands in slot 6. Slots not
    // listed keep their contents.
    static const uint8_t kSlots[16] = {0, 1, 6, 2, 3, 4, 5, 7, 8, 9, 13, 14, 12, 15, 16, 19};
    const uint8_t* const* r = gs().char_data_records[k];
    for (uint32_t i = 0; i < 16; ++i) obj->tables[kSlots[i]] = r[i];
    obj->box_table = r[16];
    obj->attack_table = r[17];
    for (uint32_t i = 0; i < 6; ++i) obj->box_ptrs[i] = r[18 + i];
    const int16_t* attr = char_attr_table[k];
    obj->attr_flags = uint16_t(attr[0]);
    obj->base_attr = uint16_t(attr[1]);
    obj->def_prio = attr[2];
    obj->bg_layer = attr[3];
    obj->prio = attr[2];
}

void char_data_builtin_install() {
    // The two built-in records hold no tables until the fighters' data provide them.
    static const uint8_t* const kBuiltin[2][kCharDataPointers] = {};
    // Clearing must come before the two installs, or it would wipe what they provide.
    std::memcpy(gs().char_data_records[11], kBuiltin[0], sizeof kBuiltin[0]);
    std::memcpy(gs().char_data_records[17], kBuiltin[1], sizeof kBuiltin[1]);
    thrown_data_install();  // record 11 from the thrown objects' data file
    bonus_object_data_install();  // record 17 from the bonus object's data file
}

void anim_loop_back(ObjWork* obj) {
    // anim_pos counts 32-bit words: a loop_mark of 5 with 6-word entries gives 18.
    obj->anim_pos = int16_t((obj->loop_mark - 2) * obj->anim_entry);
    obj->frame.frame_jump = 0;
    obj->frame.anim_wait_b = 1;
    obj->anim_changed = 1;
}
