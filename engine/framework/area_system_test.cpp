/*
 * Drives the area system through small recording areas and compares the exact order of its calls
 * with expected lists. Each test area appends its construction, archive load, start, update,
 * release and deletion to one shared log, which take() empties between steps. Two shared switches
 * steer the areas: a set of names whose archive is not ready, and a hook run inside start. The
 * fixture builds a new system for each test and resets that state. Later tests also reach the
 * stack through its menu and its published properties.
 */
#include "engine/framework/area_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/property_list.h"

namespace {

// What the test areas did, in order: "new X", "load X", "start X", "update X", "release X",
// "delete X".
std::vector<std::string> gCalls;
// Areas whose shader archive is still loading.
std::set<std::string> gWaiting;
// Run inside an area's start.
std::function<void(const std::string&)> gOnStart;
// Numbers every test area made, so a new area is told from an old one at the same address.
int gSerial = 0;

// Base of the test areas: records every call the area system makes.
class aSysArea : public cArea {
    JX_DECLARE_CLASS(aSysArea)
public:
    // The serial only grows, so a test can tell a kept area from one made anew even when the
    // allocator hands out the same address.
    explicit aSysArea(const char* name) : mName(name), mSerial(++gSerial) {
        gCalls.push_back("new " + mName);
    }
    ~aSysArea() override { gCalls.push_back("delete " + mName); }
    // A name in gWaiting makes this return false, which holds the area back from its start. The
    // log then shows the system asking again in each later frame.
    bool loadShaderArchive() override {
        gCalls.push_back("load " + mName);
        return gWaiting.count(mName) == 0;
    }
    void start() override {
        gCalls.push_back("start " + mName);
        // The hook may jump and so delete this very area. It has to stay the last statement, since
        // reading a member after it would touch freed memory.
        if (gOnStart) gOnStart(mName);
    }
    void update() override { gCalls.push_back("update " + mName); }
    void releaseShaderArchive() override {
        gCalls.push_back("release " + mName);
        // A release made from the destructor of cArea cannot reach this override, because virtual
        // calls there stop at the base class. A logged release is therefore one made on the whole
        // object, before its deletion.
        cArea::releaseShaderArchive();
    }
    std::string mName;
    int mSerial;
};
// Abstract, so it gives the test areas a common base without getting a node in the area tree.
JX_DEFINE_ABSTRACT_CLASS(aSysArea, cArea, kJxDTIAbstract);

// A test area class: C++ base `Base`, standing under the area class `parent` in the tree.
#define SYS_AREA(Name, Base, parent, attributes)                                   \
    class Name : public Base {                                                     \
        JX_DECLARE_CLASS(Name)                                                     \
    public:                                                                        \
        explicit Name(const char* name = #Name) : Base(name) {}                    \
        JxDTI* getParentAreaDTI() override { return parent; }                      \
    };                                                                             \
    JX_DEFINE_CLASS(Name, Base, attributes)

// Game, Battle and Pause form one line below the root, so a jump to aSysPause fills slots 0, 1 and
// 2 with them in that order.
SYS_AREA(aSysGame, aSysArea, &cArea::DTI, 0);
SYS_AREA(aSysBattle, aSysArea, &aSysGame::DTI, 0);
SYS_AREA(aSysPause, aSysArea, &aSysBattle::DTI, 0);
// A kind of battle standing beside it, under the game.
SYS_AREA(aSysBattleEx, aSysBattle, &aSysGame::DTI, 0);
// Hidden keeps a class out of the menu, but it still has a node, is still instanced at
// construction and can still be the parent of another area.
SYS_AREA(aSysHidden, aSysArea, &cArea::DTI, kJxDTIHidden);
SYS_AREA(aSysHiddenChild, aSysArea, &aSysHidden::DTI, 0);
// A parent that is not an area class, and the class itself as parent: both stand under the root.
SYS_AREA(aSysForeign, aSysArea, &JxObject::DTI, 0);
SYS_AREA(aSysSelfParent, aSysArea, &aSysSelfParent::DTI, 0);

// An abstract menu base with two concrete menus.
class aSysMenuBase : public aSysArea {
    JX_DECLARE_CLASS(aSysMenuBase)
public:
    using aSysArea::aSysArea;
};
JX_DEFINE_ABSTRACT_CLASS(aSysMenuBase, aSysArea, kJxDTIAbstract);
// Both menus derive from the abstract base in C++ but stand directly under the root in the area
// tree.
SYS_AREA(aSysMenuA, aSysMenuBase, &cArea::DTI, 0);
SYS_AREA(aSysMenuB, aSysMenuBase, &cArea::DTI, 0);

// An area whose type name is not its class name.
class aSysTitle : public aSysArea {
    JX_DECLARE_CLASS(aSysTitle)
public:
    aSysTitle() : aSysArea("aSysTitle") {}
    // The tree node and the menu entry carry this name, while the call log goes on using
    // aSysTitle.
    const char* getTypeName() override { return "TitleScreen"; }
};
JX_DEFINE_CLASS(aSysTitle, aSysArea, 0);

// A chain nine areas deep: one more than the stack holds.
SYS_AREA(aSysDeep1, aSysArea, &cArea::DTI, 0);
SYS_AREA(aSysDeep2, aSysArea, &aSysDeep1::DTI, 0);
SYS_AREA(aSysDeep3, aSysArea, &aSysDeep2::DTI, 0);
SYS_AREA(aSysDeep4, aSysArea, &aSysDeep3::DTI, 0);
SYS_AREA(aSysDeep5, aSysArea, &aSysDeep4::DTI, 0);
SYS_AREA(aSysDeep6, aSysArea, &aSysDeep5::DTI, 0);
SYS_AREA(aSysDeep7, aSysArea, &aSysDeep6::DTI, 0);
// The path to this class takes eight slots and just fits; the next class is the first whose path
// does not.
SYS_AREA(aSysDeep8, aSysArea, &aSysDeep7::DTI, 0);
SYS_AREA(aSysDeep9, aSysArea, &aSysDeep8::DTI, 0);

using Calls = std::vector<std::string>;

// Owns one sArea per test. A test may delete it early, but must then leave null or a new system in
// mAreas, because TearDown deletes whatever the pointer holds.
class AreaSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gWaiting.clear();
        gOnStart = nullptr;
        // Construction instances the concrete areas and deletes them again, which fills the log.
        // The second clear keeps those calls out of what the tests expect.
        mAreas = new sArea();
        gCalls.clear();
    }
    void TearDown() override {
        delete mAreas;
        gOnStart = nullptr;
        gWaiting.clear();
        EXPECT_EQ(sArea::getInstance(), nullptr);
    }

    // The calls made since the last take.
    Calls take() {
        // Swapping hands the log over and leaves it empty, so the next take reports only newer
        // calls.
        Calls calls;
        calls.swap(gCalls);
        return calls;
    }
    // The class names of the stack, bottom first, checking each area's slot.
    std::vector<std::string> stack() const {
        std::vector<std::string> names;
        for (uint32_t slot = 0; slot < mAreas->getAreaPt(); ++slot) {
            cArea* area = mAreas->getArea(slot);
            if (!area) {
                names.push_back("(null)");
                continue;
            }
            EXPECT_EQ(area->mAreaPt, static_cast<int32_t>(slot));
            // The cast holds because the tests stack only classes derived from aSysArea.
            names.push_back(static_cast<aSysArea*>(area)->mName);
        }
        // Slots above the depth must be empty. A test that fills one by hand can call this only
        // after a jump has replaced that area.
        for (uint32_t slot = mAreas->getAreaPt(); slot < sArea::kStackSize; ++slot)
            EXPECT_EQ(mAreas->getArea(slot), nullptr) << slot;
        return names;
    }
    // Jumps and runs a frame so that every area of the new stack has started.
    void stackStarted(JxDTI* record) {
        // jump switches at once, while setNextArea only leaves a request for an update to carry
        // out. With gWaiting empty, one update loads and starts the whole stack.
        mAreas->jump(record);
        mAreas->update();
        take();
    }
    std::string nodeName(const JxDTI* record) const {
        const sArea::AreaInfo* node = mAreas->findNode(record);
        return node ? node->mName.c_str() : "(none)";
    }
    std::string parentName(const JxDTI* record) const {
        const sArea::AreaInfo* node = mAreas->findNode(record);
        if (!node) return "(none)";
        // The root is a node without a parent, which has to read differently from a class that has
        // no node.
        return node->mpParent ? node->mpParent->mName.c_str() : "(no parent)";
    }

    sArea* mAreas = nullptr;
};

TEST_F(AreaSystemTest, TreeFollowsEachAreasParentClass) {
    EXPECT_EQ(sArea::getInstance(), mAreas);
    ASSERT_NE(mAreas->getRootNode(), nullptr);
    EXPECT_STREQ(mAreas->getRootNode()->mName.c_str(), "AreaRoot");
    EXPECT_EQ(mAreas->getRootNode()->mpDTI, &cArea::DTI);
    EXPECT_EQ(mAreas->getRootNode()->mpParent, nullptr);

    struct Case {
        const JxDTI* record;
        const char* name;
        const char* parent;
    };
    // The third column is the tree parent, which can differ from the C++ base: aSysBattleEx
    // derives from aSysBattle but hangs under aSysGame. An unusable parent class falls back to the
    // root.
    const Case cases[] = {
        {&aSysGame::DTI, "aSysGame", "AreaRoot"},
        {&aSysBattle::DTI, "aSysBattle", "aSysGame"},
        {&aSysPause::DTI, "aSysPause", "aSysBattle"},
        {&aSysBattleEx::DTI, "aSysBattleEx", "aSysGame"},
        {&aSysHidden::DTI, "aSysHidden", "AreaRoot"},
        {&aSysHiddenChild::DTI, "aSysHiddenChild", "aSysHidden"},
        {&aSysForeign::DTI, "aSysForeign", "AreaRoot"},
        {&aSysSelfParent::DTI, "aSysSelfParent", "AreaRoot"},
        {&aSysMenuA::DTI, "aSysMenuA", "AreaRoot"},
        {&aSysTitle::DTI, "TitleScreen", "AreaRoot"},
        {&aSysDeep9::DTI, "aSysDeep9", "aSysDeep8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nodeName(c.record), c.name);
        EXPECT_EQ(parentName(c.record), c.parent) << c.name;
    }
    // Abstract classes are no nodes.
    EXPECT_EQ(mAreas->findNode(&aSysArea::DTI), nullptr);
    EXPECT_EQ(mAreas->findNode(&aSysMenuBase::DTI), nullptr);

    // Sibling links agree with the child lists.
    for (uint32_t i = 0; i < mAreas->getNodeCount(); ++i) {
        const sArea::AreaInfo* node = mAreas->getNode(i);
        const sArea::AreaInfo* previous = nullptr;
        // Walking forward while remembering the last node checks both link directions; the first
        // child must have a null mpPrev.
        for (const sArea::AreaInfo* c = node->mpChild; c; c = c->mpNext) {
            EXPECT_EQ(c->mpParent, node);
            EXPECT_EQ(c->mpPrev, previous);
            previous = c;
        }
    }
}

// getParentAreaDTI is a virtual member, so the system needs an object of a class to ask for its
// parent. This test checks that such an object is made once and does not outlive construction.
TEST_F(AreaSystemTest, EveryConcreteAreaIsInstancedOnceAtConstruction) {
    // SetUp threw away the log of its own construction, so the system is built a second time here.
    delete mAreas;
    take();
    mAreas = new sArea();
    std::map<std::string, int> made, deleted;
    for (const std::string& call : take()) {
        // rfind with position 0 matches only at the start of the string. The prefix "new " has 4
        // characters and "delete " has 7, so substr leaves the bare area name.
        if (call.rfind("new ", 0) == 0) ++made[call.substr(4)];
        else if (call.rfind("delete ", 0) == 0) ++deleted[call.substr(7)];
        else ADD_FAILURE() << "unexpected call at construction: " << call;
    }
    // Equal maps mean that each area made was deleted again. The named classes below are samples,
    // so other area classes in the program do not disturb the test.
    EXPECT_EQ(made, deleted);
    for (const char* name : {"aSysGame", "aSysBattleEx", "aSysHidden", "aSysTitle", "aSysDeep9"})
        EXPECT_EQ(made[name], 1) << name;
    EXPECT_EQ(mAreas->getAreaPt(), 0u);
}

TEST_F(AreaSystemTest, AreasWaitForTheirArchiveThenStartOnceAndUpdate) {
    // This only records the class. No area is made until the update below.
    mAreas->setNextArea(&aSysPause::DTI);
    mAreas->update();  // the stack is empty: the switch runs at once
    EXPECT_EQ(take(), (Calls{"new aSysGame", "new aSysBattle", "new aSysPause"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aSysGame", "aSysBattle", "aSysPause"}));
    EXPECT_EQ(mAreas->getNextArea(), nullptr);

    // Battle sits in the middle of the stack. While it waits, Game below it goes on updating and
    // Pause above it is not even asked to load.
    gWaiting.insert("aSysBattle");
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"load aSysGame", "start aSysGame", "update aSysGame", "load aSysBattle"}));
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"update aSysGame", "load aSysBattle"}));

    // In one frame Battle now loads, starts and updates, and the walk goes straight on to Pause.
    gWaiting.clear();
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"update aSysGame", "load aSysBattle", "start aSysBattle",
                             "update aSysBattle", "load aSysPause", "start aSysPause",
                             "update aSysPause"}));
    // Started areas are only updated; neither load nor start is called a second time.
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"update aSysGame", "update aSysBattle", "update aSysPause"}));
    for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_TRUE(mAreas->getArea(slot)->mInit);
}

TEST_F(AreaSystemTest, SwitchWaitsUntilTheTopAreaHasStarted) {
    stackStarted(&aSysTitle::DTI);
    mAreas->jump(&aSysGame::DTI);  // Game stacked, not started
    take();
    gWaiting.insert("aSysGame");
    // The request arrives while the top area is not started, so both frames below only ask Game
    // for its archive again and leave the request pending.
    mAreas->setNextArea(&aSysMenuA::DTI);
    mAreas->update();
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"load aSysGame", "load aSysGame"}));
    EXPECT_EQ(mAreas->getNextArea(), &aSysMenuA::DTI);

    gWaiting.clear();
    // Game gets its start and one update before the switch deletes it in the same frame. MenuA is
    // made but not loaded, since the walk over the stack is already over.
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"load aSysGame", "start aSysGame", "update aSysGame",
                             "release aSysGame", "delete aSysGame", "new aSysMenuA"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aSysMenuA"}));
    EXPECT_EQ(mAreas->getNextArea(), nullptr);
}

// The second request overwrites the first, so aSysTitle is not even constructed.
TEST_F(AreaSystemTest, OnlyTheLaterOfTwoRequestsRuns) {
    mAreas->setNextArea(&aSysTitle::DTI);
    mAreas->setNextArea(&aSysGame::DTI);
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"new aSysGame"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aSysGame"}));
}

TEST_F(AreaSystemTest, JumpKeepsTheSharedPathAndRebuildsTheRest) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        JxDTI* from;  // null: empty stack
        JxDTI* to;
        Calls calls;
        Names stack;
    };
    // The path from the root to the target is compared with the stack from the bottom, and a slot
    // is kept while its area is of the path's class or derived from it. The rest is deleted from
    // the top and the missing areas are made from the bottom. From Pause to BattleEx, Game stays,
    // Pause and Battle go, BattleEx comes. If the stack already ends at the target, the top area
    // is made again. A target without a usable path leaves the stack empty.
    const Case cases[] = {
        {"from nothing", nullptr, &aSysPause::DTI,
         {"new aSysGame", "new aSysBattle", "new aSysPause"},
         {"aSysGame", "aSysBattle", "aSysPause"}},
        {"child of the top is pushed", &aSysBattle::DTI, &aSysPause::DTI,
         {"new aSysPause"},
         {"aSysGame", "aSysBattle", "aSysPause"}},
        {"the top again is made again", &aSysPause::DTI, &aSysPause::DTI,
         {"release aSysPause", "delete aSysPause", "new aSysPause"},
         {"aSysGame", "aSysBattle", "aSysPause"}},
        {"a single area again", &aSysGame::DTI, &aSysGame::DTI,
         {"release aSysGame", "delete aSysGame", "new aSysGame"},
         {"aSysGame"}},
        {"a parent pops the top", &aSysPause::DTI, &aSysBattle::DTI,
         {"release aSysPause", "delete aSysPause"},
         {"aSysGame", "aSysBattle"}},
        {"a sibling replaces from the top down", &aSysPause::DTI, &aSysBattleEx::DTI,
         {"release aSysPause", "delete aSysPause", "release aSysBattle", "delete aSysBattle",
          "new aSysBattleEx"},
         {"aSysGame", "aSysBattleEx"}},
        {"a derived area counts as its base", &aSysBattleEx::DTI, &aSysPause::DTI,
         {"new aSysPause"},
         {"aSysGame", "aSysBattleEx", "aSysPause"}},
        {"another tree", &aSysPause::DTI, &aSysTitle::DTI,
         {"release aSysPause", "delete aSysPause", "release aSysBattle", "delete aSysBattle",
          "release aSysGame", "delete aSysGame", "new aSysTitle"},
         {"aSysTitle"}},
        {"the root empties the stack", &aSysBattle::DTI, &cArea::DTI,
         {"release aSysBattle", "delete aSysBattle", "release aSysGame", "delete aSysGame"},
         {}},
        {"a class that is no area empties the stack", &aSysGame::DTI, &sArea::DTI,
         {"release aSysGame", "delete aSysGame"},
         {}},
        {"an abstract class empties the stack", &aSysGame::DTI, &aSysMenuBase::DTI,
         {"release aSysGame", "delete aSysGame"},
         {}},
        {"a path deeper than the stack empties it", &aSysGame::DTI, &aSysDeep9::DTI,
         {"release aSysGame", "delete aSysGame"},
         {}},
        {"the deepest path that fits", nullptr, &aSysDeep8::DTI,
         {"new aSysDeep1", "new aSysDeep2", "new aSysDeep3", "new aSysDeep4", "new aSysDeep5",
          "new aSysDeep6", "new aSysDeep7", "new aSysDeep8"},
         {"aSysDeep1", "aSysDeep2", "aSysDeep3", "aSysDeep4", "aSysDeep5", "aSysDeep6",
          "aSysDeep7", "aSysDeep8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one system, so each starts by clearing what the case before it left.
        mAreas->clearAll();
        if (c.from) stackStarted(c.from);
        take();
        // The serials are taken before the jump, as the old areas may be gone afterwards.
        std::vector<int> before;
        for (uint32_t slot = 0; slot < mAreas->getAreaPt(); ++slot)
            before.push_back(static_cast<aSysArea*>(mAreas->getArea(slot))->mSerial);

        mAreas->jump(c.to);
        EXPECT_EQ(take(), c.calls);
        EXPECT_EQ(stack(), c.stack);
        EXPECT_EQ(mAreas->getAreaPt(), c.stack.size());
        // Kept areas are the same objects and stay started; new ones start again.
        for (uint32_t slot = 0; slot < mAreas->getAreaPt(); ++slot) {
            // The slot check comes first because the new stack can be deeper than the old one,
            // where before has no entry.
            const bool kept = slot < before.size() &&
                              static_cast<aSysArea*>(mAreas->getArea(slot))->mSerial == before[slot];
            // The starting stack was fully started, so mInit must be true for a kept area. It is
            // false for a new one, because jump makes areas but does not start them.
            EXPECT_EQ(mAreas->getArea(slot)->mInit, kept) << slot;
        }
    }
}

TEST_F(AreaSystemTest, ReloadMakesEveryAreaAgainAndWaitsForItsStart) {
    stackStarted(&aSysBattle::DTI);
    // Unlike a jump to the class already on top, which remakes only that area, a reload replaces
    // the whole stack, down to slot 0.
    mAreas->reload();
    EXPECT_EQ(take(), (Calls{"release aSysBattle", "delete aSysBattle", "release aSysGame",
                             "delete aSysGame", "new aSysGame", "new aSysBattle"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aSysGame", "aSysBattle"}));
    EXPECT_FALSE(mAreas->getArea(0)->mInit);
    EXPECT_FALSE(mAreas->getArea(1)->mInit);
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"load aSysGame", "start aSysGame", "update aSysGame",
                             "load aSysBattle", "start aSysBattle", "update aSysBattle"}));
}

TEST_F(AreaSystemTest, ClearAllAndDestructionDeleteFromTheTop) {
    stackStarted(&aSysPause::DTI);
    // The pending request shows that clearAll drops it too. Otherwise the update below would make
    // aSysTitle on the empty stack.
    mAreas->setNextArea(&aSysTitle::DTI);
    mAreas->clearAll();
    EXPECT_EQ(take(), (Calls{"release aSysPause", "delete aSysPause", "release aSysBattle",
                             "delete aSysBattle", "release aSysGame", "delete aSysGame"}));
    EXPECT_EQ(mAreas->getAreaPt(), 0u);
    EXPECT_EQ(mAreas->getNextArea(), nullptr);
    mAreas->update();
    EXPECT_TRUE(take().empty());

    stackStarted(&aSysBattle::DTI);
    delete mAreas;
    // TearDown deletes mAreas again, which does nothing on null.
    mAreas = nullptr;
    EXPECT_EQ(take(), (Calls{"release aSysBattle", "delete aSysBattle", "release aSysGame",
                             "delete aSysGame"}));
}

TEST_F(AreaSystemTest, AnAreaThatSwitchesWhileStartingEndsTheFrame) {
    stackStarted(&aSysTitle::DTI);
    mAreas->jump(&aSysMenuA::DTI);
    take();
    gOnStart = [this](const std::string& name) {
        // The name refers to a member of the area that this jump deletes, so it may be read before
        // the call but not after it.
        if (name == "aSysMenuA") mAreas->jump(&aSysGame::DTI);
    };
    // The update has to notice that the stack changed under it. The new aSysGame is not loaded in
    // this frame, which ends with the switch.
    mAreas->update();
    // MenuA is gone before its start returns: it is neither marked nor updated.
    EXPECT_EQ(take(), (Calls{"load aSysMenuA", "start aSysMenuA", "release aSysMenuA",
                             "delete aSysMenuA", "new aSysGame"}));
    gOnStart = nullptr;
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"load aSysGame", "start aSysGame", "update aSysGame"}));
}

// The menu as nested text: pages as "Name[...]", jump entries by name, children sorted.
std::string menuText(const JxPropertyList& list, uint32_t* position) {
    // The position is shared through the pointer, so a nested call moves it past its whole page
    // and the caller carries on behind that page's end. Reading also stops at the end of the list,
    // where getAt gives null.
    std::vector<std::string> entries;
    while (const JxProperty* p = list.getAt(*position)) {
        ++*position;
        if (p->mType == kJxPropPageEnd) break;
        if (p->mType == kJxPropPageBegin) {
            std::string page = p->mName;
            page += "[" + menuText(list, position) + "]";
            entries.push_back(page);
        } else if (p->mType == kJxPropEvent32) {
            // Other kinds of entry, such as plain events and group markers, are passed over.
            entries.push_back(p->mName);
        }
    }
    // Sorting makes the text independent of the order in which classes were registered. Capitals
    // come before '[' in ASCII, so "aSysBattleEx" sorts ahead of "aSysBattle[aSysPause]".
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& e : entries) text += (text.empty() ? "" : " ") + e;
    return text;
}

TEST_F(AreaSystemTest, MenuListsJumpTargetsAndPagesForParents) {
    JxPropertyList list;
    mAreas->addMenuItems(&list);
    ASSERT_GE(list.getCount(), 4u);
    const JxProperty* page = list.getAt(0);
    EXPECT_EQ(page->mType, kJxPropPageBegin);
    EXPECT_STREQ(page->mName, "AreaJump");
    EXPECT_EQ(page->mAttr, 6);
    EXPECT_EQ(list.getAt(1)->mType, kJxPropEvent);
    EXPECT_STREQ(list.getAt(1)->mName, "Reload");
    EXPECT_EQ(list.getAt(2)->mType, kJxPropGroup);
    EXPECT_STREQ(list.getAt(2)->mName, "");
    EXPECT_EQ(list.getAt(2)->mAttr, 6);
    EXPECT_EQ(list.getAt(list.getCount() - 1)->mType, kJxPropPageEnd);

    // Entries 0 to 2 are the page start, "Reload" and the group, checked above. menuText also
    // consumes the closing page end, so the position finishes equal to the count.
    uint32_t position = 3;
    const std::string menu = menuText(list, &position);
    EXPECT_EQ(position, list.getCount());
    // Parents are pages only; hidden classes (and what stands under them) are left out.
    EXPECT_NE(menu.find("aSysGame[aSysBattleEx aSysBattle[aSysPause]]"), std::string::npos)
        << menu;
    EXPECT_NE(menu.find("aSysDeep8[aSysDeep9]"), std::string::npos) << menu;
    for (const char* entry : {"TitleScreen", "aSysMenuA", "aSysMenuB", "aSysForeign",
                              "aSysSelfParent"})
        EXPECT_NE(menu.find(entry), std::string::npos) << entry;
    // find matches parts of names, so the missing "aSysHidden" also rules out aSysHiddenChild.
    for (const char* absent : {"aSysHidden", "aSysMenuBase", "aSysArea", "AreaRoot"})
        EXPECT_EQ(menu.find(absent), std::string::npos) << absent;

    // A jump entry requests its class; "Reload" reloads.
    for (uint32_t i = 0; const JxProperty* p = list.getAt(i); ++i) {
        // Firing the entry only leaves a request, as setNextArea does. The switch itself runs in
        // the update below.
        if (p->mType == kJxPropEvent32 && std::string(p->mName) == "aSysPause") p->fireEvent(0);
    }
    EXPECT_EQ(mAreas->getNextArea(), &aSysPause::DTI);
    mAreas->update();
    take();
    // Reload acts at once, without waiting for a frame.
    list.getAt(1)->fireEvent(0);
    EXPECT_EQ(take(), (Calls{"release aSysPause", "delete aSysPause", "release aSysBattle",
                             "delete aSysBattle", "release aSysGame", "delete aSysGame",
                             "new aSysGame", "new aSysBattle", "new aSysPause"}));
    list.releaseAll();
}

TEST_F(AreaSystemTest, PropertiesReachTheStackSlots) {
    stackStarted(&aSysBattle::DTI);
    JxPropertyList list;
    mAreas->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    JxProperty* slots = list.getAt(0);
    EXPECT_STREQ(slots->mName, "mpArea");
    EXPECT_EQ(slots->mType, kJxPropClassRef);
    // The array covers all slots of the stack, not just the two in use; the depth is the separate
    // property checked below.
    EXPECT_EQ(slots->getCount(), sArea::kStackSize);
    const JxProperty* depth = list.getAt(1);
    EXPECT_STREQ(depth->mName, "mAreaPt");
    EXPECT_EQ(depth->mAttr, 1);
    EXPECT_EQ(depth->getU32(), 2u);

    // mIndex chooses the element that getObject and setObject work on.
    slots->mIndex = 1;
    EXPECT_EQ(slots->getObject(), mAreas->getArea(1));
    // Only areas may be written into a slot.
    JxPropertyList notAnArea;
    slots->mIndex = 2;
    slots->setObject(&notAnArea);
    EXPECT_EQ(mAreas->getArea(2), nullptr);
    // Writing null empties the slot without deleting the area, so the pointer is kept. Putting it
    // back lets the system delete the area at teardown.
    cArea* kept = mAreas->getArea(1);
    slots->mIndex = 1;
    slots->setObject(nullptr);
    EXPECT_EQ(mAreas->getArea(1), nullptr);
    slots->setObject(kept);
    EXPECT_EQ(mAreas->getArea(1), kept);
    list.releaseAll();
}

// A target with no path below the root (the root itself, an abstract class) leaves an empty
// stack empty.
TEST_F(AreaSystemTest, JumpWithoutAPathOnAnEmptyStackLeavesItEmpty) {
    // The root has a node but no path below itself, and aSysArea has no node; both must end in the
    // same empty stack.
    for (JxDTI* record : {&cArea::DTI, &aSysArea::DTI}) {
        mAreas->jump(record);
        EXPECT_EQ(mAreas->getAreaPt(), 0u);
        EXPECT_EQ(stack(), std::vector<std::string>{});
        mAreas->update();
        EXPECT_EQ(take(), Calls{});
    }
}

// Only slots below the stack's depth count for the shared path: an area written above the top
// is replaced, not kept.
TEST_F(AreaSystemTest, JumpKeepsOnlyAreasBelowTheStackDepth) {
    stackStarted(&aSysGame::DTI);
    JxPropertyList list;
    mAreas->registerProperties(&list);
    JxProperty* slots = list.getAt(0);
    ASSERT_STREQ(slots->mName, "mpArea");
    slots->mIndex = 1;
    // The slot takes the area over: the jump below releases and deletes it.
    slots->setObject(new aSysBattle());
    // Writing a slot does not move the depth, so the new area stands in slot 1 while only slot 0
    // counts.
    ASSERT_EQ(mAreas->getAreaPt(), 1u);
    take();
    // Slot 1 holds the right class for the path Game, Battle, but it lies at the depth of 1 and
    // not below it, so a new area takes its place.
    mAreas->jump(&aSysBattle::DTI);
    EXPECT_EQ(take(), (Calls{"release aSysBattle", "delete aSysBattle", "new aSysBattle"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aSysGame", "aSysBattle"}));
    list.releaseAll();
}

// The frame walks the stack from the bottom and stops at the first empty slot.
TEST_F(AreaSystemTest, UpdateStopsAtTheFirstEmptySlot) {
    stackStarted(&aSysPause::DTI);
    JxPropertyList list;
    mAreas->registerProperties(&list);
    JxProperty* slots = list.getAt(0);
    ASSERT_STREQ(slots->mName, "mpArea");
    cArea* middle = mAreas->getArea(1);
    slots->mIndex = 1;
    // Emptying slot 1 leaves the depth alone and Pause still in slot 2. Pause gets no update,
    // because the walk ends at the gap.
    slots->setObject(nullptr);
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"update aSysGame"}));
    // mIndex is still 1, so this puts the area back where it was, already started, and the next
    // frame updates all three again.
    slots->setObject(middle);
    mAreas->update();
    EXPECT_EQ(take(), (Calls{"update aSysGame", "update aSysBattle", "update aSysPause"}));
    list.releaseAll();
}

}  // namespace
