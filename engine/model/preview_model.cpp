/*
 * Forwards each move to uModel while the watched object is active, else ends the unit.
 */
#include "engine/model/preview_model.h"

JX_DEFINE_CLASS(nCollision::uPreviewModel, uModel, kJxDTIHidden);

void nCollision::uPreviewModel::move() {
    if (mpWatchObject && mpWatchObject->isActive()) {
        uModel::move();
        return;
    }
    setFixFlag(false);
    kill();
}
