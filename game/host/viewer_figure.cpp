#include "game/host/viewer_figure.h"

#include <cmath>

JX_DEFINE_CLASS(uViewerFigure, uModel, 0);

namespace {

// One swing of the cycle: the joint number, its turn (X, Y, Z radians) at the swing's peak and
// the phase at which it peaks (fractions of the cycle). Upper arms (2 weights), a hand
// (1 weight), the spine (4 weights), the thighs (2 weights).
struct FigureSwing {
    int32_t joint;
    float angle[3];
    float phase;
};
constexpr FigureSwing kSwings[uViewerFigure::kPoseCount] = {
    {11, {0.0f, 0.0f, 1.1f}, 0.0f},   {21, {0.0f, 0.0f, -1.1f}, 0.5f}, {13, {0.0f, 0.0f, 0.7f}, 0.25f},
    {1, {0.25f, 0.0f, 0.0f}, 0.0f},  {30, {-0.5f, 0.0f, 0.0f}, 0.5f}, {40, {-0.5f, 0.0f, 0.0f}, 0.0f},
};

}  // namespace

uViewerFigure::uViewerFigure() {
    for (auto& p : mPoses) p = std::make_unique<uPoseConstraint>();
}

uViewerFigure::~uViewerFigure() {
    // The constraints leave their joints' chains before the joints go.
    for (auto& p : mPoses) p.reset();
}

void uViewerFigure::setPoseFrame(uint32_t frame) {
    if (!mAttached && getJointNum() > 0) {
        for (uint32_t i = 0; i < kPoseCount; ++i) {
            mPoses[i]->setModel(this);
            mPoses[i]->mJointNo = kSwings[i].joint;
            mPoses[i]->update();
        }
        mAttached = true;
    }
    constexpr float kTurn = 6.28318531f;
    const float t = float(frame % kCycleFrames) / float(kCycleFrames);
    for (uint32_t i = 0; i < kPoseCount; ++i) {
        // 0 at the cycle's start of each swing, 1 at its peak: (1 - cos) / 2.
        const float s = 0.5f - 0.5f * std::cos(kTurn * (t - kSwings[i].phase) + kTurn * 0.5f);
        const float* a = kSwings[i].angle;
        mPoses[i]->mAngle = {a[0] * s, a[1] * s, a[2] * s, 0.0f};
    }
}

void uViewerFigure::move() {
    setPoseFrame(mFrame);
    ++mFrame;
    uModel::move();
    if (mDress.attach(this)) mDress.move(mFrame);
}

void uViewerFigure::draw(cDraw* context) {
    uModel::draw(context);
    mDress.draw(context);
}
