/*
 * Chooses the request for a hit and posts it at a joint. play asks select for an entry, then the
 * sound system for the joint's matrix, and gives up at the first step that yields nothing. select
 * reads only the held resource and changes nothing.
 */
#include "engine/sound/hit_sound_table.h"

#include "engine/sound/sound_request.h"
#include "engine/sound/sound_system.h"

cHitSoundTable::~cHitSoundTable() {
    if (mpSoundResource && mHoldsReference) mpSoundResource->release();
    mpSoundResource = nullptr;
}

void cHitSoundTable::setResource(rSoundPhysicsSoftBody* resource) {
    // Setting the held resource again must stop here, as the release below could drop its last
    // reference before addRef runs.
    if (!resource || resource == mpSoundResource) return;
    // Only a reference the table took is given back (none is taken without a resource manager).
    if (mpSoundResource && mHoldsReference) mpSoundResource->release();
    mpSoundResource = resource;
    mHoldsReference = resource->addRef();
}

const rSoundPhysicsSoftBody::cSoundPhysicsRequestData* cHitSoundTable::select(uint32_t attribute,
                                                                               float strength) const {
    if (!mpSoundResource || attribute > 63) return nullptr;
    rSoundPhysicsSoftBody& r = *mpSoundResource;
    const int32_t group = r.convertId(attribute);
    const uint32_t count = r.getData().getLength();
    if (count == 0) return nullptr;
    const int32_t first = group < 0 ? -1 : r.findFirst(uint32_t(group));
    if (first < 0 || uint32_t(first) >= count) return nullptr;
    for (uint32_t i = uint32_t(first); i < count; ++i) {
        const rSoundPhysicsSoftBody::cSoundPhysicsRequestData* e = r.getData().at(i);
        // A group's entries lie next to each other, so the first entry of another group ends the
        // search.
        if (!e || int32_t(e->mId) != group) return nullptr;
        // With thresholds 10, 5 and 1, a strength of 7 passes over 10 and takes 5. If that entry
        // has no request, weaker ones are not tried.
        if (e->mDistance <= strength) return e->mRequest.mpRequest ? e : nullptr;
    }
    return nullptr;
}

bool cHitSoundTable::play(uint32_t attribute, float strength, cUnit* unit, int32_t joint, int32_t handle) {
    if (!unit) return false;
    const rSoundPhysicsSoftBody::cSoundPhysicsRequestData* e = select(attribute, strength);
    sSound* sound = sSound::getInstance();
    if (!e || !sound) return false;
    JxMatrix44 m;
    if (!sound->getJointMatrix(unit, joint, &m)) return false;
    const float position[5] = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3], 0.0f};
    sound->playRequestAt(e->mRequest.mpRequest, int32_t(e->mRequest.mReqNo), handle, position);
    return true;
}
