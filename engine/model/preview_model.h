// nCollision::uPreviewModel: the model unit the collision tools show a collision resource's
// owner with. It is a model unit under its own class record (hidden from the area-jump list),
// so that data can name it, and it lives only as long as the object it watches: at a move
// without a live watched object it gives up its protection and asks for its own end.
#pragma once

#include "engine/model/model_unit.h"

namespace nCollision {

class uPreviewModel : public uModel {
    JX_DECLARE_CLASS(uPreviewModel)
public:
    uPreviewModel() = default;
    ~uPreviewModel() override = default;

    // The model's own move while the watched object is set and active; else the unit clears
    // its "Fix" bit and ends itself, and the model does not move.
    void move() override;

    // Not owned; null after creation.
    JxObject* mpWatchObject = nullptr;
};

}  // namespace nCollision
