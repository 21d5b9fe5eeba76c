// The confirmation forms through which settings reach the records and the record files: the
// save question of a settings form left with changes, and the factory-setting question of the
// main menu. After a yes each changes the records in memory, writes every record set and shows
// its progress until the writes are done, then the outcome until decide. A write that failed is
// reported; the records in memory keep the new values, and leaving the service mode writes them
// again.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "servicemode/zq_form.h"

// Procedure yes/no form with two message lines, two result lines and the language's yes/no
// labels, whose result texts come in pairs.
class CTestModeForm_ProcYesNo_Wrapper : public zq::ZQTestModeForm_ProcYesNo {
public:
    CTestModeForm_ProcYesNo_Wrapper(zq::ZQTestModeContext* context, const char* const* messages,
                                    int32_t initialChoice);
    void setResultTexts(int32_t kind, zq::ZQTestModeWindowList* list) override;
    int32_t waitAcknowledge(zq::ZQTestModeInput* input, zq::ZQTestModeWindowList* list) override;
    virtual void getSucceededTexts(const char** text1, const char** text2) = 0;
    virtual void getFailedTexts(const char** text1, const char** text2) = 0;
    virtual void getProgressTexts(const char** text1, const char** text2) = 0;
};

class CTestModeForm_Save : public CTestModeForm_ProcYesNo_Wrapper {
public:
    // Frames the progress text stays after the writes are done.
    static constexpr int32_t kProgressFrames = 60;

    CTestModeForm_Save(zq::ZQTestModeContext* context, int32_t initialChoice,
                       const char* categoryName);
    int32_t step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    // Starts the writes, then 0 until every record set is idle for kProgressFrames frames; 2
    // when every write succeeded, 1 when one failed.
    int32_t runProcedure(zq::ZQTestModeInput* input) override;
    void getSucceededTexts(const char** text1, const char** text2) override;
    void getFailedTexts(const char** text1, const char** text2) override;
    void getProgressTexts(const char** text1, const char** text2) override;
    // Changes the records in memory.
    virtual void apply() = 0;
    // Titles of the form; false keeps the current ones.
    virtual bool getTitles(const char** /*text1*/, const char** /*text2*/) { return false; }

protected:
    const char* text(int32_t index) const;

    const char* const* mStrings;
    int32_t mStringCount = 0;
    int32_t mCountdown = 0;
    int32_t mQueued = 0;  // writes queued by the last procedure
};

// Save question of a settings form: the form fills the copy, a yes copies it over the record.
class CTestModeForm_Save_CopyBase : public CTestModeForm_Save {
public:
    CTestModeForm_Save_CopyBase(zq::ZQTestModeContext* context, const char* recordName, void* copy,
                                uint32_t size)
        : CTestModeForm_Save(context, 1, "SAVE"),
          mRecordName(recordName),
          mCopy(copy),
          mSize(size) {}
    void apply() override;
    void setCopy(const void* record) { std::memcpy(mCopy, record, mSize); }

private:
    const char* mRecordName;
    void* mCopy;
    uint32_t mSize;
};

template <class Holder, class Value>
class CTestModeForm_Save_Copy final : public CTestModeForm_Save_CopyBase {
public:
    CTestModeForm_Save_Copy(zq::ZQTestModeContext* context, const char* recordName)
        : CTestModeForm_Save_CopyBase(context, recordName, &mBuffer, sizeof(Value)) {}

private:
    Value mBuffer{};
};

class CTestModeForm_FactorySetting final : public CTestModeForm_Save {
public:
    explicit CTestModeForm_FactorySetting(zq::ZQTestModeContext* context)
        : CTestModeForm_Save(context, 1, "FACTORYSETTING_OTHER") {}
    // Resets the system, game and ranking records, in that order.
    void apply() override;
    bool getTitles(const char** text1, const char** text2) override;
};
