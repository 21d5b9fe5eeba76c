/*
 * Keeps a scroll group as both a one-bit mask and a bit index, and offers both forms to the
 * property list. Either setter rewrites both fields, so the last write decides the pair.
 */
#include "engine/collision/scroll/common_filter.h"

#include <bit>

#include "engine/core/property_list.h"

using nCollision::cScrCommonFilter;

JX_DEFINE_CLASS(nCollision::cScrCommonFilter, JxObject, 0);

namespace {

uint32_t getGroup(void* owner) {
    return static_cast<cScrCommonFilter*>(owner)->mScrGroup;
}
void setGroup(void* owner, uint32_t mask) {
    static_cast<cScrCommonFilter*>(owner)->setGroupMask(mask);
}
uint8_t getGroupIndex(void* owner) {
    return static_cast<cScrCommonFilter*>(owner)->mScrGroupIndex;
}
void setGroupIndex(void* owner, uint8_t index) {
    static_cast<cScrCommonFilter*>(owner)->setGroupIndex(index);
}

}  // namespace

void cScrCommonFilter::setGroupMask(uint32_t mask) {
    // Mask 12 (binary 1100) has its lowest set bit at 2, giving group 4 and index 2. A zero mask
    // takes 32 here and falls back to group 1, index 0.
    uint32_t i = mask ? uint32_t(std::countr_zero(mask)) : 32;
    mScrGroup = i < 32 ? 1u << i : 1u;
    mScrGroupIndex = i < 32 ? uint8_t(i) : 0;
}

void cScrCommonFilter::setGroupIndex(uint8_t index) {
    mScrGroupIndex = index;
    // The range check keeps the shift defined: index 5 gives 32, while index 40 is stored as 40
    // with mask 1.
    mScrGroup = index < 32 ? 1u << index : 1u;
}

void cScrCommonFilter::registerProperties(JxPropertyList* list) {
    registerFilterProperties(list, nullptr, "mScrType", "ScrGroup", "ScrGroup(Index)");
}

void cScrCommonFilter::registerFilterProperties(JxPropertyList* list, void*, const char* typeName,
                                                const char* groupName, const char* indexName) {
    list->addVariable(this, typeName, kJxPropU32, &mScrType, 0);
    list->addAccessor(this, groupName, kJxPropU32, getGroup, setGroup, 0x81);
    // Inside this member the plain name would find the class's own setGroupIndex, so `::` is
    // needed to reach the free accessor.
    list->addAccessor(this, indexName, kJxPropU8, getGroupIndex, ::setGroupIndex, 0x81);
}
