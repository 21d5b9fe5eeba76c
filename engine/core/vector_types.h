// Plain vector and matrix layouts shared by the property types and the math code.
//
// JxVector3 holds x, y, z in four words; the fourth word is kept 0 by code that builds
// directions and points. JxMatrix44 is row-major for row vectors (p' = p x M) with the
// translation in row 3. These are bare layouts: operations live with the math code.
#pragma once

#include <cstdint>

struct JxVector2 {
    float x;
    float y;
};

struct JxVector3 {
    float x;
    float y;
    float z;
    float w;
};

struct JxVector4 {
    float x;
    float y;
    float z;
    float w;
};

struct JxMatrix44 {
    float m[4][4];

    static constexpr JxMatrix44 identity() {
        return JxMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
};

static_assert(sizeof(JxVector2) == 8);
static_assert(sizeof(JxVector3) == 16);
static_assert(sizeof(JxVector4) == 16);
static_assert(sizeof(JxMatrix44) == 64);
