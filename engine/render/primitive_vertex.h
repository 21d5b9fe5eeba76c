// nPrim::PrimVertex: an editable description of one primitive vertex, published through its
// property list. The property mask (low byte) selects which groups of fields are published.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

namespace nPrim {

class PrimVertex : public JxObject {
    JX_DECLARE_CLASS(PrimVertex)
public:
    // Mask bits: 0 position, 1 colour, 2 scale, 3 HDR intensity, 4 binormal, 5 texture
    // coordinates, 6 normal, 7 tangent.
    explicit PrimVertex(uint32_t propertyMask = 0xFFFFFFFFu) : mPropertyMask(propertyMask) {}
    void registerProperties(JxPropertyList* list) override;

    float mPos[3] = {0, 0, 0};
    uint32_t mColor = 0;
    float mScale = 1.0f;
    uint32_t mHdrIntensity = 256;
    uint32_t mBinormal = 0;
    uint32_t mReserved = 0;  // not published
    float mTexCoordU = 0.0f;
    float mTexCoordV = 0.0f;
    float mNormal[4] = {0, 0, 0, 0};
    float mTangent[4] = {0, 0, 0, 0};
    uint32_t mPropertyMask;
};

}  // namespace nPrim
