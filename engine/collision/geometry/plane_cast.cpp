/*
 * Tests spheres and segments against the horizontal plane y = -d, at rest or in motion, and fills
 * optional contact records for both sides. Heights are measured as y + d, whose sign tells the
 * side. The sweep hands a sphere that already reaches the plane to the resting test and otherwise
 * solves for the fraction of the motion at first touch.
 */
#include "engine/collision/geometry/plane_cast.h"

#include <cmath>

namespace {

// Guards the divisions by the change in y. It is an absolute length, so a vertical segment of
// 0.0005 also counts as parallel.
constexpr float kPlaneParallel = 0.001f;

JxVector3 planePoint(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 negate(const JxVector3& v) { return {-v.x, -v.y, -v.z, 0.0f}; }

// A null record is skipped, so callers may ask for either side, both or none.
void fill(JxContact* record, const JxVector3& p, const JxVector3& n, float sep, float travel, bool hit) {
    if (record) record->set(p, n, sep, travel, hit ? 1 : 0);
}

}  // namespace

void JxContact::set(const JxVector3& p, const JxVector3& n, float sep, float trav, uint8_t h) {
    point = {p.x, p.y, p.z, 0.0f};
    normal = {n.x, n.y, n.z, 0.0f};
    separation = sep;
    travel = trav;
    hit = h;
}

// Going through set resets the fourth component of both vectors to 0 instead of copying it.
JxContact& JxContact::operator=(const JxContact& other) {
    set(other.point, other.normal, other.separation, other.travel, other.hit);
    return *this;
}

bool contactSpherePlaneXZ(const JxSphere& sphere, float d, JxContact* sphereRecord, JxContact* planeRecord) {
    const float h = sphere.y + d;
    const bool hit = sphere.r > std::fabs(h);
    const JxVector3 up = planePoint(0.0f, 1.0f, 0.0f);
    const JxVector3 down = planePoint(0.0f, -1.0f, 0.0f);
    const bool above = h > 0.0f;
    // Negative when the sphere cuts the plane: radius 1 at height 0.25 gives -0.75. Records are
    // filled on a miss too.
    const float sep = std::fabs(h) - sphere.r;
    const JxVector3 touch = planePoint(sphere.x, above ? sphere.y - sphere.r : sphere.y + sphere.r, sphere.z);
    fill(sphereRecord, touch, above ? down : up, sep, 0.0f, hit);
    fill(planeRecord, planePoint(sphere.x, sphere.y - h, sphere.z), above ? up : down, sep, 0.0f, hit);
    return hit;
}

bool castSegmentPlaneXZ(const JxLineSegment& segment, float d, float* distance, JxContact* segmentRecord,
                        JxContact* planeRecord) {
    const JxVector3& p0 = segment.p0;
    const JxVector3& p1 = segment.p1;
    const float dy = p1.y - p0.y;
    if (std::fabs(dy) < kPlaneParallel) return false;
    // Solves p0.y + dy * u = -d. From y = 3 to y = -1 with d = 0, u is -3 / -4 = 0.75.
    const float u = -(p0.y + d) / dy;
    if (u < 0.0f || u > 1.0f) return false;
    const float ex = p1.x - p0.x;
    const float ez = p1.z - p0.z;
    const float dist = u * std::sqrt(ex * ex + dy * dy + ez * ez);
    const JxVector3 at = planePoint(p0.x + ex * u, p0.y + dy * u, p0.z + ez * u);
    const JxVector3 facing = planePoint(0.0f, p0.y + d >= 0.0f ? 1.0f : -1.0f, 0.0f);
    if (distance) *distance = dist;
    fill(segmentRecord, at, negate(facing), 0.0f, dist, true);
    fill(planeRecord, at, facing, 0.0f, dist, true);
    return true;
}

bool sweepSpherePlaneXZ(const JxSphere& sphere, float d, const JxVector3& motion, float* distance,
                        JxContact* sphereRecord, JxContact* planeRecord) {
    const float s = sphere.y + d;
    if (sphere.r >= std::fabs(s)) {
        contactSpherePlaneXZ(sphere, d, sphereRecord, planeRecord);
        return true;
    }
    if (std::fabs(motion.y) < kPlaneParallel) return false;
    const bool above = s >= 0.0f;
    // The centre stops one radius short of the plane: s = 5, r = 1 and motion.y = -8 give 4 / 8 =
    // 0.5. Moving away makes f negative, which the range check below turns into a miss.
    const float f = (above ? s - sphere.r : s + sphere.r) / -motion.y;
    // Shifts the contact from the centre to the sphere's point nearest the plane.
    const float lift = above ? -sphere.r : sphere.r;
    const JxVector3 at =
        planePoint(sphere.x + motion.x * f, sphere.y + motion.y * f + lift, sphere.z + motion.z * f);
    const JxVector3 facing = planePoint(0.0f, above ? 1.0f : -1.0f, 0.0f);
    const bool result = f >= 0.0f && f <= 1.0f;
    const float travel =
        std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z) * f;
    if (distance) *distance = travel;
    fill(sphereRecord, at, negate(facing), 0.0f, travel, result);
    fill(planeRecord, at, facing, 0.0f, 0.0f, result);
    return result;
}
