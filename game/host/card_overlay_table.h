// The card overlay's pictures: the 72 cells of its system texture (x, y, width, height in
// texels) with the text each one shows, and the count textures' bands and digits. Shared by the
// overlay unit and the data generator, which draws the texts into the cells.
#pragma once

#include <cstdint>

struct OverlayCell {
    int16_t x, y, w, h;
    const char* text;
};

inline constexpr uint32_t kOverlayCells = 72;
inline constexpr uint32_t kOverlaySystemSize = 512;  // the system texture is 512 x 512
inline constexpr uint32_t kOverlayDigitCell = 44;    // cells 44-59: digits 0-9, A-F

inline constexpr OverlayCell overlayCellTable[kOverlayCells] = {
    {384, 0, 32, 32, "ON"}, {416, 0, 32, 32, "OFF"}, {448, 0, 24, 24, "ON"}, {472, 0, 24, 24, "OF"},
    {0, 24, 226, 24, "PLEASE WAIT"}, {0, 48, 234, 24, "NETWORK ERROR"}, {258, 48, 12, 24, "("},
    {272, 48, 48, 24, "CODE"}, {322, 48, 12, 24, ")"}, {0, 72, 326, 24, "CARD SERVICE OFFLINE"},
    {0, 96, 258, 24, "MAINTENANCE IN"}, {0, 120, 386, 24, "PLAY MAY STOP AT ANY TIME"},
    {0, 144, 34, 24, "IN"}, {38, 144, 234, 24, "MIN. TO MAINTENANCE"},
    {0, 168, 512, 24, "CARD SERVICE STOPS SOON - FINISH YOUR PLAY"},
    {320, 144, 176, 24, "MIN. LEFT"}, {0, 192, 304, 24, "CLOSES FOR THE NIGHT"},
    {320, 192, 164, 24, "INSERT YOUR"}, {0, 216, 276, 24, "CARD TO SAVE RECORDS"},
    {320, 216, 164, 24, "OR PRESS"}, {0, 240, 161, 24, "START TO PLAY"},
    {0, 360, 198, 24, "READING CARD"}, {0, 384, 90, 24, "WAIT"}, {160, 384, 114, 24, "SAVING"},
    {320, 384, 160, 24, "CARD ERROR"}, {0, 264, 196, 24, "CARD DISABLED"},
    {0, 288, 292, 24, "CARD COULD NOT BE READ"}, {320, 288, 186, 24, "NO CARD DATA"},
    {0, 312, 318, 24, "PLAYING WITHOUT A CARD"}, {0, 336, 296, 24, "CARD WAS REISSUED"},
    {0, 408, 88, 24, "SAVED"}, {160, 408, 98, 24, "UPDATED"}, {320, 408, 144, 24, "THANK YOU"},
    {256, 360, 210, 24, "USE THIS CARD?"}, {0, 432, 152, 24, "NEW CARD"},
    {256, 432, 210, 24, "INSERT A CARD?"}, {0, 456, 164, 24, "OLD CARD"},
    {0, 480, 358, 24, "MOVE RECORDS TO NEW CARD"}, {256, 456, 226, 24, "REISSUE CARD?"},
    {256, 0, 36, 24, "YES"}, {296, 0, 30, 24, "NO"}, {330, 0, 14, 24, "<"}, {344, 0, 16, 24, "/"},
    {360, 0, 14, 24, ">"},
    {1, 0, 14, 24, "0"}, {17, 0, 14, 24, "1"}, {33, 0, 14, 24, "2"}, {49, 0, 14, 24, "3"},
    {65, 0, 14, 24, "4"}, {81, 0, 14, 24, "5"}, {97, 0, 14, 24, "6"}, {113, 0, 14, 24, "7"},
    {129, 0, 14, 24, "8"}, {145, 0, 14, 24, "9"}, {161, 0, 14, 24, "A"}, {177, 0, 14, 24, "B"},
    {193, 0, 14, 24, "C"}, {209, 0, 14, 24, "D"}, {225, 0, 14, 24, "E"}, {241, 0, 14, 24, "F"},
    {161, 240, 229, 24, "SELECT: LEVER"}, {256, 264, 254, 24, "CARD SERVICE READY"},
    {240, 24, 24, 24, "W"}, {264, 24, 24, 24, "L"}, {288, 24, 40, 24, "WIN"}, {329, 24, 8, 24, "."},
    {344, 24, 22, 24, "%"}, {416, 120, 52, 24, "PTS"}, {416, 32, 40, 32, ">>"},
    {456, 24, 32, 40, "!"}, {337, 48, 28, 24, "*"}, {320, 312, 192, 24, "LINE CLOSED"},
};

// Count textures: the band (x, y, width, height) and the digits' size and corners.
struct OverlayCount {
    uint32_t textureW, textureH;
    int16_t bandW, bandH;
    int16_t digitW, digitH;
    int16_t digitX[10], digitY[10];
    // Where the band and the two digits go on the screen.
    int16_t screenBandY, tensX, unitsX, digitTop;
};

inline constexpr OverlayCount kOverlayCountHd = {
    1280, 424, 1280, 312, 84, 108,
    {0, 84, 168, 252, 336, 420, 504, 588, 672, 756},
    {316, 316, 316, 316, 316, 316, 316, 316, 316, 316},
    228, 264, 339, 303};
inline constexpr OverlayCount kOverlayCountSd = {
    1024, 200, 640, 200, 52, 64,
    {644, 696, 750, 802, 854, 906, 960, 644, 696, 750},
    {0, 0, 0, 0, 0, 0, 0, 64, 64, 64},
    140, 101, 147, 189};

inline constexpr char kOverlaySystemTexture[] = "Keldar\\Keldar_system_BM_HQ_NOMIP";
inline constexpr char kOverlayCountHdTexture[] = "Keldar\\Rkv_count_HD_BM_HQ_NOMIP";
inline constexpr char kOverlayCountSdTexture[] = "Keldar\\Rkv_count_SD_BM_HQ_NOMIP";
