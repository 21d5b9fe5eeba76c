// sCollision::Collider: the collision system's node-against-node stage. This holds what the
// collision system itself sets and reads of it: the group count it is set up with, the page
// counter and the disabled switch that clearing the system sets and mark clearing clears.
// The node lists and the per-frame run are not here yet.
#pragma once

#include <cstdint>

#include "engine/collision/system/collision_system.h"

class sCollision::Collider : public JxObject {
    JX_DECLARE_CLASS(Collider)
public:
    Collider() = default;
    ~Collider() override = default;
    Collider(const Collider&) = delete;
    Collider& operator=(const Collider&) = delete;

    // Takes `groups` groups (at most 32: bit i of a group mask selects group i).
    void setup(uint32_t groups) { mGroupCount = groups < 32 ? groups : 32; }
    uint32_t getGroupCount() const { return mGroupCount; }
    // Empties every node list (none are kept yet).
    void clearAll() {}
    // Clears the group-tree mark of every node list (none are kept yet), then the disabled
    // switch.
    void clearMarks() { mDisabled = 0; }

    uint32_t mPage = 0;
    uint32_t mPageNum = 2;
    uint8_t mDisabled = 0;

private:
    uint32_t mGroupCount = 0;
};
