/*
 * Creates, opens, upgrades and inspects database files through the single ItemStore instance.
 * RunDatabaseCommand checks the argument count, loads the key material, which has to come before
 * any key is derived, and then runs the named command. Commands that need an open database go
 * through OpenOrFail, which turns an unexpected open result into a message and an exit code.
 * Passwords are read from environment variables.
 */
#include "tools/velkinctl/DatabaseCommand.h"

#include "store/ItemStore.h"
#include "tools/velkinctl/CommandLine.h"

#include <cstdlib>
#include <iostream>

namespace velkinctl {

const char* const kDatabaseHelp =
    "  create DB                             a new database from the template, with the\n"
    "                                        password in VELKIN_PASSWORD\n"
    "  open DB                               prints the open result (100 opened, 0 wrong\n"
    "                                        password or not a database, 1 no path, 2 key\n"
    "                                        material missing, 3 upgrade needed, 4 newer)\n"
    "  passwd DB                             changes the password from VELKIN_PASSWORD to\n"
    "                                        VELKIN_NEW_PASSWORD\n"
    "  key                                   the page key derived from VELKIN_PASSWORD\n"
    "  user DB                               the database's own record, name: value\n"
    "  upgrade DB                            upgrades a file of an older version (the old\n"
    "                                        file is kept as DB.bak)\n";

namespace {

// An unset variable and an empty one give the same result, so a missing password is treated as the
// empty password.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Loads the key material from this program's own file.
bool PrepareStore(velkin::ItemStore& store) {
    // On Linux this path leads to the running executable, wherever it was started from.
    if (!store.LoadKeyMaterial("/proc/self/exe")) {
        Fail("key material missing");
        return false;
    }
    return true;
}

// Returns 0 when the open gives `expected`, otherwise an exit code after printing the reason.
// Upgrade expects kOpenNeedsUpgrade, and only then can kOpenOk reach the switch, as the case of a
// file that is already current.
int OpenOrFail(velkin::ItemStore& store, const std::string& path, int expected = velkin::kOpenOk) {
    const int result = store.Open(path, Env("VELKIN_PASSWORD"));
    if (result == expected)
        return 0;
    switch (result) {
    case velkin::kOpenFailed: return Fail(path + ": wrong password, or not a Velkin database");
    case velkin::kOpenNeedsUpgrade: return Fail(path + ": made by an older version; run velkinctl upgrade");
    case velkin::kOpenTooNew: return Fail(path + ": made by a newer version of Velkin");
    case velkin::kOpenOk: return Fail(path + ": already of the current version");
    default: return Fail(path + ": cannot open (result " + std::to_string(result) + ")");
    }
}

} // namespace

bool IsDatabaseCommand(const std::string& name) {
    return name == "create" || name == "open" || name == "passwd" || name == "key" || name == "user" ||
           name == "upgrade";
}

int RunDatabaseCommand(const std::string& name, const std::vector<std::string>& args) {
    const size_t wanted = name == "key" ? 0 : 1;
    if (args.size() != wanted)
        return Fail("usage: velkinctl " + name + (wanted ? " DB" : ""), 2);
    velkin::ItemStore& store = velkin::ItemStore::Instance();
    if (!PrepareStore(store))
        return 1;
    const std::string password = Env("VELKIN_PASSWORD");

    // Has to return before args[0] is read below, because this command takes no argument and
    // `args` is empty.
    if (name == "key") {
        std::cout << store.DeriveDbKey(password) << "\n";
        return 0;
    }
    const std::string& path = args[0];
    if (name == "create") {
        if (!store.CreateDatabase(path, password, ""))
            return Fail(path + ": cannot create the database: " + store.LastWriteError());
        return 0;
    }
    if (name == "open") {
        // Prints the bare result even when the open fails, so it does not go through OpenOrFail;
        // the exit code is 0 only for kOpenOk.
        const int result = store.Open(path, password);
        std::cout << result << "\n";
        return result == velkin::kOpenOk ? 0 : 1;
    }
    if (name == "passwd") {
        // The file has to open with the current password before that password can be changed.
        if (const int rc = OpenOrFail(store, path))
            return rc;
        if (!store.ChangePassword(password, Env("VELKIN_NEW_PASSWORD")))
            return Fail(path + ": the password was not changed: " + store.LastWriteError());
        return 0;
    }
    if (name == "user") {
        if (const int rc = OpenOrFail(store, path))
            return rc;
        const auto u = store.ReadUser();
        if (!u)
            return Fail(path + ": cannot read the database's record");
        std::cout << "created: " << u->created << "\n"
                  << "lastSyncTime: " << u->lastSyncTime << "\n"
                  << "dbVersion: " << u->dbVersion << "\n"
                  << "notebookName: " << u->notebookName.view() << "\n"
                  << "notebookUuid: " << u->notebookUuid.view() << "\n"
                  << "lastLoginType: " << int{u->lastLoginType} << "\n"
                  << "keyFromServer: " << u->keyFromServer.view() << "\n"
                  << "lastAccount: " << u->lastAccount.view() << "\n"
                  // The remembered sign-in password is a secret: only whether there is one.
                  << "lastPassword: " << (u->lastPassword.empty() ? "" : "(set)") << "\n";
        return 0;
    }
    // upgrade: the new file takes every item of the backup as soon as it has been made.
    if (const int rc = OpenOrFail(store, path, velkin::kOpenNeedsUpgrade))
        return rc;
    // Starts as a failure, so an upgrade that never calls the handler with a source is not
    // reported as a successful import.
    int imported = velkin::kImportNotOpen;
    // The handler imports from the file it is given, with that file's password, and leaves the
    // outcome in `imported`. A call with an empty source has nothing to import and is passed over.
    store.SetDatabaseOpenedHandler([&store, &imported](const std::string& source, const std::string& sourcePassword) {
        if (!source.empty())
            imported = store.ImportDatabase(source, sourcePassword);
    });
    const bool upgraded = store.UpgradeDatabase(path, password);
    // The handler refers to local variables, while the store outlives this function, so it has to
    // be removed before any return and before the next open.
    store.SetDatabaseOpenedHandler(nullptr);
    if (!upgraded) {
        // Whether the original is still in place decides what the user has to know; the reason
        // is taken before the open below, which is no write and leaves it alone anyway.
        const std::string why = store.LastWriteError();
        // Opening the path again shows which file is there: if it still needs an upgrade, it is
        // the original. With any other result the user is pointed to the backup.
        if (store.Open(path, password) == velkin::kOpenNeedsUpgrade)
            return Fail(path + ": the upgrade failed (" + why + "); the file is unchanged");
        return Fail(path + ": the upgrade failed (" + why + "); the old file is kept as " + path + ".bak");
    }
    // The upgrade and the import can fail separately. Here the path already holds the new file, so
    // the message names the backup as the place where the old items are.
    if (imported != velkin::kImportOk)
        return Fail(path + ": a new file was made, but the items of the old one could not be imported (result " +
                    std::to_string(imported) + ": " + store.LastWriteError() + "); the old file is kept as " + path +
                    ".bak");
    std::cout << "upgraded; the old file is kept as " << path << ".bak\n";
    return 0;
}

} // namespace velkinctl
