#include "game/logic/flow/staff_roll.h"

#include <cstring>

#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int16_t kLineHold = 240;
constexpr uint32_t kRollLinesPerFrame = 3;

// ---- The credit table ---------------------------------------------------------------------
//
// Three title lines together, the team's three lines, 25 sections (a role's heading and the
// four parts of the team credited with it), four closing lines that stay, and the end. The
// lines rise through the screen one by one; the team's lines come in from the sides and leave
// before the first heading reaches them, and the last section's lines leave the screen before
// the closing lines come.

constexpr const char* kHeadings[25] = {
    "PRODUCER",          "DIRECTOR",         "GAME DESIGN",        "FIGHTER DESIGN",
    "MOVES AND COMBOS",  "BATTLE PROGRAM",   "COMPUTER OPPONENT",  "EFFECTS PROGRAM",
    "CHARACTER ART",     "STAGE ART",        "ENDING ART",         "SCREEN DESIGN",
    "STORY AND TEXT",    "MUSIC",            "SOUND EFFECTS",      "VOICES",
    "ENGINE PROGRAM",    "GRAPHICS PROGRAM", "PLATFORM PROGRAM",   "SERVICE MODE",
    "DATA TOOLS",        "TESTING",          "CABINET SUPPORT",    "SPECIAL THANKS",
    "PRESENTED BY",
};
constexpr const char* kSectionLines[25][4] = {
    {"THE ARENA TEAM", "", "", ""},
    {"THE LEAD DESIGNER", "OF THE ARENA TEAM", "", ""},
    {"THE DESIGN CREW", "THE BALANCE CREW", "THE BONUS STAGE CREW", ""},
    {"THE FIGHTER CREW", "TWENTY FIGHTERS", "AND THEIR STORIES", ""},
    {"THE MOVES CREW", "THE COMBO CREW", "THE THROWS CREW", ""},
    {"THE FLOW CREW", "THE ROUND CREW", "THE HUD CREW", ""},
    {"THE TACTICS CREW", "THE REACTIONS CREW", "", ""},
    {"THE EFFECTS CREW", "THE SPARKS CREW", "THE SCENERY CREW", ""},
    {"THE FIGURE PAINTERS", "THE POSE PAINTERS", "", ""},
    {"THE STAGE PAINTERS", "THE SKY PAINTERS", "", ""},
    {"THE ENDING PAINTERS", "THE TITLE PAINTERS", "", ""},
    {"THE SCREENS CREW", "THE FONTS CREW", "", ""},
    {"THE STORY WRITERS", "THE ENDING WRITERS", "", ""},
    {"THE MUSIC CREW", "THE SONG WRITERS", "", ""},
    {"THE SOUND CREW", "THE MIXING CREW", "", ""},
    {"THE VOICE CREW", "THE ANNOUNCER", "", ""},
    {"THE ENGINE CREW", "THE RESOURCE CREW", "THE INPUT CREW", ""},
    {"THE RENDERING CREW", "THE PARTICLE CREW", "THE MOVIE CREW", ""},
    {"THE NETWORK CREW", "THE CARD CREW", "THE RECORDS CREW", ""},
    {"THE OPERATOR CREW", "THE SETTINGS CREW", "", ""},
    {"THE GENERATOR CREW", "THE ARCHIVE CREW", "", ""},
    {"THE TEST CREW", "THE SPEED CREW", "THE PLAYTESTERS", ""},
    {"THE CABINET CREW", "THE ARCADE OPERATORS", "", ""},
    {"EVERY PLAYER", "WHO PUT IN A COIN", "AND EVERY PLAYER", "WHO CAME BACK"},
    {"THE ARENA TEAM", "", "", ""},
};

// Waits of the four lines of section s: the last line waits 60 (40 in the last seven
// sections); three of the other lines wait 40, one 90, the rest 20. The last section's last
// line waits until every line has risen off the screen.
constexpr int16_t kLastLineWait = 300;
constexpr int16_t lineWait(uint32_t s, uint32_t k) {
    if (s == 24 && k == 3) return kLastLineWait;
    if (k == 3) return s < 18 ? 60 : 40;
    if (s == 5 && k == 1) return 40;
    if (s == 11 && k == 1) return 40;
    if (s == 17 && k == 1) return 40;
    if (s == 20 && k == 2) return 40;
    if (s == 8 && k == 2) return 90;
    return 20;
}

constexpr CreditRow row(int16_t wait, int16_t y, int16_t kind, const char* text) {
    CreditRow r{};
    r.wait = wait;
    r.y = y;
    r.kind = kind;
    r.end = text ? 0 : 1;
    for (uint32_t i = 0; text && text[i] && i + 1 < kCreditTextSize; ++i) r.text[i] = text[i];
    return r;
}

constexpr CreditTable makeCredits() {
    CreditTable t{};
    uint32_t n = 0;
    t.row[n++] = row(-1, 128, 3, "ARENA");
    t.row[n++] = row(-1, 96, 3, "THE STAFF");
    t.row[n++] = row(-1, 64, 3, "OF THE TOURNAMENT");
    // The first comes in from the right, the second rises to the middle once the first has
    // passed its way, the third comes in from the left below them; all three are gone before
    // the first heading rises to them.
    t.row[n++] = row(80, 150, 0, "A GAME MADE");
    t.row[n++] = row(90, 110, 1, "BY THE ARENA TEAM");
    t.row[n++] = row(430, 70, 2, "FOR EVERY PLAYER");
    for (uint32_t s = 0; s < 25; ++s) {
        const int16_t headY = s < 16 ? 160 : s < 24 ? 136 : 112;
        t.row[n++] = row(s == 24 ? 40 : 30, headY, 8, kHeadings[s]);
        for (uint32_t k = 0; k < 4; ++k) t.row[n++] = row(lineWait(s, k), 136, 6, kSectionLines[s][k]);
    }
    // The closing lines stay, one under the other.
    t.row[n++] = row(-1, 144, 5, "THANK YOU");
    t.row[n++] = row(-1, 120, 5, "FOR PLAYING");
    t.row[n++] = row(20, 96, 5, "SEE YOU");
    t.row[n++] = row(300, 72, 5, "?IN THE NEXT TOURNAMENT");
    t.row[n++] = row(256, 136, 6, nullptr);
    return t;
}

int32_t pixel(int32_t v) {
    return v >> 16;
}

// Starts row `r`: its marker, then its line; the wait it leaves.
int16_t rollStart(const CreditRow& r) {
    const char* text = r.text;
    if (text[0] == '?') bgm_fade_out(78);
    if (text[0] == '`') sound_request(64);
    staff_roll_line(text, kLineHold, r.y, r.kind);
    return r.wait;
}

}  // namespace

constexpr CreditTable credit_table = makeCredits();
static_assert(credit_table.row[kCreditRows - 1].end == 1);
static_assert(credit_table.row[kCreditRows - 2].end == 0);

void staff_roll_line(const char* text, int16_t hold, int16_t y, int16_t kind) {
    if (text[0] == '?' || text[0] == '`') ++text;
    const BgLayer& l5 = gs().bg_layer_set[5];
    const int32_t length = int32_t(std::strlen(text));
    const int16_t x = int16_t(pixel(l5.pos_x) - length * kStaffAdvance / 2);
    effect_b0_spawn(hold, text, x, int16_t(l5.disp_y + y), kind);
}

int32_t staff_roll_skip_pressed() {
    if (gs().ending_skip_blocked) return 0;
    const uint16_t sw = (gs().deciding_side & 1) ? gs().p2sw : gs().p1sw;
    return (sw & 0x0770) ? 1 : 0;
}

int32_t staff_roll(int32_t) {
    switch (gs().roll_step) {
        case 0: {
            gs().roll_step = 1;
            gs().roll_done = 0;
            sound_request(63);
            BgLayer& l5 = gs().bg_layer_set[5];
            l5.pos_x = l5.scroll_x = 256 << 16;
            l5.pos_y = 0;
            l5.disp_x = 64;
            l5.disp_y = 0;
            bg_set_layer_pos(5, 64, 0);
            bg_set_plane_scroll(6, -64, 768);
            gs().roll_line = 0;
            gs().ending_scene_timer = 0;
            return gs().roll_done;
        }
        case 1: {
            if (staff_roll_skip_pressed()) {
                gs().roll_step = 4;
                return gs().roll_done;
            }
            gs().roll_speed = 1;
            if (gs().ending_scene_timer >= 0) {
                gs().ending_scene_timer = int16_t(gs().ending_scene_timer - gs().roll_speed);
                return gs().roll_done;
            }
            for (uint32_t started = 0; started < kRollLinesPerFrame; ++started) {
                const uint32_t at = gs().roll_line < kCreditRows ? gs().roll_line : kCreditRows - 1;
                const CreditRow& r = credit_table.row[at];
                if (r.end) {
                    gs().roll_step = 3;
                    gs().ending_scene_timer = r.wait;
                    bgm_fade_out(136);
                    return gs().roll_done;
                }
                int16_t wait = rollStart(r);
                ++gs().roll_line;
                if (started + 1 == kRollLinesPerFrame) wait = kLineHold;
                gs().ending_scene_timer = wait;
                if (wait > 0) break;
            }
            return gs().roll_done;
        }
        case 3:
            if (gs().ending_scene_timer >= 0)
                gs().ending_scene_timer = int16_t(gs().ending_scene_timer - gs().roll_speed);
            else
                ++gs().roll_step;
            if (staff_roll_skip_pressed()) {
                gs().ending_scene_timer = 0;
                gs().roll_step = 4;
            }
            return gs().roll_done;
        default:
            gs().roll_done = 1;
            return 1;
    }
}
