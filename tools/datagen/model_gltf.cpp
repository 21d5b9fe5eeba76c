#include "tools/datagen/model_gltf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/datagen/figure_shape.h"

namespace datagen {

namespace {

// The rest rotation Rx x Ry x Rz of row vectors as a quaternion (x, y, z, w).
void gltfRestQuaternion(const float a[3], double q[4]) {
    const double hx = a[0] * 0.5, hy = a[1] * 0.5, hz = a[2] * 0.5;
    const double qx[4] = {std::sin(hx), 0, 0, std::cos(hx)};
    const double qy[4] = {0, std::sin(hy), 0, std::cos(hy)};
    const double qz[4] = {0, 0, std::sin(hz), std::cos(hz)};
    // Hamilton product r = p * s.
    auto mul = [](const double p[4], const double s[4], double r[4]) {
        r[0] = p[3] * s[0] + p[0] * s[3] + p[1] * s[2] - p[2] * s[1];
        r[1] = p[3] * s[1] - p[0] * s[2] + p[1] * s[3] + p[2] * s[0];
        r[2] = p[3] * s[2] + p[0] * s[1] - p[1] * s[0] + p[2] * s[3];
        r[3] = p[3] * s[3] - p[0] * s[0] - p[1] * s[1] - p[2] * s[2];
    };
    // Row vectors: p x Rx x Ry x Rz rotates by x first, i.e. the column-vector rotation
    // Rz' Ry' Rx', whose quaternion is qz * qy * qx.
    double t[4];
    mul(qz, qy, t);
    mul(t, qx, q);
}

using GltfMatrix = std::array<double, 16>;  // row-major, row vectors

GltfMatrix gltfLocal(const figure::Joint& j) {
    GltfMatrix m{};
    const double cx = std::cos(j.rest[0]), sx = std::sin(j.rest[0]);
    const double cy = std::cos(j.rest[1]), sy = std::sin(j.rest[1]);
    const double cz = std::cos(j.rest[2]), sz = std::sin(j.rest[2]);
    const double rx[9] = {1, 0, 0, 0, cx, sx, 0, -sx, cx};
    const double ry[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    const double rz[9] = {cz, sz, 0, -sz, cz, 0, 0, 0, 1};
    auto mul3 = [](const double* a, const double* b, double* r) {
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) r[3 * i + k] = a[3 * i] * b[k] + a[3 * i + 1] * b[3 + k] + a[3 * i + 2] * b[6 + k];
        }
    };
    double t[9], r[9];
    mul3(rx, ry, t);
    mul3(t, rz, r);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[4 * i + k] = r[3 * i + k];
    }
    m[12] = j.offset[0];
    m[13] = j.offset[1];
    m[14] = j.offset[2];
    m[15] = 1;
    return m;
}

GltfMatrix gltfMultiply(const GltfMatrix& a, const GltfMatrix& b) {
    GltfMatrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            double s = 0;
            for (int n = 0; n < 4; ++n) s += a[4 * i + n] * b[4 * n + k];
            r[4 * i + k] = s;
        }
    }
    return r;
}

GltfMatrix gltfRigidInverse(const GltfMatrix& m) {
    GltfMatrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) r[4 * i + k] = m[4 * k + i];
    }
    for (int k = 0; k < 3; ++k) r[12 + k] = -(m[12] * r[k] + m[13] * r[4 + k] + m[14] * r[8 + k]);
    r[15] = 1;
    return r;
}

std::string gltfBase64(const std::vector<uint8_t>& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8 |
                           uint32_t(i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

template <class T>
void gltfPut(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

std::string gltfNumber(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%.9g", v);
    return buffer;
}

}  // namespace

std::string figureGltf() {
    using namespace figure;
    std::vector<GltfMatrix> world(kJointCount);
    for (uint32_t j = 0; j < kJointCount; ++j) {
        const GltfMatrix local = gltfLocal(kJoints[j]);
        world[j] = kJoints[j].parent == kNone ? local : gltfMultiply(local, world[kJoints[j].parent]);
    }
    // Buffer: inverse bind matrices (column-major column-vector = the row-major row-vector
    // layout), positions, joint indexes (bytes), weights.
    std::vector<uint8_t> bin;
    for (uint32_t j = 0; j < kJointCount; ++j) {
        const GltfMatrix inv = gltfRigidInverse(world[j]);
        for (double v : inv) gltfPut(bin, float(v));
    }
    const size_t positionsAt = bin.size();
    const uint32_t vertexCount = 3 * kJointCount;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (uint32_t j = 0; j < kJointCount; ++j) {
        for (int v = 0; v < 3; ++v) {
            float p[3] = {float(world[j][12]), float(world[j][13]), float(world[j][14])};
            p[v] += 1.0f;
            for (int c = 0; c < 3; ++c) {
                gltfPut(bin, p[c]);
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
    }
    const size_t jointsAt = bin.size();
    for (uint32_t j = 0; j < kJointCount; ++j) {
        for (int v = 0; v < 3; ++v) {
            gltfPut(bin, uint8_t(j));
            for (int k = 0; k < 3; ++k) gltfPut(bin, uint8_t(0));
        }
    }
    const size_t weightsAt = bin.size();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        gltfPut(bin, 1.0f);
        for (int k = 0; k < 3; ++k) gltfPut(bin, 0.0f);
    }

    std::string s = "{\n\"asset\":{\"version\":\"2.0\",\"generator\":\"datagen\"},\n\"scene\":0,\n";
    s += "\"scenes\":[{\"nodes\":[" + std::to_string(kJointCount) + "]}],\n\"nodes\":[\n";
    for (uint32_t j = 0; j < kJointCount; ++j) {
        const Joint& joint = kJoints[j];
        double q[4];
        gltfRestQuaternion(joint.rest, q);
        s += "{\"name\":\"" + std::string(joint.name) + "\",\"translation\":[" + gltfNumber(joint.offset[0]) + "," +
             gltfNumber(joint.offset[1]) + "," + gltfNumber(joint.offset[2]) + "],\"rotation\":[" + gltfNumber(q[0]) +
             "," + gltfNumber(q[1]) + "," + gltfNumber(q[2]) + "," + gltfNumber(q[3]) + "]";
        std::string children;
        for (uint32_t k = 0; k < kJointCount; ++k) {
            if (kJoints[k].parent == j) children += (children.empty() ? "" : ",") + std::to_string(k);
        }
        if (!children.empty()) s += ",\"children\":[" + children + "]";
        s += "},\n";
    }
    // The scene root holds the mesh and the skeleton's root.
    std::string roots;
    for (uint32_t j = 0; j < kJointCount; ++j) {
        if (kJoints[j].parent == kNone) roots += (roots.empty() ? "" : ",") + std::to_string(j);
    }
    s += "{\"name\":\"figure\",\"mesh\":0,\"skin\":0,\"children\":[" + roots + "]}\n],\n";
    std::string joints;
    for (uint32_t j = 0; j < kJointCount; ++j) joints += (j ? "," : "") + std::to_string(j);
    s += "\"skins\":[{\"inverseBindMatrices\":0,\"joints\":[" + joints + "]}],\n";
    s += "\"meshes\":[{\"name\":\"figure\",\"primitives\":[{\"attributes\":{\"POSITION\":1,\"JOINTS_0\":2,"
         "\"WEIGHTS_0\":3},\"mode\":4}]}],\n";
    s += "\"accessors\":[\n";
    s += "{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(kJointCount) + ",\"type\":\"MAT4\"},\n";
    s += "{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(vertexCount) +
         ",\"type\":\"VEC3\",\"min\":[" + gltfNumber(lo[0]) + "," + gltfNumber(lo[1]) + "," + gltfNumber(lo[2]) +
         "],\"max\":[" + gltfNumber(hi[0]) + "," + gltfNumber(hi[1]) + "," + gltfNumber(hi[2]) + "]},\n";
    s += "{\"bufferView\":2,\"componentType\":5121,\"count\":" + std::to_string(vertexCount) + ",\"type\":\"VEC4\"},\n";
    s += "{\"bufferView\":3,\"componentType\":5126,\"count\":" + std::to_string(vertexCount) + ",\"type\":\"VEC4\"}\n],\n";
    s += "\"bufferViews\":[\n";
    s += "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(positionsAt) + "},\n";
    s += "{\"buffer\":0,\"byteOffset\":" + std::to_string(positionsAt) + ",\"byteLength\":" +
         std::to_string(jointsAt - positionsAt) + ",\"target\":34962},\n";
    s += "{\"buffer\":0,\"byteOffset\":" + std::to_string(jointsAt) + ",\"byteLength\":" +
         std::to_string(weightsAt - jointsAt) + ",\"target\":34962},\n";
    s += "{\"buffer\":0,\"byteOffset\":" + std::to_string(weightsAt) + ",\"byteLength\":" +
         std::to_string(bin.size() - weightsAt) + ",\"target\":34962}\n],\n";
    s += "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
         ",\"uri\":\"data:application/octet-stream;base64," + gltfBase64(bin) + "\"}]\n}\n";
    return s;
}

bool writeFigureGltf(DataSet& set) {
    std::string name = "nativePC\\";
    name.append(kFigureTwinPath).append(".gltf");
    const std::string text = figureGltf();
    return set.write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace datagen
