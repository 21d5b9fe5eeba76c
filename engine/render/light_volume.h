// cLightVolume: the shape through which a light is drawn in the deferred-lighting passes.
//
// A light with a shader handle owns one (uLight::createLightVolume): a full-screen quad for an
// unbounded light, a sphere for point lights, a cone for spot lights, boxes for capsule, cuboid
// and other bounded lights. update runs in the light's late move and keeps the light's draw-pass
// bits and the shape in step with the light; drawLight runs from the light's draw and records
// the light's binding and the accumulation passes of the current scene.
//
// Threads: update with the light's late move; drawLight, cull and draw on the thread recording
// the context. Everything recorded is copied into the context's frame memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

class cDraw;
class uLight;

class cLightVolume {
public:
    // Shape scale of the stock meshes: 1 / cos 22.5 degrees, so that their facets enclose the
    // true sphere and cone.
    static constexpr float kFacetScale = 1.0823922f;

    // Shader-table entries and handles the volumes bind.
    static constexpr uint32_t kTechnique = 0x87a4aa77;
    // The vertex layout of the shapes (one three-float position a vertex), which drawLight makes
    // the context's before the passes.
    static constexpr uint32_t kPositionLayout = 0xa0978041;
    static constexpr uint32_t kSlotWorld = 349;
    static constexpr uint32_t kSlotLightGroup = 517;
    static constexpr uint32_t kSlotLightDepth = 628;
    static constexpr uint32_t kSlotGBuffer = 887;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotLightMask = 853;
    static constexpr uint32_t kSlotSceneTexture = 888;
    static constexpr uint32_t kSlotShadowVariant = 1737;
    // With a shadow mapped to the light: the shadow sampler back to its default, the light's
    // shadow filter, and the shadowed variants of 1737 (shadow group 0 first, then group 1).
    static constexpr uint32_t kSlotShadowSampler = 1653;
    static constexpr uint32_t kSlotShadowFilter = 1691;
    static constexpr uint32_t kShadowFilterLight = 0x6710c8e5;
    static constexpr uint32_t kShadowedGroup0 = 0x994986d2;
    static constexpr uint32_t kShadowedGroup1 = 0xea40e6d3;
    // The context's unit-pass bit of the opaque light pass.
    static constexpr uint32_t kPassOpaque = 0x01;
    static constexpr uint32_t kSlotStencilVariant = 1748;
    static constexpr uint32_t kSlotTargetVariant = 1750;
    static constexpr uint32_t kBlendAdd = 412;
    static constexpr uint32_t kDepthOff = 418;
    // Depth tested greater or equal, not written: the pixels whose surface lies in front of the
    // faces drawn.
    static constexpr uint32_t kDepthBehind = 420;
    static constexpr uint32_t kCullNone = 427;
    static constexpr uint32_t kCullFront = 428;
    static constexpr uint32_t kCullBack = 441;
    static constexpr uint32_t kSceneTextureIndex = 25;

    // Volumes come from the unit allocator.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~cLightVolume() = default;
    // Sets or clears the light's draw-pass bits; bounded volumes also refit their shape.
    virtual void update(uLight* light) = 0;
    // True when the light must not be drawn into the context.
    virtual bool cull(cDraw* context, uLight* light);
    // Records the shape's passes; `translucent` selects the translucent accumulation pass.
    virtual void draw(cDraw* context, uLight* light, bool translucent) = 0;

    // The whole deferred sequence of one light: its mapped shadow (found through the scene
    // link) as the main shadow, binding as light 0, the shapes' vertex layout, then the
    // translucent pass (scenes with translucent accumulation) and the opaque pass.
    static void drawLight(cDraw* context, uLight* light);

protected:
    // The light-group constant and the scene system's texture for the light passes.
    static void bindLightGroup(cDraw* context, const uLight* light);
    // Records a list of triangles (positions x, y, z) in the context's vertex layout.
    static void drawTriangles(cDraw* context, const float (*positions)[3], uint32_t count,
                              uint32_t primitive);
};

// Full-screen quad of an unbounded light.
class cLightVolumeQuad : public cLightVolume {
public:
    void update(uLight* light) override;
    void draw(cDraw* context, uLight* light, bool translucent) override;
};

// Common part of the bounded volumes: a shape matrix (unit shape to world, rows 0-2 scaled
// axes, row 3 translation).
class cLightVolumeBounded : public cLightVolume {
public:
    void update(uLight* light) override;
    bool cull(cDraw* context, uLight* light) override;
    void draw(cDraw* context, uLight* light, bool translucent) override;

    virtual void updateShape(uLight* light) = 0;
    virtual const JxMatrix44& getShapeMatrix() const { return mShape; }
    // Rebuilds the camera box from the context and tests it against the shape.
    virtual bool isCameraInside(cDraw* context) = 0;
    virtual void drawGeometry(cDraw* context) = 0;

    // Camera box: matrix and extent of the view volume's near part.
    const JxMatrix44& getCameraBox(JxVector3* extent) const {
        *extent = mCameraExtent;
        return mCameraBox;
    }

protected:
    // Rebuilds the camera box from the context's camera matrix and inverse projection.
    void buildCameraBox(cDraw* context);
    // Records the unit cube (36 indices) under the shape matrix, in the context's vertex layout.
    void drawUnitCube(cDraw* context);

    JxMatrix44 mCameraBox = JxMatrix44::identity();
    JxVector3 mCameraExtent = {};
    JxMatrix44 mShape = JxMatrix44::identity();
    const uLight* mpLight = nullptr;
};

// Unit cube scaled to the light's world box.
class cLightVolumeBox : public cLightVolumeBounded {
public:
    void updateShape(uLight* light) override;
    bool isCameraInside(cDraw* context) override;
    void drawGeometry(cDraw* context) override;
};

// Sphere around a point light.
class cLightVolumeSphere : public cLightVolumeBounded {
public:
    void updateShape(uLight* light) override;
    bool isCameraInside(cDraw* context) override;
    void drawGeometry(cDraw* context) override;

    // The shape matrix of a sphere of the given end distance around a position (also used by
    // shadow units): scale mEnd x kFacetScale.
    static void setSphereVolumeTransform(JxMatrix44* out, const JxVector3& position, float end);
    const float* getHitSphere() const { return mHitSphere; }

private:
    float mHitSphere[4] = {};
};

// Oriented box around a segment (capsule) or the light's box (cuboid).
class cLightVolumeOBB : public cLightVolumeBounded {
public:
    bool isCameraInside(cDraw* context) override;
    void drawGeometry(cDraw* context) override;

    const JxMatrix44& getBox(JxVector3* extent) const {
        *extent = mBoxExtent;
        return mBox;
    }

protected:
    // Box frame (rows 0-2 unit axes, row 3 centre) and extent; the shape matrix follows.
    void setBox(const JxMatrix44& frame, const JxVector3& extent);

    JxMatrix44 mBox = JxMatrix44::identity();
    JxVector3 mBoxExtent = {};
};

class cLightVolumeCapsule : public cLightVolumeOBB {
public:
    void updateShape(uLight* light) override;
};

class cLightVolumeCuboid : public cLightVolumeOBB {
public:
    void updateShape(uLight* light) override;
};

// Cone of a spot light.
class cLightVolumeCone : public cLightVolumeBounded {
public:
    void updateShape(uLight* light) override;
    bool isCameraInside(cDraw* context) override;
    void drawGeometry(cDraw* context) override;

    // The shape matrix of a cone (also used by shadow units): a local point (x, y, z) maps to
    // (t x, t y, end (z - 1)) with t = tan(cone / 2) x end x kFacetScale, turned from -z to
    // `direction` and moved to `position`. `coneDegrees` is the full angle.
    static void setConeVolumeTransform(JxMatrix44* out, const JxVector3& position,
                                       const JxVector3& direction, float coneDegrees, float end);
    // The cone's frustum planes (a, b, c, d; a point is inside when n.p + d >= 0): bottom,
    // top, left, right, near, far.
    const JxVector4* getFrustum() const { return mFrustum; }

private:
    JxVector4 mFrustum[6] = {};
};
