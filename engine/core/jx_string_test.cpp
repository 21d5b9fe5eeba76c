/*
 * Checks the shared-block string by its text and by the memory it uses: a counting allocator shows
 * how many blocks were made, freed and are still alive. Block pointers are compared to tell
 * sharing from copying, which equal text alone could not show. Parameterised cases cover format
 * lengths, joining, ordering and searching. The last tests release copies from two threads at once
 * and make allocations fail on purpose.
 */
#include "engine/core/jx_string.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "os/thread/thread.h"

namespace {

// Every block of the test comes from a counting allocator.
class JxStringTest : public ::testing::Test {
protected:
    // Declared before the scope and so destroyed after it. Strings local to a test body are gone
    // before both, so their blocks return to this allocator.
    CountingAllocator mAlloc;
    ScopedStringAllocator mScope{&mAlloc};
};

// Uses no fixture, because the fixture would already have replaced the allocator whose starting
// value is checked here.
TEST(JxStringAllocator, StartsAtStaticDefaultAndCanBeReplaced) {
    JxAllocator* before = getStringAllocator();
    EXPECT_EQ(before, getStaticDefaultAllocator());
    CountingAllocator a;
    {
        ScopedStringAllocator scope(&a);
        EXPECT_EQ(getStringAllocator(), &a);
        // Destroyed before the scope that was declared ahead of it, so its block still goes back
        // to the counting allocator.
        JxString s("x");
        EXPECT_EQ(a.allocs.load(), 1);
    }
    EXPECT_EQ(a.frees.load(), 1);
    EXPECT_EQ(getStringAllocator(), before);
}

TEST_F(JxStringTest, EmptyOrNullTextIsTheNullStringWithoutAllocating) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        JxString s(text);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.block(), nullptr);
        EXPECT_EQ(s.length(), 0u);
        EXPECT_STREQ(s.c_str(), "");
        // Compares addresses: the empty string hands out the one shared text, not some other empty
        // literal.
        EXPECT_EQ(s.c_str(), JxString::emptyText());
    }
    EXPECT_EQ(mAlloc.allocs.load(), 0);
}

TEST_F(JxStringTest, BlockHoldsCountLengthAndTextAligned) {
    JxString s("hello");
    ASSERT_NE(s.block(), nullptr);
    EXPECT_EQ(s.block()->refCount, 1);
    EXPECT_EQ(s.block()->length, 5u);
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.block()) % 16, 0u);
    // Five characters and 12 bytes of overhead make 17; the NUL is part of the overhead.
    EXPECT_EQ(mAlloc.lastSize.load(), 5u + 12u);
    EXPECT_EQ(mAlloc.lastAlignment.load(), 16u);
}

TEST_F(JxStringTest, CopiesShareTheBlockAndTheLastReleaseFreesIt) {
    JxString a("shared");
    {
        JxString b(a);
        JxString c;
        c = b;
        EXPECT_EQ(b.block(), a.block());
        EXPECT_EQ(c.block(), a.block());
        // One reference each for a, b and c.
        EXPECT_EQ(a.block()->refCount, 3);
        c = c;  // self-assignment keeps the block
        EXPECT_EQ(a.block()->refCount, 3);
    }
    // The inner copies are gone and only a is left, so nothing has been freed yet.
    EXPECT_EQ(a.block()->refCount, 1);
    EXPECT_EQ(mAlloc.frees.load(), 0);
    JxString moved(std::move(a));
    // A move hands over the reference without changing the count and leaves the source empty.
    EXPECT_TRUE(a.empty());
    moved.release();
    EXPECT_TRUE(moved.empty());
    // Copies, assignments and the move together needed just the one block made at the start.
    EXPECT_EQ(mAlloc.allocs.load(), 1);
    EXPECT_EQ(mAlloc.frees.load(), 1);
    moved.release();  // a second release of an empty string does nothing
    EXPECT_EQ(mAlloc.frees.load(), 1);
}

TEST_F(JxStringTest, AssignOfOwnTextChangesNothing) {
    JxString s("same");
    const JxString::Block* block = s.block();
    s.assign(s.c_str());
    EXPECT_EQ(s.block(), block);
    JxString empty;
    // The empty string has its own text too, the shared one, and assigning that must not allocate
    // either.
    empty.assign(JxString::emptyText());
    EXPECT_TRUE(empty.empty());
    // The single allocation is the block of "same".
    EXPECT_EQ(mAlloc.allocs.load(), 1);
}

TEST_F(JxStringTest, AssignReplacesTheTextAndReleasesTheOldBlock) {
    JxString s("first");
    s = "second";
    EXPECT_STREQ(s.c_str(), "second");
    // One live block means that of "first" went back when "second" took its place.
    EXPECT_EQ(mAlloc.live(), 1);
    s.assign("");
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(mAlloc.live(), 0);
}

TEST_F(JxStringTest, AssignFromInsideOwnTextIsSafe) {
    // The only reference: the old block must outlive the copy of its tail.
    JxString s("prefix-tail");
    // "prefix-" is 7 characters long, so the new text starts at "tail" in the block about to be
    // dropped.
    s.assign(s.c_str() + 7);
    EXPECT_STREQ(s.c_str(), "tail");
    EXPECT_EQ(mAlloc.live(), 1);
}

// How many characters the format call would produce, and how many of them the string keeps.
struct FormatLengthCase {
    size_t produced;
    uint32_t kept;
};

class JxStringFormatLength : public JxStringTest,
                             public ::testing::WithParamInterface<FormatLengthCase> {};

TEST_P(JxStringFormatLength, KeepsAtMost1022Characters) {
    std::string text(GetParam().produced, 'x');
    // Changing letters let the comparison catch text cut or shifted at the wrong place, which a
    // row of equal letters would hide.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    JxString s;
    s.format("%s", text.c_str());
    EXPECT_EQ(s.length(), GetParam().kept);
    EXPECT_EQ(std::string(s.c_str()), text.substr(0, GetParam().kept));
}

// The formatter's limit of 1023 includes the NUL, which leaves 1022 characters. The cases stand on
// both sides of that edge: 1022 fits exactly, 1023 loses one.
INSTANTIATE_TEST_SUITE_P(Lengths, JxStringFormatLength,
                         ::testing::Values(FormatLengthCase{1, 1}, FormatLengthCase{1021, 1021},
                                           FormatLengthCase{1022, 1022},
                                           FormatLengthCase{1023, 1022},
                                           FormatLengthCase{1500, 1022}));

TEST_F(JxStringTest, FormatBuildsAFreshBlockFromArguments) {
    JxString s("old");
    // Holds on to the old block, so the new one cannot be given the same address and the pointer
    // comparison below means something.
    JxString keep(s);
    s.format("%d-%s-%02x", 42, "z", 10);
    EXPECT_STREQ(s.c_str(), "42-z-0a");
    EXPECT_NE(s.block(), keep.block());
    EXPECT_STREQ(keep.c_str(), "old");
    // A format that produces no characters ends in the null string, not in a block of length 0.
    s.format("%s", "");
    EXPECT_TRUE(s.empty());
}

TEST_F(JxStringTest, FormatMayTakeItsOwnTextAsArgument) {
    JxString s("inner");
    s.format("<%s|%s>", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), "<inner|inner>");
    // The old block of "inner" must be gone, and only after both arguments were read from it.
    EXPECT_EQ(mAlloc.live(), 1);
}

TEST_F(JxStringTest, FormatUsesATemporaryScratchBuffer) {
    CountingAllocator temp;
    // Puts the counting allocator in the temporary slot, where the format call looks for its
    // scratch memory.
    ScopedTableAllocator scope(kJxAllocTemporary, &temp);
    JxString s;
    s.format("%s", "abc");
    EXPECT_EQ(temp.allocs.load(), 1);
    EXPECT_EQ(temp.frees.load(), 1);
    // The scratch buffer has a fixed size, even for a result of 3 characters.
    EXPECT_EQ(temp.lastSize.load(), 1024u);
    EXPECT_EQ(mAlloc.live(), 1);  // only the string's block stays
}

struct AppendCase {
    const char* left;
    const char* right;
    const char* result;
};

class JxStringAppend : public JxStringTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(JxStringAppend, JoinsTexts) {
    const AppendCase& c = GetParam();
    JxString a(c.left);
    // Takes the plain text overload, which also has to accept a null right side.
    a += c.right;
    EXPECT_STREQ(a.c_str(), c.result);
    EXPECT_EQ(a.length(), std::strlen(c.result));
    // Runs the same case through the free operator, which copies the left side and appends to the
    // copy.
    JxString b = JxString(c.left) + JxString(c.right);
    EXPECT_STREQ(b.c_str(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, JxStringAppend,
                         ::testing::Values(AppendCase{"ab", "cd", "abcd"},
                                           AppendCase{"ab", "", "ab"}, AppendCase{"", "cd", "cd"},
                                           AppendCase{"", "", ""}, AppendCase{"x", nullptr, "x"}));

TEST_F(JxStringTest, AppendSharesBlocksWhenOneSideIsEmpty) {
    JxString left("left");
    const JxString::Block* leftBlock = left.block();
    left += "";
    // Appending nothing must not even make a copy of the block.
    EXPECT_EQ(left.block(), leftBlock);

    JxString right("right");
    JxString empty;
    empty += right;
    EXPECT_EQ(empty.block(), right.block());
    // The empty left side took a second reference to the block instead of copying the characters.
    EXPECT_EQ(right.block()->refCount, 2);

    JxString sum = JxString() + right;
    EXPECT_EQ(sum.block(), right.block());
}

TEST_F(JxStringTest, AppendReleasesTheOldLeftBlock) {
    JxString s("abc");
    s += "def";
    // Both sides are the same block of 6 characters, which must stay alive until all 12 are
    // copied.
    s += s;
    EXPECT_STREQ(s.c_str(), "abcdefabcdef");
    EXPECT_EQ(mAlloc.live(), 1);
}

TEST_F(JxStringTest, ConcatJoinsTwoBlocks) {
    JxString a("12"), b("345");
    JxString::Block* joined = JxString::concat(a.block(), b.block());
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->refCount, 1);
    EXPECT_EQ(joined->length, 5u);
    EXPECT_STREQ(joined->text, "12345");
    // concat returns a bare block that no string owns, so the test has to free it itself.
    getStringAllocator()->free(joined);
}

// The result is the place of the given text relative to the string's own: -1 when the given one
// sorts first.
struct CompareCase {
    const char* own;
    const char* given;
    int result;
};

class JxStringCompare : public JxStringTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(JxStringCompare, OrdersTheGivenTextAgainstOwn) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(JxString(c.own).compare(c.given), c.result);
}

// Covers null on either side, a prefix in both directions and bytes from 0x80, which signed
// characters would sort before 'a'.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxStringCompare,
    ::testing::Values(CompareCase{nullptr, "", 0}, CompareCase{nullptr, nullptr, 0},
                      CompareCase{nullptr, "a", 1}, CompareCase{"abd", "abc", -1},
                      CompareCase{"abd", "abe", 1}, CompareCase{"abd", "abd", 0},
                      CompareCase{"abd", "ab", -1}, CompareCase{"ab", "abd", 1},
                      CompareCase{"abc", "", -1},
                      // unsigned bytes: 0xE0 sorts after 'a'
                      CompareCase{"a", "\xe0", 1}, CompareCase{"\xe0", "a", -1}));

TEST_F(JxStringTest, EqualityFollowsCompare) {
    JxString s("text");
    EXPECT_TRUE(s == "text");
    EXPECT_FALSE(s == "texts");
    EXPECT_TRUE(s == JxString("text"));
    // A string without a block equals the empty literal, because the comparison runs on the
    // characters and not on the pointers.
    EXPECT_TRUE(JxString() == "");
}

struct FindCase {
    const char* text;
    const char* pattern;
    int offset;  // -1: not found
};

// Needs no allocator fixture, since the search works on plain text and makes no strings.
class FindTextNoCase : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextNoCase, FindsTheFirstOccurrence) {
    const FindCase& c = GetParam();
    const char* found = findTextNoCase(c.text, c.pattern);
    if (c.offset < 0)
        EXPECT_EQ(found, nullptr);
    else
        EXPECT_EQ(found, c.text + c.offset);
}

// "aab" with "ab" needs a fresh start after a partial match at offset 0. '[' and '{' differ by
// 0x20, just as 'A' and 'a' do, so folding by that bit alone would wrongly match them; the same
// goes for 0xC4 and 0xE4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextNoCase,
    ::testing::Values(FindCase{"HELLO WORLD", "world", 6}, FindCase{"hello world", "WORLD", 6},
                      FindCase{"abcABCabc", "Bc", 1}, FindCase{"aab", "ab", 1},
                      FindCase{"abc", "", -1}, FindCase{"", "a", -1}, FindCase{"abc", "abcd", -1},
                      FindCase{"ab", "b", 1}, FindCase{"x[y", "{", -1},  // only letters fold
                      // bytes from 0x80 compare unchanged
                      FindCase{"\xe4x", "\xc4X", -1}, FindCase{"a\xe4x", "\xe4X", 1}));

TEST(FindTextNoCaseNull, NullTextsFindNothing) {
    EXPECT_EQ(findTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(findTextNoCase("a", nullptr), nullptr);
}

TEST_F(JxStringTest, LastCopyReleasedOnTwoThreadsIsFreedOnce) {
    constexpr int kRounds = 2000;
    std::vector<JxString> left(kRounds), right(kRounds);
    // The local string ends with its round, which leaves exactly two references to the block, one
    // in each vector.
    for (int i = 0; i < kRounds; ++i) {
        JxString s("contended");
        left[i] = s;
        right[i] = s;
    }
    ASSERT_EQ(mAlloc.allocs.load(), kRounds);
    ASSERT_EQ(mAlloc.frees.load(), 0);

    // Brings both threads to the same index before either goes on, so the two releases of one
    // block fall as close together as possible.
    std::barrier sync(2);
    auto run = [&](std::vector<JxString>* copies) {
        for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            (*copies)[i].release();
        }
        return 0u;
    };
    os::Thread a, b;
    ASSERT_TRUE(a.create([&] { return run(&left); }));
    ASSERT_TRUE(b.create([&] { return run(&right); }));
    a.join();
    b.join();
    // A smaller number would mean a block neither thread freed, a larger one a block freed twice.
    EXPECT_EQ(mAlloc.frees.load(), kRounds);
}

// A block that cannot be allocated leaves the string empty instead of failing later.
TEST_F(JxStringTest, FailedAllocationLeavesTheStringEmpty) {
    JxString kept("kept");
    JxString more("more");
    // Set only after both source strings exist; from here on the allocator refuses.
    mAlloc.fail = true;
    JxString made("text");
    EXPECT_TRUE(made.empty());
    EXPECT_STREQ(made.c_str(), "");

    // Copying shares the block and needs no memory, so it still works while allocations fail.
    JxString assigned(kept);
    // The old reference is given up even though no new block can be made.
    assigned = "other";
    EXPECT_TRUE(assigned.empty());

    JxString appended(kept);
    appended += more;
    // The joined block failed, so the left text is lost as well and is not kept as it was.
    EXPECT_TRUE(appended.empty());

    // The right side cannot be made, so there is nothing to append.
    JxString unchanged(kept);
    unchanged += "more";
    EXPECT_EQ(unchanged.block(), kept.block());
    unchanged.release();

    JxString formatted(kept);
    formatted.format("%d", 7);
    EXPECT_TRUE(formatted.empty());

    EXPECT_STREQ(kept.c_str(), "kept");
    // The four copies have let go of the shared block by now, through failure or the explicit
    // release, and the original is untouched.
    EXPECT_EQ(kept.block()->refCount, 1);
}

TEST_F(JxStringTest, FailedScratchBufferLeavesTheStringEmpty) {
    CountingAllocator temp;
    // Only the scratch memory fails here; the allocator for string blocks still works.
    temp.fail = true;
    ScopedTableAllocator scope(kJxAllocTemporary, &temp);
    JxString s("old");
    s.format("%s", "new");
    EXPECT_TRUE(s.empty());
    // The old block is released although nothing could be formatted to replace it.
    EXPECT_EQ(mAlloc.live(), 0);
}

}  // namespace
