// Casts of lines, rays and vertical rays against planes and the horizontal plane. The contract
// is the one in cast_records.h. The plane is n.x + d = 0 with a unit normal (not checked); the
// horizontal plane is the one value d of y + d = 0, normal +Y. The ray cast against a plane is
// castRayPlane (plane_hit.h) and the segment against the horizontal plane castSegmentPlaneXZ
// (plane_cast.h).
#pragma once

#include "engine/collision/geometry/plane_cast.h"

// Parallel when |n.dir| < 1e-5: false, yet distance 0 and both records are written (point
// `from`, hit 0). Otherwise true with t = -(n.from + d) / (n.dir), which may be negative (0 when
// the line starts within kJxEpsilon of the plane). The records carry the plane's own normal
// whatever side the line starts on: -n for the line, n for the plane (travel 0).
bool castLinePlane(const JxLine& line, const JxPlane& plane, float* distance, JxContact* lineRecord,
                   JxContact* planeRecord);

// False when |dir.y| < 0.001 or the crossing lies behind the start. The plane's normal faces
// the start's side (+Y when from.y + d >= 0), the ray's is its negation; both records carry t
// as travel.
bool castRayPlaneXZ(const JxRay& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord);
// The same for the vertical ray along (0, dir, 0); false when |dir| < 0.001.
bool castRayYPlaneXZ(const JxRayY& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord);
