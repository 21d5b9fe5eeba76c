#pragma once

#include "game/logic/state/effect_records.h"

struct EffectState {
    // effects/effect_pool.h
    EffectWork effect_pool[kEffectRecords];
    int16_t effect_free_stack[kEffectRecords];
    int16_t effect_free_count;
    int16_t effect_layer_tail[kEffectLayers];
    int16_t effect_layer_head[kEffectLayers];
    uint16_t effect_layer_frame[kEffectLayers];
    EffectRoutine effect_routine_table[kEffectNumbers];
    EffectSpawner effect_spawn_table[kEffectNumbers];

    // effects/hit_marks.h
    uint16_t last_hit_sound;

    // effects/hittable_bodies.h
    // The stage surface under a ball when it bounces (1 and 2 splash, others sound); null: sound.
    int16_t (*body_surface_at)(const ObjWork* body);

    // effects/menu_text.h
    // The win quote's pick history (the last two generic picks, 0-7) and its last quote number.
    int16_t quote_history[2];
    int16_t quote_last = -1;

    // effects/move_props.h
    // Per-side words the props report through: the ball's result (1 out or bounced, 2 struck a
    // player), the run-off and the catch words.
    uint8_t prop_ball_result[2];
    uint8_t prop_run_off[2];
    uint8_t prop_catch[2];

    // effects/player_state_fx.h
    uint32_t colour_fx_saved_rules[2];  // rules_a of each side kept by 0xda

    // The computer opponent's state reset for a computer-played copier (none until it is linked
    // in).
    void (*copy_cpu_reset)(PlayerWork* pw);

    int16_t box_interp_hurt[2][kInterpBoxes][4];  // per side: x offset, width, y offset, height
    int16_t box_interp_attack[2][kInterpBoxes][4];

    // effects/results_glyphs.h
    SideStageRecord side_stage_record[2][2];  // [side][versus kind]
    uint8_t result_side;                      // the side whose records the records screens show
    uint8_t record_side;                      // the side of the rating displays
    uint8_t record_view_kind;  // nonzero: the play record of `versus_flag`; 0 the total record

    // effects/round_messages.cpp
    int16_t banner_break_count;

    // effects/scenery_react.h
    uint16_t round_sync;

    // effects/player_box_fx.cpp
    ObjWork box_rows_scratch;
    ObjWork box_aim_mover;
};
