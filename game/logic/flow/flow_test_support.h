// Test support for the coin task, the entry machines, the menu task and the attract loop: the
// runtime booted over the generated game data, the host's coin and settings bytes, the switch
// words, and the texts the coin routines print (position and text) frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/random_stream.h"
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
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/stage/bg_layer.h"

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
    k.keep(G_No), k.keep(E_No), k.keep(D_No), k.keep(side_human), k.keep(side_entry_status);
    k.keep(side_end), k.keep(demo_flag), k.keep(pause_byte), k.keep(round_suspend),
        k.keep(round_over);
    k.keep(screen_fx_hold), k.keep(versus_flag), k.keep(versus_start), k.keep(title_start_flag);
    k.keep(select_started), k.keep(select_timer), k.keep(select_timer_tick), k.keep(select_decided);
    k.keep(screen_part_state), k.keep(option_values), k.keep(flow_marks), k.keep(settings_block);
    k.keep(settings_set), k.keep(play_type), k.keep(game_on), k.keep(cpu_rank), k.keep(side_char);
    k.keep(stage_no), k.keep(bg_stage), k.keep(bg_stage_variant);  // the match's stage
    k.keep(working_records), k.keep(side_placement), k.keep(kept_placement);
    k.keep(beaten_stage), k.keep(score_work), k.keep(title_loaded), k.keep(screen_wait);
    k.keep(coin_attract_row), k.keep(player_side), k.keep(deciding_side), k.keep(grade_stats);
    k.keep(frame_counter), k.keep(fight_active), k.keep(bg_draw_mode), k.keep(records_index);
    k.keep(records_flag), k.keep(p1sw), k.keep(p2sw), k.keep(p1sw_prev), k.keep(p2sw_prev);
    k.keep(handicap), k.keep(stage_choice), k.keep(random_index_64), k.keep(random_index_128);
    k.keep(demo_char_index), k.keep(demo_stage_counter), k.keep(side_sa_type), k.keep(side_colour);
    k.keep(grade_level), k.keep(win_streak), k.keep(continue_used);
    k.keep(human_side), k.keep(cpu_side), k.keep(side_stage);
    // The sides' gauge settings a match's rule words set, and the wipe byte of the gauge display.
    k.keep(side_stun_limit), k.keep(side_stun_recover), k.keep(side_gauge_length);
    k.keep(side_stock_level), k.keep(wipe_started);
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
    const NameEntryWork& w = name_entry_work[side];
    if (!name_entry_begun[side] || (w.step != 1 && w.step != 3 && w.step != 5)) return 0;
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
        coin_text_observer = &recordText;
        settings() = GameSettingsBytes{};
        coin_setup();
        entry_reset();
        std::memset(E_No, 0, sizeof E_No);
        std::memset(G_No, 0, sizeof G_No);
        std::memset(D_No, 0, sizeof D_No);
        for (uint32_t s = 0; s < 2; ++s) {
            side_human[s] = side_entry_status[s] = side_end[s] = 0;
            io().play.side[s] = HostPlaySide{};
        }
        pause_byte = screen_fx_hold = round_suspend = round_over = 0;
        player_side = deciding_side = 0;
        demo_flag = 0;
        versus_flag = 0;
        p1sw = p2sw = p1sw_prev = p2sw_prev = 0;
        coin_message_switch() = 1;
        file_queue_flush_flag = 0;
    }
    void TearDown() override {
        coin_text_observer = nullptr;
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
        p1sw_prev = p1sw;
        p2sw_prev = p2sw;
        p1sw = s0;
        p2sw = s1;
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
