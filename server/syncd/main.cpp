// velkin-syncd: the sync server of Velkin.
//
//   velkin-syncd --config FILE                          serve, logging to standard error
//   velkin-syncd --config FILE user add|passwd|remove EMAIL
//   velkin-syncd --config FILE user list
//   velkin-syncd --config FILE migrate                  create or update the storage's schema
//   velkin-syncd --config FILE copy-storage --to URI    copy everything into an empty storage
//   velkin-syncd dev-certificates DIR                   a test CA and a localhost certificate

#include "config/Deployment.h"
#include "server/common/DevCertificates.h"
#include "server/common/StopSignals.h"
#include "server/storage/SyncStorage.h"
#include "server/syncd/ServerConfig.h"
#include "server/syncd/SyncServer.h"
#include "server/syncd/UserCommands.h"
#include "store/keys/KeyMaterial.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace velkin;
using namespace velkin::server;

// Returns 2, the exit code for wrong usage, so that callers can write `return Usage();`.
int Usage() {
    std::cerr << "usage: velkin-syncd --config FILE\n"
                 "       velkin-syncd --config FILE user add|passwd|remove EMAIL\n"
                 "       velkin-syncd --config FILE user list\n"
                 "       velkin-syncd --config FILE migrate\n"
                 "       velkin-syncd --config FILE copy-storage --to sqlite:PATH|postgresql://...\n"
                 "       velkin-syncd dev-certificates DIR\n"
                 "The password of user add and passwd comes from VELKIN_SYNC_PASSWORD or standard input.\n";
    return 2;
}

// Blocks until the server stops. The checks that need no network come first, so a bad setup ends
// the program before a port is opened. Returns 2 for missing settings and 1 for anything that
// fails afterwards.
int Serve(const ServerConfig& config, SyncStorage& storage) {
    if (config.certificate.empty() || config.privateKey.empty()) {
        std::cerr << "velkin-syncd: certificate and private_key must be set to serve\n";
        return 2;
    }
    // The key block appended to this program: server keys are made with the deployment's
    // key material, which no file of the installation holds in plain form.
    const auto material = ReadKeyBlock("/proc/self/exe");
    if (!material) {
        std::cerr << "velkin-syncd: this program carries no key block; it was not built for a deployment\n";
        return 1;
    }
    std::string error;
    if (!storage.PrepareToServe(error)) {
        std::cerr << "velkin-syncd: " << error << "\n";
        return 1;
    }
    // Blocked before any thread starts, so every thread inherits the mask and the signals
    // arrive only through the descriptor.
    BlockStopSignals();
    // Declared before the server and therefore destroyed after it: the descriptor stays open for
    // as long as the server exists.
    const UniqueFd signals = OpenStopSignalFd();

    SyncServer server(config, storage, *material, BuiltinDeployment().keySalt);
    if (!server.Listen(error)) {
        std::cerr << "velkin-syncd: " << error << "\n";
        return 1;
    }
    server.Serve(signals.get());
    return 0;
}

// Opens the target with the same base directory and options as the source, then leaves the copying
// to CopyStorage and only counts what it reports.
int Copy(SyncStorage& from, const std::string& to, const std::string& baseDir, const StorageOptions& options) {
    std::string error;
    auto target = OpenStorage(to, baseDir, error, options);
    if (!target) {
        std::cerr << "velkin-syncd: " << error << "\n";
        return 1;
    }
    size_t notebooks = 0;
    size_t rows = 0;
    // Each call of the callback stands for one notebook; one with 3 items, 3 docs, 2 tree rows and
    // 1 tag adds 9 to the rows.
    const bool done = CopyStorage(from, *target, error, [&](const StoredNotebook&, const StoredRows& r) {
        ++notebooks;
        rows += r.items.size() + r.docs.size() + r.tree.size() + r.tags.size();
    });
    if (!done) {
        std::cerr << "velkin-syncd: copy-storage: " << error << "; nothing was copied\n";
        return 1;
    }
    std::cout << "copied " << from.AllAccounts().size() << " accounts, " << notebooks << " notebooks and " << rows
              << " rows\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Writing to a connection the peer has closed must fail with an error in that write, not end
    // the whole process by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // The program's name is dropped, so args[0] is the first real argument.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Handled before the configuration is looked for, because this command needs neither a
        // configuration nor a storage.
        if (args.size() == 2 && args[0] == "dev-certificates") {
            std::string error;
            if (!WriteDevCertificates(args[1], BuiltinDeployment().caIssuerName, error)) {
                std::cerr << "velkin-syncd: " << error << "\n";
                return 1;
            }
            std::cout << "wrote ca.pem, server.pem and server.key to " << args[1] << "\n";
            return 0;
        }
        if (args.size() < 2 || args[0] != "--config")
            return Usage();
        // An empty command means serving: "--config FILE" alone gives two arguments and passes the
        // test below.
        const std::string command = args.size() > 2 ? args[2] : "";
        // For "user" the argument count is left open here; RunUserCommand checks the rest and
        // prints its own usage.
        const bool user = command == "user";
        const bool migrate = command == "migrate" && args.size() == 3;
        const bool copy = command == "copy-storage" && args.size() == 5 && args[3] == "--to";
        if (args.size() > 2 && !user && !migrate && !copy)
            return Usage();
        std::string error;
        std::string warnings;
        const auto config = LoadServerConfig(args[1], error, warnings);
        // Printed before the result is tested, so warnings show up even when loading fails.
        std::cerr << warnings;
        if (!config) {
            std::cerr << "velkin-syncd: " << error << "\n";
            return 2;
        }
        // Used for this storage and, with copy-storage, for the target too.
        StorageOptions options;
        options.connections = config->storageConnections;
        options.connectionWait = std::chrono::seconds(config->timeoutSeconds);
        auto storage = OpenStorage(config->storage, config->configDir, error, options);
        if (!storage) {
            std::cerr << "velkin-syncd: " << error << "\n";
            return 1;
        }
        // Must come before the SchemaReady test: a storage whose schema is missing or old could
        // otherwise not be migrated.
        if (migrate) {
            if (!storage->Migrate(error)) {
                std::cerr << "velkin-syncd: " << error << "\n";
                return 1;
            }
            std::cout << "the storage's schema is up to date\n";
            return 0;
        }
        if (copy)
            return Copy(*storage, args[4], config->configDir, options);
        // From here on the commands read and write accounts and notebooks, so the schema has to be
        // ready.
        if (!storage->SchemaReady(error)) {
            std::cerr << "velkin-syncd: " << error << "\n";
            return 1;
        }
        // Skips "--config", FILE and "user": "--config FILE user add EMAIL" passes on {"add",
        // EMAIL}. With nothing after "user" the list is empty, which ends in the usage text.
        if (user)
            return RunUserCommand(*storage, std::vector<std::string>(args.begin() + 3, args.end()),
                                  config->passwordHashIterations, std::cout, std::cerr);
        return Serve(*config, *storage);
    } catch (const std::exception& e) {
        // Exceptions from any command end here as one line of text and exit code 1.
        std::cerr << "velkin-syncd: " << e.what() << "\n";
        return 1;
    }
}
