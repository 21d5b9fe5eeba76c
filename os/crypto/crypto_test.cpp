/*
 * Checks the MD5 and RC4 code against known digests and cipher texts, compared as lower-case hex.
 * The RC4 tests also cover the round trip, a key stream drawn in pieces, and the step that joins
 * both parts: a key derived from a pass phrase must equal the phrase's MD5 digest.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/crypto/md5.h"
#include "os/crypto/rc4.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half of the byte comes first, so 0x0A gives "0a" and leading zeros are kept.
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

struct Md5Case {
    const char* text;
    const char* digest;
};

TEST(Md5, KnownDigests) {
    const Md5Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const Md5Case& c : cases) {
        crypto::Md5Digest d;
        ASSERT_TRUE(crypto::md5(c.text, std::strlen(c.text), &d));
        EXPECT_EQ(hex(d.data(), d.size()), c.digest) << c.text;
    }
}

struct Rc4Case {
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(Rc4, PublishedVectors) {
    const Rc4Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Rc4Case& c : cases) {
        // A copy without the terminating zero, since apply() works in place and the texts are
        // constants.
        std::vector<uint8_t> data(c.plain, c.plain + std::strlen(c.plain));
        crypto::Rc4 rc4(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key));
        rc4.apply(data.data(), data.size());
        EXPECT_EQ(hex(data.data(), data.size()), c.cipher) << c.key;
        // Deciphering needs a fresh object: the first one has already moved on in its key stream
        // and would XOR different bytes.
        crypto::Rc4 back(reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key));
        back.apply(data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain);
    }
}

TEST(Rc4, KeyStreamContinuesAcrossCalls) {
    // The 40-bit key 0102030405: key stream bytes 0-15 and 240-255 of the published vectors.
    const uint8_t key[] = {1, 2, 3, 4, 5};
    // XOR with zeros leaves the key stream itself in the buffer.
    std::vector<uint8_t> stream(256, 0);
    crypto::Rc4 rc4(key, sizeof key);
    rc4.apply(stream.data(), 100);
    // The split at 100 lies between the two compared ranges, so bytes 240-255 match only if the
    // state carries over from the first call.
    rc4.apply(stream.data() + 100, 156);
    EXPECT_EQ(hex(stream.data(), 16), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(hex(stream.data() + 240, 16), "28cb1132c96ce286421dcaadb8b69eae");
}

TEST(Rc4, DerivedKeyIsTheDigestOfThePassPhrase) {
    crypto::Rc4Key128 key;
    ASSERT_TRUE(crypto::deriveRc4Key128("abc", &key));
    EXPECT_EQ(hex(key.data(), key.size()), "900150983cd24fb0d6963f7d28e17f72");
    // Only the bytes up to the terminating zero count.
    const char withTail[] = "abc\0def";
    crypto::Rc4Key128 key2;
    ASSERT_TRUE(crypto::deriveRc4Key128(withTail, &key2));
    EXPECT_EQ(key, key2);
}

}  // namespace
