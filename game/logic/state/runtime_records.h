// The runtime's records, constants and type names: the object record every fighter and effect
// is, tasks, pads, the display and quad lists, textures, palettes, sound requests and text
// screens. The bottom of the game logic: the state and every folder use them; the code that
// works on them is declared in runtime/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// `ObjWork`: the one record of every fighter and effect. The shared services (animation, display,
// motion, sound, the effect pool) take any record and rely on the common fields; the fields
// after them are the effect's (owner, parts, own work space) and the player's. A record is 1792
// bytes; effect records are all zero when the pool hands them out. Game thread only.
struct ObjWork;

inline constexpr uint32_t kObjRecordSize = 1792;
inline constexpr uint32_t kObjTables = 22;
inline constexpr uint32_t kObjParts = 80;  // glyph parts of the longest menu text
inline constexpr uint32_t kObjLinks = 8;
inline constexpr uint32_t kAnimSlots = 12;
inline constexpr uint32_t kAnimVars = 16;

// Record classes of `kind`.
inline constexpr uint16_t kKindPlayer = 1;
inline constexpr uint16_t kKindEffect = 0x10;
inline constexpr uint16_t kKindPart = 0x20;
inline constexpr uint16_t kKindHitMark = 0x40;

// Entries of `tables`.
inline constexpr uint32_t kTabSoundLists = 12;
inline constexpr uint32_t kTabMoveSteps = 13;
inline constexpr uint32_t kTabVelRows = 14;
inline constexpr uint32_t kTabPairs = 16;
inline constexpr uint32_t kTabPairA = 17;
inline constexpr uint32_t kTabPairB = 18;
inline constexpr uint32_t kTabMoveData = 19;
inline constexpr uint32_t kTabMoveDataRow = 20;
inline constexpr uint32_t kTabScript = 21;

// The current animation frame, decoded in place from the script's 24-byte entry.
struct AnimFrame {
    uint8_t anim_event;    // 255 end; bit 7: loop mark (moved to loop_mark, then cleared); else a cue
    uint8_t anim_wait_b;   // frames left to show this entry
    uint16_t frame_sound;  // sound code (the flip bits taken out)
    uint16_t frame_part;   // part row (the frame_dy index taken out)
    uint16_t sprite;       // 0: nothing drawn
    uint16_t frame_box;    // box row index (9 bits)
    int16_t frame_attack;  // attack index; negative starts a new attack instance
    uint8_t frame_flags_lo;
    uint8_t cancel_bits;  // players: the frame's flag byte
    uint8_t frame_cb;     // anim_callback_table entry, 0 none
    uint8_t frame_cb_arg;
    uint16_t frame_spare;
    uint16_t frame_move_data;  // 6-word entries: per-move data index (players)
    uint16_t frame_move_ofs;   // 6-word entries: movement offset row
    uint8_t frame_jump;        // 6-word entries: continue at entry n after this frame
    uint8_t frame_hdr_set;     // 6-word entries: bit 7 sets anim_hdr_a
};
static_assert(sizeof(AnimFrame) == 24);

// A saved script position: row, column and entry (or position, as each use says).
struct AnimPos {
    int16_t row;
    int16_t col;
    int16_t frame;
};

struct AnimLoop {
    int16_t count;
    AnimPos start;
};

struct AnimSlot {
    AnimPos pos;
    int16_t spare;
};

// The animation service's bookkeeping: return points, loops, alternate animations, saved
// positions, script variables and the words the script commands set.
struct AnimBook {
    AnimPos anim_home;  // frame 1 once a home is set
    AnimPos anim_ret;
    AnimLoop loop_a;
    AnimLoop loop_b;
    AnimSlot anim_slot[kAnimSlots];
    AnimPos anim_back;
    AnimPos anim_sub;
    AnimPos anim_mark;
    AnimPos anim_defer;
    int16_t anim_var[kAnimVars];
    const uint8_t* script_end;  // end of the data block that holds the current script
    uint8_t anim_sub_on;
    uint8_t defer_on;
    uint8_t anim_flag;
    uint16_t anim_mask;
    int16_t anim_level;
    int16_t script_w[2];
    int16_t sub_mode;
    int16_t sub_value;
    uint8_t pose_a;
    uint8_t pose_b;
    int16_t act_word;
    uint8_t bind_flag;
    int16_t bind_timer;
    int16_t hold_state;
    uint16_t bind_frame;
};

struct AttackBlock {
    uint8_t attack_data[16];
    int16_t attack_no;
    int16_t attack_no_raw;
    int16_t attack_id;  // 1-32767, new for each attack instance
    int16_t attack_new;
    int16_t atk_flag80;
    int16_t atk_level;
    int16_t atk_stop;
    int16_t atk_kind;
    int16_t atk_sub_a;
    int16_t atk_sub_b;
    int16_t atk_value;
    int16_t atk_landed;
    uint8_t atk_flag40;
    uint8_t atk_flag08;
};

struct HitResult {
    int16_t hit_result_code;
    int16_t hit_x;
    int16_t hit_y;
    int16_t hit_prio;
    int16_t stun_add;
    int16_t hits_taken;
    int16_t hit_spare[10];
};

// The hit check's attack words beside the attack row, and what it leaves on an effect it
// strikes (players keep the received fields in their own record).
struct HitWords {
    int16_t atk_fixed_reaction;  // nonzero: the reaction is used unchanged
    int16_t atk_parts;           // reaction remap kind 1-3
    int16_t atk_chip_div;        // chip-damage divisor through a guard; 0 none
    int16_t atk_gauge_no;
    int16_t atk_hit_kind;
    int16_t atk_damage_class;    // 1-17, set by the check from the final damage
    int16_t atk_dir16;
    uint16_t atk_targets;        // record classes this attack can hit
    uint16_t atk_ko_flags;
    uint8_t atk_armed;           // effects: the attack may still hit
    uint8_t atk_cancel_on;
    uint8_t atk_no_ko;           // chip damage may not knock out
    uint8_t atk_extra;           // the high parry uses the alternative tap
    uint8_t atk_no_rearm;        // a clashing projectile is not re-armed
    uint8_t clash_target;        // effects: struck by clashing attacks and by its own side's player
    uint8_t hit_dir;             // effects: received knock direction (1 toward +x)
    uint8_t hit_move_byte;       // effects: the striker's move type
    int16_t hit_dir16;
    int16_t damage;              // effects: pending damage
    int16_t hitstop_next;
    int16_t atk_bonus[3];        // effects: copies of the owner's attack-bonus counters
    int16_t owner_category;      // effects: the owner's R_No[1] when it spawned the effect
    int16_t hits_landed;         // blows this record's attacks landed
    int16_t combo_hits;
};

// One part of an effect drawn as parts.
struct ObjPart {
    int16_t dx;
    int16_t dy;
    int16_t attr_add;
    uint16_t sprite;
};

struct ObjFields {
    // Header and routine selection.
    uint8_t active;
    uint8_t disp_mode;    // 0 hidden, 1 shown, 2 blinking
    uint8_t blink_phase;  // parity of the blinking frames; box objects: fade wave
    uint8_t human;
    uint8_t sub_kind;
    uint8_t data_no;  // character data record; box objects: outline rings
    uint16_t kind;    // record class (kKind*); the word -77 widens the in-view test
    int16_t number;   // effects: effect number; players: index 0 or 1
    uint8_t facing;   // 1 faces +x
    uint8_t facing_wanted;
    ObjWork* target;
    ObjWork* target2;
    ObjWork* target3;
    int16_t prev_no;
    int16_t own_no;
    int16_t next_no;
    int16_t layer;
    int16_t end_req;
    uint16_t frame_stamp;
    int16_t R_No[4];
    int16_t work[12];
    int16_t hitstop;
    int16_t shake_count;
    uint8_t draw_flag;

    // Shadow, display and priority.
    uint8_t shadow_on;
    int16_t shadow_dx;
    int16_t shadow_y;
    int16_t shadow_prio;
    int16_t shadow_size;
    int16_t disp_x;
    int16_t disp_y;
    int16_t prio;  // 0-127, lower is nearer
    int16_t disp_dx;
    int16_t disp_dy;
    int16_t base_prio;
    int16_t work_t[2];

    // Position and motion (16.16).
    int32_t x;
    int32_t y;
    int16_t base_prio_e;
    int16_t ofs_x;
    int16_t ofs_y;
    int16_t on_layer;
    int16_t* layer_pos;  // the bound BG layer's position record; its first word is x
    int32_t vx;
    int32_t vy;
    int32_t ax;
    int32_t ay;
    int16_t stop_x;
    int16_t stop_y;
    int16_t move_row;
    int16_t direction;  // 0-63, for obj_move_by_angle
    int16_t work2[12];

    // Animation state.
    int16_t act_row;
    int16_t act_col;
    int16_t act_set;
    AnimBook anim_book;
    const uint8_t* tables[kObjTables];
    int16_t anim_pos;  // in 32-bit words
    int16_t anim_row;
    int16_t anim_col;
    uint16_t draw_attr;
    int16_t anim_entry;  // entry size in 32-bit words
    uint8_t anim_hdr_a;
    uint8_t anim_hdr_b;
    uint32_t anim_hdr2;
    AnimFrame frame;
    int16_t loop_mark;
    int16_t frame_dy;
    uint16_t box_flags;
    uint8_t frame_flip2;
    uint8_t frame_flip;  // bit 0 horizontal, bit 1 vertical
    int16_t anim_count;

    // Drawing attributes.
    int16_t aux_word;
    int16_t render_attr;  // palette row handed to the renderer this frame
    uint16_t attr_flags;  // 0x400 forces alpha 144
    uint16_t base_attr;   // palette row in the low 9 bits
    int16_t def_prio;
    int16_t bg_layer;   // render plane n uses bg_matrix[n - 1]
    int16_t blend;      // tint row (0 none)
    int16_t blend_sub;  // tint column
    int16_t alpha;
    int16_t gfx_group;  // 0: not drawn
    int16_t zoom_on;
    int16_t zoom_x;  // scale - 1 in 64ths
    int16_t zoom_y;
    int16_t render_kind;
    int16_t rot_on;
    int16_t rot_angle;
    int16_t part_no[4];

    // Boxes and attack.
    const uint8_t* box_table;
    int16_t box[8];
    const uint8_t* box_ptrs[15];
    const uint8_t* attack_table;
    AttackBlock attack;
    HitResult hit_result;
    HitWords hit;

    // Common to both kinds.
    uint16_t attr_over1;  // wins over attr_over2
    uint16_t attr_over2;
    uint8_t anim_changed;  // set with anim_stepped when an animation starts or jumps
    uint8_t anim_stepped;  // also set by every animation tick
    uint8_t move_byte;     // anim_hdr_b when the animation started
    uint8_t dust_kind;     // players: landing-dust row; hitting effects: their player's

    // Effects only.
    ObjWork* owner;
    int16_t owner_kind;
    int16_t side;
    int16_t owner_char;
    int16_t parts_prio_step;
    int16_t parts_count;
    ObjPart parts[kObjParts];
    int16_t box_x;  // box objects: left offset, top offset, width and height
    int16_t box_y;
    int16_t box_w;
    int16_t box_h;
    uint8_t struck_once;
    int16_t thrown_no;

    // Players only (the fighters keep the rest of their record in their own tables).
    int16_t links[kObjLinks];  // linked effects, newest first, -1 empty
    int16_t char_id;
    int16_t height;
    int16_t vitality;  // below 0 after a knock-out
    uint32_t pl_flags_a;
    uint32_t pl_flags_b;
    const uint8_t* pending_ptr;
    uint8_t floor_flag;
    uint8_t voice_alt;
    uint8_t anim_reset_a;
    uint8_t anim_reset_b;
    uint8_t step_flag;
    int16_t attack_count;
    int16_t hitfx_index;
    uint8_t trainer_a_req;
    uint8_t trainer_b_req;
    uint8_t special_first;
    int16_t throw_pos_out;
    int16_t dmg_add_mode;
};

struct ObjWork : ObjFields {
    uint8_t own_space[kObjRecordSize - sizeof(ObjFields)];  // the effect's own work space
};
static_assert(sizeof(ObjWork) == kObjRecordSize);

using EffectWork = ObjWork;

// runtime/pad.h
struct PadWork {
    uint32_t lead;
    uint32_t held;
    uint32_t previous;
    uint32_t pressed;
    uint32_t released;
    uint32_t changed;
    uint32_t repeat;
};

struct SwitchEntry {
    uint32_t mask;
    uint16_t bits;
    uint8_t repeat;  // 1: the held word or, under rapid shot, the repeat word
};

// The game's option blocks (six of 520 bytes) and the one in use. Pad mapping reads the
// button assignment (eight bytes per side at the block's start, side 1 twelve bytes after side 0)
// and the rapid-shot option (byte 4 of the 32 option bytes at offset 84).
inline constexpr uint32_t kSettingsBlocks = 6;
inline constexpr uint32_t kSettingsBlockBytes = 520;
inline constexpr uint32_t kExtraOptions = 84;

// runtime/ppg.h
inline constexpr uint32_t kTextureSlots = 256;
inline constexpr uint32_t kTextureAreaBytes = 1u << 18;
inline constexpr uint32_t kPaletteSlots = 1088;
inline constexpr uint32_t kPaletteRowColours = 64;
inline constexpr uint32_t kWidePaletteFirst = 823;
inline constexpr uint32_t kPpgHeapBytes = 384 * 1024;
inline constexpr uint32_t kZlibHeapBytes = 64 * 1024;
// Texture and palette lists registered for the texture store.
inline constexpr uint32_t kRegisteredLists = 64;

struct TextureSlot {
    uint8_t in_use;
    uint16_t width, height;
    uint32_t format;     // 0 32-bit, 1 24-bit, 2 16-bit direct, 4 8-bit indexed, 5 4-bit indexed
    uint32_t size_code;  // 0 half a byte, 1, 2, 3 or 4 bytes
    uint32_t format_word;
    uint32_t bytes;
    uint32_t levels;
    uint32_t owner;
    uint16_t number;
};

struct PaletteSlot {
    uint8_t in_use;
    uint32_t format;  // 2: 2 bytes a colour, 0: 4 bytes
    uint32_t colours;
    uint32_t bytes;
    uint32_t levels;
    uint16_t number;
};

struct TextureEntry {
    uint16_t handle;
    uint16_t flags;  // bits 0-11 chunk, 0x2000 changed, 0x4000 needs a palette, 0x8000 unassigned
};

struct TextureList {
    uint8_t open;
    uint8_t mode;  // bit 7: blank list
    uint16_t count;
    TextureEntry* entries;
    int32_t first;
    uint16_t chunk_count;
    uint16_t next_chunk;
    uint32_t* chunk_offsets;
    uint8_t* pack;       // a blank list: the page images
    uint32_t page_size;  // a blank list: bytes of one page; a pack list: the pack's size
};

struct PaletteList {
    uint8_t open;
    uint8_t colour_code;
    uint16_t count;
    uint16_t* entries;
    int32_t first;
    uint8_t* pack;
    uint32_t bytes_per_palette;
    uint32_t size_word;
};

struct TextureGroup {
    TextureList* textures;
    PaletteList* palettes;
};

// Colour descriptor: bits, shift and mask of red, green, blue, alpha.
struct ColourDescriptor {
    uint8_t bits[4];
    uint8_t shift[4];
    uint32_t mask[4];
};

struct PpgStores {
    TextureSlot texture_slot[kTextureSlots + 1];  // by number; 0 unused
    PaletteSlot palette_slot[kPaletteSlots + 1];
    uint8_t palette_store[kPaletteSlots + 1][kPaletteRowColours * 2];  // row n for slot n
    uint16_t wide_palette_store[3][256];
};

// runtime/anim.h
struct ObjWork;

inline constexpr uint32_t kAnimRows = 12;
inline constexpr uint32_t kAnimCommandsPerRun = 4096;
inline constexpr uint32_t kAnimNestMax = 32;

// A side's command-input words (kept by the fighters' command recognition; tests set them).
struct CmdInput {
    uint16_t held;        // lever bits 0-3, buttons 0x10-0x40 and 0x100-0x400
    uint16_t pressed;     // newly pressed this frame
    uint16_t press2;      // second press word
    uint8_t lever_sense;  // 0 neutral, 1 and 2 the two horizontal senses
    int16_t cmd_flag[4];
    int16_t cmd_result[16];
};

// runtime/display.h
struct ObjWork;

// Return codes of the object operations.
inline constexpr int32_t kDispNoGroup = 0;
inline constexpr int32_t kDispHidden = 1;
inline constexpr int32_t kDispDrawn = 2;
inline constexpr uint32_t kQuadListMax = 100;
inline constexpr uint32_t kPlanes = 8;

// runtime/game_manifest.h
inline constexpr uint32_t kFileEntryCount = 232;
inline constexpr uint32_t kFileGroupCount = 43;
inline constexpr uint32_t kBankCount = 100;
inline constexpr uint32_t kPaletteTableRows = 161;
inline constexpr uint32_t kSoundCodeRows = 1024;

// Load-queue file entry: handler (0 none, 1 sprite bank, 2-5 palette file), entry number (a bank
// number or a palette-table row), allocation byte, memory key.
struct FileEntry {
    uint8_t handler;
    uint8_t entry;
    uint8_t alloc;
    uint8_t key;
};

struct FileGroup {
    uint16_t first;
    uint16_t count;
};

enum BankType : uint16_t { kBankPlain = 0, kBankCharacter = 1, kBankShared = 2 };

// Sprite-bank descriptor: sprites first_sprite .. first_sprite + sprite_count - 1 live in file
// `file` (65535 none): the sprite offset table at the start, the cell-data table at
// `cell_offset`, a character bank's data record at `char_offset`.
struct BankDescriptor {
    uint16_t first_sprite;
    uint16_t file;
    uint16_t sprite_count;
    uint16_t type;
    uint32_t size_words;
    uint32_t cell_offset;
    uint32_t char_offset;
};

// Palette-table row: {row index, type, file number (65535 none), 0}.
struct PaletteTableRow {
    uint16_t index;
    uint16_t type;
    uint16_t file;
    uint16_t spare;
};

// The select screens' pictures: their palette row and the palette table entry that fills it.
inline constexpr uint16_t kSelectPaletteRow = 0x90;
inline constexpr uint32_t kSelectPaletteEntry = 159;
// The opening pieces' rows after the shared rows 300-303 (display set-up).
inline constexpr uint32_t kOpeningPaletteEntry = 160;
inline constexpr uint16_t kOpeningPaletteRow = 304;
inline constexpr uint32_t kOpeningPaletteRows = 60;
// The endings' palette (table entries 89 + ending): rows 43-55, the staff roll's font row 43
// first, the text window's row 55 last.
inline constexpr uint32_t kEndingPaletteEntry = 89;
inline constexpr uint16_t kEndingPaletteRow = 43;
inline constexpr uint32_t kEndingPaletteRows = 13;
inline constexpr uint16_t kEndingTextRow = 55;

// Layout of a bank file: the sprite offset table, the sprites' cell lists, a character bank's
// data record (25 offsets) kBankRecordBytes before the cell-data table. A character bank's tables
// follow its cells; what they hold, and which of their values are ours, is told by the generator
// (tools/datagen/game_fighter_set.h).
inline constexpr uint32_t kBankSpriteArea = 16384;
inline constexpr uint32_t kBankRecordBytes = 128;

// Font file: glyphs for characters 0x20-0x7F, 8 bytes each (top row first, bit 7 leftmost).
inline constexpr uint32_t kFontFirstChar = 0x20;
inline constexpr uint32_t kFontGlyphs = 96;

// runtime/file_queue.h
inline constexpr uint32_t kFileQueueRecords = 16;
inline constexpr uint32_t kFileCount = 1535;

struct FileRequest {
    uint8_t active;  // 0 free, 2 queued, 1 waiting inside its handler
    uint8_t handler;
    uint16_t channel;
    uint8_t step;
    uint8_t byte5;
    uint8_t entry;
    uint8_t alloc;
    int16_t block;
    uint8_t key;
    uint8_t alloc2;
    uint8_t* status;
    uint32_t size;
    uint32_t sectors;
    uint16_t file;
    void* bank;
};

inline constexpr uint8_t kChannelMask[3] = {3, 192, 60};

// runtime/game_runtime.h
struct GameHostIo;

inline constexpr uint32_t kTaskSlots = 11;
inline constexpr int32_t kScreenWidth = 384;
inline constexpr int32_t kScreenHeight = 224;

struct TaskSlot;
using TaskRoutine = void (*)(TaskSlot* task);
using TaskEndRoutine = void (*)(uint16_t slot);

struct TaskSlot {
    TaskRoutine routine;
    TaskEndRoutine end_routine;
    uint8_t step;
    uint8_t sub_step;
    uint16_t timer;
    uint16_t state;  // 0 free, 1 running, 2 created
    uint32_t work;
};

// runtime/fade.h
inline constexpr uint32_t kFadePresets = 10;

struct FadePreset {
    uint8_t kind;  // 0 in from black, 1 out to black, 2 in from white, 3 out to white
    uint8_t speed;
    uint8_t depth;
};

// runtime/gfx_group.h
struct FileRequest;

inline constexpr uint32_t kGfxGroups = 24;
inline constexpr uint32_t kSpriteRecords = 64;
inline constexpr uint32_t kBankRecords = 100;

struct GfxGroupDescriptor {
    uint32_t small_pages;
    uint32_t large_pages;
    uint32_t first_page;
    uint16_t small_hold;
    uint16_t large_hold;
    uint8_t key;
    uint16_t flags;
};

struct CellEntry {
    uint16_t timer;  // hold timer; for cached groups the reference count
    uint16_t value;
    int32_t key;  // (bank << 16) | cell, -1 free
};

struct SpriteRecord {
    uint16_t in_use;
    uint16_t hold;
    int32_t key;
    float spare;
    uint8_t bitmap[208];  // 32 bytes per small page, 8 per large page from byte 128
};

struct SlotList {
    uint16_t small_count;
    uint16_t large_count;
    uint16_t small[1024];
    uint16_t large[640];
};

struct GfxGroup {
    uint32_t small_cells, large_cells, total_pages, first_page, first_large_page;
    uint16_t small_hold, large_hold;
    CellEntry* small_table;
    CellEntry* large_table;
    uint8_t* decode_buffer;
    TextureList textures;
    TextureGroup group;
    uint8_t* pages;
    uint16_t record_count;
    SpriteRecord* records;  // cached groups: kSpriteRecords
    uint16_t listed[kSpriteRecords];
    SlotList* free_list;
    SlotList* active_list;
    uint8_t number;
    uint8_t cached;
    int16_t kind;
    uint32_t last_word;
};

struct GfxGroupState {
    uint16_t loaded;
    uint16_t counter;
    uint16_t word_a, word_b;
    int16_t table_block;
    int16_t page_block;
};

struct BankRecord {
    uint8_t loaded;
    int16_t block;
    uint8_t* cell_data;
    uint8_t* sprite_table;
};

// runtime/mem_heap.h
struct MemHeap {
    uint8_t* area = nullptr;
    uint32_t alignment = 0;
    uint32_t bottom = 0;  // offsets of the two sentinel blocks from `area`
    uint32_t top = 0;
};

inline constexpr uint32_t kRamcntRecords = 64;

struct RamcntRecord {
    uint8_t* address;
    uint32_t size;
    uint8_t bank_link;
    uint8_t key;
    uint8_t in_use;
};

// runtime/palette.h
struct FileRequest;
struct PaletteList;

inline constexpr uint32_t kPalRowsB = 512;
inline constexpr uint32_t kPalRowsA = 16;

// runtime/sound.h
struct ObjWork;

struct SoundEntry {
    int16_t bank_kind;  // 0 common, 1 and 2 the sides' voices, 127 music, 0x7FFF unassigned
    int16_t sub_code;
    int16_t channel;  // channel offset or music parameter
    int16_t number;
};

struct MusicRequest {
    uint16_t flag;
    uint16_t sub_code;
    int16_t param;
    int16_t number;
};

using SoundObjHandler = void (*)(ObjWork* obj, uint16_t code);

// runtime/sprite_render.h
struct GfxGroup;
struct ObjWork;
struct SpriteRecord;

inline constexpr uint32_t kRenderItemMax = 1024;

struct RenderItem {
    float x0, y0, z0;
    float x1, y1, z1;
    float tu0, tv0, tu1, tv1;
    uint32_t colour;
    uint32_t texture;  // low 16 bits the page's texture slot, high 16 bits the palette slot
    uint32_t group;
};
static_assert(sizeof(RenderItem) == 52);

struct CellSlot {
    uint32_t slot;
    bool upload;
};

// runtime/text.h
struct PaletteList;
struct TextureGroup;
struct TextureList;

inline constexpr uint32_t kScrnRows = 3;
inline constexpr uint32_t kScrnCols = 48;
inline constexpr int32_t kScrnFirstRow = 25;
inline constexpr uint32_t kSysTextures = 6;
inline constexpr uint32_t kTextColourSets = 11;
inline constexpr uint32_t kCellListEntries = 6;
inline constexpr uint32_t kCellListMax = 14;

struct ScrnCell {
    uint8_t flags;  // 0 empty; bits 0-5 page, 0x80 mirror across, 0x40 mirror down
    uint8_t mode;
    uint8_t u;
    uint8_t v;
};

// An entry of the cell-list table: n cells at offsets (dx, dy) from texture cells (u, v).
struct CellList {
    uint8_t count;
    int8_t dx[kCellListMax];
    int8_t dy[kCellListMax];
    uint8_t u[kCellListMax];
    uint8_t v[kCellListMax];
    uint8_t flags;
    uint8_t mode;
};

// A picture of the UI tables: texels (u, v) to (u + w, v + h) of a system page.
struct UiRect {
    uint8_t u, v, w, h;
};
inline constexpr uint32_t kUiSprites = 12;
inline constexpr uint32_t kUiIcons = 12;
