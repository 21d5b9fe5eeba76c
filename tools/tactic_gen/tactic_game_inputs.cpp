#include "tools/tactic_gen/tactic_game_inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/tactics/tactic_choice_tables.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_set.h"

namespace tactic_scan {

void game_command_lists(CommandLists& out) {
    static_assert(kListSlots == kCmdListSize);
    for (int c = 0; c < kChars; ++c)
        for (int alt = 0; alt < 2; ++alt) {
            const uint16_t* const* list = cmd_list(c, alt == 1);
            for (int s = 0; s < kListSlots; ++s) {
                int16_t words = 0;
                const uint16_t* def = cpu_list_def(list, s, &words);
                CommandSlot& slot = out.slot[c][alt][s];
                slot = CommandSlot{};
                if (!def) continue;
                slot.present = true;
                slot.flags = def[7];
                slot.first_type = def[kCmdHeaderWords];
            }
        }
}

void game_choice_tables(ChoiceTables& out) {
    std::memcpy(out.tactic_a, tactic_a_table, sizeof out.tactic_a);
    std::memcpy(out.tactic_a_art, tactic_a_art_table, sizeof out.tactic_a_art);
    for (int c = 0; c < kChars; ++c) {
        for (int m = 0; m < 8; ++m)
            for (int r = 0; r < 2; ++r)
                for (int col = 0; col < 32; ++col)
                    out.tactic4_class[c][m][r][col] = cpu_tactic4_class_table(c, m, r, col);
        for (int cls = 0; cls < 4; ++cls)
            for (int d = 0; d < 4; ++d) out.tactic4_no[c][cls][d] = cpu_tactic4_no_table(c, cls, d);
    }
    static_assert(sizeof out.reaction_near == sizeof reaction_tables.near);
    static_assert(sizeof out.reaction_far == sizeof reaction_tables.far);
    std::memcpy(out.reaction_near, reaction_tables.near, sizeof out.reaction_near);
    std::memcpy(out.reaction_far, reaction_tables.far, sizeof out.reaction_far);
    std::memcpy(out.family_c, family_c_table, sizeof out.family_c);
    std::memcpy(out.restart_a, cpu_restart_a_table, sizeof out.restart_a);
}

namespace {

void addUnique(std::vector<uint8_t>& set, uint8_t v) {
    if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                    uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                              : 0;
}

// The opponent states the reaction routines tell apart besides the move headers
// (cpu_react_lists.cpp, cpu_react_services.cpp): its action words (free, the forward dash (0, 5)
// before and past its first step, damage and its action (1, 25), special and its action (4, 30),
// another class), height and vertical speed (on the floor; high rising, high falling, low
// rising), screen-edge contact, whether it attacks, moves away and has an unhandled attack, and
// whether the idle and the stance counts reach their thresholds on this call.
struct OppState {
    int16_t r1, r2, r3;
    int16_t y, vy;
    uint8_t edge, attacking, away;
    uint8_t unhandled = 1, idle = 1, stance = 1;
};

std::vector<OppState> oppStates() {
    std::vector<OppState> out;
    const int16_t actions[][3] = {{0, 0, 0}, {0, 5, 0}, {0, 5, 1}, {1, 0, 0},
                                  {1, 25, 1}, {4, 0, 0}, {4, 30, 0}, {2, 0, 0}};
    const int16_t ys[][2] = {{0, 0}, {100, 2}, {100, -2}, {20, 2}};
    for (const auto& r : actions)
        for (const auto& y : ys)
            for (int bits = 0; bits < 64; ++bits)
                out.push_back({r[0], r[1], r[2], y[0], y[1], uint8_t(bits & 1),
                               uint8_t(bits >> 1 & 1), uint8_t(bits >> 2 & 1),
                               uint8_t(bits >> 3 & 1), uint8_t(bits >> 4 & 1),
                               uint8_t(bits >> 5 & 1)});
    return out;
}

// The two fighters of a probe: side 0 the computer player at x 100 at distance class `dc`, side 1
// the opponent at x 150 with the move header and the state given; its attack kinds all `type`.
void probeSetUp(int oc, uint8_t cls, uint8_t type, uint8_t number, const OppState& o, int dc) {
    GameState& g = gs();
    PlayerWork& pw = g.player_work[0];
    PlayerWork& op = g.player_work[1];
    pw.number = 0;
    op.number = 1;
    pw.char_id = 0;
    op.char_id = int16_t(oc);
    pw.x = 100 << 16;
    pw.y = 0;
    pw.facing = 1;
    op.x = 150 << 16;
    op.pos_old[0] = int16_t(o.away ? 149 : 150);
    op.y = int32_t(o.y) << 16;
    op.vy = int32_t(o.vy) << 16;
    op.R_No[0] = 1;
    op.R_No[1] = o.r1;
    op.R_No[2] = o.r2;
    op.R_No[3] = o.r3;
    op.anim_hdr_a = cls;
    op.anim_hdr_b = type;
    op.anim_hdr2 = uint32_t(number) << 24;
    op.edge_touch = o.edge;
    op.special_first = o.attacking;
    CpuWork& c = g.cpu_work[0];
    c = CpuWork{};
    c.cpu_state[0] = 2;
    c.dist_class = int16_t(dc);
    c.opp_attack = o.attacking;
    c.opp_attack_count = 1;
    c.reacted_count = o.unhandled ? 0 : 1;
    c.react_setting = o.idle ? 1 : 0;  // 0: no idle reaction (cpu_react_lists.cpp)
    c.idle_count = 0;
    c.stand_repeat_thr = o.stance ? 0 : 255;
    c.stand_repeat_count = 0;
    c.opp_attack_kind = type;
    for (uint8_t& k : c.opp_kinds) k = type;
}

void raise(Raisable& out, int dc, int code, uint16_t columns, const std::string& why) {
    if (code < 0 || code >= kReactionCodes) return;
    if (!out.columns[dc][code]) out.why[dc][code] = why;
    out.columns[dc][code] |= columns;
}

// Whether the projectile answer's filter (cpu_incoming_effect) keeps an effect of the sub-kind
// that the opponent sends at the fighter: a live effect of side 1 in front of the player,
// facing it, linked to the opponent (in the current context).
bool effectKept(uint8_t sub) {
    GameState& g = gs();
    probeSetUp(1, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0);
    PlayerWork& op = g.player_work[1];
    EffectWork& e = g.effect_pool[0];
    e = EffectWork{};
    e.R_No[0] = 1;
    e.side = 1;
    e.facing = 0;
    e.x = 130 << 16;
    e.sub_kind = sub;
    for (int16_t& l : op.links) l = -1;
    op.links[0] = 0;
    const bool kept = cpu_incoming_effect(&g.player_work[0], 0) != nullptr;
    op.links[0] = -1;
    return kept;
}

std::string moveText(int oc, uint8_t cls, uint8_t type, uint8_t number) {
    char b[96];
    std::snprintf(b, sizeof b, "opponent %d move class 0x%X type 0x%X number %d", oc, cls, type,
                  number);
    return b;
}

}  // namespace

MoveHeaders generated_move_headers(int character) {
    MoveHeaders h;
    const datagen::FighterTables t = datagen::fighterTables(uint32_t(character), 0);
    // Record entries 0-9 are the animation row tables, placed one after the other in front of the
    // scripts; entry 10 (the movement steps) follows the last script. A row table ends where the
    // next table or the first script header begins.
    std::vector<uint32_t> tables(t.record, t.record + datagen::kFighterAnimRows);
    std::sort(tables.begin(), tables.end());
    std::vector<uint32_t> scripts;  // script starts (after their two header words)
    uint32_t firstHeader = t.record[10];
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint32_t end = i + 1 < tables.size() ? tables[i + 1] : firstHeader;
        for (uint32_t at = tables[i]; at + 4 <= end && at + 4 <= firstHeader; at += 4) {
            const uint32_t script = tables[i] + (le32(t.bytes, at) & ~3u);
            if (script < 8 || script >= t.record[10]) continue;
            scripts.push_back(script);
            firstHeader = std::min(firstHeader, script - 8);
        }
    }
    std::sort(scripts.begin(), scripts.end());
    scripts.erase(std::unique(scripts.begin(), scripts.end()), scripts.end());
    for (size_t i = 0; i < scripts.size(); ++i) {
        const uint32_t s = scripts[i];
        const uint32_t w0 = le32(t.bytes, s - 8);
        const uint32_t words = w0 & 0xffff;
        addUnique(h.move_class, uint8_t(w0 >> 16));
        addUnique(h.move_type, uint8_t(w0 >> 24));
        addUnique(h.move_number, uint8_t(le32(t.bytes, s - 4) >> 24));
        // Frames (first word 256 or more) set the move class with bit 7 of byte 23 (anim.cpp) or
        // with callback 22 (its argument, effect_pool.cpp), and spawn the effects the opponent
        // links to itself: callbacks 2 and 15 a thrown object (effect 0x0d), callback 13 a gauge
        // piece (effect 0x29), of the sub-kind of the argument.
        const uint32_t end = i + 1 < scripts.size() ? scripts[i + 1] - 8 : t.record[10];
        const uint32_t size = 4 * words;
        if (words < 4 || words > 6) continue;
        for (uint32_t e = s; e + size <= end; e += size) {
            if ((le32(t.bytes, e) & 0xffff) < 256) continue;
            const uint8_t callback = t.bytes[e + 14], argument = t.bytes[e + 15];
            if (callback == 22) addUnique(h.move_class, argument);
            if (callback == 2 || callback == 15) addUnique(h.thrown_sub_kinds, argument);
            if (callback == 13) addUnique(h.gauge_sub_kinds, argument);
            if (words == 6 && (t.bytes[e + 23] & 0x80))
                addUnique(h.move_class, uint8_t(t.bytes[e + 23] & 0x7f));
        }
    }
    return h;
}

void game_raisable(Raisable& out) {
    out = Raisable{};
    const std::vector<OppState> states = oppStates();
    GameContextScope context;
    PlayerWork* pw = &gs().player_work[0];
    PlayerWork* op = &gs().player_work[1];
    const uint16_t kAllColumns = 0xffff;
    for (int oc = 0; oc < kChars; ++oc) {
        // The move class, type and number are taken in every combination: an animation started
        // with its header kept (anim_set_frame) and frames that set the class mix them.
        const MoveHeaders h = generated_move_headers(oc);
        for (uint8_t cls : h.move_class)
            for (uint8_t type : h.move_type)
                for (uint8_t number : h.move_number) {
                    const std::string move = moveText(oc, cls, type, number);
                    for (int dc = 0; dc < 4; ++dc) {
                        // The reaction routine of the opponent's character at both levels the
                        // watch and the answer state run it with (reaction mode 4 and 0).
                        for (const OppState& o : states)
                            for (int mode : {4, 0}) {
                                probeSetUp(oc, cls, type, number, o, dc);
                                gs().reaction_mode = uint8_t(mode);
                                if (cpu_react_by_char(pw))
                                    raise(out, dc, gs().cpu_work[0].reaction_code & 0xfff,
                                          kAllColumns, "reaction routine, " + move);
                            }
                        // The answer state's repeat checks on the kind of the opponent's attacks;
                        // code 32 is picked as 28 from columns 0-7 (cpu_reaction_pick).
                        probeSetUp(oc, cls, type, number, {4, 0, 0, 0, 0, 0, 1, 0}, dc);
                        if (cpu_repeat_check(pw)) {
                            const int code = gs().cpu_work[0].reaction_code & 0xfff;
                            raise(out, dc, code == 32 ? 28 : code,
                                  code == 32 ? 0x00ff : kAllColumns, "repeat check, " + move);
                        }
                        // The opponent-attack answer of the condition waits: 3 picks the code.
                        for (const OppState& o : states) {
                            if (!o.attacking) continue;
                            probeSetUp(oc, cls, type, number, o, dc);
                            if (cpu_opp_attack_answer(pw, op) == 3) {
                                const int code = gs().cpu_work[0].reaction_code & 0xfff;
                                if (code >= 0 && code < kReactionCodes)
                                    out.wait_codes[dc] |= 1u << code;
                            }
                        }
                    }
                    // cpu_react_special: move class 38 picks code 0.
                    if (cls == 38)
                        for (int dc = 0; dc < 4; ++dc)
                            raise(out, dc, 0, kAllColumns, "special check, " + move);
                }
    }
    for (int dc = 0; dc < 4; ++dc) {
        // cpu_react_special: the opponent's action (1, 25) picks code 2; the stance chance of
        // state 12 (cpu_escape_states.cpp) code 13, at any class.
        raise(out, dc, 2, kAllColumns, "special check, the opponent's action (1, 25)");
        raise(out, dc, 13, kAllColumns, "stance chance of state 12");
        // cpu_react_chance_standing: an opponent holding its lever toward the fighter on the
        // floor, at classes 0 and 1: code 25.
        if (dc < 2) raise(out, dc, 25, kAllColumns, "walk-in chance");
    }
    // The far class the pick takes for codes 11 and 30: class i when the distance lies above the
    // thresholds before it and at most threshold i, class 3 beyond them all.
    for (int c = 0; c < kChars; ++c) {
        int16_t below = -1;
        uint8_t classes = 1 << 3;
        for (int i = 0; i < 3; ++i) {
            if (cpu_far_thr_table[c][i] > below) {
                classes |= uint8_t(1 << i);
                below = cpu_far_thr_table[c][i];
            }
        }
        out.far_classes[c] = classes;
    }
    // Family-C kinds: the effects an opponent links to itself are those its animations spawn
    // (generated_move_headers): thrown objects, of the sub-kind of the callback's argument (the
    // next one for character 0 facing right, thrown_objects.cpp), and gauge pieces. The answer
    // skips the listed sub-kinds (cpu_incoming_effect) and reads the kind of the others.
    auto kind = [&](int sub, const std::string& why) {
        if (!effectKept(uint8_t(sub))) return;
        const uint8_t k = cpu_projectile_kind(sub);
        if (k > 3 || out.family_c_kind[k]) return;
        out.family_c_kind[k] = true;
        out.kind_why[k] = why + " " + std::to_string(sub);
    };
    for (int c = 0; c < kChars; ++c) {
        const MoveHeaders h = generated_move_headers(c);
        for (uint8_t sub : h.thrown_sub_kinds) {
            kind(sub, "character " + std::to_string(c) + " thrown object sub-kind");
            if (c == 0) kind(sub + 1, "character 0 thrown object sub-kind");
        }
        for (uint8_t sub : h.gauge_sub_kinds)
            kind(sub, "character " + std::to_string(c) + " gauge piece sub-kind");
    }
}

}  // namespace tactic_scan
