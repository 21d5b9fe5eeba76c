// The motion-list resource: the default figure's list through the resource system (every motion
// samples; the walk, wave and turn pose the figure as a person would move), offsets read as
// block + offset, shared records, and damaged files that must fail with nothing held.
#include "engine/model/motion_list.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/motion_data.h"

namespace {

namespace fig = datagen::figure;
namespace fm = datagen::figure_motion;
using datagen::MotionFile;
using datagen::MotionFileMotion;
using datagen::MotionFileTrack;

bool loadBytes(rMotionList* list, std::vector<uint8_t> bytes) {
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    return list->load(&stream);
}

// --- posing the figure from a motion (a reference chain of Eigen rotations) --------------------

struct FigurePose {
    Eigen::Vector3f position[fig::kJointCount];
    Eigen::Quaternionf rotation[fig::kJointCount];
    Eigen::Vector3f root = Eigen::Vector3f::Zero();
    Eigen::Quaternionf rootRotation = Eigen::Quaternionf::Identity();
};

uint32_t figureIndex(uint32_t no) {
    for (uint32_t j = 0; j < fig::kJointCount; ++j)
        if (fig::kJoints[j].no == no) return j;
    return 255;
}

Eigen::Quaternionf restRotation(uint32_t j) {
    const float* r = fig::kJoints[j].rest;
    // X first, then Y, then Z.
    return Eigen::AngleAxisf(r[2], Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(r[1], Eigen::Vector3f::UnitY()) *
           Eigen::AngleAxisf(r[0], Eigen::Vector3f::UnitX());
}

Eigen::Quaternionf quat(const JxVector4& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }

// The figure's world pose at `frame` with `base` as the lowest layer (null: the rest pose) and
// `additive` laid over it (rotations composed in the parent's frame).
FigurePose poseFigure(const rMotionList& list, const rMotionList::MotionData* base, float baseFrame,
                      const rMotionList::MotionData* additive = nullptr, float addFrame = 0.0f) {
    Eigen::Quaternionf local[fig::kJointCount];
    Eigen::Vector3f trans[fig::kJointCount];
    for (uint32_t j = 0; j < fig::kJointCount; ++j) {
        local[j] = restRotation(j);
        trans[j] = Eigen::Vector3f(fig::kJoints[j].offset[0], fig::kJoints[j].offset[1], fig::kJoints[j].offset[2]);
    }
    FigurePose pose;
    const auto apply = [&](const rMotionList::MotionData* m, float frame, bool add) {
        const MotionTrack* tracks = list.getTracks(*m);
        for (uint32_t i = 0; i < m->mTrackNum; ++i) {
            MotionTrackCursor cursor;
            list.initCursor(&cursor, &tracks[i]);
            const JxVector4 v = sampleMotionTrack(&cursor, frame);
            const uint32_t j = figureIndex(tracks[i].mJointNo);
            switch (tracks[i].mUsage) {
                case 0:
                    if (j != 255) local[j] = add ? (quat(v) * local[j]) : quat(v);
                    break;
                case 1:
                    if (j != 255) trans[j] = add ? Eigen::Vector3f(trans[j] + Eigen::Vector3f(v.x, v.y, v.z))
                                                 : Eigen::Vector3f(v.x, v.y, v.z);
                    break;
                case 3: pose.rootRotation = quat(v); break;
                case 4: pose.root = Eigen::Vector3f(v.x, v.y, v.z); break;
                default: break;
            }
        }
    };
    if (base) apply(base, baseFrame, false);
    if (additive) apply(additive, addFrame, true);
    for (uint32_t j = 0; j < fig::kJointCount; ++j) {
        const uint8_t parent = fig::kJoints[j].parent;
        const Eigen::Quaternionf pq = parent == fig::kNone ? pose.rootRotation : pose.rotation[parent];
        const Eigen::Vector3f pp = parent == fig::kNone ? pose.root : pose.position[parent];
        pose.rotation[j] = pq * local[j].normalized();
        pose.position[j] = pp + pq * trans[j];
    }
    return pose;
}

// The OR of the flags of sequence track q's records that cover frame f.
uint32_t flagsAt(const rMotionList& list, const rMotionList::MotionData& m, uint32_t q, uint32_t f) {
    const SequenceTrack* t = list.getSequenceTrack(m, q);
    if (!t) return 0;
    const SequenceRecord* r = list.getSequenceRecords(*t);
    uint32_t start = 0, flags = 0;
    for (uint32_t i = 0; i < t->mRecordNum; ++i) {
        if (f >= start && f < start + r[i].mDuration) flags |= r[i].mFlags;
        start += r[i].mDuration;
    }
    return flags;
}

// --- the default list --------------------------------------------------------------------

class FigureMotions : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&datagen::generateMotionData})) << error;
        ASSERT_TRUE(mEngine.startSystems(32, 32, &error)) << error;
        cResource* r = mEngine.resources().getResource(&rMotionList::DTI, datagen::kFigureMotionPath, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->isLoaded());
        mList = static_cast<rMotionList*>(r);
    }
    void TearDown() override {
        if (mList) mList->release();
        mEngine.stop();
    }

    datagen::test::DefaultDataEngine mEngine;
    rMotionList* mList = nullptr;
};

TEST_F(FigureMotions, EveryMotionSamplesEveryFrame) {
    ASSERT_EQ(mList->getMotionNum(), fm::kCount);
    EXPECT_EQ(mList->getMotion(fm::kCount), nullptr);
    std::vector<bool> keyTypes(16, false);
    for (uint32_t i = 0; i < fm::kCount; ++i) {
        SCOPED_TRACE(i);
        const rMotionList::MotionData* m = mList->getMotion(i);
        ASSERT_NE(m, nullptr);
        ASSERT_GT(m->mTrackNum, 0u);
        const MotionTrack* tracks = mList->getTracks(*m);
        for (uint32_t k = 0; k < m->mTrackNum; ++k) {
            keyTypes[tracks[k].mKeyType] = true;
            MotionTrackCursor cursor;
            mList->initCursor(&cursor, &tracks[k]);
            for (uint32_t f = 0; f < m->mFrameNum; ++f) {
                const JxVector4 v = sampleMotionTrack(&cursor, float(f) + 0.5f * float(f + 1 < m->mFrameNum));
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w));
                if (tracks[k].mUsage == 0 || tracks[k].mUsage == 3) {
                    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w), 1.0f, 1e-3f) << "track " << k;
                }
            }
        }
    }
    for (uint32_t t = 0; t < 16; ++t) {
        EXPECT_TRUE(keyTypes[t]) << "key type " << t;
        EXPECT_EQ(mList->getTracks(*mList->getMotion(fm::kFirstKeyType + t))[0].mKeyType, t);
    }
}

// The walk: the root moves forward a stride a loop at an even speed, the loop closes, the foot the
// sequence bits call standing is the lower one and stays put on the ground, and the arms swing
// against the legs.
TEST_F(FigureMotions, TheWalkWalks) {
    const rMotionList::MotionData* walk = mList->getMotion(fm::kWalk);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->mLoopFrame, 0);
    EXPECT_EQ(walk->mFrameNum, fm::kWalkFrames);
    const float last = float(walk->mFrameNum - 1);
    const FigurePose first = poseFigure(*mList, walk, 0.0f), end = poseFigure(*mList, walk, last);
    EXPECT_EQ(walk->mLoopTrans[0], 0.0f);
    EXPECT_GT(walk->mLoopTrans[2], 100.0f) << "two steps of a grown person";
    EXPECT_LT(walk->mLoopTrans[2], 160.0f);
    EXPECT_NEAR((end.root - first.root - Eigen::Vector3f(0, 0, walk->mLoopTrans[2])).norm(), 0.0f, 1e-3f);
    for (uint32_t j = 0; j < fig::kJointCount; ++j) {
        EXPECT_NEAR((end.position[j] - end.root - (first.position[j] - first.root)).norm(), 0.0f, 0.3f)
            << "the loop closes at " << fig::kJoints[j].name;
    }
    const uint32_t footL = figureIndex(32), footR = figureIndex(42), hips = figureIndex(0);
    const uint32_t handL = figureIndex(13), handR = figureIndex(23);
    float slip[2] = {0.0f, 0.0f};
    Eigen::Vector3f previous[2];
    for (uint32_t f = 0; f + 1 < walk->mFrameNum; ++f) {
        const FigurePose p = poseFigure(*mList, walk, float(f));
        const uint32_t down = flagsAt(*mList, *walk, 0, f);
        ASSERT_TRUE(down == fm::kLeftFootDown || down == fm::kRightFootDown) << f;
        const uint32_t stand = down == fm::kLeftFootDown ? footL : footR;
        const uint32_t swing = down == fm::kLeftFootDown ? footR : footL;
        // A sole lies 6 below its ankle and 1 below its toe joint.
        const auto sole = [&](uint32_t foot) { return std::min(p.position[foot].y() - 6.0f, p.position[foot + 1].y() - 1.0f); };
        EXPECT_LE(sole(stand), sole(swing) + 0.3f) << "frame " << f;
        EXPECT_LT(std::abs(sole(stand)), 0.5f) << "the standing foot is on the ground, frame " << f;
        EXPECT_GT(sole(swing), -0.5f) << "the other foot is not in the ground, frame " << f;
        const int side = down == fm::kLeftFootDown ? 0 : 1;
        if (f > 0 && flagsAt(*mList, *walk, 0, f - 1) == down)
            slip[side] = std::max(slip[side], std::abs(p.position[stand + 1].z() - previous[side].z()));
        previous[side] = p.position[stand + 1];
        // Arms against legs: the hand on the side of the forward knee is behind the other.
        const uint32_t kneeL = figureIndex(31), kneeR = figureIndex(41);
        const bool leftAhead = p.position[kneeL].z() > p.position[kneeR].z() + 5.0f;
        const bool rightAhead = p.position[kneeR].z() > p.position[kneeL].z() + 5.0f;
        if (leftAhead) {
            EXPECT_LT(p.position[handL].z(), p.position[handR].z()) << f;
        }
        if (rightAhead) {
            EXPECT_LT(p.position[handR].z(), p.position[handL].z()) << f;
        }
        EXPECT_GT(p.position[hips].y(), 80.0f);
    }
    EXPECT_LT(slip[0], 0.5f) << "the standing foot stays where it was set down";
    EXPECT_LT(slip[1], 0.5f);
    // A strike wherever the standing foot changes, twice a loop; the integer channel follows.
    uint32_t strikes = 0;
    const KeyFrameTrack* channels = mList->getKeyFrameTracks(*walk);
    ASSERT_EQ(walk->getKeyFrameTrackNum(), 2u);
    for (uint32_t f = 1; f + 1 < walk->mFrameNum; ++f) {
        const bool changed = flagsAt(*mList, *walk, 0, f) != flagsAt(*mList, *walk, 0, f - 1);
        EXPECT_EQ(flagsAt(*mList, *walk, 1, f), changed ? fm::kFootStrike : 0u) << f;
        strikes += changed;
        if (changed) {
            const KeyFrameKey* keys = mList->getKeyFrameKeys(channels[0]);
            bool keyed = false;
            for (uint32_t k = 0; k < channels[0].mKeyNum; ++k)
                keyed |= keys[k].getFrame() == f && keys[k].mValue == (flagsAt(*mList, *walk, 0, f) == fm::kLeftFootDown ? 0u : 1u);
            EXPECT_TRUE(keyed) << f;
        }
    }
    EXPECT_EQ(strikes, 2u);
    // The two channels: the standing foot as an integer, the loop's progress as a float.
    EXPECT_EQ(channels[0].getValueType(), 0u);
    EXPECT_EQ(channels[1].getValueType(), 1u);
    EXPECT_EQ(channels[0].getWork(), 1u);
    EXPECT_EQ(channels[1].getWork(), 2u);
}

// The wave laid over the rest pose lifts the right hand above the head, waves it from side to
// side and brings it back down.
TEST_F(FigureMotions, TheWaveRaisesAndWavesTheRightHand) {
    const rMotionList::MotionData* wave = mList->getMotion(fm::kWave);
    ASSERT_NE(wave, nullptr);
    EXPECT_LT(wave->mLoopFrame, 0);
    const uint32_t handR = figureIndex(23), head = figureIndex(4), handL = figureIndex(13);
    const FigurePose rest = poseFigure(*mList, nullptr, 0.0f);
    const FigurePose start = poseFigure(*mList, nullptr, 0.0f, wave, 0.0f);
    const FigurePose end = poseFigure(*mList, nullptr, 0.0f, wave, float(wave->mFrameNum - 1));
    EXPECT_LT((start.position[handR] - rest.position[handR]).norm(), 0.5f);
    EXPECT_LT((end.position[handR] - rest.position[handR]).norm(), 0.5f);
    float lowX = 1e9f, highX = -1e9f;
    for (float f = 15.0f; f <= 45.0f; f += 1.0f) {
        const FigurePose p = poseFigure(*mList, nullptr, 0.0f, wave, f);
        EXPECT_GT(p.position[handR].y(), p.position[head].y()) << "frame " << f;
        EXPECT_LT((p.position[handL] - rest.position[handL]).norm(), 1e-3f) << "the left arm stays";
        lowX = std::min(lowX, p.position[handR].x());
        highX = std::max(highX, p.position[handR].x());
    }
    EXPECT_GT(highX - lowX, 10.0f) << "the hand waves from side to side";
    // Over the walk the wave still lifts the hand.
    const FigurePose both = poseFigure(*mList, mList->getMotion(fm::kWalk), 10.0f, wave, 30.0f);
    EXPECT_GT(both.position[handR].y(), both.position[head].y());
}

TEST_F(FigureMotions, TheTurnAndTheReach) {
    const rMotionList::MotionData* turn = mList->getMotion(fm::kTurn);
    const FigurePose p = poseFigure(*mList, turn, float(turn->mFrameNum - 1));
    const Eigen::Quaternionf quarter(Eigen::AngleAxisf(float(M_PI / 2), Eigen::Vector3f::UnitY()));
    EXPECT_LT(p.rootRotation.angularDistance(quarter), 2e-3f);
    EXPECT_NEAR(turn->mLoopQuat[1], quarter.y(), 1e-6f);
    EXPECT_NEAR(turn->mLoopQuat[3], quarter.w(), 1e-6f);
    // The reach: a chain from the left upper arm (joint type 5) to the hand's target (type 20).
    const rMotionList::MotionData* reach = mList->getMotion(fm::kReach);
    const MotionTrack* tracks = mList->getTracks(*reach);
    bool chain = false, target = false;
    for (uint32_t i = 0; i < reach->mTrackNum; ++i) {
        chain |= tracks[i].mJointNo == 11 && tracks[i].mJointType == 5 && tracks[i].mUsage == 0;
        target |= tracks[i].mJointNo == 13 && tracks[i].mJointType == 20 && tracks[i].mUsage == 1 && tracks[i].mKeyType == 5;
    }
    EXPECT_TRUE(chain);
    EXPECT_TRUE(target);
    const FigurePose out = poseFigure(*mList, reach, float(reach->mFrameNum - 1));
    EXPECT_GT(out.position[figureIndex(12)].z(), 20.0f) << "the left arm reaches forward";
}

// Two motions read the same tracks, sequence block and channels; the second carries bits 24-26.
TEST_F(FigureMotions, SharedRecords) {
    const rMotionList::MotionData* a = mList->getMotion(fm::kShared);
    const rMotionList::MotionData* b = mList->getMotion(fm::kSharing);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(mList->getTracks(*a), mList->getTracks(*b));
    EXPECT_EQ(a->mTrackNum, b->mTrackNum);
    EXPECT_EQ(mList->getSequenceTrack(*a, 0), mList->getSequenceTrack(*b, 0));
    EXPECT_EQ(mList->getKeyFrameTracks(*a), mList->getKeyFrameTracks(*b));
    EXPECT_EQ(b->mAttr & 0x7000000u, 0x7000000u);
    EXPECT_EQ(a->mAttr & 0x7000000u, 0u);
    EXPECT_EQ(b->mAttr & 0x3u, 1u);
    EXPECT_EQ(b->mLoopFrame, 30);
    // Both sample the same values through their cursors.
    MotionTrackCursor ca, cb;
    mList->initCursor(&ca, &mList->getTracks(*a)[0]);
    mList->initCursor(&cb, &mList->getTracks(*b)[0]);
    for (float f = 0.0f; f < 60.0f; f += 0.75f) {
        const JxVector4 va = sampleMotionTrack(&ca, f), vb = sampleMotionTrack(&cb, f);
        EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0);
    }
}

// --- small files -------------------------------------------------------------------------

// A file of two motions: 0 with one type-3 track (its keys last in the file) and one type-14
// track, a sequence block and a channel; motion 1 absent; motion 2 without tracks.
MotionFile smallFile() {
    MotionFile file;
    file.motions.resize(3);
    MotionFileMotion& m = file.motions[0];
    m.frameCount = 11;
    m.loopFrame = 0;
    MotionFileTrack rot;
    rot.keyType = 14;
    rot.jointNo = 4;
    rot.keys = {{{0, 0, 0, 1}, 5}, {{0, 0.6f, 0, 0.8f}, 5}, {{0, 0, 0, 1}, 0}};
    m.tracks.push_back(rot);
    m.hasSequences = true;
    m.sequences[0] = {{0x1, 10}, {0x2, 5}, {0x4, 20}};
    datagen::MotionFileKeyFrameTrack channel;
    channel.keys = {{1, 0, 0}, {1, 10, 100}};
    m.keyFrames = {channel};
    MotionFileTrack pos;
    pos.keyType = 3;
    pos.usage = 1;
    pos.jointNo = 0;
    pos.keys = {{{0, 0, 0, 0}, 10}, {{0, 0, 5, 0}, 0}};
    m.tracks.push_back(pos);
    file.motions[1].present = false;
    file.motions[2].frameCount = 4;
    return file;
}

TEST(MotionListLoad, SmallFileAndLookups) {
    rMotionList list;
    EXPECT_STREQ(list.getExtension(), "lmt");
    EXPECT_EQ(list.getAttr(), 0x10u);
    EXPECT_EQ(list.getMotion(0), nullptr) << "nothing loaded";
    EXPECT_FALSE(list.save(nullptr));
    const std::vector<uint8_t> bytes = datagen::buildMotionFile(smallFile());
    ASSERT_TRUE(loadBytes(&list, bytes)) << list.getError();
    EXPECT_EQ(list.getMotionNum(), 3u);
    ASSERT_NE(list.getMotion(0), nullptr);
    EXPECT_EQ(list.getMotion(1), nullptr) << "an entry of 0";
    ASSERT_NE(list.getMotion(2), nullptr) << "numbers after an empty entry still work";
    EXPECT_EQ(list.getMotion(3), nullptr) << "index equal to the count";
    EXPECT_EQ(list.getMotion(2)->mTrackNum, 0u);
    // The file image is kept as it was: offsets stay offsets.
    EXPECT_EQ(std::memcmp(list.getBlock(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.getBlock()) % 16, 0u);
    const rMotionList::MotionData& m = *list.getMotion(0);
    const MotionTrack* tracks = list.getTracks(m);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(tracks), list.getBlock() + m.mTrackOffset);
    MotionTrackCursor cursor;
    list.initCursor(&cursor, &tracks[1]);
    EXPECT_FLOAT_EQ(sampleMotionTrack(&cursor, 4.0f).z, 2.0f);
    EXPECT_EQ(list.getSequenceTrack(m, 0)->mRecordNum, 3u);
    EXPECT_EQ(list.getSequenceRecords(*list.getSequenceTrack(m, 0))[2].mFlags, 0x4u);
    EXPECT_EQ(list.getSequenceTrack(m, 4), nullptr);
    EXPECT_EQ(list.getSequenceTrack(*list.getMotion(2), 0), nullptr);
    EXPECT_EQ(list.getKeyFrameKeys(list.getKeyFrameTracks(m)[0])[1].mValue, 100u);
    list.unload();
    EXPECT_EQ(list.getBlock(), nullptr);
    EXPECT_EQ(list.getMotion(0), nullptr);
}

// A stream that says it holds more than it gives.
class ShortMotionStream : public JxMemoryStream {
public:
    ShortMotionStream(void* data, uint32_t size, uint32_t shortBy) : JxMemoryStream(data, size, 1), mShort(shortBy) {}
    uint32_t getSize() override { return JxMemoryStream::getSize() + mShort; }

private:
    uint32_t mShort;
};

TEST(MotionListLoad, DamagedFilesFailWithNothingHeld) {
    namespace mf = datagen::motion_file;
    const std::vector<uint8_t> good = datagen::buildMotionFile(smallFile());
    const uint32_t motion = datagen::readMotionWord(good, mf::kMotionTable);
    const uint32_t tracks = datagen::readMotionWord(good, motion + mf::kTrackOffset);
    const uint32_t rotTrack = tracks, posTrack = tracks + mf::kTrackBytes;
    const uint32_t sequences = datagen::readMotionWord(good, motion + mf::kSequenceOffset);
    const uint32_t channels = datagen::readMotionWord(good, motion + mf::kKeyFrameOffset);
    const uint32_t size = uint32_t(good.size());
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const auto word = [](size_t at, uint32_t v) {
        return [at, v](std::vector<uint8_t>& b) { datagen::writeMotionWord(b, at, v); };
    };
    const std::vector<Case> cases = {
        {"magic", word(0, 0x00544D4D)},
        {"version 66", [](std::vector<uint8_t>& b) { b[4] = 66; }},
        {"version 68", [](std::vector<uint8_t>& b) { b[4] = 68; }},
        {"a motion table past the file", [](std::vector<uint8_t>& b) { b.resize(12); }},
        {"only the header", [](std::vector<uint8_t>& b) { b.resize(6); }},
        {"a motion past the file", word(mf::kMotionTable, size - 20)},
        {"a motion off a word boundary", word(mf::kMotionTable, motion + 2)},
        {"tracks past the file", word(motion + mf::kTrackNum, 1000)},
        {"a huge track count", word(motion + mf::kTrackNum, 0x80000000u)},
        {"tracks off a word boundary", word(motion + mf::kTrackOffset, tracks + 1)},
        {"key type 16", [rotTrack](std::vector<uint8_t>& b) { b[rotTrack] = 16; }},
        {"a first key past the file", word(rotTrack + mf::kTrackKeyOffset, size + 8)},
        {"no range for a packed track", word(rotTrack + mf::kTrackRangeOffset, 0)},
        {"a range past the file", word(rotTrack + mf::kTrackRangeOffset, size - 16)},
        {"one key per frame, too few", [posTrack, motion](std::vector<uint8_t>& b) {
             b[posTrack] = 8;
             datagen::writeMotionWord(b, motion + datagen::motion_file::kFrameNum, 100000);
         }},
        {"a loop frame one past the last frame", word(motion + mf::kLoopFrame, 11)},
        {"a loop frame far past the last frame", word(motion + mf::kLoopFrame, 1738276864)},
        {"sequences past the file", word(motion + mf::kSequenceOffset, size - 100)},
        {"sequence records past the file", word(sequences + 0x40, 1000)},
        {"a sequence record of zero duration before the last",
         [&](std::vector<uint8_t>& b) { datagen::writeMotionWord(b, datagen::readMotionWord(b, sequences + 0x44) + 12, 0); }},
        {"a sequence record of negative duration",
         [&](std::vector<uint8_t>& b) { datagen::writeMotionWord(b, datagen::readMotionWord(b, sequences + 0x44) + 20, 0xFFFFFFF0u); }},
        {"channels past the file", word(motion + mf::kKeyFrameOffset, size - 8)},
        {"channel keys past the file", word(channels + 4, 1000)},
        {"channel frames going down",
         [&](std::vector<uint8_t>& b) { datagen::writeMotionWord(b, datagen::readMotionWord(b, channels + 8), (20u << 8) | 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        rMotionList list;
        ASSERT_TRUE(loadBytes(&list, good)) << "a good load first";
        EXPECT_FALSE(loadBytes(&list, bytes));
        EXPECT_EQ(list.getBlock(), nullptr);
        EXPECT_EQ(list.getMotion(0), nullptr);
        EXPECT_EQ(list.getMotionNum(), 0u);
        EXPECT_FALSE(list.getError().empty());
    }
    // A key walk that leaves the file before a key of duration 0: the keys last in the file.
    {
        MotionFile file;
        file.motions.resize(1);
        file.motions[0].frameCount = 11;
        MotionFileTrack pos;
        pos.keyType = 3;
        pos.keys = {{{0, 0, 0, 0}, 10}, {{0, 0, 5, 0}, 0}};
        file.motions[0].tracks = {pos};
        std::vector<uint8_t> open = datagen::buildMotionFile(file);
        rMotionList list;
        ASSERT_TRUE(loadBytes(&list, open)) << list.getError();
        datagen::writeMotionWord(open, open.size() - 4, 3);
        EXPECT_FALSE(loadBytes(&list, open));
        EXPECT_EQ(list.getBlock(), nullptr);
    }
    // A stream that cannot give all the bytes it says it has, and an empty one.
    std::vector<uint8_t> bytes = good;
    ShortMotionStream shortStream(bytes.data(), uint32_t(bytes.size()), 4);
    rMotionList list;
    EXPECT_FALSE(list.load(&shortStream));
    EXPECT_EQ(list.getBlock(), nullptr);
    JxMemoryStream empty(bytes.data(), 0, 1);
    EXPECT_FALSE(list.load(&empty));
    // Damage that is not a fault: a sequence record of zero duration at the end, keys of one frame,
    // a loop on the last frame.
    std::vector<uint8_t> fine = good;
    datagen::writeMotionWord(fine, motion + mf::kLoopFrame, 10);
    datagen::writeMotionWord(fine, datagen::readMotionWord(fine, sequences + 0x44) + 20, 0);
    datagen::writeMotionWord(fine, datagen::readMotionWord(fine, channels + 8) + 16, 0);
    EXPECT_TRUE(loadBytes(&list, fine)) << list.getError();
}

// A track of a keyless type keeps its offsets as stored and is never followed; a packed type's
// range is read from where its offset says.
TEST(MotionListLoad, KeylessTracksAndRanges) {
    MotionFile file;
    file.motions.resize(1);
    file.motions[0].frameCount = 5;
    MotionFileTrack keyless;
    keyless.keyType = 10;
    MotionFileTrack floats;
    floats.keyType = 3;
    floats.keys = {{{1, 2, 3, 0}, 4}, {{5, 6, 7, 0}, 0}};
    file.motions[0].tracks = {keyless, floats};
    std::vector<uint8_t> bytes = datagen::buildMotionFile(file);
    const uint32_t track = datagen::readMotionWord(bytes, datagen::readMotionWord(bytes, 8));
    // Range offsets far outside the file on types that read no range.
    datagen::writeMotionWord(bytes, track + datagen::motion_file::kTrackRangeOffset, 0xFFFFFFF0u);
    datagen::writeMotionWord(bytes, track + datagen::motion_file::kTrackBytes + datagen::motion_file::kTrackRangeOffset,
                             0xFFFFFF00u);
    rMotionList list;
    ASSERT_TRUE(loadBytes(&list, bytes)) << list.getError();
    const MotionTrack* t = list.getTracks(*list.getMotion(0));
    EXPECT_EQ(t[0].mRangeOffset, 0xFFFFFFF0u) << "kept as stored";
    EXPECT_EQ(t[1].mRangeOffset, 0xFFFFFF00u);
    MotionTrackCursor cursor;
    list.initCursor(&cursor, &t[0]);
    EXPECT_EQ(sampleMotionTrack(&cursor, 2.0f).w, 1.0f);
    list.initCursor(&cursor, &t[1]);
    EXPECT_EQ(sampleMotionTrack(&cursor, 2.0f).y, 4.0f);
    // A packed type reads its range where the offset says.
    MotionFile packed;
    packed.motions.resize(1);
    packed.motions[0].frameCount = 3;
    MotionFileTrack twelve;
    twelve.keyType = 12;
    twelve.keys = {{{0, 0, 0, 1}, 2}, {{0, 1, 0, 0}, 0}};
    packed.motions[0].tracks = {twelve};
    ASSERT_TRUE(loadBytes(&list, datagen::buildMotionFile(packed))) << list.getError();
    const MotionTrack& p = list.getTracks(*list.getMotion(0))[0];
    list.initCursor(&cursor, &p);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(cursor.mpRange), list.getBlock() + p.mRangeOffset);
    EXPECT_NEAR(sampleMotionTrack(&cursor, 2.0f).y, 1.0f, 1e-6f);
}

// --- the list played by the figure ------------------------------------------------------

// The figure plays the generated walk through the motion slots: ten loops move it ten loop gains
// forward, the slot publishes both feet over a loop, the channels follow the play head, and a
// joint's rotation is what its track holds at the frame.
TEST(MotionListPlayback, TheFigureWalksTheListedWalk) {
    base_model_test::ResourceScope scope;
    base_model_test::ModelRef model = base_model_test::loadModel(datagen::figureModelFile(false));
    ASSERT_TRUE(model);
    auto* list = new rMotionList;
    ASSERT_TRUE(loadBytes(list, datagen::buildMotionFile(datagen::figureMotionFile()))) << list->getError();
    {
        uModel unit;
        unit.setState(cUnit::kStateActive);
        unit.setModelResource(model.get());
        unit.setMotionList(0, list);
        unit.mDeltaTime = 1.0f;
        const rMotionList::MotionData& walk = *list->getMotion(fm::kWalk);
        const uint32_t loop = walk.mFrameNum - 1;
        ASSERT_TRUE(unit.setMotion(0, fm::kWalk, 0.0f, 0.0f, 1.0f, 0));
        unit.move();
        uint32_t feet = 0;
        for (uint32_t u = 0; u < 10 * loop; ++u) {
            unit.move();
            if (u < loop) feet |= unit.getMotion(0).mSequence[0];
            if (u == 20) {
                // Joint rotations are the tracks' values at the frame sampled.
                const float frame = unit.getMotion(0).mSampleFrame;
                const MotionTrack* tracks = list->getTracks(walk);
                for (uint32_t i = 0; i < walk.mTrackNum; ++i) {
                    if (tracks[i].mUsage != 0) continue;
                    MotionTrackCursor c;
                    list->initCursor(&c, &tracks[i]);
                    const JxVector4 q = sampleMotionTrack(&c, frame);
                    const JxVector4 got = unit.findJoint(tracks[i].mJointNo)->mQuat;
                    EXPECT_NEAR(std::abs(q.x * got.x + q.y * got.y + q.z * got.z + q.w * got.w), 1.0f, 1e-4f)
                        << "joint " << int(tracks[i].mJointNo);
                }
                const uint32_t standing = unit.getMotion(0).getKeyFrame(0);
                EXPECT_EQ(standing, flagsAt(*list, walk, 0, uint32_t(frame)) == fm::kLeftFootDown ? 0u : 1u);
            }
        }
        EXPECT_EQ(feet, fm::kLeftFootDown | fm::kRightFootDown);
        EXPECT_NEAR(unit.mPos.z, 10.0f * walk.mLoopTrans[2], 0.05f);
        EXPECT_NEAR(unit.mPos.x, 0.0f, 1e-3f);
        unit.setMotionList(0, nullptr);
        unit.setModelResource(nullptr);
    }
    list->release();
}

// A root track of one key per frame (key type 8) has no closing key. Binding asks for the root
// one step before the start (0x400; beyond the last frame when playing backward from it) and at
// the start frame as given (0x10000; here past the end): those frames hold the last frame's
// value, so the first update moves the model by nothing. The next motion's bytes follow the
// keys in the file and must not be read as keys.
TEST(MotionListPlayback, PerFrameRootTracksHoldTheLastFrameBeyondTheEnd) {
    base_model_test::ResourceScope scope;
    base_model_test::ModelRef model = base_model_test::loadModel(datagen::figureModelFile(false));
    ASSERT_TRUE(model);
    MotionFile file;
    for (float value : {1.0f, 1000.0f}) {
        MotionFileMotion m;
        m.frameCount = 11;
        m.loopFrame = -1;
        MotionFileTrack root;
        root.keyType = 8;
        root.usage = 4;
        for (uint32_t f = 0; f < 11; ++f)
            root.keys.push_back({{value * float(f), 0.0f, 0.0f, 0.0f}, 1});
        m.tracks.push_back(root);
        file.motions.push_back(m);
    }
    auto* list = new rMotionList;
    ASSERT_TRUE(loadBytes(list, datagen::buildMotionFile(file))) << list->getError();
    struct Case {
        float start, speed;
        uint32_t attr;
    };
    for (const Case& c : {Case{10.0f, -1.0f, uModel::Motion::kAttrPrevRootBefore},
                          Case{15.0f, 1.0f, uModel::Motion::kAttrCarryVelocity},
                          Case{10.5f, -0.5f, uModel::Motion::kAttrPrevRootBefore}}) {
        uModel unit;
        unit.setState(cUnit::kStateActive);
        unit.setModelResource(model.get());
        unit.setMotionList(0, list);
        unit.mDeltaTime = 1.0f;
        ASSERT_TRUE(unit.setMotion(0, 0, 0.0f, c.start, c.speed, c.attr));
        unit.move();
        EXPECT_EQ(unit.mDeltaPos.x, 0.0f) << c.start;
        EXPECT_EQ(unit.mPos.x, 0.0f) << c.start;
        unit.setMotionList(0, nullptr);
        unit.setModelResource(nullptr);
    }
    list->release();
}

}  // namespace
