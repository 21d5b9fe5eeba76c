#include "game/host/viewer_figure.h"

#include <cmath>

#include "engine/model/motion_math.h"
#include "engine/model/motion_table.h"

JX_DEFINE_CLASS(uViewerFigure, uModel, 0);

uViewerFigure::uViewerFigure() = default;

uViewerFigure::~uViewerFigure() {
    for (uint32_t i = 0; i < kMotionListCount; ++i) setMotionList(i, nullptr);
    if (mpMotions) mpMotions->release();
    mpMotions = nullptr;
}

void uViewerFigure::move() {
    if (!mpMotions && getModel() && getJointNum() > 0) {
        mpMotions = new motion_table::TableList;
        motion_table::buildWalk(mpMotions->add(), *getModel(), getModel()->mJointNoTable);
        motion_table::buildWave(mpMotions->add());
        setMotionList(0, mpMotions);
        setMotion(0, 0x0000, 0.0f, 0.0f, 1.0f, 0);
    }
    if (mpMotions) {
        // The wave, laid over the walk at its frames (each start fades in over 6 frames).
        if (mFrame % kWaveEvery == kWaveEvery / 4) setMotion(1, 0x0001, 6.0f, 0.0f, 1.0f, Motion::kAttrAdditive);
        const float h = kTurnPerFrame * 0.5f;
        mQuat = motion_math::normalize(motion_math::mul(mQuat, {0.0f, std::sin(h), 0.0f, std::cos(h)}));
    }
    ++mFrame;
    uModel::move();
}
