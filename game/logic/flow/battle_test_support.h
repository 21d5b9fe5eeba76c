// Test support: a versus game of two human sides entering the fights (mode 2) in the booted game
// flow, with both characters' files asked for, and the battle bytes an earlier match left reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

namespace battle_test {

inline constexpr uint8_t kShownChar = 5;

// Call once the system task has booted into the attract loop. Without `versus` side 1 is the
// computer's. Side 0 plays `char0`, side 1 `char1`.
inline void versusStart(uint8_t rounds, bool versus = true, uint8_t char0 = kShownChar,
                        uint8_t char1 = kShownChar) {
    std::memset(gs().round_flow_no, 0, sizeof gs().round_flow_no);
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().round_result_ready = gs().round_decided = gs().round_player_done = 0;
    gs().hud_on = 0;
    ko_slow_reset();
    for (PlayerWork& pw : gs().player_work) pw = PlayerWork{};
    gs().frame_counter = 0;
    gs().battle_frame_counter = gs().battle_frame_no = 0;
    game_start();
    task_kill(1);
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_human[s] = 1;
        gs().player_work[s].human = 1;
        gs().side_char[s] = s ? char1 : char0;
        gs().side_art[s] = 0;  // each side's first super art, its gauge as at power-on
        gs().sa_gauge_work[s] = SaGauge{};
        gs().side_vital_mode[s] = 1;  // vitality changes by the blows only
        file_queue_request_group(uint16_t(s), gs().side_char[s]);
    }
    // The match's rule words, as the character select builds them (the HUD is on by default).
    rule_flags_build();
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_rules_a[s] = 0xC0;  // no automatic guard or parry, as the default guard type
        gs().side_rules_b[s] = 0;
    }
    gs().bg_stage = 0;  // the battle set-up loads the stage's packs
    gs().side_stage[0] = gs().side_stage[1] = 0;  // the versus match's stage
    gs().side_human[1] = gs().player_work[1].human = versus ? 1 : 0;
    gs().versus_flag = versus ? 1 : 0;
    gs().settings_block[gs().settings_set % kSettingsBlocks]
                       [settings_off::kRounds + gs().versus_flag] = rounds;
    round_reset();
    gs().screen_wait = 5;
    gfx_groups_load_char(3);
    routine_set(gs().G_No, 1, game_mode::kFight);
}

inline bool fighting() {
    return gs().round_flow_no[0] == round_phase::kFight && gs().pl_phase == 1;
}

// The stage's tile pack whole and its picture pack by its first chunk's header (its upload
// converts the palette in place), each in one memory block under its key.
inline void expectStagePacks(uint8_t stage) {
    const struct {
        uint8_t key;
        uint32_t file;
        uint32_t compared;
    } packs[] = {{kBgStageKey, uint32_t(stage_file::kStagePack + stage), 0},
                 {kBgPictureKey, uint32_t(stage_file::kPicturePack + stage), 8}};
    for (const auto& pack : packs) {
        const int16_t block = ramcnt_find_key(pack.key);
        ASSERT_GT(block, 0) << int(pack.key);
        const uint32_t size = file_size_of(pack.file);
        ASSERT_GE(size, 8u);
        ASSERT_GE(ramcnt_get_size(block), size);
        const uint32_t compared = pack.compared ? pack.compared : size;
        EXPECT_EQ(std::memcmp(ramcnt_get_ptr(block), file_image_of(pack.file), compared), 0)
            << int(pack.key);
        for (int16_t other = block + 1; other < int16_t(kRamcntRecords); ++other)
            EXPECT_FALSE(gs().ramcnt_record[other].in_use &&
                         gs().ramcnt_record[other].key == pack.key)
                << "a second block under key " << int(pack.key);
    }
}

}  // namespace battle_test
