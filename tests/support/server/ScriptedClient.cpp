#include "tests/support/server/ScriptedClient.h"

#include "config/Deployment.h"
#include "store/keys/KeyMaterial.h"
#include "sync/transport/TlsChannel.h"
#include "tests/support/Version5Writer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <unistd.h>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using Clock = std::chrono::steady_clock;
// Limits one step, not a whole run: the clock starts afresh at each send or receive.
constexpr std::chrono::seconds kStepTime{120};

// Joins the lists end to end in order; a record present in both batches appears twice.
void Append(SyncBatch& to, const SyncBatch& from) {
    auto add = [](auto& a, const auto& b) { a.insert(a.end(), b.begin(), b.end()); };
    add(to.items, from.items);
    add(to.tree, from.tree);
    add(to.docs, from.docs);
    add(to.tags, from.tags);
    add(to.deletedItems, from.deletedItems);
    add(to.deletedTags, from.deletedTags);
}

} // namespace

LoginRecord ClientDb::Login() const {
    LoginRecord r;
    r.nLastSyncTime = lastSyncTime;
    r.nClientDbVersion = version;
    r.notebookChoice = notebookChoice;
    r.szKeyFromServer = keyFromServer;
    r.szNotebookUuid = notebookUuid;
    r.loginType = loginType;
    r.notebookAction = notebookAction;
    r.account = account;
    r.password = password;
    r.system = "Linux test";
    r.clientVersion = "0.1.0.0";
    return r;
}

// Derived anew at each call, so it follows keyFromServer as soon as a reply changes it.
std::string ClientDb::ContentKey() const {
    return ContentKeyFromServerKey(keyFromServer, velkin::testing::TestKeyMaterial(), BuiltinDeployment().keySalt);
}

ScriptedClient::ScriptedClient(int port, std::string caFile) : m_port(port), m_caFile(std::move(caFile)) {}

ScriptedClient::~ScriptedClient() {
    Close();
    // SSL_CTX_free does nothing on null, so a client that never connected needs no check.
    SSL_CTX_free(m_context);
}

bool ScriptedClient::Connect() {
    Close();
    if (!m_context) {
        m_context = SSL_CTX_new(TLS_client_method());
        // An OpenSSL client does not by default abort the handshake over a bad certificate;
        // without this the CA would decide nothing.
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(m_context, m_caFile.c_str(), nullptr) != 1) {
            m_error = "cannot load the CA";
            return false;
        }
    }
    const int fd = ConnectTcp("127.0.0.1", m_port, std::chrono::seconds(30));
    if (fd < 0) {
        m_error = "cannot connect";
        return false;
    }
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    // The connection goes to a numeric address, so the name must be given separately. The call
    // above only tells the server which host is wanted; this one makes verification compare the
    // certificate with it.
    SSL_set1_host(ssl, "localhost");
    m_channel = std::make_unique<TlsChannel>(ssl, fd);
    m_channel->SetDeadline(Clock::now() + kStepTime);
    if (!m_channel->Connect()) {
        // The message is copied before the reset destroys the channel that holds it.
        m_error = "handshake: " + m_channel->Error();
        m_channel.reset();
        return false;
    }
    return true;
}

void ScriptedClient::Close() {
    m_channel.reset();
}

// Sends the bytes as they are, without framing, so a test can also send broken or partial frames.
// A short send counts as failure.
bool ScriptedClient::SendBytes(std::string_view bytes) {
    if (!m_channel)
        return false;
    m_channel->SetDeadline(Clock::now() + kStepTime);
    return m_channel->Send(bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

bool ScriptedClient::Send(const FrameStream& frame) {
    if (!m_channel)
        return false;
    m_channel->SetDeadline(Clock::now() + kStepTime);
    return SendFrame(*m_channel, frame) == static_cast<long>(frame.Size());
}

bool ScriptedClient::Receive(FrameStream& frame, uint8_t& type) {
    if (!m_channel)
        return false;
    m_channel->SetDeadline(Clock::now() + kStepTime);
    size_t count = 0;
    if (ReceiveFrame(*m_channel, frame, type, count, size_t{1} << 30))
        return true;
    // The byte count tells a server that stayed silent from one that stopped partway through a
    // frame.
    m_error = "no frame (" + std::to_string(count) + " bytes): " + m_channel->Error();
    return false;
}

std::string ScriptedClient::ReceiveInPieces() {
    std::string bytes;
    if (!m_channel)
        return bytes;
    m_channel->SetDeadline(Clock::now() + kStepTime);
    char piece[1024];
    for (;;) {
        const long n = m_channel->Receive(piece, sizeof piece);
        if (n <= 0)
            return bytes;
        bytes.append(piece, static_cast<size_t>(n));
        // The length test comes first, so the last four bytes are read only from a full piece. A
        // 2500-byte frame ends with its third piece, of 452 bytes; one of 2048 bytes has no short
        // piece and ends by the magic at offset 1020 of the second.
        if (n < 1024 || LoadU32(piece + 1020) == kFrameMagic)
            return bytes;
    }
}

bool ScriptedClient::ServerCloses(std::chrono::seconds wait) {
    if (!m_channel)
        return true;
    // Set once, before the loop: data that still arrives is discarded and does not prolong the
    // wait.
    m_channel->SetDeadline(Clock::now() + wait);
    char buffer[256];
    for (;;) {
        const long n = m_channel->Receive(buffer, sizeof buffer);
        if (n == 0)
            return true;
        // Tells a timeout from a broken connection by the channel's exact wording, so this text
        // must change together with TlsChannel's.
        if (n < 0)
            return m_channel->Error() != "time limit reached";
    }
}

// A well-formed reply is returned whatever its stage; RunSync() decides whether the run goes on.
std::optional<LoginReply> ScriptedClient::Login(const LoginRecord& login) {
    FrameStream frame;
    BuildLoginFrame(frame, login);
    uint8_t type = 0;
    if (!Send(frame) || !Receive(frame, type))
        return std::nullopt;
    LoginReply reply;
    if (ReadLoginReply(frame, reply) != RecordStatus::Ok) {
        m_error = "malformed login reply";
        return std::nullopt;
    }
    return reply;
}

std::optional<ServerUpdateRead> ScriptedClient::ReceiveUpdate() {
    FrameStream frame;
    uint8_t type = 0;
    if (!Receive(frame, type))
        return std::nullopt;
    // Checked before decoding, so that the error names the message that came instead.
    if (type != kMessageServerUpdate) {
        m_error = "message type " + std::to_string(type) + " instead of a server update";
        return std::nullopt;
    }
    return ReadServerUpdate(frame);
}

std::optional<Acknowledgement> ScriptedClient::Upload(const SyncBatch& batch) {
    FrameStream frame;
    BuildBatchFrame(frame, batch, kMessageUpload);
    uint8_t type = 0;
    if (!Send(frame) || !Receive(frame, type))
        return std::nullopt;
    if (type != kMessageAcknowledgement) {
        m_error = "message type " + std::to_string(type) + " instead of an acknowledgement";
        return std::nullopt;
    }
    return ReadAcknowledgement(frame);
}

SyncOutcome RunSync(int port, const std::string& caFile, ClientDb& db,
                    const std::function<SyncBatch(const ClientDb&)>& upload) {
    SyncOutcome out;
    ScriptedClient client(port, caFile);
    // `out` keeps what earlier steps filled in, so a failed upload still shows the reply and the
    // received records.
    auto fail = [&](const std::string& step) {
        out.error = step + ": " + client.Error();
        return out;
    };
    if (!client.Connect())
        return fail("connect");
    const auto reply = client.Login(db.Login());
    if (!reply)
        return fail("login");
    out.reply = *reply;
    // The run ends here with `completed` false but `error` empty, which sets it apart from a
    // failed step.
    if (reply->stage < 2)
        return out;
    // Like the client's transaction: the binding and the times count only for a whole run.
    ClientDb next = db;
    if (reply->keyMode == 1 || reply->keyMode == 2) {
        next.keyFromServer = reply->serverKey;
        next.notebookUuid = reply->notebookUuid;
        next.notebookName = reply->notebookName;
    }
    // Only stage 3 is followed by an update; waiting for one at another stage would block until
    // the deadline.
    if (reply->stage == 3) {
        const auto update = client.ReceiveUpdate();
        if (!update)
            return fail("server update");
        for (const BlockRead& b : update->blocks)
            Append(out.received, b.records);
        next.lastSyncTime = update->index.serverTime;
    }
    // The callback gets `next`, not `db`, so it sees the key from this reply and, after an update,
    // that update's server time.
    const auto ack = client.Upload(upload(next));
    if (!ack)
        return fail("upload");
    out.ack = *ack;
    next.lastSyncTime = ack->serverTime;
    // The single write to the caller's database: each earlier return leaves it as it was, and a
    // repeated run starts from the same state.
    db = next;
    out.completed = true;
    return out;
}

SyncOutcome RunSync(int port, const std::string& caFile, ClientDb& db, const SyncBatch& upload) {
    return RunSync(port, caFile, db, [&](const ClientDb&) { return upload; });
}

} // namespace velkin::server::testing
