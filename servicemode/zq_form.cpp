#include "servicemode/zq_form.h"

#include <cstddef>

namespace zq {

// --- select form ---------------------------------------------------------------------------------

ZQTestModeSelectForm::ZQTestModeSelectForm(ZQTestModeContext* /*context*/, ZQTestModeWindow* parent,
                                           int32_t itemCount, int32_t columnCount, uint32_t flags)
    : ZQTestModeForm(parent),
      mItemCount(itemCount > 0 ? itemCount : 0),
      mFlags(flags),
      mChildren(size_t(mItemCount), nullptr) {
    mList = new ZQTestModeWindowList(this, mItemCount, columnCount);
    mList->setCursorShown(true);
    mList->setDeleteDirectly(true);
    if (flags & kStartHidden) setState(false, false);
}

void ZQTestModeSelectForm::setChild(int32_t item, ZQTestModeForm* form) {
    if (item >= 0 && item < mItemCount) mChildren[size_t(item)] = form;
}

ZQTestModeForm* ZQTestModeSelectForm::getChild(int32_t item) const {
    return item >= 0 && item < mItemCount ? mChildren[size_t(item)] : nullptr;
}

void ZQTestModeSelectForm::resetCursor() {
    mList->setCursor(mFlags & kCursorToLastOnEnd ? -1 : 0);
}

int32_t ZQTestModeSelectForm::step(ZQTestModeContext* context, ZQTestModeInput* input) {
    if (mActiveChild < 0) {
        setState(true, true);
        refreshTexts(context, input);
        return handleInput(context, input, mList->getCursor());
    }
    const int32_t item = mActiveChild;
    const int32_t result = mChildren[size_t(item)]->step(context, input);
    if (result != 0) onChildEnd(context, input, item, result);
    return 0;
}

int32_t ZQTestModeSelectForm::handleInput(ZQTestModeContext* context, ZQTestModeInput* input,
                                          int32_t item) {
    const ZQTestModeSettings& s = getSettings();
    const uint32_t repeat = repeatWord(input);
    if (repeat & s.valueUpMask) {
        onValueUp(context, input, item);
    } else if (repeat & s.valueDownMask) {
        onValueDown(context, input, item);
    }
    const uint32_t decideWord = mFlags & kDecideRepeats ? repeat : pressedWord(input);
    if (decideWord & s.decideMask) return onDecide(context, input, item);
    if (pressedWord(input) & s.cancelMask) return onCancel(context, input);
    return 0;
}

int32_t ZQTestModeSelectForm::onDecide(ZQTestModeContext*, ZQTestModeInput*, int32_t item) {
    setState(false, false);
    if (ZQTestModeForm* child = getChild(item)) {
        mActiveChild = item;
        child->setState(true, true);
        return 0;
    }
    resetCursor();
    return 1;
}

int32_t ZQTestModeSelectForm::onCancel(ZQTestModeContext*, ZQTestModeInput*) {
    setState(false, false);
    resetCursor();
    return 1;
}

void ZQTestModeSelectForm::onChildEnd(ZQTestModeContext*, ZQTestModeInput*, int32_t item, int32_t) {
    if (ZQTestModeForm* child = getChild(item)) child->setState(false, false);
    mActiveChild = -1;
}

// --- yes/no --------------------------------------------------------------------------------------

namespace {

// "ＹＥＳ"/"ＮＯ", "はい"/"いいえ", "YES"/"NO" in Shift-JIS.
const char* const kFixedLabels[3][2] = {
    {"\x82\x78\x82\x64\x82\x72", "\x82\x6d\x82\x6e"},
    {"\x82\xcd\x82\xa2", "\x82\xa2\x82\xa2\x82\xa6"},
    {"YES", "NO"},
};

}  // namespace

ZQTestModeForm_YesNo::ZQTestModeForm_YesNo(ZQTestModeContext* context, const char* const* messages,
                                           int32_t lineCount, int32_t initialChoice,
                                           int32_t labelType)
    : ZQTestModeForm(context->getRootWindow()), mInitialChoice(initialChoice) {
    mMessages = new ZQTestModeWindowList(this, lineCount, 1);
    mMessages->setDeleteDirectly(true);
    mMessages->fillRows(0, lineCount, messages);
    mMessages->setColumnsAlign(0, 1, 1);
    mMessages->layout(-0.4f, 0);

    mChoices = new ZQTestModeWindowList(this, 2, 1);
    mChoices->setDeleteDirectly(true);
    const char* yes = nullptr;
    const char* no = nullptr;
    if (labelType >= 0 && labelType <= 2) {
        yes = kFixedLabels[labelType][0];
        no = kFixedLabels[labelType][1];
    } else if (labelType >= 3 && labelType <= 6) {
        yes = getSettings().yesNoLabels[labelType - 3][0];
        no = getSettings().yesNoLabels[labelType - 3][1];
    }
    mChoices->setCellText(0, 0, yes);
    mChoices->setCellText(1, 0, no);
    mChoices->setCursorShown(true);
    mChoices->setAllCellColours(1, 1, 1, 1);
    mChoices->setColumnWidths(0, 0, -1);
    mChoices->setPosition(0.0f);
    mChoices->setCursor(initialChoice);
    setState(false, false);
}

int32_t ZQTestModeForm_YesNo::step(ZQTestModeContext*, ZQTestModeInput* input) {
    const ZQTestModeSettings& s = getSettings();
    const uint32_t pressed = pressedWord(input);
    int32_t result = kAnswerNone;
    if (pressed & s.decideMask) {
        const int32_t row = mChoices->getCursor();
        result = row == 0 ? kAnswerYes : row == 1 ? kAnswerNo : kAnswerNone;
    } else if (pressed & s.cancelMask) {
        result = kAnswerNo;
    }
    if (result == kAnswerNo || result == kAnswerYes) mChoices->setCursor(mInitialChoice);
    return result;
}

// --- procedure yes/no ----------------------------------------------------------------------------

ZQTestModeForm_ProcYesNo::ZQTestModeForm_ProcYesNo(ZQTestModeContext* context,
                                                   const char* const* messages, int32_t lineCount,
                                                   int32_t resultLineCount, int32_t initialChoice,
                                                   int32_t labelType)
    : ZQTestModeForm_YesNo(context, messages, lineCount, initialChoice, labelType) {
    mResults = new ZQTestModeWindowList(context->getRootWindow(), resultLineCount, 1);
    mResults->setDeleteDirectly(true);
    mResults->setColumnsAlign(0, 1, 1);
    mResults->setState(false, false);
}

int32_t ZQTestModeForm_ProcYesNo::ask(ZQTestModeContext* context, ZQTestModeInput* input) {
    mResults->setState(false, false);
    return ZQTestModeForm_YesNo::step(context, input);
}

int32_t ZQTestModeForm_ProcYesNo::showSucceeded(ZQTestModeContext*, ZQTestModeInput* input) {
    setResultTexts(kTextsSucceeded, mResults);
    return waitAcknowledge(input, mResults);
}

int32_t ZQTestModeForm_ProcYesNo::showFailed(ZQTestModeContext*, ZQTestModeInput* input) {
    setResultTexts(kTextsFailed, mResults);
    return waitAcknowledge(input, mResults);
}

int32_t ZQTestModeForm_ProcYesNo::waitAcknowledge(ZQTestModeInput* input,
                                                  ZQTestModeWindowList* list) {
    list->setColumnWidths(0, 0, -1);
    list->setState(true, true);
    list->setPosition(0.0f);
    if (pressedWord(input) & getSettings().decideMask) {
        list->setState(false, false);
        mPhase = kPhaseAsking;
        return 2;
    }
    return 0;
}

int32_t ZQTestModeForm_ProcYesNo::step(ZQTestModeContext* context, ZQTestModeInput* input) {
    if (mPhase == kPhaseAsking) {
        const int32_t answer = ask(context, input);
        if (answer == kAnswerNo) return 1;
        if (answer != kAnswerYes) return 0;
        mPhase = kPhaseRunning;
    }
    switch (mPhase) {
        case kPhaseRunning: {
            setState(false, false);
            setResultTexts(kTextsProgress, mResults);
            mResults->setColumnWidths(0, 0, -1);
            mResults->setState(true, true);
            mResults->setPosition(0.0f);
            const int32_t result = runProcedure(input);
            if (result == kProcSucceeded) {
                mPhase = kPhaseSucceeded;
            } else if (result == kProcFailed) {
                mPhase = kPhaseFailed;
            }
            return 0;
        }
        case kPhaseSucceeded:
            setState(false, false);
            return showSucceeded(context, input);
        case kPhaseFailed:
            setState(false, false);
            return showFailed(context, input);
        default:
            return 0;
    }
}

}  // namespace zq
