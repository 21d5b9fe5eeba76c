/*
 * Checks the unit base class through a minimal concrete subclass: its starting state word, its
 * default answers, the rules for kill, the packing of its bit fields, and the properties it
 * publishes. Most checks come back to one 32-bit state word, where the life state, move line,
 * flags and draw views sit side by side, so a setter with a wrong mask would show up as damage to
 * a neighbouring field. Each test builds its own unit and shares nothing with the others.
 */
#include "engine/framework/unit.h"

#include <gtest/gtest.h>

#include "engine/core/property_list.h"

namespace {

class uBaseProbe : public cUnit {
    JX_DECLARE_CLASS(uBaseProbe)
public:
    // Opens setState to the tests, so a unit can be put straight into a state such as dead or
    // removed.
    void forceState(uint32_t s) { setState(s); }
};

}  // namespace

JX_DEFINE_CLASS(uBaseProbe, cUnit, 0);

namespace {

// Uses EXPECT because gtest's fatal ASSERT macros need a function returning void. The pointer is
// returned even when it is null, which is why the table loop asserts on it again.
JxProperty* findProp(JxPropertyList& list, const char* name) {
    JxProperty* p = list.findPropertyByName(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

TEST(UnitBase, ConstructedUnitIsBornOnNoLineWithMoveDrawAndViewsZeroToThree) {
    uBaseProbe u;
    // The low three bits hold state 1, the seven from bit 3 hold 0x7f for no line, and bits 16 to
    // 19 are views 0 to 3.
    EXPECT_EQ(u.getStateWord(), 0x000F4FF9u);
    EXPECT_EQ(u.getState(), cUnit::kStateBorn);
    EXPECT_EQ(u.getMoveLine(), cUnit::kNoLine);
    EXPECT_TRUE(u.getMoveFlag());
    EXPECT_TRUE(u.getDrawFlag());
    EXPECT_TRUE(u.getDraw2Flag());
    EXPECT_FALSE(u.getFixFlag());
    EXPECT_EQ(u.getDrawView(), 0xfu);
    EXPECT_EQ(u.mRno, 0u);
    EXPECT_EQ(u.mUnitParam, 0u);
    EXPECT_EQ(u.mDrawMode, 0u);
    EXPECT_EQ(u.mDeltaTime, 1.0f);
    EXPECT_EQ(u.mUnitGroup, 0u);
    EXPECT_EQ(u.getNext(), nullptr);
    EXPECT_EQ(u.getPrev(), nullptr);
    // Born: active for isActive, but neither moving nor drawing yet.
    EXPECT_TRUE(u.isActive());
    EXPECT_FALSE(u.isMoving());
    EXPECT_FALSE(u.isDrawing());
}

TEST(UnitBase, BaseOperationsAnswerTheirDefaults) {
    uBaseProbe u;
    EXPECT_EQ(u.getDefaultUnitGroup(), 0u);
    EXPECT_EQ(u.getSystemGroup(), 0u);
    float x = 5, y = 5, z = 5, r = 5;
    EXPECT_FALSE(u.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_STREQ(u.getTypeName(), "uBaseProbe");
    // Priority starts at 7 so that the expected 0 proves the call wrote it.
    uint32_t group = 0, priority = 7;
    u.getSceneKind(&group, &priority);
    EXPECT_EQ(group, 9u);
    EXPECT_EQ(priority, 0u);
    EXPECT_TRUE(cUnit::DTI.isAbstract());
    EXPECT_EQ(cUnit::DTI.newInstance(), nullptr);
}

TEST(UnitBase, KillTurnsOnlyBornOrActiveUnfixedUnitsDying) {
    struct Case {
        uint32_t state;
        bool fix;
        uint32_t expected;
    };
    // The last two rows set the fix flag, which keeps a born or active unit from dying.
    const Case cases[] = {
        {cUnit::kStateRemoved, false, cUnit::kStateRemoved},
        {cUnit::kStateBorn, false, cUnit::kStateDying},
        {cUnit::kStateActive, false, cUnit::kStateDying},
        {cUnit::kStateDying, false, cUnit::kStateDying},
        {cUnit::kStateDead, false, cUnit::kStateDead},
        {cUnit::kStateBorn, true, cUnit::kStateBorn},
        {cUnit::kStateActive, true, cUnit::kStateActive},
    };
    for (const Case& c : cases) {
        uBaseProbe u;
        u.forceState(c.state);
        u.setFixFlag(c.fix);
        const uint32_t before = u.getStateWord();
        u.kill();
        EXPECT_EQ(u.getState(), c.expected) << "state " << c.state << " fix " << c.fix;
        // Everything outside the state bits, the fix flag included, has to survive kill().
        EXPECT_EQ(u.getStateWord() & ~cUnit::kStateMask, before & ~cUnit::kStateMask);
        EXPECT_EQ(u.isActive(),
                  c.expected == cUnit::kStateBorn || c.expected == cUnit::kStateActive);
    }
}

TEST(UnitBase, BitAccessorsTouchOnlyTheirField) {
    uBaseProbe u;
    const uint32_t start = u.getStateWord();
    u.setMoveLine(0x1ff);  // masked to 7 bits
    EXPECT_EQ(u.getMoveLine(), 0x7fu);
    u.setMoveLine(5);
    // Clearing bits 3 to 9 of 0x000F4FF9 and storing 5 there gives 0x000F4C29.
    EXPECT_EQ(u.getStateWord(), (start & ~(0x7fu << 3)) | (5u << 3));
    u.setDrawView(0xffff);  // masked to 10 bits
    EXPECT_EQ(u.getDrawView(), 0x3ffu);
    EXPECT_EQ(u.getState(), cUnit::kStateBorn);
    u.setMoveFlag(false);
    // Once active, the unit draws but does not move, as its move flag is off. Draw2 alone is then
    // enough to stop the drawing.
    u.forceState(cUnit::kStateActive);
    EXPECT_FALSE(u.isMoving());
    EXPECT_TRUE(u.isDrawing());
    u.setDraw2Flag(false);
    EXPECT_FALSE(u.isDrawing());
    EXPECT_EQ(u.getMoveLine(), 5u);
}

TEST(UnitBase, PropertiesPublishTheStateWordFieldsWithTheirAttributes) {
    uBaseProbe u;
    JxPropertyList list;
    u.registerProperties(&list);

    struct Expect {
        const char* name;
        uint16_t type;
        uint16_t attr;
    };
    const Expect table[] = {
        {"Move", kJxPropBool, 0x80},      {"Draw", kJxPropBool, 0x80},
        {"Fix", kJxPropBool, 0x80},       {"mDrawMode", kJxPropU32, 0x80},
        {"mDrawView", kJxPropU32, 0x80},  {"Name", kJxPropString, 0x83},
        {"mMoveLine", kJxPropU32, 0x81},  {"mBeFlag", kJxPropU32, 0x83},
        {"mRno", kJxPropU32, 1},          {"mUnitParam", kJxPropU32, 1},
        {"mDeltaTime", kJxPropF32, 1},    {"mUnitGroup", kJxPropU64, 1},
        {"Trans", kJxPropBool, 0x83},     {"mTransMode", kJxPropU32, 0x83},
        {"mTransView", kJxPropU32, 0x83},
    };
    for (const Expect& e : table) {
        JxProperty* p = findProp(list, e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->mType, e.type) << e.name;
        EXPECT_EQ(p->mAttr, e.attr) << e.name;
    }
    // Order: group "Unit" first, the "Trans" aliases last.
    EXPECT_EQ(list.getAt(0)->mType, kJxPropGroup);
    EXPECT_STREQ(list.getAt(0)->mName, "Unit");
    EXPECT_STREQ(list.getAt(list.getCount() - 1)->mName, "mTransView");

    EXPECT_STREQ(findProp(list, "Name")->getString(), "uBaseProbe");
    // "Move" reads false while born although bit 10 is set.
    EXPECT_EQ(findProp(list, "Move")->getU8(), 0);
    u.forceState(cUnit::kStateActive);
    EXPECT_EQ(findProp(list, "Move")->getU8(), 1);
    findProp(list, "Move")->setU8(0);
    EXPECT_FALSE(u.getMoveFlag());

    // The aliases have no storage of their own: a write through one name must be readable through
    // the other, in both directions.
    findProp(list, "Trans")->setU8(0);
    EXPECT_FALSE(u.getDrawFlag());
    EXPECT_EQ(findProp(list, "Draw")->getU8(), 0);
    // 0x201 sets the lowest and the highest of the ten view bits.
    findProp(list, "mTransView")->setU32(0x201);
    EXPECT_EQ(findProp(list, "mDrawView")->getU32(), 0x201u);
    findProp(list, "mDrawMode")->setU32(0x30);
    EXPECT_EQ(findProp(list, "mTransMode")->getU32(), 0x30u);
    findProp(list, "Fix")->setU8(1);
    EXPECT_TRUE(u.getFixFlag());
    // Writing the state directly skips the rule kill() follows: the unit is fixed here and still
    // turns dying.
    findProp(list, "mBeFlag")->setU32(cUnit::kStateDying);
    EXPECT_EQ(u.getState(), cUnit::kStateDying);
    // Bits 63 and 0 are set, so a path that cut the value to 32 bits would leave 1.
    findProp(list, "mUnitGroup")->setU64(0x8000000000000001ull);
    EXPECT_EQ(u.mUnitGroup, 0x8000000000000001ull);
    list.releaseAll();
}

}  // namespace
