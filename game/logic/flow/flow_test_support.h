// Test support for the coin task, the entry machines, the menu task and the attract loop: the
// runtime booted over the generated game data, the host's coin and settings bytes, the switch
// words, and the texts the coin routines print (position and text) frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/attract.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/menu_task.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/flow/title.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace flow_test {

struct Printed {
    int32_t cx, cy;
    std::string text;
};

inline std::vector<Printed>* gPrinted = nullptr;

inline void recordText(int32_t cx, int32_t cy, const char* text) {
    if (gPrinted) gPrinted->push_back({cx, cy, text});
}

// The shared bytes these tests write, kept before a test and put back after it, so that the
// tests of other screens meet them as they were.
class FlowBytesKeeper {
public:
    template <typename T>
    void keep(T& bytes) {
        auto* p = reinterpret_cast<uint8_t*>(&bytes);
        mKept.push_back({p, std::vector<uint8_t>(p, p + sizeof bytes)});
    }
    void restore() {
        // Backwards: the first copy of bytes kept twice wins.
        for (auto it = mKept.rbegin(); it != mKept.rend(); ++it)
            std::memcpy(it->first, it->second.data(), it->second.size());
        mKept.clear();
    }

private:
    std::vector<std::pair<uint8_t*, std::vector<uint8_t>>> mKept;
};

inline void keepFlowBytes(FlowBytesKeeper& k) {
    k.keep(gs().G_No), k.keep(gs().E_No), k.keep(gs().D_No), k.keep(gs().side_human),
        k.keep(gs().side_entry_status);
    k.keep(gs().side_end), k.keep(gs().demo_flag), k.keep(gs().pause_byte),
        k.keep(gs().round_suspend), k.keep(gs().round_over);
    k.keep(gs().screen_fx_hold), k.keep(gs().versus_flag), k.keep(gs().versus_start),
        k.keep(gs().title_start_flag);
    k.keep(gs().select_started), k.keep(gs().select_timer), k.keep(gs().select_timer_tick),
        k.keep(gs().select_decided);
    k.keep(gs().screen_part_state), k.keep(gs().option_values), k.keep(gs().flow_marks),
        k.keep(gs().settings_block);
    k.keep(gs().settings_set), k.keep(gs().play_type), k.keep(gs().game_on), k.keep(gs().cpu_rank),
        k.keep(gs().side_char);
    k.keep(gs().stage_no), k.keep(gs().bg_stage),
        k.keep(gs().bg_stage_variant);  // the match's stage
    k.keep(gs().working_records), k.keep(gs().side_placement), k.keep(gs().kept_placement);
    k.keep(gs().beaten_stage), k.keep(gs().score_work), k.keep(gs().title_loaded),
        k.keep(gs().screen_wait);
    k.keep(gs().coin_attract_row), k.keep(gs().player_side), k.keep(gs().deciding_side),
        k.keep(gs().grade_stats);
    k.keep(gs().frame_counter), k.keep(gs().fight_active), k.keep(gs().bg_draw_mode),
        k.keep(gs().records_index);
    k.keep(gs().records_flag), k.keep(gs().p1sw), k.keep(gs().p2sw), k.keep(gs().p1sw_prev),
        k.keep(gs().p2sw_prev);
    k.keep(gs().handicap), k.keep(gs().stage_choice), k.keep(gs().random_index_64),
        k.keep(gs().random_index_128);
    k.keep(gs().demo_char_index), k.keep(gs().demo_stage_counter), k.keep(gs().side_sa_type),
        k.keep(gs().side_colour);
    k.keep(gs().grade_level), k.keep(gs().win_streak), k.keep(gs().continue_used);
    k.keep(gs().human_side), k.keep(gs().cpu_side), k.keep(gs().side_stage);
    // The sides' gauge settings a match's rule words set, and the wipe byte of the gauge display.
    k.keep(gs().side_stun_limit), k.keep(gs().side_stun_recover), k.keep(gs().side_gauge_length);
    k.keep(gs().side_stock_level), k.keep(gs().wipe_started);
}

// The raw pad word (the game area's held bits) that the pad tables turn into the game word `word`.
inline uint32_t rawWord(uint16_t word) {
    uint32_t raw = 0;
    for (uint32_t b = 0; b < 16; ++b) {
        if (!(word & (1u << b))) continue;
        for (const SwitchEntry& e : switch_table) {
            if (e.bits != (1u << b)) continue;
            for (uint32_t n = 0; n < 16; ++n)
                if (pad_bit_table[n] == e.mask) raw |= 1u << n;
        }
    }
    return raw;
}

// A side's raw pad word in its name entry, entering the letter codes `name` (0 is A): the lever
// steps the letter of the place to the wanted one, an attack button confirms it; at the end place
// the button ends the entry. Taps: two frames pressed, two released.
inline uint32_t nameEntryPad(uint32_t side, uint32_t frame, const uint16_t (&name)[3]) {
    constexpr uint16_t kLP = 0x0010, kRight = 0x0008;
    const NameEntryWork& w = gs().name_entry_work[side];
    if (!gs().name_entry_begun[side] || (w.step != 1 && w.step != 3 && w.step != 5)) return 0;
    if (frame % 4 >= 2) return 0;
    const uint32_t place = w.cursor < kNamePlaces ? w.cursor : kNamePlaces - 1;
    return rawWord(place < 3 && w.letters[place] != name[place] ? kRight : kLP);
}

class FlowTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        keepFlowBytes(mKeeper);
        gPrinted = &printed;
        gs().coin_text_observer = &recordText;
        settings() = GameSettingsBytes{};
        coin_setup();
        entry_reset();
        std::memset(gs().E_No, 0, sizeof gs().E_No);
        std::memset(gs().G_No, 0, sizeof gs().G_No);
        std::memset(gs().D_No, 0, sizeof gs().D_No);
        for (uint32_t s = 0; s < 2; ++s) {
            gs().side_human[s] = gs().side_entry_status[s] = gs().side_end[s] = 0;
            io().play.side[s] = HostPlaySide{};
        }
        gs().pause_byte = gs().screen_fx_hold = gs().round_suspend = gs().round_over = 0;
        gs().player_side = gs().deciding_side = 0;
        gs().demo_flag = 0;
        gs().versus_flag = 0;
        gs().p1sw = gs().p2sw = gs().p1sw_prev = gs().p2sw_prev = 0;
        coin_message_switch() = 1;
        gs().file_queue_flush_flag = 0;
    }
    void TearDown() override {
        gs().coin_text_observer = nullptr;
        gPrinted = nullptr;
        mKeeper.restore();
        RuntimeTest::TearDown();
    }

    GameSettingsBytes& settings() { return io().settings; }
    // The coin mode from the operator's settings, as the game area sets the bytes.
    void coinMode(uint8_t mode, uint8_t chute = 0) {
        settings().cfg_coin_mode = mode;
        settings().cfg_chute = chute;
        settings().cfg_free_play = mode == 10;
        settings().cfg_coin_mode9 = mode == 9;
        coin_setup();
    }
    // The host's bytes of side s, then coin_read as the task runner does it.
    void host(uint32_t s, uint8_t coins, uint8_t credits, uint8_t event = 0) {
        io().play.side[s].coins = coins;
        io().play.side[s].credits = credits;
        io().play.side[s].coinEvent = event;
        coin_read();
    }
    uint8_t used(uint32_t s) { return io().play.side[s].creditsUsed; }
    // The switch words of one frame: the previous frame's words become the previous words.
    void press(uint16_t s0, uint16_t s1) {
        gs().p1sw_prev = gs().p1sw;
        gs().p2sw_prev = gs().p2sw;
        gs().p1sw = s0;
        gs().p2sw = s1;
    }
    void release() { press(0, 0); }
    void startPress(uint32_t side) {
        release();
        press(side ? 0 : 0x4000, side ? 0x4000 : 0);
    }
    bool printedText(const std::string& text, int32_t cx = -1, int32_t cy = -1) const {
        for (const Printed& p : printed)
            if (p.text == text && (cx < 0 || p.cx == cx) && (cy < 0 || p.cy == cy)) return true;
        return false;
    }
    std::string allText() const {
        std::string all;
        for (const Printed& p : printed)
            all += "(" + std::to_string(p.cx) + "," + std::to_string(p.cy) + ")" + p.text + "|";
        return all;
    }

    std::vector<Printed> printed;
    FlowBytesKeeper mKeeper;
};

}  // namespace flow_test
