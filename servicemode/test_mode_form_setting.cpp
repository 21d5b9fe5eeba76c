/*
 * Builds the list forms in which an operator edits one settings record, working on a byte copy
 * rather than on the record itself. Entering a form copies the live record into the edit buffer;
 * value up and value down then change that buffer through the row's controller, and the row texts,
 * colours and selectability are redrawn from it. Deciding on an exit row compares the buffer with
 * the live record and either leaves or hands the buffer to the save form and opens its question.
 * The factories near the end decide which record word each row edits, so their row order has to
 * match the language file's item and instruction texts.
 */
#include "servicemode/test_mode_form_setting.h"

#include <cstring>

#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"

namespace {

// Red, green, blue, alpha.
constexpr zq::ZQTestModeColour kYellow = {1, 1, 0, 1};
constexpr zq::ZQTestModeColour kWhite = {1, 1, 1, 1};

}  // namespace

// Looks the word up by its byte offset. Without a matching field the descriptor keeps the range 0
// to 0 with step 1, so a value of 0 stays 0 in both directions: 0 + 1 passes the maximum and wraps
// by a width of 0.
SettingItemDesc settingItem(const SettingField* fields, size_t count, int32_t offset,
                            const char* valueCategory, const char* marker, const char* format) {
    SettingItemDesc d{0, 0, 1, 0, offset, format, valueCategory, marker};
    if (const SettingField* f = findSettingField(fields, count, offset)) {
        d.minimum = f->minimum;
        d.maximum = f->maximum;
        d.step = f->step;
        d.defaultValue = f->defaultValue;
    }
    return d;
}

// --- Value controllers -----------------------------------------------------------------------

ValueController_Integer::ValueController_Integer(const SettingItemDesc& desc)
    : mMinimum(desc.minimum),
      mMaximum(desc.maximum),
      mStep(desc.step),
      mDefault(desc.defaultValue),
      mFormat(desc.format),
      mRecordRelative(true),
      mOffset(desc.offset) {}

// The controller keeps the pointer, so the variable must outlive it. The descriptor's offset is
// ignored here, and the record passed to the other methods is not read.
ValueController_Integer::ValueController_Integer(const SettingItemDesc& desc, int32_t* value)
    : mMinimum(desc.minimum),
      mMaximum(desc.maximum),
      mStep(desc.step),
      mDefault(desc.defaultValue),
      mFormat(desc.format),
      mRecordRelative(false),
      mAddress(value) {}

// A null record or a null variable reads as 0.
int32_t ValueController_Integer::value(const void* record) const {
    if (!mRecordRelative) return mAddress ? *mAddress : 0;
    return record ? recordWord(record, mOffset) : 0;
}

// The path by which increment and decrement write. validate sees the old and the new value first,
// and a false from an override leaves the value untouched; setDefault does not pass through here.
void ValueController_Integer::store(zq::ZQTestModeContext* context, void* record,
                                    int32_t newValue) {
    const int32_t old = value(record);
    if (!validate(context, old, newValue)) return;
    if (!mRecordRelative) {
        if (mAddress) *mAddress = newValue;
    } else if (record) {
        recordWord(record, mOffset) = newValue;
    }
}

// Past the maximum the value moves back by the width of the range. With 0 to 55 in steps of 5, 55
// gives 60, which wraps to 55 - 55 = 0. The result is not clamped: 53 gives 58 and then -2, which
// the tests expect. The sums are 64-bit so that a value near the 32-bit limits cannot overflow
// before the comparison.
void ValueController_Integer::increment(zq::ZQTestModeContext* context, void* record) {
    const int32_t v = value(record);
    int64_t next = int64_t(v) + mStep;
    if (next > mMaximum) next = int64_t(v) - (int64_t(mMaximum) - mMinimum);
    store(context, record, int32_t(next));
}

// Mirror of increment: with 0 to 55 in steps of 5, 0 gives -5, which wraps to 0 + 55 = 55.
void ValueController_Integer::decrement(zq::ZQTestModeContext* context, void* record) {
    const int32_t v = value(record);
    int64_t next = int64_t(v) - mStep;
    if (next < mMinimum) next = int64_t(v) + (int64_t(mMaximum) - mMinimum);
    store(context, record, int32_t(next));
}

bool ValueController_Integer::isDefault(const void* record) {
    return value(record) == mDefault;
}

void ValueController_Integer::setDefault(void* record) {
    if (!mRecordRelative) {
        if (mAddress) *mAddress = mDefault;
    } else if (record) {
        recordWord(record, mOffset) = mDefault;
    }
}

void ValueController_Integer::display(zq::ZQTestModeWindowList* list, int32_t row,
                                      const void* record) {
    list->setCellTextF(row, 1, mFormat ? mFormat : "%d", value(record));
}

// A variable outside the record never counts as a change, so altering it does not bring up the
// save question.
bool ValueController_Integer::isChanged(const void* live, const void* edited) {
    return mRecordRelative && value(live) != value(edited);
}

ValueController_Integer_String::ValueController_Integer_String(const SettingItemDesc& desc)
    : ValueController_Integer(desc) {
    mCategory = findCategory(desc.valueCategory);
    // The value names follow their marker line directly. With the marker at index 4, mFirst is 5
    // and value 2 shows string 7.
    mFirst = findString(mCategory, desc.marker) + 1;  // a missing marker: value v shows string v
}

void ValueController_Integer_String::display(zq::ZQTestModeWindowList* list, int32_t row,
                                             const void* record) {
    int32_t count = 0;
    const char* const* strings = getCategory(mCategory, &count);
    // Summed in 64 bits and checked against both ends, so a value without a name leaves the cell's
    // text as it is.
    const int64_t index = int64_t(mFirst) + value(record);
    if (strings && index >= 0 && index < count) list->setCellText(row, 1, strings[index]);
}

// --- Settings form ---------------------------------------------------------------------------

CTestModeSettingForm::CTestModeSettingForm(zq::ZQTestModeContext* context, const char* recordName,
                                           uint32_t size, const ItemControllerFactory& factory,
                                           const char* itemCategory, int32_t itemCount)
    : ZQTestModeSelectForm(context, context->getRootWindow(), itemCount, 2, 0),
      mRecordName(recordName),
      mEdited(size),
      mOwnLive(size) {
    // live() reads mRecordName and mOwnLive, so this has to run after the members are initialised.
    // The record must hold at least size bytes.
    std::memcpy(mEdited.data(), live(), size);
    // The form owns the controllers. The factory is used only during construction, which is why
    // the derived forms can pass a temporary.
    for (int32_t i = 0; i < itemCount; ++i) mControllers.emplace_back(factory.create(i));
    setState(false, false);
    fillListFromCategory(mList, itemCategory, 2);
    mList->layout(-0.7f, 0.05f);
    const int32_t category = findCategory(itemCategory);
    // Titles and instructions are in the category right after the item names, so the order of
    // categories in the language file matters.
    mStrings = category >= 0 ? getCategory(category + 1, &mStringCount) : nullptr;
}

// Looks the record up on each call instead of keeping a pointer. The fallback buffer starts as
// zeros.
void* CTestModeSettingForm::live() {
    void* record = getRecord(mRecordName);
    return record ? record : mOwnLive.data();
}

// Makes the save form the child of each exit row; the base class's onDecide later opens the child
// of the chosen row.
void CTestModeSettingForm::attachSaveForm(CTestModeForm_Save_CopyBase* form) {
    mSaveForm = form;
    for (int32_t i = 0; i < mItemCount; ++i)
        if (mControllers[size_t(i)] && mControllers[size_t(i)]->getType() == kItemExit)
            setChild(i, form);
}

ItemController* CTestModeSettingForm::getController(int32_t row) const {
    return row >= 0 && row < mItemCount ? mControllers[size_t(row)].get() : nullptr;
}

// One value row is enough to choose the explanation that covers changing values.
const char* CTestModeSettingForm::getExplanationName() {
    for (const auto& c : mControllers)
        if (c && c->getType() == kItemValue) return "VALUE_SELECTION";
    return "SELECTION";
}

int32_t CTestModeSettingForm::step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) {
    if (mMode == kModeEntering) {
        // Copying afresh on each visit discards edits left by a cancel. It also matters because a
        // save replaces the whole record: the system and network forms share one, and a stale copy
        // would undo what the other had saved.
        std::memcpy(mEdited.data(), live(), mEdited.size());
        mList->setState(true, true);
        mList->setCursor(0);
        mMode = kModeEditing;
        for (const auto& c : mControllers)
            if (c) c->onEnter(context);
    } else if (mMode == kModeLeaving) {
        // Set back to entering before the form ends, so that the next visit reloads the record.
        mMode = kModeEntering;
        mList->setState(false, false);
        return 1;
    }
    return ZQTestModeSelectForm::step(context, input);
}

// Everything here is judged on the edited copy, so switching one row can enable or disable another
// before anything is saved.
void CTestModeSettingForm::refreshRows() {
    for (int32_t row = 0; row < mItemCount; ++row) {
        ItemController* c = mControllers[size_t(row)].get();
        if (!c) continue;
        c->display(mList, row, mEdited.data());
        mList->setRowEnabled(row, c->isEnabled(mEdited.data()));
        if (c->getType() == kItemValue) {
            // The cast relies on a rule for new controllers: only classes derived from
            // ValueController_Integer may return kItemValue.
            auto* value = static_cast<ValueController_Integer*>(c);
            mList->setCellColour(row, 1, value->isDefault(mEdited.data()) ? kYellow : kWhite);
        }
    }
}

void CTestModeSettingForm::refreshTexts(zq::ZQTestModeContext*, zq::ZQTestModeInput*) {
    setTitleTexts(categoryString(mStrings, mStringCount, 0),
                  categoryString(mStrings, mStringCount, 1), "", 4);
    setExplanation(getExplanationName(), 2);
    if (mMode != kModeEditing) return;
    refreshRows();
    const int32_t c = mList->getCursor();
    // Strings 0 and 1 are the titles, then come two per row: row 0 uses strings 2 and 3, row 5
    // uses 12 and 13.
    setInstructionTexts(categoryString(mStrings, mStringCount, 2 * c + 2),
                        categoryString(mStrings, mStringCount, 2 * c + 3), 4,
                        getInstructionPosition());
}

void CTestModeSettingForm::onValueUp(zq::ZQTestModeContext* context, zq::ZQTestModeInput*,
                                     int32_t item) {
    ItemController* c = getController(item);
    if (mMode != kModeEditing || !c || c->getType() != kItemValue) return;
    static_cast<ValueController_Integer*>(c)->increment(context, mEdited.data());
}

void CTestModeSettingForm::onValueDown(zq::ZQTestModeContext* context, zq::ZQTestModeInput*,
                                       int32_t item) {
    ItemController* c = getController(item);
    if (mMode != kModeEditing || !c || c->getType() != kItemValue) return;
    static_cast<ValueController_Integer*>(c)->decrement(context, mEdited.data());
}

// Button 1 sends decide together with value up, so on a value row this must neither leave nor open
// anything. The controller's own action runs before the comparison, whether or not a question
// follows.
int32_t CTestModeSettingForm::onDecide(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input,
                                       int32_t item) {
    ItemController* c = getController(item);
    if (mMode != kModeEditing || !c) return 0;
    c->onDecide(context, mEdited.data());
    if (c->getType() != kItemExit) return 0;
    bool changed = false;
    // Compares values rather than remembering key presses: a setting changed and then changed back
    // leaves without a question.
    for (const auto& each : mControllers)
        if (each && each->isChanged(live(), mEdited.data())) changed = true;
    if (!changed || !mSaveForm) {
        mMode = kModeLeaving;
        return 0;
    }
    // The copy must be filled before the base class opens the question, since a yes writes that
    // copy over the record.
    mSaveForm->setCopy(mEdited.data());
    return ZQTestModeSelectForm::onDecide(context, input, item);
}

// Runs the exit rows' action as well, so that whatever belongs to leaving also happens on cancel.
// The mode goes straight to entering because the base class ends the form here, without a further
// step in leaving mode.
int32_t CTestModeSettingForm::onCancel(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) {
    for (const auto& c : mControllers)
        if (c && c->getType() == kItemExit) c->onDecide(context, mEdited.data());
    mMode = kModeEntering;
    mList->setState(false, false);
    return ZQTestModeSelectForm::onCancel(context, input);
}

// The answer is not looked at: after yes or no the next step leaves the form. A child of another
// row returns to editing.
void CTestModeSettingForm::onChildEnd(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input,
                                      int32_t item, int32_t result) {
    ItemController* c = getController(item);
    if (c && c->getType() == kItemExit) mMode = kModeLeaving;
    ZQTestModeSelectForm::onChildEnd(context, input, item, result);
}

// --- System, game and network settings ---------------------------------------------------------

namespace {

SettingItemDesc systemItem(int32_t offset, const char* marker) {
    return settingItem(kSystemSettingFields, kSystemSettingFieldCount, offset,
                       "SYSTEMSETTING_VALUE", marker);
}

}  // namespace

class CTestModeForm_SystemSetting::LocalItemController_Coin final
    : public ValueController_Integer_String {
public:
    using ValueController_Integer_String::ValueController_Integer_String;
    // refreshRows passes the edited copy, so the row opens as soon as the coin type is switched to
    // 1.
    bool isEnabled(const void* record) override { return recordWord(record, kSysCoinType) == 1; }
};

namespace {

// Rows 0 to 4 are values and row 5 is the exit. Rows 3 and 4 take the words at 52 and 48 in that
// order, not in offset order.
class SystemSettingFactory final : public ItemControllerFactory {
public:
    ItemController* create(int32_t row) const override {
        switch (row) {
            case 0:
                return new ValueController_Integer_String(
                    systemItem(kSysCoinType, "[Tag:COIN_TYPE]"));
            case 1:
                return new CTestModeForm_SystemSetting::LocalItemController_Coin(
                    systemItem(kSysCoin, "[Tag:COIN]"));
            case 2:
                return new ValueController_Integer_String(
                    systemItem(kSysCoinShootType, "[Tag:COIN_SHOOT_TYPE]"));
            case 3:
                return new ValueController_Integer_String(systemItem(kSysSwitch52, "[Tag:ONOFF]"));
            case 4:
                return new ValueController_Integer_String(systemItem(kSysSwitch48, "[Tag:ONOFF]"));
            default:
                return new ExitController;
        }
    }
};

class GameSettingFactory final : public ItemControllerFactory {
public:
    ItemController* create(int32_t row) const override {
        // The table index is the row. Both battle number rows share a marker and so show the same
        // names, while editing separate words.
        static constexpr struct {
            int32_t offset;
            const char* marker;
        } kRows[7] = {{kGameDifficulty, "[Tag:DIFFICULTY]"},
                      {kGameDamageLevel, "[Tag:DAMAGE_LEVEL]"},
                      {kGameTimeLimit, "[Tag:TIME_LIMIT]"},
                      {kGameBattleNumber1, "[Tag:BATTLE_NUMBER]"},
                      {kGameBattleNumber2, "[Tag:BATTLE_NUMBER]"},
                      {kGameEventMode, "[Tag:EVENT_MODE]"},
                      {kGameBonusGame, "[Tag:BONUS_GAME]"}};
        if (row < 0 || row >= 7) return new ExitController;
        return new ValueController_Integer_String(
            settingItem(kGameSettingFields, kGameSettingFieldCount, kRows[row].offset,
                        "GAMESETTING_VALUE", kRows[row].marker));
    }
};

}  // namespace

class CTestModeForm_NetworkSetting::LocalItemController_TimeSetting final
    : public ValueController_Integer {
public:
    using ValueController_Integer::ValueController_Integer;
    bool isEnabled(const void* record) override {
        return recordWord(record, kSysTimeWindowOn) != 0;
    }
};

namespace {

class NetworkSettingFactory final : public ItemControllerFactory {
public:
    ItemController* create(int32_t row) const override {
        // Indexed by row - 1, because row 0 is the on/off switch: row 1 edits the start hour, row
        // 5 the notice minutes.
        static constexpr int32_t kTimeWords[5] = {kSysStartHour, kSysStartMinute, kSysEndHour,
                                                  kSysEndMinute, kSysNoticeMinutes};
        if (row == 0)
            return new ValueController_Integer_String(
                settingItem(kSystemSettingFields, kSystemSettingFieldCount, kSysTimeWindowOn,
                            "NETWORKSETTING_VALUE", "[Tag:OnOff]"));
        if (row >= 1 && row <= 5)
            return new CTestModeForm_NetworkSetting::LocalItemController_TimeSetting(
                settingItem(kSystemSettingFields, kSystemSettingFieldCount, kTimeWords[row - 1],
                            nullptr, nullptr, "%d"));
        return new ExitController;
    }
};

}  // namespace

// The count includes the exit row. With 5 instead of 6 the factory would never create an exit
// controller, and the form would have no save question.
CTestModeForm_SystemSetting::CTestModeForm_SystemSetting(zq::ZQTestModeContext* context)
    : CTestModeForm_SettingBase(context, "SYSTEMSETTING", SystemSettingFactory(),
                                "SYSTEMSETTING_ITEM", 6) {}

CTestModeForm_GameSetting::CTestModeForm_GameSetting(zq::ZQTestModeContext* context)
    : CTestModeForm_SettingBase(context, "GAMESETTING", GameSettingFactory(), "GAMESETTING_ITEM",
                                8) {}

// Edits the same record as the system settings form, through other words of it; rows 0 to 5 are
// values and row 6 is the exit.
CTestModeForm_NetworkSetting::CTestModeForm_NetworkSetting(zq::ZQTestModeContext* context)
    : CTestModeForm_SettingBase(context, "SYSTEMSETTING", NetworkSettingFactory(),
                                "NETWORKSETTING_ITEM", 7) {}
