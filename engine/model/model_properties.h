// Property-list helpers shared by the model library's units.
#pragma once

#include "engine/core/property_list.h"

namespace model_props {

// An "event" record: the list's user fires it with the owner.
inline JxProperty* addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback,
                            uint16_t attributes) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, attributes, 0);
    record.mGetter = jxPropertyFn(callback);
    return list->addProperty(record);
}

}  // namespace model_props
