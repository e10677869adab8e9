#include "server/storage/postgresql/PgConnection.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace velkin::server::pg {
namespace {

std::string ConnectionError(pg_conn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

uint64_t BigEndian64(const char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

} // namespace

Params& Params::Bytes(std::string_view value) {
    m_values.emplace_back(value);
    return *this;
}

Params& Params::Int(int64_t value) {
    std::string bytes(8, '\0');
    auto v = static_cast<uint64_t>(value);
    for (int i = 7; i >= 0; --i, v >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    m_values.push_back(std::move(bytes));
    return *this;
}

Params& Params::Bool(bool value) {
    m_values.emplace_back(1, value ? '\1' : '\0');
    return *this;
}

Result::~Result() {
    PQclear(m_result);
}

int Result::Rows() const {
    return PQntuples(m_result);
}

std::string Result::Bytes(int row, int column) const {
    return std::string(PQgetvalue(m_result, row, column), static_cast<size_t>(PQgetlength(m_result, row, column)));
}

int64_t Result::Int(int row, int column) const {
    if (PQgetlength(m_result, row, column) != 8)
        throw StorageError("a number column that is not bigint");
    return static_cast<int64_t>(BigEndian64(PQgetvalue(m_result, row, column)));
}

bool Result::Bool(int row, int column) const {
    return PQgetlength(m_result, row, column) == 1 && PQgetvalue(m_result, row, column)[0] != 0;
}

bool Result::IsNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

int64_t Result::Affected() const {
    const char* n = PQcmdTuples(m_result);
    return n && *n ? std::atoll(n) : 0;
}

Connection::Connection(const std::string& uri) {
    m_conn = PQconnectdb(uri.c_str());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const std::string error = ConnectionError(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw StorageError("cannot connect to PostgreSQL: " + error);
    }
    // Notices (a schema step that finds its table already there) are not the log's business.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() {
    PQfinish(m_conn);
}

Result Connection::Exec(const char* sql, const Params& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const std::string& v : params.m_values) {
        values.push_back(v.data());
        lengths.push_back(static_cast<int>(v.size()));
        formats.push_back(1);
    }
    return Checked(PQexecParams(m_conn, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                                formats.data(), 1));
}

void Connection::Script(const char* sql) {
    Checked(PQexec(m_conn, sql));
}

Result Connection::Checked(pg_result* r) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(r);
    const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string state = field ? field : "";
    std::string message = r ? PQresultErrorMessage(r) : "";
    if (message.empty())
        message = ConnectionError(m_conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    PQclear(r);
    throw Error(message, state);
}

bool Connection::Reusable() const {
    return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

// An idle connection is sent nothing unless its backend is going away: an administrator ended
// it, the server shuts down or restarts, or another backend crashed. The backend then says why
// and closes its end, and libpq learns of it only when it next reads, so the statement given
// to the connection would fail with it. Anything waiting to be read counts as that goodbye.
bool Connection::EndedWhileIdle() const {
    if (PQstatus(m_conn) != CONNECTION_OK)
        return true;
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

Pool::Pool(std::string uri, const StorageOptions& options)
    : m_uri(std::move(uri)), m_size(options.connections), m_wait(options.connectionWait) {}

Pool::~Pool() = default;

Pool::Lease::~Lease() {
    if (m_conn)
        m_pool->Give(std::move(m_conn), m_discard);
}

Pool::Lease Pool::Take() {
    // Connections the server ended, closed once the lock is let go.
    std::vector<std::unique_ptr<Connection>> ended;
    {
        std::unique_lock lock(m_mutex);
        if (!m_returned.wait_for(lock, m_wait, [&] { return !m_idle.empty() || m_out < m_size; }))
            throw StorageError("no free PostgreSQL connection within " + std::to_string(m_wait.count()) + " s");
        ++m_out;
        // After a restart every idle connection is gone; each would fail the run it went to.
        while (!m_idle.empty()) {
            auto conn = std::move(m_idle.back());
            m_idle.pop_back();
            if (!conn->EndedWhileIdle())
                return Lease(*this, std::move(conn));
            ended.push_back(std::move(conn));
        }
    }
    try {
        return Lease(*this, std::make_unique<Connection>(m_uri));
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_out;
        m_returned.notify_one();
        throw;
    }
}

void Pool::Give(std::unique_ptr<Connection> conn, bool discard) {
    // A connection in a broken state, left inside a transaction or still holding a lock is
    // closed, not lent again: closing it ends whatever it held on the server.
    const bool keep = !discard && conn->Reusable();
    if (!keep)
        conn.reset();
    std::lock_guard lock(m_mutex);
    --m_out;
    if (keep)
        m_idle.push_back(std::move(conn));
    m_returned.notify_one();
}

} // namespace velkin::server::pg
