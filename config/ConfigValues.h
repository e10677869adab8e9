#pragma once

#include <filesystem>
#include <string>

namespace velkin {

// Profile values with the defaults the program uses when they are absent.

// Config\IP, else the sync host of the deployment.
std::string SyncServerHost();
// Config\Port, else the sync port of the deployment (9358 in the development deployment).
int SyncServerPort();

struct DatabaseChoice {
    std::filesystem::path path;
    bool exists = false;
};

// The database to open at start: Config\DataBase when that file exists; otherwise
// Config\DataBase is emptied (until a database is opened and its path written) and the choice is
// "db.velkin" in the data folder, which may or may not exist.
DatabaseChoice ResolveDatabasePath();

} // namespace velkin
