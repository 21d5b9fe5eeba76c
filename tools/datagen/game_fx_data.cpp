// The fight effects' script file: table 0 the hit marks' animations, one column per look.
#include <cstdint>
#include <vector>

#include "game/logic/runtime/test_task.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

namespace {

constexpr uint32_t kMarkFrames = 5;  // the last one ends the animation

// Column c: four frames of three ticks alternating the ring and the arrow, then the end frame.
AnimScript markColumn(uint32_t c) {
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 1; f <= kMarkFrames; ++f) {
        AnimFrameSpec spec;
        const bool last = f == kMarkFrames;
        spec.wait = last ? 255 : 3;
        spec.event = last ? 255 : 0;
        spec.sprite = ((c + f) & 1) ? test_sprite::kRing : test_sprite::kArrow;
        s.entries.push_back(animFrame(spec, 2));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(kMarkFrames), 2));
    return s;
}

}  // namespace

std::vector<uint8_t> fightEffectScripts() {
    std::vector<std::vector<AnimScript>> tables(1);
    for (uint32_t c = 0; c < kHitMarkColumns; ++c) tables[0].push_back(markColumn(c));
    return animDataFile(tables);
}

}  // namespace datagen
