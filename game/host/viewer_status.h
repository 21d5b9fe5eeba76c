// The viewer's status line: the scene's name, the frames a second over the last second and the
// last frame's milliseconds (its update, as `--profile` writes it), drawn at the top left of the
// screen (and whether the scene's clock is paused) through the primitive system: a translucent dark band and the text in a small block
// font, each of its dots a square. Shown while the viewer says so.
//
// Game thread (unit draw).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/framework/unit.h"

class aViewer;
class FrameProfileLog;

namespace viewer_status {

// The line for a scene, a rate and a frame time: "NAME  F fps  M ms" (one decimal for the rate,
// two for the time), "  paused" after it while the scene's clock stands.
std::string lineText(const char* scene, double fps, double frameMs, bool paused = false);
// What the line adds for a scene with a tone-map control: "  tone F", the factor the control
// applies to the primary view, three decimals.
std::string toneText(float factor);
// The rows of a character in the block font: kRows rows of kColumns bits (bit kColumns-1 the
// left column); all zero for a character it has no glyph for (drawn as a space).
inline constexpr uint32_t kColumns = 3, kRows = 5;
const uint8_t* glyph(char c);

}  // namespace viewer_status

class uViewerStatus : public cUnit {
    JX_DECLARE_CLASS(uViewerStatus)
public:
    static constexpr uint32_t kPass = 22;
    static constexpr float kDot = 3.0f;  // pixels a dot of the font
    static constexpr float kLeft = 12.0f, kTop = 12.0f;

    uViewerStatus() = default;
    explicit uViewerStatus(const aViewer* viewer);
    void draw(cDraw* context) override;

    // Takes in a frame that began at `startMs` (a frame already taken is not counted again):
    // the frames a second over the frames begun in the last second (0 before two).
    double takeFrame(uint64_t frame, double startMs);
    const std::string& getText() const { return mText; }

private:
    const aViewer* mpViewer = nullptr;  // the area that made the unit; outlives it
    std::deque<double> mStarts;         // the last second's frame starts, ms
    uint64_t mLastFrame = 0;
    double mFps = 0.0;
    std::string mText;
};
