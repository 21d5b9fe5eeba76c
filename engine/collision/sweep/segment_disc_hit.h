// The segment-disc hit test without its crossing point, for the boolean overlap tests that
// need only the answer.
#pragma once

#include "engine/collision/geometry/plane_hit.h"

// isHitSegmentDisc with the crossing point kept on the stack and dropped.
bool isHitSegmentDiscNoPoint(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre,
                             float radius);
