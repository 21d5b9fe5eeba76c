#include "engine/collision/scroll/scroll_geometry_unit.h"

JX_DEFINE_CLASS(uScrollCollisionGeometry, JxObject, 0);
