// The sync server's listener in this process, so that its descriptors can be counted: whatever
// way a connection or the listener ends, the server leaves none open behind it.

#include "base/UniqueFd.h"
#include "server/common/DevCertificates.h"
#include "server/storage/SyncStorage.h"
#include "server/syncd/ServerConfig.h"
#include "server/syncd/SyncServer.h"
#include "store/keys/KeyMaterial.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace velkin::server {
namespace {

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

UniqueFd Connect(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = Loopback(port);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return {};
    return fd;
}

// Waits until the other end closes the connection without a word.
bool ClosedByPeer(int fd) {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
}

class SyncServerDescriptors : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WriteDevCertificates(m_dir.path().string(), "Descriptor Test CA", error)) << error;
        m_config.listenHost = "127.0.0.1";
        m_config.listenPort = 0;
        m_config.certificate = m_dir.File("server.pem");
        m_config.privateKey = m_dir.File("server.key");
        // One place only, so that a second connection is refused; and no time limit that could
        // end the first one before the test does.
        m_config.maxConnections = 1;
        m_config.timeoutSeconds = 86400;
        m_storage = OpenStorage("sqlite:" + m_dir.File("sync.db"), m_dir.path().string(), error);
        ASSERT_TRUE(m_storage) << error;
        ASSERT_TRUE(m_storage->Migrate(error)) << error;
        // The TLS library keeps some of what it loads on its first use; one server before the
        // counting settles that.
        SyncServer first(m_config, *m_storage, m_keys, "salt");
        ASSERT_TRUE(first.Listen(error)) << error;
    }

    TempDir m_dir;
    ServerConfig m_config;
    std::unique_ptr<SyncStorage> m_storage;
    const KeyMaterial m_keys{"default", "dbkey", "serverkey"};
};

TEST_F(SyncServerDescriptors, NoneLeftByAListenThatFails) {
    // The port is taken, so binding fails after the socket is made.
    UniqueFd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken.get(), 1), 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&a), &length), 0);
    m_config.listenPort = ntohs(a.sin_port);

    const size_t before = OpenDescriptors();
    {
        SyncServer server(m_config, *m_storage, m_keys, "salt");
        std::string error;
        EXPECT_FALSE(server.Listen(error));
        EXPECT_NE(error.find("cannot listen on"), std::string::npos) << error;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SyncServerDescriptors, NoneLeftByRefusedOrServedConnections) {
    const size_t before = OpenDescriptors();
    {
        SyncServer server(m_config, *m_storage, m_keys, "salt");
        std::string error;
        ASSERT_TRUE(server.Listen(error)) << error;
        std::thread serving([&] { server.Serve(-1); });
        // Takes the one place and stays in the handshake; connections are accepted in order,
        // so the next one finds the place taken.
        UniqueFd held = Connect(server.Port());
        UniqueFd refused = Connect(server.Port());
        const bool connected = held && refused;
        EXPECT_TRUE(connected);
        // A refusal that kept its descriptor would leave this waiting until the test's limit.
        if (connected)
            EXPECT_TRUE(ClosedByPeer(refused.get()));
        server.Stop();
        serving.join();
        if (connected)
            EXPECT_TRUE(ClosedByPeer(held.get())) << "the stop ends the connection in its handshake";
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
} // namespace velkin::server
