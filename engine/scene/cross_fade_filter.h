// uCrossFadeFilter: transitions. On request the renderer keeps a still of a finished frame (its
// frame cache); from the next frame on the filter lays that still over every drawn scene with
// the opacity mBlend. Lowering mBlend from 1 to 0 dissolves the old picture into the new one.
//
// Threads: the request and its release run on the game thread (the "Capture" event and the
// destructor); the draw runs on a job thread with its own context.
#pragma once

#include <cstdint>

#include "engine/scene/filter.h"

// The renderer's screen capture: ask for a still of the next drawn frame, give it up.
void requestScreenCapture();
void clearScreenCapture();

class uCrossFadeFilter : public uFilter {
    JX_DECLARE_CLASS(uCrossFadeFilter)
public:
    static constexpr uint32_t kDefaultPriority = 100000;
    static constexpr uint32_t kFadeBlend = 379;

    uCrossFadeFilter();
    ~uCrossFadeFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;
    // The "Capture" event: the renderer keeps a still of this frame.
    void capture();

    // The blend factor's byte for an opacity: trunc(blend x 255) of the opacity held to 0..1
    // (not a number as 0).
    static uint32_t blendByte(float blend);
    bool hasRequestedCapture() const { return mCaptureRequested; }

    float mBlend = 1.0f;

private:
    bool mCaptureRequested = false;
};
