/*
 * Serialises point sets into one block of bytes and generates a flat grid to feed it. The offset
 * table is reserved first and filled in as each set is appended, so the sets can differ in size.
 * Values are copied in the machine's own byte order.
 */
#include "engine/effect/vertex_points_builder.h"

#include <cstring>

namespace {

void put(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

void putU32(std::vector<uint8_t>& out, uint32_t v) { put(out, &v, 4); }

}  // namespace

std::vector<uint8_t> buildVertexPointSets(const std::vector<VertexPointSetDesc>& sets) {
    std::vector<uint8_t> out;
    putU32(out, uint32_t(sets.size()));
    // Kept as an index, not a pointer, because appending sets may move the vector's storage.
    const size_t table = out.size();
    out.resize(out.size() + 4 * sets.size());
    for (size_t s = 0; s < sets.size(); ++s) {
        const uint32_t start = uint32_t(out.size());
        std::memcpy(out.data() + table + 4 * s, &start, 4);
        putU32(out, uint32_t(sets[s].points.size()));
        putU32(out, uint32_t(sets[s].triangles.size()));
        for (const VertexPointSetDesc::Point& p : sets[s].points) {
            // The fourth floats are fixed at 1 and 0, filling the 32-byte record; any w in the
            // description is dropped.
            const float f[8] = {p.pos.x, p.pos.y, p.pos.z, 1.0f, p.normal.x, p.normal.y, p.normal.z, 0.0f};
            put(out, f, sizeof(f));
        }
        for (const std::array<uint16_t, 3>& t : sets[s].triangles) {
            const uint16_t w[4] = {t[0], t[1], t[2], 0};
            put(out, w, sizeof(w));
        }
    }
    return out;
}

VertexPointSetDesc makeVertexPointGrid(uint32_t w, uint32_t h, float step) {
    VertexPointSetDesc set;
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x)
            set.points.push_back({{float(x) * step, 0.0f, float(z) * step, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}});
    // Writing z + 1 < h instead of z < h - 1 keeps h = 0 from wrapping; a single row or column
    // gives no triangles. Indices are 16-bit, so w * h may be at most 65536.
    for (uint32_t z = 0; z + 1 < h; ++z)
        for (uint32_t x = 0; x + 1 < w; ++x) {
            const uint16_t a = uint16_t(z * w + x);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + w);
            // Both halves of a cell wind the same way. In a 4 x 3 grid the cell at x = 2, z = 1
            // has a = 6, b = 7, c = 10 and gives {6, 7, 10} and {7, 11, 10}.
            set.triangles.push_back({a, b, c});
            set.triangles.push_back({b, uint16_t(c + 1), c});
        }
    return set;
}
