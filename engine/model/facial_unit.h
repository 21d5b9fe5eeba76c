// uFacial: animates the face of a model unit from a facial animation (rFacialAnimation) and a
// facial pattern (rFacialPattern). Each frame it puts the face joints into the pattern's base
// pose, adds the pattern poses weighted by the animation's pattern tracks, turns the two eye
// joints by the animation's eye angles, makes the model rebuild its joint matrices and advances
// its own frame. Where the model also plays motions (it has a motion list), rotations and
// scales are added to what the joints hold.
//
// Bad data is skipped, never read past: a per-pattern entry without a value for pattern k takes
// no part in pattern k, the eyes are turned only by an animation of four tracks or more, and an
// animation of 0 frames holds frame 0. The model must be a uModel, the pattern an
// rFacialPattern and the animation an rFacialAnimation; anything else is refused (the old value
// stays).
//
// Threads: the unit writes its model's joints and rebuilds its matrices, so it moves on the
// model's thread, never while the model itself moves.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class cResource;
class rFacialAnimation;
class rFacialPattern;
class uModel;

class uFacial : public cUnit {
    JX_DECLARE_CLASS(uFacial)
public:
    // The base pose of one pattern entry, captured by the base pass each frame.
    struct PatternWork {
        JxVector4 mQuat;
        JxVector4 mTrans;
        JxVector4 mScale;
    };
    static_assert(sizeof(PatternWork) == 48);

    // Weights below this are skipped.
    static constexpr float kWeightEpsilon = 1e-9f;
    // The first pattern track; tracks 0-3 are the eye angles.
    static constexpr uint32_t kFirstPatternTrack = 4;

    uFacial();
    ~uFacial() override;

    // cUnit: "mpModel", "mpPattern", "mpAnimation", "mEyeJointNumRight", "mEyeJointNumLeft",
    // "mFrame", "mSpeed", "mLoop", "mPause".
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    // The animation's file name (its path after the last backslash); the class name without one.
    const char* getTypeName() override;

    // Refused (false, nothing changed) for a unit that is not a uModel; null clears.
    bool setModel(cUnit* model);
    uModel* getModel() const { return mpModel; }
    // Nothing for the resource already set; refused (false) for another class. Otherwise the
    // old one is released, the new one held and the work rebuilt.
    bool setPattern(cResource* pattern);
    bool setAnimation(cResource* animation);
    rFacialPattern* getPattern() const { return mpPattern; }
    rFacialAnimation* getAnimation() const { return mpAnimation; }
    // The frame; every track's key index is searched afresh from key 0.
    void setFrame(float frame);
    float getFrame() const { return mFrame; }
    // The animation's eye joint numbers: -1 and 0 without an animation.
    int32_t getEyeJointNumRight() const;
    int32_t getEyeJointNumLeft() const;

    const PatternWork* getPatternWork() const { return mpPatternWork; }
    uint32_t getPatternWorkNum() const { return mPatternWorkNum; }
    const int32_t* getKeyIndex() const { return mpKeyIndex; }

    // The steps of move, for callers that drive them one by one.
    void applyBase();
    void applyPatterns();
    void updateEyes();
    void advanceFrame();

    float mSpeed = 1.0f;
    bool mLoop = true;
    bool mPause = false;

private:
    void rebuild();
    void freeWork();
    // Puts the base pose of every entry of joint number `no` into `joint` as stored.
    void applyPatternBase(uint32_t no);

    uModel* mpModel = nullptr;
    rFacialPattern* mpPattern = nullptr;
    rFacialAnimation* mpAnimation = nullptr;
    PatternWork* mpPatternWork = nullptr;
    uint32_t mPatternWorkNum = 0;
    float mFrame = 0.0f;
    int32_t* mpKeyIndex = nullptr;
    uint32_t mKeyIndexNum = 0;
};
