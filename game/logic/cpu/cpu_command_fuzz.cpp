// Fuzzes command performance: the input is a command definition (16-bit words, zero-filled to the
// longest definition the step walk reads) put in one slot of the side's command list, preceded by
// four bytes that choose the follow-up mode, the slot, the button kind and flags, the opponent's
// side and whether `cpu_do_command` plays it. The step then runs up to 240 frames; every read of
// the definition must stay inside its words.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/cpu/cpu_primitive_test_support.h"
#include "game/logic/fighters/cmd_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameContextScope scope;  // the one game of the run, in a context of its own
    if (size < 4 || size > 4 + 2 * kCpuCmdDefMaxWords) return 0;
    std::vector<uint16_t> def(kCpuCmdDefMaxWords, 0);
    std::memcpy(def.data(), data + 4, size - 4);
    const uint16_t mode = data[0] & 0x1f;
    const int slot = data[1] % kCmdListSize;
    const uint16_t flags = uint16_t(data[2] | (data[2] & 0x80 ? 0x4000 : 0));
    const bool do_form = data[3] & 1;
    const uint16_t command = uint16_t(slot | ((data[3] & 0x70) << 4) | (data[3] & 0x80 ? 0x8000 : 0));

    cpu_prim_test::resetSides();
    const uint16_t* list[kCmdListSize];
    for (auto& e : list) e = cmd_dummy_def();
    list[slot] = def.data();
    cmd_list_set(0, list);
    PlayerWork& p = cpu_prim_test::p0();
    p.facing_wanted = (data[3] >> 1) & 1;
    p.char_id = int16_t(data[0] >> 5) * 2;
    p.tried_moves = 0x02;
    for (int f = 0; f < 240 && cpu_prim_test::cw0().cpu_state[0] == 6; ++f) {
        cpu_prim_test::frame([&] {
            if (do_form) cpu_do_command(&p, mode, command, flags, 0xFFFF);
            else cpu_command(&p, mode, command, flags, 0xFFFF);
        });
        if (cpu_prim_test::T() != 0) break;
    }
    cmd_list_set(0, nullptr);
    return 0;
}
