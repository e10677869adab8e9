#pragma once

#include <exception>
#include <string>

namespace velkin {

class CppSQLite3Exception;

// The store's debug channel: "sqlite errorcode: %d , error message : %s" for a caught SQLite
// failure. Nothing is shown or kept; a debug build writes it to standard error when
// VELKIN_TRACE is set, a release build drops it.
void TraceSqliteError(const CppSQLite3Exception& e);
void StoreTrace(const std::string& line);

// The store's operations end here on any exception their own handling let through (no memory,
// a library's error): the operation reports failure. Allocates nothing, so it may run when
// memory ran out.
void TraceFailure(const char* operation, const std::exception& e) noexcept;

} // namespace velkin
