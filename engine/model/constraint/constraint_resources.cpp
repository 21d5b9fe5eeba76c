/*
 * Fills the constraint parameter resources from streams, publishes their fields as properties and,
 * for some classes, writes them back. Fixed-layout classes check a magic and version word, read
 * mID and mPri, then copy the class block into members in file order. The other classes hand
 * themselves and their DTI to JxSerializer, which works on the fields that registerProperties
 * publishes. The two classes with heap arrays own them: load starts with unload, a refused load
 * ends in the reset state, and the destructor frees what is left.
 */
#include "engine/model/constraint/constraint_resources.h"

#include <cstring>
#include <new>

#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"

JX_DEFINE_CLASS(rCnsLookAtEyeball, rConstraint, 0);
JX_DEFINE_CLASS(rCnsTinyChain, rConstraint, 0);
JX_DEFINE_CLASS(rCnsParentN, rConstraint, 0);
JX_DEFINE_CLASS(rCnsParent, rConstraint, 0);
JX_DEFINE_CLASS(rCnsLookAt, rConstraint, 0);
JX_DEFINE_CLASS(rCnsMatrix, rConstraint, 0);
JX_DEFINE_CLASS(rCnsScaleNormalize, rConstraint, 0);
JX_DEFINE_CLASS(rCnsJointOffset, rConstraint, 0);
JX_DEFINE_CLASS(rCnsRotateLimit, rConstraint, 0);
JX_DEFINE_CLASS(rCnsTinyIK, cResource, 0);
// The joint record has its own DTI because the rCnsIK constructor passes it to the serialiser as
// the permitted class of the embedded entries.
JX_DEFINE_CLASS(rCnsIK::JointInfo, JxObject, 0);
JX_DEFINE_CLASS(rCnsIK, rConstraint, 0);

namespace {

// The attribute with which the file time is the creation time.
constexpr uint32_t kCnsResourceAttr = 0x10;
// Object-table capacity of the serialised resources.
constexpr uint32_t kCnsObjectTable = 65536;

// Reads the fixed header; true when magic and version match. mID and mPri follow it.
bool readCnsHeader(JxStreamReader& reader, uint32_t magic, uint32_t version) {
    // Both words are read before either is compared. Reading inside the && expression would skip
    // the version word after a wrong magic and tie the stream position to the result.
    const uint32_t m = reader.readU32();
    const uint32_t v = reader.readU32();
    return m == magic && v == version;
}

// mID and mPri as the file holds them: a short file leaves the missing words as they were.
void readCnsIds(JxStreamReader& reader, uint32_t& id, uint32_t& pri) {
    // The words start as the current values, so whatever the read does not reach is written back
    // unchanged. With only four bytes left, id is replaced and pri stays.
    uint32_t words[2] = {id, pri};
    reader.read(words, sizeof words);
    id = words[0];
    pri = words[1];
}

// The array bytes a file can still hold; no limit when the stream cannot tell.
bool cnsFileHolds(JxStreamReader& reader, uint64_t bytes) {
    // The size is a 64-bit value so that callers can pass an unwrapped product. A stream size of 0
    // counts as unknown and passes, which is why the array loads also compare the number of bytes
    // that read returns.
    const uint32_t left = reader.getRemaining();
    const uint32_t size = reader.getStream() ? reader.getStream()->getSize() : 0;
    if (size == 0) return true;
    return bytes <= left;
}

// Deserialises into the existing object instead of creating one, so the caller's pointer stays
// valid. A null result from the serialiser becomes false. The version and type given here must
// agree with those used by saveCnsSerialised for the same class.
bool loadCnsSerialised(cResource* self, JxStream* stream, uint32_t version, const JxDTI* type) {
    if (!stream) return false;
    JxSerializer serializer(kCnsObjectTable);
    return serializer.loadBinary(stream, version, self, 0, type) != nullptr;
}

bool saveCnsSerialised(cResource* self, JxStream* stream, uint32_t version, const JxDTI* type) {
    if (!stream) return false;
    JxSerializer serializer(kCnsObjectTable);
    return serializer.saveBinary(stream, version, self, 0, type);
}

// Opens a named group in the property list; each call needs a matching addCnsGroupEnd after the
// group's variables. The attribute is set only if the list returned a marker.
void addCnsGroup(JxPropertyList* list, const char* name) {
    if (JxProperty* p = list->addMarker(name, kJxPropGroup)) p->mAttr = 6;
}
void addCnsGroupEnd(JxPropertyList* list) {
    if (JxProperty* p = list->addMarker("", kJxPropGroupEnd)) p->mAttr = 2;
}

}  // namespace

// rCnsLookAtEyeball

rCnsLookAtEyeball::rCnsLookAtEyeball() {
    setAttr(kCnsResourceAttr);
    // The header gives these fields no initial values, so this call is what first sets them. The
    // class name is spelled out because a virtual call in a constructor would not reach a derived
    // override anyway.
    rCnsLookAtEyeball::unload();
}

rCnsLookAtEyeball::~rCnsLookAtEyeball() = default;

// Restores the class block only. mID and mPri are not touched, so after a failed load they still
// hold what they held before.
void rCnsLookAtEyeball::unload() {
    mTargetPos = {0, 0, 0, 0};
    mTargetJointNo = 255;
    mREyeJointNo = 255;
    mLEyeJointNo = 255;
    mRotLimitInside = mRotLimitOutside = mRotLimitUp = mRotLimitDown = 180.0f;
}

void rCnsLookAtEyeball::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    // Published as three floats, so the fourth component of the vector stays out of the list; load
    // sets it to 0 itself.
    list->addVariable(this, "mTargetPos", kJxPropFloat3, &mTargetPos, 0);
    list->addVariable(this, "mTargetJointNo", kJxPropU32, &mTargetJointNo, 0);
    list->addVariable(this, "mREyeJointNo", kJxPropU32, &mREyeJointNo, 0);
    list->addVariable(this, "mLEyeJointNo", kJxPropU32, &mLEyeJointNo, 0);
    list->addVariable(this, "mRotLimitInside", kJxPropF32, &mRotLimitInside, 0);
    list->addVariable(this, "mRotLimitOutside", kJxPropF32, &mRotLimitOutside, 0);
    list->addVariable(this, "mRotLimitUp", kJxPropF32, &mRotLimitUp, 0);
    list->addVariable(this, "mRotLimitDown", kJxPropF32, &mRotLimitDown, 0);
}

bool rCnsLookAtEyeball::load(JxStream* stream) {
    // Resetting before the stream is looked at means that a null stream, a wrong header or a short
    // file cannot leave block values of an earlier load behind.
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // The file stores 12 bytes here while the member has a fourth component. Reading into the
    // member at its full size would swallow the target joint number that follows, so a three-float
    // copy is used, seeded with the reset position for short files.
    float pos[3] = {mTargetPos.x, mTargetPos.y, mTargetPos.z};
    reader.read(pos, sizeof pos);
    mTargetPos = {pos[0], pos[1], pos[2], 0.0f};
    // The order of this array is the order in the file, not a matter of taste. With the position
    // the block is 12 + 7 x 4 = 40 bytes. If it ends after 20 bytes, the target and right eye
    // numbers are loaded, mLEyeJointNo stays 255 and the four limits stay 180.
    void* fields[7] = {&mTargetJointNo, &mREyeJointNo, &mLEyeJointNo, &mRotLimitInside,
                       &mRotLimitOutside, &mRotLimitUp, &mRotLimitDown};
    for (void* f : fields) reader.read(f, 4);
    return true;
}

// rCnsTinyChain

rCnsTinyChain::rCnsTinyChain() { setAttr(kCnsResourceAttr); }

// The arrays belong to the resource and are freed here. unload also copes with a resource that
// never loaded, since both pointers start null.
rCnsTinyChain::~rCnsTinyChain() { rCnsTinyChain::unload(); }

// Clears the counts together with the arrays so that they never disagree. Nulling the pointers
// makes a repeated call harmless, as when a failed load is followed by the destructor. Memory goes
// back under the same DTI it was allocated with. mMagic and mVersion are kept.
void rCnsTinyChain::unload() {
    std::memset(&mChain, 0, sizeof mChain);
    if (mpGroups) jxFreeFor(DTI, mpGroups);
    if (mpNodes) jxFreeFor(DTI, mpNodes);
    mpGroups = nullptr;
    mpNodes = nullptr;
}

bool rCnsTinyChain::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    // Starting from zeros makes an empty stream fail the magic test instead of comparing
    // indeterminate values.
    uint32_t header[2] = {0, 0};
    reader.read(header, sizeof header);
    // The words are stored before the test, so after a mismatch the members show what the file
    // held, not the expected constants.
    mMagic = header[0];
    mVersion = header[1];
    if (mMagic != kMagic || mVersion != kVersion) return false;
    readCnsIds(reader, mID, mPri);
    // The packed 44-byte struct is the file layout itself; moving or resizing a field changes how
    // existing files are read. unload has zeroed it, so fields past the end of a short file are 0.
    reader.read(&mChain, sizeof mChain);
    // The counts are checked together with the bytes they imply before anything is allocated. For
    // example, 2 groups and 5 nodes need 2 x 80 + 5 x 96 = 640 bytes after the chain block.
    const uint32_t groups = mChain.groupNum;
    const uint32_t nodes = mChain.nodeNum;
    // Counts past the limits would wrap the array sizes; arrays the file does not hold whole
    // would be read as zeros.
    if (groups > kCnsMaxFileGroups || nodes > kCnsMaxFileNodes ||
        !cnsFileHolds(reader, uint64_t(groups) * sizeof(GroupInfo) + uint64_t(nodes) * sizeof(NodeInfo))) {
        // mChain already holds the refused counts at this point, so returning without a reset
        // would leave counts that have no arrays.
        unload();
        return false;
    }
    if (groups) {
        // After the limit test the largest request is 255 x 80 = 20400 bytes, so the 32-bit
        // product cannot wrap. With zero groups nothing is allocated and mpGroups stays null.
        mpGroups = static_cast<GroupInfo*>(jxAllocateFor(DTI, groups * sizeof(GroupInfo)));
        // The null test must come first, as it keeps the read from running without a buffer. The
        // byte count catches a stream of unknown size that ends early.
        if (!mpGroups || reader.read(mpGroups, groups * sizeof(GroupInfo)) != groups * sizeof(GroupInfo)) {
            unload();
            return false;
        }
    }
    if (nodes) {
        mpNodes = static_cast<NodeInfo*>(jxAllocateFor(DTI, nodes * sizeof(NodeInfo)));
        if (!mpNodes || reader.read(mpNodes, nodes * sizeof(NodeInfo)) != nodes * sizeof(NodeInfo)) {
            // Frees the group array as well, which has been filled by now, so a failure at the
            // nodes leaves neither array.
            unload();
            return false;
        }
    }
    // The chain reads nodes group by group by a running index: the counts must add up.
    uint64_t sum = 0;
    // Each nodeNum is an unchecked file value, hence the 64-bit sum. With nodes = 3 and group
    // counts 4294967295 and 4, a 32-bit sum would wrap to 3 and pass, while here it is 4294967299
    // and fails. With no groups the sum is 0, so nodes without a group are refused as well.
    for (uint32_t g = 0; g < groups; ++g) sum += mpGroups[g].nodeNum;
    if (sum != nodes) {
        unload();
        return false;
    }
    return true;
}

// rCnsParentN

rCnsParentN::rCnsParentN() { setAttr(kCnsResourceAttr); }

rCnsParentN::~rCnsParentN() { rCnsParentN::unload(); }

// Frees the array and zeroes its count in one place. Safe to repeat because the pointer is nulled;
// mID and mPri are left alone.
void rCnsParentN::unload() {
    if (mpJointNo) jxFreeFor(DTI, mpJointNo);
    mpJointNo = nullptr;
    mData.jointNum = 0;
    mData.attr = 0;
}

void rCnsParentN::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mData.attr", kJxPropU32, &mData.attr, 0);
    list->addVariable(this, "mData.jointNum", kJxPropU32, &mData.jointNum, 0);
    // The address and length passed are those of this moment. load and unload free the array, so a
    // list built earlier must not be used after them. For 3 joints the length is 6: three joint
    // numbers, then three parent numbers. Without an array it is 0.
    list->addVariable(this, "mpJointNo", kJxPropU8, mpJointNo, kJxPropAttrArray,
                      mpJointNo ? 2 * mData.jointNum : 0);
}

bool rCnsParentN::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // In the file the count comes first and the attribute second. Zeros stand in for missing
    // words, so a file that ends after mPri loads as an empty list.
    uint32_t words[2] = {0, 0};
    reader.read(words, sizeof words);
    const uint32_t n = words[0];
    // The attribute is set before the empty case returns, so a file without joints still delivers
    // it. The count stays in a local until the array is in place.
    mData.attr = words[1];
    if (n == 0) return true;
    if (n > kCnsMaxFileNodes || !cnsFileHolds(reader, 2ull * n)) {
        unload();
        return false;
    }
    // n is at most 256 here, so the request is at most 512 bytes, two for each joint.
    mpJointNo = static_cast<uint8_t*>(jxAllocateFor(DTI, 2 * n));
    if (!mpJointNo || reader.read(mpJointNo, 2 * n) != 2 * n) {
        // Also undoes the attribute taken from the file, so that a refused file leaves nothing of
        // its block behind.
        unload();
        return false;
    }
    // Set last, so a nonzero jointNum implies a complete array of 2 x jointNum bytes.
    mData.jointNum = n;
    return true;
}

// rCnsParent

rCnsParent::rCnsParent() { setAttr(kCnsResourceAttr); }

void rCnsParent::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mData.attr", kJxPropU16, &mData.attr, 0);
    list->addVariable(this, "mData.jointNo", kJxPropU8, &mData.jointNo, 0);
    list->addVariable(this, "mData.parentNo", kJxPropU8, &mData.parentNo, 0);
}

bool rCnsParent::load(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // Copies the packed four-byte block straight over mData: a 16-bit attribute, then the joint
    // and parent bytes. The struct is the file format, so a new field cannot be added to it
    // without changing what is read.
    reader.read(&mData, sizeof mData);
    return true;
}

// rCnsLookAt

rCnsLookAt::rCnsLookAt() { setAttr(kCnsResourceAttr); }

// All zeros is the same state that the mData initialiser gives a new object.
void rCnsLookAt::unload() { std::memset(&mData, 0, sizeof mData); }

void rCnsLookAt::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    // The list follows its own order; in the file dir and up come before the joint number. load
    // copies the struct and does not use the list, so the two orders are independent.
    list->addVariable(this, "mData.jointNo", kJxPropU8, &mData.jointNo, 0);
    list->addVariable(this, "mData.dir", kJxPropU8, &mData.dir, 0);
    list->addVariable(this, "mData.up", kJxPropU8, &mData.up, 0);
    list->addVariable(this, "mData.targetJointNo", kJxPropU8, &mData.targetJointNo, 0);
    list->addVariable(this, "mData.targetPos", kJxPropFloat3, mData.targetPos, 0);
}

bool rCnsLookAt::load(JxStream* stream) {
    unload();
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // The block is 16 bytes: four index bytes, then three floats. If only the first four are
    // present, the target position stays at the zeros that unload wrote.
    reader.read(&mData, sizeof mData);
    return true;
}

// rCnsScaleNormalize

rCnsScaleNormalize::rCnsScaleNormalize() { setAttr(kCnsResourceAttr); }

void rCnsScaleNormalize::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mJointNo", kJxPropU32, &mJointNo, 0);
}

bool rCnsScaleNormalize::load(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // The whole class block is this one word; a file that ends before it leaves mJointNo as it
    // was.
    reader.read(&mJointNo, 4);
    return true;
}

// rCnsRotateLimit

rCnsRotateLimit::rCnsRotateLimit() { setAttr(kCnsResourceAttr); }

// The struct's reserved byte is not published, though it takes up a byte in the file and so must
// stay in the struct.
void rCnsRotateLimit::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mData.jointNo", kJxPropU8, &mData.jointNo, 0);
    list->addVariable(this, "mData.order", kJxPropU8, &mData.order, 0);
    list->addVariable(this, "mData.axis", kJxPropU8, &mData.axis, 0);
    list->addVariable(this, "mData.rotMax", kJxPropFloat3, mData.rotMax, 0);
    list->addVariable(this, "mData.rotMin", kJxPropFloat3, mData.rotMin, 0);
}

bool rCnsRotateLimit::load(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    if (!readCnsHeader(reader, kMagic, 0)) return false;
    readCnsIds(reader, mID, mPri);
    // A short file keeps the fields beyond its end.
    Data d = mData;
    // The 28 bytes are four single bytes, the three maxima, then the three minima. A block cut
    // after 16 bytes therefore replaces rotMax and keeps rotMin.
    reader.read(&d, sizeof d);
    mData = d;
    return true;
}

// rCnsMatrix

rCnsMatrix::rCnsMatrix() { setAttr(kCnsResourceAttr); }

// For a serialised class this list decides what is stored: a member that is not added here is
// neither saved nor loaded.
void rCnsMatrix::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mJoint", kJxPropU32, &mJoint, 0);
    list->addVariable(this, "mMat", kJxPropMatrix44, &mMat, 0);
}

// load and save pass the same version constant and DTI; they have to change together or saved
// files will no longer match the reader.
bool rCnsMatrix::load(JxStream* stream) { return loadCnsSerialised(this, stream, kCallerVersion, &DTI); }
bool rCnsMatrix::save(JxStream* stream) { return saveCnsSerialised(this, stream, kCallerVersion, &DTI); }

// rCnsJointOffset

rCnsJointOffset::rCnsJointOffset() { setAttr(kCnsResourceAttr); }

// Covers all the data members that the class itself declares, so an offset survives a save and a
// load in full.
void rCnsJointOffset::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mOrder", kJxPropU32, &mOrder, 0);
    list->addVariable(this, "mRot", kJxPropVector3, &mRot, 0);
    list->addVariable(this, "mScl", kJxPropVector3, &mScl, 0);
    list->addVariable(this, "mTrans", kJxPropVector3, &mTrans, 0);
    list->addVariable(this, "mJoint", kJxPropU32, &mJoint, 0);
}

bool rCnsJointOffset::load(JxStream* stream) { return loadCnsSerialised(this, stream, kCallerVersion, &DTI); }
bool rCnsJointOffset::save(JxStream* stream) { return saveCnsSerialised(this, stream, kCallerVersion, &DTI); }

// rCnsTinyIK

rCnsTinyIK::rCnsTinyIK() { setAttr(kCnsResourceAttr); }

// A null unit leaves both values alone. The priority comes through the unit's accessor, while mID
// is read directly.
void rCnsTinyIK::takeFromConstraint(uConstraint* unit) {
    if (!unit) return;
    mPri = unit->getPriority();
    mID = unit->mID;
}

// Starts from cResource, the direct base, so nothing from rConstraint enters the list. The markers
// split the variables into groups and must stay balanced around them.
void rCnsTinyIK::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    addCnsGroup(list, "Common");
    list->addVariable(this, "mAttr", kJxPropU32, &mAttr, 0);
    list->addVariable(this, "mIKDir", kJxPropU8, &mIKDir, 0);
    list->addVariable(this, "mIKUp", kJxPropU8, &mIKUp, 0);
    list->addVariable(this, "mFitDir", kJxPropU8, &mFitDir, 0);
    list->addVariable(this, "mFitUp", kJxPropU8, &mFitUp, 0);
    list->addVariable(this, "mBlendMode", kJxPropU8, &mBlendMode, 0);
    list->addVariable(this, "mJntRotMode", kJxPropU8, &mJntRotMode, 0);
    list->addVariable(this, "mEffRotMode", kJxPropU8, &mEffRotMode, 0);
    list->addVariable(this, "mFitMode", kJxPropU8, &mFitMode, 0);
    list->addVariable(this, "mFitBlendMode", kJxPropU8, &mFitBlendMode, 0);
    addCnsGroupEnd(list);
    addCnsGroup(list, "Joint");
    // The joint numbers sit inside the object, so unlike the array of rCnsParentN their address
    // and length of 4 stay valid for as long as the resource lives.
    list->addVariable(this, "mJointNo", kJxPropU32, mJointNo, kJxPropAttrArray, 4);
    addCnsGroupEnd(list);
    addCnsGroup(list, "3BoneIK");
    list->addVariable(this, "m3BonePushResist", kJxPropF32, &m3BonePushResist, 0);
    list->addVariable(this, "m3BonePullResist", kJxPropF32, &m3BonePullResist, 0);
    addCnsGroupEnd(list);
    addCnsGroup(list, "Ground Check");
    list->addVariable(this, "mCollisionMode", kJxPropU32, &mCollisionMode, 0);
    list->addVariable(this, "mGroundOffset", kJxPropF32, &mGroundOffset, 0);
    list->addVariable(this, "mGroundBlendDist", kJxPropF32, &mGroundBlendDist, 0);
    list->addVariable(this, "mCheckGroundLengthUpper", kJxPropF32, &mCheckGroundLengthUpper, 0);
    list->addVariable(this, "mCheckGroundLengthLower", kJxPropF32, &mCheckGroundLengthLower, 0);
    list->addVariable(this, "mCashTargetJntNo", kJxPropS32, &mCashTargetJntNo, 0);
    list->addVariable(this, "mCashRange", kJxPropF32, &mCashRange, 0);
    addCnsGroupEnd(list);
    addCnsGroup(list, "Collision Param");
    // The three collision words are published under their own short names, which differ from the
    // member names inside mColParam.
    list->addVariable(this, "col_type", kJxPropU32, &mColParam.mType, 0x800);
    list->addVariable(this, "col_group", kJxPropU32, &mColParam.mGroup, 0x800);
    list->addVariable(this, "col_filter", kJxPropU32, &mColParam.mFilter, 0x800);
    addCnsGroupEnd(list);
}

bool rCnsTinyIK::load(JxStream* stream) { return loadCnsSerialised(this, stream, kCallerVersion, &DTI); }

// rCnsIK

void rCnsIK::JointInfo::registerProperties(JxPropertyList* list) {
    JxObject::registerProperties(list);
    list->addVariable(this, "mJntNo", kJxPropS32, &mJntNo, 0);
    list->addVariable(this, "mRotMin", kJxPropF32, &mRotMin, 0);
    list->addVariable(this, "mRotMax", kJxPropF32, &mRotMax, 0);
    list->addVariable(this, "mReverse", kJxPropBool, &mReverse, 0);
    list->addVariable(this, "mOffset", kJxPropF32, &mOffset, 0);
    list->addVariable(this, "mScaleOffset", kJxPropF32, &mScaleOffset, 0);
}

// The declaration sits in a static local, so it runs once, when the first rCnsIK is built. Since
// load needs an object, it is always made before any such resource is read. The name "mJoint" must
// stay equal to the one that registerProperties uses for the array.
rCnsIK::rCnsIK() {
    setAttr(kCnsResourceAttr);
    // The embedded entries are read in place and may only be joint records.
    static const bool declared = JxSerializer::declareReferenceClass(&rCnsIK::DTI, "mJoint", &rCnsIK::JointInfo::DTI);
    (void)declared;
}

rCnsIK::~rCnsIK() = default;

void rCnsIK::registerProperties(JxPropertyList* list) {
    rConstraint::registerProperties(list);
    list->addVariable(this, "mUseScale", kJxPropBool, &mUseScale, 0);
    list->addVariable(this, "mJointNum", kJxPropS32, &mJointNum, 0);
    // All 16 entries are published whatever mJointNum says, so the array has a fixed length in the
    // list and unused entries are included.
    list->addVariable(this, "mJoint", kJxPropClass, mJoint, kJxPropAttrArray, kJointCount);
    list->addVariable(this, "mDir", kJxPropS32, &mDir, 0);
    list->addVariable(this, "mUp", kJxPropS32, &mUp, 0);
    list->addVariable(this, "mFitDir", kJxPropS32, &mFitDir, 0);
    list->addVariable(this, "mFitUp", kJxPropS32, &mFitUp, 0);
    list->addVariable(this, "mEffectorLimitEnable", kJxPropBool, &mEffectorLimitEnable, 0);
    list->addVariable(this, "mEffPitchMin", kJxPropF32, &mEffPitchMin, 0);
    list->addVariable(this, "mEffPitchMax", kJxPropF32, &mEffPitchMax, 0);
    list->addVariable(this, "mEffRotMin", kJxPropF32, &mEffRotMin, 0);
    list->addVariable(this, "mEffRotMax", kJxPropF32, &mEffRotMax, 0);
    list->addVariable(this, "mEffDistMin", kJxPropF32, &mEffDistMin, 0);
    list->addVariable(this, "mEffDistMax", kJxPropF32, &mEffDistMax, 0);
    list->addVariable(this, "mJointLimitEnable", kJxPropBool, &mJointLimitEnable, 0);
    list->addVariable(this, "mCollisionEnable", kJxPropBool, &mCollisionEnable, 0);
    list->addVariable(this, "mHeelOffset", kJxPropF32, &mHeelOffset, 0);
    list->addVariable(this, "mHeelHeight", kJxPropF32, &mHeelHeight, 0);
    list->addVariable(this, "mFit", kJxPropBool, &mFit, 0);
    list->addVariable(this, "mCheckGroundLengthUpper", kJxPropF32, &mCheckGroundLengthUpper, 0);
    list->addVariable(this, "mCheckGroundLengthLower", kJxPropF32, &mCheckGroundLengthLower, 0);
    list->addVariable(this, "mGroundLevel", kJxPropF32, &mGroundLevel, 0);
    list->addVariable(this, "mGroundDistAdapt", kJxPropBool, &mGroundDistAdapt, 0);
    list->addVariable(this, "mEffLimitMode", kJxPropS32, &mEffLimitMode, 0);
    list->addVariable(this, "mJointLimitMode", kJxPropS32, &mJointLimitMode, 0);
    list->addVariable(this, "mCollisionMode", kJxPropS32, &mCollisionMode, 0);
    list->addVariable(this, "mEffectorBehavior", kJxPropS32, &mEffectorBehavior, 0);
    list->addVariable(this, "mLimitCoord", kJxPropS32, &mLimitCoord, 0);
    list->addVariable(this, "mLimitCoordOffset", kJxPropVector3, &mLimitCoordOffset, 0);
    list->addVariable(this, "mEffectorTargetModel", kJxPropBool, &mEffectorTargetModel, 0);
    list->addVariable(this, "mEffectorTargetJointNo", kJxPropU32, &mEffectorTargetJointNo, 0);
    list->addVariable(this, "mEffectorTargetModelEnable", kJxPropBool, &mEffectorTargetModelEnable, 0);
    list->addVariable(this, "mUpVectorTargetModel", kJxPropBool, &mUpVectorTargetModel, 0);
    list->addVariable(this, "mUpVectorTargetJointNo", kJxPropU32, &mUpVectorTargetJointNo, 0);
    list->addVariable(this, "mUpVectorTargetModelEnable", kJxPropBool, &mUpVectorTargetModelEnable, 0);
    list->addVariable(this, "mEffectorControl", kJxPropU32, &mEffectorControl, 0);
    list->addVariable(this, "mOffsetMat", kJxPropMatrix44, &mOffsetMat, 0);
    list->addVariable(this, "mCenterRefJntNo", kJxPropS32, &mCenterRefJntNo, 0);
    list->addVariable(this, "mCenterPosOffset", kJxPropFloat3, &mCenterPosOffset, 0);
    list->addVariable(this, "mTransScale", kJxPropFloat3, &mTransScale, 0);
}

// Reads into the existing object, so the joint entries embedded in it are filled where they are.
// The version constant is 4 here, and save below uses the same one.
bool rCnsIK::load(JxStream* stream) { return loadCnsSerialised(this, stream, kCallerVersion, &DTI); }
bool rCnsIK::save(JxStream* stream) { return saveCnsSerialised(this, stream, kCallerVersion, &DTI); }
