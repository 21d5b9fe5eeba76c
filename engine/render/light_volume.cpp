#include "engine/render/light_volume.h"

#include "engine/render/light.h"

cLightVolume* uLight::createLightVolume(uLight*) { return nullptr; }

bool cLightVolume::cull(cDraw*, uLight*) { return false; }

void cLightVolume::drawLight(cDraw*, uLight*) {}
