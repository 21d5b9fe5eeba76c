/*
 * Plays the opening sequence in time with its music, then fades in and holds the title picture.
 * opening_title_run is the per-frame entry: the state in D_No[3] goes from loading to the
 * sequence, the title's fade, its countdown and a finished state. Within the sequence,
 * opening_phase 0 sets up the layers and phase 1 runs openingDriver, which turns a frame count
 * into beat cues, cues into scenes, and lets openingSceneRun step the scene's table of shots.
 * After either phase the layer records go to the planes and the grids are drawn. The parts share
 * the opening_* fields of the game state, and openingPicturesLoad has to run first because it
 * clears the beat index and phase they start from.
 */
#include "game/logic/flow/opening.h"

#include <algorithm>

#include "game/logic/effects/opening_effects.h"
#include "game/logic/effects/sequence_effects.h"
#include "game/logic/effects/title_effects.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/opening_grids.h"
#include "game/logic/flow/title.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

// Entry 16 b + k: bar b + 1, sixteenth k.
const int16_t opening_beat_frame[kOpeningBeats + 1] = {
    4,    11,   19,   26,   34,   41,   49,   56,   64,   71,   79,   86,   94,   101,  109,  116,
    124,  131,  139,  146,  154,  161,  169,  176,  184,  191,  199,  206,  214,  221,  229,  236,
    244,  251,  259,  267,  274,  282,  289,  297,  304,  312,  319,  327,  334,  342,  349,  357,
    364,  372,  379,  387,  394,  402,  409,  417,  425,  432,  440,  447,  456,  463,  471,  478,
    486,  494,  501,  509,  516,  524,  531,  539,  546,  554,  561,  569,  576,  584,  591,  599,
    606,  614,  621,  629,  636,  644,  651,  659,  666,  674,  681,  689,  697,  704,  712,  719,
    727,  734,  742,  749,  757,  764,  772,  779,  787,  794,  802,  809,  817,  824,  832,  839,
    847,  854,  862,  869,  877,  884,  892,  899,  907,  914,  922,  929,  937,  944,  952,  959,
    967,  974,  982,  989,  997,  1004, 1012, 1019, 1027, 1035, 1042, 1050, 1057, 1065, 1072, 1080,
    1086, 1094, 1101, 1109, 1116, 1123, 1131, 1138, 1145, 1153, 1160, 1168, 1175, 1182, 1190, 1197,
    1204, 1212, 1219, 1227, 1234, 1242, 1249, 1257, 1264, 1272, 1279, 1287, 1294, 1302, 1309, 1317,
    1325, 1332, 1340, 1347, 1355, 1362, 1366, 1370, 1385, 1393, 1400, 1408, 1416, 1423, 1431, 1438,
    1446, 1454, 1461, 1469, 1476, 1484, 1491, 1499, 1506, 1514, 1521, 1529, 1536, 1544, 1552, 1559,
    1567, 1574, 1582, 1589, 1596, 1603, 1611, 1618, 1625, 1633, 1640, 1648, 1655, 1662, 1670, 1677,
    1684, 1692, 1699, 1707, 1714, 1722, 1729, 1737, 1744, 1752, 1759, 1767, 1774, 1782, 1789, 1797,
    1804, 1812, 1819, 1827, 1834, 1842, 1849, 1857, 1864, 1872, 1880, 1887, 1895, 1902, 1910, 1917,
    -1,
};

// Cue raised by the beat of the same index in opening_beat_frame. The first sixteenth of a bar
// gives 101 + b, the others their plain position 2 to 16, so one number tells a bar start from a
// place inside the bar. Entry 18, the third sixteenth of bar 2, is due at frame 139 with cue 3.
// The closing -1 is the sentinel openingDriver tests, and both tables have to keep the same
// length.
const int16_t opening_beat_cue[kOpeningBeats + 1] = {
#define OPENING_CUE_ROW(b) 101 + b, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
    OPENING_CUE_ROW(0),
    OPENING_CUE_ROW(1),
    OPENING_CUE_ROW(2),
    OPENING_CUE_ROW(3),
    OPENING_CUE_ROW(4),
    OPENING_CUE_ROW(5),
    OPENING_CUE_ROW(6),
    OPENING_CUE_ROW(7),
    OPENING_CUE_ROW(8),
    OPENING_CUE_ROW(9),
    OPENING_CUE_ROW(10),
    OPENING_CUE_ROW(11),
    OPENING_CUE_ROW(12),
    OPENING_CUE_ROW(13),
    OPENING_CUE_ROW(14),
    OPENING_CUE_ROW(15),
#undef OPENING_CUE_ROW
    -1,
};

// Entry s is the cue that ends scene s, so scene 2 starts at 102 and scene 16 at 116. The beat
// table goes no higher than 116, so 117 is not reached and scene 16 ends through openingFlashStep
// instead.
const uint8_t opening_scene_cue[kOpeningScenes] = {101, 102, 103, 104, 105, 106, 107, 108, 109,
                                                   110, 111, 112, 113, 114, 115, 116, 117};

namespace {

// ---- Scene scripts
// --------------------------------------------------------------------------------

enum OpeningWhen : uint8_t { kShotAtEntry, kShotAtCue, kShotAtFrame };

// Bits carried by a step. openingShotStart acts on them when the step begins, apart from
// kStillWhileWaiting and kPrevAgain, which openingSceneRun reads.
enum OpeningShotFlags : uint16_t {
    kEndLevel1 = 1 << 0,
    kLandedClear = 1 << 1,
    kStepsClear = 1 << 2,
    kZoom64 = 1 << 3,
    kTimerZero = 1 << 4,
    kBlackFrame = 1 << 5,
    // Moves the beat counter on by one extra frame, so this and all later beats fall due one frame
    // earlier.
    kBeatExtra = 1 << 6,
    // Belongs to the step being waited for but freezes the shot before it.
    kStillWhileWaiting = 1 << 7,  // no animator runs while this step waits
    kPrevAgain = 1 << 8,          // the previous shot's animators run once more from their set-up
};

// A shot of a scene: what starts it, its flags and its spawns (ranges of pieces, -1 none).
struct OpeningShotStep {
    uint8_t when;
    // Read according to `when`: a cue from 2 to 16 for kShotAtCue, a value of opening_scene_timer
    // for kShotAtFrame, and not looked at for kShotAtEntry.
    int16_t at;
    uint8_t shot;
    uint16_t flags = 0;
    // Set 0 is a real title set, so -1 stands for none and the test is for zero or above.
    int8_t title_set = -1;
    // Both ends of a range are included: 2 and 4 spawn three pieces, and equal ends spawn one.
    int8_t first_9c = -1, last_9c = -1, extra_9c = -1;  // the extra piece is spawned first
    int8_t first_24 = -1, last_24 = -1, extra_24 = -1;

    // Returns a changed copy, which lets the tables be chained at compile time. Flags add up over
    // repeated calls, whereas title, parts9c and parts24 replace what was set before.
    constexpr OpeningShotStep with(uint16_t f) const {
        OpeningShotStep s = *this;
        s.flags = uint16_t(s.flags | f);
        return s;
    }
    constexpr OpeningShotStep title(int8_t set) const {
        OpeningShotStep s = *this;
        s.title_set = set;
        return s;
    }
    constexpr OpeningShotStep parts9c(int8_t first, int8_t last, int8_t extra = -1) const {
        OpeningShotStep s = *this;
        s.first_9c = first, s.last_9c = last, s.extra_9c = extra;
        return s;
    }
    constexpr OpeningShotStep parts24(int8_t first, int8_t last, int8_t extra = -1) const {
        OpeningShotStep s = *this;
        s.first_24 = first, s.last_24 = last, s.extra_24 = extra;
        return s;
    }
};

// Used for the first step of each scene; openingSceneRun starts that step without asking
// openingStepReady.
constexpr OpeningShotStep atEntry(uint8_t shot) {
    return {kShotAtEntry, 0, shot};
}
constexpr OpeningShotStep atCue(int16_t cue, uint8_t shot) {
    return {kShotAtCue, cue, shot};
}
constexpr OpeningShotStep atFrame(int16_t frame, uint8_t shot) {
    return {kShotAtFrame, frame, shot};
}

// Shots are numbered straight through the scenes, 0 to 91, so a step's index in the joined table
// equals its shot number.
constexpr OpeningShotStep kScene1[] = {
    atEntry(0).with(kBlackFrame).title(0).parts9c(0, 1),
    atCue(11, 1).with(kEndLevel1),
};
constexpr OpeningShotStep kScene2[] = {
    atEntry(2).with(kStepsClear).title(1).parts9c(2, 4),
    atCue(9, 3).with(kEndLevel1),
    atCue(12, 4),
};
// Shots 6 and 7 share cue 2. One step at most starts per frame, so shot 6 spawns its pieces on the
// first frame and shot 7 replaces it on the next, before opening_animate has been called for shot
// 6.
constexpr OpeningShotStep kScene3[] = {
    atEntry(5).parts9c(5, 10),
    atCue(2, 6).parts9c(11, 16),
    atCue(2, 7).title(8),
    atCue(3, 8).with(kEndLevel1 | kLandedClear).parts24(22, 22),
    atCue(4, 9),
    atCue(5, 10),
    atCue(7, 11),
    atCue(8, 12).title(9),
    atCue(9, 13).with(kEndLevel1),
    atCue(11, 14).with(kLandedClear).parts24(23, 23),
    atCue(12, 15).with(kPrevAgain),
    atCue(13, 16),
};
constexpr OpeningShotStep kScene4[] = {
    atEntry(17).parts9c(17, 23),
    atCue(5, 18),
    atCue(6, 19).title(10),
    atCue(7, 20).with(kEndLevel1),
    atCue(9, 21).title(11),
    atCue(10, 22).with(kEndLevel1),
    atCue(11, 23),
};
constexpr OpeningShotStep kScene5[] = {
    atEntry(24).with(kStepsClear).title(12).parts9c(24, 24),
};
constexpr OpeningShotStep kScene6[] = {
    atEntry(25).with(kEndLevel1).parts9c(25, 28).parts24(18, 21),
    atCue(2, 26),
    atCue(3, 27),
    atCue(7, 28).title(15),
};
// The extra beat count comes with the entry step, and shots 30 and 31 follow each other on
// consecutive frames of cue 2.
constexpr OpeningShotStep kScene7[] = {
    atEntry(29).with(kBeatExtra | kEndLevel1).parts9c(29, 34),
    atCue(2, 30),
    atCue(2, 31),
    atCue(3, 32).title(13),
    atCue(4, 33).with(kEndLevel1),
    atCue(5, 34).parts9c(35, 40),
    atCue(7, 35),
    atCue(8, 36).title(14),
    atCue(9, 37).with(kEndLevel1),
    atCue(11, 38),
    atCue(12, 39),
    atCue(13, 40),
};
// Timed in frames from the entry, where the timer is zeroed. Shot 42 is animated once at frame 4
// and then stands still, because the step waiting for frame 20 has kStillWhileWaiting; shot 43
// then moves until frame 24. Moving and still shots alternate this way to the end.
constexpr OpeningShotStep kScene8[] = {
    atEntry(41).with(kTimerZero).parts24(0, 7),
    atFrame(4, 42),
    atFrame(20, 43).with(kStillWhileWaiting).parts24(8, 15),
    atFrame(24, 44),
    atFrame(28, 45).with(kStillWhileWaiting),
    atFrame(32, 46),
    atFrame(48, 47).with(kStillWhileWaiting),
    atFrame(52, 48),
    atFrame(60, 49).with(kStillWhileWaiting),
    atFrame(64, 50),
    atFrame(76, 51).with(kStillWhileWaiting),
    atFrame(80, 52),
    atFrame(86, 53).with(kStillWhileWaiting),
};
constexpr OpeningShotStep kScene9[] = {
    atEntry(54).with(kLandedClear).title(16),  atCue(3, 55).with(kEndLevel1),  atCue(5, 56),
    atCue(7, 57).with(kLandedClear).title(17), atCue(11, 58).with(kEndLevel1),
};
constexpr OpeningShotStep kScene10[] = {
    atEntry(59).with(kZoom64).title(2),
    atCue(2, 60).with(kEndLevel1),
    atCue(3, 61).title(3),
    atCue(4, 62).with(kEndLevel1),
    atCue(7, 63).title(4),
    atCue(9, 64).with(kEndLevel1),
};
constexpr OpeningShotStep kScene11[] = {
    atEntry(65).parts9c(41, 43), atCue(2, 66), atCue(4, 67), atCue(7, 68), atCue(11, 69),
};
// Changes from cues to frames midway: shot 71 starts on cue 8 and zeroes the timer, so shot 72
// follows eight frames after it. Without that kTimerZero the frame steps would count from a value
// left by earlier scenes.
constexpr OpeningShotStep kScene12[] = {
    atEntry(70).parts9c(44, 51, 54), atCue(8, 71).with(kTimerZero),    atFrame(8, 72),
    atFrame(14, 73).title(18),       atFrame(19, 74).with(kEndLevel1), atFrame(26, 75),
    atFrame(34, 76).title(19),       atFrame(40, 77).with(kEndLevel1), atFrame(44, 78),
};
constexpr OpeningShotStep kScene13[] = {
    atEntry(79).with(kLandedClear).title(20).parts9c(52, 53),
    atCue(3, 80).with(kEndLevel1),
    atCue(7, 81).with(kLandedClear).title(21),
    atCue(11, 82).with(kEndLevel1),
};
constexpr OpeningShotStep kScene14[] = {
    atEntry(83).title(5),
    atCue(2, 84).with(kEndLevel1),
    atCue(3, 85).title(6),
    atCue(4, 86).with(kEndLevel1),
    atCue(7, 87).with(kZoom64).title(7),
    atCue(9, 88).with(kEndLevel1),
};
constexpr OpeningShotStep kScene15[] = {
    atEntry(89).with(kZoom64 | kStepsClear).parts24(16, 16),
    atCue(7, 90),
};
// A single step, since openingFlashStep takes over from the second frame. Piece 28 is spawned
// before piece 17.
constexpr OpeningShotStep kScene16[] = {
    atEntry(91).with(kStepsClear).parts24(17, 17, 28),
};

struct OpeningSceneScript {
    uint8_t first;  // its first step in the joined step table
    uint8_t count;
    // Set for scene 8 only. In the other scenes a shot after the first waits until the next frame
    // for its animators.
    uint8_t shots_animate_at_once;  // a new shot's animators run in the frame it is set
    uint8_t still_at_end;           // after the last shot no animator runs
};

template <size_t n>
struct OpeningSceneSteps {
    // A reference keeps the length n in the type, which lets openingScripts add up the lengths and
    // size the joined table at compile time.
    const OpeningShotStep (&steps)[n];
    uint8_t at_once;
    uint8_t still;
};

template <size_t n>
constexpr OpeningSceneSteps<n> sceneScript(const OpeningShotStep (&steps)[n], uint8_t at_once = 0,
                                           uint8_t still = 0) {
    return {steps, at_once, still};
}

// Every scene's steps, scene after scene, and the scripts that index them; scene 0 has no steps.
template <size_t kSteps>
struct OpeningScripts {
    OpeningShotStep steps[kSteps];
    OpeningSceneScript scenes[kOpeningScenes];
};

// Copies the scenes' steps end to end and records where each begins. The comma fold works from
// left to right, so `first` and `scene` are already advanced when the next scene is copied: scene
// 1 gets first 0 and count 2, scene 2 gets first 2 and count 3. The arguments must therefore stay
// in scene order.
template <size_t... n>
constexpr OpeningScripts<(n + ...)> openingScripts(const OpeningSceneSteps<n>&... scenes) {
    static_assert(1 + sizeof...(n) == kOpeningScenes, "one script for each scene after scene 0");
    // The tables now join to 92 steps; `first` and `count` are bytes and would wrap above 255.
    static_assert((n + ...) <= 0xFF, "the step indices fit a byte");
    OpeningScripts<(n + ...)> out{};
    // Starting at scene 1 leaves scenes[0] zeroed, and its count of 0 makes openingSceneRun
    // return.
    uint8_t first = 0, scene = 1;
    ((std::copy(scenes.steps, scenes.steps + n, out.steps + first),
      out.scenes[scene++] = {first, uint8_t(n), scenes.at_once, scenes.still}, first += n),
     ...);
    return out;
}

// Scenes 1-16 (scene 0 hands over to scene 1 at once).
constexpr auto kSceneScripts = openingScripts(
    sceneScript(kScene1), sceneScript(kScene2), sceneScript(kScene3), sceneScript(kScene4),
    sceneScript(kScene5), sceneScript(kScene6), sceneScript(kScene7), sceneScript(kScene8, 1, 1),
    sceneScript(kScene9), sceneScript(kScene10), sceneScript(kScene11), sceneScript(kScene12),
    sceneScript(kScene13), sceneScript(kScene14), sceneScript(kScene15), sceneScript(kScene16));

// Spawns the extra piece even when there is no range. For 44, 51 and extra 54 the order is 54,
// then 44 up to 51. What `spawn` returns is dropped.
void openingSpawnRange(int8_t first, int8_t last, int8_t extra, int32_t (*spawn)(int16_t)) {
    if (extra >= 0) spawn(extra);
    if (first < 0) return;
    for (int16_t n = first; n <= last; ++n) spawn(n);
}

int32_t openingSpawn9c(int16_t n) {
    return effect_9c_spawn_opening_part(n);
}

int32_t openingSpawn24(int16_t n) {
    return effect_24_spawn_opening_part(n);
}

// Sets shot `s.shot` with its flags and spawns.
void openingShotStart(const OpeningShotStep& s) {
    gs().opening_shot = s.shot;
    if (s.flags & kEndLevel1) gs().opening_piece_end_level = 1;
    if (s.flags & kLandedClear) gs().opening_landed = 0;
    if (s.flags & kStepsClear) opening_grid_steps_reset();
    if (s.flags & kZoom64) bg_zoom_set(64);
    if (s.flags & kTimerZero) gs().opening_scene_timer = 0;
    if (s.flags & kBeatExtra) ++gs().opening_beat_counter;
    if (s.flags & kBlackFrame) scrn_fill_color(0xFF000000u, 8);
    openingSpawnRange(s.first_9c, s.last_9c, s.extra_9c, openingSpawn9c);
    // Comes after the flags, so a title set leaves opening_piece_end_level at 0 even if its step
    // also had kEndLevel1. In the tables the level is raised by a later step than the one that
    // spawns the title.
    if (s.title_set >= 0) {
        gs().opening_piece_end_level = 0;
        effect_30_spawn_title_set(s.title_set);
    }
    openingSpawnRange(s.first_24, s.last_24, s.extra_24, openingSpawn24);
}

// Cues are compared with >=, so a step whose cue has already passed still starts. The bound of 101
// shuts out the bar cues: scene 2 begins on cue 102, which would otherwise satisfy the step
// waiting for cue 9 a frame after entry.
bool openingStepReady(const OpeningShotStep& s) {
    switch (s.when) {
        case kShotAtCue:
            return gs().opening_cue >= s.at && gs().opening_cue < 101;
        case kShotAtFrame:
            return gs().opening_scene_timer >= s.at;
        default:
            return true;
    }
}

// Scene 16's ending: the countdown, the flash to white and the end of the sequence.
void openingFlashStep() {
    switch (gs().opening_scene_step) {
        case 1:
            // Counts down from the 88 set at entry. fade_out is called on the frames with 3, 2, 1
            // and 0 left, and at 0 the timer is reloaded for the hold.
            --gs().opening_scene_timer;
            if (gs().opening_scene_timer < 4) fade_out(0, 8, 8);
            opening_animate(gs().opening_shot);
            if (gs().opening_scene_timer <= 0) {
                gs().opening_scene_timer = 16;
                gs().opening_scene_step = 2;
            }
            break;
        case 2:
            // The && keeps the timer still until fade_out reports completion; from then on 16 such
            // frames pass before the sequence is marked done.
            if (fade_out(0, 8, 8) && --gs().opening_scene_timer <= 0) {
                gs().opening_shot = kOpeningShotDone;
                gs().opening_done = 1;
                gs().opening_scene_step = 3;
            }
            break;
        default:
            fade_out(0, 8, 8);
            break;
    }
}

// Runs one frame of the current scene. opening_scene_step is 0 before the first shot starts and
// afterwards the index of the step being waited for, so the shot on view belongs to the step
// before it.
void openingSceneRun() {
    if (gs().opening_scene >= kOpeningScenes)
        return;  // bounded: the scene comes from the driver only
    const OpeningSceneScript& sc = kSceneScripts.scenes[gs().opening_scene];
    if (!sc.count) return;
    const OpeningShotStep* const steps = kSceneScripts.steps + sc.first;
    // The entry shot is animated in the frame it starts, whatever shots_animate_at_once says.
    if (gs().opening_scene_step == 0) {
        openingShotStart(steps[0]);
        if (gs().opening_scene == 16) {
            gs().opening_scene_timer = 88;
            fade_start();
        }
        opening_animate(gs().opening_shot);
        gs().opening_scene_step = 1;
        return;
    }
    // Leaves before the increment below, because scene 16 uses the same timer as a countdown.
    if (gs().opening_scene == 16) return openingFlashStep();
    // Counts before the test, so a step for frame 4 starts on the fourth frame after the one that
    // zeroed the timer.
    ++gs().opening_scene_timer;
    const uint32_t next = gs().opening_scene_step;
    // No step is left: the last shot goes on being animated, unless the script wants it still,
    // until a bar cue changes the scene.
    if (next >= sc.count) {
        if (!sc.still_at_end) opening_animate(gs().opening_shot);
        return;
    }
    const OpeningShotStep& s = steps[next];
    if (!openingStepReady(s)) {
        if (!(s.flags & kStillWhileWaiting)) opening_animate(gs().opening_shot);
        return;
    }
    ++gs().opening_scene_step;
    // Cleared before the optional extra run of the old shot, which makes that run begin from
    // set-up. They are not cleared again after it, so the new shot takes over whatever the extra
    // run leaves in them, except where its own flags clear them.
    opening_grid_steps_reset();
    if (s.flags & kPrevAgain) opening_animate(gs().opening_shot);
    openingShotStart(s);
    if (sc.shots_animate_at_once) opening_animate(gs().opening_shot);
}

// ---- Initialisation and driver
// --------------------------------------------------------------------

void openingInitStep() {
    gs().battle_frame_counter = 0;
    switch (gs().opening_scene) {
        case 0:
            gs().opening_done = 0;
            bg_plane_scroll_clear_all();
            bg_layer_pos_clear_all();
            bg_zoom_reset();
            bg_zoom_set(64);
            gs().bg_half_width = 192;
            gs().bg_layer_count = 3;
            for (uint32_t n = 0; n < 6; ++n) {
                BgLayer& l = gs().bg_layer_set[n];
                l = BgLayer{};
                // Positions are 16.16 fixed point. Centre 512 less the half width of 192 gives the
                // 320 in disp_x, the same sum openingLayersToPlanes makes each frame.
                l.scroll_x = 512 << 16;
                l.pos_x = 512 << 16;
                l.disp_x = 320;
                l.disp_y = 0;
            }
            for (uint32_t g = 0; g < kOpeningGrids; ++g) {
                gs().bg_layer_set[g].layer_no = uint16_t(g);
                gs().opening_grid[g].step = gs().opening_grid[g].step2 = 0;
            }
            gs().opening_scene_step = 0;
            gs().bg_shared_camera = 0;
            gs().bg_hold = 0;
            gs().bg_intro_active = 0;
            gs().bg_cam_flags = 0;
            gs().bg_state = 0;
            gs().bg_y_override = 0;
            gs().opening_scene = 1;
            break;
        case 1:
            bg_enable_clear(0x0F);
            gs().opening_scene_timer = 8;
            bg_set_layer_pos(0, 320, 512);
            gs().stage_disp_offset_y = 40;
            gs().opening_scene = 2;
            break;
        default:
            bg_set_layer_pos(0, 320, 512);
            gs().opening_cue = 0;
            gs().opening_prev_cue = 0;
            gs().opening_shot = 0;
            // Written on every waiting frame, so the driver's first frame counts 3 and the first
            // beat, due at 4, falls on its second.
            gs().opening_beat_counter = 2;
            // From 8 this goes below zero on the ninth call, so phase 0 takes eleven frames with
            // the two steps before it.
            if (--gs().opening_scene_timer < 0) {
                gs().opening_phase = 1;
                gs().opening_scene = 0;
                gs().opening_scene_step = 0;
            }
            break;
    }
}

// One frame of the sequence: raise the cue if a beat is due, change scene if that cue ends the
// current one, then run the scene. The order lets a new scene start in the very frame of its cue.
void openingDriver() {
    ++gs().opening_beat_counter;
    if (gs().opening_beat_index < kOpeningBeats + 1) {  // the sentinel stops the index at 256
        const int16_t frame = opening_beat_frame[gs().opening_beat_index];
        const int16_t cue = opening_beat_cue[gs().opening_beat_index];
        // The sign test stops the sentinel from being taken as a beat, and keeps the -1 frame from
        // counting once it is cast to unsigned. One beat at most is taken per frame; the closest
        // beats in the table are four frames apart.
        if (cue >= 0 && gs().opening_beat_counter >= uint16_t(frame)) {
            gs().opening_cue = uint8_t(cue);
            ++gs().opening_beat_index;
        }
    }
    // Comparing with the previous cue makes the change happen on the frame the cue arrives, not on
    // the later frames it stays set.
    if (gs().opening_cue != gs().opening_prev_cue && gs().opening_scene < kOpeningScenes &&
        gs().opening_cue == opening_scene_cue[gs().opening_scene]) {
        ++gs().opening_scene;
        gs().opening_scene_step = 0;
        opening_grid_steps_reset();
    }
    // True on the driver's first frame only, so the music starts together with scene 1 and the
    // beat count keeps step with it.
    if (gs().opening_scene == 0) {
        gs().opening_scene = 1;
        gs().opening_scene_step = 0;
        bgm_play_prepared();
    }
    openingSceneRun();
    gs().opening_prev_cue = gs().opening_cue;
}

// Derives each layer's position and its plane's scroll from scroll_x and pos_y; pos_x, disp_x and
// disp_y are overwritten here, so horizontal movement has to go into scroll_x.
void openingLayersToPlanes() {
    static constexpr uint8_t kRecords[5] = {0, 1, 2, 3, 5};
    for (uint8_t n : kRecords) {
        BgLayer& l = gs().bg_layer_set[n];
        l.pos_x = l.scroll_x;
        const int32_t cx = l.scroll_x >> 16, y = l.pos_y >> 16;
        l.disp_x = int16_t(cx - 192);
        l.disp_y = int16_t(y);
        // Record 5 drives plane 6, the others the plane one above their number. The double
        // remainder brings a negative y into 0 to 1023: y = -16 becomes 1008 and the scroll 768 -
        // 1008 = -240, where a single remainder would give 784.
        bg_set_plane_scroll(n == 5 ? 6 : n + 1u, 192 - cx, 768 - (((y % 1024) + 1024) % 1024));
        // The scene pieces are drawn in the view of the grid layer they stand on (their
        // `bg_layer` less one), shown or hidden: that view follows the grid every frame.
        if (n <= kOpeningGrids && gs().opening_phase == 1)
            bg_layer_view_place(n, l.disp_x, l.disp_y);
    }
}

// Registers the texture list and group before filling them from the pack. A missing pack stops the
// game and returns early, so neither the graphics group nor the counters below are touched.
void openingPicturesLoad() {
    ppg_lists_register(&gs().opening_texture_list, &gs().opening_palettes);
    ppg_set_current_group(&gs().opening_texture_group);
    const int16_t block = ramcnt_find_key(kOpeningPackKey);
    uint8_t* pack = block > 0 ? ramcnt_get_ptr(block) : nullptr;
    if (!pack) {
        game_stop("opening pack not loaded");
        return;
    }
    const int32_t first = kOpeningTextureBase + 1;
    if (!ppg_texlist_open(&gs().opening_texture_list, pack, ramcnt_get_size(block), first,
                          kOpeningPictures))
        return;
    // Picture numbers start one above the base. A stop raised while loading ends the loop before
    // the next picture.
    for (int32_t t = first; t < first + kOpeningPictures && !game_stopped(); ++t) {
        ppg_texlist_assign(&gs().opening_texture_list, t);
        ppg_texture_load(&gs().opening_texture_list, t, kOpeningPackKey);
    }
    gfx_group_load(kOpeningGfxGroup);
    // Needs the group loaded on the line before, since it is handed that group's entry.
    data_bank_place_cells(gs().gfx_group[kOpeningGfxGroup], kOpeningDataKey);
    gs().opening_beat_index = 0;
    gs().opening_phase = 0;
    gs().opening_scene = 0;
    gs().opening_scene_step = 0;
    gs().opening_shot = 0;
    gs().opening_scene_timer = 0;
    opening_grids_reset();
    bg_zoom_set(64);
}

}  // namespace

// Returns 0 while the opening or title is running and 1 once the title's time is up; further calls
// keep drawing the title and returning 1 until D_No[3] is changed.
uint16_t opening_title_run() {
    switch (gs().D_No[3]) {
        case 0:
            openingPicturesLoad();
            gs().D_No[3] = 1;
            return 0;
        case 1:
            ++gs().battle_frame_counter;
            if (gs().opening_phase == 0)
                openingInitStep();
            else
                openingDriver();
            openingLayersToPlanes();
            opening_grids_draw();
            // Checked after drawing, so the last frame still has its graphics. The opening's data
            // is released before the title is loaded, and fade_start readies the fade that the
            // next state runs.
            if (gs().opening_done) {
                data_key_release(kOpeningDataKey);
                gfx_group_unload(kOpeningGfxGroup);
                opening_release();
                title_load();
                fade_start();
                gs().D_No[3] = 2;
            }
            return 0;
        case 2:
            title_draw(0);
            if (fade_in(0, 4, 8)) {
                gs().title_timer = 300;
                gs().D_No[3] = 3;
            }
            return 0;
        case 3:
            // With 300 set on entry the title stays in this state for 300 calls. The last of them
            // still returns 0; the result 1 comes on the call after.
            if (--gs().title_timer == 0) gs().D_No[3] = 99;
            title_draw(1);
            notice_lines_draw();
            return 0;
        default:
            title_draw(1);
            notice_lines_draw();
            return 1;
    }
}

// Gives back what openingPicturesLoad took: the pack, the texture group and list, the placed cells
// and the graphics group. The opening's grids and pieces must not be drawn after this until the
// pictures are loaded again.
void opening_release() {
    ramcnt_release_key(kOpeningPackKey);
    ppg_group_close(&gs().opening_texture_group);
    ppg_texture_release(&gs().opening_texture_list, -1);
    data_key_release(kOpeningDataKey);
    gfx_group_unload(kOpeningGfxGroup);
}
