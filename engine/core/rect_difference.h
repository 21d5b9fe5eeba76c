// The difference of two integer rectangles (JxRect: left <= x < right, top <= y < bottom).
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"

// Writes the parts of `a` not covered by `b` into out (room for 4) as 0 to 4 non-overlapping
// rectangles and answers their number. A `b` that does not overlap `a` gives `a` alone; a `b`
// covering `a` gives none. Order: side strips (left, right) at full height and then the top and
// bottom strips between them when `b` lies inside `a` vertically; a single top or bottom strip
// at full width first when `b` reaches past one vertical edge only.
int subtractRect(const JxRect& a, const JxRect& b, JxRect* out);
