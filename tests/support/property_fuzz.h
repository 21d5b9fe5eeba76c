// What the property fuzz targets share: a reader over the fuzzer's bytes and the two ways they
// write a published property from it. `writeRaw` takes a value's bytes as they come (NaN,
// infinities, zeros and huge counts reach the object unfiltered); `writeShaped` mostly writes
// small numbers (joint numbers, counts, codes, short lengths), sometimes raw bit patterns, and
// also sets references from a table and fires commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"

namespace property_fuzz {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    size_t left() const { return mSize - mAt; }
    // Copies the next `n` bytes to `out`; false (nothing taken) when fewer are left.
    bool take(void* out, size_t n) {
        if (n > left()) return false;
        std::memcpy(out, mData + mAt, n);
        mAt += n;
        return true;
    }
    // The next byte, 0 once the input is used up.
    uint8_t u8() {
        if (mAt >= mSize) return 0;
        return mData[mAt++];
    }
    // Four bytes, little-endian; missing bytes read as 0.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    // Mostly small multiples of `step` (a signed byte times it), sometimes a raw bit pattern.
    float f32(float step = 0.5f) {
        const uint8_t k = u8();
        if (k & 0x80) {
            const uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return float(int8_t(u8())) * step;
    }
    // Two bytes, little-endian.
    uint32_t u16() {
        const uint32_t lo = u8();
        return lo | (uint32_t(u8()) << 8);
    }
    // Up to `n` of the next bytes, consumed.
    std::vector<uint8_t> bytes(size_t n) {
        if (n > left()) n = left();
        std::vector<uint8_t> out(mData + mAt, mData + mAt + n);
        mAt += n;
        return out;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// A property of `list` picked by a byte, set from the value's raw bytes. References, curves,
// groups and commands are left.
inline void writeRaw(JxPropertyList& list, Bytes& in) {
    const uint32_t count = list.getCount();
    if (count == 0) return;
    JxProperty* p = list.getAt(in.u8() % count);
    if (!p) return;
    switch (p->mType) {
        case kJxPropBool: p->setU8(in.u8() & 1); break;
        case kJxPropU8: p->setU8(in.u8()); break;
        case kJxPropU16: {
            uint16_t v = 0;
            if (in.take(&v, 2)) p->setU16(v);
            break;
        }
        case kJxPropU32:
        case kJxPropS32: {
            uint32_t v = 0;
            if (in.take(&v, 4)) p->setU32(v);
            break;
        }
        case kJxPropU64: {
            uint64_t v = 0;
            if (in.take(&v, 8)) p->setU64(v);
            break;
        }
        case kJxPropF32: {
            float v = 0;
            if (in.take(&v, 4)) p->setF32(v);
            break;
        }
        case kJxPropVector3: {
            JxVector3 v{};
            if (in.take(&v, 12)) p->setVector3(v);
            break;
        }
        case kJxPropVector4: {
            JxVector4 v{};
            if (in.take(&v, 16)) p->setVector4(v);
            break;
        }
        default: break;
    }
}

// How `writeShaped` draws its values.
struct Shape {
    uint32_t indexCount = 8;        // element indexes 0 .. indexCount-1
    float floatStep = 0.5f;         // small floats are a signed byte times this
    uint32_t smallMask = 0x1ffu;    // a small integer is a signed byte masked by this ...
    uint32_t widerMask = ~0u;       // ... or, every other time, by this
};

// Sets `p` (element index from a byte) unless it is read-only (attribute 0x1: links, counts,
// status, which neither editors nor documents write). Object references and class records take
// one of `refs`.
inline void writeShaped(JxProperty* p, Bytes& in, const Shape& shape, JxObject* const* refs, uint32_t refCount) {
    p->mIndex = in.u8() % shape.indexCount;
    if (p->mAttr & 0x1) return;
    switch (p->mType) {
        case kJxPropBool:
            // A bool record stores the byte as it is: documents write 0 or 1.
            p->setU8(in.u8() & 1);
            break;
        case kJxPropU8: p->setU8(in.u8()); break;
        case kJxPropU16: p->setU16(uint16_t(in.u32())); break;
        case kJxPropU32:
        case kJxPropS32: {
            const uint8_t k = in.u8();
            p->setU32(k & 1 ? in.u32() : uint32_t(int8_t(in.u8())) & (k & 2 ? shape.widerMask : shape.smallMask));
            break;
        }
        case kJxPropF32: p->setF32(in.f32(shape.floatStep)); break;
        case kJxPropVector3: {
            const float x = in.f32(shape.floatStep), y = in.f32(shape.floatStep), z = in.f32(shape.floatStep);
            p->setVector3({x, y, z, 0});
            break;
        }
        case kJxPropFloat3: {
            const float x = in.f32(shape.floatStep), y = in.f32(shape.floatStep), z = in.f32(shape.floatStep);
            p->setFloat3({x, y, z});
            break;
        }
        case kJxPropMatrix44: {
            JxMatrix44 m;
            for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = in.f32(shape.floatStep);
            p->setMatrix(m);
            break;
        }
        case kJxPropClassRef: p->setObject(refs[in.u8() % refCount]); break;
        case kJxPropEvent:
        case kJxPropEvent32: p->fireEvent(in.u8()); break;
        default:
            if (p->mType >= 128) p->setObject(refs[in.u8() % refCount]);
            break;
    }
}

}  // namespace property_fuzz
