#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace velkin {

// A SQLite VFS over the system's default one that enciphers every page of a keyed main
// database file and every page image in its rollback journal (PageCipher). Temporary files
// (temporary tables, sorts, statement journals) live in memory, so nothing reaches the disk
// in plain form; WAL files are refused because their frames would be plain.
//
// A connection opened on this VFS reads and writes plain pages until it is keyed.
const char* PageCodecVfsName(); // registers the VFS (not as the default) on first use

// Keys the main database of `db`, like sqlite3_key: call it after opening and before the
// first statement. Returns SQLITE_OK, SQLITE_MISUSE for an empty key, or SQLITE_NOTADB when
// the file is not empty and the key does not decipher its first page (wrong key, plain or
// foreign file); a refused connection reads and writes nothing, and it never rolls back a
// journal with a wrong key. A keyed connection deletes securely (PRAGMA secure_delete).
int KeyConnection(sqlite3* db, std::string_view keyText);

// Rewrites the database file at `path` under `newKey`, like sqlite3_rekey. The pages are
// copied into a new file beside it, which then replaces the old one in one rename: after a
// crash at any moment the file opens with the old key or with the new one. Other writers are
// held off while it runs. Returns SQLITE_OK or the SQLite error code.
int RekeyDatabaseFile(const std::string& path, std::string_view oldKey, std::string_view newKey);

// For crash and failure tests: called at each step of a re-key (1 copied, 2 renamed); a hook
// that answers false at step 1 makes the re-key fail there, before the new file is in place.
using RekeyStepHook = bool (*)(int step);
void SetRekeyStepHook(RekeyStepHook hook);

} // namespace velkin
