// uViewerFigure: the models scene's figure, a skinned model unit that walks a circle. Its motion
// slots play the figure's looping walk, whose root track carries it forward, while the unit
// turns a little every frame; every few seconds the wave is laid over the walk as an additive
// layer. The motions come from the data set's figure motion list ("motion\figure": the walk is
// motion 0, the wave motion 1), asked of the resource system once a figure is bound. All of it
// follows the unit's own frame count (advanced in move, so the viewer's pause stops it): every
// run shows the same pose at the same frame.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>

#include "engine/model/model_unit.h"
#include "game/host/viewer_face.h"

class uViewerFigure : public uModel {
    JX_DECLARE_CLASS(uViewerFigure)
public:
    // Frames between two waves, and the turn per frame (radians; a circle of about 90 cm in under 5 s).
    static constexpr uint32_t kWaveEvery = 240;
    static constexpr float kTurnPerFrame = 0.022f;
    static constexpr const char* kMotionListPath = "motion\\figure";
    static constexpr uint32_t kWalkMotion = 0x0000;
    static constexpr uint32_t kWaveMotion = 0x0001;

    uViewerFigure();
    ~uViewerFigure() override;

    // Starts the walk once a figure is bound, turns the unit, lays the wave over at its frames,
    // then moves the model.
    void move() override;
    // The figure, then its hat.
    void draw(cDraw* context) override;

    uint32_t getFrame() const { return mFrame; }
    // The face, the belt's control and the hat.
    ViewerFigureDress& getDress() { return mDress; }

private:
    bool mStarted = false;
    uint32_t mFrame = 0;
    ViewerFigureDress mDress;
};
