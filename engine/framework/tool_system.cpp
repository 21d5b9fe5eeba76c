/*
 * Gives the tool hooks their empty bodies and tracks the current tool in sInstance.
 */
#include "engine/framework/tool_system.h"

JX_DEFINE_CLASS(sToolBase, cSystem, 0);
JX_DEFINE_CLASS(sTool, sToolBase, 0);

sToolBase* sToolBase::sInstance = nullptr;

sToolBase::sToolBase() { sInstance = this; }

sToolBase::~sToolBase() {
    // Deleting an older tool must leave the pointer at the newer one.
    if (sInstance == this) sInstance = nullptr;
}

void sToolBase::beginFrame() {}
void sToolBase::drawMenu(cDraw*) {}

void sTool::command(uint32_t, uintptr_t, uintptr_t) {}
void sTool::selectObject(JxObject*) {}
const char* sTool::getObjectLabel(JxObject*) { return ""; }
const char* sTool::getObjectDescription(JxObject*) { return ""; }
