/*
 * Builds the byte image of an sbch file from a plain description of a field, in the order header,
 * grid block, quads, attribute records, heights. writeSbch works out what the description leaves
 * open: corner positions, triangle normals, quad boxes and flags. All of it is appended to one
 * growing vector, so the order of the calls is the file layout.
 */
#include "engine/collision/system/height_field_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/collision/scroll/sbc_writer.h"

namespace {

// Appends the value's bytes as they lie in memory, so T has to be trivially copyable and the byte
// order is the machine's. Arrays go out whole. Writing field by field keeps padding out, which is
// how a quad comes to 69 bytes.
template <class T>
void sbchPut(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

struct SbchPoint {
    float x, y, z;
};

// Unit normal along (b - a) x (c - a), so swapping b and c flips it. Corners on one line give a
// zero vector, which is left undivided.
void sbchNormal(const SbchPoint& a, const SbchPoint& b, const SbchPoint& c, float out[3]) {
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k) out[k] /= len;
}

}  // namespace

std::vector<uint8_t> writeSbch(const SbchWriterField& f) {
    const uint32_t w = f.width, h = f.height, quads = w * h;
    const uint32_t stride = w + 1;
    // A corner past the end of the height table reads as 0, while the header still records the
    // table's real length.
    auto corner = [&](uint32_t x, uint32_t z) {
        const size_t at = x + size_t(z) * stride;
        return SbchPoint{float(x) * f.cellX + f.originX, at < f.heights.size() ? f.heights[at] : 0.0f,
                         float(z) * f.cellZ + f.originZ};
    };
    float lowest = 0.0f, highest = 0.0f;
    if (!f.heights.empty()) {
        lowest = *std::min_element(f.heights.begin(), f.heights.end());
        highest = *std::max_element(f.heights.begin(), f.heights.end());
    }
    std::vector<uint8_t> out;
    sbchPut(out, uint32_t(0x48434253));
    sbchPut(out, uint32_t(2010092900));
    sbchPut(out, quads);
    sbchPut(out, uint32_t(f.attributes.size()));
    sbchPut(out, uint32_t(f.heights.size()));
    // The grid: every cell lists its own quad.
    const float box[6] = {f.originX, lowest, f.originZ, f.originX + float(w) * f.cellX, highest,
                          f.originZ + float(h) * f.cellZ};
    std::vector<std::vector<uint32_t>> cells(quads);
    for (uint32_t q = 0; q < quads; ++q) cells[q] = {q};
    const std::vector<uint8_t> grid = writeGrcoBlock(box, f.width, f.height, f.gridFormat, true, cells);
    out.insert(out.end(), grid.begin(), grid.end());
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t q = x + z * w;
            const SbchPoint a = corner(x, z), b = corner(x, z + 1), c = corner(x + 1, z), d = corner(x + 1, z + 1);
            const uint8_t diagonal = q < f.diagonals.size() ? f.diagonals[q] : 0;
            float n0[3], n1[3];
            if (diagonal == 0) {
                sbchNormal(a, d, c, n0);
                sbchNormal(a, b, d, n1);
            } else {
                sbchNormal(b, c, a, n0);
                sbchNormal(b, d, c, n1);
            }
            sbchPut(out, n0);
            sbchPut(out, uint16_t(q < f.attribute0.size() ? f.attribute0[q] : 0));
            sbchPut(out, uint16_t(q < f.attribute1.size() ? f.attribute1[q] : 0));
            sbchPut(out, n1);
            // The dot product of two unit normals is the cosine of their angle, so planar allows
            // about 0.08 degrees. An even ramp is planar but not flat.
            const bool planar = n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2] > 0.999999f;
            const bool flat = a.y == b.y && a.y == c.y && a.y == d.y;
            const uint8_t flags[4] = {1, 1, uint8_t(planar), uint8_t(flat)};
            sbchPut(out, flags);
            // Taking a and d as the low and high corners in x and z needs positive cell sizes.
            const float lo[3] = {a.x, std::min({a.y, b.y, c.y, d.y}), a.z};
            const float hi[3] = {d.x, std::max({a.y, b.y, c.y, d.y}), d.z};
            sbchPut(out, lo);
            sbchPut(out, q);
            sbchPut(out, hi);
            // 16-bit corners hold widths and heights up to 32767.
            const int16_t corners[4] = {int16_t(x), int16_t(z), int16_t(x + 1), int16_t(z + 1)};
            sbchPut(out, corners);
            sbchPut(out, diagonal);
        }
    for (uint32_t word : f.attributes) {
        sbchPut(out, word);
        // Fills the record up to 32 bytes after its 4-byte word.
        out.insert(out.end(), 28, 0);
    }
    for (float v : f.heights) sbchPut(out, v);
    return out;
}
