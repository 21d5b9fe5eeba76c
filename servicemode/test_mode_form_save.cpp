/*
 * Asks a yes/no question, then saves the settings records and shows how that went. The texts come
 * from a language category. runProcedure first calls the derived form's apply, which changes the
 * records in memory, then queues the writes and is called again until they are finished. One kind
 * of form copies an edited record back, the other resets the three records.
 */
#include "servicemode/test_mode_form_save.h"

#include "servicemode/test_mode_data.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"

namespace {

// Label type of the language's yes/no pair 0.
constexpr int32_t kLanguageLabels = 3;

// A category that is missing or has fewer than two strings gives two empty ones, so indexes 0 and
// 1 can be read either way.
const char* const* messagesOf(const char* categoryName) {
    int32_t count = 0;
    static const char* const kNone[2] = {"", ""};
    const char* const* strings = getCategoryByName(categoryName, &count);
    return strings && count >= 2 ? strings : kNone;
}

// True when all `queued` writes were queued and succeeded.
bool writesSucceeded(int32_t queued) {
    // With three records registered, a count of 2 queued is a failure whatever the results say.
    // The results are final only once the record I/O is idle.
    zq::ZQDataManager* manager = getDataManager();
    if (!manager || queued < manager->getCount()) return false;
    for (int32_t i = 0; i < manager->getCount(); ++i)
        if (manager->getResult(i) != 0) return false;
    return true;
}

}  // namespace

CTestModeForm_ProcYesNo_Wrapper::CTestModeForm_ProcYesNo_Wrapper(zq::ZQTestModeContext* context,
                                                                 const char* const* messages,
                                                                 int32_t initialChoice)
    : ZQTestModeForm_ProcYesNo(context, messages, 2, 2, initialChoice, kLanguageLabels) {}

void CTestModeForm_ProcYesNo_Wrapper::setResultTexts(int32_t kind, zq::ZQTestModeWindowList* list) {
    const char* text1 = "";
    const char* text2 = "";
    if (kind == kTextsSucceeded)
        getSucceededTexts(&text1, &text2);
    else if (kind == kTextsFailed)
        getFailedTexts(&text1, &text2);
    else if (kind == kTextsProgress)
        getProgressTexts(&text1, &text2);
    // Both cells are written even when empty, which clears the texts of an earlier phase.
    list->setCellText(0, 0, text1);
    list->setCellText(1, 0, text2);
}

int32_t CTestModeForm_ProcYesNo_Wrapper::waitAcknowledge(zq::ZQTestModeInput* input,
                                                         zq::ZQTestModeWindowList* list) {
    setInstructionTexts("", "", 4, 0);
    setExplanation("EXIT_ANY_KEY", 2);
    return ZQTestModeForm_ProcYesNo::waitAcknowledge(input, list);
}

// The base class needs its messages before mStrings is set, so the category is looked up once for
// them and again for the other texts.
CTestModeForm_Save::CTestModeForm_Save(zq::ZQTestModeContext* context, int32_t initialChoice,
                                       const char* categoryName)
    : CTestModeForm_ProcYesNo_Wrapper(context, messagesOf(categoryName), initialChoice) {
    mStrings = getCategoryByName(categoryName, &mStringCount);
}

// Strings used here: 2 progress, 3 success, 4 failure, 5 instruction; the factory reset also takes
// 6 and 7 as titles.
const char* CTestModeForm_Save::text(int32_t index) const {
    return categoryString(mStrings, mStringCount, index);
}

int32_t CTestModeForm_Save::step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) {
    const char* title1 = nullptr;
    const char* title2 = nullptr;
    if (getTitles(&title1, &title2)) setTitleTexts(title1, title2, nullptr, 4);
    setInstructionTexts(text(5), "", 4, 0);
    setExplanation("SELECTION", 2);
    return ZQTestModeForm_ProcYesNo::step(context, input);
}

// mCountdown 0 means not started: that call applies and queues. Later calls count down only while
// the I/O is idle, so the progress text stays for at least kProgressFrames calls; were that 3, the
// third idle call would give the result. The count is then 0 again, ready for another save.
int32_t CTestModeForm_Save::runProcedure(zq::ZQTestModeInput*) {
    setInstructionTexts("", "", 4, 0);
    setExplanation("NULL", 2);
    if (mCountdown == 0) {
        // Must come before saveAllRecords, or the writes would be started without the changes.
        apply();
        mQueued = saveAllRecords();
        mCountdown = kProgressFrames;
        return kProcRunning;
    }
    if (!isRecordIoIdle()) return kProcRunning;
    if (--mCountdown > 0) return kProcRunning;
    mCountdown = 0;
    return writesSucceeded(mQueued) ? kProcSucceeded : kProcFailed;
}

void CTestModeForm_Save::getSucceededTexts(const char** text1, const char** text2) {
    *text1 = text(3);
    *text2 = "";
}

void CTestModeForm_Save::getFailedTexts(const char** text1, const char** text2) {
    *text1 = text(4);
    *text2 = "";
}

void CTestModeForm_Save::getProgressTexts(const char** text1, const char** text2) {
    *text1 = text(2);
    *text2 = "";
}

// mCopy must hold at least mSize bytes. Without a data manager nothing is copied, and
// writesSucceeded then reports the save as failed.
void CTestModeForm_Save_CopyBase::apply() {
    if (void* record = getRecord(mRecordName)) std::memcpy(record, mCopy, mSize);
}

// Changes the records in memory only; runProcedure queues the writes right after.
void CTestModeForm_FactorySetting::apply() {
    resetRecord("SYSTEMSETTING");
    resetRecord("GAMESETTING");
    resetRecord("RANKING");
}

bool CTestModeForm_FactorySetting::getTitles(const char** text1, const char** text2) {
    *text1 = text(6);
    *text2 = text(7);
    // True makes step show these two titles; on false it leaves the title alone.
    return true;
}
