/*
 * Gives the job object its class record, defaulted lifetime functions and two registered words,
 * which the property list reaches through pointers into the object.
 */
#include "engine/model/chain/coprocessor_object.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(CoprocessorObject, JxObject, 0);

CoprocessorObject::CoprocessorObject() = default;

CoprocessorObject::~CoprocessorObject() = default;

void CoprocessorObject::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mBehavior", kJxPropU32, &mBehavior, 0);
    list->addVariable(this, "mSizeLS", kJxPropU32, &mSizeLS, 0x1);
}
