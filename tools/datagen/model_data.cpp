/*
 * Generates the binary model files of the data set, with their material files, from shapes
 * computed in code. Each model function fills a ModelFile with joints, names, packed vertices,
 * indices and primitives, and buildModelFile then turns that description into bytes. Geometry is
 * first collected as ModelVertex records, then measured, and only then packed, because skinned
 * positions are stored relative to the bounding box. Rigid models keep their positions in model
 * space and use a different vertex layout. Matrices act on row vectors throughout, so the left
 * factor of a product applies first.
 */
#include "tools/datagen/model_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/crc32.h"
#include "engine/core/type_record.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/material_data.h"
#include "tools/datagen/model_gltf.h"
#include "tools/datagen/shader_data.h"
#include "tools/datagen/shader_entry_table.h"

namespace datagen {

namespace {

void modelPut32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, 4);
}
void modelPutFloat(std::vector<uint8_t>& out, size_t at, float value) {
    std::memcpy(out.data() + at, &value, 4);
}
void modelPutMatrix(std::vector<uint8_t>& out, size_t at, const ModelMatrix& m) {
    for (size_t i = 0; i < 16; ++i) modelPutFloat(out, at + 4 * i, m[i]);
}
// Rounds up to 16 with a mask, which works because 16 is a power of two: 144 stays 144 and 145
// becomes 160.
size_t modelAlign(size_t n) {
    return (n + 15) & ~size_t(15);
}

// --- small affine helpers (row vectors) --------------------------------------------------------

ModelMatrix modelMultiply(const ModelMatrix& a, const ModelMatrix& b) {
    // With row vectors the result applies a first and b second, so a joint's world matrix is its
    // local matrix times its parent's world matrix, in that order.
    ModelMatrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    }
    return r;
}

// Rx x Ry x Rz of row vectors, translation in row 3.
ModelMatrix modelRotationXYZ(const float a[3], const float t[3]) {
    // Takes the two other axes in cyclic order, so one formula serves x, y and z with the same
    // handedness. For k = 2 and a quarter turn, row 0 becomes (0, 1, 0) and x turns into y.
    auto axis = [](int k, float angle) {
        ModelMatrix m = modelIdentity();
        const float c = std::cos(angle), s = std::sin(angle);
        const int p = (k + 1) % 3, q = (k + 2) % 3;
        m[4 * p + p] = c;
        m[4 * p + q] = s;
        m[4 * q + p] = -s;
        m[4 * q + q] = c;
        return m;
    };
    ModelMatrix m = modelMultiply(modelMultiply(axis(0, a[0]), axis(1, a[1])), axis(2, a[2]));
    // The translation is set after the rotations are multiplied, so the offset itself is not
    // rotated.
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

// Inverse of a rotation with a translation.
ModelMatrix modelRigidInverse(const ModelMatrix& m) {
    // Transposes the rotation instead of solving for an inverse. This holds only for matrices
    // without scale or shear.
    ModelMatrix r = modelIdentity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[4 * i + j] = m[4 * j + i];
    }
    // The inverse translation is the negated old translation turned by the transposed rotation, so
    // the rotation part of r must be filled before this line. Without rotation, an offset of (0,
    // 5, 0) becomes (0, -5, 0).
    for (int j = 0; j < 3; ++j) r[12 + j] = -(m[12] * r[j] + m[13] * r[4 + j] + m[14] * r[8 + j]);
    return r;
}

// Pass w = 1 for points and w = 0 for directions, which must ignore the translation. out must not
// be the same array as p, since p is read again after the first component is written.
void modelTransform(const ModelMatrix& m, const float p[3], float w, float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + w * m[12 + j];
}

// --- box meshes ------------------------------------------------------------------------------

struct ModelVertex {
    float p[3];  // model space
    float n[3];
    float uv[2];
    uint8_t joints[4];
    float weights[4];
};

// The 24 vertices and 36 indices (counter-clockwise seen from outside) of a box in a frame.
void appendBox(std::vector<ModelVertex>& vertices, std::vector<uint16_t>& indices, const ModelMatrix& frame,
               const float centre[3], const float half[3], bool inward) {
    // Faces come in pairs per axis, the positive side first: f = 3 is axis 1 (y) on the negative
    // side. Each face has four vertices of its own, so normals and texel coordinates are not
    // shared across edges.
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const float sign = (f % 2) ? -1.0f : 1.0f;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // Indices are 16 bits wide and count from the start of the shared vertex list, so that
        // list must stay within 65536 vertices.
        const uint16_t first = uint16_t(vertices.size());
        for (int c = 0; c < 4; ++c) {
            const float su = (c == 1 || c == 2) ? 1.0f : -1.0f;
            const float sv = (c >= 2) ? 1.0f : -1.0f;
            float local[3];
            local[axis] = centre[axis] + sign * half[axis];
            local[u] = centre[u] + su * half[u];
            // The factor sign mirrors v on negative faces. Without it, the one index order used
            // below would wind those faces clockwise seen from outside.
            local[v] = centre[v] + sv * half[v] * sign;
            float n[3] = {0, 0, 0};
            n[axis] = inward ? -sign : sign;
            ModelVertex vx{};
            modelTransform(frame, local, 1.0f, vx.p);
            modelTransform(frame, n, 0.0f, vx.n);
            vx.uv[0] = c == 1 || c == 2 ? 1.0f : 0.0f;
            vx.uv[1] = c >= 2 ? 1.0f : 0.0f;
            vertices.push_back(vx);
        }
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        // An inward box reads the six indices backwards, 3 2 0 2 1 0, which turns the winding
        // round to match the negated normal.
        for (int k = 0; k < 6; ++k) indices.push_back(uint16_t(first + quad[inward ? 5 - k : k]));
    }
}

// A box subdivided into d x d quads per face, as lit-mesh vertices (rigid models).
void appendGridBox(std::vector<ModelVertex>& vertices, std::vector<uint16_t>& indices, const float centre[3],
                   const float half[3], int d, bool inward) {
    // Uses the same face order and mirroring as appendBox, but with (d + 1) * (d + 1) vertices on
    // a face and no frame. d must be at least 1 because it divides. For d = 4 this adds 150
    // vertices and 576 indices.
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const float sign = (f % 2) ? -1.0f : 1.0f;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const uint16_t first = uint16_t(vertices.size());
        for (int b = 0; b <= d; ++b) {
            for (int a = 0; a <= d; ++a) {
                ModelVertex vx{};
                vx.p[axis] = centre[axis] + sign * half[axis];
                vx.p[u] = centre[u] + (2.0f * a / d - 1.0f) * half[u];
                vx.p[v] = centre[v] + (2.0f * b / d - 1.0f) * half[v] * sign;
                vx.n[axis] = inward ? -sign : sign;
                vx.uv[0] = float(a) / d;
                vx.uv[1] = float(b) / d;
                vertices.push_back(vx);
            }
        }
        for (int b = 0; b < d; ++b) {
            for (int a = 0; a < d; ++a) {
                // A row holds d + 1 vertices, so the vertex one row on is i0 + d + 1. For d = 2,
                // row 1 and column 0 the quad's corners are 3, 4, 7 and 6, counted from the face's
                // first vertex.
                const uint16_t i0 = uint16_t(first + b * (d + 1) + a);
                const uint16_t q[6] = {i0, uint16_t(i0 + 1), uint16_t(i0 + d + 2), i0, uint16_t(i0 + d + 2),
                                       uint16_t(i0 + d + 1)};
                for (int k = 0; k < 6; ++k) indices.push_back(q[inward ? 5 - k : k]);
            }
        }
    }
}

// Bounds of a vertex range in model space.
ModelFileBound boundOf(const std::vector<ModelVertex>& v, size_t first, size_t count, uint32_t joint) {
    // Works in two passes: the first finds the box and its centre, the second the farthest vertex
    // from that centre, which gives the sphere radius. A cube with half size 50 gets a radius of
    // about 86.6. The range must not be empty, or the starting extremes of 1e30 would remain in
    // the box.
    ModelFileBound b;
    b.joint = joint;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = first; i < first + count; ++i) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[i].p[k]);
            hi[k] = std::max(hi[k], v[i].p[k]);
        }
    }
    float r2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        b.min[k] = lo[k];
        b.max[k] = hi[k];
        b.sphere[k] = 0.5f * (lo[k] + hi[k]);
        b.extent[k] = 0.5f * (hi[k] - lo[k]);
        // The fourth row of the oriented box holds its centre. The rotation part is not touched
        // here, so the box is never fitted to a tilted shape.
        b.obb[12 + k] = b.sphere[k];
    }
    for (size_t i = first; i < first + count; ++i) {
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) d2 += (v[i].p[k] - b.sphere[k]) * (v[i].p[k] - b.sphere[k]);
        r2 = std::max(r2, d2);
    }
    b.sphere[3] = std::sqrt(r2);
    return b;
}

// Must run before skinned vertices are packed, because their corner and extent are taken from the
// box stored here.
void modelBoundsOf(ModelFile& file, const std::vector<ModelVertex>& v) {
    ModelFileBound all = boundOf(v, 0, v.size(), 0);
    for (int k = 0; k < 3; ++k) {
        file.boxMin[k] = all.min[k];
        file.boxMax[k] = all.max[k];
    }
    std::memcpy(file.sphere, all.sphere, sizeof file.sphere);
}

// Weights of four joints quantised to bytes that sum to 255.
void quantiseWeights(const float w[4], uint8_t out[4]) {
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(std::lround(std::clamp(w[i], 0.0f, 1.0f) * 255.0f));
        sum += out[i];
    }
    // Rounding each weight alone can miss 255, so the first byte takes the difference. Weights 0.5
    // and 0.5 round to 128 and 128, a sum of 256, and the first becomes 127.
    out[0] = uint8_t(out[0] + (255 - sum));
}

// Skinned vertices: position (relative to the corner, over the extent), normal, texel
// coordinates, four joint indices, four weight bytes: 40 bytes.
constexpr uint32_t kSkinnedStride = 40;
// Rigid vertices in the lit-mesh layout: (x, y, z, 1), (nx, ny, nz, 0), (r, g, b, a).
constexpr uint32_t kRigidStride = 48;

// All three axes are divided by the same extent, so the shape keeps its proportions. With the
// corner at the box minimum, and the extent running from the smallest to the largest coordinate of
// all axes, stored positions lie between 0 and 1.
void appendSkinned(std::vector<uint8_t>& out, const ModelVertex& v, const float corner[3], float extent) {
    const size_t at = out.size();
    out.resize(at + kSkinnedStride);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, at + 4 * k, (v.p[k] - corner[k]) / extent);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, at + 12 + 4 * k, v.n[k]);
    modelPutFloat(out, at + 24, v.uv[0]);
    modelPutFloat(out, at + 28, v.uv[1]);
    uint8_t w[4];
    quantiseWeights(v.weights, w);
    for (int k = 0; k < 4; ++k) {
        // Joint bytes are positions in the file's joint list, not the joints' own numbers.
        out[at + 32 + k] = v.joints[k];
        out[at + 36 + k] = w[k];
    }
}

// Positions go in unscaled, unlike in appendSkinned, so a rigid model needs no corner or extent.
void appendRigid(std::vector<uint8_t>& out, const ModelVertex& v, const float colour[4]) {
    const size_t at = out.size();
    out.resize(at + kRigidStride);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, at + 4 * k, v.p[k]);
    modelPutFloat(out, at + 12, 1.0f);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, at + 16 + 4 * k, v.n[k]);
    modelPutFloat(out, at + 28, 0.0f);
    for (int k = 0; k < 4; ++k) modelPutFloat(out, at + 32 + 4 * k, colour[k]);
}

uint32_t litMeshLayoutId() {
    // A static local, so the shader entry table is built on the first call only and the id is
    // reused for every primitive after that.
    static const uint32_t id = [] {
        const std::vector<ShaderFileEntry> entries = buildShaderEntries();
        return entries[shader_entry::kLitMeshLayout].id();
    }();
    return id;
}

// The layout of the figure's vertices (position and normal over the model's volume, texel
// coordinates, joint and weight bytes).
uint32_t skinnedLayoutId() {
    static const uint32_t id = [] {
        const std::vector<ShaderFileEntry> entries = buildShaderEntries();
        return entries[shader_entry::kModelSkinnedLayout].id();
    }();
    return id;
}

// The figure's world bind matrices.
std::vector<ModelMatrix> figureBindWorld() {
    using namespace figure;
    std::vector<ModelMatrix> world(kJointCount);
    for (uint32_t j = 0; j < kJointCount; ++j) {
        const ModelMatrix local = modelRotationXYZ(kJoints[j].rest, kJoints[j].offset);
        // Reads the parent's finished world matrix, so a parent must come before its children in
        // kJoints.
        world[j] = kJoints[j].parent == kNone ? local : modelMultiply(local, world[kJoints[j].parent]);
    }
    return world;
}

// Weights of a vertex of joint j's box: t runs from the joint's end of the box (0) to the far
// end (1) along the box's longest axis.
void figureWeights(uint32_t j, float t, ModelVertex& v) {
    using namespace figure;
    const Joint& joint = kJoints[j];
    const uint8_t parent = joint.parent == kNone ? uint8_t(j) : joint.parent;
    const uint8_t grand = kJoints[parent].parent == kNone ? parent : kJoints[parent].parent;
    uint8_t child = uint8_t(j);
    for (uint32_t k = 0; k < kJointCount; ++k) {
        // Only the first child in table order is used, even when a joint has several.
        if (kJoints[k].parent == j) {
            child = uint8_t(k);
            break;
        }
    }
    v.joints[0] = uint8_t(j);
    v.joints[1] = parent;
    v.joints[2] = grand;
    v.joints[3] = child;
    for (float& w : v.weights) w = 0.0f;
    // Weights shift towards the joint itself along the box. With two influences they go from 0.6
    // and 0.4 at t = 0 to 1 and 0 at t = 1. With four they go from 0.4, 0.3, 0.2, 0.1 to 0.6, 0.2,
    // 0.1, 0.1. The last one is computed as the rest, so the sum stays one.
    switch (joint.weights) {
        case 1: v.weights[0] = 1.0f; break;
        case 2:
            v.weights[0] = 0.6f + 0.4f * t;
            v.weights[1] = 1.0f - v.weights[0];
            break;
        default:
            v.weights[0] = 0.4f + 0.2f * t;
            v.weights[1] = 0.3f - 0.1f * t;
            v.weights[2] = 0.2f - 0.1f * t;
            v.weights[3] = 1.0f - v.weights[0] - v.weights[1] - v.weights[2];
            break;
    }
}

}  // namespace

ModelMatrix modelIdentity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

uint32_t ModelFilePrimitive::packedIndices() const {
    // Twelve bits for the part, twelve for the material and eight for the detail levels; larger
    // values are cut by the masks. Part 2, material 1 and levels 3 give 0x03001002.
    return (partsNo & 0xFFF) | (materialNo & 0xFFF) << 12 | (lodMask & 0xFF) << 24;
}

uint32_t ModelFilePrimitive::packedFlags() const {
    // The stride has eight bits, so a vertex can be at most 255 bytes long. A weight code of 3
    // contributes 0x18 and a stride of 40 contributes 0x280000.
    return uint32_t(enabled) | uint32_t(ownSortCentre) << 2 | (weightCode & 0x1F) << 3 | (drawOrder & 0xFF) << 8 |
           (stride & 0xFF) << 16 | (topology & 0x3F) << 24 | uint32_t(noVertexUpdate) << 31;
}

// Copies the bytes rather than casting the pointer, so at need not be aligned. The caller must
// make sure that four bytes exist there.
uint32_t readModelWord(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void writeModelWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    modelPut32(bytes, at, value);
}

// Works in two phases. First all section offsets are computed from the counts, then a zero-filled
// buffer of the final size is written in place. Nothing grows afterwards, so a change to a
// section's size must be made in the layout and in the writing code alike.
std::vector<uint8_t> buildModelFile(const ModelFile& file) {
    const size_t J = file.joints.size(), P = file.parts.size(), M = file.materials.size();
    const size_t N = file.primitives.size();
    size_t B = 0;
    for (const ModelFilePrimitive& p : file.primitives) B += p.bounds.size();

    size_t at = 0x90;
    const size_t jointAt = J ? at : 0;
    // A joint takes a 24-byte record and two 64-byte matrices, 152 bytes in all, and the 256-byte
    // number table follows once. Two joints starting at 144 end at 144 + 304 + 256 = 704.
    if (J) at = modelAlign(at + 152 * J + 256);
    const size_t partsAt = P ? at : 0;
    if (P) at = modelAlign(at + 32 * P);
    const size_t materialAt = at;
    at = modelAlign(at + 128 * M);
    const size_t primitiveAt = at;
    // The bounds of all primitives, 144 bytes each, follow the whole primitive table rather than
    // sitting beside their owners.
    at = modelAlign(at + 48 * N + 144 * B);
    const size_t vertexAt = file.vertices.empty() ? 0 : at;
    at = modelAlign(at + file.vertices.size());
    const size_t indexAt = at;
    at = modelAlign(at + 2 * file.indices.size());
    const size_t updateAt = at;
    // The flag word is written even without update data. With it come a size word, one offset for
    // each primitive and two streams, each preceded by its length.
    size_t updateSize = 4;
    if (file.update.present) {
        updateSize += 4 + 4 * N + 4 + file.update.normalStream.size() + 4 + file.update.positionStream.size();
    }
    std::vector<uint8_t> out(updateAt + updateSize, 0);

    modelPut32(out, 0x00, file.magic);
    const uint32_t versionAndJoints = uint32_t(file.version) | uint32_t(J) << 16;
    modelPut32(out, 0x04, versionAndJoints);
    // The counts share a word, so the primitive count must stay below 65536 or it would alter the
    // material count above it.
    modelPut32(out, 0x08, uint32_t(N) | uint32_t(M) << 16);
    modelPut32(out, 0x0C, file.vertexCount);
    modelPut32(out, 0x10, uint32_t(file.indices.size()));
    modelPut32(out, 0x14, file.polygonCount);
    modelPut32(out, 0x18, uint32_t(file.vertices.size()));
    modelPut32(out, 0x20, uint32_t(P));
    modelPut32(out, model_file::kJointOffset, uint32_t(jointAt));
    modelPut32(out, model_file::kPartsOffset, uint32_t(partsAt));
    modelPut32(out, model_file::kMaterialOffset, uint32_t(materialAt));
    modelPut32(out, model_file::kPrimitiveOffset, uint32_t(primitiveAt));
    modelPut32(out, model_file::kVertexOffset, uint32_t(vertexAt));
    modelPut32(out, model_file::kIndexOffset, uint32_t(indexAt));
    modelPut32(out, model_file::kUpdateOffset, uint32_t(updateAt));
    for (int k = 0; k < 4; ++k) modelPutFloat(out, 0x40 + 4 * k, file.sphere[k]);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, 0x50 + 4 * k, file.boxMin[k]);
    for (int k = 0; k < 3; ++k) modelPutFloat(out, 0x60 + 4 * k, file.boxMax[k]);
    modelPut32(out, 0x70, uint32_t(file.lodMidDist));
    modelPut32(out, 0x74, uint32_t(file.lodLowDist));
    modelPut32(out, model_file::kBoundCount, uint32_t(B));

    if (J) {
        for (size_t j = 0; j < J; ++j) {
            const ModelFileJoint& joint = file.joints[j];
            const size_t r = jointAt + 24 * j;
            out[r] = joint.no;
            out[r + 1] = joint.parent;
            out[r + 2] = joint.symmetry;
            modelPutFloat(out, r + 8, joint.length);
            for (int k = 0; k < 3; ++k) modelPutFloat(out, r + 12 + 4 * k, joint.offset[k]);
            // Records, local matrices and inverse matrices are three separate arrays, hence 24 * J
            // and 88 * J as their starts. For joint 1 of 2 the record is at 24, the local matrix
            // at 112 and the inverse at 240, counted from the joint section.
            modelPutMatrix(out, jointAt + 24 * J + 64 * j, joint.localBind);
            modelPutMatrix(out, jointAt + 88 * J + 64 * j, joint.inverseBind);
        }
        std::array<uint8_t, 256> table = file.jointTable;
        // A table left entirely at 255 means the caller gave none, so it is derived here: joint
        // number to list position, with 255 kept for unused numbers. A table with any other value
        // is written as it is.
        if (std::all_of(table.begin(), table.end(), [](uint8_t b) { return b == 255; })) {
            for (size_t j = 0; j < J; ++j) table[file.joints[j].no] = uint8_t(j);
        }
        std::memcpy(out.data() + jointAt + 152 * J, table.data(), 256);
    }
    for (size_t p = 0; p < P; ++p) modelPut32(out, partsAt + 32 * p, file.parts[p]);
    for (size_t m = 0; m < M; ++m) {
        const std::string& name = file.materials[m];
        // Names are cut to 127 bytes so that the 128-byte slot ends in a zero.
        std::memcpy(out.data() + materialAt + 128 * m, name.data(), std::min<size_t>(name.size(), 127));
    }
    // Runs on across all primitives. A record stores just its number of bounds, not where they
    // start, so bounds must be written in the order of the primitives.
    size_t boundAt = primitiveAt + 48 * N;
    for (size_t i = 0; i < N; ++i) {
        const ModelFilePrimitive& p = file.primitives[i];
        const size_t r = primitiveAt + 48 * i;
        modelPut32(out, r + 0x00, p.drawMode);
        modelPut32(out, r + 0x04, p.packedIndices());
        modelPut32(out, r + 0x08, p.packedFlags());
        modelPut32(out, r + 0x10, p.vertexOffset);
        modelPut32(out, r + 0x14, p.layoutId);
        modelPut32(out, r + 0x18, p.indexStart);
        modelPut32(out, r + 0x1C, p.indexCount);
        modelPut32(out, r + 0x20, p.baseVertex);
        // The count is a single byte, so a primitive can carry at most 255 bounds.
        out[r + 0x25] = uint8_t(p.bounds.size());
        for (const ModelFileBound& b : p.bounds) {
            modelPut32(out, boundAt, b.joint);
            for (int k = 0; k < 4; ++k) modelPutFloat(out, boundAt + 0x10 + 4 * k, b.sphere[k]);
            for (int k = 0; k < 3; ++k) modelPutFloat(out, boundAt + 0x20 + 4 * k, b.min[k]);
            for (int k = 0; k < 3; ++k) modelPutFloat(out, boundAt + 0x30 + 4 * k, b.max[k]);
            modelPutMatrix(out, boundAt + 0x40, b.obb);
            for (int k = 0; k < 3; ++k) modelPutFloat(out, boundAt + 0x80 + 4 * k, b.extent[k]);
            boundAt += 144;
        }
    }
    if (!file.vertices.empty()) std::memcpy(out.data() + vertexAt, file.vertices.data(), file.vertices.size());
    if (!file.indices.empty()) std::memcpy(out.data() + indexAt, file.indices.data(), 2 * file.indices.size());
    size_t u = updateAt;
    modelPut32(out, u, file.update.present ? 1 : 0);
    u += 4;
    if (file.update.present) {
        modelPut32(out, u, uint32_t(file.update.width) | uint32_t(file.update.height) << 16);
        u += 4;
        for (size_t i = 0; i < N; ++i, u += 4) {
            // Lacking offsets are written as 0, so that there are exactly N words, as the size
            // computed above expects.
            modelPut32(out, u, i < file.update.offsets.size() ? file.update.offsets[i] : 0);
        }
        // The normal stream must come first. No offset to either stream is stored, so the second
        // is found only by stepping over the length of the first.
        for (const std::vector<uint8_t>* s : {&file.update.normalStream, &file.update.positionStream}) {
            modelPut32(out, u, uint32_t(s->size()));
            u += 4;
            if (!s->empty()) std::memcpy(out.data() + u, s->data(), s->size());
            u += s->size();
        }
    }
    return out;
}

namespace {

// The figure: skinned over its joints, or (`rigid`) the same boxes in their bind pose in the
// lit-mesh layout without joints or weights.
ModelFile buildFigureFile(bool vertexUpdate, bool rigid) {
    using namespace figure;
    ModelFile file;
    // The boxes are defined in joint space, so both the skinned and the rigid figure need the
    // world matrices to place them. The rigid one merely leaves the joints out of the file.
    const std::vector<ModelMatrix> world = figureBindWorld();
    for (uint32_t j = 0; j < kJointCount; ++j) {
        const Joint& s = kJoints[j];
        ModelFileJoint joint;
        joint.no = s.no;
        joint.parent = s.parent;
        joint.symmetry = s.symmetry;
        std::copy(s.offset, s.offset + 3, joint.offset);
        joint.length = std::sqrt(s.offset[0] * s.offset[0] + s.offset[1] * s.offset[1] + s.offset[2] * s.offset[2]);
        joint.localBind = modelRotationXYZ(s.rest, s.offset);
        joint.inverseBind = modelRigidInverse(world[j]);
        if (!rigid) file.joints.push_back(joint);
    }
    for (uint32_t p = 0; p < kPartCount; ++p) file.parts.push_back(p);
    for (const char* m : kMaterials) file.materials.emplace_back(m);

    // Primitives: per part, the boxes of its joints (near and middle levels; the eyes near
    // only), then the hair, then the far body.
    struct Range {
        // One later primitive, as a span of the shared vertex and index lists. A range is opened
        // with the current list sizes as its starts, and its counts are filled in once its boxes
        // are added.
        uint32_t part, material, lodMask, weightCode;
        bool ownSortCentre;
        size_t firstVertex, vertexCount, firstIndex, indexCount;
        uint32_t boundJoint;
        uint32_t boundCount;
    };
    std::vector<ModelVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Range> ranges;
    auto addJointBox = [&](uint32_t j, const float centre[3], const float half[3], uint32_t weights) {
        const size_t first = vertices.size();
        appendBox(vertices, indices, world[j], centre, half, false);
        // The longest axis of the box decides the weight ramp.
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            // Compares how far the box reaches from the joint's origin, not its size alone, so a
            // short box set far out along an axis still picks that axis.
            if (std::fabs(centre[k]) + half[k] > std::fabs(centre[axis]) + half[axis]) axis = k;
        }
        // appendBox has already moved the vertices to model space, so the inverse brings them back
        // to the joint's space, where the ramp is measured.
        const ModelMatrix inv = modelRigidInverse(world[j]);
        for (size_t i = first; i < vertices.size(); ++i) {
            float local[3];
            modelTransform(inv, vertices[i].p, 1.0f, local);
            const float lo = centre[axis] - half[axis], hi = centre[axis] + half[axis];
            // The near end is the one closer to the joint's origin, so t also runs outwards for
            // boxes on the negative side. With centre -10 and half size 10 the near end is 0, the
            // far end -20, and a vertex at -20 gets t = 1.
            const float nearEnd = std::fabs(lo) < std::fabs(hi) ? lo : hi;
            const float farEnd = nearEnd == lo ? hi : lo;
            const float t = std::clamp((local[axis] - nearEnd) / (farEnd - nearEnd), 0.0f, 1.0f);
            figureWeights(j, t, vertices[i]);
            // Overrides the ramp when the caller asks for a single influence, whatever the joint's
            // own weight count says. The far body relies on this.
            if (weights == 1) {
                vertices[i].weights[0] = 1.0f;
                for (int k = 1; k < 4; ++k) vertices[i].weights[k] = 0.0f;
            }
        }
    };
    for (uint32_t part = 0; part < kPartCount; ++part) {
        if (part == kPartHair) continue;
        // Level mask 1 is near only and 3 is near and middle. The far level, bit 4, is drawn by
        // the separate body range added last.
        Range r{part, 0, isNearOnlyPart(part) ? 1u : 3u, 0, false, vertices.size(), 0, indices.size(), 0, 0, 1};
        uint32_t weights = 1;
        bool first = true;
        for (uint32_t j = 0; j < kJointCount; ++j) {
            if (kJoints[j].part != part) continue;
            // The first joint of a part sets the material, the bound's joint and the weight code
            // for the whole part, so all joints of a part should agree on material and weight
            // count.
            if (first) {
                r.material = kJoints[j].material;
                r.boundJoint = j;
                weights = kJoints[j].weights;
                first = false;
            }
            addJointBox(j, kJoints[j].boxCentre, kJoints[j].boxHalf, weights);
        }
        // Four influences are stored as code 3, while one and two are stored as they are.
        r.weightCode = weights == 4 ? 3 : weights;
        r.vertexCount = vertices.size() - r.firstVertex;
        r.indexCount = indices.size() - r.firstIndex;
        ranges.push_back(r);
    }
    {
        Range r{kPartHair, 4, 3, 1, true, vertices.size(), 0, indices.size(), 0, kHairJoint, 2};
        addJointBox(kHairJoint, kHairBoxCentre, kHairBoxHalf, 1);
        r.vertexCount = vertices.size() - r.firstVertex;
        r.indexCount = indices.size() - r.firstIndex;
        ranges.push_back(r);
    }
    {
        Range r{kPartTorso, 1, 4, 1, false, vertices.size(), 0, indices.size(), 0, 0, 1};
        // Each far box hangs on one joint only, and all of them share a single primitive under the
        // torso's part number, with the bound attached to joint 0.
        for (uint8_t j : kFarJoints) addJointBox(j, kJoints[j].boxCentre, kJoints[j].boxHalf, 1);
        r.vertexCount = vertices.size() - r.firstVertex;
        r.indexCount = indices.size() - r.firstIndex;
        ranges.push_back(r);
    }

    // Measures all ranges together, far body included, before any vertex is packed, as the skinned
    // layout depends on the result.
    modelBoundsOf(file, vertices);
    const float corner[3] = {file.boxMin[0], file.boxMin[1], file.boxMin[2]};
    const float extent = std::max({file.boxMax[0], file.boxMax[1], file.boxMax[2]}) -
                         std::min({file.boxMin[0], file.boxMin[1], file.boxMin[2]});
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const ModelVertex& v : vertices) {
        if (rigid)
            appendRigid(file.vertices, v, kWhite);
        else
            appendSkinned(file.vertices, v, corner, extent);
    }
    // Indices count from each primitive's first vertex (its base vertex).
    for (const Range& r : ranges) {
        ModelFilePrimitive p;
        p.partsNo = r.part;
        p.materialNo = r.material;
        p.lodMask = r.lodMask;
        p.weightCode = rigid ? 0 : r.weightCode;
        p.ownSortCentre = r.ownSortCentre;
        p.drawOrder = r.ownSortCentre ? 1 : 0;
        p.stride = rigid ? kRigidStride : kSkinnedStride;
        p.vertexOffset = 0;
        // All primitives share one vertex stream with byte offset 0 and are told apart by the base
        // vertex instead.
        p.baseVertex = uint32_t(r.firstVertex);
        p.indexStart = uint32_t(r.firstIndex);
        p.indexCount = uint32_t(r.indexCount);
        p.layoutId = rigid ? litMeshLayoutId() : skinnedLayoutId();
        ModelFileBound b = boundOf(vertices, r.firstVertex, r.vertexCount, rigid ? 0 : r.boundJoint);
        p.bounds.push_back(b);
        // The hair's second record: the cap with the head's room around it.
        if (r.boundCount == 2) {
            // b is a copy, and the first record is already stored, so only the second sphere
            // grows: a radius of 10 becomes 15.
            b.sphere[3] *= 1.5f;
            p.bounds.push_back(b);
        }
        for (size_t i = r.firstIndex; i < r.firstIndex + r.indexCount; ++i) {
            // The collected indices count from the start of the shared list. A box whose vertices
            // begin at 24 has indices 24 to 47 there, stored as 0 to 23, and the base vertex adds
            // the 24 back.
            file.indices.push_back(uint16_t(indices[i] - r.firstVertex));
        }
        file.primitives.push_back(p);
    }
    file.vertexCount = uint32_t(vertices.size());
    file.polygonCount = uint32_t(indices.size() / 3);
    file.lodMidDist = kLODMidDist;
    file.lodLowDist = kLODLowDist;

    if (vertexUpdate) {
        // Each vertex owns one texel of the update textures, 64 texels a row: the position
        // stream holds the vertex's texel number, the normal stream each triangle's three
        // texel numbers.
        ModelFileUpdate& u = file.update;
        u.present = true;
        u.width = 64;
        // Rounds up to whole rows: 100 vertices need (100 + 63) / 64 = 2 rows.
        u.height = uint16_t((vertices.size() + 63) / 64);
        for (size_t v = 0; v < vertices.size(); ++v) {
            const size_t at = u.positionStream.size();
            u.positionStream.resize(at + 4);
            modelPut32(u.positionStream, at, uint32_t(v));
        }
        for (const ModelFilePrimitive& p : file.primitives) {
            // The draw's base vertex moves the second stream too: every primitive starts at 0.
            u.offsets.push_back(0);
            // Adds the base vertex back, since texel numbers run over the whole model while the
            // stored indices restart in each primitive. Each triangle adds 12 bytes, and the loop
            // condition skips an incomplete last triangle.
            for (uint32_t i = 0; i + 2 < p.indexCount; i += 3) {
                const size_t at = u.normalStream.size();
                u.normalStream.resize(at + 12);
                for (uint32_t k = 0; k < 3; ++k)
                    modelPut32(u.normalStream, at + 4 * k, p.baseVertex + file.indices[p.indexStart + i + k]);
            }
        }
    }
    return file;
}

}  // namespace

ModelFile figureModelFile(bool vertexUpdate) { return buildFigureFile(vertexUpdate, false); }

ModelFile figureRigidModelFile() { return buildFigureFile(false, true); }

namespace {

// The 40 bytes of the four-joint layout, followed by four more joint bytes at 40 and four more
// weight bytes at 44.
constexpr uint32_t kSkinned8Stride = 48;

uint32_t skinned8LayoutId() {
    static const uint32_t id = [] {
        const std::vector<ShaderFileEntry> entries = buildShaderEntries();
        return entries[shader_entry::kModelSkinned8Layout].id();
    }();
    return id;
}

}  // namespace

// Builds eight columns on one chain of joints, where column c spreads each vertex over c + 1
// joints. Unlike the other models it packs vertices directly as it goes, so the box has to be
// known before the first one.
ModelFile weightColumnsModelFile() {
    ModelFile file;
    for (uint32_t j = 0; j < kWeightColumnJoints; ++j) {
        ModelFileJoint joint;
        joint.no = uint8_t(j);
        joint.parent = j == 0 ? 255 : uint8_t(j - 1);
        joint.offset[1] = j == 0 ? kWeightColumnBase : kWeightColumnStep;
        joint.length = kWeightColumnStep;
        joint.localBind[13] = joint.offset[1];
        // The joints stack up without rotation, so the world height of joint j is the base plus j
        // steps and the inverse is simply its negative. The offsets set above must add up to the
        // same height.
        joint.inverseBind[13] = -(kWeightColumnBase + kWeightColumnStep * float(j));
        file.joints.push_back(joint);
    }
    file.parts = {0};
    file.materials = {"Column"};
    const float top = kWeightColumnBase + kWeightColumnStep * float(kWeightColumnJoints);
    // The outer columns are centred 3.5 spacings from the middle, which matches x in the loop:
    // column 0 gives -4 + 0.5 and column 7 gives 3 + 0.5. A change to the number or placing of
    // columns must be made in both places.
    const float lo[3] = {-kWeightColumnSpacing * 3.5f - kWeightColumnHalf, kWeightColumnBase, -kWeightColumnHalf};
    const float hi[3] = {kWeightColumnSpacing * 3.5f + kWeightColumnHalf, top, kWeightColumnHalf};
    std::copy(lo, lo + 3, file.boxMin);
    std::copy(hi, hi + 3, file.boxMax);
    const float extent = std::max({hi[0], hi[1], hi[2]}) - std::min({lo[0], lo[1], lo[2]});
    file.sphere[1] = 0.5f * (kWeightColumnBase + top);
    file.sphere[3] = 0.5f * extent;
    constexpr uint32_t kRows = 17;
    for (uint32_t column = 0; column < 8; ++column) {
        const uint32_t weights = column + 1;
        const float x = kWeightColumnSpacing * (float(column) - 4.0f) + kWeightColumnSpacing * 0.5f;
        // Each column has 4 faces of 17 rows with 2 vertices, 136 in all, so column 1 starts at
        // vertex 136 and at index 384.
        const uint32_t firstVertex = uint32_t(file.vertices.size() / kSkinned8Stride);
        const uint32_t firstIndex = uint32_t(file.indices.size());
        // Four side faces, each with its own rows of vertices (flat normals).
        for (int face = 0; face < 4; ++face) {
            const float n[3] = {face == 0 ? 1.0f : face == 1 ? -1.0f : 0.0f, 0.0f,
                                face == 2 ? 1.0f : face == 3 ? -1.0f : 0.0f};
            // Counts from the column's first vertex, not the file's, because the primitive's base
            // vertex is added later. Face 1 starts at 34.
            const uint16_t faceFirst = uint16_t(file.vertices.size() / kSkinned8Stride - firstVertex);
            for (uint32_t row = 0; row < kRows; ++row) {
                const float y = kWeightColumnBase + (top - kWeightColumnBase) * float(row) / float(kRows - 1);
                for (int side = 0; side < 2; ++side) {
                    const float s = side ? 1.0f : -1.0f;
                    // Faces +x and -z run their edge the other way round, so that every face
                    // winds counter-clockwise seen from outside.
                    const float along = (face == 0 || face == 3) ? -s : s;
                    float p[3];
                    p[0] = x + (n[0] != 0.0f ? n[0] * kWeightColumnHalf : along * kWeightColumnHalf);
                    p[1] = y;
                    p[2] = n[2] != 0.0f ? n[2] * kWeightColumnHalf : along * kWeightColumnHalf;
                    // Weights over the `weights` joints nearest the height, by closeness.
                    const float at = (y - kWeightColumnBase) / kWeightColumnStep;
                    // Centres a window of joints on the height, then keeps it inside the chain;
                    // this needs at least as many joints as weights. At height 4 with two weights
                    // the window starts at joint 3, and the middles of joints 3 and 4, at 3.5 and
                    // 4.5, are equally near.
                    int first = int(std::lround(at - 0.5f * float(weights)));
                    first = std::clamp(first, 0, int(kWeightColumnJoints) - int(weights));
                    float raw[8] = {};
                    float sum = 0.0f;
                    for (uint32_t k = 0; k < weights; ++k) {
                        raw[k] = 1.0f / (1.0f + std::fabs(at - float(first + int(k)) - 0.5f));
                        sum += raw[k];
                    }
                    uint8_t bytes[8] = {};
                    uint32_t left = 255;
                    for (uint32_t k = 0; k < weights; ++k) {
                        // The last joint takes what is left, so the bytes always sum to 255, and
                        // the minimum keeps left from dropping below zero. In column 0 the only
                        // joint is also the last and gets 255.
                        const uint32_t b = k + 1 == weights ? left : std::min<uint32_t>(left, uint32_t(std::lround(255.0f * raw[k] / sum)));
                        bytes[k] = uint8_t(b);
                        left -= b;
                    }
                    const size_t v = file.vertices.size();
                    file.vertices.resize(v + kSkinned8Stride);
                    for (int k = 0; k < 3; ++k) modelPutFloat(file.vertices, v + 4 * k, (p[k] - lo[k]) / extent);
                    for (int k = 0; k < 3; ++k) modelPutFloat(file.vertices, v + 12 + 4 * k, n[k]);
                    modelPutFloat(file.vertices, v + 24, float(side));
                    modelPutFloat(file.vertices, v + 28, float(row) / float(kRows - 1));
                    for (uint32_t k = 0; k < 8; ++k) {
                        // Slots 0-3 and 4-7 lie in two groups, each with joints before weights:
                        // slot 5 has its joint at byte 41 and its weight at 45. Unused slots name
                        // joint 0 with weight 0.
                        file.vertices[v + (k < 4 ? 32 : 40) + k % 4] = uint8_t(k < weights ? first + int(k) : 0);
                        file.vertices[v + (k < 4 ? 36 : 44) + k % 4] = bytes[k];
                    }
                }
            }
            for (uint32_t row = 0; row + 1 < kRows; ++row) {
                // Each row adds two vertices, so the next row starts two further on. Row 1 of face
                // 0 makes a quad of 2, 3, 5 and 4.
                const uint16_t a = uint16_t(faceFirst + 2 * row);
                const uint16_t quad[6] = {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)};
                file.indices.insert(file.indices.end(), quad, quad + 6);
            }
        }
        ModelFilePrimitive prim;
        prim.weightCode = weights;
        prim.stride = kSkinned8Stride;
        prim.layoutId = skinned8LayoutId();
        prim.baseVertex = firstVertex;
        prim.indexStart = firstIndex;
        prim.indexCount = uint32_t(file.indices.size()) - firstIndex;
        ModelFileBound b;
        b.sphere[0] = x;
        b.sphere[1] = file.sphere[1];
        b.sphere[3] = file.sphere[3];
        prim.bounds.push_back(b);
        file.primitives.push_back(prim);
    }
    file.vertexCount = uint32_t(file.vertices.size() / kSkinned8Stride);
    file.polygonCount = uint32_t(file.indices.size() / 3);
    return file;
}

ModelFile skyModelFile() {
    ModelFile file;
    file.materials = {"Sky"};
    // A dome of radius 5000 seen from inside: 16 rings of 32 segments, pole at the top.
    std::vector<ModelVertex> vertices;
    std::vector<float> colours;
    const int rings = 16, segments = 32;
    const float radius = 5000.0f;
    // Both loops include their end, giving 17 * 33 = 561 vertices. The last vertex of a ring
    // repeats the position of the first so that the seam can close without wrapping the index, and
    // the whole top ring falls on the pole.
    for (int r = 0; r <= rings; ++r) {
        const float phi = 1.5707964f * float(r) / rings;  // from the horizon up
        for (int s = 0; s <= segments; ++s) {
            const float theta = 6.2831855f * float(s) / segments;
            ModelVertex v{};
            const float d[3] = {std::cos(phi) * std::sin(theta), std::sin(phi), std::cos(phi) * std::cos(theta)};
            for (int k = 0; k < 3; ++k) {
                v.p[k] = radius * d[k];
                v.n[k] = -d[k];
            }
            vertices.push_back(v);
            // Fades evenly by ring from (0.75, 0.85, 1) at the horizon to (0.3, 0.5, 0.9) at the
            // pole.
            const float t = float(r) / rings;
            colours.insert(colours.end(), {0.75f - 0.45f * t, 0.85f - 0.35f * t, 1.0f - 0.1f * t, 1.0f});
        }
    }
    for (size_t i = 0; i < vertices.size(); ++i) appendRigid(file.vertices, vertices[i], &colours[4 * i]);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // b is the vertex one ring above a, 33 further on. In the topmost ring b and b + 1 are
            // both the pole, so one triangle of each quad there has no area.
            const uint16_t a = uint16_t(r * (segments + 1) + s), b = uint16_t(a + segments + 1);
            // Counter-clockwise seen from the centre.
            file.indices.insert(file.indices.end(), {a, uint16_t(b + 1), uint16_t(a + 1), a, b, uint16_t(b + 1)});
        }
    }
    ModelFilePrimitive p;
    p.stride = kRigidStride;
    p.layoutId = litMeshLayoutId();
    p.indexCount = uint32_t(file.indices.size());
    p.bounds.push_back(boundOf(vertices, 0, vertices.size(), 0));
    file.primitives.push_back(p);
    modelBoundsOf(file, vertices);
    file.vertexCount = uint32_t(vertices.size());
    file.polygonCount = uint32_t(file.indices.size() / 3);
    file.lodMidDist = 1000000;
    file.lodLowDist = 1000000;
    return file;
}

ModelFile crateModelFile() {
    ModelFile file;
    // Material 0 culls front faces (it draws the crate's inside), material 1 back faces.
    file.materials = {"CrateInside", "CrateOutside"};
    // The inner box is 4 units smaller on each side, which keeps the two surfaces apart.
    const float centre[3] = {0, 50, 0}, half[3] = {50, 50, 50}, inner[3] = {46, 46, 46};
    const float dark[4] = {0.35f, 0.22f, 0.10f, 1.0f};
    std::vector<ModelVertex> all;
    // Each detail level has a wood of its own, so that a picture shows which one is drawn:
    // near a light pine, mid a red-brown, far a grey-brown.
    struct Level {
        int grid;
        uint32_t lod;
        float wood[4];
    };
    uint32_t partsNo = 0;
    // Level masks 1, 2 and 4 go with grids of 4, 2 and 1, and each level has an inside and an
    // outside, so six primitives result, numbered as parts 0 to 5.
    for (const Level& level : {Level{4, 1, {0.78f, 0.58f, 0.30f, 1.0f}}, Level{2, 2, {0.62f, 0.30f, 0.18f, 1.0f}},
                               Level{1, 4, {0.45f, 0.40f, 0.34f, 1.0f}}}) {
        for (uint32_t material = 0; material < 2; ++material) {
            std::vector<ModelVertex> vertices;
            std::vector<uint16_t> indices;
            // The inside is seen through the outside only where the outside is culled.
            appendGridBox(vertices, indices, centre, material == 0 ? inner : half, level.grid, material == 0);
            ModelFilePrimitive p;
            p.partsNo = partsNo++;
            p.materialNo = material;
            p.lodMask = level.lod;
            p.stride = kRigidStride;
            p.layoutId = litMeshLayoutId();
            // An offset in bytes, unlike indexStart, which counts indices. Each primitive has
            // fresh vertex and index lists starting at 0, so it is placed by this offset and not
            // by a base vertex. The second one starts at 150 * 48 = 7200 bytes and at index 576.
            p.vertexOffset = uint32_t(file.vertices.size());
            p.indexStart = uint32_t(file.indices.size());
            p.indexCount = uint32_t(indices.size());
            p.bounds.push_back(boundOf(vertices, 0, vertices.size(), 0));
            for (const ModelVertex& v : vertices) appendRigid(file.vertices, v, material == 0 ? dark : level.wood);
            file.indices.insert(file.indices.end(), indices.begin(), indices.end());
            file.primitives.push_back(p);
            // Keeps a copy of every level's vertices, needed for the bounds and the vertex count
            // of the whole file.
            all.insert(all.end(), vertices.begin(), vertices.end());
        }
    }
    for (uint32_t p = 0; p < partsNo; ++p) file.parts.push_back(p);
    modelBoundsOf(file, all);
    file.vertexCount = uint32_t(all.size());
    file.polygonCount = uint32_t(file.indices.size() / 3);
    file.lodMidDist = 800;
    file.lodLowDist = 2000;
    return file;
}

ModelFile hatModelFile() {
    ModelFile file;
    file.materials = {"HatFelt"};
    ModelFileJoint joint;
    joint.no = 0;
    joint.length = 14.0f;
    file.joints.push_back(joint);
    file.parts = {0};
    std::vector<ModelVertex> vertices;
    std::vector<uint16_t> indices;
    const ModelMatrix frame = modelIdentity();
    for (const HatBox& b : kHatBoxes) appendBox(vertices, indices, frame, b.centre, b.half, false);
    // appendBox leaves joints and weights at zero, so each vertex is tied fully to the one joint
    // here, in line with weight code 1 below.
    for (ModelVertex& v : vertices) {
        v.weights[0] = 1.0f;
        v.joints[0] = 0;
    }
    modelBoundsOf(file, vertices);
    const float corner[3] = {file.boxMin[0], file.boxMin[1], file.boxMin[2]};
    const float extent = std::max({file.boxMax[0], file.boxMax[1], file.boxMax[2]}) -
                         std::min({file.boxMin[0], file.boxMin[1], file.boxMin[2]});
    for (const ModelVertex& v : vertices) appendSkinned(file.vertices, v, corner, extent);
    ModelFilePrimitive p;
    p.weightCode = 1;
    p.stride = kSkinnedStride;
    p.layoutId = skinnedLayoutId();
    p.indexCount = uint32_t(indices.size());
    p.bounds.push_back(boundOf(vertices, 0, vertices.size(), 0));
    // The indices can be copied unchanged because the only primitive starts at vertex 0.
    file.indices = indices;
    file.primitives.push_back(p);
    file.vertexCount = uint32_t(vertices.size());
    file.polygonCount = uint32_t(indices.size() / 3);
    file.lodMidDist = figure::kLODMidDist;
    file.lodLowDist = figure::kLODLowDist;
    return file;
}

namespace {

// Flat-shaded triangles of a convex solid about the origin, wound counter-clockwise seen from
// outside (the winding follows the outward normal).
void appendFlatTriangle(std::vector<ModelVertex>& vertices, std::vector<uint16_t>& indices, const float* a,
                        const float* b, const float* c) {
    float e1[3], e2[3], n[3], centre[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = b[k] - a[k];
        e2[k] = c[k] - a[k];
        centre[k] = (a[k] + b[k] + c[k]) / 3.0f;
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    // Compares the normal with the direction from the origin to the triangle's centre, so callers
    // may pass corners in either order as long as the solid surrounds the origin. Corners on +x,
    // +y and +z keep their order; with -x instead of +x the dot product is negative, and b and c
    // are swapped.
    const bool outward = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] >= 0.0f;
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has length 0; dividing by 1 instead gives it a zero normal rather
    // than an invalid one.
    const float s = (outward ? 1.0f : -1.0f) / (l > 0.0f ? l : 1.0f);
    const float* corners[3] = {a, outward ? b : c, outward ? c : b};
    for (const float* p : corners) {
        ModelVertex v{};
        for (int k = 0; k < 3; ++k) {
            v.p[k] = p[k];
            v.n[k] = n[k] * s;
        }
        // Vertices are not shared between triangles, since each one carries its triangle's flat
        // normal.
        indices.push_back(uint16_t(vertices.size()));
        vertices.push_back(v);
    }
}

}  // namespace

ModelFile gemModelFile() {
    ModelFile file;
    file.materials = {"GemStone"};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float h = kGemSize * 0.5f;
    std::vector<ModelVertex> all;
    // Four solids about the origin, one per part: a cube, an octahedron, a pyramid and a long bar.
    // Each becomes its own primitive with its own byte offset into the vertices, as in the crate.
    for (uint32_t part = 0; part < 4; ++part) {
        std::vector<ModelVertex> vertices;
        std::vector<uint16_t> indices;
        if (part == 0 || part == 3) {
            const float centre[3] = {0.0f, 0.0f, 0.0f};
            const float cube[3] = {h * 0.8f, h * 0.8f, h * 0.8f}, bar[3] = {h * 1.4f, h * 0.3f, h * 0.3f};
            appendBox(vertices, indices, modelIdentity(), centre, part == 0 ? cube : bar, false);
        } else if (part == 1) {
            const float r = h;
            // The eight sign combinations give the eight faces. Mirroring flips the winding in
            // half of them, which appendFlatTriangle corrects.
            for (int sx = -1; sx <= 1; sx += 2)
                for (int sy = -1; sy <= 1; sy += 2)
                    for (int sz = -1; sz <= 1; sz += 2) {
                        const float x[3] = {float(sx) * r, 0, 0}, y[3] = {0, float(sy) * r, 0}, z[3] = {0, 0, float(sz) * r};
                        appendFlatTriangle(vertices, indices, x, y, z);
                    }
        } else {
            // The base lies at -0.6 h and the apex at h, so the origin is inside the pyramid, as
            // the winding test needs.
            const float apex[3] = {0, h, 0};
            const float base[4][3] = {{-h, -h * 0.6f, -h}, {h, -h * 0.6f, -h}, {h, -h * 0.6f, h}, {-h, -h * 0.6f, h}};
            for (int i = 0; i < 4; ++i) appendFlatTriangle(vertices, indices, base[i], base[(i + 1) % 4], apex);
            appendFlatTriangle(vertices, indices, base[0], base[1], base[2]);
            appendFlatTriangle(vertices, indices, base[0], base[2], base[3]);
        }
        ModelFilePrimitive p;
        p.partsNo = part;
        p.stride = kRigidStride;
        p.layoutId = litMeshLayoutId();
        p.vertexOffset = uint32_t(file.vertices.size());
        p.indexStart = uint32_t(file.indices.size());
        p.indexCount = uint32_t(indices.size());
        p.bounds.push_back(boundOf(vertices, 0, vertices.size(), 0));
        for (const ModelVertex& v : vertices) appendRigid(file.vertices, v, white);
        file.indices.insert(file.indices.end(), indices.begin(), indices.end());
        file.primitives.push_back(p);
        file.parts.push_back(part);
        all.insert(all.end(), vertices.begin(), vertices.end());
    }
    modelBoundsOf(file, all);
    file.vertexCount = uint32_t(all.size());
    file.polygonCount = uint32_t(file.indices.size() / 3);
    file.lodMidDist = 1000000;
    file.lodLowDist = 1000000;
    return file;
}

namespace {

// A material file of standard materials with the given names, base colours and rasterizer
// entries.
MaterialFile modelMaterials(const std::vector<std::string>& names, const std::vector<std::array<float, 3>>& colours,
                            const std::vector<uint32_t>& rasterizers, const char* type = "nDraw::MaterialStd") {
    const ShaderFile shaders = buildShaderFile();
    auto id = [&](uint32_t index) { return shaders.entries[index].id(); };
    MaterialFile file;
    file.stamp = shaders.stamp;
    // The three lists run in parallel and names sets the count, so colours and rasterizers must be
    // at least as long.
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<float> common(16, 0.0f);
        common[0] = colours[i][0];
        common[1] = colours[i][1];
        common[2] = colours[i][2];
        common[3] = 1.0f;
        common[8] = common[13] = 1.0f;
        MaterialFileMaterial m;
        m.typeId = makeDTIId(type);
        m.name = names[i];
        m.blendId = id(367);
        m.depthStencilId = id(419);
        m.rasterizerId = id(rasterizers[i]);
        // The colour block is always the first entry; figureMaterialFile takes the belt's animated
        // parameter id from there.
        m.entries.push_back({1, 0, id(shader_entry::kMaterialColour), common});
        file.materials.push_back(m);
    }
    return file;
}

std::vector<uint8_t> modelMaterialFile(const std::vector<std::string>& names, const std::vector<std::array<float, 3>>& colours,
                                       const std::vector<uint32_t>& rasterizers,
                                       const char* type = "nDraw::MaterialStd") {
    return buildMaterialFile(modelMaterials(names, colours, rasterizers, type));
}

uint32_t modelFloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The belt's animation block: one looping track that scrolls the UV set 0 offset along x (word
// 11 of the block `blockId`) from 0 to 1 and brightens the colour (words 0-3) half way.
std::vector<uint32_t> beltAnimationBlock(uint32_t blockId) {
    using namespace figure;
    const float* base = kMaterialColours[kBeltMaterial];
    const uint32_t length = kBeltScrollFrames;
    std::vector<uint32_t> w = {1, 8};
    // Track at byte 8: length, control (loop, two channels, one id), ids, name hash, channels.
    w.insert(w.end(), {length, 1u | 2u << 2 | 1u << 18, 0, crc32Update(kBeltAnimation, 0xFFFFFFFFu), 0, 0});
    // The zeros in the track are placeholders, filled in once the position of each piece is known.
    // The list holds 8 words here, so the id lands at byte 32 and the channels at 36 and 64. Each
    // offset must be taken just before its piece is appended.
    w[4] = uint32_t(w.size() * 4);
    w.push_back(blockId);
    // Scalar, linear: word 11.
    w[6] = uint32_t(w.size() * 4);
    w.insert(w.end(), {blockId, 0u | 1u << 4 | 2u << 8, 11u << 12, 0, modelFloatBits(0.0f), length, modelFloatBits(1.0f)});
    // Vector, linear: words 0-3.
    w[7] = uint32_t(w.size() * 4);
    w.insert(w.end(), {blockId, 1u | 1u << 4 | 3u << 8, 3u << 10});
    // Keys fall at the start, middle and end of the track, for example 0, 30 and 60 for a length
    // of 60. The first and last use the base colour, so the loop closes without a jump.
    for (uint32_t k = 0; k < 3; ++k) {
        const float* c = k == 1 ? kBeltBright : base;
        w.insert(w.end(), {length * k / 2, modelFloatBits(c[0]), modelFloatBits(c[1]), modelFloatBits(c[2]), modelFloatBits(1.0f)});
    }
    return w;
}

bool writeModel(DataSet& set, const char* path, const ModelFile& file) {
    std::string name = "nativePC\\";
    name.append(path).append(".mod");
    return set.write(name, buildModelFile(file));
}

bool writeMaterials(DataSet& set, const char* path, const std::vector<uint8_t>& bytes) {
    std::string name = "nativePC\\";
    name.append(path).append(".mrl");
    return set.write(name, bytes);
}

}  // namespace

namespace {

std::vector<uint8_t> figureMaterialFile() {
    std::vector<std::string> figureNames(figure::kMaterials, figure::kMaterials + figure::kMaterialCount);
    std::vector<std::array<float, 3>> figureColours;
    for (const auto& c : figure::kMaterialColours) figureColours.push_back({c[0], c[1], c[2]});
    MaterialFile figureMaterialSet =
        modelMaterials(figureNames, figureColours, std::vector<uint32_t>(figure::kMaterialCount, 441));
    {
        // Changed through a reference after the common set is built, so the belt gets its id and
        // animation in addition to the same block and states as the other materials.
        MaterialFileMaterial& belt = figureMaterialSet.materials[figure::kBeltMaterial];
        belt.materialId = figure::kBeltMaterialID;
        belt.animation = beltAnimationBlock(belt.entries[0].id);
    }
    return buildMaterialFile(figureMaterialSet);
}

}  // namespace

std::vector<uint8_t> hatMaterialFile() {
    MaterialFile file = modelMaterials({"HatFelt"}, {{0.55f, 0.12f, 0.14f}}, {441});
    // The felt's generated texture: a kind-4 entry naming the parameter, sampled with the
    // linear clamp sampler. At set-up the material makes the parameter's 4 x 4 texture.
    const ShaderFile shaders = buildShaderFile();
    // The second entry carries no block. With two entries the table takes 24 bytes, padded to 32,
    // so buildMaterialFile puts the colour block at 32 instead of 16.
    file.materials[0].entries.push_back({4,
                                         shaders.entries[shader_entry::kLinearClampSampler].id(),
                                         shaders.entries[shader_entry::kGeneratedTint].id(),
                                         {}});
    return buildMaterialFile(file);
}

std::vector<uint8_t> gemMaterialFile() { return modelMaterialFile({"GemStone"}, {{1.0f, 1.0f, 1.0f}}, {441}); }

bool generateRigidFigureData(DataSet& set) {
    // Model and materials are written under the same path and differ only in extension. The
    // materials are not written if the model fails.
    return writeModel(set, kFigureRigidModelPath, figureRigidModelFile()) &&
           writeMaterials(set, kFigureRigidModelPath, figureMaterialFile());
}

bool generateModelData(DataSet& set) {
    // Built once and written for both the plain and the vertex-update figure, which use the same
    // material names.
    const std::vector<uint8_t> figureMaterials = figureMaterialFile();
    // Writes in order and stops at the first failure, returning false; files written before that
    // stay in the set. The names in each material file repeat those in its model, in the same
    // order.
    return writeModel(set, kFigureModelPath, figureModelFile(false)) &&
           writeMaterials(set, kFigureModelPath, figureMaterials) && writeFigureGltf(set) &&
           writeModel(set, kFigureUpdateModelPath, figureModelFile(true)) &&
           writeMaterials(set, kFigureUpdateModelPath, figureMaterials) &&
           writeModel(set, kSkyModelPath, skyModelFile()) &&
           writeMaterials(set, kSkyModelPath, modelMaterialFile({"Sky"}, {{0.6f, 0.75f, 1.0f}}, {427}, "nDraw::MaterialSky")) &&
           writeModel(set, kHatModelPath, hatModelFile()) &&
           writeMaterials(set, kHatModelPath, hatMaterialFile()) &&
           writeModel(set, kCrateModelPath, crateModelFile()) &&
           writeMaterials(set, kCrateModelPath,
                          modelMaterialFile({"CrateInside", "CrateOutside"},
                                            {{0.35f, 0.22f, 0.10f}, {0.62f, 0.42f, 0.22f}}, {428, 441}));
}

}  // namespace datagen
