// What the screen effects share: a record of layer 4, the screen graphics group, the frame from
// the piece's animation column and the draw at its position. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

namespace screen_fx {

inline constexpr int16_t kScreenLayer = 4;
inline constexpr int16_t kScreenGroup = 13;
}  // namespace screen_fx

// Frames of every column of the screen animation table (a frame base is bounded to them), and
// the columns that hold still pictures: digits, headings, plates, character and screen pictures.
inline constexpr int16_t kScreenFrames = 64;
inline constexpr uint32_t kScreenPictureColumns[] = {2, 3, 4, 9, 14, 16, 18, 19, 61, 80, 83, 86};
// The menu task's panel: its column of the screen table, whose first frame is the three-band
// picture (kPanelBandSprite).
inline constexpr int16_t kMenuPanelColumn = 95;
// The opponent choice's candidate panels: one column with a picture per character as the panel
// stands, one as it looks while the cursor is on it. The panels step their animation every frame:
// candidate c's picture is frame c x kCandidateFrameStep + 1, and the entry after it leads back to
// it, so that it holds.
inline constexpr int16_t kCandidateColumn = 92;
inline constexpr int16_t kCandidateLitColumn = 93;
inline constexpr int16_t kCandidateFrameStep = 2;

namespace screen_fx {

// A record of effect `number` in layer 4: active, of class `kind`. Null when the pool is full.
ObjWork* take(int16_t number, uint16_t kind);
// The same in another layer.
ObjWork* takeIn(int16_t layer, int16_t number, uint16_t kind);
// `take` with the screen graphics group and its renderer kind.
ObjWork* takeDrawn(int16_t number, uint16_t kind);
// Frame work2[2] + 1 of the piece's column (a base outside 0..kScreenFrames - 1 shows frame 1);
// a piece without an animation table keeps none.
void setFrame(ObjWork* e);
// Display position from x and y; drawn with disp_obj_screen while shown.
void drawAtPosition(ObjWork* e);
// x += vx times `speedup`, then vx += ax; true on arrival at work2[4] in the direction of the
// new vx (x then set to the target).
bool slideTo(ObjWork* e, int32_t speedup);

}  // namespace screen_fx
