// The render system's side of the primitive system: scene passes, the view matrix and the
// scene's primitive textures come from the draw context the primitives are drawn into.
//
// The link keeps no state, so one object serves every primitive system and every context.
// Fog and lights come from the scene system (nothing without one); the shader system's state
// objects keep the neutral behaviour of sPrimitive::Link.
#pragma once

#include "engine/render/primitive_system.h"

class RenderPrimitiveLink : public sPrimitive::Link {
public:
    // Selects the pass on the context, binding the current scene's targets of the pass.
    void setScenePass(cDraw& draw, uint32_t pass, bool force) override;
    // The view matrix of the context's camera block, or null before a camera is set.
    const float* getViewMatrix(const cDraw& draw) override;
    // The current scene's readable depth texture and its pass-20 result; false without a scene.
    bool getSceneTextures(const cDraw& draw, sPrimitive::SceneTextures* out) override;
    // The scene's fog of mask 1.
    void applyFog(cDraw& draw) override;
    // The spherical-harmonic sum (flags 7) and up to the primitive system's model light count
    // of lights of every group touching the sphere.
    void applyLights(cDraw& draw, float radius, const float centre[3]) override;

    static RenderPrimitiveLink& get();
    // Gives the primitive system this link when it still has the neutral one (a link set by
    // anyone else is kept). Nothing for null.
    static void attach(sPrimitive* system);
};
