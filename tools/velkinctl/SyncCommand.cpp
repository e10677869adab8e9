/*
 * Runs one synchronisation of a database file with a server and prints the outcome as name: value
 * lines. RunSync works in stages, each returning early on failure: check the options, take the
 * account password from the environment, build the TLS context, open the store, then fill the
 * request and start the run. Arguments and TLS setup are settled before the database is touched.
 * Once the run has started, its result is printed whether or not it succeeded, and the exit status
 * follows from the result code.
 */
#include "tools/velkinctl/SyncCommand.h"

#include "store/ItemStore.h"
#include "sync/client/SyncEngine.h"
#include "sync/client/TlsClient.h"
#include "tools/velkinctl/CommandLine.h"
#include "tools/velkinctl/ItemCommandSupport.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

namespace velkinctl {

const char* const kSyncHelp =
    "  sync DB --host H --port P --account A [--ca FILE]\n"
    "       [--notebook-action 1|2 --notebook-choice X]\n"
    "                                        one sync run with a notebook on a sync server;\n"
    "                                        the account's password in VELKIN_SYNC_PASSWORD;\n"
    "                                        --ca trusts the CA certificate in FILE (a\n"
    "                                        self-hosted server); action 1 syncs into the\n"
    "                                        notebook X (an identifier), 2 creates one titled\n"
    "                                        X. Prints the result as name: value, exits 0 on\n"
    "                                        result 100 only\n";

namespace {

// Accepts the text only if the whole of it is a decimal number within low and high. For a port,
// "443" passes; "443x" fails because parsing stops before the end, "70000" fails the range check,
// and an empty text or one too large for int fails through ec. Leading spaces and a plus sign are
// refused too.
std::optional<int> Number(const std::string& text, int low, int high) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

int RunSync(const std::vector<std::string>& args) {
    std::string error;
    const auto cl =
        CommandLine::Parse(args, {}, {"host", "port", "account", "ca", "notebook-action", "notebook-choice"}, error);
    if (!cl)
        return Fail(error, 2);
    // Exactly one positional argument, the database; the three options named here are mandatory,
    // the others optional.
    if (cl->positional().size() != 1 || !cl->option("host") || !cl->option("port") || !cl->option("account"))
        return Fail("usage: velkinctl sync DB --host H --port P --account A [--ca FILE] "
                    "[--notebook-action 1|2 --notebook-choice X]",
                    2);
    const auto port = Number(*cl->option("port"), 1, 65535);
    if (!port)
        return Fail("--port takes a number from 1 to 65535", 2);
    // Stays 0 when no notebook action is asked for; otherwise it becomes 1 or 2.
    int action = 0;
    if (const auto a = cl->option("notebook-action")) {
        const auto n = Number(*a, 1, 2);
        if (!n || !cl->option("notebook-choice"))
            return Fail("--notebook-action takes 1 or 2, with --notebook-choice", 2);
        action = *n;
    } else if (cl->option("notebook-choice")) {
        // The two notebook options come only as a pair: an action without a choice is refused
        // above, a choice without an action here.
        return Fail("--notebook-choice goes with --notebook-action", 2);
    }
    const char* accountPassword = std::getenv("VELKIN_SYNC_PASSWORD");
    // Null means the variable is not set at all; a variable set to an empty text gets past this
    // check.
    if (!accountPassword)
        return Fail("set the account's password in VELKIN_SYNC_PASSWORD", 2);

    std::string ca = cl->option("ca").value_or("");
    std::string tlsError;
    velkin::sync::SyncOptions options;
    // Made before the store is opened, so a failure here, reported through tlsError, ends the
    // command with the database untouched.
    options.tls = velkin::sync::TlsClientContext::Make(ca, tlsError);
    if (!options.tls)
        return Fail(tlsError);

    velkin::ItemStore store;
    int rc = 0;
    // On failure OpenStore leaves the exit status in rc, which is passed on unchanged.
    if (!items::OpenStore(store, cl->positional()[0], rc))
        return rc;

    velkin::sync::SyncRequest request;
    // Joined by the preprocessor stage of adjacent literals, so VELKIN_VERSION has to be a string
    // literal: "1.2" would be sent as "1.2.0".
    request.clientVersion = VELKIN_VERSION ".0";
    request.account = *cl->option("account");
    request.password = accountPassword;
    request.notebookAction = static_cast<uint8_t>(action);
    request.notebookChoice = cl->option("notebook-choice").value_or("");
    request.host = *cl->option("host");
    request.port = *port;
    // This is the engine's function of the same name in velkin::sync, not a recursive call.
    const velkin::sync::SyncResult r = velkin::sync::RunSync(store, request, options);

    // The int casts make byte-sized codes print as numbers instead of characters.
    std::cout << "result: " << int(r.resultCode) << "\n"
              << "notebook: " << r.notebookName << "\n"
              << "sent: " << r.bytesSent << "\n"
              << "received: " << r.bytesReceived << "\n"
              << "acknowledged: " << r.rowsAcknowledged << "\n"
              << "applied: " << r.rowsApplied << "\n"
              << "login type: " << int(r.loginType) << "\n"
              << "server flag a: " << int(r.serverFlagA) << "\n"
              << "server flag b: " << int(r.serverFlagB) << "\n";
    if (!r.notebooks.empty()) {
        std::cout << "notebooks: " << r.notebooks.size() << "\n";
        for (const auto& n : r.notebooks)
            std::cout << "notebook " << n.uuid << ": " << n.name << "\n";
    }
    // Goes to standard output with the other lines, so a script reads the result and its error
    // from one stream.
    if (!r.error.empty())
        std::cout << "error: " << r.error << "\n";
    // Any code other than kSyncSuccess gives 1, even when rows were sent or applied.
    return r.resultCode == velkin::sync::kSyncSuccess ? 0 : 1;
}

} // namespace velkinctl
