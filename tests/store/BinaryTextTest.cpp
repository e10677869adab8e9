#include "store/sql/CppSQLite3Binary.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace velkin {
namespace {

using namespace std::string_literals;

TEST(BinaryText, KnownEncodings) {
    const struct {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {""s, "x"s},
        // Offset 3 is the first that no byte needs escaping for (1 and 2 are taken).
        {"\x01\x02"s, "\x03\xfe\xff"s},
        // Offsets 1 and 2 would each need escapes (0x28 is 1 + 0x27); 3 needs none.
        {"\x01\x02\x28\x00"s, "\x03\xfe\xff\x25\xfd"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CppSQLite3Binary::Encode(c.bytes), c.encoded);
        EXPECT_EQ(CppSQLite3Binary::Decode(c.encoded), c.bytes);
    }

    // All 256 values: every offset costs 3, so the first (1) wins, and 0x00, 0x01 and 0x27
    // after the shift take their escapes.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const std::string enc = CppSQLite3Binary::Encode(all);
    EXPECT_EQ(enc.substr(0, 2), "\x01\xff"s);           // offset 1, then 0x00 - 1
    EXPECT_EQ(enc.substr(2, 2), "\x01\x01"s);           // 0x01 - 1 = 0x00
    EXPECT_EQ(enc.substr(4, 2), "\x01\x02"s);           // 0x02 - 1 = 0x01
    EXPECT_EQ(enc.substr(2 + 2 + 2 + 37, 2), "\x01\x03"s); // 0x28 - 1 = 0x27
    EXPECT_EQ(enc.find('\0'), std::string::npos);
    EXPECT_EQ(enc.find('\''), std::string::npos);
    EXPECT_EQ(CppSQLite3Binary::Decode(enc), all);
}

TEST(BinaryText, RejectsWhatItNeverWrites) {
    for (const std::string& bad : {""s, "\x05\x01"s, "\x05\x01\x09"s, "\x05\x00\x41"s}) {
        EXPECT_FALSE(CppSQLite3Binary::Decode(bad));
        CppSQLite3Binary b;
        try {
            b.setEncoded(bad);
            ADD_FAILURE() << "no exception";
        } catch (const CppSQLite3Exception& e) {
            EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Cannot decode binary");
        }
    }
}

TEST(BinaryText, SurvivesQuotingIntoSql) {
    TempDir dir;
    CppSQLite3DB db;
    db.open(dir.File("b.db"));
    db.execDML("CREATE TABLE u (id INTEGER, blobState TEXT)");
    std::string block(656, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + 0x27);
    CppSQLite3Binary bin;
    bin.setBinary(block);
    char* sql = sqlite3_mprintf("INSERT INTO u VALUES (1, %Q);", bin.getEncoded().c_str());
    db.execDML(sql);
    sqlite3_free(sql);

    CppSQLite3Query q = db.execQuery("SELECT blobState FROM u WHERE id=1");
    CppSQLite3Binary back;
    back.setEncoded(q.getStringField("blobState"));
    EXPECT_EQ(back.binary(), block);
    EXPECT_EQ(back.getBinaryLength(), 656u);
}

} // namespace
} // namespace velkin
