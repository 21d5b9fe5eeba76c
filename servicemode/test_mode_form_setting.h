// Settings forms: a two-column list (item name, value) over an edited copy of one settings
// record, one item controller per row, and an exit row that leaves the form and, when anything
// changed, asks whether to save (CTestModeForm_Save_Copy). Cancel leaves without a question and
// drops the edits. The system settings, game settings and network setting are built here; the
// sound test and the network test are settings forms too.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "servicemode/test_mode_data.h"
#include "servicemode/test_mode_form_save.h"
#include "servicemode/zq_form.h"

// Controller types.
enum : int32_t { kItemValue = 1, kItemButton = 3, kItemExit = 4 };

// One row's behaviour over a record (the form's edited copy, bytes of the record type).
class ItemController {
public:
    virtual int32_t getType() const = 0;
    virtual ~ItemController() = default;
    virtual bool isEnabled(const void* /*record*/) { return true; }
    virtual void display(zq::ZQTestModeWindowList* /*list*/, int32_t /*row*/,
                         const void* /*record*/) {}
    virtual bool isChanged(const void* /*live*/, const void* /*edited*/) { return false; }
    virtual void onDecide(zq::ZQTestModeContext* /*context*/, void* /*record*/) {}
    virtual void onEnter(zq::ZQTestModeContext* /*context*/) {}
};

class ExitController : public ItemController {
public:
    int32_t getType() const override { return kItemExit; }
};

// Base of action buttons.
class CustomButtonValueController : public ItemController {
public:
    int32_t getType() const override { return kItemButton; }
};

// Item descriptor: a word's range, default and texts.
struct SettingItemDesc {
    int32_t minimum, maximum, step, defaultValue;
    int32_t offset;             // byte offset in the record
    const char* format;         // number items: the value's format (null: "%d")
    const char* valueCategory;  // text items: the category of the value texts
    const char* marker;         // text items: the marker line before them
};

// The descriptor of a record word with its range from `fields`.
SettingItemDesc settingItem(const SettingField* fields, size_t count, int32_t offset,
                            const char* valueCategory, const char* marker,
                            const char* format = nullptr);

// A 32-bit value: a word of the record (record-relative) or a variable of its own.
class ValueController_Integer : public ItemController {
public:
    // A word of the record.
    explicit ValueController_Integer(const SettingItemDesc& desc);
    // A variable outside the record.
    ValueController_Integer(const SettingItemDesc& desc, int32_t* value);

    int32_t getType() const override { return kItemValue; }
    void display(zq::ZQTestModeWindowList* list, int32_t row, const void* record) override;
    bool isChanged(const void* live, const void* edited) override;
    virtual void increment(zq::ZQTestModeContext* context, void* record);
    virtual void decrement(zq::ZQTestModeContext* context, void* record);
    virtual bool isDefault(const void* record);
    virtual void setDefault(void* record);
    virtual bool validate(zq::ZQTestModeContext* /*context*/, int32_t /*oldValue*/,
                          int32_t /*newValue*/) {
        return true;
    }

    int32_t value(const void* record) const;

protected:
    void store(zq::ZQTestModeContext* context, void* record, int32_t newValue);

    int32_t mMinimum, mMaximum, mStep, mDefault;
    const char* mFormat;
    bool mRecordRelative;
    int32_t mOffset = 0;
    int32_t* mAddress = nullptr;
};

// A value shown by name: string (first + value) of a language category.
class ValueController_Integer_String : public ValueController_Integer {
public:
    explicit ValueController_Integer_String(const SettingItemDesc& desc);
    void display(zq::ZQTestModeWindowList* list, int32_t row, const void* record) override;

private:
    int32_t mCategory;
    int32_t mFirst;
};

// Builds the controller of each row.
class ItemControllerFactory {
public:
    virtual ~ItemControllerFactory() = default;
    virtual ItemController* create(int32_t row) const = 0;
};

// The settings form over a record of `size` bytes named `recordName`.
class CTestModeSettingForm : public zq::ZQTestModeSelectForm {
public:
    enum : int32_t { kModeEditing = 0, kModeLeaving = 2, kModeEntering = 3 };

    int32_t step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    void refreshTexts(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    int32_t onDecide(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input,
                     int32_t item) override;
    int32_t onCancel(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    void onValueUp(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input,
                   int32_t item) override;
    void onValueDown(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input,
                     int32_t item) override;
    void onChildEnd(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input, int32_t item,
                    int32_t result) override;
    virtual const char* getExplanationName();
    virtual int32_t getInstructionPosition() { return 0; }

    int32_t getMode() const { return mMode; }
    const void* getEdited() const { return mEdited.data(); }
    ItemController* getController(int32_t row) const;
    CTestModeForm_Save_CopyBase* getSaveForm() const { return mSaveForm; }

protected:
    CTestModeSettingForm(zq::ZQTestModeContext* context, const char* recordName, uint32_t size,
                         const ItemControllerFactory& factory, const char* itemCategory,
                         int32_t itemCount);
    // The save form of the exit rows (made by the record type's template).
    void attachSaveForm(CTestModeForm_Save_CopyBase* form);
    // The live record: the data manager's, or the form's own defaults-less copy without one.
    void* live();
    void refreshRows();

    const char* mRecordName;
    std::vector<uint8_t> mEdited;
    std::vector<uint8_t> mOwnLive;  // stands in for the record without a data manager
    std::vector<std::unique_ptr<ItemController>> mControllers;
    const char* const* mStrings;
    int32_t mStringCount = 0;
    int32_t mMode = kModeEntering;
    CTestModeForm_Save_CopyBase* mSaveForm = nullptr;
};

template <class Holder, class Value>
class CTestModeForm_SettingBase : public CTestModeSettingForm {
public:
    CTestModeForm_SettingBase(zq::ZQTestModeContext* context, const char* recordName,
                              const ItemControllerFactory& factory, const char* itemCategory,
                              int32_t itemCount)
        : CTestModeSettingForm(context, recordName, sizeof(Value), factory, itemCategory,
                               itemCount) {
        for (const auto& c : mControllers) {
            if (c->getType() != kItemExit) continue;
            attachSaveForm(new CTestModeForm_Save_Copy<Holder, Value>(context, recordName));
            break;
        }
    }
};

class CTestModeForm_SystemSetting final
    : public CTestModeForm_SettingBase<CTestModeData_SystemSetting, SYSTEMSETTING_VALUE> {
public:
    explicit CTestModeForm_SystemSetting(zq::ZQTestModeContext* context);
    // The coin row: enabled only while the coin type is 1.
    class LocalItemController_Coin;
};

class CTestModeForm_GameSetting final
    : public CTestModeForm_SettingBase<CTestModeData_GameSetting, GAMESETTING_VALUE> {
public:
    explicit CTestModeForm_GameSetting(zq::ZQTestModeContext* context);
};

class CTestModeForm_NetworkSetting final
    : public CTestModeForm_SettingBase<CTestModeData_SystemSetting, SYSTEMSETTING_VALUE> {
public:
    explicit CTestModeForm_NetworkSetting(zq::ZQTestModeContext* context);
    // The time rows: enabled only while the time window is on.
    class LocalItemController_TimeSetting;
};
