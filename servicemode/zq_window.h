// The service-mode framework's windows: a tree in normalised screen coordinates that the context
// updates and draws each frame through the text and sprite callbacks.
//
// Windows: the base (rectangle, parent, children, state bits), the text window, the list window
// (a table of text cells with an optional cursor, on which every menu is built) and the forms
// (zq_form.h). The context holds the callbacks, the root window and the main form; stepping it
// updates the tree and steps the main form, drawing it draws the tree (windows created later
// are drawn over earlier ones). A window is updated only while it and all its ancestors are
// active, and drawn only when it was updated in that frame and is visible.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "servicemode/zq_callback.h"

namespace zq {

class ZQTestModeContext;
class ZQTestModeWindow;
class ZQTestModeForm;

struct ZQTestModeColour {
    float red, green, blue, alpha;
};

// Framework-wide settings, one set per program.
struct ZQTestModeSettings {
    float charWidth = 0.05f;
    float charHeight = 0.067f;
    ZQTestModeColour itemColour = {1, 1, 1, 1};
    ZQTestModeColour cursorColour = {1, 1, 1, 1};
    uint32_t decideMask = kButtonDecide;
    uint32_t cancelMask = kButtonCancel;
    uint32_t upMask = kButtonUp;
    uint32_t downMask = kButtonDown;
    uint32_t valueUpMask = kButtonValueUp;
    uint32_t valueDownMask = kButtonValueDown;
    uint32_t rightMask = kButtonRight;
    uint32_t leftMask = kButtonLeft;
    // Yes/no label pairs of the yes/no forms' label types 3-6 (null: no text).
    const char* yesNoLabels[4][2] = {};
    // Deletes child windows not marked for direct deletion (null: they are deleted directly).
    void (*deleteWindow)(ZQTestModeWindow* window) = nullptr;
};
ZQTestModeSettings& getSettings();
// Back to the initial values (tests).
void resetSettings();

// Copies at most `limit` bytes of Shift-JIS text, never splitting a two-byte character, and
// NUL-terminates; `out` holds limit + 1 bytes.
void copyShiftJis(char* out, const char* text, uint32_t limit);

class ZQTestModeWindow {
public:
    enum : uint8_t { kVisible = 0x1, kActive = 0x2, kDeleteDirectly = 0x4 };

    explicit ZQTestModeWindow(ZQTestModeWindow* parent);
    ZQTestModeWindow(const ZQTestModeWindow&) = delete;
    ZQTestModeWindow& operator=(const ZQTestModeWindow&) = delete;

    virtual void draw(ZQTestModeContext* context) = 0;
    virtual void update(ZQTestModeContext* /*context*/) {}
    virtual void onActivate() {}
    virtual ~ZQTestModeWindow();
    virtual void setState(bool active, bool visible);

    void setRect(float left, float top, float right, float bottom);
    void setDeleteDirectly(bool flag);
    void updateTree(ZQTestModeContext* context);
    void drawTree(ZQTestModeContext* context);

    bool isActive() const { return mState & kActive; }
    bool isVisible() const { return mState & kVisible; }
    float left() const { return mRect[0]; }
    float top() const { return mRect[1]; }
    float right() const { return mRect[2]; }
    float bottom() const { return mRect[3]; }
    ZQTestModeWindow* getParent() const { return mParent; }
    ZQTestModeWindow* getFirstChild() const { return mFirstChild; }
    ZQTestModeWindow* getNextSibling() const { return mNextSibling; }

protected:
    void clearUpdated();

    float mRect[4] = {};
    ZQTestModeWindow* mParent = nullptr;
    ZQTestModeWindow* mFirstChild = nullptr;
    ZQTestModeWindow* mNextSibling = nullptr;
    uint8_t mUpdated = 0;
    uint8_t mState = kVisible | kActive;
};

// The context's tree root: draws and updates nothing itself.
class CRootWindow final : public ZQTestModeWindow {
public:
    CRootWindow() : ZQTestModeWindow(nullptr) {}
    void draw(ZQTestModeContext*) override {}
};

class ZQTestModeWindowText : public ZQTestModeWindow {
public:
    explicit ZQTestModeWindowText(ZQTestModeWindow* parent) : ZQTestModeWindow(parent) {}
    void draw(ZQTestModeContext* context) override;

    // Keeps at most 255 bytes.
    void setText(const char* text);
    void setColour(const ZQTestModeColour& colour) { mColour = colour; }
    void setAlignment(int32_t alignment) { mAlignment = alignment; }
    void setCharSize(float w, float h) { mCharWidth = w, mCharHeight = h; }
    const char* getText() const { return mText; }
    const ZQTestModeColour& getColour() const { return mColour; }

private:
    char mText[256] = {};
    int32_t mAlignment = 0;
    ZQTestModeColour mColour = {1, 1, 1, 1};
    float mCharWidth = -1;
    float mCharHeight = -1;
};

class ZQTestModeWindowList : public ZQTestModeWindow {
public:
    ZQTestModeWindowList(ZQTestModeWindow* parent, int32_t rows, int32_t columns);
    ~ZQTestModeWindowList() override;
    void draw(ZQTestModeContext* context) override;
    void update(ZQTestModeContext* context) override;
    virtual void drawRows(ZQTestModeContext* context);

    // Out-of-range cells, rows and columns are ignored; texts are cut to 255 bytes.
    void setCellText(int32_t row, int32_t col, const char* text);
    void setCellTextF(int32_t row, int32_t col, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Rows from firstRow to the last (at most rowCount), each taking the next column-count texts.
    void fillRows(int32_t firstRow, int32_t rowCount, const char* const* texts);
    void setCellColour(int32_t row, int32_t col, const ZQTestModeColour& colour);
    void setAllCellColours(float r, float g, float b, float a);
    // A negative width is automatic: character width x longest text of the column (bytes) x 0.5.
    void setColumnWidth(int32_t col, float width);
    // count below 1: every column from firstCol.
    void setColumnWidths(int32_t firstCol, int32_t count, float width);
    // count below 0: to the last column.
    void setColumnGaps(int32_t firstCol, int32_t count, float gap);
    void setColumnAlign(int32_t col, int32_t align);
    void setColumnsAlign(int32_t firstCol, int32_t count, int32_t align);
    void setRowEnabled(int32_t row, bool enabled);
    void setCharSize(float w, float h) { mCharWidth = w, mCharHeight = h; }
    void setCursorShown(bool shown) { mCursorShown = shown; }
    int32_t getCursor() const { return mCursor; }
    // With at least one row, an index outside the rows selects the last row.
    void setCursor(int32_t index);
    float totalWidth() const;
    // Centres the table horizontally with its top at `top`.
    void setPosition(float top);
    // Automatic column widths, column 0's gap, then setPosition.
    void layout(float top, float firstColumnGap);

    int32_t getRowCount() const { return mRows; }
    int32_t getColumnCount() const { return mColumns; }
    const char* getCellText(int32_t row, int32_t col) const;
    ZQTestModeColour getCellColour(int32_t row, int32_t col) const;
    bool isRowEnabled(int32_t row) const;
    float getColumnWidth(int32_t col) const;
    float getColumnGap(int32_t col) const;
    // The effective character size (defaults for negative sizes).
    float charWidth() const;
    float charHeight() const;

private:
    struct Cell {
        char text[256];
        ZQTestModeColour colour;
        uint8_t defaultColour;
    };
    struct Column {
        float width;
        float gap;
        int32_t align;
    };
    Cell* cell(int32_t row, int32_t col);
    const Cell* cell(int32_t row, int32_t col) const;
    bool rowSelectable(int32_t row) const;

    int32_t mRows;
    int32_t mColumns;
    float mCharWidth = -1;
    float mCharHeight = -1;
    float mRowGap = 0.01f;
    std::vector<Cell> mCells;
    std::vector<Column> mColumnInfo;
    std::vector<uint8_t> mRowEnabled;
    uint8_t mCursorShown = 0;
    int32_t mCursor = 0;
};

class ZQTestModeContext {
public:
    ZQTestModeContext();
    ~ZQTestModeContext();
    ZQTestModeContext(const ZQTestModeContext&) = delete;
    ZQTestModeContext& operator=(const ZQTestModeContext&) = delete;

    void setRenderText(ZQTestModeRenderText* c) { mText = c; }
    void setRenderSprite(ZQTestModeRenderSprite* c) { mSprite = c; }
    void setInput(ZQTestModeInput* c) { mInput = c; }
    void setBGM(ZQTestModeBGM* c) { mBgm = c; }
    void setSE(ZQTestModeSE* c) { mSe = c; }
    void setMainForm(ZQTestModeForm* form) { mMainForm = form; }
    ZQTestModeRenderText* getRenderText() const { return mText; }
    ZQTestModeRenderSprite* getRenderSprite() const { return mSprite; }
    ZQTestModeInput* getInput() const { return mInput; }
    ZQTestModeBGM* getBGM() const { return mBgm; }
    ZQTestModeSE* getSE() const { return mSe; }
    ZQTestModeForm* getMainForm() const { return mMainForm; }
    ZQTestModeWindow* getRootWindow() const { return mRoot; }
    int32_t getFrameParity() const { return mFrameParity; }

    // One frame: callbacks' update, the tree's update, then the main form's step (its result;
    // 1 without a main form).
    int32_t step();
    void draw();

private:
    ZQTestModeRenderText* mText = nullptr;
    ZQTestModeRenderSprite* mSprite = nullptr;
    ZQTestModeInput* mInput = nullptr;
    ZQTestModeBGM* mBgm = nullptr;
    ZQTestModeSE* mSe = nullptr;
    CRootWindow* mRoot;
    int32_t mFrameParity = 1;
    ZQTestModeForm* mMainForm = nullptr;
};

}  // namespace zq
