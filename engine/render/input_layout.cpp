/*
 * Packs float input into vertex bytes and turns a stream's element words into the device
 * declaration that describes those bytes. Encoding and layout are separate paths that read the
 * same word fields, so a format's case in the encoder, its entry in the size table and its device
 * type have to agree. The constructor paints each element onto a byte map, scans the map in 4-byte
 * slots and emits one or more device elements for each run of equal format. Usages follow from the
 * position in the emitted list, not from the element words.
 */
#include "engine/render/input_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nDraw {

JX_DEFINE_ABSTRACT_CLASS(InputLayout, Resource, 0);

namespace {

// Indexed by format. Formats 11, 12 and 14 count groups, so their 4 is a whole packed group. Each
// nonzero size must divide 4, because the slot scan divides by it.
constexpr uint8_t kComponentBytes[15] = {0, 4, 2, 2, 2, 2, 2, 1, 1, 1, 1, 4, 4, 1, 4};

uint32_t field(uint32_t word, uint32_t shift, uint32_t width) { return (word >> shift) & ((1u << width) - 1u); }

// Clamp with NaN going to the low bound.
float clampf(float x, float low, float high) {
    // The negated test is also true for NaN; with x < low a NaN would reach the integer casts,
    // whose result is then undefined.
    if (!(x >= low)) return low;
    return x > high ? high : x;
}

template <class T>
void store(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

}  // namespace

uint32_t vertexFormatComponentBytes(uint32_t format) { return format < 15 ? kComponentBytes[format] : 0; }

uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t biased = (bits >> 23) & 0xFFu;
    const uint32_t m = bits & 0x7FFFFFu;
    if (biased == 0xFF) {  // infinity stays infinity, NaN stays NaN
        if (m == 0) return uint16_t(sign | 0x7C00u);
        // A NaN with only low mantissa bits set would shift down to 0 and read as infinity, hence
        // the minimum of 1.
        return uint16_t(sign | 0x7C00u | std::max<uint32_t>(m >> 13, 1u));
    }
    const int32_t e = int32_t(biased) - 112;
    if (e <= -11) return 0;
    // Half denormals: the implicit leading 1 becomes explicit and is shifted into place. For
    // 2^-24, e is -9 and the total shift 23, which leaves 1.
    if (e <= 0) return uint16_t(sign | ((((m | 0x800000u) >> (1 - e)) >> 13)));
    if (e <= 30) return uint16_t(sign | (uint32_t(e) << 10) | (m >> 13));
    return uint16_t(sign | 0x7C00u);
}

uint32_t encodeVertexElement(void* vertex, uint32_t elementWord, const float* input) {
    const uint32_t format = field(elementWord, 6, 5);
    const uint32_t count = field(elementWord, 11, 7);
    const uint32_t source = field(elementWord, 18, 4);
    uint8_t* out = static_cast<uint8_t*>(vertex) + field(elementWord, 22, 9);
    if (format < 1 || format > 14) return 0;
    const uint32_t unit = (format == 11 || format == 12) ? 3 : format == 14 ? 4 : 1;
    // The source index counts groups: format 11 with source 1 starts at input float 3.
    const float* in = input + source * unit;
    for (uint32_t i = 0; i < count; ++i) {
        switch (format) {
        case 1: store(out + 4 * i, in[i]); break;
        case 2: store(out + 2 * i, floatToHalf(in[i])); break;
        // Clamping comes before the cast, which is undefined out of range. The cast drops the
        // fraction, so -7.9 gives -7.
        case 3: store(out + 2 * i, int16_t(clampf(in[i], -32768.0f, 32767.0f))); break;
        case 4: store(out + 2 * i, int16_t(clampf(in[i] - 32768.0f, -32768.0f, 32767.0f))); break;
        case 5: store(out + 2 * i, int16_t(clampf(in[i], -1.0f, 1.0f) * 32767.0f)); break;
        case 6: store(out + 2 * i, int16_t(clampf((in[i] - 0.5f) * 2.0f, -1.0f, 1.0f) * 32767.0f)); break;
        case 7: out[i] = uint8_t(clampf(in[i] + 128.0f, 0.0f, 255.0f)); break;
        case 8: out[i] = uint8_t(clampf(in[i], 0.0f, 255.0f)); break;
        case 9: out[i] = uint8_t(clampf(in[i] * 127.0f + 127.0f, 0.0f, 255.0f)); break;
        case 10: out[i] = uint8_t(clampf(in[i], 0.0f, 1.0f) * 255.0f); break;
        case 13: out[i] = uint8_t(clampf(in[i] / (in[i] + 1.0f), 0.0f, 1.0f) * 255.0f); break;
        case 11:
        case 12:
            for (uint32_t c = 0; c < 3; ++c) {
                const float v = in[3 * i + c];
                out[4 * i + c] = format == 11 ? uint8_t((clampf(v, -1.0f, 1.0f) + 1.0f) * 127.0f)
                                              : uint8_t(clampf(v, 0.0f, 1.0f) * 255.0f);
            }
            out[4 * i + 3] = 0xFF;
            break;
        case 14:
            for (uint32_t c = 0; c < 4; ++c) out[4 * i + c] = uint8_t(clampf(in[4 * i + c], 0.0f, 1.0f) * 255.0f);
            break;
        }
    }
    return count * unit;
}

void InputLayout::usageAt(uint32_t position, uint8_t* usage, uint8_t* usageIndex) {
    static constexpr gpu::DeclUsage kFirst[4] = {gpu::DeclUsage::Position, gpu::DeclUsage::Normal,
                                                 gpu::DeclUsage::Tangent, gpu::DeclUsage::Binormal};
    if (position < 4) {
        *usage = uint8_t(kFirst[position]);
        *usageIndex = 0;
    } else {
        *usage = uint8_t(gpu::DeclUsage::TexCoord);
        *usageIndex = uint8_t(position - 4);
    }
}

InputLayout::InputLayout(const VertexElementDesc* elements, uint32_t count)
    : mElements(elements, elements + count) {
    computeCRC(elements, count * uint32_t(sizeof(VertexElementDesc)));

    // Byte map of the vertex: format and flag of the element covering each byte.
    uint8_t formats[kMaxVertexBytes] = {};
    uint8_t flags[kMaxVertexBytes] = {};
    uint32_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = elements[i].word;
        const uint32_t format = field(word, 6, 5);
        const uint32_t offset = field(word, 22, 9);
        const uint32_t length = field(word, 11, 7) * vertexFormatComponentBytes(format);
        // Skipped before end is updated, so an invalid format or a zero count cannot enlarge the
        // vertex.
        if (length == 0) continue;
        end = std::max(end, offset + length);
        // Where elements overlap, the later one in the list owns the shared bytes.
        for (uint32_t b = offset; b < offset + length && b < kMaxVertexBytes; ++b) {
            formats[b] = uint8_t(format);
            flags[b] = uint8_t(word >> 31);
        }
    }
    mVertexSize = (end + 3) & ~3u;

    // Splits n components starting at offset into device elements; push advances this call's own
    // copy of offset.
    auto emit = [this](uint32_t format, int32_t n, uint32_t offset) {
        auto push = [&](gpu::DeclType type, uint32_t bytes) {
            if (mDeviceElements.size() >= kMaxDeviceElements) {
                mTruncated = true;
                return;
            }
            gpu::VertexElement e{0, uint16_t(offset), uint8_t(type), uint8_t(gpu::DeclMethod::Default), 0, 0};
            usageAt(uint32_t(mDeviceElements.size()), &e.usage, &e.usageIndex);
            mDeviceElements.push_back(e);
            offset += bytes;
        };
        switch (format) {
        case 1:
            // Relies on Float1 to Float4 being consecutive enumerators. Six floats give Float4,
            // then Float2 16 bytes later.
            for (; n > 0; n -= 4) push(gpu::DeclType(uint8_t(gpu::DeclType::Float1) + std::min(n, 4) - 1), 4 * std::min(n, 4));
            break;
        case 2: case 3: case 4: case 5: case 6: {
            const gpu::DeclType two = format == 2 ? gpu::DeclType::Float16x2
                                      : format <= 4 ? gpu::DeclType::Short2 : gpu::DeclType::Short2N;
            const gpu::DeclType four = format == 2 ? gpu::DeclType::Float16x4
                                       : format <= 4 ? gpu::DeclType::Short4 : gpu::DeclType::Short4N;
            while (n > 0) {
                if (n < 3) {
                    push(two, 4);
                    n -= 2;
                } else {
                    push(four, 8);
                    n -= 4;
                }
            }
            break;
        }
        case 7: case 8: case 9: case 10: case 13: {
            const gpu::DeclType type = format <= 8 ? gpu::DeclType::UByte4 : gpu::DeclType::UByte4N;
            // Rounds up to whole groups of four and needs n of at least 1, since n = 0 would still
            // push one.
            for (int32_t k = 0; k < (n - 1) / 4 + 1; ++k) push(type, 4);
            break;
        }
        case 11: case 12: case 14:
            for (int32_t k = 0; k < n; ++k) push(gpu::DeclType::UByte4N, 4);
            break;
        default:
            break;
        }
    };

    // Runs of equal format over 4-byte slots.
    uint32_t runFormat = 0, runStart = 0;
    int32_t runCount = 0;
    const uint32_t slots = std::min(mVertexSize, kMaxVertexBytes) / 4;
    for (uint32_t s = 0; s < slots; ++s) {
        const uint8_t* slot = formats + 4 * s;
        // The first covered byte names the format of the whole slot, so a second format sharing
        // the slot is not emitted.
        const uint32_t format = slot[0] ? slot[0] : slot[1] ? slot[1] : slot[2] ? slot[2] : slot[3];
        // A partly covered slot counts as full: five bytes of format 13 fill two slots and become
        // eight components.
        const int32_t perSlot = format ? int32_t(4 / vertexFormatComponentBytes(format)) : 0;
        // Only formats are compared, so touching elements of one format merge, while an uncovered
        // slot has format 0 and ends the run.
        if (format != 0 && format == runFormat) {
            runCount += perSlot;
        } else {
            if (runFormat != 0) emit(runFormat, runCount, runStart);
            runFormat = format;
            runCount = perSlot;
            runStart = 4 * s;
        }
        mFlag = flags[4 * s];
    }
    // The loop emits a run only when the next one starts, so the last is still pending here.
    if (runFormat != 0) emit(runFormat, runCount, runStart);

    mDeviceElementCount = uint32_t(mDeviceElements.size());
    mDeviceElements.push_back(gpu::kDeclEnd);
}

}  // namespace nDraw
