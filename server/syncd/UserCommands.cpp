/*
 * Carries out the account commands on a storage: a listing, or one verb applied to one e-mail
 * address. The tests run in a fixed order: argument count, verb, address form, existence of the
 * account, and only then is the password read and hashed, so an unknown or taken address is
 * refused before anyone types a password. Results go to `out`; prompts, usage and refusals go to
 * `err`, which keeps the output fit for a pipe.
 */
#include "server/syncd/UserCommands.h"

#include "server/syncd/Accounts.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace velkin::server {
namespace {

// The environment variable wins whenever it is set, even to an empty text; standard input is then
// not read at all.
std::optional<std::string> ReadPassword(std::ostream& err) {
    if (const char* env = std::getenv("VELKIN_SYNC_PASSWORD"))
        return std::string(env);
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    // Only a terminal gets the prompt and has its echo turned off; piped input is read silently.
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        err << "Password: " << std::flush;
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed either, so the line is ended here.
        err << "\n";
    }
    // A last line without a newline still counts as read; nullopt means the input ended before any
    // character, while a bare Enter gives an empty string.
    if (!got)
        return std::nullopt;
    // Input with CRLF line ends leaves "abc\r" after getline, which must be hashed as "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> NewPassword(std::ostream& err) {
    auto password = ReadPassword(err);
    if (!password || password->empty()) {
        err << "velkin-syncd: no password (set VELKIN_SYNC_PASSWORD or give it on standard input)\n";
        return std::nullopt;
    }
    // The limit counts bytes, not characters: an "é" in UTF-8 takes two.
    if (password->size() > kMaxPasswordBytes) {
        err << "velkin-syncd: the password is longer than " << kMaxPasswordBytes
            << " bytes, which the client cannot send\n";
        return std::nullopt;
    }
    return password;
}

} // namespace

int RunUserCommand(SyncStorage& storage, const std::vector<std::string>& args, unsigned hashIterations,
                   std::ostream& out, std::ostream& err) {
    const auto usage = [&] {
        err << "usage: velkin-syncd --config FILE user add|passwd|remove EMAIL\n"
               "       velkin-syncd --config FILE user list\n";
        return 2;
    };
    if (args.size() == 1 && args[0] == "list") {
        for (const AccountSummary& a : storage.ListAccounts())
            out << a.email << "\t" << a.notebooks << (a.notebooks == 1 ? " notebook" : " notebooks") << "\n";
        return 0;
    }
    if (args.size() != 2)
        return usage();
    const std::string& verb = args[0];
    if (verb != "add" && verb != "passwd" && verb != "remove")
        return usage();
    const auto email = NormaliseEmail(args[1]);
    if (!email) {
        err << "velkin-syncd: \"" << args[1] << "\" is no e-mail address\n";
        return 1;
    }
    if (verb == "remove") {
        if (!storage.RemoveAccount(*email)) {
            err << "velkin-syncd: no account " << *email << "\n";
            return 1;
        }
        out << "removed " << *email << " with its notebooks\n";
        return 0;
    }
    if (verb == "passwd" && !storage.FindAccount(*email)) {
        err << "velkin-syncd: no account " << *email << "\n";
        return 1;
    }
    if (verb == "add" && storage.FindAccount(*email)) {
        err << "velkin-syncd: the account " << *email << " exists\n";
        return 1;
    }
    const auto password = NewPassword(err);
    if (!password)
        return 1;
    const std::string hash = HashPassword(*password, hashIterations);
    if (verb == "add") {
        // The account may have been added by another process while the password was typed, so the
        // storage's own answer decides, not the test above.
        if (!storage.AddAccount(*email, hash)) {
            err << "velkin-syncd: the account " << *email << " exists\n";
            return 1;
        }
        out << "added " << *email << "\n";
        return 0;
    }
    // Likewise, the account may have been removed since it was found.
    if (!storage.SetPasswordHash(*email, hash)) {
        err << "velkin-syncd: no account " << *email << "\n";
        return 1;
    }
    out << "changed the password of " << *email << "\n";
    return 0;
}

} // namespace velkin::server
