// The generated collision geometry samples: each file loads, saves back byte for byte, and holds
// the shapes, add-ons and gates the generator put in.
#include "tools/datagen/geometry_resource_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/core/jx_stream.h"
#include "tools/datagen/data_set.h"

namespace {

// Reads a whole generated file from the data directory, which must have been filled before the
// tests run. A file that can't be opened gives an empty vector instead of an error, so callers
// have to notice that themselves.
std::vector<uint8_t> geoSampleBytes(const char* enginePath) {
    const datagen::DataSet set{std::string(JX_DATA_DIR)};
    std::ifstream in(set.hostPath(enginePath), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A template because rGeometry2, rGeometry2Group and rGeometry3 are all loaded through the same
// call, with a stream laid over the bytes of the file.
template <class R>
bool geoSampleLoad(R& resource, std::vector<uint8_t>& bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    return resource.load(&stream);
}

}  // namespace

TEST(GeometrySamples, EveryFigureLoadsAndSavesBackByteForByte) {
    for (const char* path : datagen::kFigureGeo2Paths) {
        std::vector<uint8_t> bytes = geoSampleBytes(path);
        // Stops on a missing or nearly empty file before a stream is made from it, and names the
        // path.
        ASSERT_GT(bytes.size(), 8u) << path;
        rGeometry2 figure;
        ASSERT_TRUE(geoSampleLoad(figure, bytes)) << path;
        // Comparing with the bytes as read catches a field that load drops or save writes
        // differently, even when no check below looks at it.
        EXPECT_EQ(nCollision::saveGeometry2(figure), bytes) << path;
        const rGeometry2::cGeometryArray* node = figure.getGeometry();
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->getGeometryNum(), 7u);
        // Spheres, a box, capsules, a cylinder and a swept sphere, each with a world copy.
        const uint32_t types[7] = {kJxGeomSphere, kJxGeomOBB, kJxGeomCapsule, kJxGeomCapsule, kJxGeomCylinder,
                                   kJxGeomLineSweptSphere, kJxGeomSphere};
        for (uint32_t i = 0; i < 7; ++i) {
            ASSERT_NE(node->getLocalGeometry(i), nullptr) << path << " " << i;
            EXPECT_EQ(node->getLocalGeometry(i)->getType(), types[i]) << path << " " << i;
            ASSERT_NE(node->getWorldGeometry(i), nullptr) << path << " " << i;
        }
        EXPECT_EQ(node->getHolder(0)->mJointNo0, nCollision::kSampleHead);
        ASSERT_NE(node->getGeometryAddon(0), nullptr);
        // The class of an add-on is identified by the address of its static DTI object, so the
        // expected and actual pointers must be the same object.
        EXPECT_EQ(node->getGeometryAddon(0)->getDTI(), &nCollision::cScrGeometryParam::DTI);
        ASSERT_NE(node->getGeometryAddon(3), nullptr);
        EXPECT_EQ(node->getGeometryAddon(3)->getDTI(), &cColliderGeometryParam::DTI);
        ASSERT_NE(node->getAddonObject(), nullptr);
        EXPECT_EQ(node->getAddonObject()->getDTI(), &nCollision::cScrGeometryGroupParam::DTI);
    }
}

TEST(GeometrySamples, TheGroupAndTheGatedSetLoadAndSaveBack) {
    std::vector<uint8_t> geog = geoSampleBytes(datagen::kFiguresGeogPath);
    rGeometry2Group group;
    ASSERT_TRUE(geoSampleLoad(group, geog));
    EXPECT_EQ(nCollision::saveGeometryGroup(group), geog);
    ASSERT_EQ(group.getGeometryResourceNum(), 3u);
    // Loading the group must also link each member back to it; a byte comparison alone would not
    // show a missing parent pointer.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(group.getGeometryResource(i)->mpParentResource, &group);

    std::vector<uint8_t> geo3 = geoSampleBytes(datagen::kFigureGatesGeo3Path);
    rGeometry3 gates;
    ASSERT_TRUE(geoSampleLoad(gates, geo3));
    EXPECT_EQ(nCollision::saveGeometry3(gates), geo3);
    ASSERT_EQ(gates.getGroupNum(), 3u);
    // The first two groups are gated, each on its own page and bit: group 0 expects page 0 with
    // mask 4, group 1 page 1 with mask 8. The third has no gate, which shows as a null support
    // pointer.
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(gates.getGroup(i)->mpMotionSequenceSupport, nullptr);
        EXPECT_EQ(gates.getGroup(i)->mpMotionSequenceSupport->SequencePageNo, i);
        EXPECT_EQ(gates.getGroup(i)->mpMotionSequenceSupport->mTargetSequenceBit, 4u << i);
    }
    EXPECT_EQ(gates.getGroup(2)->mpMotionSequenceSupport, nullptr);
    EXPECT_EQ(gates.getGroup(0)->getGeometryNum(), 5u);
    // Unique ids are not group indices: id 1 finds the group at index 2, and id 2, which no group
    // carries, gives null although index 2 exists.
    EXPECT_EQ(gates.getGroupByUniqueId(1), gates.getGroup(2));
    EXPECT_EQ(gates.getGroupByUniqueId(2), nullptr);
}
