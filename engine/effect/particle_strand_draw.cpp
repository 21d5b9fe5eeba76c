// The cloth quad writer and the strip billboard writer.
#include "engine/effect/particle_strand_draw.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/render/primitive_batch.h"

namespace {

// Turns cloth grids and strips of points into four-vertex items, each with its own render command.
// The cloth writer lays a grid over points already stored in the caller's scratch, derives normals
// there, then walks the cells. The strip writer prepares the words its billboards share and passes
// each point, or position between points, to one lambda. Both take the same path per item: sort
// key first, then vertex memory, vertices, commit and command. An item that fails before the
// vertices are written is skipped and the loop carries on with the next.
constexpr float kDrawShortVector = 1.1920929e-7f;

JxVector3 vSub(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
JxVector3 vAdd(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
JxVector3 vCross(const JxVector3& a, const JxVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Unit vector; a vector shorter than 2^-23 stays as it is.
JxVector3 vNormalised(const JxVector3& a) {
    // Collapsed cloth cells reach this with a zero cross product. Returning early avoids dividing
    // by zero, and a zero normal later packs to the byte triple 128, 128, 128.
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (l < kDrawShortVector) return {a.x, a.y, a.z, 0.0f};
    return {a.x / l, a.y / l, a.z / l, 0.0f};
}

uint8_t unitByte(float n) { return static_cast<uint8_t>(truncSaturated<int32_t>(n * 127.5f + 128.0f)); }

// The sort word of a command: pass, depth key, batch priority.
uint32_t sortWord(const cPrim& batch, int32_t key) {
    // The pass takes the top 5 bits, the key the next 15 and the priority the low 12, so a
    // comparison of whole words ranks by pass, then key, then priority. Pass 16 with key 100 and
    // priority 0 gives (16 << 15 | 100) << 12.
    return ((batch.mScenePass & 31) << 15 | (uint32_t(key) & 0x7FFF)) << 12 | (batch.mSortPriority & 0xFFF);
}

// The sort key of an item at `at`: the priority, or its depth key for 0x7FFF; negative: none.
int32_t itemKey(const cPrim& batch, int32_t priority, const JxVector3& at) {
    int32_t key = priority;
    if (priority == 0x7FFF) {
        const float p[3] = {at.x, at.y, at.z};
        key = batch.getSortKey(p);
    }
    // A negative key has to be rejected here: sortWord masks with 0x7FFF, which would turn -1 into
    // the largest key. Large keys are clamped to 0x7FFE, so a fixed priority of 0x9000 also ends
    // there.
    if (key < 0) return -1;
    return key > 0x7FFE ? 0x7FFE : key;
}

// Callers commit the four vertices first, since the tag stores a reference to them. The same flags
// value goes into the tag and selects its parameter state.
void appendCommand(cPrim& batch, uint32_t header, uint32_t flags, int32_t key, const void* vertices) {
    PrimTag tag{};
    tag.header = header;
    tag.flags = flags;
    tag.sortKey = sortWord(batch, key);
    tag.buffer = batch.getNumber() + 1;
    tag.state = batch.getParameterRef(flags);
    tag.vertices = batch.getVertexRef(vertices);
    tag.start = 0;
    tag.vertexCount = 4;
    tag.indexCount = 6;  // a four-vertex strip: V + 2
    batch.appendRenderCommands(&tag, 1);
}

}  // namespace

// ---- cloth --------------------------------------------------------------------------------------

ClothGrid ClothGrid::over(void* scratch, uint32_t columns, uint32_t rows) {
    ClothGrid g{};
    // Three arrays share the scratch: n points, n normals and 2 x (columns - 1) x (rows - 1) face
    // normals. The last is below 2n, so 4n vectors are enough. A 3 x 3 grid uses 9 + 9 + 8 = 26 of
    // 36.
    const uint32_t n = columns * rows;
    g.points = static_cast<JxVector3*>(scratch);
    g.normals = g.points + n;
    g.faceNormals = g.normals + n;
    g.columns = static_cast<uint8_t>(columns);
    g.rows = static_cast<uint8_t>(rows);
    // Without the test a zero count would wrap to 255 cells. The casts also limit a grid to 255
    // columns and 255 rows.
    g.quadColumns = static_cast<uint8_t>(columns ? columns - 1 : 0);
    g.quadRows = static_cast<uint8_t>(rows ? rows - 1 : 0);
    return g;
}

void ClothGrid::computeNormals(ClothGrid& g) {
    const uint32_t C = g.columns, R = g.rows;
    // A grid without cells returns with its normals unwritten.
    if (C < 2 || R < 2) return;
    for (uint32_t i = 0; i + 1 < C; ++i)
        for (uint32_t k = 0; k + 1 < R; ++k) {
            const JxVector3 &A = g.point(i, k), &B = g.point(i + 1, k), &D = g.point(i, k + 1),
                            &E = g.point(i + 1, k + 1);
            // Both cross products wind the same way, so the two triangles of a flat cell agree.
            // With columns along +x and rows along -y, each yields +z.
            g.face(i, k, 0) = vNormalised(vCross(vSub(D, B), vSub(B, A)));
            g.face(i, k, 1) = vNormalised(vCross(vSub(B, D), vSub(D, E)));
        }
    auto pair = [&g](uint32_t i, uint32_t k) { return vNormalised(vAdd(g.face(i, k, 0), g.face(i, k, 1))); };
    for (uint32_t i = 0; i < C; ++i)
        for (uint32_t j = 0; j < R; ++j) {
            JxVector3 sum = {0, 0, 0, 0};
            uint32_t terms = 0;
            const JxVector3* single = nullptr;
            // The point is corner A of cell (i, j), which belongs to the first triangle alone. In
            // the next two cells it is corner B or D, which both triangles share, so the pair
            // enters as one unit vector and does not count double. In cell (i - 1, j - 1) it is
            // corner E, held by the second triangle alone.
            if (i + 1 < C && j + 1 < R) sum = vAdd(sum, *(single = &g.face(i, j, 0))), ++terms;
            if (i > 0 && j + 1 < R) sum = vAdd(sum, pair(i - 1, j)), ++terms, single = nullptr;
            if (i + 1 < C && j > 0) sum = vAdd(sum, pair(i, j - 1)), ++terms, single = nullptr;
            if (i > 0 && j > 0) {
                // Read before terms is raised: the second triangle stands alone just at the last
                // point of the grid, where none of the other three cells exists.
                const bool alone = terms == 0;
                sum = vAdd(sum, g.face(i - 1, j - 1, 1));
                ++terms;
                single = alone ? &g.face(i - 1, j - 1, 1) : nullptr;
            }
            // A corner held by one triangle keeps that triangle's normal as it is.
            g.normal(i, j) = terms == 1 && single ? *single : vNormalised(sum);
        }
}

// The scratch must already hold the points in ClothGrid order for the columns and rows of the
// particle's record. The normals are written into that same buffer, so it changes although the
// method is const.
void Particle::writePolygonVertices(cPrim* batch, void* scratch, const uint8_t* patternFrame,
                                    const ClothDrawInfo& info) const {
    const StrandDrawFields& f = *strandDrawFields(this);
    const uint32_t C = f.columns, R = f.rows;
    if (!batch || !scratch || C < 2 || R < 2) return;
    ClothGrid grid = ClothGrid::over(scratch, C, R);
    ClothGrid::computeNormals(grid);

    float uStart = 0.0f, vStart = 0.0f, uEnd = 1.0f, vEnd = 1.0f;
    if (patternFrame) {
        // The rectangle is four floats at bytes 8 to 23, in the order U start, V start, U end, V
        // end. They are copied bytewise, so the frame pointer needs no float alignment.
        std::memcpy(&uStart, patternFrame + 8, 4);
        std::memcpy(&vStart, patternFrame + 12, 4);
        std::memcpy(&uEnd, patternFrame + 16, 4);
        std::memcpy(&vEnd, patternFrame + 20, 4);
    }
    if (f.patternFlags & 0x100) std::swap(uStart, uEnd);
    if (f.patternFlags & 0x200) std::swap(vStart, vEnd);
    const bool turned = (f.patternFlags & 0x1000) != 0;

    // Texture coordinates per column and per row, accumulated step by step, the ends exact.
    float across[256], down[256];
    {
        // When turned, V runs along the columns and U runs down the rows from its end to its
        // start. The tables hold 256 entries and the counts are bytes, so they fit; the check for
        // two columns and rows keeps the divisors above zero.
        const float a0 = turned ? vStart : uStart, a1 = turned ? vEnd : uEnd;
        const float d0 = turned ? uEnd : vStart, d1 = turned ? uStart : vEnd;
        const float as = (a1 - a0) / float(C - 1), ds = (d1 - d0) / float(R - 1);
        float a = a0, d = d0;
        for (uint32_t i = 0; i < C; ++i, a += as) across[i] = i + 1 == C ? a1 : a;
        for (uint32_t j = 0; j < R; ++j, d += ds) down[j] = j + 1 == R ? d1 : d;
    }
    const int32_t previous = mSizeFixed[previousSlot()], current = mSizeFixed[currentSlot()];
    // Fixed-point blend: previous 0x300, current 0x100 and weight 128 give 0x300 + (-0x200 x 128
    // >> 8) = 0x200.
    const int32_t size = previous + (((current - previous) * int32_t(info.lerpWeight)) >> 8);
    const uint8_t variation = uint8_t(flags >> 16);
    // The mask clears bits 2 to 4 and 16 to 25. The texture handle's low 10 bits fill the upper
    // gap, and the low five bits end up as 3.
    const uint32_t header = (f.key.blend & 0xFC00FFE3u) | (batch->getTextureHandle() & 0x3FF) << 16 | 3;

    auto tangentOf = [&](const JxVector3& t) {
        const JxVector3 n = vNormalised(t);
        return JxVector3{n.x * f.patternSign, n.y * f.patternSign, n.z * f.patternSign, 0.0f};
    };
    for (uint32_t i = 0; i + 1 < C; ++i)
        for (uint32_t j = 1; j < R; ++j) {
            // Strip order A, B, D, E. Neighbouring quads repeat their shared points, so a 3 x 3
            // grid writes 16 vertices for 9 points, and each quad can be sorted by its own corner
            // A.
            const uint32_t corner[4][2] = {{i, j - 1}, {i + 1, j - 1}, {i, j}, {i + 1, j}};
            const int32_t key = itemKey(*batch, info.priority, grid.point(i, j - 1));
            if (key < 0) continue;
            cPrimBuffer& memory = batch->getVertexWindow();
            auto* v = reinterpret_cast<ClothVertex*>(memory.alloc(4 * sizeof(ClothVertex)));
            if (!v) continue;
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t ci = corner[c][0], cj = corner[c][1];
                const JxVector3& p = grid.point(ci, cj);
                ClothVertex& out = v[c];
                out.x = p.x;
                out.y = p.y;
                out.z = p.z;
                out.color = info.color;
                const float u = turned ? down[cj] : across[ci];
                const float w = turned ? across[ci] : down[cj];
                // At 4096 units per texture span, 16 bits hold coordinates from -8 to just under
                // 8.
                out.u = int16_t(truncSaturated<int32_t>(u * 4096.0f));
                out.v = int16_t(truncSaturated<int32_t>(w * 4096.0f));
                out.word = int16_t(info.vertexWord & 0xFFFF);
                out.size = int16_t((size & 0xFFFF) - 32768);
                if (info.lit) {
                    const JxVector3& n = grid.normal(ci, cj);
                    out.normal[0] = unitByte(n.x);
                    out.normal[1] = unitByte(n.y);
                    out.normal[2] = unitByte(n.z);
                    out.mirror = uint8_t(128 + f.mirrorOdd);
                    // The tangent follows the direction in which U changes: along the columns, or
                    // toward the previous row when turned. It is taken from this quad's own edge,
                    // not averaged over neighbours, and patternSign reverses it.
                    const JxVector3 t = turned ? tangentOf(vSub(grid.point(ci, j - 1), grid.point(ci, j)))
                                               : tangentOf(vSub(grid.point(i + 1, cj), grid.point(i, cj)));
                    out.tangent[0] = unitByte(t.x);
                    out.tangent[1] = unitByte(t.y);
                    out.tangent[2] = unitByte(t.z);
                }
                out.variation = variation;
            }
            memory.commit();
            appendCommand(*batch, header, f.key.flags, key, v);
        }
}

// ---- strips -------------------------------------------------------------------------------------

uint32_t blendStripColor(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        // The shift rounds down, also for falling channels: from 1 to 0 at weight 64 gives 1 +
        // (-64 >> 8) = 0. Weight 0 returns a and 256 returns b exactly. The mask below keeps a
        // channel from spilling into its neighbour.
        const int32_t c = ca + (((cb - ca) * int32_t(weight)) >> 8);
        out |= uint32_t(c & 0xFF) << shift;
    }
    return out;
}

void Particle::writeStripBillboards(cPrim* batch, const JxVector3* points, uint32_t count,
                                    const uint16_t patternRect[4], const StripDrawInfo& info) const {
    // A strip without points draws nothing.
    if (!batch || !points || count == 0) return;
    const uint32_t fadeType = (shapeWord >> 24) & 0xF;
    const uint32_t fadeStart = (shapeWord >> 16) & 0xFF;
    const uint32_t n = stripFields(this)->subdivision & 0xFF;
    auto colourOf = [&](uint32_t k) {
        if (fadeType == 0) return info.startColor;
        // The last index is count - 1, which the empty-strip check above keeps from wrapping.
        const float rate = calcFadeRate(fadeType, fadeStart, count - 1, k);
        return blendStripColor(info.startColor, info.endColor, uint32_t(truncSaturated<int32_t>(rate * 256.0f)));
    };

    // The corner words shared by every billboard of the strip.
    const bool mirrorU = (word0 & ParticleDrawKey::kMirrorU) != 0;
    const bool mirrorV = (word0 & ParticleDrawKey::kMirrorV) != 0;
    const bool swap = (word0 & ParticleDrawKey::kSwapUV) != 0;
    const uint16_t x = patternRect[0], y = patternRect[1], width = patternRect[2], height = patternRect[3];
    // Mirroring shifts both ends by one texel. For x = 0 and width = 64 the plain ends are 0 and
    // 64, the mirrored ones 63 and 65535, which is -1 in 16 bits.
    const uint16_t uA = mirrorU ? uint16_t(x + width - 1) : x, uB = mirrorU ? uint16_t(x - 1) : uint16_t(x + width);
    const uint16_t vA = mirrorV ? uint16_t(y + height - 1) : y, vB = mirrorV ? uint16_t(y - 1) : uint16_t(y + height);
    // With U and V swapped, U separates the first corner pair from the second and V changes within
    // each pair. The two corners of a pair then differ by one texel in U.
    const uint16_t cornerU[4] = {swap ? uint16_t(uB - 1) : uA, uB, uA, swap ? uint16_t(uA + 1) : uB};
    const uint16_t cornerV[4] = {vA, swap ? vB : vA, swap ? vA : vB, vB};
    // Each corner lies an eighth of the frame's size from the centre value 128, so width 64 gives
    // 120 and 136. Frames of 1024 texels or more wrap the byte, and sizes under 8 collapse to 128.
    const uint32_t W = (uint32_t(width) >> 3) & 0x1FFF, H = uint32_t(height) >> 3;
    const uint8_t offX[4] = {uint8_t(128 - W), uint8_t(128 + W), uint8_t(128 - W), uint8_t(128 + W)};
    const uint8_t offY[4] = {uint8_t(128 + H), uint8_t(128 + H), uint8_t(128 - H), uint8_t(128 - H)};
    StripVertex common{};
    common.word = int16_t(info.vertexWord & 0xFFFF);
    common.size = int16_t(int32_t(info.size & 0xFFFF) - 32768);
    common.scale = int16_t(truncSaturated<int32_t>(info.scale * 256.0f - 32768.0f));
    // 651.8986 is 4096 / (2 pi). The mask folds whole turns and negative angles: -0.25 radians
    // truncates to -162 and becomes 3934.
    common.angle = int16_t(int32_t(uint32_t(truncSaturated<int32_t>(info.angle * 651.8986f)) & 0xFFF) - 32768);
    // The low byte of 128 + trunc(param x 16), summed unsigned: a factor past the integers wraps
    // as a small one does instead of overflowing the sum.
    common.param = uint8_t(128u + uint32_t(truncSaturated<int32_t>(info.param * 16.0f)));
    common.variation = uint8_t(flags >> 16);
    const uint32_t header = (word0 & ~0x03FF001Bu) | (batch->getTextureHandle() & 0x3FF) << 16 | 4;
    const uint32_t commandFlags = word1 | 0x400000;

    auto billboard = [&](const JxVector3& at, uint32_t colour) {
        // The tests run before the allocation, so a dropped billboard uses no vertex memory. Alpha
        // is tested on the blended colour, so a fading strip loses just those billboards whose
        // alpha has reached 0.
        if ((colour >> 24) == 0) return;
        if (isOutsideDepthRange(batch, at)) return;
        const int32_t key = itemKey(*batch, info.priority, at);
        if (key < 0) return;
        cPrimBuffer& memory = batch->getVertexWindow();
        auto* v = reinterpret_cast<StripVertex*>(memory.alloc(4 * sizeof(StripVertex)));
        if (!v) return;
        for (uint32_t c = 0; c < 4; ++c) {
            StripVertex out = common;
            out.x = at.x;
            out.y = at.y;
            out.z = at.z;
            out.color = colour;
            out.u = cornerU[c];
            out.v = cornerV[c];
            out.cornerX = offX[c];
            out.cornerY = offY[c];
            v[c] = out;
        }
        memory.commit();
        appendCommand(*batch, header, commandFlags, key, v);
    };

    if (n == 0) {
        for (uint32_t k = 0; k < count; ++k) billboard(points[k], colourOf(k));
        return;
    }
    uint32_t colour = colourOf(0);
    // Each pass draws the start of a segment and the n positions inside it, leaving the segment's
    // end to the next pass. Three points with n = 2 give 3 + 2 x 2 = 7 billboards.
    for (uint32_t k = 0; k + 1 < count; ++k) {
        const uint32_t next = colourOf(k + 1);
        billboard(points[k], colour);
        for (uint32_t m = 1; m <= n; ++m) {
            const float t = float(m) / float(n + 1);
            const JxVector3& a = points[k];
            const JxVector3& b = points[k + 1];
            const JxVector3 at = {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t,
                                  0.0f};
            // The weight runs between the colours of the two neighbouring points, not over the
            // whole strip, so a fade peak at a point is kept. Halfway from 0x00 to 0x78, weight
            // 128 gives 0x3C.
            billboard(at, blendStripColor(colour, next, uint32_t(truncSaturated<int32_t>(t * 256.0f))));
        }
        colour = next;
    }
    // The loop never draws the last point. For a strip of one point the loop does not run and this
    // is its single billboard.
    billboard(points[count - 1], colour);
}
