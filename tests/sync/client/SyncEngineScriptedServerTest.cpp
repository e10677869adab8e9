// Replies a real velkin-syncd never gives, from a scripted TLS server in this process: a key
// the client must refuse, a second binding, an update that cannot be read. Each ends the run
// with code 33 and leaves the database exactly as it was.

#include "config/Deployment.h"
#include "store/keys/KeyMaterial.h"
#include "sync/client/TlsClient.h"
#include "sync/protocol/Messages.h"
#include "sync/transport/TlsChannel.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/ClientDatabase.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

namespace velkin::sync::testing {
namespace {

using Clock = TlsChannel::Clock;

// One connection: the login is read, then `script` answers on the channel.
class ScriptedServer {
public:
    using Script = std::function<void(TlsChannel&)>;

    // Everything the thread uses is ready before it starts, the last step here. The port is left
    // at 0 for the system to choose a free one, and getsockname reads back which it was. Since the
    // socket already listens, a client may connect before the thread reaches accept.
    explicit ScriptedServer(Script script) : m_script(std::move(script)) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        const std::string certs = m_certs.Dir() + "/certs/";
        if (SSL_CTX_use_certificate_chain_file(m_ctx, (certs + "server.pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, (certs + "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("certificates");
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        // The thread uses the listening socket and the TLS context, so it has to end before they
        // are released. It ends only after its one connection, so a script that waits for
        // something must be let go before the server leaves its scope.
        m_thread.join();
        ::close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    int Port() const { return m_port; }
    const std::string& CaFile() const { return m_certs.CaFile(); }

private:
    void Serve() {
        // The connection is non-blocking, so that waits are bounded by the channel's deadline and
        // a stuck client cannot hold the test for longer than 60 seconds per connection.
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        TlsChannel channel(ssl, fd);
        channel.SetDeadline(Clock::now() + std::chrono::seconds(60));
        if (!channel.Accept())
            return;
        FrameStream frame;
        uint8_t type = 0;
        size_t count = 0;
        // The script runs only after a complete first frame, the login, whose content is not
        // looked at.
        if (ReceiveFrame(channel, frame, type, count))
            m_script(channel);
        channel.Shutdown();
    }

    server::testing::SyncdProcess m_certs; // only its dev certificates: never started
    Script m_script;
    ssl_ctx_st* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A reply that reports a bound notebook, with the parts that the cases vary. In the scripts below,
// stage 2 is followed by reading the client's upload, and stage 3 by sending a server update
// straight away.
LoginReply Reply(uint8_t keyMode, std::string key, uint8_t stage) {
    LoginReply r;
    r.serverKey = std::move(key);
    r.notebookUuid = "NotebookNotebookNotebo";
    r.notebookName = "Scripted";
    r.keyMode = keyMode;
    r.resultCode = 100;
    r.stage = stage;
    return r;
}

struct Case {
    const char* name;
    // Gives the database a server key before the run, so that another key from the server would be
    // a second binding.
    bool alreadyBound;
    std::function<void(TlsChannel&)> script;
};

TEST(SyncEngineScriptedServer, RepliesTheClientRefusesEndWithCode33AndChangeNothing) {
    auto send = [](TlsChannel& c, const FrameStream& f) { SendFrame(c, f); };
    // The rest of a run, should the client go on: its upload taken and acknowledged.
    auto acknowledge = [](TlsChannel& c) {
        FrameStream f;
        uint8_t type = 0;
        size_t count = 0;
        if (!ReceiveFrame(c, f, type, count))
            return;
        // With this answer a client that wrongly took the key could complete its run, and the
        // check of the result code would then catch it.
        Acknowledgement ack;
        ack.serverTime = 1800000000;
        BuildAcknowledgementFrame(f, ack);
        SendFrame(c, f);
    };
    const Case cases[] = {
        {"a key of 21 characters", false,
         [&](TlsChannel& c) {
             FrameStream f;
             // One character short of the 22 that a server key has.
             BuildLoginReplyFrame(f, Reply(1, std::string(21, 'k'), 2));
             send(c, f);
             acknowledge(c);
         }},
        {"a second binding", true,
         [&](TlsChannel& c) {
             FrameStream f;
             // A key that would bind an unbound database.
             BuildLoginReplyFrame(f, Reply(2,
                                           MakeServerKey("0123456789abcd", velkin::testing::TestKeyMaterial(),
                                                         BuiltinDeployment().keySalt),
                                           2));
             send(c, f);
             acknowledge(c);
         }},
        {"an update without its index", false,
         [&](TlsChannel& c) {
             FrameStream f;
             BuildLoginReplyFrame(f, Reply(0, "", 3));
             send(c, f);
             // The frame itself is well formed and has the expected type, but its body is just
             // five bytes, so the failure comes from reading the content and not from the framing.
             BeginFrame(f);
             f.PutBytes("short");
             FinishFrame(f, kMessageServerUpdate);
             send(c, f);
         }},
        {"an acknowledgement of another type", false,
         [&](TlsChannel& c) {
             FrameStream f;
             BuildLoginReplyFrame(f, Reply(0, "", 2));
             send(c, f);
             uint8_t type = 0;
             size_t count = 0;
             // The client's upload is taken first, so the reply arrives when the client expects an
             // acknowledgement.
             ReceiveFrame(c, f, type, count);
             BuildAcknowledgementFrame(f, Acknowledgement{});
             // Overwrites the type in the finished frame; everything else stays as in a regular
             // acknowledgement, so the type is the only reason to refuse it.
             f.SeekWrite(13);
             f.PutU8(kMessageServerUpdate);
             send(c, f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDatabase db;
        ASSERT_TRUE(db.Store().CreateItem("Kept", "as it was"));
        if (c.alreadyBound)
            db.Exec("UPDATE vk_user SET szKeyFromServer='" + std::string(22, 'b') + "'");
        // Taken after the key was written, so the bound case also compares against the state right
        // before its run.
        const std::string before = db.Dump();
        ScriptedServer server(c.script);
        const SyncResult r = db.Sync(server.Port(), server.CaFile(), "someone@example.org", "pw");
        EXPECT_EQ(r.resultCode, kSyncInvalidServerData) << r.error;
        EXPECT_EQ(db.Dump(), before);
        // A refused key must not stay behind in the open store either, where the dump of the
        // database would not show it.
        EXPECT_TRUE(db.Store().ContentKey().empty());
    }
}

} // namespace
} // namespace velkin::sync::testing

namespace velkin::sync::testing {
namespace {

// A program that ends tells its run to stop: the run gives up its wait on a server that does
// not answer instead of holding the program for the step's whole time.
TEST(SyncEngineScriptedServer, ARunToldToStopEndsItsWaitOnASilentServer) {
    ClientDatabase db;
    std::promise<void> released;
    // A script is kept in a std::function, which must be copyable. A plain future is not, a shared
    // one is.
    std::shared_future<void> release = released.get_future().share();
    int cancel[2];
    ASSERT_EQ(::pipe(cancel), 0);
    {
        // The script holds the connection open without answering, so the client has nothing to
        // read after its login.
        ScriptedServer server([release](TlsChannel&) { release.wait(); });
        SyncOptions options;
        // An hour is far beyond any test run: the wait can end in time only through the cancel
        // descriptor.
        options.stepTimeout = std::chrono::hours(1);
        options.cancelDescriptor = cancel[0];
        options.onStep = [&](SyncStep step) {
            // The byte is written before the run waits for the server, and as it stays in the pipe
            // unread, the descriptor is readable whenever a wait looks at it.
            if (step == SyncStep::LocalDataRead)
                EXPECT_EQ(::write(cancel[1], "x", 1), 1);
        };
        const SyncResult r = db.Sync(server.Port(), server.CaFile(), "someone@example.org", "pw", 0, {}, options);
        EXPECT_EQ(r.resultCode, kSyncNoResponse);
        // This has to come before the closing brace: the server's destructor joins its thread,
        // which may still be waiting in the script for this release.
        released.set_value();
    }
    ::close(cancel[0]);
    ::close(cancel[1]);
}

} // namespace
} // namespace velkin::sync::testing
