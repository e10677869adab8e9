/*
 * Gives tests a PostgreSQL server, a database of their own on it and a plain SQL connection.
 * PostgresServerUri settles once which server is shared; TestDatabase creates and drops its
 * database there through Sql, which opens a SqlSession for a single statement. TestCluster drives
 * a separate server by running a script with an action and its state folder, and reads the URI
 * that the script leaves in that folder.
 */
#include "tests/support/server/TestPostgres.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velkin::server::testing {
namespace {

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

const std::string& PostgresServerUri() {
    // Set up on the first call, even with several threads calling. If the setup throws, the next
    // call tries again.
    static const std::string uri = [] {
        if (const char* file = std::getenv("VELKIN_TEST_POSTGRES_FILE")) {
            std::string u = ReadLine(file);
            if (u.empty())
                throw std::runtime_error(std::string("no PostgreSQL test cluster URI in ") + file);
            return u;
        }
        // The test run gave none: one of this program's own, stopped at exit.
        static TestCluster cluster;
        return cluster.Uri();
    }();
    return uri;
}

TestCluster::TestCluster() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkin-pg-state-XXXXXX").string();
    // mkdtemp replaces the six X in place, so `pattern` then holds the real folder name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_state = pattern;
    try {
        Run("start");
    } catch (...) {
        // The destructor does not run when a constructor throws, so a half-started cluster is
        // stopped here. Run is avoided because its own exception would replace the first one.
        std::system(("'" + std::string(VELKIN_PG_TEST_CLUSTER) + "' stop '" + m_state + "'").c_str());
        throw;
    }
    m_uri = ReadLine(m_state + "/uri");
}

TestCluster::~TestCluster() {
    try {
        Run("stop");
    } catch (...) {
    }
}

void TestCluster::Restart() {
    Run("restart");
}

void TestCluster::Down() {
    Run("down");
}

void TestCluster::Up() {
    Run("up");
}

void TestCluster::Run(const char* action) const {
    const std::string command =
        std::string("'") + VELKIN_PG_TEST_CLUSTER + "' " + action + " '" + m_state + "' >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error(std::string("the PostgreSQL test cluster did not ") + action);
}

SqlSession::SqlSession(const std::string& uri) : m_conn(PQconnectdb(uri.c_str())) {
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it. libpq
        // needs PQfinish after a failed connect as well.
        const std::string error = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw std::runtime_error("cannot connect: " + error);
    }
    // By default libpq prints notices to standard error; this drops them.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

SqlSession::~SqlSession() {
    PQfinish(m_conn);
}

std::vector<std::string> SqlSession::Query(const std::string& statement) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(m_conn, statement.c_str()), &PQclear);
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(statement + ": " + PQresultErrorMessage(r.get()));
    std::vector<std::string> rows;
    // A statement without rows gives an empty vector; a NULL comes out as an empty string, like an
    // empty text.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.emplace_back(PQgetvalue(r.get(), i, 0));
    return rows;
}

// pg_stat_activity keeps the last statement of an idle session, hence the test for 'active'. The
// space after the name keeps "run" from matching "INSERT INTO runs (". count(*) gives one row even
// for no match, so at(0) is there.
bool WritingInto(SqlSession& session, const std::string& table) {
    return session
               .Query("SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                      "pid<>pg_backend_pid() AND state='active' AND query LIKE 'INSERT INTO " +
                      table + " %'")
               .at(0) != "0";
}

TestDatabase::TestDatabase() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::ostringstream name;
    // Process id, counter and random number keep names apart between processes and within one, as
    // in velkin_test_4321_2_977. Lower-case letters, digits and underscores need no quoting in
    // SQL.
    name << "velkin_test_" << ::getpid() << "_" << ++counter << "_" << random() % 100000;
    m_name = name.str();
    Sql(PostgresServerUri() + "postgres", "CREATE DATABASE " + m_name);
}

TestDatabase::~TestDatabase() {
    try {
        // Connects to "postgres", since a database cannot be dropped from a session inside it.
        // FORCE ends sessions still open there, and an error is swallowed because a destructor
        // must not throw.
        Sql(PostgresServerUri() + "postgres", "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (...) {
    }
}

} // namespace velkin::server::testing
