#pragma once

#include <string>
#include <vector>

struct pg_conn;

namespace velkin::server::testing {

// The PostgreSQL server of the tests: the one the test run started (pg_test_cluster.sh, its
// connection URI in the file VELKIN_TEST_POSTGRES_FILE names), else one this program starts
// the same way on first use and stops when it ends. The URI names no database.
const std::string& PostgresServerUri();

// A PostgreSQL server of its own, started the same way (pg_test_cluster.sh), for a test that
// stops, restarts or kills the server under a velkin-syncd: the shared one serves other tests
// at the same time. Removed with everything in it; each step waits until it is done and throws
// when the script fails.
class TestCluster {
public:
    TestCluster();
    ~TestCluster();
    TestCluster(const TestCluster&) = delete;
    TestCluster& operator=(const TestCluster&) = delete;

    // Its connection URI, naming no database.
    const std::string& Uri() const { return m_uri; }
    // pg_ctl restart in fast mode: every session ends; back when it takes connections again.
    void Restart();
    // Stops the server (fast), keeping the cluster; Up starts it again on the same port.
    void Down();
    void Up();

private:
    void Run(const char* action) const;
    std::string m_state;
    std::string m_uri;
};

// A database of its own on that server for one test, dropped with everything in it.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // The URI velkin-syncd's storage setting takes.
    std::string Uri() const { return PostgresServerUri() + m_name; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// A test's look at the database behind a server: statements on one connection, each giving
// the first column of its rows; a failure throws with the server's message.
class SqlSession {
public:
    explicit SqlSession(const std::string& uri);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;
    std::vector<std::string> Query(const std::string& statement);

private:
    ::pg_conn* m_conn;
};

// Whether another connection to the session's database is running a statement that writes
// rows into `table` (a server in the middle of storing a run).
bool WritingInto(SqlSession& session, const std::string& table);

inline std::vector<std::string> Sql(const std::string& uri, const std::string& statement) {
    return SqlSession(uri).Query(statement);
}

} // namespace velkin::server::testing
