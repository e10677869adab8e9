#pragma once

#include <exception>
#include <string>

namespace velkin {

// Error code of the layer's own failures (a closed database, a bad field, a bad encoding).
constexpr int CPPSQLITE_ERROR = 1000;

// Thrown by every failing operation of the SQL layer. The message reads
// "<code name>[<code>]: <text>", for example "SQLITE_ERROR[1]: no such column: x".
class CppSQLite3Exception : public std::exception {
public:
    CppSQLite3Exception(int errorCode, const std::string& errorMessage);

    int errorCode() const noexcept { return m_code; }
    const char* errorMessage() const noexcept { return m_message.c_str(); }
    const char* what() const noexcept override { return m_message.c_str(); }

    // "SQLITE_OK" … "SQLITE_DONE", "CPPSQLITE_ERROR", else "UNKNOWN_ERROR".
    static const char* errorCodeAsString(int errorCode);

private:
    int m_code;
    std::string m_message;
};

} // namespace velkin
