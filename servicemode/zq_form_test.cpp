#include "servicemode/zq_form.h"

#include <gtest/gtest.h>

#include "servicemode/zq_test_support.h"

namespace {

using zq::test::ContextTest;

// A select form over `items` rows whose texts are "I0", "I1", ...; counts its calls.
class Menu final : public zq::ZQTestModeSelectForm {
public:
    Menu(zq::ZQTestModeContext* context, int32_t items, uint32_t flags)
        : ZQTestModeSelectForm(context, context->getRootWindow(), items, 1, flags) {
        for (int32_t i = 0; i < items; ++i) mList->setCellTextF(i, 0, "I%d", i);
    }
    void refreshTexts(zq::ZQTestModeContext*, zq::ZQTestModeInput*) override { ++refreshes; }
    void onValueUp(zq::ZQTestModeContext*, zq::ZQTestModeInput*, int32_t item) override {
        valueUps += item + 1;
    }
    void onValueDown(zq::ZQTestModeContext*, zq::ZQTestModeInput*, int32_t item) override {
        valueDowns += item + 1;
    }
    // With `stayOpen`, decide and cancel are only counted and the form goes on.
    int32_t onDecide(zq::ZQTestModeContext* c, zq::ZQTestModeInput* in, int32_t item) override {
        ++decides;
        return stayOpen ? 0 : ZQTestModeSelectForm::onDecide(c, in, item);
    }
    int32_t onCancel(zq::ZQTestModeContext* c, zq::ZQTestModeInput* in) override {
        ++cancels;
        return stayOpen ? 0 : ZQTestModeSelectForm::onCancel(c, in);
    }
    void onChildEnd(zq::ZQTestModeContext* c, zq::ZQTestModeInput* in, int32_t item,
                    int32_t result) override {
        lastChildResult = result;
        ZQTestModeSelectForm::onChildEnd(c, in, item, result);
    }
    bool stayOpen = false;
    int refreshes = 0;
    int valueUps = 0;
    int valueDowns = 0;
    int decides = 0;
    int cancels = 0;
    int32_t lastChildResult = 0;
};

// A form that ends with `result` on the frame decide is pressed.
class Leaf final : public zq::ZQTestModeForm {
public:
    Leaf(zq::ZQTestModeContext* context, int32_t result)
        : ZQTestModeForm(context->getRootWindow()), result(result) {
        setState(false, false);
    }
    int32_t step(zq::ZQTestModeContext*, zq::ZQTestModeInput* input) override {
        ++steps;
        return (zq::pressedWord(input) & zq::kButtonDecide) ? result : 0;
    }
    int32_t result;
    int steps = 0;
};

class SelectFormTest : public ContextTest {
protected:
    Menu* makeMenu(int32_t items, uint32_t flags) {
        Menu* menu = new Menu(context.get(), items, flags);
        context->setMainForm(menu);
        return menu;
    }
};

TEST_F(SelectFormTest, DecidingAnItemWithoutChildEndsTheForm) {
    Menu* menu = makeMenu(3, 0);
    frame();
    press(zq::kButtonDown);
    EXPECT_EQ(menu->getList()->getCursor(), 1);
    EXPECT_EQ(frame(zq::kButtonDecide), 1);
    EXPECT_FALSE(menu->isActive());
    EXPECT_EQ(menu->getList()->getCursor(), 0);  // flag bit 0 clear: the first row
}

TEST_F(SelectFormTest, LeavingPutsTheCursorOnTheLastRowWithFlagBit0) {
    Menu* menu = makeMenu(3, zq::ZQTestModeSelectForm::kCursorToLastOnEnd);
    frame();
    EXPECT_EQ(frame(zq::kButtonCancel), 1);
    EXPECT_EQ(menu->getList()->getCursor(), 2);
}

TEST_F(SelectFormTest, ChildOpensOnDecideAndTheMenuReturnsTheFrameAfterItEnds) {
    Menu* menu = makeMenu(2, 0);
    Leaf* leaf = new Leaf(context.get(), 7);
    menu->setChild(1, leaf);
    frame();
    press(zq::kButtonDown);
    frame(zq::kButtonDecide);
    EXPECT_TRUE(leaf->isActive());
    EXPECT_TRUE(leaf->isVisible());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(leaf->steps, 0);  // first stepped in the next frame
    frame();
    EXPECT_EQ(leaf->steps, 1);
    const int refreshes = menu->refreshes;
    EXPECT_EQ(frame(zq::kButtonDecide), 0);  // the child ends, the menu goes on
    EXPECT_EQ(menu->lastChildResult, 7);
    EXPECT_FALSE(leaf->isActive());
    EXPECT_FALSE(leaf->isVisible());
    EXPECT_FALSE(menu->isVisible());  // not in the frame the child ended
    EXPECT_EQ(menu->refreshes, refreshes);
    frame();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->getList()->getCursor(), 1);  // where it was
}

TEST_F(SelectFormTest, ValueUpGoesToTheItemAndDecideUsesRepeatsWithFlagBit1) {
    Menu* menu = makeMenu(2, zq::ZQTestModeSelectForm::kDecideRepeats);
    frame();
    frame(zq::kButtonValueUp);
    EXPECT_EQ(menu->valueUps, 1);
    // Decide held: reacts to its repeats, here on the frame it is pressed.
    EXPECT_EQ(frame(zq::kButtonDecide), 1);
}

TEST_F(SelectFormTest, NothingHappensWithoutAButton) {
    Menu* menu = makeMenu(2, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(), 0);
    EXPECT_TRUE(menu->isActive());
    EXPECT_EQ(menu->refreshes, 5);
}

TEST_F(SelectFormTest, ConstructionSizesTheListAndHidesOnlyWithFlagBit2) {
    const struct {
        int32_t items;
        uint32_t flags;
        int32_t rows;
        bool shown;
    } cases[] = {{3, 0, 3, true},
                 {3, zq::ZQTestModeSelectForm::kStartHidden, 3, false},
                 {0, 0, 0, true},
                 {-2, zq::ZQTestModeSelectForm::kStartHidden, 0, false}};
    for (const auto& c : cases) {
        Menu menu(context.get(), c.items, c.flags);
        EXPECT_EQ(menu.getItemCount(), c.rows) << c.items;
        EXPECT_EQ(menu.getList()->getRowCount(), c.rows) << c.items;
        EXPECT_EQ(menu.isActive(), c.shown) << c.flags;
        EXPECT_EQ(menu.isVisible(), c.shown) << c.flags;
        EXPECT_EQ(menu.getActiveChild(), -1);
        EXPECT_EQ(menu.getChild(0), nullptr);
    }
}

// Held for 25 frames, a button is in the repeat word twice (the press and 24 frames later) and in
// the pressed word once.
TEST_F(SelectFormTest, ValueAndDecideFollowTheRepeatWordCancelThePressedWord) {
    constexpr uint32_t kBoth = zq::kButtonValueUp | zq::kButtonValueDown;
    const struct {
        uint32_t flags, held;
        int valueUps, valueDowns, decides, cancels;
    } cases[] = {{0, zq::kButtonValueUp, 2, 0, 0, 0},
                 {0, zq::kButtonValueDown, 0, 2, 0, 0},
                 {0, kBoth, 2, 0, 0, 0},  // value up wins
                 {0, zq::kButtonDecide, 0, 0, 1, 0},
                 {zq::ZQTestModeSelectForm::kDecideRepeats, zq::kButtonDecide, 0, 0, 2, 0},
                 {0, zq::kButtonCancel, 0, 0, 0, 1},
                 {zq::ZQTestModeSelectForm::kDecideRepeats, zq::kButtonCancel, 0, 0, 0, 1}};
    for (const auto& c : cases) {
        Menu menu(context.get(), 2, c.flags);
        menu.stayOpen = true;
        context->setMainForm(&menu);
        frame();
        for (int f = 0; f < 25; ++f) EXPECT_EQ(frame(c.held), 0);
        EXPECT_EQ(menu.valueUps, c.valueUps) << c.held << " flags " << c.flags;
        EXPECT_EQ(menu.valueDowns, c.valueDowns) << c.held << " flags " << c.flags;
        EXPECT_EQ(menu.decides, c.decides) << c.held << " flags " << c.flags;
        EXPECT_EQ(menu.cancels, c.cancels) << c.held << " flags " << c.flags;
        context->setMainForm(nullptr);
        frame();
    }
}

const char* const kQuestion[] = {"Really?", "Sure?"};

TEST_F(ContextTest, YesNoAnswersByCursorRowAndResetsToTheInitialChoice) {
    auto* form = new zq::ZQTestModeForm_YesNo(context.get(), kQuestion, 2, 1, 2);
    EXPECT_FALSE(form->isActive());
    EXPECT_STREQ(form->getChoiceList()->getCellText(0, 0), "YES");
    EXPECT_STREQ(form->getChoiceList()->getCellText(1, 0), "NO");
    EXPECT_STREQ(form->getMessageList()->getCellText(1, 0), "Sure?");
    context->setMainForm(form);
    form->setState(true, true);
    frame();
    EXPECT_EQ(frame(zq::kButtonDecide), zq::ZQTestModeForm_YesNo::kAnswerNo);  // starts on "no"
    frame();
    press(zq::kButtonUp);
    EXPECT_EQ(form->getChoiceList()->getCursor(), 0);
    EXPECT_EQ(frame(zq::kButtonDecide), zq::ZQTestModeForm_YesNo::kAnswerYes);
    EXPECT_EQ(form->getChoiceList()->getCursor(), 1);  // back to the initial choice
    frame();
    press(zq::kButtonUp);
    EXPECT_EQ(frame(zq::kButtonCancel), zq::ZQTestModeForm_YesNo::kAnswerNo);  // from any row
    EXPECT_EQ(form->getChoiceList()->getCursor(), 1);  // a no resets the cursor as well
}

// Default character width 0.05: a byte of text is 0.025 wide, the cursor takes 0.05 + 0.01.
TEST_F(ContextTest, YesNoLaysOutItsMessagesAndChoices) {
    zq::ZQTestModeForm_YesNo form(context.get(), kQuestion, 2, 1, 2);
    const zq::ZQTestModeWindowList* messages = form.getMessageList();
    EXPECT_FLOAT_EQ(messages->top(), -0.4f);
    EXPECT_FLOAT_EQ(messages->getColumnWidth(0), 7 * 0.025f);  // "Really?"
    EXPECT_FLOAT_EQ(messages->left(), -7 * 0.025f / 2);
    const zq::ZQTestModeWindowList* choices = form.getChoiceList();
    EXPECT_FLOAT_EQ(choices->top(), 0.0f);
    EXPECT_FLOAT_EQ(choices->getColumnWidth(0), 3 * 0.025f);  // "YES"
    EXPECT_FLOAT_EQ(choices->left(), -3 * 0.025f / 2 - 0.06f);
    EXPECT_FLOAT_EQ(choices->right(), 3 * 0.025f / 2);
    for (int32_t row = 0; row < 2; ++row) {
        const zq::ZQTestModeColour c = choices->getCellColour(row, 0);
        EXPECT_EQ(c.red, 1.0f);
        EXPECT_EQ(c.green, 1.0f);
        EXPECT_EQ(c.blue, 1.0f);
        EXPECT_EQ(c.alpha, 1.0f);
    }
}

TEST_F(ContextTest, YesNoLabelTypes) {
    zq::getSettings().yesNoLabels[1][0] = "Oui";
    zq::getSettings().yesNoLabels[1][1] = "Non";
    zq::getSettings().yesNoLabels[3][0] = "Ja";
    zq::getSettings().yesNoLabels[3][1] = "Nein";
    const struct {
        int32_t type;
        const char* yes;
        const char* no;
    } cases[] = {{0, "\x82\x78\x82\x64\x82\x72", "\x82\x6d\x82\x6e"},
                 {1, "\x82\xcd\x82\xa2", "\x82\xa2\x82\xa2\x82\xa6"},
                 {2, "YES", "NO"},
                 {4, "Oui", "Non"},
                 {6, "Ja", "Nein"},
                 {3, "", ""},
                 {7, "", ""}};
    for (const auto& c : cases) {
        zq::ZQTestModeForm_YesNo form(context.get(), kQuestion, 2, 0, c.type);
        EXPECT_STREQ(form.getChoiceList()->getCellText(0, 0), c.yes) << c.type;
        EXPECT_STREQ(form.getChoiceList()->getCellText(1, 0), c.no) << c.type;
    }
}

// A procedure that answers `outcome` after `frames` polls.
class Procedure final : public zq::ZQTestModeForm_ProcYesNo {
public:
    Procedure(zq::ZQTestModeContext* context, int32_t frames, int32_t outcome)
        : ZQTestModeForm_ProcYesNo(context, kQuestion, 2, 1, 1, 2),
          frames(frames),
          outcome(outcome) {}
    int32_t runProcedure(zq::ZQTestModeInput*) override { return ++polls >= frames ? outcome : 0; }
    void setResultTexts(int32_t kind, zq::ZQTestModeWindowList* list) override {
        static const char* const kTexts[] = {"done", "failed", "working"};
        list->setCellText(0, 0, kTexts[kind]);
    }
    int32_t frames, outcome;
    int polls = 0;
};

class ProcedureTest : public ContextTest {
protected:
    Procedure* makeProcedure(int32_t frames, int32_t outcome) {
        auto* p = new Procedure(context.get(), frames, outcome);
        context->setMainForm(p);
        p->setState(true, true);
        frame();
        press(zq::kButtonUp);  // onto "yes"
        return p;
    }
};

TEST_F(ContextTest, ProcedureResultListStartsHiddenOnTheRootWindow) {
    Procedure p(context.get(), 1, zq::ZQTestModeForm_ProcYesNo::kProcSucceeded);
    const zq::ZQTestModeWindowList* results = p.getResultList();
    EXPECT_EQ(results->getParent(), context->getRootWindow());
    EXPECT_FALSE(results->isActive());
    EXPECT_FALSE(results->isVisible());
    EXPECT_EQ(p.getPhase(), zq::ZQTestModeForm_ProcYesNo::kPhaseAsking);
}

TEST_F(ProcedureTest, YesRunsTheProcedureInTheSameFrameAndTheResultStaysUntilDecide) {
    Procedure* p = makeProcedure(3, zq::ZQTestModeForm_ProcYesNo::kProcSucceeded);
    EXPECT_EQ(frame(zq::kButtonDecide), 0);
    EXPECT_EQ(p->polls, 1);
    EXPECT_EQ(p->getPhase(), zq::ZQTestModeForm_ProcYesNo::kPhaseRunning);
    EXPECT_FALSE(p->isVisible());
    // Centred at top 0: "working" is 7 bytes of 0.025.
    EXPECT_FLOAT_EQ(p->getResultList()->top(), 0.0f);
    EXPECT_FLOAT_EQ(p->getResultList()->left(), -7 * 0.025f / 2);
    frame();
    EXPECT_NE(text.find("working"), nullptr);  // on the root window: shown while the form is hidden
    EXPECT_EQ(text.find("Really?"), nullptr);
    frame();
    EXPECT_EQ(p->getPhase(), zq::ZQTestModeForm_ProcYesNo::kPhaseSucceeded);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame(), 0);
        EXPECT_NE(text.find("done"), nullptr);
    }
    EXPECT_EQ(frame(zq::kButtonDecide), 2);
    EXPECT_EQ(p->getPhase(), zq::ZQTestModeForm_ProcYesNo::kPhaseAsking);
    frame();
    EXPECT_EQ(text.find("done"), nullptr);
}

TEST_F(ProcedureTest, FailureShowsTheFailureTexts) {
    makeProcedure(1, zq::ZQTestModeForm_ProcYesNo::kProcFailed);
    frame(zq::kButtonDecide);
    frame();
    EXPECT_NE(text.find("failed"), nullptr);
    EXPECT_EQ(press(zq::kButtonDecide), 2);
}

TEST_F(ProcedureTest, NoEndsTheFormWithoutRunning) {
    Procedure* p = makeProcedure(1, zq::ZQTestModeForm_ProcYesNo::kProcSucceeded);
    press(zq::kButtonDown);
    EXPECT_EQ(frame(zq::kButtonDecide), 1);
    EXPECT_EQ(p->polls, 0);
}

}  // namespace
