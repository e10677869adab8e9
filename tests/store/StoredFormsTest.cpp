// A note, a link and a protected item go into their stored forms in a real database file and
// come back out.

#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/records/Schema.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace velkin {
namespace {

// The parameter is the content key, so the round trip is tried both with scrambled text and, for
// the empty key, with plain text.
class StoredForms : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        db.open(dir.File("db.velkin"));
        CreateSchema(db);
    }
    const std::string& contentKey() const { return GetParam(); }

    // Members are destroyed in reverse order, so db must stay declared after dir: it then goes
    // before the folder that holds its file.
    TempDir dir;
    CppSQLite3DB db;
};

TEST_P(StoredForms, NoteLinkAndProtectedItemRoundTrip) {
    const std::string key = contentKey();
    const std::string title = "\xe8\xb4\xad\xe7\x89\xa9 Shopping list";
    const std::string doc = "milk\neggs\n\xe9\xb8\xa1\xe8\x9b\x8b";
    const std::string url = "https://shop.example/cart/";
    // `stored` keeps the final '/', as the check on szUrl below shows, while urlMd5 does not
    // depend on it. That lets a lookup by urlMd5 find the link in either spelling.
    const NormalisedUrl n = NormaliseUrl(url);
    const std::string id = NewUuid();

    CppSQLite3Statement item = db.compileStatement(
        "INSERT INTO vk_item (szUuid,szTitle,szTitleSort,szUrl,szUrlSort,szUrlMd5,szWebsiteMd5,szChecksum) "
        "VALUES (?,?,?,?,?,?,?,?)");
    item.bind(1, id);
    item.bind(2, ScrambleText(title, key));
    // Sort keys are made from the plain text. Made from the scrambled text, they would follow the
    // order of the scrambled characters.
    item.bind(3, MakeSortKey(title));
    item.bind(4, ScrambleText(n.stored, key));
    item.bind(5, MakeSortKey(n.stored));
    item.bind(6, n.urlMd5);
    item.bind(7, n.websiteMd5);
    item.bind(8, MakeVerifier("item pw"));
    item.execDML();
    CppSQLite3Statement content =
        db.compileStatement("INSERT INTO vk_doc (szUuid,nDocSize,szDoc,szLogin,szPassword) VALUES (?,?,?,?,?)");
    content.bind(1, id);
    content.bind(2, static_cast<int>(doc.size()));
    // These three fields are enciphered with the item's own password, not with the content key.
    // The last argument differs between doc and the short fields, and DecipherField must be given
    // the same value again.
    content.bind(3, EncipherField(doc, "item pw", true));
    content.bind(4, EncipherField("me@shop.example", "item pw", false));
    content.bind(5, EncipherField("s3cret", "item pw", false));
    content.execDML();

    CppSQLite3Statement find = db.compileStatement(
        "SELECT i.*, d.szDoc, d.szLogin, d.szPassword FROM vk_item i LEFT JOIN vk_doc d ON d.szUuid=i.szUuid "
        "WHERE i.szUrlMd5=?");
    find.bind(1, NormaliseUrl("https://shop.example/cart").urlMd5); // the same link without its '/'
    CppSQLite3Query q = find.execQuery();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.getStringField("szUuid"), id);
    EXPECT_EQ(ScrambleText(q.getStringField("szTitle"), key), title);
    EXPECT_EQ(ScrambleText(q.getStringField("szUrl"), key), url);
    // An empty key leaves the text as it is, so only a real key can make the stored title differ.
    if (!key.empty()) {
        EXPECT_NE(q.getStringField("szTitle"), title);
    }
    // For this title the sort key is the first character alone, three bytes of UTF-8.
    EXPECT_EQ(q.getStringField("szTitleSort"), "\xe8\xb4\xad");
    EXPECT_TRUE(CheckVerifier(q.getStringField("szChecksum"), "item pw"));
    EXPECT_EQ(DecipherField(q.getStringField("szDoc"), "item pw", true), doc);
    EXPECT_EQ(DecipherField(q.getStringField("szLogin"), "item pw", false), "me@shop.example");
    // A wrong password gives an empty text and no exception, which looks the same as an empty
    // field. CheckVerifier is the call that tells whether a password fits.
    EXPECT_EQ(DecipherField(q.getStringField("szPassword"), "wrong", false), "");
}

INSTANTIATE_TEST_SUITE_P(ContentKeys, StoredForms, ::testing::Values("", "a3f09c21d4e5b6"));

class Schema : public ::testing::Test {
protected:
    void SetUp() override {
        db.open(dir.File("db.velkin"));
        CreateSchema(db);
    }
    TempDir dir;
    CppSQLite3DB db;
};

TEST_F(Schema, CapturedLinkGetsDefaults) {
    // Taken before the insert and in whole seconds, so the row's times may equal it but not lie
    // below it.
    const long long before = std::time(nullptr);
    db.execDML("INSERT INTO vk_item (szUuid,szTitle,szUrl,n8Browser) VALUES ('AAAAAAAAAAAAAAAAAAAAAA','t','u',13)");
    CppSQLite3Query q = db.execQuery("SELECT * FROM vk_item");
    // The getters return their second argument for NULL, so -1 here and "null" below tell a stored
    // default from a column left NULL.
    EXPECT_EQ(q.getIntField("n8State", -1), 0);
    EXPECT_EQ(q.getIntField("bSynced", -1), 0);
    EXPECT_EQ(q.getIntField("n8Conflict", -1), 0);
    EXPECT_EQ(q.getStringField("szChecksum", "null"), "");
    EXPECT_EQ(q.getStringField("szTags", "null"), "");
    EXPECT_EQ(q.fieldDataType(q.fieldIndex("nCreateTime")), 1 /* SQLITE_INTEGER */);
    EXPECT_GE(q.getInt64Field("nCreateTime"), before);
    EXPECT_GE(q.getInt64Field("nUpdateTime"), before);
}

TEST_F(Schema, ReplaceKeepsOneRowPerIdentifierAndDeletesCascade) {
    db.execDML("INSERT INTO vk_item (szUuid,szTitle) VALUES ('AAAAAAAAAAAAAAAAAAAAAA','one');"
               "INSERT INTO vk_doc (szUuid,szDoc) VALUES ('AAAAAAAAAAAAAAAAAAAAAA','doc');"
               "INSERT INTO vk_tree (szUuid) VALUES ('AAAAAAAAAAAAAAAAAAAAAA');"
               "INSERT INTO vk_item (szUuid,szTitle) VALUES ('BBBBBBBBBBBBBBBBBBBBBB','two');"
               "INSERT INTO vk_doc (szUuid,szDoc) VALUES ('BBBBBBBBBBBBBBBBBBBBBB','doc2');"
               "REPLACE INTO vk_doc (szUuid,szDoc) VALUES ('AAAAAAAAAAAAAAAAAAAAAA','new doc');");
    // REPLACE removes the row it clashes with. One row is left only because szUuid is unique in
    // vk_doc; otherwise there would be two.
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM vk_doc WHERE szUuid='AAAAAAAAAAAAAAAAAAAAAA'"), 1);

    // SQLite cascades deletes only while foreign_keys is on. The setting belongs to the connection
    // and cannot be changed inside a transaction, so it is set here, outside one.
    db.execDML("PRAGMA foreign_keys=ON; DELETE FROM vk_item WHERE szUuid='AAAAAAAAAAAAAAAAAAAAAA';");
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM vk_doc"), 1);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM vk_tree"), 0);
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM vk_item"), 1);
}

TEST_F(Schema, HasEveryTableAndUserRowDefaults) {
    for (const char* t : {"vk_item", "vk_doc", "vk_tree", "vk_tag", "vk_deleted", "vk_conflict", "vk_user"})
        EXPECT_TRUE(db.tableExists(t)) << t;
    // The 6 is written out and has to equal kDbVersion, so raising that constant means changing
    // this line as well.
    db.execDML("INSERT INTO vk_user (id, nClientDbVersion) VALUES (1, 6)");
    CppSQLite3Query q = db.execQuery("SELECT * FROM vk_user");
    EXPECT_EQ(q.getIntField("nClientDbVersion"), kDbVersion);
    EXPECT_EQ(q.getStringField("szKeyFromServer", "null"), "");
    EXPECT_EQ(q.getStringField("blobState", "null"), "");
    CreateSchema(db); // running it again changes nothing
    EXPECT_EQ(db.execScalar("SELECT count(*) FROM vk_user"), 1);
}

} // namespace
} // namespace velkin
