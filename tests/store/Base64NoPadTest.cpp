/*
 * Checks the unpadded Base64 encoder and decoder against POCO's encoder, fixed pairs and malformed
 * input. Each byte string compared with POCO is also decoded back to its source.
 */
#include "store/fields/Base64NoPad.h"

#include <Poco/Base64Encoder.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

// POCO's encoder, the one the stored forms were first written with, is the reference.
std::string PocoEncode(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING);
    enc.rdbuf()->setLineLength(72);
    enc << bytes;
    enc.close();
    return out.str();
}

TEST(Base64NoPad, MatchesTheReferenceWriterAtEveryLength) {
    std::string bytes;
    for (int n = 0; n <= 220; ++n) {
        EXPECT_EQ(Base64NoPadEncode(bytes), PocoEncode(bytes)) << n << " bytes";
        EXPECT_EQ(Base64NoPadDecode(Base64NoPadEncode(bytes)), bytes);
        // 37 is odd, so no byte value repeats within the 220 bytes, which pass four line ends, at
        // 54, 108, 162 and 216.
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

TEST(Base64NoPad, KnownCases) {
    EXPECT_EQ(Base64NoPadEncode(std::string(16, '\0')), std::string(22, 'A'));
    // The bits 111110 111111 1111 are filled up to 62, 63 and 60, which are "-", "_" and "8".
    EXPECT_EQ(Base64NoPadEncode("\xfb\xff"s), "-_8");
    // 54 bytes fill one line exactly; the break still follows it.
    EXPECT_EQ(Base64NoPadEncode(std::string(54, '\0')), std::string(72, 'A') + "\r\n");
    EXPECT_EQ(Base64NoPadDecode("QQ"), "A");
    EXPECT_EQ(Base64NoPadDecode("QUI"), "AB");
    EXPECT_EQ(Base64NoPadDecode(" QU\r\nJD\t"), "ABC");
    EXPECT_EQ(Base64NoPadDecode(""), "");
}

TEST(Base64NoPad, RejectsForeignCharactersAndLoneFinalCharacter) {
    for (const char* bad : {"QUJD=", "QU+D", "QU/D", "QUJDR", "Q", "QU*D"})
        EXPECT_FALSE(Base64NoPadDecode(bad)) << bad;
}

} // namespace
} // namespace velkin
