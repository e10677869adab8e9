// The unprotected items as a CSV file: UTF-8 without a byte order mark, CR LF between lines,
// every value quoted.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <fstream>

namespace velkin {
namespace {

void AppendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

bool ItemStore::ExportCsv(const std::string& path) const {
    const std::string contentKey = ContentKey();
    auto db = Connect();
    if (!db)
        return false;
    std::string text = "created_at,title,url,favorited,compressed,doc_size,password_mask,password_tip,url_account,"
                       "url_password,doc";
    try {
        // Protected items, items in the trash and conflict copies stay out.
        CppSQLite3Query q = db->execQuery(
            "SELECT vk_item.nCreateTime,szTitle,szDoc,nDocSize,szUrl,szLogin,szPassword,szChecksum,szPwdTip,n8State "
            "FROM vk_item LEFT JOIN vk_doc ON vk_item.szUuid=vk_doc.szUuid "
            "WHERE vk_item.n8Conflict<2 AND vk_item.n8State<2 AND szChecksum='' ");
        for (; !q.eof(); q.nextRow()) {
            const std::string url = ScrambleText(q.getStringField(4), contentKey);
            const int docSize = q.getIntField(3);
            text += "\r\n";
            AppendQuoted(text, std::to_string(q.getInt64Field(0)));
            text += ',';
            AppendQuoted(text, ScrambleText(q.getStringField(1), contentKey));
            text += ',';
            AppendQuoted(text, url);
            text += ',';
            AppendQuoted(text, url.empty() ? "0" : "1");
            text += ',';
            AppendQuoted(text, docSize > 255 ? "1" : "0");
            text += ',';
            AppendQuoted(text, std::to_string(docSize));
            text += ',';
            AppendQuoted(text, "");
            text += ',';
            AppendQuoted(text, ScrambleText(q.getStringField(8), contentKey));
            text += ',';
            AppendQuoted(text, DecipherField(q.getStringField(5), contentKey, false));
            text += ',';
            AppendQuoted(text, DecipherField(q.getStringField(6), contentKey, false));
            text += ',';
            AppendQuoted(text, DecipherField(q.getStringField(2), contentKey, true));
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out.flush());
}

} // namespace velkin
