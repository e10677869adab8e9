// Setting, changing and removing an item's password: the contents are re-enciphered under
// the new key and the verifier replaced.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "store/items/ItemSql.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

namespace velkin {

bool ItemStore::SetItemPassword(std::string_view uuid, std::string_view oldPassword, std::string_view newPassword,
                                std::string_view pwdTip) try {
    if (!items::IsItemUuid(uuid))
        return WriteFailed("no such item");
    if (oldPassword == newPassword)
        return WriteFailed("the new password is the old one");
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return false;
    const std::string storedTip = ScrambleText(items::CutText(pwdTip, items::kPwdTipLimit), contentKey);
    try {
        std::string checksum, login, password, doc;
        int firstVisible = 0;
        int64_t docSize = 0;
        {
            CppSQLite3Statement q = db->compileStatement(
                "SELECT szChecksum,nFirstVisibleChar,szLogin,szPassword,szDoc,nDocSize FROM vk_item "
                "LEFT JOIN vk_doc ON vk_item.szUuid=vk_doc.szUuid WHERE vk_item.szUuid=?;");
            q.bind(1, uuid);
            CppSQLite3Query r = q.execQuery();
            if (r.eof())
                return WriteFailed("no such item");
            checksum = r.getStringField(0);
            firstVisible = r.getIntField(1);
            login = r.getStringField(2);
            password = r.getStringField(3);
            doc = r.getStringField(4);
            docSize = r.getInt64Field(5);
        }
        const std::string oldKey(oldPassword.empty() ? std::string_view(contentKey) : oldPassword);
        const std::string newKey(newPassword.empty() ? std::string_view(contentKey) : newPassword);
        if (items::HasVerifier(checksum) ? !CheckVerifier(checksum, oldPassword) : !oldPassword.empty())
            return WriteFailed("the item password does not fit");
        std::string newChecksum;
        if (!newPassword.empty()) {
            newChecksum = MakeVerifier(newPassword);
            if (!items::HasVerifier(newChecksum))
                return WriteFailed("the new password could not be sealed");
        }

        // A text that does not decipher under the old key is left alone rather than written
        // back empty: the old key was proven, so this is damage, and damage is not to be lost.
        const auto plainDoc = TryDecipherField(doc, oldKey, true, NoteSizeLimit(docSize, doc.size()));
        const auto plainLogin = TryDecipherField(login, oldKey, false);
        const auto plainPassword = TryDecipherField(password, oldKey, false);
        if (!plainDoc || !plainLogin || !plainPassword) {
            StoreTrace("SetItemPassword: the stored contents do not decipher; nothing changed");
            return WriteFailed("the stored contents do not decipher");
        }
        const std::string newDoc = EncipherField(*plainDoc, newKey, true);
        const std::string newLogin = EncipherField(*plainLogin, newKey, false);
        const std::string newPassword2 = EncipherField(*plainPassword, newKey, false);

        // The contents and the verifier change together, or the contents would be enciphered
        // under a key that no stored verifier admits.
        SqlTransaction transaction(*db);
        if (!newDoc.empty() || !newLogin.empty() || !newPassword2.empty()) {
            // An upsert keeps the row in place: a REPLACE would delete it first.
            CppSQLite3Statement s = db->compileStatement(
                "INSERT INTO vk_doc (szUuid,bSynced,nDocSize,nFirstVisibleChar,szLogin,szPassword,szDoc) "
                "VALUES(?,0,?,?,?,?,?) ON CONFLICT(szUuid) DO UPDATE SET bSynced=0,nDocSize=excluded.nDocSize,"
                "nFirstVisibleChar=excluded.nFirstVisibleChar,szLogin=excluded.szLogin,"
                "szPassword=excluded.szPassword,szDoc=excluded.szDoc");
            s.bind(1, uuid);
            s.bind(2, static_cast<int>(newDoc.size()));
            s.bind(3, firstVisible);
            s.bind(4, newLogin);
            s.bind(5, newPassword2);
            s.bind(6, newDoc);
            s.execDML();
        }
        CppSQLite3Statement s = db->compileStatement("UPDATE vk_item SET szChecksum=?,szPwdTip=? WHERE szUuid=?");
        s.bind(1, newChecksum);
        s.bind(2, storedTip);
        s.bind(3, uuid);
        const bool changed = s.execDML() > 0;
        transaction.Commit();
        return changed || WriteFailed("no such item");
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
} catch (const std::exception& e) {
    WriteFailed("SetItemPassword", e);
    return false;
}

} // namespace velkin
