/*
 * Writes shader blobs with ShaderBlobWriter, parses them back, damages them one field at a time,
 * and then runs registered vertex and pixel programs directly on hand-filled registers, without a
 * device. The blob tests share one sample writer whose constant order they rely on, because the
 * damage is done at byte offsets worked out from the intact blob. The program tests put constants
 * and samplers in a Registers object, hand its ProgramContext to run or shade, and compare the
 * result with hand-worked values, with a scalar reference, or with a second program that must
 * agree bit for bit. Pixel tests go through SpanFixture, which owns the varyings that a span
 * points to.
 */
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_line_programs.h"
#include "os/gpu/gpu_particle_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_trail_programs.h"

namespace gpu {
namespace {

// ---------------------------------------------------------------------------------------------
// Blob helpers.

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    // memcpy reads the word at an offset of any alignment, in the byte order of the host. There is
    // no range check, so at + 4 must not exceed the size of the vector.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Overwrites four bytes in place and leaves the size alone, so offsets computed before the
    // call stay valid after it.
    std::memcpy(b.data() + at, &v, 4);
}
void setU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    // The two-byte form is for the packed halves of a record, such as a register set and the
    // register index beside it; a four-byte write there would also change the neighbouring field.
    std::memcpy(b.data() + at, &v, 2);
}
void pushU32(std::vector<uint8_t>& b, uint32_t v) {
    // The vector grows first and the word then goes to the new size minus 4, which is the old end.
    // With 8 bytes before the call, the word lands at offset 8 and the size becomes 12.
    b.resize(b.size() + 4);
    setU32(b, b.size() - 4, v);
}

// Byte offset of the comment token whose four-character code is tag.
size_t findComment(const std::vector<uint8_t>& b, uint32_t tag) {
    // The walk starts behind the 4-byte version token and steps from comment to comment, so it
    // finds a tag only among the comments that stand before the first other token. Bits 16 to 30
    // of a comment token count the dwords that follow it, tag included: a count of 3 moves pos by
    // 4 + 3 * 4 = 16 bytes. The loop condition keeps both the token and its tag inside the vector
    // before they are read.
    size_t pos = 4;
    while (pos + 8 <= b.size()) {
        uint32_t token = u32At(b, pos);
        if ((token & 0xFFFF) != kCommentOpcode) break;
        if (u32At(b, pos + 4) == tag) return pos;
        pos += 4 + ((token >> 16) & 0x7FFF) * 4;
    }
    // The failure is recorded without stopping the test, and the caller goes on with offset 0,
    // which is the place of the version token. Later failures in the same test may merely follow
    // from this one.
    ADD_FAILURE() << "comment not found";
    return 0;
}
// First byte of the constant table data (after "CTAB").
size_t tableStart(const std::vector<uint8_t>& b) {
    // Skips two dwords, the comment token and the tag. Offsets stored inside the table count from
    // this point, so a test adds them to this value to reach a record.
    return findComment(b, kConstantTableTag) + 8;
}

// A structure of a three-float and a four-float vector: 3 + 4 = 7 columns, 28 bytes, in registers
// c10 and c11. It is the one constant here whose type has members, so the member records and the
// nesting checks of the parser are tested through it.
ConstantDesc structConstant() {
    ConstantDesc c;
    c.name = "Light";
    c.registerSet = RegisterSet::Float4;
    c.registerIndex = 10;
    c.registerCount = 2;
    c.type.cls = ParameterClass::Struct;
    c.type.type = ParameterType::Void;
    c.type.rows = 1;
    c.type.columns = 7;
    c.type.elements = 1;
    ConstantType position;
    position.cls = ParameterClass::Vector;
    position.type = ParameterType::Float;
    position.columns = 3;
    ConstantType colour = position;
    colour.columns = 4;
    c.type.members = {{"position", position}, {"colour", colour}};
    return c;
}

// The order of the addConstant calls matters. The malformed-blob test takes record 0 to be
// WorldViewProj, overwrites the name of record 1, and takes record 6 to be this structure, so a
// new constant belongs at the end or those offsets must change too. The float constants occupy
// c0-c3, c4, c10-c11 and c20-c31 without overlap, which gives the register queries one clear
// answer for each register.
ShaderBlobWriter fullWriter() {
    ShaderBlobWriter w(ShaderStage::Vertex, "TransformVS");
    w.setCreator("test creator").setFlags(0x20000);
    w.addConstant(floatConstant("WorldViewProj", 0, 4, 4));
    ConstantDesc tint = floatConstant("Tint", 4, 1, 4);
    // Defaults are stored as raw 32-bit words, so these are the bit patterns of the floats 1.0,
    // 0.5, 0 and 1.0. One float4 needs exactly four words.
    tint.defaultValue = {0x3F800000, 0x3F000000, 0, 0x3F800000};
    w.addConstant(tint);
    w.addConstant(floatConstant("Bones", 20, 4, 4, 3));  // 3 matrices: c20-c31
    ConstantDesc loops;
    loops.name = "Loops";
    loops.registerSet = RegisterSet::Int4;
    loops.registerIndex = 2;
    loops.type = {ParameterClass::Vector, ParameterType::Int, 1, 4, 1, {}};
    w.addConstant(loops);
    ConstantDesc flag;
    flag.name = "UseFog";
    flag.registerSet = RegisterSet::Bool;
    flag.registerIndex = 15;
    flag.type = {ParameterClass::Scalar, ParameterType::Bool, 1, 1, 1, {}};
    // A bool default also takes one whole 32-bit word, not one byte.
    flag.defaultValue = {1};
    w.addConstant(flag);
    w.addConstant(samplerConstant("HeightMap", 3));
    w.addConstant(structConstant());
    return w;
}

// EXPECT is used because the ASSERT macros of GoogleTest return without a value and cannot stand
// in a function that returns one. After a failed build the caller still gets a vector, so a test
// that indexes into it should check that it is not empty.
std::vector<uint8_t> build(const ShaderBlobWriter& w) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(w.build(out, &error)) << error;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Round trip.

TEST(ShaderBlob, WriteThenParseKeepsEveryTableField) {
    const ShaderBlobWriter w = fullWriter();
    std::vector<uint8_t> blob = build(w);
    ASSERT_FALSE(blob.empty());
    // The high half 0xFFFE marks a vertex shader, and the low half holds major 3 and minor 0 in a
    // byte each.
    EXPECT_EQ(u32At(blob, 0), 0xFFFE0300u);
    EXPECT_EQ(u32At(blob, blob.size() - 4), kShaderEndToken);

    ShaderBlob parsed;
    std::string error;
    ASSERT_TRUE(parseShaderBlob(blob, parsed, &error)) << error;
    EXPECT_EQ(parsed.stage, ShaderStage::Vertex);
    EXPECT_EQ(parsed.majorVersion, 3);
    EXPECT_EQ(parsed.minorVersion, 0);
    EXPECT_EQ(parsed.programName, "TransformVS");
    EXPECT_EQ(parsed.byteSize, blob.size());
    const ConstantTable& t = parsed.constants;
    EXPECT_EQ(t.creator(), "test creator");
    EXPECT_EQ(t.target(), "vs_3_0");
    EXPECT_EQ(t.version(), 0xFFFE0300u);
    EXPECT_EQ(t.flags(), 0x20000u);
    // A fatal check, because the loop below indexes both lists with the same i and would run past
    // the shorter one if the sizes differed.
    ASSERT_EQ(t.size(), w.constants().size());
    for (size_t i = 0; i < t.size(); ++i) {
        ConstantDesc expected = w.constants()[i];
        // A parsed constant carries the byte size of its type. The expected copy gets the same
        // value from constantTypeBytes, so that whole descriptions can be compared with one
        // equality instead of field by field.
        expected.bytes = uint32_t(constantTypeBytes(expected.type));
        EXPECT_EQ(t.constants()[i], expected) << expected.name;
    }

    // Sizes and registers as declared.
    const ConstantDesc* bones = t.findByName("Bones");
    ASSERT_NE(bones, nullptr);
    // Bones is an array of three 4 x 4 float matrices: 16 floats of 4 bytes make 64 bytes each,
    // 192 in total, and four registers each make 12.
    EXPECT_EQ(bones->bytes, 3u * 64);
    EXPECT_EQ(bones->registerCount, 12);
    EXPECT_EQ(t.findByName("Light")->bytes, 28u);
    ASSERT_EQ(t.findByName("Light")->type.members.size(), 2u);
    EXPECT_EQ(t.findByName("Light")->type.members[1].name, "colour");
    EXPECT_EQ(t.findByName("Tint")->defaultValue,
              (std::vector<uint32_t>{0x3F800000, 0x3F000000, 0, 0x3F800000}));
    // A constant written without a default must come back with an empty list, not with a list of
    // zeros, so that "no default" and "default of zero" stay different.
    EXPECT_TRUE(t.findByName("WorldViewProj")->defaultValue.empty());
}

TEST(ShaderBlob, TableQueries) {
    ShaderBlob parsed;
    ASSERT_TRUE(parseShaderBlob(build(fullWriter()), parsed));
    const ConstantTable& t = parsed.constants;
    EXPECT_EQ(t.findByName("worldviewproj"), nullptr);  // names are case-sensitive
    EXPECT_EQ(t.findByName("Missing"), nullptr);
    // A register lookup finds the constant whose range covers the register, not just one that
    // starts there: c3 is the last row of WorldViewProj (c0-c3), c4 is Tint, and c31 is the last
    // of the twelve registers from c20. c32 is one past the end and finds nothing.
    EXPECT_EQ(t.findByRegister(RegisterSet::Float4, 3)->name, "WorldViewProj");
    EXPECT_EQ(t.findByRegister(RegisterSet::Float4, 4)->name, "Tint");
    EXPECT_EQ(t.findByRegister(RegisterSet::Float4, 31)->name, "Bones");
    EXPECT_EQ(t.findByRegister(RegisterSet::Float4, 32), nullptr);
    EXPECT_EQ(t.findByRegister(RegisterSet::Int4, 2)->name, "Loops");
    EXPECT_EQ(t.findByRegister(RegisterSet::Bool, 15)->name, "UseFog");
    // Each register set has its own numbering. Register 2 is taken in the Int4 set by Loops, yet
    // Bool register 2 is free.
    EXPECT_EQ(t.findByRegister(RegisterSet::Bool, 2), nullptr);
    EXPECT_EQ(t.samplerIndex("HeightMap"), 3);
    EXPECT_EQ(t.samplerIndex("Tint"), -1);  // not a sampler
    EXPECT_EQ(t.samplerIndex("Missing"), -1);
}

TEST(ShaderBlob, VersionsAndStagesRoundTrip) {
    struct Case {
        ShaderStage stage;
        uint8_t major, minor;
        uint32_t token;
        const char* target;
    };
    // The token is 0xFFFE or 0xFFFF for the stage in the high half, then the major and the minor
    // version in one byte each, so vertex 2.1 is 0xFFFE0201. The target text is derived from the
    // version, as the writer is given none here, and a minor version of 1 is spelled "x": vs_2_x.
    const Case cases[] = {
        {ShaderStage::Vertex, 2, 0, 0xFFFE0200, "vs_2_0"},
        {ShaderStage::Vertex, 2, 1, 0xFFFE0201, "vs_2_x"},
        {ShaderStage::Vertex, 3, 0, 0xFFFE0300, "vs_3_0"},
        {ShaderStage::Pixel, 2, 0, 0xFFFF0200, "ps_2_0"},
        {ShaderStage::Pixel, 2, 1, 0xFFFF0201, "ps_2_x"},
        {ShaderStage::Pixel, 3, 0, 0xFFFF0300, "ps_3_0"},
    };
    for (const Case& c : cases) {
        ShaderBlobWriter w(c.stage, "Some.Program_1");
        // The constant is needed for the target check below: a writer without constants writes no
        // table, and the target text is kept in the table.
        w.setVersion(c.major, c.minor).addConstant(samplerConstant("S", 1));
        ShaderBlob parsed;
        std::string error;
        ASSERT_TRUE(parseShaderBlob(build(w), parsed, &error)) << c.target << ": " << error;
        EXPECT_EQ(parsed.stage, c.stage);
        EXPECT_EQ(parsed.versionToken, c.token);
        EXPECT_EQ(parsed.constants.target(), c.target);
        EXPECT_EQ(parsed.programName, "Some.Program_1");
    }
}

TEST(ShaderBlob, NoConstantsGivesEmptyTableAndTrailingBytesAreIgnored) {
    std::vector<uint8_t> blob = build(ShaderBlobWriter(ShaderStage::Pixel, "VertexColourPS"));
    const size_t size = blob.size();
    // Five extra bytes, not a whole number of dwords, show that the parser stops at the end token
    // and does not look at the length of what follows. byteSize must then be the size before the
    // insertion.
    blob.insert(blob.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    ShaderBlob parsed;
    ASSERT_TRUE(parseShaderBlob(blob, parsed));
    EXPECT_TRUE(parsed.constants.empty());
    EXPECT_EQ(parsed.byteSize, size);
}

TEST(ShaderBlob, InstructionsAndForeignCommentsAreSkipped) {
    std::vector<uint8_t> good = build(fullWriter());
    // Just the version token is copied. The foreign tokens go in behind it, and the rest of the
    // good blob, with its name, table and end token, is appended after them, so the parser has to
    // get past a comment and an instruction to reach either one.
    std::vector<uint8_t> blob(good.begin(), good.begin() + 4);
    // The count 2 covers the tag and the one data word after it. That data word is all ones, which
    // must be skipped as data and never read as a token.
    pushU32(blob, commentToken(2));  // someone else's comment
    pushU32(blob, makeFourCc('X', 'Y', 'Z', 'W'));
    pushU32(blob, 0xFFFFFFFF);
    // Bits 24 to 27 of the instruction token give the number of argument tokens, here 2. The
    // parser has to step over both of them to meet the next comment at its true start.
    pushU32(blob, 0x0200001F);  // an instruction with two argument tokens
    pushU32(blob, 0x80000000);
    pushU32(blob, 0x900F0000);
    blob.insert(blob.end(), good.begin() + 4, good.end());
    ShaderBlob parsed;
    std::string error;
    ASSERT_TRUE(parseShaderBlob(blob, parsed, &error)) << error;
    EXPECT_EQ(parsed.constants.size(), fullWriter().constants().size());
    // Unlike trailing bytes, the inserted tokens lie before the end token and therefore count
    // towards byteSize.
    EXPECT_EQ(parsed.byteSize, blob.size());
}

TEST(ShaderBlob, WriterRefusesWhatCouldNotLoad) {
    struct Case {
        const char* what;
        std::function<void(ShaderBlobWriter&)> change;
    };
    // Each case breaks one rule on a writer that is otherwise fine. A 4 x 4 matrix at c221 would
    // need c221 to c224, one more than the 224 float registers (c0-c223) of pixel shader 3.0, and
    // sampler 16 is one past the last sampler, 15.
    const Case cases[] = {
        {"register beyond the pixel file",
         [](ShaderBlobWriter& w) { w.addConstant(floatConstant("Big", 221, 4, 4)); }},
        {"sampler 16", [](ShaderBlobWriter& w) { w.addConstant(samplerConstant("S", 16)); }},
        {"default of the wrong size",
         [](ShaderBlobWriter& w) {
             ConstantDesc c = floatConstant("C", 0, 1, 4);
             // A float vector of one row and four columns needs four default words, and two are
             // given.
             c.defaultValue = {1, 2};
             w.addConstant(c);
         }},
        {"two constants of one name",
         [](ShaderBlobWriter& w) {
             w.addConstant(floatConstant("C", 0, 1, 4));
             // The registers differ (c0 and c1), so the shared name is the one thing left to
             // refuse.
             w.addConstant(floatConstant("C", 1, 1, 4));
         }},
        {"name with a space",
         [](ShaderBlobWriter& w) { w.addConstant(floatConstant("A B", 0, 1, 4)); }},
        {"matrix of five rows",
         [](ShaderBlobWriter& w) { w.addConstant(floatConstant("M", 0, 5, 4)); }},
        {"version 1.1", [](ShaderBlobWriter& w) { w.setVersion(1, 1); }},
    };
    for (const Case& c : cases) {
        ShaderBlobWriter w(ShaderStage::Pixel, "TexturedPS");
        c.change(w);
        // The vector starts with three bytes in it so that the check for an empty result proves
        // that a failed build clears its output, and does not leave old contents that could be
        // taken for a blob.
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(w.build(out, &error)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    for (const char* name :
         {"", "has space", "sixty-four-characters-long-name-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
        std::vector<uint8_t> out;
        // These names must be refused by build, not by the constructor, which has no way to return
        // an error. The error argument is left out here, so build also has to cope without one.
        EXPECT_FALSE(ShaderBlobWriter(ShaderStage::Pixel, name).build(out)) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed blobs.

TEST(ShaderBlobMalformed, EveryTruncationIsRejected) {
    const std::vector<uint8_t> blob = build(fullWriter());
    // Tries each length from 0 to one byte short of the full blob. The end token is the last
    // dword, so even the longest cut loses part of it, and no prefix may pass for a complete
    // shader. The short cuts end inside the version token, the name or the table, where a parser
    // that reads before it checks would leave the buffer.
    for (size_t n = 0; n < blob.size(); ++n) {
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + n);
        ShaderBlob parsed;
        std::string error;
        EXPECT_FALSE(parseShaderBlob(cut, parsed, &error)) << n << " bytes";
        EXPECT_NE(error.find("shader blob:"), std::string::npos) << n;
    }
}

// Each case changes one thing in a fresh copy of a good blob and names a piece of the error text
// it must cause. Checking the text matters: a blob refused for another reason would otherwise hide
// that the intended check no longer works.
TEST(ShaderBlobMalformed, EachBadFieldIsRejectedWithItsReason) {
    const std::vector<uint8_t> good = build(fullWriter());
    const size_t ctab = tableStart(good);
    const size_t ctabComment = ctab - 8;
    const size_t nameComment = findComment(good, kProgramNameTag);
    // The high half of the comment token counts dwords including the tag. Taking 1 off and
    // multiplying by 4 gives the bytes of table data: a count of 11 means 40 bytes. Offsets at or
    // beyond this value lie outside the table.
    const uint32_t ctabBytes = ((u32At(good, ctabComment) >> 16) - 1) * 4;
    // The table header is 28 bytes long and the constant records follow it, 20 bytes each. Within
    // a record the name offset is at 0, the register set at 4, the register index at 6, the
    // register count at 8, the type offset at 12 and the default offset at 16.
    const size_t info0 = ctab + 28;           // constant 0: WorldViewProj
    const size_t info6 = ctab + 28 + 6 * 20;  // constant 6: the structure
    // Taken from the good blob before anything is changed. It is an offset inside the table, so
    // ctab is added to it before use. In a type record the class is at 0, the type at 2, the rows
    // at 4, the member count at 10 and the member offset at 12.
    const uint32_t structType = u32At(good, info6 + 12);

    struct Case {
        const char* what;
        const char* reason;  // part of the error text
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // The bad values sit close to a limit where they can. Starting the records at ctabBytes - 120
    // leaves room for six where seven are declared. Register index 253 with four registers ends at
    // 256, one past c255. A member offset of ctabBytes - 8 holds one 8-byte member record where
    // the structure has two. The lambdas capture offsets of the good blob, so they must run on an
    // unchanged copy of it.
    const Case cases[] = {
        {"vertex 4.0", "version token", [](auto& b) { setU32(b, 0, 0xFFFE0400); }},
        {"pixel 1.4", "version token", [](auto& b) { setU32(b, 0, 0xFFFF0104); }},
        {"pixel 3.1", "version token", [](auto& b) { setU32(b, 0, 0xFFFF0301); }},
        {"not a shader", "version token", [](auto& b) { setU32(b, 0, 0x12340300); }},
        {"comment past the end", "runs past the end",
         [&](auto& b) { setU32(b, ctabComment, commentToken(0x7FFF)); }},
        {"instruction past the end", "runs past the end",
         [&](auto& b) {
             // The end token is replaced by an instruction whose bits 24 to 27 ask for 15 argument
             // tokens. Nothing follows it, so stepping over the arguments would leave the blob.
             b.resize(b.size() - 4);
             pushU32(b, 0x0F00001F);
         }},
        {"end token missing", "no end token", [](auto& b) { b.resize(b.size() - 4); }},
        {"end token replaced by zeros", "no end token",
         [](auto& b) { setU32(b, b.size() - 4, 0); }},
        {"stray high bit", "not an instruction",
         [](auto& b) { setU32(b, b.size() - 4, 0x8000FFFF); }},
        {"program name removed", "no program name",
         [&](auto& b) { setU32(b, nameComment + 4, makeFourCc('N', 'O', 'N', 'E')); }},
        {"program name empty", "program name", [&](auto& b) { b[nameComment + 8] = 0; }},
        {"program name unterminated", "terminating NUL",
         [&](auto& b) {
             // Fills the name's comment right up to the next one, padding included, so that no
             // zero byte is left within it. This relies on the table comment standing directly
             // behind the name comment.
             for (size_t i = nameComment + 8; i < ctabComment; ++i) b[i] = 'A';
         }},
        {"program name with a control character", "program name",
         [&](auto& b) { b[nameComment + 9] = 0x07; }},
        {"two tables", "second constant table",
         [&](auto& b) {
             // Copies the stretch from the table comment to the end token and inserts the copy
             // before that token. The copy is taken into its own vector first, because inserting a
             // vector's own range into itself is not allowed.
             std::vector<uint8_t> table(b.begin() + ctabComment, b.end() - 4);
             b.insert(b.end() - 4, table.begin(), table.end());
         }},
        {"two program names", "second program name",
         [&](auto& b) {
             // Uses the same trick with the name comment, which ends where the table comment
             // begins.
             std::vector<uint8_t> name(b.begin() + nameComment, b.begin() + ctabComment);
             b.insert(b.end() - 4, name.begin(), name.end());
         }},
        {"table shorter than its header", "shorter than its 28-byte header",
         [&](auto& b) {
             // Builds a new tail behind the name. The comment holds three dwords, the tag and two
             // more, so the table has 8 bytes where its header alone takes 28. The header size
             // field itself says 28, so the length of the comment is what must be found too small.
             std::vector<uint8_t> blob(b.begin(), b.begin() + ctabComment);
             pushU32(blob, commentToken(3));
             pushU32(blob, kConstantTableTag);
             pushU32(blob, 28);
             pushU32(blob, 0);
             pushU32(blob, kShaderEndToken);
             b = blob;
         }},
        {"header size", "header size", [&](auto& b) { setU32(b, ctab, 32); }},
        {"creator offset", "creator offset", [&](auto& b) { setU32(b, ctab + 4, ctabBytes); }},
        {"table version", "differs from the version token",
         [&](auto& b) { setU32(b, ctab + 8, 0xFFFF0300); }},
        {"constant count", "constant records", [&](auto& b) { setU32(b, ctab + 12, 5000); }},
        {"constant-info offset", "constant records",
         [&](auto& b) { setU32(b, ctab + 16, ctabBytes - 20 * 6); }},
        {"target offset", "target offset", [&](auto& b) { setU32(b, ctab + 24, 0xFFFFFFF0u); }},
        {"name offset", "constant name offset", [&](auto& b) { setU32(b, info0, ctabBytes); }},
        {"name unterminated", "no terminating NUL",
         [&](auto& b) {
             // Points the name at the last dword of the table and fills it with four letters. A
             // search for the end of the string then reaches the end of the table without finding
             // a zero, and must stop there.
             setU32(b, info0, ctabBytes - 4);
             setU32(b, ctab + ctabBytes - 4, 0x41414141);
         }},
        {"name empty", "is empty",
         [&](auto& b) {
             // The same place filled with zeros gives a string that ends at once, so the offset is
             // good and the name is empty.
             setU32(b, info0, ctabBytes - 4);
             setU32(b, ctab + ctabBytes - 4, 0);
         }},
        {"register set", "register set", [&](auto& b) { setU16(b, info0 + 4, 4); }},
        {"register range", "outside the register file",
         [&](auto& b) { setU16(b, info0 + 6, 253); }},
        {"register count 0", "outside the register file",
         [&](auto& b) { setU16(b, info0 + 8, 0); }},
        {"type offset", "type record", [&](auto& b) { setU32(b, info0 + 12, ctabBytes - 8); }},
        {"type class", "class", [&](auto& b) { setU16(b, ctab + u32At(b, info0 + 12), 6); }},
        {"type type", "has type", [&](auto& b) { setU16(b, ctab + u32At(b, info0 + 12) + 2, 20); }},
        {"matrix rows", "bad type or shape",
         [&](auto& b) { setU16(b, ctab + u32At(b, info0 + 12) + 4, 0); }},
        {"default offset", "default value",
         [&](auto& b) { setU32(b, info0 + 16, ctabBytes - 60); }},
        {"member offset", "members of the type",
         [&](auto& b) { setU32(b, ctab + structType + 12, ctabBytes - 8); }},
        {"member count", "members of the type",
         [&](auto& b) { setU16(b, ctab + structType + 10, 0xFFFF); }},
        {"structure that contains itself", "deeper",
         [&](auto& b) { setU32(b, ctab + u32At(b, ctab + structType + 12) + 4, structType); }},
        {"duplicate name", "appears twice",
         [&](auto& b) { setU32(b, info0 + 20, u32At(b, info0)); }},
    };
    ShaderBlob parsed;
    // The undamaged blob must parse first. Without this check the refusals below could have a
    // cause in the sample itself and would prove nothing about the single change.
    ASSERT_TRUE(parseShaderBlob(good, parsed));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.change(bad);
        std::string error;
        EXPECT_FALSE(parseShaderBlob(bad, parsed, &error)) << c.what;
        // The self-containing structure is made by pointing the type of its first member back at
        // the structure's own record. Each offset in it is valid, so a limit on the nesting depth
        // is what has to end the walk. The duplicate name is made by giving record 1 the name
        // offset of record 0.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ShaderBlobMalformed, UnknownProgramOrWrongStageIsNotCreated) {
    struct Case {
        ShaderStage stage;
        const char* name;
    };
    const Case cases[] = {{ShaderStage::Pixel, "NoSuchProgram"},
                          {ShaderStage::Vertex, "TexturedPS"},  // a pixel program in a vertex blob
                          {ShaderStage::Pixel, "TransformVS"}};
    for (const Case& c : cases) {
        // The blob is well formed and parses; what fails is the lookup of the program by name and
        // stage. A name registered for the other stage counts as unknown, and the error has to
        // quote the name that was asked for.
        std::vector<uint8_t> blob = build(ShaderBlobWriter(c.stage, c.name));
        std::string error;
        EXPECT_EQ(createShaderFromBlob(blob, &error), nullptr) << c.name;
        EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
    }
}

// ---------------------------------------------------------------------------------------------
// Registry.

class TestVertexProgram final : public VertexProgram {
public:
    // The program does nothing and is never run here. The registry tests need it just for its
    // address, to see which object a lookup returns.
    std::span<const VertexInputBinding> inputs() const override { return {}; }
    uint32_t outputMask() const override { return 0; }
    void run(const ProgramContext&, const float (*const*)[4], uint32_t,
             VertexOutput*) const override {}
};
class TestPixelProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    void shade(const ProgramContext&, const PixelSpan&, float (*)[4], uint8_t*) const override {}
    // Three outputs make the mask test below meaningful: the mask must be 0x7, which neither a
    // fixed single output nor the raw count 3 would give.
    uint32_t colourOutputCount() const override { return 3; }  // COLOR0-2
};
const VertexProgram* testVertexProgram() {
    // The function-local static is built on the first call and lives until the process ends, so
    // the pointer stays valid for as long as a shader may hold it, and each call returns the same
    // address.
    static const TestVertexProgram p;
    return &p;
}
const PixelProgram* testPixelProgram() {
    static const TestPixelProgram p;
    return &p;
}
const PixelProgram* otherPixelProgram() {
    // A second object of the same class. The two programs behave alike and differ in their
    // address, which is how the tests tell whether a refused registration replaced the first one.
    static const TestPixelProgram p;
    return &p;
}

// Registers during static initialisation, before main and so before the first test runs. The
// function's address is passed, not its result, so this line itself does not need the program
// object to exist yet. The registered flag keeps the outcome for a test to check, since nothing
// can be reported at this stage.
const ProgramRegistration gTestRegistration("ShaderTest.StaticPS", &testPixelProgram);

TEST(ShaderRegistry, BuiltinsAreFoundByStageAndCreatedFromTheirBlobs) {
    for (const BuiltinProgram& p : builtinPrograms()) {
        const bool vertex = p.stage == ShaderStage::Vertex;
        // The lookup is checked in both directions: a program must be found under its own stage
        // and must not be found under the other one.
        EXPECT_EQ(findVertexProgram(p.name) != nullptr, vertex) << p.name;
        EXPECT_EQ(findPixelProgram(p.name) != nullptr, !vertex) << p.name;

        std::optional<ShaderBlobWriter> w = builtinShaderWriter(p.name);
        ASSERT_TRUE(w.has_value()) << p.name;
        std::vector<uint8_t> blob = build(*w);
        std::string error;
        std::unique_ptr<Shader> shader = createShaderFromBlob(blob, &error);
        ASSERT_NE(shader, nullptr) << p.name << ": " << error;
        EXPECT_EQ(shader->stage(), p.stage);
        // The shader keeps the bytes it was created from, and as this blob has nothing after its
        // end token they must equal the whole input.
        EXPECT_EQ(shader->bytes, blob);
        if (vertex) {
            EXPECT_EQ(shader->vertexProgram, findVertexProgram(p.name));
            EXPECT_EQ(shader->pixelProgram, nullptr);
            EXPECT_EQ(shader->colourOutputMask(), 0u);
        } else {
            EXPECT_EQ(shader->pixelProgram, findPixelProgram(p.name));
            // One bit per colour output: one for most, two for the vertex update's positions.
            const uint32_t outputs = findPixelProgram(p.name)->colourOutputCount();
            EXPECT_GE(outputs, 1u) << p.name;
            // Turns a count into that many low bits: one output gives 1, two give (1 << 2) - 1 =
            // 3.
            EXPECT_EQ(shader->colourOutputMask(), (1u << outputs) - 1) << p.name;
        }
    }
    EXPECT_FALSE(builtinShaderWriter("NoSuchProgram").has_value());
    // The documented registers of the tables.
    ShaderBlob palette;
    // Callers bind textures and constants by these numbers, so the tables written for the built-in
    // programs are a contract: the index texture on sampler 0, the palette on sampler 1, its
    // parameters in c0.
    ASSERT_TRUE(parseShaderBlob(build(*builtinShaderWriter(kPaletteLookupPS)), palette));
    EXPECT_EQ(palette.constants.samplerIndex("IndexTexture"), 0);
    EXPECT_EQ(palette.constants.samplerIndex("PaletteTexture"), 1);
    EXPECT_EQ(palette.constants.findByRegister(RegisterSet::Float4, 0)->name, "PaletteParams");
    ShaderBlob transform;
    ASSERT_TRUE(parseShaderBlob(build(*builtinShaderWriter(kTransformVS)), transform));
    EXPECT_EQ(transform.constants.findByName("WorldViewProj")->registerCount, 4);
}

TEST(ShaderRegistry, RegistrationRulesAndLookup) {
    EXPECT_TRUE(gTestRegistration.registered);
    EXPECT_EQ(findPixelProgram("ShaderTest.StaticPS"), testPixelProgram());
    EXPECT_EQ(findVertexProgram("ShaderTest.StaticPS"), nullptr);

    EXPECT_TRUE(registerVertexProgram("ShaderTest.VS", &testVertexProgram));
    EXPECT_EQ(findVertexProgram("ShaderTest.VS"), testVertexProgram());
    // A second program under a taken name is refused and the first stays.
    EXPECT_FALSE(registerPixelProgram("ShaderTest.StaticPS", &otherPixelProgram));
    EXPECT_EQ(findPixelProgram("ShaderTest.StaticPS"), testPixelProgram());
    // A built-in name counts as taken too, so a registration cannot replace a built-in program of
    // the same stage.
    EXPECT_FALSE(registerPixelProgram(kTexturedPS, &otherPixelProgram));
    // The same name may name one program of each stage.
    EXPECT_TRUE(registerPixelProgram("ShaderTest.VS", &otherPixelProgram));
    EXPECT_EQ(findPixelProgram("ShaderTest.VS"), otherPixelProgram());

    EXPECT_FALSE(registerPixelProgram("", &testPixelProgram));
    EXPECT_FALSE(registerPixelProgram("with space", &testPixelProgram));
    EXPECT_FALSE(registerPixelProgram(std::string(64, 'x'), &testPixelProgram));
    // 63 characters is the longest accepted name and 64 is refused. The two lines together pin the
    // limit from both sides.
    EXPECT_TRUE(registerPixelProgram(std::string(63, 'x'), &testPixelProgram));
    EXPECT_FALSE(registerPixelProgram("ShaderTest.Null", nullptr));
    // The refused registration must leave no entry behind, or a later lookup would find a name
    // without a program.
    EXPECT_EQ(findPixelProgram("ShaderTest.Null"), nullptr);

    std::vector<std::string> names = registeredProgramNames(ShaderStage::Pixel);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "ShaderTest.StaticPS"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(kCopyGammaPS)), names.end());

    std::vector<uint8_t> blob = build(ShaderBlobWriter(ShaderStage::Vertex, "ShaderTest.VS"));
    // This name now stands for a vertex and a pixel program. The stage in the blob's version token
    // decides between them, so the vertex program must come back.
    std::unique_ptr<Shader> shader = createShaderFromBlob(blob);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->vertexProgram, testVertexProgram());
    // A program with three colour outputs writes COLOR0-2.
    shader =
        createShaderFromBlob(build(ShaderBlobWriter(ShaderStage::Pixel, "ShaderTest.StaticPS")));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->colourOutputMask(), 0x7u);
}

// ---------------------------------------------------------------------------------------------
// Built-in programs.

struct Registers {
    // The arrays start at zero, so a test sets just the registers its program reads, and a
    // register left unset reads as 0. Samplers start as null, which means nothing is bound.
    float f[kVertexConstantRegisters][4] = {};
    int32_t i[kIntConstantRegisters][4] = {};
    bool b[kBoolConstantRegisters] = {};
    const Sampler* samplers[kPixelSamplers] = {};
    // The context refers to these arrays and does not copy them, since an array cannot be copied
    // into a member by such a list. The Registers object must therefore outlive the context.
    ProgramContext context() const { return ProgramContext{f, i, b, samplers}; }
};

void expectNear4(const float* actual, std::initializer_list<float> expected, float tolerance,
                 const std::string& what) {
    // Compares as many channels as the list has values, so actual must point to at least that many
    // floats. A tolerance of 0 asks for equal values.
    int k = 0;
    for (float e : expected) {
        EXPECT_NEAR(actual[k], e, tolerance) << what << " channel " << k;
        ++k;
    }
}

TEST(ShaderPrograms, VertexProgramsTransformAndPassVaryings) {
    // Input registers of two vertices: position, colour, texcoord.
    float v[2][kVertexInputRegisters][4] = {};
    const float in0[3][4] = {{1, 2, 3, 1}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.25f, 0, 1}};
    const float in1[3][4] = {{-4, 8, 0.5f, 2}, {1, 1, 1, 1}, {2, -1, 0, 1}};
    // The first index of v is the vertex, the second the input register, the third the component.
    // The copy fills registers 0 to 2 and leaves the others at zero.
    std::memcpy(v[0], in0, sizeof in0);
    std::memcpy(v[1], in1, sizeof in1);
    const float(*inputs[2])[4] = {v[0], v[1]};

    struct Case {
        std::string_view name;
        std::function<void(Registers&)> setup;
        float position[2][4];
    };
    const Case cases[] = {
        {kPassThroughVS, [](Registers&) {}, {{1, 2, 3, 1}, {-4, 8, 0.5f, 2}}},
        // 640 x 480 viewport at (0, 0): x' = x / 320 - 1, y' = 1 - y / 240, all divided by rhw.
        {kScreenVS,
         [](Registers& r) {
             // Multiply and add for the screen position: x * c0.x + c0.z and y * c0.y + c0.w.
             // Vertex 1 has x = -4 and w = 2, so x' = (-4 / 320 - 1) / 2 = -0.50625, and the
             // output w is 1 / 2.
             const float c0[4] = {2.0f / 640, -2.0f / 480, -1, 1};
             std::memcpy(r.f[0], c0, sizeof c0);
         },
         {{1.0f / 320 - 1, 1 - 2.0f / 240, 3, 1},
          {(-4.0f / 320 - 1) * 0.5f, (1 - 8.0f / 240) * 0.5f, 0.25f, 0.5f}}},
        // Columns of M: x' = 2x + 1w, y' = y + z, z' = 3z, w' = w (with M stored by columns).
        {kTransformVS,
         [](Registers& r) {
             // Each register is dotted with the position here: c0 = (2, 0, 0, 1) with (1, 2, 3, 1)
             // gives 3. The adhesion and sprite programs tested further down add up the registers
             // as rows instead (p.x times c0 plus p.y times c1 and so on), so a matrix for one
             // kind must be transposed for the other.
             const float m[4][4] = {{2, 0, 0, 1}, {0, 1, 1, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
             std::memcpy(r.f, m, sizeof m);
         },
         {{3, 5, 9, 1}, {-6, 8.5f, 1.5f, 2}}},
    };
    for (const Case& c : cases) {
        Registers r;
        c.setup(r);
        const VertexProgram* p = findVertexProgram(c.name);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->inputs().size(), 3u);
        EXPECT_EQ(p->inputs()[0].usage,
                  c.name == kScreenVS ? DeclUsage::PositionT : DeclUsage::Position);
        EXPECT_EQ(p->inputs()[1].usage, DeclUsage::Color);
        EXPECT_EQ(p->inputs()[2].usage, DeclUsage::TexCoord);
        EXPECT_EQ(p->outputMask(), varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0));
        VertexOutput out[2] = {};
        ProgramContext ctx = r.context();
        p->run(ctx, inputs, 2, out);
        for (int i = 0; i < 2; ++i) {
            const std::string what = std::string(c.name) + " vertex " + std::to_string(i);
            expectNear4(out[i].position,
                        {c.position[i][0], c.position[i][1], c.position[i][2], c.position[i][3]},
                        1e-6f, what);
            // Colour and texture coordinate have to pass through unchanged, so their 16 bytes are
            // compared exactly, with no tolerance.
            EXPECT_EQ(std::memcmp(out[i].varying[VaryingColor0], v[i][1], 16), 0) << what;
            EXPECT_EQ(std::memcmp(out[i].varying[VaryingTexCoord0], v[i][2], 16), 0) << what;
        }
    }
}

TEST(ShaderPrograms, AdhesionVertexProgramDecodesTheFaceVertex) {
    // Position, colour bytes (red first), coordinates (u, v x 4096, parameter, word - 32768),
    // normal bytes with the bitangent flag, tangent bytes with the byte parameter.
    float v[2][kVertexInputRegisters][4] = {};
    // Worked through for vertex 0: u and v are 1024 / 4096 = 0.25 and 3072 / 4096 = 0.75. The word
    // 128 scales alpha by 128 / 256, so 0.8 becomes 0.4. A normal byte b decodes as (b - 128) /
    // 127.5, so 128 gives exactly 0. The fourth normal byte picks the bitangent's sign: 129 gives
    // -1 and 128 gives 1. The fourth tangent component, 77, passes through as it is.
    const float in0[5][4] = {{1, 2, 3, 1}, {0.2f, 0.4f, 0.6f, 0.8f}, {1024, 3072, 5, 128 - 32768},
                             {128, 0, 255, 129}, {255, 128, 0.5f, 77}};
    const float in1[5][4] = {{0, 0, -1, 1}, {1, 1, 1, 1}, {-4096, 8192, 0, 512 - 32768},
                             {0, 128, 128, 128}, {128, 255, 128, 0}};
    std::memcpy(v[0], in0, sizeof in0);
    std::memcpy(v[1], in1, sizeof in1);
    const float(*inputs[2])[4] = {v[0], v[1]};
    Registers r;
    // Rows of M: x' = 2x, y' = y, z' = z + 1 (from row 3), w' = 1.
    const float m[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
    std::memcpy(r.f, m, sizeof m);
    const VertexProgram* p = findVertexProgram(kAdhesionVS);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->inputs().size(), 5u);
    EXPECT_EQ(p->inputs()[3].usage, DeclUsage::Binormal);
    EXPECT_EQ(p->inputs()[4].usage, DeclUsage::TexCoord);
    EXPECT_EQ(p->inputs()[4].usageIndex, 0);
    VertexOutput out[2] = {};
    ProgramContext ctx = r.context();
    p->run(ctx, inputs, 2, out);
    // Depth lowered by the bias times w, so a mark wins the depth test over its surface.
    expectNear4(out[0].position, {2, 2, 4 - kAdhesionDepthBias, 1}, 1e-6f, "vertex 0");
    expectNear4(out[1].position, {0, 0, -kAdhesionDepthBias, 1}, 1e-6f, "vertex 1");
    // Bytes red, green, blue come out in that order; alpha times (word) / 256: half of 0.8;
    // twice 1 limited to 1.
    expectNear4(out[0].varying[VaryingColor0], {0.2f, 0.4f, 0.6f, 0.4f}, 1e-6f, "colour 0");
    expectNear4(out[1].varying[VaryingColor0], {1, 1, 1, 1}, 1e-6f, "colour 1");
    expectNear4(out[0].varying[VaryingTexCoord0], {0.25f, 0.75f, 0, 1}, 1e-6f, "uv 0");
    expectNear4(out[1].varying[VaryingTexCoord0], {-1, 2, 0, 1}, 1e-6f, "uv 1");
    expectNear4(out[0].varying[VaryingTexCoord0 + 1], {0, -128 / 127.5f, 127 / 127.5f, -1}, 1e-6f, "normal 0");
    expectNear4(out[1].varying[VaryingTexCoord0 + 1], {-128 / 127.5f, 0, 0, 1}, 1e-6f, "normal 1");
    expectNear4(out[0].varying[VaryingTexCoord0 + 2], {127 / 127.5f, 0, -1, 77}, 1e-6f, "tangent 0");
    expectNear4(out[1].varying[VaryingTexCoord0 + 2], {0, 127 / 127.5f, 0, 0}, 1e-6f, "tangent 1");
}

// The lit face program: the adhesion vertex, its colour shaded by the key light over the
// ambient floor; a face lit from behind is shaded as from the front, one edge-on to the light
// takes the ambient floor alone.
TEST(ShaderPrograms, LitFaceProgramShadesTheColourByTheNormal) {
    // The expected shade is ambient + (1 - ambient) * |n . L|. The absolute value makes a face lit
    // from behind as bright as one lit from the front, and an edge-on normal leaves the ambient
    // part alone.
    const float L[3] = {kLitFaceLight[0], kLitFaceLight[1], kLitFaceLight[2]};
    // The inverse of the program's decoding (b - 128) / 127.5. The result is not rounded to a
    // whole byte, so a component of 1 becomes 255.5.
    const auto byte = [](float n) { return n * 127.5f + 128.0f; };
    // An edge-on normal: perpendicular to L in the x-z plane.
    const float el = std::sqrt(L[0] * L[0] + L[2] * L[2]);
    // The dot product with L is (-L.z * L.x + L.x * L.z) / el = 0, and dividing by el makes the
    // length 1.
    const float edge[3] = {-L[2] / el, 0.0f, L[0] / el};
    struct Case {
        const char* what;
        float normal[3];
        float expectedShade;
    } cases[] = {{"toward the light", {L[0], L[1], L[2]}, 1.0f},
                 {"away from the light", {-L[0], -L[1], -L[2]}, 1.0f},
                 {"edge-on", {edge[0], edge[1], edge[2]}, kLitFaceAmbient},
                 {"straight up", {0, 1, 0}, kLitFaceAmbient + (1 - kLitFaceAmbient) * L[1]}};
    Registers r;
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(r.f, m, sizeof m);
    const VertexProgram* lit = findVertexProgram(kLitFaceVS);
    const VertexProgram* plain = findVertexProgram(kAdhesionVS);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(lit->outputMask(), plain->outputMask());
    for (const Case& c : cases) {
        float v[1][kVertexInputRegisters][4] = {};
        // The word 256 - 32768 stands for a scale of 1, so alpha comes through unchanged and the
        // shade is the single factor that separates the colours of the two programs.
        const float in[5][4] = {{1, 2, 3, 1}, {0.2f, 0.4f, 0.8f, 1.0f}, {0, 0, 0, 256 - 32768},
                                {byte(c.normal[0]), byte(c.normal[1]), byte(c.normal[2]), 128},
                                {128, 128, 128, 0}};
        std::memcpy(v[0], in, sizeof in);
        const float(*inputs[1])[4] = {v[0]};
        ProgramContext ctx = r.context();
        VertexOutput a[1] = {}, b[1] = {};
        lit->run(ctx, inputs, 1, a);
        // The plain adhesion program runs on the same vertex and supplies the unshaded colour. The
        // lit colour is then checked as a ratio to it, which keeps this test independent of how
        // the colour itself is decoded.
        plain->run(ctx, inputs, 1, b);
        // The lit faces are surfaces of their own: no depth bias.
        EXPECT_NEAR(a[0].position[2], 3.0f, 1e-6f) << c.what;
        EXPECT_NEAR(b[0].position[2], 3.0f - kAdhesionDepthBias, 1e-6f) << c.what;
        // Normal bytes hold a unit vector to within one step: the shade to within 1 %.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[0].varying[VaryingColor0][k], b[0].varying[VaryingColor0][k] * c.expectedShade, 0.01f)
                << c.what << " " << k;
        // The shade applies to red, green and blue; alpha must be equal to the last bit, or a dark
        // face would also turn more transparent.
        EXPECT_EQ(a[0].varying[VaryingColor0][3], b[0].varying[VaryingColor0][3]) << c.what;
        expectNear4(a[0].position, {1, 2, 3, 1}, 1e-6f, c.what);
    }
}

TEST(ShaderPrograms, SpriteProgramsExpandCornersInViewSpace) {
    // M: x' = 2x, y' = 3y, z' = z, w' = 1; clip scales 2 along x and 3 along y.
    Registers r;
    const float m[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(r.f, m, sizeof m);
    // The size of a texel goes in c4, behind the four matrix rows. Coordinates (64, 32) in texels
    // become 64 / 256 = 0.25 and 32 / 128 = 0.25.
    const float texel[4] = {1.0f / 256, 1.0f / 128, 0, 0};
    std::memcpy(r.f[4], texel, sizeof texel);
    ProgramContext ctx = r.context();
    struct Case {
        const char* what;
        std::string_view program;
        float binormal[4], texCoord[4];
        float position[4];
    };
    // The corner offset is added in view space and scaled by the matrix with the rest. The centre
    // lands at clip (1, 2). In the first row the corner is (124 - 128) * 4 = -16 and (130 - 128) *
    // 4 = 8, which the matrix turns into -32 and 24. At scale 0.5, corner (16, -8) shrinks to (8,
    // -4) and moves the vertex by 16 and -12.
    const Case cases[] = {
        // Billboards: corner bytes (124, 130) at scale 1 are (-4, 2) x 4 texels = (-16, 8) units.
        {"billboard", kSpriteBillboardVS, {256 - 32768, -32768, 0, 1}, {124, 130, 0, 0}, {1 - 32, 2 + 24, 0.5f, 1}},
        {"billboard at scale 0.5", kSpriteBillboardVS, {128 - 32768, -32768, 0, 1}, {132, 126, 0, 0}, {1 + 16, 2 - 12, 0.5f, 1}},
        // A quarter turn (1024 of 4096) takes (x, y) to (-y, x).
        {"billboard turned", kSpriteBillboardVS, {256 - 32768, 1024 - 32768, 0, 1}, {132, 128, 0, 0}, {1, 2 + 48, 0.5f, 1}},
        // Size billboards: corner (x, y) in world units, rotation in 1/4096 turns.
        {"size billboard", kPrimitiveVS, {0, 15, -5, 0}, {0, 0, 0, 0}, {1 + 30, 2 - 15, 0.5f, 1}},
        {"size billboard turned", kPrimitiveVS, {2048, 15, 0, 0}, {0, 0, 0, 0}, {1 - 30, 2, 0.5f, 1}},
        // Without the element (0, 0, 0, 1): a plain vertex.
        {"plain vertex", kPrimitiveVS, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 2, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        const VertexProgram* p = findVertexProgram(c.program);
        ASSERT_NE(p, nullptr) << c.what;
        float v[kVertexInputRegisters][4] = {{0.5f, 0.6666667f, 0.5f, 1}, {1, 0.5f, 0.25f, 1}, {64, 32, 0, 256 - 32768}};
        // The fourth component of this register tells the primitive program which kind of vertex
        // it has: 0 for a corner to expand, 1 for a plain vertex. 1 is also what a vertex without
        // the element reads, so plain vertices need no extra data.
        std::memcpy(v[3], c.binormal, 16);
        std::memcpy(v[4], c.texCoord, 16);
        const float(*inputs[1])[4] = {v};
        VertexOutput out[1] = {};
        p->run(ctx, inputs, 1, out);
        expectNear4(out[0].position, {c.position[0], c.position[1], c.position[2], c.position[3]}, 1e-4f, c.what);
        expectNear4(out[0].varying[VaryingTexCoord0], {0.25f, 0.25f, 0, 1}, 1e-6f, c.what);
        expectNear4(out[0].varying[VaryingColor0], {1, 0.5f, 0.25f, 1}, 1e-6f, c.what);
    }
    const VertexProgram* billboard = findVertexProgram(kSpriteBillboardVS);
    ASSERT_EQ(billboard->inputs().size(), 5u);
    EXPECT_EQ(billboard->inputs()[3].usage, DeclUsage::Binormal);
    EXPECT_EQ(billboard->inputs()[4].usage, DeclUsage::TexCoord);
    EXPECT_EQ(findVertexProgram(kPrimitiveVS)->inputs()[3].usage, DeclUsage::Binormal);
}

// The primitive programs' clip position is the sum p.x m0 + p.y m1 + p.z m2 + m3 of the rows
// in that order, and COLOR0's alpha fmin(1, a fmax(0, (w + 32768) / 256)) of the colour's alpha
// a and the word w, as the C library's fmax and fmin give them, bit for bit: over positions and
// rows with zeros of both signs, tiny, huge, infinite and not-a-number values, and words and
// alphas whose products are negative, zero of either sign, above 1 or not numbers. (Two NaNs
// are taken as equal whatever their bits.)
TEST(ShaderPrograms, PrimitiveProgramsSumTheRowsInOrderAndClampTheAlphaAsTheLibrary) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {0.0f, -0.0f, 1.0f, -2.5f, 1e-40f, -3e38f, 3e38f, inf, -inf, nan, 0.333333f, 65504.0f};
    const float words[] = {256 - 32768, -32768, -40000, 1e30f, -1e30f, inf, -inf, nan, 100 - 32768, 0};
    const float alphas[] = {0.75f, -0.5f, 0.0f, -0.0f, 2.0f, inf, -inf, nan, 1.0f};
    // Comparing bits tells -0 from 0, which an ordinary float comparison does not. NaNs need their
    // own test, as their bits may differ between two correct ways of computing them.
    auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    struct Program {
        std::string_view name;
        bool clipFromRows;  // clip = the rows' sum (no corner offset is given)
    };
    // The screen program takes no matrix rows for its position, so its clip position is left out
    // and just its alpha is checked.
    const Program programs[] = {{kPrimitiveVS, true}, {kSpriteBillboardVS, true}, {kPrimitiveScreenVS, false}};
    uint32_t mismatches = 0, checked = 0;
    for (const Program& program : programs) {
        const VertexProgram* p = findVertexProgram(program.name);
        ASSERT_NE(p, nullptr) << program.name;
        for (uint32_t trial = 0; trial < 64; ++trial) {
            Registers r;
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t k = 0; k < 4; ++k) r.f[row][k] = odd[(trial * 7 + row * 5 + k * 3) % std::size(odd)];
            // Rows and positions of ordinary values in two trials of three, whose sums round
            // differently in another order.
            uint32_t seed = 12345u + trial;
            auto ordinary = [&seed] {
                // A linear congruential step on an unsigned value, which wraps by definition. Its
                // top 24 bits, less 2^23, divided by about 2^20, give floats between roughly -8
                // and 8. The seed depends on the trial alone, so a reported failure can be
                // repeated.
                seed = seed * 1664525u + 1013904223u;
                return float(int32_t(seed >> 8) - (1 << 23)) / 1048575.0f;
            };
            // Trials 0, 3, 6 and so on keep the odd values; the others use ordinary ones. Both are
            // needed: the odd values show how zeros, infinities and NaNs spread, but most of their
            // sums would look the same in another order of addition.
            const bool plain = trial % 3 != 0;
            if (plain)
                for (uint32_t row = 0; row < 4; ++row)
                    for (uint32_t k = 0; k < 4; ++k) r.f[row][k] = ordinary();
            ProgramContext ctx = r.context();
            constexpr uint32_t kCount = 16;
            float v[kCount][kVertexInputRegisters][4] = {};
            const float(*inputs[kCount])[4];
            for (uint32_t i = 0; i < kCount; ++i) {
                // A running number over the trials. The alpha changes with each vertex and the
                // word after each nine of them, so 90 vertices in a row pair each of the nine
                // alphas with each of the ten words.
                const uint32_t at = trial * kCount + i;
                for (uint32_t k = 0; k < 3; ++k) v[i][0][k] = plain ? ordinary() : odd[(at + 3 * k) % std::size(odd)];
                v[i][0][3] = 1.0f;
                v[i][1][0] = 0.5f, v[i][1][1] = 0.25f, v[i][1][2] = 1.0f;
                v[i][1][3] = alphas[at % std::size(alphas)];
                v[i][2][0] = odd[(at + 1) % std::size(odd)], v[i][2][1] = 64.0f;
                v[i][2][3] = words[(at / std::size(alphas)) % std::size(words)];
                // No corner: a billboard's corner bytes at 128, a size billboard's corner 0.
                v[i][3][0] = 256 - 32768, v[i][3][3] = 1.0f;
                v[i][4][0] = v[i][4][1] = 128.0f;
                inputs[i] = v[i];
            }
            VertexOutput out[kCount] = {};
            p->run(ctx, inputs, kCount, out);
            for (uint32_t i = 0; i < kCount; ++i) {
                const float* q = v[i][0];
                if (program.clipFromRows)
                    for (uint32_t k = 0; k < 4; ++k) {
                        // The reference must stay in this order, left to right in float. Float
                        // addition is not associative, so regrouping the terms here or in the
                        // program changes the last bits and fails the comparison.
                        const float sum = q[0] * r.f[0][k] + q[1] * r.f[1][k] + q[2] * r.f[2][k] + r.f[3][k];
                        ++checked;
                        if (!same(out[i].position[k], sum)) {
                            ++mismatches;
                            ADD_FAILURE() << program.name << " trial " << trial << " vertex " << i << " clip " << k
                                          << ": " << out[i].position[k] << " for " << sum;
                        }
                    }
                // fmax and fmin return the other operand when one is NaN, and that decides the
                // edge cases. A NaN word gives fmax(0, NaN) = 0, so an ordinary alpha ends at 0.
                // An infinite alpha times that 0 is NaN, and fmin(1, NaN) is 1. Replacing them
                // with plain comparisons could give other results.
                const float alpha =
                    std::fmin(1.0f, v[i][1][3] * std::fmax(0.0f, (v[i][2][3] + 32768.0f) * (1.0f / 256.0f)));
                ++checked;
                if (!same(out[i].varying[VaryingColor0][3], alpha)) {
                    ++mismatches;
                    ADD_FAILURE() << program.name << " trial " << trial << " vertex " << i << ": alpha "
                                  << out[i].varying[VaryingColor0][3] << " for " << alpha << " (colour alpha "
                                  << v[i][1][3] << ", word " << v[i][2][3] << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << checked;
}

// The GPU billboard program's clip position is the centre through the view rows (p.x v0 + p.y
// v1 + p.z v2 + v3, in that order), moved by the turned corner along x and y, then through the
// projection rows (q.x p0 + q.y p1 + q.z p2 + q.w p3), and its alpha fmin(1, a fmax(0, size)),
// bit for bit as the scalar sums and the C library give them: runs of corners of one turn and of
// turns that change from corner to corner, centres and rows of ordinary, tiny, huge, infinite
// and not-a-number values, sizes and alphas of both signs and not numbers.
TEST(ShaderPrograms, GpuBillboardProgramSumsViewAndProjectionInOrder) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {0.0f, -0.0f, 1.0f, -2.5f, 1e-40f, -3e38f, 3e38f, inf, -inf, nan, 0.333333f, 65504.0f};
    // Biased words: sizes and alphas below 0, 0, ordinary and huge.
    const float sizes[] = {256 - 32768, -32768, 0, 100, -32767, 200 - 32768, 32767};
    const float alphas[] = {0.75f, -0.5f, 0.0f, -0.0f, 2.0f, inf, nan, 1.0f};
    auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    };
    const VertexProgram* p = findVertexProgram(kGpuBillboardVS);
    ASSERT_NE(p, nullptr);
    uint32_t mismatches = 0;
    for (uint32_t trial = 0; trial < 48; ++trial) {
        uint32_t seed = 777u + trial;
        auto ordinary = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed >> 8) - (1 << 23)) / 1048575.0f;
        };
        const bool plain = trial % 4 != 0;
        Registers r;
        // Rows 0 to 3 are the view matrix and rows 4 to 7 the projection, both as rows to be added
        // up.
        for (uint32_t row = 0; row < 8; ++row)
            for (uint32_t k = 0; k < 4; ++k)
                r.f[row][k] = plain ? ordinary() : odd[(trial * 7 + row * 5 + k * 3) % std::size(odd)];
        // One trial whose view space z and w are -0 and whose clip sums are all of zeros: their
        // signs show whether z and w were kept as they were through the move.
        const bool zeros = trial == 1;
        if (zeros)
            for (uint32_t row = 0; row < 4; ++row) {
                // The centre is (1, 1, 1) and the scale 0 in this trial, so view x and y are +0
                // while z and w are sums of -0 and stay -0. The projection rows for x and y are -1
                // and turn +0 into -0, so the clip sum is -0. If the program added a zero offset
                // to z or w, -0 + 0 would give +0 and the sign of the sum would change.
                const float viewRow[4] = {0.0f, 0.0f, -0.0f, -0.0f};
                std::memcpy(r.f[row], viewRow, sizeof viewRow);
                for (uint32_t k = 0; k < 4; ++k) r.f[4 + row][k] = row < 2 ? -1.0f : 1.0f;
            }
        const float texture[4] = {256, 256, 1.0f / 256, 1.0f / 256}, grid[4] = {0, 0, 64, 4}, frames[4] = {16, 0, 0, 0};
        std::memcpy(r.f[kGpuParticleTextureRegister], texture, sizeof texture);
        std::memcpy(r.f[kGpuParticleTextureRegister + 1], grid, sizeof grid);
        std::memcpy(r.f[kGpuParticleTextureRegister + 2], frames, sizeof frames);
        ProgramContext ctx = r.context();
        constexpr uint32_t kCount = 16;
        float v[kCount][kVertexInputRegisters][4] = {};
        const float(*inputs[kCount])[4];
        for (uint32_t i = 0; i < kCount; ++i) {
            const uint32_t at = trial * kCount + i;
            for (uint32_t k = 0; k < 3; ++k)
                v[i][0][k] = plain ? ordinary() * 50.0f : odd[(at + 3 * k) % std::size(odd)];
            v[i][0][3] = 1.0f;
            v[i][1][0] = 0.5f, v[i][1][1] = 0.25f, v[i][1][2] = 1.0f, v[i][1][3] = alphas[at % std::size(alphas)];
            // The scale word runs through 256, 293, 330, 367 and 404 (in 256ths) from trial to
            // trial, so the corner's distance is not the same throughout.
            v[i][2][0] = 256 - 32768 + float(trial % 5) * 37;  // scale
            v[i][2][1] = float(i % 16);                        // frame
            v[i][2][2] = sizes[(at / std::size(alphas)) % std::size(sizes)];
            // The turn: the same for each billboard's four corners, or changing every corner.
            v[i][2][3] = trial % 2 ? float((i / 4) * 301 % 4096) - 32768 : float(i * 517 % 4096) - 32768;
            // The two low bits of i choose the corner: 0 is (-, -), 1 is (+, -), 2 is (-, +) and 3
            // is (+, +). Four vertices in a row make one billboard.
            v[i][3][0] = i & 1 ? 32767 : -32767, v[i][3][1] = i & 2 ? 32767 : -32767;
            if (zeros) v[i][0][0] = v[i][0][1] = v[i][0][2] = 1.0f, v[i][2][0] = -32768;  // no corner
            inputs[i] = v[i];
        }
        VertexOutput out[kCount] = {};
        p->run(ctx, inputs, kCount, out);
        for (uint32_t i = 0; i < kCount; ++i) {
            const float(*in)[4] = v[i];
            const float* const view[4] = {r.f[0], r.f[1], r.f[2], r.f[3]};
            const float* const proj[4] = {r.f[4], r.f[5], r.f[6], r.f[7]};
            // The corner counts by its sign alone, as -1 or 1; the size of the stored value does
            // not matter.
            const float cx = in[3][0] < 0.0f ? -1.0f : 1.0f, cy = in[3][1] < 0.0f ? -1.0f : 1.0f;
            // 64 >> 3 is 8, times 4 is 32, so the corner lies 32 units from the centre along each
            // axis at scale 256 / 256. The factors are multiplied in this order because the result
            // is compared bit for bit.
            const float half = float((64u >> 3) & 0x1FFF) * 4.0f * unbias16(in[2][0]) * (1.0f / 256.0f);
            const float angle = unbias16(in[2][3]) * (6.28318530718f / 4096.0f);
            const float c = std::cos(angle), s = std::sin(angle);
            const float x = cx * half, y = cy * half;
            float q[4];
            for (int k = 0; k < 4; ++k)
                q[k] = in[0][0] * view[0][k] + in[0][1] * view[1][k] + in[0][2] * view[2][k] + view[3][k];
            // A turn by the angle applied to the corner: x c - y s and x s + y c. It is added to x
            // and y after the view transform, which keeps the billboard facing the viewer, and it
            // leaves view z and w untouched.
            q[0] += x * c - y * s;
            q[1] += x * s + y * c;
            for (int k = 0; k < 4; ++k) {
                const float clip = q[0] * proj[0][k] + q[1] * proj[1][k] + q[2] * proj[2][k] + q[3] * proj[3][k];
                if (!same(out[i].position[k], clip)) {
                    ++mismatches;
                    ADD_FAILURE() << "trial " << trial << " vertex " << i << " clip " << k << ": " << out[i].position[k]
                                  << " for " << clip;
                }
            }
            const float alpha = std::fmin(1.0f, in[1][3] * std::fmax(0.0f, unbias16(in[2][2]) * (1.0f / 256.0f)));
            if (!same(out[i].varying[VaryingColor0][3], alpha)) {
                ++mismatches;
                ADD_FAILURE() << "trial " << trial << " vertex " << i << ": alpha " << out[i].varying[VaryingColor0][3]
                              << " for " << alpha;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(ShaderPrograms, ScreenRibbonsWidenAcrossTheirDirectionAndLinesCountIn4096ths) {
    // A 320 x 240 viewport; texture 256 x 128. Pixel (x, y) is clip (2x / 320 - 1, 1 - 2y / 240).
    Registers r;
    // The scale from pixels to clip space is stored without the factor 2 and the offsets, which
    // the program supplies: pixel x = 160 must give 2 * 160 / 320 - 1 = 0. The y scale is negative
    // because pixel rows count downwards.
    const float viewport[4] = {1.0f / 320, -1.0f / 240, 0, 0};
    const float texel[4] = {1.0f / 256, 1.0f / 128, 0, 0};
    std::memcpy(r.f[0], viewport, sizeof viewport);
    std::memcpy(r.f[4], texel, sizeof texel);
    ProgramContext ctx = r.context();
    // A direction byte b decodes to b / 127.5 - 1: 255 is 1, 127 is -1/255 (the stored 0), 217
    // is 0.70196 (both axes: the diagonal, normalised to 0.70711).
    constexpr float kSmall = 4.0f / 255;  // half of width 8 times the stored 0
    struct Case {
        const char* what;
        std::string_view program;
        float width16, dx, dy;  // BINORMAL0.x, TEXCOORD0.xy
        float tangent[4];
        float x, y;              // expected pixel
        float u, v, alpha;       // expected TEXCOORD0.xy, COLOR0.a
    };
    // The vertex at (100, 50) moves by half the width along (-dy, dx). The width 128 is in
    // sixteenths: 8 pixels, so 4 to each side. For the strip running down, dx is -1/255 and dy is
    // 1, so ribbon B moves by (-4, -4 / 255) to x = 96, and ribbon A, with its negative width, by
    // the same amount the other way to x = 104.
    const Case cases[] = {
        // Width 8 (x 16 = 128): each side half of it, 4 pixels across (-dy, dx).
        {"ribbon B, strip running down", kRibbonScreenVS, 128, 127, 255, {64, 32, 0, 256 - 32768}, 96, 50 - kSmall, 0.25f, 0.25f, 1},
        {"ribbon A, strip running down", kRibbonScreenVS, -128, 127, 255, {64, 32, 0, 256 - 32768}, 104, 50 + kSmall, 0.25f, 0.25f, 1},
        {"ribbon B, strip running right", kRibbonScreenVS, 128, 255, 127, {64, 32, 0, 256 - 32768}, 100 + kSmall, 54, 0.25f, 0.25f, 1},
        {"ribbon B, diagonal", kRibbonScreenVS, 128, 217, 217, {64, 32, 0, 256 - 32768}, 100 - 2.8284271f, 50 + 2.8284271f, 0.25f, 0.25f, 1},
        // Points that coincide store direction 0: not stretched to a unit.
        {"ribbon, no direction", kRibbonScreenVS, 128, 127, 127, {64, 32, 0, 256 - 32768}, 100 + kSmall, 50 - kSmall, 0.25f, 0.25f, 1},
        // A screen strip without width (the host's quads: zero bytes) stays where it is.
        {"strip without width", kRibbonScreenVS, 0, 0, 0, {64, 32, 0, 128 - 32768}, 100, 50, 0.25f, 0.25f, 0.5f},
        {"plain screen vertex", kPrimitiveScreenVS, 128, 255, 127, {64, 32, 0, 256 - 32768}, 100, 50, 0.25f, 0.25f, 1},
        // Lines: (1024, 3072) / 4096 whatever the texture's size.
        {"line", kLineScreenVS, 128, 255, 127, {1024, 3072, 0, 128 - 32768}, 100, 50, 0.25f, 0.75f, 0.5f},
    };
    for (const Case& c : cases) {
        const VertexProgram* p = findVertexProgram(c.program);
        ASSERT_NE(p, nullptr) << c.what;
        float v[kVertexInputRegisters][4] = {{100, 50, 0.3f, 1}, {1, 0.5f, 0.25f, 1}, {}, {c.width16, 0, 0, 1}, {c.dx, c.dy, 0, 0}};
        std::memcpy(v[2], c.tangent, 16);
        const float(*inputs[1])[4] = {v};
        VertexOutput out[1] = {};
        p->run(ctx, inputs, 1, out);
        // The input depth is 0.3 and the expected one 0: these screen programs do not pass the
        // vertex depth on.
        expectNear4(out[0].position, {2 * c.x / 320 - 1, 1 - 2 * c.y / 240, 0, 1}, 2e-6f, c.what);
        expectNear4(out[0].varying[VaryingTexCoord0], {c.u, c.v, 0, 1}, 1e-6f, c.what);
        expectNear4(out[0].varying[VaryingColor0], {1, 0.5f, 0.25f, c.alpha}, 1e-6f, c.what);
    }
    const VertexProgram* ribbon = findVertexProgram(kRibbonScreenVS);
    ASSERT_EQ(ribbon->inputs().size(), 5u);
    EXPECT_EQ(ribbon->inputs()[3].usage, DeclUsage::Binormal);
    EXPECT_EQ(ribbon->inputs()[4].usage, DeclUsage::TexCoord);
    EXPECT_EQ(findVertexProgram(kLineScreenVS)->inputs().size(), 3u);
}

// The particle builders write one colour word everywhere: red in bits 0-7, green 8-15, blue
// 16-23, alpha 24-31, so the declaration's NORMAL0 (UBYTE4N) gives red, green, blue, alpha in
// that order. Every world-space program their vertices reach keeps that order; each row sets
// its program's own 8.8 alpha scale (size, width or intensity) to 1.0 where it has one. The node
// program tints its colour keys by the vertex colour and takes the alpha from the keys alone:
// its row gives every key white at the vertex's alpha.
TEST(ShaderPrograms, ParticleVertexProgramsReadTheColourWordRedFirst) {
    constexpr float kOne88 = 256 - 32768;  // 8.8 value 1.0 stored - 32768
    struct Case {
        const char* what;
        std::string_view program;
        int reg, component;  // where the 8.8 alpha scale goes (reg < 0: none)
        bool nodeKeys = false;
    };
    // The register and component differ because each vertex format keeps its scale in another
    // place. A negative register marks a program that takes no scale from the vertex. A new
    // program whose vertices carry the colour word belongs in this list.
    const Case cases[] = {
        {"primitive vertex (size billboards, light shafts)", kPrimitiveVS, 2, 3},
        {"polygon, prim-model and adhesion face", kAdhesionVS, 2, 3},
        {"billboard vertex", kSpriteBillboardVS, 2, 3},
        {"trail and scroll ribbon", kRibbonVS, 2, 3},
        {"pattern ribbon", kRibbonTexelVS, 2, 3},
        {"line and texline", kWorldLineVS, 2, 3},
        {"GPU billboard record", kGpuBillboardVS, 2, 2},
        {"GPU point record", kGpuPointVS, -1, 0},
        {"GPU polyline chain", kGpuLineVS, -1, 0},
        {"GPU line segment", kGpuSegmentVS, 3, 3},
        {"GPU polyline ribbon", kGpuPolylineVS, 2, 0},
        {"GPU node particle", kGpuNodeVS, -1, 0, true},
    };
    for (const Case& c : cases) {
        const VertexProgram* p = findVertexProgram(c.program);
        ASSERT_NE(p, nullptr) << c.what;
        Registers r;
        // Both groups of four registers get the identity, because some programs read a single
        // matrix from c0 and others a view and a projection matrix. The position then comes out
        // unchanged with either layout.
        for (uint32_t k = 0; k < 4; ++k) r.f[k][k] = r.f[4 + k][k] = 1.0f;  // identity matrices
        if (c.nodeKeys)
            for (uint32_t k = 0; k < 4; ++k) {
                // The node program multiplies the vertex colour by its keys and takes alpha from
                // the keys alone. White keys on the 0-255 scale leave red, green and blue as they
                // are, and 0.75 * 255 gives the alpha that the other programs get from the vertex.
                float* key = r.f[kGpuNodeBlockRegister + 13 + k];  // the colour keys, 0-255
                key[0] = key[1] = key[2] = 255.0f;
                key[3] = 0.75f * 255.0f;
            }
        float v[kVertexInputRegisters][4] = {{0.5f, 0.25f, 0.5f, 1}, {1.0f, 0.5f, 0.25f, 0.75f}};
        if (c.reg >= 0) v[c.reg][c.component] = kOne88;
        const float(*inputs[1])[4] = {v};
        VertexOutput out[1] = {};
        ProgramContext ctx = r.context();
        p->run(ctx, inputs, 1, out);
        expectNear4(out[0].varying[VaryingColor0], {1.0f, 0.5f, 0.25f, 0.75f}, 1e-6f, c.what);
    }
}

void set4(float* dst, float a, float b, float c, float d) {
    dst[0] = a;
    dst[1] = b;
    dst[2] = c;
    dst[3] = d;
}

// A span of n pixels with its varyings, and helpers to fill them.
struct SpanFixture {
    // The span keeps raw pointers into tex and colour, taken once here. These vectors must not be
    // resized afterwards, and a copied fixture would still have a span that points into the
    // original. The colour starts as opaque white so that a program which multiplies by it shows
    // the texel as it is.
    explicit SpanFixture(uint32_t n) : tex(n), colour(n), out(n) {
        span.x = 0;
        span.y = 0;
        span.count = n;
        span.values[VaryingTexCoord0] = reinterpret_cast<const float(*)[4]>(tex.data());
        span.values[VaryingColor0] = reinterpret_cast<const float(*)[4]>(colour.data());
        for (auto& c : colour) c = {1, 1, 1, 1};
    }
    void setDerivatives(float dudx, float dvdy) {
        // Sets how far u moves per pixel along x and how far v moves per line; the other
        // derivatives stay 0. The sampler judges from them whether a texture is magnified, so they
        // should match the coordinates a test stores: 4 texels over 4 pixels is 0.25.
        span.ddx[VaryingTexCoord0][0] = dudx;
        span.ddy[VaryingTexCoord0][1] = dvdy;
    }
    void shade(std::string_view program, const Registers& regs) {
        const PixelProgram* p = findPixelProgram(program);
        // An ASSERT inside a helper leaves the helper and not the test. If the program is missing,
        // the caller continues with out still at zero.
        ASSERT_NE(p, nullptr) << program;
        std::vector<uint8_t> killed(span.count, 0);
        ProgramContext ctx = regs.context();
        p->shade(ctx, span, reinterpret_cast<float(*)[4]>(out.data()), killed.data());
        // None of the programs shaded through this fixture may discard a pixel, so the kill flags
        // must come back as they went in.
        for (uint8_t k : killed) EXPECT_EQ(k, 0);
    }
    using Float4 = std::array<float, 4>;
    std::vector<Float4> tex;
    std::vector<Float4> colour;
    std::vector<Float4> out;
    PixelSpan span{};
};

// A texture of width x height texels given as 0xAARRGGBB words.
std::unique_ptr<Texture2D> makeTexture(uint32_t width, uint32_t height, Format format,
                                       const std::vector<uint32_t>& texels) {
    auto t = Texture2D::create(width, height, 1, format);
    LockedRect lr{};
    EXPECT_TRUE(t->lockRect(0, &lr, nullptr));
    // Copies just the bytes of one texel from each word, so for a format narrower than 32 bits the
    // low bytes count on a little-endian machine. Rows are placed by the pitch, which may be
    // larger than width times the texel size. texels must hold at least width * height words.
    const uint32_t bytes = formatInfo(format)->bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * bytes,
                        &texels[y * width + x], bytes);
    EXPECT_TRUE(t->unlockRect(0));
    return t;
}

SamplerState pointClamp() {
    SamplerState s;
    // Clamping keeps a coordinate at the edge from blending with the opposite side, and point
    // filtering returns exact texel values, so tests can compare with the words they stored.
    s.addressU = s.addressV = TextureAddress::Clamp;
    s.magFilter = s.minFilter = TextureFilter::Point;
    return s;
}

class ShaderPixelPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        // 4 x 1 texels: red, green, blue at half alpha, white at zero alpha.
        texture =
            makeTexture(4, 1, Format::A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0x00FFFFFF});
        // The sampler is bound to the raw pointer of the texture. The texture is declared before
        // the sampler and is therefore destroyed after it. A test that binds another texture has
        // to keep that one alive while it shades.
        sampler.bind(texture.get(), pointClamp());
        regs.samplers[0] = &sampler;
    }
    std::unique_ptr<Texture2D> texture;
    Sampler sampler;
    Registers regs;
};

TEST_F(ShaderPixelPrograms, TexturedTimesVertexColourOnEvenAndUnevenSpans) {
    const float half = 128.0f / 255;
    const float colours[4][4] = {
        {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}, {0.25f, 0.5f, 1, 1}};
    // Texel centres in order (the row path) and out of order (sample by sample).
    const uint32_t orders[2][4] = {{0, 1, 2, 3}, {3, 0, 2, 1}};
    const float texel[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, half}, {1, 1, 1, 0}};
    for (const auto& order : orders) {
        SpanFixture s(4);
        // Four texels over four pixels: one texel per pixel, so the even order can be read as a
        // row. The shuffled order keeps the same derivatives and must still give each pixel its
        // own texel.
        s.setDerivatives(0.25f, 1.0f);
        for (uint32_t i = 0; i < 4; ++i) {
            s.tex[i][0] = (order[i] + 0.5f) / 4;
            s.tex[i][1] = 0.5f;
            std::memcpy(s.colour[i].data(), colours[i], 16);
        }
        s.shade(kTexturedPS, regs);
        for (uint32_t i = 0; i < 4; ++i) {
            const float* t = texel[order[i]];
            expectNear4(s.out[i].data(),
                        {t[0] * colours[i][0], t[1] * colours[i][1], t[2] * colours[i][2],
                         t[3] * colours[i][3]},
                        1e-6f, "pixel " + std::to_string(i));
        }
    }
    EXPECT_EQ(findPixelProgram(kTexturedPS)->form(), PixelProgram::Form::TextureTimesColour);
}

// A span whose coordinates step evenly within a small tolerance (1e-5 plus a millionth of the
// first coordinate) is read as a row from its ends; one step further off, each pixel is sampled
// where it lies. Only u and v count: NaN in the other two components changes nothing. Pixels
// are looked at in pairs: the one off the row is the first or the second of a pair, or the last
// inner pixel of an odd count on its own.
TEST_F(ShaderPixelPrograms, SpansWithinTheToleranceReadAsRows) {
    std::vector<uint32_t> argb(16);
    for (uint32_t i = 0; i < 16; ++i) argb[i] = 0xFF000000u | (i * 37 % 256) << 16 | (i * 90 % 256) << 8 | (255 - i * 13);
    auto texels = makeTexture(8, 2, Format::A8R8G8B8, argb);
    SamplerState linear = pointClamp();
    linear.magFilter = linear.minFilter = TextureFilter::Linear;
    sampler.bind(texels.get(), linear);
    // u starts 0.3 of the way into a texel, off the centre, so that neighbours are blended. v =
    // 0.5 lies halfway between the two texel rows. A small move in either direction therefore
    // changes the colour, which point sampling would hide.
    const float u0 = 0.3f / 8, v0 = 0.5f;
    const float tolU = 1e-5f + 1e-6f * u0, tolV = 1e-5f + 1e-6f * v0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float du, dv, other;
        bool asRow;
    };
    const Case cases[] = {{"u within", 0.5f * tolU, 0, 0, true},       {"u within, below", -0.5f * tolU, 0, 0, true},
                          {"v within", 0, 0.5f * tolV, 0, true},       {"z and w NaN", 0, 0, nan, true},
                          {"u beyond", 4 * tolU, 0, 0, false},         {"v beyond", 0, -4 * tolV, 0, false},
                          {"u beyond, NaN besides", 4 * tolU, 0, nan, false}};
    // Inner pixels are taken in pairs starting from pixel 1. With 8 pixels the pairs are (1, 2),
    // (3, 4) and (5, 6), so pixel 3 is the first of a pair and pixel 6 the second. With 9 pixels,
    // pixel 7 is left over on its own.
    const uint32_t spans[][2] = {{8, 3}, {8, 6}, {9, 7}};  // pixel count, the pixel moved
    for (const auto& span : spans) {
        const uint32_t n = span[0], moved = span[1];
        auto shade = [&](float du, float dv, float other) {
            SpanFixture s(n);
            s.setDerivatives(1 / 8.0f, 0.5f);
            for (uint32_t i = 0; i < n; ++i) set4(s.tex[i].data(), (float(i) + 0.3f) / 8, v0, 0.0f, 1.0f);
            s.tex[moved][0] += du;
            s.tex[moved][1] += dv;
            s.tex[moved][2] = s.tex[moved][3] = other;
            s.shade(kTexturedPS, regs);
            return s.out;
        };
        const auto even = shade(0, 0, 0);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", pixel " + std::to_string(moved) + " of " + std::to_string(n);
            const auto out = shade(c.du, c.dv, c.other);
            bool same = true;
            for (uint32_t i = 0; i < n; ++i)
                same = same && std::memcmp(out[i].data(), even[i].data(), sizeof(float[4])) == 0;
            EXPECT_EQ(same, c.asRow) << what;
            if (!c.asRow) {
                float off = 0;
                // For a case beyond the tolerance it is not enough that some pixel differs: the
                // moved pixel itself has to show the change. Alpha is left out because it is
                // opaque throughout the texture.
                for (int k = 0; k < 3; ++k) off = std::max(off, std::fabs(out[moved][k] - even[moved][k]));
                EXPECT_GT(off, 1e-6f) << what << ": the pixel off the row is sampled where it lies";
            }
        }
    }
}

TEST_F(ShaderPixelPrograms, LinearFilteringMagnifiesThroughEitherPath) {
    SamplerState linear = pointClamp();
    linear.magFilter = linear.minFilter = TextureFilter::Linear;
    sampler.bind(texture.get(), linear);
    // Halfway between the centres of texels 0 and 1: (red + green) / 2.
    SpanFixture s(3);
    s.setDerivatives(0.125f, 1.0f);  // two pixels per texel: magnified
    // In a texture 4 texels wide, u = 0.25 is texel position 1.0, the border between texels 0 and
    // 1, while 0.125 and 0.375 are the centres at 0.5 and 1.5. At a centre, linear filtering must
    // return the texel alone.
    const float u[3] = {0.25f, 0.125f, 0.375f};
    for (int i = 0; i < 3; ++i) {
        s.tex[i][0] = u[i];
        s.tex[i][1] = 0.5f;
    }
    s.shade(kTexturedPS, regs);
    expectNear4(s.out[0].data(), {0.5f, 0.5f, 0, 1}, 1e-6f, "between texels 0 and 1");
    expectNear4(s.out[1].data(), {1, 0, 0, 1}, 1e-6f, "texel 0 centre");
    expectNear4(s.out[2].data(), {0, 1, 0, 1}, 1e-6f, "texel 1 centre");
}

TEST_F(ShaderPixelPrograms, NothingBoundSamplesOpaqueBlack) {
    regs.samplers[0] = nullptr;
    SpanFixture s(2);
    set4(s.colour[0].data(), 0.5f, 0.5f, 0.5f, 0.5f);
    s.shade(kTexturedPS, regs);
    // An unbound sampler reads as (0, 0, 0, 1). The colour is multiplied in as usual, so alpha
    // becomes 1 * 0.5 while the black stays black. The copy program ignores the vertex colour and
    // keeps alpha at 1.
    expectNear4(s.out[0].data(), {0, 0, 0, 0.5f}, 0, "textured");
    regs.f[0][0] = 2.0f;
    s.shade(kCopyGammaPS, regs);
    expectNear4(s.out[0].data(), {0, 0, 0, 1}, 0, "copy");
}

TEST_F(ShaderPixelPrograms, FlatColours) {
    SpanFixture s(3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) s.colour[i][k] = 0.1f * float(i + k);
    s.shade(kVertexColourPS, regs);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.out[i], s.colour[i]) << i;
    EXPECT_EQ(findPixelProgram(kVertexColourPS)->inputMask(), varyingBit(VaryingColor0));
    EXPECT_EQ(findPixelProgram(kVertexColourPS)->form(), PixelProgram::Form::Colour);

    const float c0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(regs.f[0], c0, 16);
    s.shade(kConstantColourPS, regs);
    for (int i = 0; i < 3; ++i)
        expectNear4(s.out[i].data(), {0.25f, 0.5f, 0.75f, 1.0f}, 0, "constant");
    EXPECT_EQ(findPixelProgram(kConstantColourPS)->inputMask(), 0u);
}

TEST_F(ShaderPixelPrograms, CopyWithGammaRaisesColourButNotAlpha) {
    // 64, 128, 255 in one texel and alpha 32.
    auto grey = makeTexture(2, 1, Format::A8R8G8B8, {0x204080FF, 0xFF000000});
    sampler.bind(grey.get(), pointClamp());
    for (float gamma : {1.0f, 2.2f, 1.0f / 2.2f}) {
        regs.f[0][0] = gamma;
        SpanFixture s(2);
        s.setDerivatives(0.5f, 1.0f);
        s.tex[0][0] = 0.25f;
        s.tex[1][0] = 0.75f;
        s.tex[0][1] = s.tex[1][1] = 0.5f;
        // The vertex colour is set to zero so that a program which multiplied by it would give
        // black with alpha 0 and fail.
        set4(s.colour[0].data(), 0, 0, 0, 0);  // COLOR0 is not used
        s.shade(kCopyGammaPS, regs);
        const float r = std::pow(64.0f / 255, gamma), g = std::pow(128.0f / 255, gamma);
        const std::string what = "gamma " + std::to_string(gamma);
        // The word 0x204080FF holds alpha 32, red 64, green 128 and blue 255. Blue is 1.0, which
        // stays 1 under any power, and alpha must keep 32 / 255 whatever the gamma is.
        expectNear4(s.out[0].data(), {r, g, 1.0f, 32.0f / 255}, 1e-4f * std::max(r, g), what);
        expectNear4(s.out[1].data(), {0, 0, 0, 1}, 0, what);
    }
}

// The sRGB copy: the gamma first, then the encoding; alpha as sampled. Linear 0.5 shows as 188.
TEST_F(ShaderPixelPrograms, SrgbCopyEncodesAfterTheGamma) {
    // Texel 0: 64, 128, 255 and alpha 32; texel 1: opaque black.
    auto grey = makeTexture(2, 1, Format::A8R8G8B8, {0x204080FF, 0xFF000000});
    sampler.bind(grey.get(), pointClamp());
    auto encode = [](double x) {
        return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    };
    for (float gamma : {1.0f, 2.0f, 0.5f}) {
        regs.f[0][0] = gamma;
        SpanFixture s(2);
        s.setDerivatives(0.5f, 1.0f);
        s.tex[0][0] = 0.25f;
        s.tex[1][0] = 0.75f;
        s.tex[0][1] = s.tex[1][1] = 0.5f;
        s.shade(kCopyGammaSrgbPS, regs);
        // The order matters: the power is applied to the sampled value and the sRGB curve to its
        // result. The other way round would give different values for each gamma but 1.
        const float r = float(encode(std::pow(64.0 / 255, gamma)));
        const float g = float(encode(std::pow(128.0 / 255, gamma)));
        const std::string what = "gamma " + std::to_string(gamma);
        expectNear4(s.out[0].data(), {r, g, 1.0f, 32.0f / 255}, 2e-4f, what);
        expectNear4(s.out[1].data(), {0, 0, 0, 1}, 0, what);
    }
    EXPECT_EQ(findPixelProgram(kCopyGammaSrgbPS)->form(), PixelProgram::Form::TextureGammaSrgb);
    // The curve gives about 0.7354 for 0.5, and 0.7354 * 255 = 187.5 rounds up to 188.
    EXPECT_EQ(std::lround(255 * encodeSrgb(0.5f)), 188);
}

// Colour correction: the matrix (identity or not), the strength toward the matrix's colour, then
// a power per channel; alpha as sampled. A change of gamma between spans takes effect at once.
TEST_F(ShaderPixelPrograms, ColourCorrectionFollowsMatrixStrengthAndGamma) {
    // 64, 128, 255 and alpha 32; 10, 200, 0 opaque; 255, 3, 90 opaque.
    auto texels = makeTexture(3, 1, Format::A8R8G8B8, {0x204080FF, 0xFF0AC800, 0xFFFF035A});
    sampler.bind(texels.get(), pointClamp());
    const double source[3][4] = {{64 / 255.0, 128 / 255.0, 1, 32 / 255.0},
                                 {10 / 255.0, 200 / 255.0, 0, 1},
                                 {1, 3 / 255.0, 90 / 255.0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Channels rotated, scaled and moved.
    const float mixing[4][4] = {{0.2f, 0.9f, 0, 0}, {0, 0.3f, 1.1f, 0}, {0.8f, 0, 0.5f, 0},
                                {0.05f, -0.1f, 0.02f, 1}};
    struct Case {
        const float (*matrix)[4];
        float strength;
        float gamma[3];
    };
    // The second and the last case are the same on purpose. Between them come other gammas and
    // matrices, so any result kept from an earlier span has to be replaced when the registers
    // change and be right again when they change back.
    const Case cases[] = {
        {identity, 1.0f, {1.0f, 1.0f, 1.0f}},
        {identity, 1.0f, {1 / 2.2f, 2.2f, 1.0f}},
        {identity, 0.5f, {0.8f, 0.8f, 0.8f}},
        {mixing, 1.0f, {1.0f, 1.0f, 1.0f}},
        {mixing, 0.75f, {1 / 1.8f, 1 / 1.8f, 1.25f}},
        {mixing, 0.0f, {2.0f, 0.5f, 1.0f}},
        {identity, 1.0f, {1 / 2.2f, 2.2f, 1.0f}},
    };
    for (const Case& c : cases) {
        // Registers c0 to c3 hold the matrix as rows, c4 the power for each channel, and the w of
        // c5 the strength.
        std::memcpy(regs.f[0], c.matrix, 16 * sizeof(float));
        set4(regs.f[4], c.gamma[0], c.gamma[1], c.gamma[2], 1.0f);
        set4(regs.f[5], 0, 0, 0, c.strength);
        SpanFixture s(3);
        s.setDerivatives(1 / 3.0f, 1.0f);
        for (int i = 0; i < 3; ++i) {
            s.tex[i][0] = (i + 0.5f) / 3;
            s.tex[i][1] = 0.5f;
        }
        s.shade(kColourCorrectPS, regs);
        for (int i = 0; i < 3; ++i) {
            const double* src = source[i];
            float expected[4];
            for (int k = 0; k < 3; ++k) {
                // A row vector times the matrix, with row 3 as the offset. For texel 0 and the
                // mixing matrix, red becomes 0.251 * 0.2 + 0.502 * 0 + 1 * 0.8 + 0.05 = 0.900.
                double t = src[0] * c.matrix[0][k] + src[1] * c.matrix[1][k] +
                           src[2] * c.matrix[2][k] + c.matrix[3][k];
                t = std::clamp(t, 0.0, 1.0);
                // The matrix result is clamped before the blend as well as after it. At strength 0
                // the source colour is left and only the power acts; at strength 1 the matrix
                // colour replaces it.
                const double blended = std::clamp(src[k] + (t - src[k]) * c.strength, 0.0, 1.0);
                expected[k] = float(std::pow(blended, double(c.gamma[k])));
            }
            expected[3] = float(src[3]);
            const std::string what = "strength " + std::to_string(c.strength) + " gamma " +
                                     std::to_string(c.gamma[0]) + " texel " + std::to_string(i);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(s.out[i][k], expected[k], 1e-4f * expected[k] + 1e-6f) << what << " " << k;
        }
    }
}

// Without a matrix, colour correction works each channel of the 256 8-bit source values out
// once; the colours must stay those of the steps worked pixel by pixel (the tone-curve program
// with no curve bound), for 8-bit values and for the values between them that filtering makes.
TEST_F(ShaderPixelPrograms, ColourCorrectionOfEightBitValuesKeepsItsResults) {
    std::vector<uint32_t> argb(256);
    // Red runs through the 256 values upwards and green downwards. Blue steps by 7, which has no
    // factor in common with 256, so it also meets each value once, in another order. Alpha changes
    // too, to show that it is passed through.
    for (uint32_t i = 0; i < 256; ++i) argb[i] = (255 - i) << 24 | i << 16 | (255 - i) << 8 | (i * 7) % 256;
    auto texels = makeTexture(256, 1, Format::A8R8G8B8, argb);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::memcpy(regs.f[0], identity, sizeof identity);
    struct Case {
        float strength;
        float gamma[3];
    };
    // The last case repeats the first after three others, so values worked out for one gamma and
    // strength must not be used for the next.
    const Case cases[] = {{1.0f, {0.5f, 0.5f, 0.5f}}, {1.0f, {1 / 2.2f, 2.2f, 1.0f}},
                          {0.5f, {0.8f, 0.8f, 0.8f}}, {0.25f, {1.0f, 1.0f, 1.0f}},
                          {1.0f, {0.5f, 0.5f, 0.5f}}};
    for (bool linear : {false, true}) {
        SamplerState state = pointClamp();
        if (linear) state.magFilter = state.minFilter = TextureFilter::Linear;
        sampler.bind(texels.get(), state);
        for (const Case& c : cases) {
            set4(regs.f[4], c.gamma[0], c.gamma[1], c.gamma[2], 1.0f);
            set4(regs.f[5], 0, 0, 0, c.strength);
            // Texel centres, or a third of the way to the next texel.
            auto shade = [&](std::string_view program) {
                SpanFixture s(256);
                s.setDerivatives(1 / 256.0f, 1.0f);
                for (uint32_t i = 0; i < 256; ++i) {
                    // Texel centres give the stored 8-bit values. With 0.8333 the sample lies a
                    // third of a texel past the centre, and linear filtering makes values between
                    // the 8-bit levels.
                    s.tex[i][0] = (float(i) + (linear ? 0.8333f : 0.5f)) / 256;
                    s.tex[i][1] = 0.5f;
                }
                s.shade(program, regs);
                return s.out;
            };
            const auto fast = shade(kColourCorrectPS), stepwise = shade(kColourToneCurvePS);
            for (uint32_t i = 0; i < 256; ++i)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(std::bit_cast<uint32_t>(fast[i][k]), std::bit_cast<uint32_t>(stepwise[i][k]))
                        << "strength " << c.strength << " gamma " << c.gamma[k % 3] << " linear " << linear
                        << " texel " << i << " channel " << k;
        }
    }
}

// Spans read sample by sample or longer than the rasteriser's (filtered values, not the table's
// 8-bit ones) are corrected four channels at a time: the results must be those of the steps
// worked channel by channel (the tone-curve program with no curve bound), with and without a
// matrix, for every strength, for gammas with and without a table, and for black, which lies
// outside the power tables.
TEST_F(ShaderPixelPrograms, ColourCorrectionOfFilteredValuesKeepsItsResults) {
    std::vector<uint32_t> argb(256);
    // Blue is forced to 0 in every third texel, so that black is met often, next to values that
    // are not black.
    for (uint32_t i = 0; i < 256; ++i) argb[i] = (255 - i) << 24 | i << 16 | (i * 91) % 256 << 8 | (i % 3 ? i * 7 % 256 : 0);
    auto texels = makeTexture(256, 1, Format::A8R8G8B8, argb);
    SamplerState linear = pointClamp();
    linear.magFilter = linear.minFilter = TextureFilter::Linear;
    sampler.bind(texels.get(), linear);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float mixing[4][4] = {{0.9f, 0.05f, 0.3f, 0}, {0.05f, 0.9f, -0.2f, 0}, {0.05f, 0.05f, 0.9f, 0},
                                {0.02f, 0.01f, -0.1f, 1}};
    struct Case {
        float strength;
        float gamma[3];
    };
    const Case cases[] = {{1.0f, {2.0f, 2.0f, 2.0f}},       {1.0f, {1.2f, 1 / 2.2f, 2.2f}},
                          {0.5f, {0.8f, 0.8f, 0.8f}},       {1.0f, {1.0f, 2.0f, 1.0f}},
                          {0.25f, {1.0f, 1.0f, 1.0f}},      {0.0f, {2.0f, 2.0f, 2.0f}}};
    for (const auto* matrix : {identity, mixing})
        for (const Case& c : cases)
            for (uint32_t n : {600u, 200u}) {
                // matrix is a pointer in this loop, so sizeof matrix would give the size of a
                // pointer. The size is taken from the array identity, and mixing has the same
                // shape.
                std::memcpy(regs.f[0], matrix, sizeof identity);
                set4(regs.f[4], c.gamma[0], c.gamma[1], c.gamma[2], 1.0f);
                set4(regs.f[5], 0, 0, 0, c.strength);
                // 600 pixels over the row (magnified), or 200 taken out of order.
                auto shade = [&](std::string_view program) {
                    SpanFixture s(n);
                    s.setDerivatives(1 / float(n), 1.0f);
                    for (uint32_t i = 0; i < n; ++i) {
                        // 77 and 200 have no common factor, so (i * 77) % 200 visits each of the
                        // 200 positions exactly once, in an order with uneven steps that cannot be
                        // read as a row. The 600-pixel span goes in order, with less than half a
                        // texel per pixel.
                        const uint32_t at = n == 600 ? i : (i * 77) % n;
                        s.tex[i][0] = (float(at) + 0.5f) / float(n);
                        s.tex[i][1] = 0.5f;
                    }
                    s.shade(program, regs);
                    return s.out;
                };
                const auto fast = shade(kColourCorrectPS), stepwise = shade(kColourToneCurvePS);
                for (uint32_t i = 0; i < n; ++i)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(std::bit_cast<uint32_t>(fast[i][k]), std::bit_cast<uint32_t>(stepwise[i][k]))
                            << "matrix " << (matrix == identity ? "identity" : "mixing") << " strength "
                            << c.strength << " gamma " << c.gamma[k % 3] << " span " << n << " pixel " << i
                            << " channel " << k;
            }
}

// The linear-input textured program decodes the 256 texel values and the values between them
// exactly as decodeSrgb does.
TEST_F(ShaderPixelPrograms, LinearTexturedDecodesEveryTexelValueAsDecodeSrgb) {
    std::vector<uint32_t> argb(256);
    for (uint32_t i = 0; i < 256; ++i) argb[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | (i * 7) % 256;
    auto texels = makeTexture(256, 1, Format::A8R8G8B8, argb);
    // Colours that change along the span, one colour over it (decoded once), and one colour but
    // for the last pixel.
    enum class Colours { Varying, Uniform, UniformButLast };
    for (bool linear : {false, true})
    for (Colours colours : {Colours::Varying, Colours::Uniform, Colours::UniformButLast}) {
        SamplerState state = pointClamp();
        if (linear) state.magFilter = state.minFilter = TextureFilter::Linear;
        sampler.bind(texels.get(), state);
        SpanFixture s(256);
        s.setDerivatives(1 / 256.0f, 1.0f);
        for (uint32_t i = 0; i < 256; ++i) {
            s.tex[i][0] = (float(i) + (linear ? 0.8333f : 0.5f)) / 256;
            s.tex[i][1] = 0.5f;
            if (colours == Colours::Varying)
                set4(s.colour[i].data(), float(i) / 255.0f, 0.3f + float(i) / 1024.0f, 1.0f, 1.0f);
            else
                set4(s.colour[i].data(), 0.75f, 200 / 255.0f, 1.0f, 0.5f);
        }
        // Differs from the rest of the span in alpha alone and at the very last pixel. A check for
        // a uniform colour that stopped early or looked at red, green and blue only would give
        // this pixel the wrong alpha.
        if (colours == Colours::UniformButLast) set4(s.colour[255].data(), 0.75f, 200 / 255.0f, 1.0f, 0.25f);
        // The plain program with the colour at 1 gives the texels as read.
        SpanFixture plain(256);
        plain.setDerivatives(1 / 256.0f, 1.0f);
        // The span of plain points at its own storage, which is why the coordinates are copied in
        // and the pointer is left alone. Both vectors have 256 entries, as that pointer requires.
        plain.tex = s.tex;
        plain.shade(kTexturedPS, regs);
        s.shade(kTexturedLinearPS, regs);
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 0; k < 3; ++k) {
                const float texel = plain.out[i][k];
                // Texel and colour are decoded separately and then multiplied. Decoding the
                // product instead would give another value, because the curve is not a pure power.
                ASSERT_EQ(std::bit_cast<uint32_t>(s.out[i][k]),
                          std::bit_cast<uint32_t>(decodeSrgb(texel) * decodeSrgb(s.colour[i][k])))
                    << "linear " << linear << " colours " << int(colours) << " texel " << i << " channel " << k;
            }
            // Alpha is not decoded: it is the plain product of the two stored values.
            ASSERT_EQ(std::bit_cast<uint32_t>(s.out[i][3]), std::bit_cast<uint32_t>(plain.out[i][3] * s.colour[i][3]))
                << "linear " << linear << " colours " << int(colours) << " texel " << i << " alpha";
        }
    }
}

// The linear-input programs decode texel and vertex colour rgb from sRGB; alpha is kept.
TEST_F(ShaderPixelPrograms, LinearInputsDecodeTexelAndColour) {
    auto decode = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
    // Texel 0: 64, 128, 255, alpha 32; texel 1: 0, 188, 10, opaque.
    auto texels = makeTexture(2, 1, Format::A8R8G8B8, {0x204080FF, 0xFF00BC0A});
    sampler.bind(texels.get(), pointClamp());
    SpanFixture s(2);
    s.setDerivatives(0.5f, 1.0f);
    s.tex[0][0] = 0.25f;
    s.tex[1][0] = 0.75f;
    s.tex[0][1] = s.tex[1][1] = 0.5f;
    set4(s.colour[0].data(), 1, 1, 1, 1);
    set4(s.colour[1].data(), 0.5f, 1.0f, 0.25f, 0.5f);
    s.shade(kTexturedLinearPS, regs);
    const float texel[2][3] = {{64 / 255.0f, 128 / 255.0f, 1}, {0, 188 / 255.0f, 10 / 255.0f}};
    // Texel alpha times colour alpha: 32 / 255 * 1 for the first pixel and 1 * 0.5 for the second.
    const float alpha[2] = {32 / 255.0f, 0.5f};
    for (int i = 0; i < 2; ++i)
        expectNear4(s.out[i].data(),
                    {float(decode(texel[i][0]) * decode(s.colour[i][0])),
                     float(decode(texel[i][1]) * decode(s.colour[i][1])),
                     float(decode(texel[i][2]) * decode(s.colour[i][2])), alpha[i]},
                    2e-4f, "textured " + std::to_string(i));
    s.shade(kVertexColourLinearPS, regs);
    expectNear4(s.out[1].data(), {float(decode(0.5)), 1.0f, float(decode(0.25)), 0.5f}, 2e-4f, "colour");
    EXPECT_EQ(findPixelProgram(kTexturedLinearPS)->inputMask(),
              varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0));
    EXPECT_EQ(findPixelProgram(kVertexColourLinearPS)->inputMask(), varyingBit(VaryingColor0));
    // Decoding undoes the display encoding.
    for (int v = 0; v <= 255; ++v)
        EXPECT_NEAR(255 * encodeSrgb(decodeSrgb(v / 255.0f)), v, 0.05f) << v;
    // Input outside 0 to 1 is clamped before decoding, so a negative value gives exactly 0 and 2.0
    // gives the value for 1.
    EXPECT_EQ(decodeSrgb(-1.0f), 0.0f);
    EXPECT_NEAR(decodeSrgb(2.0f), 1.0f, 1e-6f);
}

TEST(ShaderSrgbEncoding, FollowsTheCurveAndClamps) {
    float worst = 0;
    for (int v = 0; v <= 4096; ++v) {
        const double x = v / 4096.0;
        const double expected = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        worst = std::max(worst, float(std::fabs(encodeSrgb(float(x)) - expected)));
    }
    // An error of 2e-4 on the 0 to 1 scale is about 0.05 of an 8-bit level, the tolerance used for
    // the levels below, so an approximation this close rarely moves a rounded result.
    EXPECT_LT(worst, 2e-4f);
    EXPECT_EQ(encodeSrgb(0.0f), 0.0f);
    EXPECT_EQ(encodeSrgb(-0.25f), 0.0f);
    EXPECT_NEAR(encodeSrgb(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(encodeSrgb(7.0f), 1.0f, 1e-6f);
    // NaN must come out as 0. An ordinary clamp by comparisons can let NaN through, and turning it
    // into an integer index or pixel value afterwards would be undefined.
    EXPECT_EQ(encodeSrgb(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Every 8-bit linear level lands on its rounded sRGB level.
    for (int v = 0; v <= 255; ++v) {
        const double x = v / 255.0;
        const double expected = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        EXPECT_NEAR(255 * encodeSrgb(float(x)), 255 * expected, 0.05) << v;
    }
}

TEST(ShaderGammaTable, FollowsPowWithinTolerance) {
    for (float gamma : {0.45f, 1.0f / 2.2f, 1.0f, 1.8f, 2.2f, 3.0f}) {
        GammaTable table(gamma);
        float worst = 0;
        // The steps grow by a constant factor, so each power of two from 2^-31 up to 250 gets
        // about the same number of samples. The error is measured relative to the result, because
        // the results range over many orders of magnitude.
        for (float x = 0x1p-31f; x < 250.0f; x *= 1.01337f) {
            float expected = float(std::pow(double(x), double(gamma)));
            worst = std::max(worst, std::fabs(table.apply(x) - expected) / expected);
        }
        EXPECT_LT(worst, 1e-4f) << "gamma " << gamma;
        // 1 must map to exactly 1 for each gamma, or white would lose brightness in a copy.
        EXPECT_EQ(table.apply(1.0f), 1.0f);
        for (int v = 0; v <= 255; ++v) {  // every 8-bit level
            float x = float(v) / 255;
            EXPECT_NEAR(table.apply(x), std::pow(x, gamma), 1e-4f * std::pow(x, gamma) + 1e-7f)
                << v;
        }
        // Outside the table: pow itself.
        EXPECT_EQ(table.apply(0.0f), std::pow(0.0f, gamma));
        EXPECT_EQ(table.apply(300.0f), std::pow(300.0f, gamma));
        EXPECT_EQ(table.apply(1e-20f), std::pow(1e-20f, gamma));
        float negative = table.apply(-0.5f);
        // A negative base with a fractional exponent gives NaN, and NaN never equals itself, so
        // that outcome needs its own test. With gamma 1 or 3 the power is an ordinary number, -0.5
        // or -0.125, and the equality decides.
        EXPECT_TRUE(negative == std::pow(-0.5f, gamma) ||
                    (std::isnan(negative) && std::isnan(std::pow(-0.5f, gamma))));
        EXPECT_TRUE(std::isnan(table.apply(std::numeric_limits<float>::quiet_NaN())));
    }
}

TEST_F(ShaderPixelPrograms, PaletteLookupReadsIndexedEntries) {
    // Palette of 4 x 2 entries: entry e is 0xFF0000ee with ee = 10 * (e + 1).
    std::vector<uint32_t> entries;
    // Entry e has red 10 * (e + 1), green 0, blue e and full alpha, so entry 3 is 0xFF280003. Red
    // and blue both depend on e, so a wrong entry shows in two channels.
    for (uint32_t e = 0; e < 8; ++e) entries.push_back(0xFF000000u | (10 * (e + 1)) << 16 | e);
    auto palette = makeTexture(4, 2, Format::A8R8G8B8, entries);
    Sampler paletteSampler;
    paletteSampler.bind(palette.get(), pointClamp());

    struct Case {
        Format format;
        uint32_t texels[4];
        float scale, base;
        uint32_t expected[4];  // entries
    };
    // The index is the sampled value times the scale, plus the base, clamped to the 8 entries. In
    // the second row 200 + 2 is cut to 7. In the last row the base of -3 turns 1, 4, 6 and 2 into
    // -2, 1, 3 and -1, and the negative ones become 0. The scale is 255 or 65535 because sampling
    // has already divided the stored integer by that maximum.
    const Case cases[] = {
        {Format::L8, {0, 3, 5, 7}, 255, 0, {0, 3, 5, 7}},
        {Format::L8, {0, 3, 5, 200}, 255, 2, {2, 5, 7, 7}},  // base, then clamped to the last entry
        {Format::L16, {1, 4, 6, 65535}, 65535, 0, {1, 4, 6, 7}},  // 16-bit indices
        {Format::L16, {1, 4, 6, 2}, 65535, -3, {0, 1, 3, 0}},     // below 0 clamps to 0
    };
    for (const Case& c : cases) {
        auto index = Texture2D::create(4, 1, 1, c.format);
        LockedRect lr{};
        ASSERT_TRUE(index->lockRect(0, &lr, nullptr));
        for (int x = 0; x < 4; ++x) {
            if (c.format == Format::L8)
                static_cast<uint8_t*>(lr.bits)[x] = uint8_t(c.texels[x]);
            else
                std::memcpy(static_cast<uint8_t*>(lr.bits) + 2 * x, &c.texels[x],
                            2);  // little-endian low half
        }
        ASSERT_TRUE(index->unlockRect(0));
        Sampler indexSampler;
        indexSampler.bind(index.get(), pointClamp());
        // Set again in each round, because the index sampler and its texture live just for one
        // pass of the loop.
        regs.samplers[0] = &indexSampler;
        regs.samplers[1] = &paletteSampler;
        // The palette's width and height follow the scale and the base. The program needs them to
        // fold an index into two dimensions: entry 5 of a 4 x 2 palette is column 1 of row 1.
        const float c0[4] = {c.scale, c.base, 4, 2};
        std::memcpy(regs.f[0], c0, 16);

        SpanFixture s(4);
        s.setDerivatives(0.25f, 1.0f);
        for (int x = 0; x < 4; ++x) {
            s.tex[x][0] = (x + 0.5f) / 4;
            s.tex[x][1] = 0.5f;
        }
        // The last pixel alone gets a colour other than white, with red and alpha at one half. It
        // shows that the vertex colour multiplies the palette entry and does not affect the index.
        set4(s.colour[3].data(), 0.5f, 1, 1, 0.5f);
        s.shade(kPaletteLookupPS, regs);
        for (int x = 0; x < 4; ++x) {
            const uint32_t e = c.expected[x];
            const float m = x == 3 ? 0.5f : 1.0f;
            expectNear4(
                s.out[x].data(), {float(10 * (e + 1)) / 255 * m, 0, float(e) / 255, m}, 1e-6f,
                std::string(c.format == Format::L8 ? "L8" : "L16") + " pixel " + std::to_string(x));
        }
    }
}

}  // namespace
}  // namespace gpu
