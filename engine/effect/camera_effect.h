// uCameraEffect: an effect unit whose frame comes from the camera that looks at it instead of
// a parent unit: every world-matrix update rebuilds the frame as mQuat and mOfs expressed in
// the frame of the first camera of the unit's views. By default the frame turns with the
// camera's heading only; with mYAngleFlag it also pitches (never rolls). With mRepeatFlag the
// particles are wrapped every frame into a box around each generator's joint, so a finite set
// of particles fills the space around a moving camera.
//
// Every joint is re-evaluated every step (ConstUpdateMode is switched on at construction).
//
// Threads: as uEffect.
#pragma once

#include "engine/effect/effect_unit.h"

class uCamera;

class uCameraEffect : public uEffect {
    JX_DECLARE_CLASS(uCameraEffect)
public:
    uCameraEffect();

    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void updateWorldMatrix() override;

    // Wraps the live particles of every running generator into its repeat box.
    void repeatParticles();
    // The camera of the first viewport 0-7 in the view mask that has one, or null.
    uCamera* findCamera() const;

    // Angle brought into [-pi, pi).
    static float wrapAngle(float a);

    bool mRepeatFlag = false;
    bool mYAngleFlag = false;
};
