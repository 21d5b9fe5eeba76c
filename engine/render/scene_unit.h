// What the scene system asks of the units it keeps (fogs, tone-map controls, shadow maps, shadow
// regions and winds), as interfaces the unit classes add next to cUnit. Lights answer through
// their own base class (uLight; the ambient colour through uAmbientLight). A registered unit of a
// kind whose interface it lacks is skipped by the queries of that kind.
//
// Every scene unit reports its kind and order through cUnit::getSceneKind; it registers with
// sScene::addSceneUnit in its constructor and leaves with sScene::removeSceneUnit in its
// destructor (units kept in a tree first give their handle to sScene::removeTreeNode).
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/render/light.h"

class cDraw;
class cUnit;

// Scene-unit kinds, in registry order.
enum SceneUnitKind : uint32_t {
    kSceneLocalLight = 0,
    kSceneGlobalLight = 1,
    kSceneShadowRegion = 2,
    kSceneAmbientLight = 3,
    kSceneShadow = 4,
    kSceneFog = 5,
    kSceneToneMap = 6,
    kSceneLocalWind = 7,
    kSceneDirectionalWind = 8,
    kSceneOther = 9,
    kSceneKindCount = 10,
};

// A unit's place in one of the scene system's trees: the tree index (0 lights, 1 winds) in the
// low 4 bits of the first word and the node (null: in no tree).
using SceneTreeHandle = uLight::TreeHandle;

// A sphere: centre x, y, z and radius.
struct SceneSphere {
    float x, y, z, radius;
};

// Kind 5.
class cSceneFog {
public:
    virtual ~cSceneFog() = default;
    virtual uint32_t getFogMask() const = 0;
    // Binds the fog constants on the context.
    virtual void setupFog(cDraw* context) = 0;
};

// Kind 6.
class cSceneToneMap {
public:
    virtual ~cSceneToneMap() = default;
    // Binds the tone-map constants on the context.
    virtual void setupToneMap(cDraw* context) = 0;
};

// Kind 4.
class cSceneShadow {
public:
    virtual ~cSceneShadow() = default;
    // 0 or 1.
    virtual uint32_t getShadowType() const = 0;
    virtual bool isShadowDisabled() const = 0;
    virtual uint32_t getShadowPriority() const = 0;
    // The shadow's own test of a receiver (a unit, or the caller's receiver record).
    virtual bool acceptsReceiver(const void* receiver) = 0;
    // Binds the shadow map and its constants for receivers drawn into the context.
    virtual void bindShadow(cDraw* context, uint32_t slot, uint32_t flag) = 0;
    // Binds the shadow to receiver slot 0-3.
    virtual void bindShadowSlot(cDraw* context, uint32_t slot) = 0;
    // True when the shadow is mapped to that light.
    virtual bool isMappedToLight(const cUnit* light) const = 0;
    // True when the shadow is mapped to a light, which alone draws it: it is no shadow of the
    // receivers the scene binds shadows for.
    virtual bool isLightShadow() const = 0;
};

// Kind 2.
class cSceneShadowRegion {
public:
    virtual ~cSceneShadowRegion() = default;
    virtual JxAABB getRegionBounds() const = 0;
    // 0 or 1: which of the two maxima the factor counts for.
    virtual uint32_t getRegionGroup() const = 0;
    virtual float getShadowFactor(const SceneSphere& sphere) = 0;
};

// Kinds 7 and 8.
class cSceneWind {
public:
    enum WindClass : uint32_t { kClassDirectional, kClassPoint, kClassLine, kClassOther };
    virtual ~cSceneWind() = default;
    // Which family the wind's class belongs to (directional, point and line winds).
    virtual WindClass getWindClass() const = 0;
    virtual uint8_t getWindPriority() const = 0;
    // 1 directional, 2 point, any other value line; tested against a query's first mask.
    virtual uint32_t getWindType() const = 0;
    // Tested against a query's second mask.
    virtual uint32_t getWindGroup() const = 0;
    virtual SceneTreeHandle* getTreeHandle() = 0;
    virtual JxAABB getWindBounds() const = 0;
    // The three parameters of the wind's first constant row.
    virtual void getWindParams(float out[3]) const = 0;
    // The wind's two vector rows.
    virtual JxVector4 getWindVectorA() const = 0;
    virtual JxVector4 getWindVectorB() const = 0;
    // The force the wind puts on a point at a world position; the base puts none.
    virtual JxVector4 getWindForce(const JxVector4& position) const {
        (void)position;
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
};

// Resets receiver shadow slot 0-3 of a context; installed by the shadow system (none: nothing).
using SceneShadowSlotClear = void (*)(cDraw* context, uint32_t slot);
