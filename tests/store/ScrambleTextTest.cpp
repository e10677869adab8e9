#include "config/Deployment.h"
#include "store/fields/ScrambleText.h"

#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

std::string Utf8Of(char32_t c) {
    std::string s;
    utf8::Append(s, c);
    return s;
}

// Every Unicode scalar value except NUL, which ends a scrambled text.
std::string EveryCodePoint() {
    std::string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            utf8::Append(all, c);
    return all;
}

// A key string whose 16-bit mask falls in the common CJK block: scrambling as first written
// turns 128 common Chinese characters into ASCII and gives back different ones.
std::string KeyWithCjkMask() {
    for (int i = 0;; ++i) {
        const std::string key = "k" + std::to_string(i);
        const uint32_t m = ScrambleKeyHash(key) & 0xFFFF;
        if (m >= 0x4E00 && m <= 0x9F00)
            return key;
    }
}

class Scramble : public ::testing::Test {
protected:
    bool developmentDeployment() const {
        return BuiltinDeployment().fieldSalt == "\x67\x16\x17\x78\xde\xab\x97\x3d\xae\xe0"s;
    }
};

TEST_F(Scramble, KnownAnswers) {
    if (!developmentDeployment())
        GTEST_SKIP() << "known answers are for the development deployment";
    // From tests/data/make_known_answers.py.
    EXPECT_EQ(ScrambleKeyHash("0123456789abcd"), 24630766u);
    EXPECT_EQ(ScrambleKeyHash("a"), 1671732344u);
    EXPECT_EQ(ScrambleKeyHash("ffffffffffffff"), 1969616299u);
    EXPECT_EQ(ScrambleText("Velkin keeps notes", "0123456789abcd"),
              "8\x0b\x02\x05\x07nN\x05\x0b\x0b\x1e\x1dNn\x01\x1a\x0b\x1d"s);
    // 'n' maps to 0 under this key and so stays itself; the emoji is above U+FFFF and stays.
    EXPECT_EQ(ScrambleText("\xe7\xac\x94\xe8\xae\xb0\xe6\x9c\xac \xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 "
                           "\xf0\x9f\x98\x80",
                           "0123456789abcd"),
              "\xea\xbb\xba\xe5\xb9\x9e\xeb\x8b\x82N\xed\x94\xb2n\xed\x94\x81\x0d\xed\x94\x98\x0a\xed\x94\x87N"
              "\xf0\x9f\x98\x80"s);
}

TEST_F(Scramble, EmptyKeyLeavesTextAlone) {
    const std::string odd = "any \xff text"s;
    EXPECT_EQ(ScrambleKeyHash(""), 0u);
    EXPECT_EQ(ScrambleText(odd, ""), odd);
}

TEST_F(Scramble, EveryCodePointRoundTrips) {
    const std::string all = EveryCodePoint();
    for (const std::string& key : {"0123456789abcd"s, "a"s, "ffffffffffffff"s, KeyWithCjkMask()}) {
        const std::string scrambled = ScrambleText(all, key);
        EXPECT_NE(scrambled, all);
        EXPECT_EQ(ScrambleText(scrambled, key), all) << "key " << key;
    }
}

TEST_F(Scramble, NoCharacterChangesClass) {
    // Characters whose image would be ASCII or a surrogate stay as they are; the map stays one
    // to one, so a scrambled token is found in a scrambled text exactly where the plain one is.
    const std::string key = KeyWithCjkMask();
    const uint32_t m = ScrambleKeyHash(key) & 0xFFFF;
    for (char32_t a = 1; a <= 0x7F; ++a) {
        const std::string cjk = Utf8Of(static_cast<char32_t>(m ^ a));
        EXPECT_EQ(ScrambleText(cjk, key), cjk);
    }
    const std::string plain = "\xe4\xb8\xad\xe6\x96\x87 and more " + Utf8Of(static_cast<char32_t>(m ^ 0x41));
    const std::string token = "and m";
    EXPECT_NE(ScrambleText(plain, key).find(ScrambleText(token, key)), std::string::npos);
    EXPECT_EQ(ScrambleText(plain, key).find(ScrambleText("nd  m", key)), std::string::npos);
}

TEST_F(Scramble, ReadsOtherWritersLeniently) {
    const std::string key = "0123456789abcd";
    const uint32_t m = ScrambleKeyHash(key) & 0xFFFF;
    // A character whose image is a surrogate, stored as that surrogate's three-byte form by a
    // writer that did not keep it: reading it gives the character back.
    const char32_t original = 0xD900 ^ m;
    std::string stored;
    utf8::Append(stored, 0xD900);
    EXPECT_EQ(ScrambleText(stored, key), Utf8Of(original));

    // Undecodable bytes are dropped; a NUL ends the text.
    EXPECT_EQ(ScrambleText(ScrambleText("ab\xff\xc0\x80"s + "c\0d"s, key), key), "abc");
}

} // namespace
} // namespace velkin
