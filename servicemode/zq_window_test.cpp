#include "servicemode/zq_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "servicemode/zq_test_support.h"

namespace {

using zq::ZQTestModeWindowList;
using zq::test::ContextTest;

// A plain form over a list: the list updates (moves its cursor) while the form is active.
class ListForm final : public zq::ZQTestModeForm {
public:
    ListForm(zq::ZQTestModeWindow* parent, int32_t rows) : ZQTestModeForm(parent) {
        list = new ZQTestModeWindowList(this, rows, 2);
        list->setDeleteDirectly(true);
        list->setCursorShown(true);
        for (int32_t r = 0; r < rows; ++r) list->setCellTextF(r, 0, "ROW%d", r);
    }
    int32_t step(zq::ZQTestModeContext*, zq::ZQTestModeInput*) override { return 0; }
    ZQTestModeWindowList* list;
};

class ListTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        form = new ListForm(context->getRootWindow(), 5);
    }
    ListForm* form = nullptr;
};

TEST_F(ListTest, CursorWrapsAndSkipsDisabledAndEmptyRows) {
    ZQTestModeWindowList* list = form->list;
    list->setRowEnabled(1, false);
    list->setCellText(3, 0, "");
    const struct {
        uint32_t button;
        int32_t cursor;
    } steps[] = {{zq::kButtonDown, 2}, {zq::kButtonDown, 4}, {zq::kButtonDown, 0},
                 {zq::kButtonUp, 4},   {zq::kButtonUp, 2},   {zq::kButtonUp, 0}};
    frame();
    for (const auto& s : steps) {
        press(s.button);
        EXPECT_EQ(list->getCursor(), s.cursor) << "button " << s.button;
    }
}

TEST_F(ListTest, CursorStaysWhenNoOtherRowQualifies) {
    ZQTestModeWindowList* list = form->list;
    list->setCursor(2);
    for (int32_t r = 0; r < 5; ++r) list->setRowEnabled(r, false);
    frame();
    press(zq::kButtonDown);
    press(zq::kButtonUp);
    EXPECT_EQ(list->getCursor(), 2);
}

TEST_F(ListTest, CursorMovesOnlyWhileShownAndTheFormIsActive) {
    ZQTestModeWindowList* list = form->list;
    frame();
    form->setState(false, true);
    press(zq::kButtonDown);
    EXPECT_EQ(list->getCursor(), 0);
    form->setState(true, true);
    list->setCursorShown(false);
    press(zq::kButtonDown);
    EXPECT_EQ(list->getCursor(), 0);
    list->setCursorShown(true);
    press(zq::kButtonDown);
    EXPECT_EQ(list->getCursor(), 1);
}

TEST_F(ListTest, SetCursorOutsideTheRowsSelectsTheLast) {
    for (int32_t index : {-1, 5, 99}) {
        form->list->setCursor(0);
        form->list->setCursor(index);
        EXPECT_EQ(form->list->getCursor(), 4) << index;
    }
    form->list->setCursor(3);
    EXPECT_EQ(form->list->getCursor(), 3);
}

TEST_F(ListTest, RowColoursOfACursorList) {
    ZQTestModeWindowList* list = form->list;
    zq::getSettings().itemColour = {0, 1, 1, 1};
    zq::getSettings().cursorColour = {1, 0, 0, 1};
    list->setCursor(4);
    list->setRowEnabled(1, false);
    list->setRowEnabled(2, false);
    list->setCellColour(2, 0, {1, 1, 0, 1});
    list->setRowEnabled(4, false);  // the cursor row keeps the cursor colour
    frame();
    const struct {
        const char* text;
        float r, g, b;
    } expected[] = {
        {"ROW0", 0, 1, 1}, {"ROW1", 0, 0.5f, 0.5f}, {"ROW2", 1, 1, 0}, {"ROW4", 1, 0, 0}};
    for (const auto& e : expected) {
        const zq::test::TextCall* c = text.find(e.text);
        ASSERT_NE(c, nullptr) << e.text;
        EXPECT_FLOAT_EQ(c->request.red, e.r) << e.text;
        EXPECT_FLOAT_EQ(c->request.green, e.g) << e.text;
        EXPECT_FLOAT_EQ(c->request.blue, e.b) << e.text;
    }
    // The cursor mark "→" in red at the cursor row.
    const zq::test::TextCall* mark = text.find("\x81\xa8");
    ASSERT_NE(mark, nullptr);
    EXPECT_FLOAT_EQ(mark->request.red, 1);
    EXPECT_FLOAT_EQ(mark->request.green, 0);
    EXPECT_FLOAT_EQ(mark->request.top, text.find("ROW4")->request.top);
}

TEST_F(ListTest, CellsAreLaidOutByColumnWidthAndGap) {
    ZQTestModeWindowList* list = form->list;
    list->setCursorShown(false);
    list->setCharSize(0.1f, 0.2f);
    list->setColumnWidth(0, 0.5f);
    list->setColumnGaps(0, 1, 0.25f);
    list->setColumnAlign(1, 2);
    list->setCellText(1, 1, "X");
    list->setRect(-0.5f, -0.9f, 1, 1);
    frame();
    const zq::test::TextCall* x = text.find("X");
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->request.left, -0.5f + 0.5f + 0.25f);
    EXPECT_FLOAT_EQ(x->request.top, -0.9f + 0.2f + 0.01f);
    EXPECT_EQ(x->request.alignment, 2);
    EXPECT_FLOAT_EQ(x->request.charWidth, 0.1f);
}

TEST(ZQTestModeWindowList, AutomaticWidthIsHalfACellAByteOfTheLongestText) {
    zq::resetSettings();
    ZQTestModeWindowList list(nullptr, 3, 2);
    list.setCharSize(0.05f, 0.1f);
    list.setCellText(0, 0, "AB");
    list.setCellText(1, 0, "ABCD");
    list.setCellText(2, 1, "\x83\x65\x83\x58\x83\x67");  // "テスト": 6 bytes
    list.setColumnWidths(0, 0, -1);
    EXPECT_FLOAT_EQ(list.getColumnWidth(0), 2 * 0.05f);
    EXPECT_FLOAT_EQ(list.getColumnWidth(1), 3 * 0.05f);
    list.setColumnGaps(0, -1, 0.1f);
    EXPECT_FLOAT_EQ(list.totalWidth(), 5 * 0.05f + 0.2f);
    list.setCursorShown(true);
    list.setPosition(0.3f);
    EXPECT_FLOAT_EQ(list.left(), -list.totalWidth() / 2 - (0.05f + 0.01f));
    EXPECT_FLOAT_EQ(list.right(), list.totalWidth() / 2);
    EXPECT_FLOAT_EQ(list.top(), 0.3f);
}

TEST(ZQTestModeWindowList, OutOfRangeCellsAreIgnoredAndTextsCutAt255Bytes) {
    ZQTestModeWindowList list(nullptr, 2, 2);
    list.setCellText(2, 0, "x");
    list.setCellText(0, -1, "x");
    list.setCellColour(5, 5, {0, 0, 0, 0});
    EXPECT_STREQ(list.getCellText(2, 0), "");
    std::string longText(300, 'a');
    list.setCellText(0, 0, longText.c_str());
    EXPECT_EQ(std::strlen(list.getCellText(0, 0)), 255u);
    // A two-byte character across the 255th byte is dropped whole.
    std::string kanji(254, 'a');
    kanji += "\x88\x9f";  // "亜"
    list.setCellText(1, 1, kanji.c_str());
    EXPECT_EQ(std::strlen(list.getCellText(1, 1)), 254u);
}

TEST(ZQTestModeWindowList, FillRowsTakesColumnCountTextsARow) {
    ZQTestModeWindowList list(nullptr, 3, 2);
    const char* texts[] = {"a", "b", "c", "d", "e", "f"};
    list.fillRows(1, 5, texts);
    EXPECT_STREQ(list.getCellText(1, 0), "a");
    EXPECT_STREQ(list.getCellText(1, 1), "b");
    EXPECT_STREQ(list.getCellText(2, 0), "c");
    EXPECT_STREQ(list.getCellText(0, 0), "");
}

// Counts its draws and updates.
class CountingWindow final : public zq::ZQTestModeWindow {
public:
    using ZQTestModeWindow::ZQTestModeWindow;
    void draw(zq::ZQTestModeContext*) override { ++draws; }
    void update(zq::ZQTestModeContext*) override { ++updates; }
    int draws = 0, updates = 0;
};

TEST_F(ContextTest, AnInactiveAncestorHidesItsWholeSubtree) {
    auto* outer = new CountingWindow(context->getRootWindow());
    auto* inner = new CountingWindow(outer);
    frame();
    EXPECT_EQ(inner->draws, 1);
    outer->setState(false, true);
    frame();
    EXPECT_EQ(inner->updates, 1);
    EXPECT_EQ(inner->draws, 1);
    outer->setState(true, false);  // invisible: updated, not drawn
    frame();
    EXPECT_EQ(inner->updates, 2);
    EXPECT_EQ(outer->updates, 2);
    EXPECT_EQ(inner->draws, 1);
    outer->setState(true, true);
    frame();
    EXPECT_EQ(inner->draws, 2);
}

TEST_F(ContextTest, WindowsCreatedLaterDrawLater) {
    auto* first = new zq::ZQTestModeWindowText(context->getRootWindow());
    auto* second = new zq::ZQTestModeWindowText(context->getRootWindow());
    first->setText("first");
    second->setText("second");
    frame();
    ASSERT_EQ(text.calls.size(), 2u);
    EXPECT_EQ(text.calls[0].text, "first");
    EXPECT_EQ(text.calls[1].text, "second");
}

TEST_F(ContextTest, TextWindowDrawsWithDefaultsForNegativeSizes) {
    zq::getSettings().charWidth = 0.025f;
    zq::getSettings().charHeight = 0.04f;
    auto* window = new zq::ZQTestModeWindowText(context->getRootWindow());
    window->setText("abc");
    window->setRect(-1, -0.5f, 1, 1);
    window->setAlignment(1);
    window->setColour({0, 0, 1, 1});
    frame();
    ASSERT_EQ(text.calls.size(), 1u);
    const zq::ZQTestModeTextRequest& r = text.calls[0].request;
    EXPECT_FLOAT_EQ(r.charWidth, 0.025f);
    EXPECT_FLOAT_EQ(r.charHeight, 0.04f);
    EXPECT_EQ(r.alignment, 1);
    EXPECT_FLOAT_EQ(r.top, -0.5f);
    EXPECT_FLOAT_EQ(r.blue, 1);
}

TEST_F(ContextTest, StepWithoutMainFormAnswers1AndFlipsParity) {
    const int32_t parity = context->getFrameParity();
    EXPECT_EQ(frame(), 1);
    EXPECT_NE(context->getFrameParity(), parity);
}

// Deleted through the hook unless marked for direct deletion.
int gHookDeletes = 0;
void countingDelete(zq::ZQTestModeWindow* window) {
    ++gHookDeletes;
    delete window;
}

TEST(ZQTestModeWindow, ChildrenAreDeletedDirectlyOrThroughTheHook) {
    zq::resetSettings();
    zq::getSettings().deleteWindow = &countingDelete;
    gHookDeletes = 0;
    {
        zq::ZQTestModeContext context;
        auto* a = new zq::ZQTestModeWindowText(context.getRootWindow());
        auto* b = new zq::ZQTestModeWindowText(context.getRootWindow());
        new zq::ZQTestModeWindowText(a);
        b->setDeleteDirectly(true);
    }
    EXPECT_EQ(gHookDeletes, 2);  // a and its child
    zq::resetSettings();
}

}  // namespace

namespace {

TEST_F(ContextTest, AWindowHiddenWithItsParentIsNotDrawnOnceItIsInactive) {
    auto* outer = new CountingWindow(context->getRootWindow());
    auto* inner = new CountingWindow(outer);
    outer->setState(true, false);
    frame();  // inner updated, outer not drawn
    inner->setState(false, true);
    outer->setState(true, true);
    frame();
    EXPECT_EQ(inner->draws, 0);
    EXPECT_EQ(outer->draws, 1);
}

}  // namespace
