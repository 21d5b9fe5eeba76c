// Height fields in the static-collision traversal and the convex casts' cell tests.
//
// ScrHeightField is one height field as the traversal and the hit records see it: the table
// entry (active flag, scroll filter, resource) behind the collision system's height-field
// interface, so a hit record naming the field answers its cell triangles. The traversal walks
// every active field with a resource through the field's grid, each quad once per walk, and
// offers each cell to the stage: a cell whose two triangles lie in one plane (its planar byte,
// both triangles present) goes to cellQuadTest as a whole when the stage has one, every other
// cell triangle by triangle to triangleTest.
//
// The cell tests of the sphere and capsule casts run on the cast's ScrConvexCast: a level cell
// as one rectangle, a planar one as one quad patch (one-sided sweeps; a sphere that does not
// move takes its static contact); any other cell is refused (its triangles are the triangle
// tests' work). A hit at a fraction beyond the kept one is refused; a kept hit sets the cell's
// triangle selector to the triangle that holds the contact point.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/static_query.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/height_field.h"
#include "engine/collision/system/hit_record.h"

class ScrHeightField : public sCollision::HeightFieldCells {
public:
    ScrHeightField() = default;
    // The entry's flags and resource are read at each query; the entry stays the caller's.
    explicit ScrHeightField(const cSbcHeightField::cHeightField* entry) : mpEntry(entry) {}

    const cSbcHeightField::cHeightField* getEntry() const { return mpEntry; }
    const rCollisionHeightField* getResource() const {
        return mpEntry ? mpEntry->getResource() : nullptr;
    }
    bool isActive() const { return mpEntry && mpEntry->mActive != 0; }

    // Corners of triangle t of cell (x, z); zero corners without such a cell.
    void getCellTriangle(int32_t x, int32_t z, int32_t t, JxVector3 corners[3]) const override;
    // Its stored normal (the zero vector without such a cell).
    JxVector3 getCellNormal(int32_t x, int32_t z, int32_t t) const override;
    // Its attribute word (the collision system's default word without an attribute record).
    uint32_t getCellAttribute(int32_t x, int32_t z, int32_t t) const override;

private:
    const cSbcHeightField::cHeightField* mpEntry = nullptr;
};

// The fields a traversal walks when the work record names them (tests, tools); entry n is the
// field of index n in the hit records.
struct ScrHeightFieldTable {
    const ScrHeightField* const* fields = nullptr;
    uint32_t count = 0;
};

// The height-field walk of the traversal: the work record's table, else the collision system
// instance's fields (entries that are ScrHeightFields); 0 without a shape. The shape's box
// must meet a quad's box for the quad to be offered.
uint32_t traverseHeightFields(const JxGeometry* shape, TraverseWork& work);
// One cell (x, z) of the field the work record's hit names: the begin call, the filters and
// the dispatch to cellQuadTest or triangleTest described above. `triangles` picks the cell's
// triangles that may be offered (bit 0 triangle 0, bit 1 triangle 1); a planar cell goes to
// cellQuadTest as a whole only when both are picked, otherwise each picked triangle on its own.
uint32_t visitHeightFieldCell(int32_t x, int32_t z, TraverseWork& work, uint32_t triangles = 3u);
// The triangles `triangles` of cell (x, z) of field `field` of the walk's table, as the
// height-field walk would offer them: nothing for a field the walk would skip (missing,
// inactive, without data, left out by the filter), a cell outside the field's grid, or a quad
// whose box the work record's bounds do not meet.
uint32_t visitHeightFieldTriangles(int32_t field, int32_t x, int32_t z, uint32_t triangles,
                                   TraverseWork& work);

// The cell record answers of a hit record naming a height-field cell.
JxTriangle scrCellTriangle(const ScrHitLocation& hit);
JxVector3 scrCellNormal(const ScrHitLocation& hit);
uint32_t scrCellAttribute(const ScrHitLocation& hit);

// cellQuadTest callbacks of the sphere and capsule casts (info: the ScrConvexCast) -> 1 when
// the hit is kept.
uint32_t castSphereCell(void* owner, TraverseWork& work, void* info);
uint32_t castCapsuleCell(void* owner, TraverseWork& work, void* info);
