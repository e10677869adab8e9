/*
 * Debug output for the store, all of it on standard error. TraceSqliteError formats its text and
 * passes it through StoreTrace, while TraceFailure prints directly and so builds no string of its
 * own.
 */
#include "store/StoreTrace.h"

#include "store/sql/CppSQLite3Exception.h"

#include <cstdio>
#include <cstdlib>

namespace velkin {

namespace {

bool TraceEnabled() {
    // Read once, at the first trace: changing the variable later in the process has no effect.
    static const bool enabled = std::getenv("VELKIN_TRACE") != nullptr;
    return enabled;
}

} // namespace

void StoreTrace([[maybe_unused]] const std::string& line) {
#ifndef NDEBUG
    if (TraceEnabled())
        std::fprintf(stderr, "%s\n", line.c_str());
#endif
}

void TraceFailure([[maybe_unused]] const char* operation, [[maybe_unused]] const std::exception& e) noexcept {
#ifndef NDEBUG
    if (!TraceEnabled())
        return;
    if (const auto* sqlite = dynamic_cast<const CppSQLite3Exception*>(&e))
        std::fprintf(stderr, "sqlite errorcode: %d , error message : %s\n", sqlite->errorCode(), sqlite->what());
    else
        std::fprintf(stderr, "%s: %s\n", operation, e.what());
#endif
}

void TraceSqliteError(const CppSQLite3Exception& e) {
    StoreTrace("sqlite errorcode: " + std::to_string(e.errorCode()) + " , error message : " + e.errorMessage());
}

} // namespace velkin
