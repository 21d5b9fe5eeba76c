// nCollision::uPreviewModel: the model unit the collision tools show a collision resource's
// owner with. It is a plain model unit under its own class record (hidden from the area-jump
// list), so that data can name it.
#pragma once

#include "engine/model/model_unit.h"

namespace nCollision {

class uPreviewModel : public uModel {
    JX_DECLARE_CLASS(uPreviewModel)
public:
    uPreviewModel() = default;
    ~uPreviewModel() override = default;
};

}  // namespace nCollision
