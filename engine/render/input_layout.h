// Vertex formats: engine vertex elements, their encoding from floats and nDraw::InputLayout,
// which turns one stream's element list into device vertex elements covering its bytes.
//
// Element word: bits 6-10 format 1-14, 11-17 component count (groups of 3 floats for formats
// 11 and 12, of 4 floats for 14), 18-21 source index (first input float, in group units for
// 11, 12 and 14), 22-30 byte offset in the vertex, bit 31 a flag kept by the layout.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/draw_resource.h"
#include "os/gpu/gpu_device.h"

namespace nDraw {

struct VertexElementDesc {
    uint32_t key;   // hashed only
    uint32_t word;  // element word (above)
};
static_assert(sizeof(VertexElementDesc) == 8);

constexpr uint32_t makeVertexElementWord(uint32_t format, uint32_t count, uint32_t source, uint32_t offset,
                                         bool flag = false) {
    return ((format & 31u) << 6) | ((count & 127u) << 11) | ((source & 15u) << 18) | ((offset & 511u) << 22) |
           (flag ? 0x80000000u : 0u);
}

// Bytes per component of a format (0 for an invalid format).
uint32_t vertexFormatComponentBytes(uint32_t format);

// Writes the element of one vertex at its offset in `vertex`, converting the input floats;
// answers the number of input floats used (0 for an invalid format, nothing written then).
uint32_t encodeVertexElement(void* vertex, uint32_t elementWord, const float* input);
// Half-float bits of a float (values below the smallest denormal give +0).
uint16_t floatToHalf(float value);

class InputLayout : public Resource {
    JX_DECLARE_CLASS(InputLayout)
public:
    static constexpr uint32_t kMaxVertexBytes = 256;
    static constexpr uint32_t kMaxDeviceElements = 16;

    InputLayout(const VertexElementDesc* elements, uint32_t count);

    // Device elements, followed by the end marker (not counted).
    const gpu::VertexElement* getDeviceElements() const { return mDeviceElements.data(); }
    uint32_t getDeviceElementCount() const { return mDeviceElementCount; }
    const VertexElementDesc* getElements() const { return mElements.data(); }
    uint32_t getElementCount() const { return uint32_t(mElements.size()); }
    uint32_t getVertexSize() const { return mVertexSize; }
    bool getFlag() const { return mFlag != 0; }
    // True when the elements needed more than kMaxDeviceElements device elements (the rest
    // were left out).
    bool isTruncated() const { return mTruncated; }

    // Usage and usage index of the device element at a position (0-15) of a declaration.
    static void usageAt(uint32_t position, uint8_t* usage, uint8_t* usageIndex);

private:
    std::vector<gpu::VertexElement> mDeviceElements;  // followed by the end marker
    uint32_t mDeviceElementCount = 0;
    std::vector<VertexElementDesc> mElements;
    uint32_t mVertexSize = 0;
    uint8_t mFlag = 0;
    bool mTruncated = false;
};

}  // namespace nDraw
