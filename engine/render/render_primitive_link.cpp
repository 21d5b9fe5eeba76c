#include "engine/render/render_primitive_link.h"

#include <typeinfo>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"

void RenderPrimitiveLink::setScenePass(cDraw& draw, uint32_t pass, bool force) {
    draw.setScenePass(pass, force);
}

const float* RenderPrimitiveLink::getViewMatrix(const cDraw& draw) {
    const JxMatrix44* view = draw.getViewMatrix();
    return view ? &view->m[0][0] : nullptr;
}

bool RenderPrimitiveLink::getSceneTextures(const cDraw& draw, sPrimitive::SceneTextures* out) {
    const nDraw::Scene* scene = draw.getScene();
    if (!scene) return false;
    out->first = scene->mpDepthTexture;
    out->second = scene->getPassResult(20);
    out->reduction = scene->mpMainTargetReduction != nullptr;
    return true;
}

RenderPrimitiveLink& RenderPrimitiveLink::get() {
    static RenderPrimitiveLink link;
    return link;
}

void RenderPrimitiveLink::attach(sPrimitive* system) {
    if (system && typeid(system->getLink()) == typeid(sPrimitive::Link)) system->setLink(&get());
}
