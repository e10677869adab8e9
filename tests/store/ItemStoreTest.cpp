// Opening, creating, keying and upgrading database files through the item store.

#include "store/ItemStore.h"
#include "config/Deployment.h"
#include "store/BuiltinDatabases.h"
#include "store/codec/PageCipher.h"
#include "store/codec/PageCodecVfs.h"
#include "store/fields/Base64NoPad.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/Slurp.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace velkin {
namespace {

namespace fs = std::filesystem;
using testing::Slurp;
using testing::TestKeyMaterial;

// Stands for a system SQLite built without secure deletion (the one here has it on by
// default): every connection opened while it is registered starts with it off.
int SecureDeleteOff(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_exec(db, "PRAGMA secure_delete=OFF;", nullptr, nullptr, nullptr);
}

// Every page of a database file, deciphered under `dbKey`.
std::string DecipheredPages(const std::string& path, const std::string& dbKey) {
    const std::string file = Slurp(path);
    const auto cipher = PageCipher::ForKey(dbKey);
    uint8_t head[32];
    // An empty result stands for a file that is too short or does not decipher. A caller that
    // searches for absent text must therefore also look for text that is present.
    if (file.size() < 32 || !cipher->Decipher(1, reinterpret_cast<const uint8_t*>(file.data()), head, sizeof head))
        return {};
    // Bytes 16 and 17 of the SQLite header give the page size, high byte first: 0x10 0x00 is 4096.
    // The size 65536 does not fit in two bytes and is stored as 1.
    const size_t pageSize = head[16] == 0 && head[17] == 1 ? 65536 : size_t{head[16]} << 8 | head[17];
    std::string pages(file.size() / pageSize * pageSize, '\0');
    for (size_t at = 0; at < pages.size(); at += pageSize) {
        auto* page = reinterpret_cast<uint8_t*>(pages.data() + at);
        // The page number goes into the deciphering and counts from 1, so the page at offset 0 is
        // number 1.
        cipher->Decipher(static_cast<uint32_t>(at / pageSize + 1), reinterpret_cast<const uint8_t*>(file.data() + at),
                         page, pageSize);
    }
    return pages;
}

// Gives the permission bits, or -1 when the file cannot be examined, which equals no real mode.
int FileMode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Tests compare the whole set, so a forgotten journal or work file fails them as well as a missing
// database.
std::set<std::string> Names(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// A re-key that fails after its copy was made, before it takes the file's place.
bool FailAfterTheCopy(int step) {
    // Returning false stops the re-key; the other steps are let through.
    return step != 1;
}

class Store : public ::testing::Test {
protected:
    void SetUp() override { store.SetKeyMaterial(TestKeyMaterial()); }

    // Runs SQL straight on a file of the store, keyed for `password`.
    void Exec(const std::string& path, std::string_view password, const std::string& sql) {
        // This is a connection of its own beside the store's, so it works whether the store is
        // open or closed.
        CppSQLite3DB db;
        db.open(path, PageCodecVfsName(), false);
        // A failed ASSERT returns from Exec alone; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(db.key(store.DeriveDbKey(password)), 0);
        db.execDML(sql);
    }

    // Declared before the store, so the store is destroyed first, while its folder still exists.
    TempDir dir;
    ItemStore store;
};

TEST_F(Store, DbKeyFollowsTheDocumentedDerivation) {
    // Computed here with OpenSSL's own EVP_BytesToKey and Camellia, apart from the store's code.
    const KeyMaterial m = TestKeyMaterial();
    // The password's MD5 digest, cut to 15 bytes, is enciphered with Camellia-128 in CBC mode and
    // written as Base64. Key and IV come from the passphrase and the folded salt in 2000 rounds.
    auto expected = [&](const std::string& password) {
        unsigned char digest[16];
        unsigned len = 0;
        EVP_Digest(password.data(), password.size(), digest, &len, EVP_md5(), nullptr);
        const std::string& salt = BuiltinDeployment().keySalt;
        unsigned char folded[8];
        // EVP_BytesToKey takes exactly 8 bytes of salt, so a salt of another length is folded: a
        // shorter one is repeated, and in a longer one byte 8 is XORed into byte 0, byte 9 into
        // byte 1 and so on. The salt must not be empty, as its length is a divisor here.
        for (int i = 0; i < 8; ++i)
            folded[i] = static_cast<unsigned char>(salt[i % salt.size()]);
        for (size_t i = 8; i < salt.size(); ++i)
            folded[i % 8] ^= static_cast<unsigned char>(salt[i]);
        unsigned char key[16], iv[16];
        EVP_BytesToKey(EVP_camellia_128_cbc(), EVP_md5(), folded,
                       reinterpret_cast<const unsigned char*>(m.dbKeyPassphrase.data()),
                       static_cast<int>(m.dbKeyPassphrase.size()), 2000, key, iv);
        unsigned char out[32];
        int n1 = 0, n2 = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_camellia_128_cbc(), nullptr, key, iv);
        // 15 bytes and one of padding make a single 16-byte block, which is 22 characters of
        // Base64. A 16th byte would add a whole block of padding and give 43 characters.
        EVP_EncryptUpdate(ctx, out, &n1, digest, 15);
        EVP_EncryptFinal_ex(ctx, out + n1, &n2);
        EVP_CIPHER_CTX_free(ctx);
        return Base64NoPadEncode(std::string(reinterpret_cast<char*>(out), n1 + n2));
    };
    EXPECT_EQ(store.DeriveDbKey("secret"), expected("secret"));
    EXPECT_EQ(store.DeriveDbKey(""), expected(m.defaultDbPassword)) << "an empty password stands for the default";
    EXPECT_EQ(store.DeriveDbKey("secret").size(), 22u);
}

TEST_F(Store, OpenResults) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "pw", ""));

    ItemStore noMaterial;
    EXPECT_EQ(noMaterial.Open(path, "pw"), kOpenNoKeyMaterial);
    EXPECT_EQ(store.Open("", "pw"), kOpenNoPath);
    EXPECT_EQ(store.Open(dir.File("missing.velkin"), "pw"), kOpenFailed);
    EXPECT_FALSE(fs::exists(dir.File("missing.velkin"))) << "opening must not create a file";

    // Opened with success first, so that the failed open after it is seen to close a store that
    // was open.
    ASSERT_EQ(store.Open(path, "pw"), kOpenOk);
    const std::string before = Slurp(path);
    EXPECT_EQ(store.Open(path, "wrong"), kOpenFailed);
    EXPECT_FALSE(store.IsOpen()) << "a failed open leaves the store closed, even after an open file";
    EXPECT_FALSE(store.Connect());
    EXPECT_EQ(Slurp(path), before);

    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "just some text, not a database at all, but long enough to look like one";
    EXPECT_EQ(store.Open(text, "pw"), kOpenFailed);

    // One above 6, the version the store itself writes.
    Exec(path, "pw", "UPDATE vk_user SET nClientDbVersion=7;");
    EXPECT_EQ(store.Open(path, "pw"), kOpenTooNew);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.Path(), path) << "the refused file's path and key are kept for an upgrade";
}

TEST_F(Store, FirstOpenAddsTheUserRowAndServerKeysGiveTheContentKey) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "", ""));
    // Without its row the user table is empty, and the next Open has to add the row again.
    Exec(path, "", "DELETE FROM vk_user;");
    ASSERT_EQ(store.Open(path, ""), kOpenOk);
    auto user = store.ReadUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->dbVersion, 6);
    // A lower bound in Unix seconds, so a creation time left at zero fails.
    EXPECT_GT(user->created, 1700000000);
    EXPECT_EQ(store.ContentKey(), "");

    const KeyMaterial m = TestKeyMaterial();
    // MakeServerKey is the counterpart of what Open does with the stored value: the 14-character
    // content key becomes a 22-character server key, and opening gives the 14 characters back.
    const std::string serverKey = MakeServerKey("0a1b2c3d4e5f60", m, BuiltinDeployment().keySalt);
    ASSERT_EQ(serverKey.size(), 22u);
    Exec(path, "", "UPDATE vk_user SET szKeyFromServer='" + serverKey + "';");
    ASSERT_EQ(store.Open(path, ""), kOpenOk);
    EXPECT_EQ(store.ContentKey(), "0a1b2c3d4e5f60");

    Exec(path, "", "UPDATE vk_user SET szKeyFromServer='" + serverKey.substr(0, 21) + "';");
    ASSERT_EQ(store.Open(path, ""), kOpenOk);
    EXPECT_EQ(store.ContentKey(), "") << "a 21-character server key gives no content key";
    // This one has the right length but does not yield a content key. As with the short one, Open
    // still succeeds and only the content key stays empty.
    Exec(path, "", "UPDATE vk_user SET szKeyFromServer='AAAAAAAAAAAAAAAAAAAAAA';");
    ASSERT_EQ(store.Open(path, ""), kOpenOk);
    EXPECT_EQ(store.ContentKey(), "");
}

TEST_F(Store, PasswordsAreCheckedAndChanged) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "", ""));
    EXPECT_FALSE(store.NeedsPassword(path));
    EXPECT_TRUE(store.NeedsPassword(dir.File("missing.velkin")));
    EXPECT_TRUE(store.VerifyPassword(""));

    struct stat before{};
    stat(path.c_str(), &before);
    EXPECT_TRUE(store.ChangePassword("", "")) << "equal keys: success without touching the file";
    struct stat same{};
    stat(path.c_str(), &same);
    // A re-key makes a copy that takes the file's place, so an unchanged inode shows that none was
    // made.
    EXPECT_EQ(same.st_ino, before.st_ino);
    EXPECT_EQ(same.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_FALSE(store.ChangePassword("not the password", "not the password")) << "equal keys, wrong old password";
    EXPECT_FALSE(store.ChangePassword("not the password", "x"));
    // The refused changes left the old key in force, so the empty password still opens the file.
    EXPECT_EQ(store.Open(path, ""), kOpenOk);
    ASSERT_TRUE(store.ChangePassword("", "s3cret"));
    EXPECT_TRUE(store.VerifyPassword("s3cret"));
    EXPECT_FALSE(store.VerifyPassword(""));
    EXPECT_TRUE(store.NeedsPassword(path));
    EXPECT_TRUE(store.IsOpen());
    EXPECT_TRUE(store.Connect()) << "the store keeps working under the new key";
    EXPECT_EQ(store.Open(path, ""), kOpenFailed);
    // The refused open has closed the store, so it is opened again before the next password
    // change.
    ASSERT_EQ(store.Open(path, "s3cret"), kOpenOk);

    ASSERT_TRUE(store.ChangePassword("s3cret", ""));
    EXPECT_FALSE(store.NeedsPassword(path)) << "an empty new password: the file opens without one";
}

TEST_F(Store, CreateReplacesTheFileAndReportsTheOpenedDatabase) {
    const std::string path = dir.File("db.velkin");
    std::ofstream(path) << "an old file that is replaced";
    std::ofstream(path + "-journal") << "a stale journal that must not be played into the new file";
    // Both start as "none", so a handler called with empty strings can be told from one that was
    // not called at all.
    std::string seenSource = "none", seenPassword = "none";
    store.SetDatabaseOpenedHandler([&](const std::string& source, const std::string& password) {
        seenSource = source;
        seenPassword = password;
    });
    ASSERT_TRUE(store.CreateDatabase(path, "pw", ""));
    EXPECT_EQ(seenSource, "");
    EXPECT_EQ(seenPassword, "") << "only an upgrade hands the password on";
    EXPECT_FALSE(fs::exists(path + "-journal"));
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(FileMode(path), 0600);
    // The exact set shows that creation leaves neither a journal nor a work file beside the
    // database.
    EXPECT_EQ(Names(dir), std::set<std::string>{"db.velkin"});
    EXPECT_EQ(store.Open(path, "pw"), kOpenOk);
    auto db = store.Connect();
    ASSERT_TRUE(db);
    for (const char* t : {"vk_item", "vk_doc", "vk_tree", "vk_tag", "vk_deleted", "vk_conflict", "vk_user"})
        EXPECT_TRUE(db->tableExists(t)) << t;
}

TEST_F(Store, AFailedCreationLeavesNothingAndTheStoreClosed) {
    const std::string before = dir.File("before.velkin"), path = dir.File("new.velkin");
    enum class Fault { TargetIsAFolder, RekeyFails };
    for (const Fault fault : {Fault::TargetIsAFolder, Fault::RekeyFails}) {
        ASSERT_TRUE(store.CreateDatabase(before, "", "")); // a database open until now
        fs::remove_all(path);
        // A folder with content cannot be replaced by a file through a rename, nor removed as a
        // file, so the creation fails at its target. In the other case the target is free and the
        // re-key is stopped after its copy was made.
        if (fault == Fault::TargetIsAFolder)
            fs::create_directories(path + "/content");
        else
            SetRekeyStepHook(FailAfterTheCopy);
        EXPECT_FALSE(store.CreateDatabase(path, "pw", ""));
        // The hook is set outside the store object and stays until it is cleared, so it would also
        // stop re-keys in later rounds and tests.
        SetRekeyStepHook(nullptr);
        EXPECT_FALSE(store.IsOpen());
        EXPECT_FALSE(store.Connect());
        EXPECT_TRUE(store.NeedsPassword(path)) << "nothing at the path opens without the password";
        EXPECT_EQ(store.Open(path, "pw"), kOpenFailed);
        if (fault == Fault::TargetIsAFolder) {
            EXPECT_TRUE(fs::is_directory(path + "/content"));
            EXPECT_EQ(Names(dir), (std::set<std::string>{"before.velkin", "new.velkin"}));
        } else {
            EXPECT_EQ(Names(dir), std::set<std::string>{"before.velkin"});
        }
    }
}

TEST_F(Store, ARekeyKeepsTheFilesMode) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "pw", ""));
    for (const int mode : {0600, 0640, 0644}) {
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        ASSERT_TRUE(store.ChangePassword("pw", "other"));
        EXPECT_EQ(FileMode(path), mode);
        // Changing back tests a second re-key and restores "pw" for the next mode.
        ASSERT_TRUE(store.ChangePassword("other", "pw"));
        EXPECT_EQ(FileMode(path), mode);
    }
}

TEST_F(Store, AFailedPasswordChangeLeavesTheOldKeyAndTheFile) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "old", ""));
    ASSERT_TRUE(store.CreateItem("kept", "its note"));
    enum class Fault { WorkFileNameTaken, FailAfterTheCopy };
    for (const Fault fault : {Fault::WorkFileNameTaken, Fault::FailAfterTheCopy}) {
        // The re-key builds its copy under the name with ".rekey" added, and a folder with content
        // there keeps it from doing so.
        if (fault == Fault::WorkFileNameTaken)
            fs::create_directories(path + ".rekey/content");
        else
            SetRekeyStepHook(FailAfterTheCopy);
        const std::string bytes = Slurp(path);
        EXPECT_FALSE(store.ChangePassword("old", "new"));
        SetRekeyStepHook(nullptr);
        EXPECT_EQ(Slurp(path), bytes);
        EXPECT_TRUE(store.VerifyPassword("old"));
        EXPECT_FALSE(store.VerifyPassword("new"));
        ASSERT_TRUE(store.Connect()) << "the store goes on under the old key";
        EXPECT_EQ(store.Connect()->execScalar("SELECT count(*) FROM vk_item"), 1);
        // A second store knows nothing of the first one's keys, so it shows which password the
        // file on disk really takes.
        ItemStore fresh;
        fresh.SetKeyMaterial(TestKeyMaterial());
        EXPECT_EQ(fresh.Open(path, "new"), kOpenFailed);
        EXPECT_EQ(fresh.Open(path, "old"), kOpenOk);
        if (fault == Fault::WorkFileNameTaken) {
            EXPECT_TRUE(fs::is_directory(path + ".rekey/content")) << "what is not the re-key's stays";
            // Removed so that the second fault meets a free work name and the set of names below
            // holds in both rounds.
            fs::remove_all(path + ".rekey");
        }
        EXPECT_EQ(Names(dir), std::set<std::string>{"db.velkin"});
    }
}

TEST_F(Store, UpgradeKeepsABackupAndNeverLosesTheOnlyCopy) {
    const std::string path = dir.File("old.velkin");
    testing::WriteVersion5Database(path, TestKeyMaterial(), "pw", "", {}, {});
    ASSERT_EQ(store.Open(path, "pw"), kOpenNeedsUpgrade);
    EXPECT_FALSE(store.IsOpen());
    // Kept to compare twice: with the file after the failed upgrade, and with the backup after the
    // successful one.
    const std::string original = Slurp(path);

    // A backup that cannot be made (its name is taken by a folder with content): the
    // original stays as it is and nothing is created in its place.
    fs::create_directories(path + ".bak/occupied");
    EXPECT_FALSE(store.UpgradeDatabase(path, "pw"));
    EXPECT_EQ(Slurp(path), original);
    fs::remove_all(path + ".bak");

    std::ofstream(path + ".bak") << "an older backup, replaced";
    std::string seenSource;
    store.SetDatabaseOpenedHandler([&](const std::string& source, const std::string&) { seenSource = source; });
    ASSERT_TRUE(store.UpgradeDatabase(path, "pw"));
    EXPECT_EQ(Slurp(path + ".bak"), original);
    // The handler is given the backup as the source, because the original path holds the new
    // database by then.
    EXPECT_EQ(seenSource, path + ".bak");
    EXPECT_EQ(store.Open(path, "pw"), kOpenOk);
    EXPECT_EQ(store.ReadUser()->dbVersion, 6);
}

TEST_F(Store, DeletedAndReplacedTextsLeaveNoTraceInTheFile) {
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(SecureDeleteOff)), SQLITE_OK);
    // The registration holds for the whole process, so it is undone in a destructor, which also
    // runs when an ASSERT leaves the test early.
    struct Unregister {
        ~Unregister() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(SecureDeleteOff)); }
    } unregister;
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "pw", ""));
    // The long run of one letter is searched for on its own below, since a piece of a long note
    // can lie on a page that holds neither the title nor the start of the note.
    const auto gone = store.CreateItem("GONE-TITLE-5e1", "GONE-NOTE-5e1 " + std::string(9000, 'g'));
    const auto kept = store.CreateItem("kept", "OLD-NOTE-77a");
    ASSERT_TRUE(gone && kept);
    ASSERT_TRUE(store.DeleteItem(*gone));
    ASSERT_TRUE(store.SetItemText(ItemChange::Doc, *kept, "NEW-NOTE-3c9", ""));
    // And once more after a re-key, which copies every page, free ones too.
    for (const char* password : {"pw", "pw2"}) {
        if (std::string(password) != "pw") {
            ASSERT_TRUE(store.ChangePassword("pw", password));
        }
        // The key is read after the password change, so the second round deciphers with the new
        // one.
        const std::string pages = DecipheredPages(path, store.DbKey());
        // Guards the searches below: if deciphering failed, the pages would be empty and no
        // deleted text would be found in them either.
        EXPECT_NE(pages.find("NEW-NOTE-3c9"), std::string::npos) << "the pages read right";
        for (const char* text :
             {"GONE-TITLE-5e1", "GONE-NOTE-5e1", "ggggggggggggggggggggggggggggggggggggggg", "OLD-NOTE-77a"})
            EXPECT_EQ(pages.find(text), std::string::npos) << text << " after " << password;
    }
}

TEST_F(Store, UserRowOperations) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "", ""));
    Exec(path, "", "UPDATE vk_user SET szNotebookUuid='NNNNNNNNNNNNNNNNNNNNNN', szNotebookName='Work';");
    EXPECT_EQ(store.GetNotebookUuid(), "NNNNNNNNNNNNNNNNNNNNNN");

    ASSERT_TRUE(store.SaveLastLogin("me@example.org", "pw", 2));
    auto user = store.ReadUser();
    EXPECT_EQ(user->lastAccount.view(), "me@example.org");
    EXPECT_EQ(user->lastPassword.view(), "pw");
    EXPECT_EQ(user->lastLoginType, 2);
    EXPECT_EQ(user->notebookName.view(), "Work");
    // An empty account clears the password saved above, even though one is passed in.
    ASSERT_TRUE(store.SaveLastLogin("", "pw", 1));
    EXPECT_EQ(store.ReadUser()->lastPassword.view(), "") << "no account, no remembered password";

    DbStateBlock block;
    EXPECT_FALSE(store.LoadStateBlock(block)) << "a new database has no view state";
    block.filter.orderBy = 3;
    block.treeSelected = "TTTTTTTTTTTTTTTTTTTTTT";
    block.currentView = 2;
    ASSERT_TRUE(store.SaveStateBlock(block));
    DbStateBlock back;
    ASSERT_TRUE(store.LoadStateBlock(back));
    // Compares the blocks byte for byte, so fields that are not set above must survive the round
    // trip too.
    EXPECT_EQ(std::memcmp(&back, &block, sizeof block), 0);

    // Another length, or no marker: ignored.
    Exec(path, "", "UPDATE vk_user SET blobState='xAAAA';");
    EXPECT_FALSE(store.LoadStateBlock(back));

    // A store that was never opened answers with nothing, an empty string or false instead of
    // throwing.
    ItemStore closed;
    EXPECT_FALSE(closed.ReadUser());
    EXPECT_EQ(closed.GetNotebookUuid(), "");
    EXPECT_FALSE(closed.SaveStateBlock(block));
}

TEST_F(Store, ServerKeyBindingRacesNoReader) {
    const std::string path = dir.File("db.velkin");
    ASSERT_TRUE(store.CreateDatabase(path, "", ""));
    const std::string serverKey = MakeServerKey("00112233445566", TestKeyMaterial(), BuiltinDeployment().keySalt);
    // The worker switches between no key and the full key while this thread reads. A reader must
    // see one or the other; a half-written value would be neither empty nor the 14 characters.
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            store.ApplyServerKey(i % 2 ? serverKey : "");
    });
    for (int i = 0; i < 200; ++i) {
        const std::string key = store.ContentKey();
        EXPECT_TRUE(key.empty() || key == "00112233445566");
        EXPECT_EQ(store.Path(), path);
    }
    // Joined before the test ends, as the worker uses the fixture's store.
    worker.join();
}

TEST(KeyBlock, RoundTripAndDamage) {
    const Deployment& d = BuiltinDeployment();
    const KeyMaterial m{"a", "bb", "ccccccccccccc"};
    const std::string block = EncodeKeyBlock(m, d.fieldSalt, d.keySalt);
    ASSERT_EQ(block.size(), kKeyBlockSize);
    // The passphrase must not be readable as plain text in the block.
    EXPECT_EQ(block.find("ccccccccccccc"), std::string::npos);
    const auto back = DecodeKeyBlock(block, d.fieldSalt, d.keySalt);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serverKeyPassphrase, "ccccccccccccc");

    // One flipped bit at any of these four offsets has to make the whole block unreadable, not
    // give back altered key material.
    for (size_t at : {0u, 9u, 12u, 40u}) {
        std::string damaged = block;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(DecodeKeyBlock(damaged, d.fieldSalt, d.keySalt)) << at;
    }
    EXPECT_FALSE(DecodeKeyBlock(block, d.keySalt, d.fieldSalt)) << "another deployment's salts";
    // Material that cannot be stored gives an empty block: here one with an empty part, then one
    // with a passphrase of 15 characters, where 13 were accepted above.
    EXPECT_TRUE(EncodeKeyBlock({"", "b", "c"}, d.fieldSalt, d.keySalt).empty());
    EXPECT_TRUE(EncodeKeyBlock({"a", "b", std::string(15, 'c')}, d.fieldSalt, d.keySalt).empty());
}

TEST(KeyBlock, ProgramsCarryIt) {
    ItemStore store;
    EXPECT_TRUE(store.LoadKeyMaterial(VELKINCTL_PATH));
    // The loaded material is compared through a key derived from it, which must equal the one
    // derived from the test material.
    EXPECT_EQ(store.DeriveDbKey("x"), [] {
        ItemStore s;
        s.SetKeyMaterial(TestKeyMaterial());
        return s.DeriveDbKey("x");
    }());
    TempDir dir;
    const std::string plain = dir.File("program");
    std::ofstream(plain) << std::string(500, 'p');
    EXPECT_FALSE(store.LoadKeyMaterial(plain));
    // A failed load also drops the material that the store had loaded before, so the open below is
    // refused.
    EXPECT_FALSE(store.HasKeyMaterial());
    EXPECT_EQ(store.Open(dir.File("x.velkin"), ""), kOpenNoKeyMaterial);
    EXPECT_FALSE(store.LoadKeyMaterial(dir.File("missing")));
}

TEST(BuiltinDatabases, OpenWithTheEmptyPassword) {
    TempDir dir;
    ItemStore store;
    store.SetKeyMaterial(TestKeyMaterial());
    const std::string help = dir.File("_6158-$");
    std::ofstream(help, std::ios::binary) << BuiltinHelpDatabase();
    ASSERT_EQ(store.Open(help, ""), kOpenOk);
    auto db = store.Connect();
    // A lower bound, so the help may gain items without a change here, while the number of
    // top-level topics is checked exactly.
    EXPECT_GE(db->execScalar("SELECT count(*) FROM vk_item"), 10);
    EXPECT_EQ(db->execScalar("SELECT count(*) FROM vk_tree WHERE szParentUuid=''"), 8)
        << "the help's top-level topics";
    // Every tree link points at an item of the help.
    EXPECT_EQ(db->execScalar("SELECT count(*) FROM vk_tree WHERE szParentUuid<>'' AND szParentUuid NOT IN "
                             "(SELECT szUuid FROM vk_item)"),
              0);
    // Exactly one help item may mention F2; a second one fails this check just as a missing one
    // does.
    EXPECT_EQ(db->execScalar("SELECT count(*) FROM vk_item i JOIN vk_doc d ON d.szUuid=i.szUuid "
                             "WHERE d.szDoc LIKE '%F2%'"),
              1);

    const std::string fresh = dir.File("t.velkin");
    std::ofstream(fresh, std::ios::binary) << BuiltinTemplateDatabase();
    // The same store moves on to another file, so the count below is the template's and not the
    // help's.
    EXPECT_EQ(store.Open(fresh, ""), kOpenOk);
    EXPECT_EQ(store.Connect()->execScalar("SELECT count(*) FROM vk_item"), 0);
}

} // namespace
} // namespace velkin
