#include "store/sql/Transaction.h"

#include "store/StoreTrace.h"
#include "store/sql/CppSQLite3DB.h"

#include <exception>

namespace velkin {

SqlTransaction::SqlTransaction(CppSQLite3DB& db, Begin begin) : m_db(db) {
    m_db.execDML(begin == Begin::Immediate ? "BEGIN IMMEDIATE TRANSACTION;" : "BEGIN TRANSACTION;");
}

SqlTransaction::~SqlTransaction() {
    if (!m_open)
        return;
    try {
        m_db.execDML("ROLLBACK TRANSACTION;");
    } catch (const std::exception& e) {
        // SQLite may already have rolled back after the failure that brought us here; the
        // failure the caller is unwinding from is the one worth reporting.
        TraceFailure("rollback", e);
    } catch (...) {
    }
}

void SqlTransaction::Commit() {
    m_db.execDML("COMMIT TRANSACTION;");
    m_open = false;
}

} // namespace velkin
