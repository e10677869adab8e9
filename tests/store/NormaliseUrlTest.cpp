/*
 * Checks digests, ids, address forms and sort keys against literal tables and hand-built strings
 * whose lengths sit on the cutting limits. Apart from one literal for "abc" and the empty cases,
 * expected digests come from a separate MD5 and base64 routine, so a mistake in the tested encoder
 * cannot also hide in the expectation. The tests share no fixture, so each can run alone.
 */
#include "store/fields/Base64NoPad.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/SortKey.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

// MD5 from OpenSSL's one-shot digest, apart from the code under test, as URL-safe base64.
std::string Md5Reference(const std::string& s) {
    unsigned char digest[16];
    unsigned int len = 0;
    EVP_Digest(s.data(), s.size(), digest, &len, EVP_md5(), nullptr);
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (int i = 0; i < 16; i += 3) {
        // Bytes past the end count as zero. The 16 bytes make five full groups of four characters,
        // and the last byte alone gives two, so the result has 22 characters without padding.
        const unsigned v = (digest[i] << 16) | (i + 1 < 16 ? digest[i + 1] << 8 : 0) | (i + 2 < 16 ? digest[i + 2] : 0);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        if (i + 1 < 16)
            out += abc[(v >> 6) & 63];
        if (i + 2 < 16)
            out += abc[v & 63];
    }
    return out;
}

TEST(Identifiers, Md5Base64) {
    // Empty text maps to an empty string, not to the MD5 of zero bytes.
    EXPECT_EQ(Md5Base64(""), "");
    EXPECT_EQ(Md5Base64("abc"), "kAFQmDzST7DWlj99KOF_cg");
    EXPECT_EQ(Md5Base64("http://example.com"), Md5Reference("http://example.com"));
}

TEST(Identifiers, NewUuidIsAnRfc4122UuidIn22Characters) {
    std::set<std::string> seen;
    // Made in a tight loop, as an import makes them: none may repeat.
    for (int i = 0; i < 100000; ++i) {
        const std::string id = NewUuid();
        ASSERT_EQ(id.size(), 22u);
        const auto bytes = Base64NoPadDecode(id);
        // Must stop the test on failure, because the lines below dereference the result and read
        // bytes 6 and 8.
        ASSERT_TRUE(bytes && bytes->size() == 16);
        const int version = static_cast<unsigned char>((*bytes)[6]) >> 4;
        ASSERT_EQ(version, 4);
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[8]) & 0xC0, 0x80) << "RFC 4122 variant";
        seen.insert(id);
    }
    // The set drops duplicates, so a single repeated id makes this count fall short.
    EXPECT_EQ(seen.size(), 100000u);
}

TEST(NormaliseUrl, Cases) {
    const struct {
        std::string in, stored, normalised, urlDigestOf, siteDigestOf;
    } cases[] = {
        {"example.com/", "example.com/", "http://example.com", "http://example.com", "http://example.com"},
        {"https://a.example/b/c/", "https://a.example/b/c/", "https://a.example/b/c", "https://a.example/b/c",
         "https://a.example"},
        {"HTTP://Case.Example/X", "HTTP://Case.Example/X", "HTTP://Case.Example/X", "", ""},
        {"ftp://files.example/", "ftp://files.example/", "ftp://files.example/", "", ""},
        {"http://x/", "http://x/", "http://x/", "http://x/", "http://x/"}, // 9 bytes: the '/' stays
        {"http://host.example?q=/a", "http://host.example?q=/a", "http://host.example?q=/a",
         "http://host.example?q=/a", "http://host.example?q="},
        {"", "", "http://", "http://", "http://"},
    };
    for (const auto& c : cases) {
        const NormalisedUrl u = NormaliseUrl(c.in);
        EXPECT_EQ(u.stored, c.stored) << c.in;
        EXPECT_EQ(u.normalised, c.normalised) << c.in;
        EXPECT_EQ(u.urlMd5, c.urlDigestOf.empty() ? "" : Md5Reference(c.urlDigestOf)) << c.in;
        EXPECT_EQ(u.websiteMd5, c.siteDigestOf.empty() ? "" : Md5Reference(c.siteDigestOf)) << c.in;
    }
}

TEST(NormaliseUrl, LongAddressesAreCutOnAPathBoundaryOrACharacter) {
    std::string withSlash = "http://example.com/" + std::string(181, 'a') + "/" + std::string(99, 'b');
    ASSERT_EQ(withSlash.size(), 300u);
    ASSERT_EQ(withSlash.rfind('/'), 200u);
    // The cut falls before the slash at index 200, which is itself dropped.
    EXPECT_EQ(NormaliseUrl(withSlash).stored, withSlash.substr(0, 200));

    // A slash exactly at index 255 is still a cut point.
    std::string at255 = "http://e.x/" + std::string(244, 'a') + "/tail";
    ASSERT_EQ(at255.find('/', 11), 255u);
    // The prefix is 11 bytes, so 244 letters put the slash at 255 and exactly 255 bytes remain.
    EXPECT_EQ(NormaliseUrl(at255).stored, at255.substr(0, 255));

    // No slash to cut at: 255 bytes, never inside a character ("é" is 2 bytes).
    std::string noSlash = "mailto:" + std::string(247, 'a') + "\xc3\xa9\xc3\xa9";
    ASSERT_GT(noSlash.size(), 255u);
    // 7 + 247 bytes come first, so the first "é" fills indexes 254 and 255; cutting at 255 would
    // split it.
    EXPECT_EQ(NormaliseUrl(noSlash).stored, noSlash.substr(0, 254));
    EXPECT_EQ(NormaliseUrl(std::string(255, 'a')).stored.size(), 255u);
}

TEST(SortKey, Cases) {
    // Keys hold whole characters within 3 bytes: after "ab" a 3-byte character no longer fits and
    // is left out.
    const struct {
        std::string in, key;
    } cases[] = {
        {"Hello", "Hel"},
        {"ab\xe4\xb8\xad", "ab"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad"},
        {"", ""},
        {"a", "a"},
        {"\xff\xfe" "ab", "ab"},          // undecodable bytes are skipped
        {"\xff\xfe\xfd\xfc", "\xff\xfe\xfd"}, // nothing decodable: the first 3 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSortKey(c.in), c.key) << c.in;
}

} // namespace
} // namespace velkin
