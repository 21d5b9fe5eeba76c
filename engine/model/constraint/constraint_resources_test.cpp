// Constraint parameter resources: the fixed files field by field, bad headers, short files,
// bounded arrays, the serialised files' round trips and class checks, and the class records.
#include "engine/model/constraint/constraint_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/model/constraint/cns_look_at.h"

namespace {

// Little-endian file bytes.
struct Bytes {
    // Grows as the chained writers append; each one returns *this, so a whole file can be written
    // as one expression ending in `.b`.
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Like u32 and f32, copies the value's bytes as the host holds them in memory, so the result
    // is little-endian only on a little-endian host.
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes& raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    // Four 32-bit words, 16 bytes in all, so the body of a file built on this starts at offset 16.
    Bytes& header(uint32_t magic, uint32_t version, uint32_t id, uint32_t pri) {
        return u32(magic).u32(version).u32(id).u32(pri);
    }
};

// Takes the bytes by value because the stream wants a mutable pointer; the copy lives until the
// load has returned, and the caller's vector can be used again.
bool loadFrom(cResource& r, std::vector<uint8_t> bytes) {
    JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
    return r.load(&s);
}

// Lists the published names in registration order, which lets a test check the order as well as
// the presence of a property.
std::vector<std::string> propertyNames(JxObject& o) {
    JxPropertyList list;
    o.registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.getCount(); ++i) names.push_back(list.getAt(i)->mName);
    return names;
}

TEST(ConstraintFixedFiles, EachKindLoadsItsFields) {
    {
        rCnsLookAtEyeball r;
        Bytes f;
        // The body is three floats, three joint numbers and four limits: 16 + 12 + 12 + 16 = 56
        // bytes. Almost every value differs from its neighbours, so two swapped fields would show.
        f.header(rCnsLookAtEyeball::kMagic, 0, 7, 300).f32(1).f32(2).f32(3).u32(9).u32(5).u32(6);
        f.f32(20).f32(40).f32(10).f32(15);
        ASSERT_EQ(f.b.size(), 56u);
        ASSERT_TRUE(loadFrom(r, f.b));
        EXPECT_EQ(r.mID, 7u);
        EXPECT_EQ(r.mPri, 300u);
        EXPECT_EQ(r.mTargetPos.y, 2.0f);
        // The file holds only x, y and z; w has no bytes there and must come out as zero.
        EXPECT_EQ(r.mTargetPos.w, 0.0f);
        EXPECT_EQ(r.mTargetJointNo, 9u);
        EXPECT_EQ(r.mREyeJointNo, 5u);
        EXPECT_EQ(r.mLEyeJointNo, 6u);
        EXPECT_EQ(r.mRotLimitInside, 20.0f);
        EXPECT_EQ(r.mRotLimitDown, 15.0f);
    }
    {
        rCnsParent r;
        ASSERT_TRUE(loadFrom(r, Bytes().header(rCnsParent::kMagic, 0, 1, 2).u16(3).u8(5).u8(9).b));
        EXPECT_EQ(r.mData.attr, 3u);
        EXPECT_EQ(r.mData.jointNo, 5u);
        EXPECT_EQ(r.mData.parentNo, 9u);
    }
    {
        rCnsLookAt r;
        Bytes f;
        // The file stores dir and up ahead of the joint number, while the property list checked
        // below publishes the joint number first. The two orders are independent, and changing
        // either one breaks a different check.
        f.header(rCnsLookAt::kMagic, 0, 0, 1000).u8(0).u8(2).u8(4).u8(8).f32(1).f32(2).f32(3);
        ASSERT_EQ(f.b.size(), 32u);
        ASSERT_TRUE(loadFrom(r, f.b));
        EXPECT_EQ(r.mData.dir, 0u);
        EXPECT_EQ(r.mData.up, 2u);
        EXPECT_EQ(r.mData.jointNo, 4u);
        EXPECT_EQ(r.mData.targetJointNo, 8u);
        const std::vector<std::string> names = propertyNames(r);
        // The class's own five properties come after the inherited ones, so only the tail is
        // compared. A property added to a base class does not disturb this check.
        const std::vector<std::string> tail(names.end() - 5, names.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"mData.jointNo", "mData.dir", "mData.up", "mData.targetJointNo",
                                                  "mData.targetPos"}));
        JxPropertyList list;
        r.registerProperties(&list);
        const JxFloat3 p = list.findPropertyByName("mData.targetPos")->getFloat3();
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.z, 3.0f);
    }
    {
        rCnsScaleNormalize r;
        ASSERT_TRUE(loadFrom(r, Bytes().header(rCnsScaleNormalize::kMagic, 0, 0, 5).u32(12).b));
        EXPECT_EQ(r.mJointNo, 12u);
        EXPECT_EQ(r.mPri, 5u);
    }
    {
        rCnsRotateLimit r;
        Bytes f;
        // The fourth byte fills the block up to a multiple of four before the floats: 16 + 4 + 24
        // = 44 bytes. The three maxima come before the three minima.
        f.header(rCnsRotateLimit::kMagic, 0, 0, 1000).u8(3).u8(4).u8(5).u8(0);
        f.f32(0.5f).f32(0.6f).f32(0.7f).f32(-0.1f).f32(-0.2f).f32(-0.3f);
        ASSERT_EQ(f.b.size(), 44u);
        ASSERT_TRUE(loadFrom(r, f.b));
        EXPECT_EQ(r.mData.jointNo, 3u);
        EXPECT_EQ(r.mData.order, 4u);
        EXPECT_EQ(r.mData.axis, 5u);
        EXPECT_EQ(r.mData.rotMax[2], 0.7f);
        EXPECT_EQ(r.mData.rotMin[0], -0.1f);
    }
    {
        rCnsParentN r;
        // A joint count of 3 is followed by two bytes per joint, so the array is 2 x 3 = 6 bytes
        // long, and the property must report 6 elements rather than 3.
        ASSERT_TRUE(loadFrom(r, Bytes().header(rCnsParentN::kMagic, 0, 0, 1000).u32(3).u32(6).u8(4).u8(5).u8(6).u8(1).u8(1).u8(2).b));
        ASSERT_EQ(r.mData.jointNum, 3u);
        EXPECT_EQ(r.mData.attr, 6u);
        ASSERT_NE(r.mpJointNo, nullptr);
        const uint8_t expected[6] = {4, 5, 6, 1, 1, 2};
        EXPECT_EQ(std::memcmp(r.mpJointNo, expected, 6), 0);
        JxPropertyList list;
        r.registerProperties(&list);
        JxProperty* p = list.findPropertyByName("mpJointNo");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getCount(), 6u);
        // The index selects the element that the getter reads; 5 is the last of the six, whose
        // byte is 2.
        p->mIndex = 5;
        EXPECT_EQ(p->getU8(), 2u);
    }
    {
        rCnsParentN r;
        // A count of zero is valid: the load succeeds without an array, and the property is still
        // published, with no elements.
        ASSERT_TRUE(loadFrom(r, Bytes().header(rCnsParentN::kMagic, 0, 0, 1000).u32(0).u32(1).b));
        EXPECT_EQ(r.mpJointNo, nullptr);
        JxPropertyList list;
        r.registerProperties(&list);
        EXPECT_EQ(list.findPropertyByName("mpJointNo")->getCount(), 0u);
    }
}

// A "ctc" file with the given groups (each its node count) and `nodes` node records.
std::vector<uint8_t> chainFile(const std::vector<uint32_t>& groups, uint32_t nodes, uint32_t version = 22) {
    Bytes f;
    f.header(rCnsTinyChain::kMagic, version, 1, 2);
    // Value-initialised, as are the group and node records below, so fields that the test does not
    // set are written as zeros rather than as stray memory.
    rCnsTinyChain::ChainInfo info{};
    info.groupNum = uint32_t(groups.size());
    // The total node count is written separately from the per-group counts, which lets a caller
    // build a file where the two disagree.
    info.nodeNum = nodes;
    info.stepTime = 0.5f;
    // The structs go out as they lie in memory, so the loader's own types define the layout:
    // header, chain block, all groups, then all nodes.
    f.raw(&info, sizeof info);
    for (uint32_t n : groups) {
        rCnsTinyChain::GroupInfo g{};
        g.nodeNum = n;
        g.damping = 0.25f;
        f.raw(&g, sizeof g);
    }
    for (uint32_t i = 0; i < nodes; ++i) {
        rCnsTinyChain::NodeInfo n{};
        n.jointNo = uint8_t(i);
        n.mass = float(i);
        f.raw(&n, sizeof n);
    }
    return f.b;
}

TEST(ConstraintFixedFiles, TinyChainBlocksAndArrays) {
    rCnsTinyChain r;
    // Groups of 2 and 1 nodes add up to the 3 node records, as a valid file requires. Each node
    // carries its own index as joint number and mass, so a wrong stride would show in node 2.
    ASSERT_TRUE(loadFrom(r, chainFile({2, 1}, 3)));
    EXPECT_EQ(r.mChain.groupNum, 2u);
    EXPECT_EQ(r.mChain.stepTime, 0.5f);
    ASSERT_NE(r.mpGroups, nullptr);
    ASSERT_NE(r.mpNodes, nullptr);
    EXPECT_EQ(r.mpGroups[1].damping, 0.25f);
    EXPECT_EQ(r.mpNodes[2].jointNo, 2u);
    EXPECT_EQ(r.mpNodes[2].mass, 2.0f);
    EXPECT_EQ(r.mID, 1u);
    rCnsTinyChain empty;
    ASSERT_TRUE(loadFrom(empty, chainFile({}, 0)));
    EXPECT_EQ(empty.mpGroups, nullptr);
    EXPECT_EQ(empty.mpNodes, nullptr);
}

TEST(ConstraintFixedFiles, DamagedArraysFailAndLeaveTheResourceReset) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The counts still ask for two nodes, but the last ten bytes of the file are gone. Unlike the
    // plain fields of a short file, a counted array must be there in full.
    std::vector<uint8_t> cut = chainFile({2}, 2);
    cut.resize(cut.size() - 10);
    // Every group is empty, so the node sum of 0 agrees with the header and the number of groups
    // is the only thing left to reject.
    std::vector<uint32_t> many(256, 0);
    std::vector<uint8_t> wrapGroups = chainFile({}, 0);
    // A group count whose x 80 wraps in 32 bits (0x03333334 x 80 = 0x100000040).
    const uint32_t wrap = 0x03333334;
    // Offset 16 is the first word after the header, where the group count sits. Kept to 32 bits,
    // the size would come out as 0x40, 64 bytes, less than a single 80-byte group.
    std::memcpy(&wrapGroups[16], &wrap, 4);
    // Each file is wrong in one respect, to pin a single check. The 257 nodes, for instance, are
    // all present and match their group's count; the last two rows have sums of 4 and 1 against a
    // stated 3.
    const Case cases[] = {
        {"version 21", chainFile({1}, 1, 21)},
        {"256 groups", chainFile(many, 0)},
        {"257 nodes", chainFile({257}, 257)},
        {"group count that wraps the size", wrapGroups},
        {"node array cut short", cut},
        {"group counts add up to more", chainFile({2, 2}, 3)},
        {"group counts add up to less", chainFile({1}, 3)},
    };
    for (const Case& c : cases) {
        rCnsTinyChain r;
        // A good file goes in first, so the resource holds arrays and counts when the bad one
        // arrives. The null pointers and zero count below then prove that the failed load cleared
        // them, not that they were never set.
        ASSERT_TRUE(loadFrom(r, chainFile({1}, 1))) << c.name;
        EXPECT_FALSE(loadFrom(r, c.bytes)) << c.name;
        EXPECT_EQ(r.mpGroups, nullptr) << c.name;
        EXPECT_EQ(r.mpNodes, nullptr) << c.name;
        EXPECT_EQ(r.mChain.nodeNum, 0u) << c.name;
    }
    // The 257-node row supplies all 2 x 257 = 514 bytes, so it cannot fail for being short. Three
    // joints need six bytes and the second row has four. In the last row 2 x 0x80000001 is
    // 0x100000002, which wraps to 2, exactly the bytes present, so a 32-bit size check would let
    // it through.
    const Case pans[] = {
        {"257 nodes", Bytes().header(rCnsParentN::kMagic, 0, 0, 0).u32(257).u32(1).zeros(514).b},
        {"pairs cut short", Bytes().header(rCnsParentN::kMagic, 0, 0, 0).u32(3).u32(1).u8(1).u8(2).u8(3).u8(0).b},
        {"count that wraps 2 x n", Bytes().header(rCnsParentN::kMagic, 0, 0, 0).u32(0x80000001u).u32(1).u8(1).u8(2).b},
    };
    for (const Case& c : pans) {
        rCnsParentN r;
        EXPECT_FALSE(loadFrom(r, c.bytes)) << c.name;
        EXPECT_EQ(r.mpJointNo, nullptr) << c.name;
        EXPECT_EQ(r.mData.jointNum, 0u) << c.name;
        // The files carry an attribute of 1, so a zero here shows that nothing read before the
        // failure is kept.
        EXPECT_EQ(r.mData.attr, 0u) << c.name;
    }
}

TEST(ConstraintFixedFiles, BadHeadersFailWithResetValues) {
    rCnsLookAtEyeball eye;
    // Moved off the defaults by hand, so that the 255 and 180 expected after the refused version
    // can only come from a reset.
    eye.mREyeJointNo = 4;
    eye.mRotLimitUp = 3;
    EXPECT_FALSE(loadFrom(eye, Bytes().header(rCnsLookAtEyeball::kMagic, 1, 0, 0).zeros(40).b));
    EXPECT_EQ(eye.mREyeJointNo, 255u);
    EXPECT_EQ(eye.mRotLimitUp, 180.0f);
    struct Case {
        const char* name;
        std::unique_ptr<cResource> r;
        uint32_t magic;
    };
    // A plain array, because the rows own their resources through unique_ptr and cannot be copied,
    // which filling a std::vector from a braced list would need.
    Case cases[] = {
        {"par", std::make_unique<rCnsParent>(), rCnsParent::kMagic},
        {"lat", std::make_unique<rCnsLookAt>(), rCnsLookAt::kMagic},
        {"scl", std::make_unique<rCnsScaleNormalize>(), rCnsScaleNormalize::kMagic},
        {"lim", std::make_unique<rCnsRotateLimit>(), rCnsRotateLimit::kMagic},
        {"pan", std::make_unique<rCnsParentN>(), rCnsParentN::kMagic},
        {"eye", std::make_unique<rCnsLookAtEyeball>(), rCnsLookAtEyeball::kMagic},
    };
    for (Case& c : cases) {
        // Flipping one bit spoils the magic while the rest stays valid. The 40 zero bytes are the
        // eyeball's full body, the longest of the fixed ones here, so none of these loads can fail
        // for lack of data.
        EXPECT_FALSE(loadFrom(*c.r, Bytes().header(c.magic ^ 0x100, 0, 1, 2).zeros(40).b)) << c.name;
        EXPECT_FALSE(loadFrom(*c.r, Bytes().header(c.magic, 1, 1, 2).zeros(40).b)) << c.name;
        EXPECT_FALSE(loadFrom(*c.r, {})) << c.name;
        // The same object loads after three failures, so a refusal leaves nothing behind that
        // blocks a later load. For the kinds with shorter bodies this also shows that trailing
        // bytes are accepted.
        EXPECT_TRUE(loadFrom(*c.r, Bytes().header(c.magic, 0, 1, 2).zeros(40).b)) << c.name;
        EXPECT_EQ(c.r->getAttr(), 0x10u) << c.name;
    }
}

TEST(ConstraintFixedFiles, ShortFilesLoadAndKeepWhatIsMissing) {
    rCnsRotateLimit lim;
    Bytes f;
    // The file stops after the four bytes, so none of the six limits is present. The load still
    // succeeds and the limits keep their default of zero.
    f.header(rCnsRotateLimit::kMagic, 0, 0, 1000).u8(3).u8(4).u8(5).u8(0);
    ASSERT_TRUE(loadFrom(lim, f.b));
    EXPECT_EQ(lim.mData.order, 4u);
    EXPECT_EQ(lim.mData.rotMax[0], 0.0f);
    EXPECT_EQ(lim.mData.rotMin[2], 0.0f);
    rCnsLookAtEyeball eye;
    // Ends in the middle of the target position: x and y are read, z stays 0, and the joint
    // numbers and limits after it keep 255 and 180.
    ASSERT_TRUE(loadFrom(eye, Bytes().header(rCnsLookAtEyeball::kMagic, 0, 3, 4).f32(1).f32(2).b));
    EXPECT_EQ(eye.mTargetPos.y, 2.0f);
    EXPECT_EQ(eye.mTargetPos.z, 0.0f);
    EXPECT_EQ(eye.mLEyeJointNo, 255u);
    EXPECT_EQ(eye.mRotLimitOutside, 180.0f);
}

// Saves into a growing stream and copies out what was written, up to the write position. The copy
// is needed because the buffer belongs to the stream, which ends with this function. EXPECT is
// used since ASSERT cannot return from a function that has a result.
std::vector<uint8_t> saveOf(cResource& r) {
    JxMemoryStream s;
    EXPECT_TRUE(r.save(&s));
    const uint8_t* p = s.getBuffer();
    return std::vector<uint8_t>(p, p + s.tell());
}

TEST(ConstraintSerialisedFiles, RoundTripsAreByteIdentical) {
    rCnsMatrix m;
    m.mJoint = 5;
    m.mMat.m[3][0] = 12.5f;
    m.mMat.m[1][2] = 0.25f;
    m.mPri = 77;
    const std::vector<uint8_t> mtx = saveOf(m);
    rCnsMatrix m2;
    ASSERT_TRUE(loadFrom(m2, mtx));
    EXPECT_EQ(m2.mJoint, 5u);
    EXPECT_EQ(m2.mMat.m[3][0], 12.5f);
    EXPECT_EQ(m2.mMat.m[1][2], 0.25f);
    EXPECT_EQ(m2.mPri, 77u);
    // Saving the loaded copy again and comparing whole files also covers stored fields that are
    // not checked one by one above.
    EXPECT_EQ(saveOf(m2), mtx);
    rCnsJointOffset intoOffset;
    // The serialised file records which class it holds, so a sibling class must refuse it even
    // though the bytes themselves are sound.
    EXPECT_FALSE(loadFrom(intoOffset, mtx));

    rCnsJointOffset o;
    o.mOrder = 4;
    o.mRot = {10, 20, 30, 0};
    o.mScl = {2, 1, 0.5f, 0};
    o.mJoint = 9;
    const std::vector<uint8_t> jof = saveOf(o);
    rCnsJointOffset o2;
    ASSERT_TRUE(loadFrom(o2, jof));
    EXPECT_EQ(o2.mOrder, 4u);
    EXPECT_EQ(o2.mRot.z, 30.0f);
    EXPECT_EQ(o2.mScl.z, 0.5f);
    EXPECT_EQ(o2.mJoint, 9u);
    EXPECT_EQ(saveOf(o2), jof);

    rCnsIK ik;
    // Only the first two joints are filled in; the loop after the load checks that the remaining
    // slots come back with their defaults, joint number -1 and scale offset 1.
    ik.mJointNum = 2;
    ik.mJoint[0].mJntNo = 3;
    ik.mJoint[1].mJntNo = 4;
    ik.mJoint[1].mReverse = true;
    ik.mJoint[1].mScaleOffset = 2.0f;
    ik.mHeelHeight = 4.0f;
    ik.mHalfChainLength = 5.0f;
    const std::vector<uint8_t> file = saveOf(ik);
    rCnsIK ik2;
    ASSERT_TRUE(loadFrom(ik2, file));
    EXPECT_EQ(ik2.mJointNum, 2);
    EXPECT_EQ(ik2.mJoint[0].mJntNo, 3);
    EXPECT_TRUE(ik2.mJoint[1].mReverse);
    EXPECT_EQ(ik2.mJoint[1].mScaleOffset, 2.0f);
    for (uint32_t i = 2; i < rCnsIK::kJointCount; ++i) {
        EXPECT_EQ(ik2.mJoint[i].mJntNo, -1) << i;
        EXPECT_EQ(ik2.mJoint[i].mScaleOffset, 1.0f) << i;
    }
    EXPECT_EQ(ik2.mHeelHeight, 4.0f);
    EXPECT_EQ(ik2.mHalfChainLength, 100.0f);  // not published, never stored
    // The files match even though the half chain length went from 5 to 100 on the way, because
    // that field is not part of them.
    EXPECT_EQ(saveOf(ik2), file);
    rCnsMatrix wrongVersion;
    EXPECT_FALSE(loadFrom(wrongVersion, file));
}

TEST(ConstraintSerialisedFiles, TinyIKLoadsButDoesNotSave) {
    rCnsTinyIK t;
    JxMemoryStream none;
    EXPECT_FALSE(t.save(&none));
    // The refusal has to come before anything is written, leaving the stream empty.
    EXPECT_EQ(none.tell(), 0u);
    // A file as the serialiser writes one.
    rCnsTinyIK source;
    source.mJointNo[0] = 1;
    source.mJointNo[1] = 2;
    source.mJointNo[2] = 3;
    source.mJointNo[3] = 4;
    source.mPri = 5;
    source.mFitMode = 3;
    JxMemoryStream s;
    {
        // Since the class's own save refuses, the serialiser is called directly with the class's
        // version and class record, which is what its load must accept.
        JxSerializer serializer(1024);
        ASSERT_TRUE(serializer.saveBinary(&s, rCnsTinyIK::kCallerVersion, &source, 0, &rCnsTinyIK::DTI));
    }
    std::vector<uint8_t> bytes(s.getBuffer(), s.getBuffer() + s.tell());
    ASSERT_TRUE(loadFrom(t, bytes));
    EXPECT_EQ(t.mJointNo[0], 1u);
    EXPECT_EQ(t.mJointNo[3], 4u);
    EXPECT_EQ(t.mFitMode, 3u);
    // The source had priority 5, yet the loaded resource keeps the default 1000: the priority does
    // not travel through the file, unlike the joint numbers and the fit mode.
    EXPECT_EQ(t.mPri, 1000u);
    EXPECT_EQ(t.mID, 0u);
    rCnsIK ik;
    EXPECT_FALSE(loadFrom(ik, bytes));
}

TEST(ConstraintClassRecords, TreeAndCreation) {
    std::vector<std::string> children;
    // Walks the direct children only, through the sibling links. The names are then searched for
    // rather than compared in sequence, so the order in which classes register does not matter.
    for (JxDTI* c = rConstraint::DTI.getChild(); c; c = c->getNext()) children.push_back(c->getName());
    for (const char* name : {"rCnsLookAtEyeball", "rCnsTinyChain", "rCnsParentN", "rCnsParent", "rCnsLookAt", "rCnsMatrix",
                             "rCnsScaleNormalize", "rCnsJointOffset", "rCnsRotateLimit", "rCnsIK"}) {
        EXPECT_NE(std::find(children.begin(), children.end(), name), children.end()) << name;
    }
    // The tiny IK resource hangs directly under cResource, so code that walks the constraint
    // resources through this tree will not meet it.
    EXPECT_EQ(std::find(children.begin(), children.end(), "rCnsTinyIK"), children.end());
    EXPECT_EQ(rCnsTinyIK::DTI.getParent(), &cResource::DTI);
    // The base class has a record for the tree but cannot be created: asking it for an instance
    // gives null.
    EXPECT_EQ(findDTIByName("rConstraint", getRootDTI())->newInstance(), nullptr);
    JxObject* made = findDTIByName("rCnsLookAt", getRootDTI())->newInstance();
    ASSERT_NE(made, nullptr);
    // Fatal on purpose: the static_casts below are valid only if the object really is of this
    // class.
    ASSERT_EQ(made->getDTI(), &rCnsLookAt::DTI);
    EXPECT_EQ(static_cast<rCnsLookAt*>(made)->mData.dir, 0u);
    EXPECT_EQ(static_cast<rCnsLookAt*>(made)->mPri, 1000u);
    delete made;
    for (const char* name : {"uCnsLookAtEyeball", "uCnsParentN::cParentNode", "uCnsParentN", "uCnsParent", "uCnsLookAt",
                             "uCnsMatrix", "uCnsScaleNormalize", "uCnsJointOffset", "uCnsRotateLimit", "uCnsGroup::cNode",
                             "uCnsGroup::cGroup", "uCnsGroup::cCnsChild", "uCnsGroup", "uCnsSkeleton::cCnsChild",
                             "uCnsSkeleton::cNode", "uCnsSkeleton", "rCnsIK::JointInfo"}) {
        JxDTI* d = findDTIByName(name, getRootDTI());
        ASSERT_NE(d, nullptr) << name;
        // Each instance belongs to the caller. The check does not stop the loop, and deleting null
        // is harmless, so one class that fails to create does not hide the others.
        JxObject* o = d->newInstance();
        EXPECT_NE(o, nullptr) << name;
        delete o;
    }
}

TEST(ConstraintClassRecords, TakeFromConstraintCopiesOrNot) {
    uCnsLookAt unit;
    // Chosen to differ from the resources' default priority of 1000, so a copied value can be told
    // from an untouched one.
    unit.setPriority(321);
    unit.mID = 9;
    rCnsLookAt lat;
    lat.takeFromConstraint(&unit);
    EXPECT_EQ(lat.mPri, 321u);
    EXPECT_EQ(lat.mID, 9u);
    rCnsMatrix mtx;
    // The matrix resource takes nothing from the unit, so its priority and identifier keep their
    // defaults; the look-at resource above copies both.
    mtx.takeFromConstraint(&unit);
    EXPECT_EQ(mtx.mPri, 1000u);
    EXPECT_EQ(mtx.mID, 0u);
    rCnsTinyIK tik;
    tik.takeFromConstraint(&unit);
    EXPECT_EQ(tik.mPri, 321u);
}

TEST(ConstraintClassRecords, BasePropertiesFollowTheResourceOnesPriorityFirst) {
    // After the resource's own list (with its 64-bit "mID"), the constraint base publishes
    // the chain priority and then its 32-bit identifier, ahead of the class's own fields.
    rCnsLookAt lat;
    rCnsMatrix mtx;
    rCnsIK ik;
    struct Case {
        const char* name;
        JxObject* object;
        const char* firstOwn;
    } cases[] = {{"lat", &lat, "mData.jointNo"}, {"mtx", &mtx, "mJoint"}, {"ik", &ik, "mUseScale"}};
    for (const Case& c : cases) {
        JxPropertyList list;
        c.object->registerProperties(&list);
        // Positions in the list, with -1 for not found. The `< 0` tests in the loop keep the first
        // match, so a later property of the same name cannot move a position.
        int32_t wide = -1, pri = -1, id = -1, own = -1;
        for (uint32_t i = 0; i < list.getCount(); ++i) {
            const JxProperty* r = list.getAt(i);
            // A property may have no name, and building a std::string from null is undefined, so
            // null is read as empty.
            const std::string n = r->mName ? r->mName : "";
            // Two properties share the name "mID", and only their type tells the resource's 64-bit
            // one from the constraint's 32-bit one.
            if (n == "mID" && r->mType == kJxPropU64 && wide < 0) wide = int32_t(i);
            if (n == "mID" && r->mType == kJxPropU32 && id < 0) id = int32_t(i);
            if (n == "mPri" && pri < 0) pri = int32_t(i);
            if (n == c.firstOwn && own < 0) own = int32_t(i);
        }
        // Only this position needs its own check. A missing priority, at -1, fails the next
        // comparison, and a missing identifier or own field fails the equalities: with the
        // priority at 4, they must be at 5 and 6.
        ASSERT_GE(wide, 0) << c.name;
        EXPECT_LT(wide, pri) << c.name;
        EXPECT_EQ(id, pri + 1) << c.name;
        EXPECT_EQ(own, id + 1) << c.name;
    }
}

}  // namespace
