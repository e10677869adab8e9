#pragma once

#include "sync/protocol/Messages.h"
#include "sync/protocol/SyncFrame.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;

namespace velkin::sync {
class TlsChannel;
}

namespace velkin::server::testing {

// What a client database keeps of its binding to a notebook, and how it signs in.
struct ClientDb {
    ClientDb() = default;
    ClientDb(std::string account_, std::string password_)
        : account(std::move(account_)), password(std::move(password_)) {}

    std::string account;
    std::string password;
    uint8_t loginType = 0;
    uint32_t version = 6;
    std::string keyFromServer;
    std::string notebookUuid;
    std::string notebookName;
    uint32_t lastSyncTime = 0;
    uint8_t notebookAction = 0;
    std::string notebookChoice;

    sync::LoginRecord Login() const;
    // The ContentKey the database's server key gives (empty while unbound).
    std::string ContentKey() const;
};

// A client written for the tests: a TLS connection to the server that checks its certificate
// against the test CA and the name "localhost", and the steps of a sync run over the shared
// protocol code.
class ScriptedClient {
public:
    ScriptedClient(int port, std::string caFile);
    ~ScriptedClient();

    bool Connect();
    void Close();

    bool SendBytes(std::string_view bytes);
    bool Send(const sync::FrameStream& frame);
    bool Receive(sync::FrameStream& frame, uint8_t& type);
    // Receives the way the first clients did: pieces of 1024 bytes until a shorter one, or
    // one that ends in FrameMagic. A frame comes whole this way only when the server sends
    // every piece of it but the last in full.
    std::string ReceiveInPieces();
    // True when the server ends the connection (or it breaks) within `wait`.
    bool ServerCloses(std::chrono::seconds wait);

    std::optional<sync::LoginReply> Login(const sync::LoginRecord& login);
    std::optional<sync::ServerUpdateRead> ReceiveUpdate();
    std::optional<sync::Acknowledgement> Upload(const sync::SyncBatch& batch);

    const std::string& Error() const { return m_error; }

private:
    int m_port;
    std::string m_caFile;
    ssl_ctx_st* m_context = nullptr;
    std::unique_ptr<sync::TlsChannel> m_channel;
    std::string m_error;
};

struct SyncOutcome {
    bool completed = false; // the acknowledgement came
    sync::LoginReply reply;
    sync::SyncBatch received; // what the server update carried
    sync::Acknowledgement ack;
    std::string error;
};

// One whole run as the client makes it: login, the server update when the stage says so,
// the upload (made by `upload` once the reply is known, so that it can use a key the reply
// binds), the acknowledgement. The database takes a binding and the server times.
SyncOutcome RunSync(int port, const std::string& caFile, ClientDb& db,
                    const std::function<sync::SyncBatch(const ClientDb&)>& upload);
SyncOutcome RunSync(int port, const std::string& caFile, ClientDb& db, const sync::SyncBatch& upload = {});

} // namespace velkin::server::testing
