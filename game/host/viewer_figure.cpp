#include "game/host/viewer_figure.h"

#include <cmath>

#include "engine/framework/resource_system.h"
#include "engine/model/motion_list.h"
#include "engine/model/motion_math.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_context.h"

JX_DEFINE_CLASS(uViewerFigure, uModel, 0);

uViewerFigure::uViewerFigure() = default;

uViewerFigure::~uViewerFigure() = default;

void uViewerFigure::move() {
    if (!mStarted && getModel() && getJointNum() > 0) {
        mStarted = true;
        sResource* resources = sResource::getInstance();
        cResource* list = resources ? resources->getResource(&rMotionList::DTI, kMotionListPath, 1) : nullptr;
        if (list && list->isLoaded() && list->isGood()) {
            setMotionList(0, list);
            setMotion(0, kWalkMotion, 0.0f, 0.0f, 1.0f, 0);
        }
        // The model holds its own reference.
        if (list) list->release();
    }
    if (getMotion(0).mMotionNo != Motion::kNoMotion) {
        // The wave, laid over the walk at its frames (each start fades in over 6 frames).
        if (mFrame % kWaveEvery == kWaveEvery / 4) setMotion(1, kWaveMotion, 6.0f, 0.0f, 1.0f, Motion::kAttrAdditive);
        const float h = kTurnPerFrame * 0.5f;
        mQuat = motion_math::normalize(motion_math::mul(mQuat, {0.0f, std::sin(h), 0.0f, std::cos(h)}));
    }
    ++mFrame;
    uModel::move();
    if (mDress.attach(this)) mDress.move(mFrame);
}

void uViewerFigure::draw(cDraw* context) {
    uModel::draw(context);
    // The common view only renders the update textures of a figure with a vertex-update block.
    if ((context->getViewNumber() & 31) != sCamera::kCommonView) mDress.draw(context);
}
