// The scroll collision's class records: each found by name and by the id derived from its name,
// under its parent, with its attribute, creating an instance unless abstract; and every one
// creating nothing once the exit-time reset has run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/type_record.h"
#include "engine/model/dynamic_sbc_unit.h"
#include "engine/model/preview_model.h"

namespace {

// One expected class record. `parent` is the name of the direct parent only, and `creates` is
// false for a class whose record must hand back null from newInstance.
struct ScrRecordRow {
    const char* name;
    const char* parent;
    uint32_t attribute;
    bool creates;
};

// The tests that loop over this table take its size from it, so a new class needs just one more
// row here. Names are written with their full scope, because the id is derived from the whole
// string. The row of nCollision::uPreviewModel expects 2, the attribute its class definition
// passes as kJxDTIHidden; the one row that creates nothing is also the one with attribute 1.
const ScrRecordRow kScrRecords[] = {
    {"cDynamicBVHCollision::Node", "nCollision::cAllocaterIntermediate", 0, true},
    {"cDynamicBVHCollision", "JxObject", 0, true},
    {"nCollision::cAllocaterIntermediate", "JxObject", 1, false},
    {"nCollision::cScrCommonFilter", "JxObject", 0, true},
    {"nCollision::cScrCollisionMoveMatrix", "JxObject", 0, true},
    {"nCollision::uPreviewModel", "uModel", 2, true},
    {"nCollisionUtil::cOwnerSystem", "JxObject", 0, true},
    {"sCollision::cSbcArrayBP::cDBVTMaster", "JxObject", 0, true},
    {"sCollision::cSbcArrayBP", "sCollision::cColArray", 0, true},
    {"sCollision::Sbc::Parts", "JxObject", 0, true},
    {"sCollision::Sbc", "JxObject", 0, true},
    {"sCollision::SbcObject::cRegisterInfo", "JxObject", 0, true},
    {"sCollision::SbcObject", "JxObject", 0, true},
    {"rCollision", "cResource", 0, true},
    {"cBVHCollision::cWorkBuildOnlineFast", "JxObject", 0, true},
    {"cBVHCollision", "JxObject", 0, true},
    {"cGridCollision", "JxObject", 0, true},
    {"rCollisionObj::cPartsData", "JxObject", 0, true},
    {"rCollisionObj", "cResource", 0, true},
    {"sCollision::cSbcMoveReserveInfoAll", "JxObject", 0, true},
    {"sCollision::cSbcMoveReserveInfo", "JxObject", 0, true},
    {"sCollision::cSbcMoveResetReserveInfoAll", "JxObject", 0, true},
    {"sCollision::cSbcMoveResetReserveInfo", "JxObject", 0, true},
    {"sCollision::cSbcRegistReserveInfo", "JxObject", 0, true},
    {"sCollision::cSbcSkinMesh::cRegisterInfo", "JxObject", 0, true},
    {"sCollision::cSbcSkinMesh", "JxObject", 0, true},
    {"sCollision::ScrCollisionInfoBase", "JxObject", 0, true},
    {"sCollision::ScrCollisionInfo", "sCollision::ScrCollisionInfoBase", 0, true},
    {"sCollision::ScrCollisionInfoFind", "sCollision::ScrCollisionInfo", 0, true},
    {"sCollision::ScrCollisionInfoCastConvex", "sCollision::ScrCollisionInfoFind", 0, true},
    {"sCollision::ScrCollisionInfoAdjustPosition", "sCollision::ScrCollisionInfoCastConvex", 0, true},
    {"sCollision::ScrCollisionInfoGetAreaPoly", "sCollision::ScrCollisionInfo", 0, true},
    {"sCollision::ScrCollisionInfoOriginal", "sCollision::ScrCollisionInfo", 0, true},
    {"sCollision::ScrCollisionInfoPreTraverse", "sCollision::ScrCollisionInfo", 0, true},
    {"sCollision::ScrCollisionInfoFind4", "sCollision::ScrCollisionInfoBase", 0, true},
    {"uScrollCollisionGeometry::cGeometryInfo", "JxObject", 0, true},
    {"uScrollCollisionGeometry", "uScrollCollision", 0, true},
    {"uDynamicSbc", "cUnit", 0, true},
    {"cGeomConvexHull", "JxGeomConvex", 0, true},
    {"rConvexHull", "cResource", 0, true},
};

}  // namespace

TEST(ScrollClassRegistry, EveryRecordIsFoundUnderItsParentAndCreatesAsItShould) {
    for (const ScrRecordRow& row : kScrRecords) {
        // The search starts at the root record, so a class that was never linked into the tree
        // gives null here. The check is an ASSERT because the lines below go through the pointer.
        JxDTI* dti = findDTIByName(row.name, getRootDTI());
        ASSERT_NE(dti, nullptr) << row.name;
        EXPECT_EQ(dti->getId(), makeDTIId(row.name)) << row.name;
        // Looking the id up again must lead back to the same record; two names that shared an id
        // would fail here for at least one of them.
        EXPECT_EQ(findDTI(dti->getId()), dti) << row.name;
        ASSERT_NE(dti->getParent(), nullptr) << row.name;
        EXPECT_STREQ(dti->getParent()->getName(), row.parent) << row.name;
        EXPECT_EQ(dti->getAttributes(), row.attribute) << row.name;
        JxObject* made = dti->newInstance();
        EXPECT_EQ(made != nullptr, row.creates) << row.name;
        if (made) {
            // Tells a creator of the class itself from one inherited or copied from another class,
            // which would also return a non-null object.
            EXPECT_EQ(made->getDTI(), dti) << row.name;
            delete made;
        }
    }
}

// Checks the lookup by id alone, without a name search, against the static record of the class,
// and then walks the parent links of the longest info chain.
TEST(ScrollClassRegistry, TheDynamicUnitIsFoundByItsIdAndTheInfoChainRunsToTheRoot) {
    JxDTI* dti = findDTI(makeDTIId("uDynamicSbc"));
    ASSERT_EQ(dti, &uDynamicSbc::DTI);
    JxObject* unit = dti->newInstance();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->getDTI()->isKindOf(&cUnit::DTI));
    delete unit;
    const char* chain[] = {"sCollision::ScrCollisionInfoAdjustPosition", "sCollision::ScrCollisionInfoCastConvex",
                           "sCollision::ScrCollisionInfoFind", "sCollision::ScrCollisionInfo",
                           "sCollision::ScrCollisionInfoBase", "JxObject"};
    // `at` starts on the first name and climbs one parent per turn, so the six names are compared
    // in order and the last one must be JxObject. The null check comes before the name is read,
    // since a chain that ends early would leave `at` null.
    const JxDTI* at = findDTIByName(chain[0], getRootDTI());
    for (const char* name : chain) {
        ASSERT_NE(at, nullptr) << name;
        EXPECT_STREQ(at->getName(), name);
        at = at->getParent();
    }
}

// EXPECT_EXIT runs the block in a child process, so the creators disabled there stay usable for
// the other tests of this process. The exit code carries the result: 0 when nothing was created, 1
// when some class still made an object, 2 when a record could not be found. std::_Exit ends the
// child without running exit handlers or static destructors.
TEST(ScrollClassRegistryDeathTest, AfterTheExitResetNothingIsCreated) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            jxDisableAllCreators();
            int made = 0;
            for (const ScrRecordRow& row : kScrRecords) {
                JxDTI* dti = findDTIByName(row.name, getRootDTI());
                if (!dti) std::_Exit(2);  // records stay linked
                if (JxObject* o = dti->newInstance()) {
                    ++made;
                    (void)o;
                }
            }
            std::_Exit(made == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
