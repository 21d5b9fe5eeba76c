/*
 * Registers the fields of both parameter classes with a property list: the shape's own fields are
 * bracketed by page markers, while the group's filter registers itself under the labels passed in.
 */
#include "engine/collision/node/scr_geometry_param.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(nCollision::cScrGeometryParam, JxObject, 0);
JX_DEFINE_CLASS(nCollision::cScrGeometryGroupParam, JxObject, 0);

namespace nCollision {

void cScrGeometryParam::registerProperties(JxPropertyList* list) {
    list->addMarker("AddonListUI", kJxPropPageBegin, 0x0002);
    // The trailing spaces are part of the label, so trimming them changes the registered name.
    list->addVariable(this, "属性       ", kJxPropU32, &mAttribute, 0);
    list->addVariable(this, "ユーザ属性0", kJxPropU32, &mUserAttribute[0], 0);
    list->addVariable(this, "ユーザ属性1", kJxPropU32, &mUserAttribute[1], 0);
    list->addVariable(this, "ユーザ属性2", kJxPropU32, &mUserAttribute[2], 0);
    list->addVariable(this, "ユーザ属性3", kJxPropU32, &mUserAttribute[3], 0);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

void cScrGeometryGroupParam::registerProperties(JxPropertyList* list) {
    mFilter.registerFilterProperties(list, nullptr, "属性", "グループ", "グループインデックス");
}

}  // namespace nCollision
