#include "engine/render/shader_keys.h"

#include <cstring>
#include <vector>

#include "engine/core/crc32.h"

namespace shader_keys {

namespace {

uint32_t crcByte(uint32_t crc, uint8_t byte) { return crc32UpdateBytes(&byte, 1, crc); }

// Walks function words into a bounded list.
class KeyWalk {
public:
    KeyWalk(const KeyGraph& graph, uint32_t* words) : mGraph(graph), mWords(words) {}

    void add(uint32_t word) {
        if (mCount >= kMaxKeyWords) {
            mOverflow = true;
            return;
        }
        mWords[mCount++] = word;
    }

    void function(uint32_t reference, uint32_t depth) {
        if (mOverflow) return;
        if (depth > kMaxCallDepth) {
            mOverflow = true;
            return;
        }
        if (idWithoutIndex(reference) != 0) add(idWithoutIndex(reference));
        const uint16_t* calls = nullptr;
        const uint16_t* others = nullptr;
        uint32_t callCount = 0;
        uint32_t otherCount = 0;
        if (!mGraph.getChildren(idIndex(reference), &calls, &callCount, &others, &otherCount))
            return;
        for (uint32_t i = 0; i < callCount && !mOverflow; ++i)
            function(mGraph.getSelection(calls[i]), depth + 1);
        for (uint32_t i = 0; i < otherCount && !mOverflow; ++i) {
            const uint32_t value = mGraph.getSelection(others[i]);
            if (value != 0) add(value);
        }
    }

    uint32_t count() const { return mCount; }
    bool overflow() const { return mOverflow; }

private:
    const KeyGraph& mGraph;
    uint32_t* mWords;
    uint32_t mCount = 0;
    bool mOverflow = false;
};

}  // namespace

uint32_t nameHash(std::string_view name) {
    return crc32UpdateBytes(name.data(), name.size(), 0xFFFFFFFFu) & kHashMask;
}

std::string nameForHash(std::string_view prefix, uint32_t hash20) {
    // The CRC register is affine in the input bits, so the name hash of prefix + "_" + letters
    // is an affine function of the letters' free bits. Each letter is 'a' ^ (n << 1) for a
    // 3-bit n (a, c, e, ..., o); solve the 20 equations over GF(2).
    hash20 &= kHashMask;
    std::string base(prefix);
    base += '_';
    for (uint32_t letters = 8; letters <= 16; ++letters) {
        const uint32_t unknowns = letters * 3;
        auto hashOf = [&](const std::vector<uint8_t>& bits) {
            std::string name = base;
            for (uint32_t l = 0; l < letters; ++l) {
                const uint32_t n = bits[3 * l] | bits[3 * l + 1] << 1 | bits[3 * l + 2] << 2;
                name += char('a' ^ (n << 1));
            }
            return nameHash(name);
        };
        std::vector<uint8_t> zero(unknowns, 0);
        const uint32_t constant = hashOf(zero);
        // Row r of the system: bit r of each column; columns are f(e_i) ^ f(0).
        std::vector<uint64_t> rows(20, 0);
        for (uint32_t i = 0; i < unknowns; ++i) {
            std::vector<uint8_t> unit(unknowns, 0);
            unit[i] = 1;
            const uint32_t column = hashOf(unit) ^ constant;
            for (uint32_t r = 0; r < 20; ++r)
                if ((column >> r) & 1) rows[r] |= uint64_t(1) << i;
        }
        std::vector<uint8_t> rhs(20);
        for (uint32_t r = 0; r < 20; ++r) rhs[r] = ((hash20 ^ constant) >> r) & 1;
        // Gaussian elimination.
        std::vector<int32_t> pivotOf(20, -1);
        uint32_t rank = 0;
        bool solvable = true;
        std::vector<uint32_t> order;
        for (uint32_t col = 0; col < unknowns && rank < 20; ++col) {
            uint32_t pick = rank;
            while (pick < 20 && !((rows[pick] >> col) & 1)) ++pick;
            if (pick == 20) continue;
            std::swap(rows[pick], rows[rank]);
            std::swap(rhs[pick], rhs[rank]);
            for (uint32_t r = 0; r < 20; ++r) {
                if (r != rank && ((rows[r] >> col) & 1)) {
                    rows[r] ^= rows[rank];
                    rhs[r] ^= rhs[rank];
                }
            }
            pivotOf[rank] = int32_t(col);
            ++rank;
        }
        for (uint32_t r = rank; r < 20; ++r)
            if (rhs[r]) solvable = false;
        if (!solvable) continue;
        std::vector<uint8_t> bits(unknowns, 0);
        for (uint32_t r = 0; r < rank; ++r) bits[uint32_t(pivotOf[r])] = rhs[r];
        std::string name = base;
        for (uint32_t l = 0; l < letters; ++l) {
            const uint32_t n = bits[3 * l] | bits[3 * l + 1] << 1 | bits[3 * l + 2] << 2;
            name += char('a' ^ (n << 1));
        }
        if (nameHash(name) == hash20) return name;
    }
    return std::string();
}

uint32_t programKeyHash(const uint32_t* words, size_t count) {
    uint32_t hash = 0x811C9DC5u;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t x = words[i] ^ 0x14DA14DAu;
        for (uint32_t b = 0; b < 4; ++b) hash = (hash * 16777619u) ^ ((x >> (8 * b)) & 0xFF);
    }
    return hash;
}

uint32_t programKeyCheck(const uint32_t* words, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
        for (int b = 3; b >= 0; --b) crc = crcByte(crc, uint8_t(words[i] >> (8 * b)));
    return crc;
}

ProgramKey computeProgramKey(const KeyGraph& graph, const uint32_t stages[kStageCount],
                             const uint32_t layouts[4], uint32_t encodings, uint32_t* words) {
    uint32_t local[kMaxKeyWords];
    KeyWalk walk(graph, words ? words : local);
    for (uint32_t i = 0; i < 4; ++i)
        if (layouts && layouts[i]) walk.add(layoutKeyWord(layouts[i], i));
    walk.add(encodings);
    static constexpr PassStage kKeyOrder[kStageCount] = {kStageVertex,   kStageHull,
                                                         kStageDomain,   kStageGeometry,
                                                         kStagePixel,    kStageCompute};
    for (PassStage stage : kKeyOrder)
        if (stages[stage]) walk.function(stages[stage], 0);
    ProgramKey key;
    key.wordCount = walk.count();
    key.valid = !walk.overflow();
    const uint32_t* list = words ? words : local;
    key.hash = programKeyHash(list, walk.count());
    key.check = programKeyCheck(list, walk.count());
    return key;
}

const char* platformName(int32_t level) {
    switch (level) {
    case 0:
    case 1:
    case 2: return "DX9";
    case 3: return "DX10";
    case 4: return "DX101";
    case 5: return "DX11";
    case 6: return "X360";
    case 7: return "PS3";
    case 9: return "VITA";
    default: return "Undefined";
    }
}

const char* const kOutputEncoderNames[kOutputEncoderCount] = {
    "FOutputEncodeNone",       "FOutputEncodeRCRGB",      "FOutputEncodeRRRGBI",
    "FOutputEncodeRRRGB",      "FOutputEncodeRGBI",       "FOutputEncodeSRGB",
    "FOutputEncodeSRGBRCRGB",  "FOutputEncodeSRGBRRRGBI", "FOutputEncodeSRGBRRRGB",
    "FOutputEncodeSRGBRGBI",   "FOutputEncodeDepth24",    "FOutputEncodeNormal",
    "FOutputEncodeVariance",   "FOutputEncodeZero",
};

const char* const kDigestConstantBuffers[3] = {"CBHDRFactor", "CBScreen", "CBROPTest"};

const FixedEntry kFixedEntries[] = {
    {0xABEE5001, "screen passes"},
    {0x7FA75002, "draw targets"},
    {0x97C15006, "screen filters"},
    {0x43DAD008, "screen filters"},
    {0xD6C17009, "screen filters"},
    {0x64435042, "primitive shaders"},
    {0xED029043, "primitive shaders"},
    {0xCCC74044, "primitive shaders"},
    {0x28185045, "primitive shaders"},
    {0x55CE2046, "primitive shaders"},
    {0x4D2C816F, "draw targets, materials"},
    {0x5251817D, "draw targets"},
    {0x335641C6, "draw targets"},
    {0xF34B31C7, "draw targets"},
    {0x804251C8, "draw targets"},
    {0x66FC51C9, "draw targets"},
    {0x15F531CA, "draw targets"},
    {0xD5E841CB, "draw targets"},
    {0xA6E121CC, "draw targets"},
    {0x862971CD, "draw targets"},
    {0xF52011CE, "draw targets"},
    {0x353D61CF, "draw targets"},
    {0x463401D0, "draw targets"},
    {0xA08A01D1, "draw targets"},
    {0xD38361D2, "draw targets"},
    {0x139E11D3, "draw targets"},
    {0x6C8011F8, "materials"},
    {0x97D3127F, "subsurface material"},
    {0xCD06F34B, "materials"},
    {0x47A6437D, "subsurface material"},
    {0x34AF237E, "subsurface material"},
    {0xD88B43D8, "command cache"},
    {0x6AE9A3E5, "screen passes"},
    {0x84F11409, "draw state"},
    {0xAFEBF40B, "draw state"},
    {0xD0C3340C, "draw state"},
    {0x0E27340D, "draw state"},
    {0x093AB40E, "draw state"},
    {0x10D4340F, "draw state"},
    {0x44958410, "draw state"},
    {0x6DD66411, "draw state"},
    {0x75DD2446, "materials"},
    {0xA0E11447, "materials"},
    {0x13F50448, "materials"},
    {0x0A997449, "materials"},
    {0x42C8B488, "screen filters"},
    {0x30AB74A8, "screen filters"},
    {0x828154DC, "command cache"},
    {0xD3D374DD, "model primitives"},
    {0x4ACD74E4, "command cache"},
    {0x56272514, "lights"},
    {0x705CE515, "lights"},
    {0x7253C516, "lights"},
    {0x4A0FB517, "lights"},
    {0xC1293518, "lights"},
    {0xCCE50519, "lights"},
    {0xF6B6551A, "lights"},
    {0xCEEA251B, "lights"},
    {0xBDE3451C, "lights"},
    {0xFCDE251D, "lights"},
    {0x56A6451E, "lights"},
    {0x6EEF251F, "lights"},
    {0xAFB78520, "lights"},
    {0x53349521, "lights"},
    {0x6967C522, "lights"},
    {0x513BB523, "lights"},
    {0x2232D524, "lights"},
    {0x32CDF525, "lights"},
    {0x98B59526, "lights"},
    {0xA0FCF527, "lights"},
    {0x50219528, "lights"},
    {0x2C113529, "lights"},
    {0x233A352A, "lights"},
    {0x1969652B, "lights"},
    {0x2135152C, "lights"},
    {0x1A1C752D, "standard material"},
    {0x1E320531, "standard material"},
    {0x22920532, "standard material"},
    {0x9FFED533, "standard material"},
    {0x3DCF8534, "standard material"},
    {0xFA80B535, "standard material"},
    {0x6820D536, "standard material"},
    {0xFFBD0554, "draw state, model primitives"},
    {0xEA1AC55E, "command cache"},
    {0x62F3B5AD, "materials"},
    {0x261FC5F3, "model primitives"},
    {0xC922F676, "model primitives"},
    {0x7AACD678, "model primitives"},
    {0x9AC506C2, "standard material"},
    {0x05A506D5, "light volumes"},
    {0x49D9B6E8, "materials"},
    {0xDA122736, "materials"},
    {0xE5D37762, "primitive system"},
    {0xE8E14763, "primitive system"},
    {0xE99FA765, "primitive shaders"},
    {0x49F22766, "primitive shaders"},
    {0xBCA06767, "primitive shaders"},
    {0x4BE2D768, "primitive shaders"},
    {0xFA572769, "primitive shaders"},
    {0x4088976B, "primitive shaders"},
    {0x4956676C, "primitive shaders"},
    {0x5251A76D, "primitive shaders"},
    {0x52A7376E, "primitive shaders"},
    {0x8432B770, "primitive shaders"},
    {0x98A4C772, "primitive shaders"},
    {0x99F89774, "primitive shaders"},
    {0xB48AD776, "primitive shaders"},
    {0xCF54D778, "primitive shaders"},
    {0xE9D65779, "primitive shaders"},
    {0xE492977B, "primitive shaders"},
    {0xB72E477D, "primitive shaders"},
    {0x7C97977F, "primitive shaders"},
    {0x1EA5A781, "primitive shaders"},
    {0x00718782, "primitive shaders"},
    {0xAF24E783, "primitive shaders"},
    {0x20C4C784, "primitive shaders"},
    {0x08C09785, "primitive shaders"},
    {0x5058A786, "primitive shaders"},
    {0x22E1D787, "primitive shaders"},
    {0x69EB8788, "primitive shaders"},
    {0x59851789, "primitive shaders"},
    {0xC300578A, "primitive shaders"},
    {0x6217D78C, "primitive shaders"},
    {0x6D42678E, "primitive shaders"},
    {0xAA8B678F, "primitive shaders"},
    {0x363F5791, "primitive shaders"},
    {0x55514792, "primitive shaders"},
    {0xDA7E4793, "primitive shaders"},
    {0x4E8A2797, "primitive shaders"},
    {0xA9BE9799, "primitive shaders"},
    {0x5914279B, "model primitives"},
    {0xB7CE479D, "model primitives"},
    {0xE977579E, "model primitives"},
    {0x0813579F, "model primitives"},
    {0x34F917A0, "model primitives"},
    {0xA2BC77A2, "model primitives"},
    {0xD82F87A3, "model primitives"},
    {0xDD3137A7, "model primitives"},
    {0x3E7C47A9, "primitive shaders"},
    {0x8706A7AA, "primitive shaders"},
    {0x5C2E77AB, "primitive shaders"},
    {0x671027AC, "primitive shaders"},
    {0xA9F2D7AD, "primitive shaders"},
    {0x72DA07AE, "primitive shaders"},
    {0xB09D07B1, "model primitives"},
    {0x5CBDA7C6, "screen filters"},
    {0xED10C7C7, "screen filters"},
    {0xC85AA7C8, "screen filters"},
    {0xCBDE97CA, "screen filters"},
    {0x6605E7CB, "screen filters"},
    {0x2AE807CC, "screen filters"},
    {0x417657EE, "screen filters"},
    {0x0FE307EF, "screen filters"},
    {0x0200F7F0, "screen filters"},
    {0x854D77F1, "screen filters"},
    {0xB55D37F2, "screen filters"},
    {0xC90E87F3, "screen filters"},
    {0x95B2C7F4, "screen filters"},
    {0x602737F5, "screen filters"},
    {0x5C4567F6, "screen filters"},
    {0x1A32C7F7, "screen filters"},
    {0xA71CF865, "primitive shaders"},
    {0xFE11E866, "primitive shaders"},
    {0x192F7869, "primitive shaders"},
    {0x8911F86A, "primitive shaders"},
    {0xD599686B, "primitive shaders"},
    {0xC0B3F86C, "primitive shaders"},
    {0xF504386D, "primitive shaders"},
    {0x05CB086F, "primitive shaders"},
    {0x5E839871, "primitive shaders"},
    {0xC0E11873, "primitive shaders"},
    {0x8695E874, "primitive shaders"},
    {0x6D07E875, "primitive shaders"},
    {0x9E8D9877, "primitive shaders"},
    {0x77DE0879, "primitive shaders"},
    {0x10C6387A, "primitive shaders"},
    {0xC442187B, "primitive shaders"},
    {0xCDC8D87D, "primitive shaders"},
    {0x60EC687F, "primitive shaders"},
    {0x4B1EE880, "primitive shaders"},
    {0x8F357882, "primitive shaders"},
    {0xA27B3884, "primitive shaders"},
    {0xCB11C885, "primitive shaders"},
    {0x07A7D886, "primitive shaders"},
    {0x53B85889, "primitive shaders"},
    {0xABBCD88B, "primitive shaders"},
    {0x0B31C88D, "primitive shaders"},
    {0x3978588F, "primitive shaders"},
    {0x46659891, "primitive shaders"},
    {0xF2121893, "primitive shaders"},
    {0xB21AD895, "primitive shaders"},
    {0xDA5E2897, "primitive shaders"},
    {0x4DAEF8A5, "primitive system"},
    {0x08DE78A6, "primitive system"},
    {0xB78ED8A7, "primitive system"},
    {0xF8BD08A9, "primitive shaders"},
    {0x2DE968AA, "primitive shaders"},
    {0xACB7E8AB, "primitive shaders"},
    {0x477968AD, "primitive shaders"},
    {0x10FA48AE, "primitive shaders"},
    {0x8A7178B0, "primitive shaders"},
    {0x6710C8E5, "light volumes"},
    {0xA583BA66, "draw targets, screen passes, subsurface material"},
    {0x47BF2A68, "draw targets"},
    {0x316ADA6B, "screen filters"},
    {0x4AF70A6C, "materials"},
    {0x10FDCA6D, "materials"},
    {0x53E9BA6E, "materials, primitive shaders"},
    {0x76B01A72, "materials"},
    {0x90AF1A74, "materials"},
    {0x87A4AA77, "light volumes"},
    {0xA48A5A7B, "subsurface material"},
    {0x17E15A82, "materials"},
    {0x135F0A87, "screen filters"},
    {0xDEA6DA8B, "primitive shaders"},
    {0xD2659A8C, "primitive shaders"},
};
const size_t kFixedEntryCount = sizeof(kFixedEntries) / sizeof(kFixedEntries[0]);

}  // namespace shader_keys
