// The data channels of a motion that game logic reads through a motion slot: the flag words of
// the four sequence tracks over the frames a play head passed, and the keyed integer or float
// values of the key-frame channels at the play head. The slot keeps the results; these functions
// only read the motion's records and the caller's key index.
//
// Sequence records follow each other in time: record j covers the frames from the sum of the
// durations before it up to, not including, that sum plus its own duration.
//
// Key-frame channels: keys in frame order, each starting a segment of step (0), linear (1) or
// cubic Hermite (2) interpolation toward the next key; before the first key a channel holds the
// first key's value, after the last the last key's. Integer channels interpolate in float and
// truncate toward zero (conversions saturate); two keys at one frame give the first key's value.
//
// Threads: any; nothing here writes shared state.
#pragma once

#include <cstdint>

#include "engine/model/motion_list.h"

// The OR of the flags of the records that cover any frame of [from, to].
uint32_t getSequenceBits(const SequenceRecord* records, uint32_t count, int32_t from, int32_t to);
// The same for sequence track `track` of a loaded list; no track gives 0.
uint32_t getSequenceBits(const rMotionList& list, const SequenceTrack* track, int32_t from, int32_t to);

// The frame ranges whose sequence bits one update publishes (at most two).
struct SequenceRanges {
    uint32_t mCount = 0;
    int32_t mFrom[2] = {0, 0};
    int32_t mTo[2] = {0, 0};
};

// The ranges of one advance of a play head from whole frame `previous` to whole frame `reached`
// of a motion whose last frame is `lastFrame`: playing backward, [reached, previous]; forward
// across the loop point, the rest of the motion after `previous` and [loopFrame, reached];
// forward otherwise, the frames after `previous` up to `reached` (the frame itself when no whole
// frame was passed) and, when the next advance reaches the end and `lookAhead` is set, the frames
// from there to the end. No bound lies beyond lastFrame - 1.
SequenceRanges sequenceRangesOfAdvance(int32_t previous, int32_t reached, int32_t lastFrame, int32_t loopFrame,
                                       bool backward, bool wrapped, bool endNext, bool lookAhead);
// The range a start publishes: from the whole start frame (inside [0, lastFrame]) to the whole
// frame after the start's overshoot (at most lastFrame).
SequenceRanges sequenceRangeOfStart(float start, float adjustedStart, float lastFrame);
// The OR of track q's bits over the ranges.
uint32_t getSequenceBits(const rMotionList& list, const SequenceTrack* track, const SequenceRanges& ranges);

// A key-frame channel's value (32 bits: an s32, or the bits of an f32) at `frame`; `keyIndex` is
// the caller's cursor into the keys, kept between calls so that forward play walks only the keys
// passed since the last call.
uint32_t evaluateKeyFrameTrack(const KeyFrameTrack& track, const KeyFrameKey* keys, uint32_t* keyIndex, float frame);

// Saturating conversion toward zero: NaN gives 0, values beyond the range its ends.
int32_t keyFrameTruncate(float value);
