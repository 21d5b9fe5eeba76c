/*
 * Publishes a vertex's fields through a property list, with the instance's own mask deciding which
 * groups appear.
 */
#include "engine/render/primitive_vertex.h"

#include "engine/core/property_list.h"

namespace nPrim {

JX_DEFINE_CLASS(PrimVertex, JxObject, 0);

void PrimVertex::registerProperties(JxPropertyList* list) {
    // A mask of 0x21 adds mPos, mTexCoordU and mTexCoordV, in that order. Bits above 0x80 are not
    // tested here.
    const uint32_t m = mPropertyMask;
    if (m & 0x01) list->addVariable(this, "mPos", kJxPropFloat3, mPos, 0);
    if (m & 0x02) list->addVariable(this, "mColor", kJxPropColor, &mColor, 0);
    if (m & 0x04) list->addVariable(this, "mScale", kJxPropF32, &mScale, 0);
    if (m & 0x08) list->addVariable(this, "mHdrIntensity", kJxPropU32, &mHdrIntensity, 0);
    if (m & 0x10) list->addVariable(this, "mBinormal", kJxPropU32, &mBinormal, 0);
    // One bit covers both coordinates, so they appear or stay out together.
    if (m & 0x20) {
        list->addVariable(this, "mTexCoordU", kJxPropF32, &mTexCoordU, 0);
        list->addVariable(this, "mTexCoordV", kJxPropF32, &mTexCoordV, 0);
    }
    if (m & 0x40) list->addVariable(this, "mNormal", kJxPropVector3, mNormal, 0);
    if (m & 0x80) list->addVariable(this, "mTangent", kJxPropVector3, mTangent, 0);
}

}  // namespace nPrim
