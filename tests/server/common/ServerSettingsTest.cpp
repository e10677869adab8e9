// Both servers read their files with one reader and one set of parsers: the same bad number,
// listening address or file is refused by both, with the same words.

#include "server/serviced/ServiceConfig.h"
#include "server/syncd/ServerConfig.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace velkin::server {
namespace {

// Loads a file and gives back one numeric setting of what it read; nothing when it is refused.
using LoadNumber = std::function<std::optional<unsigned long long>(const std::string& path, std::string& error)>;

// A file that only lacks the line under test.
std::string SyncdFile(const std::string& line) {
    return "[server]\nstorage = sqlite:a\n" + line + "\n";
}
std::string ServicedFile(const std::string& line) {
    return "[service]\nstorage = sqlite:s.db\n" + line + "\n";
}

// Turns a pointer to a config field into a loader, so that settings of different integer types fit
// one table. The lambda copies the pointer and may outlive this call; the value is widened to
// unsigned long long for comparison.
template <class Field> LoadNumber Syncd(Field ServerConfig::*field) {
    return [field](const std::string& path, std::string& error) -> std::optional<unsigned long long> {
        std::string warnings;
        const auto c = LoadServerConfig(path, error, warnings);
        if (!c)
            return std::nullopt;
        return static_cast<unsigned long long>((*c).*field);
    };
}
template <class Field> LoadNumber Serviced(Field ServiceConfig::*field) {
    return [field](const std::string& path, std::string& error) -> std::optional<unsigned long long> {
        std::string warnings;
        const auto c = LoadServiceConfig(path, error, warnings);
        if (!c)
            return std::nullopt;
        return static_cast<unsigned long long>((*c).*field);
    };
}

void Write(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a loader called next sees all of it. Truncating removes what an earlier case left.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ServerSettings, NumbersOfBothServers) {
    struct Setting {
        const char* name;
        unsigned long long min;
        unsigned long long max;
        // `file` and `load` in a row must belong to the same server, as each one's settings stand
        // in a section of its own name.
        std::string (*file)(const std::string& line);
        LoadNumber load;
    };
    const Setting settings[] = {
        {"max_connections", 1, 100000, SyncdFile, Syncd(&ServerConfig::maxConnections)},
        {"max_frame_bytes", 4096, 0xFFFFFFFFull, SyncdFile, Syncd(&ServerConfig::maxFrameBytes)},
        {"timeout_seconds", 1, 86400, SyncdFile, Syncd(&ServerConfig::timeoutSeconds)},
        {"max_login_failures", 1, 1000, SyncdFile, Syncd(&ServerConfig::maxLoginFailures)},
        {"login_cooldown_seconds", 1, 86400 * 7, SyncdFile, Syncd(&ServerConfig::loginCooldownSeconds)},
        {"storage_connections", 1, 10000, SyncdFile, Syncd(&ServerConfig::storageConnections)},
        {"password_hash_iterations", kMinHashIterations, kMaxHashIterations, SyncdFile,
         Syncd(&ServerConfig::passwordHashIterations)},
        {"max_body_bytes", 1024, 64ull << 20, ServicedFile, Serviced(&ServiceConfig::maxBodyBytes)},
        {"threads", 1, 1024, ServicedFile, Serviced(&ServiceConfig::threads)},
    };
    TempDir dir;
    const std::string path = dir.File("server.ini");
    for (const Setting& s : settings) {
        // For threads this reads "<path>: threads must be a number from 1 to 1024". The limits are
        // printed in decimal, however the table writes them.
        const std::string refusal =
            path + ": " + s.name + " must be a number from " + std::to_string(s.min) + " to " + std::to_string(s.max);
        // The ends are taken as they are, whatever the field's type.
        for (const unsigned long long good : {s.min, s.max}) {
            Write(path, s.file(std::string(s.name) + " = " + std::to_string(good)));
            std::string error;
            // An empty optional equals no number, so a refused file fails here as well as a wrong
            // value.
            EXPECT_EQ(s.load(path, error), good) << s.name << " = " << good << ": " << error;
        }
        // Subtracting needs a minimum of at least 1: from 1 it gives 0, while 0 would wrap round
        // to the largest number. "5x", "0x10" and "1e3" begin with digits, so a parser that stops
        // at the first other character would take them for numbers. The last value is 2 to the
        // power of 64, which would turn into 0 if the overflow went unnoticed.
        const std::string bad[] = {
            std::to_string(s.min - 1), std::to_string(s.max + 1), "-1", "+5", "5x", "0x10", "1e3", "",
            "18446744073709551616", // one more than the widest number there is
        };
        for (const std::string& value : bad) {
            Write(path, s.file(std::string(s.name) + " = " + value));
            // A fresh string for each value, so that a message from an earlier refusal cannot pass
            // for this one.
            std::string error;
            EXPECT_FALSE(s.load(path, error)) << s.name << " = " << value;
            EXPECT_EQ(error, refusal) << s.name << " = " << value;
        }
        // Names match without regard to case; the complaint names the setting in lower case.
        std::string upper = s.name;
        // toupper is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // A value just out of range is used because only a refusal shows how the name is spelled.
        // It also proves that the upper-case name was recognised, since the message gives this
        // setting's limits.
        Write(path, s.file(upper + " = " + std::to_string(s.max + 1)));
        std::string error;
        EXPECT_FALSE(s.load(path, error)) << upper;
        EXPECT_EQ(error, refusal) << upper;
    }
}

TEST(ServerSettings, ListenAddressesOfBothServers) {
    TempDir dir;
    const std::string path = dir.File("server.ini");
    // Each reads the setting and gives back the host and port it took, or nothing.
    using Load = std::function<std::optional<std::string>(const std::string& value, std::string& error)>;
    // Host and port are joined by a space, not a colon, so that the split stays visible for IPv6:
    // "[::1]:8443" must come back as "::1 8443". The lambda refers to the local `path` and
    // rewrites that one file on every call.
    const Load syncd = [&](const std::string& value, std::string& error) -> std::optional<std::string> {
        Write(path, SyncdFile("listen = " + value));
        std::string warnings;
        const auto c = LoadServerConfig(path, error, warnings);
        return c ? std::optional(c->listenHost + " " + std::to_string(c->listenPort)) : std::nullopt;
    };
    const Load serviced = [&](const std::string& value, std::string& error) -> std::optional<std::string> {
        Write(path, ServicedFile("listen = " + value));
        std::string warnings;
        const auto c = LoadServiceConfig(path, error, warnings);
        return c ? std::optional(c->listenHost + " " + std::to_string(c->listenPort)) : std::nullopt;
    };
    struct Case {
        const char* value;
        const char* syncd;    // host and port, or nullptr when refused
        const char* serviced; // likewise
    };
    // Port 0 is accepted, while 70000 lies above the highest port, 65535. An IPv6 address needs
    // its brackets, as its own colons could not be told from the one before the port. An empty
    // host is refused with or without brackets.
    const Case cases[] = {
        {"127.0.0.1:9400", "127.0.0.1 9400", "127.0.0.1 9400"},
        {"[::1]:8443", "::1 8443", "::1 8443"},
        {"0.0.0.0:0", "0.0.0.0 0", "0.0.0.0 0"},
        // The service has no port of its own to fall back on: it must be written.
        {"localhost", "localhost 9358", nullptr},
        {"::1", nullptr, nullptr},
        {":80", nullptr, nullptr},
        {"host:70000", nullptr, nullptr},
        {"1.2.3.4:x", nullptr, nullptr},
        {"1.2.3.4:-1", nullptr, nullptr},
        {"[::1]x", nullptr, nullptr},
        {"[::1", nullptr, nullptr},
        {"[]:80", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The message quotes the value as written, brackets and all, and is the same for every
        // kind of mistake.
        const std::string refusal = path + ": listen must be address:port, not \"" + c.value + "\"";
        for (const auto& [server, load, expected] :
             {std::tuple{"syncd", syncd, c.syncd}, std::tuple{"serviced", serviced, c.serviced}}) {
            std::string error;
            const auto read = load(c.value, error);
            // A null expectation means the server must refuse the value, and then the wording is
            // checked too.
            if (expected) {
                EXPECT_EQ(read, std::optional<std::string>(expected)) << server << " " << c.value << ": " << error;
            } else {
                EXPECT_FALSE(read) << server << " " << c.value;
                EXPECT_EQ(error, refusal) << server;
            }
        }
    }
}

TEST(ServerSettings, PathsCountFromTheFilesFolder) {
    TempDir dir;
    // The file lies one level below the temporary folder, so its own folder differs from that one
    // and "../keys/s.key" has somewhere to lead: from etc up and into keys. The folders c and keys
    // are never created, so loading must work without the named files being there.
    std::filesystem::create_directory(dir.File("etc"));
    const std::string path = dir.File("etc/server.ini");
    const std::string folder = dir.File("etc");
    struct Case {
        const char* written;
        std::string read;
    };
    // Single dots disappear, a double dot takes away one folder, and an absolute path stays as it
    // is.
    const Case cases[] = {
        {"c/s.pem", folder + "/c/s.pem"},
        {"./c/./s.pem", folder + "/c/s.pem"},
        {"../keys/s.key", dir.File("keys/s.key")},
        {"/etc/velkin/s.pem", "/etc/velkin/s.pem"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::string warnings;
        Write(path, SyncdFile(std::string("certificate = ") + c.written + "\nprivate_key = " + c.written));
        const auto syncd = LoadServerConfig(path, error, warnings);
        ASSERT_TRUE(syncd) << error;
        EXPECT_EQ(syncd->certificate, c.read) << c.written;
        EXPECT_EQ(syncd->privateKey, c.read) << c.written;
        EXPECT_EQ(syncd->configDir, folder);

        // The storage value keeps its "sqlite:" prefix while the path behind it is resolved:
        // "sqlite:c/s.pem" becomes "sqlite:", the folder, then "/c/s.pem".
        Write(path, std::string("[service]\nstorage = sqlite:") + c.written + "\ncertificate = " + c.written +
                        "\nprivate_key = " + c.written + "\nreleases = " + c.written + "\nrelease_key = " + c.written +
                        "\n");
        const auto serviced = LoadServiceConfig(path, error, warnings);
        ASSERT_TRUE(serviced) << error;
        EXPECT_EQ(serviced->storage, "sqlite:" + c.read) << c.written;
        EXPECT_EQ(serviced->certificate, c.read) << c.written;
        EXPECT_EQ(serviced->privateKey, c.read) << c.written;
        EXPECT_EQ(serviced->releases, c.read) << c.written;
        EXPECT_EQ(serviced->releaseKey, c.read) << c.written;
        EXPECT_EQ(serviced->configDir, folder);
    }
    std::string error;
    std::string warnings;
    // Without a releases line the setting still gets a value, and that default also counts from
    // the file's folder.
    Write(path, "[service]\nstorage = sqlite:s.db\n");
    const auto defaults = LoadServiceConfig(path, error, warnings);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->releases, folder + "/releases");
}

// What stands where the file should be: nothing, a folder, a FIFO no one writes to (which a
// plain read would wait on for ever), a file far too large. Both servers refuse each at once.
TEST(ServerSettings, FilesThatCannotBeRead) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder.ini"));
    // Asserted, because without the FIFO its name would just be a second missing file, and the
    // refusal below would prove nothing about FIFOs.
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    // The 2 << 20 = 2097152 filler bytes stand in a comment line after valid settings, so for the
    // first loader nothing but the size can be the reason to refuse.
    Write(dir.File("huge.ini"), "[server]\nstorage = sqlite:a\n; " + std::string(2 << 20, 'x') + "\n");
    for (const char* name : {"missing.ini", "folder.ini", "fifo.ini", "huge.ini"}) {
        const std::string path = dir.File(name);
        std::string error;
        std::string warnings;
        EXPECT_FALSE(LoadServerConfig(path, error, warnings)) << name;
        EXPECT_EQ(error, "cannot read " + path);
        // Cleared so that the second comparison cannot pass on the message the first loader left.
        error.clear();
        EXPECT_FALSE(LoadServiceConfig(path, error, warnings)) << name;
        EXPECT_EQ(error, "cannot read " + path);
    }
}

} // namespace
} // namespace velkin::server
