// uFishEyeFilter: bends the picture like a fish-eye lens: copies the picture drawn so far and
// draws it again through a distortion whose strength is mCurvature.
//
// Threads: the draw runs on the job thread of the context it is given and only reads the
// filter; property edits come from the game thread.
#pragma once

#include <cstdint>

#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

class uFishEyeFilter : public uFilter {
    JX_DECLARE_CLASS(uFishEyeFilter)
public:
    static constexpr uint32_t kDefaultPriority = 4160;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceFishEye = 1989;
    static constexpr uint32_t kSlotBlock = 670;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotSecond = 792;
    static constexpr uint32_t kCopyPass = 21;
    static constexpr uint32_t kSecondPass = 27;
    static constexpr uint32_t kSizePass = 30;

    uFishEyeFilter();
    ~uFishEyeFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;

    nDraw::Texture* mpSpareTexture = nullptr;
    float mCurvature = 0.5f;
};
