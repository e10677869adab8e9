#pragma once

#include <string>

namespace velkin {

class CppSQLite3Exception;

// The store's debug channel: "sqlite errorcode: %d , error message : %s" for a caught SQLite
// failure. Nothing is shown or kept; a debug build writes it to standard error when
// VELKIN_TRACE is set, a release build drops it.
void TraceSqliteError(const CppSQLite3Exception& e);
void StoreTrace(const std::string& line);

} // namespace velkin
