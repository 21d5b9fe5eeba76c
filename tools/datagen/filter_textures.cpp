/*
 * Builds three textures in memory and writes them as texture files. The two flat images go through
 * the shared texture file builder, while the volume is packed and serialised here. Noise comes
 * from generators seeded with fixed constants, so the order of the draws is part of the output:
 * changing a loop or the sequence of channels changes the texels.
 */
#include "tools/datagen/filter_textures.h"

#include <algorithm>
#include <cmath>

#include "engine/core/jx_random.h"
#include "engine/render/texture_resource.h"

namespace datagen {

TextureImage makeTVNoiseImage() {
    TextureImage image;
    image.width = image.height = 256;
    image.images.assign(1, std::vector<uint32_t>(size_t(256) * 256));
    JxRandom random(kTVNoiseSeed);
    // One draw fills the whole texel; the OR then forces alpha to 255.
    for (uint32_t& t : image.images[0]) t = random.next() | 0xFF000000u;
    return image;
}

TextureImage makeTVMaskImage() {
    TextureImage image;
    image.width = 6;
    image.height = 4;
    image.images.assign(1, std::vector<uint32_t>(size_t(6) * 4));
    static constexpr uint32_t kStripes[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            uint32_t t = kStripes[x / 2];
            // Halves the three colour bytes at once; the mask drops the bit each byte shifts into
            // its lower neighbour. Red 0xFFFF0000 becomes 0xFF7F0000.
            if (y == 3) t = (t & 0xFF000000u) | ((t >> 1) & 0x007F7F7Fu);
            image.images[0][size_t(y) * 6 + x] = t;
        }
    return image;
}

namespace {

// One channel of the noise volume: octaves of value noise on periodic lattices (lattice index
// taken modulo the cell count, so the sum tiles over the volume), each a smoothstep-weighted
// trilinear blend of seeded lattice values.
std::vector<float> volumeNoiseChannel(JxRandom& random, uint32_t size) {
    // Takes 64 + 512 + 4096 draws from the caller's generator, which is why successive calls give
    // different fields. The size must not be zero, since the extremes are dereferenced below.
    std::vector<float> out(size_t(size) * size * size, 0.0f);
    const uint32_t cellCounts[3] = {4, 8, 16};
    const float weights[3] = {0.55f, 0.3f, 0.15f};
    for (int o = 0; o < 3; ++o) {
        const uint32_t n = cellCounts[o];
        std::vector<float> lattice(size_t(n) * n * n);
        for (float& v : lattice) v = float(random.next() & 0xFFFF) / 65535.0f;
        auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return lattice[(size_t(z % n) * n + y % n) * n + x % n]; };
        // At size 32 and 4 cells a cell spans 8 texels: x = 31 lies at 3.875, between lattice 3
        // and lattice 4, which wraps to 0 and so meets the texel at x = 0.
        const float cell = float(size) / float(n);
        for (uint32_t z = 0; z < size; ++z)
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x) {
                    const float p[3] = {float(x) / cell, float(y) / cell, float(z) / cell};
                    uint32_t i[3];
                    float f[3];
                    for (int k = 0; k < 3; ++k) {
                        i[k] = uint32_t(std::floor(p[k]));
                        const float t = p[k] - float(i[k]);
                        f[k] = t * t * (3.0f - 2.0f * t);
                    }
                    float v = 0.0f;
                    for (uint32_t c = 0; c < 8; ++c) {
                        const uint32_t dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
                        const float w = (dx ? f[0] : 1.0f - f[0]) * (dy ? f[1] : 1.0f - f[1]) * (dz ? f[2] : 1.0f - f[2]);
                        v += w * at(i[0] + dx, i[1] + dy, i[2] + dz);
                    }
                    out[(size_t(z) * size + y) * size + x] += weights[o] * v;
                }
    }
    // Stretched to the full range.
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    // Copied out first because lo and hi point into the array that the loop overwrites. A flat
    // field gets the divisor 1 and becomes all zeros.
    const float a = *lo, b = *hi > *lo ? *hi : *lo + 1.0f;
    for (float& v : out) v = (v - a) / (b - a);
    return out;
}

// Appends the low byte first, whatever the host's byte order.
void putWord(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

}  // namespace

VolumeImage makeVolumeNoiseImage() {
    VolumeImage image;
    image.width = image.height = image.depth = kVolumeNoiseSize;
    JxRandom random(kVolumeNoiseSeed);
    std::vector<float> channels[4];
    // All four channels continue one random sequence, so they differ.
    for (auto& c : channels) c = volumeNoiseChannel(random, kVolumeNoiseSize);
    image.texels.resize(channels[0].size());
    for (size_t i = 0; i < image.texels.size(); ++i) {
        uint32_t t = 0;
        // Bytes A, R, G, B from channels 3, 0, 1, 2.
        const int order[4] = {2, 1, 0, 3};
        // The clamp keeps a value from exceeding 255 and spilling into the next byte.
        for (int k = 0; k < 4; ++k)
            t |= uint32_t(std::lround(std::clamp(channels[order[k]][i], 0.0f, 1.0f) * 255.0f)) << (8 * k);
        image.texels[i] = t;
    }
    return image;
}

std::vector<uint8_t> buildVolumeTextureFile(const VolumeImage& image, uint32_t version) {
    std::vector<uint8_t> out;
    putWord(out, rTexture::kMagic);
    putWord(out, (version & 0xFFFF) | rTexture::kKindVolume << 28);
    // Width and height take 13 bits each, so sizes above 8191 would be cut; 32 x 32 gives
    // 0x01000801.
    putWord(out, 1u | (image.width & 0x1FFF) << 6 | (image.height & 0x1FFF) << 19);
    putWord(out, 1u | kTextureFormatArgb << 8 | (image.depth & 0x1FFF) << 16);
    // Four words precede this one, so the offset is 16 + 4 = 20.
    putWord(out, uint32_t(out.size() + 4));  // the one level's offset, just after the table
    for (uint32_t t : image.texels) putWord(out, t);
    return out;
}

bool generateFilterTextures(DataSet& set) {
    // The version the renderer of the generated data expects (as the system textures).
    const uint32_t version = rTexture::kVersionSrgb;
    // The first failed write skips the rest and returns false.
    return set.write("nativePC\\system\\filter\\TVNoise_LIN.tex",
                     buildTextureFile(makeTVNoiseImage(), version)) &&
           set.write("nativePC\\system\\filter\\TVMask_LIN.tex",
                     buildTextureFile(makeTVMaskImage(), version)) &&
           set.write("nativePC\\system\\filter\\VolumeNoise_LIN.tex",
                     buildVolumeTextureFile(makeVolumeNoiseImage(), version));
}

}  // namespace datagen
