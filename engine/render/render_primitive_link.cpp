/*
 * Answers the primitive system's calls from the draw context passed in, or from the scene system
 * for fog and lights. attach() installs the one shared object from get(), and the primitive system
 * then reaches these overrides through its link. The scene system is looked up on each call, so
 * none is held between calls.
 */
#include "engine/render/render_primitive_link.h"

#include <typeinfo>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"

void RenderPrimitiveLink::setScenePass(cDraw& draw, uint32_t pass, bool force) {
    draw.setScenePass(pass, force);
}

const float* RenderPrimitiveLink::getViewMatrix(const cDraw& draw) {
    const JxMatrix44* view = draw.getViewMatrix();
    // Points at the context's own matrix, row after row: element 13 is m[3][1].
    return view ? &view->m[0][0] : nullptr;
}

bool RenderPrimitiveLink::getSceneTextures(const cDraw& draw, sPrimitive::SceneTextures* out) {
    const nDraw::Scene* scene = draw.getScene();
    // On false, out is left unwritten.
    if (!scene) return false;
    out->first = scene->mpDepthTexture;
    out->second = scene->getPassResult(20);
    out->reduction = scene->mpMainTargetReduction != nullptr;
    return true;
}

void RenderPrimitiveLink::applyFog(cDraw& draw) {
    if (sScene* scene = sScene::getInstance()) scene->applyFog(&draw, 1);
}

void RenderPrimitiveLink::applyLights(cDraw& draw, float radius, const float centre[3]) {
    sScene* scene = sScene::getInstance();
    if (!scene) return;
    const SceneSphere sphere{centre[0], centre[1], centre[2], radius};
    const sPrimitive* primitives = sPrimitive::getInstance();
    // Without a primitive system to give its count, the limit is kMaxLights.
    const uint32_t count = primitives ? primitives->mPrimModelLtNum : sScene::kMaxLights;
    scene->applyLightsToSphere(&draw, 0xffffffffu, 7, sphere);
    scene->applyLights(&draw, 0xffffffffu, count, sphere);
}

RenderPrimitiveLink& RenderPrimitiveLink::get() {
    static RenderPrimitiveLink link;
    return link;
}

void RenderPrimitiveLink::attach(sPrimitive* system) {
    if (!system) return;
    const sPrimitive::Link& link = system->getLink();
    // typeid compares the dynamic type, so even an empty subclass of Link counts as a link of its
    // own and stays. Once this link is set, further calls change nothing.
    if (typeid(link) == typeid(sPrimitive::Link)) system->setLink(&get());
}
