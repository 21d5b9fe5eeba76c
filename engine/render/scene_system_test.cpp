// The scene system's registry and trees and what it applies to a draw: lights (slots and
// spherical harmonics), shadows, fog, tone map and winds.
#include "engine/render/scene_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/jx_random.h"
#include "engine/render/camera_system.h"
#include "engine/render/light_global.h"
#include "engine/render/material.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "engine/render/render_primitive_link.h"
#include "engine/render/scene_test_support.h"
#include "engine/render/texture.h"

using scene_test::makeDrawable;
using scene_test::SceneFixture;
using scene_test::SceneTestFog;
using scene_test::SceneTestRegion;
using scene_test::SceneTestShadow;
using scene_test::SceneTestToneMap;
using scene_test::SceneTestUnit;
using scene_test::SceneTestWind;
using scene_test::uSceneTestLight;

JX_DEFINE_CLASS(scene_test::uSceneTestLight, uLight, 0);

namespace {

// The low twelve bits of each handle are the entry number the tests sort by: 0x514 is 1300, 0x518
// is 1304, 0x520 is 1312 and 0x528 is 1320. The expected shader slots follow from that order, so a
// changed handle changes the expectations too.
constexpr uint32_t kInfinite = 0x56272514;  // entry 1300
constexpr uint32_t kPoint = 0xc1293518;     // entry 1304
constexpr uint32_t kSpot = 0xafb78520;      // entry 1312
constexpr uint32_t kCapsule = 0x50219528;   // entry 1320, in no variant group
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reads the ranges that the last update() sorted, so a test must call update() after adding units
// or changing what they sort by. A kind without units gives an empty vector.
std::vector<cUnit*> rangeOf(const sScene& scene, uint32_t kind) {
    std::vector<cUnit*> out;
    for (uint32_t i = 0; i < scene.getKindCount(kind); ++i)
        out.push_back(scene.getUnit(scene.getKindFirst(kind) + i));
    return out;
}

// The list has room for nine pointers, but just the first `count` belong to the answer; the rest
// may be left from an earlier query.
std::vector<uLight*> listOf(const sScene::LightList& l) {
    return std::vector<uLight*>(l.lights, l.lights + l.count);
}

// ---- registry --------------------------------------------------------------------------------

TEST(SceneRegistry, KeepsHalfItsCapacityAndIgnoresNull) {
    sScene scene(sScene::kDefaultCapacity);
    std::vector<std::unique_ptr<SceneTestUnit<kSceneOther>>> units;
    // One unit more than the limit: 2048 / 2 = 1024 entries are used, so the unit with index 1024
    // meets a full registry and is left out without an error.
    for (uint32_t i = 0; i < 1025; ++i) {
        units.push_back(std::make_unique<SceneTestUnit<kSceneOther>>());
        scene.addSceneUnit(units.back().get());
    }
    scene.addSceneUnit(nullptr);
    EXPECT_EQ(scene.getUnitNum(), 1024u);
    // No update() has run, so the entries still stand in the order they were added; a sort would
    // reorder them by address.
    for (uint32_t i = 0; i < 1024; ++i) EXPECT_EQ(scene.getUnit(i), units[i].get());
    // Units are declared after the scene and so are destroyed before it. Emptying the registry
    // first means it holds no pointer to them while they go.
    scene.clearAll();
}

TEST(SceneRegistry, UnitsRegisterFromSeveralThreadsAtOnce) {
    sScene scene(sScene::kDefaultCapacity);
    // The flag spans the whole threaded part: it is set before the first thread starts and cleared
    // only after the last one is joined.
    setMultithreadFlag(true);
    constexpr uint32_t kThreads = 4, kEach = 200;
    std::vector<std::unique_ptr<SceneTestUnit<kSceneOther>>> units(kThreads * kEach);
    // Construction stays on this thread, so that adding and removing are the only operations the
    // workers run against each other.
    for (auto& u : units) u = std::make_unique<SceneTestUnit<kSceneOther>>();
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kEach; ++i) scene.addSceneUnit(units[t * kEach + i].get());
            // Every other one leaves again.
            for (uint32_t i = 0; i < kEach; i += 2)
                scene.removeSceneUnit(units[t * kEach + i].get());
        });
    // Registry reads take no lock, so the counts and entries below may be looked at only after
    // every writer has finished.
    for (std::thread& t : threads) t.join();
    setMultithreadFlag(false);
    // Each thread adds 200 units and takes 100 out again, which leaves 4 * 100 = 400. Even with
    // all 800 registered at once the limit of 1024 is not reached, so no unit is dropped and the
    // count is exact.
    ASSERT_EQ(scene.getUnitNum(), kThreads * kEach / 2);
    std::set<cUnit*> registered;
    for (uint32_t i = 0; i < scene.getUnitNum(); ++i) registered.insert(scene.getUnit(i));
    // Each thread owns a block of 200 units, an even number, so a unit's index in its block and in
    // the whole vector have the same parity: odd ones must be present and even ones gone.
    for (uint32_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(registered.count(units[i].get()), i % 2) << i;
    scene.clearAll();
}

// Removal keeps the entries dense without shifting them: c goes from index 2 to index 0 while b
// stays at 1. Sorted order is lost by this until the next update(), so code that walks a kind's
// range must not remove units on the way.
TEST_F(SceneFixture, RemovalMovesTheLastEntryIntoTheGap) {
    auto* a = make<SceneTestFog>();
    auto* b = make<SceneTestFog>();
    auto* c = make<SceneTestFog>();
    ASSERT_EQ(mScene->getUnitNum(), 3u);
    mScene->removeSceneUnit(a);
    EXPECT_EQ(mScene->getUnitNum(), 2u);
    EXPECT_EQ(mScene->getUnit(0), c);
    EXPECT_EQ(mScene->getUnit(1), b);
    mScene->removeSceneUnit(a);  // not registered: nothing
    EXPECT_EQ(mScene->getUnitNum(), 2u);
    // Puts the unit back, so that the registry again matches the units the fixture has made.
    mScene->addSceneUnit(a);
}

TEST_F(SceneFixture, UpdateSortsByKindThenOrderThenAddress) {
    auto* fogLate = make<SceneTestFog>();
    auto* global = makeGlobalLight(100);
    auto* local = makeLight(0, 0, 0, 1, 50);
    auto* shadow = make<SceneTestShadow>();
    auto* fogEarly = make<SceneTestFog>();
    // The orders run against the order of creation, so the expected result can come only from
    // sorting.
    fogEarly->mOrder = 0;
    fogLate->mOrder = 3;
    auto* highGlobal = makeGlobalLight(200);
    auto* dead = make<SceneTestToneMap>();
    // The unit stays registered, but its kind is now reported as 9 instead of the tone-map kind,
    // which keeps it out of the tone-map range.
    dead->setState(cUnit::kStateDying);
    mScene->update();
    EXPECT_EQ(rangeOf(*mScene, kSceneLocalLight), std::vector<cUnit*>{local});
    // Higher priority first (order 255 - priority).
    EXPECT_EQ(rangeOf(*mScene, kSceneGlobalLight), (std::vector<cUnit*>{highGlobal, global}));
    EXPECT_EQ(rangeOf(*mScene, kSceneShadow), std::vector<cUnit*>{shadow});
    EXPECT_EQ(rangeOf(*mScene, kSceneFog), (std::vector<cUnit*>{fogEarly, fogLate}));
    // A unit neither born nor active sorts with everything else.
    EXPECT_EQ(rangeOf(*mScene, kSceneToneMap), std::vector<cUnit*>{});
    EXPECT_EQ(rangeOf(*mScene, kSceneOther), std::vector<cUnit*>{dead});
    uint32_t previous = 0;
    // Walks across the borders between kinds, so it also shows that the ranges lie in ascending
    // kind order. Equal neighbours are allowed, because the key holds only part of the address.
    for (uint32_t i = 0; i < mScene->getUnitNum(); ++i) {
        const uint32_t key = sScene::sortKey(mScene->getUnit(i));
        EXPECT_LE(previous, key);
        previous = key;
    }
    // Shifting by 20 drops the address bits and leaves kind and order. For the local light that is
    // kind 0 and order 255 - 50 = 205.
    EXPECT_EQ(sScene::sortKey(local) >> 20, (0u << 8) | (255u - 50u));
}

TEST_F(SceneFixture, LocalLightsAreKeptInTheLightTree) {
    auto* light = makeLight(10, 0, 0, 2);
    mScene->update();
    ASSERT_NE(light->mTreeNode.node, nullptr);
    EXPECT_EQ(light->mTreeNode.tree, sScene::kLightTree);
    EXPECT_EQ(mScene->getTree(sScene::kLightTree).getLeafCount(), 1u);
    // The leaf box is the sphere's own box without a margin: 10 - 2 = 8. After the move below it
    // is 50 - 2 = 48.
    EXPECT_EQ(cSceneTree::getBox(light->mTreeNode.node).min.x, 8.0f);

    // Moved: the node follows.
    light->setSphere(50, 0, 0, 2);
    mScene->update();
    EXPECT_EQ(cSceneTree::getBox(light->mTreeNode.node).min.x, 48.0f);

    // No longer bounded: kind 1 from the next sort, node removed, the empty tree reset.
    light->setBounded(false);
    mScene->update();
    EXPECT_EQ(rangeOf(*mScene, kSceneGlobalLight), std::vector<cUnit*>{light});
    EXPECT_EQ(light->mTreeNode.node, nullptr);
    EXPECT_TRUE(mScene->getTree(sScene::kLightTree).isEmpty());

    // Bounded again, then hidden: in the tree only while drawable.
    light->setBounded(true);
    mScene->update();
    EXPECT_NE(light->mTreeNode.node, nullptr);
    light->setDraw2Flag(false);
    mScene->update();
    EXPECT_EQ(light->mTreeNode.node, nullptr);
}

TEST_F(SceneFixture, WithoutTheTreeSwitchNoNodesAreMade) {
    // Switched off before the first update(), so no node has been made yet. The sort runs
    // regardless, because the scanning queries depend on the kind ranges.
    mScene->mUseBVH = false;
    auto* light = makeLight(0, 0, 0, 1);
    mScene->update();
    EXPECT_EQ(light->mTreeNode.node, nullptr);
    EXPECT_EQ(rangeOf(*mScene, kSceneLocalLight), std::vector<cUnit*>{light});
}

TEST_F(SceneFixture, ADestroyedLightLeavesRegistryAndTree) {
    auto* kept = makeLight(0, 0, 0, 1);
    auto* gone = makeLight(5, 0, 0, 1);
    auto* never = makeLight(9, 0, 0, 1);
    // Hidden before the first update(), so this light is registered but is given no node. The tree
    // therefore counts two leaves for three lights.
    never->setDrawFlag(false);
    mScene->update();
    ASSERT_EQ(mScene->getTree(sScene::kLightTree).getLeafCount(), 2u);
    // No update() follows before the checks: destruction itself must take out both the registry
    // entry and the node, or the tree would go on answering with a pointer to a dead light.
    destroy(gone);
    EXPECT_EQ(mScene->getUnitNum(), 2u);
    EXPECT_EQ(mScene->getTree(sScene::kLightTree).getLeafCount(), 1u);
    // A light never put in a tree hands over an empty handle.
    ASSERT_EQ(never->mTreeNode.node, nullptr);
    destroy(never);
    EXPECT_EQ(mScene->getTree(sScene::kLightTree).getLeafCount(), 1u);
    // The node pointer here is a unit and not a tree node. The tree number has to be checked
    // before the node is touched, and a handle with an unknown number keeps its value.
    SceneTreeHandle bogus{7, kept};  // no tree 7: left alone
    mScene->removeTreeNode(&bogus);
    EXPECT_EQ(bogus.node, static_cast<void*>(kept));
    mScene->removeTreeNode(nullptr);
}

TEST_F(SceneFixture, ClearAllEmptiesRegistryTreesAndSlots) {
    auto* light = makeLight(0, 0, 0, 1);
    auto* wind = make<SceneTestWind>(cSceneWind::kClassPoint, 2u);
    mScene->update();
    ASSERT_NE(light->mTreeNode.node, nullptr);
    ASSERT_NE(wind->handle.node, nullptr);
    // Twelve entries fill exactly one lighting slot, which gives the bitmap a bit that clearAll()
    // has to remove.
    ASSERT_NE(mScene->allocLightingSlots(12), sScene::kNoSlot);
    mScene->clearAll();
    EXPECT_EQ(mScene->getUnitNum(), 0u);
    // The units outlive the nodes, so their handles must be emptied too; otherwise their
    // destructors would hand a freed node back to the tree.
    EXPECT_EQ(light->mTreeNode.node, nullptr);
    EXPECT_EQ(wind->handle.node, nullptr);
    EXPECT_TRUE(mScene->getTree(0).isEmpty());
    EXPECT_TRUE(mScene->getTree(1).isEmpty());
    EXPECT_EQ(mScene->getSlotBits(0), 0u);
    // The fixture's units were dropped without being told; they must not leave again.
    mOwned.clear();
    // Deleted by hand, as the fixture no longer owns them. Both are missing from the registry and
    // hold empty handles, so leaving has nothing to do.
    delete light;
    delete wind;
}

TEST_F(SceneFixture, ShiftingTheOriginMovesTreeBounds) {
    auto* light = makeLight(0, 0, 0, 1);
    mScene->update();
    // The box is read without an update() in between, so the tree itself must have moved it: the
    // old minimum 0 - 1 = -1 plus 100 gives 99.
    mScene->shiftOrigin({100, 0, 0, 0}, 0);
    EXPECT_EQ(cSceneTree::getBox(light->mTreeNode.node).min.x, 99.0f);
}

TEST(SceneGroupNames, ThirtyTwoBitsAndTheirFirstEight) {
    sScene scene(16);
    const sScene::GroupBitName* all = scene.getGroupBitNames();
    const sScene::GroupBitName* shortNames = scene.getShortGroupBitNames();
    EXPECT_STREQ(all[0].name, "GROUP_0");
    EXPECT_EQ(all[0].value, 1u);
    EXPECT_STREQ(all[31].name, "GROUP_31");
    EXPECT_EQ(all[31].value, 1u << 31);
    // The table has 33 entries: 32 names and the null name on which a reader stops. The short
    // table ends the same way after eight.
    EXPECT_EQ(all[32].name, nullptr);
    EXPECT_STREQ(shortNames[7].name, "GROUP_7");
    EXPECT_EQ(shortNames[8].name, nullptr);
}

// ---- collecting lights --------------------------------------------------------------------------

TEST_F(SceneFixture, TreeAndScanFindTheSameLights) {
    // A fixed seed makes the same numbers on each run. The helper gives steps of 0.001 from 0 up
    // to 0.999, so centres lie between -100 and just under 100 and radii between 2 and just under
    // 22.
    JxRandom random(5);
    auto unit = [&] { return float(random.next() % 1000) / 1000.0f; };
    for (uint32_t i = 0; i < 60; ++i)
        makeLight(unit() * 200 - 100, unit() * 200 - 100, unit() * 200 - 100, 2 + unit() * 20,
                  i * 3 + 1);
    // Runs once with the trees on, which leaves both the tree and the kind ranges current.
    // Toggling the switch in the loop then changes just the way a query searches, not the data.
    mScene->update();
    for (uint32_t q = 0; q < 100; ++q) {
        const SceneSphere s{unit() * 200 - 100, unit() * 200 - 100, unit() * 200 - 100,
                            unit() * 40};
        // Priorities run from 1 to 178 in steps of 3 and never repeat. With ties, the two paths
        // could meet equal lights in a different order and the comparison would no longer be
        // exact.
        sScene::LightList tree{}, scan{};
        mScene->mUseBVH = true;
        mScene->collectLights(&tree, 0, ~0u, 8, s);
        mScene->mUseBVH = false;
        mScene->collectLights(&scan, 0, ~0u, 8, s);
        // Distinct priorities: the same lights in the same order.
        ASSERT_EQ(listOf(tree), listOf(scan)) << "query " << q;
    }
}

// The query sees view 0 and group mask 1. Four lights are left out for one reason each: out of
// reach, no shader handle, another group, another view. The global light comes first although its
// priority of 1 is the lowest of those found, since priority orders only the local lights behind
// it.
TEST_F(SceneFixture, LightsComeByPriorityAfterTheGlobalOnes) {
    auto* low = makeLight(0, 0, 0, 5, 10);
    auto* high = makeLight(1, 0, 0, 5, 300);
    auto* middle = makeLight(2, 0, 0, 5, 90);
    auto* far = makeLight(500, 0, 0, 5, 400);
    auto* global = makeGlobalLight(1);
    auto* silent = makeGlobalLight(2, 0);  // no shader handle
    auto* otherGroup = makeLight(0, 0, 0, 5, 200);
    otherGroup->mGroup = 2;
    auto* otherView = makeLight(0, 0, 0, 5, 200);
    otherView->setDrawView(2);
    (void)far, (void)silent;
    mScene->update();
    for (bool bvh : {true, false}) {
        mScene->mUseBVH = bvh;
        sScene::LightList list{};
        EXPECT_EQ(mScene->collectLights(&list, 0, 1, 8, {0, 0, 0, 1}), 4u);
        EXPECT_EQ(listOf(list), (std::vector<uLight*>{global, high, middle, low}));
        // Full list: a higher priority still enters, the last one falls out.
        EXPECT_EQ(mScene->collectLights(&list, 0, 1, 2, {0, 0, 0, 1}), 2u);
        EXPECT_EQ(listOf(list), (std::vector<uLight*>{global, high}));
        // View 1 with group 2 matches neither odd light: the one of group 2 is drawn in view 0,
        // and the one of view 1 is in another group. Both conditions must hold for the same light.
        EXPECT_EQ(mScene->collectLights(&list, 1, 2, 8, {0, 0, 0, 1}), 0u);
    }
}

// On equal priority a light already in the list is not pushed out, so the ninth one is lost. Equal
// sort orders fall back to addresses, which is why the result is compared with the sorted range
// and not with the order of creation.
TEST_F(SceneFixture, NineEqualLightsKeepTheFirstEightInScanOrder) {
    for (uint32_t i = 0; i < 9; ++i) makeLight(float(i), 0, 0, 20, 127);
    mScene->update();
    // The tree need not visit its leaves in range order, so the rule about ties can be stated only
    // for the scan.
    mScene->mUseBVH = false;
    sScene::LightList list{};
    ASSERT_EQ(mScene->collectLights(&list, 0, ~0u, 8, {0, 0, 0, 1}), 8u);
    const std::vector<cUnit*> scan = rangeOf(*mScene, kSceneLocalLight);
    ASSERT_EQ(scan.size(), 9u);
    EXPECT_EQ(std::vector<cUnit*>(list.lights, list.lights + 8),
              std::vector<cUnit*>(scan.begin(), scan.begin() + 8));
}

TEST_F(SceneFixture, LightCountsAreBoundedAndBadSpheresFindNoLocalLight) {
    for (uint32_t i = 0; i < 12; ++i) makeLight(0, 0, 0, 10, i);
    auto* global = makeGlobalLight();
    mScene->update();
    for (bool bvh : {true, false}) {
        mScene->mUseBVH = bvh;
        sScene::LightList list{};
        // Thirteen lights match and the caller asks for 1000, more than the list can hold. The cap
        // of eight is what keeps the writes inside it.
        EXPECT_EQ(mScene->collectLights(&list, 0, ~0u, 1000, {0, 0, 0, 1}), sScene::kMaxLights);
        // The negative radius needs a check of its own: with a light of radius 10 at the same
        // centre the radii still add up to 10 - 5 = 5, so a plain distance test would accept it.
        // Global lights have no bounds to test and are found even with a bad sphere.
        for (const SceneSphere& bad :
             {SceneSphere{kNaN, 0, 0, 1}, SceneSphere{0, 0, 0, kNaN}, SceneSphere{0, 0, 0, -5}}) {
            EXPECT_EQ(mScene->collectLights(&list, 0, ~0u, 8, bad), 1u);
            EXPECT_EQ(list.lights[0], global);
        }
        // A capacity of zero leaves no room even for the global light, which is otherwise taken
        // without a bounds test.
        EXPECT_EQ(mScene->collectLights(&list, 0, ~0u, 0, {0, 0, 0, 1}), 0u);
    }
}

// NaN compares false with everything, so a box holding it can neither be placed nor tested
// sensibly in the tree. The scan still meets the light in its kind range and has to reject it by
// its own sphere test, even for a query of radius 100.
TEST_F(SceneFixture, ALightWithNaNBoundsStaysOutOfTheTree) {
    auto* light = makeLight(kNaN, 0, 0, 1);
    auto* good = makeLight(0, 0, 0, 1);
    mScene->update();
    EXPECT_EQ(light->mTreeNode.node, nullptr);
    EXPECT_NE(good->mTreeNode.node, nullptr);
    mScene->mUseBVH = false;
    sScene::LightList list{};
    EXPECT_EQ(mScene->collectLights(&list, 0, ~0u, 8, {0, 0, 0, 100}), 1u);
    EXPECT_EQ(list.lights[0], good);
}

// ---- applying lights
// -----------------------------------------------------------------------------

TEST_F(SceneFixture, AppliedLightsAreOrderedByShaderEntryAndTheRestReset) {
    auto* spot = makeLight(0, 0, 0, 5, 300, kSpot);
    auto* point = makeLight(0, 0, 0, 5, 200, kPoint);
    auto* infinite = makeGlobalLight(1, kInfinite);
    mScene->update();
    // Fills the slots with a value the scene does not bind, so that a slot that was reset can be
    // told from one that was never touched.
    for (uint32_t i = 0; i < 8; ++i) {
        draw.setObjectSlot(sScene::kSlotLightFunction + i, 77, 77);
        draw.setObjectSlot(sScene::kSlotLightTexture2D + i, 77, 77);
        draw.setObjectSlot(sScene::kSlotLightTextureCube + i, 77, 77);
        draw.setObjectSlot(sScene::kSlotLightDeferred + i, 77, 77);
    }
    mScene->applyLights(&draw, 5, 8, {0, 0, 0, 1});
    // Collecting gives the global light, then priority 300 (spot), then 200 (point). Applying
    // sorts again by shader entry, 1300, 1304, 1312, so the point light moves ahead of the spot
    // light.
    EXPECT_EQ(infinite->appliedAs, 0);
    EXPECT_EQ(point->appliedAs, 1);
    EXPECT_EQ(spot->appliedAs, 2);
    EXPECT_FALSE(spot->appliedApproximate);
    const float* groups = block(sScene::kSlotLightGroups);
    ASSERT_NE(groups, nullptr);
    // The block holds one pair per variant group, the first and the last light number. Here the
    // point light is 1 to 1, the infinite light 0 to 0 and the spot light 2 to 2.
    EXPECT_EQ(std::vector<float>(groups, groups + 6), (std::vector<float>{1, 1, 0, 0, 2, 2}));
    // Slots in use are left to the lights themselves. The test light records its number without
    // binding anything, so the old value must still be there.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(slot(sScene::kSlotLightFunction + i).object, 77u);
    for (uint32_t i = 3; i < 8; ++i) {
        EXPECT_TRUE(isDefault(sScene::kSlotLightFunction + i, sScene::kSlotLightFunction + i));
        EXPECT_TRUE(isDefault(sScene::kSlotLightDeferred + i, sScene::kSlotLightDeferred + i));
        // Unused texture slots are unbound altogether, while unused function slots go back to
        // their default entry.
        EXPECT_EQ(slot(sScene::kSlotLightTexture2D + i).object, 0u);
        EXPECT_EQ(slot(sScene::kSlotLightTextureCube + i).object, 0u);
    }
    const float* mask = block(sScene::kSlotLightMask);
    ASSERT_NE(mask, nullptr);
    EXPECT_FLOAT_EQ(mask[0], 5.0f / 255.0f);
}

TEST_F(SceneFixture, NoLightTouchingResetsEverySlotAndWritesEmptyGroups) {
    makeLight(100, 0, 0, 1, 127, kPoint);
    auto* capsule = makeLight(0, 0, 0, 1, 127, kCapsule);
    // Bit 2 stands for view 2, so this light is within reach but not in the context's view 0. The
    // other one is in view but 100 units away, which leaves no light at all.
    capsule->setDrawView(4);
    mScene->update();
    for (uint32_t i = 0; i < 8; ++i) draw.setObjectSlot(sScene::kSlotLightFunction + i, 77, 77);
    mScene->applyLights(&draw, 1, 8, {0, 0, 0, 1});
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(isDefault(sScene::kSlotLightFunction + i, sScene::kSlotLightFunction + i));
    const float* groups = block(sScene::kSlotLightGroups);
    ASSERT_NE(groups, nullptr);
    // An empty group is written as first 8, last 0: a loop from first to last then does not run.
    // The block has to be written even without lights, or the draw would keep the groups of the
    // one before it.
    EXPECT_EQ(std::vector<float>(groups, groups + 6), (std::vector<float>{8, 0, 8, 0, 8, 0}));
}

TEST_F(SceneFixture, ApproximateLightingUsesTheApproximateVariantUnlessDisabled) {
    auto* a = makeLight(0, 0, 0, 5, 200, kPoint);
    // The second handle is the approximate variant. With it this light sorts as 1313 instead of
    // 1304, which also moves it out of the point group.
    a->setHandles(kPoint, 0x53349521);  // entry 1313
    auto* b = makeLight(0, 0, 0, 5, 100, kSpot);
    b->setHandles(0x2232d524, 0x53349521);  // entries 1316 / 1313
    b->setApproximateDisable(true);
    mScene->update();
    mScene->mUseApproximateLighting = true;
    mScene->applyLights(&draw, 1, 8, {0, 0, 0, 1});
    // a by 1313, b by its own 1316.
    EXPECT_EQ(a->appliedAs, 0);
    EXPECT_EQ(b->appliedAs, 1);
    EXPECT_TRUE(a->appliedApproximate);
    const float* groups = block(sScene::kSlotLightGroups);
    // Entries 1313 and 1316 belong to the same group, the third pair, so it spans lights 0 to 1
    // while the other two pairs are empty.
    EXPECT_EQ(std::vector<float>(groups, groups + 6), (std::vector<float>{8, 0, 8, 0, 0, 1}));
}

TEST_F(SceneFixture, TheLightMaskConstantIsWrittenOnlyWhenItChanges) {
    // 0x1ff and 0xff must give the same constant. Unlimited, the first would be 511 / 255, about
    // 2.0, and the second call would count as a change.
    mScene->setLightMaskConstant(&draw, 0x1ff);
    const float* first = block(sScene::kSlotLightMask);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first[0], 1.0f);
    mScene->setLightMaskConstant(&draw, 0xff);
    // The same address means that no new block was made. The scene compares the value to be
    // written, not the argument, since the two arguments differ.
    EXPECT_EQ(block(sScene::kSlotLightMask), first);
    mScene->setLightMaskConstant(&draw, 3);
    ASSERT_NE(block(sScene::kSlotLightMask), first);
    EXPECT_FLOAT_EQ(block(sScene::kSlotLightMask)[0], 3.0f / 255.0f);
}

// ---- lights as spherical harmonics
// ---------------------------------------------------------------

TEST_F(SceneFixture, ApproximateOnlyLightsAreSummedIntoTheIrradianceRegisters) {
    auto* one = makeGlobalLight();
    // Lights with this attribute are not shaded in a slot; their contribution goes into the sum
    // instead. Of the four lights two count, 1 + 2 = 3. The large values of the others would show
    // at once if they leaked in.
    one->setAttr(uLight::kAttrApproximateOnly);
    one->shValue = 1.0f;
    auto* two = makeLight(0, 0, 0, 5);
    two->setAttr(uLight::kAttrApproximateOnly);
    two->shValue = 2.0f;
    auto* direct = makeGlobalLight();
    direct->shValue = 50.0f;  // shades directly: not asked
    auto* far = makeLight(100, 0, 0, 1);
    far->setAttr(uLight::kAttrApproximateOnly);
    far->shValue = 70.0f;
    mScene->update();
    for (bool bvh : {true, false}) {
        mScene->mUseBVH = bvh;
        // Spoils the slot on each round, so that the second search path cannot pass on the binding
        // left by the first.
        draw.setObjectSlot(sScene::kSlotSHCode, 9, 9);
        mScene->applyLightsToSphere(&draw, ~0u, 1, {0, 0, 0, 1});
        EXPECT_TRUE(isDefault(sScene::kSlotSHCode, sScene::kSlotSHCode));
        const float* b = block(sScene::kSlotAmbient);
        ASSERT_NE(b, nullptr);
        const float s = 3.0f;
        // The first eight floats hold the ambient colour and the factors; the registers of four
        // floats begin after them.
        const float* r = b + 8;
        EXPECT_FLOAT_EQ(r[0], -0.32573497f * s);
        EXPECT_FLOAT_EQ(r[2], 0.32573497f * s);
        // The constant term is reduced by a share of the quadratic one: 0.28209478 * 3 -
        // 0.07884789 * 3 is about 0.6097. That share is a third of the factor in r[14], so the two
        // must be changed together.
        EXPECT_FLOAT_EQ(r[3], 0.28209478f * s - 0.07884789f * s);
        EXPECT_FLOAT_EQ(r[12], 0.2731371f * s);
        EXPECT_FLOAT_EQ(r[14], 0.23654369f * s);
        EXPECT_FLOAT_EQ(r[24], 0.13656855f * s);
        EXPECT_FLOAT_EQ(r[27], 1.0f);
    }
}

TEST_F(SceneFixture, WithoutContributionsTheAmbientColourIsTheConstantTerm) {
    auto* ambient = make<uAmbientLight>();
    ambient->mColor = {0.5f, 0.25f, 1.0f, 0.0f};
    ambient->mLightMapAtten = 0.25f;
    // The first matching ambient light is used, unlike fog, where the last one wins. The lower
    // priority puts this one second, and its colour of 9 would be plain to see.
    auto* dimmer = make<uAmbientLight>();  // later in range order: not used
    dimmer->setPriority(1);
    dimmer->mColor = {9, 9, 9, 0};
    mScene->update();
    ASSERT_EQ(rangeOf(*mScene, kSceneAmbientLight), (std::vector<cUnit*>{ambient, dimmer}));
    mScene->applyLightsToSphere(&draw, ~0u, 0, {0, 0, 0, 1});
    EXPECT_TRUE(isDefault(sScene::kSlotSHCode, sScene::kSlotSHCodeNone));
    EXPECT_EQ(slot(sScene::kSlotAmbientCube).object, 0u);
    const float* b = block(sScene::kSlotAmbient);
    ASSERT_NE(b, nullptr);
    // The fourth float is the light-map attenuation of 0.25 and the fifth its complement, 1 - 0.25
    // = 0.75.
    EXPECT_EQ(std::vector<float>(b, b + 5), (std::vector<float>{0.5f, 0.25f, 1.0f, 0.25f, 0.75f}));
    // Each colour channel has its own register with the constant term in the fourth place, hence
    // offsets 3, 7 and 11. Red is 0.28209478 * 0.5, about 0.141, and the direction-dependent terms
    // stay zero.
    EXPECT_FLOAT_EQ(b[8 + 3], 0.28209478f * 0.5f);
    EXPECT_FLOAT_EQ(b[8 + 7], 0.28209478f * 0.25f);
    EXPECT_FLOAT_EQ(b[8 + 11], 0.28209478f * 1.0f);
    EXPECT_FLOAT_EQ(b[8 + 0], 0.0f);
    EXPECT_FLOAT_EQ(b[8 + 24], 0.0f);
    // No ambient light of the mask: black, factors 1.
    mScene->applyLightsToSphere(&draw, 0, 0, {0, 0, 0, 1});
    b = block(sScene::kSlotAmbient);
    // Both factors are 1 here, so the second is not worked out as the complement of the first when
    // there is no ambient light.
    EXPECT_EQ(std::vector<float>(b, b + 5), (std::vector<float>{0, 0, 0, 1, 1}));
}

TEST_F(SceneFixture, ShadowRegionsGiveTheLargestFactorPerGroup) {
    // Group 0 must give the larger of 0.3 and 0.6, and group 1 must give 0.2. The regions share
    // one sort order and so are visited by address; the NaN may come first or last and must not
    // win or stick in either case.
    const std::pair<uint32_t, float> regions[] = {{0, 0.3f}, {0, 0.6f}, {1, 0.2f}, {1, kNaN}};
    for (auto [group, factor] : regions) {
        auto* r = make<SceneTestRegion>();
        r->group = group;
        r->factor = factor;
    }
    auto* far = make<SceneTestRegion>();
    // Outside the query sphere. Its factor of 0.9 is above all others, so it would replace 0.6 or
    // 0.2 if the bounds were ignored.
    far->bounds = {{50, 50, 50, 0}, {60, 60, 60, 0}};
    far->factor = 0.9f;
    mScene->update();
    mScene->applyLightsToSphere(&draw, ~0u, 2, {0, 0, 0, 1});
    const float* b = block(sScene::kSlotAmbient);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[5], 0.6f);
    EXPECT_FLOAT_EQ(b[6], 0.2f);
    // Without flag 2 both stay 0.
    mScene->applyLightsToSphere(&draw, ~0u, 0, {0, 0, 0, 1});
    EXPECT_EQ(block(sScene::kSlotAmbient)[5], 0.0f);
}

// ---- fog and tone map
// ----------------------------------------------------------------------------

TEST_F(SceneFixture, TheLastMatchingFogInRangeOrderIsUsed) {
    auto* a = make<SceneTestFog>();
    auto* b = make<SceneTestFog>();
    auto* masked = make<SceneTestFog>();
    masked->mask = 2;
    auto* hidden = make<SceneTestFog>();
    hidden->mDrawMode = 0;  // drawn in no pass
    mScene->update();
    std::vector<cUnit*> fogs = rangeOf(*mScene, kSceneFog);
    // The last of a and b in range order.
    SceneTestFog* later = nullptr;
    // Both fogs have the same order, so their addresses decide which one is last. The test reads
    // that from the range instead of assuming the order of creation.
    for (cUnit* u : fogs)
        if (u == a || u == b) later = static_cast<SceneTestFog*>(u);
    mScene->applyFog(&draw, 1);
    EXPECT_EQ(later->setups, 1);
    // The sum shows that the other matching fog was not set up first and then overwritten.
    EXPECT_EQ(a->setups + b->setups, 1);
    EXPECT_EQ(masked->setups, 0);
    EXPECT_EQ(hidden->setups, 0);
    mScene->applyFog(&draw, 2);
    EXPECT_EQ(masked->setups, 1);
}

TEST_F(SceneFixture, WithoutAFogTheDefaultFogIsBound) {
    auto* other = make<SceneTestFog>();
    // The value is a bit mask: 2 is bit 1 and so view 1, while the context draws view 0. The fog
    // is in the registry but not eligible.
    other->setDrawView(2);  // view 1 only
    mScene->update();
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        draw.setObjectSlot(s, 5, 5);
    mScene->applyFog(&draw, 1);
    EXPECT_EQ(other->setups, 0);
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        EXPECT_TRUE(isDefault(s, s));
}

// A material's colour pass sets the fog up by its fog bit: with the bit the scene's fog, without
// it the default fog (no fog unit matches mask 0).
TEST_F(SceneFixture, AMaterialsColourPassTakesTheFogByItsFogBit) {
    auto* fog = make<SceneTestFog>();
    mScene->update();
    nDraw::Material m;
    draw.setPassKind(0x1);
    ASSERT_EQ(m.beginMaterial(draw, 11), 1u);
    EXPECT_EQ(fog->setups, 1);

    // Clears just the fog bit and keeps the rest of the state word, so that nothing else in the
    // material can explain the difference.
    m.setStateWord(m.getStateWord() & ~nDraw::Material::kStateFog);
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        draw.setObjectSlot(s, 5, 5);
    ASSERT_EQ(m.beginMaterial(draw, 11), 1u);
    EXPECT_EQ(fog->setups, 1);
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        EXPECT_TRUE(isDefault(s, s)) << s;

    // Passes that draw no colour leave the fog alone.
    m.setStateWord(m.getStateWord() | nDraw::Material::kStateFog);
    // The fog bit is set again before this, so it is the pass kind alone that keeps the fog from
    // being set up a second time.
    draw.setPassKind(0x8);
    ASSERT_EQ(m.beginMaterial(draw, 11), 1u);
    EXPECT_EQ(fog->setups, 1);
}

// The standard material's colour pass without alpha in the special colour pass draws unfogged,
// even with its fog bit set.
TEST_F(SceneFixture, TheStandardMaterialsUnlitPassDrawsWithoutFog) {
    auto* fog = make<SceneTestFog>();
    mScene->update();
    nDraw::MaterialStd m;
    material_test::ParameterSet p;
    p.common({1, 1, 1, 0});
    p.applyTo(m);
    // Guards the premise of the test: with the bit clear the default fog would be bound anyway and
    // the checks below would prove nothing.
    ASSERT_NE(m.getStateWord() & nDraw::Material::kStateFog, 0u);
    draw.setScenePass(11, true);
    draw.setPassKind(0x4000);
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        draw.setObjectSlot(s, 5, 5);
    ASSERT_EQ(m.beginMaterial(draw, 11), 1u);
    EXPECT_EQ(fog->setups, 0);
    for (uint32_t s : {sScene::kSlotFogA, sScene::kSlotFogB, sScene::kSlotFogC})
        EXPECT_TRUE(isDefault(s, s)) << s;
}

TEST_F(SceneFixture, ToneMapFallsBackToItsDefaultBlock) {
    draw.setObjectSlot(sScene::kSlotToneMapCode, 5, 5);
    // No tone-map unit exists and no update() has run; the empty range must still lead to a
    // complete block, since the shader reads it in either case.
    mScene->applyToneMap(&draw);
    const float* b = block(sScene::kSlotToneMap);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<float>(b, b + 8),
              (std::vector<float>{0.5f, 2.0f, 1.0f, 1.0f, 5, 6, 7, 8}));
    EXPECT_TRUE(isDefault(sScene::kSlotToneMapCode, sScene::kSlotToneMapCode));

    auto* toneMap = make<SceneTestToneMap>();
    mScene->update();
    const float* before = block(sScene::kSlotToneMap);
    mScene->applyToneMap(&draw);
    EXPECT_EQ(toneMap->setups, 1);
    // With a unit present the scene leaves the block to that unit. The test unit only counts its
    // calls, so the address stays the same.
    EXPECT_EQ(block(sScene::kSlotToneMap), before);
}

TEST_F(SceneFixture, AViewportCameraTakesTheScenesToneMapAndFog) {
    sCamera camera;
    auto* fog = make<SceneTestFog>();
    mScene->update();
    // The camera is given no scene; applying its viewport must reach the fog and the tone map by
    // itself. There is no tone-map unit, so 0.5 is the first float of the default block.
    ASSERT_TRUE(camera.getViewport(0).applyCamera(&draw));
    EXPECT_EQ(fog->setups, 1);
    const float* b = block(sScene::kSlotToneMap);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0.5f);
}

TEST_F(SceneFixture, PrimitiveBatchesTakeTheScenesFogAndLights) {
    auto* fog = make<SceneTestFog>();
    auto* light = makeLight(0, 0, 0, 5, 127, kPoint);
    auto* far = makeLight(100, 0, 0, 5, 127, kSpot);
    mScene->update();
    RenderPrimitiveLink& link = RenderPrimitiveLink::get();
    link.applyFog(draw);
    EXPECT_EQ(fog->setups, 1);
    const float centre[3] = {1, 0, 0};
    // The sphere reaches from -1 to 3 on x. The light at 0 with radius 5 touches it; the one at
    // 100 begins at 95 and keeps its initial -1.
    link.applyLights(draw, 2.0f, centre);
    EXPECT_EQ(light->appliedAs, 0);
    EXPECT_EQ(far->appliedAs, -1);
    // One call has to write both blocks, the ambient one of the spherical-harmonic path and the
    // groups of the slot path.
    EXPECT_NE(block(sScene::kSlotAmbient), nullptr);
    EXPECT_NE(block(sScene::kSlotLightGroups), nullptr);
}

// ---- shadows
// -------------------------------------------------------------------------------------

std::vector<std::pair<cDraw*, uint32_t>> gClearedSlots;

// A lower priority number is better here, the opposite of lights and winds. The disabled shadow
// and the one for another receiver have priority 0, so either would take the first slot of its
// type if its exclusion failed.
TEST_F(SceneFixture, ReceiverSlotsTakeTheBestShadowsOfEachType) {
    auto shadow = [&](uint32_t type, uint32_t priority) {
        auto* s = make<SceneTestShadow>();
        s->type = type;
        s->priority = priority;
        return s;
    };
    auto* a3 = shadow(0, 3);
    auto* a1 = shadow(0, 1);
    auto* a2 = shadow(0, 2);
    auto* b5 = shadow(1, 5);
    auto* b4 = shadow(1, 4);
    auto* off = shadow(0, 0);
    off->disabled = true;
    int receiver = 0, other = 0;
    auto* picky = shadow(1, 0);
    picky->accepts = &other;
    mScene->update();
    gClearedSlots.clear();
    // The operation is a plain function pointer and cannot capture, so the calls are collected in
    // a global vector that is emptied before each step.
    sScene::setShadowSlotClear(+[](cDraw* c, uint32_t slot) {
        gClearedSlots.push_back({c, slot});
    });
    // Type 0 owns slots 0 and 1 and type 1 owns slots 2 and 3. Five shadows of type 0 are asked
    // for, but two is the limit, so priority 3 is left out. For type 1 the caller allows one,
    // which leaves slot 3 to be cleared.
    mScene->applyShadows(&draw, 3, 5, 1, &receiver);
    EXPECT_EQ(a1->slots, std::vector<uint32_t>{0});
    EXPECT_EQ(a2->slots, std::vector<uint32_t>{1});
    EXPECT_TRUE(a3->slots.empty());
    EXPECT_EQ(b4->slots, std::vector<uint32_t>{2});
    EXPECT_TRUE(b5->slots.empty());
    EXPECT_TRUE(off->slots.empty());
    EXPECT_TRUE(picky->slots.empty());
    EXPECT_EQ(gClearedSlots, (std::vector<std::pair<cDraw*, uint32_t>>{{&draw, 3}}));

    // Only type 1 asked for: slots 0 and 1 are reset.
    gClearedSlots.clear();
    mScene->applyShadows(&draw, 2, 2, 2, &other);
    EXPECT_EQ(picky->slots, std::vector<uint32_t>{2});
    // The test shadow keeps all the slots it was ever given: 2 from the first call and 3 from this
    // one, where the receiver's own shadow with priority 0 comes first.
    EXPECT_EQ(b4->slots, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(gClearedSlots, (std::vector<std::pair<cDraw*, uint32_t>>{{&draw, 0}, {&draw, 1}}));

    gClearedSlots.clear();
    mScene->clearShadowSlots(&draw);
    EXPECT_EQ(gClearedSlots.size(), 4u);
    // The operation is static and outlives the fixture, so it is taken back here to keep later
    // tests from writing to the vector.
    sScene::setShadowSlotClear(nullptr);
}

TEST_F(SceneFixture, OneShadowOfATypeBindsItselfAndReceiversFindTheirShadow) {
    auto* a = make<SceneTestShadow>();
    auto* b = make<SceneTestShadow>();
    b->type = 1;
    int receiver = 0;
    b->accepts = &receiver;
    mScene->update();
    EXPECT_TRUE(mScene->applyShadow(&draw, 1));
    EXPECT_EQ(b->bound, 11);
    EXPECT_EQ(a->bound, -1);
    b->disabled = true;
    EXPECT_FALSE(mScene->applyShadow(&draw, 1));
    a->accepts = &a;  // accepts only itself
    // The receiver is an int behind a unit pointer: the lookup may compare the address but must
    // not read through it. The shadow is found although it was disabled above, so this lookup does
    // not look at that state.
    EXPECT_EQ(mScene->findShadowFor(reinterpret_cast<cUnit*>(&receiver)), b);
    EXPECT_EQ(mScene->findShadowFor(nullptr), nullptr);
}

TEST_F(SceneFixture, ALightsShadowIsTheFirstEnabledShadowMappedToItInTheView) {
    uSceneTestLight* light = makeLight(0, 0, 0, 1);
    uSceneTestLight* other = makeLight(5, 0, 0, 1);
    auto shadow = [&](const cUnit* mappedTo, uint32_t order) {
        auto* s = make<SceneTestShadow>();
        s->mappedTo = mappedTo;
        s->mOrder = order;
        return s;
    };
    auto* off = shadow(light, 0);
    off->disabled = true;
    auto* others = shadow(other, 0);
    auto* elsewhere = shadow(light, 0);
    makeDrawable(elsewhere, 2);  // view 1 only
    auto* hidden = shadow(light, 0);
    hidden->setDrawFlag(false);
    shadow(nullptr, 0);  // mapped to no light
    auto* later = shadow(light, 2);
    // Before `later` in range order; neither its shadow type nor its priority counts.
    auto* first = shadow(light, 1);
    first->type = 1;
    first->priority = 9;
    mScene->update();
    // Brings both sides of the comparisons to the one pointer type that the query returns.
    auto as = [](SceneTestShadow* s) { return static_cast<cSceneShadow*>(s); };
    EXPECT_EQ(mScene->findLightShadow(&draw, light), as(first));
    EXPECT_EQ(mScene->findLightShadow(&draw, other), as(others));
    EXPECT_EQ(mScene->findLightShadow(&draw, nullptr), nullptr);
    // No update() follows this or the later state changes. The ranges keep their old order and
    // still hold these shadows, so each query has to test the current state itself.
    first->disabled = true;
    EXPECT_EQ(mScene->findLightShadow(&draw, light), as(later));
    later->setState(cUnit::kStateDead);
    EXPECT_EQ(mScene->findLightShadow(&draw, light), nullptr);
    // The view number is an index, while the units hold a mask: view 1 matches the mask value 2.
    // The same ranges now give the shadow that was passed over before.
    draw.setViewNumber(1);
    EXPECT_EQ(mScene->findLightShadow(&draw, light), as(elsewhere));
    EXPECT_EQ(mScene->findLightShadow(&draw, other), nullptr);
    // Reached through the lights' link to the scene.
    ASSERT_EQ(uLight::getSceneLink(), mScene.get());
    EXPECT_EQ(uLight::getSceneLink()->findLightShadow(&draw, light), as(elsewhere));
    // Binding a light's shadow is the light's business: the receivers' lookups are unchanged.
    EXPECT_EQ(elsewhere->bound, -1);
}

TEST_F(SceneFixture, SeveralShadowsDependOnTheLargerType) {
    struct Case {
        uint32_t c0, c1;
        bool several;
    };
    // The answer depends on the larger of the two counts and not on their sum: one shadow of each
    // type makes two in all but is still not several.
    for (const Case& c : {Case{0, 0, false}, Case{2, 0, true}, Case{1, 2, true}, Case{2, 2, true},
                          Case{1, 1, false}, Case{0, 1, false}, Case{3, 1, true}}) {
        // Goes over a copy, since destroying a unit also changes the list of owned units.
        for (cUnit* u : std::vector<cUnit*>(mOwned)) destroy(u);
        for (uint32_t i = 0; i < c.c0 + c.c1; ++i) make<SceneTestShadow>()->type = i < c.c0 ? 0 : 1;
        make<SceneTestShadow>()->disabled = true;  // never counted
        // Nor are the shadows that lights draw, of either type.
        make<SceneTestShadow>()->mappedTo = mOwned.front();
        auto* mapped1 = make<SceneTestShadow>();
        mapped1->type = 1;
        mapped1->mappedTo = mOwned.front();
        mScene->update();
        EXPECT_EQ(mScene->hasSeveralShadows(), c.several) << c.c0 << "," << c.c1;
    }
}

// ---- winds
// ---------------------------------------------------------------------------------------

class SceneWindTest : public SceneFixture {
protected:
    SceneTestWind* wind(cSceneWind::WindClass c, uint32_t type, uint8_t priority,
                        float param = 1.0f) {
        auto* w = make<SceneTestWind>(c, type);
        w->priority = priority;
        w->param0 = param;
        return w;
    }
    JxAABB everywhere{{-10, -10, -10, 0}, {10, 10, 10, 0}};
};

TEST_F(SceneWindTest, DirectionalThenPointThenLineWindsFromTheEnd) {
    auto* d = wind(cSceneWind::kClassDirectional, 1, 0);
    auto* p5 = wind(cSceneWind::kClassPoint, 2, 5);
    auto* p9 = wind(cSceneWind::kClassPoint, 2, 9);
    auto* l7 = wind(cSceneWind::kClassLine, 4, 7);
    auto* l1 = wind(cSceneWind::kClassLine, 4, 1);
    auto* elsewhere = wind(cSceneWind::kClassPoint, 2, 50);
    elsewhere->bounds = {{100, 100, 100, 0}, {101, 101, 101, 0}};
    auto* otherGroup = wind(cSceneWind::kClassPoint, 2, 60);
    otherGroup->group = 2;
    mScene->update();
    // Two point winds, two line winds and the two that the query rejects make six leaves. The
    // directional wind has no place in space and is found through its kind range.
    EXPECT_EQ(mScene->getTree(sScene::kWindTree).getLeafCount(), 6u);
    for (bool bvh : {true, false}) {
        mScene->mUseBVH = bvh;
        cUnit* out[sScene::kMaxWinds] = {};
        ASSERT_EQ(mScene->collectWinds(8, everywhere, out, ~0u, 1), 5u);
        // Point winds are filled from the front with the highest priority first, and line winds
        // from the back, so among them the highest comes last: 9, 5, then 1, 7.
        EXPECT_EQ(std::vector<cUnit*>(out, out + 5), (std::vector<cUnit*>{d, p9, p5, l1, l7}));
        // A small capacity keeps the highest priorities.
        ASSERT_EQ(mScene->collectWinds(3, everywhere, out, ~0u, 1), 3u);
        // With three places, each local group keeps its best: priority 9 for points and 7 for
        // lines, beside the directional wind.
        EXPECT_EQ(std::vector<cUnit*>(out, out + 3), (std::vector<cUnit*>{d, p9, l7}));
        // Type mask: point winds only.
        ASSERT_EQ(mScene->collectWinds(8, everywhere, out, 2, 1), 2u);
        EXPECT_EQ(std::vector<cUnit*>(out, out + 2), (std::vector<cUnit*>{p9, p5}));
    }
}

TEST_F(SceneWindTest, WindCountsAreBounded) {
    for (uint32_t i = 0; i < 12; ++i) wind(cSceneWind::kClassPoint, 2, uint8_t(i));
    mScene->update();
    cUnit* out[sScene::kMaxWinds + 4] = {};
    EXPECT_EQ(mScene->collectWinds(1000, everywhere, out, ~0u, ~0u), sScene::kMaxWinds);
    // The array is longer than the cap, so the entry after the eighth shows whether anything was
    // written past it.
    EXPECT_EQ(out[sScene::kMaxWinds], nullptr);
}

TEST_F(SceneWindTest, WindsToABoxFillTheWindBlockAndSelectVariants) {
    wind(cSceneWind::kClassDirectional, 1, 0, 10.0f);
    wind(cSceneWind::kClassPoint, 2, 5, 20.0f);
    mScene->update();
    mScene->applyWindsToBox(&draw, 8, everywhere, ~0u, ~0u, 0.5f, 3.0f, 4.0f);
    const float* b = block(sScene::kSlotWind);
    ASSERT_NE(b, nullptr);
    // The first three floats are running ends, not counts: directional winds end at 1, point winds
    // at 2, and line winds also at 2 because there are none.
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{1, 2, 2, 0}));
    const float* rowA = b + 4;
    // Each wind has four floats per row. The strength is multiplied by the factor of its group: 10
    // * 3 = 30 for the directional wind and 20 * 4 = 80 for the point wind.
    EXPECT_EQ(std::vector<float>(rowA, rowA + 8), (std::vector<float>{30, 1, 3, 0, 80, 1, 3, 0}));
    EXPECT_EQ(rowA[8], 0.0f);
    // Each row group has room for all eight winds, 8 * 4 = 32 floats, whatever the number in use;
    // the second wind's data therefore begins at index 4 of each.
    const float* rowB = rowA + 32;
    const float* rowC = rowB + 32;
    EXPECT_EQ(rowB[4], 20.0f);
    EXPECT_EQ(rowC[5], 20.0f);
    EXPECT_EQ(rowC[7], 2.0f);
    EXPECT_TRUE(isDefault(sScene::kSlotWindDirectional, sScene::kSlotWindDirectionalOn));
    EXPECT_TRUE(isDefault(sScene::kSlotWindPoint, sScene::kSlotWindPointOn));
    // A group without winds keeps the default entry of its own slot, while groups with winds take
    // the "on" entry.
    EXPECT_TRUE(isDefault(sScene::kSlotWindLine, sScene::kSlotWindLine));
    EXPECT_TRUE(isDefault(sScene::kSlotWindCode, sScene::kSlotWindCode));

    // Above the threshold every group takes its general variant.
    mScene->mUberWindThreshold = 1;
    mScene->applyWindsToBox(&draw, 8, everywhere, ~0u, ~0u, 1, 1, 1);
    EXPECT_TRUE(isDefault(sScene::kSlotWindLine, sScene::kSlotWindLineOn));

    // No capacity or no mask: only the wind code, from its "none" entry.
    const float* before = block(sScene::kSlotWind);
    // Each case has one thing missing: the capacity, the type mask or the group mask. The
    // unchanged address shows that the wind block of the earlier call is left as it is.
    for (auto [capacity, a, bMask] :
         {std::tuple{0u, ~0u, ~0u}, std::tuple{8u, 0u, ~0u}, std::tuple{8u, ~0u, 0u}}) {
        mScene->applyWindsToBox(&draw, capacity, everywhere, a, bMask, 1, 1, 1);
        EXPECT_TRUE(isDefault(sScene::kSlotWindCode, sScene::kSlotWindCodeNone));
        EXPECT_EQ(block(sScene::kSlotWind), before);
    }
}

TEST_F(SceneWindTest, WindsToABoxTakeOnlyTheWindsOfTheContextsViewport) {
    wind(cSceneWind::kClassDirectional, 1, 0, 10.0f);
    auto* point = wind(cSceneWind::kClassPoint, 2, 5, 20.0f);
    auto* line = wind(cSceneWind::kClassLine, 4, 5, 30.0f);
    // Still drawable, just not in view 0, so the winds stay in the tree and the viewport has to be
    // tested during the query.
    point->setDrawView(2);  // view 1 only
    line->setDrawView(2);
    mScene->update();
    for (bool bvh : {true, false}) {
        mScene->mUseBVH = bvh;
        mScene->applyWindsToBox(&draw, 8, everywhere, ~0u, ~0u, 1, 1, 1);
        const float* b = block(sScene::kSlotWind);
        ASSERT_NE(b, nullptr);
        // The directional wind alone: one of each boundary, no point or line rows.
        EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{1, 1, 1, 0})) << bvh;
        EXPECT_EQ(b[4 + 4], 0.0f) << bvh;
        EXPECT_TRUE(isDefault(sScene::kSlotWindDirectional, sScene::kSlotWindDirectionalOn));
        EXPECT_TRUE(isDefault(sScene::kSlotWindPoint, sScene::kSlotWindPoint)) << bvh;
        EXPECT_TRUE(isDefault(sScene::kSlotWindLine, sScene::kSlotWindLine)) << bvh;
    }
    // Collecting without a context still finds all three.
    cUnit* out[sScene::kMaxWinds] = {};
    EXPECT_EQ(mScene->collectWinds(8, everywhere, out, ~0u, ~0u), 3u);
}

}  // namespace
