/*
 * Gives sync tests a client database they can sync, query and compare. The constructor creates the
 * file, Sync runs the client engine on its store, and the query helpers reach the same data
 * through connections from m_store. Dump and SyncedContent turn tables into text through Rows, so
 * that a test can compare two databases as strings.
 */
#include "tests/support/sync/ClientDatabase.h"

#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Query.h"
#include "store/sql/CppSQLite3Statement.h"
#include "sync/client/TlsClient.h"
#include "tests/support/Version5Writer.h"

#include <stdexcept>

namespace velkin::sync::testing {
namespace {

// One line for each row, such as "szUuid=a|szTitle=b|"; a query without rows gives an empty
// string. Column names are part of the text, so a differing schema shows up too.
std::string Rows(CppSQLite3DB& db, const std::string& sql) {
    std::string out;
    CppSQLite3Query q = db.execQuery(sql);
    for (; !q.eof(); q.nextRow()) {
        for (int i = 0; i < q.numFields(); ++i)
            out += q.fieldName(i) + "=" + q.fieldValue(i) + "|";
        out += "\n";
    }
    return out;
}

} // namespace

// m_dir is declared before m_path, so the folder exists when the path is built from it.
ClientDatabase::ClientDatabase(const std::string& name) : m_path(m_dir.File(name + ".velkin")) {
    m_store.SetKeyMaterial(velkin::testing::TestKeyMaterial());
    if (!m_store.CreateDatabase(m_path, "database password", ""))
        throw std::runtime_error("cannot make " + m_path);
}

SyncResult ClientDatabase::Sync(int port, const std::string& caFile, const std::string& account,
                                const std::string& password, uint8_t notebookAction, const std::string& notebookChoice,
                                SyncOptions options) {
    // A context passed in by the caller is used as it is, and `caFile` is then not read. `options`
    // is a copy, so a context made here does not reach the caller's object.
    if (!options.tls) {
        std::string error;
        options.tls = TlsClientContext::Make(caFile, error);
        if (!options.tls)
            throw std::runtime_error(error);
    }
    SyncRequest request;
    request.clientVersion = "0.1.0.0";
    request.account = account;
    request.password = password;
    request.notebookAction = notebookAction;
    request.notebookChoice = notebookChoice;
    request.host = "localhost";
    request.port = port;
    return RunSync(m_store, request, options);
}

long long ClientDatabase::Number(const std::string& sql, const std::string& arg) {
    auto db = m_store.Connect();
    CppSQLite3Statement s = db->compileStatement(sql);
    // Without an argument nothing is bound, and SQLite treats an unbound parameter as NULL:
    // "szUuid=?" then matches no row. An empty string therefore cannot be passed as a value.
    if (!arg.empty())
        s.bind(1, arg);
    CppSQLite3Query q = s.execQuery();
    // No row gives -1, while a count(*) that finds nothing still has a row and gives 0.
    return q.eof() ? -1 : q.getInt64Field(0);
}

std::string ClientDatabase::Text(const std::string& sql, const std::string& arg) {
    auto db = m_store.Connect();
    CppSQLite3Statement s = db->compileStatement(sql);
    if (!arg.empty())
        s.bind(1, arg);
    CppSQLite3Query q = s.execQuery();
    // No row and an empty text look the same to the caller.
    return q.eof() ? std::string() : q.getStringField(0);
}

void ClientDatabase::Exec(const std::string& sql) {
    m_store.Connect()->execDML(sql);
}

std::string ClientDatabase::Dump() {
    auto db = m_store.Connect();
    std::string out;
    // Sorting by the first two columns makes the text independent of insertion order, as long as
    // no two rows agree in both. The "# " line stays for an empty table, so rows cannot seem to
    // belong to another one.
    for (const char* table : {"vk_item", "vk_doc", "vk_tree", "vk_tag", "vk_deleted", "vk_conflict", "vk_user"})
        out += std::string("# ") + table + "\n" + Rows(*db, std::string("SELECT * FROM ") + table + " ORDER BY 1,2;");
    return out;
}

std::string ClientDatabase::SyncedContent() {
    auto db = m_store.Connect();
    // The columns are named one by one, so a new synced column is compared once it is added here.
    // Sorting by szUuid lets two clients that received the same rows in a different order give
    // equal text.
    return Rows(*db,
                "SELECT szUuid,nCreateTime,n8State,n8Conflict,n8Browser,n8OpenUrlKey,n8PasteKey,szChecksum,szTitle,"
                "szTitleSort,szUrl,szUrlSort,szUrlMd5,szWebsiteMd5,szTags,szPwdTip FROM vk_item ORDER BY szUuid;") +
           Rows(*db, "SELECT szUuid,nDocSize,nFirstVisibleChar,szLogin,szPassword,szDoc FROM vk_doc ORDER BY szUuid;") +
           Rows(*db, "SELECT szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand FROM vk_tree ORDER BY szUuid;") +
           Rows(*db, "SELECT szUuid,szTitle,nCounts FROM vk_tag ORDER BY szUuid;");
}

} // namespace velkin::sync::testing
