// The battle HUD's top strip: each side's vitality gauge (a coloured bar with a trailing damage
// bar), its stun gauge (flashing while the side is stunned), its name plate and its portrait.
// Side 0 grows leftwards from x 168, side 1 rightwards from x 216. The battle frame calls the
// frame steps once per frame while the HUD is on; the round set-up resets them. Game thread only.
#pragma once

#include <cstdint>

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
extern const HudCell hud_plate_cells[kHudChars + 1];
extern const HudCell hud_portrait_cells[kHudChars];
inline constexpr uint32_t kHudPortraitMode = 3;
inline constexpr HudCell kHudPortraitEdge = {30, 16};  // 1 x 2
inline constexpr uint32_t kHudPortraitPage = 20;       // + character

void vital_disp_reset();
void vital_disp_frame();
void vital_disp_update(uint32_t side);
void vital_disp_draw(uint32_t side);
void stun_disp_reset();
void stun_disp_clear();
void stun_disp_frame();
void stun_disp_update(uint32_t side);
void hud_name_plates();
void hud_side_portraits();
