/*
 * Checks the tool bases' type records, the instance pointer from construction to deletion, the
 * empty base hooks, and that a derived tool's frame hooks are reached through the base pointer.
 */
#include "engine/framework/tool_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A game tool system that overrides the frame hooks.
class CountingTool : public sTool {
public:
    void beginFrame() override { ++frames; }
    // Keeps the pointer without reading through it, which lets a test pass a made-up context.
    void drawMenu(cDraw* draw) override { draws.push_back(draw); }
    int frames = 0;
    std::vector<cDraw*> draws;
};

TEST(ToolSystem, RecordsStandUnderTheSystemBase) {
    EXPECT_EQ(sToolBase::DTI.getParent(), &cSystem::DTI);
    EXPECT_EQ(sTool::DTI.getParent(), &sToolBase::DTI);
    EXPECT_STREQ(sToolBase::DTI.getName(), "sToolBase");
    EXPECT_STREQ(sTool::DTI.getName(), "sTool");
    EXPECT_FALSE(sTool::DTI.isAbstract());
}

TEST(ToolSystem, TheNewestToolIsTheInstanceUntilItIsDeleted) {
    // Holds because the other tests keep their tools on the stack, so none outlives its own test.
    EXPECT_EQ(sToolBase::getInstance(), nullptr);
    // Created by name, as the main system creates its systems.
    JxDTI* record = findDTIByName("sTool", getRootDTI());
    ASSERT_EQ(record, &sTool::DTI);
    JxObject* first = record->newInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sToolBase::getInstance(), first);

    auto second = std::make_unique<sTool>();
    EXPECT_EQ(sToolBase::getInstance(), second.get());
    delete first;  // not the instance any more: the pointer stays
    EXPECT_EQ(sToolBase::getInstance(), second.get());
    // The deleted tool is the current one this time, so the pointer becomes null.
    second.reset();
    EXPECT_EQ(sToolBase::getInstance(), nullptr);
}

TEST(ToolSystem, BaseHooksDoNothingAndAnswerEmptyTexts) {
    sTool tool;
    sToolBase* base = &tool;
    base->beginFrame();
    base->drawMenu(nullptr);
    tool.command(1, 2, 3);
    tool.selectObject(&tool);
    ASSERT_NE(tool.getObjectLabel(&tool), nullptr);
    ASSERT_NE(tool.getObjectDescription(nullptr), nullptr);
    EXPECT_STREQ(tool.getObjectLabel(&tool), "");
    EXPECT_STREQ(tool.getObjectDescription(nullptr), "");
    // Constructing the sTool was enough to register it, as the sToolBase constructor runs first.
    EXPECT_EQ(sToolBase::getInstance(), &tool);
}

TEST(ToolSystem, AGameToolReceivesTheFrameHooks) {
    CountingTool tool;
    sToolBase* current = sToolBase::getInstance();
    ASSERT_EQ(current, &tool);
    current->beginFrame();
    current->beginFrame();
    cDraw* draw = reinterpret_cast<cDraw*>(&tool);  // an opaque context, never used
    current->drawMenu(draw);
    EXPECT_EQ(tool.frames, 2);
    // Comparing whole vectors checks both that drawMenu ran once and that it received the same
    // pointer.
    EXPECT_EQ(tool.draws, std::vector<cDraw*>{draw});
}

}  // namespace
