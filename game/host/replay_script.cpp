/*
 * Expands each side's recorded runs into one mask of held switches per frame, then compares
 * neighbouring frames and writes a line for each bit that changed. Words are inverted by probing:
 * each switch goes alone through the pad mapping and button assignment, and the resulting table is
 * searched for each word bit. The table is built on each call, from the assignment in use then.
 */
#include "game/host/replay_script.h"

#include <algorithm>
#include <vector>

#include "game/logic/flow/replay_input.h"
#include "game/logic/runtime/pad.h"
#include "platform/desktop/input_script.h"

namespace {

// The index here is the bit number in the held masks, and the order decides which switch wins when
// two give the same bit.
constexpr const char* kRsSwitches[] = {"up", "down", "left", "right", "b1", "b2",
                                       "b3", "b4", "b5", "b6", "b7", "b8"};
constexpr uint32_t kRsCount = sizeof kRsSwitches / sizeof kRsSwitches[0];

// The side's word of each switch held alone.
struct RsSide {
    uint32_t raw[kRsCount];
    uint16_t word[kRsCount];
};

RsSide rsSide(uint32_t side) {
    RsSide s{};
    for (uint32_t i = 0; i < kRsCount; ++i) {
        s.raw[i] = InputScript::switchBit(kRsSwitches[i]);
        s.word[i] = input_apply_button_config(pad_switch_word(s.raw[i]), side);
    }
    return s;
}

// The switches (by index bits) that give `word`: each word bit by the first switch that gives
// that bit alone.
uint32_t rsHeld(const RsSide& s, uint16_t word) {
    uint32_t held = 0;
    // Word 0x0012 is looked up as 0x0002 and 0x0010; bits from 0x1000 up are ignored.
    for (uint32_t bit = 1; bit < 0x1000; bit <<= 1) {
        if (!(word & bit)) continue;
        for (uint32_t i = 0; i < kRsCount; ++i)
            if (s.word[i] == bit) {
                held |= 1u << i;
                break;
            }
    }
    return held;
}

void rsLines(std::string& out, uint64_t frame, uint32_t side, uint32_t before, uint32_t now) {
    for (uint32_t i = 0; i < kRsCount; ++i) {
        const uint32_t m = 1u << i;
        // From mask 1 to mask 2, side 0 at frame 40 gives "40 1 -up", then "40 1 +down".
        if ((before ^ now) & m) {
            out += std::to_string(frame) + ' ' + std::to_string(side + 1) + ' ' +
                   ((now & m) ? '+' : '-') + kRsSwitches[i] + '\n';
        }
    }
}

}  // namespace

std::string replay_input_script(uint64_t first_frame) {
    const RsSide sides[2] = {rsSide(0), rsSide(1)};
    std::vector<uint32_t> switches[2];  // the switches held in each recorded frame
    for (uint32_t side = 0; side < 2; ++side) {
        uint16_t w = 0;
        // A run is a word repeated for f frames; length 0 ends the side.
        for (uint32_t run = 0, f; (f = replay_run(side, run, &w)) != 0; ++run)
            switches[side].insert(switches[side].end(), f, rsHeld(sides[side], w));
    }
    const size_t frames = std::max(switches[0].size(), switches[1].size());
    uint32_t held[2] = {};
    std::string out;
    // The extra pass at f == frames has no switch held: 11 frames from 40 put the last releases at
    // 51. A shorter side is released at its own end.
    for (size_t f = 0; f <= frames; ++f) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t now = f < switches[side].size() ? switches[side][f] : 0;
            rsLines(out, first_frame + f, side, held[side], now);
            held[side] = now;
        }
    }
    return out;
}
