// The static-collision query that ground adjustment of limb ends asks: one segment cast with
// the filter the model gives. The collision system answers it once it is created and
// registers itself here; without one every cast misses.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class cUnit;

struct GroundSegmentQuery {
    uint32_t mGroupMask = 0xffffffffu;
    uint32_t mFilter = 0x3fffffffu;
    uint32_t mAttributeMask = 1;
    cUnit* mpIgnoredOwner = nullptr;
};

struct GroundHit {
    JxVector3 mPoint = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mNormal = {0.0f, 1.0f, 0.0f, 0.0f};
};

class GroundQuery {
public:
    virtual ~GroundQuery() = default;
    // Casts the segment from a to b; bits 0-1 of the result are non-zero on a hit, and `hit`
    // then holds the nearest contact point and its surface normal.
    virtual uint32_t checkSegmentHit(const JxVector3& a, const JxVector3& b, const GroundSegmentQuery& query,
                                     GroundHit* hit) = 0;
};

// The query of the running collision system, or null.
GroundQuery* getGroundQuery();
// Installs (or with null removes) the collision system's query.
void setGroundQuery(GroundQuery* query);
