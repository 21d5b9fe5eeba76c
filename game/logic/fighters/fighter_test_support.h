// Test support: two synthetic fighters on a stage, run frame by frame by the players' battle frame
// under a stub round flow, with frame-indexed input scripts, and the frame's draw commands and
// sounds captured. Categories without a routine of their own use the rig's stand-in: standing
// (action 1) shows sprite 1 + character and walks two pixels a frame with the lever; poses (40,
// 41) end after eight frames; the intro (action 0) runs its sequence.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/intro_seq.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_context_test_support.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_script_data.h"

namespace fighter_test {

// Input words by frame: the word holds from its frame until the next entry.
using PadScript = std::map<uint32_t, uint16_t>;

struct SoundPlayed {
    uint32_t frame;
    int16_t player;  // -1 not a player
    uint16_t code;
};

inline std::vector<SoundPlayed>& soundLog() {
    static std::vector<SoundPlayed> log;
    return log;
}
inline uint32_t& frameNo() {
    static uint32_t n;
    return n;
}

inline void captureSound(ObjWork* obj, uint16_t code) {
    const int16_t p = obj && obj->kind == kKindPlayer ? obj->number : -1;
    soundLog().push_back({frameNo(), p, code});
}

// One step of a command input: keypad lever relative to the facing, buttons, frames held.
struct CmdPress {
    int lever;  // number pad, relative to the facing
    uint16_t buttons;
    int frames;
};

inline constexpr uint16_t kCmdLP = 0x10, kCmdLK = 0x100;

// The input of each ground motion of the generated command lists (cmd_ground_motion's order).
inline std::vector<CmdPress> cmdMotionInput(int motion) {
    switch (motion) {
        case 0:
            return {{2, 0, 1}, {3, 0, 1}, {6, 0, 1}};
        case 1:
            return {{6, 0, 1}, {2, 0, 1}, {3, 0, 1}};
        case 2:
            return {{2, 0, 1}, {1, 0, 1}, {4, 0, 1}};
        case 3:
            return {{4, 0, 1}, {2, 0, 1}, {1, 0, 1}};
        case 4:
            return {{6, 0, 1}, {3, 0, 1}, {2, 0, 1}, {1, 0, 1}, {4, 0, 1}};
        case 5:
            return {{4, 0, 43}, {6, 0, 1}};
        case 6:
            return {{4, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}};
        case 7:
            return {{2, 0, 43}, {8, 0, 1}};
        case 8:
            return {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}};
        case 9:
            return {{6, 0, 1}, {3, 0, 1}, {2, 0, 1}, {1, 0, 1}, {4, 0, 1}, {7, 0, 1}, {8, 0, 1}};
        case 10:
            return {{3, 0, 1}, {2, 0, 1}, {1, 0, 1}, {4, 0, 1}};
        case 11: {
            std::vector<CmdPress> mash;
            for (int i = 0; i < 8; ++i) mash.insert(mash.end(), {{5, kCmdLK, 1}, {5, 0, 1}});
            return mash;
        }
        case 12:
            return {{4, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}};
        case 13:
            return {{6, 0, 1}, {2, 0, 1}, {4, 0, 1}, {5, 0, 1}, {6, 0, 1}};
        case 14:
            return {{5, kCmdLP, 1}, {5, 0, 1}, {5, kCmdLP, 1}, {6, 0, 1}, {5, kCmdLK, 1}};
        default: {
            std::vector<CmdPress> spin = cmdMotionInput(9);
            const std::vector<CmdPress> again = cmdMotionInput(9);
            spin.insert(spin.end(), again.begin(), again.end());
            return spin;
        }
    }
}

inline uint16_t cmdPadWord(int lever, bool faceRight) {
    const uint16_t fwd = faceRight ? 0x8 : 0x4, back = fwd ^ 0xc;
    uint16_t w = 0;
    if (lever >= 7) w |= 0x1;
    if (lever <= 3) w |= 0x2;
    if (lever % 3 == 0) w |= fwd;
    if (lever % 3 == 1) w |= back;
    return w;
}

// The stand-in free actions.
inline void standIn(PlayerWork* pw) {
    if (pw->R_No[2] == 0) {  // the round-start intro
        intro_seq_run(pw);
        return;
    }
    if (pw->frame.sprite == 0) pw->frame.sprite = uint16_t(1 + pw->char_id);  // a synthetic frame
    if (pw->R_No[2] == 1) {
        const uint16_t w = gs().player_input_word[pw->number & 1];
        if (w & 8) pw->x += 2 << 16;
        if (w & 4) pw->x -= 2 << 16;
        return;
    }
    if (pw->R_No[2] == 40 || pw->R_No[2] == 41) {
        if (pw->R_No[3] < 9 && ++pw->end_wait >= 8) pw->R_No[3] = 9;
    }
}

// A stand-in free action over the generated data: standing (column 0) and walking forward and
// back (columns 1 and 2) with movement rows 0-2, one animation step a frame.
inline void generatedWalker(PlayerWork* pw) {
    const uint16_t w = gs().player_input_word[pw->number & 1];
    const uint16_t fwd = pw->facing ? 8 : 4, back = pw->facing ? 4 : 8;
    const int16_t col = (w & fwd) ? 1 : (w & back) ? 2 : 0;
    if (col != pw->anim_col) {
        anim_set(pw, 0, col);
        obj_vel_load(pw, col);
    }
    obj_move_facing(pw);
    anim_step(pw);
}

// The stub round flow: the global frame counter, then the players' frame and their drawing.
// Which players' frame the stub flow runs: 0 the battle's, 1 and 2 the bonus stage's A and B.
inline int& rigFrameKind() {
    static int kind;
    return kind;
}
inline int32_t& rigFrameResult() {
    static int32_t result;
    return result;
}

inline void battleTask(TaskSlot*) {
    ++gs().frame_counter;  // as the game task counts its frame before the mode runs
    switch (rigFrameKind()) {
    case 1: rigFrameResult() = bonus_players_frame_a(); break;
    case 2: rigFrameResult() = bonus_players_frame_b(); break;
    default: battle_players_frame(); break;
    }
    layer6_and_players_draw();
    hit_check_run();  // the battle frame's last step
    file_queue_step();
}

// The fighter hooks as the game's sources link them when the program loads. A test environment
// takes them before the first test and a listener puts them back before every test, so that no
// test runs on hooks an earlier one left behind (the rig's reset below replaces them with its
// stand-ins).
inline FighterHooks& linkedHooks() {
    static FighterHooks hooks;
    return hooks;
}
struct LinkedHooksTake : ::testing::Environment {
    void SetUp() override { linkedHooks() = gs().fighter_hooks; }
};
struct LinkedHooksGive : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { gs().fighter_hooks = linkedHooks(); }
};
inline const bool linkedHooksKept = [] {
    ::testing::AddGlobalTestEnvironment(new LinkedHooksTake);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LinkedHooksGive);
    return true;
}();

// The fighter globals of every Part back to their battle-start values, and the rig's stand-ins.
inline void resetFighters() {
    random_fight::fightersReset();
    rigFrameKind() = 0;
    rigFrameResult() = 0;
    gs().fighter_hooks = FighterHooks{};
    gs().fighter_hooks.category[0] = standIn;
}

// The rig: the runtime booted with the battle task; `setChars` picks the characters and
// `script` each side's inputs; `run` advances frames.
class FighterRig : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        std::memcpy(mHandlers, gs().sound_obj_handlers, sizeof mHandlers);
        for (auto& h : gs().sound_obj_handlers) h = captureSound;
        soundLog().clear();
        frameNo() = 0;
        resetFighters();
        setChars(1, 2, true, true);
        // The rounds' intros follow the stage: stage 0, whatever stage earlier tests left.
        gs().bg_stage = 0;
        gs().bg_stage_variant = 0;
        boot(battleTask);
    }
    void TearDown() override {
        std::memcpy(gs().sound_obj_handlers, mHandlers, sizeof mHandlers);
        resetFighters();
        gs().fighter_hooks = linkedHooks();  // later tests find the routines linked at load
        runtime_test::RuntimeTest::TearDown();
    }
    void setChars(uint8_t c1, uint8_t c2, bool human1, bool human2) {
        gs().side_char[0] = c1;
        gs().side_char[1] = c2;
        gs().side_human[0] = human1;
        gs().side_human[1] = human2;
    }
    // One frame: both sides' words from their scripts, then the game's frame.
    void step() {
        for (uint32_t s = 0; s < 2; ++s) {
            auto it = mScript[s].upper_bound(frameNo());
            gs().side_pad[s] = it == mScript[s].begin() ? 0 : std::prev(it)->second;
        }
        frame();
        ++frameNo();
    }
    void run(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) step();
    }
    // Runs until both players are in the fight (at most `limit` frames).
    bool runToFight(uint32_t limit = 60) {
        for (uint32_t i = 0; i < limit && gs().pl_phase != 1; ++i) step();
        return gs().pl_phase == 1;
    }
    // Puts the players `d` pixels apart about the middle of the play area, 1P on the left facing
    // right, and runs a frame.
    void place(int16_t d) {
        PlayerWork& a = gs().player_work[0];
        PlayerWork& b = gs().player_work[1];
        const int32_t centre = (gs().edge_left + gs().edge_right) / 2;
        a.x = (centre - d / 2) * 65536;
        b.x = (centre + d - d / 2) * 65536;
        a.facing = a.facing_wanted = 1;
        b.facing = b.facing_wanted = 0;
        run(1);
    }
    uint32_t drawCount() { return io().draw.draw_cmd_count; }
    int16_t px(uint32_t s) const { return int16_t(gs().player_work[s].x >> 16); }

    // A hash of the fight's state: both players' records, the round words and the live effects.
    static uint64_t stateHash() { return random_fight::stateHash(); }

    // Gives both players the generated character data: their movement rows and their standing
    // and walking animation rows (sprites from `first_sprite`), standing.
    void installGenerated(uint16_t first_sprite = 1) {
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            mMoves[s] = datagen::fighterMoveRows(uint32_t(p.char_id));
            mAnims[s] = datagen::animDataFile(datagen::fighterAnimRows(uint32_t(p.char_id), first_sprite));
            anim_region_add(mMoves[s].data(), mMoves[s].size());
            anim_region_add(mAnims[s].data(), mAnims[s].size());
            p.tables[kTabVelRows] = mMoves[s].data();
            ASSERT_TRUE(anim_file_install(&p, mAnims[s].data(), uint32_t(mAnims[s].size())));
            anim_set(&p, 0, 0);
        }
    }

    PadScript mScript[2];
    SoundObjHandler mHandlers[1024];
    std::vector<uint8_t> mMoves[2];
    std::vector<uint8_t> mAnims[2];
};

// The rig for code that links itself into the fighter hooks when it loads: `mHooks` holds the
// routines linked at load (whatever the tests before left), given back at the end.
class LinkedFighterRig : public FighterRig {
protected:
    void SetUp() override {
        mHooks = linkedHooks();
        FighterRig::SetUp();
    }
    void TearDown() override {
        FighterRig::TearDown();
        gs().fighter_hooks = mHooks;
    }
    FighterHooks mHooks;
};

}  // namespace fighter_test
