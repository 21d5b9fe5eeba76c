/*
 * Answers the segment-disc test by forwarding to isHitSegmentDisc unchanged, so edge cases are
 * decided there.
 */
#include "engine/collision/sweep/segment_disc_hit.h"

bool isHitSegmentDiscNoPoint(const JxLineSegment& segment, const JxPlane& plane, const JxVector3& centre,
                             float radius) {
    JxVector3 crossing;
    return isHitSegmentDisc(segment, plane, centre, radius, &crossing);
}
