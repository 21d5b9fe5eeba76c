// Test set-up shared by the texture tests: a headless device behind a render system, and
// writers of small texture and render-target files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "os/gpu/gpu_device.h"

namespace nDraw::test {

// A headless device of the given back-buffer size, owned by a render system.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override { start(1280, 720, 0); }
    void TearDown() override { stop(); }

    void start(uint32_t width, uint32_t height, uint32_t creationFlags) {
        gpu::PresentParameters p;
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        gpu::Result r = gpu::kOk;
        mDevice = gpu::Device::create(
            p, gpu::CreateHardwareVertexProcessing | gpu::CreateMultithreaded, &r);
        ASSERT_EQ(r, gpu::kOk);
        mRender.reset(new sRender(creationFlags));
        mRender->setDevice(mDevice.get());
    }
    void stop() {
        if (mRender) mRender->clearAll();
        mRender.reset();
        mDevice.reset();
    }

    // Releases every default-pool object, resets the device to a new back-buffer size and
    // restores them, as the renderer does around a lost device.
    void loseAndReset(uint32_t width, uint32_t height) {
        mDevice->forceLost();
        EXPECT_EQ(mDevice->testCooperativeLevel(), gpu::kErrDeviceNotReset);
        mRender->releaseBufferDeviceObjects();
        EXPECT_EQ(mDevice->liveDefaultPoolObjects(), 0u);
        gpu::PresentParameters p = mDevice->presentParameters();
        p.backBufferWidth = width;
        p.backBufferHeight = height;
        ASSERT_EQ(mDevice->reset(p), gpu::kOk);
        mRender->restoreBufferDeviceObjects();
    }

    std::unique_ptr<gpu::Device> mDevice;
    std::unique_ptr<sRender> mRender;
};

// Releases a texture at scope exit.
struct TextureRef {
    Texture* p = nullptr;
    explicit TextureRef(Texture* t) : p(t) {}
    ~TextureRef() {
        if (p) p->release();
    }
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;
    Texture* operator->() const { return p; }
    Texture& operator*() const { return *p; }
};

// Deterministic bytes for image `image`, level `level`, byte `i` of a level's data.
inline uint8_t patternByte(uint32_t image, uint32_t level, uint32_t i) {
    return uint8_t(i * 7 + level * 31 + image * 67 + 1);
}

// Level data as a file or an initial fill holds it: rows of calcPitch without gaps, slice by
// slice for volumes.
inline std::vector<uint8_t> levelBytes(uint32_t width, uint32_t height, uint32_t depth,
                                       uint32_t level, uint32_t format, uint32_t image) {
    const TexturePitch pitch = Texture::calcPitch(width, height, level, format);
    const uint32_t slices = depth > 1 ? std::max(1u, depth >> level) : 1u;
    std::vector<uint8_t> bytes(size_t(pitch.rowBytes) * pitch.rowCount * slices);
    for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(image, level, i);
    return bytes;
}

// A texture file description; the writer lays out header, extra block, offset table and data.
struct TexFile {
    uint32_t version = 0x209a;
    uint32_t kind = 2;
    uint32_t shift = 0;
    uint32_t levels = 1;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t images = 1;
    uint32_t format = 39;
    uint32_t depth = 1;
    uint32_t magic = 0x00584554;
    uint32_t gap = 0;  // filler bytes before each image's data
};

inline void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The file; `dataLevels` levels of data per image are written (the header's count when 0).
inline std::vector<uint8_t> writeTex(const TexFile& f, uint32_t dataLevels = 0) {
    std::vector<uint8_t> out;
    putWord(out, f.magic);
    putWord(out, (f.version & 0xffff) | (f.shift & 0xf) << 24 | (f.kind & 0xf) << 28);
    putWord(out, (f.levels & 0x3f) | (f.width & 0x1fff) << 6 | (f.height & 0x1fff) << 19);
    putWord(out, (f.images & 0xff) | (f.format & 0xff) << 8 | (f.depth & 0x1fff) << 16);
    if (f.kind == 6)
        for (uint32_t i = 0; i < 27; ++i) putWord(out, 0x100 + i);
    const uint32_t levels = dataLevels ? dataLevels : f.levels;
    const size_t tablePos = out.size();
    out.resize(out.size() + size_t(f.images) * f.levels * 4);
    for (uint32_t image = 0; image < f.images; ++image) {
        out.insert(out.end(), f.gap, uint8_t(0xee));
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t offset = uint32_t(out.size());
            if (level < f.levels) {
                const size_t entry = tablePos + (size_t(image) * f.levels + level) * 4;
                for (int i = 0; i < 4; ++i) out[entry + i] = uint8_t(offset >> (8 * i));
            }
            const auto bytes =
                levelBytes(f.width, f.height, f.kind == 3 ? f.depth : 1, level, f.format, image);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

// A read stream over a byte vector (kept alive by the caller).
inline std::unique_ptr<JxMemoryStream> readStream(std::vector<uint8_t>& bytes) {
    return std::unique_ptr<JxMemoryStream>(
        new JxMemoryStream(bytes.data(), uint32_t(bytes.size()), 1));
}

// The raw bytes of a surface, rowCount rows of `rowBytes`, without the surface's pitch padding.
inline std::vector<uint8_t> surfaceBytes(const gpu::Surface& s, uint32_t rowBytes) {
    std::vector<uint8_t> out;
    const uint32_t rows = gpu::rowCount(s.format(), s.height());
    for (uint32_t r = 0; r < rows; ++r)
        out.insert(out.end(), s.bits() + size_t(r) * s.pitch(),
                   s.bits() + size_t(r) * s.pitch() + rowBytes);
    return out;
}

}  // namespace nDraw::test
