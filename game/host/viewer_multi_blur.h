// uViewerMultiBlur: the multi-pass blur scene's feeder. It stands where the effect system's
// filter particles stand: it makes a multi-pass radial-blur filter (uMultiBlurFilter) on its own
// move line, sized for four entries and drawing the best two, and hands it two entries every
// frame after the moves: a strong screen-space blur whose centre circles slowly round the middle
// of the picture (priority key 2, drawn last) and a weaker one from a fixed point to the upper
// left (key 1, drawn first). A filter that has left the unit system (it kills itself after a
// frame without entries) is made again.
//
// Game thread (moves); the filter draws itself through the unit system.
#pragma once

#include <cstdint>

#include "engine/framework/unit.h"

class uMultiBlurFilter;
struct RadialBlurParams;

namespace viewer_multi_blur {

inline constexpr uint32_t kEntries = 4;
inline constexpr uint32_t kDrawMax = 2;
inline constexpr uint32_t kCirclePeriod = 240;  // frames a turn of the moving centre
// The moving blur's centre at a frame (screen units 0-1), and both entries' blocks.
void movingCentre(uint32_t frame, float* x, float* y);
void movingBlur(uint32_t frame, RadialBlurParams& out);
void fixedBlur(RadialBlurParams& out);

}  // namespace viewer_multi_blur

class uViewerMultiBlur : public cUnit {
    JX_DECLARE_CLASS(uViewerMultiBlur)
public:
    uViewerMultiBlur() = default;
    ~uViewerMultiBlur() override;

    // Makes the filter when it has none (or its filter has left the unit system) and hands it
    // this frame's two entries.
    void moveLate() override;

    uMultiBlurFilter* getFilter() const { return mpFilter; }
    uint32_t getFrame() const { return mFrame; }

private:
    bool filterOnLine() const;

    uMultiBlurFilter* mpFilter = nullptr;
    uint32_t mFrame = 0;
};
