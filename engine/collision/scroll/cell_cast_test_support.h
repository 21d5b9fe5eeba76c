// Fixtures of the height-field cast tests: a field loaded from written or read bytes behind
// a table entry, the traversal table over it, casts through the traversal, and the brute-force
// references that offer every cell triangle of the field to the triangle sweeps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/triangle_sweep.h"
#include "engine/collision/system/height_field.h"
#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"

namespace cc_test {

// A field behind its table entry (which holds the resource's reference) and a one-field table.
struct LoadedField {
    cSbcHeightField::cHeightField entry;
    ScrHeightField field{&entry};
    const ScrHeightField* list[1] = {&field};
    ScrHeightFieldTable table{list, 1};
    bool ok = false;

    explicit LoadedField(std::vector<uint8_t> bytes) {
        auto* res = new rCollisionHeightField();
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), JxMemoryStream::kModeRead);
        ok = res->load(&stream);
        entry.setResource(res);
    }
    const rCollisionHeightField& res() const { return *entry.getResource(); }
};

// A cast through the traversal over the table alone (no static objects): the fraction kept,
// or -1 for no hit.
struct FieldCast {
    ScrTraverseFilter filter;
    ScrStaticWorld world;  // empty
    ScrConvexCast info;

    float cast(const LoadedField& f, const JxGeometry& shape, const JxVector3& start,
               const JxVector3& motion) {
        TraverseWork work;
        work.param = &filter;
        work.world = &world;
        work.heightFields = &f.table;
        const uint32_t r = castConvex(shape, start, motion, work, info);
        return r && info.hitFound ? info.bestFraction : -1.0f;
    }
};

// The hit record of triangle t of cell (x, z).
inline ScrHitLocation cellHit(const LoadedField& f, int32_t x, int32_t z, int32_t t) {
    ScrHitLocation h;
    h.field = &f.res();
    h.fieldIndex = 0;
    h.cellX = x;
    h.cellZ = z;
    h.cellTriangle = t;
    return h;
}

// The first touch along the motion over every triangle of every cell, by the triangle sweeps
// (every edge colliding): the fraction, or -1. `cellOut` receives the cell met.
inline float bruteSphere(const LoadedField& f, const JxSphere& sphere, const JxVector3& motion,
                         int32_t* cellOut = nullptr) {
    const rCollisionHeightField& res = f.res();
    const float length = vecLength(motion);
    float best = -1.0f;
    for (uint32_t z = 0; z < res.getGrid()->getHeight(); ++z)
        for (uint32_t x = 0; x < res.getGrid()->getWidth(); ++x)
            for (int32_t t = 0; t < 2; ++t) {
                const ScrHitLocation h = cellHit(f, int32_t(x), int32_t(z), t);
                JxContact c;
                c.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
                bool edge = false;
                if (!sweepSphereTriangleFront(sphere, motion, h.getTriangle(), h.getLocalNormal(),
                                              &edge, c, true, true, true))
                    continue;
                const float fr = c.travel / length;
                if (best < 0.0f || fr < best) {
                    best = fr;
                    if (cellOut) *cellOut = int32_t(x + z * res.getGrid()->getWidth());
                }
            }
    return best;
}

inline float bruteCapsule(const LoadedField& f, const JxCapsule& capsule, const JxVector3& motion) {
    const rCollisionHeightField& res = f.res();
    const float length = vecLength(motion);
    float best = -1.0f;
    for (uint32_t z = 0; z < res.getGrid()->getHeight(); ++z)
        for (uint32_t x = 0; x < res.getGrid()->getWidth(); ++x)
            for (int32_t t = 0; t < 2; ++t) {
                const ScrHitLocation h = cellHit(f, int32_t(x), int32_t(z), t);
                const JxVector3 n = h.getLocalNormal();
                if (vecDot(n, motion) > 0.0f) continue;
                JxContact c;
                c.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
                float travel = -1.0f;
                bool face = false;
                if (!sweepCapsuleTriangle(capsule, h.getTriangle(), n, motion, 3.4028235e38f,
                                          &travel, c, &face, true, true, true))
                    continue;
                const float fr = c.travel / length;
                if (best < 0.0f || fr < best) best = fr;
            }
    return best;
}

// The highest corner of the field.
inline float fieldTop(const rCollisionHeightField& res) {
    return *std::max_element(res.getHeights(), res.getHeights() + res.getHeightNum());
}

}  // namespace cc_test
