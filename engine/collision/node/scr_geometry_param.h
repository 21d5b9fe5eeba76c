// Scroll-collision parameters that ride as add-ons on a geometry resource's holders and node:
// nCollision::cScrGeometryParam gives one shape a collision attribute and four user attributes;
// nCollision::cScrGeometryGroupParam gives the whole set a scroll type and scroll group. Their
// property labels are the editor's Japanese texts, also the names in serialised documents.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/common_filter.h"
#include "engine/core/type_record.h"

namespace nCollision {

class cScrGeometryParam : public JxObject {
    JX_DECLARE_CLASS(cScrGeometryParam)
public:
    cScrGeometryParam() = default;

    // The "AddonListUI" page with the attribute and the four user attributes.
    void registerProperties(JxPropertyList* list) override;

    uint32_t mAttribute = 0x3FFFFFFFu;
    uint32_t mUserAttribute[4] = {0, 0, 0, 0};
};

class cScrGeometryGroupParam : public JxObject {
    JX_DECLARE_CLASS(cScrGeometryGroupParam)
public:
    cScrGeometryGroupParam() = default;

    // The filter's scroll type, group mask and group index under their labels.
    void registerProperties(JxPropertyList* list) override;

    cScrCommonFilter mFilter;
};

}  // namespace nCollision
