// The sort keys of model draws: the view depth of a world point, the clamped integer depth and
// the transparent pass's back-to-front key. Base models and skinned models share them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/matrix44.h"

namespace model_sort {

// The depth of a world point in view space (the camera looks down -z).
inline float viewDepth(const JxMatrix44& view, float x, float y, float z) {
    return -(x * view.m[0][2] + y * view.m[1][2] + z * view.m[2][2] + view.m[3][2]);
}

// int() truncates toward zero; out-of-range and NaN values clamp to 0..hi.
inline int32_t clampDepth(float v, int32_t hi) {
    if (!(v > 0.0f)) return 0;
    if (v >= float(hi)) return hi;
    return std::min(int32_t(v), hi);
}

// Nearer draws sort later in the transparent pass.
inline uint32_t transparentKey(float depth) { return uint32_t(32767 - clampDepth(depth, 32767)) << 12; }

}  // namespace model_sort
