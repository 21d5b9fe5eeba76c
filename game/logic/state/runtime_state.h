#pragma once

#include "game/logic/state/runtime_records.h"

// A data region the animation scripts may read.
struct AnimRegion {
    const uint8_t* begin;
    const uint8_t* end;
};
inline constexpr uint32_t kAnimRegions = 32;

// A quad of the depth-sorted quad list.
struct DisplayQuad {
    float vertex[4][3];
    uintptr_t value;
    uint32_t kind;
    int32_t next;
};

// A colour channel of the palette conversion: bits `mask` at `from` go to `to`.
struct PaletteChannel {
    uint8_t from, mask, to;
};

struct RuntimeState {
    // runtime/anim.cpp
    uint32_t anim_region_count = 0;

    uint32_t anim_depth = 0;
    uint32_t anim_commands = 0;

    // runtime/anim.h
    CmdInput cmd_input[2];
    uint8_t play_lock;
    int16_t stage_floor_y;
    uint16_t attack_serial;
    int16_t vital_max = 160;

    // runtime/display.cpp
    int32_t quad_head = -1;
    uint32_t quad_count = 0;

    // runtime/display.h
    float cur_matrix[16];
    float bg_matrix[kPlanes][16];
    uint8_t disp_off;
    int16_t stage_disp_offset_y;
    uint8_t screen_dim;
    float depth_base[128];
    float depth_table[128];

    ObjWork shadow_obj;
    ObjWork parts_obj;

    // Called with every record that disp_obj, disp_obj_screen, disp_obj_parts or a box draw draws
    // (tests follow the draws through it); null by default.
    void (*disp_observer)(const ObjWork* obj);

    // The record that the display services drew last (null before the first); print_ui_icon places
    // its icon beside it.
    const ObjWork* disp_last_drawn;

    // runtime/fade.h
    uint8_t fade_step;
    uint8_t wipe_step;

    // The preset in use, the game flow's preset number and its fade-running byte.
    FadePreset fade_preset;
    uint8_t fade_preset_no;
    uint8_t fade_running;

    // runtime/file_queue.h
    FileRequest file_queue[kFileQueueRecords];
    uint8_t file_queue_flush_flag = 0;
    uint8_t file_status[kFileEntryCount];
    uint16_t load_channel_group[3];
    uint8_t side_char[2];

    // runtime/game_runtime.cpp
    const char* stop_report = nullptr;

    alignas(64) uint8_t ppg_area[kPpgHeapBytes];
    alignas(64) uint8_t zlib_area[kZlibHeapBytes];
    alignas(64) uint8_t ramcnt_area[13u << 20];
    RenderItem render_item_store[kRenderItemMax];

    // runtime/game_runtime.h
    TaskSlot task_slot[kTaskSlots];
    uint32_t blink_clock;
    float screen_scale_x = 1.0f;
    float screen_scale_y = 1.0f;
    uint8_t region_code;

    // Coin counting of the task runner: new coin events this frame (the coin task sets it).
    int32_t coin_sound_count;

    // runtime/gfx_group.cpp
    uint8_t gfx_decode_buffer[4096];

    // runtime/gfx_group.h
    GfxGroup gfx_group[kGfxGroups];
    GfxGroupState gfx_group_state[kGfxGroups];
    uint8_t gfx_group7_stage;
    uint8_t bg_stage;
    uint8_t sprite_bank_of[65536];
    BankRecord bank_record[kBankRecords];
    uint8_t lang_loaded = 255;
    SlotList gfx_active_list;
    const uint8_t* char_data_records[23][25];  // by record number; 11 and 17 built in
    const uint8_t* char_data_ext[20];

    uint8_t side_human[2];

    // runtime/mem_heap.cpp
    int16_t ramcnt_free_stack[kRamcntRecords];
    int16_t ramcnt_free_top = 0;

    // runtime/mem_heap.h
    MemHeap ramcnt_heap;
    RamcntRecord ramcnt_record[kRamcntRecords];

    // runtime/pad.h
    PadWork pad_work[2];
    uint16_t p1sw_buff;
    uint16_t p2sw_buff;
    uint16_t p1sw;
    uint16_t p2sw;
    uint16_t p1sw_prev;
    uint16_t p2sw_prev;
    uint16_t menu_sw[4];  // current and previous of side 0, then of side 1
    uint8_t battle_frame_flag;
    uint8_t demo_flag;

    uint8_t settings_block[kSettingsBlocks][kSettingsBlockBytes];
    uint8_t settings_set;

    // runtime/palette.cpp
    PaletteList palette_list_a;
    PaletteList palette_list_b;
    uint8_t palette_header_a[16];
    uint8_t palette_header_b[16];
    uint16_t palette_side_save[2][5][64];

    // runtime/palette.h
    uint16_t pal_ram_b[kPalRowsB][64];
    uint16_t pal_ram_a[kPalRowsA][64];
    uint32_t pal_dirty;
    uint8_t char_colour[2];
    uint16_t pal_side_source[2][2][64];
    uint8_t* pal_side_file[2];
    uint16_t pal_extra[2][256];

    // runtime/ppg.cpp
    MemHeap ppg_heap;
    MemHeap zlib_heap;

    // Texel areas written since they were last cleared (ppg_init clears only these).
    bool ppg_area_written[kTextureSlots];
    bool ppg_store_cleared = false;

    TextureList* ppg_texture_lists[kRegisteredLists];
    PaletteList* ppg_palette_lists[kRegisteredLists];
    uint32_t ppg_texture_list_count = 0;
    uint32_t ppg_palette_list_count = 0;

    // runtime/ppg.h
    PpgStores ppg;
    uint8_t texture_store[kTextureSlots][kTextureAreaBytes];  // area n - 1 for slot n
    TextureGroup* current_group = nullptr;
    uint16_t current_palette = 0;
    uint8_t bg_stage_is_7 = 0;

    // Cell pages and drawing.
    uint16_t swizzle_table[16][64];

    // runtime/random_stream.h
    uint16_t random_index_64;
    uint16_t random_index_128;

    uint8_t play_mode;  // nonzero: a recorded or demonstration game
    uint16_t cpu_random_index_128;
    uint16_t cpu_random_index_64;
    uint16_t cpu_random_index_32[2];
    uint16_t cpu_random_index_16[2];
    uint16_t random_index_64b;

    // runtime/sound.h
    uint16_t sound_flags;
    MusicRequest music_request;
    uint16_t music_state;
    uint16_t music_step;
    uint16_t music_no;
    uint16_t music_last;
    int16_t music_param;
    uint16_t music_level;
    uint16_t se_level;
    uint16_t music_full_volume;
    int32_t music_volume;
    uint8_t music_half;
    uint8_t music_link_active;
    int32_t music_fade_pos;
    int32_t music_fade_delta;
    uint16_t bgm_select;
    uint16_t bonus_game_word;
    uint8_t bonus_kind;

    SoundObjHandler sound_obj_handlers[1024];

    // runtime/sprite_render.h
    RenderItem* render_items = nullptr;
    uint16_t render_item_count = 0;
    uint8_t group_ready[24];
    uint32_t tint_word = 0x00FFFFFF;

    // runtime/text.h
    ScrnCell scrn_cells[kScrnRows][kScrnCols];
    TextureList sys_texlist;
    PaletteList sys_pallist;
    TextureGroup sys_group = {&sys_texlist, &sys_pallist};

    // Groups over the system pack's other palette sets (lists 3, 2 and 1), for pictures that
    // select them by name.
    PaletteList sys_named_pallist[3];
    TextureGroup sys_named_group[3] = {{&sys_texlist, &sys_named_pallist[0]},
                                       {&sys_texlist, &sys_named_pallist[1]},
                                       {&sys_texlist, &sys_named_pallist[2]}};

    // Rule words of the HUD (made from the settings before each match): the whole text display,
    // and the S.A. gauge display of each side.
    uint16_t rule_text_display;
    uint16_t rule_sa_display[2];

    // The life and stun gauge displays of each side.
    uint16_t rule_life_display[2];
    uint16_t rule_stun_display[2];

    // runtime/anim.cpp
    AnimRegion anim_regions[kAnimRegions];

    // runtime/display.cpp
    DisplayQuad quad_entries[kQuadListMax];
    ObjWork sequence8_obj;  // the sprites of disp_obj_sequence8, drawn when the quad list flushes

    // runtime/palette.cpp
    PaletteChannel palette_channels[4];

    // runtime/sprite_render.cpp
    uint8_t cell_decode_index[1024];

    // runtime/test_task.cpp
    ObjWork test_objects[32];  // the runtime test task's scene
    uint32_t test_object_count;
};
