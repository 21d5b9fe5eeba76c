// The hit sound table's choice of entry: attribute to request group, the group's entries from
// the strongest threshold down, the first the strength reaches; and the resource it holds.
#include "engine/sound/hit_sound_table.h"

#include <gtest/gtest.h>

#include "engine/sound/sound_request.h"

namespace {

using Soft = rSoundPhysicsSoftBody;

// Entries (group, threshold, request number), each with a request resource unless `silent`.
void hstAdd(Soft& r, rSoundRequest* request, uint32_t group, float threshold, uint32_t number) {
    auto* d = new Soft::cSoundPhysicsRequestData();
    d->mId = group;
    d->mDistance = threshold;
    d->mRequest.mpRequest = request;
    d->mRequest.mReqNo = number;
    r.getData().push(d);
}

}  // namespace

TEST(HitSoundTable, PicksTheFirstEntryTheStrengthReaches) {
    rSoundRequest request;
    Soft r;
    hstAdd(r, &request, 3, 1.0f, 31);
    hstAdd(r, &request, 3, 10.0f, 310);
    hstAdd(r, &request, 3, 5.0f, 35);
    hstAdd(r, &request, 4, 2.0f, 42);
    hstAdd(r, nullptr, 6, 0.0f, 60);
    r.buildTables();
    cHitSoundTable table;
    EXPECT_EQ(table.select(3, 100.0f), nullptr);  // no resource yet
    table.setResource(&r);
    struct Case {
        uint32_t attribute;
        float strength;
        int32_t number;  // -1: nothing
    };
    const Case cases[] = {
        {3, 7.0f, 35},  {3, 10.0f, 310}, {3, 50.0f, 310}, {3, 1.0f, 31}, {3, 0.5f, -1},
        {4, 2.0f, 42},  {4, 1.9f, -1},   {5, 99.0f, -1},  {6, 1.0f, -1},  // no sound resource
        {64, 99.0f, -1}, {200, 99.0f, -1},
    };
    for (const Case& c : cases) {
        const Soft::cSoundPhysicsRequestData* e = table.select(c.attribute, c.strength);
        if (c.number < 0) {
            EXPECT_EQ(e, nullptr) << c.attribute << " " << c.strength;
        } else {
            ASSERT_NE(e, nullptr) << c.attribute << " " << c.strength;
            EXPECT_EQ(int32_t(e->mRequest.mReqNo), c.number) << c.attribute << " " << c.strength;
        }
    }
    // Without a unit or a sound system nothing is posted.
    EXPECT_FALSE(table.play(3, 7.0f, nullptr, 0, 0));
    for (uint32_t i = 0; i < r.getData().getLength(); ++i) r.getData().at(i)->mRequest.mpRequest = nullptr;
}

TEST(HitSoundTable, SetResourceWithNullKeepsTheResource) {
    Soft a;
    cHitSoundTable table;
    table.setResource(&a);
    EXPECT_EQ(table.getResource(), &a);
    table.setResource(nullptr);
    EXPECT_EQ(table.getResource(), &a);
    Soft empty;
    cHitSoundTable other;
    other.setResource(&empty);
    EXPECT_EQ(other.select(0, 100.0f), nullptr);  // no entries
}
