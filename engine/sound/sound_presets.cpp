/*
 * Turns equaliser and reverb preset files into typed presets, writes the same layout back, and
 * works out where a speaker stands and how loud it is. Both load methods take one path: the file
 * is checked whole, decoded into a local list, then the list and its id index are replaced
 * together, and findEQ and findReverb read that pair. makeFile writes the fields in the order load
 * reads them, so a layout change has to be made on both sides. The speaker functions use no preset
 * state: getSpeakerPositionAndGain reduces placement and orientation to a cosine, which
 * getDirectionalGain turns into an amplitude.
 */
#include "engine/sound/sound_presets.h"

#include <cmath>
#include <cstring>

#include "engine/sound/sound_request.h"
#include "engine/sound/sound_resource_io.h"
#include "engine/sound/sound_speaker_table.h"

JX_DEFINE_CLASS(rSoundEQ, cResource, 0);
JX_DEFINE_CLASS(rSoundReverb, cResource, 0);

namespace {

constexpr uint32_t kHeaderBytes = 12;

// Reads a preset file whole: false (nothing read) on an empty or short stream, another magic
// or a version other than 1, or presets beyond the file.
bool readPresetFile(const JxDTI& owner, JxStream* stream, uint32_t magic, uint32_t presetBytes,
                    std::vector<uint8_t>& out) {
    uint32_t size = 0;
    uint8_t* image = soundio::readWholeStream(owner, stream, &size);
    if (!image) return false;
    // The size test has to come first: it keeps the header reads inside the image and stops size -
    // kHeaderBytes from wrapping below zero. An equaliser file with 2 presets needs 12 + 2 * 68 =
    // 148 bytes; a longer one passes and its tail is ignored.
    const bool ok = size >= kHeaderBytes && soundio::le32(image) == magic && image[4] == 1 &&
                    uint64_t(soundio::le16(image + 6)) * presetBytes <= size - kHeaderBytes;
    if (ok) out.assign(image, image + size);
    // Released on success and on rejection alike, with the owner it was read for; out holds its
    // own copy by now.
    jxFreeFor(owner, image);
    return ok;
}

// Positions by id (0xFFFFFFFF not indexed), later presets winning; empty when there is no id
// to index or an index would be too long.
template <class Preset>
std::vector<uint16_t> buildIdIndex(const std::vector<Preset>& presets) {
    uint32_t largest = 0;
    for (const Preset& p : presets)
        if (p.mId != 0xFFFFFFFFu && p.mId > largest) largest = p.mId;
    std::vector<uint16_t> index;
    // The table has one 16-bit slot for each id up to the largest, so a single large id would make
    // it huge. From 0xFFFF on no table is built and findById scans the list instead.
    if (largest >= 0xFFFF) return index;
    index.assign(largest + 1, 0xFFFF);
    // Stops before position 0xFFFF, because that value marks an unused slot. For ids {2, 5} the
    // table becomes {none, none, 0, none, none, 1}.
    for (size_t i = 0; i < presets.size() && i < 0xFFFF; ++i)
        if (presets[i].mId != 0xFFFFFFFFu) index[presets[i].mId] = uint16_t(i);
    return index;
}

// Uses the table alone when there is one, otherwise compares ids one by one. The result points
// into presets, so it is valid only until that vector is replaced, as a successful load does.
template <class Preset>
const Preset* findById(const std::vector<Preset>& presets, const std::vector<uint16_t>& index,
                       uint32_t id) {
    if (!index.empty()) {
        if (id >= index.size() || index[id] == 0xFFFF || index[id] >= presets.size())
            return nullptr;
        return &presets[index[id]];
    }
    for (const Preset& p : presets)
        if (p.mId == id) return &p;
    return nullptr;
}

// Sizes out to the 12 header bytes and must therefore run before any putWord, which appends behind
// it. The count is split low byte first: 300 becomes 0x2C, 0x01.
void putHeader(std::vector<uint8_t>& out, uint32_t magic, size_t count, uint32_t kept) {
    out.resize(kHeaderBytes);
    soundio::putLe32(out.data(), magic);
    out[4] = 1;
    out[5] = 0;
    out[6] = uint8_t(count);
    out[7] = uint8_t(count >> 8);
    soundio::putLe32(out.data() + 8, kept);
}

void putWord(std::vector<uint8_t>& out, uint32_t w) {
    const size_t at = out.size();
    out.resize(at + 4);
    soundio::putLe32(out.data() + at, w);
}

// Copies the bit pattern instead of converting the value, so 1.0f gives 0x3F800000, and asFloat
// restores exactly the same float.
uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

// --- rSoundEQ --------------------------------------------------------------------------------

rSoundEQ::rSoundEQ() {
    mAttr = kAttrNative | 0x6;
}
rSoundEQ::~rSoundEQ() = default;

void rSoundEQ::cEQData::set(const uint32_t* v, uint32_t id, uint32_t category) {
    if (!v) return;
    mId = id;
    mCategory = category;
    mEnable = v[0];
    mLowType = v[1];
    mHighType = v[2];
    // The 12 floats run band by band, three to a band: k = 4 takes v[7] into mBand[1][1], the gain
    // of the second band.
    for (uint32_t k = 0; k < 12; ++k) mBand[k / 3][k % 3] = asFloat(v[3 + k]);
}

bool rSoundEQ::load(JxStream* stream) {
    std::vector<uint8_t> file;
    if (!readPresetFile(DTI, stream, kMagic, kPresetBytes, file)) return false;
    // Members are touched only from here on, after the file has been accepted; that is what leaves
    // the earlier presets in place on a rejected file.
    std::memcpy(mHeader, file.data(), 8);
    mKept = soundio::le32(&file[8]);
    const uint32_t n = soundio::le16(&file[6]);
    std::vector<cEQData> presets(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = &file[kHeaderBytes + size_t(i) * kPresetBytes];
        uint32_t values[15];
        // The 15 values start behind id and category, 8 bytes into the preset: 8 + 15 * 4 = 68.
        for (uint32_t k = 0; k < 15; ++k) values[k] = soundio::le32(p + 8 + 4 * k);
        presets[i].set(values, soundio::le32(p), soundio::le32(p + 4));
    }
    mPresets = std::move(presets);
    // Built from the list just moved in, because the index stores positions in it; a stale index
    // would return the wrong presets.
    mIdIndex = buildIdIndex(mPresets);
    return true;
}

const rSoundEQ::cEQData* rSoundEQ::findEQ(uint32_t id) const {
    return findById(mPresets, mIdIndex, id);
}

std::vector<uint8_t> rSoundEQ::makeFile(const std::vector<cEQData>& presets, uint32_t kept) {
    std::vector<uint8_t> out;
    putHeader(out, kMagic, presets.size(), kept);
    for (const cEQData& p : presets) {
        // Same word order as load expects: id and category, then the block that set takes.
        for (uint32_t w : {p.mId, p.mCategory, p.mEnable, p.mLowType, p.mHighType}) putWord(out, w);
        for (const auto& band : p.mBand)
            for (float f : band) putWord(out, bits(f));
    }
    return out;
}

// --- rSoundReverb ----------------------------------------------------------------------------

rSoundReverb::rSoundReverb() {
    mAttr = kAttrNative | 0x6;
}
rSoundReverb::~rSoundReverb() = default;

void rSoundReverb::cSoundReverbData::set(const uint32_t* v, uint32_t id, float outputLevel) {
    if (!v) return;
    mId = id;
    mOutputLevel = outputLevel;
    // Signed values travel as their 32-bit pattern: -1000 is stored as 0xFFFFFC18 and comes back
    // as -1000.
    mRoom = int32_t(v[0]);
    mRoomHF = int32_t(v[1]);
    mDecayTime = asFloat(v[2]);
    mDecayHFRatio = asFloat(v[3]);
    mReflections = int32_t(v[4]);
    mReflectionsDelay = asFloat(v[5]);
    mReverb = int32_t(v[6]);
    mReverbDelay = asFloat(v[7]);
    mDiffusion = asFloat(v[8]);
    mDensity = asFloat(v[9]);
    mHFReference = asFloat(v[10]);
    mEarlyReflectionScaler = asFloat(v[11]);
    mLFreference = asFloat(v[12]);
    mRoomLF = asFloat(v[13]);
}

bool rSoundReverb::load(JxStream* stream) {
    std::vector<uint8_t> file;
    if (!readPresetFile(DTI, stream, kMagic, kPresetBytes, file)) return false;
    std::memcpy(mHeader, file.data(), 8);
    mKept = soundio::le32(&file[8]);
    const uint32_t n = soundio::le16(&file[6]);
    std::vector<cSoundReverbData> presets(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = &file[kHeaderBytes + size_t(i) * kPresetBytes];
        uint32_t values[14];
        for (uint32_t k = 0; k < 14; ++k) values[k] = soundio::le32(p + 8 + 4 * k);
        // Unlike the equaliser's category, the second word here is a float, so it is reinterpreted
        // and not converted.
        presets[i].set(values, soundio::le32(p), asFloat(soundio::le32(p + 4)));
    }
    mPresets = std::move(presets);
    mIdIndex = buildIdIndex(mPresets);
    return true;
}

const rSoundReverb::cSoundReverbData* rSoundReverb::findReverb(uint32_t id) const {
    return findById(mPresets, mIdIndex, id);
}

std::vector<uint8_t> rSoundReverb::makeFile(const std::vector<cSoundReverbData>& presets,
                                            uint32_t kept) {
    std::vector<uint8_t> out;
    putHeader(out, kMagic, presets.size(), kept);
    for (const cSoundReverbData& p : presets) {
        // File order, not member order: the output level comes second here although the struct
        // declares it last.
        for (uint32_t w : {p.mId, bits(p.mOutputLevel), uint32_t(p.mRoom), uint32_t(p.mRoomHF),
                           bits(p.mDecayTime), bits(p.mDecayHFRatio), uint32_t(p.mReflections),
                           bits(p.mReflectionsDelay), uint32_t(p.mReverb), bits(p.mReverbDelay),
                           bits(p.mDiffusion), bits(p.mDensity), bits(p.mHFReference),
                           bits(p.mEarlyReflectionScaler), bits(p.mLFreference), bits(p.mRoomLF)})
            putWord(out, w);
    }
    return out;
}

// --- speakers --------------------------------------------------------------------------------

namespace {

// Decibels to a linear factor, with exact silence from -96 down: 0 gives 1, -20 gives 0.1.
float amplitude(float level) {
    return level <= -96.0f ? 0.0f : std::pow(10.0f, level / 20.0f);
}

// a x b for 4x4 row-major matrices.
JxMatrix44 multiply(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

}  // namespace

float getDirectionalGain(const SoundDirectionalCurve& curve, const SoundCurvePoint* points,
                         float c) {
    if (c >= 1.0f) return amplitude(curve.levelAt0);
    if (c <= -1.0f) return amplitude(curve.levelAtPi);
    // Scales the angle from 0..pi to 0..1, the unit of the curve points' angles. A cosine of 0
    // gives 0.5.
    const float e = std::acos(c) * 0.31830987f;
    // Written as a negated comparison so that a NaN cosine also ends here, with the level at 0.
    if (!(e > 0.0f)) return amplitude(curve.levelAt0);
    if (e >= 1.0f) return amplitude(curve.levelAtPi);
    float lowerPos = 0.0f, lowerAmp = amplitude(curve.levelAt0), upperPos = 1.0f,
          upperAmp = amplitude(curve.levelAtPi);
    // Finds the neighbours of e, starting from the two end levels. The points must be in ascending
    // angle order, since the first one beyond e ends the search.
    for (uint32_t i = 0; points && i < curve.pointCount; ++i) {
        const float a = amplitude(points[i].level);
        if (points[i].angle > e) {
            upperPos = points[i].angle;
            upperAmp = a;
            break;
        }
        lowerPos = points[i].angle;
        lowerAmp = a;
    }
    const float span = upperPos - lowerPos;
    if (!(span > 0.0f)) return lowerAmp;
    // Linear between amplitudes, not decibels. With a point of -6 dB at 0.25 and -96 dB at pi, e =
    // 0.625 lies half-way, giving half of 0.501, about 0.25.
    return lowerAmp + (e - lowerPos) / span * (upperAmp - lowerAmp);
}

void getSpeakerPositionAndGain(float* out, const SoundSpeakerTables& tables,
                               const SoundSpeakerSet* set, uint32_t index, const JxMatrix44& M,
                               const JxMatrix44& N) {
    // Defaults go in first, so each early return below leaves a complete result.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    const SoundSpeaker* speakers = set ? tables.getSpeakers(*set) : nullptr;
    if (!speakers || index >= set->speakerCount) return;
    const SoundSpeaker& s = speakers[index];
    // Positions are row vectors with the translation in row 3, so N x M applies N first and then
    // M.
    const JxMatrix44 NM = multiply(N, M);
    const JxMatrix44& frame = set->coordinate == 2 ? NM : M;
    float p[3] = {s.position[0], s.position[1], s.position[2]};
    if (set->coordinate == 1 || set->coordinate == 2) {
        for (int c = 0; c < 3; ++c)
            p[c] = s.position[0] * frame.m[0][c] + s.position[1] * frame.m[1][c] +
                   s.position[2] * frame.m[2][c] + frame.m[3][c];
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    const SoundDirectionalCurve* curve = tables.getCurve(s);
    if (!curve) return;
    // The speaker's axis: the third row of its rotation (in the frame for modes 1 and 2).
    float axis[3];
    const float sy = std::sin(s.orientation[1]), cy = std::cos(s.orientation[1]);
    if (set->coordinate == 0) {
        axis[0] = sy;
        axis[1] = 0.0f;
        axis[2] = cy;
    } else {
        const float sx = std::sin(s.orientation[0]), cx = std::cos(s.orientation[0]);
        const float sz = std::sin(s.orientation[2]), cz = std::cos(s.orientation[2]);
        const float row[3] = {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy};
        // Only the three rotation rows are used; a direction must not pick up the frame's
        // translation.
        for (int c = 0; c < 3; ++c)
            axis[c] = row[0] * frame.m[0][c] + row[1] * frame.m[1][c] + row[2] * frame.m[2][c];
    }
    const float len2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // A speaker practically at the origin has no direction towards it, so the gain stays 1 and the
    // division below never meets a zero length.
    if (len2 < 1.1920929e-07f) return;
    const float inv = 1.0f / std::sqrt(len2);
    // The listener is at the origin, so the direction to it is -p. A speaker at (0, 0, -10) with
    // axis (0, 0, 1) gives cosine 1, facing the listener.
    const float cosine = -(p[0] * inv * axis[0] + p[1] * inv * axis[1] + p[2] * inv * axis[2]);
    out[3] = getDirectionalGain(*curve, tables.getPoints(*curve), cosine);
}
