#pragma once

#include "server/storage/SyncStorage.h"
#include "server/syncd/QqConnect.h"
#include "store/keys/KeyMaterial.h"
#include "sync/protocol/Messages.h"
#include "sync/protocol/SyncFrame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velkin::server {

class CredentialCache;
class LoginThrottle;

// Result codes of the login reply, as the client shows them.
namespace result {
inline constexpr uint8_t kSuccess = 100;
inline constexpr uint8_t kChooseNotebook = 99;
inline constexpr uint8_t kRemoteUnavailable = 5;
inline constexpr uint8_t kInvalidParameters = 8;
inline constexpr uint8_t kRemoteError = 9;
inline constexpr uint8_t kUnknownAccount = 10;
inline constexpr uint8_t kWrongPassword = 11;
inline constexpr uint8_t kTooManyFailures = 12;
inline constexpr uint8_t kNotebookGone = 32;
inline constexpr uint8_t kClientDbTooOld = 34;
inline constexpr uint8_t kOtherAccount = 35;
} // namespace result

// The database version a client must have.
inline constexpr uint32_t kClientDbVersion = 6;

// Key modes of the login reply: the database is bound to an existing notebook, or to one this
// run makes.
inline constexpr uint8_t kBindExisting = 1;
inline constexpr uint8_t kBindNew = 2;

// What every session of a server shares.
struct SessionServices {
    SyncStorage& storage;
    LoginThrottle& throttle;
    CredentialCache& credentials;
    KeyMaterial keyMaterial;
    std::string keySalt;
    size_t maxFrameBytes;
    std::chrono::seconds timeout;
    QqConnectConfig qq;
};

// One sync run on one connection: the login frame, the login reply, the server update when
// the notebook has newer rows, the upload, and the acknowledgement of every row it accepted.
// Anything the client sends that does not hold together ends the connection with nothing
// stored. Never throws.
class SyncSession {
public:
    using SetDeadline = std::function<void(std::chrono::steady_clock::time_point)>;

    // `address` is the client's network address (failed sign-ins are counted per address),
    // `peer` how the log names the connection.
    SyncSession(SessionServices& services, sync::ByteChannel& channel, SetDeadline setDeadline, std::string address,
                std::string peer);
    void Run();

private:
    struct Decision; // what the login leads to
    Decision Authorise(const sync::LoginRecord& login, double& passwordMs);
    // False when the run ended early (logged); else `summary` describes it. `run` holds the
    // notebook's run, for the caller to end.
    bool Exchange(const sync::LoginRecord& login, Decision& decision, std::unique_ptr<NotebookRun>& run,
                  std::string& summary);
    bool Send(const sync::FrameStream& frame);
    bool Receive(sync::FrameStream& frame, uint8_t expectedType);
    void FillDigests(sync::SyncBatch& batch, const std::string& serverKey) const;
    bool NewNotebook(int64_t accountId, std::string title, Decision& decision) const;
    void Log(const std::string& what);

    SessionServices& m_services;
    sync::ByteChannel& m_channel;
    SetDeadline m_setDeadline;
    std::string m_address;
    std::string m_peer;
    std::string m_account;
    std::chrono::steady_clock::time_point m_waitStart;
    std::chrono::steady_clock::duration m_waited{};
};

} // namespace velkin::server
