/*
 * Gathers the drawing filter units from the unit system's lines, sorts them by draw priority and
 * draws them in a single pass over the primary scene. install hooks this into the render system,
 * which then passes its own draw context on each call. A separate helper sets up the game screen's
 * two filters through their property lists.
 */
#include "game/host/host_filter_pass.h"

#include <algorithm>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/core/property_list.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/color_correct_filter.h"
#include "engine/scene/filter.h"
#include "engine/scene/image_plane_filter.h"

void setGameScreenFilterProperties(uImagePlaneFilter* plane, uColorCorrectFilter* correction,
                                   rTexture* texture) {
    if (plane) {
        JxPropertyList list;
        plane->registerProperties(&list);
        // Properties are found by name, and one that is missing is skipped without an error.
        if (JxProperty* p = list.findPropertyByName("mBlendType")) p->setU32(0);
        if (JxProperty* p = list.findPropertyByName("mPriority")) p->setU32(5000);
        // "mpTexture" holds a counted reference, which the filter's own setter keeps.
        plane->setTexture(texture);
    }
    if (correction) {
        JxPropertyList list;
        correction->registerProperties(&list);
        if (JxProperty* p = list.findPropertyByName("mGamma"))
            p->setVector3(JxVector3{0.5f, 0.5f, 0.5f, 0.0f});
    }
}

uint32_t HostFilterPass::record(cDraw& d, sRender& render, sUnit& units) {
    std::vector<uFilter*> filters;
    for (uint32_t n = 0; n < units.getLineCount(); ++n) {
        const sUnit::MoveLine* line = units.getLine(n);
        if (!line || !line->isDrawn()) continue;
        // The type check comes first in the condition, because only a unit derived from uFilter
        // may be cast below.
        for (cUnit* u = line->getFirst(); u; u = u->getNext())
            if (u->getDTI()->isKindOf(&uFilter::DTI) && u->isDrawing() && units.isGroupDrawEnabled(u))
                filters.push_back(static_cast<uFilter*>(u));
    }
    nDraw::Scene* scene = render.getPrimaryScene();
    // Leaves before any state is pushed, so the push and pop and the scene's begin and end stay
    // paired.
    if (filters.empty() || !scene) return 0;
    // Stable, so filters of equal priority keep the order of their lines, and of the units within
    // a line.
    std::stable_sort(filters.begin(), filters.end(), [](const uFilter* a, const uFilter* b) {
        return a->getDrawPriority() < b->getDrawPriority();
    });
    const JxPoint screen = render.getScreenSize();
    d.pushState(false);
    d.setScenePassWord(kScenePass, 0);
    d.beginScene(scene, 1, "Filters");
    d.setScenePass(kScenePass, true);
    d.setViewport(0, 0, screen.x, screen.y);
    for (uFilter* filter : filters) filter->draw(&d);
    d.endScene();
    d.popState(false);
    return uint32_t(filters.size());
}

void HostFilterPass::install(sRender* render) {
    if (!render) return;
    render->setRecordFunction([](sRender& r, uint32_t phase) {
        // Looked up on every call and not captured, so a missing unit system only skips the
        // drawing.
        sUnit* units = sUnit::getInstance();
        if (phase == 0 && units) record(r.mDraw, r, *units);
    });
}

void HostFilterPass::uninstall(sRender* render) {
    // Clears whatever record function is set, not only the one from install.
    if (render) render->setRecordFunction(nullptr);
}
