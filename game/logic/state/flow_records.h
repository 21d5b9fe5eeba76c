// The game flow's records, constants and type names: the screen slots and menu bytes, the
// entry, coin and settings records, the records tables, the gauges shown and the bonus and grade
// counts. The code that works on them is declared in flow/.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/state/effect_records.h"

// flow/flow_bytes.h
// Bytes of the menus and screens that the menu, text and select effects read and write.
inline constexpr uint32_t kMenuSlots = 8;       // screen slots (slot n is also BG layer n)
inline constexpr uint32_t kFlowMarks = 8;
inline constexpr uint32_t kReplayRecEntries = 8192;  // recorded runs per side (each 1-16 frames)
inline constexpr uint32_t kScreenParts = 256;   // screen-part numbers
inline constexpr uint32_t kOptionBlocks = 8;    // option value blocks of 12 bytes
inline constexpr uint32_t kExtraOptionLines = 14;   // the extra training options, two pages of 7
inline constexpr uint32_t kSelectCols = 8;      // character-select cells per row
inline constexpr uint32_t kSelectRows = 3;

struct ScreenSlot {
    int16_t layer_x;
    int16_t layer_y;
    int32_t speed_x;
    int32_t placed_x;
    int32_t placed_y;
    int32_t pos_x;  // 16.16
    int32_t pos_y;
    uint8_t on;  // placed by the flow
};

// Bytes of the pause, button-configuration and option menus.
inline constexpr uint32_t kModeLists = 8;  // modes of the mode list

// Bytes of the menu texts: the text lines' slots, the screen-adjust settings, the gauge-bar
// values, the training menu's option bytes and the scrolling list.
inline constexpr uint32_t kTextSlots = 8;
inline constexpr uint32_t kMenuItemFlags = 16;
inline constexpr uint32_t kTrainingItems = 8;      // training-menu items of the option bytes
inline constexpr uint32_t kTrainingPositions = 8;  // positions of an item
inline constexpr uint32_t kTrainingSettingBytes = 16;
inline constexpr uint32_t kBarSettingsSets = 6;
// A text line's slot: state (0 idle, 1 show after the delay, 2 hide, 3 end), the text group and
// kind with the copies the line last laid out, the delay, the offsets from the line's screen slot
// and the priority.
struct TextSlot {
    uint8_t state;
    uint8_t group;
    uint8_t group_copy;
    uint8_t kind;
    uint8_t kind_copy;
    uint8_t delay;
    int16_t x;
    int16_t y;
    int16_t prio;
};
struct ScreenAdjust {
    int16_t x_pos;  // -10 to 10
    int16_t y_pos;
    uint8_t x_range;  // 94 to 100
    uint8_t y_range;
    uint8_t filter;  // 0 or 1
};
struct BarValues {
    uint8_t side[2][kBarSettingsSets];  // per side and settings set
    uint8_t global;
};

// Bytes of the select screen's faces, choice markers, choice buttons and camera moves.
struct ObjWork;
inline constexpr uint32_t kSelectFaces = 24;  // faces of the select grid, one enable byte each
struct ChoiceAnchor {
    int16_t x, y;
};

// Bytes of the fighters' raised floor, knock-back and guard settings.
struct PlatformFloor {
    int16_t left, right;            // the raised floor's x range
    int16_t top;                    // its top height
    int16_t face_left, face_right;  // the range where the lever sets the facing
};
inline constexpr uint32_t kRecordRows = 20;   // four tables of five rows
inline constexpr uint32_t kRecordRowBytes = 20;

// Bytes of the round-end and match-end tallies that the tally texts read.
inline constexpr uint32_t kTallyValues = 8;

// flow/between_match.h
inline constexpr uint32_t kSeqMatches = 10;

// flow/bonus_score.h
inline constexpr uint32_t kBonusClasses = 12;
inline constexpr uint32_t kBonusSlots = 5;
inline constexpr uint32_t kBonusSpecialSlots = 20;
inline constexpr uint32_t kBonusPointsLimit = 999900;

// The combo record the fighters fill while a side receives a combo (two per side, cleared
// together after every event).
struct ComboRec {
    int16_t hits;
    uint16_t flags;       // 0x20 the special single hit; low 6 bits compared with 48
    int16_t pairs[4][2];  // hit classes 0-3: the sums of the pairs
    int32_t special[kBonusSpecialSlots];  // non-zero: a special hit
    int16_t spare[34];
};

// A message of the queue: the hit count's digits, the kind, the points and their digits for
// 100 000, 10 000, 1 000 and 100, and the message's own step, place and timer.
struct BonusSlot {
    uint8_t state;
    uint8_t tens, ones;
    uint8_t kind;
    uint32_t points;
    uint8_t digit[4];
    uint8_t shown;      // the message is shown and counted for the earning side
    uint8_t first;      // index of the first non-zero digit, 0xFF none
    uint8_t first_col;  // first + 6
    uint8_t counted;    // digits counted up so far
    uint8_t count_done[2];
    int16_t slide;  // pixels still to slide in (or out)
    int16_t timer;
};

// flow/screen_bytes.h
inline constexpr uint32_t kScreenSlots = kMenuSlots;
inline constexpr uint32_t kMenuInstances = kMenuSlots;
inline constexpr uint32_t kWinMarks = 4;

// Bytes of the between-match, records and caption screens that the screen pictures read and write.
inline constexpr uint32_t kRankingEntries = 10;
inline constexpr uint32_t kCaptionAnchors = 2;
struct RankingEntry {
    uint8_t initials[3];
    uint8_t character;
};
struct CaptionAnchor {
    int16_t x, y, prio;  // the display position and priority of the caption's picture
};

// flow/char_select.h
inline constexpr uint32_t kSelectPlaces = 8;
inline constexpr uint32_t kSelectLines = 3;
inline constexpr uint16_t kSelectChosenDone = 0x8000;

// One side's select record. The bytes the select's effects write live with them: the place, line
// and chosen flag in select_col, select_row and select_decided; the entry wait and the slide byte
// in picture_hold and picture_slide (the side's pictures count them down as they come in); the
// S.A. state, direction, lock and the panels still entering in side_decided, side_choice,
// choice_settle and choice_busy (the S.A. panels, effect 0x4f, clear the direction and lock when
// their move ends and set bit 15 of the state when the chosen one has dropped).
struct SelectSide {
    uint8_t step;        // 0 enter, 1 appear, 2 character cursor, 3 wait, 4 S.A. type, 5 idle
    uint8_t sub;         // sub-step 0-3 beside the step
    uint8_t phase;       // the sub-step's phase
    uint8_t moved;       // the cursor moved this frame
    uint8_t move_delay;  // lever edges act only in a frame where it reaches 0
    uint8_t hold_state;  // 0 idle, 1 repeating
    uint8_t hold_dir;    // held direction
    uint8_t hold_count;
    uint8_t hold_stage;  // 1-2
    uint8_t character;
    uint8_t prev_character;  // the last character this side confirmed (kept between selects)
    uint16_t sa_cursor;      // 0-2
    uint8_t sa_type;         // the confirmed super art
    uint8_t last_sa_type;    // kept between selects; the S.A. cursor starts there
    uint8_t sa_flag;         // the flag kept beside the S.A. memory
    uint8_t colour;          // 0-12
    uint8_t collect_state;   // button collector: 0 idle, 1 collecting
    uint16_t collect_buttons;
    uint8_t collect_frames;
    uint8_t panel_hold;  // blocks the cursor while set
    uint8_t panel_bytes[2];
    uint8_t voice_list;  // 0-3
    uint8_t voice_next;  // 0-2
    uint8_t continuing;  // entered with its previous choice
    uint8_t sa_wait;     // the 40-frame wait of a side without S.A. choice
};

// flow/coin_task.h
inline constexpr uint32_t kCoinSlots = 4;
inline constexpr int32_t kNoCoinSlot = -1;

struct CoinRec {
    uint8_t coins;      // coins towards the next credit
    int8_t per_credit;  // coins per credit
    uint8_t event;      // non-zero in a frame in which coins arrived
    uint8_t free_play;  // copy of the free-play byte
};

// Offset in settings block 1 of `coin_message_switch` (1 by default): while 0 no coin, continue or
// game-over message is printed.
inline constexpr uint32_t kCoinMessageSwitchOffset = 35;

// flow/entry.h
struct TaskSlot;

struct EntryState {
    uint8_t state;
    uint8_t sub;
    uint8_t sub2;
    uint8_t spare;
};

// A side's message routine: its step and its 16-bit timer.
struct CoinMessage {
    uint8_t step;
    uint16_t timer;
};

// flow/flow_helpers.h
inline constexpr uint16_t kAttackButtons = 0x770;
inline constexpr uint32_t kOpponentList = 16;
inline constexpr uint32_t kOpponentOrder = 10;
inline constexpr uint32_t kBeatenStages = 20;
inline constexpr uint32_t kRivals = 24;
inline constexpr uint32_t kMessageWords = 5;
inline constexpr uint32_t kPresentationBytes = 8;
inline constexpr uint32_t kScoreLimit = 99999900;

// Working copies of settings block 1 (the menus and the select read these).
inline constexpr uint32_t kWorkingOptions = 116;  // bytes 0-115 of block 1

// flow/game_task.h
struct TaskSlot;

inline constexpr uint32_t kDifficulties = 8;
inline constexpr uint32_t kRecordsBytes = 400;
inline constexpr uint32_t kRecordsOffset = 116;
inline constexpr uint32_t kCharAvailable = 24;
inline constexpr uint32_t kRuleFlagBytes = 72;
inline constexpr int16_t kCpuRankStart = 481;

// Offsets within a settings block.
namespace settings_off {
inline constexpr uint32_t kDifficulty = 24;
inline constexpr uint32_t kTimeSpeed = 25;
inline constexpr uint32_t kRounds = 26;  // + versus_flag
inline constexpr uint32_t kDamage = 28;
inline constexpr uint32_t kShared = 84;  // 32 option bytes copied from block 0 to all blocks
inline constexpr uint32_t kSharedBytes = 32;
inline constexpr uint32_t kBonusGame = 89;
}  // namespace settings_off

// flow/grade_stats.h
struct ObjWork;
struct PlayerWork;

inline constexpr uint32_t kGradeCounters = 38;
// Words of the record, by name.
inline constexpr uint32_t kGradeTotal = 0;  // 0-3: sub-score totals (averages after the match)
inline constexpr uint32_t kGradeDizzy = 0x08 / 2;   // counter 08
inline constexpr uint32_t kGradeCombo = 5;          // longest combo
inline constexpr uint32_t kGradeHits = 6;           // hits landed
inline constexpr uint32_t kGradeAttacks = 7;        // attacks made
inline constexpr uint32_t kGradeGuards = 0x10 / 2;  // counter 10
inline constexpr uint32_t kGradeVitalLeft = 0x12 / 2;
inline constexpr uint32_t kGradeDefence = 10;  // 10-12: the hit check's defence kinds 0-2
inline constexpr uint32_t kGradeFirstAttack = 14;
inline constexpr uint32_t kGradeRising = 0x1e / 2;  // counter 1e
inline constexpr uint32_t kGradeChain = 0x20 / 2;   // chained attacks
inline constexpr uint32_t kGradeThrow = 0x22 / 2;   // counter 22
inline constexpr uint32_t kGradeClash = 0x24 / 2;   // throw clashes
inline constexpr uint32_t kGradeQuickStand = 0x26 / 2;
inline constexpr uint32_t kGradePowerUp = 0x28 / 2;
inline constexpr uint32_t kGradeStuns = 21;
inline constexpr uint32_t kGradeRecovery = 0x2c / 2;  // moves started from a recovery
inline constexpr uint32_t kGradeArt = 0x2e / 2;       // counter 2e
inline constexpr uint32_t kGradeVitalLead = 24;
inline constexpr uint32_t kGradeFinishKind = 25;
inline constexpr uint32_t kGradeWinData = 26;   // 26, 27
inline constexpr uint32_t kGradeReaction = 28;  // 28-30, -1 none
inline constexpr uint32_t kGradeMoveUses = 31;
inline constexpr uint32_t kGradeReceivedCounted = 32;
inline constexpr uint32_t kGradeReceived = 33;
inline constexpr uint32_t kGradeRankIndex = 34;
inline constexpr uint32_t kGradeRounds = 35;
inline constexpr uint32_t kGradeRoundsWon = 36;
inline constexpr uint32_t kGradeStraight = 37;
// The moves whose starts the move-use counter tells apart: the animation columns of the attack
// rows 4 and 5.
inline constexpr uint32_t kGradeMoveColumns = 64;

struct GradeStats {
    int16_t count[kGradeCounters];  // by word
};

// The last results kept for the records and ending screens: three lists of 16 (-1 empty) and the
// next slot of the rank list.
struct GradeHistory {
    int16_t list[3][16];
    int16_t next;
    int16_t spare[37];
};

// The round's grade display of a side: the four sub-scores and the rank of their sum.
struct GradeShow {
    int16_t score[4];
    int16_t rank;
};
// The match result of a side: the four averages, the rounds and the rank of their sum.
struct GradeResult {
    int16_t average[4];
    int16_t rounds;
    int16_t rank;
};

inline constexpr uint32_t kGradeRanks = 32;

// flow/hud_gauges.h
inline constexpr int16_t kVitalFull = 160;
inline constexpr int16_t kVitalDanger = 48;
inline constexpr uint32_t kHudChars = 20;

struct VitalDisp {
    int16_t shown;     // vitality drawn as the coloured bar, 0-160
    int16_t lag;       // the trailing damage bar, one point a frame down to the vitality
    int16_t lag_prev;  // lag of the previous frame
    uint8_t colour;    // 1 full, 2 normal, 3 danger
};

struct StunDisp {
    int16_t value;  // stun points drawn as the bar
    uint8_t stunned;
    uint8_t stunned_prev;
    uint8_t blink_phase;  // 0 or 1 while stunned
    uint8_t blink_count;  // frames left in the phase
    int16_t cells;        // the stun gauge frame's length in 8-pixel cells
    uint8_t out;          // the side is out of the round
};

// Texture cells of the HUD pictures on system texture 1 (draw mode 1).
inline constexpr uint32_t kHudMode = 1;
inline constexpr uint32_t kHudFrameRow = 16;      // + side: the vitality frames, 21 cells
inline constexpr uint32_t kHudStunFrameRow = 18;  // 16 cells, the cap at the right end
inline constexpr uint32_t kHudLagRow = 8;         // cell (0, 8): the trailing bar's column
inline constexpr uint32_t kHudBarRow = 9;         // cell (0, 9): the vitality bar's column
inline constexpr uint32_t kHudStunBarRow = 12;    // cell (0, 12): the stun bar's column
inline constexpr uint32_t kHudCoverU = 28, kHudCoverV = 22;  // the cover piece
// Name plates: 5 x 1 cells per character (and the region variant of character 14); portraits:
// 5 x 3 cells per character on system texture 3 with the frame edges beside them.
struct HudCell {
    uint8_t u, v;
};

inline constexpr uint32_t kHudPortraitMode = 3;
inline constexpr HudCell kHudPortraitEdge = {30, 16};  // 1 x 2
inline constexpr uint32_t kHudPortraitPage = 20;       // + character

// flow/name_entry.h
inline constexpr uint32_t kNamePlaces = 4;  // three letters and the end place
inline constexpr uint16_t kNameBlank = 44;
inline constexpr uint16_t kNameBack = 45;
inline constexpr uint16_t kNameEnd = 46;
inline constexpr uint16_t kNameToCome = 47;
inline constexpr uint32_t kNameRejected = 17;

struct NameEntryWork {
    uint8_t fixed[kNamePlaces];  // 1 once the letter of the place is confirmed
    uint16_t side;
    uint16_t step;  // 0 set-up, 1/3/5 input, 2/4 wait, 6 finish, 7 end wait
    uint8_t place;  // the ranking place shown (0-4)
    uint16_t cursor;  // the place being entered; above 0 once letters were entered
    int16_t timer;    // frames left for the current letter
    uint16_t letters[kNamePlaces];
    uint16_t prev_letters[kNamePlaces];
    uint16_t hold[2];    // lever held left, right: frames
    uint8_t repeat[2];   // and the repeat count after the first wait
    int16_t wait;        // the wait step after a confirmed letter
};

struct NameBlink {
    uint8_t place;
    uint8_t phase;    // 0-2; hidden in phase 2
    uint8_t counter;  // 0-16
    uint8_t hidden;
    uint16_t state[2];
};

struct NameFlash {
    uint8_t on;
    uint8_t attr;
    uint8_t frames;  // frames left of the attribute
    uint8_t pos;     // the next pair of the flash script
};

// flow/opening_grids.h
struct TextureGroup;
struct TextureList;

inline constexpr uint32_t kOpeningGrids = 3;
inline constexpr uint32_t kOpeningGridEdge = 4;      // cells per row and per column
inline constexpr uint16_t kOpeningShots = 92;        // shots 0-91
inline constexpr int32_t kOpeningTextureBase = 601;  // texture id of picture n: 601 + n
inline constexpr uint16_t kOpeningPictures = 91;
inline constexpr uint32_t kOpeningTintNormal = 0xFFFFFFFFu;
inline constexpr uint32_t kOpeningTintBlack = 0xFF000000u;
// Where grid B's panel sweep back stops: at or below 320 it travels for its whole shot.
inline constexpr int32_t kOpeningSweepBackStop = 320;

struct OpeningCell {
    uint32_t texture;  // 0 empty, else 601 + picture number
    uint32_t keep;     // 0 or 1 (not used for drawing)
    uint16_t mode;     // bit 0 mirrors horizontally, bit 1 vertically
    uint16_t changed;
    uint32_t tint;  // ARGB
};

struct OpeningGrid {
    uint8_t step;   // the animator's step; 0 sets up
    uint8_t step2;  // cleared with it
    uint16_t last_texture;
    uint32_t depth;
    OpeningCell cell[kOpeningGridEdge][kOpeningGridEdge];  // [column][row]
};

// Per background layer: 16.16 speed and acceleration of a sliding grid.
struct OpeningSlide {
    int32_t speed;
    int32_t accel;
};

// flow/round_timer.h
inline constexpr uint32_t kTimerSpeeds = 4;
inline constexpr uint32_t kLamps = 4;
inline constexpr uint16_t kKoSlowFrames = 95;
inline constexpr uint8_t kTimerAttr = 4;  // the digits' normal colour

// flow/rule_flags.h
inline constexpr uint32_t kRuleRecordPairs = 5;

// The 16-bit rule words, each a pair side 0 / side 1 unless said.
struct RuleWords {
    int16_t life_type[2];
    int16_t vitality[2];
    int16_t sa_stocks[2];
    int16_t sa_length[2];
    int16_t sa_increase[2];
    int16_t stun_length[2];
    int16_t stun_increase[2];
    int16_t stun_recovery[2];
    int16_t life_display[2];
    int16_t stun_display[2];
    int16_t sa_display[2];
    int16_t text_display;
    int16_t timer_display;
    int16_t cleared;
    int16_t record_pair[kRuleRecordPairs][2];  // rule record bytes 3, 5, 9, 38 and 65
};

// flow/sa_gauge_disp.h
inline constexpr uint32_t kSaDispColumns = 16;
inline constexpr uint32_t kSaFillLevels = 9;

struct SaGaugeDisp {
    const int16_t* fill_table;    // texture column of a bar cell by lit pixels 0-8
    const int16_t* column_table;  // the side's 16 bar columns
    int16_t shown_fill;
    int16_t prev_fill;
    int16_t fill_flags;  // low byte: the flags of the bar cells
    int16_t shown_stocks;
    int16_t max_stocks;
    int16_t cells;
    int16_t length;
    int16_t stock_step_on;
    int16_t event_on;
    int16_t timer;
    int16_t blink_count;
    uint8_t blink_phase;
    uint8_t max_flash;
    uint8_t max_shown;
    uint8_t plain_step;
    uint8_t draining;
    uint8_t draining_step;
    int16_t cycle_count;
    int16_t cycle_index;
    int16_t label_width;
    int16_t label_pos;
    uint8_t art_event;
    uint8_t spend_event;
    uint8_t cycle_off;
    uint8_t restore_saved;
    uint8_t round_over;
};

// flow/ending.h: per background layer record, the scene routines' spare counters and their
// 16.16 accumulator beside the record's own fields.
inline constexpr uint32_t kEndingLayers = 7;
struct EndingLayerWork {
    int16_t count[3];
    int32_t acc;
    // An ending's own scene step on the layer (cues, zooms, tile animation): its step, timer and
    // count, cleared at every scene change.
    int16_t part_step, part_timer, part_count;
};

// effects/ending_text.h: which page of which list the ending's text window walks. The list and
// page are kept as numbers (`list_ptr`, `page_ptr` in index form: the list, its page).
struct EndingTextState {
    int16_t list_no;
    int16_t page_no;
    int16_t line_pos;
    int16_t list_ptr;  // the list selected by the last page start (-1 none)
    int16_t page_ptr;  // the page of that list (-1 none)
    int16_t line_msg;
    int16_t window_started;
};

