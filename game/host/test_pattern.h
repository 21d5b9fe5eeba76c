// A test pattern for the game screen: three texture slots (16-bit, 8-bit and 4-bit indexed with
// their palettes) and a frame's draw commands of every kind, at several depths, so that the
// packing, the palettes and the depth order all show in one picture. Used by tests and benches.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/host/game_screen_pack.h"

namespace host_test {

// A game colour: 0x8000 | 5-bit blue, green, red (red in bits 0-4, as the game's slots hold it).
constexpr uint16_t rgb555(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(0x8000 | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3));
}

class PatternTextures : public GameTextureSource {
public:
    PatternTextures();
    const GameTextureSlot* getTextureSlot(uint32_t slot) const override;
    const uint16_t* getPalette(uint32_t slot) const override;

private:
    std::vector<uint8_t> mPixels[4];
    GameTextureSlot mSlots[4];
    std::vector<uint16_t> mPalettes[3];
};

// Fills the list with the pattern's commands (replacing what it held).
void fillPattern(DrawCmdList& list, uint32_t frame = 0);

}  // namespace host_test
