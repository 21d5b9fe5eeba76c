// sSound listeners, direction angles, near-field spread and origin shifts.

#include <cmath>

#include "engine/sound/sound_rings.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Full 4x4 inverse by cofactors; false when the determinant is 0.
bool invert(const JxMatrix44& in, JxMatrix44* out) {
    // Treats the matrix as 16 floats in row order. The result is built in `inv` first, so `in` and
    // `out` may be the same matrix.
    const float* m = &in.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors already in the first column of `inv`.
    // When this is 0, `out` is left untouched and the caller must supply a fallback.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = inv[i] * r;
    return true;
}

// trunc(s x 1000) within [lo, hi]; a value outside int range (or not finite) is not.
bool truncatedWithin(float s, int32_t lo, int32_t hi) {
    // The range test is written so that NaN fails it, and it comes before the cast because
    // converting an out-of-range float to int is undefined. Truncation makes the upper limit
    // wider: 1.0015 becomes 1001 and passes a limit of 1001.
    const float scaled = s * 1000.0f;
    if (!(scaled > -2.0e9f && scaled < 2.0e9f)) return false;
    const int32_t t = int32_t(scaled);
    return t >= lo && t <= hi;
}

// Takes a squared length, so no square root is needed.
bool unitLength(float s) { return truncatedWithin(s, 999, 1001); }

}  // namespace

// Rows 1 and 2 must have unit length, fourth column included; rows 0 and 3 are not examined.
// Checks run before the lock is taken, and a refused matrix leaves the listener as it was.
bool sSound::setListener(const JxMatrix44& matrix, uint32_t index) {
    if (index >= kListenerCount) return false;
    float s1 = 0.0f, s2 = 0.0f;
    for (uint32_t k = 0; k < 4; ++k) {
        s1 += matrix.m[1][k] * matrix.m[1][k];
        s2 += matrix.m[2][k] * matrix.m[2][k];
    }
    // Non-finite sums fail the range checks as well.
    if (!(std::isfinite(s1) && std::isfinite(s2)) || !unitLength(s1) || !unitLength(s2)) return false;
    // Tighter than the two separate checks: squared lengths of 1.0015 each pass alone, but their
    // sum gives 2003 and is refused.
    if (!truncatedWithin(s1 + s2, 1999, 2001)) return false;
    os::ScopedLock lock(mSoundLock);
    Listener& l = mListener[index];
    l.mMatrix = matrix;
    // A singular matrix stores the identity, so the inverse never remains from the previous
    // listener matrix.
    if (!invert(matrix, &l.mInvMatrix)) l.mInvMatrix = JxMatrix44::identity();
    return true;
}

// The index wraps by its low two bits, so 5 reads listener 1, whereas setListener refuses an index
// out of range.
void sSound::getListenerMatrix(uint32_t index, JxMatrix44* out) const {
    if (!out) return;
    os::ScopedLock lock(mSoundLock);
    *out = mListener[index & 3].mMatrix;
}

// Transforms the point by M as a row vector, drops the height and returns an angle of 4096 units
// per turn: 0 left, 1024 ahead (negative z), 2048 right, 3072 behind.
int32_t sSound::getDirectionAngle(const JxMatrix44& M, const JxVector3& p) {
    float v[3];
    for (uint32_t k = 0; k < 3; ++k) v[k] = p.x * M.m[0][k] + p.y * M.m[1][k] + p.z * M.m[2][k] + M.m[3][k];
    const float x = -v[0], z = -v[2];
    // Needed because negating a zero vector gives negative zeros, for which atan2 returns -pi, and
    // the point would come out behind at 3072.
    if (x == 0.0f && z == 0.0f) return 1024;
    // The offset is 1024 for straight ahead plus a full turn. It keeps the value between 3072 and
    // 7168, so the cast truncates positive numbers and the mask does the wrapping.
    const float a = 5120.0f - std::atan2(x, z) * (1.0f / kPi) * 2048.0f;
    // A point that is not finite has no direction: straight ahead.
    if (!std::isfinite(a)) return 1024;
    return int32_t(a) & 0xFFF;
}

void sSound::spreadLevels(float* levels, float r, int32_t a) const {
    float T = levels[kFrontLeft] + levels[kFrontRight] + levels[kCentre] + levels[kSurroundLeft] +
              levels[kSurroundRight];
    // At r = 1 the total of the five levels is kept; at r = 0 it becomes 1.475, five equal shares
    // of 0.295.
    T = (1.475f - T) * (1.0f - r) + T;
    const float g = float(a) * (1.0f / 2048.0f) * kPi;
    // The source position at distance r in the angle's direction. Ahead is positive z here: a =
    // 1024 with r = 1 gives (0, 0, 1), the same as kCentreDir.
    const float P[3] = {-std::cos(g) * r, 0.0f, std::sin(g) * r};
    auto weight = [&](const float* d) {
        const float dx = d[0] - P[0], dy = d[1] - P[1], dz = d[2] - P[2];
        return 2.0f - std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    static const float kCentreDir[3] = {0.0f, 0.0f, 1.0f};
    // Speaker order of the five: FL, FR, C, SL, SR with their directions.
    const uint32_t slot[5] = {kFrontLeft, kFrontRight, kCentre, kSurroundLeft, kSurroundRight};
    const float* dir[5] = {mSpeakerDir[0], mSpeakerDir[1], kCentreDir, mSpeakerDir[2], mSpeakerDir[3]};
    bool active[5] = {};
    const int32_t LF = mSpeakerAngle[0], RF = mSpeakerAngle[1];
    const int32_t LR = mSpeakerAngle[2], RR = mSpeakerAngle[3];
    // Picks the speakers on either side of the source. The left sector wraps through 0, hence the
    // "or". The chain relies on the angles rising in the order LF, 1024, RF, RR, LR; a source
    // exactly at 1024 has the centre alone.
    if (a <= LF || a > LR) {
        active[0] = active[3] = true;
    } else if (a < 1024) {
        active[0] = active[2] = true;
    } else if (a == 1024) {
        active[2] = true;
    } else if (a <= RF) {
        active[1] = active[2] = true;
    } else if (a <= RR) {
        active[1] = active[4] = true;
    } else {
        active[3] = active[4] = true;
    }
    float kept = 0.0f, weights = 0.0f;
    float w[5];
    for (uint32_t k = 0; k < 5; ++k) {
        if (active[k]) {
            // Blends from the even share to the speaker's own level: 0.7 at r = 0.5 gives 0.4975.
            levels[slot[k]] = (levels[slot[k]] - 0.295f) * r + 0.295f;
            kept += levels[slot[k]];
        } else {
            // w is filled for inactive speakers only, and the later loop reads it under the same
            // condition.
            w[k] = weight(dir[k]);
            weights += w[k];
        }
    }
    // The inactive speakers share what the active ones leave of the total, more going to those
    // nearer the source. Their old levels count only through T.
    const float portion = weights != 0.0f ? (T - kept) / weights : 0.0f;
    for (uint32_t k = 0; k < 5; ++k) {
        if (!active[k]) levels[slot[k]] = w[k] * portion;
    }
    // Favours the rear close to the listener and fades out towards r = 1. At r = 0 the even shares
    // still add up to 1.475: 3 x 0.295 x 0.83333 plus 2 x 0.295 x 1.25.
    const float front = r * 0.16666f + 0.83333f;
    const float rear = r * -0.25f + 1.25f;
    levels[kFrontLeft] *= front;
    levels[kFrontRight] *= front;
    levels[kCentre] *= front;
    levels[kSurroundLeft] *= rear;
    levels[kSurroundRight] *= rear;
}

void sSound::shiftOrigin(const JxVector3& offset, uint32_t /*word*/) {
    if (!mActive || (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)) return;
    os::ScopedLock lock(mSoundLock);
    for (uint32_t i = 0; i < kSeVoiceCount; ++i) {
        SeVoice& v = mpVoices->se.v[i];
        // Voices in other position modes keep their coordinates.
        if (v.mPositionMode != 1) continue;
        v.mPosition[0] += offset.x;
        v.mPosition[1] += offset.y;
        v.mPosition[2] += offset.z;
    }
    for (uint32_t i = 0; i < kStreamVoiceCount; ++i) {
        StreamVoice& v = mpVoices->stream.v[i];
        // The sound lock is taken first, then one voice lock at a time, released at the end of
        // each pass. Code that needs both must keep this order, or two threads could wait on each
        // other. The mode is read under the voice lock too.
        os::ScopedLock voiceLock(v.mLock);
        if (v.mPositionMode != 1) continue;
        v.mPosition[0] += offset.x;
        v.mPosition[1] += offset.y;
        v.mPosition[2] += offset.z;
    }
}
