// Walks an object graph through its "class" and "classref" properties, for tests and fuzz
// targets that check what a document load built.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"

namespace object_graph {

// Calls visit(property, child) for every object stored in a "class" or "classref" property
// (each array element) of `root` and of every object it reaches; `property` is the declaring
// record with mIndex set to the element. Each object's properties are walked once.
template <class Visit>
void forEachReference(JxObject* root, Visit&& visit) {
    if (!root) return;
    std::vector<JxObject*> walked{root};
    std::vector<JxObject*> pending{root};
    while (!pending.empty()) {
        JxObject* o = pending.back();
        pending.pop_back();
        JxPropertyList list;
        o->registerProperties(&list);
        for (uint32_t i = 0; JxProperty* r = list.getAt(i); ++i) {
            if (r->mType != kJxPropClassRef && r->mType != kJxPropClass) continue;
            JxProperty p = *r;
            const uint32_t n = p.isArray() ? p.getCount() : 1;
            for (uint32_t e = 0; e < n; ++e) {
                p.mIndex = e;
                JxObject* child = p.getObject();
                if (!child) continue;
                visit(static_cast<const JxProperty&>(p), o, child);
                if (std::find(walked.begin(), walked.end(), child) == walked.end()) {
                    walked.push_back(child);
                    pending.push_back(child);
                }
            }
        }
    }
}

}  // namespace object_graph
