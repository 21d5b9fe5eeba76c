// uViewerFigure: the models scene's figure, a skinned model unit posed by test constraints that
// swing its arms, bend its spine and step its legs in one slow cycle. The cycle follows the
// unit's own frame count (advanced in move, so the viewer's pause stops it): every run shows
// the same pose at the same frame.
//
// Game thread (move and draw).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/model/constraint_unit.h"
#include "engine/model/model_unit.h"
#include "game/host/viewer_face.h"

class uViewerFigure : public uModel {
    JX_DECLARE_CLASS(uViewerFigure)
public:
    // Frames of one pose cycle (six seconds at 60 frames a second).
    static constexpr uint32_t kCycleFrames = 360;
    static constexpr uint32_t kPoseCount = 6;

    uViewerFigure();
    ~uViewerFigure() override;

    // Sets the pose of the next frame, then moves the model (its joint pass runs the poses).
    void move() override;
    // The figure, then its hat.
    void draw(cDraw* context) override;

    // Turns the poses to frame `frame` of the cycle; attaches them once a figure is bound.
    void setPoseFrame(uint32_t frame);
    uint32_t getFrame() const { return mFrame; }
    const uPoseConstraint& getPose(uint32_t i) const { return *mPoses[i % kPoseCount]; }
    // The face, the belt's control and the hat.
    ViewerFigureDress& getDress() { return mDress; }

private:
    std::array<std::unique_ptr<uPoseConstraint>, kPoseCount> mPoses;
    bool mAttached = false;
    uint32_t mFrame = 0;
    ViewerFigureDress mDress;
};
