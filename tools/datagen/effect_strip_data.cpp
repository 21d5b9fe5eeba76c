/*
 * Builds a strip resource with a ring part and a fan part. The parameter buffer is assembled by
 * hand as two part offsets followed by the parts, each with its vertex count, triangle count,
 * vertices and triangles. rEffectStrip then receives the buffer and writes the file through its
 * own save.
 */
#include "tools/datagen/effect_strip_data.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_strip.h"

namespace datagen {

namespace {

using StripVertex = rEffectStrip::VertexRecord;

// Appends the bytes of a record.
template <class T>
void append(std::vector<uint8_t>& out, const T& value) {
    // Copies memory as it lies, so T must be trivially copyable. An array argument keeps its type
    // and is appended whole.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// A vertex on joints 0 and 1, `weight1` of 255 on joint 1.
StripVertex vertex(float x, float y, float z, float nx, float ny, float nz, uint8_t weight1) {
    // The two weights always add up to 255.
    return {{x, y, z}, {0, 1, 0, 0}, {nx, ny, nz}, {uint8_t(255 - weight1), weight1, 0, 0}};
}

constexpr float kStripTwoPi = 6.2831853f;

}  // namespace

std::vector<uint8_t> buildRingFanStrip() {
    std::vector<uint8_t> buffer(8);  // two part offsets
    const uint32_t ring = uint32_t(buffer.size());
    append(buffer, kEffectRingVertices);
    append(buffer, uint32_t(0));
    for (uint32_t i = 0; i < kEffectRingVertices; ++i) {
        const float a = kStripTwoPi * float(i) / float(kEffectRingVertices);
        const float c = std::cos(a), s = std::sin(a);
        // Maps the cosine from 1 to -1 onto 0 to 255; a cosine of 0 gives 127.5, which rounds to
        // 128.
        append(buffer, vertex(20.0f * c, 10.0f, 20.0f * s, c, 0.0f, s, uint8_t(std::lround((1.0f - c) * 127.5f))));
    }
    const uint32_t fan = uint32_t(buffer.size());
    append(buffer, kEffectFanRim + 1);
    append(buffer, kEffectFanRim);
    append(buffer, vertex(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0));
    for (uint32_t i = 0; i < kEffectFanRim; ++i) {
        const float a = kStripTwoPi * float(i) / float(kEffectFanRim);
        append(buffer, vertex(10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a), 0.0f, 1.0f, 0.0f, 128));
    }
    for (uint32_t i = 0; i < kEffectFanRim; ++i) {
        // The modulo closes the fan: the last triangle, i = 7, is (0, 8, 1). The fourth value
        // fills the record to 8 bytes.
        const uint16_t triangle[4] = {0, uint16_t(1 + i), uint16_t(1 + (i + 1) % kEffectFanRim), 0};
        append(buffer, triangle);
    }
    // The fan's offset is known only once the ring is written, so both offsets are filled in at
    // the end.
    std::memcpy(buffer.data(), &ring, 4);
    std::memcpy(buffer.data() + 4, &fan, 4);

    // The file through the resource's own save: the header holds the four counts.
    uint32_t header[8] = {0, 0, 0, 0, 2, 2, kEffectRingVertices + kEffectFanRim + 1, kEffectFanRim * 3};
    rEffectStrip strip;
    // The buffer must be allocated before it is filled. If this or the save fails, the result is
    // an empty vector.
    if (!strip.allocParamBuffer(uint32_t(buffer.size()), reinterpret_cast<const uint8_t*>(header))) return {};
    std::memcpy(strip.getParamBuff(), buffer.data(), buffer.size());
    JxMemoryStream out;
    if (!strip.save(&out)) return {};
    return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell());
}

bool generateEffectStripData(DataSet& set) { return set.write(kEffectStripPath, buildRingFanStrip()); }

}  // namespace datagen
