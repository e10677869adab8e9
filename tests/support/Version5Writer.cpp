/*
 * Builds a version-5 database file for the tests of the import. Two keys are derived from the
 * given key material and the deployment's salt: the page key from the password, the content key
 * for the fields from the server key. The file is keyed first; then one transaction creates the
 * tables and writes the user row, three rows for each item (vk_item, vk_doc and vk_link, joined by
 * the uuid) and the tags.
 */
#include "tests/support/Version5Writer.h"

#include "config/Deployment.h"
#include "store/codec/PageCodecVfs.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "tests/support/Slurp.h"

#include <cstdio>
#include <stdexcept>

namespace velkin::testing {

namespace {

// Version-5 tables as those files have them; only what the import reads matters.
constexpr const char* kVersion5Schema = R"sql(
CREATE TABLE vk_item (szUuid TEXT PRIMARY KEY, nCreateTime INTEGER DEFAULT 0, nUpdateTime INTEGER DEFAULT 0,
    n8State INTEGER DEFAULT 0, n8Conflict INTEGER DEFAULT 0, bSynced INTEGER DEFAULT 0, n8Browser INTEGER DEFAULT 0,
    szChecksum TEXT DEFAULT '', szTitle TEXT DEFAULT '', szTags TEXT DEFAULT '', szPwdTip TEXT DEFAULT '',
    szParentUuid TEXT DEFAULT '', nChildren INTEGER DEFAULT 0);
CREATE TABLE vk_doc (szUuid TEXT PRIMARY KEY, bSynced INTEGER DEFAULT 0, nDocSize INTEGER DEFAULT 0,
    nFirstVisibleChar INTEGER DEFAULT 0, szDoc TEXT DEFAULT '');
CREATE TABLE vk_link (szUuid TEXT PRIMARY KEY, szUrl TEXT DEFAULT '', szUrlMd5 TEXT DEFAULT '',
    szWebsiteMd5 TEXT DEFAULT '', szLogin TEXT DEFAULT '', szPassword TEXT DEFAULT '');
CREATE TABLE vk_tag (szUuid TEXT PRIMARY KEY, szTitle TEXT DEFAULT '', nNoteCounts INTEGER DEFAULT 0,
    nLinkCounts INTEGER DEFAULT 0, nUpdateTime INTEGER DEFAULT 0, bSynced INTEGER DEFAULT 0);
CREATE TABLE vk_deleted (szUuid TEXT DEFAULT '', n8DataType INTEGER DEFAULT 0, nDeletedTime INTEGER DEFAULT 0);
CREATE TABLE vk_conflict (szUuid TEXT DEFAULT '', szUuidConflictWith TEXT DEFAULT '', nConflictTime INTEGER DEFAULT 0);
CREATE TABLE vk_user (id INTEGER PRIMARY KEY, nCreateTime INTEGER DEFAULT 0, nClientDbVersion INTEGER DEFAULT 0,
    szKeyFromServer TEXT DEFAULT '', szNotebookUuid TEXT DEFAULT '', szNotebookName TEXT DEFAULT '',
    nLastSyncTime INTEGER DEFAULT 0, szLastAccount TEXT DEFAULT '', szLastPassword TEXT DEFAULT '',
    n8LastLoginType INTEGER DEFAULT 0, blobState TEXT DEFAULT '');
)sql";

} // namespace

KeyMaterial TestKeyMaterial() {
    // The deployment file the build used; its key material is what the built programs carry.
    std::string error;
    // A file that cannot be opened arrives here as empty text, so a wrong path also shows up as
    // whatever the parser makes of that.
    const auto d = ParseDeployment(Slurp(VELKIN_DEPLOYMENT_FILE), KeyMaterialRule::Required, error);
    if (!d)
        throw std::runtime_error("deployment file: " + error);
    // Filled by position: the order must stay that of KeyMaterial.
    return {d->defaultDbPassword, d->dbKeyPassphrase, d->serverKeyPassphrase};
}

void WriteVersion5Database(const std::string& path, const KeyMaterial& material, std::string_view password,
                           std::string_view serverKey, const std::vector<Version5Item>& items,
                           const std::vector<Version5Tag>& tags) {
    const std::string& keySalt = BuiltinDeployment().keySalt;
    const std::string contentKey = ContentKeyFromServerKey(serverKey, material, keySalt);
    // An earlier file has to go, since the CREATE TABLE statements would fail on tables that
    // exist. The result is ignored because there may be no file to remove.
    std::remove(path.c_str());
    CppSQLite3DB db;
    db.open(path, PageCodecVfsName());
    // Set before the first statement, so that the pages are written under this key from the start.
    if (db.key(DeriveDbKey(password, material, keySalt)) != 0)
        throw CppSQLite3Exception(1000, "cannot key the version-5 file");
    db.execDML("BEGIN;");
    db.execDML(kVersion5Schema);
    CppSQLite3Statement user = db.compileStatement(
        "INSERT INTO vk_user (id,nCreateTime,nClientDbVersion,szKeyFromServer) VALUES (1,1600000000,5,?)");
    // Stored as given: with the same key material and salt, a reader can derive the content key
    // from it again.
    user.bind(1, serverKey);
    user.execDML();

    // The uuid is the primary key of all three tables, so two items with the same uuid make the
    // second insert fail.
    for (const Version5Item& it : items) {
        // Columns not named here, such as nUpdateTime and bSynced, take their default of 0 from
        // the schema.
        CppSQLite3Statement s = db.compileStatement(
            "INSERT INTO vk_item (szUuid,nCreateTime,n8State,n8Conflict,n8Browser,szChecksum,szTitle,szTags,"
            "szPwdTip,szParentUuid,nChildren) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        s.bind(1, it.uuid);
        s.bind(2, it.createTime);
        s.bind(3, it.state);
        s.bind(4, it.conflict);
        s.bind(5, it.browser);
        s.bind(6, it.checksum);
        // The false stands for no compression; only the document body below passes true.
        s.bind(7, EncipherField(it.title, contentKey, false));
        s.bind(8, it.tags);
        s.bind(9, EncipherField(it.pwdTip, contentKey, false));
        s.bind(10, it.parentUuid);
        s.bind(11, it.children);
        s.execDML();

        // An item password replaces the content key for the document, login and password alone.
        // Title, tip and address stay under the content key, so they can be read without the item
        // password.
        const std::string& contentsKey = it.itemPassword.empty() ? contentKey : it.itemPassword;
        CppSQLite3Statement d = db.compileStatement(
            "INSERT INTO vk_doc (szUuid,nDocSize,nFirstVisibleChar,szDoc) VALUES (?,?,?,?)");
        d.bind(1, it.uuid);
        // The length of the plain text in bytes, not of the enciphered text bound below: "abc"
        // gives 3.
        d.bind(2, static_cast<int>(it.doc.size()));
        d.bind(3, it.firstVisibleChar);
        d.bind(4, EncipherField(it.doc, contentsKey, true));
        d.execDML();

        const NormalisedUrl u = NormaliseUrl(it.url);
        CppSQLite3Statement l = db.compileStatement(
            "INSERT INTO vk_link (szUuid,szUrl,szUrlMd5,szWebsiteMd5,szLogin,szPassword) VALUES (?,?,?,?,?,?)");
        l.bind(1, it.uuid);
        // Only the address itself is enciphered; the two values after it go in as NormaliseUrl
        // returns them.
        l.bind(2, EncipherField(u.stored, contentKey, false));
        l.bind(3, u.urlMd5);
        l.bind(4, u.websiteMd5);
        l.bind(5, EncipherField(it.login, contentsKey, false));
        l.bind(6, EncipherField(it.password, contentsKey, false));
        l.execDML();
    }
    for (const Version5Tag& t : tags) {
        CppSQLite3Statement s =
            db.compileStatement("INSERT INTO vk_tag (szUuid,szTitle,nNoteCounts,nLinkCounts) VALUES (?,?,?,?)");
        // A Version5Tag has no uuid, so each run makes new ones; a test has to recognise a tag by
        // its title.
        s.bind(1, NewUuid());
        s.bind(2, t.title);
        s.bind(3, t.noteCounts);
        s.bind(4, t.linkCounts);
        s.execDML();
    }
    db.execDML("COMMIT;");
}

} // namespace velkin::testing
