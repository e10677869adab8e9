// The unprotected items as a CSV file: UTF-8 without a byte order mark, CR LF between lines,
// every value quoted.

#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "store/items/FileBeside.h"
#include "store/items/OrderedWork.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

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

// A text cell. Spreadsheet programs take a cell that begins with '=', '+', '-' or '@' for a
// formula (some skip a leading tab or carriage return first), and titles come from web pages:
// such a cell gets a single quote in front, which spreadsheets show as plain text.
void AppendText(std::string& out, std::string_view value) {
    if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
        std::string safe = "'";
        safe.append(value);
        AppendQuoted(out, safe);
        return;
    }
    AppendQuoted(out, value);
}

// One exported row as stored; a worker turns it into its line of text.
struct StoredRow {
    int64_t createTime = 0;
    int docSize = 0;
    std::string title, url, pwdTip, login, password, doc;
};

void AppendRow(std::string& out, const StoredRow& row, const std::string& contentKey) {
    const std::string url = ScrambleText(row.url, contentKey);
    out += "\r\n";
    AppendQuoted(out, std::to_string(row.createTime));
    out += ',';
    AppendText(out, ScrambleText(row.title, contentKey));
    out += ',';
    AppendText(out, url);
    out += ',';
    AppendQuoted(out, url.empty() ? "0" : "1");
    out += ',';
    AppendQuoted(out, row.docSize > 255 ? "1" : "0");
    out += ',';
    AppendQuoted(out, std::to_string(row.docSize));
    out += ',';
    AppendQuoted(out, "");
    out += ',';
    AppendText(out, ScrambleText(row.pwdTip, contentKey));
    out += ',';
    AppendText(out, DecipherField(row.login, contentKey, false));
    out += ',';
    AppendText(out, DecipherField(row.password, contentKey, false));
    out += ',';
    AppendText(out, DecipherField(row.doc, contentKey, true, NoteSizeLimit(row.docSize, row.doc.size())));
}

// Deciphering and inflating the notes costs several times what reading them does: workers
// turn batches of rows into text while this thread reads the next ones, and the texts go out
// in the order the rows were read. A batch is some hundreds of kilobytes of text.
constexpr size_t kBatchRows = 256;
constexpr size_t kBatchesInFlight = 6;
constexpr size_t kWorkers = 2;
// Each row looks its contents up in vk_doc's identifier index; with it held in the cache (the
// default 2 MB is too small for 100,000 items) the reading thread spends a tenth less.
constexpr const char* kReadCache = "PRAGMA cache_size=-16384;";
// The quotes, commas, numbers and line break of a row, with room for doubled quotes.
constexpr size_t kRowOverhead = 96;

} // namespace

bool ItemStore::ExportCsv(const std::string& path) const try {
    const std::string contentKey = ContentKey();
    auto db = ConnectForWrite();
    if (!db)
        return false;
    // The export of a large database runs to hundreds of megabytes: it goes to a file beside
    // the target a batch at a time, and replaces the target only once every row was read, so
    // a failed query still leaves nothing behind. The file holds every password in plain
    // text: nobody but its owner may read it, and nothing planted beside the target is opened.
    FileBeside file(path);
    const auto fileFailed = [this, &file] {
        return WriteFailed(file.error() != 0 ? std::generic_category().message(file.error())
                                             : "the file could not be written");
    };
    if (!file.ok())
        return fileFailed();
    file.Write("created_at,title,url,favorited,compressed,doc_size,password_mask,password_tip,url_account,"
               "url_password,doc");
    using Rows = std::vector<StoredRow>;
    items::OrderedWork<Rows, std::string> work(kWorkers, kBatchesInFlight, [&contentKey](Rows& rows) {
        // Grown a row at a time the text would be copied over and over as it doubles. The sizes
        // are what the rows claim: a damaged one must not make the guess one of gigabytes.
        size_t size = 0;
        for (const StoredRow& row : rows)
            size += kRowOverhead +
                    std::max(std::min(static_cast<size_t>(std::max(row.docSize, 0)), kMaxNoteBytes), row.doc.size()) +
                    row.title.size() + 2 * row.url.size() + row.pwdTip.size() + row.login.size() + row.password.size();
        std::string text;
        text.reserve(std::min(size, kMaxNoteBytes));
        for (const StoredRow& row : rows)
            AppendRow(text, row, contentKey);
        return text;
    });
    try {
        db->execDML(kReadCache);
        // Protected items, items in the trash and conflict copies stay out.
        CppSQLite3Query q = db->execQuery(
            "SELECT vk_item.nCreateTime,szTitle,szDoc,nDocSize,szUrl,szLogin,szPassword,szChecksum,szPwdTip,n8State "
            "FROM vk_item LEFT JOIN vk_doc ON vk_item.szUuid=vk_doc.szUuid "
            "WHERE vk_item.n8Conflict<2 AND vk_item.n8State<2 AND szChecksum='' ");
        Rows rows;
        auto submit = [&] {
            // This thread is the only one taking results, so after taking one there is room.
            if (work.Pending() >= kBatchesInFlight)
                file.Write(*work.Next());
            work.Submit(std::move(rows));
            rows = Rows();
            rows.reserve(kBatchRows);
        };
        rows.reserve(kBatchRows);
        for (; !q.eof(); q.nextRow()) {
            StoredRow& row = rows.emplace_back();
            row.createTime = q.getInt64Field(0);
            row.title = q.getStringField(1);
            row.doc = q.getStringField(2);
            row.docSize = q.getIntField(3);
            row.url = q.getStringField(4);
            row.login = q.getStringField(5);
            row.password = q.getStringField(6);
            row.pwdTip = q.getStringField(8);
            if (rows.size() == kBatchRows)
                submit();
        }
        if (!rows.empty())
            submit();
    } catch (const CppSQLite3Exception& e) {
        return WriteFailed(e);
    }
    work.Close();
    while (const auto text = work.Next())
        file.Write(*text);
    return (file.ok() && file.ReplaceTarget()) || fileFailed();
} catch (const std::exception& e) {
    WriteFailed("ExportCsv", e);
    return false;
}

} // namespace velkin
