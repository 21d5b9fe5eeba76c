// Effect2DBuilder: writes 2D effect files ("e2d") for the default data, the tests and the fuzz
// seeds. Each entry's blocks are composed apart (Effect2DBlock, with their curves appended
// behind the fixed fields) and laid out 16-byte aligned after the entry table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KeyCurveWriter;

// One parameter block: fixed fields, then any curves added, each 4-byte aligned.
class Effect2DBlock {
public:
    Effect2DBlock() = default;
    explicit Effect2DBlock(uint32_t size) : mBytes(size, 0) {}

    Effect2DBlock& u8(uint32_t at, uint8_t v);
    Effect2DBlock& u16(uint32_t at, uint16_t v);
    Effect2DBlock& u32(uint32_t at, uint32_t v);
    Effect2DBlock& f32(uint32_t at, float v);
    // Base and range floats at `at` and `at` + 4.
    Effect2DBlock& range(uint32_t at, float base, float spread = 0.0f);
    // Base and range u16 at `at` and `at` + 2.
    Effect2DBlock& rangeU16(uint32_t at, uint16_t base, uint16_t spread = 0);
    // A name into a 64-byte field (cut to 63 characters).
    Effect2DBlock& name(uint32_t at, const std::string& text);
    // Appends a curve; its offset from the block start.
    uint32_t addCurve(const KeyCurveWriter& curve);
    // Appends raw bytes (4-byte aligned); their offset.
    uint32_t append(const std::vector<uint8_t>& bytes);

    bool empty() const { return mBytes.empty(); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }
    uint32_t size() const { return uint32_t(mBytes.size()); }

private:
    void grow(uint32_t end);
    std::vector<uint8_t> mBytes;
};

class Effect2DBuilder {
public:
    struct Entry {
        uint8_t emissionMode = 1;
        Effect2DBlock emission;
        uint8_t shapeKind = 0;
        Effect2DBlock kind;
        uint8_t fadeKind = 0;
        Effect2DBlock fade;
        uint8_t motionKind = 0;
        Effect2DBlock motion;
    };

    float baseFps = 60.0f;
    // The 0x1c0-byte data header.
    Effect2DBlock header{0x1c0};
    std::vector<Entry> entries;

    // An emission block with every group and material bit, the capacity and one particle per
    // step in endless bursts of one step.
    static Effect2DBlock emissionBlock(uint32_t capacity);
    // A kind block sized for the shape kind (and point word for kinds 1-3), with full alpha
    // (1, the alpha value 256), size 1, white colours, the animation and pass-0 texture names for
    // kinds 0-2; for kind 4 scale 1 on each axis and 64-pixel squares, without a model name.
    static Effect2DBlock kindBlock(uint32_t shapeKind, uint32_t pointWord = 0, const std::string& anim = "anim",
                                   const std::string& texture = "tex");

    std::vector<uint8_t> build() const;
};
