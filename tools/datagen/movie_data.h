// The movies of the default data set, encoded with FFmpeg (WMV8 pictures, WMA2 sound, in ASF),
// files of class rMovie under the native folder ("movie\test" is nativePC\movie\test.wmv):
// - "movie\test.wmv": 4 s of 320 x 240 at 30 frames a second; every picture shows its number in
//   large digits over colour bars, with a dark bar that moves across; the stereo sound is one
//   tone a second, 440, 660, 880 and 1100 Hz on both channels.
// - "movie\six_channel.wmv": 1 s, six channels (16-bit PCM: WMA2 has at most two), each its own
//   tone (kSixChannelTones), the same pictures.
// - "movie\silent.wmv": 1 s of the pictures without sound.
// The viewer's movie scene (aViewer::kMovieScenePath, "scene\viewer_movie.xml") holds one
// uMovie, drawn in viewport 0, that loops "movie\test" into the 320 x 240 render target
// "scene\viewer_movie" (nativePC\scene\viewer_movie.rtex).
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr uint32_t kTestMovieWidth = 320;
inline constexpr uint32_t kTestMovieHeight = 240;
inline constexpr uint32_t kTestMovieRate = 30;
inline constexpr uint32_t kTestMovieSeconds = 4;
inline constexpr double kTestMovieTones[kTestMovieSeconds] = {440.0, 660.0, 880.0, 1100.0};
inline constexpr double kSixChannelTones[6] = {500.0, 700.0, 300.0, 200.0, 900.0, 1300.0};

// Picture n of the movies as YV12 planes into y (w x h), u and v (w/2 x h/2 each).
void drawTestMoviePicture(uint32_t n, uint32_t width, uint32_t height, uint8_t* y, uint8_t* u,
                          uint8_t* v);

// The encoded movies (empty on a failure).
std::vector<uint8_t> encodeTestMovie();
std::vector<uint8_t> encodeSixChannelMovie();
std::vector<uint8_t> encodeSilentMovie();

// The viewer's movie scene document.
std::string viewerMovieScene();

bool generateMovieData(DataSet& set);

}  // namespace datagen
