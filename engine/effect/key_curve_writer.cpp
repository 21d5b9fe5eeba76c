/*
 * Gathers a curve in two parts, a header word with the options and a byte vector that grows key by
 * key, and joins them only on output. The key methods append through word() and real() and raise
 * the count, so bytes and count stay in step. bytes() puts the header in front, and addTo() copies
 * the result into a list block.
 */
#include "engine/effect/key_curve_writer.h"

#include <cstring>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/particle_curve.h"

KeyCurveWriter::KeyCurveWriter(uint32_t kind, bool loop, uint32_t source)
    : mHeader(((kind & 7u) << KeyCurve::kKindShift) |
              ((source & 7u) << KeyCurve::kTimeSourceShift) | (loop ? KeyCurve::kLoop : 0u)) {}

// Bits can only be added, so a kind or loop bit set earlier stays. Count bits are masked out
// because header() fills them from mCount.
KeyCurveWriter& KeyCurveWriter::flags(uint32_t bits) {
    mHeader |= bits & ~KeyCurve::kCountMask;
    return *this;
}

void KeyCurveWriter::word(uint32_t v) {
    for (int i = 0; i < 4; ++i) mKeys.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void KeyCurveWriter::real(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    word(bits);
}

KeyCurveWriter& KeyCurveWriter::u16Key(uint32_t time, uint16_t base, uint16_t range) {
    word(time);
    // Base takes the low half: base 1 and range 2 give 0x00020001. Widening range first keeps the
    // shift unsigned.
    word(base | (uint32_t{range} << 16));
    ++mCount;
    return *this;
}

KeyCurveWriter& KeyCurveWriter::floatKey(uint32_t time, float base, float range) {
    word(time);
    real(base);
    real(range);
    ++mCount;
    return *this;
}

KeyCurveWriter& KeyCurveWriter::colorKey(uint32_t time, uint32_t colorA, uint32_t colorB) {
    word(time);
    word(colorA);
    word(colorB);
    ++mCount;
    return *this;
}

KeyCurveWriter& KeyCurveWriter::vec2Key(uint32_t time, const JxVector2& base,
                                        const JxVector2& range) {
    word(time);
    // Base and range alternate per component instead of forming two whole vectors; vec3Key and
    // angleKey use the same order.
    real(base.x);
    real(range.x);
    real(base.y);
    real(range.y);
    ++mCount;
    return *this;
}

KeyCurveWriter& KeyCurveWriter::vec3Key(uint32_t time, const JxVector3& base,
                                        const JxVector3& range) {
    word(time);
    const float b[3] = {base.x, base.y, base.z};
    const float r[3] = {range.x, range.y, range.z};
    for (int i = 0; i < 3; ++i) {
        real(b[i]);
        real(r[i]);
    }
    ++mCount;
    return *this;
}

KeyCurveWriter& KeyCurveWriter::angleKey(uint32_t time, const int32_t base[3],
                                         const uint32_t range[3]) {
    word(time);
    for (int i = 0; i < 3; ++i) {
        // The cast keeps the two's complement bits: -1024, a quarter turn back, becomes
        // 0xFFFFFC00.
        word(static_cast<uint32_t>(base[i]));
        word(range[i]);
    }
    ++mCount;
    return *this;
}

uint32_t KeyCurveWriter::header() const {
    return mHeader | (mCount & KeyCurve::kCountMask);
}

std::vector<uint8_t> KeyCurveWriter::bytes() const {
    std::vector<uint8_t> out(4 + mKeys.size());
    const uint32_t h = header();
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(h >> (8 * i));
    // An empty vector's data() may be null, so a curve without keys skips the copy and stays four
    // bytes long.
    if (!mKeys.empty()) std::memcpy(out.data() + 4, mKeys.data(), mKeys.size());
    return out;
}

uint32_t KeyCurveWriter::addTo(EffectListBuilder& list) const {
    const std::vector<uint8_t> data = bytes();
    const uint32_t offset = list.addBlock(static_cast<uint32_t>(data.size()));
    std::memcpy(list.at(offset), data.data(), data.size());
    return offset;
}
