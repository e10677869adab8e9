/*
 * Checks how accounts, login limits and server settings behave at their edges. Email and
 * listen-address parsing run through tables of input and expected result, where a refused input is
 * a row of its own. Password hashes are made, verified, then damaged to see that verification
 * turns false. The throttle runs on a clock the test moves by hand, so its steps build on each
 * other and their order matters. The settings test rewrites one ini file before each load, so a
 * load sees only the text written just before it.
 */
#include "server/syncd/Accounts.h"
#include "server/syncd/LoginThrottle.h"
#include "server/syncd/ServerConfig.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velkin::server {
namespace {

TEST(Accounts, NormaliseEmail) {
    struct Case {
        const char* in;
        const char* out; // null: refused
    };
    // Outer blanks are trimmed and ASCII letters lowered, while a line break inside refuses the
    // address. The last row keeps its bytes C3 84 as they are: lowering stops at ASCII, so a
    // capital letter beyond it stays a capital.
    const Case cases[] = {
        {"Ann@Example.ORG", "ann@example.org"},
        {"  bob@example.org\t", "bob@example.org"},
        {"a@b", "a@b"},
        {"@example.org", nullptr},
        {"no-at-sign", nullptr},
        {"", nullptr},
        {"ann@exa\nmple.org", nullptr},
        {"\xc3\x84nne@example.org", "\xc3\x84nne@example.org"},
    };
    for (const Case& c : cases) {
        const auto got = NormaliseEmail(c.in);
        if (c.out) {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(*got, c.out);
        } else {
            EXPECT_FALSE(got) << c.in;
        }
    }
    // The shape matches the accepted "a@b", so the refusal comes from length alone: 2 + 254 = 256
    // characters.
    EXPECT_FALSE(NormaliseEmail("a@" + std::string(254, 'b')));
}

TEST(Accounts, PasswordHash) {
    const std::string hash = HashPassword("correct horse");
    EXPECT_EQ(hash.rfind("pbkdf2-sha256$600000$", 0), 0u) << hash;
    // The iteration count is written into the hash, so verification needs no setting, and hashes
    // made with different counts can be stored side by side.
    const std::string cheap = HashPassword("correct horse", kMinHashIterations);
    EXPECT_EQ(cheap.rfind("pbkdf2-sha256$1000$", 0), 0u) << cheap;
    EXPECT_TRUE(VerifyPassword("correct horse", cheap)) << "a check costs what the stored hash names";
    // One below the minimum, 999 here, throws instead of being raised to the minimum without
    // notice.
    EXPECT_THROW(HashPassword("x", kMinHashIterations - 1), std::invalid_argument);
    EXPECT_EQ(hash.find("correct"), std::string::npos);
    EXPECT_NE(HashPassword("correct horse"), hash) << "every hash has its own salt";
    EXPECT_TRUE(VerifyPassword("correct horse", hash));
    EXPECT_FALSE(VerifyPassword("correct horsE", hash));
    EXPECT_FALSE(VerifyPassword("", hash));
    // A character inside the digest: the last one also carries bits the 32 bytes do not use.
    std::string damaged = hash;
    char& c = damaged[damaged.size() - 5];
    // Writing a fixed letter could leave the hash unchanged if it already stood there; picking
    // between A and B guarantees a difference.
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(VerifyPassword("correct horse", damaged));
    // A stored hash that cannot be read must give false and not throw, even for an empty password.
    // The rows break different fields: the scheme, the iteration count and the salt.
    for (const char* unreadable : {"", "plain", "md5$1$AAAA$AAAA", "pbkdf2-sha256$0$AAAA$AAAA",
                                   "pbkdf2-sha256$x$AAAA$AAAA", "pbkdf2-sha256$1$!!$AAAA"})
        EXPECT_FALSE(VerifyPassword("", unreadable)) << unreadable;
}

TEST(LoginThrottle, LocksPerAccountAndAddressForTheCooldown) {
    auto now = LoginThrottle::Clock::now();
    // The throttle reads time through the lambda, which captures now by reference, so moving now
    // forward passes time without sleeping.
    LoginThrottle t(3, std::chrono::seconds(60), [&] { return now; });
    t.Failed("ann", "10.0.0.1");
    t.Failed("ann", "10.0.0.2");
    EXPECT_FALSE(t.Locked("ann", "10.0.0.3"));
    t.Failed("ann", "10.0.0.3");
    EXPECT_TRUE(t.Locked("ann", "10.0.0.4")) << "three failures from anywhere lock the account";
    EXPECT_FALSE(t.Locked("bob", "10.0.0.1"));
    now += std::chrono::seconds(59);
    EXPECT_TRUE(t.Locked("ann", "10.0.0.4"));
    // 59 + 2 = 61 seconds since the third failure, just past the 60 second cool-down.
    now += std::chrono::seconds(2);
    EXPECT_FALSE(t.Locked("ann", "10.0.0.4")) << "the cool-down is over";
    t.Failed("ann", "10.0.0.4");
    EXPECT_FALSE(t.Locked("ann", "10.0.0.4")) << "and the count starts again";

    // Failures further apart than the cool-down do not add up; a success clears the account.
    t.Failed("carl", "10.0.1.1");
    t.Failed("carl", "10.0.1.1");
    // Two failures, then 61 seconds: the next failure counts as the first of three, not the third.
    now += std::chrono::seconds(61);
    t.Failed("carl", "10.0.1.1");
    EXPECT_FALSE(t.Locked("carl", "10.0.1.9"));
    t.Failed("carl", "10.0.1.1");
    // Carl has two recent failures here. Without the reset, the failure that follows would be the
    // third and lock him.
    t.Succeeded("carl");
    t.Failed("carl", "10.0.1.1");
    EXPECT_FALSE(t.Locked("carl", "10.0.1.9"));

    // Each user name fails once, far from the account limit of 3, so only the count kept for the
    // address can cause the lock. That limit is the account limit times kAddressFactor.
    for (int i = 0; i < 3 * static_cast<int>(LoginThrottle::kAddressFactor); ++i)
        t.Failed("user" + std::to_string(i), "10.9.9.9");
    EXPECT_TRUE(t.Locked("dora", "10.9.9.9")) << "an address with many failures is locked for every account";
    EXPECT_FALSE(t.Locked("dora", "10.9.9.8"));
}

TEST(ServerConfig, ReadsTheServerSection) {
    TempDir dir;
    const std::string path = dir.File("syncd.ini");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load. Opening it again later truncates the file.
    std::ofstream(path) << "; comment\n[server]\nlisten = 127.0.0.1:9400\ncertificate = c/s.pem\n"
                        << "private_key = /etc/k.pem\nstorage = sqlite:data/s.db\nmax_connections = 7\n"
                        << "MAX_FRAME_BYTES = 100000\ntimeout_seconds = 9\ncolour = blue\n"
                        << "storage_connections = 3\nreuse_port = yes\npassword_hash_iterations = 20000\n";
    std::string error;
    std::string warnings;
    const auto c = LoadServerConfig(path, error, warnings);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listenHost, "127.0.0.1");
    EXPECT_EQ(c->listenPort, 9400);
    // A relative certificate path is resolved against the ini file's directory and an absolute one
    // is kept. The storage setting stays as written, with configDir delivered beside it.
    EXPECT_EQ(c->certificate, dir.File("c/s.pem"));
    EXPECT_EQ(c->privateKey, "/etc/k.pem");
    EXPECT_EQ(c->storage, "sqlite:data/s.db");
    EXPECT_EQ(c->configDir, dir.path().string());
    EXPECT_EQ(c->maxConnections, 7u);
    EXPECT_EQ(c->maxFrameBytes, 100000u);
    EXPECT_EQ(c->timeoutSeconds, 9u);
    EXPECT_EQ(c->storageConnections, 3u);
    EXPECT_TRUE(c->reusePort);
    EXPECT_EQ(c->passwordHashIterations, 20000u);
    // An unknown key does not fail the load; it is only named in the warnings.
    EXPECT_NE(warnings.find("colour"), std::string::npos);

    std::ofstream(path) << "[server]\nstorage = sqlite:a\n";
    const auto defaults = LoadServerConfig(path, error, warnings);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->passwordHashIterations, 600000u);

    // Each text breaks one thing, and the error must contain names, so that an administrator can
    // find the setting to correct.
    struct Bad {
        const char* text;
        const char* names;
    };
    const Bad bad[] = {
        {"[server]\nlisten = 1.2.3.4:x\nstorage = sqlite:a\n", "listen"},
        {"[server]\nmax_connections = 0\nstorage = sqlite:a\n", "max_connections"},
        {"[server]\ntimeout_seconds = -1\nstorage = sqlite:a\n", "timeout_seconds"},
        {"[server]\nlisten = 1.2.3.4:9\n", "storage"},
        {"[server]\nstorage_connections = 0\nstorage = sqlite:a\n", "storage_connections"},
        {"[server]\nreuse_port = maybe\nstorage = sqlite:a\n", "reuse_port"},
        {"[server]\npassword_hash_iterations = 999\nstorage = sqlite:a\n", "password_hash_iterations"},
        {"[other]\nstorage = sqlite:a\n", "[server]"},
    };
    for (const Bad& b : bad) {
        std::ofstream(path) << b.text;
        EXPECT_FALSE(LoadServerConfig(path, error, warnings)) << b.text;
        EXPECT_NE(error.find(b.names), std::string::npos) << error;
    }
}

TEST(ServerConfig, ListenAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    // Without a port, 9358 is used. An IPv6 host needs brackets, which are stripped from the
    // result; a bare "::1" is refused, as are an empty host, text after the bracket and a port
    // above 65535.
    const Case cases[] = {
        {"0.0.0.0:9358", true, "0.0.0.0", 9358},
        {"localhost", true, "localhost", 9358},
        {"[::1]:80", true, "::1", 80},
        {"[::]", true, "::", 9358},
        {"::1", false, "", 0},
        {":80", false, "", 0},
        {"host:70000", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(ParseListen(c.text, host, port), c.ok) << c.text;
        // The host and port are compared only after success; what a refused text leaves in them is
        // not part of the contract checked here.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

} // namespace
} // namespace velkin::server
