#include "tools/datagen/motion_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "tools/datagen/figure_shape.h"

namespace datagen {

namespace {

constexpr float kMotionPi = 3.14159265358979f;

// --- key encoders ------------------------------------------------------------------------

// A quantised code: steps of scale / span from the offset, rounded, kept in 8 .. 2^bits - 8.
uint32_t motionCode(float v, float offset, float scale, uint32_t bits) {
    const uint32_t span = (1u << bits) - 16u;
    if (scale == 0.0f || !std::isfinite(v)) return 8;
    const double steps = std::round(double(v - offset) / double(scale) * span);
    return uint32_t(std::clamp(steps, 0.0, double(span))) + 8u;
}

void motionPut16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void motionPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void motionPutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    motionPut32(out, v);
}

uint32_t motionDuration(uint32_t type, uint32_t d) {
    const uint32_t most = motionKeyMaxDuration(type);
    return d > most ? most : d;
}

}  // namespace

uint32_t motionKeyBytes(uint32_t type) {
    static constexpr uint32_t kBytes[16] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};
    return type < 16 ? kBytes[type] : 0;
}

uint32_t motionKeyMaxDuration(uint32_t type) {
    switch (type) {
        case 3: return 0xFFFFFFFFu;
        case 4: return 0xFFFF;
        case 5:
        case 6: return 0xFF;
        case 8:
        case 9: return 1;
        case 7:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return 15;
        default: return 0;
    }
}

std::vector<uint8_t> encodeMotionKey(uint32_t type, const MotionKeyValue& key, const MotionRangeBlock& r) {
    std::vector<uint8_t> out;
    const auto& v = key.value;
    const uint32_t d = motionDuration(type, key.duration);
    const auto code = [&](int c, uint32_t bits) { return motionCode(v[c], r.offset[c], r.scale[c], bits); };
    switch (type) {
        case 3:
            for (int c = 0; c < 3; ++c) motionPutF32(out, v[c]);
            motionPut32(out, d);
            break;
        case 4:
            for (int c = 0; c < 3; ++c) motionPut16(out, code(c, 16));
            motionPut16(out, d);
            break;
        case 5:
            for (int c = 0; c < 3; ++c) out.push_back(uint8_t(code(c, 8)));
            out.push_back(uint8_t(d));
            break;
        case 6: {
            // Signed 14-bit fields of value x 4096: w in bits 0-13, z, y, x above; frames on top.
            uint64_t word = uint64_t(d) << 56;
            const int shift[4] = {42, 28, 14, 0};
            for (int c = 0; c < 4; ++c) {
                const double s = std::clamp(std::round(double(v[c]) * 4096.0), -8192.0, 8191.0);
                word |= (uint64_t(int64_t(s)) & 0x3FFFu) << shift[c];
            }
            for (int i = 0; i < 8; ++i) out.push_back(uint8_t(word >> (8 * i)));
            break;
        }
        case 7:
            motionPut32(out, (code(0, 7) << 21) | (code(1, 7) << 14) | (code(2, 7) << 7) | code(3, 7) | (d << 28));
            break;
        case 8:
            for (int c = 0; c < 3; ++c) motionPutF32(out, v[c]);
            break;
        case 9:
            for (int c = 0; c < 4; ++c) motionPutF32(out, v[c]);
            break;
        case 11:
        case 12:
        case 13:
            motionPut32(out, code(int(type) - 11, 14) | (code(3, 14) << 14) | (d << 28));
            break;
        case 14: {
            const uint32_t x = code(0, 11), y = code(1, 11), z = code(2, 11), w = code(3, 11);
            motionPut16(out, x | ((y >> 6) << 11));
            motionPut16(out, (y & 0x3F) | ((z >> 1) << 6));
            motionPut16(out, (z & 0x1) | (w << 1) | (d << 12));
            break;
        }
        case 15: {
            const uint32_t x = code(0, 9), y = code(1, 9), z = code(2, 9), w = code(3, 9);
            out.push_back(uint8_t(x >> 1));
            out.push_back(uint8_t((x & 0x1) | ((y >> 2) << 1)));
            out.push_back(uint8_t((y & 0x3) | ((z >> 3) << 2)));
            out.push_back(uint8_t((z & 0x7) | ((w >> 4) << 3)));
            out.push_back(uint8_t((w & 0xF) | (d << 4)));
            break;
        }
        default: break;
    }
    return out;
}

std::vector<uint8_t> encodeScalarKey(uint32_t type, float value, uint32_t duration, float base, float range) {
    std::vector<uint8_t> out;
    switch (type) {
        case 3:
            motionPutF32(out, value);
            motionPut32(out, duration);
            break;
        case 4:
            motionPut16(out, motionCode(value, base, range, 16));
            motionPut16(out, std::min<uint32_t>(duration, 0xFFFF));
            break;
        case 5:
            out.push_back(uint8_t(motionCode(value, base, range, 8)));
            out.push_back(uint8_t(std::min<uint32_t>(duration, 0xFF)));
            break;
        default: break;
    }
    return out;
}

MotionRangeBlock fitMotionRange(const std::vector<MotionKeyValue>& keys) {
    MotionRangeBlock r;
    if (keys.empty()) return r;
    for (int c = 0; c < 4; ++c) {
        float lo = keys[0].value[c], hi = lo;
        for (const MotionKeyValue& k : keys) {
            lo = std::min(lo, k.value[c]);
            hi = std::max(hi, k.value[c]);
        }
        r.offset[c] = lo;
        r.scale[c] = hi - lo;
    }
    return r;
}

// --- the file writer ---------------------------------------------------------------------

namespace {

class MotionWriter {
public:
    size_t align() {
        while (mBytes.size() % 4) mBytes.push_back(0);
        return mBytes.size();
    }
    size_t reserve(size_t n) {
        const size_t at = align();
        mBytes.resize(at + n, 0);
        return at;
    }
    size_t append(const std::vector<uint8_t>& data) {
        const size_t at = align();
        mBytes.insert(mBytes.end(), data.begin(), data.end());
        return at;
    }
    void put32(size_t at, uint32_t v) { writeMotionWord(mBytes, at, v); }
    void putF32(size_t at, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(at, v);
    }
    std::vector<uint8_t>& bytes() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

struct MotionWritten {
    uint32_t tracks = 0, trackNum = 0, sequences = 0, keyFrames = 0, keyFrameNum = 0;
};

}  // namespace

uint32_t readMotionWord(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + i]) << (8 * i);
    return v;
}

void writeMotionWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> buildMotionFile(const MotionFile& file) {
    MotionWriter w;
    const size_t count = file.motions.size();
    w.reserve(8 + 4 * count);
    w.put32(0, file.magic);
    w.bytes()[4] = uint8_t(file.version);
    w.bytes()[5] = uint8_t(file.version >> 8);
    w.bytes()[6] = uint8_t(count);
    w.bytes()[7] = uint8_t(count >> 8);
    std::vector<MotionWritten> written(count);
    for (size_t m = 0; m < count; ++m) {
        const MotionFileMotion& motion = file.motions[m];
        if (!motion.present) continue;
        const size_t at = w.reserve(60);
        w.put32(8 + 4 * m, uint32_t(at));
        MotionWritten& out = written[m];
        uint32_t attr = motion.flags & 0x3;

        if (motion.shareTracks >= 0 && size_t(motion.shareTracks) < m) {
            out.tracks = written[motion.shareTracks].tracks;
            out.trackNum = written[motion.shareTracks].trackNum;
            attr |= 0x1000000;
        } else {
            out.trackNum = uint32_t(motion.tracks.size());
            out.tracks = uint32_t(w.reserve(36 * motion.tracks.size()));
            for (size_t i = 0; i < motion.tracks.size(); ++i) {
                const MotionFileTrack& t = motion.tracks[i];
                const size_t rec = out.tracks + 36 * i;
                w.bytes()[rec + 0] = t.keyType;
                w.bytes()[rec + 1] = t.usage;
                w.bytes()[rec + 2] = t.jointType;
                w.bytes()[rec + 3] = t.jointNo;
                w.putF32(rec + 4, t.weight);
                for (int c = 0; c < 4; ++c) w.putF32(rec + 16 + 4 * c, t.constant[c]);
                const bool ranged = t.keyType == 4 || t.keyType == 5 || t.keyType == 7 ||
                                    (t.keyType >= 11 && t.keyType <= 15);
                const MotionRangeBlock range = t.fitRange ? fitMotionRange(t.keys) : t.range;
                if (ranged) {
                    const size_t r = w.reserve(32);
                    for (int c = 0; c < 4; ++c) {
                        w.putF32(r + 4 * c, range.scale[c]);
                        w.putF32(r + 16 + 4 * c, range.offset[c]);
                    }
                    w.put32(rec + 0x20, uint32_t(r));
                }
                if (t.keyType >= kScalarRecordType && !t.keys.empty()) {
                    // A scalar record: x of each key against the base and range in the constant.
                    std::vector<uint8_t> keys;
                    for (const MotionKeyValue& k : t.keys) {
                        const std::vector<uint8_t> one =
                            encodeScalarKey(t.keyType - kScalarRecordType, k.value[0], k.duration,
                                            t.constant[0], t.constant[1]);
                        keys.insert(keys.end(), one.begin(), one.end());
                    }
                    if (!keys.empty()) w.put32(rec + 0x0C, uint32_t(w.append(keys)));
                } else if (motionKeyBytes(t.keyType) != 0 && !t.keys.empty()) {
                    std::vector<uint8_t> keys;
                    for (const MotionKeyValue& k : t.keys) {
                        const std::vector<uint8_t> one = encodeMotionKey(t.keyType, k, range);
                        keys.insert(keys.end(), one.begin(), one.end());
                    }
                    w.put32(rec + 0x0C, uint32_t(w.append(keys)));
                }
            }
        }

        if (motion.shareSequences >= 0 && size_t(motion.shareSequences) < m) {
            out.sequences = written[motion.shareSequences].sequences;
            attr |= 0x2000000;
        } else if (motion.hasSequences) {
            out.sequences = uint32_t(w.reserve(4 * 72));
            for (uint32_t q = 0; q < 4; ++q) {
                const auto& records = motion.sequences[q];
                std::vector<uint8_t> bytes;
                for (const MotionFileSequenceRecord& r : records) {
                    motionPut32(bytes, r.flags);
                    motionPut32(bytes, r.duration);
                }
                const size_t track = out.sequences + 72 * q;
                w.put32(track + 0x40, uint32_t(records.size()));
                if (!bytes.empty()) w.put32(track + 0x44, uint32_t(w.append(bytes)));
            }
        }

        if (motion.shareKeyFrames >= 0 && size_t(motion.shareKeyFrames) < m) {
            out.keyFrames = written[motion.shareKeyFrames].keyFrames;
            out.keyFrameNum = written[motion.shareKeyFrames].keyFrameNum;
            attr |= 0x4000000;
        } else if (!motion.keyFrames.empty()) {
            out.keyFrameNum = uint32_t(std::min<size_t>(motion.keyFrames.size(), 31));
            out.keyFrames = uint32_t(w.reserve(12 * out.keyFrameNum));
            for (uint32_t k = 0; k < out.keyFrameNum; ++k) {
                const MotionFileKeyFrameTrack& t = motion.keyFrames[k];
                std::vector<uint8_t> bytes;
                for (const MotionFileKeyFrameKey& key : t.keys) {
                    motionPut32(bytes, (key.interpolation & 0xFF) | ((key.frame & 0xFFFF) << 8));
                    motionPut32(bytes, key.value);
                    motionPutF32(bytes, key.tangent0);
                    motionPutF32(bytes, key.tangent1);
                }
                const size_t rec = out.keyFrames + 12 * k;
                w.put32(rec, (t.valueType & 0xFF) | ((t.work & 0xFFFF) << 8));
                w.put32(rec + 4, uint32_t(t.keys.size()));
                if (!bytes.empty()) w.put32(rec + 8, uint32_t(w.append(bytes)));
            }
        }
        attr |= (out.keyFrameNum & 0x1F) << 16;

        w.put32(at + 0x00, out.tracks);
        w.put32(at + 0x04, out.trackNum);
        w.put32(at + 0x08, motion.frameCount);
        w.put32(at + 0x0C, uint32_t(motion.loopFrame));
        for (int c = 0; c < 3; ++c) w.putF32(at + 0x10 + 4 * c, motion.loopTrans[c]);
        w.put32(at + 0x1C, motion.fovType);
        for (int c = 0; c < 4; ++c) w.putF32(at + 0x20 + 4 * c, motion.loopQuat[c]);
        w.put32(at + 0x30, attr);
        w.put32(at + 0x34, out.sequences);
        w.put32(at + 0x38, out.keyFrames);
    }
    w.align();
    return std::move(w.bytes());
}

// --- the figure's motions ----------------------------------------------------------------

namespace {

using MotionQuat = std::array<float, 4>;

MotionQuat motionAxisQuat(int axis, float angle) {
    MotionQuat q = {0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f)};
    q[axis] = std::sin(angle * 0.5f);
    return q;
}

// Hamilton product a (x) b: b's rotation first, then a's.
MotionQuat motionQuatMul(const MotionQuat& a, const MotionQuat& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The rest rotation of a figure joint (X, then Y, then Z for row vectors).
MotionQuat motionRestQuat(uint32_t index) {
    const float* r = figure::kJoints[index].rest;
    return motionQuatMul(motionAxisQuat(2, r[2]), motionQuatMul(motionAxisQuat(1, r[1]), motionAxisQuat(0, r[0])));
}

// A rotation applied in the parent's frame after the joint's rest rotation.
MotionQuat motionAfterRest(uint32_t index, const MotionQuat& q) {
    return motionQuatMul(q, motionRestQuat(index));
}

uint32_t motionJointIndex(uint8_t no) {
    for (uint32_t j = 0; j < figure::kJointCount; ++j)
        if (figure::kJoints[j].no == no) return j;
    return 0;
}

float motionSmooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Keys of `type` every `step` frames (one per frame for types 8 and 9) from frame 0 to the last
// frame, the last of duration 0; quaternion keys kept on one side of the sphere.
std::vector<MotionKeyValue> motionSampleKeys(uint32_t type, uint32_t frameCount, uint32_t step,
                                             const std::function<std::array<float, 4>(float)>& at) {
    std::vector<MotionKeyValue> keys;
    const uint32_t last = frameCount - 1;
    if (type == 8 || type == 9) step = 1;
    step = std::max<uint32_t>(1, std::min(step, motionKeyMaxDuration(type)));
    for (uint32_t f = 0;; f = std::min(f + step, last)) {
        MotionKeyValue k;
        k.value = at(float(f));
        if (!keys.empty()) {
            const auto& p = keys.back().value;
            if (type != 3 && type != 4 && type != 5 && type != 8 &&
                p[0] * k.value[0] + p[1] * k.value[1] + p[2] * k.value[2] + p[3] * k.value[3] < 0.0f)
                for (float& c : k.value) c = -c;
        }
        keys.push_back(k);
        if (f == last) break;
    }
    // Durations from the frames the keys were taken at.
    for (size_t i = 0; i + 1 < keys.size(); ++i) keys[i].duration = std::min(uint32_t((i + 1) * step), last) - uint32_t(i * step);
    keys.back().duration = 0;
    return keys;
}

MotionFileTrack motionRotation(uint8_t no, uint32_t type, uint32_t frames, uint32_t step,
                               const std::function<MotionQuat(float)>& at) {
    MotionFileTrack t;
    t.keyType = uint8_t(type);
    t.usage = 0;
    t.jointNo = no;
    t.keys = motionSampleKeys(type, frames, step, at);
    return t;
}

MotionFileTrack motionTranslation(uint8_t no, uint32_t type, uint32_t frames, uint32_t step,
                                  const std::function<std::array<float, 3>(float)>& at) {
    MotionFileTrack t;
    t.keyType = uint8_t(type);
    t.usage = 1;
    t.jointNo = no;
    t.keys = motionSampleKeys(type, frames, step, [&](float f) {
        const auto v = at(f);
        return std::array<float, 4>{v[0], v[1], v[2], 0.0f};
    });
    return t;
}

uint32_t motionFloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Joint numbers of the figure.
constexpr uint8_t kNoHips = 0, kNoChest = 2, kNoHead = 4;
constexpr uint8_t kNoUpperArmL = 11, kNoForearmL = 12, kNoHandL = 13;
constexpr uint8_t kNoUpperArmR = 21, kNoForearmR = 22, kNoHandR = 23;
constexpr uint8_t kNoThighL = 30, kNoShinL = 31, kNoFootL = 32;
constexpr uint8_t kNoThighR = 40, kNoShinR = 41, kNoFootR = 42;
constexpr uint8_t kNoRoot = 255;

// Position of joint `target` for local rotations `local` (rest rotations where unset) with the
// hips at `hips` and the root at the origin: p = parent + rotate(parent rotation, offset).
std::array<float, 3> motionJointPosition(const MotionQuat* local, const std::array<float, 3>& hips, uint32_t target) {
    MotionQuat rot[figure::kJointCount];
    std::array<float, 3> pos[figure::kJointCount];
    for (uint32_t j = 0; j <= target; ++j) {
        const figure::Joint& joint = figure::kJoints[j];
        const uint8_t parent = joint.parent;
        std::array<float, 3> offset = {joint.offset[0], joint.offset[1], joint.offset[2]};
        if (j == 0) offset = hips;
        const MotionQuat pq = parent == figure::kNone ? MotionQuat{0, 0, 0, 1} : rot[parent];
        const std::array<float, 3> pp = parent == figure::kNone ? std::array<float, 3>{0, 0, 0} : pos[parent];
        // rotate(pq, offset) = pq (x) offset (x) conjugate(pq).
        const MotionQuat v = motionQuatMul(motionQuatMul(pq, {offset[0], offset[1], offset[2], 0.0f}), {-pq[0], -pq[1], -pq[2], pq[3]});
        pos[j] = {pp[0] + v[0], pp[1] + v[1], pp[2] + v[2]};
        rot[j] = motionQuatMul(pq, local[j]);
    }
    return pos[target];
}

// The walk: both legs swing about the hips' x axis half a loop apart, a knee bends early in its
// leg's swing, the feet stay level, the arms swing against the legs, the chest turns against the
// hips. The hips sink so that the lower ankle stands on the ground; that foot is the standing
// one, and the root moves forward by exactly what keeps it in place.
MotionFileMotion walkMotion() {
    using namespace figure_motion;
    MotionFileMotion m;
    const uint32_t F = kWalkFrames;
    m.frameCount = F;
    m.loopFrame = 0;
    const float loop = float(F - 1);
    constexpr float kSwing = 0.38f, kKnee = 1.4f, kArm = 0.3f, kHeel = 0.5f;
    // The soles lie 6 below the ankle and 1 below the toe joint.
    constexpr float kAnkleSole = 6.0f, kToeSole = 1.0f;
    const auto phase = [loop](float f, float shift) { return 2.0f * kMotionPi * f / loop + shift; };
    const auto swing = [&](float f, float shift) { return kSwing * std::sin(phase(f, shift)); };
    const auto knee = [&](float f, float shift) {
        const float p = phase(f, shift);
        return kKnee * std::max(0.0f, std::cos(p)) * (0.5f - 0.5f * std::sin(p));
    };
    const uint32_t hipsJ = motionJointIndex(kNoHips), chestJ = motionJointIndex(kNoChest);
    const struct { uint8_t thigh, shin, foot; float shift; } legs[2] = {{kNoThighL, kNoShinL, kNoFootL, 0.0f},
                                                                          {kNoThighR, kNoShinR, kNoFootR, kMotionPi}};
    const struct { uint8_t upper, fore; float shift, side; } arms[2] = {{kNoUpperArmL, kNoForearmL, kMotionPi, -1.0f},
                                                                          {kNoUpperArmR, kNoForearmR, 0.0f, 1.0f}};
    // Local rotations of every joint at frame f.
    const auto pose = [&](float f, MotionQuat* local) {
        for (uint32_t j = 0; j < figure::kJointCount; ++j) local[j] = motionRestQuat(j);
        local[hipsJ] = motionAxisQuat(1, 0.06f * std::sin(phase(f, 0.0f)));
        local[chestJ] = motionAfterRest(chestJ, motionAxisQuat(1, -0.12f * std::sin(phase(f, 0.0f))));
        for (const auto& leg : legs) {
            const float s = swing(f, leg.shift), k = knee(f, leg.shift);
            local[motionJointIndex(leg.thigh)] = motionAfterRest(motionJointIndex(leg.thigh), motionAxisQuat(0, -s));
            local[motionJointIndex(leg.shin)] = motionAfterRest(motionJointIndex(leg.shin), motionAxisQuat(0, k));
            // Level, but for the heel rising around toe-off (the toe pitches down).
            const float rise = kHeel * std::pow(std::max(0.0f, -std::sin(phase(f, leg.shift))), 2.0f);
            local[motionJointIndex(leg.foot)] = motionAfterRest(motionJointIndex(leg.foot), motionAxisQuat(0, s - k + rise));
        }
        for (const auto& arm : arms) {
            const float forward = kArm * std::sin(phase(f, arm.shift));
            local[motionJointIndex(arm.upper)] = motionAfterRest(motionJointIndex(arm.upper), motionAxisQuat(0, -forward));
            local[motionJointIndex(arm.fore)] = motionAxisQuat(1, arm.side * (0.3f + 0.35f * std::max(0.0f, forward / kArm)));
        }
    };
    // Per frame: the hips' height and sway, the standing foot and the root's forward travel.
    std::vector<std::array<float, 3>> hips(F);
    std::vector<float> root(F);
    std::vector<int> standing(F);
    float anchor = 0.0f;  // the standing ankle's world z
    for (uint32_t f = 0; f < F; ++f) {
        MotionQuat local[figure::kJointCount];
        pose(float(f), local);
        const std::array<float, 3> level = {-1.5f * std::cos(phase(float(f), 0.0f)), 95.0f, 0.0f};
        // Per foot: how high its sole is (ankle or toe, the lower) and where that point is.
        float clearance[2], contactZ[2];
        const auto contact = [&](const MotionQuat* l, int side, float* z) {
            const std::array<float, 3> ankle = motionJointPosition(l, level, motionJointIndex(legs[side].foot));
            const std::array<float, 3> toe = motionJointPosition(l, level, motionJointIndex(legs[side].foot) + 1);
            const float a = ankle[1] - kAnkleSole, t = toe[1] - kToeSole;
            *z = toe[2];
            return std::min(a, t);
        };
        for (int side = 0; side < 2; ++side) clearance[side] = contact(local, side, &contactZ[side]);
        const int stand = clearance[0] <= clearance[1] ? 0 : 1;
        hips[f] = {level[0], level[1] - clearance[stand], level[2]};
        if (f == 0) {
            root[f] = 0.0f;
            anchor = contactZ[stand];
        } else if (stand != standing[f - 1]) {
            // The new standing foot keeps the place it had a frame before.
            MotionQuat before[figure::kJointCount];
            pose(float(f - 1), before);
            float had = 0.0f;
            contact(before, stand, &had);
            anchor = root[f - 1] + had;
        }
        standing[f] = stand;
        root[f] = f == 0 ? 0.0f : anchor - contactZ[stand];
    }
    m.loopTrans = {0.0f, 0.0f, root[F - 1] - root[0]};
    MotionFileTrack rootTrack;
    rootTrack.keyType = 3;
    rootTrack.usage = 4;
    rootTrack.jointNo = kNoRoot;
    rootTrack.keys = motionSampleKeys(3, F, 1, [&](float f) { return std::array<float, 4>{0.0f, 0.0f, root[uint32_t(f)], 0.0f}; });
    m.tracks.push_back(rootTrack);
    m.tracks.push_back(motionTranslation(kNoHips, 4, F, 1, [&](float f) { return hips[uint32_t(f)]; }));
    const auto localTrack = [&](uint8_t no, uint32_t type, uint32_t step) {
        return motionRotation(no, type, F, step, [&, no](float f) {
            MotionQuat local[figure::kJointCount];
            pose(f, local);
            return local[motionJointIndex(no)];
        });
    };
    m.tracks.push_back(localTrack(kNoHips, 12, 4));
    m.tracks.push_back(localTrack(kNoChest, 7, 4));
    for (const auto& leg : legs) {
        m.tracks.push_back(localTrack(leg.thigh, 14, 2));
        m.tracks.push_back(localTrack(leg.shin, 14, 2));
        m.tracks.push_back(localTrack(leg.foot, 15, 2));
    }
    for (const auto& arm : arms) {
        m.tracks.push_back(localTrack(arm.upper, 15, 2));
        m.tracks.push_back(localTrack(arm.fore, 15, 4));
    }
    // Sequence track 0: the standing foot over frames 0-63; track 1: the frames a foot is set
    // down. Channel 0 (integer, work 1): the standing foot, 0 left, 1 right. Channel 1 (float,
    // work 2): how far the loop has gone, eased in and out.
    m.hasSequences = true;
    datagen::MotionFileKeyFrameTrack foot;
    foot.valueType = 0;
    foot.work = 1;
    uint32_t runStart = 0, quiet = 0;
    for (uint32_t f = 1; f <= F - 1; ++f) {
        if (f < F - 1 && standing[f] == standing[runStart]) continue;
        m.sequences[0].push_back({standing[runStart] == 0 ? kLeftFootDown : kRightFootDown, f - runStart});
        foot.keys.push_back({0, runStart, uint32_t(standing[runStart])});
        if (runStart > 0) {
            m.sequences[1].push_back({0, runStart - quiet});
            m.sequences[1].push_back({kFootStrike, 1});
            quiet = runStart + 1;
        }
        runStart = f;
    }
    m.sequences[1].push_back({0, F - 1 - quiet});
    MotionFileKeyFrameTrack progress;
    progress.valueType = 1;
    progress.work = 2;
    progress.keys = {{2, 0, motionFloatBits(0.0f), 0.0f, 0.0f}, {0, F - 1, motionFloatBits(1.0f)}};
    m.keyFrames = {foot, progress};
    return m;
}

// The wave, an additive layer of rotations from the rest of the arm: the right arm rises to the
// side, the forearm stands up and waves three times, and the arm comes down again.
MotionFileMotion waveMotion() {
    MotionFileMotion m;
    const uint32_t F = 61;
    m.frameCount = F;
    m.loopFrame = -1;
    const auto raised = [](float f) { return motionSmooth(f / 12.0f) * (1.0f - motionSmooth((f - 48.0f) / 12.0f)); };
    m.tracks.push_back(motionRotation(kNoUpperArmR, 13, F, 2, [&](float f) { return motionAxisQuat(2, -1.6f * raised(f)); }));
    m.tracks.push_back(motionRotation(kNoForearmR, 13, F, 2, [&](float f) {
        const float wave = 0.4f * std::sin(2.0f * kMotionPi * std::max(0.0f, f - 12.0f) / 12.0f);
        return motionAxisQuat(2, raised(f) * (-0.8f + wave));
    }));
    m.tracks.push_back(motionRotation(kNoHandR, 11, F, 3, [&](float f) { return motionAxisQuat(0, 0.3f * raised(f)); }));
    return m;
}

// A quarter turn to the left on the spot, stepping with both feet.
MotionFileMotion turnMotion() {
    MotionFileMotion m;
    const uint32_t F = 41;
    m.frameCount = F;
    m.loopFrame = -1;
    const float turn = kMotionPi * 0.5f;
    m.loopQuat = motionAxisQuat(1, turn);
    MotionFileTrack root;
    root.keyType = 12;
    root.usage = 3;
    root.jointNo = kNoRoot;
    root.keys = motionSampleKeys(12, F, 2, [&](float f) { return motionAxisQuat(1, turn * motionSmooth(f / 40.0f)); });
    m.tracks.push_back(root);
    const auto lift = [](float f, float start) {
        const float t = (f - start) / 20.0f;
        return t > 0.0f && t < 1.0f ? std::sin(kMotionPi * t) : 0.0f;
    };
    m.tracks.push_back(motionRotation(kNoThighL, 6, F, 2, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoThighL), motionAxisQuat(0, -0.4f * lift(f, 0.0f)));
    }));
    m.tracks.push_back(motionRotation(kNoThighR, 6, F, 2, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoThighR), motionAxisQuat(0, -0.4f * lift(f, 20.0f)));
    }));
    m.tracks.push_back(motionRotation(kNoShinL, 9, F, 1, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoShinL), motionAxisQuat(0, 0.8f * lift(f, 0.0f)));
    }));
    m.tracks.push_back(motionRotation(kNoShinR, 9, F, 1, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoShinR), motionAxisQuat(0, 0.8f * lift(f, 20.0f)));
    }));
    return m;
}

// A reach forward with the left arm: the upper arm starts a two-bone chain (joint type 5), the
// hand ends it (type 20) with its target as a translation.
MotionFileMotion reachMotion() {
    MotionFileMotion m;
    const uint32_t F = 31;
    m.frameCount = F;
    m.loopFrame = -1;
    const auto out = [](float f) { return motionSmooth(f / 20.0f); };
    MotionFileTrack upper = motionRotation(kNoUpperArmL, 15, F, 2, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoUpperArmL), motionAxisQuat(0, -1.2f * out(f)));
    });
    upper.jointType = 5;
    m.tracks.push_back(upper);
    m.tracks.push_back(motionRotation(kNoForearmL, 15, F, 2, [&](float f) {
        return motionAxisQuat(1, -0.3f * (1.0f - out(f)));
    }));
    MotionFileTrack target = motionTranslation(kNoHandL, 5, F, 2, [&](float f) {
        const float t = out(f);
        return std::array<float, 3>{25.0f - 10.0f * t, -5.0f * t, 20.0f * t};
    });
    target.jointType = 20;
    m.tracks.push_back(target);
    return m;
}

// One motion of key type `type`: rotation types nod the head or rock the hips, translation types
// bob the hips, the keyless types hold a pose.
MotionFileMotion keyTypeMotion(uint32_t type) {
    MotionFileMotion m;
    const uint32_t F = 31;
    m.frameCount = F;
    m.loopFrame = 0;
    const auto wave = [](float f) { return std::sin(2.0f * kMotionPi * f / 30.0f); };
    const uint32_t head = motionJointIndex(kNoHead);
    switch (type) {
        case 0:
        case 10: {
            MotionFileTrack t;
            t.keyType = uint8_t(type);
            t.jointNo = kNoHead;
            m.tracks.push_back(t);
            break;
        }
        case 1:
        case 2: {
            MotionFileTrack t;
            t.keyType = uint8_t(type);
            t.jointNo = kNoHead;
            t.constant = motionAfterRest(head, motionAxisQuat(0, 0.3f));
            m.tracks.push_back(t);
            break;
        }
        case 3:
        case 4:
        case 5:
        case 8:
            m.tracks.push_back(motionTranslation(kNoHips, type, F, type == 3 ? 5 : 2, [&](float f) {
                return std::array<float, 3>{0.0f, 95.0f - 3.0f + 3.0f * wave(f), 0.0f};
            }));
            break;
        case 11:
        case 12:
        case 13:
            m.tracks.push_back(motionRotation(kNoHips, type, F, 2, [&](float f) {
                return motionAxisQuat(int(type) - 11, 0.12f * wave(f));
            }));
            break;
        default:  // 6, 7, 9, 14, 15
            m.tracks.push_back(motionRotation(kNoHead, type, F, 2, [&](float f) {
                return motionAfterRest(head, motionAxisQuat(0, 0.25f * wave(f)));
            }));
            break;
    }
    return m;
}

// Breathing: the chest rises and falls; its records are reused by the next motion, which loops
// from its middle.
MotionFileMotion breatheMotion() {
    MotionFileMotion m;
    const uint32_t F = 61;
    m.frameCount = F;
    m.loopFrame = 0;
    m.tracks.push_back(motionRotation(kNoChest, 14, F, 3, [&](float f) {
        return motionAfterRest(motionJointIndex(kNoChest), motionAxisQuat(0, -0.06f * std::sin(2.0f * kMotionPi * f / 60.0f)));
    }));
    m.tracks.push_back(motionTranslation(kNoHips, 4, F, 3, [&](float f) {
        return std::array<float, 3>{0.0f, 95.0f + 0.5f * std::sin(2.0f * kMotionPi * f / 60.0f), 0.0f};
    }));
    m.hasSequences = true;
    m.sequences[0] = {{0x4, 30}, {0x8, 30}};
    MotionFileKeyFrameTrack breath;
    breath.valueType = 0;
    breath.work = 3;
    breath.keys = {{1, 0, 0}, {1, 30, 100}, {0, 60, 0}};
    m.keyFrames = {breath};
    return m;
}

}  // namespace

MotionFile figureMotionFile() {
    using namespace figure_motion;
    MotionFile file;
    file.motions.resize(kCount);
    file.motions[kWalk] = walkMotion();
    file.motions[kWave] = waveMotion();
    file.motions[kTurn] = turnMotion();
    file.motions[kReach] = reachMotion();
    for (uint32_t t = 0; t < 16; ++t) file.motions[kFirstKeyType + t] = keyTypeMotion(t);
    file.motions[kShared] = breatheMotion();
    MotionFileMotion& sharing = file.motions[kSharing];
    sharing.frameCount = 61;
    sharing.loopFrame = 30;
    sharing.flags = 0x1;
    sharing.shareTracks = int32_t(kShared);
    sharing.shareSequences = int32_t(kShared);
    sharing.shareKeyFrames = int32_t(kShared);
    return file;
}

MotionFile cameraMotionFile() {
    namespace cm = camera_motion;
    MotionFile file;
    file.motions.resize(cm::kCount);
    const float pi = 3.14159265f;

    MotionFileMotion& round = file.motions[cm::kRound];
    round.frameCount = cm::kRoundFrames;
    MotionFileTrack eye;
    eye.keyType = 3;
    eye.usage = 1;
    const uint32_t steps = (cm::kRoundFrames - 1) / cm::kRoundStep;
    for (uint32_t i = 0; i <= steps; ++i) {
        const float a = 2.0f * pi * float(i) / float(steps);
        eye.keys.push_back({{-cm::kRoundRadius * std::sin(a), cm::kRoundHeight,
                             -cm::kRoundRadius * std::cos(a), 0.0f},
                            i < steps ? cm::kRoundStep : 0u});
    }
    MotionFileTrack target;
    target.keyType = 1;
    target.usage = 1;
    target.constant = {0.0f, 60.0f, 0.0f, 0.0f};
    // Up from a quaternion: level, rolled 12 degrees about z half way, level again.
    MotionFileTrack rotation;
    rotation.keyType = 6;
    const float h = 12.0f * pi / 180.0f * 0.5f;
    const uint32_t half = (cm::kRoundFrames - 1) / 2;
    rotation.keys = {{{0.0f, 0.0f, 0.0f, 1.0f}, half},
                     {{0.0f, 0.0f, std::sin(h), std::cos(h)}, half},
                     {{0.0f, 0.0f, 0.0f, 1.0f}, 0}};
    MotionFileTrack fov;
    fov.keyType = kScalarRecordType + 3;
    fov.constant = {0.0f, 0.0f, 0.0f, 0.0f};
    fov.keys = {{{45.0f, 0, 0, 0}, half}, {{60.0f, 0, 0, 0}, half}, {{45.0f, 0, 0, 0}, 0}};
    round.tracks = {eye, target, rotation, fov};

    MotionFileMotion& sweep = file.motions[cm::kSweep];
    sweep.frameCount = cm::kSweepFrames;
    const uint32_t last = cm::kSweepFrames - 1;
    MotionFileTrack sweepEye;
    sweepEye.keyType = 3;
    sweepEye.usage = 1;
    sweepEye.keys = {{{-900.0f, 520.0f, -600.0f, 0.0f}, last / 2},
                     {{0.0f, 700.0f, -300.0f, 0.0f}, last - last / 2},
                     {{900.0f, 240.0f, -520.0f, 0.0f}, 0}};
    MotionFileTrack sweepTarget;
    sweepTarget.keyType = 3;
    sweepTarget.usage = 1;
    sweepTarget.keys = {{{-150.0f, 0.0f, 0.0f, 0.0f}, last}, {{150.0f, 100.0f, 0.0f, 0.0f}, 0}};
    MotionFileTrack level;
    level.keyType = 1;
    level.constant = {0.0f, 0.0f, 0.0f, 1.0f};
    MotionFileTrack narrow;
    narrow.keyType = kScalarRecordType + 2;  // the base: a fixed field of view
    narrow.constant = {38.0f, 0.0f, 0.0f, 0.0f};
    sweep.tracks = {sweepEye, sweepTarget, level, narrow};
    return file;
}

bool generateMotionData(DataSet& set) {
    std::string name = "nativePC\\";
    name.append(kFigureMotionPath).append(".lmt");
    std::string camera = "nativePC\\";
    camera.append(kCameraMotionPath).append(".lmt");
    return set.write(name, buildMotionFile(figureMotionFile())) &&
           set.write(camera, buildMotionFile(cameraMotionFile()));
}

}  // namespace datagen
