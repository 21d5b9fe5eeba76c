// nCollision::cScrCommonFilter: the scroll type and the single scroll group (one bit, with its
// index) of a static-collision object, with their editable properties.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

namespace nCollision {

class cScrCommonFilter : public JxObject {
    JX_DECLARE_CLASS(cScrCommonFilter)
public:
    cScrCommonFilter() = default;

    // Keeps the lowest set bit of the mask (bit 0 for a zero mask) and its index.
    void setGroupMask(uint32_t mask);
    // Stores the index as given; the mask is 1 << index for 0-31, else 1.
    void setGroupIndex(uint8_t index);

    // "mScrType", "ScrGroup" and "ScrGroup(Index)".
    void registerProperties(JxPropertyList* list) override;
    // The same three under the caller's names; the second argument is not used.
    void registerFilterProperties(JxPropertyList* list, void* unused, const char* typeName,
                                  const char* groupName, const char* indexName);

    uint32_t mScrType = 0xffffffffu;
    uint32_t mScrGroup = 1;
    uint8_t mScrGroupIndex = 0;
};

}  // namespace nCollision
