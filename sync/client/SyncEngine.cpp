/*
 * Carries a sync run from the first local read to the final commit. RunSync wraps a SyncRun, which
 * holds the connection and the result that the stages fill in. The login reply's stage and key
 * mode decide whether Run stops, binds a key or receives an update before it uploads. Local
 * changes wait until the acknowledgement has been read and then go into one transaction. An early
 * return hands back the result as filled so far.
 */
#include "sync/client/SyncEngine.h"

#include "base/Utf8.h"
#include "store/ItemStore.h"
#include "store/StoreTrace.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"
#include "sync/client/LocalSync.h"
#include "sync/client/TlsClient.h"
#include "sync/protocol/PackedRecord.h"

#include <sys/utsname.h>

#include <ctime>

namespace velkin::sync {
namespace {

using Clock = TlsChannel::Clock;

// Holds references only, so the store, the request and the options must outlive it. The byte
// counts add up in m_result, so an object serves one run.
class SyncRun {
public:
    SyncRun(ItemStore& store, const SyncRequest& request, const SyncOptions& options)
        : m_store(store), m_request(request), m_options(options) {
        m_result.loginType = static_cast<uint8_t>(request.loginType);
    }

    SyncResult Run();

private:
    bool Send(const FrameStream& frame);
    bool Receive(FrameStream& frame, uint8_t& type);
    // Only records the failure; the caller still has to return. Fields filled earlier, such as the
    // byte counts, stay as they are.
    void Fail(uint8_t code, std::string error) {
        m_result.resultCode = code;
        m_result.error = std::move(error);
    }
    void Step(SyncStep step) {
        if (m_options.onStep)
            m_options.onStep(step);
    }

    ItemStore& m_store;
    const SyncRequest& m_request;
    const SyncOptions& m_options;
    SyncResult m_result;
    std::unique_ptr<TlsChannel> m_channel;
};

// The deadline is renewed for each frame, so stepTimeout limits a single frame and not the whole
// run. A partly sent frame adds to bytesSent but still counts as a failure.
bool SyncRun::Send(const FrameStream& frame) {
    m_channel->SetDeadline(Clock::now() + m_options.stepTimeout);
    const long sent = SendFrame(*m_channel, frame);
    if (sent > 0)
        m_result.bytesSent += static_cast<uint64_t>(sent);
    return sent == static_cast<long>(frame.Size());
}

bool SyncRun::Receive(FrameStream& frame, uint8_t& type) {
    m_channel->SetDeadline(Clock::now() + m_options.stepTimeout);
    size_t count = 0;
    const bool ok = ReceiveFrame(*m_channel, frame, type, count, m_options.maxFrameBytes);
    m_result.bytesReceived += count;
    return ok;
}

SyncResult SyncRun::Run() {
    if (!m_store.IsOpen()) {
        Fail(kSyncBadLocalData, "no database is open");
        return m_result;
    }
    const std::string path = m_store.Path();
    auto db = m_store.Connect();
    if (!db) {
        Fail(kSyncBadLocalData, "cannot open the database");
        return m_result;
    }

    LocalData local;
    try {
        ReadLocalData(*db, local);
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        Fail(kSyncBadLocalData, "cannot read the local data");
        return m_result;
    }
    Step(SyncStep::LocalDataRead);

    LoginRecord login;
    login.nLastSyncTime = local.lastSyncTime;
    login.nClientDbVersion = local.version;
    login.notebookChoice = m_request.notebookChoice;
    login.szKeyFromServer = local.keyFromServer;
    login.szNotebookUuid = local.notebookUuid;
    login.loginType = static_cast<uint8_t>(m_request.loginType);
    login.clientType = m_request.clientType;
    login.notebookAction = m_request.notebookAction;
    login.account = m_request.account;
    login.password = m_request.password;
    login.system = SystemDescription();
    login.clientVersion = m_request.clientVersion;
    // The login's 8-bit lengths cannot describe longer sign-in texts; sent cut they would
    // sign in as somebody else or fail obscurely.
    if (login.account.size() > 254 || login.password.size() > 254) {
        Fail(kSyncLoginNotBuilt, "the account or password is too long");
        return m_result;
    }
    FrameStream frame;
    BuildLoginFrame(frame, login);

    m_result.resultCode = kSyncNoResponse;
    // This shared pointer keeps the context alive through the handshake, even if InitTlsClient
    // installs another one meanwhile.
    auto tls = m_options.tls ? m_options.tls : TlsClient();
    if (!tls) {
        Fail(kSyncNoResponse, "no TLS client context");
        return m_result;
    }
    std::string error;
    m_channel = tls->Open(m_request.host, m_request.port, Clock::now() + m_options.stepTimeout, error,
                          m_options.cancelDescriptor);
    if (!m_channel) {
        Fail(kSyncNoResponse, error);
        return m_result;
    }
    uint8_t type = 0;
    // The same frame object is used in both directions: after Receive it holds the reply instead
    // of the login.
    if (!Send(frame) || !Receive(frame, type)) {
        Fail(kSyncNoResponse, "no login reply: " + m_channel->Error());
        return m_result;
    }
    LoginReply reply;
    if (ReadLoginReply(frame, reply) != RecordStatus::Ok) {
        Fail(kSyncNoResponse, "the login reply cannot be read");
        return m_result;
    }
    // From here the server's own code stands unless a later Fail replaces it. A stage of 0 or 1
    // ends the run with that code, for example 99 with the notebooks to choose from.
    m_result.resultCode = reply.resultCode;
    m_result.notebookName = reply.notebookName;
    m_result.notebooks = reply.notebooks;
    if (reply.stage <= 1)
        return m_result;

    // A binding: the rows go out under the new key, and the database takes it when the run
    // commits. A database is bound once.
    std::string contentKey;
    const bool binds = reply.keyMode == 1 || reply.keyMode == 2;
    const bool joins = reply.keyMode == 1; // the notebook existed before this run
    if (binds) {
        // Checked before anything is uploaded: the key must have 22 characters, and neither the
        // rows read nor the open store may already have a key.
        if (reply.serverKey.size() != 22 || !local.keyFromServer.empty() || !m_store.ContentKey().empty()) {
            Fail(kSyncInvalidServerData, "the server's key cannot bind this database");
            return m_result;
        }
        contentKey = m_store.DeriveContentKey(reply.serverKey);
        if (contentKey.empty()) {
            Fail(kSyncInvalidServerData, "the server's key gives no content key");
            return m_result;
        }
        // Changes only the copy in memory. The stored rows are re-encoded by BindServerKey in the
        // final transaction, so a run that fails before then leaves them plain.
        EncodeForKey(local, contentKey, joins);
    }

    std::optional<ServerUpdateRead> update;
    // Stage 2 goes straight to the upload; stage 3 must first deliver an update. The type is
    // tested before the frame is parsed as one.
    if (reply.stage == 3) {
        if (!Receive(frame, type) || type != kMessageServerUpdate || !(update = ReadServerUpdate(frame))) {
            Fail(kSyncInvalidServerData, "no server update");
            return m_result;
        }
        m_result.serverFlagA = update->index.flagA ? 1 : 0;
        m_result.serverFlagB = update->index.flagB ? 1 : 0;
        DropWhatServerSends(local.upload, *update);
        // The update's bytes are read into rows: a whole notebook's frame need not stay too.
        frame = FrameStream();
    }

    // Built only now, because EncodeForKey and DropWhatServerSends both alter the batch. It is
    // sent even when no rows remain, since the acknowledgement is awaited in either case.
    BuildBatchFrame(frame, local.upload, kMessageUpload);
    if (!Send(frame)) {
        Fail(kSyncNoResponse, "the upload was not sent: " + m_channel->Error());
        return m_result;
    }
    Step(SyncStep::UploadSent);
    std::optional<Acknowledgement> ack;
    if (!Receive(frame, type) || type != kMessageAcknowledgement || !(ack = ReadAcknowledgement(frame))) {
        Fail(kSyncInvalidServerData, "no acknowledgement");
        return m_result;
    }
    // The exchange is over, so the connection is not held open while the transaction runs or a
    // gate waits for its thread.
    m_channel->Shutdown();
    m_channel.reset();

    // A run that brought nothing and took nothing leaves the file alone.
    if (!binds && !(update && update->index.hasData) && ack->Count() == 0 && ack->serverTime == local.lastSyncTime)
        return m_result;

    // Everything the run changes locally, in one transaction.
    bool committed = false;
    // Captures this function's locals by reference, so a gate must not return while it can still
    // run. The binding comes first because it re-encodes every row present: rows of the update
    // stored before it would be encoded too.
    auto apply = [&] {
        LocalApply applying(*db, static_cast<uint32_t>(std::time(nullptr)));
        // An immediate transaction takes SQLite's write lock at its start, so no other connection
        // can change a row between the decision about it and the commit.
        SqlTransaction tx(*db, SqlTransaction::Begin::Immediate);
        if (binds)
            applying.BindServerKey(contentKey, reply.serverKey, reply.notebookUuid, reply.notebookName, joins);
        if (update && update->index.hasData)
            m_result.rowsApplied = applying.ApplyServerUpdate(*update);
        applying.ApplyAcknowledgement(*ack, local.upload);
        applying.StoreSyncTime(ack->serverTime);
        // The store's key is switched only after this succeeds. Switched earlier, a failed commit
        // would leave the store reading plain rows with a content key.
        tx.Commit();
        committed = true;
        // Only while the store still has this database open: another one may have been opened
        // since the run began.
        if (binds && m_store.Path() == path)
            m_store.ApplyServerKey(reply.serverKey);
    };
    try {
        if (binds && m_options.bindingGate)
            m_options.bindingGate(apply);
        else
            apply();
    } catch (const CppSQLite3Exception& e) {
        TraceSqliteError(e);
        Fail(kSyncNoResponse, std::string("the local changes were not stored: ") + e.errorMessage());
        return m_result;
    }
    // Reached without an exception when a gate returned and never ran the function.
    if (!committed) {
        Fail(kSyncNoResponse, "the local changes were not stored");
        return m_result;
    }
    m_result.rowsAcknowledged = static_cast<uint32_t>(ack->Count());
    return m_result;
}

} // namespace

std::string SystemDescription() {
    utsname name{};
    if (uname(&name) != 0)
        return "Linux";
    // Sysname and release joined by a space, as in "Linux 6.1.0". The cut at 63 bytes falls on a
    // character boundary, so no UTF-8 sequence is split.
    return std::string(utf8::CutAtCharBoundary(std::string(name.sysname) + " " + name.release, 63));
}

SyncResult RunSync(ItemStore& store, const SyncRequest& request, const SyncOptions& options) {
    try {
        return SyncRun(store, request, options).Run();
    } catch (const std::exception& e) {
        // The SyncRun and its partial result are gone by now, so a new result is built, with its
        // byte counts at zero.
        StoreTrace(std::string("Wrong when syncing: ") + e.what());
        SyncResult result;
        result.loginType = static_cast<uint8_t>(request.loginType);
        result.resultCode = kSyncNoResponse;
        result.error = e.what();
        return result;
    }
}

} // namespace velkin::sync
