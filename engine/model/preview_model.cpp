#include "engine/model/preview_model.h"

JX_DEFINE_CLASS(nCollision::uPreviewModel, uModel, kJxDTIHidden);
