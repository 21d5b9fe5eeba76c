/*
 * Turns pixel-space corners into 32-byte vertices and queues them on a batch, one render command
 * per primitive. addQuad and addLine build their vertices on the stack and pass them to addTag,
 * which copies them into the batch's vertex window and then appends a tag that refers to the copy.
 * The texture argument is a handle from textureHandle, which reuses an equal record of the batch's
 * texture window before it adds one.
 */
#include "game/host/host_prim.h"

#include <cstring>

#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_blend.h"

namespace host_prim {

namespace {

// The vertex of the screen-space layouts: position, colour bytes (red first), texel
// coordinates and the alpha word (a factor on the colour's alpha, x 256 - 32768).
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    int16_t u, v, zero, alpha;
    uint32_t pad[2];
};
// addTag copies the vertices as raw bytes, so a change of this size has to stop the build.
static_assert(sizeof(Vertex) == 32);

Vertex vertexOf(const Corner& c, uint32_t argb) {
    Vertex out{};
    out.x = c.x;
    out.y = c.y;
    out.z = 0.5f;
    // The colour is split red first: 0x80FF4020 gives the bytes FF, 40, 20, 80.
    out.rgba[0] = uint8_t(argb >> 16);
    out.rgba[1] = uint8_t(argb >> 8);
    out.rgba[2] = uint8_t(argb);
    out.rgba[3] = uint8_t(argb >> 24);
    out.u = c.u;
    out.v = c.v;
    // The colour's own alpha is the blend; the word leaves it as it is.
    out.alpha = int16_t(256 - 32768);
    return out;
}

bool addTag(cPrim& batch, uint32_t kind, uint32_t mode, uint32_t texture, const Vertex* vertices,
            uint32_t count, uint32_t sortKey) {
    const uint32_t bytes = count * uint32_t(sizeof(Vertex));
    uint8_t* out = batch.getVertexWindow().alloc(bytes);
    if (!out) return false;
    std::memcpy(out, vertices, bytes);
    PrimTag tag{};
    tag.header = makePrimHeader(kind, mode, texture);
    tag.sortKey = sortKey;
    tag.vertexCount = count;
    // The tag points at the batch's copy, so the caller's array may go out of scope after the
    // call.
    tag.vertices = batch.getVertexRef(out);
    tag.buffer = batch.getNumber() + 1;
    batch.getVertexWindow().commit();
    return batch.appendRenderCommands(&tag, 1) == 0;
}

uint32_t handleOf(cPrim& batch, uint32_t flags, void* texture) {
    if (!texture) return 0;
    PrimTextureHandle record;
    record.flags = flags;
    record.textures[0] = texture;
    cPrimTexHandle& window = batch.getTextureWindow();
    const uint32_t found = window.find(record);
    // A handle of 0 from find means that no equal record is there yet.
    return found ? found : window.add(record);
}

}  // namespace

uint32_t textureHandle(cPrim& batch, nDraw::Texture* texture) {
    return handleOf(batch, 2, texture);
}

uint32_t textureHandle(cPrim& batch, rTexture* texture) {
    return handleOf(batch, 1, texture);
}

bool addQuad(cPrim& batch, uint32_t mode, uint32_t texture, const Corner corners[4],
             uint32_t colour, uint32_t sortKey) {
    const Vertex v[4] = {vertexOf(corners[0], colour), vertexOf(corners[1], colour),
                         vertexOf(corners[2], colour), vertexOf(corners[3], colour)};
    return addTag(batch, kStrip, mode, texture, v, 4, sortKey);
}

bool addLine(cPrim& batch, uint32_t mode, uint32_t texture, const Corner& a, const Corner& b,
             uint32_t colour, uint32_t sortKey) {
    const Vertex v[2] = {vertexOf(a, colour), vertexOf(b, colour)};
    return addTag(batch, kLine, mode, texture, v, 2, sortKey);
}

}  // namespace host_prim
