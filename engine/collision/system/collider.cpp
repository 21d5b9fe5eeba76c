#include "engine/collision/system/collider.h"

JX_DEFINE_CLASS(sCollision::Collider, JxObject, 0);
