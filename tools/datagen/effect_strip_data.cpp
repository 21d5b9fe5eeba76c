#include "tools/datagen/effect_strip_data.h"

#include <cmath>
#include <cstring>

#include "engine/effect/effect_strip.h"

namespace datagen {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(out, bits);
}

// One 32-byte vertex: position, joints 0 and 1, normal, weight of joint 1.
void putVertex(std::vector<uint8_t>& out, float x, float y, float z, float nx, float ny, float nz, uint8_t weight1) {
    putFloat(out, x);
    putFloat(out, y);
    putFloat(out, z);
    for (const uint8_t joint : {0, 1, 0, 0}) out.push_back(joint);
    putFloat(out, nx);
    putFloat(out, ny);
    putFloat(out, nz);
    for (const uint8_t weight : {uint8_t(255 - weight1), weight1, uint8_t(0), uint8_t(0)}) out.push_back(weight);
}

constexpr float kTwoPi = 6.2831853f;

}  // namespace

std::vector<uint8_t> buildRingFanStrip() {
    std::vector<uint8_t> buffer(8);  // two part offsets
    const uint32_t ring = uint32_t(buffer.size());
    put32(buffer, kEffectRingVertices);
    put32(buffer, 0);
    for (uint32_t i = 0; i < kEffectRingVertices; ++i) {
        const float a = kTwoPi * float(i) / float(kEffectRingVertices);
        const float c = std::cos(a), s = std::sin(a);
        putVertex(buffer, 20.0f * c, 10.0f, 20.0f * s, c, 0.0f, s, uint8_t(std::lround((1.0f - c) * 127.5f)));
    }
    const uint32_t fan = uint32_t(buffer.size());
    put32(buffer, kEffectFanRim + 1);
    put32(buffer, kEffectFanRim);
    putVertex(buffer, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0);
    for (uint32_t i = 0; i < kEffectFanRim; ++i) {
        const float a = kTwoPi * float(i) / float(kEffectFanRim);
        putVertex(buffer, 10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a), 0.0f, 1.0f, 0.0f, 128);
    }
    for (uint32_t i = 0; i < kEffectFanRim; ++i) {
        put16(buffer, 0);
        put16(buffer, uint16_t(1 + i));
        put16(buffer, uint16_t(1 + (i + 1) % kEffectFanRim));
        put16(buffer, 0);
    }
    std::memcpy(buffer.data(), &ring, 4);
    std::memcpy(buffer.data() + 4, &fan, 4);

    std::vector<uint8_t> file;
    put32(file, rEffectStrip::kMagic);
    put32(file, rEffectStrip::kVersion);
    put32(file, uint32_t(buffer.size()));
    put32(file, 0);
    put32(file, 2);  // parts
    put32(file, 2);  // joints
    put32(file, kEffectRingVertices + kEffectFanRim + 1);
    put32(file, kEffectFanRim * 3);
    file.insert(file.end(), buffer.begin(), buffer.end());
    return file;
}

bool generateEffectStripData(DataSet& set) { return set.write(kEffectStripPath, buildRingFanStrip()); }

}  // namespace datagen
