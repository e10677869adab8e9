#pragma once

#include "sync/protocol/Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::sync {

// Result codes of a run. The server's login reply carries most of them; these the client
// sets itself.
inline constexpr uint8_t kSyncSuccess = 100;
inline constexpr uint8_t kSyncChooseNotebook = 99;
inline constexpr uint8_t kSyncBadLocalData = 1;       // reading the local data or building the upload failed
inline constexpr uint8_t kSyncLoginNotBuilt = 2;      // the login message could not be built
inline constexpr uint8_t kSyncNoResponse = 6;         // connection, TLS or protocol failure, or an exception
inline constexpr uint8_t kSyncInvalidServerData = 33; // binding refused, update or acknowledgement bad
// Codes of the server's verdict on the sign-in.
inline constexpr uint8_t kSyncUnknownAccount = 10;
inline constexpr uint8_t kSyncWrongPassword = 11;

// What a run is asked to do: who signs in, into which notebook, at which server.
struct SyncRequest {
    uint8_t clientType = 2;
    uint8_t notebookAction = 0; // 0 none, 1 the chosen notebook, 2 create one titled notebookChoice
    std::string clientVersion;
    std::string account;
    std::string password;
    int loginType = 0;
    std::string notebookChoice;
    std::string host;
    int port = 9358;
};

// What a run reports back.
struct SyncResult {
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint32_t rowsAcknowledged = 0;
    uint32_t rowsApplied = 0;
    std::string notebookName;
    uint8_t resultCode = kSyncNoResponse;
    uint8_t loginType = 0;
    uint8_t serverFlagA = 0;
    uint8_t serverFlagB = 0;
    std::vector<NotebookEntry> notebooks; // the login reply's entries (code 99)
    std::string error;                    // what went wrong, for logs and the command line
};

} // namespace velkin::sync
