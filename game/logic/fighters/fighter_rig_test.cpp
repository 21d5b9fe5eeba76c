// The fighter rig's own conduct: the rig for linked code gets the routines the fighter code
// linked when it loaded (command recognition, the attack category) whatever the tests before it
// reset, and a rig test gives them back at its end.
#include <gtest/gtest.h>

#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/state/game_state.h"

namespace {

class LinkedRigProbe : public fighter_test::LinkedFighterRig {
public:
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
    const FighterHooks& hooks() const { return mHooks; }
};

class RigProbe : public fighter_test::FighterRig {
public:
    void TestBody() override {}
    void up() { SetUp(); }
    void down() { TearDown(); }
};

TEST(FighterRigHooks, LinkedRigGetsTheLoadedRoutinesAfterAnyReset) {
    fighter_test::resetFighters();  // what a fixture without the rig leaves behind
    LinkedRigProbe rig;
    rig.up();
    EXPECT_NE(rig.hooks().cmd_recognise, nullptr);
    EXPECT_EQ(rig.hooks().category[4], &attack_category);
    rig.down();
    EXPECT_NE(gs().fighter_hooks.cmd_recognise, nullptr);
    EXPECT_EQ(gs().fighter_hooks.category[4], &attack_category);
}

TEST(FighterRigHooks, RigTestGivesTheLoadedRoutinesBack) {
    RigProbe rig;
    rig.up();
    EXPECT_EQ(gs().fighter_hooks.category[0], &fighter_test::standIn)
        << "the rig's stand-ins meanwhile";
    EXPECT_EQ(gs().fighter_hooks.cmd_recognise, nullptr);
    rig.down();
    EXPECT_NE(gs().fighter_hooks.cmd_recognise, nullptr);
    EXPECT_EQ(gs().fighter_hooks.category[4], &attack_category);
}

}  // namespace
