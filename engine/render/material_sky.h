// nDraw::MaterialSky: the material of sky domes. Its colour pass runs the sky shader, which
// takes the sky model's fog rates from the per-draw block; the parameters are the standard
// material's (the common block's base colour).
#pragma once

#include "engine/render/material.h"

namespace nDraw {

class MaterialSky : public Material {
    JX_DECLARE_CLASS(MaterialSky)
public:
    // The sky shader's technique (shader table entry 1203).
    static constexpr uint32_t kShaderId = 0xfdd264b3;
    MaterialSky() : Material(kShaderId) {}
    ~MaterialSky() override;
};

}  // namespace nDraw
