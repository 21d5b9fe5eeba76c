// The default figure's shape: its 24 joints (number, parent, mirror partner, offset from the
// parent and rest rotation), the box each joint carries, the parts and materials the boxes
// belong to and how many joints weight their vertices. The model file and every other form
// of the figure are built from this one table, so they agree.
//
// Units are centimetres; the figure stands on y = 0 facing +z, about 180 tall. Rest rotations
// are Euler angles in radians in the order X, Y, Z (M = Rx x Ry x Rz for row vectors); a
// joint's local bind matrix is that rotation with the offset in row 3, its world bind matrix
// the local one times its parent's.
#pragma once

#include <cstdint>

namespace datagen::figure {

inline constexpr uint32_t kJointCount = 29;
inline constexpr uint32_t kPartCount = 15;
inline constexpr uint32_t kMaterialCount = 7;
inline constexpr uint8_t kNone = 255;

// Parts.
enum Part : uint8_t {
    kPartHead, kPartTorso, kPartLeftArm, kPartRightArm, kPartLeftHand, kPartRightHand,
    kPartLeftLeg, kPartRightLeg, kPartLeftFoot, kPartRightFoot, kPartEyes, kPartHair,
    kPartLids, kPartPupils, kPartBelt,
};

// Parts drawn at the near detail level only: the eyes, their lids and pupils.
inline constexpr bool isNearOnlyPart(uint32_t part) { return part == kPartEyes || part == kPartLids || part == kPartPupils; }

// Materials, in the model's material order.
inline constexpr const char* kMaterials[kMaterialCount] = {"FigureSkin",  "FigureShirt", "FigureTrousers",
                                                           "FigureShoes", "FigureHair",  "FigureEyes",
                                                           "FigureBelt"};
// Base colours of the materials (r, g, b).
inline constexpr float kMaterialColours[kMaterialCount][3] = {
    {0.93f, 0.76f, 0.62f}, {0.20f, 0.45f, 0.80f}, {0.25f, 0.25f, 0.30f},
    {0.40f, 0.22f, 0.10f}, {0.15f, 0.10f, 0.05f}, {0.95f, 0.95f, 0.95f},
    {0.45f, 0.26f, 0.12f}};
// The belt material: its material ID and its animation (the UV set 0 offset scrolls along x
// once per kBeltScrollFrames, the colour brightens half way).
inline constexpr uint32_t kBeltMaterial = 6;
inline constexpr uint32_t kBeltMaterialID = 3;
inline constexpr const char* kBeltAnimation = "BeltScroll";
inline constexpr uint32_t kBeltScrollFrames = 60;
inline constexpr float kBeltBright[3] = {0.95f, 0.75f, 0.25f};

struct Joint {
    const char* name;
    uint8_t no;        // joint number
    uint8_t parent;    // index, kNone for the root
    uint8_t symmetry;  // mirror partner's index, kNone
    float offset[3];   // from the parent, in the parent's frame
    float rest[3];     // rest rotation, radians, order X, Y, Z
    float boxCentre[3];  // the joint's box in its own frame (half size 0: no box)
    float boxHalf[3];
    uint8_t part;
    uint8_t material;
    uint8_t weights;  // joints weighting the box's vertices: 1, 2 or 4
};

// The joints in index order; every parent comes before its children.
inline constexpr Joint kJoints[kJointCount] = {
    // name          no  parent sym  offset               rest                  box centre          box half          part           mat w
    {"hips",         0,  kNone, kNone, {0, 95, 0},        {0, 0, 0},            {0, 0, 0},          {16, 9, 10},      kPartTorso,     2, 4},
    {"spine",        1,  0,     kNone, {0, 10, 0},        {0.05f, 0, 0},        {0, 8, 0},          {15, 8, 9},       kPartTorso,     1, 4},
    {"chest",        2,  1,     kNone, {0, 17, 0},        {-0.05f, 0, 0},       {0, 10, 0},         {18, 11, 10},     kPartTorso,     1, 4},
    {"neck",         3,  2,     kNone, {0, 24, 0},        {0.1f, 0, 0},         {0, 4, 0},          {5, 4, 5},        kPartHead,      0, 2},
    {"head",         4,  3,     kNone, {0, 8, 0},         {-0.1f, 0, 0},        {0, 11, 1},         {9, 11, 10},      kPartHead,      0, 2},
    {"shoulder_l",  10,  2,     9,     {6, 20, 0},        {0, 0, -0.2f},        {5, 0, 0},          {5, 4, 5},        kPartTorso,     1, 4},
    {"upperarm_l",  11,  5,     10,    {11, 0, 0},        {0, 0, -0.9f},        {14, 0, 0},         {14, 5, 5},       kPartLeftArm,   1, 2},
    {"forearm_l",   12,  6,     11,    {28, 0, 0},        {0, -0.3f, 0},        {12, 0, 0},         {12, 4, 4},       kPartLeftArm,   0, 2},
    {"hand_l",      13,  7,     12,    {25, 0, 0},        {0, 0, 0},            {7, 0, 0},          {7, 2, 4},        kPartLeftHand,  0, 1},
    {"shoulder_r",  20,  2,     5,     {-6, 20, 0},       {0, 0, 0.2f},         {-5, 0, 0},         {5, 4, 5},        kPartTorso,     1, 4},
    {"upperarm_r",  21,  9,     6,     {-11, 0, 0},       {0, 0, 0.9f},         {-14, 0, 0},        {14, 5, 5},       kPartRightArm,  1, 2},
    {"forearm_r",   22,  10,    7,     {-28, 0, 0},       {0, 0.3f, 0},         {-12, 0, 0},        {12, 4, 4},       kPartRightArm,  0, 2},
    {"hand_r",      23,  11,    8,     {-25, 0, 0},       {0, 0, 0},            {-7, 0, 0},         {7, 2, 4},        kPartRightHand, 0, 1},
    {"thigh_l",     30,  0,     17,    {9, -6, 0},        {0, 0, 0.05f},        {0, -21, 0},        {7, 21, 7},       kPartLeftLeg,   2, 2},
    {"shin_l",      31,  13,    18,    {0, -42, 0},       {0.08f, 0, 0},        {0, -20, 0},        {6, 20, 6},       kPartLeftLeg,   2, 2},
    {"foot_l",      32,  14,    19,    {0, -41, 0},       {-0.08f, 0, 0},       {0, -3, 4},         {5, 3, 9},        kPartLeftFoot,  3, 1},
    {"toe_l",       33,  15,    20,    {0, -5, 12},       {0, 0, 0},            {0, 1, 3},          {5, 2, 3},        kPartLeftFoot,  3, 1},
    {"thigh_r",     40,  0,     13,    {-9, -6, 0},       {0, 0, -0.05f},       {0, -21, 0},        {7, 21, 7},       kPartRightLeg,  2, 2},
    {"shin_r",      41,  17,    14,    {0, -42, 0},       {0.08f, 0, 0},        {0, -20, 0},        {6, 20, 6},       kPartRightLeg,  2, 2},
    {"foot_r",      42,  18,    15,    {0, -41, 0},       {-0.08f, 0, 0},       {0, -3, 4},         {5, 3, 9},        kPartRightFoot, 3, 1},
    {"toe_r",       43,  19,    16,    {0, -5, 12},       {0, 0, 0},            {0, 1, 3},          {5, 2, 3},        kPartRightFoot, 3, 1},
    {"jaw",          5,  4,     kNone, {0, 3, 5},         {0.15f, 0, 0},        {0, -1, 3},         {6, 2, 3},        kPartHead,      0, 2},
    {"eye_l",        6,  4,     23,    {3.5f, 12, 9},     {0, 0, 0},            {0, 0, 2.3f},       {1.5f, 1.5f, 1},  kPartEyes,      5, 1},
    {"eye_r",        7,  4,     22,    {-3.5f, 12, 9},    {0, 0, 0},            {0, 0, 2.3f},       {1.5f, 1.5f, 1},  kPartEyes,      5, 1},
    // The face: lids hang from the top edge of each eye (scale 1 in y closes them, the facial
    // pattern's base pose opens them), pupils sit on the front of the eyes and turn with them.
    {"lid_l",        8,  4,     25,    {3.5f, 13.6f, 9},  {0, 0, 0},            {0, -1.6f, 2.75f},  {1.7f, 1.7f, 1},  kPartLids,      0, 1},
    {"lid_r",        9,  4,     24,    {-3.5f, 13.6f, 9}, {0, 0, 0},            {0, -1.6f, 2.75f},  {1.7f, 1.7f, 1},  kPartLids,      0, 1},
    {"pupil_l",     14,  22,    27,    {0, 0, 0},         {0, 0, 0},            {0, 0, 3.4f},       {0.7f, 0.7f, 0.15f}, kPartPupils, 4, 1},
    {"pupil_r",     24,  23,    26,    {0, 0, 0},         {0, 0, 0},            {0, 0, 3.4f},       {0.7f, 0.7f, 0.15f}, kPartPupils, 4, 1},
    // The belt: a band around the hips, of its own material.
    {"belt",        15,  0,     kNone, {0, 0, 0},         {0, 0, 0},            {0, 6.5f, 0},       {16.6f, 1.8f, 10.6f}, kPartBelt,  6, 1},
};

// The hair: a cap on the head, drawn after the rest and sorted by its own centre (the head's
// joint carries it).
inline constexpr uint8_t kHairJoint = 4;
inline constexpr float kHairBoxCentre[3] = {0, 19, -1};
inline constexpr float kHairBoxHalf[3] = {10, 4, 11};

// Detail levels: the eyes are drawn near only; the far level is one box per joint of this list
// with one weight.
inline constexpr uint8_t kFarJoints[] = {0, 2, 4, 6, 7, 10, 11, 13, 14, 17, 18};

// Distances of the middle and low detail levels.
inline constexpr int32_t kLODMidDist = 600;
inline constexpr int32_t kLODLowDist = 1500;

}  // namespace datagen::figure
