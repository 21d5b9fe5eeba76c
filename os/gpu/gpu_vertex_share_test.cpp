// The vertex stage of a draw of many vertices shared between the caller's thread and the helper
// (each taking batches of vertices in turn): every output is written by its vertex's index, so
// the pictures and the depth equal those of one thread, for draws split by rows and draws that
// are not, whole batches and a part one, indexed and not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

namespace vertex_share_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 256, kHeight = 160;

// Turns each position about the target's centre by constant 0's angle (x) and scales it by its
// y; colour and texture coordinate pass through. Each vertex's outputs depend on its inputs and
// the constants alone.
class TurnVS final : public gpu::VertexProgram {
public:
    std::span<const gpu::VertexInputBinding> inputs() const override { return kInputs; }
    uint32_t outputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0);
    }
    void run(const gpu::ProgramContext& ctx, const float (*const* in)[4], uint32_t count,
             gpu::VertexOutput* out) const override {
        const float angle = ctx.floatConstants[0][0], scale = ctx.floatConstants[0][1];
        const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        for (uint32_t i = 0; i < count; ++i) {
            const float x = in[i][0][0], y = in[i][0][1];
            out[i].position[0] = x * c - y * s;
            out[i].position[1] = x * s + y * c;
            out[i].position[2] = in[i][0][2];
            out[i].position[3] = in[i][0][3];
            std::memcpy(out[i].varying[gpu::VaryingColor0], in[i][1], 16);
            std::memcpy(out[i].varying[gpu::VaryingTexCoord0], in[i][2], 16);
        }
    }

private:
    static constexpr gpu::VertexInputBinding kInputs[] = {
        {gpu::DeclUsage::Position, 0}, {gpu::DeclUsage::Color, 0}, {gpu::DeclUsage::TexCoord, 0}};
};

struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return float(next() & 0xFFFF) / 65536.0f; }
};

enum class Shape {
    Triangles,         // small triangles all over: split by rows too
    SmallTriangles,    // in one corner: too few pixels to split the rows
    Lines,             // a line list: never split by rows
    IndexedTriangles,  // a grid shared by its indices, a part batch at the end
};

struct ShareCase {
    const char* name;
    Shape shape;
    uint32_t vertices;  // unique vertices
};

struct Picture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
};

Picture drawCase(const ShareCase& c, bool split) {
    const bool splitBefore = gpu::raster::setSplitRows(split);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    Drawer draw(*d);
    std::shared_ptr<gpu::VertexShader> turn;
    EXPECT_EQ(d->createVertexShader(std::make_shared<TurnVS>(), &turn), gpu::kOk);
    d->setVertexShader(turn);
    const float constants[4] = {0.1f, 0.93f, 0, 0};
    d->setVertexShaderConstantF(0, constants, 1);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth),
              gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF102030, 1.0f, 0);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));

    Random random{c.vertices};
    auto vertexAt = [&](float x, float y) {
        return draw.at(x, y, 0xFF000000u | random.next(), random.unit(), random.unit(),
                       0.1f + 0.8f * random.unit());
    };
    std::vector<Vertex> vertices;
    switch (c.shape) {
        case Shape::Triangles:
        case Shape::SmallTriangles: {
            const float reach = c.shape == Shape::Triangles ? 1.0f : 0.2f;
            while (vertices.size() < c.vertices) {
                const float x = random.unit() * float(kWidth) * reach,
                            y = random.unit() * float(kHeight) * reach;
                for (int k = 0; k < 3; ++k)
                    vertices.push_back(vertexAt(x + 12.0f * random.unit() - 6.0f,
                                                y + 12.0f * random.unit() - 6.0f));
            }
            EXPECT_EQ(
                draw.draw(PrimitiveType::TriangleList, vertices, uint32_t(vertices.size() / 3)),
                gpu::kOk);
            break;
        }
        case Shape::Lines:
            while (vertices.size() < c.vertices)
                vertices.push_back(
                    vertexAt(random.unit() * float(kWidth), random.unit() * float(kHeight)));
            EXPECT_EQ(draw.draw(PrimitiveType::LineList, vertices, uint32_t(vertices.size() / 2)),
                      gpu::kOk);
            break;
        case Shape::IndexedTriangles: {
            // A grid of columns x rows vertices, two triangles a cell.
            const uint32_t columns = 23, rows = c.vertices / columns;
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < columns; ++x)
                    vertices.push_back(vertexAt(
                        float(x) * float(kWidth) / float(columns - 1) + 3.0f * random.unit(),
                        float(y) * float(kHeight) / float(rows - 1) + 3.0f * random.unit()));
            std::vector<uint16_t> indices;
            for (uint32_t y = 0; y + 1 < rows; ++y)
                for (uint32_t x = 0; x + 1 < columns; ++x) {
                    const uint16_t a = uint16_t(y * columns + x), b = uint16_t(a + 1),
                                   e = uint16_t(a + columns), f = uint16_t(e + 1);
                    for (uint16_t i : {a, b, e, b, f, e}) indices.push_back(i);
                }
            EXPECT_EQ(draw.drawIndexed(PrimitiveType::TriangleList, vertices, indices,
                                       uint32_t(indices.size() / 3)),
                      gpu::kOk);
            break;
        }
    }
    gpu::raster::setSplitRows(splitBefore);
    Picture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.depths.resize(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            picture.depths[size_t(y) * kWidth + x] = depth->depthAt(x, y);
    return picture;
}

TEST(GpuVertexShare, PicturesOfManyVerticesEqualOneThreads) {
    const ShareCase cases[] = {
        {"triangles over the whole target", Shape::Triangles, 3000},
        {"triangles in a corner", Shape::SmallTriangles, 1503},
        {"lines", Shape::Lines, 900},
        {"an indexed grid", Shape::IndexedTriangles, 23 * 17},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture one = drawCase(c, false), two = drawCase(c, true);
        const auto [worst, at] = gpu::test::largestDifference(one.colours, two.colours);
        EXPECT_EQ(worst, 0) << "at pixel " << at % kWidth << "," << at / kWidth;
        EXPECT_EQ(two.depths, one.depths);
        // Most of the vertices drew something: the picture is not the clear alone.
        size_t drawn = 0;
        for (const gpu::Rgba8& p : one.colours)
            drawn += !(p.r == 0x10 && p.g == 0x20 && p.b == 0x30);
        EXPECT_GT(drawn, size_t(c.shape == Shape::SmallTriangles ? 400 : kWidth * kHeight / 8));
    }
}

}  // namespace vertex_share_test
