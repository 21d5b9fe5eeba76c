// The model resource: files built by the data generator's writer are read back field by field,
// damaged ones are refused with nothing kept, and the default models load with their materials
// through the resource system.
#include "engine/model/model_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/render/buffer.h"
#include "engine/render/material.h"
#include "engine/render/material_resource.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"

namespace {

using datagen::ModelFile;
using datagen::ModelFileBound;
using datagen::ModelFileJoint;
using datagen::ModelFilePrimitive;

// Ends a model through release() instead of delete, because resources are reference counted. Held
// this way, the model is also let go when an ASSERT leaves a test early.
struct ModelDeleter {
    void operator()(rModel* m) const { m->release(); }
};
using ModelPtr = std::unique_ptr<rModel, ModelDeleter>;

// Loads a model from bytes without the resource system.
ModelPtr loadModelBytes(std::vector<uint8_t> bytes, bool* ok) {
    // The stream reads the by-value copy of the bytes, and both end with this function. Tests that
    // look at the model afterwards therefore also rely on load having copied what it keeps.
    ModelPtr model(new rModel);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    *ok = model->load(&stream);
    return model;
}

// Builds a cube of half edge `radius` and a sphere of the same radius; the remaining fields keep
// the description's defaults. The radius doubles as a tag by which the tests tell one record from
// another.
ModelFileBound smallBound(uint32_t joint, float radius) {
    ModelFileBound b;
    b.joint = joint;
    b.sphere[3] = radius;
    b.max[0] = b.max[1] = b.max[2] = radius;
    b.min[0] = b.min[1] = b.min[2] = -radius;
    return b;
}

// Three joints (root, child, grandchild with numbers 7, 3, 9), two parts, two materials, three
// primitives over 8 vertices of 16 bytes.
ModelFile smallModel() {
    // The tests below quote this model's numbers directly (counts, offsets, radii, the box), so a
    // change here has to be carried through to them and to the table of damaged files.
    ModelFile f;
    for (uint8_t j = 0; j < 3; ++j) {
        ModelFileJoint joint;
        // The numbers differ from the indexes, so a mix-up between a joint's number and its index
        // shows in the joint-number table.
        joint.no = uint8_t(j == 0 ? 7 : j == 1 ? 3 : 9);
        joint.parent = j == 0 ? 255 : uint8_t(j - 1);
        // Joints 1 and 2 name each other as mirror partners; the root has none.
        joint.symmetry = j == 1 ? 2 : j == 2 ? 1 : 255;
        joint.length = 1.5f * j;
        joint.offset[1] = float(j);
        // Element 13 is row 3, column 1 of a row-major 4x4 matrix, the y translation, and is read
        // back as m[3][1].
        joint.localBind[13] = float(j);
        // This is no true inverse for joint 2: its chain adds up to 2 + 1 + 0 = 3 while the value
        // here is -2. The file still loads, as both matrix arrays are taken as they stand.
        joint.inverseBind[13] = -float(j);
        f.joints.push_back(joint);
    }
    // The gap between 0 and 5 keeps parts numbers distinguishable from parts indexes.
    f.parts = {0, 5};
    f.materials = {"Alpha", "Beta"};
    f.vertices.resize(8 * 16);
    for (size_t i = 0; i < f.vertices.size(); ++i) f.vertices[i] = uint8_t(i * 7);
    // Three primitives of three indices use entries 0 to 8; entries 9 to 11 belong to no primitive
    // but count towards the 12 that index ranges are checked against.
    f.indices = {0, 1, 2, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        ModelFilePrimitive p;
        p.partsNo = i == 2 ? 5 : 0;
        p.materialNo = i == 2 ? 1 : 0;
        p.lodMask = i == 1 ? 2 : 1;
        p.stride = 16;
        p.layoutId = 0x12345000;
        p.indexStart = 3 * i;
        p.indexCount = 3;
        // The base vertex is added to each index: primitive 2 reads indices 0, 1, 2 and so reaches
        // vertices 4 to 6 of the 8.
        p.baseVertex = i == 2 ? 4 : 0;
        p.bounds.push_back(smallBound(uint32_t(i), 1.0f + float(i)));
        f.primitives.push_back(p);
    }
    // Records are laid out primitive by primitive, giving radii 1, 2, 9, 3. The first records of
    // the three primitives are then 0, 1 and 3.
    f.primitives[1].bounds.push_back(smallBound(1, 9.0f));  // two records
    f.vertexCount = 8;
    f.polygonCount = 4;
    f.sphere[3] = 4.0f;
    // The smallest minimum component is -3 and the largest maximum component 4, both on y, so the
    // extent comes to 7 while x alone would give 3.
    f.boxMin[0] = -1.0f;
    f.boxMin[1] = -3.0f;
    f.boxMin[2] = 0.5f;
    f.boxMax[0] = 2.0f;
    f.boxMax[1] = 4.0f;
    f.boxMax[2] = 1.0f;
    f.lodMidDist = 300;
    f.lodLowDist = 900;
    return f;
}

// Adds an update block that fits smallModel: one byte offset per primitive, 36 bytes of normals
// (three elements of 12) and 32 bytes of positions (eight vertices of 4). The furthest reach is
// primitive 2's vertex 6, which ends at byte 0 + 7 * 4 = 28.
void addUpdateBlock(ModelFile& f) {
    f.update.present = true;
    f.update.width = 8;
    f.update.height = 2;
    f.update.offsets = {0, 4, 0};
    f.update.normalStream.assign(36, 1);
    f.update.positionStream.assign(8 * 4, 2);
}

TEST(ModelResourceRead, FieldsOfTheWrittenFileComeBack) {
    ModelFile f = smallModel();
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(f), &ok);
    ASSERT_TRUE(ok) << m->getError();
    EXPECT_EQ(m->getJointNum(), 3u);
    EXPECT_EQ(m->getPrimitiveNum(), 3u);
    EXPECT_EQ(m->getMaterialNum(), 2u);
    EXPECT_EQ(m->getPartsNum(), 2u);
    // One record for primitive 0, two for primitive 1 and one for primitive 2.
    EXPECT_EQ(m->getBoundNum(), 4u);
    EXPECT_EQ(m->getIndexNum(), 12u);
    EXPECT_EQ(m->getVertexNum(), 8u);
    EXPECT_EQ(m->getPolygonNum(), 4u);
    EXPECT_EQ(m->getVertexDataSize(), 128u);
    // Joints: records, both matrix arrays and the number table.
    EXPECT_EQ(m->getJointInfo(2).mNo, 9);
    EXPECT_EQ(m->getJointInfo(2).mParent, 1);
    EXPECT_EQ(m->getJointInfo(1).mSymmetry, 2);
    EXPECT_FLOAT_EQ(m->getJointInfo(2).mLength, 3.0f);
    EXPECT_FLOAT_EQ(m->getJointInfo(2).mOffset[1], 2.0f);
    EXPECT_FLOAT_EQ(m->getLocalBindMatrix(2).m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(m->getJointMatrix(2).m[3][1], -2.0f);
    EXPECT_EQ(m->mJointNoTable[7], 0);
    EXPECT_EQ(m->mJointNoTable[3], 1);
    EXPECT_EQ(m->mJointNoTable[9], 2);
    // Joint index 0 exists, but no joint carries the number 0, so the entry reads as none: the
    // table is keyed by number.
    EXPECT_EQ(m->mJointNoTable[0], 255);
    // With joints the stored vertices are relative to the box minimum, over the extent.
    EXPECT_FLOAT_EQ(m->mVertexScale, 4.0f - -3.0f);
    EXPECT_FLOAT_EQ(m->mVertexOffset.x, -1.0f);
    EXPECT_FLOAT_EQ(m->mVertexOffset.y, -3.0f);
    EXPECT_FLOAT_EQ(m->mVertexOffset.w, 0.0f);
    EXPECT_EQ(m->getBoxMax().w, 0.0f);
    EXPECT_EQ(m->getLODMidDist(), 300);
    EXPECT_EQ(m->getLODLowDist(), 900);
    EXPECT_FLOAT_EQ(m->getSphere()[3], 4.0f);
    EXPECT_EQ(m->getPartsInfo(1).mNo, 5u);
    EXPECT_STREQ(m->getMaterialName(1), "Beta");
    // Primitives: the packed words, the bound references (two records move the next one on).
    const rModel::Primitive& p2 = m->getPrimitive(2);
    EXPECT_EQ(p2.getPartsNo(), 5u);
    EXPECT_EQ(p2.getMaterialNo(), 1u);
    EXPECT_EQ(p2.getStride(), 16u);
    // smallModel sets neither topology nor the enabled flag; both values come from the
    // description's defaults, 3 being the triangle list.
    EXPECT_EQ(p2.getTopology(), 3u);
    EXPECT_TRUE(p2.isEnabled());
    EXPECT_EQ(p2.mBaseVertex, 4u);
    EXPECT_EQ(m->getPrimitive(0).mBoundRef, 0u);
    EXPECT_EQ(m->getPrimitive(1).mBoundRef, 1u);
    // Primitive 1 starts at record 1 and owns two, so primitive 2 starts at 1 + 2 = 3.
    EXPECT_EQ(p2.mBoundRef, 3u);
    EXPECT_FLOAT_EQ(m->getPrimitiveBound(2).mSphere[3], 3.0f);
    // Record 2 is primitive 1's second one. It can be reached by record index, while
    // getPrimitiveBound(1) gives record 1.
    EXPECT_FLOAT_EQ(m->getBoundRecord(2).mSphere[3], 9.0f);
    EXPECT_EQ(m->getPrimitiveBound(1).mJoint, 1u);
    // Without a shader system no layout resolves.
    EXPECT_EQ(p2.mVertexLayout, 0u);
    EXPECT_NE(m->getIndexBuffer(), nullptr);
    EXPECT_NE(m->getVertexBuffer(), nullptr);
    EXPECT_FALSE(m->hasVertexUpdate());
    EXPECT_EQ(m->getUpdateTextureWidth(), 0);
}

// Groups are numbered from 1 in primitive order, and a new one starts where a primitive differs
// from its predecessor in a field that matters for state. Detail mask, parts number and draw mode
// do not split a group.
TEST(ModelResourceRead, StateGroupsChangeWithLayoutOffsetMaterialTopologyOrStride) {
    ModelFile f = smallModel();
    // No step moves indexStart, so the nine primitives share one range of three indices; index
    // ranges play no part in the grouping.
    f.indices.resize(30, 0);
    f.primitives.clear();
    // Changes from the previous primitive and whether they start a group.
    struct Step {
        std::function<void(ModelFilePrimitive&)> change;
        uint16_t group;
    };
    // The layout step has to start group 6 even though no shader system runs here and unresolved
    // layouts end up as 0. The comparison therefore has to see the file's identifiers, not the
    // handles that replace them.
    const std::vector<Step> steps = {
        {[](ModelFilePrimitive&) {}, 1},
        {[](ModelFilePrimitive& p) { p.lodMask = 4; }, 1},
        {[](ModelFilePrimitive& p) { p.partsNo = 5; }, 1},
        {[](ModelFilePrimitive& p) { p.stride = 8; }, 2},
        {[](ModelFilePrimitive& p) { p.materialNo = 1; }, 3},
        {[](ModelFilePrimitive& p) { p.topology = 4; }, 4},
        {[](ModelFilePrimitive& p) { p.vertexOffset = 16; }, 5},
        {[](ModelFilePrimitive& p) { p.layoutId = 0x77777000; }, 6},
        {[](ModelFilePrimitive& p) { p.drawMode = 1; }, 6},
    };
    ModelFilePrimitive p;
    p.stride = 16;
    p.indexCount = 3;
    p.bounds.push_back(smallBound(0, 1.0f));
    // The changes pile up in the one `p`, and each push_back stores a copy. Every primitive thus
    // differs from the one before it by a single field, which pins each expected group to that
    // field.
    for (const Step& s : steps) {
        s.change(p);
        f.primitives.push_back(p);
    }
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(f), &ok);
    ASSERT_TRUE(ok) << m->getError();
    for (uint32_t i = 0; i < steps.size(); ++i) EXPECT_EQ(m->getPrimitive(i).mStateGroup, steps[i].group) << i;
}

// The bound records still name joints 0 to 2 although no joint is left, and the load succeeds: the
// primitives do not ask to be sorted by their own centre. SortCentreJointPastTheJoints below
// covers the primitive that does.
TEST(ModelResourceRead, AModelWithoutJointsOrVertexData) {
    ModelFile f = smallModel();
    f.joints.clear();
    f.vertices.clear();
    // The indices still reach up to vertex 6. With a stride of 0 those vertices take up no bytes
    // and fit the empty vertex block; with 16 they would run past it.
    for (ModelFilePrimitive& p : f.primitives) p.stride = 0;
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(f), &ok);
    ASSERT_TRUE(ok) << m->getError();
    EXPECT_EQ(m->getJointNum(), 0u);
    // The box still spans -3 to 4, but without joints it plays no part in decoding positions: the
    // scale stays 1 and the corner zero.
    EXPECT_FLOAT_EQ(m->mVertexScale, 1.0f);
    EXPECT_EQ(m->mVertexOffset.x, 0.0f);
    EXPECT_EQ(m->mVertexOffset.y, 0.0f);
    for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(m->mJointNoTable[n], 255) << n;
    EXPECT_EQ(m->getVertexBuffer(), nullptr);
    EXPECT_NE(m->getIndexBuffer(), nullptr);
}

TEST(ModelResourceRead, TheVertexUpdateBlock) {
    ModelFile f = smallModel();
    addUpdateBlock(f);
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(f), &ok);
    ASSERT_TRUE(ok) << m->getError();
    EXPECT_TRUE(m->hasVertexUpdate());
    EXPECT_EQ(m->getUpdateTextureWidth(), 8);
    EXPECT_EQ(m->getUpdateTextureHeight(), 2);
    // The offset is in bytes, so 4 moves primitive 1 on by one position element.
    EXPECT_EQ(m->getPositionUpdateOffset(1), 4u);
    EXPECT_EQ(m->getNormalUpdateSize(), 36u);
    // 36 bytes / 12 bytes per element = 3.
    EXPECT_EQ(m->getNormalUpdateCount(), 3u);
    EXPECT_EQ(m->getPositionUpdateSize(), 32u);
    EXPECT_NE(m->getNormalUpdateStream(), nullptr);
    EXPECT_NE(m->getPositionUpdateStream(), nullptr);
}

// Parts number 0 belongs to primitives 0 and 1, and the first match wins. Number 77 gives the same
// 0, so the return value alone does not tell a caller whether the number exists.
TEST(ModelResourceRead, FindPrimitiveIndexAnswersZeroForAnUnknownNumber) {
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(smallModel()), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(m->findPrimitiveIndex(5), 2u);
    EXPECT_EQ(m->findPrimitiveIndex(0), 0u);
    EXPECT_EQ(m->findPrimitiveIndex(77), 0u);
}

// --- damaged files ----------------------------------------------------------------------------

struct BadModelCase {
    // Also the test's name in the suite, which GoogleTest requires to be unique and made of
    // letters, digits or underscores.
    const char* name;
    // Changes the description, then the bytes.
    std::function<void(ModelFile&)> describe;
    std::function<void(std::vector<uint8_t>&)> patch;
    // False for a wrong magic or version, which load turns down without setting an error text. The
    // other rows leave it out and expect a message.
    bool messageExpected = true;
};

class BadModelFiles : public ::testing::TestWithParam<BadModelCase> {};

// Each case starts from a model that loads, damages it through the description, the bytes or both,
// and then expects false and an empty resource.
TEST_P(BadModelFiles, AreRefusedAndNothingIsKept) {
    const BadModelCase& c = GetParam();
    ModelFile f = smallModel();
    // The block is added for every case, so rows that damage its offsets, sizes or streams have
    // something to act on.
    addUpdateBlock(f);
    {
        // The undamaged model is loaded first, so that a refusal further down can be put down to
        // the damage and not to the fixture.
        bool ok = false;
        ModelPtr good = loadModelBytes(datagen::buildModelFile(f), &ok);
        ASSERT_TRUE(ok) << "the undamaged file loads: " << good->getError();
    }
    // A nullptr row entry makes an empty std::function, and calling one would throw, hence the
    // tests before both calls.
    if (c.describe) c.describe(f);
    // `describe` runs before the writer, which then lays out a file around the bad value. `patch`
    // works on the finished bytes, for damage such as cut files or wrong offsets.
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    if (c.patch) c.patch(bytes);
    bool ok = true;
    ModelPtr m = loadModelBytes(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(m->getJointNum(), 0u);
    EXPECT_EQ(m->getPrimitiveNum(), 0u);
    EXPECT_EQ(m->getMaterialNum(), 0u);
    EXPECT_EQ(m->getPartsNum(), 0u);
    EXPECT_EQ(m->getVertexBuffer(), nullptr);
    EXPECT_EQ(m->getIndexBuffer(), nullptr);
    EXPECT_EQ(m->getNormalUpdateStream(), nullptr);
    EXPECT_FALSE(m->hasVertexUpdate());
    // Entry 7 is the root's number in smallModel; 255 shows that the joint-number table holds
    // nothing of the refused file either.
    EXPECT_EQ(m->mJointNoTable[7], 255);
    EXPECT_EQ(!m->getError().empty(), c.messageExpected) << m->getError();
}

using datagen::readModelWord;
using datagen::writeModelWord;
namespace mf = datagen::model_file;

// The range rows go past limits of 12 indices, 8 vertices, 128 vertex bytes and 32 position bytes.
// An index start of 10 ends at 13. Entry 7 belongs to primitive 2, so the value 4 plus base vertex
// 4 reaches vertex 8. Base vertex 6 plus index 2 also reaches 8. Vertex offset 96 plus three
// vertices of 16 bytes ends at 144. Update offset 20 ends at 20 + 7 * 4 = 48; without the base
// vertex it would end at exactly 32 and fit.
INSTANTIATE_TEST_SUITE_P(
    Table, BadModelFiles,
    ::testing::Values(
        BadModelCase{"WrongMagic", nullptr, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, false},
        BadModelCase{"Version209", [](ModelFile& f) { f.version = 209; }, nullptr, false},
        BadModelCase{"Version211", [](ModelFile& f) { f.version = 211; }, nullptr, false},
        BadModelCase{"ShortHeader", nullptr, [](std::vector<uint8_t>& b) { b.resize(100); }},
        BadModelCase{"NoBoundCount", nullptr, [](std::vector<uint8_t>& b) { b.resize(130); }},
        BadModelCase{"CutInTheJoints", nullptr,
                     [](std::vector<uint8_t>& b) { b.resize(readModelWord(b, mf::kJointOffset) + 40); }},
        BadModelCase{"CutInTheIndices", nullptr,
                     [](std::vector<uint8_t>& b) { b.resize(readModelWord(b, mf::kIndexOffset) + 3); }},
        BadModelCase{"CutInTheUpdateStreams", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }},
        BadModelCase{"OffsetsOutOfOrder", nullptr,
                     [](std::vector<uint8_t>& b) {
                         // Kept before it is overwritten, so that the two offsets trade places and
                         // the parts block claims to start after the materials.
                         const uint32_t parts = readModelWord(b, mf::kPartsOffset);
                         writeModelWord(b, mf::kPartsOffset, readModelWord(b, mf::kMaterialOffset));
                         writeModelWord(b, mf::kMaterialOffset, parts);
                     }},
        BadModelCase{"OverlappingBlocks", nullptr,
                     [](std::vector<uint8_t>& b) {
                         // The index block now starts 8 bytes into the 128-byte vertex block. The
                         // offsets still ascend, so comparing them with one another does not
                         // reveal this; the size of the vertex block has to be counted in.
                         writeModelWord(b, mf::kIndexOffset, readModelWord(b, mf::kVertexOffset) + 8);
                     }},
        BadModelCase{"JointsBeforeTheHeaderEnds", nullptr,
                     [](std::vector<uint8_t>& b) { writeModelWord(b, mf::kJointOffset, 0x40); }},
        BadModelCase{"UpdateBlockPastTheFile", nullptr,
                     [](std::vector<uint8_t>& b) { writeModelWord(b, mf::kUpdateOffset, uint32_t(b.size())); }},
        BadModelCase{"HugeBoundCount", nullptr,
                     [](std::vector<uint8_t>& b) { writeModelWord(b, mf::kBoundCount, 0x10000000); }},
        BadModelCase{"MoreThan255Joints",
                     [](ModelFile& f) {
                         // 256 is one more than the limit: indexes are stored in a byte and 255
                         // means none, which leaves 0 to 254 for joints.
                         f.joints.resize(256);
                         // Making every joint a root keeps the parents valid, so the count is what
                         // gets refused.
                         for (auto& j : f.joints) j.parent = 255;
                         f.jointTable[0] = 0;
                     },
                     nullptr},
        BadModelCase{"TableIndexPastTheJoints", [](ModelFile& f) {
                         // The three real joints get their proper entries, leaving number 200 as
                         // the bad one: it names index 3 where the indexes end at 2.
                         f.jointTable[7] = 0;
                         f.jointTable[3] = 1;
                         f.jointTable[9] = 2;
                         f.jointTable[200] = 3;
                     }, nullptr},
        BadModelCase{"ParentPastTheJoints", [](ModelFile& f) { f.joints[1].parent = 3; }, nullptr},
        BadModelCase{"MirrorPastTheJoints", [](ModelFile& f) { f.joints[2].symmetry = 7; }, nullptr},
        BadModelCase{"ParentCycle", [](ModelFile& f) { f.joints[0].parent = 2; }, nullptr},
        BadModelCase{"OwnParent", [](ModelFile& f) { f.joints[1].parent = 1; }, nullptr},
        BadModelCase{"MaterialPastTheList", [](ModelFile& f) { f.primitives[1].materialNo = 2; }, nullptr},
        BadModelCase{"PrimitivePartsNumber512", [](ModelFile& f) { f.primitives[0].partsNo = 512; }, nullptr},
        BadModelCase{"PartsRecordNumber512", [](ModelFile& f) { f.parts[1] = 600; }, nullptr},
        BadModelCase{"BoundRecordsPastB", nullptr,
                     [](std::vector<uint8_t>& b) {
                         // The last primitive claims two records where one is left.
                         const uint32_t prims = readModelWord(b, mf::kPrimitiveOffset);
                         // Steps over two 48-byte records to the third and sets its byte 0x25,
                         // mBoundNum. Primitive 2 starts at record 3, so two records would end at
                         // 5 while the file holds 4.
                         b[prims + 2 * 48 + 0x25] = 2;
                     }},
        BadModelCase{"PrimitiveWithoutABoundRecordToRead",
                     [](ModelFile& f) { f.primitives[2].bounds.clear(); }, nullptr},
        BadModelCase{"IndexRangePastTheIndices", [](ModelFile& f) { f.primitives[2].indexStart = 10; }, nullptr},
        BadModelCase{"VertexRangePastTheVertices", [](ModelFile& f) { f.indices[7] = 4; }, nullptr},
        BadModelCase{"BaseVertexPastTheVertices", [](ModelFile& f) { f.primitives[0].baseVertex = 6; }, nullptr},
        BadModelCase{"VertexOffsetPastTheVertices", [](ModelFile& f) { f.primitives[0].vertexOffset = 96; }, nullptr},
        BadModelCase{"UpdatePositionsPastTheStream", [](ModelFile& f) { f.update.offsets[2] = 20; }, nullptr},
        BadModelCase{"EmptyPrimitiveStartingPastTheVertices",
                     [](ModelFile& f) {
                         // With no indices the primitive reaches no vertex, so a check of reached
                         // vertices alone would pass. The start itself has to lie within the
                         // buffer, and 129 is one byte past the 128.
                         f.primitives[1].indexCount = 0;
                         f.primitives[1].vertexOffset = 129;
                     },
                     nullptr},
        BadModelCase{"EmptyPrimitiveStartingPastTheUpdatePositions",
                     [](ModelFile& f) {
                         // The same rule for the position-update stream: nothing is drawn, yet
                         // offset 33 lies past its 32 bytes.
                         f.primitives[1].indexCount = 0;
                         f.update.offsets[1] = 33;
                     },
                     nullptr},
        BadModelCase{"UpdateTextureWiderThan4096", [](ModelFile& f) { f.update.width = 4097; }, nullptr},
        BadModelCase{"UpdateTextureTallerThan4096", [](ModelFile& f) { f.update.height = 5000; }, nullptr},
        BadModelCase{"SortCentreJointPastTheJoints",
                     [](ModelFile& f) {
                         // The flag matters here: it makes the primitive depend on the joint in
                         // its first bound record, and index 3 is the first one past joints 0 to
                         // 2.
                         f.primitives[0].ownSortCentre = true;
                         f.primitives[0].bounds[0].joint = 3;
                     },
                     nullptr}),
    [](const ::testing::TestParamInfo<BadModelCase>& info) { return info.param.name; });

// Loads twice into the same object, which loadModelBytes cannot do as it makes a new model each
// time. The second load has to clear the old error text and leave no trace of the refused joints.
TEST(ModelResourceRead, ALoadAfterAFailedOneStartsClean) {
    ModelFile bad = smallModel();
    bad.joints[1].parent = 1;
    bool ok = true;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(bad), &ok);
    EXPECT_FALSE(ok);
    std::vector<uint8_t> bytes = datagen::buildModelFile(smallModel());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(m->load(&stream));
    EXPECT_TRUE(m->getError().empty());
    EXPECT_EQ(m->getJointNum(), 3u);
}

TEST(ModelResourceRead, CountsArePublishedAsProperties) {
    bool ok = false;
    ModelPtr m = loadModelBytes(datagen::buildModelFile(smallModel()), &ok);
    ASSERT_TRUE(ok);
    JxPropertyList list;
    m->registerProperties(&list);
    const std::pair<const char*, uint32_t> expected[] = {{"mJointNum", 3},  {"mPrimitiveNum", 3}, {"mPolygonNum", 4},
                                                         {"mVertexNum", 8}, {"mIndexNum", 12},    {"mMaterialNum", 2}};
    for (const auto& [name, value] : expected) {
        // The lookup goes by type and name together, so a count registered under another type
        // would come back as null here.
        JxProperty* p = list.findProperty(kJxPropU32, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->getU32(), value) << name;
        EXPECT_EQ(p->mAttr, 1) << name;
    }
    EXPECT_STREQ(m->getExtension(), "mod");
    EXPECT_EQ(m->getAttr() & cResource::kAttrNative, cResource::kAttrNative);
}

// Builds joints without a file. Numbers equal indexes, so entry 3 gives 3 and entry 4, the first
// number past the four joints, gives none.
TEST(ModelResourceRead, JointCountStandIn) {
    rModel* m = new rModel;
    m->setJointCount(4);
    EXPECT_EQ(m->getJointNum(), 4u);
    EXPECT_EQ(m->mJointNoTable[3], 3);
    EXPECT_EQ(m->mJointNoTable[4], 255);
    EXPECT_EQ(m->getJointMatrix(3).m[0][0], 1.0f);
    EXPECT_EQ(m->getJointInfo(2).mParent, 255);
    m->release();
}

// --- the default models through the resource system -------------------------------------------

class DefaultModels : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take for
    // granted that data, systems and shaders are there. The shaders supply the null material and
    // the layout handles that the tests compare with.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&datagen::generateModelData})) << error;
        ASSERT_TRUE(mEngine.startSystems(32, 32, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
    }
    // GoogleTest calls this after a failed SetUp as well, so stop() may run when just some of the
    // start steps were done.
    void TearDown() override { mEngine.stop(); }

    // Returns a model that the caller has to release, or null when the system has none for the
    // path. An unloaded resource is reported but still returned. The downcast rests on asking for
    // rModel's own type.
    rModel* get(const char* path) {
        cResource* r = mEngine.resources().getResource(&rModel::DTI, path, 1);
        if (!r) return nullptr;
        EXPECT_TRUE(r->isLoaded()) << path;
        return static_cast<rModel*>(r);
    }

    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(DefaultModels, TheFigure) {
    namespace fig = datagen::figure;
    rModel* m = get(datagen::kFigureModelPath);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getJointNum(), fig::kJointCount);
    EXPECT_EQ(m->getPartsNum(), fig::kPartCount);
    EXPECT_EQ(m->getMaterialNum(), fig::kMaterialCount);
    EXPECT_FALSE(m->hasVertexUpdate());
    for (uint32_t j = 0; j < fig::kJointCount; ++j) {
        EXPECT_EQ(m->getJointInfo(j).mNo, fig::kJoints[j].no);
        EXPECT_EQ(m->getJointInfo(j).mParent, fig::kJoints[j].parent);
        EXPECT_EQ(m->getJointInfo(j).mSymmetry, fig::kJoints[j].symmetry);
        EXPECT_EQ(m->mJointNoTable[fig::kJoints[j].no], j);
        // Inverse bind x world bind is the identity: the world bind is the product of the
        // local binds up the chain.
        JxMatrix44 world = m->getLocalBindMatrix(j);
        // Walks from the joint to the root, multiplying each parent on the right: for a chain 2,
        // 1, 0 the result is L2 x L1 x L0, the order for row vectors with the translation in row
        // 3.
        for (uint8_t k = fig::kJoints[j].parent; k != fig::kNone; k = fig::kJoints[k].parent) {
            // Starts at zero because the loops add into it, and is a separate matrix because
            // `world` is still being read while the product forms.
            JxMatrix44 next{};
            const JxMatrix44& p = m->getLocalBindMatrix(k);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < 4; ++i) next.m[r][c] += world.m[r][i] * p.m[i][c];
            world = next;
        }
        const JxMatrix44& inv = m->getJointMatrix(j);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float s = 0.0f;
                for (int i = 0; i < 4; ++i) s += inv.m[r][i] * world.m[i][c];
                // The tolerance leaves room for the float rounding that builds up along the chain
                // of products.
                EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-4f) << j;
            }
        }
    }
    // Materials by name from figure.mrl, none of them the null material.
    for (uint32_t i = 0; i < fig::kMaterialCount; ++i) {
        EXPECT_STREQ(m->getMaterialName(i), fig::kMaterials[i]);
        ASSERT_NE(m->getMaterial(i), nullptr);
        EXPECT_NE(m->getMaterial(i), static_cast<nDraw::Material*>(mEngine.shaders().getNullMaterial())) << i;
        // The model's list holds the material resource's own objects, found by name, so the
        // pointers themselves must match.
        EXPECT_EQ(m->getMaterial(i), m->getMaterialResource()->findMaterial(fig::kMaterials[i]));
    }
    // One, two and four weights; three detail levels; one primitive sorted by its own centre
    // (the hair, with two bound records, on the head's joint).
    uint32_t weightCodes = 0, lods = 0, ownCentre = 0;
    std::vector<bool> partSeen(fig::kPartCount, false);
    for (uint32_t i = 0; i < m->getPrimitiveNum(); ++i) {
        const rModel::Primitive& p = m->getPrimitive(i);
        // Collects the codes as a bit set. Codes 1, 2 and 3 give 2 + 4 + 8 = 14, and the
        // comparison below fails on a missing code as well as on an unexpected one.
        weightCodes |= 1u << p.getWeightCode();
        lods |= p.getLODMask();
        // Uses the parts number as an index, so the figure's numbers have to stay below
        // kPartCount.
        partSeen[p.getPartsNo()] = true;
        if (p.sortsByOwnCentre()) {
            ++ownCentre;
            EXPECT_EQ(p.mBoundNum, 2);
            // Of the hair's two records this is the first, the one drawing reads.
            EXPECT_EQ(m->getPrimitiveBound(i).mJoint, fig::kHairJoint);
            EXPECT_EQ(p.getPartsNo(), uint32_t(fig::kPartHair));
        }
    }
    EXPECT_EQ(weightCodes, (1u << 1) | (1u << 2) | (1u << 3));
    EXPECT_EQ(lods, 7u);
    EXPECT_EQ(ownCentre, 1u);
    for (uint32_t p = 0; p < fig::kPartCount; ++p) EXPECT_TRUE(partSeen[p]) << p;
    // Every vertex lies inside the model box once scaled back.
    EXPECT_GT(m->mVertexScale, 150.0f);
    EXPECT_LT(m->getBoxMin().y, 1.0f);
    m->release();
}

TEST_F(DefaultModels, TheVertexBufferHoldsTheFilesBytes) {
    rModel* m = get(datagen::kCrateModelPath);
    ASSERT_NE(m, nullptr);
    // The expected bytes are built anew from the crate's description, so the comparison depends on
    // the writer giving the same file for the same description.
    const std::vector<uint8_t> file = datagen::buildModelFile(datagen::crateModelFile());
    ASSERT_NE(m->getVertexBuffer(), nullptr);
    const void* memory = m->getVertexBuffer()->lock(nDraw::kLockDiscard);
    ASSERT_NE(memory, nullptr);
    const uint32_t at = readModelWord(file, mf::kVertexOffset);
    // A byte-for-byte match means that load hands the vertices over as stored, with no decoding or
    // conversion on the way.
    EXPECT_EQ(std::memcmp(memory, file.data() + at, m->getVertexDataSize()), 0);
    m->getVertexBuffer()->unlock();
    // No joints: stored vertices are plain model space.
    EXPECT_EQ(m->getJointNum(), 0u);
    EXPECT_FLOAT_EQ(m->mVertexScale, 1.0f);
    // Three detail levels, inside and outside materials (cull front and back).
    uint32_t lods = 0;
    for (uint32_t i = 0; i < m->getPrimitiveNum(); ++i) lods |= m->getPrimitive(i).getLODMask();
    EXPECT_EQ(lods, 7u);
    ASSERT_EQ(m->getMaterialNum(), 2u);
    EXPECT_NE(m->getMaterial(0), m->getMaterial(1));
    // The lit-mesh layout resolves against the loaded shader data.
    EXPECT_NE(m->getPrimitive(0).mVertexLayout, 0u);
    m->release();
}

TEST_F(DefaultModels, TheUpdateFigureAndTheSky) {
    rModel* vu = get(datagen::kFigureUpdateModelPath);
    ASSERT_NE(vu, nullptr);
    EXPECT_TRUE(vu->hasVertexUpdate());
    EXPECT_EQ(vu->getUpdateTextureWidth(), 64);
    // The update texture needs room for one texel per vertex: at a width of 64, for instance, 65
    // vertices take two rows.
    EXPECT_GE(uint32_t(vu->getUpdateTextureWidth()) * vu->getUpdateTextureHeight(), vu->getVertexNum());
    // One 4-byte position element per vertex, and on the next line one 12-byte normal element per
    // polygon.
    EXPECT_EQ(vu->getPositionUpdateSize(), 4 * vu->getVertexNum());
    EXPECT_EQ(vu->getNormalUpdateCount(), vu->getPolygonNum());
    rModel* sky = get(datagen::kSkyModelPath);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getJointNum(), 0u);
    EXPECT_EQ(sky->getPrimitiveNum(), 1u);
    EXPECT_NE(sky->getMaterial(0), static_cast<nDraw::Material*>(mEngine.shaders().getNullMaterial()));
    vu->release();
    sky->release();
}

TEST_F(DefaultModels, AMaterialTheListDoesNotHoldIsTheNullMaterial) {
    // A model file of its own under a path with no material file.
    ModelFile f = smallModel();
    std::vector<uint8_t> bytes = datagen::buildModelFile(f);
    rModel* m = new rModel;
    // The path has to be set before completeLoad, which looks for the material resource under the
    // same path. Both load steps are called by hand because this model does not come from the
    // resource system.
    m->setPath("model\\nothing");
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(m->load(&stream));
    {
        datagen::test::StderrCapture quiet(::testing::TempDir() + "model_null_material.txt");
        // A missing material resource does not fail the step: completeLoad returns true and fills
        // the list with the null material, so drawing code still finds an entry for each name.
        ASSERT_TRUE(m->completeLoad());
    }
    EXPECT_EQ(m->getMaterialResource(), nullptr);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(m->getMaterial(i), static_cast<nDraw::Material*>(mEngine.shaders().getNullMaterial()));
    // Resolved layouts: the file's identifier names no entry here.
    EXPECT_EQ(m->getPrimitive(0).mVertexLayout, 0u);
    m->release();
}

}  // namespace
