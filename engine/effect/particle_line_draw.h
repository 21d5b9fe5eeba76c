// What the line and texline kinds' sources share beside line_kind's functions: the particles'
// step walk, and the CPU draw, one line-strip command a particle into the drawing thread's
// primitive batch, its vertices one a point. The kinds differ in how a particle's points are
// laid and in the vertex they write.
//
// Threads: the step walk the owner's; the draw a draw job's, which reads the generator and writes
// the scratch buffer and the calling thread's batch.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_line_generator.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

namespace line_kind {

// The generator's move, then every particle stepped by `step(p)` (false frees it), the owner's
// colour hook on every colour pair and the particles' offsets turned with their emission
// direction; false when the generator's move is.
template <class Step>
bool moveParticles(cParticleGenerator& g, Step&& step) {
    if (!moveEachParticle(g, step)) return false;
    finishMoves(
        g, [](Particle* p) { return &fieldsOf(p)->colour[0][0]; }, 2, true);
    return true;
}

// The fields a line and a texline vertex share, every other byte zero.
template <class Vertex>
void fillLineVertex(Vertex& v, const LinePoint& point, int16_t tag, uint8_t variation) {
    std::memset(&v, 0, sizeof v);
    v.x = point.x;
    v.y = point.y;
    v.z = point.z;
    v.colour = point.colour;
    v.tag = tag;
    v.width = int16_t(int32_t(point.width) - 32768);
    v.variation = variation;
}

// Draws the particles of `g` as line strips of `Vertex`: `build(p, points, colours)` lays a
// particle's points with their colours into the scratch buffer and answers their count (0: not
// drawn); `write(p, points, m, vertices)` turns the m points into vertices. With `faded` the
// alpha fades by the block's draw-parameter record; with `textured` the command carries the
// batch's texture handle.
template <class Vertex, class Build, class Write>
void drawLineStrips(cParticleGenerator& g, cDraw* context, uint32_t alpha, void* scratch,
                    bool faded, bool textured, uint32_t shapeWord, Build&& build, Write&& write) {
    if (!scratch || !context || !g.mpParticleBlock) return;
    Fade fade;
    if (faded && !initFade(g, context, alpha, &fade)) return;
    const uint32_t lod = g.getLODLevel(context) & 3;
    Particle* first = g.getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    if (!first) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, g.mScenePass, 0) : nullptr;
    if (!batch) return;
    const int32_t generatorPriority = g.getDrawPriority(context, batch);
    g.setDrawMaterial(batch);
    const bool gradient = gradientMode(shapeWord) != 0;
    auto* points = static_cast<LinePoint*>(scratch);
    cPrimBuffer& window = batch->getVertexWindow();
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const JxVector3 at = p->lerpPosition(g.mLerpT);
        const uint32_t a = faded ? particleAlpha(g, fade, p, at, alpha) : alpha;
        if (a == 0) continue;
        uint32_t colours[2];
        if (!drawColours(p, g.mLerpT256, a, gradient, colours)) continue;
        const uint32_t m = build(p, points, colours);
        if (m == 0) continue;
        if (faded) attachOcclusion(fade, at, batch);
        const float start[3] = {points[0].x, points[0].y, points[0].z};
        const int32_t priority = particlePriority(generatorPriority, batch, start);
        if (priority < 0) continue;
        auto* vertices =
            reinterpret_cast<Vertex*>(reserveScratch(window, uint32_t(sizeof(Vertex)) * m));
        if (!vertices) continue;
        write(p, points, m, vertices);
        window.commit();
        PrimTag command{};
        command.header = (p->word0 & ~(0x1Eu | 0x3FFu << 16)) | 1u;
        if (textured) command.header |= (batch->getTextureHandle() & 0x3FF) << 16;
        command.flags = p->word1;
        command.sortKey =
            ((batch->mScenePass << 15 | uint32_t(priority)) << 12) | (batch->mSortPriority & 0xFFF);
        command.buffer = batch->getNumber() + 1;
        command.state = batch->getParameterRef(command.flags);
        command.vertices = batch->getVertexRef(vertices);
        command.start = 0;
        command.vertexCount = m;
        command.indexCount = m + 2;
        batch->appendRenderCommands(&command, 1);
    }
}

}  // namespace line_kind
