#include "store/StoreTrace.h"

#include "store/sql/CppSQLite3Exception.h"

#include <cstdio>
#include <cstdlib>

namespace velkin {

void StoreTrace([[maybe_unused]] const std::string& line) {
#ifndef NDEBUG
    static const bool enabled = std::getenv("VELKIN_TRACE") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%s\n", line.c_str());
#endif
}

void TraceSqliteError(const CppSQLite3Exception& e) {
    StoreTrace("sqlite errorcode: " + std::to_string(e.errorCode()) + " , error message : " + e.errorMessage());
}

} // namespace velkin
