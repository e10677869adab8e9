/*
 * Carries one client connection through a sync: the login frame, its answer, the server's changes,
 * the client's upload and the acknowledgement. Run reads the login and has Authorise settle both
 * who is signing in and which notebook is meant. The result travels in a Decision, and Exchange
 * runs only when its code is kSuccess; another code goes out as a login reply and ends the
 * session. Store is called at most once, after the whole upload has been read, so a session that
 * fails earlier stores none of the client's rows.
 */
#include "server/syncd/SyncSession.h"

#include "base/Utf8.h"
#include "server/common/Log.h"
#include "server/syncd/Accounts.h"
#include "server/syncd/CredentialCache.h"
#include "server/syncd/LoginThrottle.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>

namespace velkin::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace velkin::sync;

// The title of the notebook made for an account that has none.
constexpr const char* kFirstNotebookTitle = "My notebook";

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Makes 14 hex digits out of 7 random bytes; the padding turns 0x0a into "0a" and so keeps the
// length fixed. Returns an empty string when RAND_bytes fails.
std::string RandomContentKey() {
    unsigned char bytes[7];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    std::string hex;
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

} // namespace

// What Authorise hands back. The code starts as a failure, so a path that sets none is refused
// rather than let in. The notebook, create and keyMode are used only with kSuccess.
struct SyncSession::Decision {
    uint8_t code = result::kRemoteError;
    std::vector<NotebookEntry> entries; // the account's notebooks, with kChooseNotebook
    Notebook notebook;
    bool create = false;
    uint8_t keyMode = 0;
};

SyncSession::SyncSession(SessionServices& services, ByteChannel& channel, SetDeadline setDeadline, std::string address,
                         std::string peer)
    : m_services(services), m_channel(channel), m_setDeadline(std::move(setDeadline)), m_address(std::move(address)),
      m_peer(std::move(peer)) {}

void SyncSession::Log(const std::string& what) {
    LogLine(m_peer + (m_account.empty() ? "" : " " + m_account) + ": " + what);
}

bool SyncSession::Send(const FrameStream& frame) {
    m_setDeadline(Clock::now() + m_services.timeout);
    // A partly sent frame counts as a failure as well, since only the full size compares equal.
    return SendFrame(m_channel, frame) == static_cast<long>(frame.Size());
}

bool SyncSession::Receive(FrameStream& frame, uint8_t expectedType) {
    m_setDeadline(Clock::now() + m_services.timeout);
    const auto start = Clock::now();
    uint8_t type = 0;
    size_t count = 0;
    const bool ok = ReceiveFrame(m_channel, frame, type, count, m_services.maxFrameBytes);
    m_waited += Clock::now() - start;
    if (!ok) {
        Log(count == 0 ? "connection ended before a frame" : "frame refused after " + std::to_string(count) + " bytes");
        return false;
    }
    if (type != expectedType) {
        Log("message type " + std::to_string(type) + " where " + std::to_string(expectedType) + " belongs");
        return false;
    }
    return true;
}

void SyncSession::Run() {
    try {
        FrameStream frame;
        if (!Receive(frame, kMessageLogin))
            return;
        const auto start = Clock::now();
        // Reset along with `start`, or the wait for the login frame would be taken off a total
        // that never held it. If 500 ms pass from here and 420 of them go on waiting for the
        // upload, the log gives 80 ms of work.
        m_waited = {};
        LoginRecord login;
        if (ReadLoginRecord(frame, login) != RecordStatus::Ok || frame.Remaining() != 0) {
            Log("malformed login frame");
            return;
        }
        double passwordMs = 0;
        Decision decision = Authorise(login, passwordMs);
        // kChooseNotebook comes this way too: the reply carries the account's notebooks and the
        // session ends, so the choice has to arrive with another sign-in.
        if (decision.code != result::kSuccess) {
            LoginReply reply;
            reply.resultCode = decision.code;
            reply.notebooks = std::move(decision.entries);
            BuildLoginReplyFrame(frame, reply);
            Send(frame);
            Log("login answered " + std::to_string(decision.code));
            return;
        }
        // Ended after the run is logged: the work a run does once it is acknowledged (the
        // storage's housekeeping) is not the client's time.
        std::unique_ptr<NotebookRun> run;
        std::string summary;
        const bool done = Exchange(login, decision, run, summary);
        char timing[96];
        std::snprintf(timing, sizeof timing, "; %.1f ms of work, %.1f ms of it the password check",
                      Milliseconds(Clock::now() - start - m_waited), passwordMs);
        if (done)
            Log(summary + timing);
    } catch (const std::exception& e) {
        Log(std::string("run ended, nothing more stored: ") + e.what());
    }
}

// Settles the account first, then the client's version, then the notebook, and returns at the
// first step that fails, so answers about notebooks go only to a client that has signed in.
// passwordMs is written only when a password is really verified; the caller sets it to 0
// beforehand.
SyncSession::Decision SyncSession::Authorise(const LoginRecord& login, double& passwordMs) {
    Decision d;
    std::optional<Account> account;
    if (login.loginType == 1) {
        // A QQ sign-in carries an access token; QQ Connect says whose it is.
        if (!m_services.qq.Configured()) {
            Log("QQ sign-in refused: no QQ Connect application is configured");
            d.code = result::kInvalidParameters;
            return d;
        }
        // Refused tokens count against the address, so that nobody makes this server ask QQ
        // Connect about one made-up token after another.
        const std::string tokenKey = "qq-token:" + login.password.substr(0, 8);
        // The token's first 8 characters take the place of the account name, so tokens that begin
        // alike share one count, and the throttle is given no more of a token than that.
        if (m_services.throttle.Locked(tokenKey, m_address)) {
            d.code = result::kTooManyFailures;
            return d;
        }
        const QqTokenCheck check = CheckQqToken(m_services.qq, login.password);
        // Unreachable is not counted, or an outage of the endpoint would lock out the addresses of
        // users whose tokens are good.
        if (check.verdict == QqTokenCheck::Verdict::Refused)
            m_services.throttle.Failed(tokenKey, m_address);
        if (check.verdict != QqTokenCheck::Verdict::Accepted) {
            Log("QQ sign-in refused: " + check.reason);
            d.code =
                check.verdict == QqTokenCheck::Verdict::Refused ? result::kWrongPassword : result::kRemoteUnavailable;
            return d;
        }
        // QQ accounts live beside e-mail accounts under a name no e-mail address can take, and
        // have no password.
        std::string name = "qq:" + check.openId;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_account = name;
        account = m_services.storage.FindAccount(name);
        if (!account) {
            m_services.storage.AddAccount(name, "");
            account = m_services.storage.FindAccount(name);
        }
        if (!account) {
            d.code = result::kRemoteError;
            return d;
        }
    } else if (login.loginType != 0) {
        Log("sign-in of type " + std::to_string(login.loginType) + " is not offered");
        d.code = result::kInvalidParameters;
        return d;
    } else {
        const auto email = NormaliseEmail(login.account);
        if (!email) {
            d.code = result::kUnknownAccount;
            return d;
        }
        m_account = *email;
        // Asked before the storage is, so a locked name gets the same answer whether or not it has
        // an account.
        if (m_services.throttle.Locked(*email, m_address)) {
            d.code = result::kTooManyFailures;
            return d;
        }
        account = m_services.storage.FindAccount(*email);
        if (!account) {
            // A name without an account counts too, so trying one name after another ends up
            // locking the address.
            m_services.throttle.Failed(*email, m_address);
            d.code = result::kUnknownAccount;
            return d;
        }
        // Verifying a password is the slow step. Credentials that passed it a short while ago
        // (SyncServer sets 600 seconds) are recognised here instead, and passwordMs then stays 0.
        if (!m_services.credentials.Check(account->id, account->passwordHash, login.password)) {
            const auto start = Clock::now();
            const bool right = VerifyPassword(login.password, account->passwordHash);
            passwordMs = Milliseconds(Clock::now() - start);
            if (!right) {
                m_services.throttle.Failed(*email, m_address);
                d.code = result::kWrongPassword;
                return d;
            }
            m_services.credentials.Remember(account->id, account->passwordHash, login.password);
        }
        m_services.throttle.Succeeded(*email);
    }

    if (login.nClientDbVersion < kClientDbVersion) {
        d.code = result::kClientDbTooOld;
        return d;
    }
    // Either field alone marks the client as bound, and then both must fit: the uuid of a notebook
    // of this account, and that notebook's key. keyMode stays 0, so Exchange does not send the key
    // again.
    if (!login.szNotebookUuid.empty() || !login.szKeyFromServer.empty()) {
        // A database that is bound syncs with its own notebook, whatever it asks for.
        const auto notebook =
            login.szNotebookUuid.empty() ? std::nullopt : m_services.storage.FindNotebook(login.szNotebookUuid);
        if (!notebook)
            d.code = login.szNotebookUuid.empty() ? result::kInvalidParameters : result::kNotebookGone;
        else if (notebook->accountId != account->id)
            d.code = result::kOtherAccount;
        else if (notebook->serverKey != login.szKeyFromServer)
            d.code = result::kInvalidParameters;
        else {
            d.code = result::kSuccess;
            d.notebook = *notebook;
        }
        return d;
    }
    switch (login.notebookAction) {
    case 1: {
        // notebookChoice is a uuid for action 1 and a title for action 2. Another account's
        // notebook gets the same answer here as one that does not exist.
        const auto notebook = m_services.storage.FindNotebook(login.notebookChoice);
        if (!notebook || notebook->accountId != account->id) {
            d.code = result::kNotebookGone;
            return d;
        }
        d.code = result::kSuccess;
        d.notebook = *notebook;
        d.keyMode = kBindExisting;
        return d;
    }
    case 2: {
        const std::string title = Trimmed(login.notebookChoice);
        if (title.empty() || !NewNotebook(account->id, title, d))
            d.code = result::kInvalidParameters;
        return d;
    }
    case 0: {
        const auto notebooks = m_services.storage.Notebooks(account->id);
        if (notebooks.empty()) {
            if (!NewNotebook(account->id, kFirstNotebookTitle, d))
                d.code = result::kRemoteError;
            return d;
        }
        // The list is sent even when the account has a single notebook; only an account with none
        // gets one made without asking.
        d.code = result::kChooseNotebook;
        for (const Notebook& n : notebooks)
            d.entries.push_back({n.name, n.uuid});
        return d;
    }
    default:
        d.code = result::kInvalidParameters;
        return d;
    }
}

// Only fills in the decision; the notebook itself is left to BeginRun, to which Exchange passes
// d.create. On false, d is untouched and the caller chooses the code.
bool SyncSession::NewNotebook(int64_t accountId, std::string title, Decision& d) const {
    const std::string contentKey = RandomContentKey();
    const std::string serverKey = MakeServerKey(contentKey, m_services.keyMaterial, m_services.keySalt);
    // The new key is turned back into the content key before it is used, so that no notebook is
    // made with a key that cannot be reversed; FillDigests depends on doing so.
    if (serverKey.size() != 22 ||
        ContentKeyFromServerKey(serverKey, m_services.keyMaterial, m_services.keySalt) != contentKey)
        return false;
    d.notebook.uuid = NewUuid();
    d.notebook.accountId = accountId;
    // Cut between characters: a three-byte character that crosses the limit is dropped whole
    // rather than leaving broken UTF-8 at the end.
    d.notebook.name = std::string(utf8::CutAtCharBoundary(title, kMaxNotebookNameBytes));
    d.notebook.serverKey = serverKey;
    d.create = true;
    d.keyMode = kBindNew;
    d.code = result::kSuccess;
    return true;
}

void SyncSession::FillDigests(SyncBatch& batch, const std::string& serverKey) const {
    // Clients send the digests empty: only the server has every client's addresses, and it
    // makes the digests from the plain address the same way for all of them.
    const std::string contentKey = ContentKeyFromServerKey(serverKey, m_services.keyMaterial, m_services.keySalt);
    for (ItemRecord& item : batch.items) {
        // The address arrives scrambled with the notebook's content key; the plain text is used
        // only to make the digests, and item.szUrl stays as the client sent it.
        const NormalisedUrl n = NormaliseUrl(ScrambleText(item.szUrl, contentKey));
        // As the client's store keeps them: an item without an address has no digests, or
        // every note would share the digest of an empty address.
        item.szUrlMd5 = n.stored.empty() ? std::string() : n.urlMd5;
        item.szWebsiteMd5 = n.stored.empty() ? std::string() : n.websiteMd5;
    }
}

bool SyncSession::Exchange(const LoginRecord& login, Decision& d, std::unique_ptr<NotebookRun>& run,
                           std::string& summary) {
    FrameStream frame;
    run = m_services.storage.BeginRun(d.notebook, d.create, Clock::now() + m_services.timeout);
    if (!run) {
        LoginReply busy;
        busy.resultCode = result::kRemoteUnavailable;
        BuildLoginReplyFrame(frame, busy);
        Send(frame);
        Log("notebook " + d.notebook.uuid + " stayed busy; answered 5");
        return false;
    }
    const uint32_t last = run->LastTime();
    // A client that claims a time this notebook never reached holds a state the server does
    // not know of (a restored server, say): it gets everything.
    const uint32_t since = login.nLastSyncTime > last ? 0 : login.nLastSyncTime;
    // With last at 40, a client at 38 gets the changes since 38, while one that claims 55 gets
    // those since 0. They are collected before Store runs, so the client's own upload is not sent
    // back to it.
    const SyncBatch update = run->ChangesSince(since);

    LoginReply reply;
    reply.resultCode = result::kSuccess;
    // Stage 3 announces that an update frame follows this reply; with 2 there is none, and the
    // client's upload is the next frame.
    reply.stage = update.Rows() > 0 ? 3 : 2;
    reply.keyMode = d.keyMode;
    if (d.keyMode)
        reply.serverKey = d.notebook.serverKey;
    reply.notebookUuid = d.notebook.uuid;
    reply.notebookName = d.notebook.name;
    BuildLoginReplyFrame(frame, reply);
    if (!Send(frame))
        return false;
    if (reply.stage == 3) {
        BuildBatchFrame(frame, update, kMessageServerUpdate, last);
        if (!Send(frame))
            return false;
    }

    if (!Receive(frame, kMessageUpload))
        return false;
    auto upload = ReadUpload(frame);
    if (!upload) {
        Log("malformed upload; nothing stored");
        return false;
    }
    // Must come before Store, so that the items are stored with the digests made here.
    FillDigests(upload->batch, d.notebook.serverKey);
    const uint32_t time = run->Store(upload->batch);

    Acknowledgement ack;
    ack.serverTime = time;
    const SyncBatch& b = upload->batch;
    // Lists what was stored, kind by kind. A row refused for its size is not among these, so the
    // client does not take it for stored.
    for (const auto& r : b.items)
        ack.items.push_back(r.szUuid);
    for (const auto& r : b.tree)
        ack.tree.push_back(r.szUuid);
    for (const auto& r : b.docs)
        ack.docs.push_back(r.szUuid);
    for (const auto& r : b.tags)
        ack.tags.push_back(r.szUuid);
    ack.deletedItems = b.deletedItems;
    ack.deletedTags = b.deletedTags;
    BuildAcknowledgementFrame(frame, ack);
    // The rows are stored by now and a failed send does not take them back, so the log records the
    // count and time here in place of the usual summary.
    if (!Send(frame)) {
        Log("stored " + std::to_string(b.Rows()) + " rows at " + std::to_string(time) +
            "; the acknowledgement did not go out");
        return false;
    }
    summary = "notebook " + d.notebook.uuid + (d.create ? " (new)" : "") + ": sent " + std::to_string(update.Rows()) +
              " rows, stored " + std::to_string(b.Rows()) + " rows at " + std::to_string(time);
    if (!upload->refusedItems.empty() || !upload->refusedDocs.empty())
        summary += ", left " + std::to_string(upload->refusedItems.size() + upload->refusedDocs.size()) +
                   " rows over the limits unacknowledged";
    return true;
}

} // namespace velkin::server
