/*
 * Defines the sky material's type record and registers its factory, with Material as parent type.
 */
#include "engine/render/material_sky.h"

namespace nDraw {

constinit JxDTI MaterialSky::DTI{"nDraw::MaterialSky", &Material::DTI, sizeof(MaterialSky), 0, 0, 0};
static JxDTIRegistrar gMaterialSkyRegistrar(MaterialSky::DTI, &jxCreateInstance<MaterialSky>);

MaterialSky::~MaterialSky() = default;

}  // namespace nDraw
