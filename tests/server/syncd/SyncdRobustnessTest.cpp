#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include "sync/transport/TlsChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleBatch;

constexpr std::chrono::seconds kCloseWait{60};

std::string LoginBytes(const ClientDb& db) {
    FrameStream f;
    BuildLoginFrame(f, db.Login());
    return f.Bytes();
}

std::string UploadBytes(const SyncBatch& batch) {
    FrameStream f;
    BuildBatchFrame(f, batch, kMessageUpload);
    return f.Bytes();
}

// True when the server closes a plain TCP connection (no TLS) within `wait`.
bool TcpClosedByServer(int fd, std::chrono::seconds wait) {
    timeval tv{static_cast<time_t>(wait.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class SyncdRobustness : public ::testing::TestWithParam<Backend> {
protected:
    static constexpr size_t kMaxFrame = 64 * 1024;
    void SetUp() override {
        SyncdProcess::Options options;
        options.maxFrameBytes = kMaxFrame;
        options.backend = GetParam();
        server = std::make_unique<SyncdProcess>(options);
        server->AddUser("ann@example.org", "ann's secret");
        server->Start();
        ASSERT_TRUE(RunSync(server->Port(), server->CaFile(), db).completed);
    }
    ClientDb db{"ann@example.org", "ann's secret"};
    std::unique_ptr<SyncdProcess> server;
};

// Whatever a client sends that does not hold together ends its connection; the server goes
// on serving and has stored nothing of it.
INSTANTIATE_TEST_SUITE_P(Backends, SyncdRobustness, kBackends, BackendName);

TEST_P(SyncdRobustness, BrokenFramesEndTheConnectionAndStoreNothing) {
    const std::string login = LoginBytes(db);
    const SyncBatch rows = SampleBatch(3);
    const std::string upload = UploadBytes(rows);
    auto patched = [](std::string bytes, size_t at, uint8_t value) {
        bytes[at] = static_cast<char>(value);
        return bytes;
    };
    auto withLength = [](std::string bytes, uint32_t length) {
        StoreU32(bytes.data() + 4, length);
        return bytes;
    };
    const uint32_t treeAt = LoadU32(upload.data() + 20);
    struct Case {
        const char* what;
        bool loginFirst; // a valid login goes first, so that the server waits for an upload
        std::string bytes;
        bool thenClose; // the client leaves after sending (a frame cut short)
    };
    const Case cases[] = {
        {"garbage", false, std::string(100, 'x'), false},
        {"login frame with a wrong record marker", false, patched(login, 16 + 127, 0x94), false},
        {"login frame with a wrong trailer", false, patched(login, login.size() - 1, 0), false},
        {"upload where the login belongs", false, upload, false},
        {"login frame longer than the bound", false, withLength(login, kMaxFrame + 1), false},
        {"login frame cut short", false, login.substr(0, 60), true},
        {"upload with a block where another belongs", true,
         [&] {
             std::string b = upload;
             StoreU32(b.data() + 20, LoadU32(upload.data() + 16));
             return b;
         }(),
         false},
        {"upload with a wrong block marker", true, patched(upload, treeAt + 9, 0), false},
        {"upload with a wrong record marker", true, patched(upload, treeAt + 12 + 74, 0), false},
        {"upload longer than the bound", true, withLength(upload, 1u << 30), false},
        {"upload cut short", true, upload.substr(0, upload.size() - 30), true},
        {"garbage after the login", true, std::string(5000, '\x8a'), false},
    };
    for (const Case& c : cases) {
        ScriptedClient client(server->Port(), server->CaFile());
        ASSERT_TRUE(client.Connect()) << c.what;
        if (c.loginFirst) {
            const auto reply = client.Login(db.Login());
            ASSERT_TRUE(reply) << c.what;
            ASSERT_EQ(reply->stage, 2) << c.what;
        }
        ASSERT_TRUE(client.SendBytes(c.bytes)) << c.what;
        if (c.thenClose)
            client.Close();
        else
            EXPECT_TRUE(client.ServerCloses(kCloseWait)) << c.what;
    }
    ClientDb fresh = db;
    fresh.lastSyncTime = 0;
    const SyncOutcome after = RunSync(server->Port(), server->CaFile(), fresh);
    ASSERT_TRUE(after.completed) << "the server still serves: " << after.error;
    EXPECT_EQ(after.reply.stage, 2) << "nothing of the broken uploads was stored";
    EXPECT_EQ(after.received.Rows(), 0u);
}

// A connection that sends nothing, or stops in the middle of a frame, is closed when its time
// is up; connections beyond the cap are closed at once.
class SyncdLimits : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdLimits, kBackends, BackendName);

TEST_P(SyncdLimits, TimeLimitAndConnectionCap) {
    SyncdProcess::Options options;
    options.backend = GetParam();
    options.timeoutSeconds = 2;
    options.maxConnections = 2;
    SyncdProcess server(options);
    server.AddUser("ann@example.org", "ann's secret");
    server.Start();

    const int idle = ConnectTcp("127.0.0.1", server.Port(), std::chrono::seconds(10));
    ASSERT_GE(idle, 0);
    ScriptedClient stalled(server.Port(), server.CaFile());
    ASSERT_TRUE(stalled.Connect());
    ASSERT_TRUE(stalled.SendBytes(LoginBytes({"ann@example.org", "ann's secret"}).substr(0, 20)));

    // Both slots are taken: a third connection is closed without a handshake.
    ScriptedClient third(server.Port(), server.CaFile());
    EXPECT_FALSE(third.Connect());

    EXPECT_TRUE(TcpClosedByServer(idle, kCloseWait)) << "a connection without a handshake";
    EXPECT_TRUE(stalled.ServerCloses(kCloseWait)) << "a frame that never ends";
    ::close(idle);

    ClientDb db{"ann@example.org", "ann's secret"};
    SyncOutcome out;
    // The slots come free once the server has seen both connections end.
    for (int attempt = 0; attempt < 50 && !out.completed; ++attempt) {
        out = RunSync(server.Port(), server.CaFile(), db);
        if (!out.completed)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(out.completed) << out.error;
    EXPECT_EQ(server.Stop(), 0) << "SIGTERM ends the server cleanly";
    EXPECT_NE(server.Log().find("stopped"), std::string::npos);
}

// SIGTERM ends the server at once, also while connections wait in the middle of a run (with a
// time limit far beyond the test's): it exits cleanly and stores nothing of the unfinished runs.
class SyncdStop : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, SyncdStop, kBackends, BackendName);

TEST_P(SyncdStop, SigtermEndsRunsInProgressCleanly) {
    SyncdProcess::Options options;
    options.backend = GetParam();
    options.timeoutSeconds = 3600;
    SyncdProcess server(options);
    server.AddUser("ann@example.org", "ann's secret");
    server.Start();
    ClientDb db{"ann@example.org", "ann's secret"};
    ASSERT_TRUE(RunSync(server.Port(), server.CaFile(), db).completed);

    ScriptedClient handshaken(server.Port(), server.CaFile());
    ASSERT_TRUE(handshaken.Connect());
    ScriptedClient halfLogin(server.Port(), server.CaFile());
    ASSERT_TRUE(halfLogin.Connect());
    ASSERT_TRUE(halfLogin.SendBytes(LoginBytes(db).substr(0, 30)));
    ScriptedClient signedIn(server.Port(), server.CaFile());
    ASSERT_TRUE(signedIn.Connect());
    ASSERT_TRUE(signedIn.Login(db.Login()));
    // The notebook is held by the run above; this one waits for it.
    ScriptedClient waiting(server.Port(), server.CaFile());
    ASSERT_TRUE(waiting.Connect());
    FrameStream login;
    BuildLoginFrame(login, db.Login());
    ASSERT_TRUE(waiting.Send(login));

    const int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(server.Log().find("stopped"), std::string::npos);
    for (ScriptedClient* c : {&handshaken, &halfLogin, &signedIn, &waiting})
        EXPECT_TRUE(c->ServerCloses(std::chrono::seconds(5)));

    server.Start();
    ClientDb fresh = db;
    fresh.lastSyncTime = 0;
    const SyncOutcome after = RunSync(server.Port(), server.CaFile(), fresh);
    ASSERT_TRUE(after.completed) << after.error;
    EXPECT_EQ(after.received.Rows(), 0u);
}

} // namespace
} // namespace velkin::server::testing
