#include "game/host/viewer_colliders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/collision/geometry/plane_cast.h"

namespace {

// The contacts of all ordered body pairs whose boxes overlap, as the collider reports them.
std::vector<std::pair<uint32_t, uint32_t>> collidersBruteForce(const uViewerColliders& scene) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < uViewerColliders::kBodyCount; ++i) {
        for (uint32_t j = 0; j < uViewerColliders::kBodyCount; ++j) {
            if (i == j) continue;
            JxAABB bi, bj;
            scene.getBody(i).shape().getAABB(&bi);
            scene.getBody(j).shape().getAABB(&bj);
            if (!nCollision::boxesOverlap(bi, bj)) continue;
            JxContact c;
            c.separation = 3.4028235e38f;
            c.travel = 0;
            c.hit = 0;
            if (scene.getBody(i).shape().getContact(scene.getBody(j).shape(), &c)) out.push_back({i, j});
        }
    }
    return out;
}

}  // namespace

// Over a minute of motion the scene's contacts are those of testing every pair, bodies come
// into contact and part, and each touching body has a contact.
TEST(ViewerColliders, TheCollidersContactsAreThoseOfEveryPair) {
    uViewerColliders scene;
    size_t most = 0, fewest = SIZE_MAX;
    for (uint32_t frame = 0; frame < 3600; frame += 7) {
        SCOPED_TRACE(frame);
        scene.buildFrame(frame);
        ASSERT_EQ(scene.getMeshCount(), 1u);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const auto& c : scene.getContacts()) got.push_back({c.a, c.b});
        EXPECT_EQ(got, collidersBruteForce(scene));
        for (uint32_t i = 0; i < uViewerColliders::kBodyCount; ++i) {
            const bool named = std::any_of(got.begin(), got.end(),
                                           [&](const auto& p) { return p.first == i || p.second == i; });
            EXPECT_EQ(scene.isTouching(i), named) << i;
        }
        // The collider hands the depth on as a positive separation.
        for (const auto& c : scene.getContacts()) EXPECT_GE(c.record.separation, -1e-3f);
        most = std::max(most, got.size());
        fewest = std::min(fewest, got.size());
    }
    EXPECT_GT(most, 4u);
    EXPECT_LT(fewest, most);
}

// The same frame gives the same scene whatever came before.
TEST(ViewerColliders, AFrameIsTheSameWhateverCameBefore) {
    uViewerColliders a, b;
    a.buildFrame(500);
    for (uint32_t f = 0; f < 10; ++f) b.buildFrame(f * 37);
    b.buildFrame(500);
    ASSERT_EQ(a.getContacts().size(), b.getContacts().size());
    for (size_t k = 0; k < a.getContacts().size(); ++k) {
        EXPECT_EQ(a.getContacts()[k].a, b.getContacts()[k].a);
        EXPECT_EQ(a.getContacts()[k].record.separation, b.getContacts()[k].record.separation);
    }
}
