// Small conversions shared by the chain units' sources.
#pragma once

#include "engine/core/vector_types.h"

namespace chain_math {
inline JxVector4 v4(const JxVector3& a) { return {a.x, a.y, a.z, 0.0f}; }
inline JxVector3 v3(const JxVector4& a) { return {a.x, a.y, a.z, 0.0f}; }
// The rotation (x, y, z, w) turning unit vector a onto unit vector b; a half turn about an axis
// perpendicular to a when they are nearly opposite.
JxVector4 shortestArc(const JxVector4& a, const JxVector4& b);
}  // namespace chain_math
