// nCollision::cAllocaterIntermediate: an empty intermediate base of small collision objects
// (tree nodes, collider parameters). Abstract in the class tree.
#pragma once

#include "engine/core/type_record.h"

namespace nCollision {

class cAllocaterIntermediate : public JxObject {
    JX_DECLARE_CLASS(cAllocaterIntermediate)
public:
    ~cAllocaterIntermediate() override = default;

protected:
    cAllocaterIntermediate() = default;
};

}  // namespace nCollision
