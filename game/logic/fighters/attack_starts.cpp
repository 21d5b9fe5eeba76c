/*
 * Turns a fighter's command and button state into the start of a move: normals, chains, super arts
 * and two-button moves. The hooks function fills the shared per-character tables with common
 * defaults and registers the starts as decision functions; a character's own tables are laid over
 * the defaults afterwards. A start tests its conditions first and returns 0 when one fails; on
 * success it changes the player's work and returns 1. Most starts point move_row_ptr at a row of
 * move data. The later chain check reads its fourth word for the normals, so the selected entry
 * steers what may follow.
 */
#include "game/logic/fighters/attack_starts.h"

#include <cstring>

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kAsButtons = 0x770;
constexpr uint16_t kAsLeverUp = 0x1, kAsLeverDown = 0x2;
// Three 16-bit words a row. Four strengths make the 24 bytes that one command slot takes in the
// super table.
constexpr int32_t kAsRowBytes = 6;
// The tried bit of the super-art starts: set by every start that is tried, whether it starts.
constexpr uint16_t kAsTriedSuperArt = 0x40;

// The character data of the generated fighters: row 4 holds the standing (columns 0-5),
// crouching (6-11) and jumping (12-17) normals by button; a light attack chains into the
// medium one of its limb, a medium one into the heavy one.
struct AsDefaults {
    AsDefaults() {
        for (int32_t c = 0; c < 20; ++c) {
            for (int32_t b = 0; b < 6; ++b) {
                const int16_t strength = int16_t(b % 3), limb = int16_t(b / 3);
                // The code table has four places a limb, three strengths and one more, hence limb
                // * 4. A light kick (b = 3: limb 1, strength 0) gets the code at index 5, the
                // medium kick. A heavy attack gets 0, which ends its chain.
                const int16_t next =
                    strength < 2 ? int16_t(button_code_mask_table[limb * 4 + strength + 1]) : 0;
                for (int32_t v = 0; v < 3; ++v) {
                    // An entry is the R_No[2] value, the column, the row and the chain word.
                    // chain_attack_check reads the fourth word through move_row_ptr.
                    int16_t* st = gs().normal_attack_sets[0][c][b][v];
                    int16_t* cr = gs().normal_attack_sets[1][c][b][v];
                    st[0] = 0, st[1] = int16_t(b), st[2] = 4, st[3] = next;
                    cr[0] = 0, cr[1] = int16_t(6 + b), cr[2] = 4, cr[3] = next;
                    // The sets from 2 up are the airborne ones. They share the same columns here,
                    // and their chain word 0 lets no chain follow.
                    for (int32_t s = 2; s < kNormalSets; ++s) {
                        int16_t* air = gs().normal_attack_sets[s][c][b][v];
                        air[0] = 3, air[1] = int16_t(12 + b), air[2] = 7, air[3] = 0;
                    }
                }
                // Only the first code is written; attack_cost_code turns to the second when the
                // first is 0.
                gs().attack_cost_table[c][b][0] = button_code_mask_table[limb * 4 + strength];
            }
            for (int32_t w = 0; w < 3; ++w) gs().heavy_pair_rows[c][w] = kHeavyPairRow[w];
            std::memcpy(gs().air_lag_table[c], kAirLagDefault, sizeof kAirLagDefault);
            for (int32_t s = 0; s < kNormalSets; ++s)
                for (int32_t b = 0; b < 6; ++b)
                    gs().normal_attack_conditions[s][c][b][0] =
                        gs().normal_attack_conditions[s][c][b][1] = 0;
            gs().pair_move_rows[c][0] = 0, gs().pair_move_rows[c][1] = 49,
            gs().pair_move_rows[c][2] = 6;
        }
    }
};

CmdWork* asCmd(const PlayerWork* pw) {
    return pw->cmd_work;
}

// A character number outside 0-19 falls back to character 0, which keeps the table indexing in
// range.
int32_t asChar(const PlayerWork* pw) {
    return pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
}

// The cleaned lever word with back 4 and forward 8.
uint16_t asLever(const CmdWork& cw) {
    // Up and down stay in place while bits 4 and 8 change places: 5 (up with 4) becomes 9 (up with
    // 8).
    const uint16_t l = cw.sw & 0xf;
    return uint16_t((l & 3) | ((l & 4) << 1) | ((l & 8) >> 1));
}

// The strongest strength j (3 .. 0) whose button code matches the slot's tested word; strength 3
// only when the code asks for it and the gauge allows; -1 for none.
int32_t asStrength(const PlayerWork* pw, const CmdWork& cw, int32_t slot) {
    const uint16_t word = cmd_work_word(cw, cw.flags[slot] & 0xff);
    // Counting down makes the stronger attack win when the word matches several codes.
    for (int32_t j = 3; j >= 0; --j) {
        if (j == 3 &&
            (!(cw.button[slot][3] & 0x600) || !pw->sa_gauge || pw->sa_gauge->ex_flag != 1))
            continue;
        if (cmd_button_match(cw.button[slot][j], word)) return j;
    }
    return -1;
}

// Super art of gauge pair `pair` (0-2): its ground or air command slot.
int32_t asSuperPair(PlayerWork* pw, int32_t pair, int32_t arg) {
    // The bit is set before any test, so a refused attempt is recorded too.
    pw->tried_moves = uint16_t(pw->tried_moves | kAsTriedSuperArt);
    CmdWork* cw = asCmd(pw);
    SaGauge* g = pw->sa_gauge;
    if (!cw || !g || g->ready_flag != 1 || gs().round_decided || pair < 0 || pair > 2) return 0;
    const bool ground = player_on_ground(pw);
    int32_t slot;
    if (ground) {
        if (pw->rules_a & 0x40000000u) return 0;
        // The six art_slots are ground and air pairs: pair 1 uses index 2 on the ground and index
        // 3 in the air.
        slot = g->art_slots[2 * pair];
        if (slot < 1 || slot > 28) return 0;
    } else {
        if (pw->rules_a & 0x80000000u) return 0;
        slot = g->art_slots[2 * pair + 1];
        if (slot < 28 || slot >= kCmdSlots) return 0;
    }
    // With bit 0x100 in arg, only a slot whose own flags carry that bit may start.
    if ((arg & 0x100) && !(cw->flags[slot] & 0x100)) return 0;
    // Under this rule bit a slot that has already started an art is refused; the mark is set
    // further down, after a successful start.
    if ((pw->rules_b & 0x800000) && (pw->slots_used >> slot & 1)) return 0;
    if (cw->ready[slot] == -1 || cw->ready[slot] == 0 || (cw->flags[slot] & 0xff) == 0x80) return 0;
    const int32_t j = asStrength(pw, *cw, slot);
    if (j < 0) return 0;
    // Finds the row by slot and strength. On the ground, slot 21 at strength 2 gives 504 + 12 -
    // 480 = 36. Ground slots below 20 come out negative and are refused by the next test, as is a
    // row that would run past the table's end.
    const int32_t ofs = slot * 24 + j * kAsRowBytes - (ground ? 480 : 912);
    if (ofs < 0 || uint32_t(ofs) + kAsRowBytes > kCharSuperTableBytes) return 0;
    const uint8_t* row = anim_table_row(char_super_table(asChar(pw)), uint32_t(ofs), kAsRowBytes);
    if (!row) return 0;  // a character without this art's data
    anim_save_pos(pw);
    // The pointer refers into the character data itself, not to a copy, so that data must stay
    // loaded while the move uses it. The row has three words, one fewer than a normal attack's
    // entry.
    pw->move_row_ptr = reinterpret_cast<const int16_t*>(row);
    // A start needs the value 1, so 255 blocks another super art until the flag is set to 1 again.
    g->ready_flag = 255;
    attack_start(pw, cw->action[slot][j]);
    cmd_slots_restart(*pw);
    pw->slots_used |= uint64_t(1) << slot;
    obj_stop_halve(pw);
    return 1;
}

bool asInList(int32_t key, const int8_t* list, int32_t n) {
    // The count matters because the shorter lists are padded with zeros; without it a key of 0
    // would match the padding.
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == key) return true;
    return false;
}

// The keypad direction of the lever against the chain word's direction row.
bool asDirectionOk(uint16_t chain, uint16_t lever) {
    // With neither bit 0x80 nor a row number there is no condition on the lever.
    if (!(chain & 0x8f)) return true;
    // Bit 0x80 changes what the row means: 0x86 accepts key 6 alone, while 0x06 accepts 3, 6 or 9.
    // With the bit, rows 10-15 select the six short lists, so 0x8a accepts 4 to 9.
    const int32_t row = chain & 0xf, key = lever_keypad(lever);
    if (chain & 0x80) {
        static const int8_t kLists[6][6] = {
            {4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6}, {4, 5}, {5, 6}, {4, 6}, {4, 5, 6}};
        static const int8_t kCount[6] = {6, 6, 2, 2, 2, 3};
        if (row < 10) return key == row;
        return asInList(key, kLists[row - 10], kCount[row - 10]);
    }
    static const int8_t kLists[16][8] = {{},
                                         {4, 1, 2},
                                         {1, 2, 3},
                                         {2, 3, 6},
                                         {1, 4, 7},
                                         {1, 2, 3, 4, 6, 7, 8, 9},
                                         {3, 6, 9},
                                         {4, 7, 8},
                                         {7, 8, 9},
                                         {8, 9, 6},
                                         {1, 3, 4, 5, 6, 7, 8, 9},
                                         {1, 2, 3, 4, 5, 6, 7, 9},
                                         {1, 4, 5, 7},
                                         {3, 5, 6, 9},
                                         {1, 4, 7, 3, 6, 9},
                                         {1, 4, 7, 5, 3, 6, 9}};
    static const int8_t kCount[16] = {0, 3, 3, 3, 3, 8, 3, 3, 3, 3, 8, 8, 4, 4, 6, 7};
    return asInList(key, kLists[row], kCount[row]);
}

}  // namespace

// The constructor does the writing and the temporary is dropped. It overwrites the tables of all
// 20 characters, so a character's own tables have to be installed after this call.
void attack_tables_reset() {
    (void)AsDefaults{};
}

// Replaces one character's defaults with the tables in its extra data. pair_move_rows is not among
// them and keeps its default.
void char_attack_tables_install(int32_t chr) {
    if (chr < 0 || chr >= 20 || !gs().char_data_ext[chr]) return;
    const uint8_t* at =
        anim_table_row(gs().char_data_ext[chr], kCharExtAttackOffset, sizeof(CharAttackTables));
    if (!at) return;
    CharAttackTables t;
    // Copied into a local first, so the fields are read without relying on the alignment of the
    // byte data.
    std::memcpy(&t, at, sizeof t);
    if (t.tag != kCharAttackTag) return;  // data without attack tables: the common ones stay
    for (int32_t s = 0; s < kNormalSets; ++s) {
        std::memcpy(gs().normal_attack_sets[s][chr], t.normal[s], sizeof t.normal[s]);
        std::memcpy(gs().normal_attack_conditions[s][chr], t.conditions[s], sizeof t.conditions[s]);
    }
    std::memcpy(gs().heavy_pair_rows[chr], t.heavy_pair, sizeof t.heavy_pair);
    std::memcpy(gs().attack_cost_table[chr], t.cost, sizeof t.cost);
    std::memcpy(gs().air_lag_table[chr], t.air_lag, sizeof t.air_lag);
}

void attack_starts_hooks() {
    attack_tables_reset();
    auto fn = [](Decide d, DecisionFn f) { gs().decision_fn[size_t(d)] = f; };
    fn(Decide::SuperA, [](PlayerWork& pw, int arg) { return int(super_art_start(&pw, arg)); });
    // Tries the second gauge pair, then the third; the third is not tried once the second has
    // started.
    fn(Decide::SuperB, [](PlayerWork& pw, int arg) {
        return int(super_art_start_a(&pw, arg) || super_art_start_b(&pw, arg));
    });
    fn(Decide::SuperAll, [](PlayerWork& pw, int) { return int(super_art_start_all(&pw)); });
    fn(Decide::SuperSpecial, [](PlayerWork& pw, int) { return int(super_art_start_special(&pw)); });
    fn(Decide::HpHk, [](PlayerWork& pw, int) { return int(hp_hk_move_start(&pw)); });
    fn(Decide::Pair, [](PlayerWork& pw, int) { return int(pair_move_start(&pw)); });
    fn(Decide::Normal, [](PlayerWork& pw, int) { return int(normal_attack_select(&pw)); });
    fn(Decide::ChainCancel, [](PlayerWork& pw, int) { return int(chain_cancel(&pw)); });
    fn(Decide::ChainAttack, [](PlayerWork& pw, int) { return int(chain_attack_check(&pw)); });
}

const uint8_t* char_super_table(int32_t chr) {
    if (chr < 0 || chr >= 20 || !gs().char_data_ext[chr]) return nullptr;
    return gs().char_data_ext[chr] + kCharExtSuperOffset;
}

uint16_t attack_cost_code(int32_t chr, uint16_t word) {
    const int32_t b = button_index(word);
    if (b < 0 || chr < 0 || chr >= 20) return 0;
    const uint16_t* e = gs().attack_cost_table[chr][b];
    return uint16_t((e[0] ? e[0] : e[1]) & 0x7ff);
}

// Picks an entry by stance, button and condition, then puts the player into move category 4. Also
// serves chain_attack_check for chains that begin a new normal.
int32_t normal_attack_select(PlayerWork* pw) {
    pw->tried_moves = uint16_t(pw->tried_moves | 4);
    const CmdWork* cw = asCmd(pw);
    if (!cw) return 0;
    const int32_t b = button_index(uint16_t(cw->pressed & kAsButtons));
    if (b < 0) return 0;
    int32_t set;
    // The animation class tells which of the three airborne sets applies; any other class is
    // treated as a ground attack.
    switch (pw->anim_hdr_a) {
        case 14:
        case 20:
        case 26:
            set = 2;
            break;
        case 16:
        case 22:
        case 28:
            set = 3;
            break;
        case 18:
        case 24:
        case 30:
            set = 4;
            break;
        default:
            set = -1;
            break;
    }
    if (set >= 2) {
        if (obj_falling_low(pw)) return 0;
    } else {
        if (!player_on_ground(pw)) return 0;
        set = (asLever(*cw) & kAsLeverDown) ? 1 : 0;
    }
    const int32_t v = attack_condition_pick(pw, b, gs().normal_attack_conditions[set]);
    const int16_t* entry = gs().normal_attack_sets[set][asChar(pw)][b][v];
    pw->move_row_ptr = entry;
    anim_save_pos(pw);
    pw->R_No[1] = 4;
    pw->R_No[2] = entry[0];
    pw->R_No[3] = 0;
    // Skips index 3, the fourth place of the first limb: b = 4 reads index 5. chain_cancel later
    // compares the pressed buttons with this code.
    pw->cancel_buttons = int16_t(button_code_mask_table[b < 3 ? b : b + 1]);
    pw->frame.cancel_bits &= 0x07;
    pw->frame.anim_event = 0;
    pw->hit_result.hit_result_code = 0;
    pw->chain_pending = 0;
    // Cleared so that a chain out of this attack needs a hit of its own.
    pw->attack.atk_landed = 0;
    return 1;
}

// Follows a landed attack either by moving on within the current animation (chain bit 0x800) or by
// selecting a new normal. The chain word also holds the allowed buttons and the lever condition.
int32_t chain_attack_check(PlayerWork* pw) {
    pw->tried_moves = uint16_t(pw->tried_moves | 0x10);
    const CmdWork* cw = asCmd(pw);
    if (!cw || !pw->attack.atk_landed) return 0;
    // Only the normal attacks' entries carry a chain word.
    const uint16_t chain =
        pw->R_No[2] < kAttackKinds && pw->move_row_ptr ? uint16_t(pw->move_row_ptr[3]) : 0;
    if (!asDirectionOk(chain, asLever(*cw))) return 0;
    const uint16_t allowed = chain & kAsButtons;
    bool through_anim = chain & 0x800;
    if (allowed) {
        // A held button outside the allowed ones refuses the chain, even when an allowed one was
        // just pressed.
        if ((cw->sw & kAsButtons) & ~allowed) return 0;
        if (!(cw->pressed & kAsButtons)) {
            // Without a press, letting go of an allowed button counts, but only while cancel bit
            // 0x80 is set and the chain stays within the animation.
            const uint16_t released = cw->released & kAsButtons;
            if (!(pw->frame.cancel_bits & 0x80) || !released || (released & ~allowed) ||
                !through_anim)
                return 0;
        }
    } else if (!through_anim) {
        return 0;
    }
    if (through_anim) {
        if (chain & 0x1000)
            anim_jump_to_frame(pw, pw->frame.frame_cb_arg);
        else
            anim_next(pw);
        // Drops bit 0x80 among others, so a release cannot chain again until the bit is set anew.
        pw->frame.cancel_bits &= 0x60;
        pw->hit_result.hit_result_code = 0;
        pw->atk_armed = 0;
        pw->attack.atk_landed = 0;
    } else if (!normal_attack_select(pw)) {
        return 0;
    }
    // Counted once for a run of chains, since chained is set right after.
    if (!pw->chained && pw->anim_row == 4) grade_count_20(pw);
    pw->chained = 1;
    return 1;
}

// Restarts the current normal at another point of its animation when the same button is pressed
// again, with the lever still matching the stance.
int32_t chain_cancel(PlayerWork* pw) {
    const CmdWork* cw = asCmd(pw);
    if (!cw || pw->facing != pw->facing_wanted) return 0;
    pw->tried_moves = uint16_t(pw->tried_moves | 0x20);
    // Indexed by the up and down bits: neutral expects class 0, up 20 and down 32.
    static const uint8_t kClass[4] = {0, 20, 32, 0};
    if (pw->anim_hdr_a != kClass[asLever(*cw) & 3]) return 0;
    // An exact match: a second attack button pressed in the same frame refuses it.
    if ((cw->pressed & kAsButtons) != uint16_t(pw->cancel_buttons)) return 0;
    anim_save_pos(pw);
    pw->frame.cancel_bits &= 0xe0;
    const int32_t entry = pw->frame.frame_cb_arg;
    // With frame_cb_arg 5 and anim_entry 8 the position becomes 3 * 8 = 24.
    pw->anim_pos = int16_t((entry - 2) * pw->anim_entry);
    pw->frame.frame_jump = 0;
    pw->frame.anim_wait_b = 1;
    pw->hit_result.hit_result_code = 0;
    pw->chain_pending = 0;
    pw->special_first = 1;
    return 1;
}

int32_t pair_move_start(PlayerWork* pw) {
    const CmdWork* cw = asCmd(pw);
    if (!cw || (pw->rules_b & 0x10) || gs().round_decided) return 0;
    pw->tried_moves = uint16_t(pw->tried_moves | 0x200);
    // Under this rule bit the button pair with a neutral lever is enough; otherwise command slot
    // 14 must be ready and an attack button pressed. Both ways start the action of slot 14.
    if (pw->rules_b & 0x20) {
        if (!cw->pair_press[1] || (cw->sw & 0xf)) return 0;
    } else if (cw->ready[14] == 0 || !(cw->pressed & kAsButtons)) {
        return 0;
    }
    if (!player_on_ground(pw)) return 0;
    anim_save_pos(pw);
    pw->move_row_ptr = gs().pair_move_rows[asChar(pw)];
    attack_start(pw, cw->action[14][0]);
    return 1;
}

int32_t hp_hk_move_start(PlayerWork* pw) {
    const CmdWork* cw = asCmd(pw);
    if (!cw || (pw->rules_a & 2) || ((pw->rules_a & 4) && gs().round_decided)) return 0;
    pw->tried_moves = uint16_t(pw->tried_moves | 0x80);
    uint16_t lever = cw->sw & 0xf;
    // For character 6 a lever held straight up still counts as neutral.
    if (pw->char_id == 6) lever &= uint16_t(~kAsLeverUp);
    if (!player_on_ground(pw) || lever || !cw->pair_press[2]) return 0;
    anim_save_pos(pw);
    pw->move_row_ptr = gs().heavy_pair_rows[asChar(pw)];
    attack_start_from_ptr(pw);
    pw->hit_result.hit_result_code = 0;
    pw->chain_pending = 0;
    pw->atk_armed = 0;
    return 1;
}

int32_t super_art_start(PlayerWork* pw, int32_t arg) {
    return asSuperPair(pw, 0, arg);
}

int32_t super_art_start_a(PlayerWork* pw, int32_t arg) {
    return asSuperPair(pw, 1, arg);
}

int32_t super_art_start_b(PlayerWork* pw, int32_t arg) {
    return asSuperPair(pw, 2, arg);
}

int32_t super_art_start_all(PlayerWork* pw) {
    pw->tried_moves = uint16_t(pw->tried_moves | kAsTriedSuperArt);
    SaGauge* g = pw->sa_gauge;
    if (!g || !gs().cmd_alt_list[pw->number & 1]) return 0;
    uint8_t saved[6];
    // asSuperPair reads its slots from the gauge, so each art's slots are lent to it for one try
    // and the player's own are put back whatever the result.
    for (int32_t i = 0; i < 6; ++i) saved[i] = g->art_slots[i];
    for (int16_t art = 0; art < 3; ++art) {
        const SaArtRow row = sa_art_row(true, asChar(pw), art);
        for (int32_t i = 0; i < 6; ++i) g->art_slots[i] = row.slots[i];
        const int32_t started = asSuperPair(pw, 0, 0);
        for (int32_t i = 0; i < 6; ++i) g->art_slots[i] = saved[i];
        if (started) {
            // Only a successful start changes the chosen art; the lowest-numbered art that can
            // start wins.
            g->art_no = art;
            return 1;
        }
    }
    return 0;
}

// Starts from the gauge state alone, with no command or ground test, and does not mark the slot as
// used. The row is slot 21 at strength 0, at offset 21 * 24 - 480 = 24.
int32_t super_art_start_special(PlayerWork* pw) {
    constexpr int32_t kRefillSlot = 21;
    SaGauge* g = pw->sa_gauge;
    if (!g || g->art_kind != 3 || g->ready_flag != 1 || gs().round_decided) return 0;
    const uint8_t* row =
        anim_table_row(char_super_table(asChar(pw)), uint32_t(kRefillSlot * 24 - 480), kAsRowBytes);
    if (!row) return 0;
    anim_save_pos(pw);
    pw->move_row_ptr = reinterpret_cast<const int16_t*>(row);
    g->ready_flag = 255;
    attack_start(pw, kRefillSlot);
    obj_stop_halve(pw);
    return 1;
}
