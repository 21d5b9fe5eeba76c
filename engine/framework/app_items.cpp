// sApp's settings items: the item class, the table, reading config.ini, and the properties
// and menus built from them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/jx_registry.h"
#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"
#include "engine/framework/app.h"

JX_DEFINE_CLASS(sApp::Item, JxObject, 0);

namespace {

// Ties a section name in config.ini to its bit in an item's mSections. The bits do not rise with
// the table position: SOUNDS has bit 0x04 but stands at index 5, so one must not be computed from
// the other.
struct Section {
    const char* name;
    uint16_t bit;
};
// Table order: the order items are read and listed.
constexpr Section kSections[sApp::kSectionCount] = {
    {"GAME", 0x01},    {"GRAPHICS", 0x02}, {"DISPLAY", 0x08}, {"ETC", 0x10},
    {"DEVELOP", 0x20}, {"SOUNDS", 0x04},   {"CPU", 0x40},     {"JOYPAD", 0x80},
};

// Folds ASCII letters only, without the locale; other bytes must match exactly. The loop stops at
// the shorter text's end, so the last comparison tells a prefix from a match: "ON" against "ONE"
// leaves '\0' against 'E' and gives false.
bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return *a == *b;
}

// The leading decimal integer of a text (blanks, optional sign, digits; 0 when none), clamped
// to the 32-bit range.
int32_t leadingInteger(const char* text) {
    // Parsing in 64 bits leaves room to clamp instead of wrapping. "3000000000" becomes
    // 2147483647, which a normal range check refuses; cut to 32 bits it would turn into
    // -1294967296.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal number of a text (blanks, optional sign, digits with an optional point,
// an optional exponent; 0 when there is none). Hexadecimal numbers, "inf" and "nan" are not
// decimal numbers: of them only leading decimal digits count.
double leadingReal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The number starts after the blanks. From here p moves forward only over characters that
    // belong to a decimal number, and ends just past the last one.
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    for (; isDigit(*p); ++p) digits = true;
    if (*p == '.')
        for (++p; isDigit(*p); ++p) digits = true;
    // A sign or a point alone, as in "-" or ".", is no number.
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        // The exponent is taken only when it has a digit. In "2e+" p stays at the 'e' and the text
        // counts as 2, while "5e-1" is taken whole and gives 0.5.
        if (isDigit(*e)) {
            while (isDigit(*e)) ++e;
            p = e;
        }
    }
    // strtod() reads as far as it can and would accept "0x1p2" or "inf", so it gets a copy of just
    // the scanned part. For "0x1p2" that copy is "0".
    const std::string number(start, p);
    return std::strtod(number.c_str(), nullptr);
}

// Accessor functions of the items' published properties; the owner is the item.
uint32_t itemGetInteger(void* owner) {
    return static_cast<uint32_t>(static_cast<sApp::Item*>(owner)->getInteger());
}
void itemSetInteger(void* owner, uint32_t value) {
    // Writes made through a property pass the same checks as any other call of setInteger(), so a
    // value out of range is dropped here too. The casts keep the bits, so -1 travels as 0xffffffff
    // and comes back as -1.
    static_cast<sApp::Item*>(owner)->setInteger(static_cast<int32_t>(value));
}
uint8_t itemGetBool(void* owner) {
    return static_cast<sApp::Item*>(owner)->getBool() ? 1 : 0;
}
void itemSetBool(void* owner, uint8_t value) {
    static_cast<sApp::Item*>(owner)->setBool(value != 0);
}
float itemGetFloat(void* owner) {
    return static_cast<sApp::Item*>(owner)->getFloat();
}
void itemSetFloat(void* owner, float value) {
    static_cast<sApp::Item*>(owner)->setFloat(value);
}
const char* itemGetChoiceName(void* owner) {
    return static_cast<sApp::Item*>(owner)->getChoiceName();
}
void itemChooseEvent(void* owner, uintptr_t value) {
    // Cuts to 32 bits before turning signed. A choice value of -1 was stored as 0xffffffff, which
    // has to become -1 again where uintptr_t has 64 bits.
    static_cast<sApp::Item*>(owner)->setInteger(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

}  // namespace

// =============================================================================================
// sApp::Item

sApp::Item::Item() : mProperty{}, mMinimumI(0), mMaximumI(0) {}

int32_t sApp::Item::getInteger() const {
    return mProperty.getInteger();
}

bool sApp::Item::getBool() const {
    return mProperty.getU8() != 0;
}

float sApp::Item::getFloat() const {
    return mProperty.getF32();
}

void sApp::Item::setInteger(int32_t value) {
    // A refused value is dropped without a report and the old one stays. An item of kind
    // kRealRange refuses integers altogether, because isValueAllowed() has no case for it.
    if (isValueAllowed(value)) mProperty.setInteger(value);
}

void sApp::Item::setBool(bool value) {
    if (isEnabled()) mProperty.setU8(value ? 1 : 0);
}

void sApp::Item::setFloat(float value) {
    // The type check keeps a float from being written through a property that is bound to another
    // type.
    if (mKind != kRealRange || mProperty.mType != kJxPropF32 || !isEnabled()) return;
    if (!(value >= mMinimumF && value <= mMaximumF)) return;  // NaN is outside too
    mProperty.setF32(value);
}

bool sApp::Item::isValueAllowed(int32_t value) const {
    if (!isEnabled()) return false;
    // The availability function gets the owner stored in the property, not the item, and is asked
    // again on each call, so the set of allowed choices may change at run time.
    uint32_t mask = mAvailability ? mAvailability(mProperty.mpOwner) : 0xffffffffu;
    switch (mKind) {
        // The value must be in the table and its bit must be set in the mask. The bit number is
        // the value modulo 32: value 2 tests bit 2, and -1 tests bit 31, which keeps the shift in
        // range for negative values.
        case kChoice:
            for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i)
                if (mpChoices[i].value == value)
                    return !mAvailability || (mask & (1u << (static_cast<uint32_t>(value) & 31)));
            return false;
        // Here the value is itself a mask, and it must equal one table entry; a combination such
        // as 1 | 4 is refused unless the table lists it. Without an availability function even an
        // entry of value 0 passes, which the mask test alone would refuse.
        case kFlagSet:
            for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i)
                if (mpChoices[i].value == value)
                    return !mAvailability || (mask & static_cast<uint32_t>(value)) != 0;
            return false;
        case kIntRange:
            return value >= mMinimumI && value <= mMaximumI;
        case kSwitch:
            return true;
        default:
            return false;
    }
}

// The table ends at the first entry with a null name. Without a table the count is 0, so the loops
// over the choices do nothing.
uint32_t sApp::Item::getChoiceCount() const {
    uint32_t n = 0;
    if (mpChoices)
        while (mpChoices[n].name) ++n;
    return n;
}

const char* sApp::Item::getChoiceName() const {
    int32_t value = getInteger();
    for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i)
        if (mpChoices[i].value == value) return mpChoices[i].name;
    // Reached when the bound variable holds a value outside the table, since its owner can change
    // it without going through setInteger().
    return "Unknown";
}

void sApp::Item::formatValue(char* buffer, uint32_t size) const {
    if (!buffer || size == 0) return;
    // Leaves an empty text for a kind that has no case below. The snprintf() calls cut to the
    // buffer and end the text with a zero.
    buffer[0] = '\0';
    switch (mKind) {
        case kChoice:
            std::snprintf(buffer, size, "%s", getChoiceName());
            break;
        case kFlagSet: {
            uint32_t value = static_cast<uint32_t>(getInteger());
            std::string text;
            for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i) {
                // Lists the entries that share a bit with the value: with A=1, B=2 and C=4, the
                // value 5 gives "A | C". An entry of value 0 is never listed.
                if ((static_cast<uint32_t>(mpChoices[i].value) & value) == 0) continue;
                if (!text.empty()) text += " | ";
                text += mpChoices[i].name;
            }
            std::snprintf(buffer, size, "%s", text.c_str());
            break;
        }
        case kRealRange:
            std::snprintf(buffer, size, "%f", static_cast<double>(getFloat()));
            break;
        case kIntRange:
            std::snprintf(buffer, size, "%d", getInteger());
            break;
        case kSwitch:
            std::snprintf(buffer, size, "%s", getBool() ? "ON" : "OFF");
            break;
        default:
            break;
    }
}

// Turns text into a value and hands it to the setters, which decide whether it is taken. Null text
// changes nothing.
void sApp::Item::parseValue(const char* text) {
    if (!text) return;
    switch (mKind) {
        case kChoice:
        case kFlagSet:
            // The whole text must match one name, so "A | C" as written by formatValue() matches
            // neither A nor C and leaves the flags as they are.
            for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i) {
                if (equalsNoCase(mpChoices[i].name, text)) {
                    setInteger(mpChoices[i].value);
                    return;
                }
            }
            break;
        case kRealRange:
            setFloat(static_cast<float>(leadingReal(text)));
            break;
        case kIntRange:
            setInteger(leadingInteger(text));
            break;
        // Words are tried first; other text counts as a number, so "7" switches on and "maybe",
        // having no digits, switches off.
        case kSwitch:
            if (equalsNoCase(text, "ON") || equalsNoCase(text, "TRUE"))
                setBool(true);
            else if (equalsNoCase(text, "OFF") || equalsNoCase(text, "FALSE"))
                setBool(false);
            else
                setBool(leadingInteger(text) != 0);
            break;
        default:
            break;
    }
}

// Publishes the value under the item's name with the item as owner, so the list must not be used
// after the item is deleted.
void sApp::Item::registerProperties(JxPropertyList* list) {
    switch (mKind) {
        case kRealRange:
            list->addAccessor(this, getName(), kJxPropF32, &itemGetFloat, &itemSetFloat, 0);
            break;
        case kSwitch:
            list->addAccessor(this, getName(), kJxPropBool, &itemGetBool, &itemSetBool, 0);
            break;
        case kChoice:
        case kFlagSet:
        case kIntRange:
            list->addAccessor(this, getName(), kJxPropS32, &itemGetInteger, &itemSetInteger, 0);
            break;
        default:
            break;
    }
}

// A choice item becomes a page holding its current name and one event per choice; the other kinds
// are published as plain properties.
void sApp::Item::addMenuItems(JxPropertyList* list) {
    if (mKind != kChoice) {
        registerProperties(list);
        return;
    }
    constexpr uint16_t kReadOnly = 1;
    list->addMarker(getName(), kJxPropPageBegin);
    list->addAccessor(this, getName(), kJxPropCString, &itemGetChoiceName, nullptr, kReadOnly);
    for (uint32_t i = 0, n = getChoiceCount(); i < n; ++i) {
        // The event has no variable behind it. It carries the choice value as unsigned 32 bits,
        // and the function that applies it goes into mGetter.
        JxProperty event;
        event.initVariable(this, kJxPropEvent32, mpChoices[i].name, nullptr, kJxPropAttrNoSave,
                           static_cast<uint32_t>(mpChoices[i].value));
        event.mGetter = jxPropertyFn(&itemChooseEvent);
        list->addProperty(event);
    }
    list->addMarker("", kJxPropPageEnd);
}

// =============================================================================================
// Settings items

sApp::Item* sApp::addItem() {
    if (mItemCount >= kMaxItems) return nullptr;
    Item* item = new Item();
    if (!item) return nullptr;
    mpItems[mItemCount++] = item;
    return item;
}

namespace {
// The item's value from its key in one section, with its current value as the default.
void readItemSection(sApp::Item* item, const Section& section) {
    char text[256];
    item->formatValue(text, sizeof(text));
    // The current value is the default, so a missing key changes nothing: an integer item holding
    // 5 offers "5" and parses it back to 5.
    JxString value = getRegistry().getString(section.name, item->getName(), text);
    item->parseValue(value.c_str());
}
}  // namespace

// An item in several sections is read once for each, in table order, and the last accepted value
// stays.
void sApp::readItem(Item* item, uint16_t mask) {
    for (const Section& section : kSections)
        if ((mask & section.bit) && (item->mSections & section.bit)) readItemSection(item, section);
}

void sApp::readItems(uint16_t mask) {
    // Sections form the outer loop, so one section is finished for all items before the next one
    // starts. With Count=2 in GAME and Count=3 in CPU, the result is 3.
    for (const Section& section : kSections) {
        if (!(mask & section.bit)) continue;
        for (uint32_t i = 0; i < mItemCount; ++i)
            if (mpItems[i]->mSections & section.bit) readItemSection(mpItems[i], section);
    }
    // Only this exact mask marks the settings as read; a partial read leaves later registrations
    // waiting for a full one.
    if (mask == 0xffff) mItemsRead = true;
}

// Clearing mItemsRead lets items be registered anew without being read at once. Properties
// published from these items keep pointers to them and must be dropped first.
void sApp::deleteItems() {
    for (uint32_t i = 0; i < mItemCount; ++i) {
        delete mpItems[i];
        mpItems[i] = nullptr;
    }
    mItemCount = 0;
    mItemsRead = false;
}

// Fills the fields that all kinds share; the item is already counted in the table. The caller then
// sets the choices or limits and calls finishItem() last, because reading checks the value against
// them. Returns null when the table is full.
sApp::Item* sApp::beginItem(uint16_t sections, uint8_t kind, const JxProperty& property,
                            EnableFn enable, uint8_t flag) {
    Item* item = addItem();
    if (!item) return nullptr;
    item->mSections = sections;
    item->mKind = kind;
    item->mFlag = flag;
    item->mProperty = property;
    item->mEnable = enable;
    return item;
}

// Items registered after the settings were read take their value at once.
bool sApp::finishItem(Item* item) {
    if (mItemsRead) readItem(item, 0xffff);
    return true;
}

bool sApp::registerOption(uint16_t sections, const JxProperty& property, const Choice* choices,
                          AvailabilityFn availability, EnableFn enable, uint8_t flag) {
    Item* item = beginItem(sections, Item::kChoice, property, enable, flag);
    if (!item) return false;
    item->mpChoices = choices;
    item->mAvailability = availability;
    return finishItem(item);
}

bool sApp::registerFloatOption(uint16_t sections, const JxProperty& property, float minimum,
                               float maximum, EnableFn enable, uint8_t flag) {
    Item* item = beginItem(sections, Item::kRealRange, property, enable, flag);
    if (!item) return false;
    item->mMinimumF = minimum;
    item->mMaximumF = maximum;
    return finishItem(item);
}

bool sApp::registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                             int32_t maximum, EnableFn enable, uint8_t flag) {
    Item* item = beginItem(sections, Item::kIntRange, property, enable, flag);
    if (!item) return false;
    item->mMinimumI = minimum;
    item->mMaximumI = maximum;
    return finishItem(item);
}

bool sApp::registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                             int32_t maximum) {
    return registerIntOption(sections, property, minimum, maximum, nullptr, 0);
}

// A switch has no choices or limits, so this does the steps of beginItem() and finishItem()
// itself; a change to those two must be repeated here.
bool sApp::registerBoolOption(uint16_t sections, const JxProperty& property, EnableFn enable,
                              uint8_t flag) {
    Item* item = addItem();
    if (!item) return false;
    item->mSections = sections;
    item->mKind = Item::kSwitch;
    item->mFlag = flag;
    item->mProperty = property;
    item->mEnable = enable;
    if (mItemsRead) readItem(item, 0xffff);
    return true;
}

// Captions are stored by table position. Mask 0x0a holds 0x02 and 0x08, so it sets indexes 1 and
// 2. Null text clears the caption, and long text is cut to kCaptionSize - 1 characters.
void sApp::setSectionCaption(uint16_t mask, const char* text) {
    for (uint32_t i = 0; i < kSectionCount; ++i) {
        if (!(mask & kSections[i].bit)) continue;
        std::snprintf(mSectionCaptions[i], kCaptionSize, "%s", text ? text : "");
    }
}

const char* sApp::getSectionCaption(uint32_t sectionIndex) const {
    return sectionIndex < kSectionCount ? mSectionCaptions[sectionIndex] : "";
}

void sApp::refreshSection(uint16_t) {}

// The index is a position in kSections, as for the captions; past the end this gives "" and
// getSectionBit() gives 0.
const char* sApp::getSectionName(uint32_t index) {
    return index < kSectionCount ? kSections[index].name : "";
}

uint16_t sApp::getSectionBit(uint32_t index) {
    return index < kSectionCount ? kSections[index].bit : 0;
}

// =============================================================================================
// Properties and menus

void sApp::registerProperties(JxPropertyList* list) {
    list->addMarker("Settings", kJxPropPageBegin);
    for (const Section& section : kSections) {
        bool any = false;
        // Stops at the first item of the section; a section without items gets no heading.
        for (uint32_t i = 0; i < mItemCount && !any; ++i) any = mpItems[i]->mSections & section.bit;
        if (!any) continue;
        if (JxProperty* group = list->addMarker(section.name, kJxPropGroup)) group->mAttr = 6;
        // An item in two sections is published under both headings, and both properties reach the
        // same value.
        for (uint32_t i = 0; i < mItemCount; ++i)
            if (mpItems[i]->mSections & section.bit) mpItems[i]->registerProperties(list);
    }
    list->addMarker("Windows", kJxPropGroup);
    // These two are bound straight to the members, so writes to them skip the item checks.
    list->addVariable(this, "mLanguage", kJxPropS32, &mLanguage, 0);
    list->addVariable(this, "mBackgroundMove", kJxPropBool, &mBackgroundMove, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("", kJxPropPageEnd);
}

// Builds the same tree as registerProperties(), but with a page for each section that has items.
// Choice items open a page of their own inside it, so each begin marker needs its end marker.
void sApp::addMenuItems(JxPropertyList* list) {
    list->addMarker("Settings", kJxPropPageBegin);
    for (const Section& section : kSections) {
        bool any = false;
        for (uint32_t i = 0; i < mItemCount && !any; ++i) any = mpItems[i]->mSections & section.bit;
        if (!any) continue;
        list->addMarker(section.name, kJxPropPageBegin);
        for (uint32_t i = 0; i < mItemCount; ++i)
            if (mpItems[i]->mSections & section.bit) mpItems[i]->addMenuItems(list);
        list->addMarker("", kJxPropPageEnd);
    }
    list->addMarker("", kJxPropPageEnd);
}
