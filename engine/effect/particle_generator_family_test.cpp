// The generator class family: which class each entry kind and sub-kind creates, the type
// records and their parents, the refusal of kinds whose class is not built, and the particle
// slot helpers the builders share.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/property_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/linked_units.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_polygon_kinds.h"
#include "engine/effect/particle_test_support.h"

namespace {

TEST(GeneratorFamily, EachKindAndSubKindPicksItsClass) {
    struct Case {
        uint32_t kind;
        uint8_t subKind;
        const char* name;  // null: no class
        bool created;
    } cases[] = {
        {0, 15, "cParticleGeneratorBillboard", true},
        {0, 16, "cParticleGeneratorLiteBillboard", true},
        {1, 15, "cParticleGeneratorPolyline", true},
        {1, 16, "cParticleGeneratorLitePolyline", true},
        {2, 0, "cParticleGeneratorPolygon", true},
        {2, 15, "cParticleGeneratorPolygon", true},
        {2, 16, "cParticleGeneratorLitePolygon", true},
        {3, 0, "cParticleGeneratorTexline", true},
        {4, 0, "cParticleGeneratorLine", true},
        {5, 0, "cParticleGeneratorModel", true},
        {6, 0, "cParticleGeneratorPrimModel", true},
        {7, 0, "cParticleGeneratorLensFlare", true},
        {8, 0, "cParticleGeneratorMassBillboard", true},
        {9, 0, "cParticleGeneratorFilter", true},
        {10, 0, "cParticleGeneratorLight", true},
        {11, 0, "cParticleGeneratorHit", true},
        {12, 0, "cParticleGeneratorPolyline", true},
        {13, 0, "cParticleGeneratorTexline", true},
        {14, 0, "cParticleGeneratorLine", true},
        {15, 0, "cParticleGeneratorPolygonStrip", true},
        {16, 0, "cParticleGeneratorCustom", true},
        {17, 0, "cParticleGeneratorClothPolygon", true},
        {18, 0, "cParticleGeneratorAdhesion", true},
        {19, 0, "cParticleGeneratorBillboardStrip", true},
        {20, 0, "cParticleGeneratorSizeBillboard", true},
        {21, 0, "cParticleGeneratorLightShaft", true},
        {21, 16, "cParticleGeneratorLightShaft", true},
        {22, 0, "cParticleGeneratorPoint", true},
        {22, 16, "cParticleGeneratorPoint", true},
        {23, 0, "cParticleGeneratorAxisPolygon", true},
        {24, 0, "cParticleGeneratorForce", true},
        {25, 15, "cParticleNode", true},
        {25, 16, "cParticleNodeInfinite", true},
        {26, 0, "cParticleGeneratorTrail", true},
        {27, 0, nullptr, false},
        {100, 0, nullptr, false},
        {255, 16, nullptr, false},
    };
    uEffect owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.subKind));
        cParticleManager* g = owner.newGenerator(c.kind, c.subKind);
        if (c.name) {
            const JxDTI* record = findDTIByName(c.name, getRootDTI());
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(record->isKindOf(&cParticleManager::DTI));
        }
        if (!c.created) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->getDTI()->getName(), c.name);
        // The built classes keep all their state in the base members; the adhesion kind adds
        // its triangle limit, the prim-model kind its model format, variant and stretch, the nodes
        // their curves, matrix and loop state.
        EXPECT_EQ(g->getDTI()->getSize(), c.kind == 18   ? sizeof(cParticleGeneratorAdhesion)
                                          : c.kind == 6  ? sizeof(cParticleGeneratorPrimModel)
                                          : c.kind == 25 ? sizeof(cParticleNode)
                                                         : sizeof(cParticleGenerator));
        EXPECT_GT(sizeof(cParticleGeneratorAdhesion), sizeof(cParticleGeneratorPolygon));
        EXPECT_EQ(sizeof(cParticleGeneratorBillboard), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorTrail), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorPolygon), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorAxisPolygon), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorLitePolygon), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorPoint), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorLightShaft), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorClothPolygon), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorLine), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorTexline), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorLensFlare), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorCustom), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorHit), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorLight), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorFilter), sizeof(cParticleGenerator));
        EXPECT_EQ(sizeof(cParticleGeneratorModel), sizeof(cParticleGenerator));
        // The root slots every class keeps: 0 for the one-argument operation, active, no named
        // properties.
        JxObject* object = g;
        EXPECT_EQ(object->open(0x1234), 0);
        EXPECT_TRUE(object->isActive());
        JxPropertyList properties;
        object->registerProperties(&properties);
        EXPECT_EQ(properties.getHead(), nullptr);
        delete g;
    }
}

TEST(GeneratorFamily, TypeRecordsHangUnderTheirParents) {
    const struct {
        const char* name;
        const char* parent;
        size_t size;  // of the class the record creates
    } records[] = {
        {"cParticleGeneratorTrail", "cParticleGenerator", sizeof(cParticleGeneratorTrail)},
        {"cParticleGeneratorForce", "cParticleGenerator", sizeof(cParticleGeneratorForce)},
        {"cParticleGeneratorPolygon", "cParticleGenerator", sizeof(cParticleGeneratorPolygon)},
        {"cParticleGeneratorClothPolygon", "cParticleGeneratorPolygon",
         sizeof(cParticleGeneratorClothPolygon)},
        {"cParticleGeneratorAdhesion", "cParticleGeneratorPolygon",
         sizeof(cParticleGeneratorAdhesion)},
        {"cParticleGeneratorAxisPolygon", "cParticleGeneratorPolygon",
         sizeof(cParticleGeneratorAxisPolygon)},
        {"cParticleGeneratorLitePolygon", "cParticleGeneratorPolygon",
         sizeof(cParticleGeneratorLitePolygon)},
        {"cParticleGeneratorPoint", "cParticleGenerator", sizeof(cParticleGeneratorPoint)},
        {"cParticleGeneratorLightShaft", "cParticleGenerator",
         sizeof(cParticleGeneratorLightShaft)},
        {"cParticleGeneratorBillboard", "cParticleGenerator", sizeof(cParticleGeneratorBillboard)},
        {"cParticleGeneratorBillboardStrip", "cParticleGeneratorBillboard",
         sizeof(cParticleGeneratorBillboardStrip)},
        {"cParticleGeneratorSizeBillboard", "cParticleGeneratorBillboard",
         sizeof(cParticleGeneratorSizeBillboard)},
        {"cParticleGeneratorLiteBillboard", "cParticleGenerator",
         sizeof(cParticleGeneratorLiteBillboard)},
        {"cParticleGeneratorCustom", "cParticleGenerator", sizeof(cParticleGeneratorCustom)},
        {"cParticleGeneratorPolygonStrip", "cParticleGenerator",
         sizeof(cParticleGeneratorPolygonStrip)},
        {"cParticleGeneratorPolyline", "cParticleGenerator", sizeof(cParticleGeneratorPolyline)},
        {"cParticleGeneratorLitePolyline", "cParticleGeneratorPolyline",
         sizeof(cParticleGeneratorLitePolyline)},
        {"cParticleGeneratorHit", "cParticleGenerator", sizeof(cParticleGeneratorHit)},
        {"cParticleGeneratorLight", "cParticleGenerator", sizeof(cParticleGeneratorLight)},
        {"cParticleGeneratorFilter", "cParticleGenerator", sizeof(cParticleGeneratorFilter)},
        {"cParticleGeneratorMassBillboard", "cParticleGenerator",
         sizeof(cParticleGeneratorMassBillboard)},
        {"cParticleGeneratorLensFlare", "cParticleGenerator", sizeof(cParticleGeneratorLensFlare)},
        {"cParticleGeneratorPrimModel", "cParticleGenerator", sizeof(cParticleGeneratorPrimModel)},
        {"cParticleGeneratorModel", "cParticleGenerator", sizeof(cParticleGeneratorModel)},
        {"cParticleGeneratorLine", "cParticleGenerator", sizeof(cParticleGeneratorLine)},
        {"cParticleGeneratorTexline", "cParticleGenerator", sizeof(cParticleGeneratorTexline)},
        {"cParticleNode", "cParticleManager", sizeof(cParticleNode)},
        {"cParticleNodeInfinite", "cParticleNode", sizeof(cParticleNodeInfinite)},
        {"cEffectUnitGenerator", "cParticleGenerator", sizeof(cEffectUnitGenerator)},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        const JxDTI* record = findDTIByName(r.name, getRootDTI());
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), r.parent);
        EXPECT_EQ(record->getId(), makeDTIId(r.name));
        // Every class of the family registers without attribute bits: none is marked abstract
        // or hidden, the unit generator included (it is created by name).
        EXPECT_EQ(record->getAttributes(), 0u);
        EXPECT_FALSE(record->isAbstract());
        EXPECT_EQ(record->getSize(), r.size);
        // Every class of the family is built: its record creates an instance of that class.
        std::unique_ptr<JxObject> instance(record->newInstance());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getDTI(), record);
    }
    // Their common base is abstract: its record creates nothing.
    const JxDTI* base = findDTIByName("cParticleGenerator", getRootDTI());
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isAbstract());
    EXPECT_EQ(base->newInstance(), nullptr);
}

// Once the exit-time teardown has put every record back to creating nothing, no entry kind
// yields a generator any more, while the records stay in the tree. Run in a child process,
// since the teardown cannot be undone.
TEST(GeneratorFamilyDeathTest, NoKindCreatesAGeneratorAfterTheRecordsAreTornDown) {
    EXPECT_EXIT(
        {
            uEffect owner;
            bool before = true;
            for (uint32_t kind = 0; kind < uEffect::kKindCount; ++kind) {
                for (const uint8_t subKind : {0, 16}) {
                    cParticleManager* g = owner.newGenerator(kind, subKind);
                    before = before && g != nullptr;
                    delete g;
                }
            }
            cParticleManager* unit = owner.newUnitGenerator();
            before = before && unit != nullptr;
            delete unit;
            jxDisableAllCreators();
            bool after = owner.newUnitGenerator() == nullptr &&
                         findDTIByName("cEffectUnitGenerator", getRootDTI()) == &cEffectUnitGenerator::DTI;
            for (uint32_t kind = 0; kind < uEffect::kKindCount; ++kind)
                for (const uint8_t subKind : {0, 16}) after = after && owner.newGenerator(kind, subKind) == nullptr;
            std::exit(before && after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GeneratorFamily, AListNamingAKindNoClassServesIsRefusedWhole) {
    effecttest::StubResources resources;
    sEffect effects;
    EffectListBuilder b(1, 1);
    const particletest::QuadEntryBlocks k = particletest::addQuadEntry(b, 28, 0, MOVE_FOLLOW);
    b.setU32(4, k.particle << 8 | 28);  // an entry of kind 28, past the generator kinds
    rEffectList* list = effecttest::loadList(b.build());
    ASSERT_NE(list, nullptr);
    auto owner = std::make_unique<uEffect>();
    owner->setState(cUnit::kStateActive);
    owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(owner->isReady());
    EXPECT_NE(owner->mControl & uBaseEffect::kErrorOutOfMemory, 0u);
    EXPECT_EQ(owner->getGenerators(), nullptr);
    owner.reset();
    list->release();
}

// Without a factory in place only the adhesion decals, the effect system's own units, are made;
// a counted one holds a place of the adhesion limit while it lives.
TEST(GeneratorFamily, LinkedUnitsOfSubsystemsNotBuiltAreNotMadeButAdhesionDecalsAre) {
    sEffect effects;
    uEffect owner;
    for (uint32_t k = 0; k < uint32_t(LinkedUnitKind::Count); ++k) {
        if (LinkedUnitKind(k) == LinkedUnitKind::Adhesion) continue;
        EXPECT_EQ(createLinkedUnit(LinkedUnitKind(k), &owner), nullptr) << k;
    }
    effects.setAdhesionLimitMax(1);
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "not counted");
        cUnit* unit = createLinkedUnit(LinkedUnitKind::Adhesion, &owner, counted);
        auto* decal = dynamic_cast<uLinkedAdhesion*>(unit);
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->getOwner(), &owner);
        EXPECT_EQ(decal->isCounted(), counted);
        EXPECT_FALSE(decal->mCullEnable);
        // The one place of the limit is taken by the counted decal only.
        EXPECT_EQ(effects.canAddAdhesion(), !counted);
        delete unit;
        EXPECT_TRUE(effects.canAddAdhesion());
    }
}

TEST(GeneratorFamily, SharedTranslateMovesBothSlotsOfEveryLiveParticle) {
    particletest::QuadTestGenerator g;
    ASSERT_TRUE(g.layoutForTest(3));
    Particle* a = g.allocParticle(0);
    Particle* b = g.allocParticle(1);
    ASSERT_NE(b, nullptr);
    a->pos[0] = {1, 2, 3, 0};
    a->pos[1] = {4, 5, 6, 0};
    b->pos[0] = b->pos[1] = {0, 0, 0, 0};
    translateWithParticles(g, {10, 20, 30, 0});
    EXPECT_EQ(a->pos[0].x, 11.0f);
    EXPECT_EQ(a->pos[1].z, 36.0f);
    EXPECT_EQ(b->pos[1].y, 20.0f);
    EXPECT_EQ(g.mMatrix.m[3][0], 10.0f);
    // The free record is left alone.
    EXPECT_EQ(g.getFreeHead()->pos[0].x, 0.0f);
}

// The shared start helpers: the record's draw-mode word (byte 96, or byte 48 for the second form)
// into the mode word's three nibbles, the other bits kept; a travel axis other than 6 marks the
// per-frame flags, which placement stamps into every particle born, and leaves the parameter
// block's flag word as it was.
TEST(GeneratorFamily, DrawModeWordFillsTheNibblesAndMarksTheFrameFlagsForATravelAxis) {
    struct Case {
        bool second;  // the form that reads byte 48
        uint32_t word;
        uint32_t modeAfter;
        bool marked;
    } cases[] = {
        {false, 0x00000512, 0xA5212BCDu, true},
        {false, 0xFFFFF634, 0xA6432BCDu, false},
        {true, 0x00000201, 0xA2102BCDu, true},
        {true, 0x00000F6A, 0xAFA62BCDu, true},
        {true, 0x0000067C, 0xA6C72BCDu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        uint8_t record[128] = {};
        const uint32_t decoy = 0x00000207;  // in the other form's place, never read
        std::memcpy(record + (c.second ? 48 : 96), &c.word, 4);
        std::memcpy(record + (c.second ? 96 : 48), &decoy, 4);
        particletest::QuadTestGenerator g;
        g.mModeWord = 0xA9872BCDu;
        g.mParticleFlags = 0x00000041u;
        g.mFrameFlags = 0x0200;
        if (c.second)
            g.applyDrawModeWordOf(record);
        else
            g.applyDrawModeWord(record);
        EXPECT_EQ(g.mModeWord, c.modeAfter);
        EXPECT_EQ(g.mFrameFlags, c.marked ? 0x4200 : 0x0200);
        EXPECT_EQ(g.mParticleFlags, 0x00000041u);
    }
}

// ---- slot helpers ---------------------------------------------------------------------------

TEST(ParticleSlots, NextUnmaskedSkipsIndicesThatShareTheMaskBits) {
    particletest::QuadTestGenerator g;
    ASSERT_TRUE(g.layoutForTest(8));
    // A list of indices 0, 1, 2, 3, 5: taken in that order from the free list (5 after 4).
    std::vector<Particle*> p;
    for (int i = 0; i < 6; ++i) p.push_back(g.allocParticle(0));
    g.freeParticle(p[4]);
    Particle* head = g.getActiveHead();
    ASSERT_EQ(head->index, 0);
    auto walk = [&](uint32_t mask) {
        std::vector<uint16_t> out;
        for (Particle* q = head->nextUnmasked(mask); q; q = q->nextUnmasked(mask)) out.push_back(q->index);
        return out;
    };
    EXPECT_EQ(walk(0), (std::vector<uint16_t>{1, 2, 3, 5}));
    EXPECT_EQ(walk(1), (std::vector<uint16_t>{2}));
    EXPECT_EQ(walk(2), (std::vector<uint16_t>{1, 5}));
    EXPECT_EQ(p[1]->nextUnmasked(3), nullptr);
    // Bits above the low two are not part of the mask.
    EXPECT_EQ(walk(4), walk(0));
}

TEST(ParticleSlots, RotationAndDirectionInterpolateAllFourLanes) {
    particletest::ParticleRecord r;
    Particle* p = r.get();
    p->flags = (p->flags & ~(Particle::kCurrentSlotBit | Particle::kPreviousSlotBit)) | Particle::kPreviousSlotBit;
    p->mRotation[1] = {1, 2, 3, 4};
    p->mRotation[0] = {3, 6, 9, 12};
    p->dir[1] = {0, 0, 1, 1};
    p->dir[0] = {1, 0, 0, 3};
    JxVector3 out;
    p->lerpRotation(&out, 0.0f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.w, 4.0f);
    p->lerpRotation(&out, 1.0f);
    EXPECT_EQ(out.y, 6.0f);
    EXPECT_EQ(out.w, 12.0f);
    p->lerpRotation(&out, 0.5f);
    EXPECT_EQ(out.z, 6.0f);
    EXPECT_EQ(out.w, 8.0f);
    EXPECT_EQ(p->lerpDirection(&out, 0.25f), &out);
    EXPECT_EQ(out.x, 0.25f);
    EXPECT_EQ(out.z, 0.75f);
    EXPECT_EQ(out.w, 1.5f);
}

}  // namespace
