#include "tools/tactic_gen/tactic_game_inputs.h"

#include <cstring>

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/tactics/tactic_choice_tables.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/state/fighter_records.h"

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

}  // namespace tactic_scan
