/*
 * Loads, checks, saves and queries a height field: a packed grid whose cells name quads, each
 * split into two triangles over a table of corner heights. load() either leaves a complete,
 * checked resource or empties it again. Queries go from a cell through the grid to its quad and
 * from there to normals, attributes or corners. Shape walks run through the grid's own traversal
 * and mark quads with stamps, so a quad lying in several cells is reported once per walk. The
 * table at the end keeps references to such resources.
 */
#include "engine/collision/system/height_field.h"

#include <cstring>
#include <new>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rCollisionHeightField, cResource, 0);

// The table and its entries are registered under the collision system's names.
constinit JxDTI cSbcHeightField::DTI{"sCollision::cSbcHeightField", &JxObject::DTI, sizeof(cSbcHeightField), 0, 0, 0};
static JxDTIRegistrar gHeightFieldTableRegistrar(cSbcHeightField::DTI, &jxCreateInstance<cSbcHeightField>);
constinit JxDTI cSbcHeightField::cHeightField::DTI{"sCollision::cSbcHeightField::cHeightField", &JxObject::DTI,
                                                   sizeof(cSbcHeightField::cHeightField), 0, 0, 0};
static JxDTIRegistrar gHeightFieldEntryRegistrar(cSbcHeightField::cHeightField::DTI,
                                                 &jxCreateInstance<cSbcHeightField::cHeightField>);

namespace {

// One allocation of n elements from the resource's allocator (16 bytes for none, so a loaded
// table is never null); null when the size does not fit.
void* sbchAllocate(uint64_t bytes) {
    if (bytes > UINT32_MAX) return nullptr;
    return jxAllocateFor(rCollisionHeightField::DTI, size_t(bytes ? bytes : 16));
}

// Carries the caller's visitor and its two pointers through the grid walk, which hands back a
// single data pointer.
struct SbchVisitOnce {
    const rCollisionHeightField* res;
    void* user;
    HeightFieldVisitor visitor;
    void* data;
};

uint32_t& sbchStampOf(const rCollisionHeightField::Quad& quad, const GridStampInfo& stamp) {
    // Each pair of slot and depth has its own stamp word, so a nested walk or one in another slot
    // does not disturb this one. Slot 2 at depth 1 uses word 2 * kDepths + 1. The const is cast
    // away because walks run on a const resource yet must mark its quads.
    return const_cast<uint32_t&>(quad.mItem.stamps[stamp.slot * cGridCollision::kDepths + stamp.depth]);
}

int32_t sbchVisitOnce(void* user, uint32_t x, uint32_t z, uint32_t quad, void* data, const GridStampInfo* stamp) {
    (void)user;
    auto* c = static_cast<SbchVisitOnce*>(data);
    const rCollisionHeightField::Quad* q = c->res->getEntry(quad);
    if (!q) return 0;
    uint32_t& seen = sbchStampOf(*q, *stamp);
    if (seen == stamp->stamp) return 0;
    // Marked before the visitor runs, so the quad counts as seen whatever the visitor returns. A
    // quad spread over three cells is reported for the first one reached and skipped in the other
    // two.
    seen = stamp->stamp;
    return c->visitor(c->user, x, z, quad, c->data, stamp);
}

// State of one item walk: the shape for the box test, the caller's callback, and the result
// gathered so far.
struct SbchItemWalk {
    const rCollisionHeightField* res;
    const JxGeometry* shape;
    void* user;
    ScrItemCallback callback;
    void* info;
    bool first;
    int32_t result;
};

int32_t sbchQuadItem(void* user, uint32_t, uint32_t, uint32_t quad, void*, const GridStampInfo*) {
    auto* w = static_cast<SbchItemWalk*>(user);
    // In first mode a non-zero result turns the remaining visits into quick returns, so no further
    // callback is made.
    if (w->first && w->result) return 0;
    // The index needs no check here, because sbchVisitOnce has already found the quad through
    // getEntry().
    const rCollisionHeightField::Quad& q = w->res->getQuads()[quad];
    JxAABB box;
    box.min = {q.mItem.boxMin[0], q.mItem.boxMin[1], q.mItem.boxMin[2], 0.0f};
    box.max = {q.mItem.boxMax[0], q.mItem.boxMax[1], q.mItem.boxMax[2], 0.0f};
    // Sharing a cell with the shape is not enough: the quad's own box must be hit before the
    // callback is asked.
    if (!w->shape->isHitAABB(box)) return 0;
    const int32_t r = w->callback(w->user, w->info, quad, 0);
    // Results are combined bit by bit: 1 and 4 give 5. In first mode the outcome is the first
    // non-zero value alone.
    w->result |= r;
    return r;
}

// A negative slot means the slot of the calling thread.
uint32_t sbchSlot(int32_t slot) { return slot < 0 ? uint32_t(getCollisionThreadSlot()) : uint32_t(slot); }

}  // namespace

rCollisionHeightField::rCollisionHeightField() { setAttr(18); }

rCollisionHeightField::~rCollisionHeightField() { unload(); }

void rCollisionHeightField::unload() {
    if (mpGrid) {
        // The grid was built with placement new in class memory, so its destructor is called by
        // hand before the memory goes back.
        mpGrid->~cGridCollision();
        jxFreeFor(cGridCollision::DTI, mpGrid);
    }
    if (mpQuads) {
        // mQuadNum must equal the number of quads constructed. The block itself starts 16 bytes
        // ahead of the first quad, where the count is kept, so that is the address to free.
        for (uint32_t i = 0; i < mQuadNum; ++i) mpQuads[i].~Quad();
        jxFreeFor(DTI, reinterpret_cast<uint8_t*>(mpQuads) - 16);
    }
    jxFreeFor(DTI, mpAttributes);
    jxFreeFor(DTI, mpHeights);
    // Clearing pointers and counts makes a second call find nothing to free. This happens when a
    // failed load is followed by the destructor.
    mpGrid = nullptr;
    mpQuads = nullptr;
    mpAttributes = nullptr;
    mpHeights = nullptr;
    mQuadNum = mAttributeNum = mHeightNum = 0;
    mMagic = mVersion = 0;
}

bool rCollisionHeightField::load(JxStream* stream) {
    // readFile() may stop with some parts allocated and others not, so its failure is cleaned up
    // here in one place.
    if (readFile(stream)) return true;
    unload();
    return false;
}

bool rCollisionHeightField::readFile(JxStream* stream) {
    // The old contents go first, so even a null stream leaves the resource empty.
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    uint32_t head[5];
    if (!scrollReadExact(&reader, head, sizeof head)) return false;
    if (head[0] != kMagic || head[1] != kVersion) return false;
    const uint32_t n = head[2], m = head[3], k = head[4];
    // The records follow the grid block, which takes at least its header and item count: a
    // file of known size must hold them all before anything is allocated.
    const uint64_t records = uint64_t(n) * kQuadFileSize + uint64_t(m) * sizeof(rCollision::Attribute) + uint64_t(k) * 4;
    // A stream that reports size 0 skips this test and relies on the exact reads below to notice
    // missing data.
    if (stream->getSize() && records + cGridCollision::kHeaderSize + 4 > reader.getRemaining()) return false;
    // Checked apart from the file size, because a Quad in memory also holds the stamps, which are
    // not stored in the file.
    if (uint64_t(n) * sizeof(Quad) + 16 > UINT32_MAX) return false;

    void* grid = jxAllocateFor(cGridCollision::DTI, sizeof(cGridCollision));
    if (grid) mpGrid = new (grid) cGridCollision();
    uint8_t* quads = static_cast<uint8_t*>(sbchAllocate(uint64_t(n) * sizeof(Quad) + 16));
    if (quads) {
        std::memset(quads, 0, 16);
        std::memcpy(quads, &n, sizeof n);  // the count ahead of the elements
        mpQuads = reinterpret_cast<Quad*>(quads + 16);
        // The quads are constructed before mQuadNum is set, so unload() destroys exactly these if
        // a later step fails.
        for (uint32_t i = 0; i < n; ++i) new (&mpQuads[i]) Quad();
        mQuadNum = n;
    }
    mpAttributes = static_cast<rCollision::Attribute*>(sbchAllocate(uint64_t(m) * sizeof(rCollision::Attribute)));
    mpHeights = static_cast<float*>(sbchAllocate(uint64_t(k) * 4));
    // All four allocations are attempted before this one test. Each pointer is already in its
    // member, so unload() can free those that succeeded.
    if (!mpGrid || !mpQuads || !mpAttributes || !mpHeights) return false;
    mAttributeNum = m;
    mHeightNum = k;
    // The stream is read strictly in order: grid, quads, attributes, heights. save() writes them
    // in the same order.
    if (!mpGrid->read(&reader, nullptr)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b[kQuadFileSize];
        if (!scrollReadExact(&reader, b, sizeof b)) return false;
        Quad& q = mpQuads[i];
        // Fields are copied one by one because the file's record is not laid out like Quad. For
        // example, the box minimum takes bytes 32 to 43, the item value 44 to 47 and the maximum
        // 48 to 59. A changed offset must be changed in save() too.
        std::memcpy(q.mNormal0, b, 12);
        std::memcpy(&q.mAttribute0, b + 12, 2);
        std::memcpy(&q.mAttribute1, b + 14, 2);
        std::memcpy(q.mNormal1, b + 16, 12);
        q.mUse0 = b[28];
        q.mUse1 = b[29];
        q.mPlanar = b[30];
        q.mFlat = b[31];
        std::memcpy(q.mItem.boxMin, b + 32, 12);
        std::memcpy(&q.mItem.value, b + 44, 4);
        std::memcpy(q.mItem.boxMax, b + 48, 12);
        std::memset(q.mItem.stamps, 0, sizeof q.mItem.stamps);
        std::memcpy(&q.mX0, b + 60, 2);
        std::memcpy(&q.mZ0, b + 62, 2);
        std::memcpy(&q.mX1, b + 64, 2);
        std::memcpy(&q.mZ1, b + 66, 2);
        q.mDiagonal = b[68];
    }
    if (!scrollReadExact(&reader, mpAttributes, uint64_t(m) * sizeof(rCollision::Attribute)) ||
        !scrollReadExact(&reader, mpHeights, uint64_t(k) * 4))
        return false;
    // Set only after everything has been read, and written back by save() as the first two words.
    mMagic = head[0];
    mVersion = head[1];
    return checkRecords();
}

bool rCollisionHeightField::checkRecords() const {
    const cGridCollision& g = *mpGrid;
    // Cells are looked up as packed cells whose first item is a quad.
    if (!g.isPacked() || g.getItemFormat() > cGridCollision::kItems16) return false;
    // Each item in the grid must be the index of a quad that was loaded.
    if (!g.itemsBelow(mQuadNum)) return false;
    // Without quads nothing refers to attributes or corners, so their counts do not matter.
    if (!mQuadNum) return true;
    // A grid has one more corner than cells in each direction: 4 by 3 cells need 5 * 4 = 20
    // heights. Extra heights are accepted.
    const uint64_t corners = (uint64_t(g.getWidth()) + 1) * (uint64_t(g.getHeight()) + 1);
    if (mHeightNum < corners) return false;
    for (uint32_t i = 0; i < mQuadNum; ++i) {
        const Quad& q = mpQuads[i];
        if (q.mAttribute0 >= mAttributeNum || q.mAttribute1 >= mAttributeNum) return false;
        // Corner coordinates may equal the cell count, unlike cell coordinates: with a width of 4
        // they run from 0 to 4. The values are signed, so negative ones are refused separately.
        for (int16_t x : {q.mX0, q.mX1})
            if (x < 0 || x > int32_t(g.getWidth())) return false;
        for (int16_t z : {q.mZ0, q.mZ1})
            if (z < 0 || z > int32_t(g.getHeight())) return false;
    }
    return true;
}

bool rCollisionHeightField::save(JxStream* stream) {
    // Saving needs all four parts, so an empty resource or one whose load failed gives false
    // before anything is written.
    if (!stream || !mpGrid || !mpQuads || !mpAttributes || !mpHeights) return false;
    JxStreamWriter writer(stream, 4096, 4096);
    const uint32_t head[5] = {mMagic, mVersion, mQuadNum, mAttributeNum, mHeightNum};
    writer.write(head, sizeof head);
    mpGrid->write(&writer, false);
    for (uint32_t i = 0; i < mQuadNum; ++i) {
        const Quad& q = mpQuads[i];
        uint8_t b[kQuadFileSize];
        std::memcpy(b, q.mNormal0, 12);
        std::memcpy(b + 12, &q.mAttribute0, 2);
        std::memcpy(b + 14, &q.mAttribute1, 2);
        std::memcpy(b + 16, q.mNormal1, 12);
        b[28] = q.mUse0;
        b[29] = q.mUse1;
        b[30] = q.mPlanar;
        b[31] = q.mFlat;
        std::memcpy(b + 32, q.mItem.boxMin, 12);
        std::memcpy(b + 44, &q.mItem.value, 4);
        std::memcpy(b + 48, q.mItem.boxMax, 12);
        std::memcpy(b + 60, &q.mX0, 2);
        std::memcpy(b + 62, &q.mZ0, 2);
        std::memcpy(b + 64, &q.mX1, 2);
        std::memcpy(b + 66, &q.mZ1, 2);
        b[68] = q.mDiagonal;
        writer.write(b, sizeof b);
    }
    writer.write(mpAttributes, mAttributeNum * uint32_t(sizeof(rCollision::Attribute)));
    writer.write(mpHeights, mHeightNum * 4);
    // The flush comes before the failure test, so an error in the last buffered bytes is reported
    // as well.
    writer.flush();
    return !writer.hasFailed();
}

uint32_t rCollisionHeightField::getGridCellItem(int32_t x, int32_t z) const {
    if (!mpGrid || !mpGrid->isPacked() || !mpGrid->getPackedCells()) return kNoCell;
    // Tested while still signed, since a negative coordinate would become a huge index after the
    // casts below.
    if (x < 0 || z < 0 || x >= int32_t(mpGrid->getWidth()) || z >= int32_t(mpGrid->getHeight())) return kNoCell;
    cGridCollision::PackedCell cell;
    // Cells lie row by row: x = 2, z = 3 at a width of 10 is cell 32. Copying the cell out avoids
    // relying on the alignment of the packed data.
    std::memcpy(&cell, mpGrid->getPackedCells() + (uint32_t(x) + uint32_t(z) * mpGrid->getWidth()), sizeof cell);
    if (!cell.count) return kNoCell;
    // Only the first item of the cell is used. An empty cell has already returned kNoCell.
    const uint32_t quad = mpGrid->getCellItem(cell, 0);
    return quad < mQuadNum ? quad : kNoCell;
}

const float* rCollisionHeightField::getCellNormal(int32_t x, int32_t z, uint32_t t) const {
    // An empty or outside cell comes through as kNoCell, which getEntry() must answer with null. t
    // picks one of the quad's two triangles, 0 or 1.
    const Quad* q = getEntry(getGridCellItem(x, z));
    if (!q || t > 1) return nullptr;
    return t == 0 ? q->mNormal0 : q->mNormal1;
}

const rCollision::Attribute* rCollisionHeightField::getCellAttribute(int32_t x, int32_t z, uint32_t t) const {
    const Quad* q = getEntry(getGridCellItem(x, z));
    if (!q || t > 1) return nullptr;
    const uint32_t a = t == 0 ? q->mAttribute0 : q->mAttribute1;
    return a < mAttributeNum ? &mpAttributes[a] : nullptr;
}

JxVector4 rCollisionHeightField::getCorner(int32_t x, int32_t z) const {
    const JxVector3& size = mpGrid->getCellSize();
    const JxVector3& origin = mpGrid->getOrigin();
    // A row of heights has width + 1 entries, not width: at width 4, corner (2, 3) is entry 2 + 3
    // * 5 = 17. An index past the table gives height 0. The caller must have made sure that there
    // is a grid.
    const uint64_t at = uint64_t(x) + uint64_t(z) * (uint64_t(mpGrid->getWidth()) + 1);
    const float h = at < mHeightNum ? mpHeights[at] : 0.0f;
    return {float(x) * size.x + origin.x, h, float(z) * size.z + origin.z, 0.0f};
}

bool rCollisionHeightField::getCellTriangles(JxVector4 block0[3], JxVector4 block1[3], JxVector4* a, JxVector4* b,
                                             JxVector4* c, JxVector4* d, uint32_t n) const {
    const Quad* q = getEntry(n);
    if (!q || !mpGrid) return false;
    // A and B lie on the X0 side, C and D on the X1 side; A and C have Z0, B and D have Z1.
    const JxVector4 A = getCorner(q->mX0, q->mZ0), B = getCorner(q->mX0, q->mZ1);
    const JxVector4 C = getCorner(q->mX1, q->mZ0), D = getCorner(q->mX1, q->mZ1);
    // mDiagonal chooses the shared edge: A-D for 0, otherwise B-C. Either way the first triangle
    // keeps the edge A-C and the second B-D, so triangle numbers stay on their side. With X0 < X1
    // and Z0 < Z1, the corner order gives upward normals in all four triangles.
    if (q->mDiagonal == 0) {
        block0[0] = A, block0[1] = D, block0[2] = C;
        block1[0] = A, block1[1] = B, block1[2] = D;
    } else {
        block0[0] = B, block0[1] = C, block0[2] = A;
        block1[0] = B, block1[1] = D, block1[2] = C;
    }
    if (a) *a = A;
    if (b) *b = B;
    if (c) *c = C;
    if (d) *d = D;
    return true;
}

bool rCollisionHeightField::getCellTriangle(JxVector4 out[3], uint32_t n, uint32_t t) const {
    if (t > 1) return false;
    JxVector4 t0[3], t1[3];
    // On failure out is left untouched. The four corner pointers are optional and not needed here.
    if (!getCellTriangles(t0, t1, nullptr, nullptr, nullptr, nullptr, n)) return false;
    for (int k = 0; k < 3; ++k) out[k] = t ? t1[k] : t0[k];
    return true;
}

// Looks at the stamp without setting it. False can also mean an empty cell or a slot or depth out
// of range, so it does not prove that the quad was visited.
bool rCollisionHeightField::isCellUnvisited(int32_t x, int32_t z, const GridStampInfo& stamp) const {
    const Quad* q = getEntry(getGridCellItem(x, z));
    if (!q || stamp.slot >= cGridCollision::kSlots || stamp.depth >= cGridCollision::kDepths) return false;
    return q->mItem.stamps[stamp.slot * cGridCollision::kDepths + stamp.depth] != stamp.stamp;
}

int32_t rCollisionHeightField::traverse(const JxGeometry* shape, void* user, HeightFieldVisitor visitor, void* data,
                                        int32_t slot) const {
    if (!mpGrid || !visitor) return 0;
    SbchVisitOnce c{this, user, visitor, data};
    // The grid gets this resource as its user pointer. The caller's own pointer travels in c, from
    // where sbchVisitOnce passes it to the visitor.
    return mpGrid->traverseAll(shape, const_cast<rCollisionHeightField*>(this), sbchVisitOnce, &c, sbchSlot(slot));
}

template <bool kFirst>
int32_t rCollisionHeightField::walkQuads(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                         int32_t slot) const {
    if (!shape || !callback) return 0;
    // kFirst becomes the walk's first flag, the only difference between the two public versions.
    SbchItemWalk w{this, shape, user, callback, info, kFirst, 0};
    // The walk state goes in as the user pointer, which is where sbchQuadItem looks for it, so
    // data stays null.
    traverse(shape, &w, sbchQuadItem, nullptr, slot);
    return w.result;
}

int32_t rCollisionHeightField::traverseQuads(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                             int32_t slot) const {
    return walkQuads<false>(shape, user, callback, info, slot);
}

int32_t rCollisionHeightField::traverseQuadsFirst(const JxGeometry* shape, void* user, ScrItemCallback callback,
                                                  void* info, int32_t slot) const {
    return walkQuads<true>(shape, user, callback, info, slot);
}

cSbcHeightField::cHeightField::cHeightField() { mFilter.mScrGroup = 1; }

cSbcHeightField::cHeightField::~cHeightField() {
    // Gives up the one reference that the entry holds.
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

void cSbcHeightField::cHeightField::setResource(rCollisionHeightField* resource) {
    rCollisionHeightField* old = mpResource;
    // Takes over the caller's reference without adding one, so the caller must not release it
    // afterwards. Passing null just drops the old resource.
    mpResource = resource;
    if (old) old->release();  // the same resource again: its second reference goes
}

// With auto delete on, the array deletes the entries it drops, and each entry's destructor then
// releases its resource.
cSbcHeightField::cSbcHeightField() { mHeightFieldArray.setAutoDelete(true); }
