// The service-mode framework's forms: windows that take one step per frame and end with a
// result. step answers 0 while the form goes on and non-zero when it ends. The context steps
// only the main form; every form steps its own active child, so the screens form a stack.
//
// Select forms are menus: one list row per item, each item may open a child form, and the form
// shows itself again (cursor unchanged) on the step after its child ended. Yes/no forms ask a
// question (2 yes, 1 no or cancel). Procedure yes/no forms run a procedure after a yes, show
// its progress and result, and end when the result is acknowledged with decide.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "servicemode/zq_window.h"

namespace zq {

class ZQTestModeForm : public ZQTestModeWindow {
public:
    explicit ZQTestModeForm(ZQTestModeWindow* parent) : ZQTestModeWindow(parent) {}
    void draw(ZQTestModeContext*) override {}
    virtual int32_t step(ZQTestModeContext* context, ZQTestModeInput* input) = 0;
};

// The input's words, 0 without an input.
inline uint32_t pressedWord(const ZQTestModeInput* input) {
    return input ? input->getPressed() : 0;
}
inline uint32_t repeatWord(const ZQTestModeInput* input) {
    return input ? input->getRepeat() : 0;
}

class ZQTestModeSelectForm : public ZQTestModeForm {
public:
    enum : uint32_t {
        kCursorToLastOnEnd = 0x1,  // leaving puts the cursor on the last row (else the first)
        kDecideRepeats = 0x2,      // decide reacts to the repeat word
        kStartHidden = 0x4,        // starts inactive and hidden
    };

    ZQTestModeSelectForm(ZQTestModeContext* context, ZQTestModeWindow* parent, int32_t itemCount,
                         int32_t columnCount, uint32_t flags);

    int32_t step(ZQTestModeContext* context, ZQTestModeInput* input) override;
    virtual void refreshTexts(ZQTestModeContext* context, ZQTestModeInput* input) = 0;
    virtual int32_t onDecide(ZQTestModeContext* context, ZQTestModeInput* input, int32_t item);
    virtual int32_t onCancel(ZQTestModeContext* context, ZQTestModeInput* input);
    virtual void onValueUp(ZQTestModeContext*, ZQTestModeInput*, int32_t /*item*/) {}
    virtual void onValueDown(ZQTestModeContext*, ZQTestModeInput*, int32_t /*item*/) {}
    virtual void onChildEnd(ZQTestModeContext* context, ZQTestModeInput* input, int32_t item,
                            int32_t result);
    virtual int32_t handleInput(ZQTestModeContext* context, ZQTestModeInput* input, int32_t item);

    // The form opened by `item` (null: deciding the item ends this form).
    void setChild(int32_t item, ZQTestModeForm* form);
    ZQTestModeForm* getChild(int32_t item) const;
    ZQTestModeWindowList* getList() const { return mList; }
    int32_t getItemCount() const { return mItemCount; }
    int32_t getActiveChild() const { return mActiveChild; }

protected:
    void resetCursor();

    ZQTestModeWindowList* mList;
    int32_t mItemCount;
    int32_t mActiveChild = -1;
    uint32_t mFlags;
    std::vector<ZQTestModeForm*> mChildren;
};

class ZQTestModeForm_YesNo : public ZQTestModeForm {
public:
    enum : int32_t { kAnswerNone = 0, kAnswerNo = 1, kAnswerYes = 2 };

    // On the context's root window; starts inactive and hidden. Label types: 0 "ＹＥＳ"/"ＮＯ",
    // 1 "はい"/"いいえ", 2 "YES"/"NO", 3-6 the framework's label pairs 0-3, others none.
    ZQTestModeForm_YesNo(ZQTestModeContext* context, const char* const* messages, int32_t lineCount,
                         int32_t initialChoice, int32_t labelType);
    int32_t step(ZQTestModeContext* context, ZQTestModeInput* input) override;

    ZQTestModeWindowList* getMessageList() const { return mMessages; }
    ZQTestModeWindowList* getChoiceList() const { return mChoices; }

protected:
    ZQTestModeWindowList* mMessages;
    ZQTestModeWindowList* mChoices;
    int32_t mInitialChoice;
};

class ZQTestModeForm_ProcYesNo : public ZQTestModeForm_YesNo {
public:
    enum : int32_t { kPhaseAsking = 0, kPhaseRunning = 1, kPhaseSucceeded = 2, kPhaseFailed = 3 };
    enum : int32_t { kProcRunning = 0, kProcFailed = 1, kProcSucceeded = 2 };
    enum : int32_t { kTextsSucceeded = 0, kTextsFailed = 1, kTextsProgress = 2 };

    ZQTestModeForm_ProcYesNo(ZQTestModeContext* context, const char* const* messages,
                             int32_t lineCount, int32_t resultLineCount, int32_t initialChoice,
                             int32_t labelType);
    int32_t step(ZQTestModeContext* context, ZQTestModeInput* input) override;
    // 0 while running, 2 success, 1 failure; polled every frame after a yes.
    virtual int32_t runProcedure(ZQTestModeInput* input) = 0;
    virtual void setResultTexts(int32_t kind, ZQTestModeWindowList* list) = 0;
    virtual int32_t ask(ZQTestModeContext* context, ZQTestModeInput* input);
    virtual int32_t showSucceeded(ZQTestModeContext* context, ZQTestModeInput* input);
    virtual int32_t showFailed(ZQTestModeContext* context, ZQTestModeInput* input);
    virtual int32_t waitAcknowledge(ZQTestModeInput* input, ZQTestModeWindowList* list);

    int32_t getPhase() const { return mPhase; }
    ZQTestModeWindowList* getResultList() const { return mResults; }

protected:
    int32_t mPhase = kPhaseAsking;
    ZQTestModeWindowList* mResults;
};

}  // namespace zq
