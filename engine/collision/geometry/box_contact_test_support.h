// The box contact tests' checks over the shared contact test support: a marked record left
// alone, and vectors compared with the fourth word 0.
#pragma once

#include "engine/collision/geometry/contact_test_support.h"

namespace box_contact_support {

using contact_support::marked;

// Marks a record again (assignment would clear the fourth words of the marker).
inline void mark(JxContact& c) {
    const JxContact m = marked();
    std::memcpy(static_cast<void*>(&c), &m, sizeof c);
}

inline bool untouched(const JxContact& c) { return contact_support::sameRecord(c, marked()); }

inline void expectVec(const JxVector3& got, const JxVector3& want, float tol, const char* what) {
    contact_support::expectVec(got, want.x, want.y, want.z, what, tol);
}

}  // namespace box_contact_support
