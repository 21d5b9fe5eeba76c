// Physics sound tables: ordering and indexes after a load, the documents they are saved to and
// loaded from, and the documents they refuse.
#include "engine/sound/sound_physics.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"

namespace {

using Joint = rSoundPhysicsJoint;
using Soft = rSoundPhysicsSoftBody;
using Rigid = rSoundPhysicsRigidBody;

// The document of a resource, and a new resource of the same class loaded from it.
template <class R>
std::vector<uint8_t> saved(R& resource) {
    JxMemoryStream out;
    EXPECT_TRUE(resource.save(&out));
    return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell());
}

template <class R>
bool loadInto(R& resource, std::vector<uint8_t> bytes) {
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
    return resource.load(&in);
}

Joint::cSoundJointRequestData* joint(uint32_t number, float speed, uint32_t reqNo = 0) {
    auto* d = new Joint::cSoundJointRequestData();
    d->mJointNo = number;
    d->mSpeed = speed;
    d->mRequest.mReqNo = reqNo;
    return d;
}

template <class T>
T* rigid(int8_t material, float value) {
    auto* d = new T();
    d->mTargetMaterialNo = material;
    d->mValue = value;
    return d;
}

TEST(SoundPhysicsJoint, SortedByJointThenSpeedAndIndexedByRunStart) {
    Joint source;
    source.getData().push(joint(3, 1.0f, 10));
    source.getData().push(joint(3, 5.0f, 11));
    source.getData().push(joint(7, 2.0f, 12));
    Joint r;
    ASSERT_TRUE(loadInto(r, saved(source)));
    ASSERT_EQ(r.getData().getLength(), 3u);
    const uint32_t expected[3][2] = {{7, 12}, {3, 11}, {3, 10}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.getData().at(i)->mJointNo, expected[i][0]) << i;
        EXPECT_EQ(r.getData().at(i)->mRequest.mReqNo, expected[i][1]) << i;
        EXPECT_EQ(r.getData().at(i)->mSoundJointNo, -1) << i;
    }
    EXPECT_EQ(r.findFirst(7), 0);
    EXPECT_EQ(r.findFirst(3), 1);
    EXPECT_EQ(r.findFirst(5), -1);
    EXPECT_EQ(r.findFirst(500), -1);
    EXPECT_EQ(r.convertJointNo(42), 42u);  // identity by default
    r.unload();
    EXPECT_EQ(r.getData().getLength(), 0u);
    EXPECT_EQ(r.findFirst(7), -1);
}

TEST(SoundPhysicsSoftBody, SmallestDistanceAndIdIndex) {
    Soft empty;
    Soft r;
    ASSERT_TRUE(loadInto(r, saved(empty)));
    EXPECT_FLOAT_EQ(r.getMinDistance(), 100.0f);  // no data: kept

    Soft source;
    const std::pair<uint32_t, float> data[] = {{2, 3.0f}, {9, 2.0f}, {2, 1.0f}, {70, 0.5f}};
    for (auto [id, distance] : data) {
        auto* d = new Soft::cSoundPhysicsRequestData();
        d->mId = id;
        d->mDistance = distance;
        source.getData().push(d);
    }
    ASSERT_TRUE(loadInto(r, saved(source)));
    EXPECT_FLOAT_EQ(r.getMinDistance(), 0.5f);
    const std::pair<uint32_t, float> order[] = {{70, 0.5f}, {9, 2.0f}, {2, 3.0f}, {2, 1.0f}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.getData().at(i)->mId, order[i].first) << i;
        EXPECT_FLOAT_EQ(r.getData().at(i)->mDistance, order[i].second) << i;
    }
    EXPECT_EQ(r.findFirst(9), 1);
    EXPECT_EQ(r.findFirst(2), 2);
    EXPECT_EQ(r.findFirst(70), -1);  // beyond the index
    EXPECT_EQ(r.convertId(5), 5);
    EXPECT_EQ(r.convertId(63), 63);
    EXPECT_EQ(r.convertId(64), -1);
    EXPECT_EQ(r.findFirst(64), -1);
}

TEST(SoundPhysicsRigidBody, ContactArraysIndexTheLastEntryOfEachMaterial) {
    Rigid source;
    for (int8_t m : {2, -1, 2})
        source.getData(Rigid::kFirst).push(rigid<Rigid::cSoundFirstRequestData>(m, 0));
    Rigid r;
    ASSERT_TRUE(loadInto(r, saved(source)));
    EXPECT_EQ(r.findFirst(Rigid::kFirst, 2), 2);
    EXPECT_EQ(r.findFirst(Rigid::kFirst, -1), 1);
    EXPECT_EQ(r.findFirst(Rigid::kFirst, 3), -1);
    EXPECT_EQ(r.getEntry(Rigid::kFirst, 0)->mTargetMaterialNo, 2);  // not sorted
}

TEST(SoundPhysicsRigidBody, SlidingRollingAndImpactSortByMaterialThenValue) {
    Rigid source;
    const std::pair<int8_t, float> entries[] = {{1, 2.0f}, {-1, 9.0f}, {1, 4.0f}, {5, 1.0f}};
    for (auto [m, v] : entries) {
        source.getData(Rigid::kSlide).push(rigid<Rigid::cSoundSlideRequestData>(m, v));
        source.getData(Rigid::kImpact).push(rigid<Rigid::cSoundPhysicsRequestData>(m, v));
        source.getData(Rigid::kRoll).push(rigid<Rigid::cSoundRollRequestData>(m, v));
    }
    source.setUsingMaterialNo(Rigid::kImpact, false);
    Rigid r;
    ASSERT_TRUE(loadInto(r, saved(source)));
    const std::pair<int8_t, float> byMaterial[] = {{5, 1.0f}, {1, 4.0f}, {1, 2.0f}, {-1, 9.0f}};
    for (Rigid::Kind kind : {Rigid::kSlide, Rigid::kRoll})
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.getEntry(kind, i)->mTargetMaterialNo, byMaterial[i].first)
                << kind << " " << i;
            EXPECT_NEAR(r.getEntry(kind, i)->mValue, byMaterial[i].second, 1e-5f)
                << kind << " " << i;
        }
    EXPECT_EQ(r.findFirst(Rigid::kSlide, 5), 0);
    EXPECT_EQ(r.findFirst(Rigid::kSlide, 1), 1);
    EXPECT_EQ(r.findFirst(Rigid::kSlide, -1), 3);
    // Without material numbers: by value only, and no index.
    EXPECT_FALSE(r.isUsingMaterialNo(Rigid::kImpact));
    const float byValue[] = {9.0f, 4.0f, 2.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(r.getEntry(Rigid::kImpact, i)->mValue, byValue[i]) << i;
    EXPECT_EQ(r.findFirst(Rigid::kImpact, 1), -1);
    r.unload();
    EXPECT_TRUE(r.isUsingMaterialNo(Rigid::kImpact));  // back to the default
    EXPECT_TRUE(r.isRequestEnabledDuringContact(Rigid::kSlide));
    EXPECT_EQ(r.convertMaterialNo(9), 9);
}

TEST(SoundPhysicsRigidBody, RevolutionIsReadAndWrittenInTurnsAndStoredInRadians) {
    Rigid::cSoundRollRequestData roll;
    JxPropertyList list;
    roll.registerProperties(&list);
    JxProperty* revolution = list.findPropertyByName("Revolution");
    ASSERT_NE(revolution, nullptr);
    revolution->setF32(1.0f);
    EXPECT_FLOAT_EQ(roll.mValue, 6.2831855f);
    EXPECT_FLOAT_EQ(revolution->getF32(), 1.0f);
    EXPECT_NE(list.findPropertyByName("SoundRequest"), nullptr);
    EXPECT_NE(list.findPropertyByName("ReqNo"), nullptr);
    EXPECT_NE(list.findPropertyByName("TargetMaterialNo"), nullptr);
}

TEST(SoundPhysicsDocuments, ElementsOfAnotherClassAreNotCreated) {
    // A joint document whose array holds a soft-body entry between two joint entries.
    Joint source;
    source.getData().push(joint(4, 1.0f));
    auto* stranger = new Soft::cSoundPhysicsRequestData();
    stranger->mId = 4;
    source.getData().push(stranger);
    source.getData().push(joint(2, 1.0f));
    Joint r;
    ASSERT_TRUE(loadInto(r, saved(source)));
    ASSERT_EQ(r.getData().getLength(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(r.getData().at(i)->getDTI(), &Joint::cSoundJointRequestData::DTI) << i;
    EXPECT_EQ(r.findFirst(4), 0);
    EXPECT_EQ(r.findFirst(2), 1);
}

TEST(SoundPhysicsDocuments, AMalformedDocumentFailsAndKeepsTheDefaults) {
    Joint source;
    source.getData().push(joint(3, 1.0f));
    std::vector<uint8_t> bytes = saved(source);
    for (std::vector<uint8_t> bad : {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20),
                                     std::vector<uint8_t>{}, std::vector<uint8_t>(64, 0xAB)}) {
        Joint r;
        EXPECT_FALSE(loadInto(r, bad));
        EXPECT_EQ(r.findFirst(3), -1);
    }
    bytes[0] ^= 0xFF;  // magic
    Soft soft;
    EXPECT_FALSE(loadInto(soft, bytes));
    EXPECT_FLOAT_EQ(soft.getMinDistance(), 100.0f);
}

TEST(SoundPhysicsDocuments, ExtensionsAndTypeRecords) {
    Joint j;
    Soft s;
    Rigid r;
    EXPECT_STREQ(j.getExtension(), "spjr");
    EXPECT_STREQ(s.getExtension(), "spsr");
    EXPECT_STREQ(r.getExtension(), "sprr");
    EXPECT_EQ(j.getAttr() & 0xFF, 22u);
    EXPECT_STREQ(Joint::cSoundJointRequestData::DTI.getName(),
                 "rSoundPhysicsJoint::cSoundJointRequestData");
    EXPECT_STREQ(Rigid::cSoundRollRequestData::DTI.getName(),
                 "rSoundPhysicsRigidBody::cSoundRollRequestData");
}

}  // namespace
