// Resources a viewer scene looks up by path and holds until it goes, and a joint's position.
#pragma once

#include <cstddef>

#include "engine/core/type_record.h"
#include "engine/framework/resource.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_unit.h"

template <size_t N>
class ViewerHeldResources {
public:
    ViewerHeldResources() = default;
    ViewerHeldResources(const ViewerHeldResources&) = delete;
    ViewerHeldResources& operator=(const ViewerHeldResources&) = delete;
    ~ViewerHeldResources() { releaseAll(); }

    // The resource at `path` as a `type`: held (one reference) whether or not it loaded, and
    // given back only when it loaded, is good and is of that type.
    cResource* take(JxDTI* type, const char* path) {
        sResource* resources = sResource::getInstance();
        cResource* r = resources ? resources->getResource(type, path, 1) : nullptr;
        if (!r) return nullptr;
        for (cResource*& held : mHeld) {
            if (!held) {
                held = r;
                break;
            }
        }
        return r->isLoaded() && r->isGood() && r->getDTI()->isKindOf(type) ? r : nullptr;
    }
    // Drops every reference held (the scene calls it once its units have let go of them).
    void releaseAll() {
        for (cResource*& r : mHeld) {
            if (r) r->release();
            r = nullptr;
        }
    }

private:
    cResource* mHeld[N] = {};
};

// Where joint `no` of `m` is in the world; the origin when the model has no such joint.
inline JxVector3 viewerJointPosition(uModel& m, uint32_t no) {
    uModel::Joint* j = m.findJoint(no);
    if (!j) return {0, 0, 0, 0};
    return {j->mWorldMat.m[3][0], j->mWorldMat.m[3][1], j->mWorldMat.m[3][2], 0};
}
