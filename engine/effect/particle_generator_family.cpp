#include "engine/effect/particle_generator_family.h"

#include "engine/effect/linked_units.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_polygon_kinds.h"

// Type records in registration order, parents before children.
JX_DEFINE_CLASS(cParticleGeneratorTrail, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorForce, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolygon, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorClothPolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorAdhesion, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorAxisPolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorLitePolygon, cParticleGeneratorPolygon, 0);
JX_DEFINE_CLASS(cParticleGeneratorPoint, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLightShaft, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorBillboardStrip, cParticleGeneratorBillboard, 0);
JX_DEFINE_CLASS(cParticleGeneratorSizeBillboard, cParticleGeneratorBillboard, 0);
JX_DEFINE_CLASS(cParticleGeneratorLiteBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorCustom, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolygonStrip, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPolyline, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLitePolyline, cParticleGeneratorPolyline, 0);
JX_DEFINE_CLASS(cParticleGeneratorHit, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLight, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorFilter, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorMassBillboard, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLensFlare, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorPrimModel, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorLine, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorTexline, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleGeneratorModel, cParticleGenerator, 0);
JX_DEFINE_CLASS(cParticleNode, cParticleManager, 0);
JX_DEFINE_CLASS(cParticleNodeInfinite, cParticleNode, 0);

void translateWithParticles(cParticleGenerator& g, const JxVector3& d) {
    g.cParticleGenerator::translate(d);
    for (Particle* p = g.getActiveHead(); p; p = p->next()) {
        for (JxVector3& slot : p->pos) {
            slot.x += d.x;
            slot.y += d.y;
            slot.z += d.z;
        }
    }
}

namespace {
LinkedUnitFactory* gLinkedUnitFactory = nullptr;
}  // namespace

cUnit* createLinkedUnit(LinkedUnitKind kind, uEffect* owner, bool counted) {
    if (gLinkedUnitFactory) return gLinkedUnitFactory->create(kind, owner, counted);
    // The adhesion decals are the effect system's own units; the other kinds' classes belong to
    // subsystems not part of the engine yet.
    if (kind == LinkedUnitKind::Adhesion) return new uLinkedAdhesion(owner, counted);
    return nullptr;
}

LinkedUnitFactory* setLinkedUnitFactory(LinkedUnitFactory* factory) {
    LinkedUnitFactory* old = gLinkedUnitFactory;
    gLinkedUnitFactory = factory;
    return old;
}
