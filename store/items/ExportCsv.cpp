// The unprotected items as a CSV file: UTF-8 without a byte order mark, CR LF between lines,
// every value quoted.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <cstdio>
#include <fstream>

namespace velkin {
namespace {

void AppendQuoted(std::string& out, std::string_view value) {
    out += '"';
    // Copy the runs between quotes whole; each quote inside is doubled.
    for (size_t quote; (quote = value.find('"')) != std::string_view::npos; value.remove_prefix(quote + 1)) {
        out.append(value.substr(0, quote + 1));
        out += '"';
    }
    out.append(value);
    out += '"';
}

// The export of a large database runs to hundreds of megabytes: it goes to a file beside the
// target a megabyte at a time, and replaces the target only once every row was read, so a
// failed query still leaves nothing behind.
class CsvFile {
public:
    explicit CsvFile(const std::string& path) : m_path(path), m_part(path + ".part") {
        m_out.open(m_part, std::ios::binary | std::ios::trunc);
        m_text.reserve(kChunk + 64 * 1024);
    }
    ~CsvFile() {
        if (!m_done) {
            m_out.close();
            std::remove(m_part.c_str());
        }
    }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    bool ok() const { return static_cast<bool>(m_out); }
    std::string& text() { return m_text; }
    void FlushIfFull() {
        if (m_text.size() >= kChunk)
            Flush();
    }
    bool Finish() {
        Flush();
        m_out.close();
        if (!m_out || std::rename(m_part.c_str(), m_path.c_str()) != 0)
            return false;
        m_done = true;
        return true;
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    void Flush() {
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }

    std::string m_path;
    std::string m_part;
    std::ofstream m_out;
    std::string m_text;
    bool m_done = false;
};

} // namespace

bool ItemStore::ExportCsv(const std::string& path) const {
    const std::string contentKey = ContentKey();
    auto db = Connect();
    if (!db)
        return false;
    CsvFile file(path);
    if (!file.ok())
        return false;
    std::string& text = file.text();
    text = "created_at,title,url,favorited,compressed,doc_size,password_mask,password_tip,url_account,"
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
            file.FlushIfFull();
        }
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        return false;
    }
    return file.Finish();
}

} // namespace velkin
