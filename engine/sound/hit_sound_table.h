// cHitSoundTable: what a soft body keeps to sound its hits on collision surfaces. It holds one
// physics sound resource (rSoundPhysicsSoftBody); a hit of a surface attribute number (0-63) at
// some strength picks the attribute's request group, walks that group's entries (strongest
// threshold first) to the first whose threshold the strength reaches, and posts its sound
// request at a joint of the body's unit (the sound system's joint matrix of the unit, its
// translation row).
//
// Game thread.
#pragma once

#include <cstdint>

#include "engine/sound/sound_physics.h"

class cUnit;

class cHitSoundTable {
public:
    cHitSoundTable() = default;
    virtual ~cHitSoundTable();
    cHitSoundTable(const cHitSoundTable&) = delete;
    cHitSoundTable& operator=(const cHitSoundTable&) = delete;

    // Null changes nothing; otherwise the held resource is released and the new one held with a
    // reference of its own.
    void setResource(rSoundPhysicsSoftBody* resource);
    rSoundPhysicsSoftBody* getResource() const { return mpSoundResource; }

    // The entry a hit of this attribute number and strength plays; null for none (no resource,
    // an attribute above 63, a group without entries, a strength below every threshold of its
    // group, or an entry without a sound resource).
    const rSoundPhysicsSoftBody::cSoundPhysicsRequestData* select(uint32_t attribute, float strength) const;
    // Posts the selected entry's request at the unit's joint; nothing without a unit, an entry,
    // a sound system or the joint's matrix. True when a request was posted.
    bool play(uint32_t attribute, float strength, cUnit* unit, int32_t joint, int32_t handle);

private:
    rSoundPhysicsSoftBody* mpSoundResource = nullptr;
    bool mHoldsReference = false;
};
