// The class records of the model library: every record by name with its parent, its attribute
// value and whether it creates instances; abstract records create none; nothing is created
// once the exit-time processing has run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/type_record.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_sky.h"
#include "engine/model/model_unit.h"

namespace {

// One expected class record. The creates flag says whether newInstance must return an object or
// null.
struct RegistryRow {
    const char* name;
    const char* parent;
    uint32_t attribute;
    bool creates;
};

// The rows with attribute 1 are the ones that create nothing. uConstraint::cConstraint has
// attribute 0 under a parent with attribute 1, so the value is not inherited. A changed parent,
// attribute or class name has to be changed here too.
const RegistryRow kRegistryRows[] = {
    {"uModelSky", "uBaseModel", 0, true},
    {"uModelPlaneClip", "uModel", 0, true},
    {"uModelSymmetry", "uBaseModel", 0, true},
    {"uBaseModel", "uCoord", 0, true},
    {"rModel", "cResource", 0, true},
    {"uModel", "uBaseModel", 0, true},
    {"uConstraint::cConstraint", "uModel::Constraint", 0, true},
    {"uConstraint", "cUnit", 1, false},
    {"uModel::Constraint", "JxObject", 1, false},
    {"uModel::JointDAGNode", "JxObject", 0, true},
    {"uModel::Joint", "JxObject", 0, true},
    {"uModel::Motion", "JxObject", 0, true},
    {"uCoord", "cUnit", 1, false},
};

class RegistryTable : public ::testing::TestWithParam<RegistryRow> {};

// Goes from name to record to id and back to the record, so a row whose id resolves to a different
// record fails even if its name was found.
TEST_P(RegistryTable, RecordByName) {
    const RegistryRow& row = GetParam();
    JxDTI* r = findDTIByName(row.name, getRootDTI());
    ASSERT_NE(r, nullptr) << row.name;
    // ASSERT rather than EXPECT, because the next check dereferences the parent.
    ASSERT_NE(r->getParent(), nullptr);
    EXPECT_STREQ(r->getParent()->getName(), row.parent);
    EXPECT_EQ(r->getAttributes(), row.attribute);
    EXPECT_EQ(r->getId(), makeDTIId(row.name));
    EXPECT_EQ(findDTI(r->getId()), r);
    JxObject* o = r->newInstance();
    EXPECT_EQ(o != nullptr, row.creates);
    if (o) {
        // The object must report the record that made it; a class that merely inherited its
        // parent's getDTI would fail here.
        EXPECT_EQ(o->getDTI(), r);
        delete o;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RegistryTable, ::testing::ValuesIn(kRegistryRows),
                         [](const ::testing::TestParamInfo<RegistryRow>& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // "uModel::Joint" becomes "uModel__Joint".
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 if (c == ':') c = '_';
                             }
                             return n;
                         });

// Checks the state set by the constructor alone, before any load: no joints, and each joint number
// mapped to 255, the "no joint" entry.
TEST(ModelRegistry, CreatedResourceIsEmpty) {
    JxObject* o = rModel::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* m = static_cast<rModel*>(o);
    EXPECT_EQ(m->getJointNum(), 0u);
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(m->mJointNoTable[i], 255) << i;
    delete o;
}

// The three floats must start at 1, so a slot that was only zero-filled fails.
TEST(ModelRegistry, CreatedSlotHasItsDefaults) {
    JxObject* o = uModel::Motion::DTI.newInstance();
    ASSERT_NE(o, nullptr);
    auto* s = static_cast<uModel::Motion*>(o);
    EXPECT_EQ(s->mMotionNo, 0xffff);
    EXPECT_EQ(s->mBlend, 1.0f);
    EXPECT_EQ(s->mSpeed, 1.0f);
    EXPECT_EQ(s->mLastStep, 1.0f);
    EXPECT_EQ(s->mpJointTrackSet, nullptr);
    delete o;
}

TEST(ModelRegistry, PlaneClipParentChainRunsToTheRoot) {
    const char* chain[] = {"uModelPlaneClip", "uModel", "uBaseModel", "uCoord", "cUnit", "JxObject"};
    JxDTI* r = findDTIByName(chain[0], getRootDTI());
    // The null check comes first in each round, so a chain that ends early fails with the name it
    // lacked.
    for (const char* name : chain) {
        ASSERT_NE(r, nullptr) << name;
        EXPECT_STREQ(r->getName(), name);
        r = r->getParent();
    }
}

// EXPECT_EXIT runs the block in a child process, so the disabled creators and the exit call do not
// reach the other tests.
TEST(ModelRegistryDeathTest, NothingIsCreatedAfterExit) {
    EXPECT_EXIT(
        {
            bool before = true;
            for (const RegistryRow& row : kRegistryRows) {
                JxDTI* r = findDTIByName(row.name, getRootDTI());
                JxObject* o = r ? r->newInstance() : nullptr;
                // Without this first pass, a registry that never created anything would satisfy
                // the second one.
                before = before && (o != nullptr) == row.creates;
                delete o;
            }
            jxDisableAllCreators();
            bool after = true;
            for (const RegistryRow& row : kRegistryRows) {
                JxDTI* r = findDTIByName(row.name, getRootDTI());
                // Only creation stops: lookup by name and the parent link must still work
                // afterwards.
                after = after && r && r->newInstance() == nullptr && r->getParent() != nullptr;
            }
            std::exit(before && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
