// Sample geometry resources: a figure of spheres, capsules, boxes, a cylinder and a line-swept
// sphere on the joints of a small skeleton, with scroll-collision and collider add-ons; a group
// of such figures; and a set of joint groups (pinned, stretched, translated and model-transform
// shapes) gated by motion-sequence bits, with a unique-id table. The default data, the tests and the fuzz seeds are built from them.
#pragma once

#include <cstdint>
#include <vector>

class rGeometry2;
class rGeometry2Group;
class rGeometry3;

namespace nCollision {

// Joints of the sample skeleton the shapes name.
enum SampleJoint : uint8_t { kSampleHips = 0, kSampleChest = 1, kSampleHead = 2, kSampleArmL = 3, kSampleArmR = 4,
                             kSampleLegL = 5, kSampleLegR = 6 };

// `variant` shifts sizes and attributes so that several figures differ.
rGeometry2* buildSampleGeometry2(uint32_t variant);
rGeometry2Group* buildSampleGeometryGroup();
rGeometry3* buildSampleGeometry3();

// The file forms (empty when saving fails).
std::vector<uint8_t> saveGeometry2(rGeometry2& resource);
std::vector<uint8_t> saveGeometryGroup(rGeometry2Group& resource);
std::vector<uint8_t> saveGeometry3(rGeometry3& resource);

}  // namespace nCollision
