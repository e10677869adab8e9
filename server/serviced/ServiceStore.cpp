/*
 * Keeps announcements, questions and releases in one SQLite database shared through a single
 * connection. Open must succeed first, since it connects and creates the tables the other calls
 * use. Each query or update then locks the mutex, runs its SQL and copies rows into plain structs,
 * so callers hold nothing tied to the connection. The mutex is not recursive, so these methods
 * must not call one another.
 */
#include "server/serviced/ServiceStore.h"

#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/CppSQLite3Query.h"
#include "store/sql/CppSQLite3Statement.h"

namespace velkin::server {
namespace {

// IF NOT EXISTS leaves stored rows alone at each start, but a column added here does not reach a
// table that already exists. AddQuestion relies on the defaults of the answer columns: an empty
// answer is what marks a question as open.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS announcement (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    title TEXT NOT NULL,
    msg TEXT NOT NULL,
    link TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS question (
    uuid TEXT PRIMARY KEY,
    time INTEGER NOT NULL,
    notebook TEXT NOT NULL,
    nickname TEXT NOT NULL,
    title TEXT NOT NULL,
    msg TEXT NOT NULL,
    answer TEXT NOT NULL DEFAULT '',
    answer_link TEXT NOT NULL DEFAULT '',
    answered_at INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS release_file (
    build INTEGER PRIMARY KEY,
    version TEXT NOT NULL,
    file TEXT NOT NULL,
    md5 TEXT NOT NULL,
    signature TEXT NOT NULL,
    desc_link TEXT NOT NULL DEFAULT '');
)sql";

// Reads by column name, so SELECT * works whatever the column order. The query must stand on a
// row.
Question ReadQuestion(CppSQLite3Query& q) {
    Question r;
    r.uuid = q.getStringField("uuid");
    r.time = q.getInt64Field("time");
    r.notebook = q.getStringField("notebook");
    r.nickname = q.getStringField("nickname");
    r.title = q.getStringField("title");
    r.msg = q.getStringField("msg");
    r.answer = q.getStringField("answer");
    r.answerLink = q.getStringField("answer_link");
    r.answeredAt = q.getInt64Field("answered_at");
    return r;
}

} // namespace

ServiceStore::ServiceStore() : m_db(std::make_unique<CppSQLite3DB>()) {}
// Defined here because the header only declares CppSQLite3DB, and unique_ptr needs the complete
// type to delete it.
ServiceStore::~ServiceStore() = default;

bool ServiceStore::Open(const std::string& path, std::string& error) {
    try {
        m_db->open(path);
        // Set before the first statement, so that the journal switch and the schema also wait up
        // to 30 seconds when another process, such as a command run beside the server, holds the
        // file.
        m_db->setBusyTimeout(30000);
        m_db->execDML("PRAGMA journal_mode=WAL");
        m_db->execDML(kSchema);
        return true;
    } catch (const CppSQLite3Exception& e) {
        error = path + ": " + e.errorMessage();
        return false;
    }
}

void ServiceStore::AddAnnouncement(const Announcement& a) {
    std::lock_guard lock(m_mutex);
    auto s = m_db->compileStatement("INSERT INTO announcement(time, title, msg, link) VALUES (?, ?, ?, ?)");
    s.bind(1, static_cast<long long>(a.time));
    s.bind(2, a.title);
    s.bind(3, a.msg);
    s.bind(4, a.link);
    s.execDML();
}

std::optional<Announcement> ServiceStore::NewestAnnouncementAfter(std::int64_t after) {
    std::lock_guard lock(m_mutex);
    // The comparison is strict, so passing the time last seen does not return that row again. With
    // rows at 100, 120 and 130, after = 100 gives 130 and skips 120; on equal times the later
    // insert wins.
    auto s = m_db->compileStatement(
        "SELECT time, title, msg, link FROM announcement WHERE time > ? ORDER BY time DESC, id DESC LIMIT 1");
    s.bind(1, static_cast<long long>(after));
    auto q = s.execQuery();
    if (q.eof())
        return std::nullopt;
    return Announcement{q.getInt64Field(0), q.getStringField(1), q.getStringField(2), q.getStringField(3)};
}

bool ServiceStore::AddQuestion(const Question& r) {
    std::lock_guard lock(m_mutex);
    // A known uuid changes no row, so execDML gives 0 and the stored question keeps its text and
    // answer.
    auto s = m_db->compileStatement("INSERT OR IGNORE INTO question(uuid, time, notebook, nickname, title, msg) "
                                    "VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, r.uuid);
    s.bind(2, static_cast<long long>(r.time));
    s.bind(3, r.notebook);
    s.bind(4, r.nickname);
    s.bind(5, r.title);
    s.bind(6, r.msg);
    return s.execDML() == 1;
}

bool ServiceStore::AnswerQuestion(const std::string& uuid, const std::string& answer, const std::string& link) {
    std::lock_guard lock(m_mutex);
    // strftime yields text, which the column's INTEGER affinity stores as a number. A second
    // answer overwrites the first and its time.
    auto s = m_db->compileStatement(
        "UPDATE question SET answer = ?, answer_link = ?, answered_at = strftime('%s','now') WHERE uuid = ?");
    s.bind(1, answer);
    s.bind(2, link);
    s.bind(3, uuid);
    return s.execDML() == 1;
}

std::vector<Question> ServiceStore::Questions() {
    std::lock_guard lock(m_mutex);
    std::vector<Question> out;
    auto q = m_db->execQuery("SELECT * FROM question ORDER BY time, uuid");
    for (; !q.eof(); q.nextRow())
        out.push_back(ReadQuestion(q));
    return out;
}

std::vector<Question> ServiceStore::Answered(const std::vector<std::string>& uuids) {
    std::lock_guard lock(m_mutex);
    std::vector<Question> out;
    // Unknown and unanswered identifiers both give no row and are skipped; an identifier passed
    // twice comes back twice.
    auto s = m_db->compileStatement("SELECT * FROM question WHERE uuid = ? AND answer <> ''");
    for (const std::string& id : uuids) {
        s.bind(1, id);
        auto q = s.execQuery();
        if (!q.eof())
            out.push_back(ReadQuestion(q));
        q.finalize();
        // SQLite refuses to bind to a statement that has been stepped but not reset, so the next
        // round depends on this.
        s.reset();
    }
    return out;
}

void ServiceStore::AddRelease(const Release& r) {
    std::lock_guard lock(m_mutex);
    // Adding a build again replaces its whole row, including the description link.
    auto s = m_db->compileStatement("INSERT OR REPLACE INTO release_file(build, version, file, md5, signature, "
                                    "desc_link) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, static_cast<long long>(r.build));
    s.bind(2, r.version);
    s.bind(3, r.file);
    s.bind(4, r.md5);
    s.bind(5, r.signature);
    s.bind(6, r.descLink);
    s.execDML();
}

std::optional<Release> ServiceStore::NewestReleaseAbove(std::int64_t build) {
    std::lock_guard lock(m_mutex);
    auto s = m_db->compileStatement("SELECT build, version, file, md5, signature, desc_link FROM release_file "
                                    "WHERE build > ? ORDER BY build DESC LIMIT 1");
    s.bind(1, static_cast<long long>(build));
    auto q = s.execQuery();
    if (q.eof())
        return std::nullopt;
    // Filled by position: the SELECT list must keep the member order of Release.
    return Release{q.getInt64Field(0),  q.getStringField(1), q.getStringField(2),
                   q.getStringField(3), q.getStringField(4), q.getStringField(5)};
}

} // namespace velkin::server
