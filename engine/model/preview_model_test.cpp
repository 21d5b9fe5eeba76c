// The preview model lives only while the object it watches does: a move with a live watched
// object is the model's own move, any other move ends the unit (even a protected one) without
// moving the model.
#include "engine/model/preview_model.h"

#include <gtest/gtest.h>

#include "engine/model/coord_unit.h"

namespace {

struct PreviewCase {
    const char* what;
    int watch;  // 0 none, 1 an active unit, 2 a dying unit
    bool moves;
};

}  // namespace

TEST(PreviewModel, MovesOnlyWhileItsWatchedObjectLives) {
    const PreviewCase cases[] = {
        {"nothing watched", 0, false},
        {"an active unit watched", 1, true},
        {"a dying unit watched", 2, false},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.what);
        uCoord watched;
        watched.setState(c.watch == 2 ? cUnit::kStateDying : cUnit::kStateActive);
        nCollision::uPreviewModel model;
        EXPECT_EQ(model.mpWatchObject, nullptr);
        if (c.watch) model.mpWatchObject = &watched;
        model.setState(cUnit::kStateActive);
        model.setFixFlag(true);
        model.mPos = {3.0f, 4.0f, 5.0f, 0.0f};
        model.move();
        if (c.moves) {
            // The model's own move placed it at its position and left the unit as it was.
            EXPECT_EQ(model.getState(), uint32_t(cUnit::kStateActive));
            EXPECT_TRUE(model.getFixFlag());
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][0], 3.0f);
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][1], 4.0f);
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][2], 5.0f);
        } else {
            // Protection dropped and the end asked for; the model itself did not move.
            EXPECT_EQ(model.getState(), uint32_t(cUnit::kStateDying));
            EXPECT_FALSE(model.getFixFlag());
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][0], 0.0f);
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][1], 0.0f);
            EXPECT_FLOAT_EQ(model.mWorldMatrix.m[3][2], 0.0f);
        }
    }
}
