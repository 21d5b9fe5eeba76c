// Collider parameters: defaults, the push flag, the owned user object, the version property,
// class tests and the binary document round trip.

#include <gtest/gtest.h>

#include <vector>

#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/node_test_support.h"
#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"

TEST(ColliderParams, AFreshNodeParamIsAPassiveTargetInEveryGroup) {
    // Goes through the class record rather than a constructor call, so the factory path is covered
    // along with the defaults.
    JxObject* made = cColliderNodeParam::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* p = static_cast<cColliderNodeParam*>(made);
    EXPECT_EQ(p->getColliderType(), 0xFFFFFFFFu);
    EXPECT_FALSE(p->isUseActive());
    EXPECT_TRUE(p->isUsePassive());
    EXPECT_EQ(p->getActiveUseFunctionID(), 1u);
    EXPECT_EQ(p->getGroup(), 0xFFFFFFFFu);
    EXPECT_EQ(p->getAttribute(), 0xFFFFFFFFu);
    delete made;
    cColliderGeometryParam g;
    EXPECT_EQ(g.getAttribute(), 0xFFFFFFFFu);
}

TEST(ColliderParams, PushCountsAsActiveAndPassive) {
    cColliderNodeParam p;
    // Passive starts at 1, so it is cleared to prove that push alone turns both combined answers
    // true.
    p.mFlgUsePassive = 0;
    p.mFlgUsePush = 1;
    EXPECT_TRUE(p.isUseActive());
    EXPECT_TRUE(p.isUsePassive());
    // The plain getters report the stored flags and must not pick up push.
    EXPECT_FALSE(p.getUseActive());
    EXPECT_FALSE(p.getUsePassive());
}

TEST(ColliderParams, AnOwnedUserObjectIsDeletedOnceAndABorrowedOneSurvives) {
    // Counts are compared with this starting value, so user objects alive elsewhere don't disturb
    // the test.
    const int live = NodeTestUser::sLive;
    auto* owned = new cColliderNodeParam();
    owned->mpUserDataPtr = new NodeTestUser();
    owned->mFlgAutoDeleteUserDataPtr = 1;
    delete owned;
    // The new object raised the count by one and the parameter's destructor brought it back.
    EXPECT_EQ(NodeTestUser::sLive, live);
    NodeTestUser kept;
    auto* borrowing = new cColliderNodeParam();
    // The auto-delete flag stays at 0 here; deleting this stack object would be an error, and the
    // count must still include it afterwards.
    borrowing->mpUserDataPtr = &kept;
    delete borrowing;
    EXPECT_EQ(NodeTestUser::sLive, live + 1);
}

TEST(ColliderParams, VersionIsOneFirstAndUnwritable) {
    cColliderNodeParam node;
    cColliderGeometryParam geometry;
    // The casts give both list elements one type, which the braced list needs.
    for (JxObject* o : {static_cast<JxObject*>(&node), static_cast<JxObject*>(&geometry)}) {
        JxPropertyList list;
        o->registerProperties(&list);
        // The entry registered first is the one getLast returns, which is how the test reaches the
        // version.
        JxProperty* first = list.getLast();
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->mName, "ver");
        EXPECT_EQ(first->getU16(), 1u);
        first->setU16(7);
        EXPECT_EQ(first->getU16(), 1u);
    }
}

TEST(ColliderParams, ClassTestsFollowTheParentChain) {
    cColliderNodeParam node;
    cColliderGeometryParam geometry;
    NodeTestUser other;
    EXPECT_TRUE(cColliderNodeParam::isNodeParam(&node));
    EXPECT_FALSE(cColliderNodeParam::isNodeParam(&geometry));
    EXPECT_FALSE(cColliderNodeParam::isNodeParam(nullptr));
    EXPECT_TRUE(cColliderGeometryParam::isGeometryParam(&geometry));
    // The user object shares only a more distant ancestor, which is not enough to pass.
    EXPECT_FALSE(cColliderGeometryParam::isGeometryParam(&other));
}

TEST(ColliderParams, SavedFieldsComeBackFromABinaryDocument) {
    cColliderNodeParam p;
    // Each value set here differs from its default, so a field that was not restored would fail
    // its check below.
    p.mColliderType = 0x5;
    p.mFlgUseActive = 1;
    p.mFlgUsePassive = 0;
    p.mGroup = 9;
    p.mAttribute = 0x30;
    p.mActiveUseFunctionID = 3;
    JxMemoryStream stream;
    JxSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&stream, 1, &p, 2));
    // The stream position after saving gives the length of the document.
    std::vector<uint8_t> bytes(stream.getBuffer(), stream.getBuffer() + stream.tell());
    JxMemoryStream in(bytes.data(), uint32_t(bytes.size()), 1);
    cColliderNodeParam read;
    JxSerializer reader(65536);
    // The loader fills the object it is handed and returns that same pointer instead of making a
    // new one.
    ASSERT_EQ(reader.loadBinary(&in, 1, &read, 0, &cColliderNodeParam::DTI), &read);
    auto* q = &read;
    EXPECT_EQ(q->mColliderType, 0x5u);
    EXPECT_TRUE(q->getUseActive());
    EXPECT_FALSE(q->getUsePassive());
    EXPECT_EQ(q->mGroup, 9u);
    EXPECT_EQ(q->mAttribute, 0x30u);
    EXPECT_EQ(q->mActiveUseFunctionID, 3u);
}
