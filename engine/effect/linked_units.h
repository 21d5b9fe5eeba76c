// The units that the unit-feeding generators drive, one per particle, as those generators see
// them: the wind units of the grass system that force particles steer, and the synchronised
// adhesion decals that adhesion particles lay onto the collision surfaces.
//
// Both classes are the faces their subsystems' units take: the grass system's point, direction
// and line winds derive from uLinkedWind, its synchronised adhesion unit from uLinkedAdhesion.
// Until those units exist, createLinkedUnit (particle_generator_family.h) makes none, and the
// particles that would drive them are freed at once.
//
// Threads: written by the generator on the thread that moves the owner effect; the unit reads
// its fields in its own update.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/adhesion_unit.h"
#include "engine/effect/particle_point_chain.h"
#include "engine/framework/unit.h"

class cResource;
class uEffect;

// What a force particle writes into its wind unit every frame.
class uLinkedWind : public cUnit {
public:
    uLinkedWind() = default;
    // Drops the reference to the wind parameter resource.
    ~uLinkedWind() override;

    // Releases the current wind parameter resource, takes a reference to `wind` (null: none)
    // and applies its parameters.
    void setWindResource(cResource* wind);
    cResource* getWindResource() const { return mpWindResource; }

    JxVector3 mPoint = {0.0f, 0.0f, 0.0f, 0.0f};      // point wind: where it blows from
    JxVector3 mDirection = {0.0f, 0.0f, 1.0f, 0.0f};  // direction wind: where it blows to
    JxVector3 mHeadPoint = {0.0f, 0.0f, 0.0f, 0.0f};  // line wind: its newest end
    JxVector3 mTailPoint = {0.0f, 0.0f, 0.0f, 0.0f};  // and its oldest
    uint32_t mWindGroup = 0;

protected:
    // Takes over the parameters of the resource just set (null: the unit's defaults).
    virtual void applyWindParameters(cResource* wind);

private:
    cResource* mpWindResource = nullptr;
};

// What an adhesion particle hands its decal unit besides the elements: the owner's draw and view
// masks and per-view alphas, culling, and the bound shape. A counted unit holds one place of the
// effect system's adhesion limit for its lifetime.
class uLinkedAdhesion : public uAdhesion {
public:
    // Stores the owner, switches culling off, clears the bound shape's valid bytes and sets the
    // eight view alphas to 1; a counted unit raises the effect system's adhesion count.
    uLinkedAdhesion(uEffect* owner, bool counted);
    // A counted unit lowers the adhesion count again.
    ~uLinkedAdhesion() override;

    // The owner's 16-bit draw mask with bit 4 cleared and its 10-bit view mask.
    void setDrawMasks(const uEffect* owner);
    void setViewAlphas(const float alphas[8]);
    // Culling off, or on at squared distance `distSq` from `centre`.
    void setCulling(bool on, float distSq, const JxVector3& centre);
    // BoundShape::copyFrom of the shape; null clears the three valid bytes.
    void setBoundShape(const BoundShape* shape);

    uEffect* getOwner() const { return mpOwner; }
    bool isCounted() const { return mCounted; }

    uint16_t mDrawMask = 0;
    uint16_t mViewMask = 0;
    bool mCullEnable = false;
    float mCullDistSq = 0.0f;
    JxVector3 mCullCentre = {0.0f, 0.0f, 0.0f, 0.0f};
    float mViewAlpha[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    BoundShape mBoundShape{};

private:
    uEffect* mpOwner;
    bool mCounted;
};
