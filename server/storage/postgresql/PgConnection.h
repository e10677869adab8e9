#pragma once

#include "server/storage/SyncStorage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velkin::server::pg {

// The parameters of one statement, sent in binary: text as its bytes, bytea as its bytes,
// numbers as 8-byte integers (every number column is bigint).
class Params {
public:
    Params& Bytes(std::string_view value);
    Params& Int(int64_t value);
    Params& Bool(bool value);
    size_t Count() const { return m_values.size(); }

private:
    friend class Connection;
    std::vector<std::string> m_values;
};

// A statement's rows, read in binary.
class Result {
public:
    explicit Result(pg_result* result) : m_result(result) {}
    ~Result();
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int Rows() const;
    std::string Bytes(int row, int column) const;
    int64_t Int(int row, int column) const; // a bigint column
    bool Bool(int row, int column) const;
    bool IsNull(int row, int column) const;
    // The rows a command changed.
    int64_t Affected() const;

private:
    pg_result* m_result;
};

// One libpq connection. Every failure throws StorageError, with the server's SQLSTATE kept.
class Connection {
public:
    explicit Connection(const std::string& uri);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Result Exec(const char* sql, const Params& params = {});
    Result Exec(const std::string& sql, const Params& params = {}) { return Exec(sql.c_str(), params); }
    // Several statements without parameters, as a schema step is written.
    void Script(const char* sql);
    // Whether the connection can go back to the pool: alive and outside a transaction.
    bool Reusable() const;
    // Whether the server ended the connection while it sat idle in the pool (see the .cpp).
    bool EndedWhileIdle() const;

private:
    Result Checked(pg_result* result);

    pg_conn* m_conn = nullptr;
};

// A StorageError from the server, with its five-character SQLSTATE.
class Error : public StorageError {
public:
    Error(const std::string& what, std::string state) : StorageError(what), m_state(std::move(state)) {}
    const std::string& State() const { return m_state; }

private:
    std::string m_state;
};

// Connections shared by a process's threads, at most `size` at once.
class Pool {
public:
    Pool(std::string uri, const StorageOptions& options);
    ~Pool();

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<Connection> conn) : m_pool(&pool), m_conn(std::move(conn)) {}
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Connection& operator*() const { return *m_conn; }
        Connection* operator->() const { return m_conn.get(); }
        // Closes the connection instead of lending it again.
        void Discard() { m_discard = true; }

    private:
        Pool* m_pool;
        std::unique_ptr<Connection> m_conn;
        bool m_discard = false;
    };

    // A free connection that is still open, a new one when fewer than `size` are out; waits
    // for one to come back for at most the pool's wait, then throws StorageError.
    Lease Take();
    const std::string& Uri() const { return m_uri; }

private:
    void Give(std::unique_ptr<Connection> conn, bool discard);

    std::string m_uri;
    size_t m_size;
    std::chrono::seconds m_wait;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Connection>> m_idle;
    size_t m_out = 0;
};

} // namespace velkin::server::pg
