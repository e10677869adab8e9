/* A second implementation of the page format for compatibility tests: SQLite3 Multiple
 * Ciphers with its AES-256 cipher in legacy mode (the wxSQLite3 format), built from the
 * amalgamation that the test set-up fetches. It is only ever a test peer.
 *
 *   sqlite3mc_peer DB KEY SQL   runs SQL on DB keyed with KEY and prints each row's
 *                               columns separated by '|', one row per line. */
#include "sqlite3.h"

#include <stdio.h>
#include <string.h>

static int print_row(void* unused, int n, char** values, char** names) {
    (void)unused;
    (void)names;
    for (int i = 0; i < n; ++i)
        printf("%s%s", i ? "|" : "", values[i] ? values[i] : "");
    printf("\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: sqlite3mc_peer DB KEY SQL\n");
        return 2;
    }
    sqlite3* db = NULL;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    char* err = NULL;
    const char* setup = "PRAGMA cipher='aes256cbc'; PRAGMA legacy=1;";
    if (sqlite3_exec(db, setup, NULL, NULL, &err) != SQLITE_OK ||
        sqlite3_key(db, argv[2], (int)strlen(argv[2])) != SQLITE_OK ||
        sqlite3_exec(db, argv[3], print_row, NULL, &err) != SQLITE_OK) {
        fprintf(stderr, "error: %s\n", err ? err : sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_close(db);
    return 0;
}
