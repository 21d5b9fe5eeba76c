// uViewerFigure: the models scene's figure, a skinned model unit that walks a circle. Its motion
// slots play the figure's looping walk, whose root track carries it forward, while the unit
// turns a little every frame; every few seconds the wave is laid over the walk as an additive
// layer. The motions come from the data set's figure motion list ("motion\figure": the walk is
// motion 0, the wave motion 1), asked of the resource system once a figure is bound. All of it
// follows the unit's own frame count (advanced in move, so the viewer's pause stops it): every
// run shows the same pose at the same frame.
//
// Its circle crosses the ground of ViewerFigureGround (a platform and a ramp on a floor plate),
// placed in the collision system: after each move every foot is cast onto the static collision
// straight down from the hips' height (the model's ground adjustment of limb ends, heel height
// 6, the ankle turned onto the surface), and the thigh and shin turn so that the leg reaches
// the foot where it now stands, the knee bending in the plane it bent in.
//
// Game thread (move and draw).
#pragma once

#include <cstdint>

#include "engine/model/model_unit.h"
#include "game/host/viewer_face.h"
#include "game/host/viewer_figure_ground.h"

class uViewerFigure : public uModel {
    JX_DECLARE_CLASS(uViewerFigure)
public:
    // Frames between two waves, and the turn per frame (radians; a circle of about 90 cm in under 5 s).
    static constexpr uint32_t kWaveEvery = 240;
    static constexpr float kTurnPerFrame = 0.022f;
    static constexpr const char* kMotionListPath = "motion\\figure";
    static constexpr uint32_t kWalkMotion = 0x0000;
    static constexpr uint32_t kWaveMotion = 0x0001;
    // Joint numbers of the legs: thigh, shin, foot and toe, left then right.
    static constexpr uint8_t kLegJoints[2][4] = {{30, 31, 32, 33}, {40, 41, 42, 43}};
    // The soles lie this far below the ankles.
    static constexpr float kHeel = 6.0f;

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
    ViewerFigureGround& getGround() { return mGround; }
    // Whether foot `side` (0 left, 1 right) stood on the ground at the last move.
    bool isFootGrounded(uint32_t side) const { return mGrounded[side & 1]; }
    // Casts each foot onto the ground and turns its leg to reach it (after the joints' world
    // pass); the feet that stand.
    uint32_t placeFeet();

private:
    // Turns the thigh and shin so that the ankle reaches `target` (two bones, the knee kept in
    // its bend plane); the toe follows the foot.
    void reachFoot(const uint8_t* leg, const JxVector3& hip, const JxVector3& knee, const JxVector3& ankle,
                   const JxVector3& target);

    bool mStarted = false;
    uint32_t mFrame = 0;
    bool mGrounded[2] = {false, false};
    ViewerFigureDress mDress;
    ViewerFigureGround mGround;
};
