// The stores the ambient-occlusion passes write through: one channel of the ambient mask written
// without blending, the picture multiplied by the visibility, and the linear depths' float
// targets. Their straight stores
// (eight pixels at a time for whole rectangles, a pixel at a time for spans) against the
// general per-channel blend loop: the same bytes over random target bytes, for every write mask
// and both 8-bit target formats (and R32F written whole), colours below 0 and above 1 included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_raster.h"

namespace {

constexpr uint32_t kStoreW = 45, kStoreH = 11;

// A colour of the pixel TEXCOORD0 lies in (the quad maps 0 .. 1 onto the target), each channel
// running a little past 0 .. 1, so that spans and rectangles give the same colours; whole
// rectangles (shadeRect) when `rects`, else spans only.
float storeTestChannel(float u, float v, int c) {
    const int x = int(u * float(kStoreW)), y = int(v * float(kStoreH));
    return float((x * 37 + y * 11 + c * 5) % 13) / 11.0f - 0.08f;
}

class StoreTestPS final : public gpu::PixelProgram {
public:
    explicit StoreTestPS(bool rects) : rects_(rects) {}
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 0u; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i)
            for (int c = 0; c < 4; ++c)
                colours[i][c] = storeTestChannel(span.values[gpu::VaryingTexCoord0][i][0],
                                                 span.values[gpu::VaryingTexCoord0][i][1], c);
    }
    bool shadesRects() const override { return rects_; }
    bool shadeRect(const gpu::ProgramContext&, const gpu::PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = gpu::VaryingTexCoord0;
        size_t k = 0;
        for (int32_t y = rect.y0; y < rect.y1; ++y)
            for (int32_t x = rect.x0; x < rect.x1; ++x, ++k) {
                const float u = rect.at[t][0] + rect.ddx[t][0] * float(x - rect.x0) + rect.ddy[t][0] * float(y - rect.y0);
                const float v = rect.at[t][1] + rect.ddx[t][1] * float(x - rect.x0) + rect.ddy[t][1] * float(y - rect.y0);
                for (int c = 0; c < 4; ++c) out[k][c] = storeTestChannel(u, v, c);
            }
        return true;
    }

private:
    bool rects_;
};

struct StoreCase {
    gpu::Format format;
    bool rects;
    bool multiply;
    uint32_t mask;  // ColorWriteEnable
};

// The target's bytes after one quad over random bytes.
std::vector<uint8_t> storedBytes(const StoreCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    constexpr uint32_t kW = kStoreW, kH = kStoreH;
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> rt;
    EXPECT_EQ(d->createRenderTarget(kW, kH, c.format, 0, 0, false, &rt), gpu::kOk);
    d->setRenderTarget(0, rt);
    uint32_t seed = 2024;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::memcpy(rt->bits() + y * rt->pitch() + x * 4, &seed, 4);
        }
    gpu::test::Drawer draw(*d, std::make_shared<StoreTestPS>(c.rects));
    const std::pair<gpu::RenderState, uint32_t> states[] = {
        {gpu::RenderState::ColorWriteEnable, c.mask},
        {gpu::RenderState::AlphaBlendEnable, c.multiply ? 1u : 0u},
        {gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::DestColor)},
        {gpu::RenderState::DestBlend, uint32_t(gpu::Blend::Zero)},
        {gpu::RenderState::BlendOp, uint32_t(gpu::BlendOp::Add)},
        {gpu::RenderState::SeparateAlphaBlendEnable, 1u},
        {gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::Zero)},
        {gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::One)},
        {gpu::RenderState::BlendOpAlpha, uint32_t(gpu::BlendOp::Add)}};
    for (const auto& [state, value] : states) EXPECT_EQ(d->setRenderState(state, value), gpu::kOk);
    EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleStrip,
                        {draw.at(0, 0, 0xFFFFFFFF, 0, 0), draw.at(float(kW), 0, 0xFFFFFFFF, 1, 0),
                         draw.at(0, float(kH), 0xFFFFFFFF, 0, 1), draw.at(float(kW), float(kH), 0xFFFFFFFF, 1, 1)},
                        2),
              gpu::kOk);
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < kH; ++y) bytes.insert(bytes.end(), rt->bits() + y * rt->pitch(), rt->bits() + y * rt->pitch() + kW * 4);
    gpu::raster::setExactShortcuts(before);
    return bytes;
}

TEST(OcclusionStores, MaskedAndMultiplyingStoresLeaveTheGeneralLoopsBytes) {
    std::vector<StoreCase> cases;
    for (const gpu::Format format : {gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8})
        for (const bool rects : {true, false}) {
            for (uint32_t mask = 1; mask < 15; ++mask) cases.push_back({format, rects, false, mask});
            cases.push_back({format, rects, true, 15});
        }
    // The linear depths' one-channel float targets, written whole.
    for (const bool rects : {true, false}) cases.push_back({gpu::Format::R32F, rects, false, 15});
    for (const StoreCase& c : cases) {
        const bool floats = c.format == gpu::Format::R32F;
        SCOPED_TRACE(std::string(floats ? "R32F" : c.format == gpu::Format::A8R8G8B8 ? "A8R8G8B8" : "X8R8G8B8") +
                     (c.rects ? ", rectangles" : ", spans") + (c.multiply ? ", multiply" : ", mask ") +
                     (c.multiply ? "" : std::to_string(c.mask)));
        const std::vector<uint8_t> fast = storedBytes(c, true), general = storedBytes(c, false);
        ASSERT_EQ(fast.size(), general.size());
        size_t differing = 0;
        for (size_t i = 0; i < fast.size(); ++i) differing += fast[i] != general[i];
        EXPECT_EQ(differing, 0u);
        // The draw changed bytes where it writes and kept the others.
        const std::vector<uint8_t> start = [&] {
            StoreCase none = c;
            none.mask = 0;
            return storedBytes(none, false);
        }();
        size_t changed = 0, keptChanged = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            // Bytes in memory order b, g, r, a: mask bit of byte k.
            static constexpr uint32_t kBit[4] = {4, 2, 1, 8};
            const bool written = floats || (c.multiply ? (i % 4) != 3 : (c.mask & kBit[i % 4]) != 0);
            const bool opaqueAlpha = c.format == gpu::Format::X8R8G8B8 && i % 4 == 3;
            if (fast[i] != start[i]) (written || opaqueAlpha ? changed : keptChanged) += 1;
        }
        EXPECT_GT(changed, fast.size() / 16);
        EXPECT_EQ(keptChanged, 0u);
    }
}

}  // namespace
