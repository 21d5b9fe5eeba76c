#include "servicemode/zq_window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "servicemode/zq_form.h"

namespace zq {
namespace {

ZQTestModeSettings gSettings;

bool isLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

ZQTestModeSettings& getSettings() {
    return gSettings;
}

void resetSettings() {
    gSettings = ZQTestModeSettings();
}

void copyShiftJis(char* out, const char* text, uint32_t limit) {
    uint32_t n = 0;
    if (text) {
        while (text[n] != '\0') {
            const uint32_t size = isLeadByte(uint8_t(text[n])) && text[n + 1] != '\0' ? 2 : 1;
            if (n + size > limit) break;
            n += size;
        }
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
}

// --- window base ---------------------------------------------------------------------------------

ZQTestModeWindow::ZQTestModeWindow(ZQTestModeWindow* parent) : mParent(parent) {
    if (!parent) return;
    ZQTestModeWindow** link = &parent->mFirstChild;
    while (*link) link = &(*link)->mNextSibling;
    *link = this;
}

ZQTestModeWindow::~ZQTestModeWindow() {
    ZQTestModeWindow* child = mFirstChild;
    mFirstChild = nullptr;
    while (child) {
        ZQTestModeWindow* next = child->mNextSibling;
        child->mParent = nullptr;
        child->mNextSibling = nullptr;
        if ((child->mState & kDeleteDirectly) || !gSettings.deleteWindow) {
            delete child;
        } else {
            gSettings.deleteWindow(child);
        }
        child = next;
    }
    if (mParent) {
        // Deleted on its own: leave the parent's list.
        ZQTestModeWindow** link = &mParent->mFirstChild;
        while (*link && *link != this) link = &(*link)->mNextSibling;
        if (*link) *link = mNextSibling;
    }
}

void ZQTestModeWindow::setState(bool active, bool visible) {
    const bool wasActive = mState & kActive;
    mState =
        uint8_t((mState & kDeleteDirectly) | (active ? kActive : 0) | (visible ? kVisible : 0));
    if (active && !wasActive) onActivate();
}

void ZQTestModeWindow::setRect(float left, float top, float right, float bottom) {
    mRect[0] = left;
    mRect[1] = top;
    mRect[2] = right;
    mRect[3] = bottom;
}

void ZQTestModeWindow::setDeleteDirectly(bool flag) {
    mState = uint8_t(flag ? mState | kDeleteDirectly : mState & ~kDeleteDirectly);
}

void ZQTestModeWindow::updateTree(ZQTestModeContext* context) {
    if (!(mState & kActive)) return;
    update(context);
    mUpdated = 1;
    for (ZQTestModeWindow* c = mFirstChild; c; c = c->mNextSibling) c->updateTree(context);
}

void ZQTestModeWindow::drawTree(ZQTestModeContext* context) {
    if (!mUpdated) return;
    mUpdated = 0;
    if (!(mState & kVisible)) {
        // The hidden subtree's marks go too, so none of it is drawn later without an update.
        for (ZQTestModeWindow* c = mFirstChild; c; c = c->mNextSibling) c->clearUpdated();
        return;
    }
    draw(context);
    for (ZQTestModeWindow* c = mFirstChild; c; c = c->mNextSibling) c->drawTree(context);
}

void ZQTestModeWindow::clearUpdated() {
    mUpdated = 0;
    for (ZQTestModeWindow* c = mFirstChild; c; c = c->mNextSibling) c->clearUpdated();
}

// --- text window ---------------------------------------------------------------------------------

void ZQTestModeWindowText::setText(const char* text) {
    copyShiftJis(mText, text, 255);
}

void ZQTestModeWindowText::draw(ZQTestModeContext* context) {
    ZQTestModeRenderText* out = context->getRenderText();
    if (!out) return;
    ZQTestModeTextRequest r;
    r.left = mRect[0];
    r.top = mRect[1];
    r.right = mRect[2];
    r.bottom = mRect[3];
    r.red = mColour.red;
    r.green = mColour.green;
    r.blue = mColour.blue;
    r.alpha = mColour.alpha;
    r.text = mText;
    r.alignment = mAlignment;
    r.charWidth = mCharWidth < 0 ? gSettings.charWidth : mCharWidth;
    r.charHeight = mCharHeight < 0 ? gSettings.charHeight : mCharHeight;
    out->execute(&r);
}

// --- list window ---------------------------------------------------------------------------------

ZQTestModeWindowList::ZQTestModeWindowList(ZQTestModeWindow* parent, int32_t rows, int32_t columns)
    : ZQTestModeWindow(parent), mRows(rows > 0 ? rows : 0), mColumns(columns > 0 ? columns : 0) {
    mCells.resize(size_t(mRows) * size_t(mColumns));
    for (Cell& c : mCells) {
        c.text[0] = '\0';
        c.colour = {1, 1, 1, 1};
        c.defaultColour = 1;
    }
    mColumnInfo.assign(size_t(mColumns), Column{0.1f, 0.0f, 0});
    mRowEnabled.assign(size_t(mRows), 1);
}

ZQTestModeWindowList::~ZQTestModeWindowList() = default;

ZQTestModeWindowList::Cell* ZQTestModeWindowList::cell(int32_t row, int32_t col) {
    if (row < 0 || row >= mRows || col < 0 || col >= mColumns) return nullptr;
    return &mCells[size_t(row) * size_t(mColumns) + size_t(col)];
}

const ZQTestModeWindowList::Cell* ZQTestModeWindowList::cell(int32_t row, int32_t col) const {
    return const_cast<ZQTestModeWindowList*>(this)->cell(row, col);
}

void ZQTestModeWindowList::setCellText(int32_t row, int32_t col, const char* text) {
    if (Cell* c = cell(row, col)) copyShiftJis(c->text, text, 255);
}

void ZQTestModeWindowList::setCellTextF(int32_t row, int32_t col, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    setCellText(row, col, buffer);
}

void ZQTestModeWindowList::fillRows(int32_t firstRow, int32_t rowCount, const char* const* texts) {
    if (!texts || firstRow < 0) return;
    size_t next = 0;
    for (int32_t row = firstRow, n = 0; row < mRows && n < rowCount; ++row, ++n)
        for (int32_t col = 0; col < mColumns; ++col) setCellText(row, col, texts[next++]);
}

void ZQTestModeWindowList::setCellColour(int32_t row, int32_t col, const ZQTestModeColour& colour) {
    if (Cell* c = cell(row, col)) {
        c->colour = colour;
        c->defaultColour = 0;
    }
}

void ZQTestModeWindowList::setAllCellColours(float r, float g, float b, float a) {
    for (Cell& c : mCells) {
        c.colour = {r, g, b, a};
        c.defaultColour = 0;
    }
}

float ZQTestModeWindowList::charWidth() const {
    return mCharWidth < 0 ? gSettings.charWidth : mCharWidth;
}

float ZQTestModeWindowList::charHeight() const {
    return mCharHeight < 0 ? gSettings.charHeight : mCharHeight;
}

void ZQTestModeWindowList::setColumnWidth(int32_t col, float width) {
    if (col < 0 || col >= mColumns) return;
    if (width < 0) {
        size_t longest = 0;
        for (int32_t row = 0; row < mRows; ++row) {
            const size_t n = std::strlen(cell(row, col)->text);
            if (n > longest) longest = n;
        }
        width = charWidth() * float(longest) * 0.5f;
    }
    mColumnInfo[size_t(col)].width = width;
}

void ZQTestModeWindowList::setColumnWidths(int32_t firstCol, int32_t count, float width) {
    const int32_t end = count < 1 ? mColumns : firstCol + count;
    for (int32_t col = firstCol; col < end && col < mColumns; ++col) setColumnWidth(col, width);
}

void ZQTestModeWindowList::setColumnGaps(int32_t firstCol, int32_t count, float gap) {
    const int32_t end = count < 0 ? mColumns : firstCol + count;
    for (int32_t col = firstCol < 0 ? 0 : firstCol; col < end && col < mColumns; ++col)
        mColumnInfo[size_t(col)].gap = gap;
}

void ZQTestModeWindowList::setColumnAlign(int32_t col, int32_t align) {
    if (col >= 0 && col < mColumns) mColumnInfo[size_t(col)].align = align;
}

void ZQTestModeWindowList::setColumnsAlign(int32_t firstCol, int32_t count, int32_t align) {
    for (int32_t col = firstCol; col < firstCol + count; ++col) setColumnAlign(col, align);
}

void ZQTestModeWindowList::setRowEnabled(int32_t row, bool enabled) {
    if (row >= 0 && row < mRows) mRowEnabled[size_t(row)] = enabled ? 1 : 0;
}

void ZQTestModeWindowList::setCursor(int32_t index) {
    if (mRows < 1) return;
    mCursor = index < 0 || index >= mRows ? mRows - 1 : index;
}

float ZQTestModeWindowList::totalWidth() const {
    float total = 0;
    for (const Column& c : mColumnInfo) total += c.width + c.gap;
    return total;
}

void ZQTestModeWindowList::setPosition(float top) {
    const float c = mCursorShown ? charWidth() + 0.01f : 0.0f;
    const float half = totalWidth() / 2;
    setRect(-half - c, top, half, 1);
}

void ZQTestModeWindowList::layout(float top, float firstColumnGap) {
    setColumnWidths(0, 0, -1);
    if (mColumns > 0) mColumnInfo[0].gap = firstColumnGap;
    setPosition(top);
}

const char* ZQTestModeWindowList::getCellText(int32_t row, int32_t col) const {
    const Cell* c = cell(row, col);
    return c ? c->text : "";
}

ZQTestModeColour ZQTestModeWindowList::getCellColour(int32_t row, int32_t col) const {
    const Cell* c = cell(row, col);
    return c ? c->colour : ZQTestModeColour{0, 0, 0, 0};
}

bool ZQTestModeWindowList::isRowEnabled(int32_t row) const {
    return row >= 0 && row < mRows && mRowEnabled[size_t(row)];
}

float ZQTestModeWindowList::getColumnWidth(int32_t col) const {
    return col >= 0 && col < mColumns ? mColumnInfo[size_t(col)].width : 0;
}

float ZQTestModeWindowList::getColumnGap(int32_t col) const {
    return col >= 0 && col < mColumns ? mColumnInfo[size_t(col)].gap : 0;
}

bool ZQTestModeWindowList::rowSelectable(int32_t row) const {
    return mRowEnabled[size_t(row)] && (mColumns < 1 || cell(row, 0)->text[0] != '\0');
}

void ZQTestModeWindowList::update(ZQTestModeContext* context) {
    if (!mCursorShown || mRows < 1 || !context->getInput()) return;
    const uint32_t repeat = context->getInput()->getRepeat();
    int32_t step = 0;
    if (repeat & gSettings.upMask) {
        step = -1;
    } else if (repeat & gSettings.downMask) {
        step = 1;
    }
    if (!step) return;
    for (int32_t n = 1; n < mRows; ++n) {
        const int32_t row = ((mCursor + step * n) % mRows + mRows) % mRows;
        if (rowSelectable(row)) {
            mCursor = row;
            return;
        }
    }
}

void ZQTestModeWindowList::draw(ZQTestModeContext* context) {
    drawRows(context);
}

void ZQTestModeWindowList::drawRows(ZQTestModeContext* context) {
    ZQTestModeRenderText* out = context->getRenderText();
    if (!out) return;
    const float w = charWidth(), h = charHeight();
    const float rowStep = h + mRowGap;
    float x0 = mRect[0];
    float y = mRect[1];
    ZQTestModeTextRequest r{};
    r.charWidth = w;
    r.charHeight = h;
    if (mCursorShown) {
        const float top = mRect[1] + float(mCursor) * rowStep;
        r = {x0, top, x0 + w, top + h, 1, 0, 0, 1, "\x81\xa8", 0, w, h};  // "→"
        out->execute(&r);
        x0 += w + 0.01f;
    }
    for (int32_t row = 0; row < mRows; ++row) {
        float x = x0;
        for (int32_t col = 0; col < mColumns; ++col) {
            const Cell& c = *cell(row, col);
            const Column& column = mColumnInfo[size_t(col)];
            ZQTestModeColour colour = c.colour;
            if (col == 0 && mCursorShown) {
                if (row == mCursor) {
                    colour = gSettings.cursorColour;
                } else if (c.defaultColour) {
                    colour = gSettings.itemColour;
                    if (!mRowEnabled[size_t(row)]) {
                        colour.red *= 0.5f;
                        colour.green *= 0.5f;
                        colour.blue *= 0.5f;
                    }
                }
            }
            r = {x,
                 y,
                 x + column.width,
                 y + h,
                 colour.red,
                 colour.green,
                 colour.blue,
                 colour.alpha,
                 c.text,
                 column.align,
                 w,
                 h};
            out->execute(&r);
            x += column.width + column.gap;
        }
        y += rowStep;
    }
}

// --- context -------------------------------------------------------------------------------------

ZQTestModeContext::ZQTestModeContext() : mRoot(new CRootWindow) {}

ZQTestModeContext::~ZQTestModeContext() {
    delete mRoot;
}

int32_t ZQTestModeContext::step() {
    mFrameParity ^= 1;
    if (mText) mText->update(mFrameParity);
    if (mSprite) mSprite->update(mFrameParity);
    if (mInput) mInput->update(mFrameParity);
    if (mBgm) mBgm->update(mFrameParity);
    mRoot->updateTree(this);
    if (!mMainForm) return 1;
    return mMainForm->step(this, mInput);
}

void ZQTestModeContext::draw() {
    mRoot->drawTree(this);
}

}  // namespace zq
